/*
 * Writes a crash dump to an open descriptor as a header followed by typed streams. The streams
 * hold the crash record, the crashing thread's registers and stack, the thread ids, the memory-map
 * lines, and then the contents of writable file-backed mappings. Each stream begins with a header
 * carrying its type and size. Where the size is unknown in advance, BeginStream writes zero and
 * EndStream patches it in place. An optional callback chooses threads, modules and data segments.
 * The first failed write stops all later writing and makes WriteDump return false.
 */
#include "platform/MiniDump.h"

#include "platform/ProcessInfo.h"
#include "platform/SignalSafeText.h"
#include "platform/Wire.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace platform {

namespace {

// Sequential writer that knows its offset, so that a stream's size can be filled in afterwards.
class DumpFile {
public:
    // EndStream patches at absolute offsets derived from m_offset, which starts at 0, so the
    // descriptor must begin at the start of the file.
    explicit DumpFile(int fd) : m_fd(fd) {}

    void Write(const void* data, uint64_t size) {
        const auto* p = static_cast<const char*>(data);
        // Short writes are continued. A zero or negative result marks the file failed, and every
        // later write then does nothing.
        while (m_ok && size > 0) {
            const long n = syscall(SYS_write, m_fd, p, size);
            if (n <= 0) {
                m_ok = false;
                break;
            }
            p += n;
            size -= static_cast<uint64_t>(n);
            m_offset += static_cast<uint64_t>(n);
        }
    }

    // Copies process memory. The kernel reads it, so a page that cannot be read is written as zeros
    // instead of faulting; the raw call also keeps instrumented builds from checking the bytes of
    // other frames.
    void WriteMemory(uint64_t start, uint64_t size) {
        static const char kZeros[4096] = {};
        while (m_ok && size > 0) {
            // A chunk never crosses a 4096-byte boundary, so one unreadable page spoils only its
            // own chunk. Start 0x1ff0 with size 0x40 gives chunks of 0x10 and 0x30.
            const uint64_t pageLeft = sizeof kZeros - start % sizeof kZeros;
            const uint64_t chunk = size < pageLeft ? size : pageLeft;
            const long n = syscall(SYS_write, m_fd, reinterpret_cast<const void*>(start), chunk);
            if (n > 0) {
                start += static_cast<uint64_t>(n);
                size -= static_cast<uint64_t>(n);
                m_offset += static_cast<uint64_t>(n);
                continue;
            }
            // A zero result or EFAULT writes that many zeros instead. The stream then keeps its
            // declared size, and later bytes stay at their addresses' places.
            if (n < 0 && errno != EFAULT) {
                m_ok = false;
                break;
            }
            Write(kZeros, chunk);
            start += chunk;
            size -= chunk;
        }
    }

    // Starts a stream of unknown size; returns where its header lies.
    uint64_t BeginStream(uint32_t type) {
        const uint64_t at = m_offset;
        WriteStreamHeader(type, 0);
        return at;
    }
    void EndStream(uint64_t at) {
        unsigned char size[8];
        // The size counts the bytes after the header. A header at offset 100 followed by 40 bytes
        // gives 40. The field sits at byte 8, as WriteStreamHeader lays it out.
        wire::PutU64(size, m_offset - at - kDumpStreamHeaderSize);
        // pwrite leaves the file position alone, so sequential writing resumes at m_offset.
        if (pwrite(m_fd, size, sizeof size, static_cast<off_t>(at + 8)) != static_cast<ssize_t>(sizeof size))
            m_ok = false;
    }
    void WriteStreamHeader(uint32_t type, uint64_t size) {
        unsigned char header[kDumpStreamHeaderSize] = {};
        wire::PutU32(header, type);
        wire::PutU64(header + 8, size);
        Write(header, sizeof header);
    }

