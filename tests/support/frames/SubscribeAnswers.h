#pragma once
// Answers to subscription requests, as a controller sends them: the request's parameters
// repeated from offset 16, the item's value, then the flag where the layout has one.
// Blocks are cut or zero-padded to their area.
#include "tests/support/frames/Frames.h"

namespace frames {

inline Bytes Area(Bytes block, size_t area) {
    block.resize(area);
    return block;
}

// Code 21: the value at 16, no flag; 20 bytes.
inline Frame PotDataBaseAnswer(int32_t value) { return Frame(21, 20).I32(16, value); }

// Code 23: magNo, potNo, tool number, flag; 32 bytes.
inline Frame MagToolNoAnswer(int32_t magNo, int32_t potNo, int32_t toolNo, int32_t flag = 0) {
    return Frame(23, 32).I32(16, magNo).I32(20, potNo).I32(24, toolNo).I32(28, flag);
}

// Code 24: magNo, potNo, pot attribute, flag; 32 bytes.
inline Frame PotAttriAnswer(int32_t magNo, int32_t potNo, int32_t attri, int32_t flag = 0) {
    return Frame(24, 32).I32(16, magNo).I32(20, potNo).I32(24, attri).I32(28, flag);
}

// Code 29: cmd, index, num, status, flag; 36 bytes.
inline Frame LadStatusAnswer(int32_t cmd, int32_t index, int32_t num, int32_t status, int32_t flag = 0) {
    return Frame(29, 36).I32(16, cmd).I32(20, index).I32(24, num).I32(28, status).I32(32, flag);
}

// Code 30: index, 20-byte lock block, flag; 44 bytes.
inline Frame LadRegLockAnswer(int32_t index, const Bytes& lock, int32_t flag = 0) {
    return Frame(30, 44).I32(16, index).Raw(20, Area(lock, 20)).I32(40, flag);
}

// Code 36: pindex, 256-byte path, flag; 280 bytes.
inline Frame ProgByIdxAnswer(int32_t pindex, const Bytes& path, int32_t flag = 0) {
    return Frame(36, 280).I32(16, pindex).Raw(20, Area(path, 256)).I32(276, flag);
}

// Code 39: ch, 1400-byte data block, no flag; 1420 bytes.
inline Frame DecoderAnswer(int32_t ch, const Bytes& data) {
    return Frame(39, 1420).I32(16, ch).Raw(20, Area(data, 1400));
}

struct DecoderMstValue {
    Bytes m;  // 20 bytes
    Bytes s;  // 16 bytes
    int16_t t = 0;
    int32_t row = 0;
    Bytes data;  // 1400 bytes
};

// Code 40: ch, m at 20, s at 40, t at 56, row at 60, data at 64, flag at 1464; 1468 bytes.
inline Frame DecoderMstAnswer(int32_t ch, const DecoderMstValue& value, int32_t flag = 0) {
    return Frame(40, 1468)
        .I32(16, ch)
        .Raw(20, Area(value.m, 20))
        .Raw(40, Area(value.s, 16))
        .U16(56, static_cast<uint16_t>(value.t))
        .I32(60, value.row)
        .Raw(64, Area(value.data, 1400))
        .I32(1464, flag);
}

// Code 35: four unread bytes (the channel here), a 13112-byte record at 20, flag at 13132.
inline Frame VerifyAnswer(int32_t ch, const Bytes& record, int32_t flag = 0) {
    return Frame(35, 13136).I32(16, ch).Raw(20, Area(record, 13112)).I32(13132, flag);
}

}  // namespace frames
