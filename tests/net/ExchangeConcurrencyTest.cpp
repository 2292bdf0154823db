// Two endpoints of the library, one in orvnet_peer, exchanging frames; restarts of either side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/OrvNet.h"
#include "tests/net/OrvNetTestUtil.h"
#include "tests/support/orvnet_peer/PeerFrames.h"
#include "tests/support/rawpeer/RawPeer.h"

namespace {

using nettest::LogDir;
using nettest::PeerProcess;
using nettest::WaitUntil;
using rawpeer::Bytes;

// Both the system and the peer use this port; the ends are told apart by their loopback address
// alone.
constexpr uint16_t kPort = 10001;

// Frame i of the exchange: a random size from 0 to 20480 and random bytes, the same for each i.
Bytes RandomFrame(uint32_t i) {
    // Seeding with the frame index lets the sender and the checker each rebuild frame i on their
    // own, so no frame is kept while its echo is outstanding.
    std::mt19937_64 gen(i);
    Bytes body(std::uniform_int_distribution<uint32_t>(0, COMM_MAX_BODY_LEN)(gen));
    // Fills eight bytes from each 64-bit draw and copies only what remains into the last chunk,
    // e.g. a 13-byte body takes 8 then 5 bytes; an empty body draws nothing more.
    for (size_t pos = 0; pos < body.size(); pos += 8) {
        const uint64_t word = gen();
        std::memcpy(&body[pos], &word, std::min<size_t>(8, body.size() - pos));
    }
    return body;
}

// Takes the next frame from ip at kPort. len goes in as the buffer's capacity and, on COMM_OK,
// holds the received length that trims body; any other result leaves body empty.
uint16_t Fetch(const char* ip, Bytes* body, int32_t timeoutMs = 5000) {
    uint16_t port = kPort;
    body->resize(COMM_MAX_BODY_LEN);
    uint16_t len = COMM_MAX_BODY_LEN;
    uint16_t result = TCPRecv(ip, &port, &len, body->data(), timeoutMs);
    body->resize(result == COMM_OK ? len : 0);
    return result;
}

TEST(ExchangeTest, TenThousandFramesEchoedCompleteAndInOrder) {
    LogDir log;
    ASSERT_EQ(TCPInit("127.7.1.1", kPort, log.LogName(), 20, 4), COMM_OK);
    PeerProcess peer("127.7.1.2", kPort, "127.7.1.1", kPort);
    ASSERT_TRUE(peer.WaitReady(5000));

    // A bounded number of frames in flight keeps both receive queues far from full.
#ifdef __SANITIZE_THREAD__
    // The thread sanitizer looks for races, which show in far fewer frames; it copies slowly.
    constexpr uint32_t kFrames = 2000;
#else
    constexpr uint32_t kFrames = 10000;
#endif
    // At most this many frames may be sent and not yet echoed; see the condition below.
    constexpr uint32_t kWindow = 32;
    uint32_t sent = 0;
    uint32_t echoed = 0;
    Bytes body;
    while (echoed < kFrames) {
        // Sends while fewer than kWindow frames await their echo, otherwise fetches one. After
        // frames 0 to 31 go out unanswered, sent - echoed is 32, so the loop fetches echo 0 before
        // frame 32 may leave. sent never falls below echoed, so the unsigned difference cannot
        // wrap.
        if (sent < kFrames && sent - echoed < kWindow) {
            const Bytes frame = RandomFrame(sent);
            ASSERT_EQ(TCPSend("127.7.1.2", kPort, static_cast<uint16_t>(frame.size()), frame.data()), COMM_OK)
                << "frame " << sent;
            ++sent;
            continue;
        }
        ASSERT_EQ(Fetch("127.7.1.2", &body), COMM_OK) << "echo " << echoed;
        // The k-th body fetched must equal frame k, which checks the order as well as the content.
        ASSERT_EQ(body, RandomFrame(echoed)) << "echo " << echoed;
        ++echoed;
    }
    // A zero wait finds nothing left over: no echo arrived twice and none came unasked.
    EXPECT_EQ(Fetch("127.7.1.2", &body, 0), COMM_ERR_TIMEOUT);
    EXPECT_EQ(peer.Stop(), 0);
    TCPExit();
}

TEST(ExchangeTest, PeerOpensTheConnectionAndSendsItsFrames) {
    LogDir log;
    ASSERT_EQ(TCPInit("127.7.2.1", kPort, log.LogName(), 20, 4), COMM_OK);
    constexpr int kFrames = 200;
    // Given a frame count, the peer opens the connection itself and sends that many frames of its
    // own pattern.
    PeerProcess peer("127.7.2.2", kPort, "127.7.2.1", kPort, kFrames);
    ASSERT_TRUE(peer.WaitReady(5000));
    // The connection must exist before the first fetch, so that the 5 s wait of each fetch covers
    // only its frame.
    ASSERT_TRUE(WaitUntil([] { return GetConnectState("127.7.2.2", kPort); }, 5000));
    Bytes body;
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(Fetch("127.7.2.2", &body), COMM_OK) << "frame " << i;
        ASSERT_EQ(body, orvnetpeer::Frame(static_cast<uint32_t>(i))) << "frame " << i;
    }
    EXPECT_EQ(peer.Stop(), 0);
    TCPExit();
}

