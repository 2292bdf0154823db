/*
 * Plays a raw peer on one endpoint for tests. A UDP socket and a listening TCP socket share its
 * address and port, and a background Loop thread polls them, using an eventfd to be woken. The
 * loop records each datagram and answers mirror and hello requests when they are enabled. It
 * accepts connections while accepting is on and appends received TCP bytes to buffers kept per
 * connection. Methods on the test thread connect out, send, and wait for datagrams, accepted
 * connections, frames or closes. All shared state sits under m_mutex, and each change notifies
 * m_cond.
 */
#include "tests/support/rawpeer/RawPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace rawpeer {

namespace {

// Each message as it travels; zero bytes in the address and port slots are filled per message.
const uint8_t kHelloTable[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0x05, 0x00, 0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x00};
// Fixed message images. The builders below copy one of them and overwrite only its endpoint,
// result or length bytes.
const uint8_t kHelloAckTable[12] = {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00};
const uint8_t kGetMirrorIdTable[10] = {0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
const uint8_t kMirrorAckTable[16] = {0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t kDataHeadTable[10] = {0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};

// Octets in dotted order, then the port low byte first.
void PutEndpoint(uint8_t* p, const Endpoint& e) {
    in_addr a{};
    if (inet_pton(AF_INET, e.ip.c_str(), &a) != 1)
        throw std::invalid_argument("not an IPv4 address: " + e.ip);
    std::memcpy(p, &a.s_addr, 4);
    p[4] = static_cast<uint8_t>(e.port & 0xFF);
    p[5] = static_cast<uint8_t>(e.port >> 8);
}

// The inverse of PutEndpoint: it reads six bytes from p.
Endpoint GetEndpoint(const uint8_t* p) {
    char text[INET_ADDRSTRLEN];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", p[0], p[1], p[2], p[3]);
    return Endpoint{text, static_cast<uint16_t>(p[4] | (p[5] << 8))};
}

sockaddr_in ToSockaddr(const Endpoint& e) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(e.port);
    if (inet_pton(AF_INET, e.ip.c_str(), &sa.sin_addr) != 1)
        throw std::invalid_argument("not an IPv4 address: " + e.ip);
    return sa;
}

Endpoint FromSockaddr(const sockaddr_in& sa) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
    return Endpoint{text, ntohs(sa.sin_port)};
}

// A port of 0 in at lets the kernel pick a free port. Returns -1 when socket or bind fails, and
// closes the socket if only bind failed.
int BoundSocket(int type, const Endpoint& at) {
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa = ToSockaddr(at);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Linger on with a zero time makes close() send a reset instead of a normal shutdown, so no
// TIME_WAIT holds the address.
void SetResetOnClose(int fd) {
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

std::chrono::milliseconds Ms(int ms) {
    return std::chrono::milliseconds(ms);
}

}  // namespace

// The net id's address and port fill bytes 2 to 7.
Bytes HelloBytes(const Endpoint& netId) {
    Bytes b(kHelloTable, kHelloTable + sizeof kHelloTable);
    PutEndpoint(&b[2], netId);
    return b;
}

// The result goes little-endian into bytes 10 and 11.
Bytes HelloAckBytes(uint16_t result) {
    Bytes b(kHelloAckTable, kHelloAckTable + sizeof kHelloAckTable);
    b[10] = static_cast<uint8_t>(result & 0xFF);
    b[11] = static_cast<uint8_t>(result >> 8);
    return b;
}

Bytes GetMirrorIdBytes() {
    return Bytes(kGetMirrorIdTable, kGetMirrorIdTable + sizeof kGetMirrorIdTable);
}

// seen, the endpoint the request came from, fills bytes 10 to 15.
Bytes MirrorAckBytes(const Endpoint& seen) {
    Bytes b(kMirrorAckTable, kMirrorAckTable + sizeof kMirrorAckTable);
    PutEndpoint(&b[10], seen);
    return b;
}

// A 10-byte head with the body length little-endian at 8 and 9, then the body. memcpy is skipped
// for an empty body, whose data() may be null.
Bytes DataFrame(const Bytes& body) {
    Bytes b(sizeof kDataHeadTable + body.size());
    std::memcpy(b.data(), kDataHeadTable, sizeof kDataHeadTable);
    b[8] = static_cast<uint8_t>(body.size() & 0xFF);
    b[9] = static_cast<uint8_t>(body.size() >> 8);
    if (!body.empty())
        std::memcpy(b.data() + sizeof kDataHeadTable, body.data(), body.size());
    return b;
}

// The first two bytes read little-endian, or 0xFFFF for a message shorter than two bytes.
uint16_t TypeOf(const Bytes& msg) {
    return msg.size() < 2 ? 0xFFFF : static_cast<uint16_t>(msg[0] | (msg[1] << 8));
}

// UDP and TCP can be bound to the same address and port because the two protocols have separate
// port spaces.
RawPeer::RawPeer(const std::string& ip, uint16_t port, int backlog) : m_self{ip, port} {
    m_udp = BoundSocket(SOCK_DGRAM, m_self);
    m_listen = BoundSocket(SOCK_STREAM, m_self);
    m_wake = eventfd(0, EFD_CLOEXEC);
    // listen runs only when all three descriptors exist. On any failure, each one that was opened
    // is closed before the throw, and no thread starts.
    if (m_udp < 0 || m_listen < 0 || m_wake < 0 || listen(m_listen, backlog) != 0) {
        for (int fd : {m_udp, m_listen, m_wake})
            if (fd >= 0)
                close(fd);
        throw std::runtime_error("raw peer cannot listen on " + ip + ":" + std::to_string(port));
    }
    SetResetOnClose(m_listen);
    // Started last, once every descriptor it polls is valid.
    m_thread = std::thread(&RawPeer::Loop, this);
}

// m_stop is set under the lock that Loop reads it under. Wake cuts short the loop's poll of up to
// one second, and the join comes before any close so the loop never polls a closed descriptor.
RawPeer::~RawPeer() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    Wake();
    m_thread.join();
    for (auto& c : m_conns)
        if (c->fd >= 0) {
            SetResetOnClose(c->fd);
            close(c->fd);
        }
    close(m_udp);
    close(m_listen);
    close(m_wake);
}

// Adds one to the eventfd counter, which Loop reads back to zero.
void RawPeer::Wake() {
    uint64_t one = 1;
    (void)!write(m_wake, &one, sizeof one);
}

void RawPeer::AnswerMirror(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answerMirror = on;
}

void RawPeer::AnswerHello(bool on, uint16_t result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answerHello = on;
    m_helloResult = result;
}

// Wake makes the loop rebuild its poll set, adding or dropping the listening socket.
void RawPeer::Accepting(bool on) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_accepting = on;
    }
    Wake();
}

