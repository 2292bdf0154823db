#pragma once
// What the service benchmarks and soak drivers share: the server executable run as a user runs
// it (zelkor --console in a folder of its own with its own ServerConfig.xml), the simulated
// controller's executable, what /proc tells of a process, client connections to the service, and
// percentiles. Figure lines are the messaging benchmark's (bench/messaging/BenchProcess.h).
#include "bench/messaging/BenchProcess.h"
#include "rpc/OrvRpcService.h"
#include "tests/support/rpcloopback/LoopbackServer.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace svcbench {

using msgbench::NowS;
using msgbench::PrintFigure;

// The port the server executable serves on; it cannot be changed.
constexpr int kRpcPort = 9090;

// ---- Figures ----

// The p-th percentile (0..100) of the values, by nearest rank; 0 for none.
inline double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const double rank = std::ceil(p / 100.0 * static_cast<double>(v.size()));
    const size_t at = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
    return v[std::min(at, v.size() - 1)];
}

inline double Median(const std::vector<double>& v) { return Percentile(v, 50); }

// The one-minute load average of the machine, which the figures depend on.
inline double LoadAverage() {
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0;
        std::fclose(f);
    }
    return load;
}

// ---- A process as /proc shows it ----

struct ProcSample {
    double cpuS = 0;  // user and system time of every thread so far
    long rssKb = 0;
    int threads = 0;
    int fds = 0;
    bool alive = false;
};

inline int CountEntries(const std::string& dir) {
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
    }
    return n;
}

inline ProcSample SampleProcess(pid_t pid) {
    ProcSample s;
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream stat(base + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return s;
    // Fields after the command, which is in parentheses and may hold blanks: state is field 3,
    // utime 14 and stime 15.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return s;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 3 && field == "Z")
            return s;
        if (i == 14)
            utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) {
            stime = std::strtoull(field.c_str(), nullptr, 10);
            break;
        }
    }
    s.cpuS = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream status(base + "/status");
    while (std::getline(status, text))
        std::sscanf(text.c_str(), "VmRSS: %ld", &s.rssKb);
    s.threads = CountEntries(base + "/task");
    s.fds = CountEntries(base + "/fd");
    s.alive = true;
    return s;
}

// ---- Folders and files ----

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
public:
    explicit TempDir(const std::string& prefix) {
        std::string templ = "/tmp/" + prefix + "-XXXXXX";
        if (mkdtemp(&templ[0]) == nullptr)
            throw std::runtime_error("cannot make a folder under /tmp");
        m_path = templ;
    }
    ~TempDir() { RemoveTree(m_path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }

private:
    static void RemoveTree(const std::string& path) {
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (name == "." || name == "..")
                    continue;
                const std::string child = path + "/" + name;
                struct stat st{};
                if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                    RemoveTree(child);
                else
                    unlink(child.c_str());
            }
            closedir(d);
        }
        rmdir(path.c_str());
    }

    std::string m_path;
};

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The server's configuration file with the shipped ranges; the connection limits, processor mask
// and polling interval as given.
inline std::string ServerConfigXml(const std::string& localIp, uint16_t port, int maxConn, int maxThread,
                                   const std::string& coreUse = "0x0F", int intervalMs = 300) {
    std::ostringstream x;
    x << "<?xml version=\"1.0\" ?>\n<ServerConfig>\n"
      << "    <NetConfig LocalIp=\"" << localIp << "\" Port=\"" << port << "\" />\n"
      << "    <CPUCoreConfig CoreUse=\"" << coreUse << "\" />\n"
      << "    <IntervalConfig Interval=\"" << intervalMs << "\" />\n"
      << "    <CommConfig MaxConn=\"" << maxConn << "\" MaxThread=\"" << maxThread << "\" />\n"
      << "    <RegConfig>\n"
         "        <RegX startNo=\"0\" endNo=\"511\" /> <RegY startNo=\"0\" endNo=\"511\" />\n"
         "        <RegR startNo=\"0\" endNo=\"2047\" /> <RegF startNo=\"0\" endNo=\"3727\" />\n"
         "        <RegG startNo=\"0\" endNo=\"3727\" /> <RegB startNo=\"0\" endNo=\"1721\" />\n"
         "        <RegW startNo=\"0\" endNo=\"255\" /> <RegD startNo=\"0\" endNo=\"255\" />\n"
         "        <RegI startNo=\"0\" endNo=\"127\" /> <RegQ startNo=\"0\" endNo=\"127\" />\n"
         "        <RegK startNo=\"0\" endNo=\"127\" /> <RegT startNo=\"0\" endNo=\"511\" />\n"
         "        <RegC startNo=\"0\" endNo=\"511\" />\n"
         "    </RegConfig>\n"
         "    <VarConfig>\n"
         "        <VarAxis startNo=\"0\" endNo=\"3199\" /> <VarChan startNo=\"0\" endNo=\"7999\" />\n"
         "        <VarSys startNo=\"0\" endNo=\"9999\" />\n"
         "    </VarConfig>\n"
         "    <MacVarConfig>\n"
         "        <MacVar startNo=\"500\" endNo=\"999\" /> <MacVar startNo=\"50000\" endNo=\"54999\" />\n"
         "    </MacVarConfig>\n"
         "</ServerConfig>\n";
    return x.str();
}

