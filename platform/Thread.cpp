#include "platform/Thread.h"

#include <cerrno>
#include <cstdint>

namespace {

// What the new thread needs, owned by that thread, so the thread object may go away while it runs.
struct ThreadStart {
    ThreadFunc func;
    void* arg;
};

void* Trampoline(void* param) {
    ThreadStart* start = static_cast<ThreadStart*>(param);
    if (start == nullptr)
        return reinterpret_cast<void*>(static_cast<uintptr_t>(1));
    ThreadStart copy = *start;
    delete start;
    if (copy.func == nullptr)
        return reinterpret_cast<void*>(static_cast<uintptr_t>(1));
    copy.func(copy.arg);
    return nullptr;
}

}  // namespace

bool CThread::Stop() {
    return m_stop ? m_stop() : false;
}

CWin32Thread::~CWin32Thread() {
    if (m_started)
        pthread_detach(m_handle);
}

bool CWin32Thread::Init(ThreadFunc func, void* arg, ThreadStopFunc stop) {
    m_func = func;
    m_arg = arg;
    m_stop = stop;
    return true;
}

bool CWin32Thread::Start(const char* /*name*/) {
    if (m_started)
        return false;
    ThreadStart* start = new ThreadStart{m_func, m_arg};
    const int err = pthread_create(&m_handle, nullptr, Trampoline, start);
    if (err != 0) {
        delete start;
        // pthread_create answers with its error instead of setting errno, which the callers report.
        errno = err;
        return false;
    }
    m_started = true;
    return true;
}

void CWin32Thread::Join() {
    if (!m_started)
        return;
    void* result = nullptr;
    if (pthread_join(m_handle, &result) == 0)
        m_exitCode = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(result));
    m_started = false;
}
