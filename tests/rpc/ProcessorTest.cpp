// The generated processor over a recording handler: dispatch of all methods by name, replies and
// their absence, unknown names, handler exceptions and messages a client must not send; and the
// processor factory's handler per connection.
#include "rpc/OrvRpcService.h"
#include "tests/support/rpcfake/RecordingHandler.h"
#include "tests/support/thriftwire/ThriftWire.h"

#include <thrift/TApplicationException.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace OrvRpc;
using apache::thrift::TApplicationException;
using rpcfake::RecordingHandler;
using thriftwire::Bytes;
using thriftwire::MemoryWire;
using thriftwire::ParseMessage;
using thriftwire::ToHex;
using thriftwire::WireBuilder;

namespace {

// Thrift message type codes.
constexpr uint8_t kCall = 1, kReply = 2, kException = 3, kOnewayCall = 4;

// Result kinds: no reply; an empty reply; field 0 of this wire type.
constexpr int kOneway = -1, kVoid = 0, kBool = 2, kI16 = 6, kI32 = 8, kStruct = 12;

struct Method {
    const char* name;
    int result;
};

// The service's methods in the order of its declaration.
const Method kMethods[] = {
    {"ping", kVoid}, {"Connect", kI16}, {"IsConnect", kI16}, {"IsMachineConnect", kI16},
    {"ClientRequestWriteToken", kBool}, {"ClientReleaseWriteToken", kVoid}, {"GetWriteResult", kStruct},
    {"RegGetValue", kStruct}, {"RegGetMultiValues", kStruct}, {"RegSetValue", kOneway},
    {"RegGetNum", kStruct}, {"RegGetFGBase", kStruct}, {"RegSetBit", kOneway}, {"RegClrBit", kOneway},
    {"VarGetValue", kStruct}, {"VarSetValue", kOneway}, {"VarGetMultiValues", kStruct},
    {"VarSetBit", kOneway}, {"VarClrBit", kOneway}, {"MacroVarGetValue", kStruct},
    {"MacroVarGetMultiValues", kStruct}, {"MacroVarSetValue", kOneway}, {"ParamanGetParaProp", kStruct},
    {"ParamanSetParaProp", kOneway}, {"ParamanGetProps", kStruct}, {"ParamanSave", kOneway},
    {"ParamanLoad", kOneway}, {"ParamanSaveStrFile", kOneway}, {"SystemGetValue", kStruct},
    {"ChannelGetValue", kStruct}, {"ChannelGetMultiValues", kStruct}, {"AxisGetValue", kStruct},
    {"AxisGetMultiValues", kStruct}, {"CrdsSave", kOneway}, {"CrdsGetValue", kStruct},
    {"CrdsSetValue", kOneway}, {"CrdsGetMaxNum", kI32}, {"ToolSave", kOneway}, {"ToolGetMaxToolNum", kI32},
    {"ToolGetToolPara", kStruct}, {"ToolSetToolPara", kOneway}, {"ToolMagSave", kOneway},
    {"ToolGetMagHeadBase", kI32}, {"ToolGetMaxMagNum", kI32}, {"ToolGetPotDataBase", kI32},
    {"ToolGetPotDataBase_Subscribe", kOneway}, {"ToolGetMagBase", kStruct}, {"ToolSetMagBase", kOneway},
    {"ToolMagGetToolNo", kStruct}, {"ToolMagGetToolNo_Subscribe", kOneway}, {"ToolMagSetToolNo", kOneway},
    {"ToolGetPotAttri", kStruct}, {"ToolGetPotAttri_Subscribe", kOneway}, {"ToolSetPotAttri", kOneway},
    {"AlarmSubscribe", kOneway}, {"AlarmGetNum", kStruct}, {"AlarmGetData", kStruct},
    {"EventSubscribe", kOneway}, {"EventGetSysEv", kStruct}, {"SamplGetChannel", kStruct},
    {"SamplSetChannel", kOneway}, {"SamplRemoveConfig", kOneway}, {"SamplGetData", kStruct},
    {"SamplSetStat", kOneway}, {"MdiOpen", kI32}, {"MdiSetContent", kI32}, {"MdiClose", kI32},
    {"LadGetStatus", kStruct}, {"LadGetStatus_Subscribe", kOneway}, {"LadSetStatus", kI32},
    {"LadGetRegLock", kStruct}, {"LadGetRegLock_Subscribe", kI32}, {"LadSetRegLock", kI32},
    {"SysBackup", kOneway}, {"SysUpdate", kOneway}, {"PutMessage", kOneway}, {"PutResetMessage", kOneway},
    {"RandomRow", kOneway}, {"FprogGetFullName", kStruct}, {"NetDiskMount", kOneway},
    {"SysCtrlSelectProg", kOneway}, {"FprogLoadSubProg", kOneway}, {"SysCtrlResetProg", kOneway},
    {"SysCtrlStopProg", kOneway}, {"GetAxisMask", kStruct}, {"GetDevMask", kStruct},
    {"SysCtrlGetConfig", kStruct}, {"SysGetToolNum", kStruct}, {"VerifySetStatus", kOneway},
    {"VerifyGetData", kStruct}, {"DecoderGetData", kStruct}, {"DecoderGetData_Subscribe", kOneway},
    {"DecoderMstGetData", kStruct}, {"DecoderMstGetData_Subscribe", kOneway},
    {"FprogGetProgPathByIdx_Subscribe", kOneway}, {"FprogGetProgPathByIdx", kStruct},
    {"MCodeSetGroup", kOneway}, {"MCodeSetAttrib", kOneway}, {"ProgGetProgById", kStruct},
    {"ProgGetProgMap", kStruct}, {"FunctionEnd", kOneway},
};

// Decodes an exception reply body with the application exception's own reader.
TApplicationException ReadApplicationException(const Bytes& body) {
    MemoryWire wire;
    wire.Feed(body);
    TApplicationException x;
    x.read(wire.In().get());
    return x;
}

// A single processor and a single MemoryWire serve every message of a test, so a message the
// processor left partly read would corrupt the next one.
class Processor : public ::testing::Test {
protected:
    // Feeds the bytes and lets the processor serve one message; true when the connection may go on.
    bool Serve(const Bytes& bytes) {
        m_wire.Feed(bytes);
        // process gets no connection context here. Its result is whether the connection may carry
        // further messages.
        return m_processor.process(m_wire.In(), m_wire.Out(), nullptr);
    }

