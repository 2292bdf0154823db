#pragma once
// The messaging module: one per process, behind the plain function interface of net/OrvNet.h.
// It owns the network object; the connection table is the process-wide CConnElemManager.
#include <atomic>
#include <cstdint>

#include "net/CommNet.h"
#include "platform/Lock.h"

class CCommApp {
public:
    enum : uint8_t { STATE_RUNNING = 0, STATE_RELEASING = 1 };

    explicit CCommApp(const CommTiming& timing = CommTiming());
    CCommApp(const CCommApp&) = delete;
    CCommApp& operator=(const CCommApp&) = delete;
    // The network stop, then the network object, under the module lock.
    ~CCommApp();

    // Creates the connection table of maxConn elements and the network object.
    bool Init(uint32_t maxConn);
    bool Start(uint32_t ip, uint16_t port);

    uint16_t SendMsg(uint32_t ip, uint16_t port, uint16_t len, const void* body);
    // *len: capacity of buf on entry, body length on return (results 0 and 9 only).
    uint16_t RecvMsg(uint32_t ip, uint16_t port, uint16_t* len, void* buf, int32_t timeoutMs);
    bool GetConnectState(uint32_t ip, uint16_t port);
    uint16_t SendUdpMsg(uint32_t ip, uint16_t port, uint16_t len, const void* body);

    // Connection set-ups give up from now on (CCommNet::AbandonSetUps).
    void AbandonSetUps();

    bool IsReleasing() const { return m_state.load() == STATE_RELEASING; }
    void SetReleasing() { m_state = STATE_RELEASING; }

private:
    const CommTiming m_timing;
    std::atomic<uint8_t> m_state{STATE_RUNNING};
    CLock_CS m_moduleLock;
    CCommNet* m_net = nullptr;
};

// TCPInit with the given waits in place of the system's.
uint16_t CommInit(const char* selfIp, uint16_t listenPort, const char* logName, uint32_t maxConn,
                  uint32_t maxThread, const CommTiming& timing);
