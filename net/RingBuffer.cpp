#include "net/RingBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

bool CRingBuffer::Init(uint32_t capacity) {
    CAutoCriticalSection guard(&m_lock);
    if (capacity < 2)
        return false;
    m_storage.reset(new (std::nothrow) uint8_t[capacity]);
    if (!m_storage)
        return false;
    m_capacity = capacity;
    m_readIndex = m_writeIndex = 0;
    return true;
}

uint32_t CRingBuffer::UsedLocked() const {
    return m_writeIndex >= m_readIndex ? m_writeIndex - m_readIndex : m_capacity + m_writeIndex - m_readIndex;
}

void CRingBuffer::CopyOut(uint32_t from, uint8_t* dst, uint32_t n) const {
    const uint32_t first = std::min(n, m_capacity - from);
    std::memcpy(dst, m_storage.get() + from, first);
    std::memcpy(dst + first, m_storage.get(), n - first);
}

uint32_t CRingBuffer::PeekLocked() const {
    const uint32_t used = UsedLocked();
    if (used < 10)
        return used;
    uint8_t head[10];
    CopyOut(m_readIndex, head, sizeof head);
    return FrameLenFromHead(head);
}

uint32_t CRingBuffer::Advance(uint32_t index, uint32_t n) const {
    return static_cast<uint32_t>((uint64_t{index} + n) % m_capacity);
}

void CRingBuffer::CopyIn(uint32_t to, const uint8_t* src, uint32_t n) {
    const uint32_t first = std::min(n, m_capacity - to);
    std::memcpy(m_storage.get() + to, src, first);
    std::memcpy(m_storage.get(), src + first, n - first);
}

uint16_t CRingBuffer::Write(const void* src, uint32_t len) {
    CAutoCriticalSection writer(&m_writeLock);
    uint32_t at;
    {
        CAutoCriticalSection guard(&m_lock);
        if (!m_storage || m_capacity - UsedLocked() - 1 < len)
            return RING_NO_SPACE;
        // An empty ring starts again at its beginning: while the reader keeps up, the frames pass
        // through the same few cached pages instead of the whole storage. No reader is copying
        // then, since a reader moves the read index only after its copy.
        if (m_readIndex == m_writeIndex)
            m_readIndex = m_writeIndex = 0;
        at = m_writeIndex;
    }
    // The space stays free: only this writer moves the write index, and readers stop at it.
    CopyIn(at, static_cast<const uint8_t*>(src), len);
    CAutoCriticalSection guard(&m_lock);
    m_writeIndex = Advance(at, len);
    return RING_OK;
}

uint16_t CRingBuffer::Read(void* dst, uint32_t* len) {
    CAutoCriticalSection reader(&m_readLock);
    uint32_t at;
    uint32_t n;
    {
        CAutoCriticalSection guard(&m_lock);
        // A header announcing more than is stored never moves the read index past the write index.
        n = std::min(PeekLocked(), UsedLocked());
        at = m_readIndex;
    }
    const uint32_t m = std::min(n, *len);
    // The bytes stay stored: only this reader moves the read index, and writers stop at it.
    if (m > 0)
        CopyOut(at, static_cast<uint8_t*>(dst), m);
    if (n > 0) {
        CAutoCriticalSection guard(&m_lock);
        m_readIndex = Advance(at, n);
    }
    const uint16_t result = n > *len ? RING_TRUNCATED : RING_OK;
    *len = m;
    return result;
}

uint32_t CRingBuffer::ReadFrame(uint8_t* head, uint32_t headLen, void* body, uint32_t bodyCap, uint32_t maxLen) {
    CAutoCriticalSection reader(&m_readLock);
    uint32_t at;
    uint32_t n;
    {
        CAutoCriticalSection guard(&m_lock);
        n = std::min(PeekLocked(), UsedLocked());
        at = m_readIndex;
    }
    if (n == 0)
        return 0;
    CopyOut(at, head, std::min(n, headLen));
    if (n > headLen && n <= maxLen)
        CopyOut(Advance(at, headLen), static_cast<uint8_t*>(body), std::min(n - headLen, bodyCap));
    CAutoCriticalSection guard(&m_lock);
    m_readIndex = Advance(at, n);
    return n;
}

void CRingBuffer::Clear() {
    CAutoCriticalSection writer(&m_writeLock);
    CAutoCriticalSection reader(&m_readLock);
    CAutoCriticalSection guard(&m_lock);
    m_readIndex = m_writeIndex;
}

uint32_t CRingBuffer::PeekMsgLen() {
    CAutoCriticalSection guard(&m_lock);
    return PeekLocked();
}

bool CRingBuffer::IsEmpty() {
    CAutoCriticalSection guard(&m_lock);
    return UsedLocked() == 0;
}

bool CRingBuffer::IsFull() {
    return GetFreeSize() == 0;
}

uint32_t CRingBuffer::GetUsedSize() {
    CAutoCriticalSection guard(&m_lock);
    return UsedLocked();
}

uint32_t CRingBuffer::GetFreeSize() {
    CAutoCriticalSection guard(&m_lock);
    return m_capacity == 0 ? 0 : m_capacity - UsedLocked() - 1;
}
