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

uint16_t CRingBuffer::Write(const void* src, uint32_t len) {
    CAutoCriticalSection guard(&m_lock);
    if (!m_storage || m_capacity - UsedLocked() - 1 < len)
        return RING_NO_SPACE;
    const uint8_t* bytes = static_cast<const uint8_t*>(src);
    const uint32_t first = std::min(len, m_capacity - m_writeIndex);
    std::memcpy(m_storage.get() + m_writeIndex, bytes, first);
    std::memcpy(m_storage.get(), bytes + first, len - first);
    m_writeIndex = static_cast<uint32_t>((uint64_t{m_writeIndex} + len) % m_capacity);
    return RING_OK;
}

uint16_t CRingBuffer::Read(void* dst, uint32_t* len) {
    CAutoCriticalSection guard(&m_lock);
    // A header announcing more than is stored never moves the read index past the write index.
    const uint32_t n = std::min(PeekLocked(), UsedLocked());
    const uint32_t m = std::min(n, *len);
    if (m > 0)
        CopyOut(m_readIndex, static_cast<uint8_t*>(dst), m);
    if (n > 0)
        m_readIndex = static_cast<uint32_t>((uint64_t{m_readIndex} + n) % m_capacity);
    const uint16_t result = n > *len ? RING_TRUNCATED : RING_OK;
    *len = m;
    return result;
}

void CRingBuffer::Clear() {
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
