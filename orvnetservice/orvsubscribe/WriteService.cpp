/*
 * Turns each write call into one request node on the machine's write queue. Most functions hand
 * their arguments to QueueWriteResult with the node type and return its result.
 * Parameter-property, coordinate and tool-parameter writes call QueueWrite instead, which gives
 * the machine back, and then also store the new value in the machine's caches at once. The cache
 * is touched only after the request was queued, so a missing machine leaves it unchanged. Value
 * blocks are first brought to a fixed size with Padded, so a cache update never reads past the
 * bytes the client sent.
 */
#include "orvnetservice/orvsubscribe/WriteService.h"

#include "orvnetservice/DataUnion.h"
#include "orvnetservice/WriteNode.h"
#include "orvnetservice/orvsubscribe/QueueWrite.h"
#include "platform/Wire.h"

using orvsubscribe::QueueWrite;
using orvsubscribe::QueueWriteResult;

namespace {

// The client's bytes as a block of n: zero-padded or cut, never read beyond what arrived.
std::string Padded(const std::string& value, size_t n) {
    // substr stops at n or at the string's end, and resize fills the rest with zero bytes.
    // Example: a 3-byte value with n 8 becomes those 3 bytes and 5 zeros, and a 10-byte value
    // keeps its first 8.
    std::string block = value.substr(0, n);
    block.resize(n, '\0');
    return block;
}

}  // namespace

int32_t ORV_RegSetValue(int32_t type, int32_t index, int32_t value, uint16_t machineNo) {
    return QueueWriteResult<RegSetValNode>(machineNo, type, index, value);
}

int32_t ORV_RegSetBit(int32_t type, int32_t index, int32_t bit, uint16_t machineNo) {
    return QueueWriteResult<RegSetBitNode>(machineNo, type, index, bit);
}

int32_t ORV_RegClrBit(int32_t type, int32_t index, int32_t bit, uint16_t machineNo) {
    return QueueWriteResult<RegClrBitNode>(machineNo, type, index, bit);
}

int32_t ORV_VarSetValue(int32_t type, int32_t no, int32_t index, const std::string& value, uint16_t machineNo) {
    return QueueWriteResult<VarSetValNode>(machineNo, type, no, index, value);
}

int32_t ORV_VarSetBit(int32_t type, int32_t no, int32_t index, uint16_t bit, uint16_t machineNo) {
    // The uint16_t is narrowed to the node's int16_t field, so the same 16 bits travel; 65535 is
    // stored as -1 but keeps its bits.
    return QueueWriteResult<VarSetBitNode>(machineNo, type, no, index, static_cast<int16_t>(bit));
}

int32_t ORV_VarClrBit(int32_t type, int32_t no, int32_t index, uint16_t bit, uint16_t machineNo) {
    return QueueWriteResult<VarClrBitNode>(machineNo, type, no, index, static_cast<int16_t>(bit));
}

int32_t ORV_MacroVarSetValue(int32_t no, const std::string& value, uint16_t machineNo) {
    return QueueWriteResult<MacVarSetValNode>(machineNo, no, value);
}

int32_t ORV_ParamanSetParaProp(int32_t parmId, uint8_t propType, const std::string& propValue, uint16_t machineNo) {
    // QueueWrite returns the machine, or null when no machine has the number; the cache update
    // below needs that machine, which QueueWriteResult does not return.
    const auto machine = QueueWrite<ParaSetParaPropExNode>(machineNo, parmId, static_cast<int8_t>(propType), propValue);
    if (!machine)
        return ORV_ERR_NO_MACHINE;
    // Padding to the full property size means the 8 bytes read from offset 4 exist even when the
    // client sent fewer.
    const std::string block = Padded(propValue, SDataProperty::SIZE);
    machine->Caches().ParamanSetParaProp(parmId, block.data() + 4);
    return ORV_OK;
}

int32_t ORV_ParamanLoad(std::string name, uint16_t machineNo) {
    return QueueWriteResult<ParaLoadNode>(machineNo, name);
}

int32_t ORV_ParamanSave(uint16_t machineNo) { return QueueWriteResult<ParaSaveNode>(machineNo); }

int32_t ORV_ParamanSaveStrFile(uint16_t machineNo) { return QueueWriteResult<ParaSaveStrFileNode>(machineNo); }

int32_t ORV_CrdsSetValue(int32_t type, int32_t ax, const std::string& value, int32_t ch, int32_t crds,
                         uint16_t machineNo) {
    // The request is queued before the type is checked, so an out-of-range type still reaches the
    // controller and only the cache update is skipped.
    const auto machine = QueueWrite<CrdsSetValNode>(machineNo, type, ax, ch, crds, value);
    if (!machine)
        return ORV_ERR_NO_MACHINE;
    // The unsigned cast makes negative types very large, so -1 is refused along with 10 and above,
    // and only 0 to 9 pass.
    if (static_cast<uint32_t>(type) > 9)
        return ORV_ERR_CRDS_TYPE;
    const std::string block = Padded(value, 8);
    // Type 8 takes all 8 bytes as a double; every other accepted type takes the first four as a
    // 32-bit integer, read through the wire helpers.
    if (type == 8)
        machine->Caches().CrdsSetDoubleValue(ax, ch, crds, wire::GetDouble(block.data()));
    else
        machine->Caches().CrdsSetValue(type, ax, ch, crds, wire::GetI32(block.data()));
    return ORV_OK;
}

int32_t ORV_CrdsSave(uint16_t machineNo) { return QueueWriteResult<CrdsSaveNode>(machineNo); }

int32_t ORV_ToolSetToolPara(int32_t toolNo, int32_t index, const std::string& value, uint16_t machineNo) {
    const auto machine = QueueWrite<ToolSetToolParaNode>(machineNo, toolNo, index, value);
    if (!machine)
        return ORV_ERR_NO_MACHINE;
    // The padded temporary lives until the end of this full expression, so its pointer stays valid
    // for the whole cache call.
    machine->Caches().ToolSetToolPara(toolNo, index, Padded(value, 8).data());
    return ORV_OK;
}

int32_t ORV_ToolSave(uint16_t machineNo) { return QueueWriteResult<ToolSaveNode>(machineNo); }

int32_t ORV_ToolMagSave(uint16_t machineNo) { return QueueWriteResult<ToolMagSaveNode>(machineNo); }

int32_t ORV_ToolSetMagBase(int32_t magNo, int32_t index, int32_t value, uint16_t machineNo) {
    return QueueWriteResult<ToolSetMagBaseNode>(machineNo, magNo, index, value);
}

int32_t ORV_ToolMagSetToolNo(int32_t magNo, int32_t potNo, int32_t toolNo, uint16_t machineNo) {
    return QueueWriteResult<ToolMagSetToolNoNode>(machineNo, magNo, potNo, toolNo);
}

int32_t ORV_ToolSetPotAttri(int32_t magNo, int32_t potNo, int32_t potAttri, uint16_t machineNo) {
    return QueueWriteResult<ToolSetPotAttriNode>(machineNo, magNo, potNo, potAttri);
}

namespace orvsubscribe {

int32_t VarSetInt32(int32_t type, int32_t no, int32_t index, int32_t value, uint16_t machineNo) {
    // The block has ORV_VarSetValue's 8-byte size, with the value in the first four bytes and the
    // other four left zero.
    std::string block(8, '\0');
    wire::PutI32(&block[0], value);
    return ORV_VarSetValue(type, no, index, block, machineNo);
}

}  // namespace orvsubscribe