    // The default arguments are a lone stop byte, meaning none. Every call is expected to leave
    // the connection usable. The returned bytes are whatever the processor wrote for this one
    // message.
    Bytes Call(const std::string& name, int32_t seqid, const Bytes& args = Bytes(1, '\0'), uint8_t type = kCall) {
        EXPECT_TRUE(Serve(WireBuilder().Message(name, type, seqid).Raw(args).bytes()));
        return m_wire.Take();
    }

    // Declared before m_processor, so the handler exists when the processor is built from it.
    std::shared_ptr<RecordingHandler> m_handler = std::make_shared<RecordingHandler>();
    OrvRpcServiceProcessor m_processor{m_handler};
    MemoryWire m_wire;
};

}  // namespace

TEST_F(Processor, EveryMethodDispatchesByNameAndOnlyTwoWayMethodsAreAnswered) {
    // 101 entries, of which 45 are oneway, as checked at the end.
    ASSERT_EQ(101u, sizeof kMethods / sizeof kMethods[0]);
    int oneway = 0;
    int32_t seqid = 0;
    for (const Method& method : kMethods) {
        ++seqid;
        // The message type plays no part: half the calls go out as oneway messages.
        const Bytes reply = Call(method.name, seqid, Bytes(1, '\0'), seqid % 2 ? kCall : kOnewayCall);
        // Exactly one recorded handler call per message, so no message was dispatched twice or
        // dropped.
        ASSERT_EQ(static_cast<std::size_t>(seqid), m_handler->Calls().size());
        // The recorded call starts with the method name followed by "(", which shows dispatch
        // reached the method of that name.
        EXPECT_EQ(std::string(method.name) + "(", m_handler->Calls().back().substr(0, std::string(method.name).size() + 1));
        if (method.result == kOneway) {
            ++oneway;
            EXPECT_EQ("", ToHex(reply)) << method.name;
            continue;
        }
        const auto message = ParseMessage(reply);
        EXPECT_EQ(method.name, message.name);
        EXPECT_EQ(kReply, message.type) << method.name;
        EXPECT_EQ(seqid, message.seqid) << method.name;
        if (method.result == kVoid) {
            EXPECT_EQ("00", ToHex(message.body)) << method.name;
        } else {
            // A field header is the type byte followed by a 2-byte id, so the first 3 body bytes
            // are field 0 with the result's wire type.
            EXPECT_EQ(ToHex(WireBuilder().Field(static_cast<uint8_t>(method.result), 0).bytes()),
                      ToHex(message.body.substr(0, 3)))
                << method.name;
        }
    }
    EXPECT_EQ(45, oneway);
}

