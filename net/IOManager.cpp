#include "net/IOManager.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "log/WriteLog.h"

std::atomic<CIOManager*> CIOManager::s_instance{nullptr};

namespace {

// Reads one worker makes for a key before it re-arms the registration and waits again.
constexpr int kReadsPerWake = 16;
// How long a worker that has drained a socket watches it for more before it re-arms.
constexpr int kIdleWatchMicroseconds = 50;

}  // namespace

void CIOManager::RegisterHandler(uint8_t eventType, IOHandler handler) {
    m_handlers.emplace(eventType, handler);
}

void CIOManager::Dispatch(uint8_t eventType, void* key, uint32_t bytes, uint8_t check) {
    const auto it = m_handlers.find(eventType);
    if (it != m_handlers.end() && it->second)
        it->second(key, bytes, check);
}

CWinIOManager::~CWinIOManager() {
    CIOManager* self = this;
    s_instance.compare_exchange_strong(self, nullptr);
    if (m_quitFd >= 0)
        close(m_quitFd);
    if (m_port >= 0)
        close(m_port);
}

bool CWinIOManager::Init() {
    m_port = epoll_create1(EPOLL_CLOEXEC);
    if (m_port >= 0) {
        m_quitFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
        epoll_event ev{};
        ev.events = EPOLLIN;  // level-triggered: every waiting worker may take one quit
        ev.data.ptr = nullptr;
        if (m_quitFd < 0 || epoll_ctl(m_port, EPOLL_CTL_ADD, m_quitFd, &ev) != 0) {
            const int err = errno;
            if (m_quitFd >= 0)
                close(m_quitFd);
            close(m_port);
            m_quitFd = m_port = -1;
            errno = err;
        }
    }
    if (m_port < 0) {
        WriteLog(1, "Init Completion point failed, errno=%d", errno);
        return false;
    }
    s_instance.store(this);
    WriteLog(2, "Init Completion point success");
    return true;
}

void CWinIOManager::AssociateSocket(int socket, CIOKey* key) {
    // Registered disarmed; the first posted read arms it.
    epoll_event ev{};
    ev.events = EPOLLONESHOT;
    ev.data.ptr = key;
    if (key == nullptr || epoll_ctl(m_port, EPOLL_CTL_ADD, socket, &ev) != 0) {
        WriteLog(1, "Assocation Completion point failed, socket=%d, errno=%d", socket, key ? errno : EINVAL);
        return;
    }
    std::lock_guard<std::mutex> lock(m_keysMutex);
    m_keys[socket] = key;
}

bool CWinIOManager::Arm(int socket, CIOKey* key) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.ptr = key;
    return epoll_ctl(m_port, EPOLL_CTL_MOD, socket, &ev) == 0;
}

void CWinIOManager::PostReadRequest(int socket, void* buffer, uint32_t length, uint8_t check) {
    CIOKey* key = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_keysMutex);
        const auto it = m_keys.find(socket);
        if (it != m_keys.end())
            key = it->second;
    }
    if (key == nullptr) {
        WriteLog(1, "Post read request failed errno=%d, socket=%d", ENOENT, socket);
        return;
    }
    SPerIo& io = key->m_read;
    io.eventType = IO_EVENT_READ;
    io.check = check;
    io.socket = socket;
    io.buffer = buffer;
    io.length = length;
    io.posted = true;
    if (io.serving)
        return;  // the serving worker reads on and arms once the socket is drained
    if (!Arm(socket, key)) {
        io.posted = false;
        WriteLog(1, "Post read request failed errno=%d, socket=%d", errno, socket);
    }
}

void CWinIOManager::PostQuitEvent() {
    const uint64_t one = 1;
    if (write(m_quitFd, &one, sizeof one) != static_cast<ssize_t>(sizeof one))
        WriteLog(1, "Post quit event failed errno=%d", errno);
}

void CWinIOManager::WorkLoop() {
    for (;;) {
        epoll_event ev{};
        const int n = epoll_wait(m_port, &ev, 1, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;  // the port is gone
        }
        if (n == 0)
            continue;
        if (ev.data.ptr == nullptr) {
            uint64_t count = 0;
            // Another worker may have taken the record first.
            if (read(m_quitFd, &count, sizeof count) == static_cast<ssize_t>(sizeof count))
                return;
            continue;
        }
        ServeKey(static_cast<CIOKey*>(ev.data.ptr));
    }
}

void CWinIOManager::ServeKey(CIOKey* key) {
    uint8_t eventType = IO_EVENT_READ;
    uint8_t check = 0;
    int err = 0;
    {
        CAutoCriticalSection guard(key->IoLock());
        SPerIo& io = key->m_read;
        // A late event of a connection that has since been reset: its read is gone with it.
        if (!io.posted || !key->IsCurrentRead(io.socket, io.check))
            return;
        // The reads that the handler posts meanwhile are made here at once; the registration is
        // re-armed when the socket has nothing more, or after the bound, so that a connection that
        // never runs dry still lets this worker see its quit record.
        io.serving = true;
        std::chrono::steady_clock::time_point idleUntil{};
        for (int reads = 1;; ++reads) {
            ssize_t got;
            do {
                got = recv(io.socket, io.buffer, io.length, MSG_DONTWAIT);
            } while (got < 0 && errno == EINTR);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // A frame that comes within a short while, as the next of a stream does, is taken
                // without a wake-up through the port. The worker yields meanwhile, so that where
                // the processors are busy the threads that have work get the time.
                const auto now = std::chrono::steady_clock::now();
                if (idleUntil == std::chrono::steady_clock::time_point{})
                    idleUntil = now + std::chrono::microseconds(kIdleWatchMicroseconds);
                if (now >= idleUntil || !key->IsCaughtUp())
                    break;
                std::this_thread::yield();
                --reads;
                continue;
            }
            idleUntil = std::chrono::steady_clock::time_point{};
            io.posted = false;
            check = io.check;
            if (got <= 0) {
                eventType = got == 0 ? IO_EVENT_CLOSE : IO_EVENT_ERROR;
                err = got == 0 ? 0 : errno;
                break;
            }
            // The handler deals with the bytes and posts the next read while the lock is still held,
            // so a reset cannot fall between this read and the next.
            Dispatch(IO_EVENT_READ, key, static_cast<uint32_t>(got), check);
            if (!io.posted) {
                io.serving = false;
                return;
            }
            if (reads >= kReadsPerWake || !key->IsCurrentRead(io.socket, io.check))
                break;
        }
        io.serving = false;
        if (eventType == IO_EVENT_READ) {
            if (!Arm(io.socket, key)) {
                io.posted = false;
                WriteLog(1, "Post read request failed errno=%d, socket=%d", errno, io.socket);
            }
            return;
        }
    }
    // Close and error handlers release the connection, which takes the table's lock; that lock
    // comes before the key's, so they run without it and recheck the check byte themselves.
    errno = err;
    Dispatch(eventType, key, 0, check);
}

void IOWorkerThread(void* ioManager) {
    static_cast<CIOManager*>(ioManager)->WorkLoop();
}
