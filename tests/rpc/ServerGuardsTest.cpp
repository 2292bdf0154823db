// What the server puts around the generated processor: the per-message budget of its transport,
// the size limits of its protocol, and the processor guard that ends a connection, never the
// process. Unit cases in memory, then each guard on a loopback server.
#include "rpc/OrvRpcService.h"
#include "rpc/ServerGuards.h"
#include "tests/support/rpcfake/RecordingHandler.h"
#include "tests/support/rpcloopback/LoopbackServer.h"
#include "tests/support/thriftwire/ThriftWire.h"

#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TTransportException.h>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

using namespace OrvRpc;
using apache::thrift::TConfiguration;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;
using apache::thrift::transport::TMemoryBuffer;
using apache::thrift::transport::TTransportException;
using rpcfake::RecordingHandler;
using rpcloopback::LoopbackConnection;
using rpcloopback::LoopbackServer;
using thriftwire::Bytes;
using thriftwire::ToHex;
using thriftwire::WireBuilder;

namespace {

// The server as the application assembles it, around a recording handler; the transport
// factory can be swapped to show what the guards prevent.
struct GuardedServer {
    // The default transport factory is the one the application uses, and a test passes another to
    // show what it prevents. Every processor the server makes comes out of GuardedProcessorFactory
    // wrapping the generated factory, which serves the single recording handler. Each connection's
    // protocol comes from ServerProtocolFactory.
    explicit GuardedServer(std::shared_ptr<apache::thrift::transport::TTransportFactory> transports =
                               std::make_shared<PerMessageBufferedTransportFactory>())
        : server(std::make_shared<GuardedProcessorFactory>(std::make_shared<OrvRpcServiceProcessorFactory>(
                     std::make_shared<OrvRpcServiceIfSingletonFactory>(handler))),
                 transports, std::make_shared<ServerProtocolFactory>()) {}

    // Declared before server so that it is already built when server's initializer passes it to
    // the handler factory; moving it below server would hand that factory an empty pointer.
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    LoopbackServer server;
};

// A plain buffered transport with a message-size budget, as Thrift's own factory makes it.
class PlainBufferedTransportFactory : public apache::thrift::transport::TTransportFactory {
public:
    explicit PlainBufferedTransportFactory(std::shared_ptr<TConfiguration> config) : m_config(std::move(config)) {}
    std::shared_ptr<apache::thrift::transport::TTransport> getTransport(
        std::shared_ptr<apache::thrift::transport::TTransport> transport) override {
        // The third argument carries the configuration's message-size budget into Thrift's stock
        // buffered transport, and 512 is only its buffer size.
        return std::make_shared<apache::thrift::transport::TBufferedTransport>(transport, 512, m_config);
    }

private:
    std::shared_ptr<TConfiguration> m_config;
};

// Makes Connect calls until one fails; the number of calls that succeeded.
int ConnectCalls(const LoopbackServer& server, int calls) {
    LoopbackConnection connection(server);
    OrvRpcServiceClient client(connection.Protocol());
    for (int i = 0; i < calls; ++i) {
        try {
            client.Connect("192.168.10.20", 10001, "long-lived-client");
        } catch (const TTransportException&) {
            // i calls have already succeeded when call number i + 1 fails, so i is the count.
            return i;
        }
    }
    return calls;
}

}  // namespace

TEST(ServerGuards, LongLivedConnectionIsNotDroppedWhenItsMessagesExceedTheBudget) {
    // Every call consumes some 40 bytes of a budget of 256.
    auto smallBudget = std::make_shared<TConfiguration>(256);
    GuardedServer plain(std::make_shared<PlainBufferedTransportFactory>(smallBudget));
    // The plain transport charges every message to one budget and ends the connection within the
    // first hundred calls.
    EXPECT_LT(ConnectCalls(plain.server, 100), 100);

    GuardedServer guarded(std::make_shared<PerMessageBufferedTransportFactory>(smallBudget));
    // The per-message transport gives each message the full budget, so 2000 calls of about 40
    // bytes each, some 80000 bytes in all, still pass.
    EXPECT_EQ(2000, ConnectCalls(guarded.server, 2000));
}

