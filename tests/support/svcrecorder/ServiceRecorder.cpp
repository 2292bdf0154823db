/*
 * Stands in for the ORV_ controller functions so tests can see exactly which calls are made. Each
 * function writes fixed values into its output arguments, formats its name and arguments as one
 * line of text, appends that line to a shared list and returns a code the test chose. Output
 * arguments are shown as "out" in that text. The list, the code and the parameter record are
 * process-wide and guarded by one mutex. A test calls Reset, optionally SetCode or SetParamRecord,
 * runs the code under test, then checks Calls or CallText.
 */
#include "tests/support/svcrecorder/ServiceRecorder.h"

#include "orvnetservice/orvsubscribe/OrvSubscribe.h"
#include "platform/Wire.h"

#include <cstring>
#include <mutex>
#include <sstream>

namespace svcrecorder {
namespace {

std::mutex g_mutex;  // guards the three below
std::vector<std::string> g_calls;
int32_t g_code = 0;
// Starts as the default from ParamRecord. Reset restores that default, and SetParamRecord replaces
// it.
_SParmProperty g_record = ParamRecord();

// Marks an output argument in the recorded call.
struct Out {};
// Passed to Record in place of an output argument, so the text shows the word out and not the
// value written.
constexpr Out out;

void Append(std::ostringstream& text, const std::string& value) { text << '"' << value << '"'; }
void Append(std::ostringstream& text, bool value) { text << (value ? "true" : "false"); }
void Append(std::ostringstream& text, int32_t value) { text << value; }
void Append(std::ostringstream& text, uint16_t value) { text << value; }
// Printed as an int so a byte shows as a number: 13 gives 13, not a character.
void Append(std::ostringstream& text, uint8_t value) { text << static_cast<int>(value); }
void Append(std::ostringstream& text, const MachineAddress& value) {
    text << '"' << value.ip << "\":" << value.port;
}
void Append(std::ostringstream& text, Out) { text << "out"; }

// Records the call and answers the code set.
template <class First, class... Rest>
int32_t Record(const char* name, const First& first, const Rest&... rest) {
    // Needs at least one argument after the name. The fold puts ", " before each later one. For
    // example, Record("ORV_RegGetValue", 1, 2, out, 0) gives ORV_RegGetValue(1, 2, out, 0). The
    // text is built before the lock is taken, so only the append and the code read are held under
    // it.
    std::ostringstream text;
    text << name << '(';
    Append(text, first);
    ((text << ", ", Append(text, rest)), ...);
    text << ')';
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back(text.str());
    // The code is read under the same lock as the append, so it matches the last SetCode done
    // before this call.
    return g_code;
}

// Writes size copies of mark, so the caller's block must hold at least size bytes.
void Fill(void* block, size_t size, char mark) { std::memset(block, mark, size); }

// What the real functions accept: counts up to the largest register array of the type, the
// 10000 system variables, the 5000 values of the larger macro bank.
bool RegRoomFilled(int32_t type, int32_t index, int32_t num) {
    // Negative counts or indexes fail. The sum is widened to 64 bits so a large index plus num
    // cannot overflow: index 2147483647 with num 1 gives 2147483648, which is compared as is. When
    // this fails the buffer is left untouched, but the call is still recorded.
    return num >= 0 && index >= 0 && static_cast<int64_t>(index) + num <= RegList::Count(type);
}

}  // namespace

// All state is process-wide, so each test must call this first to clear calls left by an earlier
// test.
void Reset() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.clear();
    g_code = 0;
    g_record = ParamRecord();
}

// Every later recorded call returns this code until the next SetCode or Reset.
void SetCode(int32_t code) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_code = code;
}

// The default record, with distinct numbers 11, 12, 13 and 1 to 4 so a test can tell the fields
// apart. The four value fields are written through wire::PutI32, not stored as plain ints.
_SParmProperty ParamRecord() {
    _SParmProperty record;
    record.id = 11;
    std::strcpy(record.name, "name");
    record.access = 12;
    record.actType = 13;
    record.storeType = 1;
    wire::PutI32(record.value, 1);
    wire::PutI32(record.defaltVal, 2);
    wire::PutI32(record.minVal, 3);
    wire::PutI32(record.maxVal, 4);
    return record;
}

