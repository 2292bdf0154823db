// bench_messaging [--long] [--seconds S] [--only 16|1024|20032|polling|rtt]...
//
// Frames per second from TCPSend in one process to TCPRecv in another, for bodies of 16, 1024 and
// 20032 bytes, against plain TCP sockets moving the same frames (10-byte header and body) between
// two processes in the same way; the frames lost on the way, while the sender saturates the
// connection and under a polling load (a round of 150 answers of 20032 bytes every 300 ms); and
// the 1024-byte round trip (p50, p99) against a plain-socket echo. Each library figure and its
// baseline are measured in the same run, alternately, and printed as one line:
//   figure<TAB>value<TAB>baseline<TAB>ratio<TAB>goal<TAB>met
// The default run measures each figure three times for a short while, --long five times for
// longer; the medians are printed. --only and --seconds pick one measurement and its length, for
// profiling it.
//
// The second process is this executable again, started with --role.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/messaging/BenchProcess.h"
#include "net/MsgHead.h"
#include "net/OrvNet.h"
#include "platform/Wire.h"

namespace {

using msgbench::Child;
using msgbench::NowS;
using msgbench::Say;

constexpr uint16_t kLibPort = 10001;
constexpr char kSelfIp[] = "127.77.0.1";
constexpr char kRawIp[] = "127.77.1.1";
// The messaging library as the server ships it: 20 connections, 20 workers.
constexpr uint32_t kMaxConn = 20;
constexpr uint32_t kMaxThread = 20;
constexpr uint16_t kSizes[] = {16, 1024, 20032};
constexpr uint16_t kRoundTripSize = 1024;
// A receiver that sees nothing for this long after the sender's count takes the rest as lost.
constexpr double kQuietS = 0.5;
// The polling load: the system's default polling interval, and a heavy polling round's answers.
constexpr double kPollingIntervalS = 0.3;
constexpr uint32_t kPollingBurst = 150;
constexpr uint16_t kPollingSize = 20032;

struct Options {
    double seconds = 0.4;
    int repeats = 3;
    std::vector<std::string> only;  // the measurements to make; all when empty

    bool Wants(const std::string& what) const {
        return only.empty() || std::find(only.begin(), only.end(), what) != only.end();
    }
};

// ---- Frames: a body carries its sequence number in its first four bytes ----

std::vector<uint8_t> Body(uint16_t size) {
    std::vector<uint8_t> body(size);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<uint8_t>(i * 7 + 3);
    return body;
}

// What a receiver counts: frames, the frames missing from the sequence, and the time between
// the first and the last frame.
struct Tally {
    uint64_t frames = 0;
    uint64_t lost = 0;
    uint64_t next = 0;
    double first = 0;
    double last = 0;

    void Take(const uint8_t* body) {
        const double now = NowS();
        if (frames == 0)
            first = now;
        last = now;
        ++frames;
        const uint32_t seq = wire::GetU32(body);
        if (seq > next)
            lost += seq - next;
        next = seq + 1;
    }
    // Frames per second over the receiving window; the first frame opens it.
    double Rate() const { return frames > 1 && last > first ? (frames - 1) / (last - first) : 0; }
};

// Reads the sender's "sent N" line while the receiver goes on; N once known.
struct SentCount {
    bool known = false;
    uint64_t count = 0;