// ---- Child processes ----

inline bool PortTaken(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = msgbench::Addr("127.0.0.1", static_cast<uint16_t>(port));
    const bool taken = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    if (fd >= 0)
        close(fd);
    return taken;
}

// True once nothing listens on the port any more, within the time.
inline bool WaitPortFree(int port, double timeoutS) {
    const double deadline = NowS() + timeoutS;
    while (PortTaken(port)) {
        if (NowS() > deadline)
            return false;
        usleep(200 * 1000);
    }
    return true;
}

// A program started in a folder with its standard output and error going to a file there. Killed
// at destruction if still running.
class Process {
public:
    Process(const std::vector<std::string>& args, const std::string& dir, const std::string& outFile,
            const std::vector<std::string>& env = {})
        : m_outPath(dir + "/" + outFile) {
        std::vector<std::string> all = args;
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            for (const std::string& e : env)
                putenv(strdup(e.c_str()));
            const int out = open(m_outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, STDIN_FILENO);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            // The parent's signal mask and dispositions are not the child's business.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            signal(SIGPIPE, SIG_DFL);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (m_pid < 0)
            throw std::runtime_error("fork failed");
    }
    ~Process() { Kill(SIGKILL); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return m_pid; }
    bool Running() {
        Reap(false);
        return m_pid > 0;
    }
    // What it has written so far.
    std::string Output() const { return ReadFile(m_outPath); }

    // Sends the signal and waits for the end, at most timeoutS: the exit status, 128 + the signal
    // that ended it, or -1 when it was still running and had to be killed.
    int Stop(int sig, double timeoutS) {
        if (m_pid <= 0)
            return m_status;
        kill(m_pid, sig);
        const double deadline = NowS() + timeoutS;
        while (NowS() < deadline) {
            if (Reap(false))
                return m_status;
            usleep(5000);
        }
        Kill(SIGKILL);
        return m_status = -1;
    }

private:
    void Kill(int sig) {
        if (m_pid <= 0)
            return;
        kill(m_pid, sig);
        Reap(true);
    }
    // True once the process has ended (and is reaped).
    bool Reap(bool block) {
        if (m_pid <= 0)
            return true;
        int status = 0;
        const pid_t r = waitpid(m_pid, &status, block ? 0 : WNOHANG);
        if (r == 0)
            return false;
        m_status = r < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        m_pid = 0;
        return true;
    }

    std::string m_outPath;
    pid_t m_pid = -1;
    int m_status = -1;
};

// The server executable in a folder of its own: its ServerConfig.xml, its log files, its
// single-instance lock and autostart folder, its console output in zelkor.out.
class ZelkorServer {
public:
    ZelkorServer(const std::string& exe, const std::string& dir, const std::string& configXml) {
        WriteFile(dir + "/ServerConfig.xml", configXml);
        mkdir((dir + "/.config").c_str(), 0700);
        m_process = std::make_unique<Process>(
            std::vector<std::string>{exe, "--console"}, dir, "zelkor.out",
            std::vector<std::string>{"XDG_RUNTIME_DIR=" + dir, "XDG_CONFIG_HOME=" + dir + "/.config", "HOME=" + dir,
                                     "DISPLAY="});
    }

    pid_t Pid() const { return m_process->Pid(); }
    ProcSample Sample() const { return SampleProcess(m_process->Pid()); }
    bool Running() { return m_process->Running(); }
    std::string Output() const { return m_process->Output(); }

    // True once the service accepts connections, within the time. Start it only while nothing
    // else listens on the service's port.
    bool WaitServing(double timeoutS) {
        const double deadline = NowS() + timeoutS;
        while (NowS() < deadline) {
            if (!m_process->Running())
                return false;
            const std::string out = Output();
            if (out.find("服务启动失败") != std::string::npos)
                return false;
            if (out.find("适配器服务已开启") != std::string::npos && PortTaken(kRpcPort))
                return true;
            usleep(50 * 1000);
        }
        return false;
    }

    // SIGTERM, as the dialog's close button: the exit status (see Process::Stop).
    int Terminate(double timeoutS) { return m_process->Stop(SIGTERM, timeoutS); }

private:
    std::unique_ptr<Process> m_process;
};

// ---- Clients of the service ----

struct RpcClient {
    RpcClient(const std::string& address, int port, int timeoutMs = 5000)
        : connection(address, port, timeoutMs), rpc(connection.Protocol()) {}
    rpcloopback::LoopbackConnection connection;
    OrvRpc::OrvRpcServiceClient rpc;
};

// Polls pred every 5 ms; true once it holds within the time.
template <class Pred>
bool WaitUntil(Pred pred, double timeoutS) {
    const double deadline = NowS() + timeoutS;
    for (;;) {
        if (pred())
            return true;
        if (NowS() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace svcbench
