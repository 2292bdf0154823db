/*
 * Runs the network side of the messaging module: a TCP listener and a UDP control endpoint on one
 * address and port, a sweep thread, and a pool of I/O workers. Outgoing connections are set up one
 * at a time in three steps: a GET_MIRROR_ID datagram whose answer, passed on by the UDP thread,
 * gives the address the peer sees for this endpoint; a HELLO from a UDP socket bound to the port
 * the new TCP socket already holds, announcing that address; then a connect bounded by a timeout.
 * The listener looks up each accepted connection's source address in m_helloMap, filled by HELLOs,
 * to learn which peer it is. Start builds sockets, event descriptors, the I/O manager and the pool
 * before starting the threads; Stop wakes and joins each thread before closing what it uses.
 */
#include "net/CommNet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "log/WriteLog.h"
#include "net/CommConfig.h"
#include "net/ConnElemManager.h"
#include "net/IOManager.h"
#include "net/ThreadPool.h"

// The four octets of an address in dotted order, for "%u.%u.%u.%u".
#define IP_OCTETS(ip) IpOctet(ip, 0), IpOctet(ip, 1), IpOctet(ip, 2), IpOctet(ip, 3)

namespace {

constexpr int kListenBacklog = 5;
// Receive buffer of 64 KiB for outgoing connections.
constexpr int kRecvBufSize = 65536;
// Longest datagram the endpoint takes; anything longer is a receive error.
constexpr size_t kUdpRecvLen = 64;
// Pause after accept has run out of descriptors or memory, so the listener does not spin.
constexpr int kAcceptPauseMs = 100;

// ip is kept in network byte order and stored as it is; port is in host order and converted.
sockaddr_in MakeAddr(uint32_t ip, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = ip;
    sa.sin_port = htons(port);
    return sa;
}

// Monotonic, so the deadlines below do not move when the wall clock is set.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Errors after which accept is simply tried again: the connection or the call went away, or
// descriptors or memory are short for a moment.
bool IsTransientAcceptError(int err) {
    switch (err) {
    case EINTR:
    case EAGAIN:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return true;
    default:
        return false;
    }
}

// The transient errors that also get the pause in ListenLoop.
bool IsResourceError(int err) {
    return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

// Linger on with a zero time: closing the socket resets the connection at once and discards unsent
// data.
bool SetLinger0(int sock) {
    linger l{1, 0};
    return setsockopt(sock, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0;
}

// Turns off Nagle's algorithm, so small messages leave at once.
bool SetNoDelay(int sock) {
    int one = 1;
    return setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

}  // namespace

// Returns kNoSocket with errno left from the failing call, so callers can log it; bind's errno is
// saved across the close.
int CreateBindSocket(uint32_t ip, uint16_t port, int type) {
    int sock = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return CCommNet::kNoSocket;
    // Port 0 asks the kernel for a free port, and only a fixed TCP port gets address reuse.
    if (type == SOCK_STREAM && port != 0) {
        // A listening port is bound again at once after a stop, as the original platform allows.
        int one = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    sockaddr_in sa = MakeAddr(ip, port);
    if (bind(sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        int err = errno;
        close(sock);
        errno = err;
        return CCommNet::kNoSocket;
    }
    return sock;
}

// Binds to port 0 and asks getsockname which port the kernel chose, say 40123; Connect needs that
// number to bind the hello's UDP socket to the same port.
bool CreateBindSocketPort(uint32_t ip, int type, int* sock, uint16_t* port) {
    int s = CreateBindSocket(ip, 0, type);
    if (s == CCommNet::kNoSocket)
        return false;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        close(s);
        return false;
    }
    *sock = s;
    *port = ntohs(sa.sin_port);
    return true;
}

// m_helloMap takes the clock and the hello keep time and entry limit from timing.
CCommNet::CCommNet(const CommTiming& timing)
    : m_timing(timing), m_helloMap(platform::DefaultSecondsClock(), timing.helloKeepS, timing.helloMaxEntries) {}

CCommNet::~CCommNet() {
    Stop();
}

// Only prepares the three threads; Start runs them. The sweep thread is given the table as it
// stands now, so CConnElemManager must already exist.
bool CCommNet::Init() {
    if (!StartWinSocket())
        return false;
    m_listenThread.Init(&CCommNet::TCPWatch, this, nullptr);
    m_udpThread.Init(&CCommNet::UDPWatch, this, nullptr);
    m_sweepThread.Init(DetectDeadConnFunc, CConnElemManager::Instance(), StopDetectDeadConn);
    return true;
}

bool CCommNet::StartWinSocket() {
    // POSIX sockets need no start; the line tells the log's reader that the sockets are ready.
    WriteLog(2, "WinSocket Start Success, version=%d.%d", 2, 2);
    return true;
}

bool CCommNet::Start(uint32_t ip, uint16_t port) {
    if (!InitListenSocket(ip, port))
        return false;
    // Two counters: one wakes the UDP loop at Stop, the other ends every SendHello wait once
    // set-ups are abandoned.
    m_udpWakeFd = eventfd(0, EFD_CLOEXEC);
    if (m_udpWakeFd < 0)
        return false;
    m_abandonFd = eventfd(0, EFD_CLOEXEC);
    if (m_abandonFd < 0)
        return false;

    m_ioManager.reset(new CWinIOManager);
    if (!m_ioManager->Init())
        return false;
    // Handlers are registered before the pool's workers exist, so no event arrives without one.
    m_ioManager->RegisterHandler(IO_EVENT_ERROR, OnIOError);
    m_ioManager->RegisterHandler(IO_EVENT_CLOSE, OnIOClose);
    m_ioManager->RegisterHandler(IO_EVENT_READ, OnIORead);

    m_threadPool.reset(new CThreadPool);
    if (!m_threadPool->Init(static_cast<uint8_t>(CCommConfig::Instance().maxThread), IOWorkerThread,
                            m_ioManager.get(), nullptr))
        return false;

    // A thread that fails to start is logged with errno and Start returns false; the parts already
    // built stay for Stop to close.
    if (!m_listenThread.Start("TCPListenThread")) {
        WriteLog(0, "Init TCPWatch thread failed, errno=%d", errno);
        return false;
    }
    if (!m_udpThread.Start("UDPReceiveThread")) {
        WriteLog(0, "Init UDPRecv thread failed, errno=%d", errno);
        return false;
    }
    if (!m_sweepThread.Start("DetectDeadConnectThread")) {
        WriteLog(0, "Init DetectDeadConnFunc thread failed, errno=%d", errno);
        return false;
    }
    m_mirrorEvent.Reset();
    return true;
}

bool CCommNet::InitListenSocket(uint32_t ip, uint16_t port) {
    // TCP and UDP are bound to the same address and port; the two protocols have separate port
    // spaces, so both binds can succeed.
    int listenSocket = CreateBindSocket(ip, port, SOCK_STREAM);
    if (listenSocket == kNoSocket) {
        WriteLog(0, "Create TCP Listen Socket failed errno:%d, IP=%u.%u.%u.%u, Port=%u", errno, IP_OCTETS(ip), port);
        return false;
    }
    SetLinger0(listenSocket);
    if (!SetNoDelay(listenSocket)) {
        WriteLog(0, "Set TCP_NODELAY flag failed, socket=%d, errno=%d", listenSocket, errno);
        close(listenSocket);
        return false;
    }
    if (listen(listenSocket, kListenBacklog) != 0) {
        WriteLog(0, "listen failed errno:%d, IP=%u.%u.%u.%u, Port=%u", errno, IP_OCTETS(ip), port);
        close(listenSocket);
        return false;
    }
    // Control datagrams arrive at the listening port number, so a peer that knows where to connect
    // also knows where to ask for its mirror id.
    int udpSocket = CreateBindSocket(ip, port, SOCK_DGRAM);
    if (udpSocket == kNoSocket) {
        WriteLog(0, "Create UDP Socket failed errno:%d, IP=%u.%u.%u.%u, Port=%u", errno, IP_OCTETS(ip), port);
        close(listenSocket);
        return false;
    }
    // Stored only once both sockets exist, so Stop never finds just one of them.
    m_listenSocket = listenSocket;
    m_udpSocket = udpSocket;
    m_usListenPort = port;
    m_ulIPAddress = ip;
    WriteLog(2, "Init listen socket success, ListenSocket=%d, UdpRecvSocket=%d, IP=%u.%u.%u.%u, Port=%d",
             listenSocket, udpSocket, IP_OCTETS(ip), port);
    return true;
}

void CCommNet::Stop() {
    // Read by the UDP loop and the listener, which end at their next check.
    m_stopping = 1;

    // The sweep thread was given the table, so it is stopped and joined before anything is torn
    // down.
    m_sweepThread.Stop();
    m_sweepThread.Join();

    // Wakes the UDP loop's poll at once rather than after up to udpSelectMs.
    if (m_udpWakeFd >= 0) {
        uint64_t one = 1;
        (void)!write(m_udpWakeFd, &one, sizeof one);
    }
    // Joined before the socket is closed, so the loop never polls a closed descriptor or a number
    // reused for another.
    m_udpThread.Join();
    if (m_udpSocket != kNoSocket) {
        WriteLog(1, "Close UdpRecSocket, socket=%d", m_udpSocket);
        shutdown(m_udpSocket, SHUT_RDWR);
        close(m_udpSocket);
        m_udpSocket = kNoSocket;
    }
    if (m_udpWakeFd >= 0) {
        close(m_udpWakeFd);
        m_udpWakeFd = -1;
    }
    if (m_abandonFd >= 0) {
        close(m_abandonFd);
        m_abandonFd = -1;
    }

    if (m_listenSocket != kNoSocket) {
        WriteLog(1, "Close ListenSocket, socket=%d", m_listenSocket);
        // Wakes the blocked accept; the descriptor is closed only once the listener has ended,
        // so its number cannot be given to another socket while the listener may still use it.
        shutdown(m_listenSocket, SHUT_RDWR);
    }
    m_listenThread.Join();
    if (m_listenSocket != kNoSocket) {
        close(m_listenSocket);
        m_listenSocket = kNoSocket;
    }

    // One quit event per worker, so every worker of the pool gets one.
    if (m_ioManager && m_threadPool)
        for (uint8_t i = 0; i < m_threadPool->Count(); ++i)
            m_ioManager->PostQuitEvent();
    // The pool goes before the I/O manager that its workers were given.
    m_threadPool.reset();
    m_ioManager.reset();
    // The table goes last, after the sweep, UDP and listener threads have been joined.
    CConnElemManager::DeleteInstance();
}

uint16_t CCommNet::SendTo(uint32_t ip, uint16_t port, uint16_t len, const void* data) {
    // User datagrams leave from the endpoint's own UDP socket, so the receiver sees the listening
    // port as their source.
    int err = SendDatagram(m_udpSocket, data, len, ip, port);
    if (err != 0) {
        WriteLog(1, "sendto udpmsg fail, errno=%d", err);
        return COMM_ERR_SEND;
    }
    return COMM_OK;
}

// Returns 0 or the errno of sendto; MSG_NOSIGNAL keeps a failed send from raising SIGPIPE.
int CCommNet::SendDatagram(int sock, const void* data, size_t len, uint32_t ip, uint16_t port) {
    sockaddr_in to = MakeAddr(ip, port);
    if (sendto(sock, data, len, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
        return errno;
    return 0;
}

// ---- Outgoing set-up ----

bool CCommNet::TakeConnectTurn() {
    // Set-ups take turns because the mirror request's state (m_mirrorAsked, m_mirrorEvent,
    // m_mirrorAck) has room for one at a time.
    std::unique_lock<std::mutex> lock(m_connectMutex);
    m_connectTurn.wait(lock, [this] { return !m_connecting || m_abandoned; });
    // Checked after the wait, so callers woken by AbandonSetUps leave without taking the turn.
    if (m_abandoned)
        return false;
    m_connecting = true;
    return true;
}

void CCommNet::GiveConnectTurn() {
    {
        std::lock_guard<std::mutex> lock(m_connectMutex);
        m_connecting = false;
    }
    // One waiter at a time may take the freed turn.
    m_connectTurn.notify_one();
}

bool CCommNet::Abandoned() {
    std::lock_guard<std::mutex> lock(m_connectMutex);
    return m_abandoned;
}

// Each of the three waits gets its own wake: turn waiters through the condition variable,
// GetMirrorId through the mirror event, SendHello through the abandon counter.
void CCommNet::AbandonSetUps() {
    {
        std::lock_guard<std::mutex> lock(m_connectMutex);
        m_abandoned = true;
    }
    m_connectTurn.notify_all();
    {
        CAutoCriticalSection guard(&m_mirrorLock);
        m_mirrorEvent.Set();
    }
    // Nothing reads this counter, so it stays readable and every later SendHello poll ends at
    // once.
    if (m_abandonFd >= 0) {
        uint64_t one = 1;
        (void)!write(m_abandonFd, &one, sizeof one);
    }
}

int CCommNet::Connect(uint32_t ip, uint16_t port) {
    if (!TakeConnectTurn()) {
        WriteLog(2, "Connect abandoned, the module is exiting, ip=%u.%u.%u.%u, port=%u", IP_OCTETS(ip), port);
        return kNoSocket;
    }
    // Gives the turn back on every return below.
    struct Turn {
        CCommNet& net;
        ~Turn() { net.GiveConnectTurn(); }
    } turn{*this};

    int sock = kNoSocket;
    uint16_t selfPort = 0;
    // Bound before anything is sent, so its port number is known for the hello.
    if (!CreateBindSocketPort(m_ulIPAddress, SOCK_STREAM, &sock, &selfPort))
        return kNoSocket;
    if (!SetLinger0(sock)) {
        WriteLog(1, "Set SO_LINGER flag failed, socket=%d, errno=%d", sock, errno);
        close(sock);
        return kNoSocket;
    }
    if (!SetNoDelay(sock)) {
        WriteLog(1, "Set TCP_NODELAY flag failed, socket=%d, errno=%d", sock, errno);
        close(sock);
        return kNoSocket;
    }
    // Set before connect, while the buffer size can still shape the window the connection
    // negotiates.
    int rcvBuf = kRecvBufSize;
    if (setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &rcvBuf, sizeof rcvBuf) != 0) {
        WriteLog(1, "Set recv buffer size failed, socket=%d, errno=%d", sock, errno);
        close(sock);
        return kNoSocket;
    }

    NetId mirror{};
    // A set-up needs both the mirror id and a hello ack of COMM_OK; failure of either closes the
    // socket.
    bool ready = GetMirrorId(ip, port, &mirror);
    if (ready) {
        uint8_t hello[COMM_HELLO_MSG_LEN];
        WriteHelloMsg(hello, mirror.ip, mirror.port);
        // The hello carries the address the peer reported for this endpoint.
        ready = SendHello(hello, selfPort, ip, port);
    }
    if (!ready) {
        close(sock);
        return kNoSocket;
    }

    // Connects only after the hello ack: the peer stores the announced address before sending that
    // ack, so its listener can name this connection when it accepts it.
    int err = ConnectBounded(sock, ip, port);
    if (err != 0) {
        WriteLog(1, "Failed to connect, errno=%d. ip=%u.%u.%u.%u, port=%u", err, IP_OCTETS(ip), port);
        close(sock);
        return kNoSocket;
    }
    WriteLog(1, "Connect to peer success, socket=%d, ip=%u.%u.%u.%u, port=%u, selfport=%u", sock, IP_OCTETS(ip),
             port, selfPort);
    return sock;
}

// Asks the peer by UDP which address it sees for this endpoint and waits up to mirrorWaitMs; fills
// *mirror and returns true only when an answer from that peer arrived and no abandon came.
bool CCommNet::GetMirrorId(uint32_t ip, uint16_t port, NetId* mirror) {
    {
        // Only an answer from the peer asked, and only one that arrives after this request, counts.
        CAutoCriticalSection guard(&m_mirrorLock);
        // Marks that a mirror ack is awaited; OnGetMirrorIdAck drops acks otherwise.
        m_usWaitMsgType = COMM_MSG_GET_MIRROR_ID_ACK;
        m_mirrorAsked = NetId{ip, port};
        m_mirrorEvent.Reset();
    }
    // An abandon after the reset sets the event; one before it is seen here.
    if (Abandoned())
        return false;
    uint8_t request[COMM_GET_MIRROR_ID_MSG_LEN];
    WriteGetMirrorIdMsg(request);
    int err = SendDatagram(m_udpSocket, request, sizeof request, ip, port);
    if (err != 0) {
        WriteLog(1, "sendto GetMirrorIdMsg fail %d\r\n", err);
        return false;
    }
    // Ends on the ack, on AbandonSetUps, or after mirrorWaitMs.
    if (m_mirrorEvent.Wait(m_timing.mirrorWaitMs) == platform::WaitResult::Timeout) {
        WriteLog(1, "Connect failed, wait get mirror id ack timeout, ip=%u.%u.%u.%u, port=%u", IP_OCTETS(ip), port);
        return false;
    }
    // An abandon also sets the event, so it must not be read as an answer.
    if (Abandoned())
        return false;
    CAutoCriticalSection guard(&m_mirrorLock);
    // Read under the lock, since the UDP thread may copy a newer ack from the same peer into
    // m_mirrorAck.
    ReadMirrorId(m_mirrorAck, &mirror->ip, &mirror->port);
    return true;
}

// Returns true only when the peer answers the hello with COMM_OK within helloWaitMs.
bool CCommNet::SendHello(const uint8_t* hello, uint16_t selfPort, uint32_t ip, uint16_t port) {
    // Same port number as the TCP socket, so the peer files the hello under the very source
    // address its listener will see for this connection.
    int sock = CreateBindSocket(m_ulIPAddress, selfPort, SOCK_DGRAM);
    if (sock == kNoSocket)
        return false;
    bool ok = false;
    int err = SendDatagram(sock, hello, COMM_HELLO_MSG_LEN, ip, port);
    if (err != 0) {
        WriteLog(1, "sendto HellMsg fail %d\r\n", err);
    } else {
        // Waits out the whole time for an answer of full length from the peer asked; anything
        // else arriving at this port meanwhile is passed over.
        const int64_t deadline = NowMs() + m_timing.helloWaitMs;
        bool answered = false;
        // 64 bytes, the most this endpoint takes in one datagram.
        uint8_t reply[kUdpRecvLen];
        for (;;) {
            int64_t left = deadline - NowMs();
            if (left <= 0)
                break;
            // Also watches the abandon counter, so AbandonSetUps ends the wait early.
            pollfd p[2] = {{sock, POLLIN, 0}, {m_abandonFd, POLLIN, 0}};
            int ready = poll(p, 2, static_cast<int>(left));
            if (ready < 0 && errno == EINTR)
                continue;
            // A timeout, a poll error or an abandon ends the wait unanswered.
            if (ready <= 0 || p[1].revents != 0)
                break;
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            ssize_t n = recvfrom(sock, reply, sizeof reply, MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // MSG_TRUNC reports the datagram's full length; anything over 64 bytes ends the wait
            // unanswered.
            if (n < 0 || static_cast<size_t>(n) > sizeof reply)
                break;
            // A datagram from another address, or shorter than a hello ack, is skipped and the
            // wait goes on with the time left.
            if (from.sin_addr.s_addr != ip || ntohs(from.sin_port) != port ||
                static_cast<size_t>(n) < COMM_HELLO_ACK_MSG_LEN)
                continue;
            answered = true;
            break;
        }
        if (!answered) {
            if (!Abandoned())
                WriteLog(1, "Connect failed, wait hello ack timeout, ip=%u.%u.%u.%u, port=%u", IP_OCTETS(ip), port);
        } else {
            uint16_t result = ReadHelloAckResult(reply);
            ok = result == COMM_OK;
            if (!ok)
                WriteLog(1, "recv hello ack result not COMM_OK, result=%u, ip=%u.%u.%u.%u, port=%u", result,
                         IP_OCTETS(ip), port);
        }
    }
    // Closed on every path, which frees the UDP port again.
    close(sock);
    return ok;
}

// Connects in non-blocking mode: on EINPROGRESS the socket is polled for writability until
// connectWaitMs passes, and SO_ERROR then gives the outcome. err starts as ETIMEDOUT, so a
// deadline that passes returns it. Returns 0 or an errno value.
int CCommNet::ConnectBounded(int sock, uint32_t ip, uint16_t port) {
    const int flags = fcntl(sock, F_GETFL);
    if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) != 0)
        return errno;
    sockaddr_in to = MakeAddr(ip, port);
    int err = 0;
    if (connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        err = errno;
        // After EINTR the connection also goes on in the background, so it is waited for the same
        // way.
        if (err == EINPROGRESS || err == EINTR) {
            const int64_t deadline = NowMs() + m_timing.connectWaitMs;
            err = ETIMEDOUT;
            for (;;) {
                int64_t left = deadline - NowMs();
                if (left <= 0)
                    break;
                pollfd p{sock, POLLOUT, 0};
                int ready = poll(&p, 1, static_cast<int>(left));
                if (ready < 0 && errno == EINTR)
                    continue;
                if (ready < 0) {
                    err = errno;
                    break;
                }
                if (ready == 0)
                    break;
                socklen_t len = sizeof err;
                // SO_ERROR 0 means the connection was made; otherwise it holds the connect's
                // error.
                if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                    err = errno;
                break;
            }
        }
    }
    // Blocking mode comes back only on success; on failure the caller closes the socket anyway.
    if (err == 0 && fcntl(sock, F_SETFL, flags) != 0)
        err = errno;
    return err;
}

// ---- Listener ----

void CCommNet::TCPWatch(void* net) {
    static_cast<CCommNet*>(net)->ListenLoop();
}

void CCommNet::ListenLoop() {
    WriteLog(2, "Start thread TCPWatch");
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        int sock = accept4(m_listenSocket, reinterpret_cast<sockaddr*>(&from), &fromLen, SOCK_CLOEXEC);
        if (sock < 0) {
            int err = errno;
            // Once Stop has set m_stopping and shut the listener down, any error ends the loop;
            // before that, transient errors are retried.
            if (!m_stopping && IsTransientAcceptError(err)) {
                if (IsResourceError(err))
                    std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptPauseMs));
                continue;
            }
            WriteLog(1, "accept failed, errno:%d", err);
            break;
        }
        const uint32_t ip = from.sin_addr.s_addr;
        const uint16_t port = ntohs(from.sin_port);
        // The peer's source address as seen here, which is what HELLOs are filed under.
        WriteLog(1, "Accept new client connect, socket=%d, ip=%u.%u.%u.%u, port=%d", sock, IP_OCTETS(ip), port);

        NetId key{ip, port};
        // Take replaces key with the identity the peer announced by HELLO from this source
        // address.
        if (!m_helloMap.Take(NetId{ip, port}, &key)) {
            // Without a hello, the source address itself is the key.
            key = NetId{ip, port};
            WriteLog(1, "the client have not send \"hello\" yet, ip=%u.%u.%u.%u., port=%d, socket=%d,", IP_OCTETS(ip),
                     port, sock);
        }

        CConnElemManager* manager = CConnElemManager::Instance();
        CConnElem* elem = nullptr;
        uint16_t occupyType = OCCUPY_NEW;
        // On success the table holds the socket; on failure it is closed here. occupyType is not
        // looked at for accepted sockets.
        if (manager == nullptr || !manager->OccupyAccepted(key.ip, key.port, sock, elem, occupyType)) {
            WriteLog(1, "can not occupy elem for connect, close it, ip=%u.%u.%u.%u, port=%d, socket=%d,",
                     IP_OCTETS(ip), port, sock);
            close(sock);
        }
    }
    WriteLog(2, "TCPWatch thread exist");
}

// ---- UDP receiver ----

void CCommNet::UDPWatch(void* net) {
    static_cast<CCommNet*>(net)->UdpLoop();
}

void CCommNet::UdpLoop() {
    WriteLog(2, "Start thread UDPWatch");
    uint8_t buf[kUdpRecvLen];
    while (!m_stopping) {
        pollfd fds[2] = {{m_udpSocket, POLLIN, 0}, {m_udpWakeFd, POLLIN, 0}};
        // Waits at most udpSelectMs, so a stop is seen within that time even without the wake.
        int ready = poll(fds, 2, m_timing.udpSelectMs);
        if (ready == 0)
            continue;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            WriteLog(3, "UDP Select error socket=%d, errno=%d", m_udpSocket, errno);
            break;
        }
        // An error reported on the socket ends the thread, logging SO_ERROR.
        if (fds[0].revents & (POLLERR | POLLNVAL)) {
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(m_udpSocket, SOL_SOCKET, SO_ERROR, &err, &len);
            WriteLog(1, "UDP Select socket exception socket=%d, errno=%d", m_udpSocket, err);
            break;
        }
        // Readiness of the wake counter alone leads back to the m_stopping check.
        if (!(fds[0].revents & POLLIN))
            continue;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // MSG_TRUNC gives the datagram's real length, so a longer one is recognised, not cut.
        ssize_t n = recvfrom(m_udpSocket, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC,
                             reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            if (errno != EINTR && errno != EAGAIN)
                WriteLog(1, "UDP recv error socket=%d, errno=%d", m_udpSocket, errno);
            continue;
        }
        // The datagram is dropped and the loop goes on.
        if (static_cast<size_t>(n) > sizeof buf) {
            WriteLog(1, "UDP recv error socket=%d, errno=%d", m_udpSocket, EMSGSIZE);
            continue;
        }
        // A stop during the receive leaves the datagram unhandled.
        if (m_stopping)
            break;
        // The sender's address goes along, with the port in host order.
        OnUdpMsg(buf, static_cast<size_t>(n), from.sin_addr.s_addr, ntohs(from.sin_port));
    }
    WriteLog(2, "UDPWatch thread exit");
}

