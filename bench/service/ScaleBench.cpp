// bench_scale [--long] [--seconds S] [--counts N,N,...] [--write-rate W] [--zelkor PATH]
//
// The server executable with N simulated controllers connected and polled at the shipped 300 ms
// (N = 1, 50 and 200 by default), measured from outside while clients write:
//   - rounds on time: the gaps between a controller's successive polling rounds, as the
//     controllers see them (the arrival of each round's first channel request), that stay within
//     the interval plus 10 %;
//   - the server's processor time in cores and its resident memory, from /proc;
//   - writes: oneway RegSetValue calls spread over the controllers at W per second, each timed from
//     the call until its frame reaches the controller (p50, p99), and every echo counted back as
//     a write result (GetWriteResult);
//   - frames that a full receive queue dropped: the server logs each such drop at a level its log
//     leaves out, so the drops are counted with a probe on that log call (perf probe) where the
//     system allows it, and reported as not measured otherwise.
// Baseline, measured in the same run against the same controllers: plain traffic, a process
// of this executable that sends with plain sockets exactly what the server must send (the frames
// of a polling round as the server sent them, every interval; a keep-alive every 10 ms from a
// thread per controller; writes handed from a reading thread to a writing thread per controller)
// and reads the answers without looking at them. What the server costs beyond it is its own.
//
// One figure line each (bench/messaging/BenchProcess.h); details on standard error. The server runs
// as `zelkor --console` in a folder of its own (ServerConfig.xml with MaxConn 200 and the
// processor mask 0x0F), serving on port 9090; the controllers run in this process.
#include "bench/service/ServiceBench.h"
#include "platform/Wire.h"
#include "tests/support/ctrlsim/CtrlSim.h"

#include <sys/epoll.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace {

using svcbench::NowS;
using svcbench::Percentile;
using svcbench::PrintFigure;

constexpr char kSimIp[] = "127.62.1.1";
constexpr uint16_t kSimPort = 21001;
constexpr char kSelfIp[] = "127.62.0.1";
constexpr char kPlainIp[] = "127.62.0.2";
constexpr uint16_t kSelfPort = 10001;
constexpr int kIntervalMs = 300;
constexpr int kKeepAliveMs = 10;
constexpr int kMaxConn = 200;  // the messaging library's limit
constexpr int kMaxThread = 20;
constexpr uint16_t kChannelRequest = 33;
constexpr uint16_t kRegSetValue = 1001;
constexpr int32_t kRegTypeB = 7;  // four bytes wide
// Frames of a polling round a controller records per second, and the bytes they take there.
constexpr size_t kRecordBytesPerSecond = 110 * 32;

struct Options {
    double seconds = 10;
    double warmupS = 3;
    std::vector<int> counts = {1, 50, 200};
    double writeRate = 100;
    std::string zelkor;
    std::string perf = "perf";
};

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A controller frame behind its messaging header.
ctrlsim::Bytes Message(const uint8_t* frame, size_t n) {
    ctrlsim::Bytes m(ctrlsim::kMsgHead + n);
    ctrlsim::PutMessageHead(m.data(), n);
    std::memcpy(m.data() + ctrlsim::kMsgHead, frame, n);
    return m;
}

ctrlsim::Bytes RegSetValueMessage(int32_t index, int32_t value) {
    uint8_t f[28] = {};
    wire::PutU16(f, ctrlsim::kRequest);
    wire::PutU16(f + 2, kRegSetValue);
    wire::PutU16(f + 4, sizeof f);
    wire::PutI32(f + 16, kRegTypeB);
    wire::PutI32(f + 20, index);
    wire::PutI32(f + 24, value);
    return Message(f, sizeof f);
}

// ---- Frames dropped by a full receive queue, counted by a probe on the server's log call ----

// A uprobe on WriteLog that counts the level-3 calls whose text is the receive queue's drop line.
class DropProbe {
public:
    DropProbe(const std::string& perf, const std::string& exe, const std::string& dir)
        : m_perf(perf), m_dir(dir), m_event("zelkorbench:queue_drop_" + std::to_string(getpid())) {
        m_ready = Run(m_perf + " probe -q -x " + exe + " --add '" + m_event + "=WriteLog level format:string'");
    }
    ~DropProbe() {
        Stop();
        if (m_ready)
            Run(m_perf + " probe -q -d '" + m_event + "'");
    }
    DropProbe(const DropProbe&) = delete;
    DropProbe& operator=(const DropProbe&) = delete;

