// The concurrent client: its sequence ids, replies prepared in its input that it must take or
// refuse, and, with a scripted peer on a loopback socket, replies out of order reaching their own
// callers on two threads and a bad sequence id ending the client for every thread.
#include "rpc/OrvRpcService.h"
#include "tests/support/rpcloopback/LoopbackServer.h"
#include "tests/support/thriftwire/ThriftWire.h"

#include <thrift/TApplicationException.h>
#include <thrift/async/TConcurrentClientSyncInfo.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include <gtest/gtest.h>

#include <climits>
#include <exception>
#include <functional>
#include <set>
#include <string>
#include <thread>

using namespace OrvRpc;
using apache::thrift::TApplicationException;
using apache::thrift::async::TConcurrentClientSyncInfo;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::transport::TTransportException;
using thriftwire::Bytes;
using thriftwire::MemoryWire;
using thriftwire::ParseMessage;
using thriftwire::WireBuilder;

namespace {

constexpr uint8_t kCall = 1, kReply = 2, kException = 3, kOnewayCall = 4;
const char kDied[] = "this client died on another thread, and is now in an unusable state";

// Builds a whole message from a header with this name, type and sequence id, followed by the body
// bytes as given. The body must already end in its own stop byte.
Bytes Reply(const std::string& name, int32_t seqid, const Bytes& body, uint8_t type = kReply) {
    return WireBuilder().Message(name, type, seqid).Raw(body).bytes();
}

// A Connect result structure: field 0 of wire type 6 (i16) holding the value, then the stop byte.
Bytes I16Result(int16_t value) { return WireBuilder().Field(6, 0).I16(value).Stop().bytes(); }

// A structure result whose first field, `ret` in every result structure, holds the value.
Bytes RetResult(int32_t ret) { return WireBuilder().Field(12, 0).Field(8, 1).I32(ret).Stop().Stop().bytes(); }

// Passes only when the call throws a NOT_OPEN transport exception carrying exactly kDied. A call
// that returns records a failure. An exception of any other type leaves this function and fails
// the test.
void ExpectDied(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "the client still works";
    } catch (const TTransportException& e) {
        EXPECT_EQ(TTransportException::NOT_OPEN, e.getType());
        EXPECT_EQ(std::string(kDied), e.what());
    }
}

// A client over memory buffers, each call answered by a reply prepared once the call's id is known.
struct MemoryClient {
    // The call is sent first because its sequence id is only known afterwards; the reply is then
    // fed with that id and received. Passing another type or name produces a reply the client must
    // refuse.
    int16_t ConnectAnswered(const Bytes& body, uint8_t type = kReply, const std::string& name = "Connect") {
        const int32_t seqid = client.send_Connect("10.0.0.1", 10001, "a");
        wire.Feed(Reply(name, seqid, body, type));
        return client.recv_Connect(seqid);
    }

    MemoryWire wire;
    // Members are built in declaration order, so wire exists before its buffers are handed to the
    // client. Each MemoryClient has its own sync info.
    OrvRpcServiceConcurrentClient client{wire.In(), wire.Out(), std::make_shared<TConcurrentClientSyncInfo>()};
};

// Runs a call on a thread of its own and keeps what it threw.
class CallThread {
public:
    // The thread starts running the call inside the constructor. m_thrown is declared before
    // m_thread, so it is initialised before the thread can write to it. Finish must run before
    // destruction, because a joinable std::thread ends the program in its destructor.
    explicit CallThread(std::function<void()> call)
        : m_thread([this, call = std::move(call)] {
              try {
                  call();
              } catch (...) {
                  m_thrown = std::current_exception();
              }
          }) {}
    // Joins the thread; rethrows what the call threw.
    void Finish() {
        m_thread.join();
        if (m_thrown) std::rethrow_exception(m_thrown);
    }

private:
    // Written only by the thread and read only after join, so it needs no lock.
    std::exception_ptr m_thrown;
    std::thread m_thread;
};

}  // namespace