void SetParamRecord(const _SParmProperty& record) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_record = record;
}

// Returns a copy taken under the lock, so the caller can read it while other threads keep
// recording.
std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

// Joins the calls with "; " and gives an empty string when none were made. For example, two calls
// give A(1); B(2).
std::string CallText() {
    std::string text;
    for (const std::string& call : Calls())
        text += (text.empty() ? "" : "; ") + call;
    return text;
}

}  // namespace svcrecorder

using svcrecorder::out;
using svcrecorder::Record;
using svcrecorder::Fill;

// Connection and permission.
int16_t ORV_Connect(const std::string& ip, uint16_t port, std::string clientName) {
    // The int32 code is narrowed to int16_t for this return type.
    return static_cast<int16_t>(Record("ORV_Connect", ip, port, clientName));
}
int16_t ORV_IsConnect(uint16_t machineNo) { return static_cast<int16_t>(Record("ORV_IsConnect", machineNo)); }
int16_t ORV_IsConnectByAddr(MachineAddress address) {
    return static_cast<int16_t>(Record("ORV_IsConnectByAddr", address));
}
// Returns true whatever code was set; the call is only recorded.
bool ORV_ClientCheckWriteToken(std::string clientName) {
    Record("ORV_ClientCheckWriteToken", clientName);
    return true;
}
bool ORV_ClientRequestWriteToken(std::string clientName) {
    // True only when the set code is nonzero, so after Reset, with code 0, this returns false.
    return Record("ORV_ClientRequestWriteToken", clientName) != 0;
}
void ORV_ClientReleaseWriteToken(std::string clientName) { Record("ORV_ClientReleaseWriteToken", clientName); }
int ORV_ClientWriteResult(std::string& json, int& result, uint16_t machineNo) {
    // The outputs are set before recording, and the record shows them as out.
    json = "text";
    result = 11;
    return Record("ORV_ClientWriteResult", out, out, machineNo);
}

// Registers, variables, macro variables.
int32_t ORV_RegGetValue(int32_t type, int32_t index, int32_t& data, uint16_t machineNo) {
    data = 11;
    return Record("ORV_RegGetValue", type, index, out, machineNo);
}
int32_t ORV_RegGetMultiValues(int32_t type, int32_t index, int32_t num, void* buffer, uint16_t machineNo) {
    // Fills ORV_REG_VALUE_ROOM bytes for each value, but only when the range check passes. A num
    // of 0 passes and fills nothing.
    if (svcrecorder::RegRoomFilled(type, index, num))
        Fill(buffer, ORV_REG_VALUE_ROOM * static_cast<size_t>(num), 'a');
    return Record("ORV_RegGetMultiValues", type, index, num, out, machineNo);
}
int32_t ORV_RegGetNum(int32_t type, int32_t& num, uint16_t machineNo) {
    num = 11;
    return Record("ORV_RegGetNum", type, out, machineNo);
}
int32_t ORV_RegGetFGBase(int32_t baseType, int32_t& baseIndex, uint16_t machineNo) {
    baseIndex = 11;
    return Record("ORV_RegGetFGBase", baseType, out, machineNo);
}
int32_t ORV_VarGetValue(int32_t type, int32_t no, int32_t index, void* buffer, uint16_t machineNo) {
    Fill(buffer, ORV_VAR_VALUE_LEN, 'a');
    return Record("ORV_VarGetValue", type, no, index, out, machineNo);
}
int32_t ORV_VarGetMultiValues(int32_t type, int32_t index, int32_t num, void* buffer, uint16_t machineNo) {
    // Fills only when num is 1 to 10000, and ORV_VAR_CELL_LEN bytes per value. Any other num
    // leaves the buffer as it was.
    if (num >= 1 && num <= 10000)
        Fill(buffer, ORV_VAR_CELL_LEN * static_cast<size_t>(num), 'a');
    return Record("ORV_VarGetMultiValues", type, index, num, out, machineNo);
}
int32_t ORV_MacroVarGetValue(int32_t no, void* buffer, uint16_t machineNo) {
    Fill(buffer, ORV_MACRO_VALUE_LEN, 'a');
    return Record("ORV_MacroVarGetValue", no, out, machineNo);
}
int32_t ORV_MacroVarGetMultiValues(int32_t startNo, int32_t num, void* buffer, uint16_t machineNo) {
    // Fills only when num is 1 to 5000, at ORV_MACRO_VALUE_LEN bytes each.
    if (num >= 1 && num <= 5000)
        Fill(buffer, ORV_MACRO_VALUE_LEN * static_cast<size_t>(num), 'a');
    return Record("ORV_MacroVarGetMultiValues", startNo, num, out, machineNo);
}

