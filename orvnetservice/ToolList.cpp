/*
 * Caches the controller's tool records by tool number. The constructor fixes the polled range from
 * the NC information. Request splits that range into requests of at most MAX_BLOCK tools.
 * ParseData decodes each answer's 1664-byte records into the map under the mutex and raises the
 * all-received flag once the map holds as many tools as the range, which ends further polling
 * rounds. GetToolPara and SetToolPara then read and patch single parameters of cached records
 * under the same mutex.
 */
#include "orvnetservice/ToolList.h"

#include "orvnetservice/NCInfo.h"
#include "orvnetservice/NetMsg.h"
#include "orvnetservice/ResultCodes.h"
#include "platform/Wire.h"

#include <boost/thread/lock_guard.hpp>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr size_t kFirst = 16;
constexpr size_t kCount = 20;
constexpr size_t kRecords = 24;
constexpr size_t kReserved = 24;
constexpr size_t kParams = 64;

bool IsHead(int32_t index) {
    return index >= _TOOL_DATA::HEAD_FIRST && index < _TOOL_DATA::HEAD_FIRST + _TOOL_DATA::HEAD_COUNT;
}

}  // namespace

// A record is laid out as six i32 heads at bytes 0 to 23, 40 reserved bytes at 24 to 63, then 200
// eight-byte parameter slots at 64 to 1663, which gives SIZE 1664; src must hold all 1664 bytes.
_TOOL_DATA _TOOL_DATA::Read(const void* src) {
    const auto* b = static_cast<const uint8_t*>(src);
    _TOOL_DATA t;
    for (int32_t i = 0; i < HEAD_COUNT; ++i)
        t.head[i] = wire::GetI32(b + 4 * i);
    std::memcpy(t.reserved, b + kReserved, sizeof t.reserved);
    std::memcpy(t.params, b + kParams, sizeof t.params);
    return t;
}

void _TOOL_DATA::Write(void* dst) const {
    auto* b = static_cast<uint8_t*>(dst);
    for (int32_t i = 0; i < HEAD_COUNT; ++i)
        wire::PutI32(b + 4 * i, head[i]);
    std::memcpy(b + kReserved, reserved, sizeof reserved);
    std::memcpy(b + kParams, params, sizeof params);
}

// Example: first tool 1 and tool end 1014 give 1014 tools; a tool end below the first tool gives
// 0, and then ReqAllTools sends nothing.
ToolList::ToolList(const MachineAddress& addr, const NCInfo& info)
    : m_addr(addr),
      m_firstTool(info.firstTool),
      // Tool numbers are 32-bit: a range that would run past the last one ends there.
      m_toolCount(std::clamp<int64_t>(std::min<int64_t>(info.toolEnd, std::numeric_limits<int32_t>::max()) -
                                          info.firstTool + 1,
                                      0, MAX_TOOLS)) {}

void ToolList::Request() {
    if (!m_allReceived.load())
        ReqAllTools();
}

void ToolList::ReqAllTools() {
    int64_t first = m_firstTool;
    // Example: 30 tools from tool 1 are sent as (1, 12), (13, 12), (25, 6); the 64-bit counters
    // cannot wrap near the top of the 32-bit tool numbers.
    for (int64_t n = m_toolCount; n > 0; n -= MAX_BLOCK, first += MAX_BLOCK)
        ReqTools(static_cast<int32_t>(first), static_cast<int32_t>(n < MAX_BLOCK ? n : MAX_BLOCK));
}

void ToolList::ReqTool(int32_t toolNo) { ReqTools(toolNo, 1); }

void ToolList::ReqTools(int32_t first, int32_t count) { SendRequest(m_addr, NET_CMD_TOOLS, {first, count}); }

void ToolList::Publish(const char* frame, uint16_t len) { ParseData(frame, len); }

void ToolList::ParseData(const char* frame, uint16_t len) {
    if (len < kRecords)
        return;
    const int64_t first = wire::GetI32(frame + kFirst);
    const int64_t count = wire::GetI32(frame + kCount);
    // Only whole records count, and never more than the frame announces: len 24 + 12 × 1664 =
    // 19992 gives 12 records, and a frame of at most 65535 bytes holds at most 39.
    const int64_t arrived = (len - kRecords) / _TOOL_DATA::SIZE;
    int64_t whole = count < arrived ? count : arrived;
    // Tool numbers are 32-bit; a block that would run past the last one ends there.
    if (first + whole - 1 > std::numeric_limits<int32_t>::max())
        whole = std::numeric_limits<int32_t>::max() - first + 1;
    boost::lock_guard<boost::mutex> lock(m_mutex);
    for (int64_t i = 0; i < whole; ++i)
        m_tools[static_cast<int32_t>(first + i)] = _TOOL_DATA::Read(frame + kRecords + i * _TOOL_DATA::SIZE);
    // Every cached tool number counts, so the flag is set once the map reaches the range's size;
    // from then on Request sends nothing.
    if (static_cast<int64_t>(m_tools.size()) >= m_toolCount)
        m_allReceived.store(true);
}

int32_t ToolList::GetToolPara(int32_t toolNo, int32_t index, void* out) {
    if (index < 0 || index >= _TOOL_DATA::PARAM_COUNT)
        return ORV_ERR_RANGE;
    boost::lock_guard<boost::mutex> lock(m_mutex);
    const auto it = m_tools.find(toolNo);
    if (it == m_tools.end())
        return ORV_ERR_NO_DATA;
    auto* bytes = static_cast<uint8_t*>(out);
    // The slot is cleared first, so a head value leaves the upper four bytes zero; index 110 reads
    // head[2], index 5 copies params[5].
    std::memset(bytes, 0, _TOOL_DATA::SLOT_LEN);
    if (IsHead(index))
        wire::PutI32(bytes, it->second.head[index - _TOOL_DATA::HEAD_FIRST]);
    else
        std::memcpy(bytes, it->second.params[index], _TOOL_DATA::SLOT_LEN);
    return ORV_OK;
}

int32_t ToolList::SetToolPara(int32_t toolNo, int32_t index, const void* value) {
    if (index < 0 || index > MAX_SET_INDEX)
        return ORV_ERR_RANGE;
    boost::lock_guard<boost::mutex> lock(m_mutex);
    const auto it = m_tools.find(toolNo);
    if (it == m_tools.end())
        return ORV_ERR_NO_DATA;
    if (IsHead(index))
        it->second.head[index - _TOOL_DATA::HEAD_FIRST] = wire::GetI32(value);
    else
        std::memcpy(it->second.params[index], value, _TOOL_DATA::SLOT_LEN);
    return ORV_OK;
}
