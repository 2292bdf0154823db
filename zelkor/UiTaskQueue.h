#pragma once
// Work handed from other threads to the thread that runs the user interface: tasks queue up
// here, a descriptor becomes readable, and the interface thread runs them when it sees that.
#include <deque>
#include <functional>
#include <mutex>

class UiTaskQueue {
public:
    UiTaskQueue();
    ~UiTaskQueue();
    UiTaskQueue(const UiTaskQueue&) = delete;
    UiTaskQueue& operator=(const UiTaskQueue&) = delete;

    // Any thread.
    void Post(std::function<void()> task);
    // Readable while tasks wait.
    int Fd() const { return m_fd; }
    // The interface thread: runs the tasks posted so far, in order.
    void RunPending();

private:
    int m_fd = -1;
    std::mutex m_mutex;  // guards m_tasks
    std::deque<std::function<void()>> m_tasks;
};