// Channels, axes, system values, coordinates, controller information.
int32_t ORV_ChannelGetValue(int32_t type, int32_t ch, int32_t index, void* buffer, uint16_t machineNo) {
    Fill(buffer, ORV_CHAN_VALUE_LEN, 'a');
    return Record("ORV_ChannelGetValue", type, ch, index, out, machineNo);
}
int32_t ORV_ChannelGetMultiValues(int32_t ch, void* buffer, uint16_t machineNo) {
    Fill(buffer, ORV_CHANNEL_RECORD_LEN, 'a');
    return Record("ORV_ChannelGetMultiValues", ch, out, machineNo);
}
int32_t ORV_AxisGetValue(int32_t type, int32_t ax, void* buffer, uint16_t machineNo) {
    Fill(buffer, ORV_AXIS_VALUE_LEN, 'a');
    return Record("ORV_AxisGetValue", type, ax, out, machineNo);
}
int32_t ORV_AxisGetMultiValues(int32_t ax, void* buffer, uint16_t machineNo) {
    Fill(buffer, ORV_AXIS_RECORD_LEN, 'a');
    return Record("ORV_AxisGetMultiValues", ax, out, machineNo);
}
int32_t ORV_SystemGetValue(int32_t type, void* buffer, uint16_t machineNo) {
    Fill(buffer, ORV_SYS_VALUE_LEN, 'a');
    return Record("ORV_SystemGetValue", type, out, machineNo);
}
int32_t ORV_CrdsGetValue(int32_t type, int32_t ax, void* buffer, int32_t ch, int32_t crds, uint16_t machineNo) {
    Fill(buffer, ORV_CRDS_VALUE_LEN, 'a');
    // The out marker sits third, where the buffer is in the argument list, and not last.
    return Record("ORV_CrdsGetValue", type, ax, out, ch, crds, machineNo);
}
// Has no output, so the set code doubles as the count returned.
int32_t ORV_CrdsGetMaxNum(int32_t type, uint16_t machineNo) { return Record("ORV_CrdsGetMaxNum", type, machineNo); }
int32_t ORV_GetAxisMask(int32_t& axisMask, uint16_t machineNo) {
    axisMask = 11;
    return Record("ORV_GetAxisMask", out, machineNo);
}
int32_t ORV_GetDevMask(int32_t& devMask, uint16_t machineNo) {
    devMask = 11;
    return Record("ORV_GetDevMask", out, machineNo);
}
int32_t ORV_SysCtrlGetConfig(int32_t type, std::string& data, uint16_t machineNo) {
    data = "text";
    return Record("ORV_SysCtrlGetConfig", type, out, machineNo);
}

