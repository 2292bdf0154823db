#pragma once
// Critical sections of the library; the owning thread may enter again.
#include <mutex>

class CLock_CS {
public:
    CLock_CS() = default;
    CLock_CS(const CLock_CS&) = delete;
    CLock_CS& operator=(const CLock_CS&) = delete;
    virtual ~CLock_CS() = default;

    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds a CLock_CS for the extent of a block.
class CAutoCriticalSection {
public:
    explicit CAutoCriticalSection(CLock_CS* lock) : m_lock(lock) {
        if (m_lock)
            m_lock->Lock();
    }
    CAutoCriticalSection(const CAutoCriticalSection&) = delete;
    CAutoCriticalSection& operator=(const CAutoCriticalSection&) = delete;
    virtual ~CAutoCriticalSection() {
        if (m_lock)
            m_lock->Unlock();
    }

private:
    CLock_CS* m_lock;
};
