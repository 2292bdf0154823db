// Boost's JSON parser header pulls in the global bind placeholders unless told otherwise.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include "orvnetservice/MachineUnpacker.h"

#include "orvnetservice/DataUnion.h"
#include "orvnetservice/NetMsg.h"
#include "platform/Wire.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <charconv>
#include <cstring>
#include <sstream>
#include <utility>

namespace {

using boost::property_tree::ptree;

using wire::GetDouble;
using wire::GetI16;
using wire::GetI32;
using wire::GetI8;

// Members of one record, every value a string, in insertion order.
class Members {
public:
    // Keys are appended in call order, so the JSON members appear in the order the formatters add
    // them.
    Members& Text(const char* key, std::string value) {
        m_tree.push_back(ptree::value_type(key, ptree(std::move(value))));
        return *this;
    }
    Members& Int(const char* key, int32_t value) { return Text(key, std::to_string(value)); }
    Members& Double(const char* key, double value) {
        // Fixed notation of the largest double needs over 300 digits before the point plus six
        // after it.
        char buf[400];  // room for the largest double in fixed notation
        // Six decimals always: 2.5 becomes "2.500000".
        const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6).ptr;
        return Text(key, std::string(buf, end));
    }
    // A zero-terminated text in an area of width bytes.
    Members& Area(const char* key, const uint8_t* p, size_t width) {
        const char* s = reinterpret_cast<const char*>(p);
        // An area with no zero byte yields all width bytes.
        return Text(key, std::string(s, strnlen(s, width)));
    }
    Members& Object(const char* key, const Members& object) {
        // The nested record is copied in as a subtree, giving an object member.
        m_tree.push_back(ptree::value_type(key, object.m_tree));
        return *this;
    }
    std::string Json() const {
        std::ostringstream os;
        boost::property_tree::write_json(os, m_tree, false);
        return os.str();
    }

private:
    ptree m_tree;
};

// A record starts with the name of the service method.
Members Func(const char* name) {
    // Every record's first member is "func", holding the service method's name.
    Members record;
    record.Text("func", name);
    return record;
}

std::string RegValue(const char* func, const char* third, const uint8_t* f) {
    // The frame's first 16 bytes are skipped; three i32 fields follow at 16, 20 and 24, and the
    // caller names the third, "data" or "bit".
    return Func(func).Int("type", GetI32(f + 16)).Int("index", GetI32(f + 20)).Int(third, GetI32(f + 24)).Json();
}

std::string VarBit(const char* func, const uint8_t* f) {
    return Func(func)
        .Int("type", GetI32(f + 16))
        .Int("no", GetI32(f + 20))
        .Int("index", GetI32(f + 24))
        .Int("bit", GetI16(f + 28))
        .Json();
}

std::string ChannelOnly(const char* func, const uint8_t* f) { return Func(func).Int("ch", GetI32(f + 16)).Json(); }

std::string FlagAndPath(const char* func, const uint8_t* f) {
    return Func(func).Int("flag", GetI32(f + 16)).Area("path", f + 20, 256).Json();
}

std::string RegSetValue(const uint8_t* f) { return RegValue("RegSetValue", "data", f); }
std::string RegSetBit(const uint8_t* f) { return RegValue("RegSetBit", "bit", f); }
std::string RegClrBit(const uint8_t* f) { return RegValue("RegClrBit", "bit", f); }

std::string VarSetValue(const uint8_t* f) {
    const int32_t type = GetI32(f + 16);
    Members m = Func("VarSetValue");
    m.Int("type", type).Int("no", GetI32(f + 20)).Int("index", GetI32(f + 24));
    // Type 3 selects an 8-byte double at offset 28; any other type reads an i32 from the same
    // slot. The handler's result offset 36 sits after the full 8-byte slot.
    if (type == 3)
        m.Double("value", GetDouble(f + 28));
    else
        m.Int("value", GetI32(f + 28));
    return m.Json();
}

std::string VarSetBit(const uint8_t* f) { return VarBit("VarSetBit", f); }
std::string VarClrBit(const uint8_t* f) { return VarBit("VarClrBit", f); }