// Parameters, tools, programs.
int32_t ORV_ParamanGetParaProp(int32_t parmId, uint8_t propType, void* buffer, uint16_t machineNo) {
    Fill(buffer, ORV_PARA_PROP_LEN, 'a');
    return Record("ORV_ParamanGetParaProp", parmId, propType, out, machineNo);
}
int32_t ORV_ParamanGetProps(int32_t parmId, uint8_t propType, _SParmProperty& record, uint16_t machineNo) {
    {
        std::lock_guard<std::mutex> lock(svcrecorder::g_mutex);
        record = svcrecorder::g_record;
    }
    return Record("ORV_ParamanGetProps", parmId, propType, out, machineNo);
}
int32_t ORV_ToolGetToolPara(int32_t toolNo, int32_t index, void* buffer, uint16_t machineNo) {
    Fill(buffer, ORV_TOOL_PARA_LEN, 'a');
    return Record("ORV_ToolGetToolPara", toolNo, index, out, machineNo);
}
int32_t ORV_ToolGetMagBase(int32_t magNo, int32_t index, int32_t& data, uint16_t machineNo) {
    data = 11;
    return Record("ORV_ToolGetMagBase", magNo, index, out, machineNo);
}
// These three also return the set code as their value.
int32_t ORV_ToolGetMagHeadBase(uint16_t machineNo) { return Record("ORV_ToolGetMagHeadBase", machineNo); }
int32_t ORV_ToolGetMaxMagNum(uint16_t machineNo) { return Record("ORV_ToolGetMaxMagNum", machineNo); }
int32_t ORV_ToolGetMaxToolNum(uint16_t machineNo) { return Record("ORV_ToolGetMaxToolNum", machineNo); }
int32_t ORV_SysGetToolNum(int32_t& toolStartNo, int32_t& toolNum, uint16_t machineNo) {
    toolStartNo = 11;
    toolNum = 12;
    return Record("ORV_SysGetToolNum", out, out, machineNo);
}
int32_t ORV_FprogGetFullName(int32_t ch, void* buffer, uint16_t machineNo) {
    Fill(buffer, ORV_FULL_NAME_LEN, 'a');
    return Record("ORV_FprogGetFullName", ch, out, machineNo);
}
int32_t ORV_ProgGetProgById(int32_t id, std::string& data, uint16_t machineNo) {
    data = "text";
    return Record("ORV_ProgGetProgById", id, out, machineNo);
}
int32_t ORV_ProgGetProgMap(ProgList::ProgMap& data, uint16_t machineNo) {
    // Replaces the caller's map with exactly one entry.
    data = {{1, "text"}};
    return Record("ORV_ProgGetProgMap", out, machineNo);
}

// Alarms and events.
int32_t ORV_AlarmSubscribe(uint16_t machineNo, bool cancel) { return Record("ORV_AlarmSubscribe", machineNo, cancel); }
int32_t ORV_EventSubscribe(uint16_t machineNo, std::string clientName, bool cancel) {
    return Record("ORV_EventSubscribe", machineNo, clientName, cancel);
}
int32_t ORV_AlarmGetNum(int32_t& num, uint16_t machineNo) {
    num = 11;
    return Record("ORV_AlarmGetNum", out, machineNo);
}
int32_t ORV_AlarmGetData(int32_t index, int32_t& alarmNo, char* alarmText, uint16_t machineNo) {
    alarmNo = 11;
    Fill(alarmText, 5, 'a');  // a text shorter than its block: the caller's zeros end it
    return Record("ORV_AlarmGetData", index, out, out, machineNo);
}
int32_t ORV_EventGetSysEv(void* event, uint16_t machineNo, std::string clientName) {
    // The event block is filled with EVENT_ELEMENT_SIZE bytes.
    Fill(event, EVENT_ELEMENT_SIZE, 'a');
    return Record("ORV_EventGetSysEv", out, machineNo, clientName);
}

// Sampling.
int32_t ORV_SamplGetChannel(int32_t ch, int32_t& type, int32_t& axisNo, int32_t& offset, int32_t& dataLen,
                            uint16_t machineNo, std::string clientName) {
    type = 11;
    axisNo = 12;
    offset = 13;
    dataLen = 14;
    // All four outputs show as out, in their order in the argument list.
    return Record("ORV_SamplGetChannel", ch, out, out, out, out, machineNo, clientName);
}
int32_t ORV_SamplSetChannel(int32_t ch, int32_t type, int32_t axisNo, int32_t offset, int32_t dataLen,
                            uint16_t machineNo, std::string clientName) {
    return Record("ORV_SamplSetChannel", ch, type, axisNo, offset, dataLen, machineNo, clientName);
}
void ORV_SamplRemoveConfig(int32_t type, int32_t axis, int32_t offset, int32_t dataLen, uint16_t machineNo,
                           std::string clientName) {
    Record("ORV_SamplRemoveConfig", type, axis, offset, dataLen, machineNo, clientName);
}
void ORV_SamplSetStat(bool stat, uint16_t machineNo, std::string clientName) {
    Record("ORV_SamplSetStat", stat, machineNo, clientName);
}
int32_t ORV_SamplGetData(int32_t* buffer, int32_t& chNum, int32_t& numPerCh, uint16_t machineNo,
                         std::string clientName) {
    chNum = 2;
    numPerCh = 3;
    // Six values, from 2 channels times 3 values each, matching chNum and numPerCh. Every byte is
    // 'a', not a numeric value.
    Fill(buffer, 6 * sizeof(int32_t), 'a');
    return Record("ORV_SamplGetData", out, out, out, machineNo, clientName);
}