    // Starts counting the server's drop lines.
    void Attach(pid_t pid) {
        if (!m_ready)
            return;
        m_out = m_dir + "/probe.txt";
        const std::string filter = "level == 3 && format_string ~ \"PutMessage failed*\"";
        m_recorder = std::make_unique<svcbench::Process>(
            std::vector<std::string>{"/bin/sh", "-c",
                                     "exec " + m_perf + " stat -x, -e '" + m_event + "' --filter '" + filter +
                                         "' -p " + std::to_string(pid) + " -o " + m_out},
            m_dir, "probe.err");
        usleep(500 * 1000);  // perf needs a moment before it counts
    }

    // Stops counting: the drops counted, -1 when nothing could be counted.
    long Stop() {
        if (!m_recorder)
            return -1;
        m_recorder->Stop(SIGINT, 10);
        m_recorder.reset();
        std::istringstream lines(svcbench::ReadFile(m_out));
        std::string line;
        while (std::getline(lines, line)) {
            if (line.find(m_event) == std::string::npos)
                continue;
            char* end = nullptr;
            const long n = std::strtol(line.c_str(), &end, 10);
            if (end != line.c_str())
                return n;
        }
        return -1;
    }

private:
    static bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

    std::string m_perf;
    std::string m_dir;
    std::string m_event;
    std::string m_out;
    bool m_ready = false;
    std::unique_ptr<svcbench::Process> m_recorder;
};

// ---- Plain traffic: the baseline, in a child process ----

// A queue of values for one controller's writing thread.
struct WriteQueue {
    std::mutex mutex;
    std::condition_variable cond;
    std::deque<int32_t> values;
};

// bench_scale --role plain IP FIRSTPORT COUNT ROUNDFILE: connects to every controller, says
// "ready PORT PID" with the port it takes writes on (8-byte records: controller index and value,
// little-endian), sends until its input closes.
int PlainRole(const std::string& ip, uint16_t firstPort, int count, const std::string& roundFile) {
    // The round: messages back to back, each behind its messaging header.
    const std::string stream = svcbench::ReadFile(roundFile);
    std::vector<ctrlsim::Bytes> round;
    for (size_t at = 0; at + ctrlsim::kMsgHead <= stream.size();) {
        const size_t len = ctrlsim::kMsgHead + wire::GetU16(stream.data() + at + 8);
        round.emplace_back(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + len));
        at += len;
    }
    std::vector<int> fds;
    for (int i = 0; i < count; ++i)
        fds.push_back(msgbench::ConnectTo(ip, static_cast<uint16_t>(firstPort + i)));
    std::vector<std::mutex> sendLocks(static_cast<size_t>(count));
    std::vector<WriteQueue> queues(static_cast<size_t>(count));
    std::atomic<bool> stop{false};
    auto send = [&](size_t i, const ctrlsim::Bytes& m) {
        std::lock_guard<std::mutex> lock(sendLocks[i]);
        msgbench::SendAll(fds[i], m.data(), m.size());
    };
    uint8_t keepAliveFrame[ctrlsim::kFrameHead] = {};
    wire::PutU16(keepAliveFrame, ctrlsim::kKeepAlive);
    const ctrlsim::Bytes keepAlive = Message(keepAliveFrame, sizeof keepAliveFrame);

    std::vector<std::thread> threads;
    for (size_t i = 0; i < fds.size(); ++i) {
        threads.emplace_back([&, i] {
            while (!stop.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kKeepAliveMs));
                send(i, keepAlive);
            }
        });
        threads.emplace_back([&, i] {
            while (!stop.load()) {
                for (const ctrlsim::Bytes& m : round)
                    send(i, m);
                std::this_thread::sleep_for(std::chrono::milliseconds(kIntervalMs));
            }
        });
        threads.emplace_back([&, i] {
            WriteQueue& q = queues[i];
            std::unique_lock<std::mutex> lock(q.mutex);
            for (;;) {
                q.cond.wait(lock, [&] { return !q.values.empty() || stop.load(); });
                if (q.values.empty())
                    return;
                const int32_t value = q.values.front();
                q.values.pop_front();
                lock.unlock();
                send(i, RegSetValueMessage(100 + value % 100, value));
                lock.lock();
            }
        });
    }
    // The answers, read and dropped.
    threads.emplace_back([&] {
        const int ep = epoll_create1(EPOLL_CLOEXEC);
        for (size_t i = 0; i < fds.size(); ++i) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = i;
            epoll_ctl(ep, EPOLL_CTL_ADD, fds[i], &ev);
        }
        std::vector<uint8_t> buf(1 << 17);
        epoll_event events[64];
        while (!stop.load()) {
            const int n = epoll_wait(ep, events, 64, 100);
            for (int k = 0; k < n; ++k)
                while (recv(fds[events[k].data.u64], buf.data(), buf.size(), MSG_DONTWAIT) > 0) {
                }
        }
        close(ep);
    });
    // The writes, taken from one connection as the server takes calls.
    uint16_t intakePort = 0;
    const int listener = msgbench::Listen(kPlainIp, &intakePort);
    threads.emplace_back([&] {
        const int fd = msgbench::AcceptWithin(listener, 30000);
        uint8_t record[8];
        while (fd >= 0 && msgbench::RecvAll(fd, record, sizeof record)) {
            const uint32_t i = wire::GetU32(record);
            if (i >= queues.size())
                break;
            std::lock_guard<std::mutex> lock(queues[i].mutex);
            queues[i].values.push_back(wire::GetI32(record + 4));
            queues[i].cond.notify_one();
        }
        if (fd >= 0)
            close(fd);
    });
    msgbench::Say("ready " + std::to_string(intakePort) + " " + std::to_string(getpid()));
    msgbench::WaitForParent();
    stop = true;
    shutdown(listener, SHUT_RDWR);
    for (WriteQueue& q : queues) {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.cond.notify_all();
    }
    for (int fd : fds)
        shutdown(fd, SHUT_RDWR);
    for (std::thread& t : threads)
        t.join();
    close(listener);
    for (int fd : fds)
        close(fd);
    return 0;
}