// The first id is INT32_MAX - 10, so the 13 calls carry INT32_MAX - 10 up to INT32_MAX (11 calls),
// then INT32_MIN and INT32_MIN + 1.
TEST(ConcurrentClient, SequenceIdsStartBelowTheTopRiseAndWrap) {
    MemoryClient memory;
    int32_t expected = INT32_MAX - 10;
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(i, memory.ConnectAnswered(I16Result(static_cast<int16_t>(i))));
        // Take returns the Connect call the client wrote; the reply fed in ConnectAnswered has
        // already been consumed.
        const auto call = ParseMessage(memory.wire.Take());
        EXPECT_EQ(kCall, call.type);
        EXPECT_EQ(expected, call.seqid);
        // The wrap is done by hand so that the test's own counter never overflows a signed
        // integer.
        expected = expected == INT32_MAX ? INT32_MIN : expected + 1;

        // Oneway calls carry 0 and take no id.
        memory.client.AlarmSubscribe(1, false);
        // The oneway call sits between two Connect calls, and the next Connect still expects the
        // next id. That shows a oneway call leaves the counter alone.
        const auto oneway = ParseMessage(memory.wire.Take());
        EXPECT_EQ(kOnewayCall, oneway.type);
        EXPECT_EQ(0, oneway.seqid);
    }
}

// The exception body is an application exception structure: field 1 holds the message string and
// field 2 the i32 type.
TEST(ConcurrentClient, ExceptionReplyIsRaisedAndTheClientGoesOn) {
    MemoryClient memory;
    try {
        memory.ConnectAnswered(WireBuilder().Field(11, 1).String("no").Field(8, 2).I32(6).Stop().bytes(), kException);
        FAIL() << "no exception";
    } catch (const TApplicationException& e) {
        EXPECT_EQ(6, e.getType());
        EXPECT_EQ(std::string("no"), e.what());
    }
    // After an exception reply, the same client answers a normal call, so an exception reply does
    // not end it.
    EXPECT_EQ(4, memory.ConnectAnswered(I16Result(4)));

    // A void method's empty result is its whole answer.
    const int32_t seqid = memory.client.send_ClientReleaseWriteToken("a");
    // A single zero byte is a result structure with no fields, just its stop byte.
    memory.wire.Feed(Reply("ClientReleaseWriteToken", seqid, Bytes(1, '\0')));
    EXPECT_NO_THROW(memory.client.recv_ClientReleaseWriteToken(seqid));
    EXPECT_EQ(5, memory.ConnectAnswered(I16Result(5)));
}

