#include "orvnetservice/SubscribeList.h"

#include "orvnetservice/NetServiceConfig.h"
#include "orvnetservice/ResultCodes.h"
#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/CacheAnswers.h"
#include "tests/support/frames/Frames.h"
#include "tests/support/machinefix/MachineFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

const MachineAddress kAddr{"127.0.11.1", 7001};

// Code and i32 parameters of a request, as text: "27(1,12)".
std::string Describe(const frames::Bytes& request) {
    const uint16_t cmd = frames::U16At(request, 2);
    std::string text = std::to_string(cmd) + "(";
    for (size_t at = 16; at + 4 <= request.size() && at < 28; at += 4)
        text += (at > 16 ? "," : "") + std::to_string(frames::I32At(request, at));
    return text + ")";
}

std::vector<std::string> TakeSent() {
    std::vector<std::string> sent;
    for (const auto& s : fakenet::Sent(kAddr.ip, kAddr.port)) {
        EXPECT_EQ(frames::U16At(s.bytes, 4), s.bytes.size()) << "length field of " << Describe(s.bytes);
        sent.push_back(Describe(s.bytes));
    }
    fakenet::ClearSent();
    return sent;
}

size_t Count(const std::vector<std::string>& sent, const std::string& prefix) {
    size_t n = 0;
    for (const auto& s : sent)
        n += s.rfind(prefix, 0) == 0;
    return n;
}

class SubscribeListTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakenet::Reset();
        GlobalConfig::GetInstance().SetDefaults();
        // The polling thread runs its first round at once; once it is stopped, the test runs the
        // later rounds itself, so no round of the thread can mingle with them.
        list = std::make_unique<SubscribeList>(kAddr, 3600 * 1000);
        EXPECT_TRUE(fakenet::WaitUntil([] { return !fakenet::Sent(kAddr.ip, kAddr.port).empty(); }, 3000));
        list->Stop();
    }
    void TearDown() override { list.reset(); }

    void Publish(const frames::Bytes& frame) {
        list->Publish(reinterpret_cast<const char*>(frame.data()), static_cast<uint16_t>(frame.size()));
    }

    std::unique_ptr<SubscribeList> list;
};

// The default configuration polls every register type whole, the variables in blocks of at most
// 5000 and the macro banks in blocks of at most 1600.
const std::vector<std::string> kRegs = {"2(0,0,512)",  "2(1,0,512)",  "2(2,0,3728)", "2(3,0,3728)", "2(4,0,2048)",
                                        "2(5,0,256)",  "2(6,0,256)",  "2(7,0,1722)", "2(9,0,128)",  "2(10,0,128)",
                                        "2(11,0,128)", "2(12,0,512)", "2(13,0,512)"};
const std::vector<std::string> kVars = {"6(0,0,3200)", "6(1,0,5000)", "6(1,5000,3000)", "6(2,0,5000)",
                                        "6(2,5000,5000)"};
const std::vector<std::string> kMacros = {"54(500,500)",   "54(50000,1600)", "54(51600,1600)", "54(53200,1600)",
                                          "54(54800,200)"};

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(SubscribeListTest, OnlyControllerInformationIsAskedForUntilItArrives) {
    EXPECT_EQ(std::vector<std::string>{"31()"}, TakeSent());
    // An answer of another holder before the first code-31 answer is dropped.
    Publish(frames::RegAnswer(0, 0, 4, {1, 2, 3, 4}));
    int32_t value = 0;
    EXPECT_EQ(ORV_ERR_NO_REGLIST, list->RegGetValue(0, 0, &value));
    EXPECT_FALSE(list->IsReady());
    list->RequestRound();
    EXPECT_EQ(std::vector<std::string>{"31()"}, TakeSent());

    // Information that is not valid creates nothing; the next round asks again.
    frames::NcInfoFields bad = machinefix::DefaultInfo();
    bad.channelCount = 33;
    Publish(frames::NcInfoAnswer(bad));
    EXPECT_FALSE(list->IsReady());
    list->RequestRound();
    EXPECT_EQ(std::vector<std::string>{"31()"}, TakeSent());
}

