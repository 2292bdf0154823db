/*
 * Runs the network side over fakenet for tests. Network resets fakenet, loads the configuration
 * defaults and the short timings, and only then starts the library; on destruction it stops the
 * library and puts the default timings back. Machines are reached by number. Deliver hands frames
 * straight to a machine, and ConnectReady uses it to feed the controller-information answer before
 * it raises the link and polls ORV_IsConnect.
 */
#include "tests/support/machinefix/MachineFixture.h"

#include "orvnetservice/MachineManager.h"
#include "orvnetservice/NetService.h"
#include "orvnetservice/NetServiceConfig.h"
#include "tests/support/fakenet/FakeNet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace machinefix {

// Polling every 20 ms, receive waits of 50 ms, write waits of 50 ms, frame waits of 20 ms and a 5
// ms pause without a link.
MachineTimings FastTimings() {
    MachineTimings t;
    t.intervalMs = 20;
    t.recvTimeoutMs = 50;
    t.noLinkPause = boost::chrono::milliseconds(5);
    t.writeWait = boost::chrono::milliseconds(50);
    t.frameWait = boost::chrono::milliseconds(20);
    return t;
}

frames::NcInfoFields DefaultInfo() { return frames::TwoChannelInfo(); }

// fakenet and the configuration are reset and the timings stored before ORV_InitEx, so the network
// starts on a fresh fakenet with these timings.
Network::Network(const MachineTimings& timings) {
    fakenet::Reset();
    GlobalConfig::GetInstance().SetDefaults();
    Singleton::instance().SetMachineTimings(timings);
    EXPECT_EQ(0, ORV_InitEx("127.0.0.1", 10001, 20, 20));
}

// The timings go back to a default MachineTimings only after ORV_Exit, so fixtures that follow
// start from the defaults.
Network::~Network() {
    ORV_Exit();
    Singleton::instance().SetMachineTimings(MachineTimings());
}

// A negative number fails the check but is still returned after the cast: -1 becomes 65535.
uint16_t Network::Connect(const MachineAddress& address, const std::string& client) {
    const int16_t n = ORV_Connect(address.ip, address.port, client);
    EXPECT_GE(n, 0) << address.ip << ":" << address.port;
    return static_cast<uint16_t>(n);
}

uint16_t Network::ConnectReady(const MachineAddress& address, const std::string& client,
                               const frames::NcInfoFields& info) {
    const uint16_t n = Connect(address, client);
    Deliver(n, frames::NcInfoAnswer(info));
    fakenet::SetLinkUp(address.ip, address.port, true);
    EXPECT_TRUE(WaitConnected(n, true)) << "machine " << n << " never counted as connected";
    return n;
}

std::shared_ptr<Machine> Network::Get(uint16_t machineNo) const {
    return FindMachine(machineNo);
}

// ASSERT_TRUE in a void function returns at once on failure, so a missing machine ends the call
// without pushing anything.
void Network::Deliver(uint16_t machineNo, const frames::Bytes& frame) const {
    const std::shared_ptr<Machine> machine = Get(machineNo);
    ASSERT_TRUE(machine != nullptr) << "no machine " << machineNo;
    machine->PushFrame(reinterpret_cast<const char*>(frame.data()), static_cast<uint16_t>(frame.size()));
}

// An ORV_IsConnect result of 0 counts as connected. The state is checked every 2 ms until the
// deadline, with no last check after it.
bool Network::WaitConnected(uint16_t machineNo, bool connected, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if ((ORV_IsConnect(machineNo) == 0) == connected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

}  // namespace machinefix
