/*
 * Keeps three byte arrays of little-endian i32 variables, filled from the controller's block
 * answers: axis (32 axes × 100), channel (8000) and system (10000). Request walks the configured
 * ranges and asks for them in blocks, and ParseData copies each checked answer into the type's
 * array under the mutex. The getters map (type, number, index) to a flat index and serve only
 * values inside the configured range, while the setters change the cache alone. The
 * coordinate-system functions translate a coordinate address into one variable or one eight-byte
 * slot of the system array and go through the same accessors.
 */
#include "orvnetservice/VarList.h"

#include "orvnetservice/CacheGuard.h"
#include "orvnetservice/NetMsg.h"
#include "orvnetservice/ResultCodes.h"
#include "platform/Wire.h"

#include <boost/thread/lock_guard.hpp>

#include <cstring>
#include <limits>

namespace {

// Answer layout: type, start and count at 16, 20 and 24, values from 28. The status sits at 28 +
// 5000 × 4 = 20028, and ANSWER_LEN 20032 ends right after it.
constexpr size_t kType = 16;
constexpr size_t kStart = 20;
constexpr size_t kCount = 24;
constexpr size_t kData = 28;
constexpr size_t kStatus = 20028;

constexpr int64_t kPerAxis = 100;
constexpr int64_t kPerChannel = 2000;
constexpr int64_t kAxisVars = 3200;
constexpr int64_t kChannelVars = 8000;
constexpr int64_t kSystemVars = 10000;

int64_t CacheSize(int32_t type) {
    switch (type) {
    case VarList::TYPE_AXIS: return kAxisVars;
    case VarList::TYPE_CHANNEL: return kChannelVars;
    case VarList::TYPE_SYSTEM: return kSystemVars;
    default: return 0;
    }
}

// Flat index in 64 bits, so that no caller value wraps; type 3 is read as type 2.
int64_t FlatIndex(int32_t type, int64_t no, int64_t index) {
    switch (type) {
    case VarList::TYPE_AXIS: return no * kPerAxis + index;
    case VarList::TYPE_CHANNEL: return no * kPerChannel + index;
    default: return index;
    }
}

// The sum is taken in 64 bits, so an int32 start and count near the top cannot wrap back into
// range.
bool InRange(int64_t start, int64_t count, int64_t size) { return start >= 0 && count >= 0 && start + count <= size; }

// The variable that a coordinate value lives in; false for a type that maps to none.
struct CrdsVar {
    int32_t type;
    int64_t no;
    int64_t index;
};

// Examples: type 0 with crds 55 and ax 2 gives channel index 20 + 9 + 2 = 31, and crds 61 with ax
// 0 gives system index 109. Types 5 to 7 pass ch as the number, but system variables ignore it.
// Type 8 has no case and falls to false.
bool MapCrds(int32_t type, int64_t ax, int64_t ch, int64_t crds, CrdsVar* v) {
    switch (type) {
    case 0:
        if (crds < 60)
            *v = {VarList::TYPE_CHANNEL, ch, 20 + 9 * (crds - 54) + ax};
        else
            *v = {VarList::TYPE_SYSTEM, 0, 100 + 9 * (crds - 60) + ax};
        return true;
    case 1: *v = {VarList::TYPE_CHANNEL, ch, crds < 60 ? crds - 40 : crds - 46}; return true;
    case 2: *v = {VarList::TYPE_CHANNEL, ch, 628 + ax}; return true;
    case 3: *v = {VarList::TYPE_CHANNEL, ch, 146 + ax}; return true;
    case 4: *v = {VarList::TYPE_CHANNEL, ch, 658 + ax}; return true;
    case 5: *v = {VarList::TYPE_SYSTEM, ch, 4000 + 6 * crds + ax}; return true;
    case 6: *v = {VarList::TYPE_SYSTEM, ch, 4003 + 6 * crds + ax}; return true;
    case 7: *v = {VarList::TYPE_SYSTEM, ch, 4252 + 3 * crds + ax}; return true;
    case 9: *v = {VarList::TYPE_CHANNEL, ch, 1000 + 9 * (crds - 54) + ax}; return true;
    default: return false;
    }
}

// A mapped variable must not lie below the start of its number's variables (it would read another
// axis's or channel's), and its number and index must fit the variable accessors.
bool CrdsValid(const CrdsVar& v) {
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    return v.no >= kMin && v.no <= kMax && v.index >= 0 && v.index <= kMax;
}

// Example: crds 2 and ax 1 give slot 4378 + 18 + 1 = 4397.
int64_t CrdsSlot(int64_t ax, int64_t crds) { return 4378 + 9 * crds + ax; }

}  // namespace

