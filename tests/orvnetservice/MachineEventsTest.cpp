// Controller events that act on the caches.
#include "orvnetservice/MachineEvents.h"

#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/Uploads.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Records the cache operations an event leads to.
struct CacheCalls {
    // One entry per cache operation, in call order and with its arguments, so tests compare whole
    // call sequences.
    std::vector<std::string> calls;

    void RefreshProgList() { calls.push_back("RefreshProgList"); }
    void ReqAllTools() { calls.push_back("ReqAllTools"); }
    void ReqTool(int32_t toolNo) { calls.push_back("ReqTool " + std::to_string(toolNo)); }
    void ParamanSetParaProp(int32_t parmId, const void* value) {
        calls.push_back("ParamanSetParaProp " + std::to_string(parmId) + " " + Hex(value));
    }
    int32_t ToolSetToolPara(int32_t toolNo, int32_t index, const void* value) {
        calls.push_back("ToolSetToolPara " + std::to_string(toolNo) + " " + std::to_string(index) + " " + Hex(value));
        return 0;
    }

    // Renders the first 8 bytes of value as lowercase hex. value must point at 8 readable bytes,
    // and digits holds two hex digits plus the terminator.
    static std::string Hex(const void* value) {
        std::string s;
        char digits[3];
        for (int i = 0; i < 8; ++i) {
            std::snprintf(digits, sizeof digits, "%02x", static_cast<const uint8_t*>(value)[i]);
            s += digits;
        }
        return s;
    }
};

class MachineEventsTest : public ::testing::Test {
protected:
    void SetUp() override { fakenet::Reset(); }

    // OnNcChgTool takes the caches object and the raw frame, so passing CacheCalls records each
    // cache operation the event triggers.
    std::vector<std::string> CallsFor(const frames::Frame& f) {
        CacheCalls caches;
        OnNcChgTool(caches, f.data(), f.bytes().size());
        return caches.calls;
    }
};

using Calls = std::vector<std::string>;

}  // namespace

TEST_F(MachineEventsTest, EventCodesReachTheirCaches) {
    const frames::Bytes value = {1, 2, 3, 4, 5, 6, 7, 8};
    frames::Frame param = frames::EventFrame(0, 0xC002);
    // Parameter events carry the id at byte 20 and the 8-byte value at byte 28. Tool parameter
    // events carry the tool at byte 20, the index at 24 and the value at 32.
    param.I32(20, 3015).Raw(28, value);
    frames::Frame toolParam = frames::EventFrame(0, 0xC003);
    toolParam.I32(20, 12).I32(24, 110).Raw(32, value);

    EXPECT_EQ(CallsFor(frames::EventFrame(0, 0xA015)), (Calls{"RefreshProgList"}));
    EXPECT_EQ(CallsFor(frames::EventFrame(0, 0xB07A)), (Calls{"ReqAllTools"}));
    EXPECT_EQ(CallsFor(frames::EventText(0xA01A, "(#70200=1)")), (Calls{"ReqTool 2"}));
    EXPECT_EQ(CallsFor(param), (Calls{"ParamanSetParaProp 3015 0102030405060708"}));
    EXPECT_EQ(CallsFor(toolParam), (Calls{"ToolSetToolPara 12 110 0102030405060708"}));
    // Codes without a handler must trigger no cache operation.
    for (uint16_t other : {0x0000, 0xA016, 0xC004, 0xFFFF})
        EXPECT_TRUE(CallsFor(frames::EventFrame(0, other)).empty()) << other;
}

TEST_F(MachineEventsTest, ToolChangeTexts) {
    struct Case {
        std::string text;
        std::string call;  // empty: invalid
    };
    // Expected tool numbers follow (n − 70000) / 200 + 1, truncated toward zero. 70399 gives 1 + 1
    // = 2, and −130 gives −70130 / 200 = −350, plus 1 is −349. Texts that lack either bracket, the
    // '=' or a number, and numbers outside int32, are invalid.
    const Case cases[] = {
        {"(#70200=1)", "ReqTool 2"},
        {"(#70000=5)", "ReqTool 1"},
        {"(#70399=[#1+2])", "ReqTool 2"},
        {"(# 70400x=0)", "ReqTool 3"},  // blanks before the number and characters after it
        {"(#-130=0)", "ReqTool -349"},  // truncation toward zero
        {"(#2147483647=0)", "ReqTool 10737069"},
        {"#70200=1", ""},
        {"(#70200=1", ""},
        {"#70200=1)", ""},
        {"(#70200)", ""},
        {"(#abc=1)", ""},
        {"(#=1)", ""},
        {"(=)", ""},
        {"()", ""},
        {"", ""},
        {"(#2147483648=0)", ""},
        {"(#-2147483649=0)", ""},
    };
    for (const Case& c : cases) {
        // Logs are cleared per case so that each case's single warning, or its absence, is checked
        // on its own.
        fakenet::ClearLogs();
        EXPECT_EQ(CallsFor(frames::EventText(0xA01A, c.text)), c.call.empty() ? Calls{} : Calls{c.call}) << c.text;
        const auto logs = fakenet::Logs();
        if (c.call.empty()) {
            ASSERT_EQ(logs.size(), 1u) << c.text;
            EXPECT_EQ(logs[0].level, 1);
            EXPECT_EQ(logs[0].text, "Invalid ncChgTool event!");
        } else {
            EXPECT_TRUE(logs.empty()) << c.text;
        }
    }
}

TEST_F(MachineEventsTest, ToolChangeTextEndsAtTheEventRecord) {
    // 128 text bytes without a zero byte: the text is those 128 bytes.
    const std::string full = "(#70200=" + std::string(119, '1') + ")";
    // The event record ends at byte 148 of the frame, so a 128-byte text fills it exactly and
    // needs no zero byte.
    ASSERT_EQ(full.size(), 128u);
    EXPECT_EQ(CallsFor(frames::EventText(0xA01A, full)), (Calls{"ReqTool 2"}));

    // The closing bracket lies just past the record: the text has none.
    frames::Frame f = frames::EventText(0xA01A, "(#70200=" + std::string(120, '1'));
    // Resizing to 149 puts the ')' at byte 148, the first byte outside the record, so the parsed
    // text lacks its closing bracket.
    f.Resize(149).U8(148, ')');
    EXPECT_TRUE(CallsFor(f).empty());
    EXPECT_TRUE(fakenet::HasLog("Invalid ncChgTool event!"));
}

TEST_F(MachineEventsTest, FrameShorterThanAnEventIsIgnored) {
    // Every length is below the 148-byte record, including 147, which is one byte short.
    for (size_t len : {0, 16, 20, 147}) {
        frames::Frame f = frames::EventFrame(0, 0xB07A);
        f.Resize(len);
        EXPECT_TRUE(CallsFor(f).empty()) << len;
    }
}
