#pragma once
// Answer frames of the subscription codes as a controller sends them: type 2, the code, the
// layout's total length; the request's parameters repeated from offset 16, the value, the flag.
// Blocks are cut or zero-padded to their area.
#include <cstdint>
#include <vector>

namespace frames {

std::vector<uint8_t> PotDataBaseAnswer(int32_t value);
std::vector<uint8_t> MagToolNoAnswer(int32_t magNo, int32_t potNo, int32_t toolNo, int32_t flag = 0);
std::vector<uint8_t> PotAttriAnswer(int32_t magNo, int32_t potNo, int32_t attri, int32_t flag = 0);
std::vector<uint8_t> LadStatusAnswer(int32_t cmd, int32_t index, int32_t num, int32_t status, int32_t flag = 0);
std::vector<uint8_t> LadRegLockAnswer(int32_t index, const std::vector<uint8_t>& lock, int32_t flag = 0);
std::vector<uint8_t> ProgByIdxAnswer(int32_t pindex, const std::vector<uint8_t>& path, int32_t flag = 0);
// No flag: 1420 bytes.
std::vector<uint8_t> DecoderAnswer(int32_t ch, const std::vector<uint8_t>& data);

struct DecoderMstValue {
    std::vector<uint8_t> m;  // 20 bytes
    std::vector<uint8_t> s;  // 16 bytes
    int16_t t = 0;
    int32_t row = 0;
    std::vector<uint8_t> data;  // 1400 bytes
};
std::vector<uint8_t> DecoderMstAnswer(int32_t ch, const DecoderMstValue& value, int32_t flag = 0);

// One 13112-byte verification record after four unread bytes.
std::vector<uint8_t> VerifyAnswer(int32_t ch, const std::vector<uint8_t>& record, int32_t flag = 0);

}  // namespace frames
