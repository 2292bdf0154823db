// bench_cached_reads [--long] [--seconds S]
//
// Cached reads through the real server: RegGetValue and AxisGetValue calls per second and their
// p50 and p99 latency, over 1 and 32 client connections, each connection a thread that calls
// without pause. The server is the service as the executable assembles it (the RPC server with
// the service's handler factory, the machine layer over the messaging library), in this process
// on loopback, with a simulated controller connected and its caches filled.
// Baseline, measured alternately in the same run: a bare threaded Thrift server with the same
// transport and protocol factories whose handler answers ping and does nothing else, called the
// same way with ping.
//
// One figure line per measurement (bench/messaging/BenchProcess.h), the medians of three short
// measurements, --long of five longer ones; details on standard error. --connections and --only
// pick one measurement, for profiling it.
#include "bench/service/ServiceBench.h"
#include "orvnetservice/NetService.h"
#include "orvnetservice/NetServiceConfig.h"
#include "rpc/ServerGuards.h"
#include "tests/support/ctrlsim/CtrlSim.h"
#include "zelkor/OrvRpcCloneFactory.h"
#include "zelkor/RpcServer.h"

#include <atomic>
#include <functional>

namespace {

using svcbench::NowS;
using svcbench::Percentile;
using svcbench::PrintFigure;

constexpr char kSimIp[] = "127.61.0.1";
constexpr uint16_t kSimPort = 22001;
constexpr char kSelfIp[] = "127.61.0.2";
constexpr uint16_t kSelfPort = 10001;
constexpr char kBareIp[] = "127.61.0.3";
constexpr int32_t kRegTypeF = 2;
constexpr int32_t kRegIndex = 10;
constexpr int32_t kAxisType = 0;  // the axis's first 8-byte value
constexpr int32_t kAxis = 0;

struct Options {
    double seconds = 1;
    int repeats = 3;
    std::vector<int> connections = {1, 32};
    std::string only;  // "ping", "RegGetValue" or "AxisGetValue": that measurement alone, for profiling

    bool Wants(const std::string& what) const { return only.empty() || only == what; }
};

struct Sample {
    double rate = 0;
    double p50Us = 0;
    double p99Us = 0;
};

// One call on a client; false when its answer is not what a filled cache gives.
using Call = std::function<bool(OrvRpc::OrvRpcServiceClient&)>;

// Calls per second and latency with the given connections, each calling without pause.
Sample Measure(const std::string& address, int port, int connections, double seconds, const Call& call) {
    std::vector<std::unique_ptr<svcbench::RpcClient>> clients;
    for (int i = 0; i < connections; ++i)
        clients.push_back(std::make_unique<svcbench::RpcClient>(address, port));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> wrong{0};
    std::vector<std::vector<double>> latencies(static_cast<size_t>(connections));
    std::vector<std::thread> threads;
    for (int i = 0; i < connections; ++i) {
        threads.emplace_back([&, i] {
            auto& rpc = clients[static_cast<size_t>(i)]->rpc;
            auto& mine = latencies[static_cast<size_t>(i)];
            mine.reserve(1 << 20);
            call(rpc);  // the connection's first call is not measured: it creates its handler
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            while (!stop.load()) {
                const auto t0 = std::chrono::steady_clock::now();
                const bool right = call(rpc);
                const auto t1 = std::chrono::steady_clock::now();
                mine.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
                if (!right)
                    ++wrong;
            }
        });
    }
    while (ready.load() < connections)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double start = NowS();
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread& t : threads)
        t.join();
    const double elapsed = NowS() - start;
    std::vector<double> all;
    for (auto& v : latencies)
        all.insert(all.end(), v.begin(), v.end());
    if (wrong.load() != 0)
        throw std::runtime_error(std::to_string(wrong.load()) + " answers were not those of a filled cache");
    Sample s;
    s.rate = static_cast<double>(all.size()) / elapsed;
    s.p50Us = Percentile(all, 50);
    s.p99Us = Percentile(all, 99);
    return s;
}

