/*
 * Tests each thread's alternate signal stack and the stack bounds reported by CurrentStackBounds,
 * from inside threads started with pthread_create and on the main thread. Look runs on the thread
 * being checked and stores what it sees in a Seen, which the test reads after pthread_join. Faults
 * and Mapped decide through FindMapping whether an address can be touched, so guard pages and
 * freed stacks can be detected without touching them.
 */
#include "platform/ThreadStacks.h"

#include "platform/ProcessInfo.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>

namespace {

// What a thread saw of its own stacks.
struct Seen {
    stack_t alt{};
    bool guardBelowAlt = false;  // the page below the alternate stack faults when touched
    platform::StackBounds bounds;
    uint64_t frame = 0;
    bool guardBelowStack = false;  // the bytes right below the stack's low end fault when touched
};

// An address faults if no mapping holds it or its mapping is neither readable nor writable, as a
// guard page is.
bool Faults(uint64_t address) {
    platform::MapEntry mapping;
    return !platform::FindMapping(address, &mapping) || (!mapping.readable && !mapping.writable);
}

bool Mapped(uint64_t address) {
    platform::MapEntry mapping;
    return platform::FindMapping(address, &mapping);
}

// Must run on the thread being checked: sigaltstack and CurrentStackBounds both describe the
// calling thread.
void Look(Seen* seen) {
    sigaltstack(nullptr, &seen->alt);
    seen->guardBelowAlt = Faults(reinterpret_cast<uint64_t>(seen->alt.ss_sp) - 1);
    seen->bounds = platform::CurrentStackBounds();
    seen->frame = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
    // A low bound of 0 means the bounds are unknown, so there is no guard below to check.
    seen->guardBelowStack = seen->bounds.low != 0 && Faults(seen->bounds.low - 1);
}

// Each thread must get an alternate stack of its own that is freed when it ends, whether it
// returns, calls pthread_exit or is cancelled.
TEST(ThreadStacksTest, AThreadHasItsOwnAltStackWhileItRunsFreedHoweverItEnds) {
    struct {
        const char* how;
        void* (*routine)(void*);
        bool cancel;
    } cases[] = {
        {"return", [](void* seen) -> void* {
             Look(static_cast<Seen*>(seen));
             return nullptr;
         }, false},
        {"pthread_exit", [](void* seen) -> void* {
             Look(static_cast<Seen*>(seen));
             pthread_exit(nullptr);
         }, false},
        {"cancellation", [](void* seen) -> void* {
             int state;
             // Cancellation is off during Look so the request, already pending, cannot end the
             // thread before what it saw is recorded.
             pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
             Look(static_cast<Seen*>(seen));
             pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &state);
             // pause is a cancellation point, so the pending request ends the thread here.
             for (;;)
                 pause();  // where the request, made at the start, takes effect
         }, true},
    };
    stack_t mine{};
    ASSERT_EQ(sigaltstack(nullptr, &mine), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Seen seen;
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, nullptr, c.routine, &seen), 0);
        // The cancel request is made right after the thread is created, possibly before it runs;
        // it stays pending until cancellation is enabled.
        if (c.cancel)
            pthread_cancel(thread);
        ASSERT_EQ(pthread_join(thread, nullptr), 0);

        // ss_flags of 0 means the alternate stack was installed and not in use while Look ran.
        EXPECT_EQ(seen.alt.ss_flags, 0);
        EXPECT_GE(seen.alt.ss_size, platform::kAltStackSize);
        EXPECT_NE(seen.alt.ss_sp, mine.ss_sp);
        EXPECT_TRUE(seen.guardBelowAlt);
        // After the join the alternate stack's start address is no longer mapped at all.
        EXPECT_FALSE(Mapped(reinterpret_cast<uint64_t>(seen.alt.ss_sp))) << "freed when the thread ended";
        EXPECT_LE(seen.bounds.low, seen.frame);
        EXPECT_LT(seen.frame, seen.bounds.high);
        EXPECT_GT(seen.bounds.guard, 0u);
        EXPECT_TRUE(seen.guardBelowStack);
    }
}

// Given a 1 MiB stack with a 64 KiB guard, the reported span lies between 1 MiB minus the guard
// and 1 MiB, and the guard size is reported exactly.
TEST(ThreadStacksTest, BoundsAreThoseTheThreadWasStartedWith) {
    constexpr size_t kSize = 1024 * 1024;
    constexpr size_t kGuard = 16 * 4096;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kSize);
    pthread_attr_setguardsize(&attr, kGuard);
    Seen seen;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, [](void* p) -> void* {
        Look(static_cast<Seen*>(p));
        return nullptr;
    }, &seen), 0);
    pthread_attr_destroy(&attr);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);

    EXPECT_GE(seen.bounds.high - seen.bounds.low, kSize - kGuard);
    EXPECT_LE(seen.bounds.high - seen.bounds.low, kSize);
    EXPECT_EQ(seen.bounds.guard, kGuard);
    EXPECT_TRUE(seen.guardBelowStack);
    EXPECT_LE(seen.bounds.low, seen.frame);
    EXPECT_LT(seen.frame, seen.bounds.high);
}

TEST(ThreadStacksTest, TheMainThreadHasItsAltStackFromTheStartAndGrowsAsFarAsTheLimit) {
    // Thread id equals process id only on the main thread, so this proves Look runs there.
    ASSERT_EQ(gettid(), getpid());
    Seen seen;
    Look(&seen);
    EXPECT_EQ(seen.alt.ss_flags, 0);
    EXPECT_GE(seen.alt.ss_size, platform::kAltStackSize);

    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &limit), 0);
    // With an unlimited stack limit the main thread's bounds are not known, and high is left at 0.
    if (limit.rlim_cur == RLIM_INFINITY) {
        EXPECT_EQ(seen.bounds.high, 0u) << "no limit: the bounds stay unknown";
        return;
    }
    platform::MapEntry stack;
    ASSERT_TRUE(platform::FindMapping(seen.frame, &stack));
    EXPECT_EQ(seen.bounds.high, stack.end);
    // The span equals the limit rounded down to whole pages: a limit of 8388708 bytes with
    // 4096-byte pages gives 8388608.
    EXPECT_EQ(seen.bounds.high - seen.bounds.low, limit.rlim_cur & ~static_cast<uint64_t>(getpagesize() - 1));
    // The main thread's stack reports no guard size.
    EXPECT_EQ(seen.bounds.guard, 0u);
}

}  // namespace