// Each case gets a fresh MemoryClient, because every case leaves its client dead.
TEST(ConcurrentClient, WrongReplyRaisesItsErrorAndEndsTheClient) {
    struct Case {
        const char* what;
        uint8_t type;
        const char* name;
        Bytes body;
        int errorType;  // INVALID_DATA for a protocol error, MISSING_RESULT for an application one
    };
    // The first two cases fail while the reply header is checked, with a protocol error. The third
    // has a well-formed header but no field 0, so it fails with an application error.
    const Case cases[] = {
        {"another method's name", kReply, "IsConnect", I16Result(1), TProtocolException::INVALID_DATA},
        {"a call message", kCall, "Connect", I16Result(1), TProtocolException::INVALID_DATA},
        {"no result", kReply, "Connect", Bytes(1, '\0'), TApplicationException::MISSING_RESULT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryClient memory;
        try {
            memory.ConnectAnswered(c.body, c.type, c.name);
            ADD_FAILURE() << "accepted";
        } catch (const TProtocolException& e) {
            EXPECT_EQ(c.errorType, e.getType());
        } catch (const TApplicationException& e) {
            EXPECT_EQ(c.errorType, e.getType());
            EXPECT_EQ(std::string("Connect failed: unknown result"), e.what());
        }
        // The client consumes the whole refused reply before throwing, so nothing is left behind
        // for a later read.
        EXPECT_EQ(0u, memory.wire.Unread());
        ExpectDied([&] { memory.ConnectAnswered(I16Result(1)); });
    }
}

namespace {

// A concurrent client on a loopback socket whose server end the test plays.
struct PeerClient {
    // The body runs after all members are built, so Accept is called once connection has been made
    // from the peer's address and port.
    PeerClient() { peer.Accept(); }

    rpcloopback::LoopbackPeer peer;
    rpcloopback::LoopbackConnection connection{peer.Address(), peer.Port()};
    // One protocol carries both the calls and the replies.
    OrvRpcServiceConcurrentClient client{connection.Protocol(), std::make_shared<TConcurrentClientSyncInfo>()};
};

}  // namespace

// Both calls block until the peer replies, and either may reach the socket first.
TEST(ConcurrentClientLoopback, RepliesOutOfOrderReachTheirOwnCallers) {
    PeerClient pc;
    StAlarmGetData data;
    StAlarmGetNum num;
    CallThread first([&] { pc.client.AlarmGetData(data, 0, 1); });
    CallThread second([&] { pc.client.AlarmGetNum(num, 1); });
    const auto calls = std::make_pair(pc.peer.ReadCall(), pc.peer.ReadCall());
    const Bytes bodies[] = {
        WireBuilder().Field(12, 0).Field(8, 1).I32(1).Field(8, 2).I32(2).Field(11, 3).String("x").Stop().Stop().bytes(),
        WireBuilder().Field(12, 0).Field(8, 1).I32(3).Field(8, 2).I32(4).Stop().Stop().bytes(),
    };
    // Bodies are matched to calls by method name, because the order in which the calls arrived is
    // not fixed.
    auto body = [&](const thriftwire::Message& call) { return bodies[call.name == "AlarmGetData" ? 0 : 1]; };
    // The call that arrived last is answered first.
    pc.peer.Write(Reply(calls.second.name, calls.second.seqid, body(calls.second)) +
                  Reply(calls.first.name, calls.first.seqid, body(calls.first)));
    // Both replies sit in one write, so one reader must hand the other thread the reply that
    // belongs to it.
    first.Finish();
    second.Finish();
    EXPECT_EQ(1, data.ret);
    EXPECT_EQ(2, data.alarmNo);
    EXPECT_EQ("x", data.alarmText);
    EXPECT_EQ(3, num.ret);
    EXPECT_EQ(4, num.num);
    EXPECT_NE(calls.first.seqid, calls.second.seqid);
}

TEST(ConcurrentClientLoopback, ReplyToNoOutstandingCallEndsTheClientForEveryThread) {
    PeerClient pc;
    StAlarmGetData data;
    StAlarmGetNum num;
    CallThread first([&] { pc.client.AlarmGetData(data, 0, 1); });
    CallThread second([&] { pc.client.AlarmGetNum(num, 1); });
    const auto a = pc.peer.ReadCall();
    const auto b = pc.peer.ReadCall();
    // The chosen id differs from both outstanding ids; for example, a = 5 and b = 6 gives 6 first,
    // and the loop moves on to 7.
    int32_t unknown = a.seqid + 1;
    while (unknown == a.seqid || unknown == b.seqid) ++unknown;
    // The reply carries a real method name but an id that no caller waits for.
    pc.peer.Write(Reply(a.name, unknown, RetResult(1)));

    // A multiset is used because which thread reads the bad reply is not fixed. That thread gets
    // BAD_SEQUENCE_ID, and the other gets kDied.
    std::multiset<std::string> outcomes;
    for (CallThread* call : {&first, &second}) {
        try {
            call->Finish();
            outcomes.insert("answered");
        } catch (const TApplicationException& e) {
            EXPECT_EQ(TApplicationException::BAD_SEQUENCE_ID, e.getType());
            outcomes.insert(e.what());
        } catch (const TTransportException& e) {
            EXPECT_EQ(TTransportException::NOT_OPEN, e.getType());
            outcomes.insert(e.what());
        }
    }
    // Exactly one of each outcome, and neither call counted as answered.
    EXPECT_EQ((std::multiset<std::string>{"server sent a bad seqid", kDied}), outcomes);
    // A call started after the failure also sees a dead client.
    ExpectDied([&] { pc.client.AlarmGetNum(num, 1); });
}
