/*
 * Keeps the samples of one machine: each channel number holds a SamplConfig and a SamplBuffer.
 * PushSamplData finds each channel's descriptor in an incoming frame and appends that descriptor's
 * values to the channel's ring, and GetSamplData takes the same number of values from every
 * channel. A new channel, a changed config, a start or stop, and a frame that fails for any
 * channel all clear every buffer, which keeps the channels' counts equal. Channel state is used
 * under m_mutex; m_started is atomic and is read before locking.
 */
#include "orvnetservice/SamplList.h"

#include "log/WriteLog.h"
#include "platform/Wire.h"

#include <algorithm>
#include <vector>

namespace {

// Axis types 1 to 11 are matched by axis, and block types 101 to 120 by offset and dataLen.
bool IsAxisType(int32_t type) { return type >= 1 && type <= 11; }
bool IsBlockType(int32_t type) { return type >= 101 && type <= 120; }

SamplConfig ReadDescriptor(const char* frame, int32_t i) {
    const char* p = frame + samplframe::DESCRIPTORS + samplframe::DESCRIPTOR_LEN * static_cast<size_t>(i);
    return SamplConfig{wire::GetI32(p), wire::GetI32(p + 4), wire::GetI32(p + 8), wire::GetI32(p + 12)};
}

// The first valid descriptor equal to config, or -1.
int32_t FindDescriptor(const char* frame, const SamplConfig& config) {
    // The first equal descriptor wins; an invalid config matches none.
    for (int32_t i = 0; i < samplframe::DESCRIPTOR_COUNT; ++i)
        if (ReadDescriptor(frame, i).Equals(config))
            return i;
    return -1;
}

}  // namespace

bool SamplConfig::IsValid() const { return IsAxisType(type) || IsBlockType(type); }

bool SamplConfig::Equals(const SamplConfig& other) const {
    // An invalid type is equal to nothing, not even to itself.
    if (!IsValid() || !other.IsValid() || type != other.type)
        return false;
    if (IsAxisType(type))
        return axis == other.axis;
    return offset == other.offset && dataLen == other.dataLen;
}

void SamplList::SetMachineNo(uint16_t machineNo) { m_machineNo.store(machineNo); }

void SamplList::PushSamplData(const char* frame, size_t len) {
    if (!m_started.load()) {
        WriteLog(2, "Sampl not start! no = %d", MachineNo());
        return;
    }
    if (len < samplframe::VALUES)
        return;
    const uint32_t m = wire::GetU32(frame + samplframe::COUNT);
    const uint32_t second = wire::GetU32(frame + samplframe::SECOND_COUNT);

    boost::unique_lock<boost::mutex> lock(m_mutex);
    // held is the first channel's count and is used only in the log line.
    const uint32_t held = m_channels.empty() ? 0 : m_channels.begin()->second.Buffer().Count();
    WriteLog(2, "Sampl data in! %d, %d, %d, %d", static_cast<int>(m_channels.size()), static_cast<int>(second),
             static_cast<int>(m), static_cast<int>(held));

    std::vector<int32_t> values;
    bool failed = false;
    // Channels are filled in key order. A failure breaks off after earlier channels were already
    // written, so the ClearData below empties them all.
    for (auto& entry : m_channels) {
        SamplChan& chan = entry.second;
        const int32_t i = FindDescriptor(frame, chan.Config());
        if (i < 0) {
            WriteLog(0, "cannot find smpl config from receive data! type = %d, axis = %d, offset = %d, dataLen = %d",
                     chan.Type(), chan.Axis(), chan.Offset(), chan.DataLen());
            failed = true;
            break;
        }
        // The descriptor's values must have arrived; a cut frame is treated like a missing descriptor.
        const uint64_t from = samplframe::VALUES + 4ull * m * static_cast<uint64_t>(i);
        // Descriptor i owns the i-th block of m four-byte values: with m 100 and i 2, they span
        // VALUES + 800 to VALUES + 1200. The arithmetic is 64-bit, so a large m cannot wrap.
        if (from + 4ull * m > len) {
            WriteLog(0, "machine_%d:smpl data frame too short! length = %d, need = %llu", MachineNo(),
                     static_cast<int>(len), static_cast<unsigned long long>(from + 4ull * m));
            failed = true;
            break;
        }
        SamplBuffer& buffer = chan.Buffer();
        const uint32_t count = buffer.Count();
        // Overflow is only logged; the buffer's Write drops the oldest values to make room.
        if (static_cast<uint64_t>(count) + m > BUFFER_SIZE)
            WriteLog(0, "machine_%d:smpl data overflow! current size = %d, push size = %d", MachineNo(),
                     static_cast<int>(count), static_cast<int>(m));
        values.resize(m);
        for (uint32_t k = 0; k < m; ++k)
            values[k] = wire::GetI32(frame + from + 4ull * k);
        buffer.Write(values.data(), m);
        WriteLog(3, "Sampl data put in! i = %d, size = %d, num = %d", i, static_cast<int>(buffer.Count()),
                 static_cast<int>(m));
    }
    if (failed) {
        WriteLog(3, "data put err! machine[%d] clear data!!", MachineNo());
        ClearData();
    }
}

