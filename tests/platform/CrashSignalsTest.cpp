/*
 * Tests the crash-signal layer on several fronts. The first is the pure mapping from signal,
 * si_code, fault address and stack bounds to an exception code, plus the text for those codes. The
 * second is the filter registry and its lock. The third runs in RunInChild children: a real crash
 * must reach the installed filter once, and the process must then die by the original signal.
 * FatalAppExit, the local-time helper across daylight-saving changes, and FixedText formatting are
 * covered too. Filters report through write(2) on stderr or through _exit, and the parent compares
 * exit status and captured stderr.
 */
#include "platform/CrashSignals.h"
#include "platform/SignalSafeText.h"
#include "tests/support/crashtest/CrashTest.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

using crashtest::ChildResult;
using crashtest::RunInChild;

namespace {

// Filters run inside signal handlers, so output goes through write rather than stdio. The empty
// branch only uses the return value.
void Say(const char* text) {
    if (write(STDERR_FILENO, text, strlen(text)) < 0) {
    }
}

// Crashes of each kind, kept out of the optimiser's reach.
volatile int g_zero = 0;
// Because the limit is volatile, the compiler can't bound the recursion. With 1 KiB frames the
// stack runs out long before depth 2^30.
volatile int g_depthLimit = 1 << 30;
volatile int* volatile g_null = nullptr;

// Writing through a volatile null pointer gives a SIGSEGV that can't be optimised away.
__attribute__((noinline)) void NullWrite() { *g_null = 1; }
__attribute__((noinline)) void DivideByZero() { g_zero = 10 / g_zero; }
// ud2 raises SIGILL and int3 raises SIGTRAP on x86.
__attribute__((noinline)) void IllegalInstruction() { asm volatile("ud2"); }
__attribute__((noinline)) void Breakpoint() { asm volatile("int3"); }
// The volatile frame array, plus adding frame[0] after the call, keeps every frame alive, so the
// recursion can't become a loop.
__attribute__((noinline)) int Recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return depth < g_depthLimit ? Recurse(depth + 1) + frame[0] : 0;
}
void Overflow() { g_zero = Recurse(0); }

// Filters that tell the parent what they saw.
int ReportAndReturn(const platform::CrashPointers* p) {
    // Prints the code as 8 hex digits and the signal in decimal, the exact format the death test
    // compares.
    platform::FixedText<128> line;
    line.Add("code ").Hex(p->record->code, 8).Add(" signal ").Decimal(static_cast<uint64_t>(p->record->signal)).Add('\n');
    Say(line.c_str());
    return 0;
}

// Crashes a second time inside the filter, to check that a nested crash ends the process.
int CrashAgain(const platform::CrashPointers*) {
    Say("filter\n");
    NullWrite();
    return 0;
}

int AbortInside(const platform::CrashPointers*) {
    Say("filter\n");
    abort();
}

