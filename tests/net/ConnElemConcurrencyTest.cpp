/*
 * Runs the receive path as the library wires it: CWinIOManager with error, close and read
 * handlers, a CThreadPool of IOWorkerThread workers, and the process-wide CConnElemManager
 * instance driven by a fake seconds clock. Each test enters real loopback or socket-pair sockets
 * into the table under a fixed key. It then checks from other threads that frames arrive whole
 * across any TCP chunking, and that a peer close, a reset, Release or the sweeper frees the
 * element. It also checks that concurrent sends on one element never interleave frames. Start must
 * run first in each test, and TearDown stops the workers before it deletes the table.
 */
#include "net/ConnElemManager.h"

#include <netinet/tcp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "net/CommConfig.h"
#include "net/IOManager.h"
#include "net/ThreadPool.h"
#include "platform/Event.h"
#include "tests/net/NetTestUtil.h"

using nettest::DataFrame;
using Bytes = std::vector<uint8_t>;

namespace {

// Polls once per millisecond for up to ms rounds, then checks once more so that a condition met
// during the last sleep still counts.
bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
    for (int i = 0; i < ms; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// The receive side as the library assembles it: completion port, handlers, workers and the
// process-wide connection table, with the sweeper driven by a fake clock.
class Stack : public ::testing::Test {
protected:
    static constexpr uint8_t kWorkers = 4;

    void Start(uint32_t maxConn) {
        // The configured thread count matches the four pool workers started below.
        CCommConfig::Instance().maxThread = kWorkers;
        ASSERT_TRUE(io.Init());
        io.RegisterHandler(IO_EVENT_ERROR, OnIOError);
        io.RegisterHandler(IO_EVENT_CLOSE, OnIOClose);
        io.RegisterHandler(IO_EVENT_READ, OnIORead);
        ASSERT_TRUE(pool.Init(kWorkers, IOWorkerThread, &io, nullptr));
        // The table is created after the workers are running. The last argument is the 15 s idle
        // limit that the sweeper test reaches by advancing the clock.
        table = CConnElemManager::CreateInstance(maxConn, clock, 10, 15);
        ASSERT_NE(table, nullptr);
    }
    void TearDown() override {
        // Posts one quit event per worker so each of the four threads leaves its wait before Exit.
        // The table is deleted only after that, when no worker can use it.
        for (int i = 0; i < kWorkers; ++i)
            io.PostQuitEvent();
        pool.Exit();
        CConnElemManager::DeleteInstance();
        for (int fd : peers)
            close(fd);
    }
    // A loopback connection entered under (ip, port); returns the peer's end.
    int Connect(const char* loopback, uint16_t port, CConnElem*& elem) {
        int local = -1;
        int remote = -1;
        // The table key uses key.ip and the given port, not the loopback address, so tests choose
        // keys independently of the socket.
        EXPECT_TRUE(nettest::TcpPair(loopback, local, remote));
        uint16_t type = 99;
        EXPECT_TRUE(table->Occupy(key.ip, port, local, elem, type));
        EXPECT_EQ(type, OCCUPY_NEW);
        peers.push_back(remote);
        return remote;
    }
    static uint16_t Recv(CConnElem* elem, Bytes& frame, int32_t timeoutMs = 5000) {
        // The buffer is grown to the largest frame before the read, then shrunk to the frame's
        // length, or emptied if ReadMessage fails.
        frame.resize(COMM_MAX_MSG_LEN);
        uint32_t len = COMM_MAX_MSG_LEN;
        const uint16_t result = elem->GetRecvQueue()->ReadMessage(frame.data(), &len, timeoutMs);
        frame.resize(result == COMM_OK ? len : 0);
        return result;
    }

    platform::FakeSecondsClock clock{1000};
    CWinIOManager io;
    CThreadPool pool;
    CConnElemManager* table = nullptr;
    ConnKey key{nettest::Ip("10.20.30.40"), 5000};
    std::vector<int> peers;
};

}  // namespace

TEST_F(Stack, FramesArriveWholeWhateverTheChunks) {
    Start(2);
    CConnElem* elem = nullptr;
    const int peer = Connect("127.0.5.1", key.port, elem);
    int one = 1;
    // Turning off Nagle on the sending end makes the random chunks go out as separate writes
    // instead of being merged.
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The fixed seed gives the same frame sizes and chunk cuts on every run.
    std::mt19937 random(42);
    std::vector<Bytes> frames;
    for (int i = 0; i < 150; ++i)
        frames.push_back(DataFrame(static_cast<uint16_t>(random() % (COMM_MAX_BODY_LEN + 1)), static_cast<uint8_t>(i)));
    const Bytes stream = nettest::Concat(frames);
    for (size_t at = 0; at < stream.size();) {
        // Chunks of 1 to 30000 bytes cut frames and headers at random places; the last chunk is
        // clipped to what remains.
        const size_t chunk = std::min<size_t>(1 + random() % 30000, stream.size() - at);
        ASSERT_EQ(send(peer, stream.data() + at, chunk, MSG_NOSIGNAL), static_cast<ssize_t>(chunk));
        at += chunk;
    }
    Bytes frame;
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(Recv(elem, frame), COMM_OK) << "frame " << i;
        ASSERT_EQ(frame, frames[i]) << "frame " << i;
    }
    // A zero-timeout read times out, which shows the parser queued no extra frame.
    EXPECT_EQ(Recv(elem, frame, 0), COMM_ERR_TIMEOUT);
    EXPECT_TRUE(table->GetConnectState(key));
}

