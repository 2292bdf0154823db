/*
 * Tests CConnElem alone: how ParseRecvData cuts a byte stream into frames across reads, keeps a
 * partial header or body, and drops overlong frames and frames that do not fit the queue. It also
 * covers what Reset does to the check value, the socket and queued data, the idle limit against a
 * fake clock, and Send's bytes on the wire and its reset reporting. Bytes are handed in as if a
 * socket read had filled the element's receive buffer. Frames are taken out of its receive queue
 * with zero-timeout reads.
 */
#include "net/ConnElem.h"

#include <poll.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/net/NetTestUtil.h"

using nettest::Concat;
using nettest::DataFrame;

namespace {

using Bytes = std::vector<uint8_t>;

// Hands bytes to the element as one finished read.
void Feed(CConnElem& elem, const uint8_t* data, size_t n) {
    // Copies into the element's own receive buffer before ParseRecvData, as a completed read would
    // leave it.
    std::memcpy(elem.GetRecvBuffer(), data, n);
    elem.ParseRecvData(static_cast<uint32_t>(n));
}

void Feed(CConnElem& elem, const Bytes& data) {
    Feed(elem, data.data(), data.size());
}

std::vector<Bytes> Drain(CConnElem& elem) {
    std::vector<Bytes> frames;
    uint8_t buf[COMM_MAX_MSG_LEN];
    // Reads until the ring is empty. Every read must succeed, because only whole frames are
    // queued.
    while (!elem.GetRecvQueue()->GetRing()->IsEmpty()) {
        uint32_t len = sizeof buf;
        EXPECT_EQ(elem.GetRecvQueue()->ReadMessage(buf, &len, 0), COMM_OK);
        frames.emplace_back(buf, buf + len);
    }
    return frames;
}

}  // namespace

// Every cut of a stream of three frames into two reads yields the three frames, whole and in order.
TEST(CConnElemParse, EverySplitOfTwoReads) {
    // An empty body, a small one and the largest one, so the cuts fall inside each header and each
    // body.
    const std::vector<Bytes> frames = {DataFrame(0, 1), DataFrame(15, 2), DataFrame(COMM_MAX_BODY_LEN, 3)};
    const Bytes stream = Concat(frames);
    CConnElem elem;
    // Cuts run from 0 to the whole stream, including an empty first or second read. The same
    // element is reused, so leftover partial bytes or frames would show up in the next cut.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        Feed(elem, stream.data(), cut);
        Feed(elem, stream.data() + cut, stream.size() - cut);
        ASSERT_EQ(elem.GetPartialLen(), 0u) << "cut " << cut;
        ASSERT_EQ(Drain(elem), frames) << "cut " << cut;
    }
}

