#pragma once
// Bounded waits by polling, and the process's thread count, for tests that watch threads they do
// not own.
#include <dirent.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>

namespace testpoll {

// True once pred holds, asked every 2 ms and a last time at the time-out.
inline bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

// Threads of this process, from /proc.
inline size_t ThreadCount() {
    size_t n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(dir))
            n += e->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

}  // namespace testpoll
