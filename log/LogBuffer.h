#pragma once
// Lines waiting for the log's writer thread: a byte ring of whole lines and the event that wakes the
// writer.
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Lock.h"

#include <cstdint>
#include <memory>

class CLogBuffer {
public:
    static constexpr uint32_t kCapacity = 0x100000;
    // Buffered bytes that wake a waiting writer at once.
    static constexpr uint32_t kWakeBytes = 204800;
    static constexpr long long kWaitStepMs = 1000;
    static constexpr uint64_t kMaxIdleSeconds = 5;

    explicit CLogBuffer(uint32_t capacity = kCapacity, long long waitStepMs = kWaitStepMs,
                        uint64_t maxIdleSeconds = kMaxIdleSeconds,
                        const platform::SecondsClock& clock = platform::DefaultSecondsClock());
    CLogBuffer(const CLogBuffer&) = delete;
    CLogBuffer& operator=(const CLogBuffer&) = delete;

    // 0 stored; 1 no room (nothing stored).
    uint16_t Put(const char* line, uint16_t length);

    // Takes at most *length - 1 bytes of whole lines into chunk, zero-terminated; *length becomes the
    // bytes taken. An empty buffer is waited on, in steps, until the wake event is set or the last
    // take is maxIdleSeconds old; lines that arrive meanwhile end the wait only by filling the buffer
    // to kWakeBytes.
    void Get(char* chunk, uint32_t* length);
    // As Get, without waiting.
    void Take(char* chunk, uint32_t* length);
    // Ends a waiting Get.
    void Wake() { m_putEvent.Set(); }

private:
    uint32_t UsedLocked() const;

    const uint32_t m_capacity;
    uint32_t m_read = 0;
    uint32_t m_write = 0;
    std::unique_ptr<char[]> m_storage;
    CLock_CS m_lock;
    platform::Event m_putEvent{platform::Event::Mode::AutoReset};
    const long long m_waitStepMs;
    const uint64_t m_maxIdleSeconds;
    const platform::SecondsClock& m_clock;
    uint64_t m_lastTake;  // touched by the writer thread only
};
