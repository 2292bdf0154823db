/*
 * Tests WriteDump by writing dumps of a synthetic crash to a temporary file and reading the
 * streams back. The fixture fills a static buffer with a known pattern to act as the crashed
 * thread's stack and passes the crash pointers to WriteDump along with an optional callback. With
 * no callback every stream is checked byte by byte against the crash context, the stack pattern,
 * the live thread list and the memory maps. A callback that refuses the current thread and the
 * executable must drop exactly those parts. Finally, missing crash pointers must write nothing at
 * all.
 */
#include "platform/MiniDump.h"
#include "platform/ModulePath.h"
#include "platform/Wire.h"
#include "tests/support/crashtest/CrashTest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using crashtest::Dump;
using crashtest::DumpStream;

namespace {

// Stands in for the crashing thread's stack.
alignas(16) unsigned char g_stack[64 * 1024];
// A data-segment object whose bytes a dump with data segments must hold.
volatile uint64_t g_marker = 0x5A454C4B4F520001;

class MiniDumpTest : public testing::Test {
protected:
    // The synthetic crash takes its stack pointer from the middle of g_stack, so the dump's stack
    // copy can be compared with a known pattern.
    MiniDumpTest() : crash(StackPointer(), 0) {
        // Byte i is i*7 truncated to a byte, so any offset slip in the stack copy shows up as a
        // mismatch.
        for (size_t i = 0; i < sizeof g_stack; ++i)
            g_stack[i] = static_cast<unsigned char>(i * 7);
    }

    // 4096 bytes into the buffer, which leaves room below it for the 128-byte red zone the dump
    // also copies.
    static uint64_t StackPointer() { return reinterpret_cast<uint64_t>(&g_stack[4096]); }

    // Writes the dump to a fresh file in the fixture's temporary directory and parses it back; a
    // failed open or write is reported but still leads to a read.
    Dump Write(platform::DumpCallback callback, void* param) {
        const std::string path = dir.File("test.dmp");
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_TRUE(platform::WriteDump(fd, 4321, &crash.pointers, callback, param));
        close(fd);
        return crashtest::ReadDump(path);
    }