TEST(CrashSignalsTest, SignalsMapToExceptionCodes) {
    // A fixed stack pointer, so the cases can place fault addresses relative to it.
    const uint64_t sp = 0x7ffd00000000;
    // A thread's 8 MiB stack whose top lies just above sp, with a guard page; one with a guard
    // larger than the reach.
    const platform::StackBounds kStack{sp + 4096 - 8 * 1024 * 1024, sp + 4096, 4096};
    const platform::StackBounds kBigGuard{kStack.low, kStack.high, 4 * platform::kStackOverflowReach};
    struct {
        int signal;
        int code;
        uint64_t fault;
        uint32_t expected;
        // The default, empty bounds mean the stack is unknown. Then a fault is an overflow when it
        // is close to sp: sp - 8 and sp + 4096 count, while sp - kStackOverflowReach does not.
        platform::StackBounds stack{};  // unknown unless given
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0, platform::kAccessViolation},
        {SIGSEGV, SEGV_ACCERR, 0x1000, platform::kAccessViolation},
        {SIGSEGV, SEGV_MAPERR, sp - 8, platform::kStackOverflow},
        {SIGSEGV, SEGV_ACCERR, sp + 4096, platform::kStackOverflow},
        {SIGSEGV, SEGV_MAPERR, sp - platform::kStackOverflowReach, platform::kAccessViolation},
        {SIGSEGV, SI_KERNEL, 0, platform::kAccessViolation},
        {SIGSEGV, SI_USER, sp, platform::kAccessViolation},
        {SIGBUS, BUS_ADRALN, 1, platform::kDatatypeMisalignment},
        {SIGBUS, BUS_ADRERR, 1, platform::kInPageError},
        {SIGBUS, BUS_OBJERR, 1, platform::kInPageError},
        {SIGFPE, FPE_INTDIV, 0, platform::kIntDivideByZero},
        {SIGFPE, FPE_INTOVF, 0, platform::kIntOverflow},
        {SIGFPE, FPE_FLTDIV, 0, platform::kFltDivideByZero},
        {SIGFPE, FPE_FLTOVF, 0, platform::kFltOverflow},
        {SIGFPE, FPE_FLTUND, 0, platform::kFltUnderflow},
        {SIGFPE, FPE_FLTRES, 0, platform::kFltInexactResult},
        {SIGFPE, FPE_FLTINV, 0, platform::kFltInvalidOperation},
        {SIGFPE, FPE_FLTSUB, 0, platform::kArrayBoundsExceeded},
        {SIGFPE, SI_USER, 0, 0xE0000008},
        {SIGILL, ILL_ILLOPN, 0, platform::kIllegalInstruction},
        {SIGILL, ILL_PRVOPC, 0, platform::kPrivInstruction},
        {SIGILL, ILL_PRVREG, 0, platform::kPrivInstruction},
        {SIGTRAP, TRAP_TRACE, 0, platform::kSingleStep},
        {SIGTRAP, TRAP_BRKPT, 0, platform::kBreakpoint},
        {SIGTRAP, SI_KERNEL, 0, platform::kBreakpoint},
        {SIGABRT, SI_TKILL, 0, 0xE0000006},
        // With the crashing thread's stack known, only a fault below it is an overflow: in its
        // guard, or past the guard by a frame of at most the reach.
        {SIGSEGV, SEGV_ACCERR, kStack.low - 8, platform::kStackOverflow, kStack},
        {SIGSEGV, SEGV_ACCERR, kStack.low - kStack.guard, platform::kStackOverflow, kStack},
        {SIGSEGV, SEGV_MAPERR, kStack.low - platform::kStackOverflowReach, platform::kStackOverflow, kStack},
        {SIGSEGV, SEGV_MAPERR, kStack.low - platform::kStackOverflowReach - 1, platform::kAccessViolation, kStack},
        {SIGSEGV, SEGV_MAPERR, kStack.low, platform::kAccessViolation, kStack},
        {SIGSEGV, SEGV_ACCERR, kStack.high + 8, platform::kAccessViolation, kStack},  // within reach of sp, above the stack
        {SIGSEGV, SEGV_MAPERR, 0, platform::kAccessViolation, kStack},
        {SIGSEGV, SI_USER, kStack.low - 8, platform::kAccessViolation, kStack},
        {SIGSEGV, SEGV_ACCERR, kBigGuard.low - kBigGuard.guard, platform::kStackOverflow, kBigGuard},
        {SIGSEGV, SEGV_ACCERR, kBigGuard.low - kBigGuard.guard - 1, platform::kAccessViolation, kBigGuard},
    };
    // On a mismatch the message includes the signal, code, fault and stack, because many rows
    // share a signal.
    for (const auto& c : cases) {
        EXPECT_EQ(platform::CrashCodeFor(c.signal, c.code, c.fault, sp, c.stack), c.expected)
            << "signal " << c.signal << " code " << c.code << " fault " << std::hex << c.fault << " stack "
            << c.stack.low << "-" << c.stack.high;
    }
}

// The buffer starts as "stale" to show that a code with no text overwrites it with an empty
// string. The 4-byte buffer keeps 3 characters plus the terminator.
TEST(CrashSignalsTest, OnlyCodesMadeFromSignalsHaveASystemText) {
    char text[64] = "stale";
    platform::CrashCodeText(0xE0000006, text, sizeof text);
    EXPECT_STREQ(text, "Aborted");
    platform::CrashCodeText(0x12345678, text, sizeof text);
    EXPECT_STREQ(text, "");
    platform::CrashCodeText(platform::kAccessViolation, text, sizeof text);
    EXPECT_STREQ(text, "");
    char small[4];
    platform::CrashCodeText(0xE0000006, small, sizeof small);
    EXPECT_STREQ(small, "Abo");
}

int FirstFilter(const platform::CrashPointers*) { return 1; }
int SecondFilter(const platform::CrashPointers*) {
    Say("second filter\n");
    _exit(42);
}
int ThirdFilter(const platform::CrashPointers*) {
    Say("third filter\n");
    _exit(43);
}
platform::UnhandledExceptionFilter g_offered = nullptr;
// Stands in as the lock's replacement. It records the filter that a later Set offers and answers
// FirstFilter.
platform::UnhandledExceptionFilter Replacement(platform::UnhandledExceptionFilter filter) {
    g_offered = filter;
    return FirstFilter;
}

