/*
 * Starts a fixed set of worker threads that share one function, argument and stop function and are
 * named by their index. Later it joins and frees them in start order, and the destructor does the
 * same.
 */
#include "net/ThreadPool.h"

#include <cstdio>

#include "log/WriteLog.h"
#include "net/CommConfig.h"

CThreadPool::~CThreadPool() {
    Exit();
}

bool CThreadPool::Init(uint8_t count, ThreadFunc func, void* arg, ThreadStopFunc stop) {
    // count is a uint8_t, so it is at most 255, and it must also stay within the configured
    // maxThread.
    if (count == 0 || count > CCommConfig::Instance().maxThread || !m_threads.empty())
        return false;
    m_threads.reserve(count);
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<CThread> thread(new CWin32Thread);
        thread->Init(func, arg, stop);
        char name[32];
        std::snprintf(name, sizeof name, "ThreadPool_%d", i);
        thread->Start(name);
        m_threads.push_back(std::move(thread));
    }
    m_count = count;
    WriteLog(2, "Init Thread pool Success, thread count=%d", count);
    return true;
}

void CThreadPool::Exit() {
    if (m_threads.empty())
        return;
    for (std::unique_ptr<CThread>& thread : m_threads) {
        thread->Join();
        thread.reset();
    }
    m_threads.clear();
    m_count = 0;
    WriteLog(2, "Thread pool exit");
}