void RawPeer::SendUdp(const Endpoint& to, const Bytes& bytes) {
    sockaddr_in sa = ToSockaddr(to);
    sendto(m_udp, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

std::vector<Datagram> RawPeer::Datagrams() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_datagrams;
}

// n counts from zero among datagrams of that type, so n = 1 waits for the second one. found points
// into m_datagrams, which changes only under the lock, so it is copied out before the lock is
// released.
bool RawPeer::WaitDatagram(uint16_t type, size_t n, Datagram* out, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    const Datagram* found = nullptr;
    m_cond.wait_for(lock, Ms(timeoutMs), [&] {
        size_t seen = 0;
        for (const Datagram& d : m_datagrams)
            if (TypeOf(d.bytes) == type && seen++ == n) {
                found = &d;
                return true;
            }
        return false;
    });
    if (found && out)
        *out = *found;
    return found != nullptr;
}

// The answer is chosen under the lock and sent after the lock is released. Waiters are woken once
// the datagram is recorded.
void RawPeer::OnDatagram(const Datagram& d) {
    Bytes answer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_datagrams.push_back(d);
        if (TypeOf(d.bytes) == kGetMirrorId && m_answerMirror)
            answer = MirrorAckBytes(d.from);
        else if (TypeOf(d.bytes) == kHello && m_answerHello)
            answer = HelloAckBytes(m_helloResult);
    }
    m_cond.notify_all();
    if (!answer.empty())
        SendUdp(d.from, answer);
}

