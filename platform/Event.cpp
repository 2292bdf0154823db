/*
 * Keeps the event's state in one flag guarded by a mutex, with a condition variable for waiters.
 * Set raises the flag and wakes them, Reset lowers it, and Wait blocks until the flag is raised.
 */
#include "platform/Event.h"

#include <chrono>

namespace platform {

Event::Event(Mode mode, bool initiallySet) : m_mode(mode), m_set(initiallySet) {}

void Event::Set() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_set = true;
    }
    // The mutex is released before notifying. A manual-reset event lets every waiter through, so
    // all are woken. An auto-reset event is consumed by one waiter, so waking one is enough.
    if (m_mode == Mode::ManualReset)
        m_cond.notify_all();
    else
        m_cond.notify_one();
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = false;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
}

WaitResult Event::Wait(long long timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto ready = [this] { return m_set; };
    if (timeoutMs < 0) {
        m_cond.wait(lock, ready);
    } else if (timeoutMs == 0) {
        // A poll of the state: no timed wait on the condition.
        if (!m_set)
            return WaitResult::Timeout;
    } else if (!m_cond.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs),
                                  ready)) {
        return WaitResult::Timeout;
    }
    // The flag is cleared under the lock, so only the first waiter to return consumes an
    // auto-reset Set. A successful poll with timeout 0 consumes it too.
    if (m_mode == Mode::AutoReset)
        m_set = false;
    return WaitResult::Signalled;
}

}  // namespace platform
