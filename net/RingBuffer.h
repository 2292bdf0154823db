#pragma once
// Byte ring holding whole frames back to back, each starting with its 10-byte header.
// One byte always stays free, so equal read and write indexes mean empty, never full.
//
// A writer copies into free space and a reader out of stored bytes without holding the index
// lock, so neither waits for the other's copy: writers are serialised among themselves by the
// write lock, readers by the read lock, and the index lock only guards the two indexes. A stored
// byte becomes visible to readers, and a taken byte free to writers, only when its index moves.
#include <cstdint>
#include <memory>

#include "net/Lock.h"
#include "net/MsgHead.h"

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

    // The storage is not zero-filled: an untouched ring costs address space, not memory.
    bool Init(uint32_t capacity);

    uint16_t Write(const void* src, uint32_t len);
    // Takes the oldest frame: copies at most *len bytes of it, but always drops the whole frame.
    uint16_t Read(void* dst, uint32_t* len);
    // Takes the oldest frame into a header and a body buffer: its first head bytes into head and
    // at most bodyCap of the rest into body, unless the frame is shorter than head or longer than
    // maxLen, when only the header bytes that are there are copied. The frame's whole length, 0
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
    uint32_t UsedLocked() const;
    uint32_t PeekLocked() const;
    void CopyOut(uint32_t from, uint8_t* dst, uint32_t n) const;

    // Copies n bytes into the storage from offset to, wrapping at its end.
    void CopyIn(uint32_t to, const uint8_t* src, uint32_t n);
    uint32_t Advance(uint32_t index, uint32_t n) const;

    uint32_t m_capacity = 0;
    uint32_t m_readIndex = 0;   // guarded by m_lock
    uint32_t m_writeIndex = 0;  // guarded by m_lock
    std::unique_ptr<uint8_t[]> m_storage;
    CLock_CS m_writeLock;  // one writer at a time; taken before the read lock
    CLock_CS m_readLock;   // one reader at a time; taken before m_lock
    CLock_CS m_lock;
};
