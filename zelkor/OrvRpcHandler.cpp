/*
 * Serves each remote call of the machine service by calling the matching ORV_ function and copying
 * its code and outputs into the reply. Read calls allocate a zeroed block of the output's fixed
 * length, let the service function fill it, and move it into the reply. Many write and command
 * calls first pass the client's name to the write token check, and several that carry a byte block
 * or a path also check its length. The helpers in the anonymous namespace do these conversions and
 * size checks and turn parameter slots into text. The class has no fields, so no call depends on
 * state left by another call here.
 */
#include "zelkor/OrvRpcHandler.h"

#include "orvnetservice/orvsubscribe/OrvSubscribe.h"
#include "platform/Wire.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

namespace {

// The machine number as the machine layer takes it: the same 16 bits, so -1 names machine 65535,
// which never exists.
uint16_t MachineNo(int16_t machineNo) { return static_cast<uint16_t>(machineNo); }

// A port, or a 16-bit argument the machine layer takes unsigned: its low 16 bits.
uint16_t Low16(int32_t value) { return static_cast<uint16_t>(value); }

// The check behind every gated method: when ORV_ClientCheckWriteToken returns false for
// clientName, the write or command is skipped, and the Mdi and Lad setters return 0 instead of a
// service code.
bool MayWrite(const std::string& clientName) { return ORV_ClientCheckWriteToken(clientName); }

// A client's block longer than its request's field is refused whole rather than cut.
bool Fits(const std::string& bytes, size_t limit) { return bytes.size() <= limit; }

// The path field of the update and backup requests.
constexpr size_t kPathLen = 256;

// The most values one multi-value read can fill: the largest variable array (the 10000 system
// variables) and the larger macro bank (50000..54999).
constexpr int32_t kMaxVarCells = 10000;
// ValueRoom's caps: a VarGetMultiValues of 10001 cells, or a macro read of 5001 values, gets an
// empty room.
constexpr int32_t kMaxMacroValues = 5000;

// A zeroed output block of a service function; the reply carries it whatever the code.
std::string Block(size_t size) { return std::string(size, '\0'); }

// Zeroed room for count values of valueLen bytes. A count outside 0..maxCount gets none: no read
// can fill it, the service function refuses it without writing, and nothing is allocated from it.
std::string ValueRoom(int32_t count, int32_t maxCount, size_t valueLen) {
    // Both bounds are inclusive. Count 0 passes but still yields an empty string from Block(0),
    // the same as a refused count, so a caller cannot tell the two apart by size.
    if (count < 0 || count > maxCount)
        return std::string();
    // The product is formed in size_t only after the range check, so a negative count never
    // reaches the cast. For example, count 3 with valueLen 8 gives 24 zero bytes.
    return Block(static_cast<size_t>(count) * valueLen);
}

// The bytes before the first zero byte, at most size of them.
std::string TextBefore0(const void* bytes, size_t size) {
    const auto* text = static_cast<const char*>(bytes);
    // strnlen stops at size, so a field filled to its last byte with no zero still gives size
    // characters, and nothing past the field is read.
    return std::string(text, strnlen(text, size));
}

// Storage types of a parameter's value slots.
enum StoreType : int32_t {
    kStoreInt = 1,
    kStoreDouble = 2,
    kStoreText = 5,
    // kStoreInt6 and kStoreInt7 have no case of their own in FormatSlot, so they print through its
    // default branch as 32-bit integers, like kStoreInt.
    kStoreInt6 = 6,
    kStoreInt7 = 7,
    kStoreHex = 10,
    kStoreBytes = 11,
};

// Returns true for exactly the seven StoreType codes. For any other storeType, ParamanGetProps
// leaves the four value strings unset but still fills id, access, actType, storeType and name.
bool IsFormatted(int32_t storeType) {
    switch (storeType) {
    case kStoreInt: case kStoreDouble: case kStoreText: case kStoreInt6: case kStoreInt7: case kStoreHex:
    case kStoreBytes:
        return true;
    default:
        return false;
    }
}

// One 8-byte value slot as text, by the parameter's storage type (one of IsFormatted's).
std::string FormatSlot(int32_t storeType, const uint8_t (&slot)[_SParmProperty::SLOT_LEN]) {
    switch (storeType) {
    case kStoreDouble: {
        const double value = wire::GetDouble(slot);
        // The first snprintf, with a null buffer, only measures. For 1.5, "%f" gives "1.500000",
        // length 8, so text gets 9 bytes; the second call writes the digits and the terminating
        // zero, and resize then drops that zero.
        const int length = std::snprintf(nullptr, 0, "%f", value);
        std::string text(static_cast<size_t>(length) + 1, '\0');
        std::snprintf(&text[0], text.size(), "%f", value);
        text.resize(static_cast<size_t>(length));
        return text;
    }
    case kStoreText:
        // slot is a reference to an array, so sizeof slot is SLOT_LEN and the text is at most the
        // whole slot.
        return TextBefore0(slot, sizeof slot);
    case kStoreHex: {
        // 16 bytes hold "0x", at most 8 hex digits of the 32-bit value, and the zero. For example,
        // 255 prints as "0xff".
        char text[16];
        std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(wire::GetU32(slot)));
        return text;
    }
    case kStoreBytes: {
        // Each byte as a signed number followed by ","; bytes of -1 are unused places.
        std::string text;
        for (uint8_t byte : slot) {
            const int8_t value = static_cast<int8_t>(byte);
            // For example, byte 03, then FE, then six FF bytes build "3,-2,".
            if (value != -1)
                text += std::to_string(value) + ",";
        }
        if (!text.empty())
            text.pop_back();
        return text;
    }
    default:
        // kStoreInt, kStoreInt6 and kStoreInt7 end here: the slot's 32-bit integer as wire::GetI32
        // reads it, printed in decimal.
        return std::to_string(wire::GetI32(slot));
    }
}

}  // namespace

