// The connection handshake in both directions against a raw controller-side peer: the control
// messages on the wire, how each side keys a connection, and every way a set-up can fail.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "net/CommApp.h"
#include "net/OrvNet.h"
#include "tests/net/NetTestUtil.h"
#include "tests/net/OrvNetTestUtil.h"
#include "tests/support/rawpeer/RawPeer.h"

namespace {

using nettest::Count;
using nettest::LogDir;
using nettest::MsSince;
using nettest::WaitUntil;
using rawpeer::Bytes;
using rawpeer::ConnectOptions;
using rawpeer::ConnectResult;
using rawpeer::Datagram;
using rawpeer::Endpoint;
using rawpeer::RawPeer;

constexpr uint16_t kPort = 10001;

// Each test lives on its own loopback network 127.6.<net>.x: the system on .1, peers above.
class HandshakeTest : public ::testing::Test {
protected:
    // Sets m_net first, since Ip reads it. If CommInit fails, the ASSERT returns from Start alone
    // with m_running still false, so TearDown will not call TCPExit.
    void Start(int net, const CommTiming& timing = CommTiming(), uint32_t maxConn = 20) {
        m_net = net;
        m_sys = Ip(1);
        ASSERT_EQ(CommInit(m_sys.c_str(), kPort, m_log.LogName(), maxConn, 2, timing), COMM_OK);
        m_running = true;
    }
    // Stops the endpoint; the whole log is then written.
    std::string Stop() {
        // The m_running flag lets Stop run twice: a test may stop early to read the log, and
        // TearDown calls it again without a second TCPExit.
        if (m_running)
            TCPExit();
        m_running = false;
        return m_log.Text();
    }
    void TearDown() override { Stop(); }

    std::string Ip(int host) const { return "127.6." + std::to_string(m_net) + "." + std::to_string(host); }
    Endpoint Sys() const { return Endpoint{m_sys, kPort}; }

    // Captures ip and body by value because the task outlives the call. The future lets a test
    // play the peer's side while the send waits in its handshake.
    std::future<uint16_t> SendAsync(const std::string& ip, const std::string& body = "frame") {
        return std::async(std::launch::async, [ip, body] {
            return TCPSend(ip.c_str(), kPort, static_cast<uint16_t>(body.size()), body.data());
        });
    }

    // Takes the next frame of a peer from the system side.
    static Bytes Fetch(const std::string& ip, uint16_t port) {
        // Uses EXPECT rather than ASSERT so that it can return a value; a failed receive returns
        // empty Bytes.
        uint8_t buf[COMM_MAX_BODY_LEN];
        uint16_t len = sizeof buf;
        uint16_t result = TCPRecv(ip.c_str(), &port, &len, buf, 5000);
        EXPECT_EQ(result, COMM_OK);
        return result == COMM_OK ? Bytes(buf, buf + len) : Bytes();
    }

    int m_net = 0;
    std::string m_sys;
    LogDir m_log;
    bool m_running = false;
};

const Bytes kBody{'f', 'r', 'a', 'm', 'e'};

TEST_F(HandshakeTest, SystemOpensTheConnection) {
    Start(10);
    RawPeer peer(Ip(2), kPort);
    ASSERT_EQ(TCPSend(Ip(2).c_str(), kPort, 5, "frame"), COMM_OK);

    // GET MIRROR ID from the endpoint, then HELLO with the mirrored identity from the port of the
    // TCP connection that follows it.
    std::vector<Datagram> d = peer.Datagrams();
    // Exactly two datagrams, so any retry or extra request would show here.
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].from, Sys());
    EXPECT_EQ(d[0].bytes, rawpeer::GetMirrorIdBytes());
    EXPECT_EQ(d[1].bytes, rawpeer::HelloBytes(Sys()));
    int conn = -1;
    ASSERT_TRUE(peer.WaitAccepted(0, &conn, 5000));
    EXPECT_EQ(peer.Remote(conn), d[1].from);
    // The HELLO comes from the TCP connection's own source port, not from the listening port.
    EXPECT_NE(d[1].from.port, kPort);

    Bytes frame;
    ASSERT_TRUE(peer.WaitFrame(conn, &frame, 5000));
    EXPECT_EQ(frame, rawpeer::DataFrame(kBody));
    EXPECT_TRUE(GetConnectState(Ip(2).c_str(), kPort));

    // Both directions use the connection; no second set-up.
    ASSERT_TRUE(peer.SendFrame(conn, Bytes{7, 8, 9}));
    EXPECT_EQ(Fetch(Ip(2), kPort), (Bytes{7, 8, 9}));
    ASSERT_EQ(TCPSend(Ip(2).c_str(), kPort, 5, "frame"), COMM_OK);
    ASSERT_TRUE(peer.WaitFrame(conn, &frame, 5000));
    // Still two datagrams after traffic in both directions, and no second accepted connection
    // within 50 ms.
    EXPECT_EQ(peer.Datagrams().size(), 2u);
    int second = -1;
    EXPECT_FALSE(peer.WaitAccepted(1, &second, 50));
}

