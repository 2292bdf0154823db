// soak_service [--ci | --hour] [--cycles N] [--read-seconds S] [--shutdown-clients N] [--readers N]
//
// The server executable (zelkor --console in a folder of its own, port 9090) and the simulated
// controller's executable (ctrlsim) run as a user runs them, while client threads read a register
// and an axis value without pause, each on its own connection:
//   1. a read loop of S seconds: every read answers 0 with the controller's value, and the
//      server's threads, descriptors and resident memory (from /proc) do not grow;
//   2. N cycles of the controller killed (SIGKILL) and started again: in every cycle the machine is
//      seen disconnected, connects again and serves the new controller's values (a register that a
//      write had changed in the killed one reads its start value again); threads and descriptors
//      end where they were after the first cycle, resident memory stays flat;
//   3. N more client connections, each having made a call, all open when SIGTERM asks the server
//      to end: it exits with 0 without a crash.
// Defaults: 100 cycles, a 30 s read loop, 512 connections; --ci: 3 cycles, a 10 s read loop;
// --hour: a read loop of an hour. One figure line per result (bench/messaging/BenchProcess.h) and
// progress on standard error; the exit status is 1 when a goal is missed.
#include "bench/service/ServiceBench.h"
#include "tests/support/ctrlsim/Model.h"

#include <atomic>

namespace {

using svcbench::NowS;
using svcbench::PrintFigure;

constexpr char kSimIp[] = "127.63.1.1";
constexpr uint16_t kSimPort = 23001;
constexpr char kSelfIp[] = "127.63.0.1";
constexpr uint16_t kSelfPort = 10001;
constexpr int32_t kRegTypeB = 7;  // four bytes wide
constexpr int32_t kRegIndex = 100;
// Resident memory may move by allocator noise; growth beyond this is a leak.
constexpr double kRssSlackMb = 8;

struct Options {
    int cycles = 100;
    double readSeconds = 30;
    int shutdownClients = 512;
    int readers = 4;
    std::string zelkor;
    std::string ctrlsim;
};

// The simulated controller's executable, started and killed as a whole.
class Controller {
public:
    Controller(const Options& options, const std::string& dir) : m_options(options), m_dir(dir) {}

    bool Start() {
        unlink((m_dir + "/ctrlsim.out").c_str());
        m_process = std::make_unique<svcbench::Process>(
            std::vector<std::string>{m_options.ctrlsim, "--ip", kSimIp, "--port", std::to_string(kSimPort)}, m_dir,
            "ctrlsim.out");
        return svcbench::WaitUntil([this] { return m_process->Output().find("ready\n") != std::string::npos; }, 10);
    }
    void Kill() {
        if (m_process)
            m_process->Stop(SIGKILL, 10);
        m_process.reset();
    }
    void Stop() {
        if (m_process)
            m_process->Stop(SIGTERM, 10);
        m_process.reset();
    }

private:
    const Options& m_options;
    std::string m_dir;
    std::unique_ptr<svcbench::Process> m_process;
};

// Client threads that read without pause; every answer is checked against the value expected now.
class Readers {
public:
    Readers(int count, int16_t machine) {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this, machine] { Run(machine); });
    }
    ~Readers() { Stop(); }
    Readers(const Readers&) = delete;
    Readers& operator=(const Readers&) = delete;

    void Stop() {
        m_stop = true;
        for (std::thread& t : m_threads)
            if (t.joinable())
                t.join();
    }
    // While strict, a read must answer 0 with the expected register value. A reader that saw
    // strict sees the value that came with it.
    void Expect(int32_t value, bool strict) {
        if (!strict)
            m_strict = false;
        m_expected = value;
        if (strict)
            m_strict = true;
    }
    uint64_t Calls() const { return m_calls.load(); }
    uint64_t Errors() const { return m_errors.load(); }
    uint64_t Wrong() const { return m_wrong.load(); }

