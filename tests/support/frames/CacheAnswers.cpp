/*
 * Builds the cache answer frames with the Frame writer, putting each field at its fixed offset.
 * Record-sized pieces, the macro values and parameter records, are written into a scratch frame
 * starting at offset 16 so the same offsets apply, then cut out as plain bytes that callers
 * concatenate and hand to the frame builders.
 */
#include "tests/support/frames/CacheAnswers.h"

#include <algorithm>
#include <cstddef>

namespace frames {
namespace {

// Takes at most area bytes of text; a shorter text leaves the rest of its place zero, and a text
// of area bytes or more gets no terminating zero.
Bytes Cut(const std::string& text, size_t area) {
    return Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(text.size(), area)));
}

}  // namespace

Frame MacroAnswer(int32_t first, int32_t count, const Bytes& values, int32_t status) {
    return Frame(54, 28 + values.size()).I32(16, first).I32(20, count).I32(24, status).Raw(28, values);
}

// Offsets 18 and 19 are never written and stay zero; the 12 returned bytes begin at the scratch
// frame's offset 16.
Bytes MacroValue(int8_t type, int8_t g90, int64_t value) {
    Frame f(0, 16 + 12);
    f.U8(16, static_cast<uint8_t>(type)).U8(17, static_cast<uint8_t>(g90)).I64(20, value);
    return Bytes(f.bytes().begin() + 16, f.bytes().end());
}

Bytes ParamRecordBytes(const ParamRecord& r) {
    Frame f(0, 16 + kParamRecordSize);
    f.I32(16, r.id).Raw(16 + 4, Cut(r.name, 64)).I32(16 + 68, r.access).I32(16 + 72, r.actType);
    f.I32(16 + 76, r.storeType).I64(16 + 80, r.defaltVal).I64(16 + 88, r.minVal).I64(16 + 96, r.maxVal);
    f.I64(16 + 104, r.value);
    return Bytes(f.bytes().begin() + 16, f.bytes().end());
}

Frame ParamAnswer(int32_t count, const Bytes& records) {
    return Frame(13, 20 + records.size()).I32(16, count).Raw(20, records);
}

// The count field is the number of records given, 112 bytes each; an empty vector gives count 0
// and a 20-byte frame.
Frame ParamAnswer(const std::vector<ParamRecord>& records) {
    Bytes all;
    for (const ParamRecord& r : records) {
        const Bytes one = ParamRecordBytes(r);
        all.insert(all.end(), one.begin(), one.end());
    }
    return ParamAnswer(static_cast<int32_t>(records.size()), all);
}

// The frame is sized from entries.size(), not from start and end; entry i sits at 24 + 260 * i, so
// the third begins at 544.
Frame ProgPage(int32_t start, int32_t end, const std::vector<ProgEntry>& entries) {
    Frame f(52, 24 + kProgEntrySize * entries.size());
    f.I32(16, start).I32(20, end);
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t at = 24 + kProgEntrySize * i;
        f.I32(at, entries[i].id).Raw(at + 4, Cut(entries[i].name, 256));
    }
    return f;
}

// Byte i is seed + i wrapped mod 256: seed 250 gives 4 at byte 10.
Bytes ToolRecord(uint8_t seed) {
    Bytes b(kToolRecordSize);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(seed + i);
    return b;
}

Frame ToolAnswer(int32_t first, int32_t count, const Bytes& records) {
    return Frame(27, 24 + records.size()).I32(16, first).I32(20, count).Raw(24, records);
}

}  // namespace frames
