#pragma once
// The completion workers: a fixed number of library threads started together and joined together.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Thread.h"

class CThreadPool {
public:
    CThreadPool() = default;
    CThreadPool(const CThreadPool&) = delete;
    CThreadPool& operator=(const CThreadPool&) = delete;
    // Joins the workers: they must have been told to quit.
    ~CThreadPool();

    // Starts count workers "ThreadPool_0" upwards; refuses 0, more than the configured maximum,
    // and a pool that already runs.
    bool Init(uint8_t count, ThreadFunc func, void* arg, ThreadStopFunc stop);
    // Joins and deletes every worker, in order.
    void Exit();

    uint8_t Count() const { return m_count; }

private:
    uint8_t m_count = 0;
    std::vector<std::unique_ptr<CThread>> m_threads;
};
