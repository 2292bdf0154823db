/*
 * Checks the sampling service: setting and reading each client's channel configurations, removing
 * a sampled quantity, and taking collected values. The controller fixture connects client a, and
 * the constructor adds client b at the same address. Each request the service sends is compared
 * byte for byte with frames from SetRequest and RemoveRequest, showing which calls reach the
 * controller and in what order. ORV_SamplGetChannel shows what the service kept per client.
 */
#include "orvnetservice/orvsubscribe/SamplService.h"

#include "tests/orvnetservice/orvsubscribe/ControllerFixture.h"
#include "tests/support/frames/Uploads.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using frames::Bytes;
using frames::Frame;

namespace {

// A 36-byte set request carries -1 at offset 16, then type, axis, offset and data length; the
// 32-byte remove request has no -1 field.
Bytes SetRequest(int32_t type, int32_t axis, int32_t offset, int32_t dataLen) {
    return Frame(1059, 36, 1).I32(16, -1).I32(20, type).I32(24, axis).I32(28, offset).I32(32, dataLen);
}
Bytes RemoveRequest(int32_t type, int32_t axis, int32_t offset, int32_t dataLen) {
    return Frame(1060, 32, 1).I32(16, type).I32(20, axis).I32(24, offset).I32(28, dataLen);
}

class SamplServiceTest : public ::testing::Test {
protected:
    // A second client on the same machine, for the tests that share one quantity between clients.
    SamplServiceTest() { ctl.net.Connect(ctl.address, "b"); }

    // The channel's configuration as type, axis, offset, data length; outputs start at -9.
    std::array<int32_t, 4> Channel(int32_t ch, const std::string& client, int32_t* code) {
        std::array<int32_t, 4> c{-9, -9, -9, -9};
        *code = ORV_SamplGetChannel(ch, c[0], c[1], c[2], c[3], ctl.no, client);
        return c;
    }

