// The messaging side: handshake and keying, link faults, uploads, the record and the anomalies.
#include <chrono>
#include <cstring>

#include "tests/ctrlsim/SimTestUtil.h"
#include "tests/support/frames/Uploads.h"

namespace {

using frames::Bytes;
using frames::Frame;
using frames::I32At;
using frames::Request;
using frames::U16At;
using namespace simtest;
using Clock = std::chrono::steady_clock;

// Fixture that passes file number 3 to OneController. Its tests get addresses 127.31.3.<position>,
// and each test starts with one controller that already holds a link to m_server.
class SimLinksTest : public OneController {
protected:
    SimLinksTest() : OneController(3) {}

    // Matches a substring against the text of every anomaly the controller has noted, in any
    // order. A check therefore holds however many other anomalies came before it.
    bool HasAnomaly(const std::string& part) {
        for (const ctrlsim::Anomaly& a : Ctl().Anomalies())
            if (a.what.find(part) != std::string::npos)
                return true;
        return false;
    }
};

// SetUp's connect did the whole handshake. The controller reported the peer's endpoint back, acked
// the single HELLO with 0, and keyed its only link by the address and port that ServerSide was
// built with, m_ip:20001.
TEST_F(SimLinksTest, HandshakeMirrorsTheSenderAndKeysTheLinkByTheHelloNetId) {
    const rawpeer::ConnectResult& r = m_server.LastConnect();
    EXPECT_EQ(r.mirrored, (rawpeer::Endpoint{m_ip, 20001}));  // the raw peer's UDP socket as seen
    ASSERT_EQ(r.helloAcks.size(), 1u);
    EXPECT_EQ(r.helloAcks[0], rawpeer::HelloAckBytes(0));
    EXPECT_EQ(Ctl().Links(), (std::vector<ctrlsim::Endpoint>{{m_ip, 20001}}));
    const ctrlsim::Counters c = Ctl().Count();
    EXPECT_EQ(c.mirrors, 1u);
    EXPECT_EQ(c.hellos, 1u);
    EXPECT_EQ(c.accepted, 1u);
    EXPECT_EQ(Ctl().AnomalyCount(), 0u);
}

// Connecting again from the same ServerSide presents the same key. The controller closes the
// earlier TCP link rather than keeping two, and the new link answers requests.
TEST_F(SimLinksTest, NewConnectionWithTheSameKeyReplacesTheOld) {
    const int old = m_server.Link();
    ASSERT_TRUE(m_server.Connect(Ctl()));
    EXPECT_TRUE(m_server.Peer().WaitClosed(old, 5000));
    ASSERT_TRUE(Ctl().WaitLinks(1, kWait));  // the old key goes a moment before the new comes
    EXPECT_EQ(Ctl().Links().size(), 1u);
    // Answers carry the request's code as a 16-bit value at byte 2, so reading 31 there shows the
    // request was served.
    EXPECT_EQ(U16At(m_server.Ask(Request(31, 16)), 2), 31);
}

// Other ports, 20002 and 20003, give keys distinct from m_server's. In Refuse mode the single ack
// carries the given value 9. In Ignore mode no ack arrives within the 300 ms wait, so Connect
// fails.
TEST_F(SimLinksTest, HelloRefusedOrIgnored) {
    Ctl().SetHello(ctrlsim::HelloMode::Refuse, 9);
    ServerSide other(m_ip, 20002);
    other.Connect(Ctl());
    ASSERT_EQ(other.LastConnect().helloAcks.size(), 1u);
    EXPECT_EQ(other.LastConnect().helloAcks[0], rawpeer::HelloAckBytes(9));

    Ctl().SetHello(ctrlsim::HelloMode::Ignore);
    rawpeer::ConnectOptions options;
    options.waitMs = 300;
    ServerSide third(m_ip, 20003);
    EXPECT_FALSE(third.Connect(Ctl(), options));
    EXPECT_TRUE(third.LastConnect().helloAcks.empty());
}

// With neither the mirror query nor HELLO, the controller has only the TCP connection itself. Its
// key is the connection's own local port, as the second link, and it notes an anomaly.
TEST_F(SimLinksTest, ConnectionWithoutHelloIsKeyedByItsOwnAddressAndNoted) {
    rawpeer::ConnectOptions options;
    options.askMirror = false;
    options.sendHello = false;
    ServerSide other(m_ip, 20002);
    ASSERT_TRUE(other.Connect(Ctl(), options));
    ASSERT_TRUE(Ctl().WaitLinks(2, kWait));
    EXPECT_EQ(Ctl().Links()[1].port, other.LastConnect().local.port);
    EXPECT_TRUE(HasAnomaly("without a HELLO"));
}

// DropLinks returns how many links it closed. While stopped, a connect fails within 300 ms.
// Restart reopens the controller, and a fresh Connect is served normally.
TEST_F(SimLinksTest, DropStopAndRestart) {
    EXPECT_EQ(Ctl().DropLinks(), 1u);
    EXPECT_TRUE(m_server.Peer().WaitClosed(m_server.Link(), 5000));
    EXPECT_TRUE(Ctl().Links().empty());

    Ctl().Stop();
    EXPECT_FALSE(Ctl().Running());
    rawpeer::ConnectOptions options;
    options.waitMs = 300;
    EXPECT_FALSE(m_server.Connect(Ctl(), options));

    std::string error;
    ASSERT_TRUE(Ctl().Restart(&error)) << error;
    ASSERT_TRUE(m_server.Connect(Ctl()));
    EXPECT_EQ(U16At(m_server.Ask(Request(31, 16)), 2), 31);
}

// Request 34 gets no answer, so the next frame read belongs to 31.
TEST_F(SimLinksTest, UnansweredShortAndDelayedAnswers) {
    Ctl().SetUnanswered(34);
    ASSERT_TRUE(m_server.Send(Request(34, 16)));
    EXPECT_EQ(U16At(m_server.Ask(Request(31, 16)), 2), 31);  // nothing came for 34

    // The short answer is cut to 100 bytes, and its length field at byte 4 also says 100, so the
    // frame stays self-consistent.
    Ctl().SetShortAnswer(33, 100);
    const Bytes cut = m_server.Ask(Request(33, 20, {1}));
    ASSERT_EQ(cut.size(), 100u);
    EXPECT_EQ(U16At(cut, 4), 100);

    Ctl().ClearFaults();
    Ctl().SetAnswerDelay(std::chrono::milliseconds(300));
    const auto t0 = Clock::now();
    ASSERT_TRUE(m_server.Send(Request(31, 16)));
    // This waits until the controller has received the second 31 before the delay is cleared, so
    // that request is surely taken with the 300 ms delay.
    ASSERT_TRUE(Ctl().WaitRequests(31, 2, kWait));  // the first was asked above
    Ctl().SetAnswerDelay(std::chrono::milliseconds(0));
    ASSERT_TRUE(m_server.Send(Request(34, 16)));
    EXPECT_EQ(U16At(m_server.Next(), 2), 31);  // order kept although the second had no delay
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(300));
    EXPECT_EQ(U16At(m_server.Next(), 2), 34);
}

