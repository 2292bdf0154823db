/*
 * Checks the manager that turns socket readiness into handler calls. A socket is associated with a
 * key, a read is posted into the key's buffer with a check byte, and a worker thread running
 * IOWorkerThread calls the handler registered for the resulting event with the key, the byte count
 * and that check. Handlers log into the shared g_calls under g_mutex and set g_called, so each
 * test clears the log before it acts and waits on the event before it reads. The order is Init,
 * RegisterHandler, start the workers, AssociateSocket, PostReadRequest, then one PostQuitEvent per
 * worker before Join.
 */
#include "net/IOManager.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "net/CommConfig.h"
#include "net/ThreadPool.h"
#include "platform/Event.h"
#include "platform/Thread.h"
#include "tests/net/NetTestUtil.h"

namespace {

// A completion key whose current read the test decides.
class TestKey : public CIOKey {
public:
    // Post and the stale-read test change current and generation only while holding this lock.
    CLock_CS* IoLock() override { return &lock; }
    // A read counts as current only when both the socket and the check match, so changing
    // generation alone is enough to make a posted read stale.
    bool IsCurrentRead(int socket, uint8_t check) override { return socket == current && check == generation; }

    CLock_CS lock;
    int current = -1;
    uint8_t generation = 0;
    // 64 bytes per read: the stream test's 64*1000+17 bytes therefore need at least 1001 reads.
    uint8_t buffer[64] = {};
};

struct Call {
    int handler;
    uint8_t event;
    void* key;
    uint32_t bytes;
    uint8_t check;
    int err;
};

std::mutex g_mutex;
std::vector<Call> g_calls;
platform::Event g_called;

// errno is saved before the lock is taken, so err holds the value the handler was called with. The
// close and reset cases expect 0 for an orderly close and ECONNRESET for a reset.
void Record(int handler, uint8_t event, void* key, uint32_t bytes, uint8_t check) {
    const int err = errno;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back(Call{handler, event, key, bytes, check, err});
    g_called.Set();
}
// The handler number tells which of the two read registrations ran.
void ReadHandler(void* key, uint32_t bytes, uint8_t check) { Record(1, IO_EVENT_READ, key, bytes, check); }
void SecondReadHandler(void* key, uint32_t bytes, uint8_t check) { Record(2, IO_EVENT_READ, key, bytes, check); }
void CloseHandler(void* key, uint32_t bytes, uint8_t check) { Record(1, IO_EVENT_CLOSE, key, bytes, check); }
void ErrorHandler(void* key, uint32_t bytes, uint8_t check) { Record(1, IO_EVENT_ERROR, key, bytes, check); }

// Returns a copy taken under the mutex, so assertions work on a snapshot while a worker may still
// append.
std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

// A manager with its handlers and one worker.
class Port : public ::testing::Test {
protected:
    void SetUp() override {
        {
            // g_calls is global and outlives each test, so calls left by an earlier test are
            // cleared here.
            std::lock_guard<std::mutex> lock(g_mutex);
            g_calls.clear();
        }
        ASSERT_TRUE(io.Init());
        io.RegisterHandler(IO_EVENT_READ, ReadHandler);
        // A second handler for the same event: the readable-socket test expects only handler 1 to
        // be called.
        io.RegisterHandler(IO_EVENT_READ, SecondReadHandler);
        io.RegisterHandler(IO_EVENT_CLOSE, CloseHandler);
        io.RegisterHandler(IO_EVENT_ERROR, ErrorHandler);
        worker.Init(IOWorkerThread, &io, nullptr);
        ASSERT_TRUE(worker.Start("ThreadPool_0"));
    }
    void TearDown() override {
        // Without a quit record the worker keeps waiting and Join would block.
        io.PostQuitEvent();
        worker.Join();
    }
    // Posts a read on the key's socket as its connection's current one.
    void Post(TestKey& key, int socket, uint8_t check) {
        // Setting current and generation before posting, and holding the lock while doing so,
        // means the read is already current by the time its event is checked against the key.
        CAutoCriticalSection guard(&key.lock);
        key.current = socket;
        key.generation = check;
        io.PostReadRequest(socket, key.buffer, sizeof key.buffer, check);
    }

    // Keys outlive the worker, as connection elements outlive the library's workers.
    TestKey keys[2];
    CWinIOManager io;
    CWin32Thread worker;
};

}  // namespace

