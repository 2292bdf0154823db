#pragma once
// A client's sampling: its channels (0 to 31), each with a configuration and a ring of collected
// values, and whether its sampling is started. A sampled-data frame (code 1058) carries 32
// descriptors and m values per descriptor; a channel takes the values of the first descriptor
// whose configuration equals its own.
#include "orvnetservice/SamplBuffer.h"

#include <boost/thread/mutex.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>

// Result codes of the client operations (events and sampling), handed on to clients.
enum : int32_t {
    ORV_ERR_NO_SAMPL_DATA = 1008,     // nothing to fetch
    ORV_ERR_NO_CLIENT = 1010,         // client name not registered
    ORV_ERR_SAMPL_NO_CLIENT = 1017,   // client name not registered (channel query)
    ORV_ERR_SAMPL_NO_CHANNEL = 1018,  // channel not set
};

// Layout of the sampled-data frame.
namespace samplframe {
constexpr size_t COUNT = 16;        // u32 m, values per descriptor
constexpr size_t SECOND_COUNT = 20;  // u32, must not be 0; only logged
constexpr size_t DESCRIPTORS = 24;   // 32 descriptors of four i32: type, axis, offset, data length
constexpr size_t DESCRIPTOR_LEN = 16;
constexpr int32_t DESCRIPTOR_COUNT = 32;
constexpr size_t VALUES = 536;  // the m values of descriptor i from VALUES + 4 m i
}  // namespace samplframe

// A channel's configuration, also the layout of a frame's descriptor.
struct SamplConfig {
    int32_t type = 0;
    int32_t axis = 0;
    int32_t offset = 0;
    int32_t dataLen = 0;

    // Types 1 to 11 name an axis quantity, 101 to 120 a block of data by offset and length.
    bool IsValid() const;
    // Types 1 to 11 are told apart by axis, types 101 to 120 by offset and data length; an
    // invalid configuration equals none, not even itself.
    bool Equals(const SamplConfig& other) const;
};

class SamplChan {
public:
    SamplChan() = default;
    explicit SamplChan(const SamplConfig& config) : m_config(config) {}

    int32_t Type() const { return m_config.type; }
    int32_t Axis() const { return m_config.axis; }
    int32_t Offset() const { return m_config.offset; }
    int32_t DataLen() const { return m_config.dataLen; }
    const SamplConfig& Config() const { return m_config; }
    void SetConfig(const SamplConfig& config) { m_config = config; }

    SamplBuffer& Buffer() { return m_buffer; }
    const SamplBuffer& Buffer() const { return m_buffer; }

private:
    SamplConfig m_config;
    SamplBuffer m_buffer;
};

class SamplList {
public:
    static constexpr uint32_t BUFFER_SIZE = 100000;  // places of a channel's ring
    static constexpr uint32_t MAX_FETCH = 10000;     // values per channel handed out by one fetch

    SamplList() = default;
    SamplList(const SamplList&) = delete;
    SamplList& operator=(const SamplList&) = delete;

    void SetMachineNo(uint16_t machineNo);

    // Takes one sampled-data frame of len bytes (its fixed part already checked) into the channels.
    void PushSamplData(const char* frame, size_t len);

    // 0 when the channel was added or its configuration replaced (all values emptied), 1 when it
    // already had an equal configuration. The caller checks the channel number and the type.
    int SamplSetChannel(long channel, const SamplConfig& config);
    // 0 with the channel's configuration; 1018 when the channel is not set.
    int SamplGetChannel(long channel, SamplChan& out);
    // Removes the lowest-numbered channel with an equal configuration, values and all.
    void SamplRemoveConfig(const SamplConfig& config);
    bool HasConfig(const SamplConfig& config);
    // A change of state empties all values.
    void SamplSetStat(bool started);
    bool IsStarted() const { return m_started.load(); }

    // Moves up to MAX_FETCH values per channel, oldest first, channel after channel into out
    // (room for channel count x values per channel): 0; 1008 when there is nothing to return.
    int GetSamplData(int32_t* out, int& channelCount, int& valuesPerChannel);

private:
    void ClearData();  // the caller holds m_mutex
    int MachineNo() const { return static_cast<int16_t>(m_machineNo.load()); }

    std::atomic<uint16_t> m_machineNo{0xFFFF};
    std::atomic<bool> m_started{false};
    std::map<long, SamplChan> m_channels;
    boost::mutex m_mutex;
};