TEST_F(HandshakeTest, ControllerOpensTheConnection) {
    Start(11);
    RawPeer peer(Ip(2), kPort);
    ConnectResult c = peer.Connect(Sys());
    ASSERT_GE(c.id, 0);
    // The mirror answer reports the peer's own address at kPort.
    EXPECT_EQ(c.mirrored, (Endpoint{Ip(2), kPort}));
    ASSERT_EQ(c.helloAcks.size(), 1u);
    EXPECT_EQ(c.helloAcks[0], rawpeer::HelloAckBytes(COMM_OK));
    // Keyed by the announced identity, so the peer is named by its listening port.
    ASSERT_TRUE(WaitUntil([&] { return GetConnectState(Ip(2).c_str(), kPort); }, 5000));
    // The connection's real source port is not a key.
    EXPECT_FALSE(GetConnectState(Ip(2).c_str(), c.local.port));

    ASSERT_TRUE(peer.SendFrame(c.id, kBody));
    EXPECT_EQ(Fetch(Ip(2), kPort), kBody);
    ASSERT_EQ(TCPSend(Ip(2).c_str(), kPort, 5, "frame"), COMM_OK);
    Bytes frame;
    ASSERT_TRUE(peer.WaitFrame(c.id, &frame, 5000));
    EXPECT_EQ(frame, rawpeer::DataFrame(kBody));
    int accepted = -1;
    // The system sends over the peer's connection and opens none of its own.
    EXPECT_FALSE(peer.WaitAccepted(0, &accepted, 50));
}

TEST_F(HandshakeTest, ConnectionWithoutHelloIsKeyedByItsSource) {
    Start(12);
    RawPeer peer(Ip(2), kPort);
    ConnectOptions plain;
    plain.askMirror = false;
    plain.sendHello = false;
    ConnectResult c = peer.Connect(Sys(), plain);
    ASSERT_GE(c.id, 0);
    // With no HELLO the connection is keyed by its real source port, and its frames are fetched
    // under that port.
    ASSERT_TRUE(WaitUntil([&] { return GetConnectState(Ip(2).c_str(), c.local.port); }, 5000));
    EXPECT_FALSE(GetConnectState(Ip(2).c_str(), kPort));
    ASSERT_TRUE(peer.SendFrame(c.id, kBody));
    EXPECT_EQ(Fetch(Ip(2), c.local.port), kBody);
    EXPECT_EQ(Count(Stop(), "the client have not send \"hello\" yet"), 1u);
}

TEST_F(HandshakeTest, SecondHelloReplacesTheAnnouncedIdentity) {
    Start(13);
    RawPeer peer(Ip(2), kPort);
    ConnectOptions twice;
    // Two HELLOs on one connection, each acknowledged; the second moves the key from port 20000 to
    // kPort.
    twice.netIds = {Endpoint{Ip(2), 20000}, Endpoint{Ip(2), kPort}};
    ConnectResult c = peer.Connect(Sys(), twice);
    ASSERT_GE(c.id, 0);
    EXPECT_EQ(c.helloAcks.size(), 2u);
    ASSERT_TRUE(WaitUntil([&] { return GetConnectState(Ip(2).c_str(), kPort); }, 5000));
    EXPECT_FALSE(GetConnectState(Ip(2).c_str(), 20000));
    // The log line names both identities and the connection's real source.
    const std::string line = "Updata Id, oldId=(" + Ip(2) + ", 20000), newId=(" + Ip(2) + ", 10001), IP=" + Ip(2) +
                             ", port=" + std::to_string(c.local.port);
    EXPECT_EQ(Count(Stop(), line), 1u);
}