// ---- One measurement window ----

// What the controllers and /proc saw of one process (server or plain traffic) in one window.
struct Window {
    bool ok = false;
    double onTime = 0;  // fraction of round gaps within the interval + 10 %
    double gapP99Ms = 0;
    double gapMaxMs = 0;
    uint64_t gaps = 0;
    double cores = 0;
    double rssMb = 0;
    double writeP50Ms = 0;
    double writeP99Ms = 0;
    uint64_t writes = 0;
    uint64_t writesArrived = 0;
};

using WriteFn = std::function<void(size_t controller, int32_t value)>;

// Writes at the given rate, controller after controller, each value its own sequence number;
// the time of each write by value.
void WriteLoop(size_t controllers, double rate, const WriteFn& write, const std::atomic<bool>& stop,
               std::map<int32_t, int64_t>& sentNs, std::mutex& mutex) {
    const double period = 1.0 / rate;
    double next = NowS();
    for (int32_t seq = 1; !stop.load(); ++seq) {
        const int64_t t = NowNs();
        write(static_cast<size_t>(seq) % controllers, seq);
        {
            std::lock_guard<std::mutex> lock(mutex);
            sentNs[seq] = t;
        }
        next += period;
        const double wait = next - NowS();
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
}

// Measures the process for the given time while writes go out through write.
Window Measure(ctrlsim::Simulator& sim, pid_t pid, double seconds, double rate, const WriteFn& write) {
    Window w;
    std::map<int32_t, int64_t> sentNs;
    std::mutex mutex;
    std::atomic<bool> stop{false};
    std::thread writer([&] { WriteLoop(sim.Size(), rate, write, stop, sentNs, mutex); });
    const int64_t t0 = NowNs();
    const svcbench::ProcSample s0 = svcbench::SampleProcess(pid);
    long rssMax = s0.rssKb;
    const double end = NowS() + seconds;
    while (NowS() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        rssMax = std::max(rssMax, svcbench::SampleProcess(pid).rssKb);
    }
    const svcbench::ProcSample s1 = svcbench::SampleProcess(pid);
    const int64_t t1 = NowNs();
    stop = true;
    writer.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last writes on their way
    w.cores = (s1.cpuS - s0.cpuS) / ((t1 - t0) / 1e9);
    w.rssMb = rssMax / 1024.0;

    std::vector<double> gaps;
    std::vector<double> writeMs;
    const double limitMs = kIntervalMs * 1.1;
    uint64_t onTime = 0;
    for (size_t i = 0; i < sim.Size(); ++i) {
        int64_t last = 0;
        for (const ctrlsim::RecordedFrame& f : sim[i].Record(kChannelRequest)) {
            if (f.bytes.size() < 20 || wire::GetI32(&f.bytes[16]) != 0 || f.timeNs < t0)
                continue;  // channel 0 opens the round's channel requests
            if (f.timeNs <= t1 && last != 0) {
                gaps.push_back((f.timeNs - last) / 1e6);
                if (gaps.back() <= limitMs)
                    ++onTime;
            }
            last = f.timeNs;
        }
        for (const ctrlsim::RecordedFrame& f : sim[i].Record(kRegSetValue)) {
            if (f.bytes.size() < 28 || f.timeNs < t0)
                continue;
            const auto it = sentNs.find(wire::GetI32(&f.bytes[24]));
            if (it == sentNs.end())
                continue;
            writeMs.push_back((f.timeNs - it->second) / 1e6);
            sentNs.erase(it);
        }
    }
    w.writesArrived = writeMs.size();
    w.writes = writeMs.size() + sentNs.size();
    w.gaps = gaps.size();
    w.onTime = gaps.empty() ? 0 : static_cast<double>(onTime) / static_cast<double>(gaps.size());
    w.gapP99Ms = Percentile(gaps, 99);
    w.gapMaxMs = Percentile(gaps, 100);
    w.writeP50Ms = Percentile(writeMs, 50);
    w.writeP99Ms = Percentile(writeMs, 99);
    w.ok = !gaps.empty();
    return w;
}

void Describe(const char* who, int count, const Window& w) {
    std::fprintf(stderr,
                 "%s, %d controllers: %llu round gaps, %.2f %% on time, p99 %.1f ms, max %.1f ms; %.3f cores, "
                 "RSS max %.1f MB; writes %llu, arrived %llu, p50 %.3f ms, p99 %.3f ms; load %.2f\n",
                 who, count, static_cast<unsigned long long>(w.gaps), w.onTime * 100, w.gapP99Ms, w.gapMaxMs, w.cores,
                 w.rssMb, static_cast<unsigned long long>(w.writes), static_cast<unsigned long long>(w.writesArrived),
                 w.writeP50Ms, w.writeP99Ms, svcbench::LoadAverage());
}

// ---- One controller count ----

struct ScaleResult {
    Window server;
    Window plain;
    uint64_t results = 0;        // write results taken from the server
    uint64_t failedResults = 0;  // of them, not a RegSetValue with result 0
    long drops = -1;
    int exitStatus = -1;
};

// Takes the write results of every machine as they come, so that none is pushed out of a
// machine's bounded list.
void DrainResults(const std::vector<int16_t>& machines, const std::atomic<bool>& stop, ScaleResult& out) {
    svcbench::RpcClient client("127.0.0.1", svcbench::kRpcPort);
    for (;;) {
        const bool last = stop.load();
        for (int16_t m : machines) {
            for (;;) {
                OrvRpc::StWriteResult r;
                client.rpc.GetWriteResult(r, m);
                if (r.ret != 0)
                    break;
                ++out.results;
                if (r.result != 0 || r.key.find("\"RegSetValue\"") == std::string::npos)
                    ++out.failedResults;
            }
        }
        if (last)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The frames of one polling round of the first controller as the server sent them, between two
// round starts within the window, as a stream of messages.
std::string RoundStream(ctrlsim::Controller& controller) {
    std::vector<ctrlsim::RecordedFrame> frames = controller.Record();
    std::vector<size_t> starts;
    for (size_t k = 0; k < frames.size(); ++k)
        if (frames[k].code == kChannelRequest && frames[k].bytes.size() >= 20 && wire::GetI32(&frames[k].bytes[16]) == 0)
            starts.push_back(k);
    std::string stream;
    if (starts.size() < 3)
        return stream;
    for (size_t k = starts[starts.size() - 3]; k < starts[starts.size() - 2]; ++k) {
        const ctrlsim::RecordedFrame& f = frames[k];
        if (f.type != ctrlsim::kRequest || f.code == kRegSetValue)
            continue;
        const ctrlsim::Bytes m = Message(f.bytes.data(), f.bytes.size());
        stream.append(m.begin(), m.end());
    }
    return stream;
}

bool RunServer(const Options& options, ctrlsim::Simulator& sim, const std::string& dir, ScaleResult& out) {
    const int count = static_cast<int>(sim.Size());
    DropProbe probe(options.perf, options.zelkor, dir);
    svcbench::ZelkorServer server(options.zelkor, dir,
                                  svcbench::ServerConfigXml(kSelfIp, kSelfPort, kMaxConn, kMaxThread, "0x0F", kIntervalMs));
    if (!server.WaitServing(20)) {
        std::fprintf(stderr, "scale %d: the server did not start serving:\n%s\n", count, server.Output().c_str());
        return false;
    }
    probe.Attach(server.Pid());
    std::vector<int16_t> machines;
    svcbench::RpcClient client("127.0.0.1", svcbench::kRpcPort);
    for (int i = 0; i < count; ++i)
        machines.push_back(client.rpc.Connect(kSimIp, static_cast<int32_t>(kSimPort + i), "bench"));
    for (int16_t m : machines) {
        if (m < 0 || !svcbench::WaitUntil([&] { return client.rpc.IsMachineConnect(m) == 0; }, 60)) {
            std::fprintf(stderr, "scale %d: machine %d never connected\n", count, m);
            return false;
        }
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(options.warmupS));

    std::atomic<bool> drainStop{false};
    std::thread drainer([&] { DrainResults(machines, drainStop, out); });
    out.server = Measure(sim, server.Pid(), options.seconds, options.writeRate, [&](size_t i, int32_t value) {
        client.rpc.RegSetValue(kRegTypeB, 100 + value % 100, value, machines[i], "bench");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the last echoes
    drainStop = true;
    drainer.join();
    out.drops = probe.Stop();
    const double stopStart = NowS();
    out.exitStatus = server.Terminate(60);
    Describe("server", count, out.server);
    std::fprintf(stderr, "server, %d controllers: write results %llu (%llu not a RegSetValue with 0), "
                 "frames dropped %ld; exit %d after %.1f s\n", count,
                 static_cast<unsigned long long>(out.results), static_cast<unsigned long long>(out.failedResults),
                 out.drops, out.exitStatus, NowS() - stopStart);
    if (out.exitStatus != 0)
        std::fprintf(stderr, "%s\n", server.Output().c_str());
    return true;
}

bool RunPlain(const Options& options, ctrlsim::Simulator& sim, const std::string& dir, ScaleResult& out) {
    const std::string roundFile = dir + "/round.bin";
    svcbench::WriteFile(roundFile, RoundStream(sim[0]));
    msgbench::Child plain({"--role", "plain", kSimIp, std::to_string(kSimPort), std::to_string(sim.Size()), roundFile});
    std::istringstream ready(plain.ReadLine(30000));
    std::string word;
    int port = 0;
    pid_t pid = 0;
    if (!(ready >> word >> port >> pid) || word != "ready") {
        std::fprintf(stderr, "plain traffic did not start\n");
        return false;
    }
    const int intake = msgbench::ConnectTo(kPlainIp, static_cast<uint16_t>(port));
    std::this_thread::sleep_for(std::chrono::duration<double>(options.warmupS));
    out.plain = Measure(sim, pid, options.seconds, options.writeRate, [&](size_t i, int32_t value) {
        uint8_t record[8];
        wire::PutU32(record, static_cast<uint32_t>(i));
        wire::PutI32(record + 4, value);
        msgbench::SendAll(intake, record, sizeof record);
    });
    close(intake);
    plain.Finish();
    Describe("plain traffic", static_cast<int>(sim.Size()), out.plain);
    return true;
}

ScaleResult RunScale(const Options& options, int count) {
    ScaleResult out;
    svcbench::TempDir dir("zelkor-scale");
    if (!svcbench::WaitPortFree(svcbench::kRpcPort, 60)) {
        std::fprintf(stderr, "scale %d: port %d stays taken by another program\n", count, svcbench::kRpcPort);
        return out;
    }
    ctrlsim::Options so;
    so.ip = kSimIp;
    so.firstPort = kSimPort;
    so.count = count;
    so.recordBytes = kRecordBytesPerSecond * static_cast<size_t>(2 * (options.seconds + options.warmupS) + 60);
    ctrlsim::Simulator sim(so);
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "scale %d: controllers cannot start: %s\n", count, error.c_str());
        return out;
    }
    if (RunServer(options, sim, dir.Path(), out))
        RunPlain(options, sim, dir.Path(), out);
    return out;
}

// Goals hold at 200 controllers; smaller counts are shown without them.
void PrintScale(int count, const ScaleResult& r) {
    const std::string n = std::to_string(count);
    const bool full = count == kMaxConn;
    const Window& s = r.server;
    const Window& p = r.plain;
    const bool ok = s.ok && p.ok;
    auto ratio = [](double v, double b) { return b > 0 ? v / b : 0; };
    PrintFigure("scale_rounds_on_time_pct_" + n, s.onTime * 100, p.onTime * 100, ratio(s.onTime, p.onTime),
                full ? ">=99 %" : "", ok && s.onTime >= 0.99);
    PrintFigure("scale_server_cores_" + n, s.cores, p.cores, ratio(s.cores, p.cores), full ? "<=1 core" : "",
                ok && s.cores <= 1.0);
    PrintFigure("scale_server_rss_mb_" + n, s.rssMb, p.rssMb, ratio(s.rssMb, p.rssMb), full ? "<=1024 MB" : "",
                ok && s.rssMb <= 1024);
    if (!full)
        return;
    PrintFigure("scale_round_gap_p99_ms_" + n, s.gapP99Ms, p.gapP99Ms, ratio(s.gapP99Ms, p.gapP99Ms), "", false);
    if (r.drops >= 0)
        PrintFigure("scale_frames_dropped_" + n, static_cast<double>(r.drops), 0, 0, "0", ok && r.drops == 0);
    else
        PrintFigure("scale_frames_dropped_" + n + "_not_measured", -1, 0, 0, "", false);
    const double missing = static_cast<double>(s.writes) - static_cast<double>(r.results - r.failedResults);
    PrintFigure("scale_write_results_missing_" + n, missing, static_cast<double>(s.writes), 0, "0",
                ok && s.writes > 0 && missing == 0 && s.writesArrived == s.writes);
    PrintFigure("write_to_controller_p50_ms_" + n, s.writeP50Ms, p.writeP50Ms, ratio(s.writeP50Ms, p.writeP50Ms), "",
                false);
    PrintFigure("write_to_controller_p99_ms_" + n, s.writeP99Ms, p.writeP99Ms, ratio(s.writeP99Ms, p.writeP99Ms),
                "<=2 ms", ok && s.writesArrived > 0 && s.writeP99Ms <= 2.0);
    PrintFigure("scale_server_exit_status_" + n, r.exitStatus, 0, 0, "0", ok && r.exitStatus == 0);
}

int Usage() {
    std::fprintf(stderr,
                 "usage: bench_scale [--long] [--seconds S] [--counts N,N,...] [--write-rate W] [--zelkor PATH]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 6 && args[0] == "--role" && args[1] == "plain")
            return PlainRole(args[2], static_cast<uint16_t>(std::atoi(args[3].c_str())), std::atoi(args[4].c_str()),
                             args[5]);
        Options options;
        options.zelkor = ZELKOR_EXE;
        for (size_t i = 0; i < args.size(); ++i) {
            const bool hasValue = i + 1 < args.size();
            if (args[i] == "--long") {
                options.seconds = 60;
                options.warmupS = 5;
            } else if (args[i] == "--seconds" && hasValue) {
                options.seconds = std::atof(args[++i].c_str());
            } else if (args[i] == "--write-rate" && hasValue) {
                options.writeRate = std::atof(args[++i].c_str());
            } else if (args[i] == "--zelkor" && hasValue) {
                options.zelkor = args[++i];
            } else if (args[i] == "--counts" && hasValue) {
                options.counts.clear();
                std::istringstream list(args[++i]);
                std::string n;
                while (std::getline(list, n, ','))
                    options.counts.push_back(std::atoi(n.c_str()));
            } else {
                return Usage();
            }
        }
        for (int n : options.counts)
            if (n < 1 || n > kMaxConn)
                return Usage();
        if (options.seconds <= 0 || options.writeRate <= 0)
            return Usage();
        for (int n : options.counts)
            PrintScale(n, RunScale(options, n));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_scale: %s\n", e.what());
        return 1;
    }
    return 0;
}
