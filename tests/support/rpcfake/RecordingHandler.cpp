/*
 * Keeps the handler's shared state behind one mutex. The setters and Calls lock it briefly, and
 * WaitForCalls sleeps on the condition variable. Store is reached by every service method: it
 * records the call, copies the throw mode, text and result under the lock, wakes any waiters, and
 * then throws or returns.
 */
#include "tests/support/rpcfake/RecordingHandler.h"

#include <chrono>
#include <stdexcept>
#include <utility>

namespace rpcfake {

void RecordingHandler::SetResult(int32_t value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_result = value;
}

void RecordingHandler::SetThrow(Throw what, const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_throw = what;
    m_throwText = text;
}

std::vector<std::string> RecordingHandler::Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

bool RecordingHandler::WaitForCalls(std::size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is checked again on each wake, so spurious wake-ups do not matter and calls
    // recorded before the wait count at once. It returns false only when fewer than n calls exist
    // when the time runs out.
    return m_recorded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_calls.size() >= n; });
}

int32_t RecordingHandler::Store(std::string call) {
    Throw what;
    std::string text;
    int32_t result;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(call));
        what = m_throw;
        text = m_throwText;
        result = m_result;
    }
    // Notifying after the lock is released lets a woken waiter take the mutex at once.
    m_recorded.notify_all();
    // The throw comes after recording and notifying, so a failing call still shows in Calls and
    // still satisfies WaitForCalls.
    switch (what) {
    case Throw::StdException:
        throw std::runtime_error(text);
    case Throw::NonStdException:
        throw NonStdError{};
    case Throw::Nothing:
        break;
    }
    return result;
}

}  // namespace rpcfake