TEST_F(SubscribeListTest, RoundsAskForEverythingUntilAnsweredThenOnlyWhatRepeats) {
    TakeSent();
    frames::NcInfoFields info = machinefix::DefaultInfo();
    info.axisMask = 0xFF000009;  // bits 24 to 31 name no polled axis
    Publish(frames::NcInfoAnswer(info));
    ASSERT_TRUE(list->IsReady());

    list->RequestRound();
    const std::vector<std::string> axes = {"32(0)", "16(28,0)", "16(57,0)", "32(3)", "16(28,3)", "16(57,3)"};
    EXPECT_EQ(Concat({{"27(1,12)", "27(13,12)", "27(25,7)", "13()", "34()", "33(0)", "33(1)"},
                      axes,
                      kRegs,
                      kVars,
                      kMacros,
                      {"52()"}}),
              TakeSent());

    // Tools, parameters, the system block and the program table once answered are not asked again.
    const frames::Bytes tool = frames::ToolRecord(1);
    frames::Bytes twelve;
    for (int i = 0; i < 12; ++i)
        twelve.insert(twelve.end(), tool.begin(), tool.end());
    Publish(frames::ToolAnswer(1, 12, twelve));
    Publish(frames::ToolAnswer(13, 12, twelve));
    Publish(frames::ToolAnswer(25, 7, frames::Bytes(twelve.begin(), twelve.begin() + 7 * tool.size())));
    Publish(frames::SysDataAnswer(frames::Bytes(544, 1)));
    Publish(frames::ParamAnswer({{1, "P1"}}));
    Publish(frames::ProgPage(0, 1, {{1, "O1"}}));
    list->RequestRound();
    EXPECT_EQ(Concat({{"33(0)", "33(1)"}, axes, kRegs, kVars, kMacros}), TakeSent());

    // A second code-31 answer creates nothing new and keeps the cached data.
    Publish(frames::NcInfoAnswer(machinefix::DefaultInfo()));
    std::string name;
    EXPECT_EQ(ORV_OK, list->ProgGetProgById(1, name));
    EXPECT_EQ("O1", name);
    list->RequestRound();
    EXPECT_EQ(0u, Count(TakeSent(), "31("));
}

TEST_F(SubscribeListTest, HostileToolRangesKeepARoundSmall) {
    struct Case {
        const char* what;
        int32_t firstTool;
        int32_t toolCount;
    };
    const Case cases[] = {{"first tool INT32_MIN, INT32_MAX tools", INT32_MIN, INT32_MAX}, {"2^24 tools", 1, 1 << 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        TakeSent();
        frames::NcInfoFields info = machinefix::DefaultInfo();
        info.channelCount = 1;
        info.channels = {{0x1, c.firstTool, c.toolCount}};
        Publish(frames::NcInfoAnswer(info));
        list->RequestRound();
        EXPECT_LE(Count(TakeSent(), "27("), 86u);
        list.reset();
    }
}

TEST_F(SubscribeListTest, FramesReachTheHolderOfTheirCode) {
    Publish(frames::NcInfoAnswer(machinefix::DefaultInfo()));
    // 15 belongs to the controller objects, which ignore it; 1 and 53 reach the subscription map,
    // which has no handler for them. None of them may change a cache.
    for (uint16_t code : {1, 15, 53})
        Publish(frames::Frame(code, 20032));
    Publish(frames::MacroAnswer(500, 1, frames::MacroValue(1, 0, 77)));
    uint8_t value[12] = {};
    ASSERT_EQ(ORV_OK, list->MacroVarGetValue(500, value));
    EXPECT_EQ(77, value[4]);
}

TEST(SubscribeListStopTest, StopCutsThePollingSleepShort) {
    fakenet::Reset();
    // The thread sleeps for an hour after its first round; Stop() must not wait for it.
    SubscribeList list(kAddr, 3600 * 1000);
    EXPECT_TRUE(fakenet::WaitUntil([] { return !fakenet::Sent(kAddr.ip, kAddr.port).empty(); }, 3000));
    list.Stop();
    list.Stop();
}

}  // namespace