// With the reset after 2 requests, the first, 31, is answered. The second, 34, is counted by the
// controller but closes the link instead of being answered.
TEST_F(SimLinksTest, LinkResetAfterRequests) {
    Ctl().ResetLinkAfter(2);
    EXPECT_EQ(U16At(m_server.Ask(Request(31, 16)), 2), 31);
    ASSERT_TRUE(m_server.Send(Request(34, 16)));
    EXPECT_TRUE(m_server.Peer().WaitClosed(m_server.Link(), 5000));
    EXPECT_EQ(Ctl().Requests(34), 1u);
    // Once only: the next link is served.
    ASSERT_TRUE(m_server.Connect(Ctl()));
    EXPECT_EQ(U16At(m_server.Ask(Request(34, 16)), 2), 34);
}

// The alarm frame has a 20-byte header, a 32-bit count at 16, then 68-byte entries of a 32-bit
// number and 64 text bytes. Two entries give 20 + 136 = 156 bytes. The upload returns how many
// links it was sent on, here 1.
TEST_F(SimLinksTest, UploadsOnDemand) {
    ASSERT_EQ(Ctl().UploadAlarms({{101, "spindle"}, {202, std::string(70, 'x')}}), 1u);
    Bytes f = m_server.Next();
    ASSERT_EQ(f.size(), 20u + 2 * 68);
    EXPECT_EQ(U16At(f, 2), 1026);
    EXPECT_EQ(I32At(f, 16), 2);
    EXPECT_EQ(I32At(f, 20 + 68), 202);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[24]), 7), "spindle");
    // The second text is 70 characters, so the last of its 64 bytes, offset 24 + 68 + 63 = 155,
    // still holds 'x' and no terminator.
    EXPECT_EQ(f[24 + 68 + 63], 'x');  // the text fills its 64 bytes

    // The tool-change event is compared byte for byte with the frame that frames::EventText
    // builds.
    ASSERT_EQ(Ctl().UploadEvent(0, ctrlsim::kEvToolChange, ctrlsim::ToolChangePayload(2)), 1u);
    f = m_server.Next();
    EXPECT_EQ(f, frames::EventText(ctrlsim::kEvToolChange, "(#70200=1)").bytes());
    // The parameter number sits at 20 and its eight bytes at 28 through 35, so the first and last
    // of them are checked.
    Ctl().UploadEvent(0, ctrlsim::kEvParameter, ctrlsim::ParameterPayload(5, {1, 2, 3, 4, 5, 6, 7, 8}));
    f = m_server.Next();
    EXPECT_EQ(I32At(f, 20), 5);
    EXPECT_EQ(f[28], 1);
    EXPECT_EQ(f[35], 8);
    Ctl().UploadEvent(0, ctrlsim::kEvToolParameter, ctrlsim::ToolParameterPayload(3, 110, {9, 0, 0, 0, 0, 0, 0, 0}));
    f = m_server.Next();
    EXPECT_EQ(I32At(f, 20), 3);
    EXPECT_EQ(I32At(f, 24), 110);
    EXPECT_EQ(f[32], 9);

    // The expected sample frame numbers the two samples 0 and 1 in their order of upload.
    ASSERT_EQ(Ctl().UploadSamples(10, {{1, 0, 0, 0}, {101, 0, 8, 4}}, 5), 1u);
    f = m_server.Next();
    EXPECT_EQ(f, frames::SampleFrame(10, {{0, {1, 0, 0, 0}}, {1, {101, 0, 8, 4}}}, 5).bytes());

    ASSERT_EQ(Ctl().SendRaw(ctrlsim::OversizedHeader()), 1u);
    // Only 10 bytes, the size of the messaging header that Next strips, are pending on the link.
    EXPECT_TRUE(WaitFor([&] { return m_server.Peer().Pending(m_server.Link()) == 10; }));
}

