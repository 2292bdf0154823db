#pragma once
// The whole service on loopback, as the executable assembles it: the simulated controller, the
// machine layer over the messaging library, and the RPC server with the service's handler factory
// on an ephemeral port; clients are the generated ones over real sockets.
//
// Tests of one file run as processes of their own at the same time: each test starts the service
// on its own addresses (Start(n) takes 127.40.<net>.<2n+1> for the controller and
// 127.40.<net>.<2n+2> for the server), so that no two share an address.
#include "orvnetservice/MachineManager.h"
#include "orvnetservice/NetService.h"
#include "orvnetservice/NetServiceConfig.h"
#include "rpc/OrvRpcService.h"
#include "tests/support/ctrlsim/CtrlSim.h"
#include "tests/support/poll/Poll.h"
#include "tests/support/rpcloopback/LoopbackServer.h"
#include "zelkor/OrvRpcCloneFactory.h"
#include "zelkor/RpcServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace servicefix {

using namespace std::chrono_literals;

constexpr uint16_t kSimPort = 12001;
constexpr uint16_t kSelfPort = 12100;

using testpoll::WaitFor;

// A synchronous client of the service on its own connection.
struct Client {
    Client(const std::string& address, int port) : connection(address, port), rpc(connection.Protocol()) {}
    rpcloopback::LoopbackConnection connection;
    OrvRpc::OrvRpcServiceClient rpc;
};

class Service : public testing::Test {
protected:
    explicit Service(int net) : m_net(net) {}

    // Starts controller, machine layer and server for test number n of the file.
    void Start(int n, int channels = 2) {
        const std::string prefix = "127.40." + std::to_string(m_net) + ".";
        simIp = prefix + std::to_string(2 * n + 1);
        selfIp = prefix + std::to_string(2 * n + 2);
        // The messaging library writes its log files into the working folder.
        char dir[] = "/tmp/zelkor-service-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        m_dir = dir;
        ASSERT_EQ(0, chdir(m_dir.c_str()));
        sim = std::make_unique<ctrlsim::Simulator>(ctrlsim::Options{simIp, kSimPort, 1, channels, 0x7});
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
        GlobalConfig::GetInstance().SetDefaults();
        MachineTimings timings;
        timings.intervalMs = 50;
        timings.recvTimeoutMs = 300;
        Singleton::instance().SetMachineTimings(timings);
        ASSERT_EQ(0, ORV_InitEx(selfIp.c_str(), kSelfPort, 20, 20));
        m_networkStarted = true;
        m_server = std::make_unique<RpcServer>(std::make_shared<OrvRpcCloneFactory>(), 0, selfIp);
        m_serving = std::thread([this] { m_server->Serve(); });
        ASSERT_TRUE(m_server->WaitListening(5000));
    }

    // In the executable's order: the server ends before the machine layer stops.
    void TearDown() override {
        if (m_server) {
            m_server->AwaitEnd();
            m_serving.join();
        }
        if (m_networkStarted)
            ORV_Exit();
        Singleton::instance().SetMachineTimings(MachineTimings());
        if (sim)
            sim->Stop();
        if (!m_dir.empty())
            std::system(("rm -rf " + m_dir).c_str());
    }

    std::unique_ptr<Client> NewClient() { return std::make_unique<Client>(selfIp, m_server->Port()); }
    std::shared_ptr<apache::thrift::protocol::TProtocol> NewConnection() {
        m_connections.push_back(std::make_unique<rpcloopback::LoopbackConnection>(selfIp, m_server->Port()));
        return m_connections.back()->Protocol();
    }

    // Connects the simulated controller through client and waits until the machine is connected
    // (its caches exist): its machine number.
    int16_t ConnectController(OrvRpc::OrvRpcServiceClient& client, const std::string& name = "client") {
        const int16_t machine = client.Connect(simIp, kSimPort, name);
        EXPECT_TRUE(WaitFor([&] { return client.IsMachineConnect(machine) == 0; }, 10s)) << "never connected";
        return machine;
    }

    std::string simIp;
    std::string selfIp;
    std::unique_ptr<ctrlsim::Simulator> sim;

private:
    int m_net;
    std::string m_dir;
    bool m_networkStarted = false;
    std::unique_ptr<RpcServer> m_server;
    std::thread m_serving;
    std::vector<std::unique_ptr<rpcloopback::LoopbackConnection>> m_connections;
};

}  // namespace servicefix
