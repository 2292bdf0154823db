#pragma once
// Helpers of the simulator tests: the server's side of a connection on plain sockets, and
// requests built from the documented layouts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ctrlsim/CtrlSim.h"
#include "tests/support/frames/Frames.h"
#include "tests/support/poll/Poll.h"
#include "tests/support/rawpeer/RawPeer.h"

namespace simtest {

using frames::Bytes;
using namespace std::chrono_literals;

constexpr auto kWait = std::chrono::milliseconds(5000);

// A loopback address of the running test's own: 127.31.<file>.<position of the test in its
// executable>, so that tests running at the same time never share a port.
inline std::string TestAddress(int file) {
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    const ::testing::TestInfo* current = unit.current_test_info();
    int position = 0;
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t, ++position)
            if (suite.GetTestInfo(t) == current)
                return "127.31." + std::to_string(file) + "." + std::to_string(1 + position);
    }
    return "127.31." + std::to_string(file) + ".250";
}

// Controllers from port 10001 of the address.
inline ctrlsim::Options SimOptions(const std::string& ip, int channels = 1, uint32_t axisMask = 0x7, int count = 1) {
    ctrlsim::Options o;
    o.ip = ip;
    o.firstPort = 10001;
    o.count = count;
    o.channels = channels;
    o.axisMask = axisMask;
    return o;
}

inline bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout = kWait) {
    return testpoll::WaitFor(cond, timeout);
}

// The server's end: its own endpoint (a raw peer) and one connection to a controller, set up with
// GET MIRROR ID, HELLO and connect as the server does.
class ServerSide {
public:
    ServerSide(const std::string& ip, uint16_t port) : m_peer(ip, port) {}

    rawpeer::RawPeer& Peer() { return m_peer; }
    int Link() const { return m_link; }

    bool Connect(const ctrlsim::Controller& controller, const rawpeer::ConnectOptions& options = {}) {
        const ctrlsim::Endpoint to = controller.Self();
        m_last = m_peer.Connect(rawpeer::Endpoint{to.ip, to.port}, options);
        m_link = m_last.id;
        return m_link >= 0;
    }
    const rawpeer::ConnectResult& LastConnect() const { return m_last; }

    bool Send(const Bytes& frame) { return m_peer.SendFrame(m_link, frame); }
    // The next controller frame received (without its messaging header); empty after the wait.
    Bytes Next(std::chrono::milliseconds wait = kWait) {
        Bytes message;
        if (!m_peer.WaitFrame(m_link, &message, static_cast<int>(wait.count())))
            return Bytes();
        return Bytes(message.begin() + 10, message.end());
    }
    Bytes Ask(const Bytes& request) {
        return Send(request) ? Next() : Bytes();
    }

private:
    rawpeer::RawPeer m_peer;
    rawpeer::ConnectResult m_last;
    int m_link = -1;
};

// A simulator with one controller and a server side connected to it; each test file passes a
// number of its own for the test addresses.
class OneController : public ::testing::Test {
protected:
    explicit OneController(int file)
        : m_ip(TestAddress(file)), m_sim(SimOptions(m_ip, 2, 0x5)), m_server(m_ip, 20001) {}

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_sim.Start(&error)) << error;
        ASSERT_TRUE(m_server.Connect(Ctl()));
        ASSERT_TRUE(Ctl().WaitLinks(1, kWait));
    }

    ctrlsim::Controller& Ctl() { return m_sim[0]; }

    std::string m_ip;
    ctrlsim::Simulator m_sim;
    ServerSide m_server;
};

}  // namespace simtest