TEST(ExchangeTest, PeerRestartIsFollowedByReconnection) {
    LogDir log;
    ASSERT_EQ(TCPInit("127.7.3.1", kPort, log.LogName(), 20, 4), COMM_OK);
    const Bytes frame = {'e', 'c', 'h', 'o'};
    Bytes body;
    // The second run starts a new peer process at the same address, so its send can only succeed
    // through a new connection once the old one has ended.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        PeerProcess peer("127.7.3.2", kPort, "127.7.3.1", kPort);
        ASSERT_TRUE(peer.WaitReady(5000));
        ASSERT_EQ(TCPSend("127.7.3.2", kPort, 4, frame.data()), COMM_OK);
        ASSERT_EQ(Fetch("127.7.3.2", &body), COMM_OK);
        EXPECT_EQ(body, frame);
        EXPECT_EQ(peer.Stop(), 0);
        // The stopped peer reset the connection, which ends it here too.
        EXPECT_TRUE(WaitUntil([] { return !GetConnectState("127.7.3.2", kPort); }, 5000));
    }
    TCPExit();
}

TEST(ExchangeTest, RepeatedStartsBindAgainAndLeaveNoThreads) {
    LogDir log;
    // Helper threads that a runtime starts with the first thread (the thread sanitizer's) belong
    // to the baseline.
    std::thread([] {}).join();
    // Measured after the warm-up thread, so each cycle's count is compared with the same baseline.
    const size_t threads = nettest::ThreadCount();
    Bytes body;
    // Three cycles show that TCPInit binds the same address and port again after each TCPExit.
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_EQ(TCPInit("127.7.4.1", kPort, log.LogName(), 20, 4), COMM_OK);
        {
            // One connection the system opens (to opened, through the send below) and one it
            // accepts (from opening), so the exit has to end both kinds.
            rawpeer::RawPeer opened("127.7.4.2", kPort);
            rawpeer::RawPeer opening("127.7.4.3", kPort);
            ASSERT_EQ(TCPSend("127.7.4.2", kPort, 3, "abc"), COMM_OK);
            rawpeer::ConnectResult c = opening.Connect(rawpeer::Endpoint{"127.7.4.1", kPort});
            ASSERT_GE(c.id, 0);
            ASSERT_TRUE(WaitUntil([] { return GetConnectState("127.7.4.3", kPort); }, 5000));
            ASSERT_TRUE(opening.SendFrame(c.id, Bytes{1, 2}));
            ASSERT_EQ(Fetch("127.7.4.3", &body), COMM_OK);
            // Exit while both connections are alive; opening must then see its connection closed
            // by the endpoint.
            TCPExit();
            EXPECT_TRUE(opening.WaitClosed(c.id, 5000));
        }
        // No thread started during this cycle may outlive TCPExit.
        EXPECT_EQ(nettest::ThreadCount(), threads);
    }
}

}  // namespace
