#pragma once
// What the messaging benchmark and the flood driver share: this executable started again in a
// child process with a role, lines between the two over pipes, plain loopback sockets, a clock,
// and the figure lines that the benchmarks print.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace msgbench {

inline double NowS() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One figure line: name, value, baseline, ratio, goal, met. Empty goal prints "-".
inline void PrintFigure(const std::string& name, double value, double baseline, double ratio,
                        const std::string& goal, bool met) {
    const bool hasGoal = !goal.empty();
    std::printf("%s\t%.6g\t%.6g\t%.3f\t%s\t%s\n", name.c_str(), value, baseline, ratio, hasGoal ? goal.c_str() : "-",
                hasGoal ? (met ? "yes" : "no") : "-");
    std::fflush(stdout);
}

// This executable in a child process, given its role and arguments; its standard input and
// output are pipes to the parent. The child ends when the parent closes its input.
class Child {
public:
    explicit Child(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"/proc/self/exe"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        if (m_pid < 0)
            throw std::runtime_error("fork failed");
    }
    ~Child() { Finish(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line the child printed, without its end; empty when none came in time.
    std::string ReadLine(int timeoutMs) {
        const double deadline = NowS() + timeoutMs / 1000.0;
        for (;;) {
            const size_t end = m_buffered.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffered.substr(0, end);
                m_buffered.erase(0, end + 1);
                return line;
            }
            const double left = deadline - NowS();
            if (m_out < 0)
                return std::string();
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, left > 0 ? static_cast<int>(left * 1000) + 1 : 0) <= 0) {
                if (left <= 0)
                    return std::string();
                continue;
            }
            char buf[256];
            const ssize_t n = read(m_out, buf, sizeof buf);
            if (n <= 0) {
                close(m_out);
                m_out = -1;
                continue;
            }
            m_buffered.append(buf, static_cast<size_t>(n));
        }
    }

    // A line to the child's input.
    void WriteLine(const std::string& line) {
        const std::string text = line + "\n";
        if (m_in >= 0 && write(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("cannot write to the child");
    }

    // Closes the child's input and waits for its end; the exit status, -1 when it had to be killed.
    int Finish() {
        if (m_in >= 0) {
            close(m_in);
            m_in = -1;
        }
        if (m_pid > 0) {
            int status = 0;
            const double deadline = NowS() + 20;
            while (waitpid(m_pid, &status, WNOHANG) == 0) {
                if (NowS() > deadline) {
                    kill(m_pid, SIGKILL);
                    waitpid(m_pid, &status, 0);
                    status = -1;
                    break;
                }
                usleep(2000);
            }
            m_status = status == -1 ? -1 : (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
            m_pid = 0;
        }
        if (m_out >= 0) {
            close(m_out);
            m_out = -1;
        }
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_status = -1;
    std::string m_buffered;
};

// In a child: a line to the parent.
inline void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// In a child: waits for the parent's next line; false once the parent has closed the input.
inline bool WaitForLine() {
    char c;
    while (read(STDIN_FILENO, &c, 1) == 1)
        if (c == '\n')
            return true;
    return false;
}

// In a child: waits until the parent closes the child's input.
inline void WaitForParent() {
    char c;
    while (read(STDIN_FILENO, &c, 1) > 0) {
    }
}

// In a child: true once the parent has closed the child's input.
inline bool ParentGone() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0)
        return false;
    char c;
    return read(STDIN_FILENO, &c, 1) <= 0;
}

inline sockaddr_in Addr(const std::string& ip, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = inet_addr(ip.c_str());
    sa.sin_port = htons(port);
    return sa;
}

inline void NoDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A TCP listener on ip and a port the system chooses; the port is returned.
inline int Listen(const std::string& ip, uint16_t* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = Addr(ip, 0);
    socklen_t len = sizeof sa;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        throw std::runtime_error("listen failed on " + ip);
    *port = ntohs(sa.sin_port);
    return fd;
}

// The next connection on a listener, or -1 when none comes in time.
inline int AcceptWithin(int listener, int timeoutMs) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1)
        return -1;
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        NoDelay(fd);
    return fd;
}

inline int ConnectTo(const std::string& ip, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = Addr(ip, port);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        throw std::runtime_error("connect failed to " + ip);
    NoDelay(fd);
    return fd;
}

inline bool SendAll(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        const ssize_t sent = send(fd, data, n, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
}

inline bool RecvAll(int fd, uint8_t* data, size_t n) {
    while (n > 0) {
        const ssize_t got = recv(fd, data, n, 0);
        if (got <= 0)
            return false;
        data += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// A fresh working folder, removed with its files (the library's logs) at the end.
class WorkDir {
public:
    WorkDir() {
        char templ[] = "/tmp/bench_messaging_XXXXXX";
        if (mkdtemp(templ) == nullptr || chdir(templ) != 0)
            throw std::runtime_error("cannot make a working folder");
        m_dir = templ;
    }
    ~WorkDir() {
        if (DIR* d = opendir(m_dir.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (name != "." && name != "..")
                    unlink((m_dir + "/" + name).c_str());
            }
            closedir(d);
        }
        rmdir(m_dir.c_str());
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

private:
    std::string m_dir;
};

// Resident and peak resident memory of this process, in KiB.
inline void MemoryKb(long* rss, long* peak) {
    *rss = *peak = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            std::sscanf(line, "VmRSS: %ld", rss);
            std::sscanf(line, "VmHWM: %ld", peak);
        }
        std::fclose(f);
    }
}

}  // namespace msgbench
