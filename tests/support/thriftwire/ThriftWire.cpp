/*
 * Tests of Thrift code get byte-level tools here: hex text converts to and from bytes, WireBuilder
 * appends big-endian fields to one string, and ParseMessage splits a strict message header from
 * its body. MemoryWire gives each direction its own TMemoryBuffer and binary protocol.
 * GlobalOutputCapture sends Thrift's process-wide GlobalOutput into one shared line list, which
 * WaitFor watches through a condition variable.
 */
#include "tests/support/thriftwire/ThriftWire.h"

#include <thrift/TOutput.h>
#include <thrift/protocol/TBinaryProtocol.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace thriftwire {

namespace {

// Gives the value of one hex digit in either case, e.g. 'B' gives 11; any other character, a blank
// included, throws.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument(std::string("not a hex digit: ") + c);
}

// State shared by CaptureLine, which Thrift may call from any thread, and every
// GlobalOutputCapture; lines is only touched under mutex, and changed is notified after each
// append so WaitFor rechecks.
struct CaptureState {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
};

CaptureState& Capture() {
    static CaptureState state;
    return state;
}

void CaptureLine(const char* message) {
    CaptureState& state = Capture();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.lines.emplace_back(message);
    }
    state.changed.notify_all();
}

}  // namespace

Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    int high = -1;
    for (char c : hex) {
        // Blanks are skipped anywhere, even between the two digits of a pair: "0 8" gives the byte
        // 0x08.
        if (c == ' ') continue;
        if (high < 0) {
            high = HexDigit(c);
        } else {
            // E.g. "8a": high is 8, then 8 * 16 + 10 = 138, the byte 0x8a.
            bytes.push_back(static_cast<char>(high * 16 + HexDigit(c)));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits");
    return bytes;
}

std::string ToHex(const Bytes& bytes) {
    std::string hex;
    char pair[4];
    // Read as unsigned char so a byte such as 0xff prints as "ff"; the four-char buffer holds two
    // digits and the terminator.
    for (unsigned char b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        if (!hex.empty()) hex += ' ';
        hex += pair;
    }
    return hex;
}

Message ParseMessage(const Bytes& bytes) {
    auto u8 = [&](std::size_t at) -> uint32_t {
        // Every read goes through u8, so any offset past the end throws instead of reading out of
        // range.
        if (at >= bytes.size()) throw std::invalid_argument("message cut short: " + ToHex(bytes));
        return static_cast<unsigned char>(bytes[at]);
    };
    auto u32 = [&](std::size_t at) { return u8(at) << 24 | u8(at + 1) << 16 | u8(at + 2) << 8 | u8(at + 3); };
    if (u8(0) != 0x80 || u8(1) != 0x01 || u8(2) != 0x00) throw std::invalid_argument("no strict header: " + ToHex(bytes));
    Message message;
    message.type = static_cast<uint8_t>(u8(3));
    const uint32_t nameLength = u32(4);
    // Probes the last seqid byte so a cut message throws before substr; e.g. for the name "ping"
    // the length is at 4-7, the name at 8-11 and the seqid at 12-15 (probed at 15), and the body
    // starts at 16 and is empty when nothing follows.
    u8(8 + nameLength + 3);
    message.name = bytes.substr(8, nameLength);
    message.seqid = static_cast<int32_t>(u32(8 + nameLength));
    message.body = bytes.substr(12 + nameLength);
    return message;
}

WireBuilder& WireBuilder::Byte(uint8_t value) {
    m_bytes.push_back(static_cast<char>(value));
    return *this;
}

WireBuilder& WireBuilder::I16(int16_t value) {
    const auto u = static_cast<uint16_t>(value);
    // Casting to unsigned first gives the two's-complement bytes, high byte first: -1 becomes ff
    // ff and 258 becomes 01 02.
    return Byte(static_cast<uint8_t>(u >> 8)).Byte(static_cast<uint8_t>(u));
}

WireBuilder& WireBuilder::I32(int32_t value) {
    const auto u = static_cast<uint32_t>(value);
    return Byte(static_cast<uint8_t>(u >> 24))
        .Byte(static_cast<uint8_t>(u >> 16))
        .Byte(static_cast<uint8_t>(u >> 8))
        .Byte(static_cast<uint8_t>(u));
}

WireBuilder& WireBuilder::String(const std::string& value) {
    I32(static_cast<int32_t>(value.size()));
    m_bytes += value;
    return *this;
}

WireBuilder& WireBuilder::Field(uint8_t type, int16_t id) { return Byte(type).I16(id); }

WireBuilder& WireBuilder::Stop() { return Byte(0); }

WireBuilder& WireBuilder::Message(const std::string& name, uint8_t type, int32_t seqid) {
    // The same strict header ParseMessage checks, so a built message parses back to its name, type
    // and seqid.
    return Byte(0x80).Byte(0x01).Byte(0x00).Byte(type).String(name).I32(seqid);
}

WireBuilder& WireBuilder::Raw(const Bytes& bytes) {
    m_bytes += bytes;
    return *this;
}

MemoryWire::MemoryWire()
    : m_inBuffer(std::make_shared<apache::thrift::transport::TMemoryBuffer>()),
      m_outBuffer(std::make_shared<apache::thrift::transport::TMemoryBuffer>()),
      m_in(std::make_shared<apache::thrift::protocol::TBinaryProtocol>(m_inBuffer)),
      m_out(std::make_shared<apache::thrift::protocol::TBinaryProtocol>(m_outBuffer)) {}

void MemoryWire::Feed(const Bytes& bytes) {
    m_inBuffer->write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

Bytes MemoryWire::Take() {
    Bytes written = m_outBuffer->getBufferAsString();
    // Emptying the buffer after copying it means the next Take returns only what was written
    // later.
    m_outBuffer->resetBuffer();
    return written;
}

uint32_t MemoryWire::Unread() const { return m_inBuffer->available_read(); }

void MemoryWire::DiscardUnread() { m_inBuffer->resetBuffer(); }

GlobalOutputCapture::GlobalOutputCapture() {
    {
        std::lock_guard<std::mutex> lock(Capture().mutex);
        // Cleared under the lock before the redirect, so lines from an earlier capture never count
        // for this one.
        Capture().lines.clear();
    }
    apache::thrift::GlobalOutput.setOutputFunction(CaptureLine);
}

GlobalOutputCapture::~GlobalOutputCapture() {
    apache::thrift::GlobalOutput.setOutputFunction(apache::thrift::TOutput::errorTimeWrapper);
}

std::vector<std::string> GlobalOutputCapture::Lines() const {
    std::lock_guard<std::mutex> lock(Capture().mutex);
    return Capture().lines;
}

bool GlobalOutputCapture::WaitFor(const std::string& text, int timeoutMs) const {
    CaptureState& state = Capture();
    std::unique_lock<std::mutex> lock(state.mutex);
    // The predicate is checked before waiting, so a line that arrived before the call counts; the
    // result is false only when no line holds the text at the time-out.
    return state.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::any_of(state.lines.begin(), state.lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    });
}

}  // namespace thriftwire
