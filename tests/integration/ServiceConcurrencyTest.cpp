// The service end to end with many clients at once: 32 connections, each with its own handler
// and thread in the server, connect the same simulated controller, read and write it at the same
// time, while four threads share one connection through the concurrent client.
#include "tests/integration/ServiceFixture.h"

#include <thrift/async/TConcurrentClientSyncInfo.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using servicefix::WaitFor;

class ServiceConcurrency : public servicefix::Service {
protected:
    ServiceConcurrency() : Service(3) {}
};

TEST_F(ServiceConcurrency, ThirtyTwoClientsReadAndWriteOneControllerAtOnce) {
    ASSERT_NO_FATAL_FAILURE(Start(0));
    {
        auto first = NewClient();
        ASSERT_EQ(ConnectController(first->rpc), 0);
        // Once this F register has arrived, every polled register has.
        const auto f10 = static_cast<int32_t>(ctrlsim::DefaultRegister(2, 10));
        OrvRpc::StRegGetVal reg;
        ASSERT_TRUE(WaitFor([&] { first->rpc.RegGetValue(reg, 2, 10, 0); return reg.data == f10; }, 5s));
    }

    constexpr int kClients = 32;
    constexpr int kRounds = 5;
    std::atomic<int> wrongReads{0};
    std::atomic<int> failedCalls{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            try {
                auto client = NewClient();
                auto& rpc = client->rpc;
                // The same controller: the same machine, each client name registered with it.
                const int16_t m = rpc.Connect(simIp, servicefix::kSimPort, "client" + std::to_string(i));
                if (m != 0 || rpc.IsMachineConnect(m) != 0)
                    ++wrongReads;
                rpc.RegSetValue(6, i, 5000 + i, m, "client");  // D register i
                for (int round = 0; round < kRounds; ++round) {
                    OrvRpc::StRegGetVal reg;
                    rpc.RegGetValue(reg, 2, 100 + i, m);
                    if (reg.ret != 0 || reg.data != static_cast<int32_t>(ctrlsim::DefaultRegister(2, 100 + i)))
                        ++wrongReads;
                    OrvRpc::StChannelGetVals channel;
                    rpc.ChannelGetMultiValues(channel, 0, m);
                    if (channel.ret != 0 || channel.data.size() != 880)
                        ++wrongReads;
                }
            } catch (const std::exception&) {
                ++failedCalls;
            }
        });
    }

    // Four threads on one connection through the concurrent client: replies reach their callers.
    auto shared = std::make_shared<OrvRpc::OrvRpcServiceConcurrentClient>(
        NewConnection(), std::make_shared<apache::thrift::async::TConcurrentClientSyncInfo>());
    std::vector<std::thread> sharing;
    for (int t = 0; t < 4; ++t) {
        sharing.emplace_back([&, t] {
            try {
                for (int round = 0; round < kRounds; ++round) {
                    OrvRpc::StRegGetNum num;
                    shared->RegGetNum(num, t, 0);  // X, Y, F, G: 512, 512, 3728, 3728 registers
                    if (num.ret != 0 || num.num != (t < 2 ? 512 : 3728))
                        ++wrongReads;
                    if (shared->CrdsGetMaxNum(t % 3, 0) != (t % 3 == 0 ? 60 : t % 3 == 1 ? 8 : 20))
                        ++wrongReads;
                }
            } catch (const std::exception&) {
                ++failedCalls;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (auto& thread : sharing)
        thread.join();
    EXPECT_EQ(failedCalls, 0);
    EXPECT_EQ(wrongReads, 0);

    // Every client's write reached the controller and shows in the next poll.
    auto check = NewClient();
    for (int i = 0; i < kClients; ++i) {
        OrvRpc::StRegGetVal reg;
        EXPECT_TRUE(WaitFor([&] { check->rpc.RegGetValue(reg, 6, i, 0); return reg.data == 5000 + i; }, 10s))
            << "D" << i << " = " << reg.data;
    }
    EXPECT_EQ(0u, sim->operator[](0).AnomalyCount()) << sim->Summary();
}

}  // namespace
