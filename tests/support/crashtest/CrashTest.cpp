/*
 * Runs a test body in a forked child with no core dumps, gathers its standard error through a pipe
 * until end of file or a deadline, and reports how it ended. The helpers around it make a
 * temporary directory that is removed with its contents, and read a dump file. That file is a
 * 16-byte header followed by streams, each with a 16-byte header of its own, and a parse error
 * keeps the streams read so far. Recurse can overflow the stack on purpose, and SyntheticCrash
 * fills in a fault record and register context with values a test can recognize.
 */
#include "tests/support/crashtest/CrashTest.h"

#include "platform/Wire.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace crashtest {

// A timed-out child is one this code killed with SIGKILL. Without the timedOut check,
// KilledBy(SIGKILL) would report true for a timeout.
bool ChildResult::Exited(int code) const { return !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == code; }

bool ChildResult::KilledBy(int signal) const { return !timedOut && WIFSIGNALED(status) && WTERMSIG(status) == signal; }

std::string ChildResult::Describe() const {
    std::ostringstream out;
    if (timedOut)
        out << "timed out";
    else if (WIFEXITED(status))
        out << "exited with " << WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        out << "killed by signal " << WTERMSIG(status);
    // Standard error is always appended, even when the status was neither an exit nor a signal.
    out << "; standard error: \"" << errorOutput << "\"";
    return out.str();
}

ChildResult RunInChild(const std::function<void()>& body, const std::string& workDir, int timeoutMs) {
    ChildResult result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        // A failed pipe is reported as a timeout, so both Exited and KilledBy return false.
        result.timedOut = true;
        result.errorOutput = "pipe failed";
        return result;
    }
    const pid_t child = fork();
    result.pid = child;
    if (child == 0) {
        close(pipeFds[0]);
        // From here on the child's standard error goes into the pipe, and the parent reads it.
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[1]);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (!workDir.empty() && chdir(workDir.c_str()) != 0)
            _exit(125);
        body();
        // _exit rather than exit, so the child runs no atexit handlers and flushes no stdio
        // buffers copied from the parent.
        _exit(0);
    }
    // The parent closes its own write end so that read returns 0 once the child's copies are
    // closed.
    close(pipeFds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Recomputed on each pass, so the total wait never goes past the deadline: with 5000 ms
        // allowed and 4200 ms gone, poll waits at most 800 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(child, SIGKILL);
            result.timedOut = true;
            break;
        }
        pollfd p{pipeFds[0], POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.errorOutput.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    // Reaps the child in every case, including one killed above.
    waitpid(child, &result.status, 0);
    return result;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "crash.XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so the pattern has to be a writable string.
    m_path = mkdtemp(&pattern[0]);
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::string> TempDir::Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_path))
        names.push_back(entry.path().filename().string());
    // Sorted so that tests can compare listings whatever order the directory returns.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened yields an empty string.
    out << in.rdbuf();
    return out.str();
}

const DumpStream* Dump::Find(uint32_t type) const {
    // Returns the first stream of that type, or nullptr if there is none.
    for (const DumpStream& s : streams) {
        if (s.type == type)
            return &s;
    }
    return nullptr;
}

size_t Dump::Count(uint32_t type) const {
    return static_cast<size_t>(
        std::count_if(streams.begin(), streams.end(), [type](const DumpStream& s) { return s.type == type; }));
}

Dump ReadDump(const std::string& path) {
    Dump dump;
    const std::string bytes = ReadFile(path);
    if (bytes.size() < 16 || bytes.compare(0, 8, "ZKCRDUMP") != 0) {
        dump.error = "no dump header";
        return dump;
    }
    // Bytes 8 to 11 must hold version 1 and bytes 12 to 15 a header size of 16.
    if (wire::GetU32(&bytes[8]) != 1 || wire::GetU32(&bytes[12]) != 16) {
        dump.error = "unknown version or header size";
        return dump;
    }
    size_t at = 16;
    while (at < bytes.size()) {
        if (bytes.size() - at < 16) {
            dump.error = "stream header cut at " + std::to_string(at);
            return dump;
        }
        const uint32_t type = wire::GetU32(&bytes[at]);
        const uint64_t size = wire::GetU64(&bytes[at + 8]);
        // The second word of each stream header must be zero. The size is checked by subtraction
        // so that at + 16 + size cannot overflow: in a 100-byte file, a stream at 16 may hold at
        // most 68 bytes.
        if (wire::GetU32(&bytes[at + 4]) != 0 || size > bytes.size() - at - 16) {
            dump.error = "bad stream header at " + std::to_string(at);
            return dump;
        }
        dump.streams.push_back(DumpStream{type, bytes.substr(at + 16, size)});
        at += 16 + size;
    }
    return dump;
}

pid_t ThreadId() { return gettid(); }

namespace {

// Kept out of the optimiser's reach: a limit it cannot see through, and a frame it must keep.
volatile int g_depthLimit = 1 << 30;
// Storing the result here keeps the recursion from being dropped as unused.
volatile int g_sink = 0;

__attribute__((noinline)) int Recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    // The addition after the call prevents a tail call, so every level keeps its 1 KiB frame. The
    // limit of 1 << 30 levels would need about 1 TiB of stack, so the stack overflows first.
    return depth < g_depthLimit ? Recurse(depth + 1) + frame[0] : 0;
}

}  // namespace

void OverflowStack() { g_sink = Recurse(0); }

// pointers holds the addresses of this object's own record and context. The other registers get
// distinct markers so that a test can tell where each one ends up, and the fault address mirrors
// rip.
SyntheticCrash::SyntheticCrash(uint64_t stackPointer, uint64_t framePointer) : pointers{&record, &context} {
    context.rax = 0x1111111111111111;
    context.rbx = 0x2222222222222222;
    context.rcx = 0x3333333333333333;
    context.rdx = 0x4444444444444444;
    context.rsi = 0x5555555555555555;
    context.rdi = 0x6666666666666666;
    context.rbp = framePointer;
    context.rsp = stackPointer;
    context.r8 = 0x0808080808080808;
    context.r9 = 0x0909090909090909;
    context.r10 = 0x1010101010101010;
    context.r11 = 0x1111000011110000;
    context.r12 = 0x1212121212121212;
    context.r13 = 0x1313131313131313;
    context.r14 = 0x1414141414141414;
    context.r15 = 0x1515151515151515;
    context.rip = 0x10;
    context.eflags = 0x10246;
    context.cs = 0x33;
    context.ss = 0x2B;
    context.ds = 0x1;
    context.es = 0x2;
    context.fs = 0x3;
    context.gs = 0x4;
    context.err = 0x14;
    context.trapno = 0xE;
    context.cr2 = 0x20;
    record.code = 0xC0000005;
    record.signal = SIGSEGV;
    record.signalCode = SEGV_MAPERR;
    record.address = context.rip;
    record.faultAddress = 0x20;
    record.threadId = gettid();
}

}  // namespace crashtest