std::string MacroVarSetValue(const uint8_t* f) {
    const SDataUnion block = SDataUnion::Read(f + 20);
    Members value;
    value.Int("type", block.type).Int("g90", block.g90);
    // The block's type selects the reading: 1 an i32, 2 a double, anything else the value area as
    // zero-terminated text.
    if (block.type == 1)
        value.Int("data", GetI32(block.value));
    else if (block.type == 2)
        value.Double("data", GetDouble(block.value));
    else
        value.Area("data", block.value, SDataUnion::VALUE_LEN);
    return Func("MacroVarSetValue").Int("no", GetI32(f + 16)).Object("SDataUnion", value).Json();
}

// Each non-negative byte in decimal, joined by "#".
std::string ByteList(const uint8_t* p, size_t n) {
    std::string list;
    for (size_t i = 0; i < n; ++i) {
        // GetI8 reads the byte as signed, so bytes of 128 and above are negative and left out.
        // Example: bytes 4, 0xFF, 7 give "4#7".
        const int8_t b = GetI8(p + i);
        if (b < 0) continue;
        if (!list.empty()) list += '#';
        list += std::to_string(b);
    }
    return list;
}

std::string ParamanSetParaProp(const uint8_t* f) {
    // The property block begins at 21, right after the one-byte type read at 20.
    const SDataProperty block = SDataProperty::Read(f + 21);
    Members prop;
    prop.Int("type", block.type);
    // Types 1, 6 and 7 read an i32, 2 a double, 5 text and 11 the first 8 bytes as a byte list;
    // any other type gives empty data.
    switch (block.type) {
        case 1:
        case 6:
        case 7:
            prop.Int("data", GetI32(block.value));
            break;
        case 2:
            prop.Double("data", GetDouble(block.value));
            break;
        case 5:
            prop.Area("data", block.value, SDataProperty::VALUE_LEN);
            break;
        case 11:
            prop.Text("data", ByteList(block.value, 8));
            break;
        default:
            prop.Text("data", "");
            break;
    }
    return Func("ParamanSetParaProp")
        .Int("id", GetI32(f + 16))
        .Int("type", GetI8(f + 20))
        .Object("SDataProperty", prop)
        .Json();
}

std::string CrdsSetValue(const uint8_t* f) {
    const int32_t type = GetI32(f + 16);
    Members m = Func("CrdsSetValue");
    m.Int("type", type).Int("ax", GetI32(f + 20)).Int("ch", GetI32(f + 24)).Int("crds", GetI32(f + 28));
    // Type 8 selects an 8-byte double at 32; any other type reads an i32 there.
    if (type == 8)
        m.Double("value", GetDouble(f + 32));
    else
        m.Int("value", GetI32(f + 32));
    return m.Json();
}

std::string ToolSetMagBase(const uint8_t* f) {
    return Func("ToolSetMagBase")
        .Int("no", GetI32(f + 16))
        .Int("index", GetI32(f + 20))
        .Int("data", GetI32(f + 24))
        .Json();
}

std::string ToolSetToolPara(const uint8_t* f) {
    const int32_t index = GetI32(f + 20);
    Members m = Func("ToolSetToolPara");
    m.Int("no", GetI32(f + 16)).Int("index", index);
    // Indices 108 to 113 read an i32 at 24; every other index reads a double. The result follows
    // at 32 either way.
    if (index >= 108 && index <= 113)
        m.Int("value", GetI32(f + 24));
    else
        m.Double("value", GetDouble(f + 24));
    return m.Json();
}

std::string SysCtrlSelectProg(const uint8_t* f) {
    return Func("SysCtrlSelectProg").Int("ch", GetI32(f + 16)).Area("prog", f + 20, 256).Json();
}
std::string SysCtrlStopProg(const uint8_t* f) { return ChannelOnly("SysCtrlStopProg", f); }
std::string SysCtrlResetProg(const uint8_t* f) { return ChannelOnly("SysCtrlResetProg", f); }
std::string SysUpdate(const uint8_t* f) { return FlagAndPath("SysUpdate", f); }
std::string SysBackup(const uint8_t* f) { return FlagAndPath("SysBackup", f); }