TEST_F(HandshakeTest, HelloAnnouncingAnotherAddressIsNotAnswered) {
    Start(14);
    RawPeer peer(Ip(2), kPort);
    ConnectOptions foreign;
    // The HELLO announces Ip(3) while it comes from Ip(2). With requireHelloAck off, Connect goes
    // on without an answer, and waitMs bounds how long it listens for one.
    foreign.netIds = {Endpoint{Ip(3), kPort}};
    foreign.requireHelloAck = false;
    foreign.waitMs = 300;
    ConnectResult c = peer.Connect(Sys(), foreign);
    ASSERT_GE(c.id, 0);
    EXPECT_TRUE(c.helloAcks.empty());
    // Not recorded either: the connection is keyed by its own source, not by the other address.
    ASSERT_TRUE(WaitUntil([&] { return GetConnectState(Ip(2).c_str(), c.local.port); }, 5000));
    EXPECT_FALSE(GetConnectState(Ip(3).c_str(), kPort));
}

TEST_F(HandshakeTest, SecondConnectionWithTheSameIdentityReplacesTheFirst) {
    Start(15);
    RawPeer peer(Ip(2), kPort);
    ConnectResult first = peer.Connect(Sys());
    ASSERT_GE(first.id, 0);
    ASSERT_TRUE(WaitUntil([&] { return GetConnectState(Ip(2).c_str(), kPort); }, 5000));
    // The same identity again: the endpoint closes the first connection and sends over the second.
    ConnectResult second = peer.Connect(Sys());
    ASSERT_GE(second.id, 0);
    EXPECT_TRUE(peer.WaitClosed(first.id, 5000));
    ASSERT_EQ(TCPSend(Ip(2).c_str(), kPort, 5, "frame"), COMM_OK);
    Bytes frame;
    ASSERT_TRUE(peer.WaitFrame(second.id, &frame, 5000));
    EXPECT_EQ(frame, rawpeer::DataFrame(kBody));
}

TEST_F(HandshakeTest, UnansweredMirrorRequestFailsAfterItsWait) {
    Start(16);
    RawPeer peer(Ip(2), kPort);
    // The peer stays silent on GET MIRROR ID, so the set-up can only end when its wait runs out.
    peer.AnswerMirror(false);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(TCPSend(Ip(2).c_str(), kPort, 5, "frame"), COMM_ERR_CONNECT);
    // The lower bound shows that the send waited instead of failing at once; the upper one shows
    // that the wait ends.
    EXPECT_GE(MsSince(t0), 450);
    EXPECT_LT(MsSince(t0), 3000);
    std::vector<Datagram> d = peer.Datagrams();
    ASSERT_EQ(d.size(), 1u);  // no HELLO follows
    EXPECT_EQ(rawpeer::TypeOf(d[0].bytes), rawpeer::kGetMirrorId);
    EXPECT_FALSE(GetConnectState(Ip(2).c_str(), kPort));
    // The next send starts the set-up again.
    peer.AnswerMirror(true);
    // Succeeds, so the failed attempt left nothing behind that blocks a new set-up.
    EXPECT_EQ(TCPSend(Ip(2).c_str(), kPort, 5, "frame"), COMM_OK);
    const std::string text = Stop();
    // Exactly one timeout line, so the second attempt did not time out.
    EXPECT_EQ(Count(text, "Connect failed, wait get mirror id ack timeout, ip=" + Ip(2) + ", port=10001"), 1u);
}

TEST_F(HandshakeTest, RefusedHelloFailsTheSetUp) {
    Start(17);
    RawPeer peer(Ip(2), kPort);
    // The peer answers HELLO with result 5.
    peer.AnswerHello(true, 5);
    EXPECT_EQ(TCPSend(Ip(2).c_str(), kPort, 5, "frame"), COMM_ERR_CONNECT);
    int conn = -1;
    // The set-up stops before connecting, so the peer accepts nothing.
    EXPECT_FALSE(peer.WaitAccepted(0, &conn, 50));
    EXPECT_EQ(Count(Stop(), "recv hello ack result not COMM_OK, result=5, ip=" + Ip(2) + ", port=10001"), 1u);
}

TEST_F(HandshakeTest, FullTableRefusesNewConnectionsBothWays) {
    // A table that holds one connection.
    Start(18, CommTiming(), 1);
    RawPeer first(Ip(2), kPort);
    RawPeer second(Ip(3), kPort);
    ASSERT_EQ(TCPSend(Ip(2).c_str(), kPort, 5, "frame"), COMM_OK);
    // Refused before any handshake, so the second peer sees no datagram.
    EXPECT_EQ(TCPSend(Ip(3).c_str(), kPort, 5, "frame"), COMM_ERR_NO_IDLE);
    EXPECT_TRUE(second.Datagrams().empty());
    // An incoming connection is still accepted at the socket level and then closed, while the
    // first connection stays.
    ConnectResult c = second.Connect(Sys());
    ASSERT_GE(c.id, 0);
    EXPECT_TRUE(second.WaitClosed(c.id, 5000));
    EXPECT_TRUE(GetConnectState(Ip(2).c_str(), kPort));
}

