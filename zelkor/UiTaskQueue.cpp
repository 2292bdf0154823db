/*
 * Passes tasks to the interface thread through an eventfd counter that Fd() exposes for polling.
 * Post queues a task under the mutex and then bumps the counter.
 */
#include "zelkor/UiTaskQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

UiTaskQueue::UiTaskQueue() : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

UiTaskQueue::~UiTaskQueue() {
    if (m_fd >= 0)
        close(m_fd);
}

void UiTaskQueue::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    const uint64_t one = 1;
    (void)!write(m_fd, &one, sizeof one);
}

void UiTaskQueue::RunPending() {
    // Reading resets the counter before the swap. A task posted between the two still runs now and
    // leaves only an empty wakeup.
    uint64_t count = 0;
    (void)!read(m_fd, &count, sizeof count);
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        tasks.swap(m_tasks);
    }
    for (auto& task : tasks)
        task();
}
