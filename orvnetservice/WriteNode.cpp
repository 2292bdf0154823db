/*
 * Defines the write nodes that the queue sends. The constructors copy their arguments: fixed
 * binary values go into zero-padded byte blocks, and texts go into zero-padded areas cut at their
 * first zero byte. Every derived Request builds a NetRequest for its command, places any fields
 * from byte 16 on, and sends it to the given address. Nodes without arguments send the bare
 * command frame, and the base Request sends nothing.
 */
#include "orvnetservice/WriteNode.h"

#include "log/WriteLog.h"
#include "orvnetservice/EventElement.h"
#include "orvnetservice/NetMsg.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies the raw bytes of value, zero bytes included, into an N-byte block; a shorter value is
// padded with zeros and a longer one is cut. Example: a 3-byte value in Block<8> leaves bytes 3 to
// 7 zero.
template <size_t N>
std::array<uint8_t, N> Block(const std::string& value) {
    std::array<uint8_t, N> block{};
    std::memcpy(block.data(), value.data(), std::min(N, value.size()));
    return block;
}

// The text up to its first zero byte.
std::string UpToZero(const std::string& text) { return text.substr(0, text.find('\0')); }

// Unlike Block, the text ends at its first zero byte; a text of N or more characters fills the
// whole area and so carries no terminating zero.
template <size_t N>
std::array<char, N> Area(const std::string& text) {
    std::array<char, N> area{};
    const std::string chars = UpToZero(text);
    std::memcpy(area.data(), chars.data(), std::min(N, chars.size()));
    return area;
}

// All N elements are placed, padding included, so the frame field always gets its full width.
template <class T, size_t N>
void PutArray(NetRequest& frame, size_t offset, const std::array<T, N>& bytes) {
    frame.PutBytes(offset, bytes.data(), N);
}

}  // namespace

// The base node sends nothing, so a node type that keeps this Request is dequeued without any
// frame going out.
void WriteNode::Request(MachineAddress) {}

RegSetValNode::RegSetValNode(int32_t type, int32_t index, int32_t value)
    : m_type(type), m_index(index), m_value(value) {}
// Type, index and value go out as three i32 at 16, 20 and 24; the set-bit and clear-bit register
// nodes below share this layout, with a bit number in place of the value.
void RegSetValNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_REG_SET_VAL);
    f.PutI32(16, m_type);
    f.PutI32(20, m_index);
    f.PutI32(24, m_value);
    f.Send(address);
}

RegSetBitNode::RegSetBitNode(int32_t type, int32_t index, int32_t bit) : m_type(type), m_index(index), m_bit(bit) {}
void RegSetBitNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_REG_SET_BIT);
    f.PutI32(16, m_type);
    f.PutI32(20, m_index);
    f.PutI32(24, m_bit);
    f.Send(address);
}

RegClrBitNode::RegClrBitNode(int32_t type, int32_t index, int32_t bit) : m_type(type), m_index(index), m_bit(bit) {}
void RegClrBitNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_REG_CLR_BIT);
    f.PutI32(16, m_type);
    f.PutI32(20, m_index);
    f.PutI32(24, m_bit);
    f.Send(address);
}

VarSetValNode::VarSetValNode(int32_t type, int32_t no, int32_t index, const std::string& value)
    : m_type(type), m_no(no), m_index(index), m_value(Block<8>(value)) {}
// The three i32 fields take bytes 16 to 27, and the 8-byte raw value takes 28 to 35.
void VarSetValNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_VAR_SET_VAL);
    f.PutI32(16, m_type);
    f.PutI32(20, m_no);
    f.PutI32(24, m_index);
    PutArray(f, 28, m_value);
    f.Send(address);
}

VarSetBitNode::VarSetBitNode(int32_t type, int32_t no, int32_t index, int16_t bit)
    : m_type(type), m_no(no), m_index(index), m_bit(bit) {}
// The bit is a 16-bit field at 28; the cast keeps its bits, so -1 goes out as 0xFFFF.
void VarSetBitNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_VAR_SET_BIT);
    f.PutI32(16, m_type);
    f.PutI32(20, m_no);
    f.PutI32(24, m_index);
    f.PutU16(28, static_cast<uint16_t>(m_bit));
    f.Send(address);
}

VarClrBitNode::VarClrBitNode(int32_t type, int32_t no, int32_t index, int16_t bit)
    : m_type(type), m_no(no), m_index(index), m_bit(bit) {}
void VarClrBitNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_VAR_CLR_BIT);
    f.PutI32(16, m_type);
    f.PutI32(20, m_no);
    f.PutI32(24, m_index);
    f.PutU16(28, static_cast<uint16_t>(m_bit));
    f.Send(address);
}

MacVarSetValNode::MacVarSetValNode(int32_t no, const std::string& value)
    : m_no(no), m_value(Block<SDataUnion::SIZE>(value)) {}
// The number at 16 is followed by an SDataUnion::SIZE-byte raw block from 20.
void MacVarSetValNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_MACVAR_SET_VAL);
    f.PutI32(16, m_no);
    PutArray(f, 20, m_value);
    f.Send(address);
}

ParaLoadNode::ParaLoadNode(const std::string& name) : m_name(name) {}
// The name is stored whole and is cut at its first zero byte only here, inside a 256-byte text
// field.
void ParaLoadNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_PARA_LOAD);
    f.PutText(16, 256, UpToZero(m_name));
    f.Send(address);
}

void ParaSaveNode::Request(MachineAddress address) { NetRequest(NET_CMD_PARA_SAVE).Send(address); }

ParaSetParaPropExNode::ParaSetParaPropExNode(int32_t parmId, int8_t propType, const std::string& propValue)
    : m_parmId(parmId), m_propType(propType), m_propValue(Block<SDataProperty::SIZE>(propValue)) {}
// The property type is a single byte at 20, so the value block starts unaligned at 21.
void ParaSetParaPropExNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_PARA_SET_PROP_EX);
    f.PutI32(16, m_parmId);
    f.PutU8(20, static_cast<uint8_t>(m_propType));
    PutArray(f, 21, m_propValue);
    f.Send(address);
}

void ParaSaveStrFileNode::Request(MachineAddress address) { NetRequest(NET_CMD_PARA_SAVE_STR_FILE).Send(address); }

CrdsSetValNode::CrdsSetValNode(int32_t type, int32_t ax, int32_t ch, int32_t crds, const std::string& value)
    : m_type(type), m_ax(ax), m_ch(ch), m_crds(crds), m_value(Block<8>(value)) {}
// Four i32 fields take bytes 16 to 31, then the 8-byte raw value takes 32 to 39.
void CrdsSetValNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_CRDS_SET_VAL);
    f.PutI32(16, m_type);
    f.PutI32(20, m_ax);
    f.PutI32(24, m_ch);
    f.PutI32(28, m_crds);
    PutArray(f, 32, m_value);
    f.Send(address);
}

void CrdsSaveNode::Request(MachineAddress address) { NetRequest(NET_CMD_CRDS_SAVE).Send(address); }

void ToolMagSaveNode::Request(MachineAddress address) { NetRequest(NET_CMD_TOOL_MAG_SAVE).Send(address); }

ToolSetMagBaseNode::ToolSetMagBaseNode(int32_t magNo, int32_t index, int32_t value)
    : m_magNo(magNo), m_index(index), m_value(value) {}
// This node and the two magazine nodes after it each send three i32 fields at 16, 20 and 24.
void ToolSetMagBaseNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_TOOL_SET_MAG_BASE);
    f.PutI32(16, m_magNo);
    f.PutI32(20, m_index);
    f.PutI32(24, m_value);
    f.Send(address);
}

ToolMagSetToolNoNode::ToolMagSetToolNoNode(int32_t magNo, int32_t potNo, int32_t toolNo)
    : m_magNo(magNo), m_potNo(potNo), m_toolNo(toolNo) {}
void ToolMagSetToolNoNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_TOOL_MAG_SET_TOOL_NO);
    f.PutI32(16, m_magNo);
    f.PutI32(20, m_potNo);
    f.PutI32(24, m_toolNo);
    f.Send(address);
}

ToolSetPotAttriNode::ToolSetPotAttriNode(int32_t magNo, int32_t potNo, int32_t potAttri)
    : m_magNo(magNo), m_potNo(potNo), m_potAttri(potAttri) {}
void ToolSetPotAttriNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_TOOL_SET_POT_ATTRI);
    f.PutI32(16, m_magNo);
    f.PutI32(20, m_potNo);
    f.PutI32(24, m_potAttri);
    f.Send(address);
}

void ToolSaveNode::Request(MachineAddress address) { NetRequest(NET_CMD_TOOL_SAVE).Send(address); }

ToolSetToolParaNode::ToolSetToolParaNode(int32_t toolNo, int32_t index, const std::string& value)
    : m_toolNo(toolNo), m_index(index), m_value(Block<8>(value)) {}