// Data writes.
int32_t ORV_RegSetValue(int32_t type, int32_t index, int32_t value, uint16_t machineNo) {
    // The write functions have no outputs. They record every argument and return the set code.
    return Record("ORV_RegSetValue", type, index, value, machineNo);
}
int32_t ORV_RegSetBit(int32_t type, int32_t index, int32_t bit, uint16_t machineNo) {
    return Record("ORV_RegSetBit", type, index, bit, machineNo);
}
int32_t ORV_RegClrBit(int32_t type, int32_t index, int32_t bit, uint16_t machineNo) {
    return Record("ORV_RegClrBit", type, index, bit, machineNo);
}
int32_t ORV_VarSetValue(int32_t type, int32_t no, int32_t index, const std::string& value, uint16_t machineNo) {
    return Record("ORV_VarSetValue", type, no, index, value, machineNo);
}
int32_t ORV_VarSetBit(int32_t type, int32_t no, int32_t index, uint16_t bit, uint16_t machineNo) {
    return Record("ORV_VarSetBit", type, no, index, bit, machineNo);
}
int32_t ORV_VarClrBit(int32_t type, int32_t no, int32_t index, uint16_t bit, uint16_t machineNo) {
    return Record("ORV_VarClrBit", type, no, index, bit, machineNo);
}
int32_t ORV_MacroVarSetValue(int32_t no, const std::string& value, uint16_t machineNo) {
    return Record("ORV_MacroVarSetValue", no, value, machineNo);
}
int32_t ORV_ParamanSetParaProp(int32_t parmId, uint8_t propType, const std::string& propValue, uint16_t machineNo) {
    return Record("ORV_ParamanSetParaProp", parmId, propType, propValue, machineNo);
}
int32_t ORV_ParamanLoad(std::string name, uint16_t machineNo) { return Record("ORV_ParamanLoad", name, machineNo); }
int32_t ORV_ParamanSave(uint16_t machineNo) { return Record("ORV_ParamanSave", machineNo); }
int32_t ORV_ParamanSaveStrFile(uint16_t machineNo) { return Record("ORV_ParamanSaveStrFile", machineNo); }
int32_t ORV_CrdsSetValue(int32_t type, int32_t ax, const std::string& value, int32_t ch, int32_t crds,
                         uint16_t machineNo) {
    return Record("ORV_CrdsSetValue", type, ax, value, ch, crds, machineNo);
}
int32_t ORV_CrdsSave(uint16_t machineNo) { return Record("ORV_CrdsSave", machineNo); }
int32_t ORV_ToolSetToolPara(int32_t toolNo, int32_t index, const std::string& value, uint16_t machineNo) {
    return Record("ORV_ToolSetToolPara", toolNo, index, value, machineNo);
}
int32_t ORV_ToolSave(uint16_t machineNo) { return Record("ORV_ToolSave", machineNo); }
int32_t ORV_ToolMagSave(uint16_t machineNo) { return Record("ORV_ToolMagSave", machineNo); }
int32_t ORV_ToolSetMagBase(int32_t magNo, int32_t index, int32_t value, uint16_t machineNo) {
    return Record("ORV_ToolSetMagBase", magNo, index, value, machineNo);
}
int32_t ORV_ToolMagSetToolNo(int32_t magNo, int32_t potNo, int32_t toolNo, uint16_t machineNo) {
    return Record("ORV_ToolMagSetToolNo", magNo, potNo, toolNo, machineNo);
}
int32_t ORV_ToolSetPotAttri(int32_t magNo, int32_t potNo, int32_t potAttri, uint16_t machineNo) {
    return Record("ORV_ToolSetPotAttri", magNo, potNo, potAttri, machineNo);
}

