/*
 * Races machine connection, lookup and teardown across threads. The first test releases eight
 * threads together onto ORV_Connect for one address. It expects every thread to get machine number
 * 0, leaving 1 as the next unused number. The second test keeps four readers looking up machine
 * numbers 0 to 3, reading a register, queuing writes and asking for alarms and link state.
 * Meanwhile one thread connects and disconnects another address twenty times, and then the network
 * is shut down under the readers.
 */
#include "orvnetservice/MachineManager.h"

#include "orvnetservice/NetService.h"
#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/machinefix/MachineFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(MachineManagerConcurrencyTest, SimultaneousFirstConnectionsGiveOneMachine) {
    machinefix::Network net;
    constexpr int kThreads = 8;
    // -2 matches no machine number, so a thread that never stored its result would show up in the
    // set.
    std::vector<int16_t> numbers(kThreads, -2);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // Threads spin until go so that their connects start as close together as possible.
            while (!go)
                std::this_thread::yield();
            numbers[i] = ORV_Connect("127.0.14.1", 7300, "client" + std::to_string(i));
        });
    }
    go = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(std::set<int16_t>{0}, std::set<int16_t>(numbers.begin(), numbers.end()));
    EXPECT_EQ(1, Singleton::instance().GetMachineManager()->GetUnusedMachineNo());
}

TEST(MachineManagerConcurrencyTest, CallsRunSafelyWhileMachinesComeAndGoAndTheNetworkStops) {
    auto net = std::make_unique<machinefix::Network>();
    const uint16_t ready = net->ConnectReady({"127.0.14.2", 7301});
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    // Readers of a machine that is disconnected under them, and of one that stays.
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            while (!stop) {
                for (uint16_t no = 0; no < 4; ++no) {
                    // The returned shared_ptr keeps the machine object alive for this iteration
                    // even if it is disconnected meanwhile.
                    if (const std::shared_ptr<Machine> m = FindMachine(no)) {
                        int32_t value = 0;
                        m->Caches().RegGetValue(6, 0, &value);
                        m->AddWrite(new RegSetValNode(6, i, 1));
                        m->GetAlarmNum();
                    }
                    ORV_IsConnect(no);
                }
            }
        });
    }
    threads.emplace_back([&] {
        for (int round = 0; round < 20; ++round) {
            ORV_Connect("127.0.14.3", 7302, "churn");
            ORV_Disconnect("127.0.14.3", 7302);
        }
    });
    threads.back().join();
    threads.pop_back();
    // The churn on the other address leaves the ready machine's ORV_IsConnect result at 0.
    EXPECT_EQ(0, ORV_IsConnect(ready));
    net.reset();  // ORV_Exit while the readers still run
    stop = true;
    for (auto& t : threads)
        t.join();
    // After shutdown, the ready machine's number no longer resolves.
    EXPECT_EQ(nullptr, FindMachine(ready));
}

}  // namespace
