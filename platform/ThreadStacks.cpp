#include "platform/ThreadStacks.h"

#include "platform/ProcessInfo.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <new>

// A sanitizer runtime, shared or linked into the program, defines pthread_create under this name
// too: its bookkeeping must still see every thread, so it is called in place of the C library's.
extern "C" int __interceptor_pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                                            void* (*routine)(void*), void* arg) __attribute__((weak));

namespace platform {

namespace {

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// Initial-exec: the crash handler reads it, and a lazily allocated block could not be read there.
thread_local StackBounds t_stackBounds __attribute__((tls_model("initial-exec")));

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// The main thread's stack grows on demand from the end of its mapping, as far as the limit allows.
bool MainThreadBounds(StackBounds* bounds) {
    rlimit limit{};
    MapEntry stack;
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        !FindMapping(reinterpret_cast<uint64_t>(__builtin_frame_address(0)), &stack))
        return false;
    const uint64_t size = static_cast<uint64_t>(limit.rlim_cur) & ~static_cast<uint64_t>(PageSize() - 1);
    if (size >= stack.end)
        return false;
    bounds->low = stack.end - size;
    bounds->high = stack.end;
    bounds->guard = 0;
    return true;
}

bool StartedThreadBounds(StackBounds* bounds) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return false;
    void* low = nullptr;
    size_t size = 0;
    size_t guard = 0;
    const bool known = pthread_attr_getstack(&attr, &low, &size) == 0 && pthread_attr_getguardsize(&attr, &guard) == 0;
    pthread_attr_destroy(&attr);
    if (!known)
        return false;
    bounds->low = reinterpret_cast<uint64_t>(low);
    bounds->high = bounds->low + size;
    bounds->guard = guard;
    return true;
}

void RecordStackBounds() {
    if (t_stackBounds.high != 0)
        return;
    StackBounds bounds;
    if (gettid() == getpid() ? MainThreadBounds(&bounds) : StartedThreadBounds(&bounds))
        t_stackBounds = bounds;
}

// An alternate signal stack of kAltStackSize bytes above a guard page; false when memory is short.
bool MapAltStack(stack_t* stack) {
    const size_t page = PageSize();
    void* memory = mmap(nullptr, kAltStackSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                        -1, 0);
    if (memory == MAP_FAILED)
        return false;
    mprotect(memory, page, PROT_NONE);
    stack->ss_sp = static_cast<char*>(memory) + page;
    stack->ss_size = kAltStackSize;
    stack->ss_flags = 0;
    return true;
}

void UnmapAltStack(const stack_t& stack) {
    const size_t page = PageSize();
    munmap(static_cast<char*>(stack.ss_sp) - page, stack.ss_size + page);
}

// The alternate signal stack of a thread started through pthread_create, and the one it replaced
// (none, or a sanitizer's); ss_sp is null while it has none of its own.
thread_local stack_t t_ownAltStack;
thread_local stack_t t_replacedAltStack;

// Puts the replaced stack back unless another has replaced the thread's own meanwhile, then frees
// its own; a stack that cannot be taken out of use is left mapped.
void FreeOwnAltStack(void*) {
    if (t_ownAltStack.ss_sp == nullptr)
        return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0)
        return;
    const bool inPlace = current.ss_sp == t_ownAltStack.ss_sp && (current.ss_flags & SS_DISABLE) == 0;
    if (inPlace && ((current.ss_flags & SS_ONSTACK) != 0 || sigaltstack(&t_replacedAltStack, nullptr) != 0))
        return;
    UnmapAltStack(t_ownAltStack);
    t_ownAltStack = stack_t{};
}

// Its destructor frees the thread's own stack once the thread has ended, whether its routine
// returned, called pthread_exit or was cancelled, and after its thread_local objects are gone. (A
// destructor object in the thread's first frame would do the same for returns, but unwinding
// into it from a cancellation trips the address sanitizer's stack checks.) Null when no key could
// be made.
const pthread_key_t* ThreadEndKey() {
    static pthread_key_t key;
    static const bool made = pthread_key_create(&key, FreeOwnAltStack) == 0;
    return made ? &key : nullptr;
}

void MakeOwnAltStack() {
    const pthread_key_t* key = ThreadEndKey();
    stack_t stack;
    if (key == nullptr || !MapAltStack(&stack))
        return;  // the thread runs on, its crashes handled on its own stack
    if (sigaltstack(&stack, &t_replacedAltStack) != 0) {
        UnmapAltStack(stack);
        return;
    }
    t_ownAltStack = stack;
    if (pthread_setspecific(*key, &t_ownAltStack) != 0)
        FreeOwnAltStack(nullptr);
}

// What a new thread runs, handed over to it with ownership.
struct ThreadStart {
    void* (*routine)(void*);
    void* arg;
};

void* RunWithAltStack(void* param) {
    const ThreadStart start = *static_cast<ThreadStart*>(param);
    delete static_cast<ThreadStart*>(param);
    RecordStackBounds();
    MakeOwnAltStack();
    return start.routine(start.arg);
}

CreateFunction NextCreate() {
    static const CreateFunction next = __interceptor_pthread_create != nullptr
                                           ? __interceptor_pthread_create
                                           : reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));
    return next;
}

// The main thread is not started through pthread_create.
__attribute__((constructor)) void PrepareMainThread() { EnsureAltStack(); }

}  // namespace

StackBounds CurrentStackBounds() { return t_stackBounds; }

void EnsureAltStack() {
    RecordStackBounds();
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 && current.ss_size >= kAltStackSize)
        return;
    stack_t stack;
    if (MapAltStack(&stack) && sigaltstack(&stack, nullptr) != 0)
        UnmapAltStack(stack);
}

}  // namespace platform

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*),
                              void* arg) noexcept {
    const platform::CreateFunction create = platform::NextCreate();
    auto* start = new (std::nothrow) platform::ThreadStart{routine, arg};
    if (create == nullptr || start == nullptr) {
        delete start;
        return EAGAIN;
    }
    const int result = create(thread, attr, platform::RunWithAltStack, start);
    if (result != 0)
        delete start;
    return result;
}
