/*
 * Keeps the simulated controller's state: registers by type, three variable tables, two macro
 * blocks, parameter records, programs, tools, pot assignments, register locks, and axis, channel
 * and system blocks. Any read of something not held falls back to a default derived only from its
 * number or seed, so answers stay predictable even out of range. Setters drop writes that fall
 * outside what is held. The Copy* methods fill an answer buffer in place, mixing held and default
 * entries. The constructor builds all defaults, and SetParameterCount rebuilds the parameter
 * table.
 */
#include "tests/support/ctrlsim/Model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/Wire.h"

namespace ctrlsim {
namespace {

// One register type: width is the bytes per register, count the registers the model stores for it.
struct RegisterType {
    int type;
    int width;
    int count;
};

// The register types with their widths and the counts the system's caches hold.
constexpr RegisterType kRegisterTypes[] = {
    {0, 1, 512},  {1, 1, 512},  {2, 2, 3728}, {3, 2, 3728}, {4, 1, 2048},  {5, 2, 256},  {6, 4, 256},
    {7, 4, 1722}, {9, 1, 128},  {10, 1, 128}, {11, 1, 128}, {12, 4, 512}, {13, 4, 512},
};

// Variables held for types 0, 1 and 2; SetSystemPair and the coordinate writes use type 2 as the
// system variables.
constexpr int kVariableCounts[3] = {3200, 8000, 10000};
// Macro numbers held are 500..999 in the low block and 50000..54999 in the high block.
constexpr int kMacroLowFirst = 500;
constexpr int kMacroLowCount = 500;
constexpr int kMacroHighFirst = 50000;
constexpr int kMacroHighCount = 5000;
constexpr int kDefaultParameters = 200;
constexpr int kDefaultPrograms = 60;

// Linear search over the table; a type not listed, such as 8, gives null.
const RegisterType* FindRegisterType(int type) {
    for (const RegisterType& r : kRegisterTypes)
        if (r.type == type)
            return &r;
    return nullptr;
}

// Stores the low width bytes of v, least significant first; for example v 0x1234 with width 1
// stores only 0x34.
void PutLE(uint8_t* p, uint32_t v, int width) {
    for (int i = 0; i < width; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLE(const uint8_t* p, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

// Copy of b zero-padded or cut to exactly n bytes.
Bytes Sized(const Bytes& b, size_t n) {
    Bytes out(b);
    out.resize(n, 0);
    return out;
}

// Offset of a macro number in the low or the high block, -1 when the model does not hold it.
int64_t MacroOffset(int64_t no, bool* high) {
    *high = no >= kMacroHighFirst;
    if (no >= kMacroLowFirst && no < kMacroLowFirst + kMacroLowCount)
        return static_cast<int64_t>(kMacroValueSize) * (no - kMacroLowFirst);
    if (no >= kMacroHighFirst && no < kMacroHighFirst + kMacroHighCount)
        return static_cast<int64_t>(kMacroValueSize) * (no - kMacroHighFirst);
    return -1;
}

// Default tool: ints for parameters 108..113 sit at bytes 0..23 as no*1000 + (n-108), so tool 5,
// parameter 110 holds 5002 at byte 8. The other parameters are doubles at 64 + 8n equal to no +
// n/1000, so tool 5, parameter 2 is 5.002. The double slots for 108..113 stay zero.
void FillDefaultTool(uint8_t* r, int32_t no) {
    std::memset(r, 0, kToolRecordSize);
    for (int n = 108; n <= 113; ++n)
        wire::PutI32(r + 4 * (n - 108), no * 1000 + (n - 108));
    for (int n = 0; n < 200; ++n)
        if (n < 108 || n > 113)
            wire::PutDouble(r + 64 + 8 * n, no + n / 1000.0);
}

// Default macro value: byte 0 is 2, a double no + 0.5 at byte 4, and the rest zero.
void PutDefaultMacro(uint8_t* p, int no) {
    std::memset(p, 0, kMacroValueSize);
    p[0] = 2;
    wire::PutDouble(p + 4, no + 0.5);
}

}  // namespace

void FillPattern(uint8_t* dst, size_t n, uint32_t seed) {
    for (size_t k = 0; k < n; ++k)
        dst[k] = PatternByte(seed, k);
}

// Zero for a type not in the table, which makes every index check on that type fail.
int RegisterWidth(int type) {
    const RegisterType* r = FindRegisterType(type);
    return r ? r->width : 0;
}

int RegisterCount(int type) {
    const RegisterType* r = FindRegisterType(type);
    return r ? r->count : 0;
}

// type*1000 + index masked to the width. Type 2, index 5 gives 2005. Type 0, index 300 gives 1300
// & 0xFF = 20. An unknown type has width 0, so the mask is 0 and the value 0.
uint32_t DefaultRegister(int type, int index) {
    const int width = RegisterWidth(type);
    const uint32_t v = static_cast<uint32_t>(type) * 1000u + static_cast<uint32_t>(index);
    return width >= 4 ? v : v & ((1u << (8 * width)) - 1u);
}

// For example, type 1, flat 7 gives 100007; computed unsigned, then cast back.
int32_t DefaultVariable(int type, int flat) {
    return static_cast<int32_t>(static_cast<uint32_t>(type) * 100000u + static_cast<uint32_t>(flat));
}

// Zero for types outside 0..2, so reads give defaults and writes are dropped.
int VariableCount(int type) { return type >= 0 && type < 3 ? kVariableCounts[type] : 0; }

Bytes DefaultMacro(int no) {
    Bytes b(kMacroValueSize);
    PutDefaultMacro(b.data(), no);
    return b;
}

// Parameter record: the id at 0 and the name "PARAM<id>" at 4, left NUL-terminated by the zero
// fill. Ints at 68, 72 and 76 hold id, 0 and 1. 64-bit values at 80, 88, 96 and 104 hold id, 0,
// 100*id and 10*id. These are the offsets SetParameterProperty writes.
Bytes DefaultParameter(int32_t id) {
    Bytes r(kParamRecordSize, 0);
    wire::PutI32(&r[0], id);
    char name[64];
    const int n = std::snprintf(name, sizeof name, "PARAM%d", id);
    std::memcpy(&r[4], name, static_cast<size_t>(n));
    wire::PutI32(&r[68], id);
    wire::PutI32(&r[72], 0);
    wire::PutI32(&r[76], 1);
    wire::PutI64(&r[80], id);
    wire::PutI64(&r[88], 0);
    wire::PutI64(&r[96], 100LL * id);
    wire::PutI64(&r[104], 10LL * id);
    return r;
}

// For example, id 7 gives "O0007".
std::string DefaultProgramName(int32_t id) {
    char name[32];
    std::snprintf(name, sizeof name, "O%04d", id);
    return name;
}

Bytes DefaultTool(int32_t no) {
    Bytes r(kToolRecordSize);
    FillDefaultTool(r.data(), no);
    return r;
}

Model::Model(int channels, uint32_t axisMask)
    : m_channels(channels), m_axisMask(axisMask), m_infoBlock(kInfoBlockSize), m_system(kSystemBlockSize) {
    for (int k = 0; k < static_cast<int>(m_texts.size()); ++k)
        m_texts[static_cast<size_t>(k)] = "CTRLSIM-T" + std::to_string(k);
    FillPattern(m_infoBlock.data(), m_infoBlock.size(), kSeedInfoBlock);
    FillPattern(m_system.data(), m_system.size(), kSeedSystem);
    for (const RegisterType& r : kRegisterTypes) {
        Bytes& regs = m_registers[static_cast<size_t>(r.type)];
        // Registers are kept packed, count*width bytes of little-endian values, so index i starts
        // at byte i*width.
        regs.resize(static_cast<size_t>(r.count * r.width));
        for (int i = 0; i < r.count; ++i)
            PutLE(&regs[static_cast<size_t>(i * r.width)], DefaultRegister(r.type, i), r.width);
    }
    for (int t = 0; t < 3; ++t) {
        auto& vars = m_variables[static_cast<size_t>(t)];
        vars.resize(static_cast<size_t>(kVariableCounts[t]));
        for (int i = 0; i < kVariableCounts[t]; ++i)
            vars[static_cast<size_t>(i)] = DefaultVariable(t, i);
    }
    m_macroLow.resize(kMacroValueSize * kMacroLowCount);
    m_macroHigh.resize(kMacroValueSize * kMacroHighCount);
    for (int i = 0; i < kMacroLowCount; ++i)
        PutDefaultMacro(&m_macroLow[kMacroValueSize * static_cast<size_t>(i)], kMacroLowFirst + i);
    for (int i = 0; i < kMacroHighCount; ++i)
        PutDefaultMacro(&m_macroHigh[kMacroValueSize * static_cast<size_t>(i)], kMacroHighFirst + i);
    // Creates parameters 1..200 with their default records.
    SetParameterCount(kDefaultParameters);
    // Programs 1..60, named O0001..O0060.
    for (int32_t id = 1; id <= kDefaultPrograms; ++id)
        m_programs.emplace(id, DefaultProgramName(id));
}

void Model::SetToolRange(int32_t first, int32_t count) {
    m_firstTool = first;
    m_toolCount = count;
}

// Axis k belongs to channel k % channels when bit k of the mask is set. For example, mask 0b1011
// with 2 channels gives channel 0 0b0001 and channel 1 0b1010. With no channels, 0 is returned
// before any division.
uint32_t Model::ChannelAxes(int channel) const {
    if (m_channels <= 0)
        return 0;
    uint32_t bits = 0;
    for (int k = 0; k < 32; ++k)
        if ((m_axisMask >> k & 1u) != 0 && k % m_channels == channel)
            bits |= 1u << k;
    return bits;
}

// An index outside the text table gives an empty string.
std::string Model::Text(int k) const {
    return k >= 0 && k < static_cast<int>(m_texts.size()) ? m_texts[static_cast<size_t>(k)] : std::string();
}

// Stored text is cut to 256 bytes; an index outside the table is ignored.
void Model::SetText(int k, const std::string& text) {
    if (k >= 0 && k < static_cast<int>(m_texts.size()))
        m_texts[static_cast<size_t>(k)] = text.substr(0, 256);
}

// An unknown type or an index outside the held count returns the default without storing it.
uint32_t Model::Register(int type, int index) const {
    const int width = RegisterWidth(type);
    if (width == 0 || index < 0 || index >= RegisterCount(type))
        return DefaultRegister(type, index);
    return GetLE(&m_registers[static_cast<size_t>(type)][static_cast<size_t>(index * width)], width);
}

void Model::SetRegister(int type, int index, uint32_t value) {
    const int width = RegisterWidth(type);
    if (width == 0 || index < 0 || index >= RegisterCount(type))
        return;
    PutLE(&m_registers[static_cast<size_t>(type)][static_cast<size_t>(index * width)], value, width);
}

// A bit beyond the register's width is ignored. The read-modify-write goes through Register and
// SetRegister, so an index that is not held changes nothing.
void Model::SetRegisterBit(int type, int index, int bit, bool on) {
    const int width = RegisterWidth(type);
    if (bit < 0 || bit >= 8 * width)
        return;
    const uint32_t mask = 1u << bit;
    const uint32_t v = Register(type, index);
    SetRegister(type, index, on ? v | mask : v & ~mask);
}

// Type is checked through VariableCount, which is 0 for unknown types, before indexing.
int32_t Model::Variable(int type, int flat) const {
    if (flat < 0 || flat >= VariableCount(type))
        return DefaultVariable(type, flat);
    return m_variables[static_cast<size_t>(type)][static_cast<size_t>(flat)];
}

void Model::SetVariable(int type, int flat, int32_t value) {
    if (flat >= 0 && flat < VariableCount(type))
        m_variables[static_cast<size_t>(type)][static_cast<size_t>(flat)] = value;
}

void Model::SetVariableBit(int type, int flat, int bit, bool on) {
    if (bit < 0 || bit >= 32)
        return;
    const uint32_t mask = 1u << bit;
    const uint32_t v = static_cast<uint32_t>(Variable(type, flat));
    SetVariable(type, flat, static_cast<int32_t>(on ? v | mask : v & ~mask));
}

// The 8 bytes are split into two 32-bit values at flat and flat + 1, each bounds-checked on its
// own by SetVariable.
void Model::SetSystemPair(int flat, const uint8_t* value8) {
    SetVariable(2, flat, wire::GetI32(value8));
    SetVariable(2, flat + 1, wire::GetI32(value8 + 4));
}

// Null when the number lies in neither block.
const uint8_t* Model::MacroSlot(int64_t no) const {
    bool high;
    const int64_t at = MacroOffset(no, &high);
    return at < 0 ? nullptr : (high ? m_macroHigh : m_macroLow).data() + at;
}

Bytes Model::Macro(int no) const {
    const uint8_t* slot = MacroSlot(no);
    return slot ? Bytes(slot, slot + kMacroValueSize) : DefaultMacro(no);
}

// The value is padded or cut to kMacroValueSize; numbers outside both blocks are dropped.
void Model::SetMacro(int no, const Bytes& value) {
    bool high;
    const int64_t at = MacroOffset(no, &high);
    if (at >= 0) {
        const Bytes v = Sized(value, kMacroValueSize);
        std::memcpy((high ? m_macroHigh : m_macroLow).data() + at, v.data(), kMacroValueSize);
    }
}

void Model::SetParameterCount(int count) {
    m_params.clear();
    for (int32_t id = 1; id <= count; ++id)
        SetParameter(DefaultParameter(id));
}

Bytes Model::Parameter(int32_t id) const {
    const auto it = m_params.find(id);
    return it == m_params.end() ? Bytes() : Bytes(it->second.begin(), it->second.end());
}

// The id comes from the first 4 bytes of the sized record; an unknown id adds an entry and a known
// one is overwritten.
void Model::SetParameter(const Bytes& record) {
    const Bytes r = Sized(record, kParamRecordSize);
    auto& slot = m_params[wire::GetI32(r.data())];
    std::copy(r.begin(), r.end(), slot.begin());
}

// Unknown ids are ignored. Properties 0..3 copy 8 bytes into the 64-bit fields in reverse offset
// order, 4 copies the 64-byte name, and 5..7 copy 4-byte ints. value must hold that many bytes,
// and any other property changes nothing.
void Model::SetParameterProperty(int32_t id, int prop, const uint8_t* value) {
    const auto it = m_params.find(id);
    if (it == m_params.end())
        return;
    uint8_t* r = it->second.data();
    static constexpr size_t kLongAt[4] = {104, 96, 88, 80};
    static constexpr size_t kIntAt[3] = {68, 72, 76};
    if (prop >= 0 && prop <= 3)
        std::memcpy(r + kLongAt[prop], value, 8);
    else if (prop == 4)
        std::memcpy(r + 4, value, 64);
    else if (prop >= 5 && prop <= 7)
        std::memcpy(r + kIntAt[prop - 5], value, 4);
}

// Entries are taken in ascending id order up to kMaxPrograms; later ids are dropped and names are
// cut to kProgNameArea.
void Model::SetPrograms(const std::map<int32_t, std::string>& programs) {
    m_programs.clear();
    for (const auto& p : programs) {
        if (static_cast<int>(m_programs.size()) == kMaxPrograms)
            break;
        m_programs.emplace(p.first, p.second.substr(0, kProgNameArea));
    }
}

// Starts from the current record, stored or default, clears the name area and copies at most
// kChannelProgNameLen bytes. The channel record is held from then on.
void Model::SelectProgram(int channel, const std::string& name) {
    Bytes record = ChannelRecord(channel);
    std::memset(&record[kChannelProgName], 0, kChannelProgNameLen);
    std::memcpy(&record[kChannelProgName], name.data(), std::min(name.size(), kChannelProgNameLen));
    m_channelRecords[channel] = record;
}

// Both bounds are inclusive and computed in 64 bits; first 1 with count 10 accepts 1..11.
bool Model::ToolInRange(int32_t no) const {
    return static_cast<int64_t>(no) >= m_firstTool && static_cast<int64_t>(no) <= static_cast<int64_t>(m_firstTool) + m_toolCount;
}

Bytes Model::Tool(int32_t no) const {
    Bytes r(kToolRecordSize);
    CopyTool(no, r.data());
    return r;
}

// No range check here, unlike SetToolParameter.
void Model::SetTool(int32_t no, const Bytes& record) { m_tools[no] = Sized(record, kToolRecordSize); }

void Model::CopyTool(int32_t no, uint8_t* dst) const {
    const auto it = m_tools.find(no);
    if (it != m_tools.end())
        std::memcpy(dst, it->second.data(), kToolRecordSize);
    else
        FillDefaultTool(dst, no);
}

// Writes only for tools in range and indexes 0..199. Indexes 108..113 replace a 4-byte int at the
// record head, and the others 8 bytes at 64 + 8*index. The record starts from the stored or
// default tool.
void Model::SetToolParameter(int32_t no, int index, const uint8_t* value8) {
    if (!ToolInRange(no) || index < 0 || index >= 200)
        return;
    Bytes record = Tool(no);
    if (index >= 108 && index <= 113)
        std::memcpy(&record[4 * static_cast<size_t>(index - 108)], value8, 4);
    else
        std::memcpy(&record[64 + 8 * static_cast<size_t>(index)], value8, 8);
    m_tools[no] = std::move(record);
}

// An unassigned pot reports the tool whose number equals the pot.
int32_t Model::PotTool(int32_t mag, int32_t pot) const {
    const auto it = m_potTools.find({mag, pot});
    return it == m_potTools.end() ? pot : it->second;
}

void Model::SetPotTool(int32_t mag, int32_t pot, int32_t tool) { m_potTools[{mag, pot}] = tool; }

// An unassigned pot has attribute 0.
int32_t Model::PotAttribute(int32_t mag, int32_t pot) const {
    const auto it = m_potAttributes.find({mag, pot});
    return it == m_potAttributes.end() ? 0 : it->second;
}

void Model::SetPotAttribute(int32_t mag, int32_t pot, int32_t attribute) { m_potAttributes[{mag, pot}] = attribute; }

// A lock never set reads as kRegLockSize zero bytes.
Bytes Model::RegLock(int32_t index) const {
    const auto it = m_regLocks.find(index);
    return it == m_regLocks.end() ? Bytes(kRegLockSize, 0) : it->second;
}

void Model::SetRegLock(int32_t index, const Bytes& block) { m_regLocks[index] = Sized(block, kRegLockSize); }

Bytes Model::AxisRecord(int axis) const {
    Bytes r(kAxisRecordSize);
    CopyAxisRecord(axis, r.data());
    return r;
}

void Model::SetAxisRecord(int axis, const Bytes& record) { m_axes[axis] = Sized(record, kAxisRecordSize); }

// An unset axis gets a pattern seeded per axis, so each axis differs yet repeats on every read.
void Model::CopyAxisRecord(int axis, uint8_t* dst) const {
    const auto it = m_axes.find(axis);
    if (it != m_axes.end())
        std::memcpy(dst, it->second.data(), kAxisRecordSize);
    else
        FillPattern(dst, kAxisRecordSize, kSeedAxis + static_cast<uint32_t>(axis));
}

Bytes Model::ChannelRecord(int channel) const {
    Bytes r(kChannelRecordSize);
    CopyChannelRecord(channel, r.data());
    return r;
}

void Model::SetChannelRecord(int channel, const Bytes& record) {
    m_channelRecords[channel] = Sized(record, kChannelRecordSize);
}

// An unset channel gets a per-channel pattern whose program name area is then cleared, so no
// program shows as selected until SelectProgram.
void Model::CopyChannelRecord(int channel, uint8_t* dst) const {
    const auto it = m_channelRecords.find(channel);
    if (it != m_channelRecords.end()) {
        std::memcpy(dst, it->second.data(), kChannelRecordSize);
        return;
    }
    FillPattern(dst, kChannelRecordSize, kSeedChannel + static_cast<uint32_t>(channel));
    std::memset(dst + kChannelProgName, 0, kChannelProgNameLen);
}

void Model::SetSystemBlock(const Bytes& block) { m_system = Sized(block, kSystemBlockSize); }

// Copies count entries of width bytes each. Stretches inside the held range go out in one memcpy,
// and each index outside it gets its default. With 512 held, start 510 and count 4, two entries
// are copied, then 512 and 513 are defaults. An unknown type leaves dst untouched.
void Model::CopyRegisters(int type, int start, int count, uint8_t* dst) const {
    const int width = RegisterWidth(type);
    if (width == 0)
        return;
    const int held = RegisterCount(type);
    const Bytes& regs = m_registers[static_cast<size_t>(type)];
    for (int i = 0; i < count;) {
        const int64_t index = static_cast<int64_t>(start) + i;
        if (index >= 0 && index < held) {
            const int run = static_cast<int>(std::min<int64_t>(count - i, held - index));
            std::memcpy(dst + static_cast<size_t>(i) * width, &regs[static_cast<size_t>(index) * width],
                        static_cast<size_t>(run) * width);
            i += run;
        } else {
            PutLE(dst + static_cast<size_t>(i) * width, DefaultRegister(type, static_cast<int>(index)), width);
            ++i;
        }
    }
}

// Same mix of held and default values, 4 bytes per variable.
void Model::CopyVariables(int type, int start, int count, uint8_t* dst) const {
    const int held = VariableCount(type);
    for (int i = 0; i < count; ++i) {
        const int64_t flat = static_cast<int64_t>(start) + i;
        const int32_t v = flat >= 0 && flat < held ? m_variables[static_cast<size_t>(type)][static_cast<size_t>(flat)]
                                                   : DefaultVariable(type, static_cast<int>(flat));
        wire::PutI32(dst + 4 * static_cast<size_t>(i), v);
    }
}

// kMacroValueSize bytes per number; the number is formed in 64 bits, so a large first cannot
// overflow before the lookup.
void Model::CopyMacros(int first, int count, uint8_t* dst) const {
    for (int i = 0; i < count; ++i) {
        const int64_t no = static_cast<int64_t>(first) + i;
        uint8_t* out = dst + kMacroValueSize * static_cast<size_t>(i);
        if (const uint8_t* slot = MacroSlot(no))
            std::memcpy(out, slot, kMacroValueSize);
        else
            PutDefaultMacro(out, static_cast<int>(no));
    }
}

// Only the first 4 bytes of value8 are used, except by type 8, which stores all 8 across two
// system variables.
void Model::SetCoordinate(int type, int ax, int ch, int crds, const uint8_t* value8) {
    const int32_t value = wire::GetI32(value8);
    // Offsets in 64 bits: any coordinate maps to a variable the model holds or to none.
    const int64_t channelBase = static_cast<int64_t>(ch) * 2000;
    auto channelVar = [&](int64_t index) {
        const int64_t flat = channelBase + index;
        if (flat >= 0 && flat < VariableCount(1))
            SetVariable(1, static_cast<int>(flat), value);
    };
    auto systemVar = [&](int64_t index) {
        if (index >= 0 && index < VariableCount(2))
            SetVariable(2, static_cast<int>(index), value);
    };
    switch (type) {
    // Below 60, crds 55 with ax 2 maps to channel variable 20 + 9 + 2 = 31. From 60 on, it maps to
    // system variable 100 + 9*(crds-60) + ax.
    case 0:
        if (crds < 60)
            channelVar(20 + 9LL * (crds - 54LL) + ax);
        else
            systemVar(100 + 9LL * (crds - 60) + ax);
        break;
    case 1: channelVar(crds < 60 ? crds - 40LL : crds - 46LL); break;
    case 2: channelVar(628LL + ax); break;
    case 3: channelVar(146LL + ax); break;
    case 4: channelVar(658LL + ax); break;
    case 5: systemVar(4000 + 6LL * crds + ax); break;
    case 6: systemVar(4003 + 6LL * crds + ax); break;
    case 7: systemVar(4252 + 3LL * crds + ax); break;
    // Slot s maps to system variables 2s and 2s + 1; crds 0 and ax 0 give 8756 and 8757. The pair
    // is written only when 2s + 1 is below 10000.
    case 8: {
        const int64_t slot = 4378 + 9LL * crds + ax;
        if (slot >= 0 && 2 * slot + 1 < VariableCount(2))
            SetSystemPair(static_cast<int>(2 * slot), value8);
        break;
    }
    case 9: channelVar(1000 + 9LL * (crds - 54LL) + ax); break;
    // Other types change nothing.
    default: break;
    }
}

}  // namespace ctrlsim