// Only writes a fixed line to standard output. It calls no service function and needs no machine
// or token.
void OrvRpcHandler::ping() { std::cout << "net is connect" << std::endl; }

int16_t OrvRpcHandler::Connect(const std::string& ip, int32_t port, const std::string& clientName) {
    // Only the port's low 16 bits reach ORV_Connect: port 70000 becomes 4464, and -1 becomes
    // 65535.
    return ORV_Connect(ip, Low16(port), clientName);
}

int16_t OrvRpcHandler::IsConnect(const std::string& ip, int32_t port) {
    // Builds the MachineAddress from ip and the same truncated port Connect uses, so equal
    // arguments name the same address in both calls.
    return ORV_IsConnectByAddr(MachineAddress{ip, Low16(port)});
}

// Asks by machine number, where IsConnect asks by address.
int16_t OrvRpcHandler::IsMachineConnect(int16_t machineNo) { return ORV_IsConnect(MachineNo(machineNo)); }

bool OrvRpcHandler::ClientRequestWriteToken(const std::string& clientName) {
    return ORV_ClientRequestWriteToken(clientName);
}

void OrvRpcHandler::ClientReleaseWriteToken(const std::string& clientName) {
    ORV_ClientReleaseWriteToken(clientName);
}

void OrvRpcHandler::GetWriteResult(OrvRpc::StWriteResult& _return, int16_t machineNo) {
    std::string key;
    int result = 0;
    // The service function fills the locals by reference, and they are copied into the reply only
    // after it returns. If it leaves them untouched, the reply carries key "" and result 0.
    _return.ret = ORV_ClientWriteResult(key, result, MachineNo(machineNo));
    _return.result = result;
    _return.key = std::move(key);
}

void OrvRpcHandler::RegGetValue(OrvRpc::StRegGetVal& _return, int32_t type, int32_t index, int16_t machineNo) {
    int32_t data = 0;
    _return.ret = ORV_RegGetValue(type, index, data, MachineNo(machineNo));
    _return.data = data;
}

void OrvRpcHandler::RegGetMultiValues(OrvRpc::StRegGetMulVal& _return, int32_t type, int32_t index, int32_t num,
                                      int16_t machineNo) {
    // Each value gets ORV_REG_VALUE_ROOM bytes, with RegList::Count(type) as the largest count. A
    // num above that count gets no room, and the reply's data stays unset although ret is filled.
    std::string room = ValueRoom(num, RegList::Count(type), ORV_REG_VALUE_ROOM);
    _return.ret = ORV_RegGetMultiValues(type, index, num, room.data(), MachineNo(machineNo));
    // The registers' own width: no bytes for a code that is no register type.
    if (!room.empty())
        _return.data = room.substr(0, static_cast<size_t>(num) * static_cast<size_t>(RegList::Width(type)));
}

void OrvRpcHandler::RegSetValue(int32_t type, int32_t index, int32_t value, int16_t machineNo,
                                const std::string& clientName) {
    // The method returns void, so to the caller a refused write looks the same as one that was
    // made.
    if (MayWrite(clientName))
        ORV_RegSetValue(type, index, value, MachineNo(machineNo));
}

void OrvRpcHandler::RegGetNum(OrvRpc::StRegGetNum& _return, int32_t type, int16_t machineNo) {
    int32_t num = 0;
    _return.ret = ORV_RegGetNum(type, num, MachineNo(machineNo));
    _return.num = num;
}

void OrvRpcHandler::RegGetFGBase(OrvRpc::StRegGetFGBase& _return, int32_t baseType, int16_t machineNo) {
    int32_t baseIndex = 0;
    _return.ret = ORV_RegGetFGBase(baseType, baseIndex, MachineNo(machineNo));
    _return.baseIndex = baseIndex;
}

void OrvRpcHandler::RegSetBit(int32_t type, int32_t index, int32_t bit, int16_t machineNo,
                              const std::string& clientName) {
    if (MayWrite(clientName))
        ORV_RegSetBit(type, index, bit, MachineNo(machineNo));
}

void OrvRpcHandler::RegClrBit(int32_t type, int32_t index, int32_t bit, int16_t machineNo,
                              const std::string& clientName) {
    if (MayWrite(clientName))
        ORV_RegClrBit(type, index, bit, MachineNo(machineNo));
}