// ---- Control messages ----

void CCommNet::OnUdpMsg(const uint8_t* msg, size_t len, uint32_t ip, uint16_t port) {
    MsgHead head;
    if (len >= MsgHead::kSize)
        head = MsgHead::Read(msg);
    // An acknowledgement must also hold the whole of its layout.
    const bool shortAck = head.usMsgType == COMM_MSG_GET_MIRROR_ID_ACK && len < COMM_GET_MIRROR_ID_ACK_MSG_LEN;
    // Needs the header plus the body length it declares: a header declaring 20 body bytes needs
    // kSize + 20 bytes.
    if (len < MsgHead::kSize || len < MsgHead::kSize + head.usMsgLen || shortAck) {
        WriteLog(1, "Recv udp msg len error, ip=%u.%u.%u.%u, port=%u currenlen=%d", IP_OCTETS(ip), port,
                 static_cast<int>(len));
        return;
    }
    switch (head.usMsgType) {
    case COMM_MSG_HELLO:
        OnHello(msg, head, ip, port);
        break;
    case COMM_MSG_GET_MIRROR_ID:
        OnGetMirrorId(ip, port);
        break;
    case COMM_MSG_GET_MIRROR_ID_ACK:
        OnGetMirrorIdAck(msg, ip, port);
        break;
    default:
        // DATA datagrams are not delivered anywhere; HELLO ACKs come to the connecting socket.
        break;
    }
}

