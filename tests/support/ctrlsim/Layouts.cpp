/*
 * Describes the request and answer layouts of the controller protocol and builds frames from them.
 * kCodes lists each request code with its length, whether it is a write, and where its answer's
 * status or echo result sits. FindCode looks codes up there, and CheckRequest rejects counts and
 * reserved bytes that the layout forbids. Respond applies writes to the Model, then writes the
 * answer or echo into a FrameSink between Begin and End. The remaining functions build upload
 * frames, test payloads and raw headers for the Controller to send.
 */
#include "tests/support/ctrlsim/Layouts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "platform/Wire.h"

namespace ctrlsim {
namespace {

using wire::GetI16;
using wire::GetI32;
using wire::PutI32;

// Every request code with its total length and the offset of its answer's status word (polls)
// or of the echo's result (writes). Echo results sit at the smallest multiple of 4 not below the
// request's length, except where the echo layout puts them elsewhere (1049, 1054).
const std::vector<CodeInfo> kCodes = {
    {2, 28, false, 20028},   {6, 28, false, 20028},   {13, 16, false, -1},    {16, 24, false, 56},
    {21, 16, false, 16},     {23, 24, false, 28},     {24, 24, false, 28},    {27, 24, false, -1},
    {29, 28, false, 32},     {30, 20, false, 40},     {31, 16, false, -1},    {32, 20, false, 20},
    {33, 20, false, 20},     {34, 16, false, 16},     {35, 20, false, 13132}, {36, 20, false, 276},
    {39, 20, false, -1},     {40, 20, false, 1464},   {52, 16, false, -1},    {54, 24, false, 24},

    {1001, 28, true, 28},    {1002, 28, true, 28},    {1003, 28, true, 28},   {1004, 36, true, 36},
    {1005, 32, true, 32},    {1006, 32, true, 32},    {1007, 32, true, 32},   {1008, 272, true, 272},
    {1009, 16, true, 16},    {1011, 92, true, 92},    {1013, 16, true, 16},   {1016, 40, true, 40},
    {1018, 16, true, 16},    {1019, 16, true, 16},    {1020, 28, true, 28},   {1021, 28, true, 28},
    {1022, 28, true, 28},    {1024, 16, true, 16},    {1025, 32, true, 32},   {1027, 276, true, 276},
    {1028, 280, true, 280},  {1029, 20, true, 20},    {1030, 20, true, 20},   {1036, 276, true, 276},
    {1037, 276, true, 276},  {1038, 148, true, 148},  {1040, 330, true, 332}, {1043, 16, true, 16},
    {1044, 16, true, 16},    {1045, 20, true, 20},    {1049, 8216, true, 8208}, {1054, 1440, true, 32},
    {1059, 36, true, 36},    {1060, 32, true, 32},    {1061, 24, true, 24},   {1062, 40, true, 40},
    {1065, 20, true, 20},    {1066, 20, true, 20},
};

// Count times register width must fit this area, so a width of 4 allows 5000 registers.
constexpr size_t kDataArea = 20000;      // codes 2 and 6
// Codes 2 and 6 always answer this many bytes, however many values they carry.
constexpr size_t kBlockAnswer = 20032;   // codes 2 and 6
constexpr int kMaxVariables = 5000;
constexpr int kMaxMacros = 1600;
constexpr int kMaxTools = 12;
constexpr size_t kParamsPerFrame = 182;
constexpr size_t kProgsPerPage = 50;
constexpr size_t kProgEntry = 260;
constexpr size_t kInfoAnswer = 2924;
constexpr size_t kDecoderData = 1400;
constexpr size_t kVerifyRecord = 13112;

// Layout bytes that a request keeps zero: (code, first, count).
struct ZeroRun {
    uint16_t code;
    uint16_t at;
    uint16_t n;
};
// CheckRequest rejects a request of the code with any non-zero byte in these runs.
constexpr ZeroRun kZeroRuns[] = {{1005, 30, 2}, {1006, 30, 2}, {1011, 89, 3}, {1040, 329, 1}};

// The first bytes of src, at most max of them.
void CopyCut(uint8_t* dst, const Bytes& src, size_t max) {
    // An empty source leaves dst untouched; a longer one is cut at max.
    if (!src.empty())
        std::memcpy(dst, src.data(), std::min(src.size(), max));
}

// A zero frame of len bytes with its header: an answer of the code.
Bytes Upload(uint16_t code, size_t len) {
    // Every byte past the header fields starts zero, so unused slots and text tails read as zero.
    Bytes f(len, 0);
    PutAnswerHead(f.data(), code, len);
    return f;
}

// Negative counts become 0 and large ones max: Clip(-3, 12) is 0, Clip(20, 12) is 12.
int Clip(int32_t count, int max) { return count < 0 ? 0 : std::min<int>(count, max); }

// Flat index of a variable write's (type, no, index); types 2 and 3 are both system variables.
int64_t FlatIndex(int32_t type, int32_t no, int32_t index) {
    // Computed in 64 bits so large numbers cannot overflow: type 0, no 3, index 7 gives 307; type
    // 1 with the same gives 6007.
    switch (type) {
    case 0: return static_cast<int64_t>(no) * 100 + index;
    case 1: return static_cast<int64_t>(no) * 2000 + index;
    default: return index;
    }
}

// Bit writes address type 3 as type 2.
int VarType(int32_t type) { return type == 3 ? 2 : type; }

// Callers drop flat indexes outside 0..INT32_MAX before casting them to int.
bool IntIndex(int64_t v) { return v >= 0 && v <= INT32_MAX; }

std::string TextIn(const uint8_t* p, size_t area) {
    // strnlen stops at the first zero or after area bytes, so a name filling the whole area needs
    // no terminator.
    return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), area));
}