// The id is the connection's index in m_conns. Entries are never removed, so an id stays valid for
// the peer's whole life. Wake makes the loop start polling the new descriptor.
int RawPeer::AddConn(int fd, const Endpoint& remote, bool accepted) {
    int id;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto c = std::make_unique<Conn>();
        c->fd = fd;
        c->remote = remote;
        c->accepted = accepted;
        m_conns.push_back(std::move(c));
        id = static_cast<int>(m_conns.size()) - 1;
        if (accepted)
            m_accepted.push_back(id);
    }
    m_cond.notify_all();
    Wake();
    return id;
}

// The poll set is rebuilt from shared state on each pass, because Accepting, AddConn and Close
// change it. ids runs parallel to fds, so ids[k] names the connection behind fds[k].
void RawPeer::Loop() {
    std::vector<pollfd> fds;
    std::vector<int> ids;  // connection number of each polled descriptor, -1 for the others
    std::vector<uint8_t> buf(65536);
    for (;;) {
        fds.clear();
        ids.clear();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                return;
            fds.push_back({m_wake, POLLIN, 0});
            fds.push_back({m_udp, POLLIN, 0});
            ids.assign(2, -1);
            if (m_accepting) {
                fds.push_back({m_listen, POLLIN, 0});
                ids.push_back(-1);
            }
            for (size_t i = 0; i < m_conns.size(); ++i)
                if (!m_conns[i]->closed) {
                    fds.push_back({m_conns[i]->fd, POLLIN, 0});
                    ids.push_back(static_cast<int>(i));
                }
        }
        // A timeout or a failed poll just starts a new pass.
        if (poll(fds.data(), fds.size(), 1000) <= 0)
            continue;
        for (size_t k = 0; k < fds.size(); ++k) {
            if (fds[k].revents == 0)
                continue;
            int fd = fds[k].fd;
            if (fd == m_wake) {
                uint64_t v;
                (void)!read(m_wake, &v, sizeof v);
            } else if (fd == m_udp) {
                sockaddr_in from{};
                socklen_t fromLen = sizeof from;
                ssize_t n = recvfrom(m_udp, buf.data(), buf.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLen);
                if (n >= 0)
                    OnDatagram(Datagram{FromSockaddr(from), Bytes(buf.begin(), buf.begin() + n)});
            } else if (fd == m_listen) {
                {
                    // Polled before the queue was closed to new connections: they stay queued.
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (!m_accepting)
                        continue;
                }
                sockaddr_in from{};
                socklen_t fromLen = sizeof from;
                int s = accept4(m_listen, reinterpret_cast<sockaddr*>(&from), &fromLen, SOCK_CLOEXEC);
                if (s >= 0)
                    AddConn(s, FromSockaddr(from), true);
            } else {
                // Reading zero bytes, or any error other than EAGAIN and EINTR, marks the
                // connection closed, which leaves it out of later poll sets.
                ssize_t n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    Conn& c = *m_conns[ids[k]];
                    if (n > 0)
                        c.in.insert(c.in.end(), buf.begin(), buf.begin() + n);
                    else
                        c.closed = true;
                }
                m_cond.notify_all();
            }
        }
    }
}