// A close or a receive error releases the connection at once.
TEST_F(Stack, PeerCloseOrResetReleasesTheConnection) {
    Start(1);
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        CConnElem* elem = nullptr;
        const int peer = Connect("127.0.5.2", key.port, elem);
        // With one element the table is full, so only the release below can free it.
        ASSERT_TRUE(table->IsFull());
        // The test closes this end itself, so it is removed from the list TearDown closes.
        peers.pop_back();
        if (reset)
            nettest::CloseWithReset(peer);
        else
            close(peer);
        // A worker sees the close or reset and releases the element; Find returns null once it is
        // gone.
        EXPECT_TRUE(WaitUntil([&] { return table->Find(key) == nullptr; }));
        EXPECT_FALSE(table->IsFull());
        EXPECT_FALSE(elem->IsConnected());
    }
}

// Frames still queued when a connection is released never reach the next occupant of its
// element, and a reader waiting on it is woken with 704.
TEST_F(Stack, ReleasedConnectionsFramesStayWithIt) {
    Start(1);
    CConnElem* first = nullptr;
    const int firstPeer = Connect("127.0.5.3", key.port, first);

    std::atomic<uint16_t> woken{0};
    // Blocks on the first connection's queue with a 10 s timeout; woken stays 0 until Recv
    // returns.
    std::thread reader([&woken, first] {
        Bytes frame;
        woken = Recv(first, frame, 10000);
    });
    // The reader may come in after a release: connect and release again until it is met waiting.
    for (int i = 0; i < 500 && woken.load() == 0; ++i) {
        // After the first pass the element is already released. It is occupied again with a socket
        // pair, and because there is one element it must be the same one.
        if (i > 0) {
            int pair[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
            peers.push_back(pair[1]);
            uint16_t type = 0;
            CConnElem* again = nullptr;
            ASSERT_TRUE(table->Occupy(key.ip, key.port, pair[0], again, type));
            ASSERT_EQ(again, first);
        }
        table->Release(first);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    reader.join();
    // The release woke the waiting reader with COMM_ERR_WAIT rather than a timeout or a frame.
    EXPECT_EQ(woken.load(), COMM_ERR_WAIT);

    CConnElem* elem = nullptr;
    const int peer = Connect("127.0.5.3", key.port, elem);
    const Bytes old = nettest::Concat({DataFrame(10, 1), DataFrame(20, 2)});
    ASSERT_EQ(send(peer, old.data(), old.size(), MSG_NOSIGNAL), static_cast<ssize_t>(old.size()));
    // Waits until both frames' bytes are in the ring, so Release acts on queued data and not on
    // data still in flight.
    ASSERT_TRUE(WaitUntil([&] { return elem->GetRecvQueue()->GetRing()->GetUsedSize() == old.size(); }));
    table->Release(elem);

    CConnElem* next = nullptr;
    const int nextPeer = Connect("127.0.5.3", static_cast<uint16_t>(key.port + 1), next);
    ASSERT_EQ(next, elem);  // the same element, taken again
    const Bytes fresh = DataFrame(5, 9);
    ASSERT_EQ(send(nextPeer, fresh.data(), fresh.size(), MSG_NOSIGNAL), static_cast<ssize_t>(fresh.size()));
    Bytes frame;
    ASSERT_EQ(Recv(next, frame), COMM_OK);
    EXPECT_EQ(frame, fresh);
    // Only the fresh frame is read; the two frames queued before the release are gone.
    EXPECT_EQ(Recv(next, frame, 0), COMM_ERR_TIMEOUT);
    (void)firstPeer;
}

// Three threads sending to one peer at once: every frame arrives whole.
TEST_F(Stack, ConcurrentSendsKeepFramesWhole) {
    Start(1);
    CConnElem* elem = nullptr;
    const int peer = Connect("127.0.5.4", key.port, elem);
    constexpr int kSenders = 3;
    constexpr int kFrames = 300;

    std::atomic<int> failures{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            std::mt19937 random(s);
            for (int i = 0; i < kFrames; ++i) {
                // Body: sender, sequence number, then a pattern that both determine.
                const uint16_t len = static_cast<uint16_t>(3 + random() % (COMM_MAX_BODY_LEN - 2));
                Bytes body(len);
                body[0] = static_cast<uint8_t>(s);
                body[1] = static_cast<uint8_t>(i & 0xFF);
                body[2] = static_cast<uint8_t>(i >> 8);
                for (uint16_t b = 3; b < len; ++b)
                    body[b] = static_cast<uint8_t>(s * 31 + i + b);
                if (elem->Send(key.ip, key.port, len, body.data()) != COMM_OK)
                    ++failures;
            }
        });
    }
    int next[kSenders] = {};
    int bad = 0;
    uint8_t head[COMM_MSG_HEAD_LEN];
    Bytes body;
    // Every frame is read before the senders are joined. If the peer stopped reading, the sends
    // could block on full socket buffers and the joins would hang.
    for (int n = 0; n < kSenders * kFrames; ++n) {
        ASSERT_TRUE(nettest::ReadFull(peer, head, sizeof head)) << "frame " << n;
        // Header bytes 8 and 9 hold the body length, low byte first.
        const uint16_t len = static_cast<uint16_t>(head[8] | (head[9] << 8));
        ASSERT_EQ(head[0], 4);
        ASSERT_LE(len, COMM_MAX_BODY_LEN);
        body.resize(len);
        ASSERT_TRUE(nettest::ReadFull(peer, body.data(), len));
        ASSERT_GE(len, 3);
        const int s = body[0];
        const int i = body[1] | (body[2] << 8);
        ASSERT_LT(s, kSenders);
        // Each sender's sequence numbers must arrive in order 0, 1, 2 and so on. A frame mixed
        // with another sender's bytes would break this or the pattern check.
        EXPECT_EQ(i, next[s]++);
        for (uint16_t b = 3; b < len; ++b)
            bad += body[b] != static_cast<uint8_t>(s * 31 + i + b);
    }
    for (std::thread& t : senders)
        t.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(failures.load(), 0);
}

