#include "net/RingBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

bool CRingBuffer::Init(uint32_t capacity) {
    CAutoCriticalSection writer(&m_writeLock);
    CAutoCriticalSection reader(&m_readLock);
    if (capacity < 2)
        return false;
    m_storage.reset(new (std::nothrow) uint8_t[capacity]);
    if (!m_storage)
        return false;
    m_capacity = capacity;
    m_indexes.store(0);
    return true;
}

uint32_t CRingBuffer::Used(uint64_t indexes) const {
    const uint32_t r = ReadIndex(indexes);
    const uint32_t w = WriteIndex(indexes);
    return w >= r ? w - r : m_capacity + w - r;
}

uint32_t CRingBuffer::Advance(uint32_t index, uint32_t n) const {
    return static_cast<uint32_t>((uint64_t{index} + n) % m_capacity);
}

void CRingBuffer::CopyOut(uint32_t from, uint8_t* dst, uint32_t n) const {
    if (n == 0)
        return;
    const uint32_t first = std::min(n, m_capacity - from);
    std::memcpy(dst, m_storage.get() + from, first);
    std::memcpy(dst + first, m_storage.get(), n - first);
}

void CRingBuffer::CopyIn(uint32_t to, const uint8_t* src, uint32_t n) {
    if (n == 0)
        return;
    const uint32_t first = std::min(n, m_capacity - to);
    std::memcpy(m_storage.get() + to, src, first);
    std::memcpy(m_storage.get(), src + first, n - first);
}

uint32_t CRingBuffer::Peek(uint64_t indexes) const {
    const uint32_t used = Used(indexes);
    if (used < MsgHead::kSize)
        return used;
    uint8_t head[MsgHead::kSize];
    CopyOut(ReadIndex(indexes), head, sizeof head);
    return FrameLenFromHead(head);
}

uint16_t CRingBuffer::Write(const void* src, uint32_t len) {
    CAutoCriticalSection writer(&m_writeLock);
    if (!m_storage)
        return RING_NO_SPACE;
    uint64_t indexes = m_indexes.load(std::memory_order_acquire);
    if (m_capacity - Used(indexes) - 1 < len)
        return RING_NO_SPACE;
    // An empty ring starts again at its beginning: while the reader keeps up, the frames pass
    // through the same few cached pages instead of the whole storage. A reader moves nothing
    // while the ring is empty; should the exchange fail all the same, the ring has only gained
    // free space.
    if (Used(indexes) == 0 && WriteIndex(indexes) != 0 &&
        m_indexes.compare_exchange_strong(indexes, 0, std::memory_order_acq_rel))
        indexes = 0;
    const uint32_t at = WriteIndex(indexes);
    CopyIn(at, static_cast<const uint8_t*>(src), len);
    // Only this writer moves the write index; the reader may move the read index meanwhile. The
    // step is sequentially consistent, so that a reader about to sleep either sees the frame or is
    // seen by the writer's next look for sleepers.
    const uint32_t next = Advance(at, len);
    uint64_t current = m_indexes.load(std::memory_order_relaxed);
    while (!m_indexes.compare_exchange_weak(current, Pack(ReadIndex(current), next), std::memory_order_seq_cst,
                                            std::memory_order_relaxed)) {
    }
    return RING_OK;
}

uint32_t CRingBuffer::ReadFrame(uint8_t* head, uint32_t headLen, void* body, uint32_t bodyCap, uint32_t maxLen) {
    CAutoCriticalSection reader(&m_readLock);
    if (!m_storage)
        return 0;
    const uint64_t indexes = m_indexes.load(std::memory_order_acquire);
    const uint32_t used = Used(indexes);
    // A header announcing more than is stored never moves the read index past the write index.
    const uint32_t n = std::min(Peek(indexes), used);
    if (n == 0)
        return 0;
    const uint32_t at = ReadIndex(indexes);
    CopyOut(at, head, std::min(n, headLen));
    if (n > headLen && n <= maxLen)
        CopyOut(Advance(at, headLen), static_cast<uint8_t*>(body), std::min(n - headLen, bodyCap));
    // Only this reader moves the read index; the writer may move the write index meanwhile.
    const uint32_t next = Advance(at, n);
    uint64_t current = m_indexes.load(std::memory_order_relaxed);
    while (!m_indexes.compare_exchange_weak(current, Pack(next, WriteIndex(current)), std::memory_order_release,
                                            std::memory_order_relaxed)) {
    }
    return n;
}

uint16_t CRingBuffer::Read(void* dst, uint32_t* len) {
    const uint32_t n = ReadFrame(static_cast<uint8_t*>(dst), *len, nullptr, 0, 0);
    const uint16_t result = n > *len ? RING_TRUNCATED : RING_OK;
    *len = std::min(n, *len);
    return result;
}

void CRingBuffer::Clear() {
    CAutoCriticalSection writer(&m_writeLock);
    CAutoCriticalSection reader(&m_readLock);
    m_indexes.store(0, std::memory_order_release);
}

uint32_t CRingBuffer::PeekMsgLen() {
    CAutoCriticalSection reader(&m_readLock);
    return m_storage ? Peek(m_indexes.load(std::memory_order_acquire)) : 0;
}

bool CRingBuffer::IsEmpty() {
    return Used(m_indexes.load()) == 0;
}

bool CRingBuffer::IsFull() {
    return GetFreeSize() == 0;
}

uint32_t CRingBuffer::GetUsedSize() {
    return m_capacity == 0 ? 0 : Used(m_indexes.load(std::memory_order_acquire));
}

uint32_t CRingBuffer::GetFreeSize() {
    return m_capacity == 0 ? 0 : m_capacity - Used(m_indexes.load(std::memory_order_acquire)) - 1;
}
