// The server's own messaging library against the simulator: handshake, one polling round as the
// machine layer sends it, and a new connection after the simulator dropped the link.
#include <array>
#include <map>

#include "net/OrvNet.h"
#include "tests/ctrlsim/SimTestUtil.h"
#include "tests/net/OrvNetTestUtil.h"

namespace {

using frames::Bytes;
using frames::Request;
using frames::U16At;
using namespace simtest;

// Runs the real messaging library, bound to m_ip:20001, against a simulator with 2 channels and
// axis mask 0x3. TearDown's TCPExit releases the library after each test.
class SimServerLibraryTest : public ::testing::Test {
protected:
    SimServerLibraryTest() : m_ip(TestAddress(4)), m_sim(SimOptions(m_ip, 2, 0x3)) {}

    void SetUp() override {
        ASSERT_TRUE(m_sim.Start());
        // TCPInit must succeed before any Send. The library writes its log under m_log.
        ASSERT_EQ(TCPInit(m_ip.c_str(), kServerPort, m_log.LogName(), 20, 2), COMM_OK);
    }
    void TearDown() override { TCPExit(); }

    uint16_t Send(const Bytes& frame) {
        // The frame length is narrowed to 16 bits, so frames must stay under 65536 bytes.
        return TCPSend(m_ip.c_str(), kCtlPort, static_cast<uint16_t>(frame.size()), frame.data());
    }
    // The next frame from the controller, empty after the wait.
    Bytes Receive() {
        Bytes buf(COMM_MAX_BODY_LEN);
        uint16_t port = kCtlPort;
        // len goes in as the buffer's capacity and comes back as the received length, which trims
        // the buffer.
        uint16_t len = static_cast<uint16_t>(buf.size());
        if (TCPRecv(m_ip.c_str(), &port, &len, buf.data(), 5000) != COMM_OK)
            return Bytes();
        buf.resize(len);
        return buf;
    }

    static constexpr uint16_t kServerPort = 20001;
    static constexpr uint16_t kCtlPort = 10001;
    std::string m_ip;
    nettest::LogDir m_log;
    ctrlsim::Simulator m_sim;
};

// The first send makes the library set the link up. The simulator keys the link by the library's
// own endpoint, m_ip:kServerPort, and the library then reports itself connected.
TEST_F(SimServerLibraryTest, HandshakeKeysTheLinkByTheServersEndpoint) {
    ASSERT_EQ(Send(Request(31, 16)), COMM_OK);
    const Bytes info = Receive();
    ASSERT_EQ(info.size(), 2924u);
    EXPECT_EQ(U16At(info, 2), 31);
    EXPECT_EQ(m_sim[0].Links(), (std::vector<ctrlsim::Endpoint>{{m_ip, kServerPort}}));
    EXPECT_TRUE(GetConnectState(m_ip.c_str(), kCtlPort));
}

// One round of the machine layer's polling with the default configuration, and a keep-alive.
TEST_F(SimServerLibraryTest, PollingRoundIsAnsweredWholly) {
    std::vector<Bytes> round = {Request(31, 16), Request(13, 16), Request(34, 16), Request(52, 16)};
    // Three ranges of code 27 start at 1, 13 and 25, with counts 12, 12 and 1.
    for (int32_t first : {1, 13, 25})
        round.push_back(Request(27, 24, {first, first == 25 ? 1 : 12}));
    for (int32_t ch = 0; ch < 2; ++ch)
        round.push_back(Request(33, 20, {ch}));
    for (int32_t axis = 0; axis < 2; ++axis) {
        round.push_back(Request(32, 20, {axis}));
        round.push_back(Request(16, 24, {28, axis}));
        round.push_back(Request(16, 24, {57, axis}));
    }
    // Type 8 is absent from the list of register types polled with code 2.
    for (int32_t type : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13})
        round.push_back(Request(2, 28, {type, 0, ctrlsim::RegisterCount(type)}));
    for (const auto& block : std::vector<std::array<int32_t, 3>>{
             {0, 0, 3200}, {1, 0, 5000}, {1, 5000, 3000}, {2, 0, 5000}, {2, 5000, 5000}})
        round.push_back(Request(6, 28, {block[0], block[1], block[2]}));
    for (const auto& block : std::vector<std::array<int32_t, 2>>{
             {500, 500}, {50000, 1600}, {51600, 1600}, {53200, 1600}, {54800, 200}})
        round.push_back(Request(54, 24, {block[0], block[1]}));

    // The expected number of answers per code: one per request in the round.
    std::map<uint16_t, size_t> expected;
    for (const Bytes& r : round) {
        ASSERT_EQ(Send(r), COMM_OK);
        ++expected[U16At(r, 2)];
    }
    // The keep-alive adds no expected answer; its arrival is checked through WaitKeepAlives.
    ASSERT_EQ(Send(frames::KeepAlive()), COMM_OK);
    ++expected[13];  // 200 parameters come in two frames
    ++expected[52];  // 60 programs in two pages

    std::map<uint16_t, size_t> got;
    size_t frames = 0;
    size_t total = 0;
    for (const auto& kv : expected)
        total += kv.second;
    // Exactly the expected total of frames is read. Each one's length field at byte 4 must match
    // its size, and answers to 2 and 6 are 20032 bytes.
    for (; frames < total; ++frames) {
        const Bytes a = Receive();
        ASSERT_FALSE(a.empty()) << "after " << frames << " of " << total << " answers";
        EXPECT_EQ(U16At(a, 4), a.size());
        ++got[U16At(a, 2)];
        if (U16At(a, 2) == 2 || U16At(a, 2) == 6) {
            EXPECT_EQ(a.size(), 20032u);
        }
    }
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(m_sim[0].WaitKeepAlives(1, kWait));
    // The request counter equals the round's size, so the keep-alive was not counted as a request.
    EXPECT_EQ(m_sim[0].Count().requests, round.size());
    EXPECT_EQ(m_sim[0].AnomalyCount(), 0u);
}

// After the drop, the library reports the link down. Sends are retried until one sets up a new
// link, which the simulator accepts as its second connection under the same key.
TEST_F(SimServerLibraryTest, ServerConnectsAgainAfterTheLinkWasDropped) {
    ASSERT_EQ(Send(Request(31, 16)), COMM_OK);
    ASSERT_EQ(Receive().size(), 2924u);
    ASSERT_EQ(m_sim[0].DropLinks(), 1u);
    ASSERT_TRUE(WaitFor([&] { return !GetConnectState(m_ip.c_str(), kCtlPort); }));

    // The next send sets a new connection up, as a polling round does.
    ASSERT_TRUE(WaitFor([&] { return Send(Request(34, 16)) == COMM_OK; }));
    const Bytes a = Receive();
    ASSERT_EQ(a.size(), 564u);
    EXPECT_EQ(U16At(a, 2), 34);
    EXPECT_EQ(m_sim[0].Links(), (std::vector<ctrlsim::Endpoint>{{m_ip, kServerPort}}));
    EXPECT_EQ(m_sim[0].Count().accepted, 2u);
    EXPECT_EQ(m_sim[0].AnomalyCount(), 0u);
}

}  // namespace