// A new channel returns 0 and clears every buffer so that all channels start level. An equal
// config returns 1 and keeps the data, while a different one is replaced, clears the data and
// returns 0.
int SamplList::SamplSetChannel(long channel, const SamplConfig& config) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    auto it = m_channels.find(channel);
    if (it == m_channels.end()) {
        SamplChan chan(config);
        chan.Buffer().Init(BUFFER_SIZE);  // a channel without storage takes and gives nothing
        m_channels.emplace(channel, std::move(chan));
        ClearData();
        WriteLog(2, "Sampl set! machine[%d] clear data!!", MachineNo());
        return 0;
    }
    if (it->second.Config().Equals(config))
        return 1;
    it->second.SetConfig(config);
    WriteLog(2, "Sampl set overwrite config! machine[%d] clear data!!", MachineNo());
    ClearData();
    return 0;
}

int SamplList::SamplGetChannel(long channel, SamplChan& out) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    auto it = m_channels.find(channel);
    if (it == m_channels.end())
        return ORV_ERR_SAMPL_NO_CHANNEL;
    // Only the config is copied into out; out's buffer is left as it is.
    out.SetConfig(it->second.Config());
    return 0;
}

void SamplList::SamplRemoveConfig(const SamplConfig& config) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    for (auto it = m_channels.begin(); it != m_channels.end(); ++it) {
        if (it->second.Config().Equals(config)) {
            // Only the first channel with an equal config is removed, and the other buffers are
            // not cleared.
            m_channels.erase(it);
            return;
        }
    }
}

bool SamplList::HasConfig(const SamplConfig& config) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    return std::any_of(m_channels.begin(), m_channels.end(),
                       [&](const auto& entry) { return entry.second.Config().Equals(config); });
}

void SamplList::SamplSetStat(bool started) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    // Repeating the current state neither logs nor clears.
    if (m_started.load() == started)
        return;
    m_started.store(started);
    WriteLog(2, "Sampl set stat: %d %d! machine[%d] clear data!!", m_started.load() ? 1 : 0, started ? 1 : 0,
             MachineNo());
    ClearData();
}

int SamplList::GetSamplData(int32_t* out, int& channelCount, int& valuesPerChannel) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    if (m_channels.empty()) {
        WriteLog(3, "Sample data list size is 0!");
        return ORV_ERR_NO_SAMPL_DATA;
    }
    // Every channel holds as many values as the first; a channel without storage holds none, and
    // then nothing is handed out rather than rows of unequal length.
    uint32_t n = MAX_FETCH;
    // Example: counts 40, 25 and 60 with a larger MAX_FETCH give n 25.
    for (const auto& entry : m_channels)
        n = std::min(n, entry.second.Buffer().Count());
    if (n == 0) {
        WriteLog(3, "Sample data channel 0' size is 0! size = %d", static_cast<int>(m_channels.size()));
        return ORV_ERR_NO_SAMPL_DATA;
    }
    size_t k = 0;
    for (auto& entry : m_channels) {
        uint32_t taken = n;
        // Channel k's n values go to out + k × n, with channels in key order, so out needs room
        // for channel count × n values. Every buffer holds at least n, so Read takes exactly n.
        entry.second.Buffer().Read(out + k * n, taken);
        ++k;
    }
    channelCount = static_cast<int>(m_channels.size());
    valuesPerChannel = static_cast<int>(n);
    WriteLog(3, "Sample get data! %d, %d", valuesPerChannel, channelCount);
    return 0;
}

void SamplList::ClearData() {
    // The storage is kept; every caller in this file already holds m_mutex.
    for (auto& entry : m_channels)
        entry.second.Buffer().Clear();
    WriteLog(3, "machine[%d] clear data!!", MachineNo());
}
