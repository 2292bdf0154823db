/*
 * Exercises the ORV_ entry points of the network service: their results before start-up, start-up
 * through the library and the machine manager, numbering of machines by address, the machine
 * limit, the queue of write results, and how long shutdown takes. machinefix::Network starts the
 * service for a test and stops it through ORV_Exit when destroyed. The fake network records
 * library calls and logs so the tests can check them. Tests reach machines through the numbers
 * ORV_Connect returns and FindMachine.
 */
#include "orvnetservice/NetService.h"

#include "orvnetservice/MachineManager.h"
#include "orvnetservice/ResultCodes.h"
#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/WriteEchoes.h"
#include "tests/support/machinefix/MachineFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

MachineAddress Addr(int i) {
    return {"127.0.13." + std::to_string(1 + i / 200), static_cast<uint16_t>(7200 + i)};
}

// Machines that poll rarely, so that hundreds of them stay cheap.
MachineTimings Quiet() {
    MachineTimings t = machinefix::FastTimings();
    // A 10 s interval and a half-second receive wait keep hundreds of idle machines from polling
    // often.
    t.intervalMs = 10 * 1000;
    t.recvTimeoutMs = 500;
    return t;
}

TEST(NetServiceTest, NothingWorksBeforeTheNetworkStarts) {
    fakenet::Reset();
    EXPECT_EQ(-1, ORV_Connect("127.0.13.1", 7200, "client"));
    EXPECT_TRUE(fakenet::HasLog("Net is not initialized!"));
    fakenet::ClearLogs();
    ORV_Disconnect("127.0.13.1", 7200);
    EXPECT_TRUE(fakenet::HasLog("Net is not initialized!"));
    // Before start-up an unknown machine reads as 2, and the write-result call returns -1 without
    // touching its outputs, while both token calls return true.
    EXPECT_EQ(2, ORV_IsConnect(0));
    EXPECT_EQ(2, ORV_IsConnectByAddr({"127.0.13.1", 7200}));
    std::string json = "untouched";
    int result = 5;
    EXPECT_EQ(-1, ORV_ClientWriteResult(json, result, 0));
    EXPECT_EQ("untouched", json);
    EXPECT_EQ(5, result);
    EXPECT_TRUE(ORV_ClientCheckWriteToken("anyone"));
    EXPECT_TRUE(ORV_ClientRequestWriteToken("anyone"));
}

TEST(NetServiceTest, InitStartsTheLibraryThenTheManager) {
    fakenet::Reset();
    fakenet::SetInitResult(12);
    // A non-zero library result is passed back and no manager is created.
    EXPECT_EQ(12, ORV_InitEx("127.0.0.1", 10001, 201, 20));
    EXPECT_EQ(nullptr, Singleton::instance().GetMachineManager());

    machinefix::Network net;
    const std::vector<fakenet::InitCall> calls = fakenet::InitCalls();
    ASSERT_EQ(1u, calls.size());
    // Start-up hands the library this log name.
    EXPECT_EQ("OrvNetDll.dll", calls[0].logName);
    const uint16_t no = net.Connect(Addr(0));
    // A second start is refused by the library and leaves the manager and its machines alone.
    fakenet::SetInitResult(4);
    EXPECT_EQ(4, ORV_InitEx("127.0.0.1", 10001, 20, 20));
    EXPECT_NE(nullptr, FindMachine(no));
}

