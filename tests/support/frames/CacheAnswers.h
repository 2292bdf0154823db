#pragma once
// Answers of the macro-variable, parameter, program and tool caches (codes 54, 13, 52, 27),
// built byte by byte from their documented layouts.
#include "tests/support/frames/Frames.h"

#include <cstdint>
#include <string>
#include <vector>

namespace frames {

// Code 54: first at 16, count at 20, status at 24, 12-byte values from 28; the frame holds exactly
// the given value bytes, whatever count says.
Frame MacroAnswer(int32_t first, int32_t count, const Bytes& values, int32_t status = 0);
// One 12-byte macro value: type, g90, two zero bytes, the 8-byte value.
Bytes MacroValue(int8_t type, int8_t g90, int64_t value);

// One 112-byte parameter record.
struct ParamRecord {
    int32_t id = 0;
    std::string name;  // at 4, cut to 64 bytes
    int32_t access = 0;     // 68
    int32_t actType = 0;    // 72
    int32_t storeType = 0;  // 76
    int64_t defaltVal = 0;  // 80
    int64_t minVal = 0;     // 88
    int64_t maxVal = 0;     // 96
    int64_t value = 0;      // 104
};
constexpr size_t kParamRecordSize = 112;
Bytes ParamRecordBytes(const ParamRecord& record);
// Code 13: count at 16, records from 20; the frame holds exactly the given record bytes.
Frame ParamAnswer(int32_t count, const Bytes& records);
Frame ParamAnswer(const std::vector<ParamRecord>& records);

// Code 52: start at 16, end at 20, 260-byte entries from 24 (i32 id, name in a 256-byte place).
struct ProgEntry {
    int32_t id = 0;
    std::string name;  // cut to 256 bytes
};
constexpr size_t kProgEntrySize = 260;
Frame ProgPage(int32_t start, int32_t end, const std::vector<ProgEntry>& entries);

// One 1664-byte tool record whose byte i is seed + i (mod 256), so every field is recognisable.
constexpr size_t kToolRecordSize = 1664;
Bytes ToolRecord(uint8_t seed);
// Code 27: first tool at 16, count at 20, records from 24; the frame holds exactly the given bytes.
Frame ToolAnswer(int32_t first, int32_t count, const Bytes& records);

}  // namespace frames
