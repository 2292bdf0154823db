// The ctrlsim executable in a child process: ready line, serving, summary and exit status.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/ctrlsim/SimTestUtil.h"

namespace {

using frames::Request;
using frames::U16At;
using namespace simtest;
using Clock = std::chrono::steady_clock;

// The executable with the given arguments; its standard output and error are collected.
class Child {
public:
    explicit Child(std::vector<std::string> args) {
        // argv[0] is the executable's path. The pointers point into args, which stays alive until
        // execv has run.
        args.insert(args.begin(), CTRLSIM_EXE);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        int out[2];
        int err[2];
        // O_CLOEXEC keeps the unused pipe ends out of the executed program; dup2 gives the copies
        // on 1 and 2 no close-on-exec flag, so those two survive.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            execv(argv[0], argv.data());
            // Reached only if execv failed. _exit skips the copied parent's destructors and atexit
            // handlers, and 127 differs from the statuses 0, 1 and 2 the tests expect.
            _exit(127);
        }
        // The parent closes its copies of the write ends, so a read sees end of file once the
        // child has closed its own.
        close(out[1]);
        close(err[1]);
        m_out = out[0];
        m_err = err[0];
    }
    ~Child() {
        // m_pid stays positive only while the child has not been reaped, because Finish sets it to
        // 0 after waitpid succeeds.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_out);
        close(m_err);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads standard output until it holds text or the wait ends.
    bool WaitOutput(const std::string& text, std::chrono::milliseconds wait = kWait) {
        const auto deadline = Clock::now() + wait;
        // Ends when the text appears, the deadline passes or the pipe closes; the last check
        // decides the result.
        while (m_stdout.find(text) == std::string::npos && Clock::now() < deadline)
            if (!ReadSome(m_out, m_stdout, 50))
                break;
        return m_stdout.find(text) != std::string::npos;
    }

    // Sends the signal (none: 0) and waits for the end; the exit status, -1 when it did not exit.
    int Finish(int signal) {
        if (signal != 0)
            kill(m_pid, signal);
        const auto deadline = Clock::now() + kWait;
        bool outOpen = true;
        bool errOpen = true;
        // Both pipes are drained until they close, so the child never blocks on a full pipe and
        // all of its output is collected before it is reaped.
        while ((outOpen || errOpen) && Clock::now() < deadline) {
            if (outOpen)
                outOpen = ReadSome(m_out, m_stdout, 20);
            if (errOpen)
                errOpen = ReadSome(m_err, m_stderr, 20);
        }
        int status = 0;
        pid_t ended = 0;
        // Polls with WNOHANG every 5 ms, and all of it within the same kWait deadline as the
        // reading above.
        while ((ended = waitpid(m_pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (ended != m_pid)
            return -1;  // still running: the destructor kills it
        m_pid = 0;
        // A death by signal also gives -1, so an expected 0 after SIGTERM means the program caught
        // the signal and exited normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& Stdout() const { return m_stdout; }
    const std::string& Stderr() const { return m_stderr; }

private:
    // False once the pipe is closed.
    static bool ReadSome(int fd, std::string& into, int waitMs) {
        pollfd p{fd, POLLIN, 0};
        // Timeout and poll error both count as still open, so the callers' deadlines decide when
        // to give up.
        if (poll(&p, 1, waitMs) != 1)
            return true;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        // Zero is end of file and a negative value a read error; either ends reading from this
        // pipe.
        if (n <= 0)
            return false;
        into.append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_stdout;
    std::string m_stderr;
};

TEST(SimExecutableTest, ServesUntilTerminatedThenPrintsTheSummary) {
    const std::string ip = TestAddress(6);
    // Two controllers from port 10001, so the second listens on 10002, which is the one connected
    // to below.
    Child child({"--ip", ip, "--port", "10001", "--count", "2", "--channels", "3", "--axes", "0x7", "--log"});
    ASSERT_TRUE(child.WaitOutput("ready\n")) << child.Stdout();

    rawpeer::RawPeer server(ip, 20001);
    const rawpeer::ConnectResult link = server.Connect({ip, 10002});
    ASSERT_GE(link.id, 0);
    ASSERT_TRUE(server.SendFrame(link.id, Request(31, 16)));
    // The keep-alive gets no answer frame but is counted separately in the summary.
    ASSERT_TRUE(server.SendFrame(link.id, frames::KeepAlive()));
    frames::Bytes answer;
    ASSERT_TRUE(server.WaitFrame(link.id, &answer, 5000));
    // Offsets are shifted by the raw peer's 10-byte prefix.
    EXPECT_EQ(U16At(answer, 10 + 2), 31);
    EXPECT_EQ(frames::I32At(answer, 10 + 16), 3);  // channels
    EXPECT_TRUE(child.WaitOutput("request code 31"));

    // SIGTERM must make the program print its summary and exit with 0.
    EXPECT_EQ(child.Finish(SIGTERM), 0);
    const std::string& out = child.Stdout();
    EXPECT_NE(out.find("requests: 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  code 31: 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("keep-alives: 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("anomalies: 0\n"), std::string::npos) << out;
}

TEST(SimExecutableTest, SigintEndsItToo) {
    const std::string ip = TestAddress(6);
    Child child({"--ip", ip, "--port", "10001"});
    ASSERT_TRUE(child.WaitOutput("ready\n"));
    EXPECT_EQ(child.Finish(SIGINT), 0);
    EXPECT_NE(child.Stdout().find("requests: 0\n"), std::string::npos);
}

TEST(SimExecutableTest, BadArgumentsGiveUsageAndStatus2) {
    // Refused cases: missing options, a non-numeric address, port 0 or over 65535, a second
    // controller past port 65535, 5 channels, a non-numeric axis mask, an option without a value,
    // and an unknown option.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--ip", "127.0.0.1"},
        {"--port", "10001"},
        {"--ip", "localhost", "--port", "10001"},
        {"--ip", "127.0.0.1", "--port", "0"},
        {"--ip", "127.0.0.1", "--port", "70000"},
        {"--ip", "127.0.0.1", "--port", "65535", "--count", "2"},
        {"--ip", "127.0.0.1", "--port", "10001", "--channels", "5"},
        {"--ip", "127.0.0.1", "--port", "10001", "--axes", "x"},
        {"--ip", "127.0.0.1", "--port", "10001", "--count"},
        {"--ip", "127.0.0.1", "--port", "10001", "--what", "1"},
    };
    for (const auto& args : bad) {
        std::string line;
        for (const std::string& a : args)
            line += a + " ";
        SCOPED_TRACE(line);
        Child child(args);
        EXPECT_EQ(child.Finish(0), 2);
        // rfind from position 0 checks only that standard error begins with the usage line.
        EXPECT_EQ(child.Stderr().rfind("usage: ctrlsim --ip A --port P", 0), 0u) << child.Stderr();
        EXPECT_EQ(child.Stdout(), "");
    }
}

TEST(SimExecutableTest, PortInUseIsReported) {
    const std::string ip = TestAddress(6);
    Child first({"--ip", ip, "--port", "10001"});
    ASSERT_TRUE(first.WaitOutput("ready\n"));
    Child second({"--ip", ip, "--port", "10001"});
    // A port already taken gives status 1, not the usage status 2, and the first instance keeps
    // serving.
    EXPECT_EQ(second.Finish(0), 1);
    EXPECT_NE(second.Stderr().find("cannot listen on " + ip + ":10001"), std::string::npos) << second.Stderr();
    EXPECT_EQ(first.Finish(SIGTERM), 0);
}

}  // namespace
