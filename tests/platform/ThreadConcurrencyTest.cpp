/*
 * Tests CWin32Thread's start, exit code, argument passing, stop action and join, and checks that
 * CLock_CS can be re-entered by its owner and excludes other threads. The thread functions report
 * through globals, so each test resets the globals it reads before starting a thread. Init sets
 * the function, its argument and an optional stop action; Start runs the function on a named
 * thread, and Join waits for it to end.
 */
#include "platform/Lock.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {
// Counts runs of CountRun across threads, so it is atomic.
std::atomic<int> g_runs{0};
// Counts every run, and also bumps the caller's counter when an argument is passed.
void CountRun(void* arg) {
    ++g_runs;
    if (arg)
        static_cast<std::atomic<int>*>(arg)->fetch_add(1);
}
bool g_stopResult = false;
int g_stopCalls = 0;
// Counts its calls and returns whatever g_stopResult holds at that moment.
bool StopAction() {
    ++g_stopCalls;
    return g_stopResult;
}
}  // namespace

// One row of the trampoline table: the function to run, the expected exit code and how many times
// CountRun must run.
struct ThreadCase {
    const char* what;
    ThreadFunc func;
    uint32_t exitCode;
    int runs;
};

TEST(CWin32Thread, TrampolineResults) {
    const ThreadCase cases[] = {
        {"with function", CountRun, 0, 1},
        {"without function", nullptr, 1, 0},
    };
    for (const ThreadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for each row, since CountRun adds to the same global every time.
        g_runs = 0;
        CWin32Thread t;
        ASSERT_TRUE(t.Init(c.func, nullptr, nullptr));
        ASSERT_TRUE(t.Start("TestThread"));
        t.Join();
        // With a function the thread exits with 0; with none it exits with 1 and nothing runs.
        EXPECT_EQ(t.ExitCode(), c.exitCode);
        EXPECT_EQ(g_runs.load(), c.runs);
    }
}

TEST(CWin32Thread, PassesItsArgument) {
    std::atomic<int> counter{0};
    CWin32Thread t;
    t.Init(CountRun, &counter, nullptr);
    ASSERT_TRUE(t.Start("ArgThread"));
    t.Join();
    EXPECT_EQ(counter.load(), 1);
}

// Stop never starts the thread; it only calls the stop action and returns its result, or false
// when there is none.
TEST(CWin32Thread, StopRunsTheStopActionOnly) {
    CWin32Thread none;
    none.Init(CountRun, nullptr, nullptr);
    EXPECT_FALSE(none.Stop());

    g_stopCalls = 0;
    CWin32Thread with;
    with.Init(CountRun, nullptr, StopAction);
    g_stopResult = true;
    EXPECT_TRUE(with.Stop());
    g_stopResult = false;
    EXPECT_FALSE(with.Stop());
    // Each Stop calls the action once, so two Stops make two calls.
    EXPECT_EQ(g_stopCalls, 2);
}

// Join must return at once both for a thread that was never started and for one that has already
// been joined.
TEST(CWin32Thread, JoinReturnsAtOnceWhenEndedOrNeverStarted) {
    CWin32Thread never;
    never.Join();  // must not block

    CWin32Thread t;
    t.Init(CountRun, nullptr, nullptr);
    ASSERT_TRUE(t.Start("Ended"));
    t.Join();
    t.Join();  // second join on an ended thread
    SUCCEED();
}

namespace {
std::atomic<bool> g_release{false};
void WaitForRelease(void*) {
    while (!g_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
}  // namespace

TEST(CWin32Thread, DestroyingARunningThreadLeavesTheProcessAlive) {
    g_release = false;
    {
        CWin32Thread t;
        t.Init(WaitForRelease, nullptr, nullptr);
        ASSERT_TRUE(t.Start("Running"));
    }
    // Releasing the flag lets the orphaned thread finish; the sleep gives it time to leave before
    // the test ends.
    g_release = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SUCCEED();
}

// CLock_CS is recursive: the owning thread can take it a second time without blocking.
TEST(CLock_CS, OwnerMayEnterAgain) {
    CLock_CS lock;
    CAutoCriticalSection outer(&lock);
    CAutoCriticalSection inner(&lock);  // would deadlock on a plain mutex
    SUCCEED();
}

TEST(CLock_CS, GuardsAgainstOtherThreads) {
    CLock_CS lock;
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            CAutoCriticalSection guard(&lock);
            ++counter;
        }
    };
    std::thread a(work), b(work), c(work);
    a.join();
    b.join();
    c.join();
    // Three threads each add 20000 under the lock, so any lost update would show as less than
    // 60000.
    EXPECT_EQ(counter, 60000);
}
