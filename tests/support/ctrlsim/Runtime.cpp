/*
 * Runs the network side of one simulated controller on a single epoll thread. A Loop owns the
 * epoll set, an eventfd that wakes it, the links waiting on timers and a graveyard of closed
 * links; Core binds a TCP listener and a UDP socket to one address. Datagrams answer GET MIRROR ID
 * and HELLO, and a HELLO's network id becomes the key of the next connection from that sender.
 * Bytes read from a link are reassembled into messages and frames, and each request is checked,
 * counted, recorded and answered through a Sink that writes into the link's send buffer, applying
 * the configured faults. Counters, anomalies and link keys change under the core's mutex and are
 * signalled on cond, while Loop::Call runs work on the loop thread and waits for it.
 */
#include "tests/support/ctrlsim/Runtime.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/Wire.h"

namespace ctrlsim::detail {
namespace {

using wire::GetU16;
using wire::GetU32;
using wire::PutU16;

// Largest message a header can announce that reassembly accepts; it also sizes each link's partial
// buffer, so a held tail always fits.
constexpr size_t kMaxMessage = kMsgHead + kMaxBody;
// Size of the loop's single read buffer, which every link's recv reuses in turn.
constexpr size_t kReadSize = 5 * kMaxMessage;  // one read takes up to five whole messages
// With kResumeReading this is a hysteresis: at 5 MiB unsent, EPOLLIN is dropped; at 2 MiB it stays
// off; below 1 MiB it comes back. A server that sends requests without reading answers cannot grow
// a buffer without bound.
constexpr size_t kStopReading = 4u << 20;      // unsent bytes at which a link stops being read
constexpr size_t kResumeReading = 1u << 20;
constexpr size_t kEagerSend = 64u << 10;       // unsent answer bytes that are sent before the read is done
// Older anomalies are dropped once the list passes this many.
constexpr size_t kMaxAnomalies = 1000;
// Cap on HELLOs still waiting for their connection; a new sender then evicts the entry at the
// start of the table.
constexpr size_t kMaxHellos = 4096;
constexpr size_t kMaxDatagram = 64;            // no control message is longer
// Message type of data messages, the only type accepted on a connection.
constexpr uint16_t kDataType = 4;

// Throws std::invalid_argument for text that is not a dotted IPv4 address.
sockaddr_in ToSockaddr(const std::string& ip, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (inet_pton(AF_INET, ip.c_str(), &sa.sin_addr) != 1)
        throw std::invalid_argument("not an IPv4 address: " + ip);
    return sa;
}

// setsockopt errors are ignored; options here only tune behaviour.
void SetInt(int fd, int level, int name, int value) { setsockopt(fd, level, name, &value, sizeof value); }

// Connections end with a reset, as the controllers end them.
void ResetOnClose(int fd) {
    // Linger on with a zero timeout makes close send a reset and discard any unsent bytes.
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

bool AllZero(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// The format attribute lets the compiler check the arguments against fmt.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    // Text longer than 255 characters is cut; vsnprintf always terminates it.
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

}  // namespace

// Steady clock, so delays and timeouts do not move when the wall clock is set.
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ip is kept in network byte order, as copied from sin_addr, so inet_ntop takes it unchanged; port
// is in host order.
Endpoint Key::ToEndpoint() const {
    in_addr a{};
    a.s_addr = ip;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return Endpoint{text, port};
}

// ---------------------------------------------------------------------------------------------
// Loop

Loop::Loop() : m_readBuffer(new uint8_t[kReadSize]) {
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epoll < 0 || m_wake < 0)
        throw std::runtime_error("ctrlsim: cannot create an event loop");
    epoll_event ev{};
    ev.events = EPOLLIN;
    // A null data pointer marks the wake eventfd; Run tells it apart from every Watch by this.
    ev.data.ptr = nullptr;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev);
}

Loop::~Loop() {
    Stop();
    close(m_wake);
    close(m_epoll);
}

// Does nothing when already running; the thread id is stored under m_callMutex so Call can detect
// the loop calling itself.
void Loop::Start() {
    std::lock_guard<std::mutex> lock(m_callMutex);
    if (m_running)
        return;
    m_stop = false;
    m_running = true;
    m_thread = std::thread(&Loop::Run, this);
    m_loopId = m_thread.get_id();
}

void Loop::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_callMutex);
        if (!m_running)
            return;
        m_running = false;
        // Both flags change under the lock, so from here on Call runs functions directly instead
        // of queuing them for a loop that is ending.
        m_stop = true;
    }
    uint64_t one = 1;
    (void)!write(m_wake, &one, sizeof one);
    m_thread.join();
    // Links buried in the last pass are freed only once the thread has ended.
    m_graveyard.clear();
}

