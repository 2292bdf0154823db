/*
 * Tests the crash dump writer. They check which modules keep their data segments, which callback
 * questions MiniDumpCallback answers, how WriteMiniDump creates its file, that
 * InstallCrashDumpHandler keeps the crash filter against later installs, and what real crashes
 * leave behind. Crashes run through RunInChild, so the handler and the fatal signal stay in a
 * process of their own. The parent then checks the exit code, the standard-error text, that the
 * directory holds exactly one dump, and the dump's streams as read back by crashtest::ReadDump.
 */
#include "zelkor/CrashDump.h"
#include "zelkor/CrashReport.h"

#include "platform/ModulePath.h"
#include "platform/ProcessInfo.h"
#include "platform/Wire.h"
#include "tests/support/crashtest/CrashTest.h"
#include "tests/zelkor/ThreadStarters.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using crashtest::ChildResult;
using crashtest::Dump;
using crashtest::RunInChild;

namespace {

// The child's whole standard-error output after a handled crash must be this text, then the dump's
// full path and a newline.
const char kExitMessage[] = "The program exits with an exception, leaving the stack information in the directory,ndump file : ";

// The dump's name for each second from first to last, in local time.
std::vector<std::string> DumpNames(time_t first, time_t last) {
    std::vector<std::string> names;
    // Both ends are included because the crash falls somewhere between the two clock readings;
    // before = 100 and after = 101 give two candidate names.
    for (time_t t = first; t <= last; ++t) {
        tm local{};
        localtime_r(&t, &local);
        char name[32];
        strftime(name, sizeof name, "%Y%m%d_%H%M%S.dmp", &local);
        names.push_back(name);
    }
    return names;
}

std::filesystem::perms Permissions(const std::string& path) {
    // symlink_status reports on a link itself rather than its target, and the mask keeps only the
    // nine permission bits.
    return std::filesystem::symlink_status(path).permissions() & std::filesystem::perms::all;
}
const std::filesystem::perms kOwnerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

void WriteText(const std::string& path, const char* text) {
    FILE* f = fopen(path.c_str(), "w");
    fputs(text, f);
    fclose(f);
}

// A module keeps data segments only when its last path component, without its last extension and
// in any case, is exactly "ntdll"; null and empty paths never match.
TEST(CrashDumpCallbackTest, DataSegmentsOnlyOfNtdll) {
    struct {
        const char* path;
        bool expected;
    } cases[] = {
        {"ntdll", true},
        {"/lib/ntdll.dll", true},
        {"/srv/x/NTDLL.DLL", true},
        {"/srv/NtDlL.so", true},
        {"/srv/ntdll", true},
        {"/srv/ntdll.so.1", false},  // its name without the extension is "ntdll.so"
        {"/srv/ntdll.dir/libc.so", false},
        {"/srv/ntdll2.dll", false},
        {"/srv/ntdl.dll", false},
        {"/srv/.ntdll", false},
        {"/usr/lib/x86_64-linux-gnu/libc.so.6", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsDataSegmentModule(c.path), c.expected) << (c.path != nullptr ? c.path : "null");
        const platform::DumpCallbackInput input{platform::DumpCallbackType::Module, 0, c.path};
        // Each path is tried with data segments asked for and not: the callback may clear
        // kModuleWriteDataSeg but never adds it, and it always keeps kModuleWriteModule and
        // answers true.
        for (uint32_t flags : {platform::kModuleWriteModule | platform::kModuleWriteDataSeg, platform::kModuleWriteModule}) {
            platform::DumpCallbackOutput output{flags};
            EXPECT_TRUE(MiniDumpCallback(nullptr, &input, &output));
            const bool keepsData = (flags & platform::kModuleWriteDataSeg) != 0 && c.expected;
            EXPECT_EQ(output.moduleWriteFlags, platform::kModuleWriteModule | (keepsData ? platform::kModuleWriteDataSeg : 0u))
                << (c.path != nullptr ? c.path : "null");
        }
    }
}

// Only the thread and include questions get true; Memory, Cancel and the unknown type 7 get false,
// and a null input or output gives false whatever the type.
TEST(CrashDumpCallbackTest, AnswersByQuestion) {
    struct {
        platform::DumpCallbackType type;
        bool expected;
    } cases[] = {
        {platform::DumpCallbackType::Thread, true},        {platform::DumpCallbackType::ThreadEx, true},
        {platform::DumpCallbackType::IncludeThread, true}, {platform::DumpCallbackType::IncludeModule, true},
        {platform::DumpCallbackType::Memory, false},       {platform::DumpCallbackType::Cancel, false},
        {static_cast<platform::DumpCallbackType>(7), false},
    };
    for (const auto& c : cases) {
        const platform::DumpCallbackInput input{c.type, 1, "/srv/zelkor"};
        platform::DumpCallbackOutput output{0};
        EXPECT_EQ(MiniDumpCallback(nullptr, &input, &output), c.expected) << static_cast<int>(c.type);
        EXPECT_FALSE(MiniDumpCallback(nullptr, nullptr, &output));
        EXPECT_FALSE(MiniDumpCallback(nullptr, &input, nullptr));
    }
}

TEST(CrashDumpFileTest, ADumpReplacesAFileAndNeverFollowsALink) {
    crashtest::TempDir dir;
    // Static, and pointed at its middle, so the memory both below and above the synthetic stack
    // pointer lies inside the array.
    static uint64_t stack[64];
    crashtest::SyntheticCrash crash(reinterpret_cast<uint64_t>(&stack[32]), 0);
    // No creation mask: the mode comes from the creation alone.
    struct MaskGuard {
        // With a zero mask the file's mode is exactly what the writer asked for, so the 0600
        // checked below comes from WriteMiniDump itself; the destructor puts the old mask back.
        MaskGuard() : old(umask(0)) {}
        ~MaskGuard() { umask(old); }
        const mode_t old;
    } noMask;
    WriteText(dir.File("target"), "keep");
    std::filesystem::create_symlink(dir.File("target"), dir.File("link.dmp"));
    WriteText(dir.File("old.dmp"), "old");
    chmod(dir.File("old.dmp").c_str(), 0644);

    // The link and the 0644 file must both be replaced by a new regular 0600 file: the link's
    // target keeps "keep" and the old mode is not carried over.
    for (const char* name : {"link.dmp", "old.dmp", "new.dmp"}) {
        EXPECT_TRUE(WriteMiniDump(&crash.pointers, dir.File(name).c_str())) << name;
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.File(name)))) << name;
        EXPECT_EQ(Permissions(dir.File(name)), kOwnerOnly) << name;
        const Dump dump = crashtest::ReadDump(dir.File(name));
        EXPECT_EQ(dump.error, "") << name;
        ASSERT_NE(dump.Find(1), nullptr);
        // Offset 12 of the type-1 stream holds the crashing thread's id, here the test's own
        // thread because the synthetic crash is described on it.
        EXPECT_EQ(wire::GetU32(&dump.Find(1)->payload[12]), static_cast<uint32_t>(gettid()));
        EXPECT_EQ(dump.Count(6), 0u) << "no module here is named ntdll";
    }
    EXPECT_EQ(crashtest::ReadFile(dir.File("target")), "keep");
    // The writer does not create directories, so a path under a missing one fails.
    EXPECT_FALSE(WriteMiniDump(&crash.pointers, dir.File("missing/x.dmp").c_str()));
}