TEST_F(Port, ReadableSocketGoesToTheFirstReadHandler) {
    // After Init, this manager is the one Instance returns; RepostingHandler relies on that to
    // post its next read.
    EXPECT_EQ(CIOManager::Instance(), &io);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    TestKey& key = keys[0];
    io.AssociateSocket(pair[0], &key);
    Post(key, pair[0], 7);
    ASSERT_EQ(write(pair[1], "hello", 5), 5);
    ASSERT_EQ(g_called.Wait(5000), platform::WaitResult::Signalled);
    const std::vector<Call> calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].handler, 1);
    EXPECT_EQ(calls[0].event, IO_EVENT_READ);
    // The key arrives as a CIOKey* converted to void*, so it is compared in that same form rather
    // than as a TestKey*.
    EXPECT_EQ(calls[0].key, static_cast<void*>(static_cast<CIOKey*>(&key)));
    EXPECT_EQ(calls[0].bytes, 5u);
    EXPECT_EQ(calls[0].check, 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key.buffer), 5), "hello");
    close(pair[0]);
    close(pair[1]);
}

TEST_F(Port, CloseAndResetReachTheirHandlers) {
    struct Case {
        const char* what;
        bool reset;
        uint8_t event;
        int err;
    };
    // Both cases report zero bytes and the check byte; only the event and the saved errno differ.
    const Case cases[] = {{"orderly close", false, IO_EVENT_CLOSE, 0}, {"reset", true, IO_EVENT_ERROR, ECONNRESET}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_calls.clear();
        }
        int local = -1;
        int remote = -1;
        // TcpPair binds to port 0, so the kernel chooses a free port on this loopback address.
        ASSERT_TRUE(nettest::TcpPair("127.0.4.20", local, remote));
        TestKey& key = keys[c.reset ? 1 : 0];
        io.AssociateSocket(local, &key);
        Post(key, local, 3);
        if (c.reset)
            nettest::CloseWithReset(remote);
        else
            close(remote);
        ASSERT_EQ(g_called.Wait(5000), platform::WaitResult::Signalled);
        const std::vector<Call> calls = Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].event, c.event);
        EXPECT_EQ(calls[0].bytes, 0u);
        EXPECT_EQ(calls[0].check, 3);
        EXPECT_EQ(calls[0].err, c.err);
        close(local);
    }
}

// An event for a read whose connection has moved on reads nothing: the bytes wait for the read
// posted by the current connection.
TEST_F(Port, StaleReadLeavesTheSocketAlone) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    TestKey& key = keys[0];
    io.AssociateSocket(pair[0], &key);
    Post(key, pair[0], 1);
    {
        CAutoCriticalSection guard(&key.lock);
        // The pending read still carries check 1, so IsCurrentRead now rejects it. No handler may
        // run, and the 3 bytes must stay unread.
        key.generation = 2;  // reset meanwhile
    }
    ASSERT_EQ(write(pair[1], "abc", 3), 3);
    // A 100 ms wait that ends in a timeout shows the stale read's event reached no handler.
    EXPECT_EQ(g_called.Wait(100), platform::WaitResult::Timeout);
    // A read posted with the current check 2 picks up the 3 bytes that were left waiting.
    Post(key, pair[0], 2);
    ASSERT_EQ(g_called.Wait(5000), platform::WaitResult::Signalled);
    const std::vector<Call> calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].bytes, 3u);
    EXPECT_EQ(calls[0].check, 2);
    close(pair[0]);
    close(pair[1]);
}

namespace {

// A read handler that takes the bytes and posts the next read, as the connection elements do.
std::mutex g_readMutex;
std::vector<uint8_t> g_read;
std::atomic<int> g_reads{0};
void RepostingHandler(void* key, uint32_t bytes, uint8_t check) {
    // Reverses the conversion the manager applied when it passed the key.
    TestKey* k = static_cast<TestKey*>(static_cast<CIOKey*>(key));
    {
        std::lock_guard<std::mutex> lock(g_readMutex);
        g_read.insert(g_read.end(), k->buffer, k->buffer + bytes);
    }
    ++g_reads;
    // Reposts with the same socket and check, so the next event still passes IsCurrentRead. The
    // next read exists only after this handler has appended its bytes, which keeps the stream in
    // order.
    CIOManager::Instance()->PostReadRequest(k->current, k->buffer, sizeof k->buffer, check);
}

}  // namespace

