/*
 * Keeps recent frames in two rings. A byte ring of m_capacity bytes holds the frames end to end,
 * and an entry ring of m_maxEntries slots gives each frame's time, header fields, start and
 * length. Add drops the oldest entries until both the new bytes and a slot fit, and Frames unwraps
 * each entry into a contiguous copy.
 */
#include "tests/support/ctrlsim/FrameLog.h"

#include <algorithm>
#include <cstring>

namespace ctrlsim {

// One entry per 32 bytes of capacity, at least one: 256 KiB allows 8192 frames, a capacity of 20
// allows 1.
FrameLog::FrameLog(size_t capacity) : m_capacity(capacity), m_maxEntries(std::max<size_t>(capacity / 32, 1)) {}

void FrameLog::DropOldest() {
    m_used -= m_entries[m_first].len;
    m_first = (m_first + 1) % m_maxEntries;
    --m_count;
}

void FrameLog::Add(int64_t timeNs, uint16_t type, uint16_t code, const uint8_t* bytes, size_t n) {
    if (m_capacity == 0)
        return;
    if (!m_bytes) {
        // Left uninitialised: only the pages that frames reach are ever touched.
        m_bytes.reset(new uint8_t[m_capacity]);
        m_entries.reset(new Entry[m_maxEntries]);
    }
    n = std::min(n, m_capacity);
    // Frames lie contiguous in the ring, so once used + n fits, the new bytes land only in free
    // space; n is at most m_capacity, so emptying the log always leaves room.
    while (m_count > 0 && (m_used + n > m_capacity || m_count == m_maxEntries))
        DropOldest();
    // A frame crossing the end wraps: with capacity 100, m_write 90 and n 20, 10 bytes go to
    // 90..99 and 10 to 0..9, and m_write becomes 10.
    const size_t head = std::min(n, m_capacity - m_write);
    std::memcpy(&m_bytes[m_write], bytes, head);
    std::memcpy(&m_bytes[0], bytes + head, n - head);
    m_entries[(m_first + m_count) % m_maxEntries] = Entry{timeNs, type, code, m_write, n};
    ++m_count;
    m_used += n;
    m_write = (m_write + n) % m_capacity;
}

std::vector<RecordedFrame> FrameLog::Frames() const {
    std::vector<RecordedFrame> frames;
    frames.reserve(m_count);
    for (size_t i = 0; i < m_count; ++i) {
        const Entry& e = m_entries[(m_first + i) % m_maxEntries];
        RecordedFrame f{e.timeNs, e.type, e.code, std::vector<uint8_t>(e.len)};
        const size_t head = std::min(e.len, m_capacity - e.start);
        std::memcpy(f.bytes.data(), &m_bytes[e.start], head);
        std::memcpy(f.bytes.data() + head, &m_bytes[0], e.len - head);
        frames.push_back(std::move(f));
    }
    return frames;
}

void FrameLog::Clear() {
    // Storage is kept and the old bytes stay until later frames overwrite them.
    m_write = m_used = m_first = m_count = 0;
}

}  // namespace ctrlsim