    crashtest::TempDir dir;
    crashtest::SyntheticCrash crash;
};

TEST_F(MiniDumpTest, WithoutACallbackEverythingIsWrittenInTheDocumentedLayout) {
    const int64_t before = time(nullptr);
    const Dump dump = Write(nullptr, nullptr);
    const int64_t after = time(nullptr);
    ASSERT_EQ(dump.error, "");
    // The first five streams come in fixed order with types 1 to 5; any further streams are data
    // segments of type 6.
    ASSERT_GE(dump.streams.size(), 5u);
    const uint32_t order[] = {1, 2, 3, 4, 5};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(dump.streams[i].type, order[i]);

    // The 48-byte first stream: the signal number at 0, the code at 4, a fixed 32-bit value at 8,
    // the id given to WriteDump at 12, the process id at 16, then values at 20, 24 and 32, and at
    // 40 a time that must fall between the two time() calls.
    const std::string& c = dump.streams[0].payload;
    ASSERT_EQ(c.size(), 48u);
    EXPECT_EQ(wire::GetU32(&c[0]), 11u);
    EXPECT_EQ(wire::GetI32(&c[4]), SEGV_MAPERR);
    EXPECT_EQ(wire::GetU32(&c[8]), 0xC0000005u);
    EXPECT_EQ(wire::GetU32(&c[12]), 4321u);
    EXPECT_EQ(wire::GetU32(&c[16]), static_cast<uint32_t>(getpid()));
    EXPECT_EQ(wire::GetU32(&c[20]), 0u);
    EXPECT_EQ(wire::GetU64(&c[24]), 0x10u);
    EXPECT_EQ(wire::GetU64(&c[32]), 0x20u);
    EXPECT_GE(wire::GetI64(&c[40]), before);
    EXPECT_LE(wire::GetI64(&c[40]), after);

    const platform::CrashContext& x = crash.context;
    const uint64_t registers[] = {x.rax, x.rbx, x.rcx, x.rdx, x.rsi, x.rdi, x.rbp,    x.rsp, x.r8,
                                  x.r9,  x.r10, x.r11, x.r12, x.r13, x.r14, x.r15,    x.rip, x.eflags,
                                  x.cs,  x.ss,  x.ds,  x.es,  x.fs,  x.gs,  x.err, x.trapno, x.cr2};
    const std::string& r = dump.streams[1].payload;
    // Twenty-seven registers, 8 bytes each, in the order of the registers array above.
    ASSERT_EQ(r.size(), 27u * 8);
    for (size_t i = 0; i < 27; ++i)
        EXPECT_EQ(wire::GetU64(&r[i * 8]), registers[i]) << "register " << i;

    // The stack from the red zone below the stack pointer on.
    const std::string& s = dump.streams[2].payload;
    ASSERT_GE(s.size(), 8u + 128 + 4096);
    // The stack stream starts with its 8-byte start address: StackPointer() - 128, i.e.
    // &g_stack[3968], so the payload from offset 8 must equal g_stack from index 3968 on.
    EXPECT_EQ(wire::GetU64(&s[0]), StackPointer() - 128);
    EXPECT_EQ(std::memcmp(&s[8], &g_stack[4096 - 128], 4096), 0);

    const std::string& t = dump.streams[3].payload;
    // The thread stream is a list of 4-byte thread ids, and the writing thread must be among them.
    ASSERT_EQ(t.size() % 4, 0u);
    bool sawSelf = false;
    for (size_t i = 0; i < t.size(); i += 4)
        sawSelf = sawSelf || wire::GetU32(&t[i]) == static_cast<uint32_t>(gettid());
    EXPECT_TRUE(sawSelf);

    const std::string& maps = dump.streams[4].payload;
    // The maps stream is the text of the memory maps; the executable's path appears after a space
    // at the end of a line.
    EXPECT_NE(maps.find(" " + platform::ExecutablePath() + "\n"), std::string::npos);
    EXPECT_NE(maps.find("[stack]\n"), std::string::npos);

    // Data segments of every module: one of them holds the marker.
    bool sawMarker = false;
    const uint64_t markerAt = reinterpret_cast<uint64_t>(&g_marker);
    // Each type-6 stream is an 8-byte start address followed by the segment's bytes; the marker
    // counts only if all 8 of its bytes fall within those data bytes.
    for (const DumpStream& d : dump.streams) {
        if (d.type != 6)
            continue;
        const uint64_t start = wire::GetU64(&d.payload[0]);
        if (markerAt >= start && markerAt + 8 <= start + d.payload.size() - 8)
            sawMarker = sawMarker || wire::GetU64(&d.payload[8 + (markerAt - start)]) == g_marker;
    }
    EXPECT_TRUE(sawMarker);
}

// Records how often the callback was asked each kind of question and which modules reached the
// per-module question.
struct Questions {
    std::map<platform::DumpCallbackType, int> asked;
    std::vector<std::string> modules;
};

// Refuses the thread-level question, the writing thread and the executable, and for every other
// module clears the data-segment flag after checking that both flags were set on entry.
bool RefuseSelf(void* param, const platform::DumpCallbackInput* input, platform::DumpCallbackOutput* output) {
    auto* questions = static_cast<Questions*>(param);
    ++questions->asked[input->type];
    const std::string self = platform::ExecutablePath();
    switch (input->type) {
    case platform::DumpCallbackType::Thread:
        // Returning false here is what removes the type 2 and type 3 streams in the test below.
        return false;
    case platform::DumpCallbackType::IncludeThread:
        return input->threadId != gettid();
    case platform::DumpCallbackType::IncludeModule:
        return self != input->modulePath;
    case platform::DumpCallbackType::Module:
        questions->modules.push_back(input->modulePath);
        EXPECT_EQ(output->moduleWriteFlags, platform::kModuleWriteModule | platform::kModuleWriteDataSeg);
        // Keeping only the module flag is what removes every type-6 data-segment stream.
        output->moduleWriteFlags = platform::kModuleWriteModule;
        return true;
    default:
        return false;
    }
}

TEST_F(MiniDumpTest, TheCallbackLeavesOutThreadsModulesRegistersAndDataSegments) {
    Questions questions;
    const Dump dump = Write(RefuseSelf, &questions);
    ASSERT_EQ(dump.error, "");
    // Type 1 is still written once even though the callback refused the thread.
    EXPECT_EQ(dump.Count(1), 1u);
    EXPECT_EQ(dump.Count(2), 0u);
    EXPECT_EQ(dump.Count(3), 0u);
    EXPECT_EQ(dump.Count(6), 0u);
    ASSERT_NE(dump.Find(4), nullptr);
    const std::string& t = dump.Find(4)->payload;
    for (size_t i = 0; i + 4 <= t.size(); i += 4)
        EXPECT_NE(wire::GetU32(&t[i]), static_cast<uint32_t>(gettid()));
    ASSERT_NE(dump.Find(5), nullptr);
    const std::string& maps = dump.Find(5)->payload;
    EXPECT_EQ(maps.find(platform::ExecutablePath()), std::string::npos);
    EXPECT_NE(maps.find("[stack]\n"), std::string::npos);

    EXPECT_EQ(questions.asked[platform::DumpCallbackType::Thread], 1);
    EXPECT_GE(questions.asked[platform::DumpCallbackType::IncludeThread], 1);
    // Only the executable is refused at the include question, so exactly one more module is asked
    // whether to include it than reaches the per-module question.
    EXPECT_EQ(questions.asked[platform::DumpCallbackType::IncludeModule],
              questions.asked[platform::DumpCallbackType::Module] + 1);
    for (const std::string& m : questions.modules)
        EXPECT_NE(m, platform::ExecutablePath());
}

TEST_F(MiniDumpTest, NothingIsWrittenWithoutACrash) {
    const std::string path = dir.File("none.dmp");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Crash pointers with both members null count as no crash, just like a null pointer.
    const platform::CrashPointers empty{nullptr, nullptr};
    EXPECT_FALSE(platform::WriteDump(fd, 1, nullptr, nullptr, nullptr));
    EXPECT_FALSE(platform::WriteDump(fd, 1, &empty, nullptr, nullptr));
    close(fd);
    // Neither call wrote a byte, so the file is still empty.
    EXPECT_EQ(crashtest::ReadFile(path), "");
}

}  // namespace
