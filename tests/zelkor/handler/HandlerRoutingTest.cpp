// Every method of the service through the handler: the service function it calls, the arguments
// in that function's order with their conversions (machine number -2 arrives as 65534, ports cut
// to 16 bits, byte and 16-bit arguments unsigned), the write permission asked first for writes
// and commands, and where the function's code and outputs end up in the reply. The stand-ins
// answer code 77 and mark each output (see ServiceRecorder.h), so a swapped argument or field
// shows in the row.
#include "zelkor/OrvRpcHandler.h"

#include "tests/support/svcrecorder/ServiceRecorder.h"
#include "tests/zelkor/handler/ReplyText.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using replytext::Show;

// Stored as int16_t, -2 read as unsigned 16 bits is 65536 - 2 = 65534. Every row expects 65534, so
// a handler that passed the machine number on as signed would record -2 and fail.
constexpr int16_t M = -2;  // reaches the service functions as 65534
// Nonzero and unlike the output marks (11, 12, ...), so a 77 in a reply can only be the function's
// code copied into it.
constexpr int32_t kCode = 77;

struct Route {
    // Also the gtest parameter name and the key of the duplicate check, so it must be unique and
    // made of letters, digits and underscores.
    const char* method;
    // Takes a fresh handler, makes one call and returns its reply as ReplyText shows it, which is
    // empty for void methods.
    std::function<std::string(OrvRpcHandler&)> call;
    // Compared as whole text, so an extra call, a missing permission check or a different order
    // all fail. Empty means nothing reached the service.
    const char* serviceCalls;  // as the stand-ins record them, "; " between calls
    // The exact Show output: a{8} means eight bytes of a, the compact form ReplyText uses for runs
    // of five or more.
    const char* reply;
    // Rows that set 0 take the success path, where some handlers copy counts or blocks into the
    // reply only then.
    int32_t code = kCode;      // what the service function answers
};
// gtest prints failing parameters through this overload; without it a Route would show as raw
// bytes, since std::function has no printout.
void PrintTo(const Route& route, std::ostream* out) { *out << route.method; }

// For methods that fill a result structure: r is default-made and passed first, the row's
// arguments follow, and the reply is the structure's printout, compacted.
#define STRUCT(Type, method, ...) \
    #method, [](OrvRpcHandler& h) { OrvRpc::Type r; h.method(r, __VA_ARGS__); return Show(r); }
// For methods returning a value: Show's overloads turn int16_t and int32_t into decimal and bool
// into true or false, so the method's return type decides the text.
#define PLAIN(method, ...) #method, [](OrvRpcHandler& h) { return Show(h.method(__VA_ARGS__)); }
// Void methods yield an empty reply, so only the recorded calls are checked for them.
#define VOID(method, ...) #method, [](OrvRpcHandler& h) { h.method(__VA_ARGS__); return std::string(); }
// The expected permission request for client "cli". String pasting puts it at the head of
// serviceCalls, so write rows also check that the request is recorded before the service function.
#define W "ORV_ClientCheckWriteToken(\"cli\"); "

