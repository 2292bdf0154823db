#pragma once
// Controller frames for tests, built byte by byte from the documented layouts (never from the
// production structures, so that a layout error on either side shows up).
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace frames {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kReply = 2;
constexpr uint16_t kReplyEx = 3;
constexpr size_t kHead = 16;

// A frame of a fixed size: 16-byte header (type, cmd, len = size) and a zero payload that the
// setters fill at absolute offsets. A setter past the end throws std::out_of_range.
class Frame {
public:
    Frame(uint16_t cmd, size_t size, uint16_t type = kReply);

    Frame& U8(size_t offset, uint8_t v);
    Frame& U16(size_t offset, uint16_t v);
    Frame& I32(size_t offset, int32_t v);
    Frame& U32(size_t offset, uint32_t v);
    Frame& I64(size_t offset, int64_t v);
    Frame& F64(size_t offset, double v);
    Frame& Raw(size_t offset, const Bytes& data);
    Frame& Text(size_t offset, const std::string& text);  // characters only, no terminator
    Frame& Type(uint16_t type);                           // header type
    Frame& Len(uint16_t len);                             // header length field only
    Frame& Resize(size_t size);                           // cuts or zero-extends the bytes

    const Bytes& bytes() const { return m_bytes; }
    operator const Bytes&() const { return m_bytes; }
    const char* data() const { return reinterpret_cast<const char*>(m_bytes.data()); }
    uint16_t size() const { return static_cast<uint16_t>(m_bytes.size()); }

private:
    uint8_t* At(size_t offset, size_t n);
    Bytes m_bytes;
};

// The request frame the system must send: type 1, zero-filled to len, i32 params from offset 16.
Bytes Request(uint16_t cmd, uint16_t len, std::initializer_list<int32_t> params = {});
// The keep-alive frame: 04 00 and fourteen zero bytes.
Bytes KeepAlive();

// Little-endian reads from a recorded frame; throw std::out_of_range past the end.
uint16_t U16At(const Bytes& b, size_t offset);
int32_t I32At(const Bytes& b, size_t offset);
double F64At(const Bytes& b, size_t offset);
// Bytes of a repeated little-endian value, for building data areas.
Bytes LE16(std::initializer_list<uint16_t> values);
Bytes LE32(std::initializer_list<int32_t> values);

// Codes 2 (registers) and 6 (variables): 20032 bytes; type, start, count at 16, 20, 24; data
// from 28; status at 20028.
constexpr size_t kBlockAnswerSize = 20032;
Frame RegAnswer(int32_t type, int32_t start, int32_t count, const Bytes& data, int32_t status = 0);
Frame VarAnswer(int32_t type, int32_t start, const std::vector<int32_t>& values, int32_t status = 0);

// Code 31, controller information: 2924 bytes.
struct NcChannel {
    uint32_t axisBits = 0;
    int32_t firstTool = 0;
    int32_t toolCount = 0;
};
struct NcInfoFields {
    uint32_t channelCount = 0;  // written as given, independent of channels.size()
    uint32_t axisMask = 0;
    uint32_t devMask = 0;
    std::vector<NcChannel> channels;  // record i at 28 + 12 i (records past 4 overlap the block)
    Bytes block;                      // up to 32 bytes at 76
    std::array<std::string, 11> texts;  // text k at 108 + 256 k, cut to 256 bytes
};
constexpr size_t kNcInfoSize = 2924;
Frame NcInfoAnswer(const NcInfoFields& fields);
// A small controller: two channels (axes 0-2 and 3), tools 1 to 30, device mask 0x5, texts
// "text0" to "text10".
NcInfoFields TwoChannelInfo();

// Code 34: result at 16, 544-byte system block at 20; 564 bytes.
Frame SysDataAnswer(const Bytes& block, int32_t result = 0);
// Code 33: channel at 16, result at 20, 880-byte record at 24; 904 bytes.
Frame ChannelAnswer(int32_t channel, const Bytes& record, int32_t result = 0);
// Code 32: axis at 16, result at 20, 280-byte record at 24; 304 bytes.
Frame AxisAnswer(int32_t axis, const Bytes& record, int32_t result = 0);
// Code 16: item at 16, axis at 20, 32-byte value at 24, result at 56; 60 bytes.
Frame AxisConstAnswer(int32_t item, int32_t axis, const Bytes& value, int32_t result = 0);
Frame AxisConst28Answer(int32_t axis, double value, int32_t result = 0);
Frame AxisConst57Answer(int32_t axis, int32_t value, int32_t result = 0);

}  // namespace frames
