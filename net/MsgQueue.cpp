#include "net/MsgQueue.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>

#include "log/WriteLog.h"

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
    m_putEvent.Set();
}

uint16_t CMsgQueue::ReadMessage(void* buf, uint32_t* length, int32_t timeoutMs) {
    return ReadMessage(buf, length, timeoutMs, m_discards.load());
}

uint16_t CMsgQueue::WaitForFrame(int32_t timeoutMs, uint32_t generation) {
    // Signals of frames already taken must not count.
    m_putEvent.Reset();
    if (!m_ring)
        return COMM_ERR_WAIT;
    // The signal of a frame taken before the reset above can still arrive: an empty ring after
    // the wait means waiting on for the rest of the time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    while (m_ring->IsEmpty()) {
        if (m_discards.load() != generation)
            return COMM_ERR_WAIT;
        long long waitMs = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            waitMs = std::max<long long>(left.count(), 0);
        }
        const platform::WaitResult waited = m_putEvent.Wait(waitMs);
        if (waited == platform::WaitResult::Timeout)
            return COMM_ERR_TIMEOUT;
        if (waited != platform::WaitResult::Signalled) {
            WriteLog(1, "WaitForMultipleObjects failed, errno:%d", errno);
            return COMM_ERR_WAIT;
        }
    }
    return COMM_OK;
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
    m_putEvent.Set();
}
