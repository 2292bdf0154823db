#pragma once
// The simulator's inner parts: event loops and the per-controller core that owns the sockets,
// the model and what is counted and recorded. Used by CtrlSim.cpp only.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ctrlsim/CtrlSim.h"

namespace ctrlsim::detail {

class Core;
struct Link;

int64_t NowNs();

// What an epoll registration stands for.
struct Watch {
    enum Kind : uint8_t { kListen, kUdp, kLink };
    Kind kind;
    Core* core;
    Link* link;
};

// An IPv4 address (network byte order) and port (host order).
struct Key {
    uint32_t ip = 0;
    uint16_t port = 0;
    bool operator<(const Key& o) const { return ip != o.ip ? ip < o.ip : port < o.port; }
    bool operator==(const Key& o) const { return ip == o.ip && port == o.port; }
    Endpoint ToEndpoint() const;
};

// One accepted connection; owned by its core, touched only on the loop thread.
struct Link {
    struct Delayed {
        int64_t dueNs;
        Bytes bytes;
    };

    Watch watch{Watch::kLink, nullptr, nullptr};
    int fd = -1;
    Key key;
    std::unique_ptr<uint8_t[]> partial;  // an incomplete message at the end of the last read
    size_t partialLen = 0;
    std::vector<uint8_t> out;            // messages not yet sent; its storage is reused
    size_t outPos = 0;
    std::deque<Delayed> delayed;         // answers held back by the delay fault, in order
    uint32_t events = 0;                 // current epoll interest
    bool dead = false;
};

// One thread with one epoll set. Sockets are added and served on the loop thread only; other
// threads reach it through Call.
class Loop {
public:
    Loop();
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    void Start();
    void Stop();
    // Runs fn on the loop thread and waits for it (runs it at once on the loop thread itself).
    void Call(const std::function<void()>& fn);

    // Loop thread only.
    void Add(int fd, uint32_t events, Watch* watch);
    void Modify(int fd, uint32_t events, Watch* watch);
    void Remove(int fd);
    // Keeps a closed link alive until the events already fetched are handled.
    void Bury(std::unique_ptr<Link> link);
    void TimerNeeded(Link* link) { m_timed.insert(link); }
    void TimerDone(Link* link) { m_timed.erase(link); }
    uint8_t* ReadBuffer() { return m_readBuffer.get(); }

private:
    struct Pending {
        const std::function<void()>* fn;
        bool done;
    };

    void Run();
    void RunCalls();
    int NextTimeoutMs() const;
    void RunTimers();

    int m_epoll = -1;
    int m_wake = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<uint8_t[]> m_readBuffer;
    std::vector<std::unique_ptr<Link>> m_graveyard;
    std::set<Link*> m_timed;

    std::mutex m_callMutex;  // guards the three below and each Pending's done flag
    std::condition_variable m_callCond;
    std::vector<Pending*> m_calls;
    bool m_running = false;
    std::thread::id m_loopId;
};

struct Faults {
    std::set<uint16_t> unanswered;
    std::map<uint16_t, int32_t> status;
    std::map<uint16_t, uint16_t> shortLen;
    HelloMode hello = HelloMode::Answer;
    uint16_t helloResult = 1;
    int64_t delayNs = 0;
    uint32_t resetAfter = 0;  // 0: off
    uint32_t seen = 0;        // requests since resetAfter was set
};

// One controller.
class Core {
public:
    Core(const Options& options, uint16_t port, Loop& loop);
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Loop thread only.
    bool Open(std::string* error);
    void Close();
    size_t DropLinks();
    // Appends the message to every connection and sends it; returns the connections reached.
    size_t SendToLinks(const Bytes& message);
    void OnEvent(const Watch& watch, uint32_t events);
    void OnTimer(Link& link, int64_t nowNs);

    Loop& loop;
    const Endpoint self;
    const std::string selfText;
    FILE* const logTo;  // one line per request when set

    // Shared state; mutex guards everything below it, cond signals every change of the counts.
    mutable std::mutex mutex;
    mutable std::condition_variable cond;
    Model model;
    Faults faults;
    Counters counters;
    FrameLog record;
    std::deque<Anomaly> anomalies;
    std::vector<Endpoint> linkKeys;
    bool running = false;

private:
    class Sink;

    void OnAccept();
    void OnDatagrams();
    void OnReadable(Link& link);
    // Cuts one read into messages; false once the link is to be reset.
    bool Reassemble(Link& link, const uint8_t* data, size_t n, Sink& sink);
    bool OnMessage(const uint8_t* msg, size_t n, Sink& sink);
    bool OnFrame(const uint8_t* frame, size_t n, Sink& sink);
    void OnDatagram(const uint8_t* d, size_t n, size_t received, const Key& from);
    // Sends what the socket takes now; false when the connection failed.
    bool SendSome(Link& link);
    // SendSome, closing a failed connection, then the epoll interest for what is left.
    void Flush(Link& link);
    void SetInterest(Link& link);
    void CloseLink(Link& link);
    void NoteAnomaly(uint16_t code, std::string what);  // with mutex held
    void SendDatagram(const uint8_t* d, size_t n, const Key& to);

    int m_listen = -1;
    int m_udp = -1;
    Watch m_listenWatch{Watch::kListen, this, nullptr};
    Watch m_udpWatch{Watch::kUdp, this, nullptr};
    std::vector<std::unique_ptr<Link>> m_links;
    std::map<Key, Key> m_hellos;  // HELLO sender -> announced NetId
};

}  // namespace ctrlsim::detail