// The keep-alive is sent between the two requests. The record still holds just the two requests,
// in arrival order, with non-decreasing times.
TEST_F(SimLinksTest, RecordKeepsRequestsButNotKeepAlives) {
    const Bytes request = Request(2, 28, {2, 10, 5});
    m_server.Ask(request);
    ASSERT_TRUE(m_server.Send(frames::KeepAlive()));
    m_server.Ask(Request(31, 16));
    // The keep-alive was seen and counted, so its absence from the record is not a matter of
    // timing.
    EXPECT_TRUE(Ctl().WaitKeepAlives(1, kWait));
    const std::vector<ctrlsim::RecordedFrame> record = Ctl().Record();
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0].bytes, request);
    EXPECT_EQ(record[0].code, 2);
    EXPECT_EQ(record[1].code, 31);
    EXPECT_LE(record[0].timeNs, record[1].timeNs);
    EXPECT_EQ(Ctl().Record(31).size(), 1u);
    EXPECT_EQ(Ctl().Requests(2), 1u);
    // Clearing empties the record but leaves the per-code request counters untouched.
    Ctl().ClearRecord();
    EXPECT_TRUE(Ctl().Record().empty());
    EXPECT_EQ(Ctl().Requests(2), 1u);  // counting goes on
    EXPECT_EQ(Ctl().AnomalyCount(), 0u);
}