    bool Ok() const { return m_ok; }

private:
    const int m_fd;
    uint64_t m_offset = 0;
    bool m_ok = true;
};

bool Ask(DumpCallback callback, void* param, DumpCallbackType type, pid_t threadId, const char* modulePath,
         DumpCallbackOutput* output) {
    // Without a callback everything is included, and output keeps the value the caller set.
    if (callback == nullptr)
        return true;
    const DumpCallbackInput input{type, threadId, modulePath};
    return callback(param, &input, output);
}

void WriteCrash(DumpFile& file, pid_t threadId, const CrashRecord& record) {
    // The layout is signal at 0, si_code at 4, code at 8, thread at 12, process at 16, instruction
    // pointer at 24, fault address at 32 and wall-clock seconds at 40. Bytes 20 to 23 stay zero.
    unsigned char crash[kDumpCrashSize] = {};
    wire::PutU32(crash + 0, static_cast<uint32_t>(record.signal));
    wire::PutI32(crash + 4, record.signalCode);
    wire::PutU32(crash + 8, record.code);
    wire::PutU32(crash + 12, static_cast<uint32_t>(threadId));
    wire::PutU32(crash + 16, static_cast<uint32_t>(getpid()));
    wire::PutU64(crash + 24, record.address);
    wire::PutU64(crash + 32, record.faultAddress);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    wire::PutI64(crash + 40, static_cast<int64_t>(now.tv_sec));
    file.WriteStreamHeader(kDumpCrashStream, sizeof crash);
    file.Write(crash, sizeof crash);
}

void WriteRegisters(DumpFile& file, const CrashContext& c) {
    // This order is the stream's register order. Segment registers are widened to 64 bits.
    const uint64_t values[kDumpRegisterCount] = {
        c.rax, c.rbx, c.rcx, c.rdx, c.rsi, c.rdi, c.rbp, c.rsp, c.r8,  c.r9, c.r10, c.r11, c.r12, c.r13,
        c.r14, c.r15, c.rip, c.eflags, c.cs, c.ss, c.ds, c.es, c.fs, c.gs, c.err, c.trapno, c.cr2};
    unsigned char registers[kDumpRegisterCount * 8];
    for (uint32_t i = 0; i < kDumpRegisterCount; ++i)
        wire::PutU64(registers + i * 8, values[i]);
    file.WriteStreamHeader(kDumpRegistersStream, sizeof registers);
    file.Write(registers, sizeof registers);
}

void WriteStack(DumpFile& file, uint64_t stackPointer) {
    // Without a readable mapping around the stack pointer, start equals end and the stream holds
    // only its address.
    uint64_t start = stackPointer;
    uint64_t end = stackPointer;
    MapEntry mapping;
    if (FindMapping(stackPointer, &mapping) && mapping.readable) {
        // The range reaches kDumpRedZone below the stack pointer and kDumpMaxStack above it, each
        // clamped to the mapping. With the pointer only 0x40 above the mapping's start, the range
        // starts at the mapping's start.
        start = stackPointer - mapping.start >= kDumpRedZone ? stackPointer - kDumpRedZone : mapping.start;
        end = mapping.end - stackPointer > kDumpMaxStack ? stackPointer + kDumpMaxStack : mapping.end;
    }
    unsigned char address[8];
    wire::PutU64(address, start);
    // The declared size includes the 8-byte start address that precedes the memory.
    file.WriteStreamHeader(kDumpStackStream, sizeof address + (end - start));
    file.Write(address, sizeof address);
    file.WriteMemory(start, end - start);
}

void WriteThreads(DumpFile& file, DumpCallback callback, void* param) {
    const uint64_t at = file.BeginStream(kDumpThreadsStream);
    ThreadIdReader threads;
    pid_t id;
    while (threads.Next(&id)) {
        // The callback may drop any thread, the crashing one included. The stream is a run of
        // 4-byte ids.
        DumpCallbackOutput output{0};
        if (!Ask(callback, param, DumpCallbackType::IncludeThread, id, nullptr, &output))
            continue;
        unsigned char entry[4];
        wire::PutU32(entry, static_cast<uint32_t>(id));
        file.Write(entry, sizeof entry);
    }
    file.EndStream(at);
}

struct Range {
    uint64_t start;
    uint64_t end;
};
constexpr size_t kMaxDataSegments = 64;

// Writes the module map and collects the data segments to write after it.
size_t WriteModuleMap(DumpFile& file, DumpCallback callback, void* param, Range* segments) {
    size_t segmentCount = 0;
    char module[PATH_MAX];
    module[0] = '\0';
    bool keepModule = true;
    bool keepData = false;

    const uint64_t at = file.BeginStream(kDumpModuleMapStream);
    MapsReader maps;
    MapEntry e;
    while (maps.Next(&e)) {
        // Only mappings whose path starts with '/' count as modules. Anonymous, heap and stack
        // lines are always kept.
        const bool fileBacked = e.path[0] == '/';
        // The callback is asked at a mapping with offset 0 or a path unlike the last one.
        // Consecutive mappings of one file share that answer.
        if (fileBacked && (e.offset == 0 || !TextEquals(module, e.path))) {
            CopyText(module, sizeof module, e.path);
            DumpCallbackOutput output{0};
            keepModule = Ask(callback, param, DumpCallbackType::IncludeModule, 0, module, &output);
            keepData = false;
            if (keepModule) {
                // The Module callback starts with both flags set and may clear
                // kModuleWriteDataSeg. Its return value is ignored. With no callback, data
                // segments are kept.
                output.moduleWriteFlags = kModuleWriteModule | kModuleWriteDataSeg;
                Ask(callback, param, DumpCallbackType::Module, 0, module, &output);
                keepData = (output.moduleWriteFlags & kModuleWriteDataSeg) != 0;
            }
        }
        if (fileBacked && !keepModule)
            continue;
        // The maps line is copied as read, with a newline added.
        file.Write(maps.Line(), maps.LineLength());
        file.Write("\n", 1);
        // Only readable, writable mappings of kept modules are collected. Beyond 64 the rest are
        // dropped without notice.
        if (fileBacked && keepData && e.readable && e.writable && segmentCount < kMaxDataSegments)
            segments[segmentCount++] = Range{e.start, e.end};
    }
    file.EndStream(at);
    return segmentCount;
}

}  // namespace