// In slot order.
const std::vector<Route>& Routes() {
    static const std::vector<Route> routes = {
        {VOID(ping), "", ""},
        {PLAIN(Connect, "10.0.0.9", 65536 + 10, "cli"), "ORV_Connect(\"10.0.0.9\", 10, \"cli\")", "77"},
        {PLAIN(IsConnect, "10.0.0.9", 65536 + 10), "ORV_IsConnectByAddr(\"10.0.0.9\":10)", "77"},
        {PLAIN(IsMachineConnect, M), "ORV_IsConnect(65534)", "77"},
        {PLAIN(ClientRequestWriteToken, "cli"), "ORV_ClientRequestWriteToken(\"cli\")", "true"},
        {VOID(ClientReleaseWriteToken, "cli"), "ORV_ClientReleaseWriteToken(\"cli\")", ""},
        {STRUCT(StWriteResult, GetWriteResult, M), "ORV_ClientWriteResult(out, out, 65534)",
         "StWriteResult(key=text, result=11, ret=77)"},
        {STRUCT(StRegGetVal, RegGetValue, 1, 2, M), "ORV_RegGetValue(1, 2, out, 65534)",
         "StRegGetVal(ret=77, data=11)"},
        // Register type 2 (F) is two bytes wide: 4 registers give 8 of the 16 bytes of room.
        {STRUCT(StRegGetMulVal, RegGetMultiValues, 2, 3, 4, M), "ORV_RegGetMultiValues(2, 3, 4, out, 65534)",
         "StRegGetMulVal(ret=77, data=a{8})"},
        {VOID(RegSetValue, 1, 2, 3, M, "cli"), W "ORV_RegSetValue(1, 2, 3, 65534)", ""},
        {STRUCT(StRegGetNum, RegGetNum, 1, M), "ORV_RegGetNum(1, out, 65534)", "StRegGetNum(ret=77, num=11)"},
        {STRUCT(StRegGetFGBase, RegGetFGBase, 1, M), "ORV_RegGetFGBase(1, out, 65534)",
         "StRegGetFGBase(ret=77, baseIndex=11)"},
        {VOID(RegSetBit, 1, 2, 3, M, "cli"), W "ORV_RegSetBit(1, 2, 3, 65534)", ""},
        {VOID(RegClrBit, 1, 2, 3, M, "cli"), W "ORV_RegClrBit(1, 2, 3, 65534)", ""},
        {STRUCT(StVarGetVal, VarGetValue, 1, 2, 3, M), "ORV_VarGetValue(1, 2, 3, out, 65534)",
         "StVarGetVal(ret=77, data=a{8})"},
        {VOID(VarSetValue, 1, 2, 3, "value", M, "cli"), W "ORV_VarSetValue(1, 2, 3, \"value\", 65534)", ""},
        {STRUCT(StVarGetMulVal, VarGetMultiValues, 1, 2, 3, M), "ORV_VarGetMultiValues(1, 2, 3, out, 65534)",
         "StVarGetMulVal(ret=77, data=a{12})"},
        {VOID(VarSetBit, 1, 2, 3, -4, M, "cli"), W "ORV_VarSetBit(1, 2, 3, 65532, 65534)", ""},
        {VOID(VarClrBit, 1, 2, 3, -4, M, "cli"), W "ORV_VarClrBit(1, 2, 3, 65532, 65534)", ""},
        {STRUCT(StMacVarGetVal, MacroVarGetValue, 1, M), "ORV_MacroVarGetValue(1, out, 65534)",
         "StMacVarGetVal(ret=77, data=a{12})"},
        {STRUCT(StMacVarGetMulVals, MacroVarGetMultiValues, 1, 2, M),
         "ORV_MacroVarGetMultiValues(1, 2, out, 65534)", "StMacVarGetMulVals(ret=77, data=a{24})"},
        {VOID(MacroVarSetValue, 1, "value", M, "cli"), W "ORV_MacroVarSetValue(1, \"value\", 65534)", ""},
        {STRUCT(StParaGetParaProp, ParamanGetParaProp, 1, -3, M), "ORV_ParamanGetParaProp(1, 253, out, 65534)",
         "StParaGetParaProp(ret=77, data=a{68})"},
        {VOID(ParamanSetParaProp, 1, -3, "value", M, "cli"), W "ORV_ParamanSetParaProp(1, 253, \"value\", 65534)",
         ""},
        {STRUCT(StParaGetProps, ParamanGetProps, 1, -3, M), "ORV_ParamanGetProps(1, 253, out, 65534)",
         "StParaGetProps(ret=77, id=11, access=12, actType=13, storeType=1, name=name, defaltVal=2, minVal=3, "
         "maxVal=4, value=1)"},
        {VOID(ParamanSave, M, "cli"), W "ORV_ParamanSave(65534)", ""},
        {VOID(ParamanLoad, "file", M, "cli"), W "ORV_ParamanLoad(\"file\", 65534)", ""},
        {VOID(ParamanSaveStrFile, M, "cli"), W "ORV_ParamanSaveStrFile(65534)", ""},
        {STRUCT(StSysGetVal, SystemGetValue, 1, M), "ORV_SystemGetValue(1, out, 65534)",
         "StSysGetVal(ret=77, data=a{64})"},
        {STRUCT(StChanGetVal, ChannelGetValue, 1, 2, 3, M), "ORV_ChannelGetValue(1, 2, 3, out, 65534)",
         "StChanGetVal(ret=77, data=a{8})"},
        {STRUCT(StChannelGetVals, ChannelGetMultiValues, 1, M), "ORV_ChannelGetMultiValues(1, out, 65534)",
         "StChannelGetVals(ret=77, exist=0, data=a{880})"},
        {STRUCT(StAxisGetVal, AxisGetValue, 1, 2, M), "ORV_AxisGetValue(1, 2, out, 65534)",
         "StAxisGetVal(ret=77, data=a{32})"},
        {STRUCT(StAxisGetVals, AxisGetMultiValues, 1, M), "ORV_AxisGetMultiValues(1, out, 65534)",
         "StAxisGetVals(ret=77, data=a{280})"},
        {VOID(CrdsSave, M, "cli"), W "ORV_CrdsSave(65534)", ""},
        {STRUCT(StCrdsGetVal, CrdsGetValue, 1, 2, 3, 4, M), "ORV_CrdsGetValue(1, 2, out, 3, 4, 65534)",
         "StCrdsGetVal(ret=77, data=a{8})"},
        {VOID(CrdsSetValue, 1, 2, "value", 3, 4, M, "cli"), W "ORV_CrdsSetValue(1, 2, \"value\", 3, 4, 65534)", ""},
        {PLAIN(CrdsGetMaxNum, 1, M), "ORV_CrdsGetMaxNum(1, 65534)", "77"},
        {VOID(ToolSave, M, "cli"), W "ORV_ToolSave(65534)", ""},
        {PLAIN(ToolGetMaxToolNum, M), "ORV_ToolGetMaxToolNum(65534)", "77"},
        {STRUCT(StToolGetToolPara, ToolGetToolPara, 1, 2, M), "ORV_ToolGetToolPara(1, 2, out, 65534)",
         "StToolGetToolPara(ret=77, data=a{8})"},
        {VOID(ToolSetToolPara, 1, 2, "value", M, "cli"), W "ORV_ToolSetToolPara(1, 2, \"value\", 65534)", ""},
        {VOID(ToolMagSave, M, "cli"), W "ORV_ToolMagSave(65534)", ""},
        {PLAIN(ToolGetMagHeadBase, M), "ORV_ToolGetMagHeadBase(65534)", "77"},
        {PLAIN(ToolGetMaxMagNum, M), "ORV_ToolGetMaxMagNum(65534)", "77"},
        {PLAIN(ToolGetPotDataBase, M), "ORV_ToolGetPotDataBase(65534)", "77"},
        {VOID(ToolGetPotDataBase_Subscribe, M, true), "ORV_ToolGetPotDataBase_Subscribe(65534, true)", ""},
        {STRUCT(StToolGetMagBase, ToolGetMagBase, 1, 2, M), "ORV_ToolGetMagBase(1, 2, out, 65534)",
         "StToolGetMagBase(ret=77, data=11)"},
        {VOID(ToolSetMagBase, 1, 2, 3, M, "cli"), W "ORV_ToolSetMagBase(1, 2, 3, 65534)", ""},
        {STRUCT(StToolMagGetToolNo, ToolMagGetToolNo, 1, 2, M), "ORV_ToolMagGetToolNo(1, 2, out, 65534)",
         "StToolMagGetToolNo(ret=77, data=11)"},
        {VOID(ToolMagGetToolNo_Subscribe, 1, 2, M, true), "ORV_ToolMagGetToolNo_Subscribe(1, 2, 65534, true)", ""},
        {VOID(ToolMagSetToolNo, 1, 2, 3, M, "cli"), W "ORV_ToolMagSetToolNo(1, 2, 3, 65534)", ""},
        {STRUCT(StToolGetPotAttri, ToolGetPotAttri, 1, 2, M), "ORV_ToolGetPotAttri(1, 2, out, 65534)",
         "StToolGetPotAttri(ret=77, data=11)"},
        {VOID(ToolGetPotAttri_Subscribe, 1, 2, M, true), "ORV_ToolGetPotAttri_Subscribe(1, 2, 65534, true)", ""},
        {VOID(ToolSetPotAttri, 1, 2, 3, M, "cli"), W "ORV_ToolSetPotAttri(1, 2, 3, 65534)", ""},
        {VOID(AlarmSubscribe, M, true), "ORV_AlarmSubscribe(65534, true)", ""},
        {STRUCT(StAlarmGetNum, AlarmGetNum, M), "ORV_AlarmGetNum(out, 65534)", "StAlarmGetNum(ret=77, num=11)"},
        // The alarm text ends at its first zero byte.
        {STRUCT(StAlarmGetData, AlarmGetData, 1, M), "ORV_AlarmGetData(1, out, out, 65534)",
         "StAlarmGetData(ret=77, alarmNo=11, alarmText=a{5})"},
        {VOID(EventSubscribe, M, "cli", true), "ORV_EventSubscribe(65534, \"cli\", true)", ""},
        {STRUCT(StEventData, EventGetSysEv, M, "cli"), "ORV_EventGetSysEv(out, 65534, \"cli\")",
         "StEventData(ret=77, eventData=a{132})"},
        {STRUCT(StSamplGetChan, SamplGetChannel, 1, M, "cli"),
         "ORV_SamplGetChannel(1, out, out, out, out, 65534, \"cli\")",
         "StSamplGetChan(ret=77, type=11, axisNo=12, offset=13, dataLen=14)"},
        {VOID(SamplSetChannel, 1, 2, 3, 4, 5, M, "cli"), "ORV_SamplSetChannel(1, 2, 3, 4, 5, 65534, \"cli\")", ""},
        {VOID(SamplRemoveConfig, 1, 2, 3, 4, M, "cli"), "ORV_SamplRemoveConfig(1, 2, 3, 4, 65534, \"cli\")", ""},
        // 2 channels of 3 values of 4 bytes; the counts are kept on success only.
        {STRUCT(StSamplData, SamplGetData, M, "cli"), "ORV_SamplGetData(out, out, out, 65534, \"cli\")",
         "StSamplData(ret=0, chNum=2, numPerCh=3, data=a{24})", 0},
        {VOID(SamplSetStat, true, M, "cli"), "ORV_SamplSetStat(true, 65534, \"cli\")", ""},
        {PLAIN(MdiOpen, 1, M, "cli"), W "ORV_MdiOpen(1, 65534)", "77"},
        {PLAIN(MdiSetContent, "G0 X1", M, "cli"), W "ORV_MdiSetContent(\"G0 X1\", 65534)", "77"},
        {PLAIN(MdiClose, M, "cli"), W "ORV_MdiClose(65534)", "77"},
        {STRUCT(StLadGetStatus, LadGetStatus, 1, 2, 3, M), "ORV_LadGetStatus(1, 2, 3, out, 65534)",
         "StLadGetStatus(ret=77, status=11)"},
        {VOID(LadGetStatus_Subscribe, 1, 2, 3, M, true), "ORV_LadGetStatus_Subscribe(1, 2, 3, 65534, true)", ""},
        {PLAIN(LadSetStatus, 1, 2, M, "cli"), W "ORV_LadSetStatus(1, 2, 65534)", "77"},
        {STRUCT(StLadGetRegLock, LadGetRegLock, 1, M), "ORV_LadGetRegLock(1, out, 65534)",
         "StLadGetRegLock(ret=77, data=a{20})"},
        {PLAIN(LadGetRegLock_Subscribe, 1, M, true), "ORV_LadGetRegLock_Subscribe(1, 65534, true)", "77"},
        {PLAIN(LadSetRegLock, 1, "value", M, "cli"), W "ORV_LadSetRegLock(1, \"value\", 65534)", "77"},
        {VOID(SysBackup, 1, "/path", M, "cli"), W "ORV_SysBackup(1, \"/path\", 65534)", ""},
        {VOID(SysUpdate, 1, "/path", M, "cli"), W "ORV_SysUpdate(1, \"/path\", 65534)", ""},
        // No client name, no permission asked.
        {VOID(PutMessage, "msg", M), "ORV_PutMessage(\"msg\", 65534)", ""},
        {VOID(PutResetMessage, M), "ORV_PutResetMessage(65534)", ""},
        {VOID(RandomRow, 1, 2, 3, "mst", true, M, "cli"), W "ORV_RandomRow(1, 2, 3, \"mst\", true, 65534)", ""},
        {STRUCT(StProgGetName, FprogGetFullName, 1, M), "ORV_FprogGetFullName(1, out, 65534)",
         "StProgGetName(ret=77, name=a{64})"},
        {VOID(NetDiskMount, "ip", "path", "user", "pw", M, "cli"),
         W "ORV_NetDiskMount(\"ip\", \"path\", \"user\", \"pw\", 65534)", ""},
        {VOID(SysCtrlSelectProg, 1, "prog", M, "cli"), W "ORV_SysCtrlSelectProg(1, \"prog\", 65534)", ""},
        {VOID(FprogLoadSubProg, 1, 2, "prog", M, "cli"), W "ORV_FprogLoadSubProg(1, 2, \"prog\", 65534)", ""},
        {VOID(SysCtrlResetProg, 1, M, "cli"), W "ORV_SysCtrlResetProg(1, 65534)", ""},
        {VOID(SysCtrlStopProg, 1, M, "cli"), W "ORV_SysCtrlStopProg(1, 65534)", ""},
        {STRUCT(StGetAxisMask, GetAxisMask, M), "ORV_GetAxisMask(out, 65534)", "StGetAxisMask(ret=77, axisMask=11)"},
        {STRUCT(StGetDevMask, GetDevMask, M), "ORV_GetDevMask(out, 65534)", "StGetDevMask(ret=77, devMask=11)"},
        {STRUCT(StSysCtrlGetConfig, SysCtrlGetConfig, 1, M), "ORV_SysCtrlGetConfig(1, out, 65534)",
         "StSysCtrlGetConfig(ret=77, data=text)"},
        {STRUCT(StSysToolNum, SysGetToolNum, M), "ORV_SysGetToolNum(out, out, 65534)",
         "StSysToolNum(toolStartNo=11, toolNum=12, ret=77)"},
        {VOID(VerifySetStatus, 1, 2, M, "cli"), W "ORV_VerifySetStatus(1, 2, 65534)", ""},
        {STRUCT(StVerifyGetData, VerifyGetData, 1, M, "cli"), W "ORV_VerifyGetData(1, out, 65534)",
         "StVerifyGetData(ret=77, data=a{13112})"},
        // Subscribed reads fill their blocks on success only.
        {STRUCT(StDecoderGetData, DecoderGetData, 1, M), "ORV_DecoderGetData(1, out, 65534)",
         "StDecoderGetData(ret=0, data=a{1400})", 0},
        {VOID(DecoderGetData_Subscribe, 1, M, true), "ORV_DecoderGetData_Subscribe(1, 65534, true)", ""},
        {STRUCT(StDecoderMstGetData, DecoderMstGetData, 1, M), "ORV_DecoderMstGetData(1, out, out, out, out, out, 65534)",
         "StDecoderMstGetData(ret=0, m=b{20}, s=c{16}, t=21, row=11, data=a{1400})", 0},
        {VOID(DecoderMstGetData_Subscribe, 1, M, true), "ORV_DecoderMstGetData_Subscribe(1, 65534, true)", ""},
        {VOID(FprogGetProgPathByIdx_Subscribe, 1, M, true), "ORV_FprogGetProgPathByIdx_Subscribe(1, 65534, true)",
         ""},
        {STRUCT(StFrogGetProgPathByIdx, FprogGetProgPathByIdx, 1, M), "ORV_FprogGetProgPathByIdx(1, out, 65534)",
         "StFrogGetProgPathByIdx(data=a{256}, ret=77)"},
        {VOID(MCodeSetGroup, -5, -6, M, "cli"), W "ORV_MCodeSetGroup(65531, 65530, 65534)", ""},
        {VOID(MCodeSetAttrib, -5, -6, M, "cli"), W "ORV_MCodeSetAttrib(65531, 65530, 65534)", ""},
        {STRUCT(StProgGetProgById, ProgGetProgById, 1, M), "ORV_ProgGetProgById(1, out, 65534)",
         "StProgGetProgById(data=text, ret=77)"},
        {STRUCT(StProgGetProgMap, ProgGetProgMap, M), "ORV_ProgGetProgMap(out, 65534)",
         "StProgGetProgMap(data={1: text}, ret=77)"},
        {VOID(FunctionEnd), "", ""},
    };
    // Returns a reference to the one static table, so the instantiation and the row-count test
    // read the same rows.
    return routes;
}

