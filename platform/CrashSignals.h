#pragma once
// Process-wide crash filter. Handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and SIGTRAP run
// on the crashing thread's alternate signal stack (every thread has one, ThreadStacks.h), so they
// run after a stack overflow too, and hand each crash, on the thread that crashed, to the one
// installed filter. Crashes of several threads are handled one at a time; a crash inside the
// filter ends the process at once. When the filter returns, or none is installed, the process
// ends by the signal's default action. Linux on x86-64.
//
// Exception codes: a crash is described by a 32-bit code in the following classes.
//   SIGSEGV                         kStackOverflow when the faulting address lies below the
//                                   crashing thread's stack, in its guard or at most
//                                   kStackOverflowReach below it (a frame that skipped the guard);
//                                   with the stack's bounds unknown, when it lies within
//                                   kStackOverflowReach of the stack pointer. kAccessViolation otherwise
//   SIGBUS  BUS_ADRALN              kDatatypeMisalignment
//   SIGBUS  other                   kInPageError (a mapped file that cannot be read, for example)
//   SIGFPE  FPE_INTDIV, FPE_INTOVF  kIntDivideByZero, kIntOverflow
//   SIGFPE  FPE_FLT*                kFltDivideByZero, kFltOverflow, kFltUnderflow,
//                                   kFltInexactResult, kFltInvalidOperation, and FPE_FLTSUB
//                                   kArrayBoundsExceeded
//   SIGILL  ILL_PRVOPC, ILL_PRVREG  kPrivInstruction;  other: kIllegalInstruction
//   SIGTRAP TRAP_TRACE              kSingleStep;  other: kBreakpoint
//   anything else (SIGABRT, a SIGFPE sent by another process)
//                                   kSignalCodeBase | signal number
#include "platform/ThreadStacks.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr uint32_t kDatatypeMisalignment = 0x80000002;
constexpr uint32_t kBreakpoint = 0x80000003;
constexpr uint32_t kSingleStep = 0x80000004;
constexpr uint32_t kAccessViolation = 0xC0000005;
constexpr uint32_t kInPageError = 0xC0000006;
constexpr uint32_t kIllegalInstruction = 0xC000001D;
constexpr uint32_t kArrayBoundsExceeded = 0xC000008C;
constexpr uint32_t kFltDivideByZero = 0xC000008E;
constexpr uint32_t kFltInexactResult = 0xC000008F;
constexpr uint32_t kFltInvalidOperation = 0xC0000090;
constexpr uint32_t kFltOverflow = 0xC0000091;
constexpr uint32_t kFltUnderflow = 0xC0000093;
constexpr uint32_t kIntDivideByZero = 0xC0000094;
constexpr uint32_t kIntOverflow = 0xC0000095;
constexpr uint32_t kPrivInstruction = 0xC0000096;
constexpr uint32_t kStackOverflow = 0xC00000FD;
constexpr uint32_t kSignalCodeBase = 0xE0000000;
constexpr uint64_t kStackOverflowReach = 65536;

// What happened, as the crashing thread saw it.
struct CrashRecord {
    uint32_t code = 0;          // exception code, above
    int signal = 0;
    int signalCode = 0;         // si_code
    uint64_t address = 0;       // instruction pointer at the crash
    uint64_t faultAddress = 0;  // si_addr: the memory address that faulted, or the faulting instruction
    pid_t threadId = 0;         // the crashing thread
};

// The crashing thread's registers. Data segment registers are not kept in the signal frame on
// x86-64; they are read as the handler finds them, which is as the crash left them.
struct CrashContext {
    uint64_t rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0, rbp = 0, rsp = 0;
    uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
    uint64_t rip = 0, eflags = 0;
    uint16_t cs = 0, ss = 0, ds = 0, es = 0, fs = 0, gs = 0;
    uint64_t err = 0, trapno = 0, cr2 = 0;  // the processor's error code, trap number and fault address
};

struct CrashPointers {
    const CrashRecord* record;
    const CrashContext* context;
};

// A filter runs on the crashing thread, inside the signal handler: it may use only what is safe
// there. Its verdict is handed back to whoever calls it; the process ends once it returns.
using UnhandledExceptionFilter = int (*)(const CrashPointers* pointers);
using SetFilterFunction = UnhandledExceptionFilter (*)(UnhandledExceptionFilter filter);

// Makes filter the process's crash filter and returns the one it replaces (null at first). The
// first call installs the signal handlers. Once the registry is locked, the call goes to the
// lock's replacement instead and the filter in place stays.
UnhandledExceptionFilter SetUnhandledExceptionFilter(UnhandledExceptionFilter filter);
// Locks the registry: every later SetUnhandledExceptionFilter call is answered by replacement (a
// later lock only changes the replacement).
// False, with nothing changed, for a null replacement.
bool LockUnhandledExceptionFilter(SetFilterFunction replacement);

// Writes message and a line end to standard error and ends the process with status 1.
[[noreturn]] void FatalAppExit(const char* message);

// Exception code for a signal (see above); stackPointer and stack are the crashing thread's.
uint32_t CrashCodeFor(int signal, int signalCode, uint64_t faultAddress, uint64_t stackPointer,
                      const StackBounds& stack);
// The system's text for a code made from a signal ("Aborted"), cut to size; empty for any other code.
void CrashCodeText(uint32_t code, char* text, size_t size);

// Local time, fit for a crash handler: the offset from UTC comes from a table of the time zone's
// offsets for about three years from the moment the handlers were installed (or PrepareLocalTime
// last ran), so it stays right across daylight-saving changes.
struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
void PrepareLocalTime();
LocalTime LocalTimeAt(int64_t utcSeconds);
LocalTime CurrentLocalTime();

}  // namespace platform