void OrvRpcHandler::VarGetValue(OrvRpc::StVarGetVal& _return, int32_t type, int32_t no, int32_t index,
                                int16_t machineNo) {
    // The block of ORV_VAR_VALUE_LEN zero bytes is moved into the reply at full length, so bytes
    // the service function does not write reach the client as zeros.
    std::string block = Block(ORV_VAR_VALUE_LEN);
    _return.ret = ORV_VarGetValue(type, no, index, block.data(), MachineNo(machineNo));
    _return.data = std::move(block);
}

void OrvRpcHandler::VarSetValue(int32_t type, int32_t no, int32_t index, const std::string& value,
                                int16_t machineNo, const std::string& clientName) {
    // The limit is the same length VarGetValue returns, so a value read there fits when written
    // back.
    if (Fits(value, ORV_VAR_VALUE_LEN) && MayWrite(clientName))
        ORV_VarSetValue(type, no, index, value, MachineNo(machineNo));
}

void OrvRpcHandler::VarGetMultiValues(OrvRpc::StVarGetMulVal& _return, int32_t type, int32_t index, int32_t num,
                                      int16_t machineNo) {
    // For num 0 or below nothing is called, and _return is left as it came, ret included.
    // RegGetMultiValues instead still calls its service function with an empty room.
    if (num <= 0)
        return;
    // Each cell gets ORV_VAR_CELL_LEN bytes. A num above kMaxVarCells gets an empty room, but the
    // service function is still called and the empty data is returned.
    std::string room = ValueRoom(num, kMaxVarCells, ORV_VAR_CELL_LEN);
    _return.ret = ORV_VarGetMultiValues(type, index, num, room.data(), MachineNo(machineNo));
    _return.data = std::move(room);
}

void OrvRpcHandler::VarSetBit(int32_t type, int32_t no, int32_t index, int16_t bit, int16_t machineNo,
                              const std::string& clientName) {
    // bit is int16 but reaches the machine layer as its low 16 bits, so -1 becomes 65535.
    if (MayWrite(clientName))
        ORV_VarSetBit(type, no, index, Low16(bit), MachineNo(machineNo));
}

void OrvRpcHandler::VarClrBit(int32_t type, int32_t no, int32_t index, int16_t bit, int16_t machineNo,
                              const std::string& clientName) {
    if (MayWrite(clientName))
        ORV_VarClrBit(type, no, index, Low16(bit), MachineNo(machineNo));
}

void OrvRpcHandler::MacroVarGetValue(OrvRpc::StMacVarGetVal& _return, int32_t no, int16_t machineNo) {
    std::string block = Block(ORV_MACRO_VALUE_LEN);
    _return.ret = ORV_MacroVarGetValue(no, block.data(), MachineNo(machineNo));
    _return.data = std::move(block);
}

void OrvRpcHandler::MacroVarGetMultiValues(OrvRpc::StMacVarGetMulVals& _return, int32_t startNo, int32_t num,
                                           int16_t machineNo) {
    std::string room = ValueRoom(num, kMaxMacroValues, ORV_MACRO_VALUE_LEN);
    _return.ret = ORV_MacroVarGetMultiValues(startNo, num, room.data(), MachineNo(machineNo));
    // Unlike the register read, data is assigned even when the room is empty, for example for num
    // 0 or num 5001.
    _return.data = std::move(room);
}

void OrvRpcHandler::MacroVarSetValue(int32_t no, const std::string& value, int16_t machineNo,
                                     const std::string& clientName) {
    if (Fits(value, ORV_MACRO_VALUE_LEN) && MayWrite(clientName))
        ORV_MacroVarSetValue(no, value, MachineNo(machineNo));
}

void OrvRpcHandler::ParamanGetParaProp(OrvRpc::StParaGetParaProp& _return, int32_t parmId, int8_t propType,
                                       int16_t machineNo) {
    std::string block = Block(ORV_PARA_PROP_LEN);
    // propType goes on as the same 8 bits read unsigned, so -1 becomes 255.
    _return.ret = ORV_ParamanGetParaProp(parmId, static_cast<uint8_t>(propType), block.data(), MachineNo(machineNo));
    _return.data = std::move(block);
}

void OrvRpcHandler::ParamanSetParaProp(int32_t parmId, int8_t propType, const std::string& propValue,
                                       int16_t machineNo, const std::string& clientName) {
    if (Fits(propValue, ORV_PARA_PROP_LEN) && MayWrite(clientName))
        ORV_ParamanSetParaProp(parmId, static_cast<uint8_t>(propType), propValue, MachineNo(machineNo));
}

void OrvRpcHandler::ParamanGetProps(OrvRpc::StParaGetProps& _return, int32_t parmId, int8_t propType,
                                    int16_t machineNo) {
    _SParmProperty record;
    // The service function fills the whole record. Its fixed-size name and its 8-byte slots are
    // then turned into strings here rather than sent as raw bytes.
    _return.ret = ORV_ParamanGetProps(parmId, static_cast<uint8_t>(propType), record, MachineNo(machineNo));
    _return.id = record.id;
    _return.access = record.access;
    _return.actType = record.actType;
    _return.storeType = record.storeType;
    // The name may fill its array with no zero byte; TextBefore0 stops at the array's end.
    _return.name = TextBefore0(record.name, sizeof record.name);
    // All four slots are formatted with the record's one storeType, so the current, default,
    // minimum and maximum values print alike.
    if (IsFormatted(record.storeType)) {
        _return.value = FormatSlot(record.storeType, record.value);
        _return.defaltVal = FormatSlot(record.storeType, record.defaltVal);
        _return.minVal = FormatSlot(record.storeType, record.minVal);
        _return.maxVal = FormatSlot(record.storeType, record.maxVal);
    }
}

