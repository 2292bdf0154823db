#pragma once
// In-memory Thrift wire: bytes written by hand (independent of any generated code) and a binary
// protocol over memory buffers, so that readers, writers, processors and clients can be driven
// and checked byte by byte without a socket.
#include <thrift/protocol/TProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace thriftwire {

// Bytes are held in a std::string: comparable, printable, and what Thrift's buffers deal in.
using Bytes = std::string;

// "08 00 01 0b" -> the four bytes; blanks between bytes are optional.
Bytes FromHex(const std::string& hex);
// The bytes as lower-case hex pairs separated by blanks, the form golden bytes are written in.
std::string ToHex(const Bytes& bytes);

// Binary-protocol bytes built by hand, big-endian as the protocol sends them.
class WireBuilder {
public:
    WireBuilder& Byte(uint8_t value);
    WireBuilder& I16(int16_t value);
    WireBuilder& I32(int32_t value);
    WireBuilder& String(const std::string& value);  // 32-bit length, then the bytes
    WireBuilder& Field(uint8_t type, int16_t id);   // field header: type code, id
    WireBuilder& Stop();
    // Strict message header: version word with the type, name, sequence id.
    WireBuilder& Message(const std::string& name, uint8_t type, int32_t seqid);
    WireBuilder& Raw(const Bytes& bytes);

    const Bytes& bytes() const { return m_bytes; }

private:
    Bytes m_bytes;
};

// One message with a strict header, as a processor or client writes it: the header's fields and
// everything after the header as the body.
struct Message {
    std::string name;
    uint8_t type = 0;
    int32_t seqid = 0;
    Bytes body;
};
// Throws when the bytes do not start with a strict message header.
Message ParseMessage(const Bytes& bytes);

// A binary protocol (strict write, lenient read) for each direction over a memory buffer of
// its own: what is fed is read from In(), what is written to Out() is taken with Take().
class MemoryWire {
public:
    MemoryWire();

    std::shared_ptr<apache::thrift::protocol::TProtocol> In() const { return m_in; }
    std::shared_ptr<apache::thrift::protocol::TProtocol> Out() const { return m_out; }

    void Feed(const Bytes& bytes);
    // Everything written to Out() since the last call.
    Bytes Take();
    // Bytes fed but not read yet.
    uint32_t Unread() const;
    // Drops what is left of the input, e.g. after a read that failed half-way.
    void DiscardUnread();

private:
    std::shared_ptr<apache::thrift::transport::TMemoryBuffer> m_inBuffer;
    std::shared_ptr<apache::thrift::transport::TMemoryBuffer> m_outBuffer;
    std::shared_ptr<apache::thrift::protocol::TProtocol> m_in;
    std::shared_ptr<apache::thrift::protocol::TProtocol> m_out;
};

// Collects what Thrift reports through its global output while it lives; the default output
// (standard error) comes back at its end. One capture at a time per process.
class GlobalOutputCapture {
public:
    GlobalOutputCapture();
    ~GlobalOutputCapture();
    GlobalOutputCapture(const GlobalOutputCapture&) = delete;
    GlobalOutputCapture& operator=(const GlobalOutputCapture&) = delete;

    std::vector<std::string> Lines() const;
    // True when a line containing the text arrives within the time-out (milliseconds).
    bool WaitFor(const std::string& text, int timeoutMs) const;
};

}  // namespace thriftwire
