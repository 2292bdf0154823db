/*
 * Installs handlers for fatal signals. Each handler captures the x86-64 registers and a crash
 * record, passes them to one registered filter, and then ends the process with the same signal.
 * SetUnhandledExceptionFilter installs the handlers once, under g_registryMutex, and swaps the
 * filter atomically; once LockUnhandledExceptionFilter has set a redirect, every later call goes
 * to that redirect instead. g_handlingThread lets only the first crashing thread proceed and holds
 * any others back. PrepareLocalTime precomputes UTC offsets for about three years into a
 * double-buffered table, which LocalTimeAt reads without locks or libc time calls.
 */
#include "platform/CrashSignals.h"

#include "platform/SignalSafeText.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#if !defined(__x86_64__)
#error "The crash handlers read the x86-64 signal frame."
#endif

namespace platform {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
// The kernel sets this in uc_flags when the frame's last 16 bits of CS/GS/FS hold SS.
constexpr unsigned long kSigcontextSs = 0x2;

std::mutex g_registryMutex;
bool g_handlersInstalled = false;  // guarded by g_registryMutex
// These are atomics rather than fields under the mutex, so the signal handler can read them
// without taking a lock.
std::atomic<UnhandledExceptionFilter> g_filter{nullptr};
std::atomic<SetFilterFunction> g_redirect{nullptr};
// The thread whose crash is being handled; 0 while none is.
std::atomic<pid_t> g_handlingThread{0};

// Offsets from UTC, each from a moment on, ascending; two tables so that a crash while they are
// rebuilt still reads a whole one.
struct OffsetTable {
    static constexpr int kMaxEntries = 16;
    int64_t from[kMaxEntries];
    long offset[kMaxEntries];
    int count;
};
OffsetTable g_offsets[2];
// This is -1 until the first PrepareLocalTime, and LocalTimeAt then applies no offset, which gives
// UTC.
std::atomic<int> g_activeOffsets{-1};
std::mutex g_offsetsMutex;  // serialises rebuilds

// localtime_r is not async-signal-safe, which is why only PrepareLocalTime calls this, outside any
// handler. It returns 0 (UTC) when the conversion fails.
long UtcOffsetAt(int64_t utc) {
    const time_t t = static_cast<time_t>(utc);
    tm local{};
    if (localtime_r(&t, &local) == nullptr)
        return 0;
    return local.tm_gmtoff;
}

// The default action is restored and the signal unblocked, because the handler's mask blocks it;
// raise then ends the process the way the signal's default action does. _exit covers the case
// where raise returns.
[[noreturn]] void EndWithSignal(int signal) {
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);
}

uint16_t ReadDs() {
    uint16_t v;
    // The signal frame holds no DS or ES, so FillContext reports the values read here inside the
    // handler.
    asm volatile("mov %%ds, %0" : "=r"(v));
    return v;
}
uint16_t ReadEs() {
    uint16_t v;
    asm volatile("mov %%es, %0" : "=r"(v));
    return v;
}
uint16_t ReadSs() {
    uint16_t v;
    asm volatile("mov %%ss, %0" : "=r"(v));
    return v;
}

void FillContext(const ucontext_t* uc, CrashContext* c) {
    const greg_t* g = uc->uc_mcontext.gregs;
    auto reg = [g](int index) { return static_cast<uint64_t>(g[index]); };
    c->rax = reg(REG_RAX);
    c->rbx = reg(REG_RBX);
    c->rcx = reg(REG_RCX);
    c->rdx = reg(REG_RDX);
    c->rsi = reg(REG_RSI);
    c->rdi = reg(REG_RDI);
    c->rbp = reg(REG_RBP);
    c->rsp = reg(REG_RSP);
    c->r8 = reg(REG_R8);
    c->r9 = reg(REG_R9);
    c->r10 = reg(REG_R10);
    c->r11 = reg(REG_R11);
    c->r12 = reg(REG_R12);
    c->r13 = reg(REG_R13);
    c->r14 = reg(REG_R14);
    c->r15 = reg(REG_R15);
    c->rip = reg(REG_RIP);
    c->eflags = reg(REG_EFL);
    // CS, GS and FS are packed 16 bits each from the low end. The top 16 bits are SS only when
    // uc_flags says so; otherwise the live SS is read.
    const uint64_t csgsfs = reg(REG_CSGSFS);
    c->cs = static_cast<uint16_t>(csgsfs);
    c->gs = static_cast<uint16_t>(csgsfs >> 16);
    c->fs = static_cast<uint16_t>(csgsfs >> 32);
    c->ss = (uc->uc_flags & kSigcontextSs) != 0 ? static_cast<uint16_t>(csgsfs >> 48) : ReadSs();
    c->ds = ReadDs();
    c->es = ReadEs();
    c->err = reg(REG_ERR);
    c->trapno = reg(REG_TRAPNO);
    c->cr2 = reg(REG_CR2);
}

