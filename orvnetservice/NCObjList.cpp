/*
 * Polls and caches the axis, channel and system records of one controller. Request sends the
 * system request until that block has arrived, one request per channel below the channel count
 * and, for each set bit among the low 24 of the axis mask, an axis request plus two axis-constant
 * requests. Publish reads the header code and dispatches through m_handlers; the record handlers
 * check length and result before copying into their map under the lock for that kind. The
 * accessors look a record up under the same lock and cut one field out through the Field tables
 * below.
 */
#include "orvnetservice/NCObjList.h"

#include "orvnetservice/NetMsg.h"
#include "orvnetservice/ResultCodes.h"
#include "platform/Wire.h"

#include <boost/thread/lock_guard.hpp>

#include <cstring>
#include <exception>
#include <iostream>

namespace {

// Answer layouts: total lengths and offsets.
constexpr size_t kSysAnswerLen = 564;       // 16 result, 20 block
constexpr size_t kChannelAnswerLen = 904;   // 16 channel, 20 result, 24 record
constexpr size_t kAxisAnswerLen = 304;      // 16 axis, 20 result, 24 record
constexpr size_t kAxisConstAnswerLen = 60;  // 16 item, 20 axis, 24 value, 56 result

// Where a value comes from: Record reads bytes of the cached record, Const28 and Const57 read the
// axis-constant cache, One answers 1 without reading anything, and None marks an unknown type.
enum class Source { None, Record, Const28, Const57, One };

struct Field {
    Source source = Source::None;
    size_t offset = 0;
    size_t width = 0;
    int32_t elements = 1;  // fields that are arrays are read at offset + width * index
};

// The offset counts from the start of the cached record, which is the answer from its byte 24 for
// axes and channels and from byte 20 for the system block.
Field At(size_t offset, size_t width, int32_t elements = 1) { return Field{Source::Record, offset, width, elements}; }

// Maps an axis value type to its place in the 280-byte axis record. Several types share a place,
// for example 6 and 39, 8-12 and 41-45, 15 and 46, 17-26 and 47-56; type 43 gives 120 + 8 * 2 =
// 136, the same as type 10.
Field AxisField(int32_t type) {
    switch (type) {
    case 0: return At(0, 8);
    case 34: return At(8, 32);
    case 35: return At(40, 32);
    case 1: case 2: case 3: return At(72 + 4 * (type - 1), 4);
    case 5: return At(84, 4);
    case 13: return At(88, 4);
    case 14: return At(92, 4);
    case 16: return At(96, 4);
    case 32: return At(100, 4);
    case 37: return At(104, 4);
    case 38: return At(108, 4);
    case 6: case 39: return At(112, 8);
    case 8: case 9: case 10: case 11: case 12: return At(120 + 8 * (type - 8), 8);
    case 41: case 42: case 43: case 44: case 45: return At(120 + 8 * (type - 41), 8);
    case 15: case 46: return At(160, 8);
    case 27: return At(248, 8);
    case 29: return At(256, 8);
    case 30: return At(264, 8);
    case 33: return At(272, 8);
    // Types 28 and 57 are not in the record; AxisGetValue reads them from m_axisConsts.
    case 28: return Field{Source::Const28, 0, 8};
    case 57: return Field{Source::Const57, 0, 4};
    default: break;
    }
    // These ranges are checked after the switch, so listed types take precedence; type 26 gives
    // 168 + 8 * 9 = 240 and ends at 248, where type 27 begins.
    if (type >= 17 && type <= 26)
        return At(168 + 8 * (type - 17), 8);
    if (type >= 47 && type <= 56)
        return At(168 + 8 * (type - 47), 8);
    return Field{};
}

// Maps a channel value type into the 880-byte channel record. Fields with elements above 1 are
// arrays: type 44 holds 80 i32 values from 376 to 376 + 4 * 80 = 696, where type 45 begins.
Field ChannelField(int32_t type) {
    switch (type) {
    case 0: return Field{Source::One, 0, 4};
    case 4: return At(0, 8);
    case 1: case 2: case 3: return At(8 + 4 * (type - 1), 4);
    case 5: return At(20, 4);
    case 6: case 7: case 8: return At(24 + 8 * (type - 6), 8);
    case 53: return At(164, 4);
    case 54: return At(168, 4);
    case 41: return At(236, 4, 9);
    case 42: return At(272, 8, 9);
    case 43: return At(344, 8, 4);
    case 44: return At(376, 4, 80);
    case 45: return At(696, 4, 4);
    case 46: return At(712, 4, 4);
    case 47: return At(728, 8, 4);
    case 48: return At(760, 8, 4);
    case 49: return At(792, 4, 4);
    case 51: case 55: return At(808, 8, 9);
    default: break;
    }
    // Type 29 sits at 48 + 4 * 20 = 128 and ends at 132; type 30 falls through to None, and type
    // 31 starts the next run at 136.
    if (type >= 9 && type <= 29)
        return At(48 + 4 * (type - 9), 4);
    if (type >= 31 && type <= 37)
        return At(136 + 4 * (type - 31), 4);
    return Field{};
}

// Maps a system value type into the 544-byte system block; each width is at most 48, within the
// 64-byte output. Type 30 lands at 192 + 48 * 4 = 384, and type 35 at 540 ends exactly at
// SYS_BLOCK_LEN; type 25 has no place here.
Field SystemField(int32_t type) {
    switch (type) {
    case 11: case 12: case 13: case 14: return At(32 * (type - 11), 32);
    case 24: return At(128, 32);
    case 26: case 27: case 28: case 29: case 30: return At(192 + 48 * (type - 26), 48);
    case 31: return At(432, 32);
    case 8: case 9: case 10: return At(496 + 4 * (type - 8), 4);
    case 23: return At(528, 4);
    case 32: return At(532, 4);
    case 34: case 35: return At(536 + 4 * (type - 34), 4);
    default: break;
    }
    if (type >= 0 && type <= 6)
        return At(464 + 4 * type, 4);
    if (type >= 15 && type <= 19)
        return At(508 + 4 * (type - 15), 4);
    return Field{};
}

void PrintException(const std::exception& e) { std::cout << e.what() << std::endl; }

}  // namespace