void CCommNet::OnHello(const uint8_t* msg, const MsgHead& head, uint32_t ip, uint16_t port) {
    // The body is compared with COMM_HELLO_TEXT over the declared body length.
    if (std::strncmp(reinterpret_cast<const char*>(msg + MsgHead::kSize), COMM_HELLO_TEXT, head.usMsgLen) != 0) {
        WriteLog(1, "Recv not vaild hello msg, ip=%u.%u.%u.%u, port=%d", IP_OCTETS(ip), port);
        return;
    }
    // The identity the sender announces, taken from the header.
    const NetId netId{head.ulIPAddress, head.usPort};
    // A sender may only announce its own address; otherwise it could take over another peer's key.
    if (netId.ip != ip) {
        WriteLog(1, "Recv hello msg announcing another address, ip=%u.%u.%u.%u, port=%u, NetId=(%u.%u.%u.%u,%u)",
                 IP_OCTETS(ip), port, IP_OCTETS(netId.ip), netId.port);
        return;
    }
    WriteLog(2, "recv a hello msg from: ip=%u.%u.%u.%u, port=%u, NetId=(%u.%u.%u.%u,%u)", IP_OCTETS(ip), port,
             IP_OCTETS(netId.ip), netId.port);
    NetId old{};
    // The entry is keyed by the hello's source address; when Put reports that it replaced an
    // earlier identity, old holds that identity and is logged.
    if (m_helloMap.Put(NetId{ip, port}, netId, &old))
        WriteLog(2, "Updata Id, oldId=(%u.%u.%u.%u, %u), newId=(%u.%u.%u.%u, %u), IP=%u.%u.%u.%u, port=%u",
                 IP_OCTETS(old.ip), old.port, IP_OCTETS(netId.ip), netId.port, IP_OCTETS(ip), port);
    // The ack goes out only after the entry is stored, which the connecting side relies on before
    // it connects.
    uint8_t ack[COMM_HELLO_ACK_MSG_LEN];
    WriteHelloAckMsg(ack, COMM_OK);
    int err = SendDatagram(m_udpSocket, ack, sizeof ack, ip, port);
    if (err != 0)
        WriteLog(1, "Send hello ack fail errno=%d, dest ip=%u.%u.%u.%u, port=%u, NetId=(%u.%u.%u.%u,%u)", err,
                 IP_OCTETS(ip), port, IP_OCTETS(netId.ip), netId.port);
}