TEST(ServerGuards, ProtocolRefusesOversizedStringsAndContainersBeforeReadingThem) {
    using Read = std::function<void(apache::thrift::protocol::TProtocol&)>;
    std::string text;
    TType keyType, valueType;
    uint32_t size;
    // The lambdas write into shared locals by reference; only whether a read throws matters, never
    // what it reads.
    const Read readString = [&](auto& p) { p.readString(text); };
    const Read readMap = [&](auto& p) { p.readMapBegin(keyType, valueType, size); };
    const Read readList = [&](auto& p) { p.readListBegin(valueType, size); };
    const Read readSet = [&](auto& p) { p.readSetBegin(valueType, size); };
    const Read readMessage = [&](auto& p) {
        TMessageType type;
        int32_t seqid;
        p.readMessageBegin(text, type, seqid);
    };
    const int32_t maxString = ServerProtocolFactory::kMaxStringBytes;
    const int32_t maxElements = ServerProtocolFactory::kMaxContainerElements;
    // Pinning both limits keeps the "at" and "over" cases meaning what their names say.
    ASSERT_EQ(1 << 20, maxString);
    ASSERT_EQ(65536, maxElements);
    struct Case {
        const char* what;
        Bytes input;
        Read read;
        bool refused;
    };
    // Apart from the string at the limit, each input holds only a header with a count and no
    // content. Any refusal must therefore come from the announced count alone, before the protocol
    // reads on.
    const Case cases[] = {
        {"string at the limit", WireBuilder().String(std::string(maxString, 'x')).bytes(), readString, false},
        {"string over the limit", WireBuilder().I32(maxString + 1).bytes(), readString, true},
        {"map at the limit", WireBuilder().Byte(8).Byte(8).I32(maxElements).bytes(), readMap, false},
        {"map over the limit", WireBuilder().Byte(8).Byte(8).I32(maxElements + 1).bytes(), readMap, true},
        {"list over the limit", WireBuilder().Byte(8).I32(maxElements + 1).bytes(), readList, true},
        {"set over the limit", WireBuilder().Byte(8).I32(maxElements + 1).bytes(), readSet, true},
        {"an HTTP request taken for a message", Bytes("GET / HTTP/1.1\r\n\r\n"), readMessage, true},
    };
    ServerProtocolFactory factory;
    for (const Case& c : cases) {
        auto buffer = std::make_shared<TMemoryBuffer>();
        buffer->write(reinterpret_cast<const uint8_t*>(c.input.data()), static_cast<uint32_t>(c.input.size()));
        auto protocol = factory.getProtocol(buffer);
        if (c.refused) {
            try {
                c.read(*protocol);
                // Reached only if the read returned, because a refused case must throw.
                ADD_FAILURE() << c.what << ": not refused";
            } catch (const TProtocolException& e) {
                // Only SIZE_LIMIT counts. The HTTP case passes because the four bytes "GET " are
                // read as a positive name length of 0x47455420, which is 1195725856 and far above
                // 1 << 20.
                EXPECT_EQ(TProtocolException::SIZE_LIMIT, e.getType()) << c.what;
            }
        } else {
            EXPECT_NO_THROW(c.read(*protocol)) << c.what;
        }
    }
}

TEST(ServerGuards, ProtocolWritesTheVersionWordAndReadsMessagesWithOrWithoutIt) {
    auto buffer = std::make_shared<TMemoryBuffer>();
    auto protocol = ServerProtocolFactory().getProtocol(buffer);
    protocol->writeMessageBegin("ping", apache::thrift::protocol::T_REPLY, 1);
    // Writing always produces the versioned form, which starts with the version word.
    EXPECT_EQ("80 01 00 02 00 00 00 04 70 69 6e 67 00 00 00 01", ToHex(buffer->getBufferAsString()));
    buffer->resetBuffer();

    // This is the form without a version word: the name comes first, then a single type byte and
    // the sequence id.
    const Bytes unversioned = WireBuilder().String("ping").Byte(1).I32(5).bytes();
    buffer->write(reinterpret_cast<const uint8_t*>(unversioned.data()), static_cast<uint32_t>(unversioned.size()));
    std::string name;
    TMessageType type;
    int32_t seqid = 0;
    protocol->readMessageBegin(name, type, seqid);
    EXPECT_EQ("ping", name);
    // The type byte 1 comes back as T_CALL.
    EXPECT_EQ(apache::thrift::protocol::T_CALL, type);
    EXPECT_EQ(5, seqid);
}