    void Poll(Child& sender, int timeoutMs) {
        if (known)
            return;
        const std::string line = sender.ReadLine(timeoutMs);
        if (line.compare(0, 5, "sent ") == 0) {
            count = std::strtoull(line.c_str() + 5, nullptr, 10);
            known = true;
        }
    }
    bool Done(const Tally& t, double lastSeen) const {
        return known && (t.next >= count || NowS() - lastSeen > kQuietS);
    }
};

std::string ChildIp(int n) {
    return "127.77.0." + std::to_string(10 + n % 200);
}

// ---- Library throughput: a child sends with TCPSend, this process takes with TCPRecv ----

struct Flow {
    double rate = 0;
    uint64_t lost = 0;
};

// burst 0: the sender sends without a pause; otherwise it sends burst frames at the start of
// every polling interval, as a controller answers a polling round.
Flow LibraryFlow(int run, uint16_t size, double seconds, uint32_t burst = 0) {
    const std::string peer = ChildIp(run);
    Child sender({"--role", "lib-send", peer, kSelfIp, std::to_string(size), std::to_string(seconds),
                  std::to_string(burst)});
    if (sender.ReadLine(10000) != "ready" || sender.ReadLine(10000) != "connected")
        throw std::runtime_error("library sender did not start");
    std::vector<uint8_t> buf(COMM_MAX_BODY_LEN);
    // The sender's first, empty frame: from then on this thread waits in TCPRecv when it has
    // taken everything, as a receive thread does, and the sender may begin.
    for (;;) {
        uint16_t port = kLibPort;
        uint16_t len = COMM_MAX_BODY_LEN;
        const uint16_t result = TCPRecv(peer.c_str(), &port, &len, buf.data(), 1000);
        if (result == COMM_OK)
            break;
        if (result != COMM_ERR_NO_ELEM)
            throw std::runtime_error("library sender's first frame did not come");
        usleep(1000);
    }
    sender.WriteLine("go");
    Tally tally;
    SentCount sent;
    double lastSeen = NowS();
    while (!sent.Done(tally, lastSeen)) {
        uint16_t port = kLibPort;
        uint16_t len = COMM_MAX_BODY_LEN;
        const uint16_t result = TCPRecv(peer.c_str(), &port, &len, buf.data(), 100);
        if (result == COMM_OK) {
            tally.Take(buf.data());
            lastSeen = NowS();
            if ((tally.frames & 1023) == 0)
                sent.Poll(sender, 0);
        } else {
            sent.Poll(sender, 0);
            if (!sent.known && NowS() - lastSeen > seconds + 30)
                throw std::runtime_error("library sender stopped");
        }
    }
    tally.lost += sent.count > tally.next ? sent.count - tally.next : 0;
    sender.Finish();
    return Flow{tally.Rate(), tally.lost};
}

int LibSendRole(const std::string& ownIp, const std::string& peerIp, uint16_t size, double seconds, uint32_t burst) {
    if (TCPInit(ownIp.c_str(), kLibPort, "OrvNetDll.dll", kMaxConn, kMaxThread) != COMM_OK)
        return 1;
    Say("ready");
    std::vector<uint8_t> body = Body(size);
    // The first send opens the connection; the frames follow once the receiver waits for them.
    while (TCPSend(peerIp.c_str(), kLibPort, 0, nullptr) != COMM_OK)
        usleep(1000);
    Say("connected");
    if (!msgbench::WaitForLine())
        return 1;
    uint64_t n = 0;
    int failures = 0;
    const double start = NowS();
    const double end = start + seconds;
    double nextRound = start;
    do {
        const uint32_t count = burst > 0 ? burst : 64;
        for (uint32_t i = 0; i < count; ++i) {
            wire::PutU32(body.data(), static_cast<uint32_t>(n));
            if (TCPSend(peerIp.c_str(), kLibPort, size, body.data()) == COMM_OK)
                ++n;
            else
                ++failures;
        }
        if (burst > 0) {
            nextRound += kPollingIntervalS;
            const double pause = nextRound - NowS();
            if (pause > 0)
                usleep(static_cast<useconds_t>(pause * 1e6));
        }
    } while (NowS() < end && failures < 1000);
    Say("sent " + std::to_string(n));
    msgbench::WaitForParent();
    TCPExit();
    return failures < 1000 ? 0 : 1;
}

// ---- Plain sockets: the same frames, one send each, read in large pieces and cut ----

// Cuts frames out of a stream read in pieces of the library's read size; each body is copied out
// once, as any reader that hands frames on must.
class RawReader {
public:
    explicit RawReader(int fd) : m_fd(fd), m_buf(5 * COMM_MAX_MSG_LEN), m_body(COMM_MAX_BODY_LEN) {}