// Bytes many times the read size reach the handler whole and in order, however the reads that
// follow each other are served.
TEST(Stream, HandlerThatPostsAgainGetsTheWholeStream) {
    g_reads = 0;
    CWinIOManager io;
    ASSERT_TRUE(io.Init());
    io.RegisterHandler(IO_EVENT_READ, RepostingHandler);
    // With two workers, reads that follow each other may complete on different threads.
    CWin32Thread workers[2];
    for (CWin32Thread& w : workers) {
        w.Init(IOWorkerThread, &io, nullptr);
        ASSERT_TRUE(w.Start("ThreadPool"));
    }
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    TestKey key;
    io.AssociateSocket(pair[0], &key);
    {
        CAutoCriticalSection guard(&key.lock);
        key.current = pair[0];
        io.PostReadRequest(pair[0], key.buffer, sizeof key.buffer, 0);
    }
    std::vector<uint8_t> sent(64 * 1000 + 17);
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    std::thread writer([&] {
        for (size_t at = 0; at < sent.size();) {
            // Writes in 5000-byte chunks. Once the socket buffer fills, write blocks until the
            // handlers drain it, so the writer finishes only when most of the data has been read.
            const ssize_t n = write(pair[1], sent.data() + at, std::min<size_t>(5000, sent.size() - at));
            if (n <= 0)
                break;
            at += static_cast<size_t>(n);
        }
    });
    writer.join();
    // Polls for about 5 s until every byte has reached g_read.
    for (int i = 0; i < 5000; ++i) {
        {
            std::lock_guard<std::mutex> lock(g_readMutex);
            if (g_read.size() >= sent.size())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One quit record per worker, since each record ends one worker, as the thread pool test
    // checks.
    for (int i = 0; i < 2; ++i)
        io.PostQuitEvent();
    for (CWin32Thread& w : workers)
        w.Join();
    std::lock_guard<std::mutex> lock(g_readMutex);
    EXPECT_EQ(g_read, sent);
    // With at most 64 bytes per read, 64017 bytes take at least 1001 handler calls.
    EXPECT_GE(g_reads.load(), 1000);
    close(pair[0]);
    close(pair[1]);
}

// A worker serving a connection that never runs dry still takes its quit record.
TEST(Stream, BusyConnectionDoesNotKeepTheWorkerFromQuitting) {
    g_reads = 0;
    CWinIOManager io;
    ASSERT_TRUE(io.Init());
    io.RegisterHandler(IO_EVENT_READ, RepostingHandler);
    CWin32Thread worker;
    worker.Init(IOWorkerThread, &io, nullptr);
    ASSERT_TRUE(worker.Start("ThreadPool_0"));
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    TestKey key;
    io.AssociateSocket(pair[0], &key);
    {
        CAutoCriticalSection guard(&key.lock);
        key.current = pair[0];
        io.PostReadRequest(pair[0], key.buffer, sizeof key.buffer, 0);
    }
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const uint8_t chunk[4096] = {};
        while (!stop)
            if (send(pair[1], chunk, sizeof chunk, MSG_NOSIGNAL) < 0)
                break;
    });
    // Waits until 100 reads have run, so the quit below arrives while the connection is still
    // busy.
    for (int i = 0; i < 5000 && g_reads.load() < 100; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(g_reads.load(), 100);
    io.PostQuitEvent();
    // Join returns only if the worker takes the quit record despite the steady stream of read
    // events.
    worker.Join();
    stop = true;
    // stop is set first; closing the reading end then makes a blocked send fail, so the writer
    // thread can be joined.
    close(pair[0]);
    writer.join();
    close(pair[1]);
}

namespace {
std::atomic<int> g_ended{0};
// Wraps the worker loop so the test can count how many workers have returned.
void CountingWorker(void* io) {
    IOWorkerThread(io);
    ++g_ended;
}
}  // namespace

TEST(CThreadPool, EachQuitEndsOneWorker) {
    // The configured maximum is raised to 4 so that Init(4) is accepted.
    CCommConfig::Instance().maxThread = 4;
    CWinIOManager io;
    ASSERT_TRUE(io.Init());
    CThreadPool pool;
    ASSERT_TRUE(pool.Init(4, CountingWorker, &io, nullptr));
    for (int i = 0; i < 3; ++i)
        io.PostQuitEvent();
    for (int i = 0; i < 5000 && g_ended.load() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(g_ended.load(), 3);
    // After three workers have ended, a further 50 ms with no change shows that the fourth did not
    // take a record meant for another worker.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(g_ended.load(), 3);  // the fourth still waits
    io.PostQuitEvent();
    // The fourth quit is posted before Exit, so Exit finds every worker ending and leaves the
    // count at 0.
    pool.Exit();
    EXPECT_EQ(g_ended.load(), 4);
    EXPECT_EQ(pool.Count(), 0);
}

TEST(CThreadPool, CountWithinTheConfiguredMaximum) {
    CCommConfig::Instance().maxThread = 2;
    struct Case {
        uint8_t count;
        bool ok;
    };
    // With a maximum of 2, a count of 0 and a count of 3 both fail and leave Count at 0, while 2
    // is accepted.
    for (const Case c : {Case{0, false}, Case{3, false}, Case{2, true}}) {
        SCOPED_TRACE(int{c.count});
        CThreadPool pool;
        EXPECT_EQ(pool.Init(c.count, [](void*) {}, nullptr, nullptr), c.ok);
        EXPECT_EQ(pool.Count(), c.ok ? c.count : 0);
    }
}