void OrvRpcHandler::ParamanSave(int16_t machineNo, const std::string& clientName) {
    if (MayWrite(clientName))
        ORV_ParamanSave(MachineNo(machineNo));
}

void OrvRpcHandler::ParamanLoad(const std::string& name, int16_t machineNo, const std::string& clientName) {
    if (MayWrite(clientName))
        ORV_ParamanLoad(name, MachineNo(machineNo));
}

void OrvRpcHandler::ParamanSaveStrFile(int16_t machineNo, const std::string& clientName) {
    if (MayWrite(clientName))
        ORV_ParamanSaveStrFile(MachineNo(machineNo));
}

void OrvRpcHandler::SystemGetValue(OrvRpc::StSysGetVal& _return, int32_t type, int16_t machineNo) {
    std::string block = Block(ORV_SYS_VALUE_LEN);
    _return.ret = ORV_SystemGetValue(type, block.data(), MachineNo(machineNo));
    _return.data = std::move(block);
}

void OrvRpcHandler::ChannelGetValue(OrvRpc::StChanGetVal& _return, int32_t type, int32_t ch, int32_t index,
                                    int16_t machineNo) {
    std::string block = Block(ORV_CHAN_VALUE_LEN);
    _return.ret = ORV_ChannelGetValue(type, ch, index, block.data(), MachineNo(machineNo));
    _return.data = std::move(block);
}

void OrvRpcHandler::ChannelGetMultiValues(OrvRpc::StChannelGetVals& _return, int32_t ch, int16_t machineNo) {
    std::string block = Block(ORV_CHANNEL_RECORD_LEN);
    // One call fills an ORV_CHANNEL_RECORD_LEN block for channel ch, with no type or index, where
    // ChannelGetValue returns one ORV_CHAN_VALUE_LEN value.
    _return.ret = ORV_ChannelGetMultiValues(ch, block.data(), MachineNo(machineNo));
    _return.data = std::move(block);
}

void OrvRpcHandler::AxisGetValue(OrvRpc::StAxisGetVal& _return, int32_t type, int32_t ax, int16_t machineNo) {
    std::string block = Block(ORV_AXIS_VALUE_LEN);
    _return.ret = ORV_AxisGetValue(type, ax, block.data(), MachineNo(machineNo));
    _return.data = std::move(block);
}

void OrvRpcHandler::AxisGetMultiValues(OrvRpc::StAxisGetVals& _return, int32_t ax, int16_t machineNo) {
    std::string block = Block(ORV_AXIS_RECORD_LEN);
    _return.ret = ORV_AxisGetMultiValues(ax, block.data(), MachineNo(machineNo));
    _return.data = std::move(block);
}

void OrvRpcHandler::CrdsSave(int16_t machineNo, const std::string& clientName) {
    if (MayWrite(clientName))
        ORV_CrdsSave(MachineNo(machineNo));
}

void OrvRpcHandler::CrdsGetValue(OrvRpc::StCrdsGetVal& _return, int32_t type, int32_t ax, int32_t ch, int32_t crds,
                                 int16_t machineNo) {
    std::string block = Block(ORV_CRDS_VALUE_LEN);
    // The output block goes between ax and ch here, following the service function's argument
    // order rather than this method's.
    _return.ret = ORV_CrdsGetValue(type, ax, block.data(), ch, crds, MachineNo(machineNo));
    _return.data = std::move(block);
}

void OrvRpcHandler::CrdsSetValue(int32_t type, int32_t ax, const std::string& value, int32_t ch, int32_t crds,
                                 int16_t machineNo, const std::string& clientName) {
    // The limit equals the block length CrdsGetValue returns.
    if (Fits(value, ORV_CRDS_VALUE_LEN) && MayWrite(clientName))
        ORV_CrdsSetValue(type, ax, value, ch, crds, MachineNo(machineNo));
}

int32_t OrvRpcHandler::CrdsGetMaxNum(int32_t type, int16_t machineNo) {
    // The service function's value is the whole reply; there is no separate ret field.
    return ORV_CrdsGetMaxNum(type, MachineNo(machineNo));
}

void OrvRpcHandler::ToolSave(int16_t machineNo, const std::string& clientName) {
    if (MayWrite(clientName))
        ORV_ToolSave(MachineNo(machineNo));
}

int32_t OrvRpcHandler::ToolGetMaxToolNum(int16_t machineNo) { return ORV_ToolGetMaxToolNum(MachineNo(machineNo)); }