// Value-parameterised over Route. It holds no fixture state; each test sets up the recorder and
// the handler itself.
class HandlerRouting : public testing::TestWithParam<Route> {};

// The call text catches a wrong function, argument order, conversion or missing permission check.
// The reply catches a field lost or swapped on the way back.
TEST_P(HandlerRouting, CallsItsServiceFunctionAndFillsTheReply) {
    const Route& route = GetParam();
    // Clears the recording first, so CallText below holds only this row's calls.
    svcrecorder::Reset();
    svcrecorder::SetCode(route.code);
    // A fresh handler per row, so no state carries over from one method's row to the next.
    OrvRpcHandler handler;
    const std::string reply = route.call(handler);
    // Whole-string equality: for writes the W prefix must come first, so a permission check made
    // after the write fails here.
    EXPECT_EQ(svcrecorder::CallText(), route.serviceCalls);
    // Checks that the code and the marked outputs landed in the right reply fields; for void
    // methods both sides are empty.
    EXPECT_EQ(reply, route.reply);
}

// Each row becomes one test named after its method, such as
// EveryMethod/HandlerRouting.CallsItsServiceFunctionAndFillsTheReply/Connect.
INSTANTIATE_TEST_SUITE_P(EveryMethod, HandlerRouting, testing::ValuesIn(Routes()),
                         [](const testing::TestParamInfo<Route>& info) { return std::string(info.param.method); });

// Guards the table itself: a row dropped, or a row copied under an existing name, fails here.
TEST(HandlerRoutingTable, HasOneRowPerMethodOfTheService) {
    // The set keeps one entry per distinct name, so a duplicate row makes it smaller than the
    // table.
    std::set<std::string> methods;
    for (const Route& route : Routes())
        methods.insert(route.method);
    // 101 is the service's method count; changing the table's length without changing this number
    // fails.
    EXPECT_EQ(Routes().size(), 101u);
    // Equal sizes mean no method name appears twice, so together with the count there are 101
    // distinct methods.
    EXPECT_EQ(methods.size(), Routes().size());
}

}  // namespace