// An acknowledgement counts only when it comes from the peer asked and holds its whole layout.
TEST_F(HandshakeTest, AcknowledgementsOnlyFromThePeerAskedAndOnlyWhole) {
    Start(19);
    RawPeer third(Ip(3), kPort);
    // Ten-byte replies for the rows whose acknowledgement lacks its body or its result.
    const Bytes shortMirrorAck = {0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
    const Bytes shortHelloAck = {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
    struct Row {
        const char* name;
        uint16_t awaited;  // the request answered by hand
        bool fromThird;
        std::function<Bytes(const Datagram&)> reply;
        uint16_t result;
    } rows[] = {
        {"mirror ack from the peer", rawpeer::kGetMirrorId, false,
         [](const Datagram& d) { return rawpeer::MirrorAckBytes(d.from); }, COMM_OK},
        {"mirror ack from a third address", rawpeer::kGetMirrorId, true,
         [](const Datagram& d) { return rawpeer::MirrorAckBytes(d.from); }, COMM_ERR_CONNECT},
        {"mirror ack without its body", rawpeer::kGetMirrorId, false, [&](const Datagram&) { return shortMirrorAck; },
         COMM_ERR_CONNECT},
        {"hello ack from the peer", rawpeer::kHello, false, [](const Datagram&) { return rawpeer::HelloAckBytes(0); },
         COMM_OK},
        {"hello ack from a third address", rawpeer::kHello, true,
         [](const Datagram&) { return rawpeer::HelloAckBytes(0); }, COMM_ERR_CONNECT},
        {"hello ack without its result", rawpeer::kHello, false, [&](const Datagram&) { return shortHelloAck; },
         COMM_ERR_CONNECT},
    };
    // Each row uses a fresh host from Ip(10) on, so an answer meant for one row cannot complete
    // another row's set-up.
    int host = 10;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string ip = Ip(host++);
        RawPeer peer(ip, kPort);
        // Only the awaited request is left to the test; the peer still answers the other step
        // itself.
        if (row.awaited == rawpeer::kGetMirrorId)
            peer.AnswerMirror(false);
        else
            peer.AnswerHello(false);
        std::future<uint16_t> sent = SendAsync(ip);
        Datagram request;
        // The request's source is where the system waits for the answer; the reply goes there
        // either from the peer or from the third address.
        ASSERT_TRUE(peer.WaitDatagram(row.awaited, 0, &request, 5000));
        (row.fromThird ? third : peer).SendUdp(request.from, row.reply(request));
        // The result of the send shows whether the reply was taken as the answer.
        EXPECT_EQ(sent.get(), row.result);
    }
}

TEST_F(HandshakeTest, LateMirrorAckDoesNotAnswerTheNextRequest) {
    Start(20);
    RawPeer peer(Ip(2), kPort);
    peer.AnswerMirror(false);
    // Mirror answers stay off, so this send fails, and so does the one below.
    EXPECT_EQ(TCPSend(Ip(2).c_str(), kPort, 5, "frame"), COMM_ERR_CONNECT);
    // The late answer, then a request of the peer's own: once that is answered, the late answer
    // has been taken in.
    peer.SendUdp(Sys(), rawpeer::MirrorAckBytes(Sys()));
    peer.SendUdp(Sys(), rawpeer::GetMirrorIdBytes());
    ASSERT_TRUE(peer.WaitDatagram(rawpeer::kGetMirrorIdAck, 0, nullptr, 5000));
    // Still refused, and no HELLO goes out anywhere: the late answer did not stand in for the
    // second request's answer.
    EXPECT_EQ(TCPSend(Ip(2).c_str(), kPort, 5, "frame"), COMM_ERR_CONNECT);
    for (const Datagram& d : peer.Datagrams())
        EXPECT_NE(rawpeer::TypeOf(d.bytes), rawpeer::kHello);
}

// Each datagram is followed by a GET MIRROR ID, whose answer shows that the receiver goes on.
TEST_F(HandshakeTest, MalformedDatagramsAreDroppedAndTheReceiverGoesOn) {
    Start(21);
    RawPeer peer(Ip(2), kPort);
    const Bytes mirror = rawpeer::GetMirrorIdBytes();
    const Bytes hello = rawpeer::HelloBytes(Endpoint{Ip(2), kPort});
    const Bytes mirrorAck = rawpeer::MirrorAckBytes(Sys());
    // Pads b with zero bytes and writes bodyLen into bytes 8 and 9, low byte first; padded(hello,
    // 16, 7) gives 16 bytes that declare a length of 7.
    auto padded = [](Bytes b, size_t size, uint16_t bodyLen) {
        b.resize(size, 0);
        b[8] = static_cast<uint8_t>(bodyLen);
        b[9] = static_cast<uint8_t>(bodyLen >> 8);
        return b;
    };
    Bytes wrongText = hello;
    // Changes byte 14, so that the HELLO no longer carries its expected text.
    wrongText[14] = 'X';
    Bytes unknownType = mirror;
    // Byte 0 set to 9 for the unknown-type row.
    unknownType[0] = 9;
    const std::string from = "ip=" + Ip(2) + ", port=10001";
    // A row with no answers must draw no reply, and a non-empty logLine must appear exactly once
    // in the log.
    struct Row {
        const char* name;
        Bytes bytes;
        std::vector<uint16_t> answers;
        std::string logLine;
    } rows[] = {
        {"nine bytes", Bytes(mirror.begin(), mirror.begin() + 9), {}, from + " currenlen=9"},
        {"mirror ack cut to 15 bytes", Bytes(mirrorAck.begin(), mirrorAck.begin() + 15), {}, from + " currenlen=15"},
        {"body shorter than its length", padded(hello, 16, 7), {}, from + " currenlen=16"},
        {"HELLO of 16 bytes with length 5", hello, {rawpeer::kHelloAck}, ""},
        {"HELLO of 10 bytes with length 0", padded(hello, 10, 0), {rawpeer::kHelloAck}, ""},
        {"HELLO with another text", wrongText, {}, "Recv not vaild hello msg, " + from},
        {"64 bytes", padded(mirror, 64, 54), {rawpeer::kGetMirrorIdAck}, ""},
        {"65 bytes", padded(mirror, 65, 55), {}, "UDP recv error socket="},
        {"DATA", rawpeer::DataFrame(Bytes{1, 2, 3}), {}, ""},
        {"HELLO ACK", rawpeer::HelloAckBytes(0), {}, ""},
        {"unknown type", unknownType, {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Replies are counted from here on, so earlier rows do not mix in.
        const size_t before = peer.Datagrams().size();
        peer.SendUdp(Sys(), row.bytes);
        // The GET MIRROR ID after each row is answered whenever the receiver still runs; the wait
        // below needs the row's answers plus that one.
        peer.SendUdp(Sys(), mirror);
        ASSERT_TRUE(WaitUntil([&] { return peer.Datagrams().size() >= before + row.answers.size() + 1; }, 5000));
        std::vector<Datagram> d = peer.Datagrams();
        std::vector<uint16_t> types;
        for (size_t i = before; i < d.size(); ++i)
            types.push_back(rawpeer::TypeOf(d[i].bytes));
        std::vector<uint16_t> expected = row.answers;
        expected.push_back(rawpeer::kGetMirrorIdAck);
        // Exact order: a dropped datagram adds nothing before the final mirror acknowledgement.
        EXPECT_EQ(types, expected);
        // The last answer mirrors the peer's own source, Ip(2) at kPort.
        EXPECT_EQ(d.back().bytes, rawpeer::MirrorAckBytes(Endpoint{Ip(2), kPort}));
    }
    const std::string text = Stop();
    for (const Row& row : rows) {
        // Rows without a log line are not checked in the log.
        if (!row.logLine.empty()) {
            EXPECT_EQ(Count(text, row.logLine), 1u) << row.logLine;
        }
    }
}

TEST_F(HandshakeTest, ConnectIsBounded) {
    CommTiming timing;
    timing.connectWaitMs = 300;
    // Only the TCP connect is left to hang, and 300 ms bounds it.
    timing.mirrorWaitMs = timing.helloWaitMs = 5000;  // answered at once; only the connect may hang
    Start(22, timing);
    // A peer that answers the handshake but whose listener queue is full: the connect hangs.
    RawPeer peer(Ip(2), kPort, 0);
    peer.Accepting(false);
    ConnectOptions plain;
    plain.askMirror = false;
    plain.sendHello = false;
    // This plain connection from the peer to its own listener, made with no handshake, is what
    // fills the queue.
    ASSERT_GE(peer.Connect(Endpoint{Ip(2), kPort}, plain).id, 0);

    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(TCPSend(Ip(2).c_str(), kPort, 5, "frame"), COMM_ERR_CONNECT);
    // At least about the 300 ms connect wait, and well under the 3 s bound.
    EXPECT_GE(MsSince(t0), 250);
    EXPECT_LT(MsSince(t0), 3000);
    // GET MIRROR ID and HELLO both went out, so only the connect failed.
    EXPECT_EQ(peer.Datagrams().size(), 2u);  // the handshake went through
    const std::string text = Stop();
    EXPECT_EQ(Count(text, "Failed to connect, errno=110. ip=" + Ip(2) + ", port=10001"), 1u) << text;
}

// A socket of the given type bound to (ip, port); port 0 lets the system choose, and *bound
// tells which.
int BoundSocket(const std::string& ip, uint16_t port, int type, uint16_t* bound = nullptr) {
    // Any failure records a test failure and returns -1. getsockname reads back the port actually
    // bound, which port 0 leaves to the system.
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = inet_addr(ip.c_str());
    sa.sin_port = htons(port);
    socklen_t len = sizeof sa;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        ADD_FAILURE() << "cannot bind " << ip;
        return -1;
    }
    if (bound)
        *bound = ntohs(sa.sin_port);
    return fd;
}

void SendUdp(int fd, const Bytes& msg, const Endpoint& to) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = inet_addr(to.ip.c_str());
    sa.sin_port = htons(to.port);
    // The result of the send is not checked; a lost datagram shows up as a missing answer.
    sendto(fd, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
}

// Sends msg and waits for an answer of the given type; the UDP receiver takes datagrams in
// order, so everything sent to it before has been dealt with by then.
bool Exchange(int fd, const Bytes& msg, const Endpoint& to, uint16_t answerType) {
    SendUdp(fd, msg, to);
    const auto t0 = std::chrono::steady_clock::now();
    // Polls in 100 ms steps for up to 5 s, and datagrams of other types are read and dropped.
    // Replies over 64 bytes are cut short, and those under two bytes are skipped before the type
    // is read.
    while (MsSince(t0) < 5000) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) != 1)
            continue;
        uint8_t buf[64];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n >= 2 && rawpeer::TypeOf(Bytes(buf, buf + n)) == answerType)
            return true;
    }
    return false;
}