void OnCrashSignal(int signal, siginfo_t* info, void* ucontext) {
    const pid_t self = gettid();
    pid_t expected = 0;
    // The first thread to swap in its id owns the handling. expected is reset on every try,
    // because a failed compare overwrites it with the current owner's id.
    while (!g_handlingThread.compare_exchange_strong(expected, self)) {
        if (expected == self)
            EndWithSignal(signal);  // the filter itself crashed
        // Another thread's crash is being handled, and its end is the process's end.
        expected = 0;
        // The thread waits in 10 ms steps; the owner's EndWithSignal ends the whole process, so a
        // waiting thread normally never leaves this loop.
        const timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }

    CrashContext context;
    FillContext(static_cast<const ucontext_t*>(ucontext), &context);
    CrashRecord record;
    record.signal = signal;
    record.signalCode = info->si_code;
    record.address = context.rip;
    // Signals sent by a process carry its id where a fault address would be.
    record.faultAddress = info->si_code > 0 ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
    // When the bounds have high 0, CrashCodeFor measures from the stack pointer instead of from
    // the stack's low end.
    record.code = CrashCodeFor(signal, info->si_code, record.faultAddress, context.rsp, CurrentStackBounds());
    record.threadId = self;
    const CrashPointers pointers{&record, &context};

    // The process ends with the signal whether or not a filter is set, since EndWithSignal follows
    // in either case.
    if (UnhandledExceptionFilter filter = g_filter.load())
        filter(&pointers);
    EndWithSignal(signal);
}

void InstallHandlers() {
    // The offset table is built here, outside signal context, so the handlers have local time
    // without calling localtime.
    PrepareLocalTime();
    struct sigaction action{};
    action.sa_sigaction = OnCrashSignal;
    // SA_ONSTACK runs the handler on the thread's alternate signal stack where one is set; see
    // EnsureAltStack.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Every crash signal is masked while a handler runs, so another one sent asynchronously cannot
    // interrupt it halfway.
    for (int signal : kCrashSignals)
        sigaddset(&action.sa_mask, signal);
    for (int signal : kCrashSignals)
        sigaction(signal, &action, nullptr);
}

}  // namespace

UnhandledExceptionFilter SetUnhandledExceptionFilter(UnhandledExceptionFilter filter) {
    SetFilterFunction redirect;
    {
        std::lock_guard<std::mutex> lock(g_registryMutex);
        redirect = g_redirect.load();
        // With a redirect set, the redirect is called after the lock has been released, and this
        // file's handlers and filter stay as they are.
        if (redirect == nullptr) {
            EnsureAltStack();
            if (!g_handlersInstalled) {
                InstallHandlers();
                g_handlersInstalled = true;
            }
            // Returns the previous filter, which is null on the first call.
            return g_filter.exchange(filter);
        }
    }
    return redirect(filter);
}