bool WriteDump(int fd, pid_t threadId, const CrashPointers* pointers, DumpCallback callback, void* param) {
    // A missing record or context yields no dump and writes nothing.
    if (pointers == nullptr || pointers->record == nullptr || pointers->context == nullptr)
        return false;
    DumpFile file(fd);
    unsigned char header[kDumpHeaderSize] = {};
    for (size_t i = 0; i < sizeof kDumpMagic; ++i)
        header[i] = static_cast<unsigned char>(kDumpMagic[i]);
    wire::PutU32(header + 8, kDumpVersion);
    wire::PutU32(header + 12, kDumpHeaderSize);
    file.Write(header, sizeof header);

    WriteCrash(file, threadId, *pointers->record);
    DumpCallbackOutput output{0};
    // The Thread callback decides whether the crashing thread's registers and stack are written.
    if (Ask(callback, param, DumpCallbackType::Thread, threadId, nullptr, &output)) {
        WriteRegisters(file, *pointers->context);
        WriteStack(file, pointers->context->rsp);
    }
    WriteThreads(file, callback, param);
    Range segments[kMaxDataSegments];
    // The segments are collected first because the module-map stream must be closed, its size
    // patched, before another stream may begin.
    const size_t segmentCount = WriteModuleMap(file, callback, param, segments);
    for (size_t i = 0; i < segmentCount; ++i) {
        unsigned char address[8];
        wire::PutU64(address, segments[i].start);
        // Each data segment is its start address followed by its memory, with unreadable pages as
        // zeros.
        file.WriteStreamHeader(kDumpDataSegmentStream, sizeof address + (segments[i].end - segments[i].start));
        file.Write(address, sizeof address);
        file.WriteMemory(segments[i].start, segments[i].end - segments[i].start);
    }
    return file.Ok();
}

}  // namespace platform