void ApplyWrite(Model& m, uint16_t code, const uint8_t* f) {
    const int32_t a = GetI32(f + 16);
    const int32_t b = GetI32(f + 20);
    const int32_t c = GetI32(f + 24);
    switch (code) {
    case 1001: m.SetRegister(a, b, static_cast<uint32_t>(c)); break;
    case 1002:
    // SetRegisterBit gets true for 1002 and false for 1003.
    case 1003: m.SetRegisterBit(a, b, c, code == 1002); break;
    case 1004: {
        const int64_t flat = FlatIndex(a, b, c);
        // An index out of range changes nothing, yet Respond still echoes the write with result 0.
        if (!IntIndex(flat))
            break;
        // Type 3 takes the bytes from offset 28 as a pair; other types take a single i32 there.
        if (a == 3)
            m.SetSystemPair(static_cast<int>(flat), f + 28);
        else
            m.SetVariable(a, static_cast<int>(flat), GetI32(f + 28));
        break;
    }
    case 1005:
    case 1006: {
        const int64_t flat = FlatIndex(a, b, c);
        if (IntIndex(flat))
            m.SetVariableBit(VarType(a), static_cast<int>(flat), GetI16(f + 28), code == 1005);
        break;
    }
    case 1007: m.SetMacro(a, Bytes(f + 20, f + 20 + kMacroValueSize)); break;
    case 1011: m.SetParameterProperty(a, static_cast<int8_t>(f[20]), f + 25); break;
    case 1016: m.SetCoordinate(a, b, c, GetI32(f + 28), f + 32); break;
    case 1020: {
        // Maps (a, b) onto register type 7 from index 186, 16 per step of a: a 2, b 3 gives 186 +
        // 16 + 3 = 205. The 64-bit sum keeps extreme a from overflowing.
        const int64_t reg = 186 + 16 * (static_cast<int64_t>(a) - 1) + b;
        if (IntIndex(reg))
            m.SetRegister(7, static_cast<int>(reg), static_cast<uint32_t>(c));
        break;
    }
    case 1021: m.SetPotTool(a, b, c); break;
    case 1022: m.SetPotAttribute(a, b, c); break;
    case 1025: m.SetToolParameter(a, b, f + 24); break;
    case 1027: m.SelectProgram(a, TextIn(f + 20, kProgNameArea)); break;
    case 1062: m.SetRegLock(a, Bytes(f + 20, f + 20 + kRegLockSize)); break;
    default: break;  // commands without a state the polls show
    }
}