TEST_F(Processor, RepliesCarryTheCallsSequenceIdAndTheBareName) {
    // 80 01 00 02 is the strict binary version with message type 2. Then come the name length 4,
    // "ping", the id 0x7ffffffe, and the empty result's stop byte.
    EXPECT_EQ("80 01 00 02 00 00 00 04 70 69 6e 67 7f ff ff fe 00", ToHex(Call("ping", 0x7ffffffe)));

    const auto alarm = Call("AlarmGetData", 7);
    // The header is 4 bytes of version and type, 4 of name length, the 12 name bytes and 4 of id:
    // 24 bytes in all.
    EXPECT_EQ("80 01 00 02 00 00 00 0c 41 6c 61 72 6d 47 65 74 44 61 74 61 00 00 00 07", ToHex(alarm.substr(0, 24)));
    // Field 0 holds a default StAlarmGetData: two zero i32 fields, an empty string, its stop byte
    // and then the outer stop byte.
    EXPECT_EQ("0c 00 00 08 00 01 00 00 00 00 08 00 02 00 00 00 00 0b 00 03 00 00 00 00 00 00",
              ToHex(alarm.substr(24)));

    m_handler->SetResult(5);
    // With the handler's result set to 5, CrdsGetMaxNum answers with field 0 as an i32 holding 5.
    EXPECT_EQ("08 00 00 00 00 00 05 00", ToHex(ParseMessage(Call("CrdsGetMaxNum", -3)).body));
    // A negative id is echoed unchanged.
    EXPECT_EQ(-3, ParseMessage(Call("CrdsGetMaxNum", -3)).seqid);
}

TEST_F(Processor, HandlerGetsArgumentsInOrderAndDefaultsForMissingOnes) {
    Call("RandomRow", 1,
         WireBuilder()
             .Field(8, 1).I32(1).Field(8, 2).I32(2).Field(8, 3).I32(3).Field(11, 4).String("m")
             .Field(2, 5).Byte(1).Field(6, 6).I16(4).Field(11, 7).String("c").Stop()
             .bytes());
    // Field 2 (the port) is left out, so the handler receives 0 for it.
    Call("Connect", 2, WireBuilder().Field(11, 1).String("10.0.0.1").Field(11, 3).String("c").Stop().bytes());
    // The lone stop byte gives this method none of its arguments, so all four arrive as defaults.
    Call("ToolGetPotAttri_Subscribe", 3);
    const std::vector<std::string> expected = {
        "RandomRow(1, 2, 3, \"m\", true, 4, \"c\")",
        "Connect(\"10.0.0.1\", 0, \"c\")",
        "ToolGetPotAttri_Subscribe(0, 0, 0, false)",
    };
    EXPECT_EQ(expected, m_handler->Calls());
}

TEST_F(Processor, UnknownNameIsSkippedWholeAndAnsweredAsUnknownMethod) {
    // Arguments holding a nested structure, a map and a string are all skipped.
    const Bytes args = WireBuilder()
                           .Field(12, 1).Field(11, 1).String("abc").Stop()
                           .Field(13, 2).Byte(8).Byte(11).I32(1).I32(1).String("x")
                           .Stop()
                           .bytes();
    // A name differing only in case, an empty name, and a name qualified with the service name are
    // all unknown.
    for (const std::string name : {"alarmgetdata", "", "OrvRpcService.AlarmGetData"}) {
        for (uint8_t type : {kCall, kOnewayCall}) {
            const auto message = ParseMessage(Call(name, 41, args, type));
            EXPECT_EQ(name, message.name);
            EXPECT_EQ(kException, message.type);
            EXPECT_EQ(41, message.seqid);
            const auto x = ReadApplicationException(message.body);
            EXPECT_EQ(TApplicationException::UNKNOWN_METHOD, x.getType());
            EXPECT_EQ("Invalid method name: '" + name + "'", std::string(x.what()));
            // The next message on the connection is read from the right place.
            EXPECT_EQ(kReply, ParseMessage(Call("ping", 42)).type);
        }
    }
    // Three names times two message types gives six pings.
    EXPECT_EQ(6u, m_handler->Calls().size());  // the pings only
}