// Prints if it is ever called; the crash below must reach the dump filter instead.
int OtherFilter(const platform::CrashPointers*) {
    fputs("other filter\n", stderr);
    return 0;
}

// Runs in a child because the install is process-wide. Each failed check sets its own bit, so the
// exit code shows which ones failed, e.g. 2 | 16 = 18. Once installed, every later install returns
// null and leaves the dump filter in place.
TEST(CrashDumpInstallTest, AfterTheInstallEveryOtherInstallAnswersNullAndChangesNothing) {
    crashtest::TempDir dir;
    const ChildResult result = RunInChild(
        [&dir] {
            CCrashReport::SetReportFileName(dir.File("zelkor.RPT").c_str());
            int failed = 0;
            if (!InstallCrashDumpHandler())
                failed |= 1;
            if (platform::SetUnhandledExceptionFilter(OtherFilter) != nullptr)
                failed |= 2;
            if (platform::SetUnhandledExceptionFilter(nullptr) != nullptr)
                failed |= 4;
            if (!BlockSetUnhandledExceptionFilter())
                failed |= 8;
            if (NullSetUnhandledExceptionFilter(OtherFilter) != nullptr)
                failed |= 16;
            // Under a sanitizer the child stops before the signal, since the sanitizer would
            // handle it, and the parent expects exit code 0.
            if (failed != 0 || crashtest::kSanitized)
                _exit(failed);
            raise(SIGFPE);  // still the dump filter's
        },
        dir.Path());
    if (crashtest::kSanitized) {
        EXPECT_TRUE(result.Exited(0)) << result.Describe();
        return;
    }
    EXPECT_TRUE(result.Exited(1)) << result.Describe();
    EXPECT_EQ(result.errorOutput.find(kExitMessage), 0u) << result.Describe();
    const std::vector<std::string> entries = dir.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].find(".dmp"), std::string::npos);
}

