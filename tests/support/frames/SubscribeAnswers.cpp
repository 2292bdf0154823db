/*
 * Builds subscription answers as plain byte vectors. An anonymous Answer builder zero-fills a
 * buffer of the layout's length and writes the reply header. Each public function then chains
 * little-endian writes at fixed offsets: the repeated request parameters, the value and, where the
 * layout has one, the flag. It then copies the bytes out with Bytes().
 */
#include "tests/support/frames/SubscribeAnswers.h"

#include <algorithm>

namespace frames {
namespace {

class Answer {
public:
    // Header: type 2 at 0, the code at 2 and the total length at 4, low byte first; a length of
    // 280 (0x0118) is written as 18 01.
    Answer(uint16_t code, size_t len) : m_bytes(len) {
        Put16(0, 2);
        Put16(2, code);
        Put16(4, static_cast<uint16_t>(len));
    }
    Answer& Put16(size_t at, uint16_t v) {
        m_bytes[at] = static_cast<uint8_t>(v);
        m_bytes[at + 1] = static_cast<uint8_t>(v >> 8);
        return *this;
    }
    // Offsets must lie inside the length given to the constructor, because operator[] does not
    // check them. The cast to uint32_t keeps the shifts defined for negative values: -2 is written
    // as FE FF FF FF.
    Answer& Put32(size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i)
            m_bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
        return *this;
    }
    // Copies at most area bytes. A shorter block leaves the rest of its area at the zeros set by
    // the constructor, and a longer one is cut.
    Answer& PutBlock(size_t at, size_t area, const std::vector<uint8_t>& block) {
        std::copy_n(block.begin(), std::min(area, block.size()), m_bytes.begin() + at);
        return *this;
    }
    // Returns a copy, so the same builder could produce more than one frame.
    std::vector<uint8_t> Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

}  // namespace

std::vector<uint8_t> PotDataBaseAnswer(int32_t value) { return Answer(21, 20).Put32(16, value).Bytes(); }

std::vector<uint8_t> MagToolNoAnswer(int32_t magNo, int32_t potNo, int32_t toolNo, int32_t flag) {
    return Answer(23, 32).Put32(16, magNo).Put32(20, potNo).Put32(24, toolNo).Put32(28, flag).Bytes();
}

std::vector<uint8_t> PotAttriAnswer(int32_t magNo, int32_t potNo, int32_t attri, int32_t flag) {
    return Answer(24, 32).Put32(16, magNo).Put32(20, potNo).Put32(24, attri).Put32(28, flag).Bytes();
}

std::vector<uint8_t> LadStatusAnswer(int32_t cmd, int32_t index, int32_t num, int32_t status, int32_t flag) {
    return Answer(29, 36).Put32(16, cmd).Put32(20, index).Put32(24, num).Put32(28, status).Put32(32, flag).Bytes();
}

std::vector<uint8_t> LadRegLockAnswer(int32_t index, const std::vector<uint8_t>& lock, int32_t flag) {
    return Answer(30, 44).Put32(16, index).PutBlock(20, 20, lock).Put32(40, flag).Bytes();
}

std::vector<uint8_t> ProgByIdxAnswer(int32_t pindex, const std::vector<uint8_t>& path, int32_t flag) {
    return Answer(36, 280).Put32(16, pindex).PutBlock(20, 256, path).Put32(276, flag).Bytes();
}

std::vector<uint8_t> DecoderAnswer(int32_t ch, const std::vector<uint8_t>& data) {
    return Answer(39, 1420).Put32(16, ch).PutBlock(20, 1400, data).Bytes();
}

// t is written as two bytes, so -1 becomes FF FF. Bytes 58 and 59 stay zero before row at 60.
std::vector<uint8_t> DecoderMstAnswer(int32_t ch, const DecoderMstValue& value, int32_t flag) {
    return Answer(40, 1468)
        .Put32(16, ch)
        .PutBlock(20, 20, value.m)
        .PutBlock(40, 16, value.s)
        .Put16(56, static_cast<uint16_t>(value.t))
        .Put32(60, value.row)
        .PutBlock(64, 1400, value.data)
        .Put32(1464, flag)
        .Bytes();
}

// The channel only fills the four bytes at 16; the record area runs from 20 to just before the
// flag at 13132.
std::vector<uint8_t> VerifyAnswer(int32_t ch, const std::vector<uint8_t>& record, int32_t flag) {
    return Answer(35, 13136).Put32(16, ch).PutBlock(20, 13112, record).Put32(13132, flag).Bytes();
}

}  // namespace frames