void OrvRpcHandler::ToolGetToolPara(OrvRpc::StToolGetToolPara& _return, int32_t toolNo, int32_t index,
                                    int16_t machineNo) {
    std::string block = Block(ORV_TOOL_PARA_LEN);
    _return.ret = ORV_ToolGetToolPara(toolNo, index, block.data(), MachineNo(machineNo));
    _return.data = std::move(block);
}

void OrvRpcHandler::ToolSetToolPara(int32_t toolNo, int32_t index, const std::string& value, int16_t machineNo,
                                    const std::string& clientName) {
    if (Fits(value, ORV_TOOL_PARA_LEN) && MayWrite(clientName))
        ORV_ToolSetToolPara(toolNo, index, value, MachineNo(machineNo));
}

void OrvRpcHandler::ToolMagSave(int16_t machineNo, const std::string& clientName) {
    if (MayWrite(clientName))
        ORV_ToolMagSave(MachineNo(machineNo));
}

int32_t OrvRpcHandler::ToolGetMagHeadBase(int16_t machineNo) { return ORV_ToolGetMagHeadBase(MachineNo(machineNo)); }

int32_t OrvRpcHandler::ToolGetMaxMagNum(int16_t machineNo) { return ORV_ToolGetMaxMagNum(MachineNo(machineNo)); }

int32_t OrvRpcHandler::ToolGetPotDataBase(int16_t machineNo) { return ORV_ToolGetPotDataBase(MachineNo(machineNo)); }

void OrvRpcHandler::ToolGetPotDataBase_Subscribe(int16_t machineNo, bool cancel) {
    // Subscribe calls ask for no write token and pass cancel through unchanged.
    ORV_ToolGetPotDataBase_Subscribe(MachineNo(machineNo), cancel);
}

void OrvRpcHandler::ToolGetMagBase(OrvRpc::StToolGetMagBase& _return, int32_t magNo, int32_t index,
                                   int16_t machineNo) {
    int32_t data = 0;
    _return.ret = ORV_ToolGetMagBase(magNo, index, data, MachineNo(machineNo));
    _return.data = data;
}

void OrvRpcHandler::ToolSetMagBase(int32_t magNo, int32_t index, int32_t value, int16_t machineNo,
                                   const std::string& clientName) {
    if (MayWrite(clientName))
        ORV_ToolSetMagBase(magNo, index, value, MachineNo(machineNo));
}

void OrvRpcHandler::ToolMagGetToolNo(OrvRpc::StToolMagGetToolNo& _return, int32_t magNo, int32_t potNo,
                                     int16_t machineNo) {
    int32_t data = 0;
    _return.ret = ORV_ToolMagGetToolNo(magNo, potNo, data, MachineNo(machineNo));
    _return.data = data;
}

void OrvRpcHandler::ToolMagGetToolNo_Subscribe(int32_t magNo, int32_t potNo, int16_t machineNo, bool cancel) {
    ORV_ToolMagGetToolNo_Subscribe(magNo, potNo, MachineNo(machineNo), cancel);
}

void OrvRpcHandler::ToolMagSetToolNo(int32_t magNo, int32_t potNo, int32_t toolNo, int16_t machineNo,
                                     const std::string& clientName) {
    if (MayWrite(clientName))
        ORV_ToolMagSetToolNo(magNo, potNo, toolNo, MachineNo(machineNo));
}

void OrvRpcHandler::ToolGetPotAttri(OrvRpc::StToolGetPotAttri& _return, int32_t magNo, int32_t potNo,
                                    int16_t machineNo) {
    int32_t data = 0;
    _return.ret = ORV_ToolGetPotAttri(magNo, potNo, data, MachineNo(machineNo));
    _return.data = data;
}

void OrvRpcHandler::ToolGetPotAttri_Subscribe(int32_t magNo, int32_t potNo, int16_t machineNo, bool cancel) {
    ORV_ToolGetPotAttri_Subscribe(magNo, potNo, MachineNo(machineNo), cancel);
}

void OrvRpcHandler::ToolSetPotAttri(int32_t magNo, int32_t potNo, int32_t potAttri, int16_t machineNo,
                                    const std::string& clientName) {
    if (MayWrite(clientName))
        ORV_ToolSetPotAttri(magNo, potNo, potAttri, MachineNo(machineNo));
}

void OrvRpcHandler::AlarmSubscribe(int16_t machineNo, bool cancel) { ORV_AlarmSubscribe(MachineNo(machineNo), cancel); }

void OrvRpcHandler::AlarmGetNum(OrvRpc::StAlarmGetNum& _return, int16_t machineNo) {
    int32_t num = 0;
    _return.ret = ORV_AlarmGetNum(num, MachineNo(machineNo));
    _return.num = num;
}

void OrvRpcHandler::AlarmGetData(OrvRpc::StAlarmGetData& _return, int32_t index, int16_t machineNo) {
    int32_t alarmNo = 0;
    // The array is zero-initialised, so a text the service function leaves short or unwritten
    // still ends in zeros; TextBefore0 also stops at ALARM_DATA_LEN.
    char text[ALARM_DATA_LEN] = {};
    _return.ret = ORV_AlarmGetData(index, alarmNo, text, MachineNo(machineNo));
    _return.alarmNo = alarmNo;
    _return.alarmText = TextBefore0(text, sizeof text);
}

