// The synchronous client: the calls it writes, and how it takes replies prepared in its input,
// the right ones and the wrong ones; then a round trip through the real processor.
#include "rpc/OrvRpcService.h"
#include "tests/support/rpcfake/RecordingHandler.h"
#include "tests/support/rpcloopback/LoopbackServer.h"
#include "tests/support/thriftwire/ThriftWire.h"

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TProtocolException.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace OrvRpc;
using apache::thrift::TApplicationException;
using apache::thrift::protocol::TProtocolException;
using thriftwire::Bytes;
using thriftwire::MemoryWire;
using thriftwire::ParseMessage;
using thriftwire::ToHex;
using thriftwire::WireBuilder;

namespace {

// The numbers that a message header carries for each message type.
constexpr uint8_t kCall = 1, kReply = 2, kException = 3, kOnewayCall = 4;

// Builds a versioned header followed by the raw result body given, with the type set to a normal
// reply by default.
Bytes Reply(const std::string& name, int32_t seqid, const Bytes& body, uint8_t type = kReply) {
    return WireBuilder().Message(name, type, seqid).Raw(body).bytes();
}

// A result struct whose field 0, the success field, holds value; Field's first argument is the
// wire type.
Bytes I16Result(int16_t value) { return WireBuilder().Field(6, 0).I16(value).Stop().bytes(); }

// The body of an application exception: field 1 holds the message text and field 2 the numeric
// type.
Bytes ApplicationException(const std::string& text, int32_t type) {
    return WireBuilder().Field(11, 1).String(text).Field(8, 2).I32(type).Stop().bytes();
}

class SyncClient : public ::testing::Test {
protected:
    MemoryWire m_wire;
    // Declared after m_wire, so the wire's streams already exist when the client takes them. The
    // client reads replies that Feed prepared and writes the calls that Take returns.
    OrvRpcServiceClient m_client{m_wire.In(), m_wire.Out()};
};

}  // namespace

TEST_F(SyncClient, OnewayCallWritesOneMessageAndReadsNothing) {
    // Only the send half is called, and it writes the whole oneway message.
    m_client.send_FunctionEnd();
    EXPECT_EQ("80 01 00 04 00 00 00 0b 46 75 6e 63 74 69 6f 6e 45 6e 64 00 00 00 00 00", ToHex(m_wire.Take()));

    m_client.AlarmSubscribe(3, true);  // returns with nothing to read
    const auto call = ParseMessage(m_wire.Take());
    EXPECT_EQ("AlarmSubscribe", call.name);
    EXPECT_EQ(kOnewayCall, call.type);
    // Oneway calls carry sequence id 0 as well.
    EXPECT_EQ(0, call.seqid);
    EXPECT_EQ("06 00 01 00 03 02 00 02 01 00", ToHex(call.body));
}

TEST_F(SyncClient, EveryCallCarriesSequenceIdZeroAndAnyReplyIdIsAccepted) {
    // Two replies are queued with ids 5 and -1, neither of which matches the 0 that the client
    // sends. They are consumed in order, which is why results 1 and then 2 come back.
    m_wire.Feed(Reply("Connect", 5, I16Result(1)) + Reply("Connect", -1, I16Result(2)));
    EXPECT_EQ(1, m_client.Connect("10.0.0.1", 10001, "a"));
    const auto first = ParseMessage(m_wire.Take());
    EXPECT_EQ(2, m_client.Connect("10.0.0.2", 10001, "b"));
    const auto second = ParseMessage(m_wire.Take());
    EXPECT_EQ(kCall, first.type);
    EXPECT_EQ(0, first.seqid);
    EXPECT_EQ(0, second.seqid);
}

TEST_F(SyncClient, ExceptionReplyIsRaisedWhateverNameItCarries) {
    // The reply's name differs from the call's, and its type is set to exception.
    m_wire.Feed(Reply("SomethingElse", 0, ApplicationException("server says no", 6), kException));
    try {
        m_client.Connect("10.0.0.1", 10001, "a");
        FAIL() << "no exception";
    } catch (const TApplicationException& e) {
        EXPECT_EQ(6, e.getType());
        EXPECT_EQ(std::string("server says no"), e.what());
    }
    // The whole exception reply was consumed, so nothing is left for the next call.
    EXPECT_EQ(0u, m_wire.Unread());
}

