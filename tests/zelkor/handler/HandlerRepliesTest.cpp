// The handler's own share of a reply: blocks refused for their length, counts that get no room,
// register blocks cut to the registers' width, parameter values formatted by storage type, failed
// reads that leave their payload empty, and ping's line.
#include "zelkor/OrvRpcHandler.h"

#include "platform/Wire.h"
#include "tests/support/svcrecorder/ServiceRecorder.h"
#include "tests/zelkor/handler/ReplyText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using replytext::Show;

// Each test gets its own handler, and SetUp resets the service recorder so the checks on Calls(),
// CallText() and SetCode() see only what that test did.
class HandlerReplies : public testing::Test {
protected:
    void SetUp() override { svcrecorder::Reset(); }
    OrvRpcHandler handler;
};

// For each method, a block exactly as long as its limit reaches the service, while one byte more
// records no call at all, not even the permission check. For example, VarSetValue passes with 8
// bytes and is refused with 9.
TEST_F(HandlerReplies, ABlockLongerThanItsRequestFieldCallsNothing) {
    struct Limit {
        const char* method;
        size_t limit;
        // Each case wraps its method in a lambda that takes the block, so one loop can drive
        // methods whose other arguments differ.
        std::function<void(OrvRpcHandler&, const std::string&)> call;
    };
    const std::vector<Limit> limits = {
        {"VarSetValue", 8, [](OrvRpcHandler& h, const std::string& b) { h.VarSetValue(1, 2, 3, b, 1, "cli"); }},
        {"MacroVarSetValue", 12, [](OrvRpcHandler& h, const std::string& b) { h.MacroVarSetValue(1, b, 1, "cli"); }},
        {"ParamanSetParaProp", 68,
         [](OrvRpcHandler& h, const std::string& b) { h.ParamanSetParaProp(1, 2, b, 1, "cli"); }},
        {"CrdsSetValue", 8, [](OrvRpcHandler& h, const std::string& b) { h.CrdsSetValue(1, 2, b, 3, 4, 1, "cli"); }},
        {"ToolSetToolPara", 8, [](OrvRpcHandler& h, const std::string& b) { h.ToolSetToolPara(1, 2, b, 1, "cli"); }},
        {"SysBackup", 256, [](OrvRpcHandler& h, const std::string& b) { h.SysBackup(1, b, 1, "cli"); }},
        {"SysUpdate", 256, [](OrvRpcHandler& h, const std::string& b) { h.SysUpdate(1, b, 1, "cli"); }},
    };
    for (const Limit& limit : limits) {
        SCOPED_TRACE(limit.method);
        // Reset inside the loop, so the two-call count covers only this method.
        svcrecorder::Reset();
        limit.call(handler, std::string(limit.limit, 'v'));
        const auto calls = svcrecorder::Calls();
        ASSERT_EQ(calls.size(), 2u);  // the permission, then the write
        EXPECT_EQ(calls[1].find(std::string("ORV_") + limit.method + "("), 0u) << calls[1];
        svcrecorder::Reset();
        // One byte over the limit.
        limit.call(handler, std::string(limit.limit + 1, 'v'));
        EXPECT_TRUE(svcrecorder::Calls().empty()) << svcrecorder::CallText();
    }
}

TEST_F(HandlerReplies, BlocksWithoutALimitGoToTheServiceFunctionWhole) {
    // The service functions cut these to their request fields.
    const std::string longText(300, 'v');
    // These three methods record six calls, two for each of them, following the
    // permission-then-write pattern seen above.
    handler.LadSetRegLock(1, longText, 1, "cli");
    handler.SysCtrlSelectProg(1, longText, 1, "cli");
    handler.NetDiskMount(longText, longText, longText, longText, 1, "cli");
    EXPECT_EQ(svcrecorder::Calls().size(), 6u);
    // The whole 300-character text shows up in the recorded call, so the handler does not shorten
    // it.
    EXPECT_NE(svcrecorder::CallText().find("ORV_SysCtrlSelectProg(1, \"" + longText + "\", 1)"), std::string::npos);
}

TEST_F(HandlerReplies, VariableBlockOfNoCellsCallsNothingAndAnswersEmpty) {
    // Zero, negative and the smallest count: the reply is ret 0 with empty data, and no service
    // call is made.
    for (int32_t num : {0, -5, INT32_MIN}) {
        OrvRpc::StVarGetMulVal reply;
        handler.VarGetMultiValues(reply, 2, 0, num, 1);
        EXPECT_EQ(Show(reply), "StVarGetMulVal(ret=0, data=)") << num;
    }
    EXPECT_TRUE(svcrecorder::Calls().empty()) << svcrecorder::CallText();
}

