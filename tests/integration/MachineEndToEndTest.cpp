// The machine layer over the real messaging library against the simulated controller, on loopback:
// connection, polling into the caches, a write and its result, a controller that goes away and
// comes back, and the stop.
#include "orvnetservice/MachineManager.h"
#include "orvnetservice/NetService.h"
#include "orvnetservice/NetServiceConfig.h"
#include "orvnetservice/ResultCodes.h"
#include "orvnetservice/orvsubscribe/RegVarService.h"
#include "orvnetservice/orvsubscribe/WriteService.h"
#include "tests/support/ctrlsim/CtrlSim.h"
#include "tests/support/poll/Poll.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr uint16_t kSimPort = 12001;
constexpr uint16_t kSelfPort = 12100;

using testpoll::ThreadCount;
using testpoll::WaitFor;

int32_t Reg(int32_t type, int32_t index) {
    int32_t value = -1;
    const int32_t code = ORV_RegGetValue(type, index, value, 0);
    return code == ORV_OK ? value : -code;
}

// Each fixture on a loopback network of its own, 127.40.<net>.x: the controller on .1, the
// system on .2.
class MachineEndToEndTest : public ::testing::Test {
protected:
    explicit MachineEndToEndTest(int net = 1)
        : m_simIp("127.40." + std::to_string(net) + ".1"), m_selfIp("127.40." + std::to_string(net) + ".2") {}

    void SetUp() override {
        // The messaging library writes its log files into the working folder.
        char dir[] = "/tmp/zelkor-e2e-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        m_dir = dir;
        ASSERT_EQ(0, chdir(m_dir.c_str()));
        ASSERT_TRUE(m_sim.Start(&m_error)) << m_error;
        GlobalConfig::GetInstance().SetDefaults();
        MachineTimings timings;
        timings.intervalMs = 50;
        timings.recvTimeoutMs = 300;
        Singleton::instance().SetMachineTimings(timings);
    }

    void TearDown() override {
        Singleton::instance().SetMachineTimings(MachineTimings());
        m_sim.Stop();
        std::system(("rm -rf " + m_dir).c_str());
    }

    const std::string m_simIp;
    const std::string m_selfIp;
    std::string m_dir;
    std::string m_error;
    ctrlsim::Simulator m_sim{ctrlsim::Options{m_simIp, kSimPort, 1, 2, 0x7}};
};

class MachineStopTest : public MachineEndToEndTest {
protected:
    MachineStopTest() : MachineEndToEndTest(4) {}  // 2 and 3 are the service tests'
};

TEST_F(MachineEndToEndTest, PollsWritesSurvivesAControllerRestartAndStops) {
    const size_t threadsBefore = ThreadCount();
    ASSERT_EQ(0, ORV_InitEx(m_selfIp.c_str(), kSelfPort, 20, 20));
    ASSERT_EQ(0, ORV_Connect(m_simIp, kSimPort, "client"));
    ASSERT_TRUE(WaitFor([] { return ORV_IsConnect(0) == 0; }, 10s)) << "never connected";

    // The caches fill with what the controller reports: F registers are two bytes wide.
    const int32_t f10 = static_cast<int32_t>(ctrlsim::DefaultRegister(2, 10));
    EXPECT_TRUE(WaitFor([&] { return Reg(2, 10) == f10; }, 5s)) << Reg(2, 10);

    // A write reaches the controller, its result comes back, and the next poll shows it.
    ASSERT_EQ(0, ORV_RegSetValue(6, 5, 4242, 0));
    EXPECT_TRUE(m_sim[0].WaitRequests(1001, 1, 5000ms));
    std::string json;
    int result = -1;
    EXPECT_TRUE(WaitFor([&] { return ORV_ClientWriteResult(json, result, 0) == 0; }, 5s));
    EXPECT_NE(std::string::npos, json.find("RegSetValue")) << json;
    EXPECT_EQ(0, result);
    EXPECT_TRUE(WaitFor([] { return Reg(6, 5) == 4242; }, 5s)) << Reg(6, 5);

    // The controller goes away: the caches keep serving their last values meanwhile.
    m_sim[0].Stop();
    EXPECT_TRUE(WaitFor([] { return ORV_IsConnect(0) == 1; }, 20s)) << "never noticed the loss";
    EXPECT_EQ(4242, Reg(6, 5));

    // It comes back: the machine reconnects and polls again.
    const uint64_t polled = m_sim[0].Requests(2);
    ASSERT_TRUE(m_sim[0].Restart(&m_error)) << m_error;
    EXPECT_TRUE(WaitFor([] { return ORV_IsConnect(0) == 0; }, 20s)) << "never reconnected";
    EXPECT_TRUE(m_sim[0].WaitRequests(2, polled + 13, 5000ms));
    EXPECT_EQ(0u, m_sim[0].AnomalyCount()) << m_sim.Summary();

    // The stop waits for no interval and leaves no thread behind.
    const auto start = std::chrono::steady_clock::now();
    ORV_Exit();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() == threadsBefore; }, 2s))
        << ThreadCount() << " threads, " << threadsBefore << " before";
}

// A controller that stops answering mid-round makes every request of the round wait for a
// handshake. Stopping its machine ends the round between two requests, and the network stop
// gives up the set-ups that wait, so neither waits for the rest of the round.
TEST_F(MachineStopTest, StopsDoNotWaitForTheRoundOfAControllerThatStoppedAnswering) {
    ASSERT_EQ(0, ORV_InitEx(m_selfIp.c_str(), kSelfPort, 20, 20));
    ASSERT_EQ(0, ORV_Connect(m_simIp, kSimPort, "client"));
    ASSERT_TRUE(WaitFor([] { return ORV_IsConnect(0) == 0; }, 10s)) << "never connected";

    m_sim[0].SetHello(ctrlsim::HelloMode::Ignore);
    m_sim[0].DropLinks();
    const auto hellos = [this] { return m_sim[0].Count().hellos; };
    const uint64_t before = hellos();
    ASSERT_TRUE(WaitFor([&] { return hellos() >= before + 2; }, 10s)) << "the round never tried again";
    const uint64_t atStop = hellos();
    ORV_Disconnect(m_simIp, kSimPort);  // returns once the machine's threads have ended
    // Polling goes on while the other threads are joined: a request or two, never the rest of the
    // round (some forty).
    EXPECT_LE(hellos(), atStop + 5) << "the round went on after the stop";

    // Set-ups of many machines queue one behind the other, each for a handshake wait.
    ASSERT_EQ(0, ORV_Connect(m_simIp, kSimPort, "client"));
    for (uint16_t port = kSimPort + 1; port <= kSimPort + 16; ++port)
        ASSERT_LE(0, ORV_Connect(m_simIp, port, "client"));
    std::this_thread::sleep_for(1000ms);  // every machine's first request is under way or queued
    const auto start = std::chrono::steady_clock::now();
    ORV_Exit();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