TEST_F(SyncClient, ReplyOfWrongNameOrTypeIsRefusedAndTheNextReplyStillRead) {
    // A result with field 0, a struct whose field 1 holds 77; a successful read leaves 77 in
    // alarm.ret.
    const Bytes alarmBody = WireBuilder().Field(12, 0).Field(8, 1).I32(77).Stop().Stop().bytes();
    const Bytes wrongReplies[] = {
        Reply("AlarmGetNum", 0, alarmBody),
        Reply("AlarmGetData", 0, alarmBody, kCall),
        Reply("AlarmGetData", 0, alarmBody, kOnewayCall),
    };
    for (const Bytes& wrong : wrongReplies) {
        // Each wrong reply is followed by a correct one. Reading that correct one cleanly shows
        // the wrong reply was skipped to its end.
        m_wire.Feed(wrong + Reply("AlarmGetData", 0, alarmBody));
        StAlarmGetData alarm;
        alarm.alarmNo = 12;
        try {
            m_client.AlarmGetData(alarm, 0, 1);
            FAIL() << "accepted " << ToHex(wrong);
        } catch (const TProtocolException& e) {
            EXPECT_EQ(TProtocolException::INVALID_DATA, e.getType());
        }
        // A refused reply fills in nothing, so the values set before the call remain.
        EXPECT_EQ(0, alarm.ret);  // untouched
        EXPECT_EQ(12, alarm.alarmNo);

        m_client.AlarmGetData(alarm, 0, 1);
        EXPECT_EQ(77, alarm.ret);
        EXPECT_EQ(0u, m_wire.Unread());
    }
}

TEST_F(SyncClient, EmptyResultIsMissingExceptForVoidMethods) {
    // A body made of a stop byte alone, which carries no result field.
    const Bytes empty(1, '\0');
    struct Case {
        const char* method;
        std::function<void()> call;
    };
    StAlarmGetData alarm;
    const Case missing[] = {
        {"AlarmGetData", [&] { m_client.AlarmGetData(alarm, 0, 1); }},
        {"Connect", [&] { m_client.Connect("10.0.0.1", 1, "a"); }},
        {"ClientRequestWriteToken", [&] { m_client.ClientRequestWriteToken("a"); }},
        {"MdiSetContent", [&] { m_client.MdiSetContent("G0", 1, "a"); }},
    };
    for (const Case& c : missing) {
        m_wire.Feed(Reply(c.method, 0, empty));
        try {
            c.call();
            FAIL() << c.method << ": no exception";
        } catch (const TApplicationException& e) {
            EXPECT_EQ(TApplicationException::MISSING_RESULT, e.getType());
            // The message is built from the method's name.
            EXPECT_EQ(std::string(c.method) + " failed: unknown result", e.what());
        }
    }
    // Void methods have no result to miss, so an empty body is a normal reply for them.
    m_wire.Feed(Reply("ClientReleaseWriteToken", 0, empty) + Reply("ping", 0, empty));
    EXPECT_NO_THROW(m_client.ClientReleaseWriteToken("a"));
    EXPECT_NO_THROW(m_client.ping());
}

TEST(SyncClientLoopback, CallsReachTheProcessorAndResultsComeBack) {
    auto handler = std::make_shared<rpcfake::RecordingHandler>();
    rpcloopback::LoopbackServer server(std::make_shared<OrvRpcServiceProcessorFactory>(
        std::make_shared<OrvRpcServiceIfSingletonFactory>(handler)));
    rpcloopback::LoopbackConnection connection(server);
    OrvRpcServiceClient client(connection.Protocol());
    // Every handler method that returns a number returns 7 from now on.
    handler->SetResult(7);

    StSysToolNum tools;
    client.SysGetToolNum(tools, 3);
    EXPECT_EQ(7, tools.ret);
    // The explicit length keeps the embedded zero byte in the string.
    EXPECT_EQ(7, client.LadSetRegLock(1, std::string("\0\1", 2), 3, "c"));
    EXPECT_TRUE(client.ClientRequestWriteToken("c"));
    client.ping();
    client.MCodeSetAttrib(-1, 2, 3, "c");
    // Waits until the handler has recorded all five calls before looking at the last one.
    ASSERT_TRUE(handler->WaitForCalls(5, 5000));
    EXPECT_EQ("MCodeSetAttrib(-1, 2, 3, \"c\")", handler->Calls().back());
}
