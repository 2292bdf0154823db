/*
 * Builds the pieces the RPC server stacks around each connection. PerMessageBufferedTransport
 * buffers the socket and restores Thrift's message-size budget whenever a message has been read.
 * ServerProtocol reads from that transport, checks every type byte and container count before it
 * is used, and passes strings and scalars to Thrift's binary reader. GuardedProcessor sits between
 * the connection loop and the generated processor, so a non-Thrift exception ends only that
 * connection. The factories make one of each per connection; only the transport's configuration is
 * shared among them.
 */
#include "rpc/ServerGuards.h"

#include <thrift/TOutput.h>
#include <thrift/protocol/TBinaryProtocol.h>

#include <exception>
#include <string>
#include <utility>

using apache::thrift::TConfiguration;
using apache::thrift::TConnectionInfo;
using apache::thrift::TException;
using apache::thrift::TProcessor;
using apache::thrift::TProcessorFactory;
using apache::thrift::protocol::TBinaryProtocolT;
using apache::thrift::protocol::TList;
using apache::thrift::protocol::TMap;
using apache::thrift::protocol::TMessageType;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TSet;
using apache::thrift::protocol::TType;
using apache::thrift::protocol::TVirtualProtocol;
using apache::thrift::transport::TTransport;

namespace {

// Thrift's binary reader casts a type byte to its enumeration before looking at it, which is
// undefined behaviour for a byte outside the enumeration. This reader takes the type bytes as
// bytes and refuses one that names no type; the rest of each read is as in Thrift's reader.
// Deriving through TVirtualProtocol sends the processor's calls, and skip(), to these functions.
// Reads leniently (a message with or without the version word) and writes strictly.
class ServerProtocol : public TVirtualProtocol<ServerProtocol, TBinaryProtocolT<TTransport>> {
public:
    explicit ServerProtocol(std::shared_ptr<TTransport> transport) : TVirtualProtocol(std::move(transport)) {
        // Set at construction, so every read through this protocol is limited. readSize below
        // checks container_limit_ itself, and the string limit is left to the base class's string
        // reads.
        setStringSizeLimit(ServerProtocolFactory::kMaxStringBytes);
        setContainerSizeLimit(ServerProtocolFactory::kMaxContainerElements);
    }

    uint32_t readMessageBegin(std::string& name, TMessageType& messageType, int32_t& seqid) {
        int32_t word;
        uint32_t result = readI32(word);
        // A strict header sets the high bit, so the word is negative. For example 0x80010001
        // passes the version check, and its low byte 1 is the message type.
        if (word < 0) {
            if ((word & VERSION_MASK) != VERSION_1)
                throw TProtocolException(TProtocolException::BAD_VERSION, "Bad version identifier");
            // The low byte goes through MessageType, which throws for anything that is not a
            // message type instead of casting it blindly.
            messageType = MessageType(word & 0xff);
            result += readString(name);
        } else {
            // No version word: it was the name's length, and the type byte follows the name.
            result += readStringBody(name, word);
            int8_t type;
            result += readByte(type);
            messageType = MessageType(type);
        }
        // The sequence id comes last in both header forms.
        return result + readI32(seqid);
    }

    uint32_t readFieldBegin(std::string& /*name*/, TType& fieldType, int16_t& fieldId) {
        const uint32_t result = readType(fieldType);
        // A stop field has no id on the wire, so fieldId is zeroed rather than left stale.
        if (fieldType == apache::thrift::protocol::T_STOP) {
            fieldId = 0;
            return result;
        }
        return result + readI16(fieldId);
    }

    uint32_t readMapBegin(TType& keyType, TType& valType, uint32_t& size) {
        uint32_t result = readType(keyType);
        result += readType(valType);
        result += readSize(size);
        TMap map(keyType, valType, size);
        // Thrift's transport check multiplies the count by the smallest encoded size of one key
        // and value. It throws when that exceeds what is left of the message budget, before the
        // caller reserves space for the entries.
        checkReadBytesAvailable(map);
        return result;
    }

    uint32_t readListBegin(TType& elemType, uint32_t& size) { return readElementsBegin<TList>(elemType, size); }
    uint32_t readSetBegin(TType& elemType, uint32_t& size) { return readElementsBegin<TSet>(elemType, size); }

private:
    // A list's or a set's header (Container: TList or TSet).
    template <class Container>
    uint32_t readElementsBegin(TType& elemType, uint32_t& size) {
        uint32_t result = readType(elemType);
        result += readSize(size);
        Container container(elemType, size);
        // The same budget check as for maps, using the element type's smallest encoding.
        checkReadBytesAvailable(container);
        return result;
    }

