#pragma once
// A bounded record of received frames: the newest frames whose bytes fit a fixed capacity, the
// oldest dropped first. Storage is taken once, on the first frame, and reused; adding a frame
// allocates nothing. Not thread-safe: the owner guards it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ctrlsim {

struct RecordedFrame {
    int64_t timeNs = 0;  // steady-clock time of arrival, in nanoseconds
    uint16_t type = 0;   // frame type from the header
    uint16_t code = 0;   // message code from the header
    std::vector<uint8_t> bytes;  // the whole frame as received
};

class FrameLog {
public:
    // Keeps at most capacity bytes of frames (and capacity / 32 frames); 0 keeps nothing.
    explicit FrameLog(size_t capacity);
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;

    // A frame longer than the capacity is kept cut to it.
    void Add(int64_t timeNs, uint16_t type, uint16_t code, const uint8_t* bytes, size_t n);
    // Oldest first.
    std::vector<RecordedFrame> Frames() const;
    void Clear();

private:
    struct Entry {
        int64_t timeNs;
        uint16_t type;
        uint16_t code;
        size_t start;  // offset in the byte ring
        size_t len;
    };

    void DropOldest();

    const size_t m_capacity;
    const size_t m_maxEntries;
    std::unique_ptr<uint8_t[]> m_bytes;
    std::unique_ptr<Entry[]> m_entries;
    size_t m_write = 0;  // next byte offset
    size_t m_used = 0;   // bytes held
    size_t m_first = 0;  // oldest entry
    size_t m_count = 0;  // entries held
};

}  // namespace ctrlsim