// One malformed message for the anomaly table, with a label that SCOPED_TRACE shows on failure.
struct AnomalyCase {
    const char* name;
    Bytes message;     // as it travels on the stream, messaging header included
    const char* what;  // part of the anomaly's text
};

// Wraps a bare frame in the messaging header so that SendRaw can put it on the stream as is.
Bytes Data(const Bytes& frame) { return rawpeer::DataFrame(frame); }

TEST_F(SimLinksTest, FramesThatNoLayoutAllowsAreNoted) {
    const std::vector<AnomalyCase> cases = {
        {"length field", Data(Frame(31, 16, 1).Len(20)), "length field 20"},
        {"request length", Data(Request(2, 24, {2, 0})), "request of 24 bytes"},
        {"reserved", Data(Frame(31, 16, 1).U8(9, 1)), "reserved"},
        {"unknown code", Data(Request(7, 16)), "unknown request code 7"},
        {"keep-alive", Data(Frame(5, 16, 4).Len(0)), "malformed keep-alive"},
        {"frame type", Data(Frame(31, 16, 3)), "frame of type 3"},
        {"short frame", Data(Bytes(8, 0)), "shorter than its header"},
        {"register count", Data(Request(2, 28, {2, 0, 0})), "count 0"},
        {"layout zero", Data(Frame(1005, 32, 1).U8(30, 1)), "keeps zero"},
        {"message type", rawpeer::HelloAckBytes(0), "message of type 1"},
    };
    // The running total of cases sent, so each wait expects exactly one more anomaly than before.
    uint64_t seen = 0;
    for (const AnomalyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_server.Peer().SendRaw(m_server.Link(), c.message));
        ASSERT_TRUE(Ctl().WaitAnomalies(++seen, kWait));
        // On a mismatch, the newest anomaly's full text is printed.
        EXPECT_NE(Ctl().Anomalies().back().what.find(c.what), std::string::npos) << Ctl().Anomalies().back().what;
    }
    // The stream stays in step: a well-formed request is still answered (after the answers to the
    // cases whose request could be read).
    ASSERT_TRUE(m_server.Send(Request(34, 16)));
    // Answers to the readable cases may still be queued. Frames are skipped until 34's answer, and
    // an empty frame means the stream lost its step.
    Bytes f;
    do {
        f = m_server.Next();
        ASSERT_FALSE(f.empty());
    } while (U16At(f, 2) != 34);
    // The well-formed request added no anomaly beyond one per case.
    EXPECT_EQ(Ctl().AnomalyCount(), seen);
}

// The header announces 20481 body bytes. The controller notes it, drops the rest of that read, and
// still answers the next request on the same link.
TEST_F(SimLinksTest, OversizedHeaderDropsTheRestOfTheRead) {
    ASSERT_TRUE(m_server.Peer().SendRaw(m_server.Link(), ctrlsim::OversizedHeader()));
    ASSERT_TRUE(Ctl().WaitAnomalies(1, kWait));
    EXPECT_TRUE(HasAnomaly("20481 body bytes"));
    EXPECT_EQ(U16At(m_server.Ask(Request(31, 16)), 2), 31);
}

}  // namespace