// A null replacement is refused, and nothing in this file clears a redirect once it is set.
bool LockUnhandledExceptionFilter(SetFilterFunction replacement) {
    if (replacement == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_redirect.store(replacement);
    return true;
}

void FatalAppExit(const char* message) {
    // It writes through the signal-safe text writer and ends with _exit, so atexit handlers and
    // stream flushing are skipped.
    WriteText(STDERR_FILENO, message, TextLength(message));
    WriteText(STDERR_FILENO, "\n", 1);
    _exit(EXIT_FAILURE);
}

uint32_t CrashCodeFor(int signal, int signalCode, uint64_t faultAddress, uint64_t stackPointer,
                      const StackBounds& stack) {
    switch (signal) {
    case SIGSEGV: {
        // Codes of 0 or below mean the signal was sent by a process, and SI_KERNEL gives no usable
        // address; neither case is taken as a stack overflow.
        if (signalCode <= 0 || signalCode == SI_KERNEL)
            return kAccessViolation;
        if (stack.high != 0) {
            // A fault just below the stack's low end counts as an overflow, within the larger of
            // guard and kStackOverflowReach. Example: with a reach of 4096 and low 100000, a fault
            // at 98000 is an overflow and one at 90000 is not.
            const uint64_t reach = stack.guard > kStackOverflowReach ? stack.guard : kStackOverflowReach;
            return faultAddress < stack.low && stack.low - faultAddress <= reach ? kStackOverflow : kAccessViolation;
        }
        // Without known bounds, a fault within kStackOverflowReach of RSP on either side is taken
        // as an overflow.
        const uint64_t distance = faultAddress > stackPointer ? faultAddress - stackPointer : stackPointer - faultAddress;
        return distance < kStackOverflowReach ? kStackOverflow : kAccessViolation;
    }
    case SIGBUS:
        return signalCode == BUS_ADRALN ? kDatatypeMisalignment : kInPageError;
    case SIGILL:
        return signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG ? kPrivInstruction : kIllegalInstruction;
    case SIGTRAP:
        return signalCode == TRAP_TRACE ? kSingleStep : kBreakpoint;
    case SIGFPE:
        switch (signalCode) {
        case FPE_INTDIV: return kIntDivideByZero;
        case FPE_INTOVF: return kIntOverflow;
        case FPE_FLTDIV: return kFltDivideByZero;
        case FPE_FLTOVF: return kFltOverflow;
        case FPE_FLTUND: return kFltUnderflow;
        case FPE_FLTRES: return kFltInexactResult;
        case FPE_FLTINV: return kFltInvalidOperation;
        case FPE_FLTSUB: return kArrayBoundsExceeded;
        default: break;
        }
        break;
    default:
        break;
    }
    // Any signal or code without its own mapping gets kSignalCodeBase with the signal number in
    // the low byte, which CrashCodeText turns back into text.
    return kSignalCodeBase | static_cast<uint32_t>(signal);
}

void CrashCodeText(uint32_t code, char* text, size_t size) {
    if (size == 0)
        return;
    text[0] = '\0';
    // Only codes built on kSignalCodeBase have a text; any other code leaves an empty string.
    if ((code & 0xFFFFFF00u) != kSignalCodeBase)
        return;
    const char* description = sigdescr_np(static_cast<int>(code & 0xFF));
    if (description != nullptr)
        CopyText(text, size, description);
}

void PrepareLocalTime() {
    constexpr int64_t kDay = 24 * 60 * 60;
    // The table looks 3 × 366 days ahead and holds at most 16 entries, counting the base entry.
    constexpr int kDays = 3 * 366;
    std::lock_guard<std::mutex> lock(g_offsetsMutex);
    tzset();
    // The table is built in the slot that is not active (slot 0 while none is yet) and published
    // only at the end, so a reader always sees a complete table.
    const int slot = g_activeOffsets.load() == 0 ? 1 : 0;
    OffsetTable& table = g_offsets[slot];
    const int64_t now = static_cast<int64_t>(time(nullptr));
    long current = UtcOffsetAt(now);
    // The base entry covers all time before the first change found and carries the current offset.
    table.from[0] = INT64_MIN;
    table.offset[0] = current;
    table.count = 1;
    for (int day = 1; day <= kDays && table.count < OffsetTable::kMaxEntries; ++day) {
        const int64_t t = now + day * kDay;
        const long offset = UtcOffsetAt(t);
        if (offset == current)
            continue;
        // The change lies in (t - kDay, t]: find its first second.
        int64_t before = t - kDay;
        int64_t after = t;
        // Bisects to the first second that has the new offset: before always keeps the old offset
        // and after the new one. About 17 steps cover one day.
        while (after - before > 1) {
            const int64_t middle = before + (after - before) / 2;
            (UtcOffsetAt(middle) == current ? before : after) = middle;
        }
        table.from[table.count] = after;
        table.offset[table.count] = offset;
        ++table.count;
        current = offset;
    }
    g_activeOffsets.store(slot);
}

LocalTime LocalTimeAt(int64_t utcSeconds) {
    long offset = 0;
    const int slot = g_activeOffsets.load();
    if (slot >= 0) {
        const OffsetTable& table = g_offsets[slot];
        // Takes the last entry whose start is not after the given time; any time before now gets
        // the base entry's offset.
        for (int i = 0; i < table.count && table.from[i] <= utcSeconds; ++i)
            offset = table.offset[i];
    }
    const int64_t local = utcSeconds + offset;
    // C++ division truncates toward zero, so a negative remainder is moved up by one day. Example:
    // local -1 gives days -1 and seconds 86399, which is 23:59:59 on 1969-12-31.
    int64_t days = local / 86400;
    int64_t seconds = local % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    // Days since 1970-01-01 to a civil date (proleptic Gregorian).
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    LocalTime result;
    result.year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    result.month = static_cast<int>(month);
    result.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    result.hour = static_cast<int>(seconds / 3600);
    result.minute = static_cast<int>(seconds / 60 % 60);
    result.second = static_cast<int>(seconds % 60);
    return result;
}

LocalTime CurrentLocalTime() {
    timespec now{};
    // clock_gettime is async-signal-safe, so crash handlers can call this function.
    clock_gettime(CLOCK_REALTIME, &now);
    return LocalTimeAt(static_cast<int64_t>(now.tv_sec));
}

}  // namespace platform