TEST(CConnElemParse, ReadsOfOneStream) {
    struct Case {
        const char* what;
        std::vector<Bytes> frames;
        std::vector<size_t> reads;            // lengths of the successive reads of the stream
        std::vector<uint32_t> partialAfter;   // partial length after each read
        std::vector<size_t> queuedAfter;      // frames queued after each read
    };
    // A 10-byte header plus a 15-byte body makes 25 bytes.
    const Bytes f25 = DataFrame(15, 5);
    // Worked cases. Three frames are 15 + 10 + 310 = 335 bytes. Reads of 4 and 3 bytes leave a
    // partial header of 7 until 18 more complete 25 bytes. Two 25-byte frames read as 30 + 20
    // queue one frame and keep 5 bytes. 110 bytes read as 12, 50 and 48 keep 12, then 62.
    const Case cases[] = {
        {"three frames in one read", {DataFrame(5), DataFrame(0), DataFrame(300)}, {335}, {0}, {3}},
        {"header split 4, 3, rest", {f25}, {4, 3, 18}, {4, 7, 0}, {0, 0, 1}},
        {"tail under a header kept", {f25, f25}, {30, 20}, {5, 0}, {1, 2}},
        {"empty frame at the end of a read", {f25, DataFrame(0)}, {35}, {0}, {2}},
        {"body split over three reads", {DataFrame(100)}, {12, 50, 48}, {12, 62, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CConnElem elem;
        const Bytes stream = Concat(c.frames);
        size_t at = 0;
        size_t queued = 0;
        std::vector<Bytes> got;
        for (size_t i = 0; i < c.reads.size(); ++i) {
            Feed(elem, stream.data() + at, c.reads[i]);
            at += c.reads[i];
            EXPECT_EQ(elem.GetPartialLen(), c.partialAfter[i]) << "read " << i;
            for (Bytes& f : Drain(elem))
                got.push_back(std::move(f));
            queued = got.size();
            EXPECT_EQ(queued, c.queuedAfter[i]) << "read " << i;
        }
        EXPECT_EQ(got, c.frames);
    }
}

// A header announcing more than 20480 body bytes ends the read; the next read starts afresh.
TEST(CConnElemParse, OverlongFrameDropsTheRestOfTheRead) {
    const Bytes good = DataFrame(20, 1);
    // The 10-byte header alone, with bytes 8 and 9 then set to the body length, low byte first:
    // 0x01 + 0x50 × 256 = 20481.
    Bytes overlong = DataFrame(0);
    overlong[8] = 0x01;  // 20481 body bytes
    overlong[9] = 0x50;
    // The element is not attached, so its peer info is the unattached placeholder also seen after
    // Reset. max and current include the 10-byte header.
    const std::string start =
        "[WARN] recv msg error, msglen too long, max=20490, current=20491, "
        "PeerInfo:ip=255.255.255.255, Port=65535, socket=-1, ";
    struct Case {
        const char* what;
        std::vector<Bytes> reads;
        size_t queued;
        std::string line;
    };
    const Case cases[] = {
        {"in a read", {Concat({good, overlong, good})}, 1,
         start + "recv msg len=70, buffinfo=4 0 ff ff ff ff ff ff 1 50 "},
        {"completing a partial header",
         {Bytes(overlong.begin(), overlong.begin() + 4), Concat({Bytes(overlong.begin() + 4, overlong.end()), good})},
         0, start + "m_usPartialMsgLen=4, partial buffinfo=4 0 ff ff ff ff ff ff 1 50 , "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nettest::LogCapture log;
        CConnElem elem;
        for (const Bytes& read : c.reads)
            Feed(elem, read);
        // The partial buffer is emptied, and the next read is parsed from its first byte.
        EXPECT_EQ(elem.GetPartialLen(), 0u);
        EXPECT_EQ(Drain(elem).size(), c.queued);
        Feed(elem, good);
        EXPECT_EQ(Drain(elem), std::vector<Bytes>{good});
        EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line});
    }

    std::string hex;
    // Each byte is written as lower-case hex without a leading zero, followed by a space.
    BuffToHexStr(overlong.data(), 10, hex);
    EXPECT_EQ(hex, "4 0 ff ff ff ff ff ff 1 50 ");
}

// A full queue drops the frame that does not fit and goes on with the next of the same read.
TEST(CConnElemParse, FullQueueDropsOnlyWhatDoesNotFit) {
    CConnElem elem;
    const Bytes maxFrame = DataFrame(COMM_MAX_BODY_LEN, 7);
    const Bytes fiveMax = Concat({maxFrame, maxFrame, maxFrame, maxFrame, maxFrame});
    // 40 reads of five largest frames make 200 frames, which leave the ring with exactly zero free
    // bytes.
    for (int i = 0; i < 40; ++i)
        Feed(elem, fiveMax);
    CRingBuffer* ring = elem.GetRecvQueue()->GetRing();
    ASSERT_EQ(ring->GetFreeSize(), 0u);

    const Bytes small = DataFrame(0, 1);
    {
        nettest::LogCapture log;
        Feed(elem, small);  // dropped
        // The dropped frame is logged at DEBU and nothing is queued.
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"[DEBU] PutMessage failed, errno=1"});
    }
    uint8_t buf[COMM_MAX_MSG_LEN];
    uint32_t len = sizeof buf;
    ASSERT_EQ(elem.GetRecvQueue()->ReadMessage(buf, &len, 0), COMM_OK);
    // Reading one largest frame frees exactly one largest frame's worth of space.
    ASSERT_EQ(ring->GetFreeSize(), COMM_MAX_MSG_LEN);

    const Bytes last = DataFrame(COMM_MAX_BODY_LEN, 9);
    Feed(elem, Concat({small, last, DataFrame(1, 2)}));  // small fits, last does not, the 11 bytes do
    const std::vector<Bytes> frames = Drain(elem);
    // 199 of the first 200 frames remain, plus small and the 11-byte frame: 201 in all. The
    // largest frame between them was dropped.
    ASSERT_EQ(frames.size(), 201u);
    EXPECT_EQ(frames[198], maxFrame);
    EXPECT_EQ(frames[199], small);
    EXPECT_EQ(frames[200], DataFrame(1, 2));
}