private:
    void Run(int16_t machine) {
        try {
            svcbench::RpcClient client("127.0.0.1", svcbench::kRpcPort);
            while (!m_stop.load()) {
                OrvRpc::StRegGetVal reg;
                OrvRpc::StAxisGetVal axis;
                const bool strict = m_strict.load();
                const int32_t expected = m_expected.load();
                client.rpc.RegGetValue(reg, kRegTypeB, kRegIndex, machine);
                client.rpc.AxisGetValue(axis, 0, 0, machine);
                m_calls += 2;
                if (strict && (reg.ret != 0 || reg.data != expected || axis.ret != 0 || axis.data.size() != 32))
                    ++m_wrong;
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "reader: %s\n", e.what());
            ++m_errors;
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_strict{false};
    std::atomic<int32_t> m_expected{0};
    std::atomic<uint64_t> m_calls{0};
    std::atomic<uint64_t> m_errors{0};
    std::atomic<uint64_t> m_wrong{0};
    std::vector<std::thread> m_threads;
};

int32_t RegValue(OrvRpc::OrvRpcServiceClient& rpc, int16_t machine) {
    OrvRpc::StRegGetVal reg;
    rpc.RegGetValue(reg, kRegTypeB, kRegIndex, machine);
    return reg.ret == 0 ? reg.data : -1;
}

struct Goals {
    bool met = true;
    void Figure(const std::string& name, double value, double baseline, const std::string& goal, bool ok) {
        PrintFigure(name, value, baseline, baseline != 0 ? value / baseline : 0, goal, ok);
        met = met && ok;
    }
};

void Note(const char* what, const svcbench::ProcSample& s) {
    std::fprintf(stderr, "%s: %d threads, %d descriptors, RSS %.1f MB, load %.2f\n", what, s.threads, s.fds,
                 s.rssKb / 1024.0, svcbench::LoadAverage());
}

int Soak(const Options& options) {
    Goals goals;
    svcbench::TempDir dir("zelkor-soak");
    if (!svcbench::WaitPortFree(svcbench::kRpcPort, 60)) {
        std::fprintf(stderr, "soak: port %d stays taken by another program\n", svcbench::kRpcPort);
        return 1;
    }
    Controller controller(options, dir.Path());
    if (!controller.Start()) {
        std::fprintf(stderr, "soak: the simulated controller did not start\n");
        return 1;
    }
    svcbench::ZelkorServer server(options.zelkor, dir.Path(), svcbench::ServerConfigXml(kSelfIp, kSelfPort, 20, 20));
    if (!server.WaitServing(20)) {
        std::fprintf(stderr, "soak: the server did not start serving:\n%s\n", server.Output().c_str());
        return 1;
    }
    auto control = std::make_unique<svcbench::RpcClient>("127.0.0.1", svcbench::kRpcPort);
    auto& client = *control;
    const int16_t m = client.rpc.Connect(kSimIp, kSimPort, "soak");
    const auto start = static_cast<int32_t>(ctrlsim::DefaultRegister(kRegTypeB, kRegIndex));
    if (m < 0 || !svcbench::WaitUntil([&] { return RegValue(client.rpc, m) == start; }, 30)) {
        std::fprintf(stderr, "soak: the controller's values never arrived\n");
        return 1;
    }

    // 1. The read loop.
    Readers readers(options.readers, m);
    readers.Expect(start, true);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const svcbench::ProcSample r0 = server.Sample();
    Note("read loop start", r0);
    double nextNote = NowS() + 60;
    for (const double end = NowS() + options.readSeconds; NowS() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (NowS() >= nextNote) {
            Note("reading", server.Sample());
            nextNote += 60;
        }
    }
    const svcbench::ProcSample r1 = server.Sample();
    Note("read loop end", r1);
    const uint64_t readCalls = readers.Calls();
    goals.Figure("soak_read_calls_wrong", static_cast<double>(readers.Wrong() + readers.Errors()),
                 static_cast<double>(readCalls), "0", readCalls > 0 && readers.Wrong() + readers.Errors() == 0);
    goals.Figure("soak_read_threads_growth", r1.threads - r0.threads, r0.threads, "0", r1.threads == r0.threads);
    goals.Figure("soak_read_fds_growth", r1.fds - r0.fds, r0.fds, "0", r1.fds == r0.fds);
    const double readRss = (r1.rssKb - r0.rssKb) / 1024.0;
    goals.Figure("soak_read_rss_growth_mb", readRss, r0.rssKb / 1024.0, "<=8 MB", readRss <= kRssSlackMb);

    // 2. The controller killed and started again, cycle after cycle.
    int fresh = 0;
    svcbench::ProcSample c0;
    std::vector<double> cycleS;
    for (int cycle = 1; cycle <= options.cycles; ++cycle) {
        const double cycleStart = NowS();
        // A value only this controller has: written through the server, read back.
        const int32_t written = 1000 + cycle;
        readers.Expect(written, false);
        client.rpc.RegSetValue(kRegTypeB, kRegIndex, written, m, "soak");
        bool ok = svcbench::WaitUntil([&] { return RegValue(client.rpc, m) == written; }, 10);
        controller.Kill();
        ok = svcbench::WaitUntil([&] { return client.rpc.IsMachineConnect(m) != 0; }, 20) && ok;
        ok = controller.Start() && ok;
        ok = svcbench::WaitUntil([&] { return client.rpc.IsMachineConnect(m) == 0; }, 40) && ok;
        // The new controller's start value, not the one the killed controller held.
        ok = svcbench::WaitUntil([&] { return RegValue(client.rpc, m) == start; }, 10) && ok;
        readers.Expect(start, true);
        cycleS.push_back(NowS() - cycleStart);
        if (ok)
            ++fresh;
        else
            std::fprintf(stderr, "cycle %d: the machine did not come back with fresh values\n", cycle);
        if (cycle == 1)
            c0 = server.Sample();
        if (cycle % 10 == 0 || cycle == options.cycles)
            std::fprintf(stderr, "cycle %d: %.2f s\n", cycle, cycleS.back());
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (options.cycles > 0) {
        const svcbench::ProcSample c1 = server.Sample();
        Note("after the first cycle", c0);
        Note("after the last cycle", c1);
        goals.Figure("soak_restart_cycles_fresh", fresh, options.cycles, "all", fresh == options.cycles);
        goals.Figure("soak_restart_cycle_p50_s", svcbench::Median(cycleS), 0, "", true);
        goals.Figure("soak_restart_threads_growth", c1.threads - c0.threads, c0.threads, "0", c1.threads == c0.threads);
        goals.Figure("soak_restart_fds_growth", c1.fds - c0.fds, c0.fds, "0", c1.fds == c0.fds);
        const double rss = (c1.rssKb - c0.rssKb) / 1024.0;
        goals.Figure("soak_restart_rss_growth_mb", rss, c0.rssKb / 1024.0, "<=8 MB", rss <= kRssSlackMb);
        goals.Figure("soak_restart_reads_failed", static_cast<double>(readers.Errors() + readers.Wrong()),
                     static_cast<double>(readers.Calls()), "0", readers.Errors() + readers.Wrong() == 0);
    }
    readers.Stop();
    control.reset();
    // The server ends the threads of the closed connections before it takes new ones in their place.
    svcbench::WaitUntil([&] { return server.Sample().threads <= r0.threads - options.readers - 1; }, 10);

    // 3. Shutdown with many clients connected.
    std::vector<std::unique_ptr<svcbench::RpcClient>> clients;
    int opened = 0;
    try {
        for (int i = 0; i < options.shutdownClients; ++i) {
            clients.push_back(std::make_unique<svcbench::RpcClient>("127.0.0.1", svcbench::kRpcPort));
            clients.back()->rpc.IsMachineConnect(m);  // accepted and served: its thread runs
            ++opened;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "soak: connection %d: %s\n", opened + 1, e.what());
    }
    Note("before the shutdown", server.Sample());
    const double stopStart = NowS();
    const int status = server.Terminate(60);
    const double stopS = NowS() - stopStart;
    const std::string output = server.Output();
    // A crash ends the process through its dump filter, which leaves a dump file and says so.
    bool crashed = output.find("The program exits with an exception") != std::string::npos;
    if (DIR* d = opendir(dir.Path().c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            crashed = crashed || (name.size() > 4 && name.compare(name.size() - 4, 4, ".dmp") == 0);
        }
        closedir(d);
    }
    std::fprintf(stderr, "shutdown with %d clients: exit %d after %.1f s\n", opened, status, stopS);
    if (status != 0 || crashed)
        std::fprintf(stderr, "%s\n", output.c_str());
    goals.Figure("soak_shutdown_clients_open", opened, options.shutdownClients, "all", opened == options.shutdownClients);
    goals.Figure("soak_shutdown_exit_status", status, 0, "0", status == 0 && !crashed);
    clients.clear();
    controller.Stop();
    return goals.met ? 0 : 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: soak_service [--ci | --hour] [--cycles N] [--read-seconds S] [--shutdown-clients N] "
                 "[--readers N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    Options options;
    options.zelkor = ZELKOR_EXE;
    options.ctrlsim = CTRLSIM_EXE;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--ci") {
            options.cycles = 3;
            options.readSeconds = 10;
        } else if (args[i] == "--hour") {
            options.readSeconds = 3600;
        } else if (args[i] == "--cycles" && hasValue) {
            options.cycles = std::atoi(args[++i].c_str());
        } else if (args[i] == "--read-seconds" && hasValue) {
            options.readSeconds = std::atof(args[++i].c_str());
        } else if (args[i] == "--shutdown-clients" && hasValue) {
            options.shutdownClients = std::atoi(args[++i].c_str());
        } else if (args[i] == "--readers" && hasValue) {
            options.readers = std::atoi(args[++i].c_str());
        } else {
            return Usage();
        }
    }
    if (options.cycles < 0 || options.readSeconds < 0 || options.shutdownClients < 0 || options.readers < 1)
        return Usage();
    try {
        return Soak(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "soak_service: %s\n", e.what());
        return 1;
    }
}
