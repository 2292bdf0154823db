// Signal dispositions: a write to a closed peer reports EPIPE instead of ending the process,
// and the stop signals arrive on a descriptor.
#include "platform/Signals.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

TEST(Signals, WriteToAClosedPeerReportsBrokenPipe) {
    platform::IgnoreBrokenPipe();
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    close(pair[1]);
    const char byte = 0;
    EXPECT_EQ(write(pair[0], &byte, 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(pair[0]);
}

TEST(Signals, StopSignalsArriveOnTheDescriptor) {
    platform::StopSignals signals;
    ASSERT_GE(signals.Fd(), 0);
    EXPECT_FALSE(signals.Take());
    for (const int signal : {SIGTERM, SIGINT}) {
        ASSERT_EQ(kill(getpid(), signal), 0);
        pollfd fd{signals.Fd(), POLLIN, 0};
        EXPECT_EQ(poll(&fd, 1, 5000), 1);
        EXPECT_TRUE(signals.Take());
        EXPECT_FALSE(signals.Take());
    }
}