// The channel count and axis mask are copied once, so later code-31 answers do not change what
// this object polls; the system block starts zero-filled.
NCObjList::NCObjList(const MachineAddress& addr, const NCInfo& info)
    : m_addr(addr),
      m_channelCount(static_cast<int32_t>(info.channelCount)),
      m_axisMask(info.axisMask),
      m_handlers{{NET_CMD_AXIS, &NCObjList::OnAxisData},         {NET_CMD_CHANNEL, &NCObjList::OnChannelData},
                 {NET_CMD_SYS_DATA, &NCObjList::OnSysData},      {NET_CMD_SYS_VALUE, &NCObjList::OnSysValue},
                 {NET_CMD_CHAN_VALUE, &NCObjList::OnChanValue},  {NET_CMD_AXIS_CONST, &NCObjList::OnAxisConst}},
      m_sysBlock(new uint8_t[SYS_BLOCK_LEN]()) {}

void NCObjList::Request() {
    ReqSysData();
    for (int32_t ch = 0; ch < m_channelCount; ++ch)
        ReqChannel(ch);
    // Bit k of the mask selects axis k; for example, mask 5 polls axes 0 and 2, each with three
    // requests.
    for (int32_t axis = 0; axis < POLLED_AXES; ++axis) {
        if (m_axisMask & (1u << axis)) {
            ReqAxis(axis);
            ReqAxisConst(axis);
        }
    }
}

void NCObjList::ReqSysData() {
    if (!IsSysDataReceived())
        SendRequest(m_addr, NET_CMD_SYS_DATA);
}

void NCObjList::ReqChannel(int32_t channel) { SendRequest(m_addr, NET_CMD_CHANNEL, {channel}); }

void NCObjList::ReqAxis(int32_t axis) { SendRequest(m_addr, NET_CMD_AXIS, {axis}); }

// Items 28 and 57 go out as two requests, each answered in its own frame, which OnAxisConst tells
// apart by the item field.
void NCObjList::ReqAxisConst(int32_t axis) {
    ReqAxisConst28(axis);
    ReqAxisConst57(axis);
}