    svcfix::Controller ctl{{"127.0.40.5", 9305}, "a"};
};

TEST_F(SamplServiceTest, SetChannelAlwaysAsksTheControllerAndKeepsValidConfigurations) {
    // Each call with a known machine sends a request and returns 0, even for channel 32, type 12
    // or the unconnected client nobody. Only the unknown machine gives 1001 and sends nothing, so
    // five frames are expected.
    EXPECT_EQ(0, ORV_SamplSetChannel(3, 5, 2, 7, 8, ctl.no, "a"));
    EXPECT_EQ(0, ORV_SamplSetChannel(3, 5, 2, 9, 9, ctl.no, "a"));     // equal: same axis
    EXPECT_EQ(0, ORV_SamplSetChannel(32, 5, 1, 0, 0, ctl.no, "a"));    // channel out of range
    EXPECT_EQ(0, ORV_SamplSetChannel(4, 12, 1, 0, 0, ctl.no, "a"));    // invalid type
    EXPECT_EQ(0, ORV_SamplSetChannel(0, 105, 1, 8, 4, ctl.no, "nobody"));
    EXPECT_EQ(1001, ORV_SamplSetChannel(0, 1, 0, 0, 0, svcfix::kNoMachine, "a"));

    const std::vector<Bytes> expected = {SetRequest(5, 2, 7, 8), SetRequest(5, 2, 9, 9), SetRequest(5, 1, 0, 0),
                                         SetRequest(12, 1, 0, 0), SetRequest(105, 1, 8, 4)};
    EXPECT_EQ(expected, ctl.WaitWrites(expected.size()));

    int32_t code = 0;
    // Channel 3 still holds the first configuration after the second call.
    EXPECT_EQ((std::array<int32_t, 4>{5, 2, 7, 8}), Channel(3, "a", &code));
    EXPECT_EQ(0, code);
    for (int32_t ch : {32, 4, 7, -1}) {
        // Channels 32 and 4 were refused, and 7 and -1 were never set: all give 1018 and leave the
        // outputs at -9.
        EXPECT_EQ((std::array<int32_t, 4>{-9, -9, -9, -9}), Channel(ch, "a", &code)) << ch;
        EXPECT_EQ(1018, code) << ch;
    }
    Channel(3, "nobody", &code);
    // A client that never connected gives 1017.
    EXPECT_EQ(1017, code);
    std::array<int32_t, 4> c{-9, -9, -9, -9};
    EXPECT_EQ(1001, ORV_SamplGetChannel(3, c[0], c[1], c[2], c[3], svcfix::kNoMachine, "a"));
    EXPECT_EQ((std::array<int32_t, 4>{-9, -9, -9, -9}), c);
}

// The controller stops sampling a quantity only when no client of the machine has it any longer.
TEST_F(SamplServiceTest, RemoveTellsTheControllerOnlyForTheLastClient) {
    // Both clients sample quantity 105 with offset 8 and length 4, on different channels and axes.
    ASSERT_EQ(0, ORV_SamplSetChannel(0, 105, 1, 8, 4, ctl.no, "a"));
    ASSERT_EQ(0, ORV_SamplSetChannel(6, 105, 2, 8, 4, ctl.no, "b"));  // equal: axis plays no part
    // Client b still holds it, so this sends nothing; nor do the unconnected client or the unknown
    // machine.
    ORV_SamplRemoveConfig(105, 0, 8, 4, ctl.no, "a");
    ORV_SamplRemoveConfig(105, 0, 8, 4, ctl.no, "nobody");
    ORV_SamplRemoveConfig(105, 0, 8, 4, svcfix::kNoMachine, "b");
    ORV_SamplRemoveConfig(105, 0, 8, 4, ctl.no, "b");
    ORV_SamplRemoveConfig(105, 0, 8, 4, ctl.no, "b");  // nobody has it: told again

    const std::vector<Bytes> expected = {SetRequest(105, 1, 8, 4), SetRequest(105, 2, 8, 4),
                                         RemoveRequest(105, 0, 8, 4), RemoveRequest(105, 0, 8, 4)};
    EXPECT_EQ(expected, ctl.WaitWrites(expected.size()));
    int32_t code = 0;
    // Removing clears the matching channel of each client that held it.
    Channel(0, "a", &code);
    EXPECT_EQ(1018, code);
    Channel(6, "b", &code);
    EXPECT_EQ(1018, code);
}

TEST_F(SamplServiceTest, FetchTakesTheCollectedValuesOfEachChannel) {
    std::vector<int32_t> buffer(ORV_SAMPL_DATA_MAX_VALUES, -1);
    int32_t chNum = -9, numPerCh = -9;
    // Codes 1008, 1010 and 1001 with chNum and numPerCh untouched at -9.
    EXPECT_EQ(1008, ORV_SamplGetData(buffer.data(), chNum, numPerCh, ctl.no, "a"));  // no channel
    EXPECT_EQ(1010, ORV_SamplGetData(buffer.data(), chNum, numPerCh, ctl.no, "nobody"));
    EXPECT_EQ(1001, ORV_SamplGetData(buffer.data(), chNum, numPerCh, svcfix::kNoMachine, "a"));
    EXPECT_EQ(-9, chNum);
    EXPECT_EQ(-9, numPerCh);

    // Channels 2 and 5 hold (1,0,0,0) and (2,1,0,0), the two quantities the sample frame below
    // carries in slots 0 and 1.
    ASSERT_EQ(0, ORV_SamplSetChannel(2, 1, 0, 0, 0, ctl.no, "a"));
    ASSERT_EQ(0, ORV_SamplSetChannel(5, 2, 1, 0, 0, ctl.no, "a"));
    EXPECT_EQ(1008, ORV_SamplGetData(buffer.data(), chNum, numPerCh, ctl.no, "a"));  // nothing collected

    // Only the first call names a known machine and a connected client.
    ORV_SamplSetStat(true, ctl.no, "a");
    ORV_SamplSetStat(true, svcfix::kNoMachine, "a");
    ORV_SamplSetStat(true, ctl.no, "nobody");
    // Three values per slot.
    ctl.Deliver(frames::SampleFrame(3, {{0, {1, 0, 0, 0}}, {1, {2, 1, 0, 0}}}));
    int32_t code = 1008;
    // The frame is handled apart from this thread, so the test polls until the read stops giving
    // 1008.
    ASSERT_TRUE(fakenet::WaitUntil(
        [&] { return (code = ORV_SamplGetData(buffer.data(), chNum, numPerCh, ctl.no, "a")) != 1008; },
        svcfix::kWaitMs));
    ASSERT_EQ(0, code);
    EXPECT_EQ(2, chNum);
    ASSERT_EQ(3, numPerCh);
    // Values lie slot after slot, numPerCh each, so slot 1 value 2 is at index 5.
    for (size_t slot = 0; slot < 2; ++slot)
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(frames::SampleValue(slot, k), buffer[slot * 3 + k]) << slot << ":" << k;
    // Nothing is written past chNum×numPerCh = 6 values.
    EXPECT_EQ(-1, buffer[6]);
    // A fetch takes the values out, so a second one finds nothing.
    EXPECT_EQ(1008, ORV_SamplGetData(buffer.data(), chNum, numPerCh, ctl.no, "a"));  // taken out
    EXPECT_EQ(1008, ORV_SamplGetData(buffer.data(), chNum, numPerCh, ctl.no, "b"));  // b collects nothing
}

}  // namespace