void OrvRpcHandler::EventSubscribe(int16_t machineNo, const std::string& clientName, bool cancel) {
    ORV_EventSubscribe(MachineNo(machineNo), clientName, cancel);
}

void OrvRpcHandler::EventGetSysEv(OrvRpc::StEventData& _return, int16_t machineNo, const std::string& clientName) {
    std::string block = Block(EVENT_ELEMENT_SIZE);
    // The EVENT_ELEMENT_SIZE block is returned at full length whatever ret is. clientName goes to
    // the service function with no token check.
    _return.ret = ORV_EventGetSysEv(block.data(), MachineNo(machineNo), clientName);
    _return.eventData = std::move(block);
}

void OrvRpcHandler::SamplGetChannel(OrvRpc::StSamplGetChan& _return, int32_t ch, int16_t machineNo,
                                    const std::string& clientName) {
    int32_t type = 0;
    int32_t axisNo = 0;
    int32_t offset = 0;
    int32_t dataLen = 0;
    _return.ret = ORV_SamplGetChannel(ch, type, axisNo, offset, dataLen, MachineNo(machineNo), clientName);
    _return.type = type;
    _return.axisNo = axisNo;
    _return.offset = offset;
    _return.dataLen = dataLen;
}

void OrvRpcHandler::SamplSetChannel(int32_t ch, int32_t type, int32_t axisNo, int32_t offset, int32_t dataLen,
                                    int16_t machineNo, const std::string& clientName) {
    // No token check: the sampling configuration goes straight to the service function together
    // with the client's name.
    ORV_SamplSetChannel(ch, type, axisNo, offset, dataLen, MachineNo(machineNo), clientName);
}

void OrvRpcHandler::SamplRemoveConfig(int32_t type, int32_t axis, int32_t offset, int32_t dataLen,
                                      int16_t machineNo, const std::string& clientName) {
    ORV_SamplRemoveConfig(type, axis, offset, dataLen, MachineNo(machineNo), clientName);
}

void OrvRpcHandler::SamplGetData(OrvRpc::StSamplData& _return, int16_t machineNo, const std::string& clientName) {
    // Holds the most values one read can return. The service function writes into this array and
    // reports the count through chNum and numPerCh.
    std::vector<int32_t> values(ORV_SAMPL_DATA_MAX_VALUES, 0);
    int32_t chNum = 0;
    int32_t numPerCh = 0;
    const int32_t code = ORV_SamplGetData(values.data(), chNum, numPerCh, MachineNo(machineNo), clientName);
    // A failing code or a negative count zeroes both counts. The reply then carries counts of 0
    // and no data bytes, while ret still holds the code.
    if (code != 0 || chNum < 0 || numPerCh < 0) {
        chNum = 0;
        numPerCh = 0;
    }
    _return.ret = code;
    _return.chNum = chNum;
    _return.numPerCh = numPerCh;
    // Both counts are non-negative here, so their 64-bit product cannot overflow, and it is capped
    // at the array size. For example, chNum 2 and numPerCh 3 give 6 values, or 24 bytes.
    const size_t count =
        std::min(static_cast<size_t>(static_cast<uint64_t>(chNum) * static_cast<uint64_t>(numPerCh)), values.size());
    std::string data(count * sizeof(int32_t), '\0');
    for (size_t i = 0; i < count; ++i)
        wire::PutI32(&data[i * sizeof(int32_t)], values[i]);
    _return.data = std::move(data);
}

void OrvRpcHandler::SamplSetStat(bool stat, int16_t machineNo, const std::string& clientName) {
    ORV_SamplSetStat(stat, MachineNo(machineNo), clientName);
}

int32_t OrvRpcHandler::MdiOpen(int32_t ch, int16_t machineNo, const std::string& clientName) {
    // Returns 0 without calling the service function when the token check fails. ORV_MdiOpen could
    // also return 0 itself, so the value alone does not show which happened.
    return MayWrite(clientName) ? ORV_MdiOpen(ch, MachineNo(machineNo)) : 0;
}

int32_t OrvRpcHandler::MdiSetContent(const std::string& content, int16_t machineNo, const std::string& clientName) {
    return MayWrite(clientName) ? ORV_MdiSetContent(content, MachineNo(machineNo)) : 0;
}

int32_t OrvRpcHandler::MdiClose(int16_t machineNo, const std::string& clientName) {
    return MayWrite(clientName) ? ORV_MdiClose(MachineNo(machineNo)) : 0;
}

void OrvRpcHandler::LadGetStatus(OrvRpc::StLadGetStatus& _return, int32_t cmd, int32_t index, int32_t num,
                                 int16_t machineNo) {
    int32_t status = 0;
    _return.ret = ORV_LadGetStatus(cmd, index, num, status, MachineNo(machineNo));
    _return.status = status;
}

void OrvRpcHandler::LadGetStatus_Subscribe(int32_t cmd, int32_t index, int32_t num, int16_t machineNo, bool cancel) {
    ORV_LadGetStatus_Subscribe(cmd, index, num, MachineNo(machineNo), cancel);
}

