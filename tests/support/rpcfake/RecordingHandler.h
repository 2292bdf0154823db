/*
 * Each service method hands its name and arguments to the templated Record, which formats them
 * into one string and passes it to Store. Store appends that string to the shared log, wakes
 * WaitForCalls, and gives back the configured int32_t result or throws. Methods with a plain
 * result cast that value to their own return type. Methods that fill a structure go through the
 * second Record overload, which sets only its ret field. Tests set SetResult and SetThrow before
 * or between calls and read the log back with Calls from any thread.
 */
#pragma once
// A service handler that records every call it receives as text, "Name(arg, ...)", with texts
// quoted and booleans as true/false. It answers a plain result, and the `ret` field of a
// structure result, with a value the test sets, and throws on request.
#include "rpc/OrvRpcService.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace rpcfake {

// Thrown when a test asks for an exception outside the std::exception hierarchy.
struct NonStdError {};

// Each override shown is a one-line forward to Record, passing its parameters in declaration
// order. The log, result and throw mode belong to the instance and are shared between the threads
// that invoke the service and the test thread that reads them.
class RecordingHandler : public OrvRpc::OrvRpcServiceIf {
public:
    // Selects what Store does after recording. Nothing returns the set result. StdException throws
    // std::runtime_error with m_throwText. NonStdException throws NonStdError, which a catch of
    // std::exception will not catch.
    enum class Throw { Nothing, StdException, NonStdException };

    // Plain results are this value converted to the method's result type (0 at first).
    void SetResult(int32_t value);
    // What every later call throws after it has been recorded; StdException throws a
    // std::runtime_error with the text.
    void SetThrow(Throw what, const std::string& text = "handler failed");

    // Returns a copy taken under the lock, so the test can inspect it while calls keep arriving.
    // Entries appear in the order in which Store took the mutex.
    std::vector<std::string> Calls() const;
    // True when at least n calls have been recorded within the time-out (milliseconds).
    bool WaitForCalls(std::size_t n, int timeoutMs) const;

