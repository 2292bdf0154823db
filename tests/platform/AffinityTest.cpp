// Processor affinity: what is refused, and that every thread of the process is bound.
#include "platform/Affinity.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

// The lowest and a processor outside the set the process may use (or -1).
void AllowedRange(int& lowest, int& outside) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    lowest = outside = -1;
    for (int cpu = 0; cpu < 32; ++cpu) {
        if (CPU_ISSET(cpu, &set) && lowest < 0)
            lowest = cpu;
        if (!CPU_ISSET(cpu, &set) && outside < 0)
            outside = cpu;
    }
}

}  // namespace

TEST(Affinity, ZeroAndProcessorsOutsideTheAllowedSetAreRefused) {
    int lowest = -1;
    int outside = -1;
    AllowedRange(lowest, outside);
    EXPECT_GE(platform::ProcessorCount(), 1u);
    EXPECT_FALSE(platform::SetProcessAffinityMask(0));
    if (outside >= 0) {
        EXPECT_FALSE(platform::SetProcessAffinityMask(uint32_t{1} << outside));
    }
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_GT(CPU_COUNT(&set), 0);
    if (outside >= 0) {
        EXPECT_FALSE(CPU_ISSET(outside, &set));
    }
}

TEST(Affinity, EveryThreadOfTheProcessIsBound) {
    int lowest = -1;
    int outside = -1;
    AllowedRange(lowest, outside);
    ASSERT_GE(lowest, 0);

    std::atomic<pid_t> otherId{0};
    std::atomic<bool> done{false};
    std::thread other([&] {
        otherId = gettid();
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (otherId == 0)
        std::this_thread::yield();

    ASSERT_TRUE(platform::SetProcessAffinityMask(uint32_t{1} << lowest));
    for (const pid_t id : {static_cast<pid_t>(gettid()), otherId.load()}) {
        cpu_set_t set;
        ASSERT_EQ(sched_getaffinity(id, sizeof set, &set), 0);
        EXPECT_EQ(CPU_COUNT(&set), 1);
        EXPECT_TRUE(CPU_ISSET(lowest, &set));
    }
    done = true;
    other.join();

    // A later call may widen the set again up to what the process was first allowed.
    if (lowest == 0 && (outside < 0 || outside > 1)) {
        EXPECT_TRUE(platform::SetProcessAffinityMask(0x3));
    }
}
