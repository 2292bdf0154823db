#pragma once
// The controller information (code 31): channel count, axis and device masks, tool range, a
// 32-byte block and eleven configuration texts, and its holder.
#include "orvnetservice/MachineAddress.h"

#include <boost/thread/mutex.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// Raised while no controller information has been stored; the accessors answer 1002 for it.
extern const char* const NC_INFO_EMPTY_TEXT;  // "NCInfo对象为空！"

struct NCInfo {
    static constexpr uint32_t MAX_CHANNELS = 32;
    static constexpr size_t BLOCK_LEN = 32;
    static constexpr size_t TEXT_COUNT = 11;
    static constexpr size_t TEXT_LEN = 256;

    uint32_t channelCount = 0;
    uint32_t axisMask = 0;
    uint32_t devMask = 0;
    int32_t firstTool = 0;  // lowest first tool number of the channels
    int64_t toolEnd = 0;    // highest first tool number + tool count of the channels; never wraps
    uint8_t block[BLOCK_LEN] = {};
    std::string texts[TEXT_COUNT];
};

class NCHolder {
public:
    static constexpr size_t ANSWER_LEN = 2924;

    explicit NCHolder(const MachineAddress& addr);
    NCHolder(const NCHolder&) = delete;
    NCHolder& operator=(const NCHolder&) = delete;

    // Sends the code-31 request while no information has been stored.
    void ReqNCInfo(MachineAddress addr) const;
    // Stores a code-31 answer; one with more than 32 channels, or shorter than its layout, is dropped.
    void Publish(const char* frame, uint16_t len);

    bool IsReceived() const { return m_received.load(std::memory_order_acquire); }

    // The stored information. A later answer replaces it whole, so a snapshot never changes under
    // its reader. Throws std::runtime_error(NC_INFO_EMPTY_TEXT) while none has been stored.
    std::shared_ptr<const NCInfo> GetNCInfo() const;

    // Accessors: 1002 while no information is stored.
    int32_t GetAxisMask(int32_t& mask) const;
    int32_t GetDevMask(int32_t& mask) const;
    // Text by type: 0-7 texts 0-7, 9 text 9, 10 text 10, 11 text 8; others 1011.
    int32_t GetSysCtrlConfig(int32_t type, std::string& text) const;
    int32_t GetToolNum(int32_t& start, int32_t& num) const;
    // Copies the 32-byte block to out.
    int32_t GetBlock(void* out) const;

private:
    MachineAddress m_addr;
    std::atomic<bool> m_received{false};
    mutable boost::mutex m_mutex;
    std::shared_ptr<const NCInfo> m_info;
};
