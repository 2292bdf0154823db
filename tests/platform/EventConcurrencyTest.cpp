/*
 * Tests Event's auto-reset and manual-reset signalling, its timeouts, and what one Set does when
 * other threads are waiting or racing, plus a check of the seconds clocks. Single-thread cases use
 * Wait(0) as a poll that does not block. Threaded cases start waiters or setters that share the
 * Event by reference and join them before asserting, so every count is final when it is read.
 */
#include "platform/Clock.h"
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using platform::Event;
using platform::WaitResult;

namespace {
// Whole milliseconds elapsed on the monotonic clock since the given time point, truncated toward
// zero.
long long ElapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}
}  // namespace

TEST(Event, AutoResetConsumesOneSet) {
    Event ev(Event::Mode::AutoReset);
    ev.Set();
    // The first zero-timeout wait takes the only Set, so the second finds the event clear.
    EXPECT_EQ(ev.Wait(0), WaitResult::Signalled);
    EXPECT_EQ(ev.Wait(0), WaitResult::Timeout);
}

TEST(Event, ManualResetStaysSetUntilReset) {
    Event ev(Event::Mode::ManualReset);
    ev.Set();
    EXPECT_EQ(ev.Wait(0), WaitResult::Signalled);
    // A manual-reset event is not cleared by a successful wait, so even a second wait with a
    // timeout returns at once.
    EXPECT_EQ(ev.Wait(10), WaitResult::Signalled);
    ev.Reset();
    EXPECT_EQ(ev.Wait(0), WaitResult::Timeout);
}

// The second constructor argument starts the event set, and one wait on an auto-reset event clears
// it, as IsSet shows.
TEST(Event, InitiallySet) {
    Event ev(Event::Mode::AutoReset, true);
    EXPECT_TRUE(ev.IsSet());
    EXPECT_EQ(ev.Wait(0), WaitResult::Signalled);
    EXPECT_FALSE(ev.IsSet());
}

TEST(Event, TimeoutEndsNearItsLimit) {
    Event ev;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ev.Wait(50), WaitResult::Timeout);
    long long ms = ElapsedMs(start);
    // The lower bound catches a wait that returns early; the wide upper bound only catches a wait
    // that ignores its limit.
    EXPECT_GE(ms, 50);
    EXPECT_LT(ms, 2000);
}

// A timeout of -1 waits with no limit, so this wait can only return once the other thread calls
// Set about 30 ms later.
TEST(Event, NegativeTimeoutWaitsUntilSet) {
    Event ev;
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ev.Set();
    });
    EXPECT_EQ(ev.Wait(-1), WaitResult::Signalled);
    setter.join();
}

// Set may come before some waiters have started waiting; a manual-reset event stays set, so late
// waiters still see it and all four count.
TEST(Event, ManualResetReleasesEveryWaiter) {
    Event ev(Event::Mode::ManualReset);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (ev.Wait(5000) == WaitResult::Signalled)
                ++woken;
        });
    ev.Set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 4);
}

// Each Set releases at most one waiter of an auto-reset event; none is lost or counted twice.
TEST(Event, ConcurrentSetAndWait) {
    Event ev(Event::Mode::AutoReset);
    constexpr int kRounds = 2000;
    std::atomic<int> consumed{0};
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        // The waiter keeps going after done while IsSet is still true, so a Set made just before
        // done is still consumed and counted.
        while (!done.load() || ev.IsSet()) {
            if (ev.Wait(5) == WaitResult::Signalled)
                ++consumed;
        }
    });
    // The setter yields until the event reads clear before the next Set, so two Sets never merge
    // into one signal and the count must equal kRounds.
    for (int i = 0; i < kRounds; ++i) {
        ev.Set();
        while (ev.IsSet()) std::this_thread::yield();
    }
    done = true;
    waiter.join();
    EXPECT_EQ(consumed.load(), kRounds);
}

// The fake clock changes only through Advance (adds) and Set (replaces); for the real clock only
// ordering is checked, since its value is unknown.
TEST(FakeSecondsClock, MovesOnlyWhenTold) {
    platform::FakeSecondsClock clock(100);
    EXPECT_EQ(clock.Now(), 100u);
    clock.Advance(15);
    EXPECT_EQ(clock.Now(), 115u);
    clock.Set(3);
    EXPECT_EQ(clock.Now(), 3u);
    const platform::SecondsClock& real = platform::DefaultSecondsClock();
    EXPECT_LE(real.Now(), real.Now());
}