TEST(NetServiceTest, ConnectNumbersMachinesByAddress) {
    machinefix::Network net(Quiet());
    EXPECT_EQ(0, ORV_Connect(Addr(0).ip, Addr(0).port, "a"));
    EXPECT_EQ(0, ORV_Connect(Addr(0).ip, Addr(0).port, "b"));  // same machine, second client
    EXPECT_EQ(1, ORV_Connect(Addr(0).ip, 7999, "a"));          // another port: another machine
    EXPECT_EQ(2, ORV_Connect("127.000.013.001", Addr(0).port, "a"));  // IP text compared exactly
    EXPECT_EQ(3, ORV_Connect(Addr(3).ip, Addr(3).port, "a"));

    // Both clients of machine 0 are registered with it.
    _EventElement ev;
    // A registered client without events gives -2 where an unknown client gives 1010, which tells
    // the two apart.
    EXPECT_EQ(-2, FindMachine(0)->GetClientManager()->GetEvent(ev, "b"));
    EXPECT_EQ(1010, FindMachine(0)->GetClientManager()->GetEvent(ev, "c"));

    // A freed number is the lowest free one.
    ORV_Disconnect("127.000.013.001", Addr(0).port);
    EXPECT_EQ(nullptr, FindMachine(2));
    EXPECT_EQ(2, ORV_IsConnect(2));
    // Number 2, freed above, is reused; since 3 is taken, the next machine gets 4.
    EXPECT_EQ(2, ORV_Connect(Addr(5).ip, Addr(5).port, "a"));
    EXPECT_EQ(4, ORV_Connect(Addr(6).ip, Addr(6).port, "a"));

    fakenet::ClearLogs();
    // An unknown address only logs; no machine is removed.
    ORV_Disconnect("127.0.13.250", 1);
    EXPECT_TRUE(fakenet::HasLog("Try delete machine failed as machine object not found!"));

    // Not connected until the controller has answered and the link is up.
    EXPECT_EQ(1, ORV_IsConnect(0));
    EXPECT_EQ(1, ORV_IsConnectByAddr(Addr(0)));
    EXPECT_EQ(2, ORV_IsConnectByAddr(Addr(9)));
}

TEST(NetServiceTest, TheMachineLimitIsTestedBeforeTheAddress) {
    machinefix::Network net(Quiet());
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(i, ORV_Connect(Addr(i).ip, Addr(i).port, "c"));
    fakenet::ClearLogs();
    EXPECT_EQ(-1, ORV_Connect(Addr(256).ip, Addr(256).port, "c"));
    // The count is checked before the address, so even the already connected Addr(7) is refused
    // once 256 machines exist, and no unused number remains.
    EXPECT_EQ(-1, ORV_Connect(Addr(7).ip, Addr(7).port, "c"));
    EXPECT_TRUE(fakenet::HasLog("The number of machine has reached the maximum!"));
    EXPECT_EQ(-1, Singleton::instance().GetMachineManager()->GetUnusedMachineNo());
}

TEST(NetServiceTest, WriteResultsComeOldestFirst) {
    machinefix::Network net;
    const uint16_t no = net.ConnectReady(Addr(0));
    std::string json = "untouched";
    int result = 5;
    // With nothing queued the call returns -1 and leaves its outputs unchanged, whereas an unknown
    // machine number gives ORV_ERR_NO_MACHINE.
    EXPECT_EQ(-1, ORV_ClientWriteResult(json, result, no));
    EXPECT_EQ("untouched", json);
    EXPECT_EQ(ORV_ERR_NO_MACHINE, ORV_ClientWriteResult(json, result, 77));

    // Two register-write echoes with results 3 then 0 come back in arrival order with JSON naming
    // RegSetValue, after which the queue is empty again.
    net.Deliver(no, frames::WriteEcho(1001, 28, 3).I32(16, 6).I32(20, 1).I32(24, 11));
    net.Deliver(no, frames::WriteEcho(1001, 28, 0).I32(16, 6).I32(20, 2).I32(24, 22));
    ASSERT_EQ(0, ORV_ClientWriteResult(json, result, no));
    EXPECT_NE(std::string::npos, json.find("RegSetValue")) << json;
    EXPECT_EQ(3, result);
    ASSERT_EQ(0, ORV_ClientWriteResult(json, result, no));
    EXPECT_EQ(0, result);
    EXPECT_EQ(-1, ORV_ClientWriteResult(json, result, no));
}

TEST(NetServiceTest, ExitWithIdleMachinesIsBoundedByTheReceiveWait) {
    // Interval and write wait longer than the whole test: neither may hold up the stop.
    MachineTimings slow = machinefix::FastTimings();
    slow.intervalMs = 60 * 1000;
    slow.writeWait = boost::chrono::milliseconds(60 * 1000);
    slow.recvTimeoutMs = 200;
    auto net = std::make_unique<machinefix::Network>(slow);
    for (int i = 0; i < 8; ++i)
        net->Connect(Addr(i));
    const auto start = std::chrono::steady_clock::now();
    net.reset();  // ORV_Exit
    // Stopping eight idle machines must wait neither for the 60 s interval nor for the write wait;
    // 20 s is a generous bound over the 200 ms receive wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(nullptr, Singleton::instance().GetMachineManager());
    EXPECT_EQ(1, fakenet::ExitCalls());
}

}  // namespace
