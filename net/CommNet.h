#pragma once
// The network object: the endpoint's listening TCP socket and its UDP socket, the listener and UDP
// receiver threads, the connection handshake in both directions, and the completion workers.
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "net/HelloMap.h"
#include "net/MsgHead.h"
#include "platform/Event.h"
#include "platform/Lock.h"
#include "platform/Thread.h"

class CIOManager;
class CThreadPool;

// The waits of the endpoint, in milliseconds, and the bounds of its HELLO map.
struct CommTiming {
    int32_t mirrorWaitMs = 500;     // for a GET MIRROR ID ACK
    int32_t helloWaitMs = 500;      // for a HELLO ACK
    int32_t connectWaitMs = 21000;  // for the TCP connect, as long as the system's own bound
    int32_t udpSelectMs = 2000;     // period of the UDP receiver's wait
    uint32_t helloKeepS = 60;       // a HELLO's entry waits this long for its connection
    size_t helloMaxEntries = 4096;  // entries kept at most, the oldest dropped first
};

class CCommNet {
public:
    static constexpr int kNoSocket = -1;

    explicit CCommNet(const CommTiming& timing = CommTiming());
    CCommNet(const CCommNet&) = delete;
    CCommNet& operator=(const CCommNet&) = delete;
    // Runs Stop.
    ~CCommNet();

    // Prepares the three thread objects; needs the process-wide connection table.
    bool Init();
    // Opens the endpoint on (ip, port) and starts the completion workers and the threads.
    bool Start(uint32_t ip, uint16_t port);
    // Ends the threads and workers, closes the endpoint and deletes the connection table.
    void Stop();

    // Sets up a connection to the peer listening on (ip, port): the mirror-id and HELLO exchanges,
    // then the connect, one set-up at a time. The connected socket, or kNoSocket.
    int Connect(uint32_t ip, uint16_t port);
    // The module is about to stop: a set-up waiting for its turn or for a handshake answer gives
    // up at once, and so does every later one. Not concurrently with Stop.
    void AbandonSetUps();
    bool IsSelf(uint32_t ip, uint16_t port) const { return ip == m_ulIPAddress && port == m_usListenPort; }
    // One datagram from the endpoint's UDP socket: 0, or 102 when it cannot be sent.
    uint16_t SendTo(uint32_t ip, uint16_t port, uint16_t len, const void* data);

    // A datagram received on the endpoint's UDP socket; port in host order.
    void OnUdpMsg(const uint8_t* msg, size_t len, uint32_t ip, uint16_t port);

private:
    static void TCPWatch(void* net);
    static void UDPWatch(void* net);
    void ListenLoop();
    void UdpLoop();

    bool StartWinSocket();
    bool InitListenSocket(uint32_t ip, uint16_t port);
    // Waits for the set-up turn: false, without the turn, once set-ups are abandoned.
    bool TakeConnectTurn();
    void GiveConnectTurn();
    bool Abandoned();
    bool GetMirrorId(uint32_t ip, uint16_t port, NetId* mirror);
    bool SendHello(const uint8_t* hello, uint16_t selfPort, uint32_t ip, uint16_t port);
    // connect() that gives up after the connect wait: 0, or the error.
    int ConnectBounded(int sock, uint32_t ip, uint16_t port);

    void OnHello(const uint8_t* msg, const MsgHead& head, uint32_t ip, uint16_t port);
    void OnGetMirrorId(uint32_t ip, uint16_t port);
    void OnGetMirrorIdAck(const uint8_t* msg, uint32_t ip, uint16_t port);
    // sendto from the endpoint's UDP socket: 0, or the error.
    int SendDatagram(int sock, const void* data, size_t len, uint32_t ip, uint16_t port);

    const CommTiming m_timing;

    uint16_t m_usListenPort = 0;
    uint32_t m_ulIPAddress = 0;
    int m_listenSocket = kNoSocket;
    int m_udpSocket = kNoSocket;
    int m_udpWakeFd = -1;  // wakes the UDP receiver at stop
    CWin32Thread m_listenThread;
    CWin32Thread m_udpThread;
    CWin32Thread m_sweepThread;
    std::unique_ptr<CIOManager> m_ioManager;
    std::unique_ptr<CThreadPool> m_threadPool;

    CHelloMap m_helloMap;  // HELLO sender -> announced NetId, with its own lock

    // Set-ups take turns: m_connectMutex guards m_connecting and m_abandoned, and the turn's
    // waiters wait on m_connectTurn. m_abandonFd turns readable once set-ups are abandoned, for
    // the HELLO wait, which polls a socket.
    std::mutex m_connectMutex;
    std::condition_variable m_connectTurn;
    bool m_connecting = false;
    bool m_abandoned = false;
    int m_abandonFd = -1;

    CLock_CS m_mirrorLock;

    platform::Event m_mirrorEvent{platform::Event::Mode::AutoReset, false};
    // Guarded by the mirror lock: the acknowledgement awaited, the peer asked, the last one taken.
    uint16_t m_usWaitMsgType = 0;
    NetId m_mirrorAsked{COMM_NO_IP, COMM_NO_PORT};
    uint8_t m_mirrorAck[COMM_GET_MIRROR_ID_ACK_MSG_LEN] = {};

    std::atomic<uint8_t> m_stopping{0};
};

// A socket of the IPv4 family bound to (ip, port), or kNoSocket.
int CreateBindSocket(uint32_t ip, uint16_t port, int type);
// A socket bound to (ip, 0) and the port the system chose for it (host order).
bool CreateBindSocketPort(uint32_t ip, int type, int* sock, uint16_t* port);
