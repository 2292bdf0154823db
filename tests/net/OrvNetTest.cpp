// Results of the plain function interface: parameter checks, start and stop, send and receive.
#include "net/OrvNet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/net/OrvNetTestUtil.h"
#include "tests/support/rawpeer/RawPeer.h"

namespace {

using nettest::LogDir;
using nettest::WaitUntil;
using rawpeer::Bytes;
using rawpeer::Endpoint;
using rawpeer::RawPeer;

constexpr uint16_t kPort = 10001;

// The table fixes the rules of the check: 20480 is the largest accepted length, a length of 20481
// gives COMM_ERR_LEN even when the address is null, a null address gives COMM_ERR_LEN even at
// length 0, and the broadcast address, the any-address and text that is not an address give
// COMM_ERR_IP.
TEST(OrvNetTest, CheckSendMsgParamResults) {
    struct Row {
        const char* ip;
        uint16_t port;
        uint16_t len;
        uint16_t result;
    } rows[] = {
        {"10.1.2.3", 1, 20480, COMM_OK},
        {"10.1.2.3", 0, 0, COMM_OK},  // the port is not checked
        {"10.1.2.3", 1, 20481, COMM_ERR_LEN},
        {nullptr, 1, 20481, COMM_ERR_LEN},
        {nullptr, 1, 0, COMM_ERR_LEN},
        {"255.255.255.255", 1, 0, COMM_ERR_IP},
        {"0.0.0.0", 1, 0, COMM_ERR_IP},
        {"no address", 1, 0, COMM_ERR_IP},
    };
    // The row's address, with "null" in place of nullptr, and its length are streamed so that a
    // failing row can be identified.
    for (const Row& r : rows)
        EXPECT_EQ(CheckSendMsgParam(r.ip, r.port, r.len), r.result) << (r.ip ? r.ip : "null") << " len " << r.len;
}

// Before any TCPInit, and again after TCPExit, each send and receive call answers
// COMM_ERR_NO_MODULE and GetConnectState answers false.
TEST(OrvNetTest, CallsWithoutModuleAreRefused) {
    uint16_t port = kPort, len = 4;
    char buf[4];
    EXPECT_EQ(TCPSend("127.5.1.2", kPort, 4, "abcd"), COMM_ERR_NO_MODULE);
    EXPECT_EQ(UDPSend("127.5.1.2", kPort, 4, "abcd"), COMM_ERR_NO_MODULE);
    // With a timeout of 0 the refusal still comes at once, before any wait.
    EXPECT_EQ(TCPRecv("127.5.1.2", &port, &len, buf, 0), COMM_ERR_NO_MODULE);
    EXPECT_FALSE(GetConnectState("127.5.1.2", kPort));
    TCPExit();  // without a module: nothing to stop

    LogDir log;
    ASSERT_EQ(TCPInit("127.5.1.1", kPort, log.LogName(), 20, 2), COMM_OK);
    TCPExit();
    EXPECT_EQ(TCPSend("127.5.1.2", kPort, 4, "abcd"), COMM_ERR_NO_MODULE);
    EXPECT_EQ(TCPRecv("127.5.1.2", &port, &len, buf, 0), COMM_ERR_NO_MODULE);
}

// Each unusable own endpoint (any-address, broadcast, unparsable text, null, port 0, port 0xFFFF)
// gives COMM_ERR_IP.
TEST(OrvNetTest, InvalidOwnEndpointIsRefusedAndLeavesNothingOpen) {
    LogDir log;
    struct Row {
        const char* ip;
        uint16_t port;
    } rows[] = {{"0.0.0.0", kPort},         {"255.255.255.255", kPort}, {"no address", kPort},
                {nullptr, kPort},           {"127.5.2.1", 0},           {"127.5.2.1", 0xFFFF}};
    for (const Row& r : rows)
        EXPECT_EQ(TCPInit(r.ip, r.port, log.LogName(), 20, 2), COMM_ERR_IP) << (r.ip ? r.ip : "null") << ":" << r.port;
    // Neither a module nor the log stayed open: the same log opens again and the endpoint starts.
    ASSERT_EQ(TCPInit("127.5.2.1", kPort, log.LogName(), 20, 2), COMM_OK);
    TCPExit();
    // The log is read after TCPExit, since LogDir's text is complete only once the log has been
    // closed.
    EXPECT_NE(log.Text().find("TCPInit failed, ulSelfIPAddress param is error"), std::string::npos);
}

// For both the connection count (fourth argument) and the worker count (fifth), 200 is accepted
// and 201 is refused; each case uses its own log because a limit refusal leaves its log open.
TEST(OrvNetTest, LimitsOfConnectionsAndWorkers) {
    LogDir a, b, c;
    const char* ip = "127.5.3.1";
    EXPECT_EQ(TCPInit(ip, kPort, a.LogName(), 201, 20), COMM_ERR_LIMIT);
    // The refused start left its log open.
    EXPECT_EQ(TCPInit(ip, kPort, a.LogName(), 20, 20), COMM_ERR_LOG);
    EXPECT_EQ(TCPInit(ip, kPort, b.LogName(), 20, 201), COMM_ERR_LIMIT);
    // Zero workers passes the limit check but fails while starting, which is why the result is
    // COMM_ERR_START and not COMM_ERR_LIMIT.
    EXPECT_EQ(TCPInit(ip, kPort, c.LogName(), 20, 0), COMM_ERR_START);
    // The failed start closed its log and undid its endpoint.
    ASSERT_EQ(TCPInit(ip, kPort, c.LogName(), 200, 200), COMM_OK);
    TCPExit();
}

TEST(OrvNetTest, EndpointInUseFailsTheStartAndUndoesIt) {
    LogDir log;
    {
        // The holder occupies the endpoint only inside this block, so the retry below finds it
        // free.
        RawPeer holder("127.5.9.1", kPort);
        EXPECT_EQ(TCPInit("127.5.9.1", kPort, log.LogName(), 20, 2), COMM_ERR_START);
    }
    ASSERT_EQ(TCPInit("127.5.9.1", kPort, log.LogName(), 20, 2), COMM_OK);
    TCPExit();
    // The listen-failure line appears exactly once: only the refused start wrote it, and the later
    // successful start did not.
    EXPECT_EQ(nettest::Count(log.Text(), "Create TCP Listen Socket failed errno:98, IP=127.5.9.1, Port=10001"), 1u);
}

// With 0 connection elements, a send to a new peer fails with COMM_ERR_NO_IDLE before anything
// reaches the peer.
TEST(OrvNetTest, NoConnectionElementsRefuseEveryNewConnection) {
    LogDir log;
    RawPeer peer("127.5.4.2", kPort);
    ASSERT_EQ(TCPInit("127.5.4.1", kPort, log.LogName(), 0, 2), COMM_OK);
    EXPECT_EQ(TCPSend("127.5.4.2", kPort, 1, "x"), COMM_ERR_NO_IDLE);
    TCPExit();
    EXPECT_TRUE(peer.Datagrams().empty());  // refused before any set-up
    EXPECT_NE(log.Text().find("Can not occupy idle connect maybe too many connect, max connet=0."), std::string::npos);
}

TEST(OrvNetTest, SecondInitIsRefused) {
    LogDir a, b;
    RawPeer peer("127.5.5.2", kPort);
    ASSERT_EQ(TCPInit("127.5.5.1", kPort, a.LogName(), 20, 2), COMM_OK);
    // Reusing the open log name is caught as COMM_ERR_LOG, while a fresh log name gets as far as
    // COMM_ERR_INITED, so the log is opened before the already-started check.
    EXPECT_EQ(TCPInit("127.5.5.1", kPort, a.LogName(), 20, 2), COMM_ERR_LOG);
    EXPECT_EQ(TCPInit("127.5.5.1", kPort, b.LogName(), 20, 2), COMM_ERR_INITED);
    // The first start still runs.
    EXPECT_EQ(TCPSend("127.5.5.2", kPort, 1, "x"), COMM_OK);
    TCPExit();
    // From the refused start on, the lines went to the second log.
    EXPECT_NE(b.Text().find("TCPInit failed, TCPInit have called already"), std::string::npos);
    EXPECT_NE(b.Text().find("Call TCPExit"), std::string::npos);
}

TEST(OrvNetTest, SendsThatAreRefused) {
    LogDir log;
    ASSERT_EQ(TCPInit("127.5.6.1", kPort, log.LogName(), 20, 2), COMM_OK);
    // Sending to the module's own endpoint is refused with COMM_ERR_SELF by both TCP and UDP.
    EXPECT_EQ(TCPSend("127.5.6.1", kPort, 1, "x"), COMM_ERR_SELF);
    EXPECT_EQ(UDPSend("127.5.6.1", kPort, 1, "x"), COMM_ERR_SELF);
    EXPECT_EQ(TCPSend("255.255.255.255", kPort, 1, "x"), COMM_ERR_IP);
    EXPECT_EQ(TCPSend("127.5.6.2", kPort, 20481, "x"), COMM_ERR_LEN);
    EXPECT_EQ(UDPSend("127.5.6.2", kPort, 20481, "x"), COMM_ERR_LEN);
    // The own address with another port is a peer like any other: nobody answers there.
    EXPECT_EQ(TCPSend("127.5.6.1", kPort + 1, 1, "x"), COMM_ERR_CONNECT);
    // GetConnectState applies the same address check as a send: it answers false and writes the
    // "SendMsg param invalid" line checked below.
    EXPECT_FALSE(GetConnectState("no address", kPort));
    TCPExit();
    EXPECT_NE(log.Text().find("SendMsg param invalid, ulSelfIPAddress param is error. ip=no address, port=10001"),
              std::string::npos);
}

// A UDP send of the largest length, 20480 bytes, arrives as one data datagram from the module's
// own endpoint and opens no TCP connection.
TEST(OrvNetTest, UdpSendCarriesOneDataMessage) {
    LogDir log;
    RawPeer peer("127.5.7.2", kPort);
    ASSERT_EQ(TCPInit("127.5.7.1", kPort, log.LogName(), 20, 2), COMM_OK);
    const Bytes body(20480, 0x5A);
    EXPECT_EQ(UDPSend("127.5.7.2", kPort, 20480, body.data()), COMM_OK);
    rawpeer::Datagram d;
    ASSERT_TRUE(peer.WaitDatagram(rawpeer::kData, 0, &d, 5000));
    EXPECT_EQ(d.from, (Endpoint{"127.5.7.1", kPort}));
    EXPECT_EQ(d.bytes, rawpeer::DataFrame(body));
    EXPECT_FALSE(GetConnectState("127.5.7.2", kPort));  // no connection was opened for it
    TCPExit();
}

TEST(OrvNetTest, ReceiveResults) {
    LogDir log;
    RawPeer peer("127.5.8.2", kPort);
    ASSERT_EQ(TCPInit("127.5.8.1", kPort, log.LogName(), 20, 2), COMM_OK);
    uint16_t port = kPort;
    uint16_t len = 100;
    uint8_t buf[101];

    // A timeout of -1 with no connection to the peer answers COMM_ERR_NO_ELEM without waiting.
    EXPECT_EQ(TCPRecv("127.5.8.2", &port, &len, buf, -1), COMM_ERR_NO_ELEM);  // at once, not waiting
    EXPECT_FALSE(GetConnectState("127.5.8.2", kPort));
    // A zero-length send is enough to open the connection, and GetConnectState turns true right
    // after.
    ASSERT_EQ(TCPSend("127.5.8.2", kPort, 0, ""), COMM_OK);
    EXPECT_TRUE(GetConnectState("127.5.8.2", kPort));
    int conn = -1;
    ASSERT_TRUE(peer.WaitAccepted(0, &conn, 5000));

    // The 0xEE fill shows which buffer bytes a receive leaves untouched.
    std::memset(buf, 0xEE, sizeof buf);
    // Timeouts of 0 and 20 ms with no frame waiting both give COMM_ERR_TIMEOUT and leave len and
    // buf as they were.
    EXPECT_EQ(TCPRecv("127.5.8.2", &port, &len, buf, 0), COMM_ERR_TIMEOUT);
    EXPECT_EQ(TCPRecv("127.5.8.2", &port, &len, buf, 20), COMM_ERR_TIMEOUT);
    EXPECT_EQ(len, 100);
    EXPECT_EQ(buf[0], 0xEE);

    // Byte i holds i mod 256, so any shifted or misplaced byte shows up in the compare.
    Bytes big(300);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(peer.SendFrame(conn, big));
    ASSERT_TRUE(peer.SendFrame(conn, Bytes()));
    ASSERT_TRUE(peer.SendFrame(conn, Bytes{1, 2, 3, 4, 5}));

    // Too long for the buffer: the first 100 bytes, the whole length, and the frame is gone.
    ASSERT_EQ(TCPRecv("127.5.8.2", &port, &len, buf, 5000), COMM_ERR_TRUNCATED);
    // len reports the frame's full 300 bytes even though only the 100 that fitted were copied, and
    // buf[100] stays untouched.
    EXPECT_EQ(len, 300);
    EXPECT_EQ(Bytes(buf, buf + 100), Bytes(big.begin(), big.begin() + 100));
    EXPECT_EQ(buf[100], 0xEE);
    // len is both input and output, so the buffer capacity must be set again before each receive.
    len = 100;
    ASSERT_EQ(TCPRecv("127.5.8.2", &port, &len, buf, 5000), COMM_OK);
    EXPECT_EQ(len, 0);
    // A capacity exactly equal to the 5-byte frame is enough for COMM_OK.
    len = 5;
    ASSERT_EQ(TCPRecv("127.5.8.2", &port, &len, buf, 5000), COMM_OK);
    EXPECT_EQ(Bytes(buf, buf + len), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(port, kPort);  // read, never written
    TCPExit();
}

}  // namespace