// A send blocked on a peer that reads nothing returns once the connection is released.
TEST_F(Stack, ReleaseUnblocksAStuckSend) {
    Start(1);
    CConnElem* elem = nullptr;
    const int peer = Connect("127.0.5.5", key.port, elem);
    // Small buffers on both ends make the sender stall after a few frames rather than after
    // megabytes.
    int small = 4096;
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    setsockopt(elem->GetSocket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

    std::atomic<int> sent{0};
    platform::Event ended;
    std::thread sender([&] {
        const Bytes body(COMM_MAX_BODY_LEN, 0x5A);
        while (elem->Send(key.ip, key.port, COMM_MAX_BODY_LEN, body.data()) == COMM_OK)
            ++sent;
        ended.Set();
    });
    // Wait until the sends stall.
    int last = -1;
    // Waits until the count stops changing between 20 ms samples, for at most 100 samples (2 s).
    for (int i = 0; i < 100 && sent.load() != last; ++i) {
        last = sent.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Released on a thread of its own, so that a release stuck behind the send cannot hang the test.
    std::thread releaser([&] { table->Release(elem); });
    // Gives the blocked Send up to 5 s to return with a failure after the release.
    const bool returned = ended.Wait(5000) == platform::WaitResult::Signalled;
    EXPECT_TRUE(returned);
    if (!returned) {
        // If the send is still stuck, a reset from the peer ends it so the joins below do not
        // hang. The descriptor is then removed from the TearDown list.
        nettest::CloseWithReset(peer);
        peers.pop_back();
    }
    sender.join();
    releaser.join();
}

TEST_F(Stack, SweeperThreadReleasesIdleConnectionsUntilStopped) {
    Start(1);
    CConnElem* elem = nullptr;
    Connect("127.0.5.6", key.port, elem);
    CWin32Thread sweeper;
    // The thread runs DetectDeadConnFunc on the table and is stopped through StopDetectDeadConn.
    sweeper.Init(DetectDeadConnFunc, table, StopDetectDeadConn);
    ASSERT_TRUE(sweeper.Start("DetectDeadConnectThread"));
    // Advancing the fake clock by the 15 s idle limit, with no data received, makes the connection
    // dead for the sweeper.
    clock.Advance(15);
    EXPECT_TRUE(WaitUntil([&] { return table->Find(key) == nullptr; }));
    EXPECT_TRUE(sweeper.Stop());
    sweeper.Join();
}

TEST(DetectDeadConn, StopWithoutTableFails) {
    // This test creates no table instance, and stopping without one fails.
    EXPECT_FALSE(StopDetectDeadConn());
}
