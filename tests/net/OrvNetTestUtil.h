/*
 * Provides helpers for the messaging tests, all on Linux system calls. LogDir makes a unique
 * temporary folder, hands out a log path inside it, reads back every ".LOG" file there, and
 * deletes its entries and then the folder when destroyed. WaitUntil, Count, ThreadCount and
 * MsSince support polling waits and checks on log text. PeerProcess forks and runs orvnet_peer
 * with its own LogDir as the working directory and its stdout piped back. WaitReady reads that
 * pipe until the child prints "ready". Stop, which the destructor also calls, ends the child with
 * SIGTERM and falls back to SIGKILL after 10 seconds.
 */
#pragma once
// Helpers of the messaging tests: a log folder, bounded waits, the thread count, and orvnet_peer
// in a child process.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

// A fresh folder for the library log, removed with everything in it at the end.
class LogDir {
public:
    LogDir() {
        // mkdtemp replaces the six X characters in place, so on success templ holds the path of
        // the folder it created.
        char templ[] = "/tmp/orvnet_test_XXXXXX";
        if (mkdtemp(templ) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_dir = templ;
        // Only the library is handed this path; Text reads files ending in ".LOG", not this name
        // itself.
        m_logName = m_dir + "/OrvNetDll.dll";
    }
    ~LogDir() {
        // Every entry found by Files is unlinked before rmdir, because rmdir only removes an empty
        // folder.
        for (const std::string& f : Files())
            unlink((m_dir + "/" + f).c_str());
        rmdir(m_dir.c_str());
    }
    LogDir(const LogDir&) = delete;
    LogDir& operator=(const LogDir&) = delete;

    const std::string& Dir() const { return m_dir; }
    const char* LogName() const { return m_logName.c_str(); }

    // The lines of every log file; complete once the log has been closed.
    std::string Text() const {
        std::string text;
        for (const std::string& f : Files())
            if (f.size() > 4 && f.compare(f.size() - 4, 4, ".LOG") == 0) {
                std::ifstream in(m_dir + "/" + f, std::ios::binary);
                std::stringstream ss;
                ss << in.rdbuf();
                text += ss.str();
            }
        return text;
    }

private:
    // Lists the folder's entries except "." and ".."; an empty list comes back when the folder
    // cannot be opened.
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        if (DIR* d = opendir(m_dir.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    files.push_back(e->d_name);
            closedir(d);
        }
        return files;
    }

    std::string m_dir;
    std::string m_logName;
};

// The search restarts one byte past each match, so overlapping matches all count: "aa" occurs 3
// times in "aaaa".
inline size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1))
        ++n;
    return n;
}

// cond is checked before the deadline, so a condition that already holds returns true even with a
// timeout of 0; otherwise it is rechecked every 2 ms.
inline bool WaitUntil(const std::function<bool()>& cond, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Each entry of /proc/self/task not starting with '.' is one thread of this process; the result is
// 0 when the folder cannot be read.
inline size_t ThreadCount() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

inline int64_t MsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

// orvnet_peer in a child process working in a folder of its own; stopped with SIGTERM.
class PeerProcess {
public:
    // The child's argv is the peer path, own address and port, then peer address and port,
    // followed by "--send" and the count only when sendCount is positive.
    PeerProcess(const std::string& ownIp, uint16_t ownPort, const std::string& peerIp, uint16_t peerPort,
                int sendCount = 0) {
        std::vector<std::string> args = {PeerPath(), ownIp, std::to_string(ownPort), peerIp, std::to_string(peerPort)};
        if (sendCount > 0) {
            args.push_back("--send");
            args.push_back(std::to_string(sendCount));
        }
        std::vector<char*> argv;
        // The pointers point into args, which stays unchanged and alive until execv has copied
        // them in the child.
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        int out[2];
        // O_CLOEXEC closes both pipe ends in the child at exec; the stdout copy made by dup2 does
        // not carry the flag, so only it survives.
        if (pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        // The folder path is copied before fork so that the child needs no access to members.
        const std::string dir = m_dir.Dir();
        m_pid = fork();
        // Child branch: stdout goes to the pipe, the working directory becomes the peer's folder,
        // and exit code 127 marks a failed chdir or execv.
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            if (chdir(dir.c_str()) == 0)
                execv(argv[0], argv.data());
            _exit(127);
        }
        // The parent closes its write end so that read on m_out sees end-of-file once the child
        // and its copies are gone.
        close(out[1]);
        m_out = out[0];
        if (m_pid < 0)
            throw std::runtime_error("fork failed");
    }
    ~PeerProcess() {
        Stop();
        close(m_out);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // True once the peer has printed "ready".
    bool WaitReady(int timeoutMs) {
        std::string seen;
        auto t0 = std::chrono::steady_clock::now();
        // Each pass waits up to 50 ms for output and appends it, so a "ready" line split over
        // several reads is still found; end-of-file or a read error gives false at once.
        while (seen.find("ready\n") == std::string::npos && MsSince(t0) < timeoutMs) {
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, 50) == 1) {
                char buf[64];
                ssize_t n = read(m_out, buf, sizeof buf);
                if (n <= 0)
                    return false;
                seen.append(buf, static_cast<size_t>(n));
            }
        }
        return seen.find("ready\n") != std::string::npos;
    }

    // SIGTERM, then the exit status (-1 when it had to be killed).
    int Stop() {
        // A pid of 0 or less means the child was already reaped or never started, so the stored
        // status is returned and Stop can be called again safely.
        if (m_pid <= 0)
            return m_status;
        kill(m_pid, SIGTERM);
        int status = 0;
        auto t0 = std::chrono::steady_clock::now();
        // WNOHANG polls every 5 ms; after 10 seconds the child is killed and reaped with a
        // blocking wait.
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (MsSince(t0) > 10000) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                m_pid = 0;
                return m_status = -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_pid = 0;
        // A normal exit gives its exit code; death by any signal, including an unhandled SIGTERM,
        // gives -1.
        return m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // readlink does not add a terminator, so the path is built from the n bytes it reports; the
    // peer binary is found relative to the folder of the running test binary.
    static std::string PeerPath() {
        char exe[4096];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0)
            throw std::runtime_error("cannot read /proc/self/exe");
        std::string path(exe, static_cast<size_t>(n));
        return path.substr(0, path.rfind('/')) + "/../support/orvnet_peer/orvnet_peer";
    }

    // Constructed before the constructor body reads its Dir(), and destroyed after the
    // destructor's Stop, so the child has exited before its folder is removed.
    LogDir m_dir;
    // -1 until fork returns, the child's pid while it runs, and 0 once it has been reaped.
    pid_t m_pid = -1;
    int m_out = -1;
    // Exit status kept by Stop for later calls; -1 until known or when the child died by a signal.
    int m_status = -1;
};

}  // namespace nettest