TEST(CConnElem, CheckByteWrapsAndResetFreesTheKey) {
    CConnElem elem;
    // A fresh element passes the check for value 0.
    EXPECT_TRUE(elem.CheckElem(0));
    elem.Reset();  // already free: no new generation
    EXPECT_TRUE(elem.CheckElem(0));
    // 256 attach-and-reset cycles. Each Reset of an attached element moves the check value on by
    // one, so after 256 it is back at 0.
    for (int i = 0; i < 256; ++i) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        elem.Attach(nettest::Ip("10.1.2.3"), 8000, pair[0]);
        EXPECT_TRUE(elem.IsConnected());
        elem.Reset();
        close(pair[1]);
        if (i == 0) {
            // After one cycle the element matches 1 and no longer matches 0.
            EXPECT_FALSE(elem.CheckElem(0));
            EXPECT_TRUE(elem.CheckElem(1));
        }
    }
    EXPECT_TRUE(elem.CheckElem(0));
    EXPECT_FALSE(elem.IsConnected());
    EXPECT_EQ(elem.GetSocket(), CConnElem::kNoSocket);
    // Reset returns the address and socket to the unattached placeholders.
    EXPECT_EQ(elem.GetDesInfo(), "ip=255.255.255.255, Port=65535, socket=-1");
}

TEST(CConnElem, ResetDiscardsQueuedFrames) {
    CConnElem elem;
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    elem.Attach(nettest::Ip("10.0.0.1"), 7000, pair[0]);
    Feed(elem, Concat({DataFrame(3), DataFrame(4), DataFrame(1)}));  // two frames and a partial one
    elem.Reset();
    close(pair[1]);
    // Reset leaves no partial bytes and an empty queue.
    EXPECT_EQ(elem.GetPartialLen(), 0u);
    EXPECT_TRUE(Drain(elem).empty());
}

TEST(CConnElem, IdleLimitWithTheClock) {
    platform::FakeSecondsClock clock(1000);
    // An idle limit of 15 s against the fake clock, attached at second 1000.
    CConnElem elem(clock, 15);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    elem.Attach(nettest::Ip("10.0.0.1"), 7000, pair[0]);
    clock.Set(1014);
    EXPECT_FALSE(elem.IsDead());
    clock.Set(1015);
    // 1015 − 1000 = 15: the element is dead once idleness reaches the limit, not only when it goes
    // past it.
    EXPECT_TRUE(elem.IsDead());
    Feed(elem, DataFrame(0));  // data counts as life
    clock.Set(1029);
    // The frame at 1015 restarts the count, so 1029 is 14 s after it and 1030 is 15 s.
    EXPECT_FALSE(elem.IsDead());
    clock.Set(1030);
    EXPECT_TRUE(elem.IsDead());
    elem.Reset();
    close(pair[1]);
}