// The parameters are the item first and then the axis; the answer carries them back at 16 and 20.
void NCObjList::ReqAxisConst28(int32_t axis) { SendRequest(m_addr, NET_CMD_AXIS_CONST, {28, axis}); }

void NCObjList::ReqAxisConst57(int32_t axis) { SendRequest(m_addr, NET_CMD_AXIS_CONST, {57, axis}); }

void NCObjList::Publish(const char* frame, uint16_t len) {
    SNetMsgHead head;
    // Frames shorter than the 16-byte header are dropped; each handler receives the whole frame
    // and checks its own length.
    if (!SNetMsgHead::Read(frame, len, &head))
        return;
    auto it = m_handlers.find(head.cmd);
    if (it != m_handlers.end())
        (this->*(it->second))(frame, len);
}

void NCObjList::OnSysData(const char* frame, uint16_t len) {
    // The result at 16 must be zero; the 544-byte block starts at 20, so 20 + 544 = 564 bytes are
    // needed.
    if (len < kSysAnswerLen || wire::GetI32(frame + 16) != 0)
        return;
    boost::lock_guard<boost::mutex> lock(m_sysLock);
    std::memcpy(m_sysBlock.get(), frame + 20, SYS_BLOCK_LEN);
    m_sysReceived.store(true, std::memory_order_release);
}

void NCObjList::OnChannelData(const char* frame, uint16_t len) {
    // The record starts at 24, so 24 + 880 = 904 bytes are needed; the axis answer likewise needs
    // 24 + 280 = 304.
    if (len < kChannelAnswerLen || wire::GetI32(frame + 20) != 0)
        return;
    boost::lock_guard<boost::mutex> lock(m_channelLock);
    try {
        // The channel number from the answer is the map key; operator[] creates the entry on that
        // channel's first answer, and from then on the accessors find it.
        std::memcpy(m_channels[wire::GetI32(frame + 16)].bytes, frame + 24, _NCChannel::SIZE);
    } catch (const std::exception& e) {
        PrintException(e);
    }
}

void NCObjList::OnAxisData(const char* frame, uint16_t len) {
    if (len < kAxisAnswerLen || wire::GetI32(frame + 20) != 0)
        return;
    boost::lock_guard<boost::mutex> lock(m_axisLock);
    try {
        std::memcpy(m_axes[wire::GetI32(frame + 16)].bytes, frame + 24, _NCAxis::SIZE);
    } catch (const std::exception& e) {
        PrintException(e);
    }
}

void NCObjList::OnAxisConst(const char* frame, uint16_t len) {
    if (len < kAxisConstAnswerLen || wire::GetI32(frame + 56) != 0)
        return;
    // The item sits at 16, the axis at 20, an 8-byte value at 24 and the result at 56. An item
    // other than 28 or 57 stores nothing, but it still creates the axis entry.
    const int32_t item = wire::GetI32(frame + 16);
    // This handler shares m_axisLock with the axis records because AxisGetValue reads both kinds
    // under one lock.
    boost::lock_guard<boost::mutex> lock(m_axisLock);
    try {
        _SAxisConstData& c = m_axisConsts[wire::GetI32(frame + 20)];
        if (item == 28)
            c.c28 = wire::GetDouble(frame + 24);
        else if (item == 57)
            c.c57 = wire::GetI32(frame + 24);
    } catch (const std::exception& e) {
        PrintException(e);
    }
}

// Answers with codes 14 and 15 are routed here and discarded.
void NCObjList::OnSysValue(const char*, uint16_t) {}

void NCObjList::OnChanValue(const char*, uint16_t) {}

int32_t NCObjList::AxisGetValue(int32_t type, int32_t axis, void* out) {
    boost::lock_guard<boost::mutex> lock(m_axisLock);
    auto rec = m_axes.find(axis);
    if (rec == m_axes.end())
        return ORV_ERR_NO_AXIS;
    // out is zeroed before the type is checked: an unknown type leaves AXIS_VALUE_LEN zero bytes
    // with ORV_ERR_RANGE, while a missing axis leaves out untouched.
    std::memset(out, 0, AXIS_VALUE_LEN);
    const Field f = AxisField(type);
    if (f.source == Source::None)
        return ORV_ERR_RANGE;
    if (f.source == Source::Record) {
        std::memcpy(out, rec->second.bytes + f.offset, f.width);
        return ORV_OK;
    }
    // Constants need their own entry, so an axis whose record has arrived but whose constant
    // answers have not answers ORV_ERR_NO_AXIS for types 28 and 57.
    auto c = m_axisConsts.find(axis);
    if (c == m_axisConsts.end())
        return ORV_ERR_NO_AXIS;
    if (f.source == Source::Const28)
        wire::PutDouble(out, c->second.c28);
    else
        wire::PutI32(out, c->second.c57);
    return ORV_OK;
}