TEST(ServerGuards, ProtocolRefusesEveryTypeByteThatNamesNoType) {
    using Read = std::function<void(apache::thrift::protocol::TProtocol&)>;
    std::string name;
    TType type, keyType;
    TMessageType messageType;
    int16_t id;
    int32_t seqid;
    uint32_t size;
    const Read readField = [&](auto& p) { p.readFieldBegin(name, type, id); };
    const Read readList = [&](auto& p) { p.readListBegin(type, size); };
    const Read readSet = [&](auto& p) { p.readSetBegin(type, size); };
    const Read readMap = [&](auto& p) { p.readMapBegin(keyType, type, size); };
    const Read readMessage = [&](auto& p) { p.readMessageBegin(name, messageType, seqid); };
    // The byte values the protocol must accept as element or field types. Every other value from 0
    // to 255 must be refused.
    const std::set<int> types = {0, 1, 2, 3, 4, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    const std::set<int> messageTypes = {1, 2, 3, 4};
    struct Case {
        const char* what;
        std::function<Bytes(uint8_t)> input;
        Read read;
        // A reference member that binds to the two sets above, which outlive the loop over cases.
        const std::set<int>& valid;
    };
    const Case cases[] = {
        {"field", [](uint8_t b) { return WireBuilder().Field(b, 1).bytes(); }, readField, types},
        {"list element", [](uint8_t b) { return WireBuilder().Byte(b).I32(0).bytes(); }, readList, types},
        {"set element", [](uint8_t b) { return WireBuilder().Byte(b).I32(0).bytes(); }, readSet, types},
        {"map key", [](uint8_t b) { return WireBuilder().Byte(b).Byte(8).I32(0).bytes(); }, readMap, types},
        {"map value", [](uint8_t b) { return WireBuilder().Byte(8).Byte(b).I32(0).bytes(); }, readMap, types},
        {"message with the version word", [](uint8_t b) { return WireBuilder().Message("ping", b, 1).bytes(); },
         readMessage, messageTypes},
        {"message without the version word",
         [](uint8_t b) { return WireBuilder().String("ping").Byte(b).I32(1).bytes(); }, readMessage, messageTypes},
    };
    ServerProtocolFactory factory;
    for (const Case& c : cases) {
        // Tries all 256 values of the type byte in each position.
        for (int b = 0; b < 256; ++b) {
            const Bytes input = c.input(static_cast<uint8_t>(b));
            auto buffer = std::make_shared<TMemoryBuffer>();
            buffer->write(reinterpret_cast<const uint8_t*>(input.data()), static_cast<uint32_t>(input.size()));
            auto protocol = factory.getProtocol(buffer);
            // A type Thrift knows may still be one the binary protocol cannot size (another
            // exception); only a byte that names no type is invalid data.
            bool refused = false;
            try {
                c.read(*protocol);
            } catch (const TProtocolException& e) {
                refused = e.getType() == TProtocolException::INVALID_DATA;
            }
            // A valid byte must not be refused, and an invalid one must be. A valid byte may still
            // throw some other exception, and that counts as not refused.
            EXPECT_EQ(c.valid.count(b) == 0, refused) << c.what << " type byte " << b;
        }
    }
}

TEST(ServerGuards, OutOfRangeTypeByteEndsOnlyThatConnection) {
    struct Case {
        const char* what;
        Bytes call;
        const char* refusal;
    };
    // Builds a new call header for each case, so that the chained appends of one case never reach
    // another.
    const auto ping = [] { return WireBuilder().Message("ping", 1, 1); };
    const Case cases[] = {
        {"field", ping().Field(0x7f, 1).Stop().bytes(), "Invalid type byte"},
        {"list element", ping().Field(15, 1).Byte(0x80).I32(0).Stop().bytes(), "Invalid type byte"},
        {"set element", ping().Field(14, 1).Byte(0xff).I32(0).Stop().bytes(), "Invalid type byte"},
        {"map key", ping().Field(13, 1).Byte(0x20).Byte(8).I32(0).Stop().bytes(), "Invalid type byte"},
        {"map value", ping().Field(13, 1).Byte(8).Byte(0xc0).I32(0).Stop().bytes(), "Invalid type byte"},
        {"message with the version word", WireBuilder().Message("ping", 0x7f, 1).Stop().bytes(),
         "Invalid message type"},
        {"message without the version word", WireBuilder().String("ping").Byte(8).I32(1).Stop().bytes(),
         "Invalid message type"},
    };
    // One server serves every case, so each later case also shows that the earlier ones left it
    // running.
    GuardedServer guarded;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        thriftwire::GlobalOutputCapture output;
        LoopbackConnection bad(guarded.server);
        bad.Socket()->write(reinterpret_cast<const uint8_t*>(c.call.data()), static_cast<uint32_t>(c.call.size()));
        uint8_t byte;
        EXPECT_EQ(0u, bad.Socket()->read(&byte, 1));  // closed by the server, nothing answered
        // The refusal is logged on the server's side, so this waits up to 5000 ms for the line.
        EXPECT_TRUE(output.WaitFor(c.refusal, 5000));

        // A new, well-formed connection must still get its ping answered after the bad one was
        // ended.
        LoopbackConnection good(guarded.server);
        OrvRpcServiceClient client(good.Protocol());
        EXPECT_NO_THROW(client.ping());
    }
    // Only the well-formed calls reached the handler.
    EXPECT_EQ(std::vector<std::string>(std::size(cases), "ping()"), guarded.handler->Calls());
}