// Three cases: with no loop, fn runs at once while m_callMutex is held, so callers run one at a
// time; on the loop thread, it runs directly, since waiting for itself would deadlock; otherwise
// it is queued and the caller blocks until the loop has run it.
void Loop::Call(const std::function<void()>& fn) {
    std::unique_lock<std::mutex> lock(m_callMutex);
    if (!m_running) {
        // No loop runs: the callers, one at a time, are the only ones touching the sockets.
        fn();
        return;
    }
    if (m_loopId == std::this_thread::get_id()) {
        lock.unlock();
        fn();
        return;
    }
    // The record lives on the caller's stack and stays valid because the caller does not return
    // before done is set.
    Pending pending{&fn, false};
    m_calls.push_back(&pending);
    uint64_t one = 1;
    (void)!write(m_wake, &one, sizeof one);
    m_callCond.wait(lock, [&] { return pending.done; });
}

// The queue is swapped out under the lock and the functions run without it, so other threads can
// keep queuing; done is set only after all of them ran, and notify_all wakes every waiter to test
// its own flag.
void Loop::RunCalls() {
    std::vector<Pending*> calls;
    {
        std::lock_guard<std::mutex> lock(m_callMutex);
        calls.swap(m_calls);
    }
    for (Pending* p : calls)
        (*p->fn)();
    if (calls.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_callMutex);
        for (Pending* p : calls)
            p->done = true;
    }
    m_callCond.notify_all();
}

void Loop::Add(int fd, uint32_t events, Watch* watch) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = watch;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
}

void Loop::Modify(int fd, uint32_t events, Watch* watch) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = watch;
    epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &ev);
}

void Loop::Remove(int fd) { epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr); }

// Taken out of the timer set so RunTimers no longer visits it, but kept alive until the pass ends,
// because events already fetched this pass may still point at its watch.
void Loop::Bury(std::unique_ptr<Link> link) {
    m_timed.erase(link.get());
    m_graveyard.push_back(std::move(link));
}

// -1 blocks until an event when no link waits on a timer; a timed link with nothing delayed gives
// 0. Waits round up so the loop never wakes early: a due time 1.2 ms away gives (1200000 + 999999)
// / 1000000 = 2 ms. The wait is capped at 1000 ms.
int Loop::NextTimeoutMs() const {
    if (m_timed.empty())
        return -1;
    int64_t due = INT64_MAX;
    for (const Link* l : m_timed)
        if (!l->delayed.empty())
            due = std::min(due, l->delayed.front().dueNs);
    if (due == INT64_MAX)
        return 0;
    const int64_t waitNs = due - NowNs();
    return waitNs <= 0 ? 0 : static_cast<int>(std::min<int64_t>((waitNs + 999999) / 1000000, 1000));
}

void Loop::RunTimers() {
    if (m_timed.empty())
        return;
    const int64_t now = NowNs();
    // Copied first, because OnTimer and the CloseLink calls it may reach can change m_timed while
    // it is walked.
    const std::vector<Link*> timed(m_timed.begin(), m_timed.end());
    for (Link* l : timed)
        if (!l->dead)
            l->watch.core->OnTimer(*l, now);
}

