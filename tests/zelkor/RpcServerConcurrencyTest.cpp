// The RPC server on loopback: how it stops with clients connected, a call under way or a client
// that no longer reads, a stop that comes before the server listens, and a port that is already
// taken.
#include "zelkor/RpcServer.h"

#include "tests/zelkor/ServerFixture.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The server serving on a thread of its own, as the dialog runs it.
struct ServingServer {
    explicit ServingServer(const std::string& address, int port = 0)
        : address(address), server(factory, port, address), serving([this] {
              server.Serve([this](const std::string& what) { failure = what; });
          }) {}
    ~ServingServer() {
        server.AwaitEnd();
        serving.join();
    }

    std::string address;
    std::shared_ptr<CountingFactory> factory = std::make_shared<CountingFactory>();
    std::string failure;  // written by the serving thread before Serve ends
    RpcServer server;
    std::thread serving;
};

}  // namespace

TEST(RpcServer, StopEndsEveryConnectionAfterTheCallItIsRunning) {
    ServingServer s("127.0.41.1");
    ASSERT_TRUE(s.server.WaitListening(5000));
    const int port = s.server.Port();
    ASSERT_NE(port, 0);

    std::vector<std::unique_ptr<ServiceClient>> idle;
    for (int i = 0; i < 50; ++i) {
        idle.push_back(std::make_unique<ServiceClient>(s.address, port));
        idle.back()->client.ping();  // served: the connection has its thread and handler
    }
    s.factory->pingDelayMs = 300;
    bool longCallAnswered = false;
    std::thread longCall([&] {
        ServiceClient c(s.address, port);
        c.client.ping();
        longCallAnswered = true;
    });
    ASSERT_TRUE(CountingFactory::WaitFor([&] { return s.factory->pingsEntered == 51; }));

    s.server.AwaitEnd();

    // Once the server has ended, no call is running and every handler has been handed back.
    EXPECT_EQ(s.factory->pingsFinished, 51);
    EXPECT_EQ(s.factory->made, 51);
    EXPECT_EQ(s.factory->live, 0);
    longCall.join();
    EXPECT_TRUE(longCallAnswered);
    EXPECT_FALSE(Accepts(s.address, port));
    EXPECT_TRUE(s.failure.empty()) << s.failure;
}

TEST(RpcServer, StopBeforeServeMeansTheServerNeverListens) {
    auto factory = std::make_shared<CountingFactory>();
    RpcServer server(factory, 0, "127.0.41.2");
    server.Stop();
    std::thread serving([&] { server.Serve(); });
    server.AwaitEnd();
    serving.join();
    EXPECT_FALSE(server.WaitListening(0));
    EXPECT_EQ(server.Port(), 0);
}

TEST(RpcServer, StopRightAfterTheServingThreadStartsAlwaysEndsIt) {
    // The stop may come before, during or after the socket starts listening.
    for (int round = 0; round < 20; ++round) {
        auto factory = std::make_shared<CountingFactory>();
        RpcServer server(factory, 0, "127.0.41.3");
        std::thread serving([&] { server.Serve(); });
        if (round % 2 == 1)
            std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
        server.AwaitEnd();
        serving.join();
        EXPECT_EQ(factory->live, 0);
    }
}

TEST(RpcServer, PortInUseIsReportedAndTheServeEnds) {
    PortHolder holder("127.0.41.4");
    std::string failure;
    {
        ServingServer s("127.0.41.4", holder.Port());
        // Waits for the end (a stop now could come before Serve and spare it the attempt); the
        // report comes before the end.
        EXPECT_FALSE(s.server.WaitListening(5000));
        s.server.AwaitEnd();
        failure = s.failure;
    }
    EXPECT_NE(failure.find("Could not bind"), std::string::npos) << failure;
}

// A client that keeps calling but no longer reads its replies leaves its connection thread
// blocked sending; the stop must not wait for that client, nor for the idle ones.
TEST(RpcServer, StopEndsAConnectionBlockedSendingToAClientThatNoLongerReads) {
    ServingServer s("127.0.41.5");
    ASSERT_TRUE(s.server.WaitListening(5000));
    std::vector<std::unique_ptr<ServiceClient>> idle;
    for (int i = 0; i < 5; ++i) {
        idle.push_back(std::make_unique<ServiceClient>(s.address, s.server.Port()));
        idle.back()->client.ping();
    }

    const int stuck = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(s.server.Port()));
    inet_pton(AF_INET, s.address.c_str(), &server.sin_addr);
    ASSERT_EQ(0, connect(stuck, reinterpret_cast<const sockaddr*>(&server), sizeof server));
    // ping calls, pipelined until nothing more goes out: the replies have filled both buffers.
    const uint8_t ping[] = {0x80, 0x01, 0x00, 0x01, 0, 0, 0, 4, 'p', 'i', 'n', 'g', 0, 0, 0, 1, 0};
    std::vector<uint8_t> calls;
    for (int i = 0; i < 1024; ++i)
        calls.insert(calls.end(), std::begin(ping), std::end(ping));
    size_t sent = 0;  // of calls; a call is never cut
    int blocked = 0;
    for (int round = 0; round < 20000 && blocked < 20; ++round) {
        const ssize_t n = send(stuck, calls.data() + sent, calls.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        ASSERT_TRUE(n >= 0 || errno == EAGAIN) << "the connection ended: " << errno;
        if (n < 0) {
            ++blocked;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else {
            blocked = 0;
            sent = (sent + static_cast<size_t>(n)) % calls.size();
        }
    }
    ASSERT_EQ(blocked, 20) << "the server never stopped taking calls";

    auto ended = std::async(std::launch::async, [&] { s.server.AwaitEnd(); });
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the stop waits for the client";
    EXPECT_EQ(s.factory->live, 0);

    // The stuck client sees its connection end once it reads what reached it.
    timeval wait{5, 0};
    setsockopt(stuck, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::vector<uint8_t> buffer(1 << 16);
    ssize_t got = 0;
    for (int reads = 0; reads < 100000; ++reads) {
        got = recv(stuck, buffer.data(), buffer.size(), 0);
        if (got <= 0)
            break;
    }
    EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET)) << got << " " << errno;
    close(stuck);
}