std::string NetDiskMount(const uint8_t* f) {
    // The password goes to the controller but never into a record that clients can read.
    return Func("NetDiskMount")
        .Area("ip", f + 57, 16)
        .Area("path", f + 73, 256)
        .Area("user", f + 16, 32)
        .Text("password", "******")
        .Json();
}

std::string MdiOpen(const uint8_t*) { return Func("MdiOpen").Json(); }
std::string MdiClose(const uint8_t*) { return Func("MdiClose").Json(); }
// The content area runs from 16 to 8208, which is where the handler expects the result.
std::string MdiSetContent(const uint8_t* f) { return Func("MdiSetContent").Area("content", f + 16, 8192).Json(); }

std::string RandomRow(const uint8_t* f) {
    return Func("RandomRow")
        .Int("ch", GetI32(f + 16))
        .Int("line", GetI32(f + 20))
        .Int("flag", GetI32(f + 24))
        .Int("bNthLine", GetI32(f + 28))
        .Json();
}

}  // namespace

// Each entry maps a command code to its formatter and to the offset of the controller's i32
// result. In the shown entries that result comes after the fields the formatter reads: for
// example, ToolSetMagBase reads 16 to 27 and its result is at 28.
MachineUnpacker::MachineUnpacker(std::shared_ptr<WriteEventList> events)
    : m_handlers{
          {NET_CMD_REG_SET_VAL, {RegSetValue, 28}},
          {NET_CMD_REG_SET_BIT, {RegSetBit, 28}},
          {NET_CMD_REG_CLR_BIT, {RegClrBit, 28}},
          {NET_CMD_VAR_SET_VAL, {VarSetValue, 36}},
          {NET_CMD_VAR_SET_BIT, {VarSetBit, 32}},
          {NET_CMD_VAR_CLR_BIT, {VarClrBit, 32}},
          {NET_CMD_MACVAR_SET_VAL, {MacroVarSetValue, 32}},
          {NET_CMD_PARA_SET_PROP_EX, {ParamanSetParaProp, 92}},
          {NET_CMD_CRDS_SET_VAL, {CrdsSetValue, 40}},
          {NET_CMD_TOOL_SET_MAG_BASE, {ToolSetMagBase, 28}},
          {NET_CMD_TOOL_SET_TOOL_PARA, {ToolSetToolPara, 32}},
          {NET_CMD_SELECT_PROG, {SysCtrlSelectProg, 276}},
          {NET_CMD_PROG_STOP, {SysCtrlStopProg, 20}},
          {NET_CMD_PROG_RESET, {SysCtrlResetProg, 20}},
          {NET_CMD_SYS_UPDATE, {SysUpdate, 276}},
          {NET_CMD_SYS_BACKUP, {SysBackup, 276}},
          {NET_CMD_DISK_MOUNT, {NetDiskMount, 332}},
          {NET_CMD_MDI_OPEN, {MdiOpen, 16}},
          {NET_CMD_MDI_CLOSE, {MdiClose, 16}},
          {NET_CMD_MDI_SET_CONTENT, {MdiSetContent, 8208}},
          {NET_CMD_RANDOM_ROW, {RandomRow, 32}},
      },
      m_events(std::move(events)) {}

void MachineUnpacker::Publish(const char* frame, uint16_t len) {
    SNetMsgHead head;
    // A frame whose head cannot be read makes no record.
    if (!SNetMsgHead::Read(frame, len, &head)) return;
    const auto* f = reinterpret_cast<const uint8_t*>(frame);
    // The lock is held through lookup and Push, so records from concurrent echoes reach the list
    // one at a time.
    boost::unique_lock<boost::mutex> lock(m_mutex);
    const auto it = m_handlers.find(head.cmd);
    if (it == m_handlers.end()) return;
    const Handler& handler = it->second;
    // The result is the last field read; an echo that stops before it makes no record.
    if (len < handler.resultAt + 4) return;
    m_events->Push(handler.json(f), GetI32(f + handler.resultAt));
}