// Commands.
int32_t ORV_SysCtrlSelectProg(int32_t ch, const std::string& name, uint16_t machineNo) {
    return Record("ORV_SysCtrlSelectProg", ch, name, machineNo);
}
int32_t ORV_FprogLoadSubProg(int32_t ch, int32_t subProgNo, const std::string& name, uint16_t machineNo) {
    return Record("ORV_FprogLoadSubProg", ch, subProgNo, name, machineNo);
}
int32_t ORV_SysCtrlStopProg(int32_t ch, uint16_t machineNo) { return Record("ORV_SysCtrlStopProg", ch, machineNo); }
int32_t ORV_SysCtrlResetProg(int32_t ch, uint16_t machineNo) { return Record("ORV_SysCtrlResetProg", ch, machineNo); }
int32_t ORV_SysUpdate(int32_t flag, const std::string& pathName, uint16_t machineNo) {
    return Record("ORV_SysUpdate", flag, pathName, machineNo);
}
int32_t ORV_SysBackup(int32_t flag, const std::string& pathName, uint16_t machineNo) {
    return Record("ORV_SysBackup", flag, pathName, machineNo);
}
int32_t ORV_NetDiskMount(const std::string& ip, const std::string& progPath, const std::string& userName,
                         const std::string& password, uint16_t machineNo) {
    // Every argument appears in the recorded text, the password included.
    return Record("ORV_NetDiskMount", ip, progPath, userName, password, machineNo);
}
int32_t ORV_LadSetStatus(int32_t cmd, int32_t index, uint16_t machineNo) {
    return Record("ORV_LadSetStatus", cmd, index, machineNo);
}
int32_t ORV_LadSetRegLock(int32_t index, const std::string& data, uint16_t machineNo) {
    return Record("ORV_LadSetRegLock", index, data, machineNo);
}
int32_t ORV_MCodeSetGroup(uint16_t index, uint16_t group, uint16_t machineNo) {
    return Record("ORV_MCodeSetGroup", index, group, machineNo);
}
int32_t ORV_MCodeSetAttrib(uint16_t index, uint16_t type, uint16_t machineNo) {
    return Record("ORV_MCodeSetAttrib", index, type, machineNo);
}
int32_t ORV_MdiOpen(int32_t ch, uint16_t machineNo) { return Record("ORV_MdiOpen", ch, machineNo); }
int32_t ORV_MdiClose(uint16_t machineNo) { return Record("ORV_MdiClose", machineNo); }
int32_t ORV_MdiSetContent(std::string content, uint16_t machineNo) {
    return Record("ORV_MdiSetContent", content, machineNo);
}
int32_t ORV_RandomRow(int32_t ch, int32_t line, int32_t flag, std::string mst, bool bNthLine, uint16_t machineNo) {
    return Record("ORV_RandomRow", ch, line, flag, mst, bNthLine, machineNo);
}
// Returns nothing, so the set code is not seen by the caller; only the text records the call.
void ORV_PutMessage(std::string msg, uint16_t machineNo) { Record("ORV_PutMessage", msg, machineNo); }
void ORV_PutResetMessage(uint16_t machineNo) { Record("ORV_PutResetMessage", machineNo); }

