#include "net/MsgQueue.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <new>

#include "log/WriteLog.h"

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the kernel waits on the word itself");

// Sleeps while *word holds expected, at most waitNs nanoseconds (negative: without end); a wake
// for the word, a change of it before the sleep, a signal or the time ends the sleep.
void WaitWhileEqual(std::atomic<uint32_t>* word, uint32_t expected, int64_t waitNs) {
    timespec timeout{};
    if (waitNs >= 0) {
        timeout.tv_sec = static_cast<time_t>(waitNs / 1000000000);
        timeout.tv_nsec = static_cast<long>(waitNs % 1000000000);
    }
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected,
            waitNs >= 0 ? &timeout : nullptr, nullptr, 0);
}

void WakeAll(std::atomic<uint32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

}  // namespace

bool CMsgQueue::Init(uint32_t capacity) {
    std::unique_ptr<CRingBuffer> ring(new (std::nothrow) CRingBuffer);
    if (!ring || !ring->Init(capacity))
        return false;
    m_ring = std::move(ring);
    return true;
}

bool CMsgQueue::PutMessage(const void* frame, uint32_t length) {
    if (!StoreMessage(frame, length))
        return false;
    Signal();
    return true;
}

bool CMsgQueue::StoreMessage(const void* frame, uint32_t length) {
    if (!m_ring)
        return false;
    const uint16_t result = m_ring->Write(frame, length);
    if (result != CRingBuffer::RING_OK) {
        WriteLog(3, "PutMessage failed, errno=%d", result);
        return false;
    }
    return true;
}

void CMsgQueue::Signal() {
    // The ring's write index moved in a sequentially consistent step before this look, and a
    // reader counts itself in one before it looks at the ring: one of the two sees the other.
    if (m_waiters.load() == 0)
        return;  // no reader sleeps, or it will see the frame before it does
    m_putCount.fetch_add(1);
    WakeAll(&m_putCount);
}

uint16_t CMsgQueue::ReadMessage(void* buf, uint32_t* length, int32_t timeoutMs) {
    return ReadMessage(buf, length, timeoutMs, m_discards.load());
}

uint16_t CMsgQueue::WaitForFrame(int32_t timeoutMs, uint32_t generation) {
    if (!m_ring)
        return COMM_ERR_WAIT;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        if (!m_ring->IsEmpty())
            return COMM_OK;
        if (m_discards.load() != generation)
            return COMM_ERR_WAIT;
        // Counted before the ring is looked at again: a writer that stores a frame after this look
        // sees the count and moves m_putCount.
        const uint32_t count = m_putCount.load();
        m_waiters.fetch_add(1);
        int64_t waitNs = -1;
        if (timeoutMs >= 0)
            waitNs = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now())
                         .count();
        if (m_ring->IsEmpty() && m_discards.load() == generation && waitNs != 0)
            WaitWhileEqual(&m_putCount, count, std::max<int64_t>(waitNs, 0));
        m_waiters.fetch_sub(1);
        if (m_ring->IsEmpty() && timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline)
            return COMM_ERR_TIMEOUT;
    }
}

uint16_t CMsgQueue::ReadMessage(void* buf, uint32_t* length, int32_t timeoutMs, uint32_t generation) {
    uint16_t result = WaitForFrame(timeoutMs, generation);
    if (result != COMM_OK)
        return result;
    {
        CAutoCriticalSection guard(&m_discardLock);
        if (m_discards.load() != generation)
            return COMM_ERR_WAIT;
        result = m_ring->Read(buf, length);
    }
    if (result != CRingBuffer::RING_OK)
        WriteLog(1, "Read failed, errno=%d", result);
    return COMM_OK;
}

uint16_t CMsgQueue::ReadFrame(uint8_t* head, void* body, uint32_t bodyCap, uint32_t* frameLen, int32_t timeoutMs,
                              uint32_t generation) {
    const uint16_t result = WaitForFrame(timeoutMs, generation);
    if (result != COMM_OK)
        return result;
    CAutoCriticalSection guard(&m_discardLock);
    if (m_discards.load() != generation)
        return COMM_ERR_WAIT;
    *frameLen = m_ring->ReadFrame(head, COMM_MSG_HEAD_LEN, body, bodyCap, COMM_MAX_MSG_LEN);
    return COMM_OK;
}

void CMsgQueue::Discard() {
    if (!m_ring)
        return;
    {
        CAutoCriticalSection guard(&m_discardLock);
        m_discards.fetch_add(1);
        m_ring->Clear();
    }
    m_putCount.fetch_add(1);
    WakeAll(&m_putCount);
}