    // Recorded as "ping()", because the argument-less AppendAll writes nothing between the
    // parentheses.
    void ping() override { Record("ping"); }
    // Strings are quoted and the port is printed as a number. For example, ip "h", port 5 and
    // clientName "c" give Connect("h", 5, "c"). The int32_t result is narrowed to int16_t by the
    // cast, so use values inside that range.
    int16_t Connect(const std::string& ip, int32_t port, const std::string& clientName) override {
        return static_cast<int16_t>(Record("Connect", ip, port, clientName));
    }
    int16_t IsConnect(const std::string& ip, int32_t port) override {
        return static_cast<int16_t>(Record("IsConnect", ip, port));
    }
    // The machine number goes through the int16_t Append overload and prints as a plain number,
    // e.g. IsMachineConnect(0).
    int16_t IsMachineConnect(int16_t machineNo) override {
        return static_cast<int16_t>(Record("IsMachineConnect", machineNo));
    }
    // The cast turns any nonzero result into true, so SetResult(2) answers true and the initial 0
    // answers false.
    bool ClientRequestWriteToken(const std::string& clientName) override {
        return static_cast<bool>(Record("ClientRequestWriteToken", clientName));
    }
    void ClientReleaseWriteToken(const std::string& clientName) override {
        Record("ClientReleaseWriteToken", clientName);
    }
    // Only _return.ret is written; the structure's other fields keep whatever the caller passed
    // in. If a throw is set, ret is not touched at all.
    void GetWriteResult(OrvRpc::StWriteResult& _return, int16_t machineNo) override {
        Record(_return, "GetWriteResult", machineNo);
    }
    // With SetResult(5), a call with type 1, index 2 and machine 0 logs RegGetValue(1, 2, 0) and
    // leaves _return.ret equal to 5.
    void RegGetValue(OrvRpc::StRegGetVal& _return, int32_t type, int32_t index, int16_t machineNo) override {
        Record(_return, "RegGetValue", type, index, machineNo);
    }
    void RegGetMultiValues(OrvRpc::StRegGetMulVal& _return, int32_t type, int32_t index, int32_t num,
            int16_t machineNo) override {
        Record(_return, "RegGetMultiValues", type, index, num, machineNo);
    }
    // Methods returning void drop the value from Record, but a throw configured with SetThrow
    // still propagates out of them.
    void RegSetValue(int32_t type, int32_t index, int32_t value, int16_t machineNo,
            const std::string& clientName) override {
        Record("RegSetValue", type, index, value, machineNo, clientName);
    }
    void RegGetNum(OrvRpc::StRegGetNum& _return, int32_t type, int16_t machineNo) override {
        Record(_return, "RegGetNum", type, machineNo);
    }
    void RegGetFGBase(OrvRpc::StRegGetFGBase& _return, int32_t baseType, int16_t machineNo) override {
        Record(_return, "RegGetFGBase", baseType, machineNo);
    }
    void RegSetBit(int32_t type, int32_t index, int32_t bit, int16_t machineNo,
            const std::string& clientName) override {
        Record("RegSetBit", type, index, bit, machineNo, clientName);
    }
    void RegClrBit(int32_t type, int32_t index, int32_t bit, int16_t machineNo,
            const std::string& clientName) override {
        Record("RegClrBit", type, index, bit, machineNo, clientName);
    }
    void VarGetValue(OrvRpc::StVarGetVal& _return, int32_t type, int32_t no, int32_t index,
            int16_t machineNo) override {
        Record(_return, "VarGetValue", type, no, index, machineNo);
    }
    // The value text is quoted like the client name, e.g. VarSetValue(1, 2, 3, "abc", 0, "ui").
    // Quotes inside the texts are written as they are, without escaping.
    void VarSetValue(int32_t type, int32_t no, int32_t index, const std::string& value, int16_t machineNo,
            const std::string& clientName) override {
        Record("VarSetValue", type, no, index, value, machineNo, clientName);
    }
    void VarGetMultiValues(OrvRpc::StVarGetMulVal& _return, int32_t type, int32_t index, int32_t num,
            int16_t machineNo) override {
        Record(_return, "VarGetMultiValues", type, index, num, machineNo);
    }
    // Here bit is int16_t rather than int32_t, which the matching Append overload prints the same
    // way.
    void VarSetBit(int32_t type, int32_t no, int32_t index, int16_t bit, int16_t machineNo,
            const std::string& clientName) override {
        Record("VarSetBit", type, no, index, bit, machineNo, clientName);
    }
    void VarClrBit(int32_t type, int32_t no, int32_t index, int16_t bit, int16_t machineNo,
            const std::string& clientName) override {
        Record("VarClrBit", type, no, index, bit, machineNo, clientName);
    }
    void MacroVarGetValue(OrvRpc::StMacVarGetVal& _return, int32_t no, int16_t machineNo) override {
        Record(_return, "MacroVarGetValue", no, machineNo);
    }
    void MacroVarGetMultiValues(OrvRpc::StMacVarGetMulVals& _return, int32_t startNo, int32_t num,
            int16_t machineNo) override {
        Record(_return, "MacroVarGetMultiValues", startNo, num, machineNo);
    }
    void MacroVarSetValue(int32_t no, const std::string& value, int16_t machineNo,
            const std::string& clientName) override {
        Record("MacroVarSetValue", no, value, machineNo, clientName);
    }
    // propType is int8_t, so it goes through the overload that widens to int. A value of 65 is
    // logged as 65, not as the character it would stream as.
    void ParamanGetParaProp(OrvRpc::StParaGetParaProp& _return, int32_t parmId, int8_t propType,
            int16_t machineNo) override {
        Record(_return, "ParamanGetParaProp", parmId, propType, machineNo);
    }
    void ParamanSetParaProp(int32_t parmId, int8_t propType, const std::string& propValue, int16_t machineNo,
            const std::string& clientName) override {
        Record("ParamanSetParaProp", parmId, propType, propValue, machineNo, clientName);
    }
    void ParamanGetProps(OrvRpc::StParaGetProps& _return, int32_t parmId, int8_t propType,
            int16_t machineNo) override {
        Record(_return, "ParamanGetProps", parmId, propType, machineNo);
    }
    void ParamanSave(int16_t machineNo, const std::string& clientName) override {
        Record("ParamanSave", machineNo, clientName);
    }
    void ParamanLoad(const std::string& name, int16_t machineNo, const std::string& clientName) override {
        Record("ParamanLoad", name, machineNo, clientName);
    }
    void ParamanSaveStrFile(int16_t machineNo, const std::string& clientName) override {
        Record("ParamanSaveStrFile", machineNo, clientName);
    }
    void SystemGetValue(OrvRpc::StSysGetVal& _return, int32_t type, int16_t machineNo) override {
        Record(_return, "SystemGetValue", type, machineNo);
    }
    void ChannelGetValue(OrvRpc::StChanGetVal& _return, int32_t type, int32_t ch, int32_t index,
            int16_t machineNo) override {
        Record(_return, "ChannelGetValue", type, ch, index, machineNo);
    }
    void ChannelGetMultiValues(OrvRpc::StChannelGetVals& _return, int32_t ch, int16_t machineNo) override {
        Record(_return, "ChannelGetMultiValues", ch, machineNo);
    }
    void AxisGetValue(OrvRpc::StAxisGetVal& _return, int32_t type, int32_t ax, int16_t machineNo) override {
        Record(_return, "AxisGetValue", type, ax, machineNo);
    }
    void AxisGetMultiValues(OrvRpc::StAxisGetVals& _return, int32_t ax, int16_t machineNo) override {
        Record(_return, "AxisGetMultiValues", ax, machineNo);
    }
    void CrdsSave(int16_t machineNo, const std::string& clientName) override {
        Record("CrdsSave", machineNo, clientName);
    }
    void CrdsGetValue(OrvRpc::StCrdsGetVal& _return, int32_t type, int32_t ax, int32_t ch, int32_t crds,
            int16_t machineNo) override {
        Record(_return, "CrdsGetValue", type, ax, ch, crds, machineNo);
    }
    void CrdsSetValue(int32_t type, int32_t ax, const std::string& value, int32_t ch, int32_t crds,
            int16_t machineNo, const std::string& clientName) override {
        Record("CrdsSetValue", type, ax, value, ch, crds, machineNo, clientName);
    }
    // The int32_t result is returned without narrowing, so any value set with SetResult comes back
    // unchanged.
    int32_t CrdsGetMaxNum(int32_t type, int16_t machineNo) override {
        return static_cast<int32_t>(Record("CrdsGetMaxNum", type, machineNo));
    }
    void ToolSave(int16_t machineNo, const std::string& clientName) override {
        Record("ToolSave", machineNo, clientName);
    }
    int32_t ToolGetMaxToolNum(int16_t machineNo) override {
        return static_cast<int32_t>(Record("ToolGetMaxToolNum", machineNo));
    }
    void ToolGetToolPara(OrvRpc::StToolGetToolPara& _return, int32_t toolNo, int32_t index,
            int16_t machineNo) override {
        Record(_return, "ToolGetToolPara", toolNo, index, machineNo);
    }
    void ToolSetToolPara(int32_t toolNo, int32_t index, const std::string& value, int16_t machineNo,
            const std::string& clientName) override {
        Record("ToolSetToolPara", toolNo, index, value, machineNo, clientName);
    }
    void ToolMagSave(int16_t machineNo, const std::string& clientName) override {
        Record("ToolMagSave", machineNo, clientName);
    }
    int32_t ToolGetMagHeadBase(int16_t machineNo) override {
        return static_cast<int32_t>(Record("ToolGetMagHeadBase", machineNo));
    }
    int32_t ToolGetMaxMagNum(int16_t machineNo) override {
        return static_cast<int32_t>(Record("ToolGetMaxMagNum", machineNo));
    }
    int32_t ToolGetPotDataBase(int16_t machineNo) override {
        return static_cast<int32_t>(Record("ToolGetPotDataBase", machineNo));
    }
    // The cancel flag is written as true or false, e.g. ToolGetPotDataBase_Subscribe(1, true).
    void ToolGetPotDataBase_Subscribe(int16_t machineNo, bool cancel) override {
        Record("ToolGetPotDataBase_Subscribe", machineNo, cancel);
    }
    void ToolGetMagBase(OrvRpc::StToolGetMagBase& _return, int32_t magNo, int32_t index,
            int16_t machineNo) override {
        Record(_return, "ToolGetMagBase", magNo, index, machineNo);
    }
    void ToolSetMagBase(int32_t magNo, int32_t index, int32_t value, int16_t machineNo,
            const std::string& clientName) override {
        Record("ToolSetMagBase", magNo, index, value, machineNo, clientName);
    }
    void ToolMagGetToolNo(OrvRpc::StToolMagGetToolNo& _return, int32_t magNo, int32_t potNo,
            int16_t machineNo) override {
        Record(_return, "ToolMagGetToolNo", magNo, potNo, machineNo);
    }
    void ToolMagGetToolNo_Subscribe(int32_t magNo, int32_t potNo, int16_t machineNo, bool cancel) override {
        Record("ToolMagGetToolNo_Subscribe", magNo, potNo, machineNo, cancel);
    }
    void ToolMagSetToolNo(int32_t magNo, int32_t potNo, int32_t toolNo, int16_t machineNo,
            const std::string& clientName) override {
        Record("ToolMagSetToolNo", magNo, potNo, toolNo, machineNo, clientName);
    }
    void ToolGetPotAttri(OrvRpc::StToolGetPotAttri& _return, int32_t magNo, int32_t potNo,
            int16_t machineNo) override {
        Record(_return, "ToolGetPotAttri", magNo, potNo, machineNo);
    }
    void ToolGetPotAttri_Subscribe(int32_t magNo, int32_t potNo, int16_t machineNo, bool cancel) override {
        Record("ToolGetPotAttri_Subscribe", magNo, potNo, machineNo, cancel);
    }
    void ToolSetPotAttri(int32_t magNo, int32_t potNo, int32_t potAttri, int16_t machineNo,
            const std::string& clientName) override {
        Record("ToolSetPotAttri", magNo, potNo, potAttri, machineNo, clientName);
    }
    void AlarmSubscribe(int16_t machineNo, bool cancel) override {
        Record("AlarmSubscribe", machineNo, cancel);
    }
    void AlarmGetNum(OrvRpc::StAlarmGetNum& _return, int16_t machineNo) override {
        Record(_return, "AlarmGetNum", machineNo);
    }
    void AlarmGetData(OrvRpc::StAlarmGetData& _return, int32_t index, int16_t machineNo) override {
        Record(_return, "AlarmGetData", index, machineNo);
    }
    void EventSubscribe(int16_t machineNo, const std::string& clientName, bool cancel) override {
        Record("EventSubscribe", machineNo, clientName, cancel);
    }
    void EventGetSysEv(OrvRpc::StEventData& _return, int16_t machineNo,
            const std::string& clientName) override {
        Record(_return, "EventGetSysEv", machineNo, clientName);
    }
    void SamplGetChannel(OrvRpc::StSamplGetChan& _return, int32_t ch, int16_t machineNo,
            const std::string& clientName) override {
        Record(_return, "SamplGetChannel", ch, machineNo, clientName);
    }
    void SamplSetChannel(int32_t ch, int32_t type, int32_t axisNo, int32_t offset, int32_t dataLen,
            int16_t machineNo, const std::string& clientName) override {
        Record("SamplSetChannel", ch, type, axisNo, offset, dataLen, machineNo, clientName);
    }
    void SamplRemoveConfig(int32_t type, int32_t axis, int32_t offset, int32_t dataLen, int16_t machineNo,
            const std::string& clientName) override {
        Record("SamplRemoveConfig", type, axis, offset, dataLen, machineNo, clientName);
    }
    void SamplGetData(OrvRpc::StSamplData& _return, int16_t machineNo, const std::string& clientName) override {
        Record(_return, "SamplGetData", machineNo, clientName);
    }
    void SamplSetStat(bool stat, int16_t machineNo, const std::string& clientName) override {
        Record("SamplSetStat", stat, machineNo, clientName);
    }
    int32_t MdiOpen(int32_t ch, int16_t machineNo, const std::string& clientName) override {
        return static_cast<int32_t>(Record("MdiOpen", ch, machineNo, clientName));
    }
    int32_t MdiSetContent(const std::string& content, int16_t machineNo,
            const std::string& clientName) override {
        return static_cast<int32_t>(Record("MdiSetContent", content, machineNo, clientName));
    }
    int32_t MdiClose(int16_t machineNo, const std::string& clientName) override {
        return static_cast<int32_t>(Record("MdiClose", machineNo, clientName));
    }
    void LadGetStatus(OrvRpc::StLadGetStatus& _return, int32_t cmd, int32_t index, int32_t num,
            int16_t machineNo) override {
        Record(_return, "LadGetStatus", cmd, index, num, machineNo);
    }
    void LadGetStatus_Subscribe(int32_t cmd, int32_t index, int32_t num, int16_t machineNo,
            bool cancel) override {
        Record("LadGetStatus_Subscribe", cmd, index, num, machineNo, cancel);
    }
    int32_t LadSetStatus(int32_t cmd, int32_t index, int16_t machineNo,
            const std::string& clientName) override {
        return static_cast<int32_t>(Record("LadSetStatus", cmd, index, machineNo, clientName));
    }
    void LadGetRegLock(OrvRpc::StLadGetRegLock& _return, int32_t index, int16_t machineNo) override {
        Record(_return, "LadGetRegLock", index, machineNo);
    }
    // This subscribe variant returns the set result as int32_t, unlike the void subscribe methods.
    int32_t LadGetRegLock_Subscribe(int32_t index, int16_t machineNo, bool cancel) override {
        return static_cast<int32_t>(Record("LadGetRegLock_Subscribe", index, machineNo, cancel));
    }
    int32_t LadSetRegLock(int32_t index, const std::string& data, int16_t machineNo,
            const std::string& clientName) override {
        return static_cast<int32_t>(Record("LadSetRegLock", index, data, machineNo, clientName));
    }
    void SysBackup(int32_t flag, const std::string& pathName, int16_t machineNo,
            const std::string& clientName) override {
        Record("SysBackup", flag, pathName, machineNo, clientName);
    }
    void SysUpdate(int32_t flag, const std::string& pathName, int16_t machineNo,
            const std::string& clientName) override {
        Record("SysUpdate", flag, pathName, machineNo, clientName);
    }
    void PutMessage(const std::string& msg, int16_t machineNo) override {
        Record("PutMessage", msg, machineNo);
    }
    void PutResetMessage(int16_t machineNo) override { Record("PutResetMessage", machineNo); }
    void RandomRow(int32_t ch, int32_t line, int32_t flag, const std::string& mst, bool bNthLine,
            int16_t machineNo, const std::string& clientName) override {
        Record("RandomRow", ch, line, flag, mst, bNthLine, machineNo, clientName);
    }
    void FprogGetFullName(OrvRpc::StProgGetName& _return, int32_t ch, int16_t machineNo) override {
        Record(_return, "FprogGetFullName", ch, machineNo);
    }
    // All four texts, including the password, are recorded verbatim in the call log and returned
    // by Calls.
    void NetDiskMount(const std::string& ip, const std::string& progPath, const std::string& userName,
            const std::string& password, int16_t machineNo, const std::string& clientName) override {
        Record("NetDiskMount", ip, progPath, userName, password, machineNo, clientName);
    }
    void SysCtrlSelectProg(int32_t ch, const std::string& name, int16_t machineNo,
            const std::string& clientName) override {
        Record("SysCtrlSelectProg", ch, name, machineNo, clientName);
    }
    void FprogLoadSubProg(int32_t ch, int32_t subProgNo, const std::string& name, int16_t machineNo,
            const std::string& clientName) override {
        Record("FprogLoadSubProg", ch, subProgNo, name, machineNo, clientName);
    }
    void SysCtrlResetProg(int32_t ch, int16_t machineNo, const std::string& clientName) override {
        Record("SysCtrlResetProg", ch, machineNo, clientName);
    }
    void SysCtrlStopProg(int32_t ch, int16_t machineNo, const std::string& clientName) override {
        Record("SysCtrlStopProg", ch, machineNo, clientName);
    }
    void GetAxisMask(OrvRpc::StGetAxisMask& _return, int16_t machineNo) override {
        Record(_return, "GetAxisMask", machineNo);
    }
    void GetDevMask(OrvRpc::StGetDevMask& _return, int16_t machineNo) override {
        Record(_return, "GetDevMask", machineNo);
    }
    void SysCtrlGetConfig(OrvRpc::StSysCtrlGetConfig& _return, int32_t type, int16_t machineNo) override {
        Record(_return, "SysCtrlGetConfig", type, machineNo);
    }
    void SysGetToolNum(OrvRpc::StSysToolNum& _return, int16_t machineNo) override {
        Record(_return, "SysGetToolNum", machineNo);
    }
    void VerifySetStatus(int32_t ch, int32_t stat, int16_t machineNo, const std::string& clientName) override {
        Record("VerifySetStatus", ch, stat, machineNo, clientName);
    }
    void VerifyGetData(OrvRpc::StVerifyGetData& _return, int32_t ch, int16_t machineNo,
            const std::string& clientName) override {
        Record(_return, "VerifyGetData", ch, machineNo, clientName);
    }
    void DecoderGetData(OrvRpc::StDecoderGetData& _return, int32_t ch, int16_t machineNo) override {
        Record(_return, "DecoderGetData", ch, machineNo);
    }
    void DecoderGetData_Subscribe(int32_t ch, int16_t machineNo, bool cancel) override {
        Record("DecoderGetData_Subscribe", ch, machineNo, cancel);
    }
    void DecoderMstGetData(OrvRpc::StDecoderMstGetData& _return, int32_t ch, int16_t machineNo) override {
        Record(_return, "DecoderMstGetData", ch, machineNo);
    }
    void DecoderMstGetData_Subscribe(int32_t ch, int16_t machineNo, bool cancel) override {
        Record("DecoderMstGetData_Subscribe", ch, machineNo, cancel);
    }
    void FprogGetProgPathByIdx_Subscribe(int32_t pindex, int16_t machineNo, bool cancel) override {
        Record("FprogGetProgPathByIdx_Subscribe", pindex, machineNo, cancel);
    }
    void FprogGetProgPathByIdx(OrvRpc::StFrogGetProgPathByIdx& _return, int32_t pindex,
            int16_t machineNo) override {
        Record(_return, "FprogGetProgPathByIdx", pindex, machineNo);
    }
    void MCodeSetGroup(int16_t index, int16_t group, int16_t machineNo,
            const std::string& clientName) override {
        Record("MCodeSetGroup", index, group, machineNo, clientName);
    }
    void MCodeSetAttrib(int16_t index, int16_t type, int16_t machineNo,
            const std::string& clientName) override {
        Record("MCodeSetAttrib", index, type, machineNo, clientName);
    }
    void ProgGetProgById(OrvRpc::StProgGetProgById& _return, int32_t id, int16_t machineNo) override {
        Record(_return, "ProgGetProgById", id, machineNo);
    }
    void ProgGetProgMap(OrvRpc::StProgGetProgMap& _return, int16_t machineNo) override {
        Record(_return, "ProgGetProgMap", machineNo);
    }
    // Like ping, this takes no arguments and is logged as "FunctionEnd()".
    void FunctionEnd() override { Record("FunctionEnd"); }

private:
    // Builds the call text in a fresh stream each time, so no formatting state carries over
    // between calls; the locking happens only in Store. For example, name "IsConnect" with a
    // string "h" and the number 5 gives IsConnect("h", 5).
    template <class... Args>
    int32_t Record(const char* name, const Args&... args) {
        std::ostringstream call;
        call << name << '(';
        AppendAll(call, args...);
        call << ')';
        return Store(call.str());
    }

