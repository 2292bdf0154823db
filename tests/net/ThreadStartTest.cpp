// A library thread that cannot be created: the start fails and its log line names the reason.
// The test binary is linked with --wrap=pthread_create, so every thread the library creates passes
// through the wrapper below.
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "net/OrvNet.h"
#include "tests/net/OrvNetTestUtil.h"

namespace {
// 0: every creation succeeds; n: the n-th creation from now fails.
std::atomic<int> g_failNth{0};
}  // namespace

extern "C" int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*func)(void*),
                                     void* arg);

extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*func)(void*),
                                     void* arg) {
    if (g_failNth.load() > 0 && g_failNth.fetch_sub(1) == 1) {
        // As when the system runs out of threads: the result says EAGAIN while errno keeps what the
        // failed stack allocation left.
        errno = ENOMEM;
        return EAGAIN;
    }
    return __real_pthread_create(thread, attr, func, arg);
}

TEST(ThreadStart, FailedLibraryThreadLogsTheCreationError) {
    struct Case {
        int failNth;  // TCPInit creates the log writer, the one worker, then the three below in order
        const char* line;
    };
    const Case cases[] = {
        {3, "Init TCPWatch thread failed, errno="},
        {4, "Init UDPRecv thread failed, errno="},
        {5, "Init DetectDeadConnFunc thread failed, errno="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        nettest::LogDir log;
        g_failNth = c.failNth;
        EXPECT_EQ(TCPInit("127.5.10.1", 10001, log.LogName(), 20, 1), COMM_ERR_START);
        EXPECT_EQ(g_failNth.exchange(0), 0) << "the chosen creation did not happen";
        const std::string text = log.Text();
        EXPECT_EQ(nettest::Count(text, c.line + std::to_string(EAGAIN) + "\r\n"), 1u) << text;
    }
}