TEST(CConnElem, SendWritesOneDataFrame) {
    int local = -1;
    int remote = -1;
    ASSERT_TRUE(nettest::TcpPair("127.0.4.1", local, remote));
    CConnElem elem;
    const uint32_t ip = nettest::Ip("10.9.8.7");
    elem.Attach(ip, 6000, local);
    EXPECT_EQ(elem.GetDesInfo(), "ip=10.9.8.7, Port=6000, socket=" + std::to_string(local));

    const Bytes body = {'a', 'b', 'c'};
    // Sends to a key other than the attached one are refused with COMM_ERR_SEND, and the byte
    // comparison below shows they wrote nothing.
    EXPECT_EQ(elem.Send(ip, 6001, 3, body.data()), COMM_ERR_SEND);       // another key
    EXPECT_EQ(elem.Send(ip + 1, 6000, 3, body.data()), COMM_ERR_SEND);
    EXPECT_EQ(elem.Send(ip, 6000, 3, body.data()), COMM_OK);
    // A zero-length body with a null pointer still sends a header-only frame.
    EXPECT_EQ(elem.Send(ip, 6000, 0, nullptr), COMM_OK);
    // Each frame is a 10-byte header followed by the body; bytes 8 and 9 carry the body length, 3
    // and then 0.
    const Bytes expected = {4, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 'a', 'b', 'c',
                            4, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    Bytes got(expected.size());
    ASSERT_TRUE(nettest::ReadFull(remote, got.data(), got.size()));
    EXPECT_EQ(got, expected);

    // The peer resets the connection: the next send reports it.
    nettest::CloseWithReset(remote);
    // The reset reaches the sending side, and Send reports COMM_ERR_CONN_RESET.
    EXPECT_EQ(elem.Send(ip, 6000, 3, body.data()), COMM_ERR_CONN_RESET);
    elem.Reset();
    // After Reset the element has no key, so the same send is refused.
    EXPECT_EQ(elem.Send(ip, 6000, 3, body.data()), COMM_ERR_SEND);
}

// Linux reports a peer's reset to one call only; the sends after it must still answer 101.
TEST(CConnElem, SendsAfterAPeerResetAnswerConnectionReset) {
    struct Case {
        const char* what;
        bool readFirst;  // the receive side takes the reset, as a worker's read does
    };
    const Case cases[] = {
        {"reset taken by a read", true},
        {"reset taken by an earlier send", false},
    };
    const uint32_t ip = nettest::Ip("10.9.8.7");
    const Bytes body = {'a', 'b', 'c'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int local = -1;
        int remote = -1;
        ASSERT_TRUE(nettest::TcpPair("127.0.4.2", local, remote));
        CConnElem elem;
        elem.Attach(ip, 6000, local);
        nettest::CloseWithReset(remote);
        // poll waits up to 5 s for the reset to reach the local socket, so both branches start
        // from the same state.
        pollfd arrived{local, POLLIN, 0};
        ASSERT_EQ(poll(&arrived, 1, 5000), 1);
        if (c.readFirst) {
            uint8_t buf[16];
            // The receive takes the pending ECONNRESET, as a worker's read would.
            ASSERT_EQ(recv(local, buf, sizeof buf, MSG_DONTWAIT), -1);
            ASSERT_EQ(errno, ECONNRESET);
        } else {
            ASSERT_EQ(elem.Send(ip, 6000, 3, body.data()), COMM_ERR_CONN_RESET);
        }
        // This send comes after the reset was already reported once, by the read or by the earlier
        // send, and it must still return COMM_ERR_CONN_RESET.
        EXPECT_EQ(elem.Send(ip, 6000, 3, body.data()), COMM_ERR_CONN_RESET);
        elem.Reset();
    }
}
