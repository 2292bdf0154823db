#pragma once
// Helpers for tests that crash on purpose: a body run in a forked child with its standard error
// captured, no core file and a time limit; a temporary folder; and an independent reader for the
// dump files that the crash-dump filter writes (layout in platform/MiniDump.h).
#include "platform/CrashSignals.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace crashtest {

// Real crashes are left to the sanitizers in instrumented builds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct ChildResult {
    pid_t pid = 0;
    int status = 0;  // as waitpid reports it
    bool timedOut = false;
    std::string errorOutput;

    bool Exited(int code) const;
    bool KilledBy(int signal) const;
    std::string Describe() const;
};

// Runs body in a forked child, in workDir when it is not empty; the child exits with 0 when body
// returns. A child still running after timeoutMs is killed and reported as timed out.
ChildResult RunInChild(const std::function<void()>& body, const std::string& workDir = std::string(),
                       int timeoutMs = 30000);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // Names of the folder's entries, sorted.
    std::vector<std::string> Entries() const;

private:
    std::string m_path;
};

std::string ReadFile(const std::string& path);

struct DumpStream {
    uint32_t type = 0;
    std::string payload;
};

struct Dump {
    std::string error;  // empty when the file follows the layout
    std::vector<DumpStream> streams;

    const DumpStream* Find(uint32_t type) const;
    size_t Count(uint32_t type) const;
};

// Reads a dump: header, then streams whose sizes must add up to the file's end.
Dump ReadDump(const std::string& path);

// The thread's own id.
pid_t ThreadId();

// Recurses without bound, a kilobyte of stack a call, until the stack overflows.
void OverflowStack();

// A crash record and register set made up for calling filters and dump writers directly: every
// register holds a distinct value, the stack pointer and frame pointer point where told, the
// instruction pointer lies outside every module.
struct SyntheticCrash {
    SyntheticCrash(uint64_t stackPointer, uint64_t framePointer);
    SyntheticCrash(const SyntheticCrash&) = delete;
    SyntheticCrash& operator=(const SyntheticCrash&) = delete;

    platform::CrashRecord record;
    platform::CrashContext context;
    platform::CrashPointers pointers;
};

}  // namespace crashtest
