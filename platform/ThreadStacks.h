#pragma once
// Every thread's alternate signal stack, and the bounds of its own stack, so that the crash
// handlers (CrashSignals.h) run on any thread, one whose stack has overflowed included.
//
// This file defines pthread_create for the whole process: the program's own code and every shared
// library it loads (the C++ runtime's std::thread, Boost's and Thrift's threads) start their
// threads through it. A new thread first records its stack's bounds and gets an alternate signal
// stack of kAltStackSize bytes with a guard page below it, then runs its start routine; the
// alternate stack is freed when the thread ends, whether the routine returned, called pthread_exit
// or was cancelled, and the one the thread had before (a sanitizer's) is put back. The main thread
// gets its alternate stack when the program is loaded. CrashSignals.cpp calls into this file, so
// every program that can install a crash filter has it linked in.
#include <cstddef>
#include <cstdint>

namespace platform {

constexpr size_t kAltStackSize = 64 * 1024;

// A thread's stack: usable from low up to high, with guard bytes right below low that fault when
// touched (0 when the stack grows on demand, as the main thread's does). All zero while unknown.
// The main thread's low is as far as its stack may grow under the stack size limit.
struct StackBounds {
    uint64_t low = 0;
    uint64_t high = 0;
    uint64_t guard = 0;
};

// The calling thread's stack, as recorded when it started; safe inside a crash handler.
StackBounds CurrentStackBounds();

// Records the calling thread's stack bounds unless recorded, and gives it an alternate signal
// stack of at least kAltStackSize bytes unless it has one; a stack made here is kept for the
// thread's life.
void EnsureAltStack();

}  // namespace platform