// A volatile pointer that is itself volatile, so the compiler must really load it and store
// through it, faulting at address 0.
volatile int* volatile g_null = nullptr;
const uint64_t kStackMarker = 0x5A454C4B4F525354;

// Leaves a marker in its frame and crashes.
__attribute__((noinline)) void CrashHere() {
    // The volatile store forces the marker into this frame's stack memory, where the dump's stack
    // copy must contain it.
    volatile uint64_t marker = kStackMarker;
    (void)marker;
    *g_null = 1;
}

class CrashDumpTest : public testing::Test {
protected:
    void SetUp() override {
        if (crashtest::kSanitized)
            GTEST_SKIP() << "the sanitizer handles real crashes itself";
    }
};

// A crash on the main thread and on a joined second thread must each end with exit code 1, the
// exit message and exactly one 0600 dump named after the crash second.
TEST_F(CrashDumpTest, ACrashOnAnyThreadWritesADumpAndTheExitMessageAndNoReport) {
    for (bool onSecondThread : {false, true}) {
        crashtest::TempDir dir;
        const time_t before = time(nullptr);
        const ChildResult result = RunInChild(
            [&dir, onSecondThread] {
                CCrashReport::SetReportFileName(dir.File("zelkor.RPT").c_str());
                InstallCrashDumpHandler();
                if (onSecondThread)
                    std::thread(CrashHere).join();
                else
                    CrashHere();
            },
            dir.Path());
        const time_t after = time(nullptr);
        SCOPED_TRACE(onSecondThread ? "second thread" : "main thread");

        ASSERT_TRUE(result.Exited(1)) << result.Describe();
        const std::vector<std::string> entries = dir.Entries();
        ASSERT_EQ(entries.size(), 1u) << "a dump and nothing else";
        const std::string name = entries[0];
        const std::vector<std::string> names = DumpNames(before, after);
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
        // canonical resolves any links in the temporary directory's path, and the printed path
        // must match that resolved form.
        const std::string path = std::filesystem::canonical(dir.Path()).string() + "/" + name;
        EXPECT_EQ(result.errorOutput, kExitMessage + path + "\n");
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
        EXPECT_EQ(Permissions(path), kOwnerOnly);

        const Dump dump = crashtest::ReadDump(path);
        ASSERT_EQ(dump.error, "");
        // The type-1 stream comes first and holds 48 bytes: the signal at 0, the code at 8, the
        // thread at 12, the pid at 16, the instruction address at 24 and the fault address at 32.
        ASSERT_GE(dump.streams.size(), 5u);
        const std::string& c = dump.streams[0].payload;
        ASSERT_EQ(dump.streams[0].type, 1u);
        ASSERT_EQ(c.size(), 48u);
        EXPECT_EQ(wire::GetU32(&c[0]), static_cast<uint32_t>(SIGSEGV));
        // 0xC0000005 is the code GetExceptionName names ACCESS_VIOLATION.
        EXPECT_EQ(wire::GetU32(&c[8]), 0xC0000005u);
        const uint32_t crashingThread = wire::GetU32(&c[12]);
        EXPECT_EQ(wire::GetU32(&c[16]), static_cast<uint32_t>(result.pid));
        // On the main thread the thread id equals the pid; on the second thread it differs.
        EXPECT_EQ(crashingThread == static_cast<uint32_t>(result.pid), !onSecondThread);
        EXPECT_EQ(wire::GetU64(&c[32]), 0u) << "the fault address of a null write";

        ASSERT_NE(dump.Find(2), nullptr);
        const std::string& r = dump.Find(2)->payload;
        // The register block is 27 words of 8 bytes, 216 bytes in all; word 16 must equal the
        // instruction address and word 7 gives the stack pointer.
        ASSERT_EQ(r.size(), 27u * 8);
        EXPECT_EQ(wire::GetU64(&r[16 * 8]), wire::GetU64(&c[24])) << "rip is the instruction address";
        const uint64_t rsp = wire::GetU64(&r[7 * 8]);

        ASSERT_NE(dump.Find(3), nullptr);
        const std::string& s = dump.Find(3)->payload;
        // The stack stream starts with its base address, 128 bytes below the stack pointer, so the
        // marker search starts at offset 8 to skip that word.
        EXPECT_EQ(wire::GetU64(&s[0]), rsp - 128);
        unsigned char marker[8];
        wire::PutU64(marker, kStackMarker);
        EXPECT_NE(s.find(std::string(reinterpret_cast<const char*>(marker), 8), 8), std::string::npos)
            << "the crashing frame's bytes";

        ASSERT_NE(dump.Find(4), nullptr);
        const std::string& t = dump.Find(4)->payload;
        // The thread stream is a list of 4-byte ids; it holds the main thread and the crashing
        // one, which are the same thread when the crash is on the main thread.
        std::vector<uint32_t> threads;
        for (size_t i = 0; i + 4 <= t.size(); i += 4)
            threads.push_back(wire::GetU32(&t[i]));
        EXPECT_NE(std::find(threads.begin(), threads.end(), static_cast<uint32_t>(result.pid)), threads.end());
        EXPECT_NE(std::find(threads.begin(), threads.end(), crashingThread), threads.end());
        EXPECT_EQ(threads.size(), onSecondThread ? 2u : 1u);

        ASSERT_NE(dump.Find(5), nullptr);
        // The module text has a line ending with a blank, the executable's path and a newline; no
        // type-6 stream appears because no module is named ntdll.
        EXPECT_NE(dump.Find(5)->payload.find(" " + platform::ExecutablePath() + "\n"), std::string::npos);
        EXPECT_EQ(dump.Count(6), 0u);
    }
}