// Consecutive i32 values from the first field after the header: the repeated parameters.
void PutFromBody(uint8_t* out, std::initializer_list<int32_t> values) {
    // Values go one after another from kFrameHead on: {a, b, n} fills three i32 slots there.
    uint8_t* p = out + kFrameHead;
    for (int32_t v : values) {
        PutI32(p, v);
        p += 4;
    }
}

void PutParams(uint8_t* out, const uint8_t* request, size_t requestLen) {
    // The echo repeats every request byte after the header; requestLen must be at least
    // kFrameHead.
    std::memcpy(out + kFrameHead, request + kFrameHead, requestLen - kFrameHead);
}

void ParamFrames(const Model& m, FrameSink& sink) {
    const auto& table = m.ParameterTable();
    auto it = table.begin();
    size_t left = table.size();
    // The do/while sends one frame even for an empty table, with count 0 and length 20. 400
    // parameters go out as frames of 182, 182 and 36 records, in the table's iteration order.
    do {
        const size_t n = std::min(left, kParamsPerFrame);
        uint8_t* out = sink.Begin(13, 20 + kParamRecordSize * n);
        PutI32(out + 16, static_cast<int32_t>(n));
        for (size_t i = 0; i < n; ++i, ++it)
            std::memcpy(out + 20 + kParamRecordSize * i, it->second.data(), kParamRecordSize);
        sink.End();
        left -= n;
    } while (left > 0);
}

void ProgramPages(const Model& m, FrameSink& sink) {
    const auto& programs = m.Programs();
    const int32_t end = static_cast<int32_t>(programs.size());
    auto it = programs.begin();
    int32_t start = 0;
    // An empty list likewise gets one page. Each page carries its first index and the total: 120
    // programs give pages starting at 0, 50 and 100, the last with 20 entries, each an i32 id then
    // the name cut to kProgNameArea.
    do {
        const size_t n = std::min<size_t>(static_cast<size_t>(end - start), kProgsPerPage);
        uint8_t* out = sink.Begin(52, 24 + kProgEntry * n);
        PutI32(out + 16, start);
        PutI32(out + 20, end);
        for (size_t i = 0; i < n; ++i, ++it) {
            uint8_t* entry = out + 24 + kProgEntry * i;
            PutI32(entry, it->first);
            std::memcpy(entry + 4, it->second.data(), std::min(it->second.size(), kProgNameArea));
        }
        sink.End();
        start += static_cast<int32_t>(n);
    } while (start < end);
}

// The pindex-th program (in id order) as a path, empty when there is none.
std::string ProgramPath(const Model& m, int32_t pindex) {
    const auto& programs = m.Programs();
    if (pindex < 0 || static_cast<size_t>(pindex) >= programs.size())
        return std::string();
    // std::next walks the programs one by one, so the cost grows with pindex.
    return "../prog/" + std::next(programs.begin(), pindex)->second;
}

}  // namespace

const CodeInfo* FindCode(uint16_t code) {
    // kCodes must stay sorted by code for lower_bound; an unknown code gives nullptr.
    const auto it = std::lower_bound(kCodes.begin(), kCodes.end(), code,
                                     [](const CodeInfo& c, uint16_t v) { return c.code < v; });
    return it != kCodes.end() && it->code == code ? &*it : nullptr;
}

const std::vector<CodeInfo>& AllCodes() { return kCodes; }

std::string CheckRequest(const CodeInfo& info, const uint8_t* f) {
    // f must hold the code's whole request, since the reserved runs reach offset 329 for 1040.
    for (const ZeroRun& z : kZeroRuns)
        if (z.code == info.code)
            for (size_t i = 0; i < z.n; ++i)
                if (f[z.at + i] != 0)
                    return "non-zero byte at " + std::to_string(z.at + i) + " that the layout keeps zero";
    // Only codes 2, 6, 27 and 54 carry a count; every other code passes once its zero runs are
    // clean.
    int32_t count = 0;
    int32_t max = 0;
    switch (info.code) {
    case 2: {
        const int width = RegisterWidth(GetI32(f + 16));
        count = GetI32(f + 24);
        // A width of 0 sets no upper bound; width 2 allows 10000, width 4 allows 5000.
        max = width == 0 ? INT32_MAX : static_cast<int32_t>(kDataArea) / width;
        break;
    }
    case 6:
        count = GetI32(f + 24);
        max = kMaxVariables;
        break;
    case 27:
    case 54:
        // Codes 27 and 54 keep their count in the second parameter, codes 2 and 6 in the third.
        count = GetI32(f + 20);
        max = info.code == 27 ? kMaxTools : kMaxMacros;
        break;
    default: return std::string();
    }
    // An empty string means the request passes: a count of 0 for code 27 gives "count 0 outside
    // 1..12".
    if (count < 1 || count > max)
        return "count " + std::to_string(count) + " outside 1.." + std::to_string(max);
    return std::string();
}

