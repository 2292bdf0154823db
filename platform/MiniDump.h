#pragma once
// The process's crash dump: what a crash looked like, the crashing thread's registers and stack,
// every thread's id and the module map, written into an open file with plain system calls only,
// so that it can run inside a crash handler. A callback decides which threads and modules go in.
//
// Layout. Every number is little-endian.
//
//   File header, 16 bytes
//     0   8  magic "ZKCRDUMP"
//     8   4  format version: 1
//     12  4  size of the file header: 16
//   Then streams, one after another to the end of the file, each
//     0   4  stream type
//     4   4  zero
//     8   8  payload size in bytes
//     16  ..  payload
//
//   Type 1, crash, 48 bytes; always the first stream
//     0   4  signal number
//     4   4  signal code (si_code, signed)
//     8   4  exception code (platform/CrashSignals.h)
//     12  4  id of the crashing thread
//     16  4  process id
//     20  4  zero
//     24  8  instruction address
//     32  8  fault address (0 for a signal sent by a process)
//     40  8  time of the dump, seconds since 1970-01-01 UTC
//   Type 2, registers of the crashing thread, 27 values of 8 bytes in this order:
//     rax rbx rcx rdx rsi rdi rbp rsp r8 r9 r10 r11 r12 r13 r14 r15 rip eflags
//     cs ss ds es fs gs err trapno cr2
//   Type 3, stack of the crashing thread: 8 bytes, the address of the first byte; then the bytes
//     from 128 bytes below the stack pointer (the red zone) to the end of the mapping that holds
//     the stack pointer, at most 1 MiB above it; no bytes when the stack pointer is not mapped
//   Type 4, threads: the id of every thread of the process, 4 bytes each
//   Type 5, module map: the text of /proc/self/maps, without the lines of modules left out
//   Type 6, data segment, one per writable mapping of a module whose data segments are written:
//     8 bytes, the address of the first byte; then the bytes
//   Streams 2 and 3 are present when the callback keeps the crashing thread's data (see below);
//   stream 6 only for modules whose data segments the callback keeps.
#include "platform/CrashSignals.h"

#include <sys/types.h>

#include <cstdint>

namespace platform {

constexpr char kDumpMagic[8] = {'Z', 'K', 'C', 'R', 'D', 'U', 'M', 'P'};
constexpr uint32_t kDumpVersion = 1;
constexpr uint32_t kDumpHeaderSize = 16;
constexpr uint32_t kDumpStreamHeaderSize = 16;
enum DumpStreamType : uint32_t {
    kDumpCrashStream = 1,
    kDumpRegistersStream = 2,
    kDumpStackStream = 3,
    kDumpThreadsStream = 4,
    kDumpModuleMapStream = 5,
    kDumpDataSegmentStream = 6,
};
constexpr uint32_t kDumpCrashSize = 48;
constexpr uint32_t kDumpRegisterCount = 27;
constexpr uint64_t kDumpRedZone = 128;
constexpr uint64_t kDumpMaxStack = 1024 * 1024;

// Questions the writer asks its callback:
//   IncludeThread  for each thread id; false leaves it out of the thread list.
//   Thread         for the crashing thread; false leaves out its registers and stack.
//   IncludeModule  for each module (a file mapped from offset 0); false leaves out its lines.
//   Module         for each module kept; on return the output's write flags without
//                  kModuleWriteDataSeg keep its data segments out of the dump.
// The other types are never asked by this writer.
enum class DumpCallbackType : uint32_t {
    Module = 0,
    Thread = 1,
    ThreadEx = 2,
    IncludeThread = 3,
    IncludeModule = 4,
    Memory = 5,
    Cancel = 6,
};
constexpr uint32_t kModuleWriteModule = 0x1;
constexpr uint32_t kModuleWriteDataSeg = 0x2;

struct DumpCallbackInput {
    DumpCallbackType type;
    pid_t threadId;          // Thread, IncludeThread
    const char* modulePath;  // Module, IncludeModule: the module's path; valid during the call
};
struct DumpCallbackOutput {
    uint32_t moduleWriteFlags;  // Module: set to both flags before the call
};
using DumpCallback = bool (*)(void* param, const DumpCallbackInput* input, DumpCallbackOutput* output);

// Writes a dump of the calling process into fd, which must be open for writing at offset 0.
// threadId is the crashing thread's. Without a callback everything is written, data segments of
// every module included. False when pointers is null or a write fails; what was written stays.
bool WriteDump(int fd, pid_t threadId, const CrashPointers* pointers, DumpCallback callback, void* param);

}  // namespace platform