int32_t OrvRpcHandler::LadSetStatus(int32_t cmd, int32_t index, int16_t machineNo, const std::string& clientName) {
    // A refused token gives 0, as in the Mdi calls.
    return MayWrite(clientName) ? ORV_LadSetStatus(cmd, index, MachineNo(machineNo)) : 0;
}

void OrvRpcHandler::LadGetRegLock(OrvRpc::StLadGetRegLock& _return, int32_t index, int16_t machineNo) {
    std::string block = Block(LadGetRegLockNode::kDataLen);
    _return.ret = ORV_LadGetRegLock(index, block.data(), MachineNo(machineNo));
    _return.data = std::move(block);
}

int32_t OrvRpcHandler::LadGetRegLock_Subscribe(int32_t index, int16_t machineNo, bool cancel) {
    // Unlike the other subscribe calls, this one returns the service function's code.
    return ORV_LadGetRegLock_Subscribe(index, MachineNo(machineNo), cancel);
}

int32_t OrvRpcHandler::LadSetRegLock(int32_t index, const std::string& data, int16_t machineNo,
                                     const std::string& clientName) {
    return MayWrite(clientName) ? ORV_LadSetRegLock(index, data, MachineNo(machineNo)) : 0;
}

void OrvRpcHandler::SysBackup(int32_t flag, const std::string& pathName, int16_t machineNo,
                              const std::string& clientName) {
    // A path over kPathLen bytes is dropped before the token is asked.
    if (Fits(pathName, kPathLen) && MayWrite(clientName))
        ORV_SysBackup(flag, pathName, MachineNo(machineNo));
}

void OrvRpcHandler::SysUpdate(int32_t flag, const std::string& pathName, int16_t machineNo,
                              const std::string& clientName) {
    if (Fits(pathName, kPathLen) && MayWrite(clientName))
        ORV_SysUpdate(flag, pathName, MachineNo(machineNo));
}

// Messages need no clientName and no token.
void OrvRpcHandler::PutMessage(const std::string& msg, int16_t machineNo) { ORV_PutMessage(msg, MachineNo(machineNo)); }

void OrvRpcHandler::PutResetMessage(int16_t machineNo) { ORV_PutResetMessage(MachineNo(machineNo)); }

void OrvRpcHandler::RandomRow(int32_t ch, int32_t line, int32_t flag, const std::string& mst, bool bNthLine,
                              int16_t machineNo, const std::string& clientName) {
    if (MayWrite(clientName))
        ORV_RandomRow(ch, line, flag, mst, bNthLine, MachineNo(machineNo));
}

void OrvRpcHandler::FprogGetFullName(OrvRpc::StProgGetName& _return, int32_t ch, int16_t machineNo) {
    std::string block = Block(ORV_FULL_NAME_LEN);
    _return.ret = ORV_FprogGetFullName(ch, block.data(), MachineNo(machineNo));
    // The name goes back as the whole ORV_FULL_NAME_LEN block, zero bytes included; it is not cut
    // at the first zero the way alarm text is.
    _return.name = std::move(block);
}

void OrvRpcHandler::NetDiskMount(const std::string& ip, const std::string& progPath, const std::string& userName,
                                 const std::string& password, int16_t machineNo, const std::string& clientName) {
    if (MayWrite(clientName))
        ORV_NetDiskMount(ip, progPath, userName, password, MachineNo(machineNo));
}

void OrvRpcHandler::SysCtrlSelectProg(int32_t ch, const std::string& name, int16_t machineNo,
                                      const std::string& clientName) {
    if (MayWrite(clientName))
        ORV_SysCtrlSelectProg(ch, name, MachineNo(machineNo));
}

void OrvRpcHandler::FprogLoadSubProg(int32_t ch, int32_t subProgNo, const std::string& name, int16_t machineNo,
                                     const std::string& clientName) {
    if (MayWrite(clientName))
        ORV_FprogLoadSubProg(ch, subProgNo, name, MachineNo(machineNo));
}

void OrvRpcHandler::SysCtrlResetProg(int32_t ch, int16_t machineNo, const std::string& clientName) {
    if (MayWrite(clientName))
        ORV_SysCtrlResetProg(ch, MachineNo(machineNo));
}

void OrvRpcHandler::SysCtrlStopProg(int32_t ch, int16_t machineNo, const std::string& clientName) {
    if (MayWrite(clientName))
        ORV_SysCtrlStopProg(ch, MachineNo(machineNo));
}

void OrvRpcHandler::GetAxisMask(OrvRpc::StGetAxisMask& _return, int16_t machineNo) {
    int32_t axisMask = 0;
    _return.ret = ORV_GetAxisMask(axisMask, MachineNo(machineNo));
    _return.axisMask = axisMask;
}

void OrvRpcHandler::GetDevMask(OrvRpc::StGetDevMask& _return, int16_t machineNo) {
    int32_t devMask = 0;
    _return.ret = ORV_GetDevMask(devMask, MachineNo(machineNo));
    _return.devMask = devMask;
}