// status, when not null, overrides the word at info.statusAt after the answer is built; codes
// whose statusAt is -1 ignore it.
void Respond(Model& m, const CodeInfo& info, const uint8_t* f, FrameSink& sink, const int32_t* status) {
    const int32_t a = GetI32(f + 16);
    const int32_t b = GetI32(f + 20);
    const int32_t c = GetI32(f + 24);
    uint8_t* out = nullptr;
    switch (info.code) {
    case 2: {
        const int width = RegisterWidth(a);
        // Counts are clipped rather than refused, so an out-of-range request still gets a
        // full-size answer carrying the clipped count; a width of 0 answers with no values.
        const int n = width == 0 ? 0 : Clip(c, static_cast<int>(kDataArea) / width);
        out = sink.Begin(2, kBlockAnswer);
        PutFromBody(out, {a, b, n});
        m.CopyRegisters(a, b, n, out + 28);
        break;
    }
    case 6: {
        const int n = Clip(c, kMaxVariables);
        out = sink.Begin(6, kBlockAnswer);
        PutFromBody(out, {a, b, n});
        if (VariableCount(a) > 0)
            m.CopyVariables(a, b, n, out + 28);
        break;
    }
    // Codes 13 and 52 may emit several frames, each opened and closed in its helper, so they
    // return before the status override and the final End.
    case 13: ParamFrames(m, sink); return;
    case 16:
        out = sink.Begin(16, 60);
        PutFromBody(out, {a, b});
        // Only a of 28 and 57 get a value, derived from b: b 3 gives 3.25 and 357 respectively.
        if (a == 28)
            wire::PutDouble(out + 24, b + 0.25);
        else if (a == 57)
            PutI32(out + 24, b * 100 + 57);
        break;
    case 21:
        out = sink.Begin(21, 20);
        PutI32(out + 16, m.PotDataBase());
        break;
    case 23:
    case 24:
        out = sink.Begin(info.code, 32);
        PutFromBody(out, {a, b});
        PutI32(out + 24, info.code == 23 ? m.PotTool(a, b) : m.PotAttribute(a, b));
        break;
    case 27: {
        const int n = Clip(b, kMaxTools);
        out = sink.Begin(27, 24 + kToolRecordSize * static_cast<size_t>(n));
        PutFromBody(out, {a, n});
        for (int i = 0; i < n; ++i)
            m.CopyTool(a + i, out + 24 + kToolRecordSize * static_cast<size_t>(i));
        break;
    }
    case 29:
        out = sink.Begin(29, 36);
        PutFromBody(out, {a, b, c});
        PutI32(out + 28, m.LadderStatus());
        break;
    case 30: {
        out = sink.Begin(30, 44);
        PutI32(out + 16, a);
        const Bytes lock = m.RegLock(a);
        std::memcpy(out + 20, lock.data(), kRegLockSize);
        break;
    }
    case 31: {
        out = sink.Begin(31, kInfoAnswer);
        const int channels = std::min(m.Channels(), kMaxChannels);
        wire::PutU32(out + 16, static_cast<uint32_t>(channels));
        wire::PutU32(out + 20, m.AxisMask());
        wire::PutU32(out + 24, m.DevMask());
        for (int i = 0; i < channels; ++i) {
            // Each channel takes a 12-byte record from offset 28, for at most kMaxChannels
            // channels.
            uint8_t* rec = out + 28 + 12 * i;
            wire::PutU32(rec, m.ChannelAxes(i));
            PutI32(rec + 4, m.FirstTool());
            PutI32(rec + 8, m.ToolCount());
        }
        const Bytes block = m.InfoBlock();
        std::memcpy(out + 76, block.data(), kInfoBlockSize);
        // Eleven 256-byte texts follow from 108, ending at 108 + 11 * 256 = 2924, the end of the
        // answer.
        for (int k = 0; k < 11; ++k) {
            const std::string text = m.Text(k);
            std::memcpy(out + 108 + 256 * k, text.data(), std::min<size_t>(text.size(), 256));
        }
        break;
    }
    case 32:
        out = sink.Begin(32, 304);
        PutI32(out + 16, a);
        m.CopyAxisRecord(a, out + 24);
        break;
    case 33:
        out = sink.Begin(33, 904);
        PutI32(out + 16, a);
        m.CopyChannelRecord(a, out + 24);
        break;
    case 34: {
        out = sink.Begin(34, 564);
        const Bytes block = m.SystemBlock();
        std::memcpy(out + 20, block.data(), kSystemBlockSize);
        break;
    }
    case 35:
        out = sink.Begin(35, 20 + kVerifyRecord + 4);
        PutI32(out + 16, a);
        // The seed depends on a, so each record number gets its own repeatable bytes; the last 4
        // bytes, at 13132, hold the status.
        FillPattern(out + 20, kVerifyRecord, kSeedVerify + static_cast<uint32_t>(a));
        break;
    case 36: {
        out = sink.Begin(36, 280);
        PutI32(out + 16, a);
        const std::string path = ProgramPath(m, a);
        std::memcpy(out + 20, path.data(), std::min(path.size(), kProgNameArea));
        break;
    }
    case 39:
        out = sink.Begin(39, 20 + kDecoderData);
        PutI32(out + 16, a);
        FillPattern(out + 20, kDecoderData, kSeedDecoder + static_cast<uint32_t>(a));
        break;
    case 40:
        out = sink.Begin(40, 1468);
        PutI32(out + 16, a);
        // 36 pattern bytes at 20, a u16 at 56, 10 * a at 60, then the decoder data from 64 to
        // 1464, where the status word follows.
        FillPattern(out + 20, 36, kSeedDecoderMst + static_cast<uint32_t>(a));  // m (20), s (16)
        wire::PutU16(out + 56, static_cast<uint16_t>(0x100 + a));
        PutI32(out + 60, 10 * a);
        FillPattern(out + 64, kDecoderData, kSeedDecoder + static_cast<uint32_t>(a));
        break;
    case 52: ProgramPages(m, sink); return;
    case 54: {
        const int n = Clip(b, kMaxMacros);
        out = sink.Begin(54, 28 + kMacroValueSize * static_cast<size_t>(n));
        PutFromBody(out, {a, n});
        m.CopyMacros(a, n, out + 28);
        break;
    }
    default: {
        // A read code without a case here gets no answer at all.
        if (!info.write)
            return;
        ApplyWrite(m, info.code, f);
        // The echo must reach its result word: 1040 is 330 bytes with its result at 332, so the
        // echo is 336 bytes; 1049 keeps its 8216 bytes with the result at 8208, inside the copied
        // parameters.
        const size_t len = std::max<size_t>(info.requestLen, static_cast<size_t>(info.statusAt) + 4);
        out = sink.Begin(info.code, len);
        PutParams(out, f, info.requestLen);
        // Written after PutParams because the result may fall inside the copied parameters (1049,
        // 1054) and must read 0.
        PutI32(out + info.statusAt, 0);
        break;
    }
    }
    // Every path that reaches this line has set out.
    if (status != nullptr && info.statusAt >= 0)
        PutI32(out + info.statusAt, *status);
    sink.End();
}