TEST_F(HandlerReplies, RegisterBlockCarriesTheRegistersWidth) {
    struct Case {
        int32_t type;
        const char* data;  // for 3 registers
    };
    // The expected data for three registers changes with the type, while types 8, -1 and 14 answer
    // with no data at all.
    const Case cases[] = {
        {0, "aaa"},    {1, "aaa"},   {2, "a{6}"}, {3, "a{6}"}, {4, "aaa"}, {5, "a{6}"},  {6, "a{12}"},
        {7, "a{12}"},  {8, ""},      {9, "aaa"},  {10, "aaa"}, {11, "aaa"}, {12, "a{12}"}, {13, "a{12}"},
        {-1, ""},      {14, ""},
    };
    for (const Case& c : cases) {
        OrvRpc::StRegGetMulVal reply;
        handler.RegGetMultiValues(reply, c.type, 0, 3, 1);
        EXPECT_EQ(Show(reply.data), c.data) << "type " << c.type;
    }
}

TEST_F(HandlerReplies, ARefusedRegisterBlockStillCarriesItsZeroBytes) {
    // An index past the registers: the read writes nothing, the reply has the block's zeros.
    svcrecorder::SetCode(1011);
    OrvRpc::StRegGetMulVal reply;
    // Register type 0 with three registers gives three zero bytes, as in the type-0 case above.
    // The reply keeps those bytes even though the read fails with 1011.
    handler.RegGetMultiValues(reply, 0, 511, 3, 1);
    EXPECT_EQ(Show(reply), "StRegGetMulVal(ret=1011, data=\\x00\\x00\\x00)");
}

TEST_F(HandlerReplies, CountsNoReadCanFillGetNoRoomButTheFunctionsAnswer) {
    // Each read is still called with the client's count and answers with its own code; no room is
    // made, so a count like INT32_MAX allocates nothing.
    svcrecorder::SetCode(1011);
    // For type 2, the counts -1, 3729 and INT32_MAX all answer with empty data and the recorder's
    // code.
    for (int32_t num : {-1, 3729, INT32_MAX}) {
        OrvRpc::StRegGetMulVal reply;
        handler.RegGetMultiValues(reply, 2, 0, num, 1);
        EXPECT_EQ(Show(reply), "StRegGetMulVal(ret=1011, data=)") << num;
    }
    svcrecorder::SetCode(1015);
    for (int32_t num : {10001, INT32_MAX}) {
        OrvRpc::StVarGetMulVal reply;
        handler.VarGetMultiValues(reply, 2, 0, num, 1);
        EXPECT_EQ(Show(reply), "StVarGetMulVal(ret=1015, data=)") << num;
    }
    // Unlike VarGetMultiValues, where a count of 0 calls nothing, a macro-variable read with count
    // 0 is still passed to the service, as the expected call text shows.
    for (int32_t num : {-1, 0, 5001, INT32_MAX}) {
        OrvRpc::StMacVarGetMulVals reply;
        handler.MacroVarGetMultiValues(reply, 50000, num, 1);
        EXPECT_EQ(Show(reply), "StMacVarGetMulVals(ret=1015, data=)") << num;
    }
    // The calls are joined by "; ", and output arguments appear as "out". The exact sequence
    // checks that each read was made once, in the order the loops made them.
    EXPECT_EQ(svcrecorder::CallText(),
              "ORV_RegGetMultiValues(2, 0, -1, out, 1); ORV_RegGetMultiValues(2, 0, 3729, out, 1); "
              "ORV_RegGetMultiValues(2, 0, 2147483647, out, 1); ORV_VarGetMultiValues(2, 0, 10001, out, 1); "
              "ORV_VarGetMultiValues(2, 0, 2147483647, out, 1); ORV_MacroVarGetMultiValues(50000, -1, out, 1); "
              "ORV_MacroVarGetMultiValues(50000, 0, out, 1); ORV_MacroVarGetMultiValues(50000, 5001, out, 1); "
              "ORV_MacroVarGetMultiValues(50000, 2147483647, out, 1)");
}

// A value slot's 8 bytes.
std::vector<uint8_t> Int(int32_t value) {
    // The slot is eight zero bytes with the value written at the front by wire::PutI32, so the
    // bytes after it stay zero.
    std::vector<uint8_t> slot(8, 0);
    wire::PutI32(slot.data(), value);
    return slot;
}
std::vector<uint8_t> Double(double value) {
    std::vector<uint8_t> slot(8, 0);
    wire::PutDouble(slot.data(), value);
    return slot;
}
// Text fills the slot from its start; "abcdefgh" fills all eight bytes and leaves no zero byte.
std::vector<uint8_t> Text(const std::string& text) {
    std::vector<uint8_t> slot(8, 0);
    std::memcpy(slot.data(), text.data(), text.size());
    return slot;
}