TEST_F(Processor, StandardExceptionOfATwoWayHandlerIsAnsweredAndTheConnectionGoesOn) {
    for (const char* name : {"AlarmGetData", "Connect", "ClientReleaseWriteToken"}) {
        m_handler->SetThrow(RecordingHandler::Throw::StdException, "boom");
        const auto message = ParseMessage(Call(name, 9));
        EXPECT_EQ(name, message.name);
        EXPECT_EQ(kException, message.type);
        EXPECT_EQ(9, message.seqid);
        // The body holds field 1, the string "boom" (length 4), field 2, an i32 type of 0, and the
        // stop byte.
        EXPECT_EQ("0b 00 01 00 00 00 04 62 6f 6f 6d 08 00 02 00 00 00 00 00", ToHex(message.body)) << name;

        m_handler->SetThrow(RecordingHandler::Throw::Nothing);
        // Clearing the throw setting makes the same method answer normally, so the earlier failure
        // left the processor usable.
        EXPECT_EQ(kReply, ParseMessage(Call(name, 10)).type) << name;
    }
}

TEST_F(Processor, OnewayHandlerExceptionWritesNothing) {
    m_handler->SetThrow(RecordingHandler::Throw::StdException, "boom");
    // The oneway method's exception is not reported, and nothing at all is written.
    EXPECT_EQ("", ToHex(Call("AlarmSubscribe", 1)));
    m_handler->SetThrow(RecordingHandler::Throw::Nothing);
    EXPECT_EQ("", ToHex(Call("AlarmSubscribe", 2)));
    // Both calls reached the handler, including the one that threw.
    EXPECT_EQ(2u, m_handler->Calls().size());
}

// An exception not derived from std::exception leaves process itself, before any reply bytes are
// written.
TEST_F(Processor, NonStandardHandlerExceptionLeavesTheProcessorUnanswered) {
    m_handler->SetThrow(RecordingHandler::Throw::NonStdException);
    for (const char* name : {"AlarmGetData", "AlarmSubscribe"}) {
        // The arguments are a lone stop byte.
        m_wire.Feed(WireBuilder().Message(name, kCall, 1).Stop().bytes());
        EXPECT_THROW(m_processor.process(m_wire.In(), m_wire.Out(), nullptr), rpcfake::NonStdError);
        EXPECT_EQ("", ToHex(m_wire.Take()));
    }
}

TEST_F(Processor, MessagesOfReplyOrExceptionTypeEndTheConnectionUnanswered) {
    thriftwire::GlobalOutputCapture output;
    for (uint8_t type : {kReply, kException}) {
        // Each round starts from an empty input, so bytes the previous rejected message left
        // unread cannot be taken as the next message.
        m_wire.DiscardUnread();
        // A reply or exception message coming from the client makes process return false and write
        // nothing.
        EXPECT_FALSE(Serve(WireBuilder().Message("ping", type, 1).Stop().bytes()));
        EXPECT_EQ("", ToHex(m_wire.Take()));
        // The processor reports the bad type through Thrift's global output, which the capture
        // collects.
        EXPECT_TRUE(output.WaitFor("received invalid message type " + std::to_string(type) + " from client", 0));
    }
    EXPECT_TRUE(m_handler->Calls().empty());
}

namespace {

// Hands out recording handlers and counts what comes back.
class CountingHandlerFactory : public OrvRpcServiceIfFactory {
public:
    // Each request yields a new handler and bumps the count.
    OrvRpcServiceIf* getHandler(const apache::thrift::TConnectionInfo&) override {
        ++made;
        return new RecordingHandler;
    }
    void releaseHandler(OrvRpcServiceIf* handler) override {
        // The pointer is recorded before the delete so the test can compare addresses later; the
        // stored pointers are only compared, never used.
        released.push_back(handler);
        delete handler;
    }

    int made = 0;
    std::vector<OrvRpcServiceIf*> released;
};

}  // namespace

TEST(ProcessorFactory, EveryConnectionGetsItsOwnHandlerReleasedWithItsProcessor) {
    auto handlers = std::make_shared<CountingHandlerFactory>();
    std::weak_ptr<CountingHandlerFactory> alive = handlers;
    OrvRpcServiceProcessorFactory factory(handlers);
    CountingHandlerFactory& counts = *handlers;
    // counts stays valid only because the processor factory holds its own reference, which the
    // weak pointer confirms.
    handlers.reset();  // the processor factory keeps it
    ASSERT_FALSE(alive.expired());

    apache::thrift::TConnectionInfo connection;
    auto first = factory.getProcessor(connection);
    auto second = factory.getProcessor(connection);
    // Each getProcessor call asks for its own handler.
    EXPECT_EQ(2, counts.made);
    EXPECT_NE(first, second);

    // Dropping a processor releases its handler at once, before the other processor goes.
    first.reset();
    ASSERT_EQ(1u, counts.released.size());
    second.reset();
    ASSERT_EQ(2u, counts.released.size());
    // The two releases were for different handlers.
    EXPECT_NE(counts.released[0], counts.released[1]);
}