// A connection announced by a HELLO waits in a bounded map: once as many other senders have
// announced themselves as the map holds, it is keyed by its own source like an unannounced one.
TEST_F(HandshakeTest, FullHelloMapDropsTheOldestAnnouncement) {
    // With helloMaxEntries at 8, seven later HELLOs leave the first one among the eight held; an
    // eighth pushes it out, so the connection falls back to its source port.
    struct Row {
        size_t others;  // HELLOs from other senders between the HELLO and its connection
        bool keptAnnounced;
    } rows[] = {{7, true}, {8, false}};
    CommTiming timing;
    timing.helloMaxEntries = 8;
    Start(24, timing);
    int host = 2;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.others);
        const std::string ip = Ip(host++);
        uint16_t port = 0;
        // The TCP socket is bound first to learn its port, and the UDP socket takes the same port,
        // so the HELLO comes from exactly the source the connection will have.
        const int tcp = BoundSocket(ip, 0, SOCK_STREAM, &port);
        const int udp = BoundSocket(ip, port, SOCK_DGRAM);
        ASSERT_TRUE(Exchange(udp, rawpeer::HelloBytes(Endpoint{ip, kPort}), Sys(), rawpeer::kHelloAck));
        // Each of the other HELLOs comes from a new port and announces port 20000.
        close(udp);
        for (size_t i = 0; i < row.others; ++i) {
            const int other = BoundSocket(ip, 0, SOCK_DGRAM);
            ASSERT_TRUE(Exchange(other, rawpeer::HelloBytes(Endpoint{ip, 20000}), Sys(), rawpeer::kHelloAck));
            close(other);
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = inet_addr(m_sys.c_str());
        to.sin_port = htons(kPort);
        ASSERT_EQ(connect(tcp, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        // If the announcement is kept, the key is the announced kPort; if it is dropped, the key
        // is the real source port.
        const uint16_t keyPort = row.keptAnnounced ? kPort : port;
        EXPECT_TRUE(WaitUntil([&] { return GetConnectState(ip.c_str(), keyPort); }, 5000));
        EXPECT_FALSE(GetConnectState(ip.c_str(), row.keptAnnounced ? port : kPort));
        close(tcp);
    }
}

// HELLO and GET MIRROR ID datagrams from many ports and connections opened and dropped without a
// HELLO leave the endpoint serving controllers that connect, and controllers it connects to.
TEST_F(HandshakeTest, FloodOfDatagramsAndBareConnectionsLeavesPeersServed) {
    CommTiming timing;
    timing.helloMaxEntries = 16;
    Start(25, timing);
#ifdef __SANITIZE_THREAD__
    constexpr int kDatagrams = 400;
    constexpr int kConnections = 40;
#else
    constexpr int kDatagrams = 2000;
    constexpr int kConnections = 200;
#endif
    const std::string flooder = Ip(3);
    // One fixed socket serves as the barrier after each batch.
    const int control = BoundSocket(flooder, 0, SOCK_DGRAM);
    for (int i = 0; i < kDatagrams;) {
        // Batches of 50 datagrams, each from a new port: even i sends a HELLO announcing that
        // port, odd i a GET MIRROR ID.
        for (int batch = 0; batch < 50 && i < kDatagrams; ++batch, ++i) {
            uint16_t port = 0;
            const int fd = BoundSocket(flooder, 0, SOCK_DGRAM, &port);
            SendUdp(fd, i % 2 ? rawpeer::GetMirrorIdBytes() : rawpeer::HelloBytes(Endpoint{flooder, port}), Sys());
            close(fd);
        }
        // The receiver takes datagrams in order, so this answer means that the batch was handled
        // before the next one begins.
        ASSERT_TRUE(Exchange(control, rawpeer::GetMirrorIdBytes(), Sys(), rawpeer::kGetMirrorIdAck));
    }
    close(control);
    std::vector<uint16_t> bare;
    for (int i = 0; i < kConnections; ++i) {
        uint16_t port = 0;
        const int fd = BoundSocket(Ip(4), 0, SOCK_STREAM, &port);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = inet_addr(m_sys.c_str());
        to.sin_port = htons(kPort);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        // Taken in (or refused while the table is full) before the next one comes: the listener's
        // short queue would make the next connect wait a second for its retry.
        EXPECT_TRUE(WaitUntil(
            [&] {
                pollfd closed{fd, POLLIN, 0};
                return GetConnectState(Ip(4).c_str(), port) || poll(&closed, 1, 0) == 1;
            },
            5000));
        // Closed with a reset, so that the endpoint sees each connection end.
        nettest::CloseWithReset(fd);
        bare.push_back(port);
    }
    // Every bare connection must leave the table.
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (uint16_t port : bare)
                if (GetConnectState(Ip(4).c_str(), port))
                    return false;
            return true;
        },
        5000));

    // Afterwards the endpoint still accepts a controller that connects and sends to it.
    RawPeer connecting(Ip(2), kPort);
    ConnectResult c = connecting.Connect(Sys());
    ASSERT_GE(c.id, 0);
    ASSERT_TRUE(WaitUntil([&] { return GetConnectState(Ip(2).c_str(), kPort); }, 5000));
    ASSERT_TRUE(connecting.SendFrame(c.id, kBody));
    EXPECT_EQ(Fetch(Ip(2), kPort), kBody);

    // It also still sets up a connection that it opens itself.
    RawPeer connected(Ip(5), kPort);
    ASSERT_EQ(TCPSend(Ip(5).c_str(), kPort, 5, "frame"), COMM_OK);
    int conn = -1;
    ASSERT_TRUE(connected.WaitAccepted(0, &conn, 5000));
    Bytes frame;
    ASSERT_TRUE(connected.WaitFrame(conn, &frame, 5000));
    EXPECT_EQ(frame, rawpeer::DataFrame(kBody));
}