// Tool number and parameter index go at 16 and 20, then the 8-byte raw value at 24 to 31.
void ToolSetToolParaNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_TOOL_SET_TOOL_PARA);
    f.PutI32(16, m_toolNo);
    f.PutI32(20, m_index);
    PutArray(f, 24, m_value);
    f.Send(address);
}

// The program name goes into a 256-byte area after the channel at 16; the sub-program node puts
// its number at 20 and the name at 24.
SelectProgNode::SelectProgNode(int32_t ch, const std::string& name) : m_ch(ch), m_name(Area<256>(name)) {}
void SelectProgNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_SELECT_PROG);
    f.PutI32(16, m_ch);
    PutArray(f, 20, m_name);
    f.Send(address);
}

SelectSubProgNode::SelectSubProgNode(int32_t ch, int32_t subProgNo, const std::string& name)
    : m_ch(ch), m_subProgNo(subProgNo), m_name(Area<256>(name)) {}
void SelectSubProgNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_SELECT_SUB_PROG);
    f.PutI32(16, m_ch);
    f.PutI32(20, m_subProgNo);
    PutArray(f, 24, m_name);
    f.Send(address);
}

ProgStopNode::ProgStopNode(int32_t ch) : m_ch(ch) {}
void ProgStopNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_PROG_STOP);
    f.PutI32(16, m_ch);
    f.Send(address);
}

ProgResetNode::ProgResetNode(int32_t ch) : m_ch(ch) {}
void ProgResetNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_PROG_RESET);
    f.PutI32(16, m_ch);
    f.Send(address);
}

SysUpdateNode::SysUpdateNode(int32_t flag, const std::string& pathName)
    : m_flag(flag), m_pathName(Area<256>(pathName)) {}
// Flag at 16, then the 256-byte path area at 20 to 275; the backup node below uses the same
// layout.
void SysUpdateNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_SYS_UPDATE);
    f.PutI32(16, m_flag);
    PutArray(f, 20, m_pathName);
    f.Send(address);
}

SysBackupNode::SysBackupNode(int32_t flag, const std::string& pathName)
    : m_flag(flag), m_pathName(Area<256>(pathName)) {}
void SysBackupNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_SYS_BACKUP);
    f.PutI32(16, m_flag);
    PutArray(f, 20, m_pathName);
    f.Send(address);
}

PutMessageNode::PutMessageNode(const std::string& msg, bool reset) : m_msg(msg), m_reset(reset) {}
// A reset message sends fixed source and code values with no text. Otherwise the text is copied
// raw and cut at the payload's size. WriteEventElement serializes the element into
// EVENT_ELEMENT_SIZE bytes, which are placed at 16.
void PutMessageNode::Request(MachineAddress address) {
    _EventElement ev;
    if (m_reset) {
        ev.source = 0x0200;
        ev.code = 0x105A;
    } else {
        ev.source = 0x0400;
        ev.code = 0xC000;
        // The whole text, zero bytes included, as far as the payload reaches.
        std::memcpy(ev.data.data(), m_msg.data(), std::min(ev.data.size(), m_msg.size()));
    }
    NetRequest f(NET_CMD_PUT_MESSAGE);
    uint8_t record[EVENT_ELEMENT_SIZE];
    WriteEventElement(record, ev);
    f.PutBytes(16, record, sizeof record);
    f.Send(address);
}

DiskMountNode::DiskMountNode(const std::string& userName, const std::string& password, const std::string& ip,
                             const std::string& progPath)
    : m_userName(Area<32>(userName)),
      m_password(Area<9>(password)),
      m_ip(Area<16>(ip)),
      m_progPath(Area<256>(progPath)) {}
// The four areas lie back to back: user name at 16 to 47, password at 48 to 56, address at 57 to
// 72, and program path at 73 to 328.
void DiskMountNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_DISK_MOUNT);
    PutArray(f, 16, m_userName);
    PutArray(f, 48, m_password);
    PutArray(f, 57, m_ip);
    PutArray(f, 73, m_progPath);
    f.Send(address);
}

void MdiOpenNode::Request(MachineAddress address) { NetRequest(NET_CMD_MDI_OPEN).Send(address); }

void MdiCloseNode::Request(MachineAddress address) { NetRequest(NET_CMD_MDI_CLOSE).Send(address); }

MdiRequestNode::MdiRequestNode(int32_t ch) : m_ch(ch) {}
void MdiRequestNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_MDI_REQUEST);
    f.PutI32(16, m_ch);
    f.Send(address);
}