// askMirror first counts the acks already recorded, so that the wait is for the next new one, and
// uses the endpoint that ack reports as the net id. An ack under 16 bytes cannot hold that
// endpoint. Any failure returns r as filled so far; r.id is set only on success.
ConnectResult RawPeer::Connect(const Endpoint& target, const ConnectOptions& options) {
    ConnectResult r;
    Endpoint netId = m_self;
    if (options.askMirror) {
        size_t acks = 0;
        for (const Datagram& d : Datagrams())
            acks += TypeOf(d.bytes) == kGetMirrorIdAck;
        SendUdp(target, GetMirrorIdBytes());
        Datagram ack;
        if (!WaitDatagram(kGetMirrorIdAck, acks, &ack, options.waitMs) || ack.bytes.size() < 16)
            return r;
        r.mirrored = GetEndpoint(&ack.bytes[10]);
        netId = r.mirrored;
    }

    // Bound to the peer's own address with port 0. getsockname then reports the chosen port, which
    // the hello socket reuses.
    int fd = BoundSocket(SOCK_STREAM, Endpoint{m_self.ip, 0});
    if (fd < 0)
        return r;
    SetResetOnClose(fd);
    sockaddr_in local{};
    socklen_t localLen = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen);
    r.local = FromSockaddr(local);

    if (options.sendHello) {
        // The hello goes out from a UDP socket on the same address and port as the TCP socket, so
        // the hello and the connection share one source endpoint.
        int u = BoundSocket(SOCK_DGRAM, r.local);
        if (u < 0) {
            close(fd);
            return r;
        }
        std::vector<Endpoint> ids = options.netIds.empty() ? std::vector<Endpoint>{netId} : options.netIds;
        sockaddr_in to = ToSockaddr(target);
        // One hello is sent per net id, and each waits up to waitMs for one reply. A missing reply
        // ends Connect only when requireHelloAck is set.
        for (const Endpoint& id : ids) {
            Bytes hello = HelloBytes(id);
            sendto(u, hello.data(), hello.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            pollfd p{u, POLLIN, 0};
            uint8_t reply[256];
            ssize_t n = -1;
            if (poll(&p, 1, options.waitMs) == 1)
                n = recv(u, reply, sizeof reply, 0);
            if (n >= 0)
                r.helloAcks.emplace_back(reply, reply + n);
            else if (options.requireHelloAck) {
                close(u);
                close(fd);
                return r;
            }
        }
        close(u);
    }

    sockaddr_in to = ToSockaddr(target);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return r;
    }
    // Registered as not accepted, so it never appears in m_accepted.
    r.id = AddConn(fd, target, false);
    return r;
}

// n counts accepted connections from zero, in the order they were accepted.
bool RawPeer::WaitAccepted(size_t n, int* id, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_cond.wait_for(lock, Ms(timeoutMs), [&] { return m_accepted.size() > n; }))
        return false;
    *id = m_accepted[n];
    return true;
}

Endpoint RawPeer::Remote(int id) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_conns.at(id)->remote;
}

// Only the descriptor is read under the lock; Close keeps it open until the destructor, so the
// send runs unlocked. Partial sends continue where they stopped and EINTR is retried. MSG_NOSIGNAL
// turns a broken connection into a false return instead of a SIGPIPE.
bool RawPeer::SendRaw(int id, const Bytes& bytes) {
    int fd;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        fd = m_conns.at(id)->fd;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A frame is the 10-byte head plus the length stored at bytes 8 and 9: 10 00 there gives 26 bytes.
// Frames are taken in order from inPos, and nothing is consumed on a timeout.
bool RawPeer::WaitFrame(int id, Bytes* frame, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    Conn& c = *m_conns.at(id);
    size_t len = 0;
    bool ready = m_cond.wait_for(lock, Ms(timeoutMs), [&] {
        size_t avail = c.in.size() - c.inPos;
        if (avail < 10)
            return false;
        len = 10 + (c.in[c.inPos + 8] | (c.in[c.inPos + 9] << 8));
        return avail >= len;
    });
    if (!ready)
        return false;
    frame->assign(c.in.begin() + c.inPos, c.in.begin() + c.inPos + len);
    c.inPos += len;
    // Consumed bytes are erased only once more than 1 MiB of them has built up, not after each
    // frame.
    if (c.inPos > (1u << 20)) {
        c.in.erase(c.in.begin(), c.in.begin() + c.inPos);
        c.inPos = 0;
    }
    return true;
}

size_t RawPeer::Pending(int id) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Conn& c = *m_conns.at(id);
    return c.in.size() - c.inPos;
}

// closed is set by the loop on end of stream or error, or by Close.
bool RawPeer::WaitClosed(int id, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    const Conn& c = *m_conns.at(id);
    return m_cond.wait_for(lock, Ms(timeoutMs), [&] { return c.closed; });
}

// closed is set first, so the next poll set leaves this descriptor out.
void RawPeer::Close(int id) {
    int fd;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Conn& c = *m_conns.at(id);
        fd = c.fd;
        c.closed = true;
    }
    // Dissolving the association resets the connection and keeps the descriptor until the
    // destructor, so the loop never polls a number that was given out again.
    sockaddr none{};
    none.sa_family = AF_UNSPEC;
    connect(fd, &none, sizeof none);
    // Wakes threads waiting on closed and wakes the loop, which then rebuilds its poll set.
    m_cond.notify_all();
    Wake();
}

}  // namespace rawpeer