// The service as the executable assembles it, in this process, with one controller connected.
class Service {
public:
    Service() : m_sim(ctrlsim::Options{kSimIp, kSimPort, 1}) {
        std::string error;
        if (!m_sim.Start(&error))
            throw std::runtime_error("the simulated controller cannot start: " + error);
        GlobalConfig::GetInstance().SetDefaults();
        if (ORV_InitEx(kSelfIp, kSelfPort, 20, 20) != 0)
            throw std::runtime_error("the network does not start");
        m_server = std::make_unique<RpcServer>(std::make_shared<OrvRpcCloneFactory>(), 0, kSelfIp);
        m_serving = std::thread([this] { m_server->Serve(); });
        if (!m_server->WaitListening(5000))
            throw std::runtime_error("the RPC server does not listen");
        svcbench::RpcClient client(kSelfIp, m_server->Port());
        m_machine = client.rpc.Connect(kSimIp, kSimPort, "bench");
        const bool filled = svcbench::WaitUntil(
            [&] {
                OrvRpc::StRegGetVal reg;
                OrvRpc::StAxisGetVal axis;
                client.rpc.RegGetValue(reg, kRegTypeF, kRegIndex, m_machine);
                client.rpc.AxisGetValue(axis, kAxisType, kAxis, m_machine);
                return reg.ret == 0 && reg.data == static_cast<int32_t>(ctrlsim::DefaultRegister(kRegTypeF, kRegIndex)) &&
                       axis.ret == 0;
            },
            20);
        if (!filled)
            throw std::runtime_error("the caches were not filled");
    }
    ~Service() {
        m_server->AwaitEnd();
        m_serving.join();
        ORV_Exit();
        m_sim.Stop();
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    int Port() const { return m_server->Port(); }
    int16_t Machine() const { return m_machine; }

private:
    ctrlsim::Simulator m_sim;
    std::unique_ptr<RpcServer> m_server;
    std::thread m_serving;
    int16_t m_machine = -1;
};

// A bare threaded server with the service's transport and protocol factories.
std::unique_ptr<rpcloopback::LoopbackServer> BareServer() {
    auto handlers = std::make_shared<OrvRpc::OrvRpcServiceIfSingletonFactory>(std::make_shared<OrvRpc::OrvRpcServiceNull>());
    return std::make_unique<rpcloopback::LoopbackServer>(std::make_shared<OrvRpc::OrvRpcServiceProcessorFactory>(handlers),
                                                         std::make_shared<PerMessageBufferedTransportFactory>(),
                                                         std::make_shared<ServerProtocolFactory>(), kBareIp);
}

struct Figures {
    std::vector<double> rate;
    std::vector<double> p50;
    std::vector<double> p99;
    void Add(const Sample& s) {
        rate.push_back(s.rate);
        p50.push_back(s.p50Us);
        p99.push_back(s.p99Us);
    }
};

// Handler lines on standard output would mix with the figures: they go nowhere while the
// service runs, and the figures to the output as it was.
class QuietOutput {
public:
    QuietOutput() : m_saved(dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietOutput() { Restore(); }
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;

    void Restore() {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        m_saved = -1;
    }

private:
    int m_saved;
};

int Bench(const Options& options) {
    QuietOutput quiet;
    msgbench::WorkDir dir;  // the messaging library's log files
    auto bare = BareServer();
    auto service = std::make_unique<Service>();
    const int16_t m = service->Machine();
    const int32_t regValue = static_cast<int32_t>(ctrlsim::DefaultRegister(kRegTypeF, kRegIndex));
    const Call ping = [](OrvRpc::OrvRpcServiceClient& rpc) {
        rpc.ping();
        return true;
    };
    const Call reg = [m, regValue](OrvRpc::OrvRpcServiceClient& rpc) {
        OrvRpc::StRegGetVal r;
        rpc.RegGetValue(r, kRegTypeF, kRegIndex, m);
        return r.ret == 0 && r.data == regValue;
    };
    const Call axis = [m](OrvRpc::OrvRpcServiceClient& rpc) {
        OrvRpc::StAxisGetVal r;
        rpc.AxisGetValue(r, kAxisType, kAxis, m);
        return r.ret == 0 && r.data.size() == 32;
    };

    struct Result {
        int connections;
        Figures bare, reg, axis;
    };
    std::vector<Result> results;
    for (const int n : options.connections) {
        Result r{n, {}, {}, {}};
        for (int i = 0; i < options.repeats; ++i) {
            r.bare.Add(options.Wants("ping") ? Measure(kBareIp, bare->Port(), n, options.seconds, ping) : Sample());
            r.reg.Add(options.Wants("RegGetValue") ? Measure(kSelfIp, service->Port(), n, options.seconds, reg)
                                                   : Sample());
            r.axis.Add(options.Wants("AxisGetValue") ? Measure(kSelfIp, service->Port(), n, options.seconds, axis)
                                                     : Sample());
            std::fprintf(stderr,
                         "%d connections: bare ping %.0f/s p50 %.1f us p99 %.1f us; RegGetValue %.0f/s p50 %.1f us "
                         "p99 %.1f us; AxisGetValue %.0f/s p50 %.1f us p99 %.1f us; load %.2f\n",
                         n, r.bare.rate.back(), r.bare.p50.back(), r.bare.p99.back(), r.reg.rate.back(),
                         r.reg.p50.back(), r.reg.p99.back(), r.axis.rate.back(), r.axis.p50.back(), r.axis.p99.back(),
                         svcbench::LoadAverage());
        }
        results.push_back(r);
    }
    service.reset();
    bare.reset();
    quiet.Restore();
    if (!options.only.empty())
        return 0;

    for (const Result& r : results) {
        const std::string n = std::to_string(r.connections) + "conn";
        const double b = svcbench::Median(r.bare.rate);
        const double b50 = svcbench::Median(r.bare.p50);
        const double b99 = svcbench::Median(r.bare.p99);
        for (const auto& named : {std::make_pair(std::string("RegGetValue"), &r.reg),
                                  std::make_pair(std::string("AxisGetValue"), &r.axis)}) {
            const Figures& f = *named.second;
            const double v = svcbench::Median(f.rate);
            const double v50 = svcbench::Median(f.p50);
            const double v99 = svcbench::Median(f.p99);
            const std::string base = "cached_" + named.first + "_";
            PrintFigure(base + "calls_per_s_" + n, v, b, v / b, ">=0.90", v / b >= 0.9);
            PrintFigure(base + "p50_us_" + n, v50, b50, v50 / b50, "", false);
            PrintFigure(base + "p99_us_" + n, v99, b99, v99 / b99, "<=1.20", v99 / b99 <= 1.2);
        }
    }
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: bench_cached_reads [--long] [--seconds S] [--connections N] [--only ping|RegGetValue|AxisGetValue]\n"
                 "  --connections N, --only WHAT   one measurement, for profiling it\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    Options options;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--long") {
            options.seconds = 3;
            options.repeats = 5;
        } else if (args[i] == "--seconds" && i + 1 < args.size()) {
            options.seconds = std::atof(args[++i].c_str());
        } else if (args[i] == "--connections" && i + 1 < args.size()) {
            options.connections = {std::atoi(args[++i].c_str())};
        } else if (args[i] == "--only" && i + 1 < args.size()) {
            options.only = args[++i];
        } else {
            return Usage();
        }
    }
    if (options.seconds <= 0)
        return Usage();
    try {
        return Bench(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_cached_reads: %s\n", e.what());
        return 1;
    }
}