TEST(ServerGuards, HugeAnnouncedStringEndsOnlyThatConnection) {
    thriftwire::GlobalOutputCapture output;
    GuardedServer guarded;
    LoopbackConnection browser(guarded.server);
    // Its first four bytes make the huge name length that the protocol refuses before reading any
    // string body.
    const std::string request = "GET / HTTP/1.1\r\nHost: gateway\r\n\r\n";
    browser.Socket()->write(reinterpret_cast<const uint8_t*>(request.data()), static_cast<uint32_t>(request.size()));
    uint8_t byte;
    EXPECT_EQ(0u, browser.Socket()->read(&byte, 1));  // closed by the server, nothing answered
    EXPECT_TRUE(output.WaitFor("Exceeded size limit", 5000));

    // The server still serves three calls on a new connection.
    EXPECT_EQ(3, ConnectCalls(guarded.server, 3));
}

namespace {

// A processor that does what the test says.
class StubProcessor : public apache::thrift::TProcessor {
public:
    explicit StubProcessor(std::function<bool()> action) : m_action(std::move(action)) {}
    bool process(std::shared_ptr<apache::thrift::protocol::TProtocol>, std::shared_ptr<apache::thrift::protocol::TProtocol>,
                 void*) override {
        // Ignores both protocols and returns whatever the test's action returns, or throws what it
        // throws.
        return m_action();
    }

private:
    std::function<bool()> m_action;
};

bool Guarded(std::function<bool()> action) {
    GuardedProcessor processor(std::make_shared<StubProcessor>(std::move(action)));
    // Null protocols are passed because the stub never uses them.
    return processor.process(nullptr, nullptr, nullptr);
}

}  // namespace

TEST(ServerGuards, ProcessorGuardEndsTheConnectionOnAnythingButThriftsOwnExceptions) {
    thriftwire::GlobalOutputCapture output;
    // A normal result passes through unchanged, whether true or false, and nothing is logged.
    EXPECT_TRUE(Guarded([] { return true; }));
    EXPECT_FALSE(Guarded([] { return false; }));
    EXPECT_TRUE(output.Lines().empty());

    // A standard exception is logged with its what() text and turns into false. The wait is zero
    // because the guard ran on this thread.
    EXPECT_FALSE(Guarded([]() -> bool { throw std::bad_alloc(); }));
    EXPECT_TRUE(output.WaitFor("Connection ended by an exception: std::bad_alloc", 0));
    // An object of a type outside std::exception is also caught and logged, and it turns into
    // false as well.
    EXPECT_FALSE(Guarded([]() -> bool { throw rpcfake::NonStdError(); }));
    EXPECT_TRUE(output.WaitFor("Connection ended by an exception of unknown type", 0));

    // Thrift's own exceptions go on to the server's connection loop, which knows them.
    EXPECT_THROW(Guarded([]() -> bool { throw TTransportException(TTransportException::END_OF_FILE); }),
                 TTransportException);
    // Thrift's own exceptions, both transport and protocol, pass through the guard unchanged.
    EXPECT_THROW(Guarded([]() -> bool { throw TProtocolException(TProtocolException::INVALID_DATA); }),
                 TProtocolException);
}

TEST(ServerGuards, HandlerThrowingANonStandardObjectEndsOnlyThatConnection) {
    thriftwire::GlobalOutputCapture output;
    GuardedServer guarded;
    LoopbackConnection victim(guarded.server);
    OrvRpcServiceClient client(victim.Protocol());
    // The handler throws its non-standard object on the next call.
    guarded.handler->SetThrow(RecordingHandler::Throw::NonStdException);
    StAlarmGetData alarm;
    // On the client's side the server's ending of the connection shows up as a transport
    // exception, not as an application error.
    EXPECT_THROW(client.AlarmGetData(alarm, 0, 1), TTransportException);
    EXPECT_TRUE(output.WaitFor("Connection ended by an exception of unknown type", 5000));

    // With the throw switched off, fresh connections must work, which shows the process survived.
    guarded.handler->SetThrow(RecordingHandler::Throw::Nothing);
    EXPECT_EQ(3, ConnectCalls(guarded.server, 3));
}
