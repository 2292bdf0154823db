/*
 * Passes lines from any writing thread to the one reader thread through a ring of bytes guarded by
 * m_lock. Put copies a line in, wrapping at the end of storage, and sets the event once enough
 * bytes wait. Get waits on that event only while the ring is empty, then calls Take, which copies
 * out whole lines up to the reader's limit.
 */
#include "log/LogBuffer.h"

#include <cstring>

CLogBuffer::CLogBuffer(uint32_t capacity, long long waitStepMs, uint64_t maxIdleSeconds,
                       const platform::SecondsClock& clock)
    : m_capacity(capacity),
      m_storage(new char[capacity]),
      m_waitStepMs(waitStepMs),
      m_maxIdleSeconds(maxIdleSeconds),
      m_clock(clock),
      m_lastTake(clock.Now()) {}

uint32_t CLogBuffer::UsedLocked() const {
    // Capacity 16, read 12 and write 3 give 16 - 12 + 3 = 7 bytes in use.
    return m_write >= m_read ? m_write - m_read : m_capacity - m_read + m_write;
}

uint16_t CLogBuffer::Put(const char* line, uint16_t length) {
    CAutoCriticalSection guard(&m_lock);
    // One byte always stays free, so a full ring differs from an empty one.
    if (m_capacity - 1 - UsedLocked() < length)
        return 1;
    uint32_t first = length;
    if (first > m_capacity - m_write)
        first = m_capacity - m_write;
    memcpy(m_storage.get() + m_write, line, first);
    memcpy(m_storage.get(), line + first, length - first);
    m_write = (m_write + length) % m_capacity;
    if (UsedLocked() >= kWakeBytes)
        m_putEvent.Set();
    return 0;
}

void CLogBuffer::Get(char* chunk, uint32_t* length) {
    bool empty;
    {
        CAutoCriticalSection guard(&m_lock);
        empty = UsedLocked() == 0;
    }
    if (empty) {
        // Each timed-out step checks the idle time; with 1000 ms steps and 5 s idle, a wait that
        // starts 10 s after the last take ends after one step when no event comes.
        while (m_putEvent.Wait(m_waitStepMs) == platform::WaitResult::Timeout) {
            if (m_clock.Now() - m_lastTake >= m_maxIdleSeconds)
                break;
        }
    }
    m_lastTake = m_clock.Now();
    Take(chunk, length);
}

void CLogBuffer::Take(char* chunk, uint32_t* length) {
    if (*length < 2) {
        if (*length == 1)
            chunk[0] = '\0';
        *length = 0;
        return;
    }
    CAutoCriticalSection guard(&m_lock);
    const uint32_t limit = *length - 1;
    const uint32_t used = UsedLocked();
    uint32_t n = used;
    if (used >= limit) {
        // Whole lines that stay below the limit; the limit itself when not even one line fits.
        n = limit;
        // With *length 10 the limit is 9; the scan looks at ring bytes 7 down to 0 from m_read and
        // stops at the first newline it finds, so a newline at byte 4 gives n = 5.
        for (uint32_t i = limit - 1; i > 0; --i) {
            if (m_storage[(m_read + i - 1) % m_capacity] == '\n') {
                n = i;
                break;
            }
        }
    }
    uint32_t first = n;
    if (first > m_capacity - m_read)
        first = m_capacity - m_read;
    memcpy(chunk, m_storage.get() + m_read, first);
    memcpy(chunk + first, m_storage.get(), n - first);
    chunk[n] = '\0';
    m_read = (m_read + n) % m_capacity;
    *length = n;
}
