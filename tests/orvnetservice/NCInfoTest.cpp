/*
 * Tests NCHolder, which requests controller information from one address and keeps the last
 * accepted answer. Answers arrive through Publish. GetNCInfo returns the stored information and
 * throws std::runtime_error when none is held. Until an answer is stored, the Get* accessors
 * return ORV_ERR_NO_DATA and leave their outputs alone. The tests cover when requests stop, how
 * masks, tool range, block and texts are decoded, how text types map to texts, and how the channel
 * count decides what is accepted or kept.
 */
#include "orvnetservice/NCInfo.h"

#include "orvnetservice/NetMsg.h"
#include "orvnetservice/ResultCodes.h"
#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/Frames.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

const MachineAddress kAddr{"127.0.9.10", 6010};

class NCHolderTest : public ::testing::Test {
protected:
    void SetUp() override { fakenet::Reset(); }

    void Publish(const frames::Frame& f) { holder.Publish(f.data(), f.size()); }

    NCHolder holder{kAddr};
};

// Channel tools are 1..10 and 20..24, so the stored range starts at 1 and its end of 25 gives 25 -
// 1 = 24 tools.
frames::NcInfoFields TwoChannels() {
    frames::NcInfoFields s;
    s.channelCount = 2;
    s.axisMask = 0x01000001;
    s.devMask = 0x55;
    s.channels = {{0x3, 1, 10}, {0xC, 20, 5}};
    s.block = frames::Bytes(32, 0xAB);
    for (size_t k = 0; k < s.texts.size(); ++k)
        s.texts[k] = "text" + std::to_string(k);
    return s;
}

// Requests go out only while nothing is stored: the two before the full answer are sent, the one
// after it is not.
TEST_F(NCHolderTest, RequestsInformationUntilAnAnswerIsStored) {
    holder.ReqNCInfo(kAddr);
    Publish(frames::NcInfoAnswer(TwoChannels()).Resize(NCHolder::ANSWER_LEN - 1));  // short: dropped
    holder.ReqNCInfo(kAddr);
    Publish(frames::NcInfoAnswer(TwoChannels()));
    holder.ReqNCInfo(kAddr);

    const auto sent = fakenet::Sent(kAddr.ip, kAddr.port);
    ASSERT_EQ(2u, sent.size());
    for (const auto& f : sent)
        EXPECT_EQ(frames::Request(NET_CMD_NC_INFO, 16), f.bytes);
}

TEST_F(NCHolderTest, WithoutInformationEveryAccessorAnswers1002AndLeavesItsOutput) {
    EXPECT_THROW(holder.GetNCInfo(), std::runtime_error);
    try {
        holder.GetNCInfo();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("NCInfo对象为空！", e.what());
    }
    // Outputs start at sentinel values, which prove that the failing accessors write nothing.
    int32_t a = 7, b = 8;
    std::string text = "kept";
    uint8_t block[32] = {9};
    EXPECT_EQ(ORV_ERR_NO_DATA, holder.GetAxisMask(a));
    EXPECT_EQ(ORV_ERR_NO_DATA, holder.GetDevMask(a));
    EXPECT_EQ(ORV_ERR_NO_DATA, holder.GetToolNum(a, b));
    EXPECT_EQ(ORV_ERR_NO_DATA, holder.GetSysCtrlConfig(8, text));  // 1002 before the type check
    EXPECT_EQ(ORV_ERR_NO_DATA, holder.GetBlock(block));
    EXPECT_EQ(7, a);
    EXPECT_EQ(8, b);
    EXPECT_EQ("kept", text);
    EXPECT_EQ(9, block[0]);
}

