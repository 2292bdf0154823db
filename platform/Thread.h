#pragma once
// The library's own thread classes: every thread of the messaging and logging library runs through them.
#include <pthread.h>

#include <cstdint>

typedef void (*ThreadFunc)(void* arg);
typedef bool (*ThreadStopFunc)();

class CThread {
public:
    CThread() = default;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;
    virtual ~CThread() = default;

    virtual bool Init(ThreadFunc func, void* arg, ThreadStopFunc stop) = 0;
    // The name is for the reader of the code only; it is not applied to the system thread.
    virtual bool Start(const char* name) = 0;
    // Runs the stop action; false when there is none.
    virtual bool Stop();
    virtual void Join() = 0;

protected:
    ThreadFunc m_func = nullptr;
    ThreadStopFunc m_stop = nullptr;
    void* m_arg = nullptr;
};

class CWin32Thread : public CThread {
public:
    CWin32Thread() = default;
    // A thread still running is left to run on: destruction never waits for it nor ends the process.
    ~CWin32Thread() override;

    bool Init(ThreadFunc func, void* arg, ThreadStopFunc stop) override;
    // False when already started, or when the thread cannot be created (errno then says why).
    bool Start(const char* name) override;
    // Waits without time-out; returns at once when the thread has ended or was never started.
    void Join() override;

    // The thread's exit code once joined: 0 after running its function, 1 when it had none.
    uint32_t ExitCode() const { return m_exitCode; }

private:
    pthread_t m_handle{};
    bool m_started = false;
    uint32_t m_exitCode = 0;
};