MdiSetContentNode::MdiSetContentNode(const std::string& content) : m_content(content) {}
// The line count is the newline count plus one, so a text with one newline gives 2, even when the
// text ends in that newline. The length field lies at 8208, which is 8192 bytes after the text's
// start, and the line count follows at 8212.
void MdiSetContentNode::Request(MachineAddress address) {
    const auto lines = 1 + std::count(m_content.begin(), m_content.end(), '\n');
    NetRequest f(NET_CMD_MDI_SET_CONTENT);
    f.PutText(16, MDI_CONTENT_MAX, UpToZero(m_content));
    f.PutI32(8208, static_cast<int32_t>(m_content.size()));
    f.PutI32(8212, static_cast<int32_t>(lines));
    f.Send(address);
}

RandomRow::RandomRow(int32_t ch, int32_t line, int32_t flag, const std::string& mst, bool bNthLine)
    : m_ch(ch), m_line(line), m_flag(flag), m_mst(mst), m_bNthLine(bNthLine) {}
// bNthLine goes out as 1 or 0 at 28. mst is handed to PutText as it is, without being cut at a
// zero byte, in a 1408-byte field at 32.
void RandomRow::Request(MachineAddress address) {
    NetRequest f(NET_CMD_RANDOM_ROW);
    f.PutI32(16, m_ch);
    f.PutI32(20, m_line);
    f.PutI32(24, m_flag);
    f.PutI32(28, m_bNthLine ? 1 : 0);
    f.PutText(32, 1408, m_mst);
    f.Send(address);
}

SamplSetNode::SamplSetNode(int32_t ch, int32_t type, int32_t axisNo, int32_t offset, int32_t dataLen)
    : m_ch(ch), m_type(type), m_axisNo(axisNo), m_offset(offset), m_dataLen(dataLen) {}
// Logs the request at level 3 with its target address before sending; no other node here logs.
void SamplSetNode::Request(MachineAddress address) {
    WriteLog(3, "sampl set! ip = %s, %d, %d, %d, %d, %d", address.ip.c_str(), m_ch, m_type, m_axisNo, m_offset,
             m_dataLen);
    NetRequest f(NET_CMD_SAMPL_SET);
    f.PutI32(16, m_ch);
    f.PutI32(20, m_type);
    f.PutI32(24, m_axisNo);
    f.PutI32(28, m_offset);
    f.PutI32(32, m_dataLen);
    f.Send(address);
}

SamplRemoveNode::SamplRemoveNode(int32_t type, int32_t axis, int32_t offset, int32_t dataLen)
    : m_type(type), m_axis(axis), m_offset(offset), m_dataLen(dataLen) {}
void SamplRemoveNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_SAMPL_REMOVE);
    f.PutI32(16, m_type);
    f.PutI32(20, m_axis);
    f.PutI32(24, m_offset);
    f.PutI32(28, m_dataLen);
    f.Send(address);
}

LadSetStatusNode::LadSetStatusNode(int32_t cmd, int32_t index) : m_cmd(cmd), m_index(index) {}
void LadSetStatusNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_LAD_SET_STATUS);
    f.PutI32(16, m_cmd);
    f.PutI32(20, m_index);
    f.Send(address);
}

LadSetRegLockNode::LadSetRegLockNode(int32_t index, const std::string& data)
    : m_index(index), m_data(Block<20>(data)) {}
// The 20-byte raw block fills bytes 20 to 39 after the index.
void LadSetRegLockNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_LAD_SET_REG_LOCK);
    f.PutI32(16, m_index);
    PutArray(f, 20, m_data);
    f.Send(address);
}

MCodeSetGroupNode::MCodeSetGroupNode(int16_t index, int16_t group) : m_index(index), m_group(group) {}
// Both fields are 16 bits wide, at 16 and 18, and the casts keep the bit patterns of negative
// values; the attribute node below has the same layout.
void MCodeSetGroupNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_MCODE_SET_GROUP);
    f.PutU16(16, static_cast<uint16_t>(m_index));
    f.PutU16(18, static_cast<uint16_t>(m_group));
    f.Send(address);
}

MCodeSetAttribNode::MCodeSetAttribNode(int16_t index, int16_t type) : m_index(index), m_type(type) {}
void MCodeSetAttribNode::Request(MachineAddress address) {
    NetRequest f(NET_CMD_MCODE_SET_ATTRIB);
    f.PutU16(16, static_cast<uint16_t>(m_index));
    f.PutU16(18, static_cast<uint16_t>(m_type));
    f.Send(address);
}