    // Chosen when the first argument is a structure, because a structure does not convert to const
    // char*. The structure type must have a ret member assignable from int32_t. When Store throws,
    // the assignment never happens.
    template <class Result, class... Args>
    void Record(Result& result, const char* name, const Args&... args) {
        result.ret = Record(name, args...);
    }

    // Base case for methods without arguments, such as ping and FunctionEnd.
    static void AppendAll(std::ostringstream&) {}
    // Writes the first argument bare and each later one after ", ", using a C++17 fold over the
    // comma operator that runs left to right, so arguments keep their parameter order. For
    // example, 1, "x", true becomes 1, "x", true. With no further arguments, the fold expands to
    // nothing.
    template <class First, class... Rest>
    static void AppendAll(std::ostringstream& out, const First& first, const Rest&... rest) {
        Append(out, first);
        ((out << ", ", Append(out, rest)), ...);
    }

    // Overloads are chosen by argument type. Texts are wrapped in double quotes, and booleans are
    // spelled out so they cannot be mistaken for the numbers 1 and 0.
    static void Append(std::ostringstream& out, const std::string& text) { out << '"' << text << '"'; }
    static void Append(std::ostringstream& out, bool value) { out << (value ? "true" : "false"); }
    // int8_t is a character type, so streaming it directly would write a byte. The cast prints its
    // numeric value instead.
    static void Append(std::ostringstream& out, int8_t value) { out << static_cast<int>(value); }
    static void Append(std::ostringstream& out, int16_t value) { out << value; }
    static void Append(std::ostringstream& out, int32_t value) { out << value; }

    // Records the call, then answers or throws as set.
    int32_t Store(std::string call);

    // Mutable so that the const readers Calls and WaitForCalls can lock it; it guards m_calls,
    // m_result, m_throw and m_throwText.
    mutable std::mutex m_mutex;
    // Notified by Store after every recorded call, including one that goes on to throw.
    mutable std::condition_variable m_recorded;
    std::vector<std::string> m_calls;
    // One result shared by every method that answers, so a test cannot give different methods
    // different answers at the same time.
    int32_t m_result = 0;
    // Applies to every later call until SetThrow is called again with Nothing.
    Throw m_throw = Throw::Nothing;
    // Read only when m_throw is StdException. It is copied inside Store under the lock, so a
    // concurrent SetThrow cannot change the text mid-throw.
    std::string m_throwText;
};

}  // namespace rpcfake
