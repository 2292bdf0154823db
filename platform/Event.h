#pragma once
// Waitable event: auto-reset (one waiter consumes one Set) or manual-reset (stays set until Reset).
#include <condition_variable>
#include <mutex>

namespace platform {

enum class WaitResult { Signalled, Timeout, Failed };

class Event {
public:
    enum class Mode { AutoReset, ManualReset };

    explicit Event(Mode mode = Mode::AutoReset, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // timeoutMs < 0 waits for ever; 0 only tests the state.
    WaitResult Wait(long long timeoutMs);
    bool IsSet() const;

private:
    const Mode m_mode;
    bool m_set;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
};

}  // namespace platform