// Trace: the first Set returns null, and the second returns FirstFilter. Lock(nullptr) is refused
// and Lock(Replacement) is accepted. After the lock, Set(ThirdFilter) is handed to Replacement, so
// it returns FirstFilter while SecondFilter stays installed. The crash then exits with 42. Each
// failed step sets its own bit in the exit status.
TEST(CrashSignalsTest, RegistryAnswersThePreviousFilterUntilLockedThenTheReplacement) {
    const ChildResult result = RunInChild([] {
        int failed = 0;
        if (platform::SetUnhandledExceptionFilter(FirstFilter) != nullptr)
            failed |= 1;
        if (platform::SetUnhandledExceptionFilter(SecondFilter) != FirstFilter)
            failed |= 2;
        if (platform::LockUnhandledExceptionFilter(nullptr))
            failed |= 4;
        if (!platform::LockUnhandledExceptionFilter(Replacement))
            failed |= 8;
        if (platform::SetUnhandledExceptionFilter(ThirdFilter) != FirstFilter || g_offered != ThirdFilter)
            failed |= 16;
        // Under a sanitizer the child stops before the real crash, whose signals the sanitizer
        // handles itself.
        if (failed != 0 || crashtest::kSanitized)
            _exit(failed);
        NullWrite();  // still reaches the filter installed before the lock
    });
    if (crashtest::kSanitized)
        EXPECT_TRUE(result.Exited(0)) << result.Describe();
    else
        EXPECT_TRUE(result.Exited(42) && result.errorOutput == "second filter\n") << result.Describe();
}

class CrashSignalsDeathTest : public testing::Test {
protected:
    void SetUp() override {
        if (crashtest::kSanitized)
            GTEST_SKIP() << "the sanitizer handles real crashes itself";
    }
};

// Each crash runs in a fresh child, so every case starts with no filter. ReportAndReturn returns
// 0, and the child must then end by the original signal, with exactly the filter's one line on
// stderr.
TEST_F(CrashSignalsDeathTest, EachKindOfCrashReachesTheFilterAndThenEndsByItsSignal) {
    struct {
        void (*crash)();
        int signal;
        const char* expected;
    } cases[] = {
        {NullWrite, SIGSEGV, "code C0000005 signal 11\n"},
        {Overflow, SIGSEGV, "code C00000FD signal 11\n"},
        {DivideByZero, SIGFPE, "code C0000094 signal 8\n"},
        {IllegalInstruction, SIGILL, "code C000001D signal 4\n"},
        {Breakpoint, SIGTRAP, "code 80000003 signal 5\n"},
        {abort, SIGABRT, "code E0000006 signal 6\n"},
    };
    for (const auto& c : cases) {
        const ChildResult result = RunInChild([&c] {
            platform::SetUnhandledExceptionFilter(ReportAndReturn);
            c.crash();
        });
        EXPECT_TRUE(result.KilledBy(c.signal)) << c.expected << result.Describe();
        EXPECT_EQ(result.errorOutput, c.expected);
    }
}

// Set by the worker before it crashes, so the filter can compare thread ids.
std::atomic<pid_t> g_crashing{0};
int CheckCrashingThread(const platform::CrashPointers* p) {
    // The filter must run on the worker thread, must report the worker's id and not the main
    // thread's (getpid), and must see an access violation.
    const bool right = p->record->threadId == g_crashing.load() && crashtest::ThreadId() == g_crashing.load() &&
                       p->record->threadId != getpid() && p->record->code == platform::kAccessViolation;
    _exit(right ? 42 : 43);
}

TEST_F(CrashSignalsDeathTest, CrashOnAnotherThreadReachesTheFilterOnThatThread) {
    const ChildResult result = RunInChild([] {
        platform::SetUnhandledExceptionFilter(CheckCrashingThread);
        std::thread worker([] {
            g_crashing = crashtest::ThreadId();
            NullWrite();
        });
        worker.join();
    });
    EXPECT_TRUE(result.Exited(42)) << result.Describe();
}

// After the second crash or an abort inside the filter, the process must end by that signal, and
// "filter" must appear only once.
TEST_F(CrashSignalsDeathTest, CrashInsideTheFilterEndsTheProcess) {
    struct {
        platform::UnhandledExceptionFilter filter;
        int signal;
    } cases[] = {{CrashAgain, SIGSEGV}, {AbortInside, SIGABRT}};
    for (const auto& c : cases) {
        const ChildResult result = RunInChild(
            [&c] {
                platform::SetUnhandledExceptionFilter(c.filter);
                DivideByZero();
            },
            std::string(), 10000);
        EXPECT_TRUE(result.KilledBy(c.signal)) << result.Describe();
        EXPECT_EQ(result.errorOutput, "filter\n");
    }
}

