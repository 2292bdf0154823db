#pragma once
// Completion-port manager: the worker threads wait on one port and hand every finished read to the
// handler registered for its kind of event.
//
// On Linux, epoll stands in for the completion port. Each connection's socket is registered with
// EPOLLONESHOT, so at most one worker serves a connection at a time; readiness is not completion,
// so the worker does the read itself, under the completion key's lock. A read that the handler
// posts while its worker is still serving the key is taken by that worker at once: it reads on
// until the socket has had nothing more for a short while (or after a bounded number of reads)
// and only then re-arms the registration, so a busy connection does not wake a worker for every
// read. Quit records go through an eventfd in semaphore mode: each quit ends exactly one worker.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/Lock.h"

enum : uint8_t {
    IO_EVENT_ERROR = 0,
    IO_EVENT_QUIT = 1,
    IO_EVENT_CLOSE = 2,
    IO_EVENT_READ = 3,
};

// (completion key, bytes transferred, check byte the read was posted with).
typedef void (*IOHandler)(void* key, uint32_t bytes, uint8_t check);

// The one read posted on a key's socket.
struct SPerIo {
    uint8_t eventType = IO_EVENT_READ;
    uint8_t check = 0;
    bool posted = false;
    bool serving = false;  // a worker is reading for the key; a read posted now is its next
    int socket = -1;
    void* buffer = nullptr;
    uint32_t length = 0;
};

// What the workers need of a completion key. The key's socket is read only with IoLock held and
// only while IsCurrentRead confirms that the posted read still belongs to the key's connection,
// so a late event of an earlier connection never reads a socket it does not own.
class CIOKey {
public:
    virtual CLock_CS* IoLock() = 0;
    // Called with IoLock held.
    virtual bool IsCurrentRead(int socket, uint8_t check) = 0;
    // True while whoever takes the key's data has taken all of it: only then does a worker that
    // has drained the socket watch it for more, since a consumer that is behind needs the time.
    virtual bool IsCaughtUp() { return true; }

protected:
    CIOKey() = default;
    ~CIOKey() = default;

private:
    friend class CWinIOManager;
    SPerIo m_read;  // guarded by IoLock
};

class CIOManager {
public:
    CIOManager() = default;
    CIOManager(const CIOManager&) = delete;
    CIOManager& operator=(const CIOManager&) = delete;
    virtual ~CIOManager() = default;

    // A second registration for an event keeps the first handler. Fill before the workers start.
    void RegisterHandler(uint8_t eventType, IOHandler handler);

    virtual bool Init() = 0;
    virtual void AssociateSocket(int socket, CIOKey* key) = 0;
    // Called with the key's IoLock held.
    virtual void PostReadRequest(int socket, void* buffer, uint32_t length, uint8_t check) = 0;
    virtual void PostQuitEvent() = 0;
    // Body of every worker; returns when the worker has taken a quit record.
    virtual void WorkLoop() = 0;

    // The process-wide manager, from a successful Init until its deletion; null otherwise.
    static CIOManager* Instance() { return s_instance.load(); }

protected:
    void Dispatch(uint8_t eventType, void* key, uint32_t bytes, uint8_t check);

    static std::atomic<CIOManager*> s_instance;

private:
    std::map<uint8_t, IOHandler> m_handlers;
};

class CWinIOManager : public CIOManager {
public:
    CWinIOManager() = default;
    // Closes the port.
    ~CWinIOManager() override;

    bool Init() override;
    void AssociateSocket(int socket, CIOKey* key) override;
    void PostReadRequest(int socket, void* buffer, uint32_t length, uint8_t check) override;
    void PostQuitEvent() override;
    void WorkLoop() override;

private:
    bool Arm(int socket, CIOKey* key);
    void ServeKey(CIOKey* key);

    int m_port = -1;    // the epoll instance
    int m_quitFd = -1;  // eventfd of the quit records
    std::mutex m_keysMutex;
    std::unordered_map<int, CIOKey*> m_keys;  // socket -> key of its latest association
};

// Thread function of the worker pool: runs WorkLoop of the CIOManager given as argument.
void IOWorkerThread(void* ioManager);