// An empty handler: the signal ends no thread, and because sa_flags stays 0, without SA_RESTART, a
// blocking call it lands in returns with EINTR.
void Interrupted(int) {}

TEST_F(HandshakeTest, TransientErrorsDoNotEndTheListenerOrTheReceiver) {
    Start(23);
    RawPeer peer(Ip(2), kPort);

    // Every other thread is interrupted in whatever call it waits in.
    struct sigaction sa {};
    sa.sa_handler = Interrupted;
    sigaction(SIGUSR1, &sa, nullptr);
    // The test's own thread is skipped; three rounds 10 ms apart give each thread several chances
    // to be caught while it is blocked.
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    for (int round = 0; round < 3; ++round) {
        if (DIR* d = opendir("/proc/self/task")) {
            while (dirent* e = readdir(d)) {
                pid_t tid = static_cast<pid_t>(std::atoi(e->d_name));
                if (tid > 0 && tid != self)
                    syscall(SYS_tgkill, getpid(), tid, SIGUSR1);
            }
            closedir(d);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // The descriptors run out while a connection waits in the listener's queue.
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr(Ip(3).c_str());
    ASSERT_EQ(bind(client, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    socklen_t len = sizeof local;
    getsockname(client, reinterpret_cast<sockaddr*>(&local), &len);
    rlimit old{};
    getrlimit(RLIMIT_NOFILE, &old);
    // dup returns the lowest free descriptor; closing it and capping the limit at that number
    // leaves no descriptor for accept to create.
    int lowestFree = dup(0);
    close(lowestFree);
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort);
    to.sin_addr.s_addr = inet_addr(m_sys.c_str());
    // The kernel completes the connect without the endpoint's accept; for 150 ms the listener
    // cannot accept it under the cap, and it takes the connection once the limit is restored.
    int connected = connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    setrlimit(RLIMIT_NOFILE, &old);
    ASSERT_EQ(connected, 0);
    // Accepted after the limit came back, and keyed by its own source port.
    EXPECT_TRUE(WaitUntil([&] { return GetConnectState(Ip(3).c_str(), ntohs(local.sin_port)); }, 5000));

    // Both threads still serve.
    ConnectResult c = peer.Connect(Sys());
    ASSERT_GE(c.id, 0);
    ASSERT_TRUE(WaitUntil([&] { return GetConnectState(Ip(2).c_str(), kPort); }, 5000));
    ASSERT_TRUE(peer.SendFrame(c.id, kBody));
    EXPECT_EQ(Fetch(Ip(2), kPort), kBody);
    close(client);
    const std::string text = Stop();
    EXPECT_EQ(Count(text, "accept failed"), 1u);  // only at the stop
    // Each watch thread logs its exit once, at the stop.
    EXPECT_EQ(Count(text, "TCPWatch thread exist"), 1u);
    EXPECT_EQ(Count(text, "UDPWatch thread exit"), 1u);
}

}  // namespace

// Once shutdown has begun, no set-up waits any more: neither the one waiting for a handshake
// answer, in either exchange, nor those queued for their turn, nor any later one; connections
// that exist carry on.
TEST_F(HandshakeTest, BeginExitEndsEverySetUpThatWaits) {
    struct Case {
        const char* stuckIn;
        bool answerMirror;
        uint16_t awaited;  // the datagram that shows the set-up waiting
    };
    // One case blocks the set-up while it waits for the answer to GET MIRROR ID; the other answers
    // the mirror request and blocks it on HELLO.
    const Case cases[] = {{"mirror wait", false, rawpeer::kGetMirrorId}, {"hello wait", true, rawpeer::kHello}};
    // Each case gets its own network and a fresh start; the Stop at the end of a case lets the
    // next Start run.
    int net = 26;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stuckIn);
        CommTiming timing;
        timing.mirrorWaitMs = timing.helloWaitMs = 30000;  // only the exit can end them in time
        Start(net++, timing);
        RawPeer connected(Ip(2), kPort);
        // A connection made before the exit, to check that it carries on.
        ASSERT_EQ(TCPSend(Ip(2).c_str(), kPort, 5, "frame"), COMM_OK);
        RawPeer silent(Ip(3), kPort);
        silent.AnswerMirror(c.answerMirror);
        silent.AnswerHello(false);
        RawPeer queued(Ip(4), kPort);

        std::vector<std::future<uint16_t>> sends;
        sends.push_back(SendAsync(Ip(3)));
        ASSERT_TRUE(silent.WaitDatagram(c.awaited, 0, nullptr, 5000));
        // Three sends to Ip(4) that wait behind the blocked one.
        for (int i = 0; i < 3; ++i)
            sends.push_back(SendAsync(Ip(4)));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let them queue for the turn

        TCPBeginExit();
        for (auto& send : sends) {
            // Each waiting send must return within 10 s, far below the 30 s waits, and it must
            // fail.
            ASSERT_EQ(send.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            EXPECT_EQ(send.get(), COMM_ERR_CONNECT);
        }
        // The queued sends ended without a single datagram, and a new send after the exit fails
        // the same way.
        EXPECT_TRUE(queued.Datagrams().empty());
        EXPECT_EQ(TCPSend(Ip(4).c_str(), kPort, 5, "frame"), COMM_ERR_CONNECT);
        EXPECT_TRUE(queued.Datagrams().empty());
        // The connection made before the exit still carries frames.
        EXPECT_EQ(TCPSend(Ip(2).c_str(), kPort, 5, "frame"), COMM_OK);
        const std::string text = Stop();
        // No timeout line appears: the exit ended the waits, not their time limits.
        EXPECT_EQ(Count(text, "timeout"), 0u) << text;
    }
}