// Two threads crash together, and the filter sleeps 200 ms between its two lines. Exactly one
// enter/leave pair, followed by SIGSEGV, shows that the second crash waited and the first one
// ended the process. s_go is static, so the captureless lambdas can reach it.
TEST_F(CrashSignalsDeathTest, CrashesOfTwoThreadsAreHandledOneAtATime) {
    static std::atomic<bool> s_go{false};
    const ChildResult result = RunInChild([] {
        platform::SetUnhandledExceptionFilter([](const platform::CrashPointers*) {
            Say("enter\n");
            const timespec pause{0, 200 * 1000 * 1000};
            nanosleep(&pause, nullptr);
            Say("leave\n");
            return 0;
        });
        auto crash = [] {
            while (!s_go)
                std::this_thread::yield();
            NullWrite();
        };
        std::thread a(crash);
        std::thread b(crash);
        s_go = true;
        a.join();
        b.join();
    });
    EXPECT_TRUE(result.KilledBy(SIGSEGV)) << result.Describe();
    EXPECT_EQ(result.errorOutput, "enter\nleave\n");
}

TEST(CrashSignalsTest, FatalAppExitWritesTheMessageAndEndsWithStatusOne) {
    const ChildResult result = RunInChild([] { platform::FatalAppExit("gone"); });
    EXPECT_TRUE(result.Exited(1)) << result.Describe();
    EXPECT_EQ(result.errorOutput, "gone\n");
}

TEST(CrashSignalsTest, LocalTimeFollowsTheZoneAcrossDaylightSavingChanges) {
    const char* old = getenv("TZ");
    const std::string saved = old != nullptr ? old : "";
    // The zone changes on the last Sunday of March and of October, giving two changes a year.
    // PrepareLocalTime comes after tzset so the helper uses the new zone.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    platform::PrepareLocalTime();

    auto check = [](int64_t t) {
        const time_t tt = static_cast<time_t>(t);
        tm expected{};
        localtime_r(&tt, &expected);
        const platform::LocalTime got = platform::LocalTimeAt(t);
        const bool same = got.year == expected.tm_year + 1900 && got.month == expected.tm_mon + 1 &&
                          got.day == expected.tm_mday && got.hour == expected.tm_hour &&
                          got.minute == expected.tm_min && got.second == expected.tm_sec;
        EXPECT_TRUE(same) << "at " << t;
        return expected.tm_gmtoff;
    };
    const int64_t now = static_cast<int64_t>(time(nullptr));
    long lastOffset = check(now);
    int changes = 0;
    // Steps through about two years in 15-minute steps, expecting four offset changes. Around each
    // change it rechecks every second of the preceding 15 minutes, to hit the exact moment of the
    // switch.
    for (int64_t t = now + 900; t < now + 2 * 366 * 86400; t += 900) {
        const long offset = check(t);
        if (offset != lastOffset) {
            ++changes;
            for (int64_t s = t - 900; s <= t; ++s)
                check(s);
        }
        lastOffset = offset;
    }
    EXPECT_EQ(changes, 4);

    // Restores the caller's TZ, or its absence, and prepares the helper again so later tests see
    // the original zone.
    if (old != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    platform::PrepareLocalTime();
}

// The width is a minimum: 0xAB padded to 4 gives 00AB, while a 16-digit value with width 8 keeps
// all 16 digits. FixedText<6> holds 5 characters, so "abc" plus "DEAD" is cut to "abcDE" and
// marked truncated. Clear resets both the text and the flag.
TEST(CrashSignalsTest, TextBuilderFormatsAndCuts) {
    platform::FixedText<64> text;
    text.Hex(0xAB, 4).Add(' ').Hex(0x123456789ABCDEF0, 8).Add(' ').Hex(0, 2).Add(' ').Decimal(7, 2).Add(' ').Decimal(
        18446744073709551615u);
    EXPECT_STREQ(text.c_str(), "00AB 123456789ABCDEF0 00 07 18446744073709551615");
    EXPECT_FALSE(text.Truncated());

    platform::FixedText<6> small;
    small.Add("abc").Hex(0xDEAD, 4);
    EXPECT_STREQ(small.c_str(), "abcDE");
    EXPECT_TRUE(small.Truncated());
    small.Clear();
    EXPECT_STREQ(small.c_str(), "");
    EXPECT_FALSE(small.Truncated());
}

}  // namespace