TEST_F(NCHolderTest, StoresMasksToolRangeBlockAndTexts) {
    frames::NcInfoFields s = TwoChannels();
    s.texts[4] = std::string(300, 'x');  // fills its 256 bytes without a zero byte
    Publish(frames::NcInfoAnswer(s));

    int32_t mask = 0, start = 0, num = 0;
    EXPECT_EQ(ORV_OK, holder.GetAxisMask(mask));
    EXPECT_EQ(0x01000001, mask);
    EXPECT_EQ(ORV_OK, holder.GetDevMask(mask));
    EXPECT_EQ(0x55, mask);
    EXPECT_EQ(ORV_OK, holder.GetToolNum(start, num));
    EXPECT_EQ(1, start);
    EXPECT_EQ(24, num);
    uint8_t block[32] = {};
    EXPECT_EQ(ORV_OK, holder.GetBlock(block));
    EXPECT_EQ(frames::Bytes(32, 0xAB), frames::Bytes(block, block + 32));

    EXPECT_EQ(2u, holder.GetNCInfo()->channelCount);
    // The text field is kept as its full 256 bytes when it holds no terminating zero.
    EXPECT_EQ(std::string(256, 'x'), holder.GetNCInfo()->texts[4]);
}

TEST_F(NCHolderTest, TextTypesMapToTheirTexts) {
    Publish(frames::NcInfoAnswer(TwoChannels()));
    struct Case {
        int32_t type;
        int32_t result;
        const char* text;
    };
    // Types 0, 7, 9 and 10 read the text of the same index, and type 11 reads text 8. Types 8, 12
    // and -1 return 1011 and leave the string as it was.
    const Case cases[] = {{0, 0, "text0"},  {7, 0, "text7"},  {8, 1011, "-"},     {9, 0, "text9"},
                          {10, 0, "text10"}, {11, 0, "text8"}, {12, 1011, "-"}, {-1, 1011, "-"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::string text = "-";
        EXPECT_EQ(c.result, holder.GetSysCtrlConfig(c.type, text));
        EXPECT_EQ(c.text, text);
    }
}

TEST_F(NCHolderTest, ChannelCountDecidesWhatIsStored) {
    frames::NcInfoFields tooMany = TwoChannels();
    // A count of 33 rejects the whole answer: nothing is stored, and ReqNCInfo still sends a
    // request.
    tooMany.channelCount = 33;
    Publish(frames::NcInfoAnswer(tooMany));
    int32_t mask = 0;
    EXPECT_EQ(ORV_ERR_NO_DATA, holder.GetAxisMask(mask));
    holder.ReqNCInfo(kAddr);
    EXPECT_EQ(1u, fakenet::Sent().size());

    frames::NcInfoFields none = TwoChannels();
    none.channelCount = 0;  // the channel records are present but not read
    Publish(frames::NcInfoAnswer(none));
    int32_t start = -1, num = -1;
    EXPECT_EQ(ORV_OK, holder.GetToolNum(start, num));
    // With no channels read on the first stored answer, the tool range is 0 and 0.
    EXPECT_EQ(0, start);
    EXPECT_EQ(0, num);
    EXPECT_EQ(ORV_OK, holder.GetAxisMask(mask));

    // A later answer rewrites the information; one without channels keeps the tool range.
    Publish(frames::NcInfoAnswer(TwoChannels()));
    frames::NcInfoFields later = TwoChannels();
    later.channelCount = 0;
    later.axisMask = 0x2;
    later.texts[0] = "";
    // This answer rewrites axisMask and text 0 but, having no channels, keeps the range 1 and 24
    // from the answer before it.
    Publish(frames::NcInfoAnswer(later));
    EXPECT_EQ(ORV_OK, holder.GetAxisMask(mask));
    EXPECT_EQ(2, mask);
    EXPECT_EQ(ORV_OK, holder.GetToolNum(start, num));
    EXPECT_EQ(1, start);
    EXPECT_EQ(24, num);
    // An empty text replaces the earlier "text0" rather than being skipped.
    EXPECT_EQ("", holder.GetNCInfo()->texts[0]);

    // 32 channels are accepted; records past the fourth lie over the block and are read there.
    frames::NcInfoFields full;
    full.channelCount = 32;
    // Starts fall as i rises while every channel ends at the same tool, so the range comes from
    // the lowest start and the shared end.
    for (int i = 0; i < 32; ++i)
        full.channels.push_back({0, 100 - i, 1 + i});
    Publish(frames::NcInfoAnswer(full));
    EXPECT_EQ(ORV_OK, holder.GetToolNum(start, num));
    EXPECT_EQ(69, start);       // channel 31: first tool 69
    EXPECT_EQ(101 - 69, num);   // every channel ends at 101
}

}  // namespace
