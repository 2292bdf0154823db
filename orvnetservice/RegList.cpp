/*
 * Keeps one byte cache per register type, count × width bytes as listed in kRegTypes, filled from
 * code-2 answers and read back by register index. Request asks for every configured range, and
 * ParseData copies an answer's block into its type's cache after checking type and range. GetValue
 * and GetMultiValues read under the same mutex, so a read never sees a block half copied.
 */
#include "orvnetservice/RegList.h"

#include "orvnetservice/CacheGuard.h"
#include "orvnetservice/NetMsg.h"
#include "orvnetservice/ResultCodes.h"
#include "platform/Wire.h"

#include <boost/thread/lock_guard.hpp>

#include <cstring>

namespace {

// width is the bytes per register and count the registers of the type; F, for example, takes 3728
// × 2 = 7456 bytes.
struct RegType {
    int32_t width;
    int32_t count;
};

// Indexed by type code; code 8 is no register type.
constexpr RegType kRegTypes[] = {
    {1, 512},   // X
    {1, 512},   // Y
    {2, 3728},  // F
    {2, 3728},  // G
    {1, 2048},  // R
    {2, 256},   // W
    {4, 256},   // D
    {4, 1722},  // B
    {0, 0},
    {1, 128},  // I
    {1, 128},  // Q
    {1, 128},  // K
    {4, 512},  // T
    {4, 512},  // C
};

constexpr size_t kType = 16;
constexpr size_t kStart = 20;
constexpr size_t kCount = 24;
constexpr size_t kData = 28;
constexpr size_t kStatus = 20028;

// True when [start, start + count) lies within count registers; 64-bit, so no caller value wraps.
bool InRange(int64_t start, int64_t count, int64_t size) { return start >= 0 && count >= 0 && start + count <= size; }

}  // namespace

int32_t RegList::Count(int32_t type) {
    // Codes outside 0..13 and code 8 both give 0, which every caller treats as no register type.
    return type >= 0 && type < TYPE_COUNT ? kRegTypes[type].count : 0;
}

int32_t RegList::Width(int32_t type) {
    return type >= 0 && type < TYPE_COUNT ? kRegTypes[type].width : 0;
}

RegList::RegList(const MachineAddress& addr, const NetConfigTable& regCfg) : m_addr(addr), m_regCfg(regCfg) {
    for (int32_t t = 0; t < TYPE_COUNT; ++t)
        m_caches[t].assign(static_cast<size_t>(Count(t)) * Width(t), 0);
}

void RegList::Request() {
    for (const auto& [type, range] : m_regCfg) {
        // Configured ranges are inclusive: start 10, end 19 requests 10 registers, and an end
        // before the start sends nothing.
        const int64_t count = static_cast<int64_t>(range.GetEnd()) - range.GetStart() + 1;
        if (count >= 1)
            ReqRegBlock(type, range.GetStart(), static_cast<int32_t>(count));
    }
}

void RegList::ReqRegBlock(int32_t type, int32_t start, int32_t count) {
    SendRequest(m_addr, NET_CMD_REG_BLOCK, {type, start, count});
}

void RegList::Publish(const char* frame, uint16_t len) { ParseData(frame, len); }

void RegList::ParseData(const char* frame, uint16_t len) {
    if (len < ANSWER_LEN || wire::GetI32(frame + kStatus) != 0)
        return;
    const int32_t type = wire::GetI32(frame + kType);
    const int32_t start = wire::GetI32(frame + kStart);
    const int32_t count = wire::GetI32(frame + kCount);
    // Example: D (type 6, width 4, 256 registers) with start 250 accepts count 6 and drops count
    // 7.
    const int32_t width = Width(type);
    // Every cache is smaller than the 20000-byte data area, so a block inside its cache also
    // lies inside the frame.
    if (width == 0 || !InRange(start, count, Count(type)))
        return;
    boost::lock_guard<boost::mutex> lock(m_mutex);
    GuardedAccess([&] {
        std::memcpy(m_caches[type].data() + static_cast<size_t>(start) * width, frame + kData,
                    static_cast<size_t>(count) * width);
        return ORV_OK;
    });
}

int32_t RegList::GetValue(int32_t type, int32_t index, int32_t* out) {
    boost::lock_guard<boost::mutex> lock(m_mutex);
    return GuardedAccess([&] {
        const int32_t width = Width(type);
        if (width == 0 || !InRange(index, 1, Count(type)))
            return ORV_ERR_RANGE;
        const uint8_t* reg = m_caches[type].data() + static_cast<size_t>(index) * width;
        // Widths in the table are only 1, 2 and 4, so the default case reads four bytes.
        switch (width) {
        case 1: *out = wire::GetI8(reg); break;
        case 2: *out = wire::GetI16(reg); break;
        default: *out = wire::GetI32(reg); break;
        }
        return ORV_OK;
    });
}

int32_t RegList::GetMultiValues(int32_t type, int32_t index, int32_t num, void* dst) {
    if (dst == nullptr)
        return ORV_ERR_NO_BUFFER;
    boost::lock_guard<boost::mutex> lock(m_mutex);
    return GuardedAccess([&] {
        // num 0 passes the range check and copies nothing; otherwise dst receives the raw num ×
        // width bytes.
        const int32_t width = Width(type);
        if (width == 0 || !InRange(index, num, Count(type)))
            return ORV_ERR_RANGE;
        if (num > 0)
            std::memcpy(dst, m_caches[type].data() + static_cast<size_t>(index) * width, static_cast<size_t>(num) * width);
        return ORV_OK;
    });
}

int32_t RegList::MagGetBase(RegList* regs, int32_t magNo, int32_t index, int32_t* out) {
    if (regs == nullptr)
        return ORV_ERR_NO_REGLIST;
    // Example: magNo 2 with index 3 reads B register 186 + 16 + 3 = 205. The sum is 64-bit, so any
    // magNo or index is checked against the 1722 B registers without wrapping.
    const int64_t reg = MAG_HEAD_BASE + int64_t{MAG_BASE_REGS} * (static_cast<int64_t>(magNo) - 1) + index;
    if (reg < 0 || reg >= Count(TYPE_B))
        return ORV_ERR_RANGE;
    return regs->GetValue(TYPE_B, static_cast<int32_t>(reg), out);
}