VarList::VarList(const MachineAddress& addr, const NetConfigTable& varCfg) : m_addr(addr), m_varCfg(varCfg) {
    // Each variable takes four bytes. The 32 × 100 axis values are 12800 bytes, and the system
    // array is 40000 bytes, which is exactly DOUBLE_SLOTS eight-byte slots.
    m_caches[TYPE_AXIS].assign(static_cast<size_t>(m_axisCount * kPerAxis) * 4, 0);
    m_caches[TYPE_CHANNEL].assign(static_cast<size_t>(kChannelVars) * 4, 0);
    m_caches[TYPE_SYSTEM].assign(static_cast<size_t>(kSystemVars) * 4, 0);
}

void VarList::Request() {
    for (const auto& [type, range] : m_varCfg) {
        // Type 3 has no cache of its own and is never polled.
        if (type < TYPE_AXIS || type > TYPE_SYSTEM)
            continue;
        int64_t start = range.GetStart();
        // The count is taken in 64 bits because end minus start of int32 bounds can exceed int32.
        // A range 0 to 11999 goes out as (0, 5000), (5000, 5000) and (10000, 2000).
        int64_t count = static_cast<int64_t>(range.GetEnd()) - range.GetStart() + 1;
        if (count < 1)
            continue;
        for (; count > MAX_BLOCK; start += MAX_BLOCK, count -= MAX_BLOCK)
            ReqVarBlock(type, static_cast<int32_t>(start), MAX_BLOCK);
        ReqVarBlock(type, static_cast<int32_t>(start), static_cast<int32_t>(count));
    }
}

void VarList::ReqVarBlock(int32_t type, int32_t start, int32_t count) {
    SendRequest(m_addr, NET_CMD_VAR_BLOCK, {type, start, count});
}

void VarList::Publish(const char* frame, uint16_t len) { ParseData(frame, len); }

void VarList::ParseData(const char* frame, uint16_t len) {
    if (len < ANSWER_LEN || wire::GetI32(frame + kStatus) != 0)
        return;
    // A negative start or count fails InRange. A block running past the type's cache is dropped
    // whole, for example channel start 7999 with count 2.
    const int32_t type = wire::GetI32(frame + kType);
    const int32_t start = wire::GetI32(frame + kStart);
    const int32_t count = wire::GetI32(frame + kCount);
    // At most 5000 values fit the data area.
    if (type < TYPE_AXIS || type > TYPE_SYSTEM || count > MAX_BLOCK || !InRange(start, count, CacheSize(type)))
        return;
    boost::lock_guard<boost::mutex> lock(m_mutex);
    // The guarded copy's result is discarded.
    GuardedAccess([&] {
        std::memcpy(m_caches[type].data() + static_cast<size_t>(start) * 4, frame + kData, static_cast<size_t>(count) * 4);
        return ORV_OK;
    });
}

int32_t VarList::GetValue(int32_t type, int32_t no, int32_t index, int32_t* out) {
    boost::lock_guard<boost::mutex> lock(m_mutex);
    return GuardedAccess([&] {
        if (type < TYPE_AXIS || type > TYPE_SYSTEM_ALIAS)
            return ORV_ERR_RANGE;
        // Type 3 is served from the system array and checked against the system type's configured
        // range.
        const int32_t cacheType = type == TYPE_SYSTEM_ALIAS ? TYPE_SYSTEM : type;
        auto range = m_varCfg.find(cacheType);
        if (range == m_varCfg.end())
            return ORV_ERR_NO_VAR_RANGE;
        const int64_t flat = FlatIndex(cacheType, no, index);
        // Both the configured range and the cache bound apply. With channel range 2000 to 2999,
        // channel 1 index 30 (flat 2030) is served, while channel 0 index 30 (flat 30) answers
        // 1015.
        if (flat < range->second.GetStart() || flat > range->second.GetEnd() || !InRange(flat, 1, CacheSize(cacheType)))
            return ORV_ERR_NOT_POLLED;
        *out = wire::GetI32(m_caches[cacheType].data() + flat * 4);
        return ORV_OK;
    });
}

int32_t VarList::GetMultiValues(int32_t type, int32_t index, int32_t num, void* dst) {
    if (dst == nullptr)
        return ORV_ERR_NO_BUFFER;
    if (type < TYPE_AXIS || type > TYPE_SYSTEM)
        return ORV_ERR_RANGE;
    if (num < 1)
        return ORV_ERR_NOT_POLLED;
    // A type without a range counts as the range 0 to 0.
    auto range = m_varCfg.find(type);
    const int64_t first = range == m_varCfg.end() ? 0 : range->second.GetStart();
    const int64_t last = range == m_varCfg.end() ? 0 : range->second.GetEnd();
    const int64_t end = static_cast<int64_t>(index) + num - 1;
    // The 64-bit end keeps index + num from wrapping. Example: range 0 to 99 accepts index 90 with
    // num 10 (end 99) and refuses num 11.
    if (index < first || end > last || !InRange(index, num, CacheSize(type)))
        return ORV_ERR_NOT_POLLED;
    boost::lock_guard<boost::mutex> lock(m_mutex);
    return GuardedAccess([&] {
        std::memcpy(dst, m_caches[type].data() + static_cast<size_t>(index) * 4, static_cast<size_t>(num) * 4);
        return ORV_OK;
    });
}

