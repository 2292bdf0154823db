/*
 * Keeps the controller information of one machine. Publish decodes a code-31 answer into a fresh
 * NCInfo copied from the current one, swaps it in under the mutex and only then sets the received
 * flag. ReqNCInfo stops asking once that flag is set. GetNCInfo hands out the shared snapshot or
 * throws while none is stored, and every accessor wraps that call, turning the throw into
 * ORV_ERR_NO_DATA.
 */
#include "orvnetservice/NCInfo.h"

#include "orvnetservice/NetMsg.h"
#include "orvnetservice/ResultCodes.h"
#include "platform/Wire.h"

#include <boost/thread/lock_guard.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

// The accessors catch this exception by its type, not by this text, so changing the text changes
// no result code.
const char* const NC_INFO_EMPTY_TEXT = "NCInfo对象为空！";

namespace {
// Layout of the code-31 answer.
constexpr size_t kChannelCount = 16;
// Byte offsets from the start of the frame, header included.
constexpr size_t kAxisMask = 20;
constexpr size_t kDevMask = 24;
constexpr size_t kChannels = 28;  // 12 bytes each: axis bits, first tool, tool count
constexpr size_t kBlock = 76;
// Eleven texts of 256 bytes end at 108 + 11 * 256 = 2924, which is ANSWER_LEN, so Publish's length
// check covers the last text; 32 channel records end at 28 + 12 * 32 = 412, well inside it.
constexpr size_t kTexts = 108;    // 256 bytes each
}  // namespace

// m_info starts as an empty NCInfo, so Publish has a snapshot to copy even before the first
// answer.
NCHolder::NCHolder(const MachineAddress& addr) : m_addr(addr), m_info(std::make_shared<NCInfo>()) {}

void NCHolder::ReqNCInfo(MachineAddress addr) const {
    if (!IsReceived())
        SendRequest(addr, NET_CMD_NC_INFO);
}

void NCHolder::Publish(const char* frame, uint16_t len) {
    if (len < ANSWER_LEN)
        return;
    const uint32_t n = wire::GetU32(frame + kChannelCount);
    if (n > NCInfo::MAX_CHANNELS)
        return;

    boost::lock_guard<boost::mutex> lock(m_mutex);
    // The copy is edited and the old snapshot is left alone, so a reader holding the old pointer
    // sees no change; with n equal to zero the tool range of the previous snapshot is carried
    // over.
    auto info = std::make_shared<NCInfo>(*m_info);
    info->channelCount = n;
    info->axisMask = wire::GetU32(frame + kAxisMask);
    info->devMask = wire::GetU32(frame + kDevMask);
    if (n > 0) {
        // Sums in 64 bits: a controller's tool count must not overflow the comparison.
        int64_t first = wire::GetI32(frame + kChannels + 4);
        int64_t end = first + wire::GetI32(frame + kChannels + 8);
        // Example: records (first 5, count 10) and (first 1, count 3) give firstTool 1 and toolEnd
        // max(15, 4) = 15.
        for (uint32_t i = 1; i < n; ++i) {
            const char* rec = frame + kChannels + 12 * i;
            const int64_t f = wire::GetI32(rec + 4);
            first = std::min(first, f);
            end = std::max(end, f + wire::GetI32(rec + 8));
        }
        info->firstTool = static_cast<int32_t>(first);
        info->toolEnd = end;
    }
    std::memcpy(info->block, frame + kBlock, NCInfo::BLOCK_LEN);
    for (size_t k = 0; k < NCInfo::TEXT_COUNT; ++k) {
        const char* text = frame + kTexts + NCInfo::TEXT_LEN * k;
        // strnlen stops at the first zero byte or at 256, so a text that fills its slot without a
        // terminator is kept whole and nothing past the slot is read.
        info->texts[k].assign(text, strnlen(text, NCInfo::TEXT_LEN));
    }
    // The pointer is replaced before the flag is released, so a reader that sees IsReceived true
    // then finds the new snapshot under the mutex.
    m_info = std::move(info);
    m_received.store(true, std::memory_order_release);
}

std::shared_ptr<const NCInfo> NCHolder::GetNCInfo() const {
    if (!IsReceived())
        throw std::runtime_error(NC_INFO_EMPTY_TEXT);
    // The lock covers only the copy of the shared pointer; the returned snapshot stays alive for
    // the caller after the lock is released.
    boost::lock_guard<boost::mutex> lock(m_mutex);
    return m_info;
}

int32_t NCHolder::GetAxisMask(int32_t& mask) const {
    try {
        mask = static_cast<int32_t>(GetNCInfo()->axisMask);
        return ORV_OK;
    } catch (const std::runtime_error&) {
        return ORV_ERR_NO_DATA;
    }
}

int32_t NCHolder::GetDevMask(int32_t& mask) const {
    try {
        mask = static_cast<int32_t>(GetNCInfo()->devMask);
        return ORV_OK;
    } catch (const std::runtime_error&) {
        return ORV_ERR_NO_DATA;
    }
}

int32_t NCHolder::GetSysCtrlConfig(int32_t type, std::string& text) const {
    try {
        std::shared_ptr<const NCInfo> info = GetNCInfo();
        int32_t k;
        // The range check runs after GetNCInfo, so even an unknown type answers ORV_ERR_NO_DATA
        // while nothing is stored.
        if (type >= 0 && type <= 7)
            k = type;
        else if (type == 9 || type == 10)
            k = type;
        else if (type == 11)
            k = 8;
        else
            return ORV_ERR_RANGE;
        text = info->texts[k];
        return ORV_OK;
    } catch (const std::runtime_error&) {
        return ORV_ERR_NO_DATA;
    }
}

int32_t NCHolder::GetToolNum(int32_t& start, int32_t& num) const {
    try {
        std::shared_ptr<const NCInfo> info = GetNCInfo();
        start = info->firstTool;
        // The difference is taken in 64 bits and clamped; firstTool -2147483648 with toolEnd
        // 2147483647 would give 4294967295, reported as INT32_MAX.
        const int64_t n = info->toolEnd - info->firstTool;
        num = static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
        return ORV_OK;
    } catch (const std::runtime_error&) {
        return ORV_ERR_NO_DATA;
    }
}

int32_t NCHolder::GetBlock(void* out) const {
    try {
        // out must hold BLOCK_LEN (32) bytes; while nothing is stored GetNCInfo throws before
        // memcpy runs, so out is left untouched.
        std::memcpy(out, GetNCInfo()->block, NCInfo::BLOCK_LEN);
        return ORV_OK;
    } catch (const std::runtime_error&) {
        return ORV_ERR_NO_DATA;
    }
}