// Each pass handles fetched events, then timers, then queued calls, then frees buried links; a
// stop request is honoured only at the end of a pass.
void Loop::Run() {
    epoll_event events[64];
    for (;;) {
        const int n = epoll_wait(m_epoll, events, 64, NextTimeoutMs());
        bool woken = false;
        for (int i = 0; i < n; ++i) {
            const auto* watch = static_cast<const Watch*>(events[i].data.ptr);
            if (watch == nullptr) {
                uint64_t count;
                (void)!read(m_wake, &count, sizeof count);
                woken = true;
                continue;
            }
            watch->core->OnEvent(*watch, events[i].events);
        }
        RunTimers();
        // Calls run after the fetched events, so none of those refers to a socket a call closed.
        if (woken)
            RunCalls();
        m_graveyard.clear();
        if (m_stop.load()) {
            // Calls queued before the stop still run, so no caller is left waiting on a loop that
            // has exited.
            RunCalls();
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Core

// Builds answers straight into a link's send buffer, cutting them or holding them back as the
// faults say.
class Core::Sink : public FrameSink {
public:
    // One Sink serves every answer built from one read; Prepare sets the faults before each
    // request.
    Sink(Core& core, Link& link) : m_core(core), m_link(link) {}

    // shortLen 0 means the answer keeps its full length.
    void Prepare(uint16_t shortLen, int64_t delayNs, int64_t nowNs) {
        m_short = shortLen;
        m_delayNs = delayNs;
        m_nowNs = nowNs;
    }
    bool Delayed() const { return m_delayed; }

    // Appends room for the message head and len body bytes to the link's buffer and writes both
    // heads; m_at remembers where this answer starts so End can cut or move it.
    uint8_t* Begin(uint16_t cmd, size_t len) override {
        std::vector<uint8_t>& out = m_link.out;
        m_at = out.size();
        m_len = len;
        out.resize(m_at + kMsgHead + len);
        uint8_t* msg = &out[m_at];
        PutMessageHead(msg, len);
        PutAnswerHead(msg + kMsgHead, cmd, len);
        return msg + kMsgHead;
    }

    void End() override {
        std::vector<uint8_t>& out = m_link.out;
        // Cutting rewrites both length fields and drops the tail: a 100-byte body with a short
        // length of 40 gets 40 in each field and ends 40 bytes after its message head. A short
        // length at or above len changes nothing.
        if (m_short != 0 && m_short < m_len) {
            PutU16(&out[m_at + 8], m_short);
            PutU16(&out[m_at + kMsgHead + 4], m_short);
            out.resize(m_at + kMsgHead + m_short);
        }
        ++m_core.counters.answers;
        // Once any answer waits, later ones queue behind it even with no delay, so answers on a
        // link never overtake each other.
        if (m_delayNs > 0 || !m_link.delayed.empty()) {
            m_link.delayed.push_back({m_nowNs + m_delayNs, Bytes(out.begin() + static_cast<std::ptrdiff_t>(m_at), out.end())});
            out.resize(m_at);
            m_delayed = true;
        } else if (out.size() - m_link.outPos >= kEagerSend) {
            // Sent as it grows, so the buffer stays small while the server reads; a failure is
            // handled by the flush after the read.
            m_core.SendSome(m_link);
        }
    }

private:
    Core& m_core;
    Link& m_link;
    uint16_t m_short = 0;
    int64_t m_delayNs = 0;
    int64_t m_nowNs = 0;
    size_t m_at = 0;
    size_t m_len = 0;
    bool m_delayed = false;
};

// Nothing is opened here; sockets exist only after Open.
Core::Core(const Options& options, uint16_t port, Loop& l)
    : loop(l),
      self{options.ip, port},
      selfText(self.Text()),
      logTo(options.log),
      model(options.channels, options.axisMask),
      record(options.recordBytes) {}

// Does nothing when already listening. The TCP and UDP sockets share one address and port; on any
// failure errno is saved before close can change it, and both sockets are closed. On success
// running is set and waiters are woken.
bool Core::Open(std::string* error) {
    if (m_listen >= 0)
        return true;
    const sockaddr_in sa = ToSockaddr(self.ip, self.port);
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    m_udp = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listen >= 0)
        SetInt(m_listen, SOL_SOCKET, SO_REUSEADDR, 1);  // a restart finds the port free at once
    const bool ok = m_listen >= 0 && m_udp >= 0 &&
                    bind(m_listen, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 &&
                    listen(m_listen, 128) == 0 &&
                    bind(m_udp, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    if (!ok) {
        const int err = errno;
        for (int* fd : {&m_listen, &m_udp})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
        if (error)
            *error = "cannot listen on " + selfText + ": " + std::strerror(err);
        return false;
    }
    loop.Add(m_listen, EPOLLIN, &m_listenWatch);
    loop.Add(m_udp, EPOLLIN, &m_udpWatch);
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = true;
    }
    cond.notify_all();
    return true;
}

void Core::Close() {
    // Links are closed first, while the loop still watches their sockets, and pending HELLOs are
    // forgotten with the listeners.
    DropLinks();
    for (int* fd : {&m_listen, &m_udp})
        if (*fd >= 0) {
            loop.Remove(*fd);
            close(*fd);
            *fd = -1;
        }
    m_hellos.clear();
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
    }
    cond.notify_all();
}

size_t Core::DropLinks() {
    // A snapshot, because CloseLink erases from m_links while it runs.
    std::vector<Link*> links;
    for (const auto& l : m_links)
        links.push_back(l.get());
    for (Link* l : links)
        CloseLink(*l);
    return links.size();
}

// Appends the same bytes to every link and flushes each; a link whose send fails is closed.
// Returns the number of links written to.
size_t Core::SendToLinks(const Bytes& message) {
    std::vector<Link*> links;
    for (const auto& l : m_links)
        links.push_back(l.get());
    for (Link* l : links) {
        l->out.insert(l->out.end(), message.begin(), message.end());
        Flush(*l);
    }
    return links.size();
}

void Core::OnEvent(const Watch& watch, uint32_t events) {
    switch (watch.kind) {
    case Watch::kListen:
        if (m_listen >= 0)
            OnAccept();
        break;
    case Watch::kUdp:
        if (m_udp >= 0)
            OnDatagrams();
        break;
    case Watch::kLink: {
        Link& link = *watch.link;
        // EPOLLERR and EPOLLHUP go to the read path, where recv reports the end and the link is
        // closed; dead is tested again before writing, because the read may have closed it.
        if (!link.dead && (events & (EPOLLIN | EPOLLERR | EPOLLHUP)) != 0)
            OnReadable(link);
        if (!link.dead && (events & EPOLLOUT) != 0)
            Flush(link);
        break;
    }
    }
}

void Core::OnTimer(Link& link, int64_t nowNs) {
    // Only the front is tested, so answers leave in the order they were built even when a later
    // one falls due first.
    while (!link.delayed.empty() && link.delayed.front().dueNs <= nowNs) {
        const Bytes& b = link.delayed.front().bytes;
        link.out.insert(link.out.end(), b.begin(), b.end());
        link.delayed.pop_front();
    }
    // Leaves the timer set only once nothing is held back.
    if (link.delayed.empty())
        loop.TimerDone(&link);
    Flush(link);
}

void Core::OnAccept() {
    // Accepts until the queue is empty; an interrupted or aborted accept is retried, any other
    // failure ends the round.
    for (;;) {
        sockaddr_in sa{};
        socklen_t saLen = sizeof sa;
        const int fd = accept4(m_listen, reinterpret_cast<sockaddr*>(&sa), &saLen, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        SetInt(fd, IPPROTO_TCP, TCP_NODELAY, 1);
        ResetOnClose(fd);
        // ip stays in network byte order, port is converted to host order.
        const Key from{sa.sin_addr.s_addr, ntohs(sa.sin_port)};
        const auto hello = m_hellos.find(from);
        const bool announced = hello != m_hellos.end();
        // A HELLO from the same address and port gives the connection its announced id; each HELLO
        // is used by one connection only.
        const Key key = announced ? hello->second : from;
        if (announced)
            m_hellos.erase(hello);

        // Older links with the same key are closed, so each key has at most one link.
        std::vector<Link*> replaced;
        for (const auto& l : m_links)
            if (l->key == key)
                replaced.push_back(l.get());
        for (Link* l : replaced)
            CloseLink(*l);

        auto link = std::make_unique<Link>();
        link->fd = fd;
        link->key = key;
        link->partial.reset(new uint8_t[kMaxMessage]);
        link->watch = Watch{Watch::kLink, this, link.get()};
        link->events = EPOLLIN;
        loop.Add(fd, EPOLLIN, &link->watch);
        m_links.push_back(std::move(link));
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++counters.accepted;
            linkKeys.push_back(key.ToEndpoint());
            if (!announced)
                NoteAnomaly(0, "connection from " + from.ToEndpoint().Text() + " without a HELLO");
        }
        cond.notify_all();
    }
}

void Core::OnDatagrams() {
    uint8_t buf[2048];
    for (;;) {
        sockaddr_in sa{};
        socklen_t saLen = sizeof sa;
        const ssize_t n =
            recvfrom(m_udp, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(&sa), &saLen);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        const Key from{sa.sin_addr.s_addr, ntohs(sa.sin_port)};
        OnDatagram(buf, std::min(static_cast<size_t>(n), sizeof buf), static_cast<size_t>(n), from);
    }
}

// n is the number of bytes stored, received the datagram's real length. Checks run from length to
// type, every branch counts or notes under the mutex, and the reply is sent after the lock is
// released.
void Core::OnDatagram(const uint8_t* d, size_t n, size_t received, const Key& from) {
    uint8_t reply[16] = {};
    size_t replyLen = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const uint16_t type = n >= 2 ? GetU16(d) : 0xFFFF;
        const uint16_t bodyLen = n >= kMsgHead ? GetU16(d + 8) : 0;
        if (received > kMaxDatagram)
            NoteAnomaly(0, Format("datagram of %zu bytes, longer than any control message", received));
        else if (n < kMsgHead || n < kMsgHead + bodyLen)
            NoteAnomaly(0, Format("datagram of %zu bytes, shorter than its header and body", n));
        else if (type == 2) {
            ++counters.mirrors;
            // A malformed GET MIRROR ID is still answered.
            if (n != kMsgHead || bodyLen != 0 || GetU32(d + 2) != 0xFFFFFFFFu || GetU16(d + 6) != 0xFFFF)
                NoteAnomaly(0, Format("GET MIRROR ID of %zu bytes that its layout does not allow", n));
            static const uint8_t kAck[kMsgHead] = {0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x06, 0x00};
            std::memcpy(reply, kAck, sizeof kAck);
            std::memcpy(reply + 10, &from.ip, 4);  // the sender as seen here, network byte order
            PutU16(reply + 14, from.port);
            // The reply is the 10-byte head followed by six body bytes.
            replyLen = 16;
        } else if (type == 0) {
            ++counters.hellos;
            static const uint8_t kHelloBody[6] = {'H', 'E', 'L', 'L', 'O', 0};
            if (n != 16 || bodyLen != 5 || std::memcmp(d + kMsgHead, kHelloBody, sizeof kHelloBody) != 0) {
                NoteAnomaly(0, Format("HELLO of %zu bytes that its layout does not allow", n));
            } else if (faults.hello != HelloMode::Ignore) {
                const uint16_t result = faults.hello == HelloMode::Refuse ? faults.helloResult : 0;
                if (result == 0) {
                    Key netId;
                    std::memcpy(&netId.ip, d + 2, 4);
                    netId.port = GetU16(d + 6);
                    // When the table is full and the sender is new, one entry is evicted first, so
                    // it never exceeds kMaxHellos; a repeated HELLO only replaces its sender's id.
                    if (m_hellos.size() >= kMaxHellos && m_hellos.count(from) == 0)
                        m_hellos.erase(m_hellos.begin());
                    m_hellos[from] = netId;
                }
                static const uint8_t kAck[kMsgHead] = {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00};
                std::memcpy(reply, kAck, sizeof kAck);
                PutU16(reply + 10, result);
                replyLen = 12;
            }
        } else {
            NoteAnomaly(0, Format("datagram of type %u, which a server never sends to a controller", type));
        }
    }
    cond.notify_all();
    if (replyLen != 0)
        SendDatagram(reply, replyLen, from);
}

void Core::SendDatagram(const uint8_t* d, size_t n, const Key& to) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = to.ip;
    sa.sin_port = htons(to.port);
    // Failures are ignored; the sender gets no reply.
    sendto(m_udp, d, n, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
}

void Core::OnReadable(Link& link) {
    uint8_t* buf = loop.ReadBuffer();
    ssize_t n;
    // One recv per readiness event; the descriptor is watched level-triggered, so bytes left in
    // the socket raise another event.
    do
        n = recv(link.fd, buf, kReadSize, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;
    // 0 means the peer closed; any error other than would-block also closes the link.
    if (n <= 0) {
        CloseLink(link);
        return;
    }
    Sink sink(*this, link);
    bool keep;
    {
        std::lock_guard<std::mutex> lock(mutex);
        keep = Reassemble(link, buf, static_cast<size_t>(n), sink);
    }
    cond.notify_all();
    if (sink.Delayed())
        loop.TimerNeeded(&link);
    // Answers built before a reset fault are passed to the socket before the link is closed.
    Flush(link);
    if (!keep)
        CloseLink(link);
}

// Continues a message held from earlier reads, header first and then body, and then parses whole
// messages from the rest; a tail shorter than one message is kept in partial for the next read. A
// false return, from a reset fault, stops at once and drops the unread bytes.
bool Core::Reassemble(Link& link, const uint8_t* data, size_t n, Sink& sink) {
    size_t pos = 0;
    uint8_t* partial = link.partial.get();
    if (link.partialLen > 0) {
        // With 4 bytes held and a 10-byte head, up to 6 bytes are taken here.
        if (link.partialLen < kMsgHead) {
            const size_t take = std::min(kMsgHead - link.partialLen, n);
            std::memcpy(partial + link.partialLen, data, take);
            link.partialLen += take;
            pos = take;
            if (link.partialLen < kMsgHead)
                return true;
        }
        const size_t len = kMsgHead + GetU16(partial + 8);
        if (len > kMaxMessage) {
            NoteAnomaly(0, Format("message header announces %u body bytes, more than %zu", GetU16(partial + 8), kMaxBody));
            link.partialLen = 0;
            return true;  // the rest of this read is lost, as the server's own reassembly does
        }
        const size_t need = len - link.partialLen;
        if (n - pos < need) {
            std::memcpy(partial + link.partialLen, data + pos, n - pos);
            link.partialLen += n - pos;
            return true;
        }
        std::memcpy(partial + link.partialLen, data + pos, need);
        pos += need;
        link.partialLen = 0;
        if (!OnMessage(partial, len, sink))
            return false;
    }
    while (n - pos >= kMsgHead) {
        const size_t len = kMsgHead + GetU16(data + pos + 8);
        if (len > kMaxMessage) {
            NoteAnomaly(0, Format("message header announces %u body bytes, more than %zu", GetU16(data + pos + 8), kMaxBody));
            // An oversized announcement drops the rest of this read, and nothing is kept as
            // partial.
            return true;
        }
        if (n - pos < len)
            break;
        if (!OnMessage(data + pos, len, sink))
            return false;
        pos += len;
    }
    // The tail is shorter than its announced message, which is at most kMaxMessage, so it fits the
    // partial buffer.
    std::memcpy(partial, data + pos, n - pos);
    link.partialLen = n - pos;
    return true;
}

bool Core::OnMessage(const uint8_t* msg, size_t n, Sink& sink) {
    const uint16_t type = GetU16(msg);
    // Messages of other types are noted and skipped; the connection stays open.
    if (type != kDataType) {
        NoteAnomaly(0, Format("message of type %u on a connection, where only data messages (4) travel", type));
        return true;
    }
    if (GetU32(msg + 2) != 0xFFFFFFFFu || GetU16(msg + 6) != 0xFFFF)
        NoteAnomaly(0, "data message header carries an address or port");
    return OnFrame(msg + kMsgHead, n - kMsgHead, sink);
}

// Keep-alives are counted but neither recorded nor answered; every other frame is recorded before
// any check, so malformed frames appear in the record too.
bool Core::OnFrame(const uint8_t* f, size_t n, Sink& sink) {
    if (n < kFrameHead) {
        NoteAnomaly(0, Format("frame of %zu bytes, shorter than its header", n));
        return true;
    }
    const uint16_t type = GetU16(f);
    const uint16_t code = GetU16(f + 2);
    const uint16_t len = GetU16(f + 4);
    const bool reservedZero = AllZero(f + 6, 10);
    if (type == kKeepAlive) {
        ++counters.keepAlives;
        if (n != kFrameHead || code != 0 || len != 0 || !reservedZero)
            NoteAnomaly(code, Format("malformed keep-alive of %zu bytes (code %u, length field %u)", n, code, len));
        return true;
    }
    const int64_t now = NowNs();
    record.Add(now, type, code, f, n);
    // A length field that disagrees is noted, but the frame is still handled.
    if (len != n)
        NoteAnomaly(code, Format("length field %u differs from the %zu bytes received", len, n));
    if (!reservedZero)
        NoteAnomaly(code, "non-zero reserved header bytes");
    if (type != kRequest) {
        NoteAnomaly(code, Format("frame of type %u; a server sends requests (1) and keep-alives (4)", type));
        return true;
    }
    ++counters.requests;
    ++counters.byCode[code];
    if (logTo != nullptr)
        std::fprintf(logTo, "%s request code %u, %zu bytes\n", selfText.c_str(), code, n);
    const CodeInfo* info = FindCode(code);
    if (info == nullptr) {
        NoteAnomaly(code, Format("unknown request code %u", code));
        return true;
    }
    if (n != info->requestLen) {
        NoteAnomaly(code, Format("request of %zu bytes; code %u has %u", n, code, info->requestLen));
        // A long request is answered from its first bytes; a short one is dropped.
        if (n < info->requestLen)
            return true;  // its parameters did not all arrive
    }
    const std::string problem = CheckRequest(*info, f);
    if (!problem.empty())
        NoteAnomaly(code, problem);
    // resetAfter counts known requests long enough to answer; with 3, the third closes the
    // connection unanswered and the fault is disarmed.
    if (faults.resetAfter != 0 && ++faults.seen >= faults.resetAfter) {
        faults.resetAfter = 0;
        faults.seen = 0;
        return false;
    }
    // Silenced codes are still counted, recorded and checked.
    if (faults.unanswered.count(code) != 0)
        return true;
    const auto status = faults.status.find(code);
    const auto cut = faults.shortLen.find(code);
    // Prepare runs before Respond so the End of this answer applies its cut and delay.
    sink.Prepare(cut == faults.shortLen.end() ? 0 : cut->second, faults.delayNs, now);
    Respond(model, *info, f, sink, status == faults.status.end() ? nullptr : &status->second);
    return true;
}

// Sends until the buffer is empty or the socket would block. It returns false for a hard error or
// a send of 0 bytes; MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
bool Core::SendSome(Link& link) {
    while (link.outPos < link.out.size()) {
        const ssize_t n =
            send(link.fd, &link.out[link.outPos], link.out.size() - link.outPos, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            link.outPos += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        return false;
    }
    if (link.outPos == link.out.size()) {
        link.out.clear();  // keeps its storage for the next answers
        link.outPos = 0;
    }
    return true;
}

void Core::Flush(Link& link) {
    // Flush can be reached after CloseLink in the same pass, so closed links are skipped.
    if (link.dead)
        return;
    if (!SendSome(link)) {
        CloseLink(link);
        return;
    }
    SetInterest(link);
}

void Core::SetInterest(Link& link) {
    // Reading follows the stop and resume thresholds, and EPOLLOUT is wanted only while bytes
    // wait; epoll is changed only when the mask does.
    const size_t pending = link.out.size() - link.outPos;
    bool reading = (link.events & EPOLLIN) != 0;
    if (reading && pending > kStopReading)
        reading = false;
    else if (!reading && pending < kResumeReading)
        reading = true;
    const uint32_t want = (reading ? EPOLLIN : 0u) | (pending > 0 ? EPOLLOUT : 0u);
    if (want != link.events) {
        link.events = want;
        loop.Modify(link.fd, want, &link.watch);
    }
}

// Runs once per link. Marking it dead makes later events and timers in the same pass skip it; one
// matching entry leaves linkKeys, and the object is buried rather than freed.
void Core::CloseLink(Link& link) {
    if (link.dead)
        return;
    link.dead = true;
    loop.Remove(link.fd);
    close(link.fd);
    link.fd = -1;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = std::find(linkKeys.begin(), linkKeys.end(), link.key.ToEndpoint());
        if (it != linkKeys.end())
            linkKeys.erase(it);
    }
    cond.notify_all();
    const auto it = std::find_if(m_links.begin(), m_links.end(), [&](const auto& l) { return l.get() == &link; });
    if (it != m_links.end()) {
        loop.Bury(std::move(*it));
        m_links.erase(it);
    }
}

// Every shown caller holds the core's mutex, which guards counters and the anomaly list.
void Core::NoteAnomaly(uint16_t code, std::string what) {
    ++counters.anomalies;
    if (logTo != nullptr)
        std::fprintf(logTo, "%s anomaly: %s\n", selfText.c_str(), what.c_str());
    anomalies.push_back(Anomaly{NowNs(), code, std::move(what)});
    if (anomalies.size() > kMaxAnomalies)
        anomalies.pop_front();
}

}  // namespace ctrlsim::detail
