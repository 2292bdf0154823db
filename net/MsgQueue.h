#pragma once
// Receive queue of one connection: complete frames waiting for the user's receive thread.
// One reader per queue; any number of writers. A reader that finds the queue empty sleeps until a
// writer signals; a reader that keeps up never makes a writer enter the kernel.
#include <atomic>
#include <cstdint>
#include <memory>

#include "net/OrvNet.h"
#include "net/RingBuffer.h"
#include "platform/Lock.h"

// Capacity of a connection's queue: 200 frames of the longest size, plus the byte that stays free.
constexpr uint32_t COMM_RECV_QUEUE_SIZE = 200u * COMM_MAX_MSG_LEN + 1u;

class CMsgQueue {
public:
    CMsgQueue() = default;
    CMsgQueue(const CMsgQueue&) = delete;
    CMsgQueue& operator=(const CMsgQueue&) = delete;

    bool Init(uint32_t capacity);

    // Stores one frame and wakes a waiting reader.
    bool PutMessage(const void* frame, uint32_t length);
    // Stores one frame without waking the reader: a writer that stores several in a row wakes
    // it once, with Signal, after the last.
    bool StoreMessage(const void* frame, uint32_t length);
    void Signal();
    // *length: capacity of buf on entry, bytes copied on return. timeoutMs < 0 waits without end.
    // Results: 0 (COMM_OK), 703 nothing arrived in time, 704 the queue has no ring or was
    // discarded while waiting.
    uint16_t ReadMessage(void* buf, uint32_t* length, int32_t timeoutMs);
    // The same for a reader that found the queue at the given generation: once the queue has been
    // discarded since, its frames belong to another connection and the reader gets 704.
    uint16_t ReadMessage(void* buf, uint32_t* length, int32_t timeoutMs, uint32_t generation);
    // The same, taking the frame apart: its header into head (COMM_MSG_HEAD_LEN bytes) and at most
    // bodyCap bytes of its body into body, so the body is copied once. *frameLen is the frame's
    // whole length; a frame shorter than a header or longer than COMM_MAX_MSG_LEN leaves body as
    // it was.
    uint16_t ReadFrame(uint8_t* head, void* body, uint32_t bodyCap, uint32_t* frameLen, int32_t timeoutMs,
                       uint32_t generation);
    // Counts the discards; a reader notes it together with finding the connection.
    uint32_t Generation() const { return m_discards.load(); }
    // Drops every queued frame and wakes a waiting reader, which gets 704: the connection is gone.
    void Discard();

    CRingBuffer* GetRing() { return m_ring.get(); }

private:
    // Waits until the ring holds a frame: 0, 703 or 704 as for ReadMessage.
    uint16_t WaitForFrame(int32_t timeoutMs, uint32_t generation);

    // The put event: a reader that finds the ring empty counts itself in m_waiters and sleeps
    // until m_putCount moves; a writer moves it, and wakes the reader, only when one is counted,
    // so a reader that keeps up costs the writer nothing but a look at the count.
    std::atomic<uint32_t> m_putCount{0};
    std::atomic<int> m_waiters{0};
    std::unique_ptr<CRingBuffer> m_ring;
    // Orders a discard against the reader's check-and-take.
    CLock_CS m_discardLock;
    std::atomic<uint32_t> m_discards{0};
};