int32_t NCObjList::AxisGetMultiValues(int32_t axis, void* out) {
    boost::lock_guard<boost::mutex> lock(m_axisLock);
    auto rec = m_axes.find(axis);
    if (rec == m_axes.end())
        return ORV_ERR_NO_AXIS;
    std::memcpy(out, rec->second.bytes, _NCAxis::SIZE);
    return ORV_OK;
}

int32_t NCObjList::ChanGetValue(int32_t type, int32_t channel, int32_t index, void* out) {
    boost::lock_guard<boost::mutex> lock(m_channelLock);
    auto rec = m_channels.find(channel);
    if (rec == m_channels.end())
        return ORV_ERR_NO_CHANNEL;
    std::memset(out, 0, CHAN_VALUE_LEN);
    const Field f = ChannelField(type);
    if (f.source == Source::None)
        return ORV_ERR_RANGE;
    // Type 0 answers 1 for any channel that has a record.
    if (f.source == Source::One) {
        wire::PutI32(out, 1);
        return ORV_OK;
    }
    // Array fields check index against their element count, and single fields ignore it; type 43
    // (4 doubles at 344) with index 2 copies bytes 360 to 367.
    if (f.elements > 1 && (index < 0 || index >= f.elements))
        return ORV_ERR_RANGE;
    const size_t element = f.elements > 1 ? static_cast<size_t>(index) : 0;
    std::memcpy(out, rec->second.bytes + f.offset + f.width * element, f.width);
    return ORV_OK;
}

int32_t NCObjList::ChannelGetMultiValues(int32_t channel, void* out) {
    boost::lock_guard<boost::mutex> lock(m_channelLock);
    auto rec = m_channels.find(channel);
    if (rec == m_channels.end())
        return ORV_ERR_NO_CHANNEL;
    std::memcpy(out, rec->second.bytes, _NCChannel::SIZE);
    return ORV_OK;
}

int32_t NCObjList::FprogGetFullName(int32_t channel, void* out) {
    // The 64-byte name starts right after type 54's 4 bytes at 168.
    constexpr size_t kFullName = 172;
    boost::lock_guard<boost::mutex> lock(m_channelLock);
    auto rec = m_channels.find(channel);
    if (rec == m_channels.end())
        return ORV_ERR_NO_CHANNEL;
    std::memcpy(out, rec->second.bytes + kFullName, FULL_NAME_LEN);
    return ORV_OK;
}

int32_t NCObjList::SystemGetValue(int32_t type, void* out) {
    boost::lock_guard<boost::mutex> lock(m_sysLock);
    // The flag is read under m_sysLock, so a block that OnSysData is still copying is never read
    // half-written.
    if (!IsSysDataReceived())
        return ORV_ERR_NO_SYSDATA;
    std::memset(out, 0, SYS_VALUE_LEN);
    const Field f = SystemField(type);
    if (f.source == Source::None)
        return ORV_ERR_RANGE;
    std::memcpy(out, m_sysBlock.get() + f.offset, f.width);
    return ORV_OK;
}

// Type 25 is served from the holder's block, so it works without an NCObjList; every other type
// needs both the holder's information and objects.
int32_t SystemGetValue(const NCHolder& holder, NCObjList* objects, int32_t type, void* out) {
    constexpr int32_t kInfoBlock = 25;
    if (!holder.IsReceived())
        return ORV_ERR_NO_DATA;
    if (type == kInfoBlock)
        return holder.GetBlock(out);
    if (objects == nullptr)
        return ORV_ERR_NO_NCOBJLIST;
    return objects->SystemGetValue(type, out);
}
