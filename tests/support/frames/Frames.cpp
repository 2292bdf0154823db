/*
 * Implements the Frame writer: a zero-filled byte vector with a little-endian header of type at 0,
 * code at 2 and length at 4, whose bounds-checked setters return the frame so that calls chain.
 * U16At, I32At and F64At decode the same little-endian layout from plain bytes, and the answer
 * builders put each field at its fixed offset. A write or read outside the bytes throws
 * std::out_of_range and never grows the frame.
 */
#include "tests/support/frames/Frames.h"

#include <cstring>
#include <stdexcept>

namespace frames {
namespace {

// Writes the low n bytes of v, least significant first.
void PutLE(uint8_t* p, uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The bound is tested as n > size - offset, after checking offset, so a huge offset cannot
// overflow a sum.
uint64_t GetLE(const Bytes& b, size_t offset, size_t n) {
    if (offset > b.size() || n > b.size() - offset)
        throw std::out_of_range("read past the end of the frame");
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= static_cast<uint64_t>(b[offset + i]) << (8 * i);
    return v;
}

}  // namespace

// Allocates at least kHead bytes so the three header writes fit, then resizes to size, so a frame
// shorter than the header keeps only the leading header bytes. The length field holds size cast to
// 16 bits.
Frame::Frame(uint16_t cmd, size_t size, uint16_t type) : m_bytes(size < kHead ? kHead : size, 0) {
    U16(0, type);
    U16(2, cmd);
    U16(4, static_cast<uint16_t>(size));
    m_bytes.resize(size);
}

uint8_t* Frame::At(size_t offset, size_t n) {
    if (offset > m_bytes.size() || n > m_bytes.size() - offset)
        throw std::out_of_range("field past the end of the frame");
    return m_bytes.data() + offset;
}

Frame& Frame::U8(size_t offset, uint8_t v) {
    *At(offset, 1) = v;
    return *this;
}

Frame& Frame::U16(size_t offset, uint16_t v) {
    PutLE(At(offset, 2), v, 2);
    return *this;
}

Frame& Frame::I32(size_t offset, int32_t v) { return U32(offset, static_cast<uint32_t>(v)); }

Frame& Frame::U32(size_t offset, uint32_t v) {
    PutLE(At(offset, 4), v, 4);
    return *this;
}

Frame& Frame::I64(size_t offset, int64_t v) {
    PutLE(At(offset, 8), static_cast<uint64_t>(v), 8);
    return *this;
}

Frame& Frame::F64(size_t offset, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    PutLE(At(offset, 8), bits, 8);
    return *this;
}

// An empty data writes nothing and skips the bounds check, so an empty Raw is accepted at any
// offset.
Frame& Frame::Raw(size_t offset, const Bytes& data) {
    if (!data.empty())
        std::memcpy(At(offset, data.size()), data.data(), data.size());
    return *this;
}

Frame& Frame::Text(size_t offset, const std::string& text) {
    return Raw(offset, Bytes(text.begin(), text.end()));
}

Frame& Frame::Type(uint16_t type) { return U16(0, type); }

Frame& Frame::Len(uint16_t len) { return U16(4, len); }

// Changes only the byte count; the length field at 4 keeps its old value until Len is called.
Frame& Frame::Resize(size_t size) {
    m_bytes.resize(size, 0);
    return *this;
}

// The frame is sized to len and its parameters are consecutive i32 values from kHead, so
// parameters reaching past len throw.
Bytes Request(uint16_t cmd, uint16_t len, std::initializer_list<int32_t> params) {
    Frame f(cmd, len, 1);
    size_t offset = kHead;
    for (int32_t p : params) {
        f.I32(offset, p);
        offset += 4;
    }
    return f.bytes();
}

Bytes KeepAlive() {
    Bytes b(16, 0);
    b[0] = 4;
    return b;
}

uint16_t U16At(const Bytes& b, size_t offset) { return static_cast<uint16_t>(GetLE(b, offset, 2)); }

int32_t I32At(const Bytes& b, size_t offset) { return static_cast<int32_t>(GetLE(b, offset, 4)); }

double F64At(const Bytes& b, size_t offset) {
    const uint64_t bits = GetLE(b, offset, 8);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

Bytes LE16(std::initializer_list<uint16_t> values) {
    Bytes b;
    for (uint16_t v : values) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    }
    return b;
}

// Negative values are written as two's complement, so -1 becomes FF FF FF FF.
Bytes LE32(std::initializer_list<int32_t> values) {
    Bytes b;
    for (int32_t v : values) {
        uint8_t le[4];
        PutLE(le, static_cast<uint32_t>(v), 4);
        b.insert(b.end(), le, le + 4);
    }
    return b;
}

Frame RegAnswer(int32_t type, int32_t start, int32_t count, const Bytes& data, int32_t status) {
    return Frame(2, kBlockAnswerSize).I32(16, type).I32(20, start).I32(24, count).Raw(28, data).I32(20028, status);
}

// The count at 24 is the number of values given, and value i is written at 28 + 4 * i.
Frame VarAnswer(int32_t type, int32_t start, const std::vector<int32_t>& values, int32_t status) {
    Frame f(6, kBlockAnswerSize);
    f.I32(16, type).I32(20, start).I32(24, static_cast<int32_t>(values.size())).I32(20028, status);
    for (size_t i = 0; i < values.size(); ++i)
        f.I32(28 + 4 * i, values[i]);
    return f;
}

NcInfoFields TwoChannelInfo() {
    NcInfoFields info;
    info.channelCount = 2;
    info.axisMask = 0xF;
    info.devMask = 0x5;
    info.channels = {{0x7, 1, 20}, {0x8, 11, 20}};
    for (size_t k = 0; k < info.texts.size(); ++k)
        info.texts[k] = "text" + std::to_string(k);
    return info;
}

// Channel i sits at 28 + 12 * i, so the fifth begins at 76 where the block starts; text k sits at
// 108 + 256 * k, cut to 256 bytes.
Frame NcInfoAnswer(const NcInfoFields& fields) {
    Frame f(31, kNcInfoSize);
    f.U32(16, fields.channelCount).U32(20, fields.axisMask).U32(24, fields.devMask);
    // The block is written first: channel records past the fourth lie over it.
    Bytes block = fields.block;
    // Padded or cut to exactly 32 bytes, the block fills 76 to 107.
    block.resize(32, 0);
    f.Raw(76, block);
    for (size_t i = 0; i < fields.channels.size(); ++i) {
        const size_t at = 28 + 12 * i;
        f.U32(at, fields.channels[i].axisBits).I32(at + 4, fields.channels[i].firstTool).I32(at + 8, fields.channels[i].toolCount);
    }
    for (size_t k = 0; k < fields.texts.size(); ++k)
        f.Text(108 + 256 * k, fields.texts[k].substr(0, 256));
    return f;
}

Frame SysDataAnswer(const Bytes& block, int32_t result) {
    return Frame(34, 564).I32(16, result).Raw(20, block);
}

Frame ChannelAnswer(int32_t channel, const Bytes& record, int32_t result) {
    return Frame(33, 904).I32(16, channel).I32(20, result).Raw(24, record);
}

Frame AxisAnswer(int32_t axis, const Bytes& record, int32_t result) {
    return Frame(32, 304).I32(16, axis).I32(20, result).Raw(24, record);
}

Frame AxisConstAnswer(int32_t item, int32_t axis, const Bytes& value, int32_t result) {
    return Frame(16, 60).I32(16, item).I32(20, axis).Raw(24, value).I32(56, result);
}

// Writes the header, axis and result with an empty value, then puts the double into the first 8
// value bytes at 24.
Frame AxisConst28Answer(int32_t axis, double value, int32_t result) {
    return AxisConstAnswer(28, axis, {}, result).F64(24, value);
}

Frame AxisConst57Answer(int32_t axis, int32_t value, int32_t result) {
    return AxisConstAnswer(57, axis, {}, result).I32(24, value);
}

}  // namespace frames