    // Takes every frame of the next read; false at the end of the stream.
    template <typename OnBody>
    bool Read(OnBody onBody) {
        const ssize_t got = recv(m_fd, m_buf.data() + m_held, m_buf.size() - m_held, 0);
        if (got <= 0)
            return false;
        size_t have = m_held + static_cast<size_t>(got);
        size_t at = 0;
        while (have - at >= MsgHead::kSize) {
            const uint16_t len = MsgHead::Read(m_buf.data() + at).usMsgLen;
            if (have - at < MsgHead::kSize + len)
                break;
            std::memcpy(m_body.data(), m_buf.data() + at + MsgHead::kSize, len);
            onBody(m_body.data(), len);
            at += MsgHead::kSize + len;
        }
        m_held = have - at;
        std::memmove(m_buf.data(), m_buf.data() + at, m_held);
        return true;
    }

private:
    int m_fd;
    std::vector<uint8_t> m_buf;
    std::vector<uint8_t> m_body;
    size_t m_held = 0;
};

std::vector<uint8_t> RawFrame(uint16_t size) {
    std::vector<uint8_t> frame(MsgHead::kSize + size);
    WriteDataHead(frame.data(), size);
    const std::vector<uint8_t> body = Body(size);
    std::copy(body.begin(), body.end(), frame.begin() + MsgHead::kSize);
    return frame;
}

Flow RawFlow(uint16_t size, double seconds) {
    uint16_t port = 0;
    const int listener = msgbench::Listen(kRawIp, &port);
    Child sender({"--role", "raw-send", kRawIp, std::to_string(port), std::to_string(size), std::to_string(seconds)});
    const int fd = msgbench::AcceptWithin(listener, 10000);
    close(listener);
    if (fd < 0)
        throw std::runtime_error("raw sender did not connect");
    RawReader reader(fd);
    Tally tally;
    SentCount sent;
    while (reader.Read([&](const uint8_t* body, uint16_t) { tally.Take(body); })) {
    }
    sent.Poll(sender, 10000);
    close(fd);
    sender.Finish();
    tally.lost += sent.count > tally.next ? sent.count - tally.next : 0;
    return Flow{tally.Rate(), tally.lost};
}

int RawSendRole(const std::string& ip, uint16_t port, uint16_t size, double seconds) {
    const int fd = msgbench::ConnectTo(ip, port);
    std::vector<uint8_t> frame = RawFrame(size);
    uint64_t n = 0;
    const double end = NowS() + seconds;
    bool ok = true;
    do {
        for (int i = 0; i < 64 && ok; ++i) {
            wire::PutU32(frame.data() + MsgHead::kSize, static_cast<uint32_t>(n));
            ok = msgbench::SendAll(fd, frame.data(), frame.size());
            n += ok;
        }
    } while (ok && NowS() < end);
    // The count goes out before the close, so the receiver has it when the stream ends.
    Say("sent " + std::to_string(n));
    shutdown(fd, SHUT_WR);
    msgbench::WaitForParent();
    close(fd);
    return ok ? 0 : 1;
}

// ---- Round trip: this process sends a frame, the child sends it back ----

struct Latency {
    double p50 = 0;
    double p99 = 0;
};

Latency Percentiles(std::vector<double> us) {
    if (us.empty())
        return Latency{};
    std::sort(us.begin(), us.end());
    return Latency{us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

// Round trips for the given time after a warm-up, in microseconds; at least minCount of them.
template <typename OneTrip>
std::vector<double> Trips(double seconds, OneTrip trip) {
    for (int i = 0; i < 200; ++i)
        trip();
    std::vector<double> us;
    const double end = NowS() + seconds;
    while (NowS() < end || us.size() < 2000) {
        const double t0 = NowS();
        trip();
        us.push_back((NowS() - t0) * 1e6);
    }
    return us;
}

Latency LibraryRoundTrip(int run, double seconds) {
    const std::string peer = ChildIp(run);
    Child echo({"--role", "lib-echo", peer, kSelfIp});
    if (echo.ReadLine(10000) != "ready")
        throw std::runtime_error("library echo did not start");
    std::vector<uint8_t> body = Body(kRoundTripSize);
    std::vector<uint8_t> buf(COMM_MAX_BODY_LEN);
    uint32_t seq = 0;
    auto trip = [&] {
        wire::PutU32(body.data(), seq);
        if (TCPSend(peer.c_str(), kLibPort, kRoundTripSize, body.data()) != COMM_OK)
            throw std::runtime_error("library round trip: send failed");
        for (;;) {
            uint16_t port = kLibPort;
            uint16_t len = COMM_MAX_BODY_LEN;
            if (TCPRecv(peer.c_str(), &port, &len, buf.data(), 5000) != COMM_OK)
                throw std::runtime_error("library round trip: no answer");
            if (wire::GetU32(buf.data()) == seq)
                break;
        }
        ++seq;
    };
    const Latency l = Percentiles(Trips(seconds, trip));
    echo.Finish();
    return l;
}

int LibEchoRole(const std::string& ownIp, const std::string& peerIp) {
    if (TCPInit(ownIp.c_str(), kLibPort, "OrvNetDll.dll", kMaxConn, kMaxThread) != COMM_OK)
        return 1;
    Say("ready");
    std::vector<uint8_t> buf(COMM_MAX_BODY_LEN);
    while (!msgbench::ParentGone()) {
        uint16_t port = kLibPort;
        uint16_t len = COMM_MAX_BODY_LEN;
        const uint16_t result = TCPRecv(peerIp.c_str(), &port, &len, buf.data(), 50);
        if (result == COMM_OK)
            TCPSend(peerIp.c_str(), kLibPort, len, buf.data());
        else if (result == COMM_ERR_NO_ELEM)
            usleep(1000);
    }
    TCPExit();
    return 0;
}

Latency RawRoundTrip(double seconds) {
    Child echo({"--role", "raw-echo", kRawIp});
    const std::string line = echo.ReadLine(10000);
    if (line.compare(0, 6, "ready ") != 0)
        throw std::runtime_error("raw echo did not start");
    const int fd = msgbench::ConnectTo(kRawIp, static_cast<uint16_t>(std::atoi(line.c_str() + 6)));
    std::vector<uint8_t> frame = RawFrame(kRoundTripSize);
    std::vector<uint8_t> back(frame.size());
    auto trip = [&] {
        if (!msgbench::SendAll(fd, frame.data(), frame.size()) || !msgbench::RecvAll(fd, back.data(), back.size()))
            throw std::runtime_error("raw round trip failed");
    };
    const Latency l = Percentiles(Trips(seconds, trip));
    close(fd);
    echo.Finish();
    return l;
}

int RawEchoRole(const std::string& ip) {
    uint16_t port = 0;
    const int listener = msgbench::Listen(ip, &port);
    Say("ready " + std::to_string(port));
    const int fd = msgbench::AcceptWithin(listener, 10000);
    close(listener);
    if (fd < 0)
        return 1;
    std::vector<uint8_t> frame(COMM_MAX_MSG_LEN);
    for (;;) {
        if (!msgbench::RecvAll(fd, frame.data(), MsgHead::kSize))
            break;
        const uint16_t len = MsgHead::Read(frame.data()).usMsgLen;
        if (!msgbench::RecvAll(fd, frame.data() + MsgHead::kSize, len) ||
            !msgbench::SendAll(fd, frame.data(), MsgHead::kSize + len))
            break;
    }
    close(fd);
    msgbench::WaitForParent();
    return 0;
}

// ---- The run ----

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int Bench(const Options& options) {
    if (TCPInit(kSelfIp, kLibPort, "OrvNetDll.dll", kMaxConn, kMaxThread) != COMM_OK) {
        std::fprintf(stderr, "TCPInit failed\n");
        return 1;
    }
    int run = 0;
    uint64_t lost = 0;
    uint64_t rawLost = 0;
    for (const uint16_t size : kSizes) {
        if (!options.Wants(std::to_string(size)))
            continue;
        std::vector<double> lib;
        std::vector<double> raw;
        for (int r = 0; r < options.repeats; ++r) {
            const Flow l = LibraryFlow(run++, size, options.seconds);
            const Flow p = RawFlow(size, options.seconds);
            lib.push_back(l.rate);
            raw.push_back(p.rate);
            lost += l.lost;
            rawLost += p.lost;
            std::fprintf(stderr, "size %u: library %.0f/s (%llu lost), plain %.0f/s\n", size, l.rate,
                         static_cast<unsigned long long>(l.lost), p.rate);
        }
        const double v = Median(lib);
        const double b = Median(raw);
        const double ratio = b > 0 ? v / b : 0;
        msgbench::PrintFigure("messaging_frames_per_s_" + std::to_string(size), v, b, ratio, ">=0.90", ratio >= 0.9);
    }
    // Frames lost while the sender saturates the connection: the queue drops what does not fit
    // whenever the receiving thread falls behind by more than the queue holds.
    if (run > 0)
        msgbench::PrintFigure("messaging_frames_lost_saturated", static_cast<double>(lost),
                              static_cast<double>(rawLost), 0, "", false);
    if (options.Wants("polling")) {
        // Polling rounds of answers, taken by a thread that keeps up with them: nothing may be lost.
        const Flow l = LibraryFlow(run++, kPollingSize, std::max(2.0, options.seconds * 5), kPollingBurst);
        std::fprintf(stderr, "polling load: %llu lost\n", static_cast<unsigned long long>(l.lost));
        msgbench::PrintFigure("messaging_frames_lost_polling", static_cast<double>(l.lost), 0, 0, "0", l.lost == 0);
    }
    if (!options.Wants("rtt")) {
        TCPExit();
        return 0;
    }

    std::vector<double> p50;
    std::vector<double> p99;
    std::vector<double> rawP50;
    std::vector<double> rawP99;
    for (int r = 0; r < options.repeats; ++r) {
        const Latency l = LibraryRoundTrip(run++, options.seconds);
        const Latency p = RawRoundTrip(options.seconds);
        p50.push_back(l.p50);
        p99.push_back(l.p99);
        rawP50.push_back(p.p50);
        rawP99.push_back(p.p99);
        std::fprintf(stderr, "round trip: library p50 %.1f us p99 %.1f us, plain p50 %.1f us p99 %.1f us\n", l.p50,
                     l.p99, p.p50, p.p99);
    }
    const double v50 = Median(p50);
    const double b50 = Median(rawP50);
    const double v99 = Median(p99);
    const double b99 = Median(rawP99);
    msgbench::PrintFigure("messaging_round_trip_p50_us_1024", v50, b50, b50 > 0 ? v50 / b50 : 0, "", false);
    msgbench::PrintFigure("messaging_round_trip_p99_us_1024", v99, b99, b99 > 0 ? v99 / b99 : 0, "<=2.00",
                          b99 > 0 && v99 / b99 <= 2.0);
    TCPExit();
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: bench_messaging [--long] [--seconds S] [--only 16|1024|20032|polling|rtt]...\n"
                 "  --seconds S   length of each measurement\n"
                 "  --only WHAT   only the given measurements (for profiling one of them)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (!args.empty() && args[0] == "--role") {
            // Runs in a folder of its own so its log files do not meet the parent's.
            msgbench::WorkDir dir;
            const std::string role = args.size() > 1 ? args[1] : "";
            int status = 2;
            if (role == "lib-send" && args.size() == 7)
                status = LibSendRole(args[2], args[3], static_cast<uint16_t>(std::atoi(args[4].c_str())),
                                     std::atof(args[5].c_str()),
                                     static_cast<uint32_t>(std::strtoul(args[6].c_str(), nullptr, 10)));
            else if (role == "raw-send" && args.size() == 6)
                status = RawSendRole(args[2], static_cast<uint16_t>(std::atoi(args[3].c_str())),
                                     static_cast<uint16_t>(std::atoi(args[4].c_str())), std::atof(args[5].c_str()));
            else if (role == "lib-echo" && args.size() == 4)
                status = LibEchoRole(args[2], args[3]);
            else if (role == "raw-echo" && args.size() == 3)
                status = RawEchoRole(args[2]);
            return status;
        }
        Options options;
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "--long") {
                options.seconds = 2.0;
                options.repeats = 5;
            } else if (args[i] == "--only" && i + 1 < args.size()) {
                options.only.push_back(args[++i]);
            } else if (args[i] == "--seconds" && i + 1 < args.size()) {
                options.seconds = std::atof(args[++i].c_str());
            } else {
                return Usage();
            }
        }
        msgbench::WorkDir dir;
        return Bench(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_messaging: %s\n", e.what());
        return 1;
    }
}