// What a body saw of its thread's stacks.
struct StacksSeen {
    stack_t alt{};
    platform::StackBounds bounds;
    uint64_t frame = 0;
};
// Global because each starter runs a body that takes no arguments.
StacksSeen g_seen;

void LookAtStacks() {
    // A null new stack only queries the current alternate stack without changing it.
    sigaltstack(nullptr, &g_seen.alt);
    g_seen.bounds = platform::CurrentStackBounds();
    g_seen.frame = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
}

// A body run by each starter must see an enabled alternate stack (no SS_DISABLE or SS_ONSTACK
// flag) of at least kAltStackSize, with its own frame inside CurrentStackBounds. Once the thread
// has ended, no mapping may hold the alternate stack's address.
TEST(CrashDumpThreadsTest, EveryThreadStarterGivesItsThreadAnAltStackFreedWhenTheThreadEnds) {
    for (const auto& starter : threadstarters::kStarters) {
        SCOPED_TRACE(starter.name);
        g_seen = StacksSeen{};
        starter.run(LookAtStacks);
        EXPECT_EQ(g_seen.alt.ss_flags, 0);
        EXPECT_GE(g_seen.alt.ss_size, platform::kAltStackSize);
        EXPECT_LE(g_seen.bounds.low, g_seen.frame);
        EXPECT_LT(g_seen.frame, g_seen.bounds.high);
        platform::MapEntry mapping;
        EXPECT_FALSE(platform::FindMapping(reinterpret_cast<uint64_t>(g_seen.alt.ss_sp), &mapping));
    }
}

// A stack overflow on a thread from each starter must still write a dump. Its 19-character name is
// an 8-digit date, an underscore, a 6-digit time and ".dmp" at index 15, and it carries
// kStackOverflow and the overflowing thread's id rather than the pid.
TEST_F(CrashDumpTest, AStackOverflowOnAThreadOfAnyStarterWritesADumpNamingIt) {
    for (const auto& starter : threadstarters::kStarters) {
        SCOPED_TRACE(starter.name);
        crashtest::TempDir dir;
        const ChildResult result = RunInChild(
            [&dir, &starter] {
                CCrashReport::SetReportFileName(dir.File("zelkor.RPT").c_str());
                InstallCrashDumpHandler();
                starter.run(crashtest::OverflowStack);
            },
            dir.Path());

        ASSERT_TRUE(result.Exited(1)) << result.Describe();
        const std::vector<std::string> entries = dir.Entries();
        ASSERT_EQ(entries.size(), 1u) << "a dump and nothing else";
        EXPECT_EQ(entries[0].size(), 19u);
        EXPECT_EQ(entries[0].find(".dmp"), 15u);
        const std::string path = std::filesystem::canonical(dir.Path()).string() + "/" + entries[0];
        EXPECT_EQ(result.errorOutput, kExitMessage + path + "\n");
        EXPECT_EQ(Permissions(path), kOwnerOnly);

        const Dump dump = crashtest::ReadDump(path);
        ASSERT_EQ(dump.error, "");
        ASSERT_FALSE(dump.streams.empty());
        ASSERT_EQ(dump.streams[0].type, 1u);
        const std::string& c = dump.streams[0].payload;
        ASSERT_EQ(c.size(), 48u);
        EXPECT_EQ(wire::GetU32(&c[0]), static_cast<uint32_t>(SIGSEGV));
        EXPECT_EQ(wire::GetU32(&c[8]), platform::kStackOverflow);
        EXPECT_NE(wire::GetU32(&c[12]), static_cast<uint32_t>(result.pid)) << "the overflowing thread's";
    }
}

}  // namespace