Bytes AlarmFrame(const std::vector<Alarm>& alarms) {
    // Alarms past kMaxAlarms are cut. Each takes 68 bytes, an i32 number then text cut to 64, so 3
    // alarms make a 224-byte frame.
    const size_t n = std::min(alarms.size(), kMaxAlarms);
    Bytes f = Upload(kAlarmUpload, 20 + 68 * n);
    wire::PutU32(&f[16], static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        uint8_t* item = &f[20 + 68 * i];
        PutI32(item, alarms[i].no);
        std::memcpy(item + 4, alarms[i].text.data(), std::min<size_t>(alarms[i].text.size(), 64));
    }
    return f;
}

Bytes EventFrame(uint16_t source, uint16_t event, const Bytes& payload) {
    // Source at 16, event at 18, and the payload cut to 128 bytes at 20, which ends exactly at
    // 148.
    Bytes f = Upload(kEventUpload, 148);
    wire::PutU16(&f[16], source);
    wire::PutU16(&f[18], event);
    CopyCut(&f[20], payload, 128);
    return f;
}

Bytes SampleFrame(uint32_t m, const std::vector<SampleDescriptor>& descriptors, int32_t base) {
    // At most 32 descriptors of 16 bytes from offset 24, so values always start at 24 + 32 * 16 =
    // 536, however few slots are used.
    const size_t slots = std::min<size_t>(descriptors.size(), 32);
    // Computed in 64 bits so a huge m cannot wrap: m 10 with 3 slots gives 536 + 120 = 656. A
    // length over kMaxBody returns an empty frame, which UploadSamples sends to no one.
    const uint64_t len = 536 + 4ull * m * slots;
    if (len > kMaxBody)
        return Bytes();
    Bytes f = Upload(kSampleUpload, static_cast<size_t>(len));
    wire::PutU32(&f[16], m);
    wire::PutU32(&f[20], 1);
    for (size_t i = 0; i < slots; ++i) {
        uint8_t* d = &f[24 + 16 * i];
        PutI32(d, descriptors[i].type);
        PutI32(d + 4, descriptors[i].axis);
        PutI32(d + 8, descriptors[i].offset);
        PutI32(d + 12, descriptors[i].dataLen);
        for (size_t k = 0; k < m; ++k)
            PutI32(&f[536 + 4 * (m * i + k)], SampleValue(i, k, base));
    }
    return f;
}