int32_t VarList::SetValue(int32_t type, int32_t no, int32_t index, int32_t value) {
    boost::lock_guard<boost::mutex> lock(m_mutex);
    return GuardedAccess([&] {
        if (type < TYPE_AXIS || type > TYPE_SYSTEM)
            return ORV_ERR_RANGE;
        // The written value stays until a polled answer covering that flat index overwrites it.
        const int64_t flat = FlatIndex(type, no, index);
        if (!InRange(flat, 1, CacheSize(type)))
            return ORV_ERR_RANGE;
        wire::PutI32(m_caches[type].data() + flat * 4, value);
        return ORV_OK;
    });
}

int32_t VarList::GetDoubleValue(int32_t slot, double* out) {
    if (!InRange(slot, 1, DOUBLE_SLOTS))
        return ORV_ERR_RANGE;
    boost::lock_guard<boost::mutex> lock(m_mutex);
    // Slots overlay the system i32 array: slot n occupies bytes 8n to 8n + 7, the bytes of system
    // variables 2n and 2n + 1, and slot 4999 ends at byte 39999.
    return GuardedAccess([&] {
        *out = wire::GetDouble(m_caches[TYPE_SYSTEM].data() + static_cast<size_t>(slot) * 8);
        return ORV_OK;
    });
}

int32_t VarList::SetDoubleValue(int32_t slot, double value) {
    if (!InRange(slot, 1, DOUBLE_SLOTS))
        return ORV_ERR_RANGE;
    boost::lock_guard<boost::mutex> lock(m_mutex);
    return GuardedAccess([&] {
        wire::PutDouble(m_caches[TYPE_SYSTEM].data() + static_cast<size_t>(slot) * 8, value);
        return ORV_OK;
    });
}

int32_t VarList::CrdsGetValue(VarList* vars, int32_t type, int32_t ax, int32_t ch, int32_t crds, int32_t* out) {
    CrdsVar v;
    // The mapping is checked before the list pointer, so an unknown type answers -2 even without a
    // list.
    if (!MapCrds(type, ax, ch, crds, &v))
        return ORV_ERR_CRDS_TYPE;
    if (vars == nullptr)
        return ORV_ERR_NO_VARLIST;
    if (!CrdsValid(v))
        return ORV_ERR_RANGE;
    // CrdsValid has proved that no and index fit int32, so these casts keep their values.
    const int32_t result = vars->GetValue(v.type, static_cast<int32_t>(v.no), static_cast<int32_t>(v.index), out);
    // Type 1 values are 16 bits wide; a failed read keeps its code.
    if (type == 1 && result == ORV_OK)
        *out &= 0xFFFF;
    return result;
}

int32_t VarList::CrdsSetValue(VarList* vars, int32_t type, int32_t ax, int32_t ch, int32_t crds, int32_t value) {
    if (vars == nullptr)
        return ORV_ERR_NO_VARLIST;
    CrdsVar v;
    if (!MapCrds(type, ax, ch, crds, &v))
        return ORV_ERR_CRDS_TYPE;
    if (!CrdsValid(v))
        return ORV_ERR_RANGE;
    return vars->SetValue(v.type, static_cast<int32_t>(v.no), static_cast<int32_t>(v.index), value);
}

int32_t VarList::CrdsGetDoubleValue(VarList* vars, int32_t ax, int32_t /*ch*/, int32_t crds, double* out) {
    if (vars == nullptr)
        return ORV_ERR_NO_VARLIST;
    // The slot is computed in 64 bits, so a large crds cannot wrap into a valid slot. Example:
    // crds 70 with ax 0 gives 5008, outside 0..4999, and answers 1011.
    const int64_t slot = CrdsSlot(ax, crds);
    if (!InRange(slot, 1, DOUBLE_SLOTS))
        return ORV_ERR_RANGE;
    return vars->GetDoubleValue(static_cast<int32_t>(slot), out);
}

int32_t VarList::CrdsSetDoubleValue(VarList* vars, int32_t ax, int32_t /*ch*/, int32_t crds, double value) {
    if (vars == nullptr)
        return ORV_ERR_NO_VARLIST;
    const int64_t slot = CrdsSlot(ax, crds);
    if (!InRange(slot, 1, DOUBLE_SLOTS))
        return ORV_ERR_RANGE;
    return vars->SetDoubleValue(static_cast<int32_t>(slot), value);
}
