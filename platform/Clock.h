#pragma once
// Monotonic clock in whole seconds; components that measure idle time take one so tests can drive time.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

class SecondsClock {
public:
    virtual ~SecondsClock() = default;
    virtual uint64_t Now() const = 0;
};

// The steady clock of the process.
class SteadySecondsClock final : public SecondsClock {
public:
    uint64_t Now() const override;
};

const SecondsClock& DefaultSecondsClock();

// Lets the kernel end the calling thread's timed sleeps up to `slack` late, so that the sleeps of
// many threads with the same period share one timer interrupt. Applies to the calling thread only.
void SetTimerSlack(std::chrono::microseconds slack);

// A clock that moves only when told to.
class FakeSecondsClock final : public SecondsClock {
public:
    explicit FakeSecondsClock(uint64_t start = 0) : m_now(start) {}
    uint64_t Now() const override { return m_now.load(); }
    void Set(uint64_t seconds) { m_now.store(seconds); }
    void Advance(uint64_t seconds) { m_now.fetch_add(seconds); }

private:
    std::atomic<uint64_t> m_now;
};

}  // namespace platform