void CCommNet::OnGetMirrorId(uint32_t ip, uint16_t port) {
    uint8_t ack[COMM_GET_MIRROR_ID_ACK_MSG_LEN];
    // The ack carries the source address seen here, which is the asker's address as this side sees
    // it.
    WriteGetMirrorIdAckMsg(ack, ip, port);
    int err = SendDatagram(m_udpSocket, ack, sizeof ack, ip, port);
    if (err != 0)
        WriteLog(1, "Send get mirror address ack fail, dest ip==%u.%u.%u.%u, id(init_port)=%d, errno=%d",
                 IP_OCTETS(ip), port, err);
}

void CCommNet::OnGetMirrorIdAck(const uint8_t* msg, uint32_t ip, uint16_t port) {
    CAutoCriticalSection guard(&m_mirrorLock);
    // Stray or late acks are dropped here.
    if (m_usWaitMsgType != COMM_MSG_GET_MIRROR_ID_ACK || m_mirrorAsked.ip != ip || m_mirrorAsked.port != port)
        return;
    // OnUdpMsg has already rejected acks shorter than COMM_GET_MIRROR_ID_ACK_MSG_LEN.
    std::memcpy(m_mirrorAck, msg, sizeof m_mirrorAck);
    m_mirrorEvent.Set();
}