// Subscriptions, subscribed reads, verification.
int32_t ORV_DecoderGetData_Subscribe(int32_t ch, uint16_t machineNo, bool cancel) {
    // The _Subscribe functions record the cancel flag as true or false, after machineNo.
    return Record("ORV_DecoderGetData_Subscribe", ch, machineNo, cancel);
}
int32_t ORV_DecoderGetData(int32_t ch, void* data, uint16_t machineNo) {
    // Fills DecoderGetDataNode::kDataLen bytes, the size of that data block.
    Fill(data, DecoderGetDataNode::kDataLen, 'a');
    return Record("ORV_DecoderGetData", ch, out, machineNo);
}
int32_t ORV_DecoderMstGetData_Subscribe(int32_t ch, uint16_t machineNo, bool cancel) {
    return Record("ORV_DecoderMstGetData_Subscribe", ch, machineNo, cancel);
}
int32_t ORV_DecoderMstGetData(int32_t ch, void* data, void* m, void* s, int16_t& t, int32_t& row,
                              uint16_t machineNo) {
    // Each block gets its own mark ('a', 'b', 'c') so a test can tell which buffer a byte came
    // from.
    Fill(data, DecoderMstGetDataNode::kDataLen, 'a');
    Fill(m, DecoderMstGetDataNode::kMLen, 'b');
    Fill(s, DecoderMstGetDataNode::kSLen, 'c');
    t = 21;
    row = 11;
    return Record("ORV_DecoderMstGetData", ch, out, out, out, out, out, machineNo);
}
int32_t ORV_FprogGetProgPathByIdx_Subscribe(int32_t pindex, uint16_t machineNo, bool cancel) {
    return Record("ORV_FprogGetProgPathByIdx_Subscribe", pindex, machineNo, cancel);
}
int32_t ORV_FprogGetProgPathByIdx(int32_t pindex, void* data, uint16_t machineNo) {
    // Fills FprogGetProgByIdxNode::kDataLen bytes of the path block.
    Fill(data, FprogGetProgByIdxNode::kDataLen, 'a');
    return Record("ORV_FprogGetProgPathByIdx", pindex, out, machineNo);
}
int32_t ORV_LadGetRegLock_Subscribe(int32_t index, uint16_t machineNo, bool cancel) {
    return Record("ORV_LadGetRegLock_Subscribe", index, machineNo, cancel);
}
int32_t ORV_LadGetRegLock(int32_t index, void* data, uint16_t machineNo) {
    // Fills LadGetRegLockNode::kDataLen bytes.
    Fill(data, LadGetRegLockNode::kDataLen, 'a');
    return Record("ORV_LadGetRegLock", index, out, machineNo);
}
int32_t ORV_LadGetStatus_Subscribe(int32_t cmd, int32_t index, int32_t num, uint16_t machineNo, bool cancel) {
    return Record("ORV_LadGetStatus_Subscribe", cmd, index, num, machineNo, cancel);
}
int32_t ORV_LadGetStatus(int32_t cmd, int32_t index, int32_t num, int32_t& status, uint16_t machineNo) {
    status = 11;
    return Record("ORV_LadGetStatus", cmd, index, num, out, machineNo);
}
int32_t ORV_ToolGetPotAttri_Subscribe(int32_t magNo, int32_t potNo, uint16_t machineNo, bool cancel) {
    return Record("ORV_ToolGetPotAttri_Subscribe", magNo, potNo, machineNo, cancel);
}
int32_t ORV_ToolGetPotAttri(int32_t magNo, int32_t potNo, int32_t& attri, uint16_t machineNo) {
    attri = 11;
    return Record("ORV_ToolGetPotAttri", magNo, potNo, out, machineNo);
}
int32_t ORV_ToolMagGetToolNo_Subscribe(int32_t magNo, int32_t potNo, uint16_t machineNo, bool cancel) {
    return Record("ORV_ToolMagGetToolNo_Subscribe", magNo, potNo, machineNo, cancel);
}
int32_t ORV_ToolMagGetToolNo(int32_t magNo, int32_t potNo, int32_t& toolNo, uint16_t machineNo) {
    toolNo = 11;
    return Record("ORV_ToolMagGetToolNo", magNo, potNo, out, machineNo);
}
int32_t ORV_ToolGetPotDataBase_Subscribe(uint16_t machineNo, bool cancel) {
    return Record("ORV_ToolGetPotDataBase_Subscribe", machineNo, cancel);
}
// Returns the set code as its value, like the other count readers.
int32_t ORV_ToolGetPotDataBase(uint16_t machineNo) { return Record("ORV_ToolGetPotDataBase", machineNo); }
int32_t ORV_VerifySetStatus(int32_t ch, int32_t stat, uint16_t machineNo) {
    return Record("ORV_VerifySetStatus", ch, stat, machineNo);
}
int32_t ORV_VerifyGetData(int32_t ch, void* data, uint16_t machineNo) {
    // Fills the whole orv_verify struct with 'a' bytes.
    Fill(data, sizeof(orv_verify), 'a');
    return Record("ORV_VerifyGetData", ch, out, machineNo);
}
