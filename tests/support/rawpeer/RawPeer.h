#pragma once
// A controller-side peer for the messaging tests, built on plain sockets and its own byte tables.
// It listens with a TCP and a UDP socket on one address and port, answers (or withholds) the
// control messages, opens connections the way a controller does, sends raw bytes and frames, and
// records every datagram and every byte it receives.
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rawpeer {

using Bytes = std::vector<uint8_t>;

// Dotted address text and port in host order.
struct Endpoint {
    std::string ip;
    uint16_t port = 0;
    bool operator==(const Endpoint& o) const { return ip == o.ip && port == o.port; }
};

struct Datagram {
    Endpoint from;
    Bytes bytes;
};

// Message types on the wire.
enum : uint16_t { kHello = 0, kHelloAck = 1, kGetMirrorId = 2, kGetMirrorIdAck = 3, kData = 4 };

// The messages byte for byte.
Bytes HelloBytes(const Endpoint& netId);
Bytes HelloAckBytes(uint16_t result);
Bytes GetMirrorIdBytes();
Bytes MirrorAckBytes(const Endpoint& seen);
Bytes DataFrame(const Bytes& body);
uint16_t TypeOf(const Bytes& msg);

struct ConnectOptions {
    bool askMirror = true;        // learn the NetId with GET MIRROR ID first
    bool sendHello = true;        // announce the NetId from the connection's port before connecting
    std::vector<Endpoint> netIds; // announce these, in order, instead of the mirrored address
    bool requireHelloAck = true;  // give up when a HELLO stays unanswered
    int waitMs = 3000;            // per answer awaited
};

struct ConnectResult {
    int id = -1;                  // connection number, -1 when the set-up failed
    Endpoint mirrored;            // the address that the GET MIRROR ID ACK reported
    Endpoint local;               // the connection's own address and port
    std::vector<Bytes> helloAcks; // every answer to a HELLO, in order
};

class RawPeer {
public:
    // Listens on ip:port with TCP (backlog given) and UDP; throws when a bind fails.
    RawPeer(const std::string& ip, uint16_t port, int backlog = 16);
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    Endpoint Self() const { return m_self; }

    // Answers to the control messages; both answered with result 0 by default.
    void AnswerMirror(bool on);
    void AnswerHello(bool on, uint16_t result = 0);
    // Leaves new connections in the listener's queue.
    void Accepting(bool on);

    void SendUdp(const Endpoint& to, const Bytes& bytes);
    // Every datagram received on the endpoint's UDP socket.
    std::vector<Datagram> Datagrams() const;
    // Waits for the n-th (from 0) received datagram of the given type.
    bool WaitDatagram(uint16_t type, size_t n, Datagram* out, int timeoutMs) const;

    ConnectResult Connect(const Endpoint& target, const ConnectOptions& options = ConnectOptions());
    // Waits for the n-th (from 0) accepted connection and gives its number.
    bool WaitAccepted(size_t n, int* id, int timeoutMs) const;
    Endpoint Remote(int id) const;
    bool SendRaw(int id, const Bytes& bytes);
    bool SendFrame(int id, const Bytes& body) { return SendRaw(id, DataFrame(body)); }
    // Takes the next complete frame received on the connection (header and body).
    bool WaitFrame(int id, Bytes* frame, int timeoutMs);
    // Bytes received on the connection and not yet taken as frames.
    size_t Pending(int id) const;
    // True once the other side has closed or reset the connection.
    bool WaitClosed(int id, int timeoutMs) const;
    // Closes with a reset, as the controllers do.
    void Close(int id);

private:
    struct Conn {
        int fd = -1;
        Endpoint remote;
        bool accepted = false;
        bool closed = false;
        Bytes in;
        size_t inPos = 0;
    };

    void Loop();
    void OnDatagram(const Datagram& d);
    void Wake();
    int AddConn(int fd, const Endpoint& remote, bool accepted);

    Endpoint m_self;
    uint32_t m_selfAddr = 0;
    int m_udp = -1;
    int m_listen = -1;
    int m_wake = -1;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cond;
    bool m_stop = false;
    bool m_answerMirror = true;
    bool m_answerHello = true;
    uint16_t m_helloResult = 0;
    bool m_accepting = true;
    std::vector<Datagram> m_datagrams;
    std::deque<std::unique_ptr<Conn>> m_conns;
    std::vector<int> m_accepted;
    std::thread m_thread;
};

}  // namespace rawpeer