void OrvRpcHandler::SysCtrlGetConfig(OrvRpc::StSysCtrlGetConfig& _return, int32_t type, int16_t machineNo) {
    std::string data;
    // The service function sizes data itself; no fixed block is allocated here.
    _return.ret = ORV_SysCtrlGetConfig(type, data, MachineNo(machineNo));
    _return.data = std::move(data);
}

void OrvRpcHandler::SysGetToolNum(OrvRpc::StSysToolNum& _return, int16_t machineNo) {
    int32_t toolStartNo = 0;
    int32_t toolNum = 0;
    _return.ret = ORV_SysGetToolNum(toolStartNo, toolNum, MachineNo(machineNo));
    _return.toolStartNo = toolStartNo;
    _return.toolNum = toolNum;
}

void OrvRpcHandler::VerifySetStatus(int32_t ch, int32_t stat, int16_t machineNo, const std::string& clientName) {
    if (MayWrite(clientName))
        ORV_VerifySetStatus(ch, stat, MachineNo(machineNo));
}

void OrvRpcHandler::VerifyGetData(OrvRpc::StVerifyGetData& _return, int32_t ch, int16_t machineNo,
                                  const std::string& clientName) {
    // This read is gated on the write token like a write. Without the token the method returns
    // before the call, and _return keeps its incoming values.
    if (!MayWrite(clientName))
        return;
    // The block is exactly the size of one orv_verify.
    std::string block = Block(sizeof(orv_verify));
    _return.ret = ORV_VerifyGetData(ch, block.data(), MachineNo(machineNo));
    _return.data = std::move(block);
}

void OrvRpcHandler::DecoderGetData(OrvRpc::StDecoderGetData& _return, int32_t ch, int16_t machineNo) {
    std::string block = Block(DecoderGetDataNode::kDataLen);
    _return.ret = ORV_DecoderGetData(ch, block.data(), MachineNo(machineNo));
    // On a nonzero code the block is dropped and data keeps its incoming value, unlike the reads
    // that return their block whatever the code.
    if (_return.ret == 0)
        _return.data = std::move(block);
}

void OrvRpcHandler::DecoderGetData_Subscribe(int32_t ch, int16_t machineNo, bool cancel) {
    ORV_DecoderGetData_Subscribe(ch, MachineNo(machineNo), cancel);
}

void OrvRpcHandler::DecoderMstGetData(OrvRpc::StDecoderMstGetData& _return, int32_t ch, int16_t machineNo) {
    std::string data = Block(DecoderMstGetDataNode::kDataLen);
    std::string m = Block(DecoderMstGetDataNode::kMLen);
    std::string s = Block(DecoderMstGetDataNode::kSLen);
    int16_t t = 0;
    int32_t row = 0;
    _return.ret = ORV_DecoderMstGetData(ch, data.data(), m.data(), s.data(), t, row, MachineNo(machineNo));
    // On a failing code only ret is set, and data, m, s, t and row stay as they came.
    if (_return.ret != 0)
        return;
    _return.data = std::move(data);
    _return.m = std::move(m);
    _return.s = std::move(s);
    _return.t = t;
    _return.row = row;
}

void OrvRpcHandler::DecoderMstGetData_Subscribe(int32_t ch, int16_t machineNo, bool cancel) {
    ORV_DecoderMstGetData_Subscribe(ch, MachineNo(machineNo), cancel);
}

void OrvRpcHandler::FprogGetProgPathByIdx_Subscribe(int32_t pindex, int16_t machineNo, bool cancel) {
    ORV_FprogGetProgPathByIdx_Subscribe(pindex, MachineNo(machineNo), cancel);
}

void OrvRpcHandler::FprogGetProgPathByIdx(OrvRpc::StFrogGetProgPathByIdx& _return, int32_t pindex,
                                          int16_t machineNo) {
    std::string block = Block(FprogGetProgByIdxNode::kDataLen);
    _return.ret = ORV_FprogGetProgPathByIdx(pindex, block.data(), MachineNo(machineNo));
    _return.data = std::move(block);
}

void OrvRpcHandler::MCodeSetGroup(int16_t index, int16_t group, int16_t machineNo, const std::string& clientName) {
    // index and group reach the machine layer as their low 16 bits, so -1 becomes 65535.
    if (MayWrite(clientName))
        ORV_MCodeSetGroup(Low16(index), Low16(group), MachineNo(machineNo));
}

void OrvRpcHandler::MCodeSetAttrib(int16_t index, int16_t type, int16_t machineNo, const std::string& clientName) {
    if (MayWrite(clientName))
        ORV_MCodeSetAttrib(Low16(index), Low16(type), MachineNo(machineNo));
}

void OrvRpcHandler::ProgGetProgById(OrvRpc::StProgGetProgById& _return, int32_t id, int16_t machineNo) {
    // The service function writes straight into the reply's data; no block is allocated or checked
    // here.
    _return.ret = ORV_ProgGetProgById(id, _return.data, MachineNo(machineNo));
}

void OrvRpcHandler::ProgGetProgMap(OrvRpc::StProgGetProgMap& _return, int16_t machineNo) {
    _return.ret = ORV_ProgGetProgMap(_return.data, MachineNo(machineNo));
}

// Does nothing and calls no service function.
void OrvRpcHandler::FunctionEnd() {}
