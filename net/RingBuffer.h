#pragma once
// Byte ring holding whole frames back to back, each starting with its 10-byte header.
// One byte always stays free, so equal read and write indexes mean empty, never full.
//
// Writers are serialised among themselves by the write lock and readers by the read lock; a
// writer and a reader never wait for each other. Both indexes live in one atomic word: a writer
// copies into free space and then moves the write index, a reader copies out of stored bytes and
// then moves the read index, so a stored byte becomes visible to readers, and a taken byte free
// to writers, only once its copy is complete.
#include <atomic>
#include <cstdint>
#include <memory>

#include "net/MsgHead.h"
#include "platform/Lock.h"

// Length of a whole frame (header and body) from the body length in its header.
inline uint32_t FrameLenFromHead(const uint8_t* head) {
    return static_cast<uint32_t>(MsgHead::kSize) + MsgHead::Read(head).usMsgLen;
}

class CRingBuffer {
public:
    enum : uint16_t { RING_OK = 0, RING_NO_SPACE = 1, RING_TRUNCATED = 2 };

    CRingBuffer() = default;
    CRingBuffer(const CRingBuffer&) = delete;
    CRingBuffer& operator=(const CRingBuffer&) = delete;

    // The storage is not zero-filled: an untouched ring costs address space, not memory. Called
    // once, before any other use.
    bool Init(uint32_t capacity);

    uint16_t Write(const void* src, uint32_t len);
    // Takes the oldest frame: copies at most *len bytes of it, but always drops the whole frame.
    uint16_t Read(void* dst, uint32_t* len);
    // Takes the oldest frame into a header and a body buffer: its first headLen bytes into head
    // and at most bodyCap of the rest into body, unless the frame is shorter than headLen or
    // longer than maxLen, when only the bytes for head are copied. The frame's whole length, 0
    // when the ring is empty.
    uint32_t ReadFrame(uint8_t* head, uint32_t headLen, void* body, uint32_t bodyCap, uint32_t maxLen);
    // Drops every stored frame.
    void Clear();

    uint32_t PeekMsgLen();
    bool IsEmpty();
    bool IsFull();
    uint32_t GetUsedSize();
    uint32_t GetFreeSize();
    uint32_t GetCapacity() const { return m_capacity; }

private:
    // The read index in the high half of the word, the write index in the low half.
    static uint64_t Pack(uint32_t readIndex, uint32_t writeIndex) {
        return static_cast<uint64_t>(readIndex) << 32 | writeIndex;
    }
    static uint32_t ReadIndex(uint64_t indexes) { return static_cast<uint32_t>(indexes >> 32); }
    static uint32_t WriteIndex(uint64_t indexes) { return static_cast<uint32_t>(indexes); }

    uint32_t Used(uint64_t indexes) const;
    // The oldest frame's length, or the used count when that is below a header.
    uint32_t Peek(uint64_t indexes) const;
    void CopyOut(uint32_t from, uint8_t* dst, uint32_t n) const;
    void CopyIn(uint32_t to, const uint8_t* src, uint32_t n);
    uint32_t Advance(uint32_t index, uint32_t n) const;

    uint32_t m_capacity = 0;
    std::unique_ptr<uint8_t[]> m_storage;
    std::atomic<uint64_t> m_indexes{0};
    CLock_CS m_writeLock;  // one writer at a time; taken before the read lock
    CLock_CS m_readLock;   // one reader at a time
};
