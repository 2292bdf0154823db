// The RPC server on loopback: how it stops with clients connected and a call under way, a stop
// that comes before the server listens, and a port that is already taken.
#include "zelkor/RpcServer.h"

#include "tests/zelkor/ServerFixture.h"

#include <gtest/gtest.h>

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