TEST_F(HandlerReplies, ParameterValuesAreFormattedByStorageType) {
    struct Format {
        int32_t storeType;
        std::vector<uint8_t> slot;
        const char* text;
    };
    // Type 2 prints six decimals, so 1e20 gives every digit. Type 10 prints hex of the unsigned
    // value, so -1 gives 0xffffffff. Type 11 reads the bytes as signed values, skips those equal
    // to -1 (0xFF) and joins the rest with commas: {3, FF, 0, FF...} gives "3,0", and 0x80 gives
    // "-128".
    const std::vector<Format> formats = {
        {1, Int(0), "0"},
        {1, Int(-12), "-12"},
        {6, Int(300), "300"},
        {7, Int(INT32_MIN), "-2147483648"},
        {2, Double(1.5), "1.500000"},
        {2, Double(-0.25), "-0.250000"},
        {2, Double(1e20), "100000000000000000000.000000"},
        {5, Text("abc"), "abc"},
        {5, Text("abcdefgh"), "abcdefgh"},  // no zero byte: all eight
        {10, Int(0), "0x0"},
        {10, Int(255), "0xff"},
        {10, Int(-1), "0xffffffff"},
        {11, {1, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "1,2"},
        {11, {3, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "3,0"},
        {11, {0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-128"},
        {11, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ""},
        {11, {0, 0, 0, 0, 0, 0, 0, 127}, "0,0,0,0,0,0,0,127"},
        // Types without a format leave all four texts empty.
        {3, Int(5), ""}, {4, Int(5), ""}, {8, Int(5), ""}, {9, Int(5), ""},
        {0, Int(5), ""}, {-1, Int(5), ""}, {12, Int(5), ""},
    };
    for (const Format& format : formats) {
        _SParmProperty record = svcrecorder::ParamRecord();
        record.storeType = format.storeType;
        // The same eight bytes go into all four value fields, so all four reply texts must match.
        for (uint8_t* slot : {record.value, record.defaltVal, record.minVal, record.maxVal})
            std::memcpy(slot, format.slot.data(), _SParmProperty::SLOT_LEN);
        svcrecorder::SetParamRecord(record);
        OrvRpc::StParaGetProps reply;
        handler.ParamanGetProps(reply, 1, 0, 1);
        SCOPED_TRACE("storage type " + std::to_string(format.storeType) + ", " + format.text);
        EXPECT_EQ(reply.value, format.text);
        EXPECT_EQ(reply.defaltVal, format.text);
        EXPECT_EQ(reply.minVal, format.text);
        EXPECT_EQ(reply.maxVal, format.text);
        // The record's other fields whatever the type.
        EXPECT_EQ(reply.storeType, format.storeType);
        // These values come from the recorder's record, which is unchanged apart from storeType
        // and the slots.
        EXPECT_EQ(reply.id, 11);
        EXPECT_EQ(reply.name, "name");
        EXPECT_EQ(reply.access, 12);
        EXPECT_EQ(reply.actType, 13);
    }
}

TEST_F(HandlerReplies, AParameterNameWithoutZeroByteStaysInsideItsField) {
    _SParmProperty record = svcrecorder::ParamRecord();
    // The name field is filled to its end, so it has no zero byte.
    std::memset(record.name, 'n', sizeof record.name);
    svcrecorder::SetParamRecord(record);
    OrvRpc::StParaGetProps reply;
    handler.ParamanGetProps(reply, 1, 0, 1);
    // The 64 'n' characters show the name stops at its field, and access still reads 12, so the
    // field after the name is not taken into it.
    EXPECT_EQ(reply.name, std::string(64, 'n'));
    EXPECT_EQ(reply.access, 12);
}

TEST_F(HandlerReplies, FailedSubscribedReadsAndSampledDataLeaveThePayloadEmpty) {
    // Failure codes leave the decoder payloads, the master fields and the sample counts empty or
    // zero.
    svcrecorder::SetCode(1002);
    OrvRpc::StDecoderGetData decoder;
    handler.DecoderGetData(decoder, 1, 1);
    EXPECT_EQ(Show(decoder), "StDecoderGetData(ret=1002, data=)");
    OrvRpc::StDecoderMstGetData mst;
    handler.DecoderMstGetData(mst, 1, 1);
    EXPECT_EQ(Show(mst), "StDecoderMstGetData(ret=1002, m=, s=, t=0, row=0, data=)");
    svcrecorder::SetCode(1008);
    OrvRpc::StSamplData sampled;
    handler.SamplGetData(sampled, 1, "cli");
    EXPECT_EQ(Show(sampled), "StSamplData(ret=1008, chNum=0, numPerCh=0, data=)");
}

// Ping prints its fixed line and makes no service call.
TEST_F(HandlerReplies, PingWritesItsLine) {
    testing::internal::CaptureStdout();
    handler.ping();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "net is connect\n");
    EXPECT_TRUE(svcrecorder::Calls().empty());
}

}  // namespace
