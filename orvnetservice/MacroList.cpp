/*
 * Caches macro variable values in two fixed banks, numbers 500 to 999 and 50000 to 54999, each
 * value kValue bytes wide and zero until a reply fills it. Request asks the controller for each
 * configured range in blocks of at most MAX_BLOCK. Replies enter through Publish and are copied
 * into the bank that wholly contains their range. Readers copy values out under the same mutex. A
 * range that straddles or leaves both banks is rejected both when stored and when read.
 */
#include "orvnetservice/MacroList.h"

#include "log/WriteLog.h"
#include "orvnetservice/NetMsg.h"
#include "orvnetservice/ResultCodes.h"
#include "platform/Wire.h"

#include <boost/thread/lock_guard.hpp>

#include <cstring>

namespace {

// Offsets in a reply frame: first number at 16, count at 20, status at 24, values from 28.
constexpr size_t kFirst = 16;
constexpr size_t kCount = 20;
constexpr size_t kStatus = 24;
constexpr size_t kData = 28;

constexpr size_t kValue = SDataUnion::SIZE;

}  // namespace

MacroList::MacroList(const MachineAddress& addr, const NetConfigTable& macVarCfg)
    : m_addr(addr),
      m_macVarCfg(macVarCfg),
      m_high{50000, 54999, std::vector<uint8_t>(5000 * kValue, 0)},
      m_low{500, 999, std::vector<uint8_t>(500 * kValue, 0)} {}

void MacroList::Request() {
    for (const auto& entry : m_macVarCfg) {
        int64_t first = entry.second.GetStart();
        // Computed in 64 bits so that end - start + 1 cannot overflow; an end below the start
        // gives count below 1 and skips the entry.
        int64_t count = static_cast<int64_t>(entry.second.GetEnd()) - first + 1;
        if (count < 1)
            continue;
        // Example: a count of 2 * MAX_BLOCK + 1 sends two full blocks and then one block of 1.
        for (; count > MAX_BLOCK; first += MAX_BLOCK, count -= MAX_BLOCK)
            ReqMacroBlock(static_cast<int32_t>(first), MAX_BLOCK);
        ReqMacroBlock(static_cast<int32_t>(first), static_cast<int32_t>(count));
    }
}

void MacroList::ReqMacroBlock(int32_t first, int32_t count) {
    SendRequest(m_addr, NET_CMD_MACRO_BLOCK, {first, count});
}

void MacroList::Publish(const char* frame, uint16_t len) { ParseData(frame, len); }

void MacroList::ParseData(const char* frame, uint16_t len) {
    if (len < kData || wire::GetI32(frame + kStatus) != 0)
        return;
    const int32_t first = wire::GetI32(frame + kFirst);
    const int32_t count = wire::GetI32(frame + kCount);
    // Only whole values count. Example: a frame of 28 + 3 * kValue bytes announcing count 4 gives
    // arrived 3 and is rejected.
    const int64_t arrived = (len - kData) / kValue;
    Bank* bank = count <= arrived ? Find(first, count) : nullptr;
    if (bank == nullptr) {
        WriteLog(1, "Recv a multi macro frame with invalid region! startNo = %d, num = %d", first, count);
        return;
    }
    boost::lock_guard<boost::mutex> lock(m_mutex);
    std::memcpy(bank->values.data() + static_cast<size_t>(first - bank->first) * kValue, frame + kData,
                static_cast<size_t>(count) * kValue);
}

int32_t MacroList::GetValue(int32_t no, void* dst) { return GetMultiValues(no, 1, dst); }

int32_t MacroList::GetMultiValues(int32_t first, int32_t num, void* dst) {
    if (dst == nullptr)
        return ORV_ERR_NO_BUFFER;
    // dst must hold num * kValue bytes. A range outside both banks fails; values never received
    // read as zeros.
    const Bank* bank = Find(first, num);
    if (bank == nullptr)
        return ORV_ERR_NOT_POLLED;
    boost::lock_guard<boost::mutex> lock(m_mutex);
    std::memcpy(dst, bank->values.data() + static_cast<size_t>(first - bank->first) * kValue,
                static_cast<size_t>(num) * kValue);
    return ORV_OK;
}

MacroList::Bank* MacroList::Find(int64_t first, int64_t num) {
    if (num < 1)
        return nullptr;
    for (Bank* bank : {&m_low, &m_high}) {
        // Example: first 998 with num 3 ends at 1000, past 999, and lies in neither bank.
        if (first >= bank->first && first + num - 1 <= bank->last)
            return bank;
    }
    return nullptr;
}