    static TMessageType MessageType(int value) {
        using namespace apache::thrift::protocol;
        // Taking an int and matching it against the four enumerators means no value outside the
        // enumeration is ever cast.
        switch (value) {
        case T_CALL:
        case T_REPLY:
        case T_EXCEPTION:
        case T_ONEWAY:
            return static_cast<TMessageType>(value);
        default:
            throw TProtocolException(TProtocolException::INVALID_DATA, "Invalid message type");
        }
    }

    uint32_t readType(TType& type) {
        using namespace apache::thrift::protocol;
        int8_t byte;
        const uint32_t result = readByte(byte);
        // The byte is compared as an integer against each enumerator and cast only after a match.
        // Any other byte, for example 0x7f, throws before it becomes a TType.
        switch (byte) {
        case T_STOP:
        case T_VOID:
        case T_BOOL:
        case T_BYTE:
        case T_DOUBLE:
        case T_I16:
        case T_I32:
        case T_U64:
        case T_I64:
        case T_STRING:
        case T_STRUCT:
        case T_MAP:
        case T_SET:
        case T_LIST:
        case T_UTF8:
        case T_UTF16:
            type = static_cast<TType>(byte);
            return result;
        default:
            throw TProtocolException(TProtocolException::INVALID_DATA, "Invalid type byte");
        }
    }

    // A container's element count, refused when negative or over the limit.
    uint32_t readSize(uint32_t& size) {
        int32_t count;
        const uint32_t result = readI32(count);
        // Checked before the cast to uint32_t, because a count of -1 would otherwise become
        // 4294967295.
        if (count < 0)
            throw TProtocolException(TProtocolException::NEGATIVE_SIZE);
        // container_limit_ was set from kMaxContainerElements in the constructor, so a count of
        // 65537 is refused while 65536 passes.
        if (count > container_limit_)
            throw TProtocolException(TProtocolException::SIZE_LIMIT);
        size = static_cast<uint32_t>(count);
        return result;
    }
};

}  // namespace

PerMessageBufferedTransport::PerMessageBufferedTransport(std::shared_ptr<TTransport> transport,
                                                         std::shared_ptr<TConfiguration> config)
    : TBufferedTransport(std::move(transport), kBufferSize, std::move(config)) {}

uint32_t PerMessageBufferedTransport::readEnd() {
    // Called once a message has been read completely. Resetting the consumed size gives the next
    // message the full budget again. It returns 0 because no bytes are read here.
    resetConsumedMessageSize();
    return 0;
}

PerMessageBufferedTransportFactory::PerMessageBufferedTransportFactory(std::shared_ptr<TConfiguration> config)
    : m_config(std::move(config)) {}

std::shared_ptr<TTransport> PerMessageBufferedTransportFactory::getTransport(std::shared_ptr<TTransport> transport) {
    // Each connection gets its own buffered transport; only m_config is shared among them.
    return std::make_shared<PerMessageBufferedTransport>(std::move(transport), m_config);
}

std::shared_ptr<TProtocol> ServerProtocolFactory::getProtocol(std::shared_ptr<TTransport> transport) {
    return std::make_shared<ServerProtocol>(std::move(transport));
}

GuardedProcessor::GuardedProcessor(std::shared_ptr<TProcessor> inner) : m_inner(std::move(inner)) {}

bool GuardedProcessor::process(std::shared_ptr<TProtocol> in, std::shared_ptr<TProtocol> out,
                               void* connectionContext) {
    try {
        // A normal return, true or false, passes straight through to the connection loop.
        return m_inner->process(std::move(in), std::move(out), connectionContext);
    } catch (const TException&) {
        throw;  // the connection loop's own handling: quiet at end of input, reported otherwise
    } catch (const std::exception& e) {
        apache::thrift::GlobalOutput.printf("Connection ended by an exception: %s", e.what());
    } catch (...) {
        apache::thrift::GlobalOutput("Connection ended by an exception of unknown type");
    }
    // Returning false makes the connection loop stop serving this connection after the report.
    return false;
}

GuardedProcessorFactory::GuardedProcessorFactory(std::shared_ptr<TProcessorFactory> inner)
    : m_inner(std::move(inner)) {}

std::shared_ptr<TProcessor> GuardedProcessorFactory::getProcessor(const TConnectionInfo& connInfo) {
    // Every processor the inner factory makes for a connection is wrapped, so no connection
    // escapes the guard.
    return std::make_shared<GuardedProcessor>(m_inner->getProcessor(connInfo));
}