Bytes ToolChangePayload(int32_t tool) {
    char text[64];
    // Tool 3 gives "(#70400=1)"; the long long keeps 200 * (tool - 1) from overflowing, and n
    // leaves out the terminating zero.
    const int n = std::snprintf(text, sizeof text, "(#%lld=1)", 70000 + 200 * (static_cast<long long>(tool) - 1));
    return Bytes(text, text + n);
}

Bytes ParameterPayload(int32_t id, const Bytes& value8) {
    // 16 bytes: id at 0, bytes 4..7 zero, the value cut to 8 bytes at 8.
    Bytes p(16, 0);
    PutI32(&p[0], id);
    CopyCut(&p[8], value8, 8);
    return p;
}

Bytes ToolParameterPayload(int32_t tool, int32_t index, const Bytes& value8) {
    // 20 bytes: tool at 0, index at 4, bytes 8..11 zero, the value cut to 8 bytes at 12.
    Bytes p(20, 0);
    PutI32(&p[0], tool);
    PutI32(&p[4], index);
    CopyCut(&p[12], value8, 8);
    return p;
}

Bytes GarbageBytes(size_t n) {
    Bytes b(n);
    // Deterministic: the same n always gives the same bytes.
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(0xA5 ^ (i * 29));
    return b;
}

Bytes OversizedHeader() {
    Bytes head(kMsgHead);
    // Only the header, with no body after it; its body length claims one byte more than kMaxBody.
    PutMessageHead(head.data(), kMaxBody + 1);
    return head;
}

void PutAnswerHead(uint8_t* frame, uint16_t code, size_t len) {
    // Only the type, code and length words are written; the caller's buffer keeps whatever else
    // the header holds.
    wire::PutU16(frame, kReply);
    wire::PutU16(frame + 2, code);
    wire::PutU16(frame + 4, static_cast<uint16_t>(len));
}

void PutMessageHead(uint8_t* p, size_t bodyLen) {
    // The body length goes to offset 8, cut to 16 bits.
    wire::PutU16(p, 4);
    std::memset(p + 2, 0xFF, 6);
    wire::PutU16(p + 8, static_cast<uint16_t>(bodyLen));
}

}  // namespace ctrlsim
