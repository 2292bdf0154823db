#pragma once
// The state of one simulated controller: what it reports when asked and what writes change.
//
// Every value starts as a deterministic function of its type and number, so that tests can
// predict what a poll returns without asking the simulator:
//   register `index` of register type `type` (types 0-7, 9-13; widths 1, 2 or 4 bytes):
//       DefaultRegister(type, index) = (type * 1000 + index) cut to the register's width, unsigned;
//   variable at flat index `flat` of variable type `type` (0 axis, 1 channel, 2 system):
//       DefaultVariable(type, flat) = type * 100000 + flat;
//   macro variable `no`: a 12-byte value of type 2 (double), g90 0, holding no + 0.5;
//   parameter `id` (ids 1 to the parameter count, 200 by default): a 112-byte record with the
//       name "PARAM<id>", property 5 = id, property 6 = 0, property 7 = 1, and the 8-byte
//       properties 3 = id, 2 = 0, 1 = 100 * id, 0 = 10 * id (signed 64-bit);
//   program i (1 to 60 by default): id i, name "O" and i in four digits ("O0007");
//   tool `no`: a 1664-byte record whose i32 parameters 108-113 are no * 1000 + (n - 108) and whose
//       8-byte parameter n (n from 0 to 199 but not 108-113) is the double no + n / 1000;
//   tool range: first tool 1, 24 tools (every channel record of the information says so);
//   pot `pot` of magazine `mag`: tool number pot, attribute 0; pot data base 1;
//   ladder status answer: 0; register lock block of any index: 20 zero bytes;
//   axis constants: item 28 the double axis + 0.25, item 57 the i32 axis * 100 + 57;
//   blocks (axis, channel, system, decoder, verification, information block): byte k of the block
//       with seed s is (s * 37 + k) mod 256, with the seeds kSeed... below plus the axis or channel
//       number; a channel record's program full name (64 bytes at 172) starts empty (zeros);
//   decoder master data of channel c: m and s the first 20 and the next 16 bytes of the block with
//       seed kSeedDecoderMst + c, t = 0x100 + c, row = 10 * c, data as the decoder data of c;
//   program path by index i: "../prog/" and the name of the i-th program in id order (empty past
//       the last);
//   information texts: text k is "CTRLSIM-T" and k; device mask 1.
// Registers, variables and macro variables are held for the index ranges that the system's caches
// have (the register counts of RegisterCount, 3200 axis, 8000 channel and 10000 system variables,
// macro variables 500-999 and 50000-54999); outside them reads give the default value and writes
// are not kept.
//
// Not thread-safe: the owning controller guards its model with its own lock (see CtrlSim.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ctrlsim {

using Bytes = std::vector<uint8_t>;

constexpr size_t kMacroValueSize = 12;
constexpr size_t kParamRecordSize = 112;
constexpr size_t kToolRecordSize = 1664;
constexpr size_t kAxisRecordSize = 280;
constexpr size_t kChannelRecordSize = 880;
constexpr size_t kSystemBlockSize = 544;
constexpr size_t kInfoBlockSize = 32;
constexpr size_t kRegLockSize = 20;
constexpr size_t kProgNameArea = 256;
constexpr size_t kChannelProgName = 172;  // 64-byte full name of the selected program
constexpr size_t kChannelProgNameLen = 64;
constexpr int kMaxChannels = 4;           // channel records the information answer holds
constexpr int kMaxPrograms = 5000;

constexpr uint32_t kSeedAxis = 0x100;
constexpr uint32_t kSeedChannel = 0x200;
constexpr uint32_t kSeedSystem = 0x300;
constexpr uint32_t kSeedInfoBlock = 0x400;
constexpr uint32_t kSeedDecoder = 0x500;
constexpr uint32_t kSeedDecoderMst = 0x600;
constexpr uint32_t kSeedVerify = 0x700;

// Byte k of the block with seed s.
inline uint8_t PatternByte(uint32_t seed, size_t k) { return static_cast<uint8_t>(seed * 37u + k); }
void FillPattern(uint8_t* dst, size_t n, uint32_t seed);

// Register width in bytes, 0 for a code that is no register type; registers the model holds.
int RegisterWidth(int type);
int RegisterCount(int type);
uint32_t DefaultRegister(int type, int index);
int32_t DefaultVariable(int type, int flat);
// Variables the model holds of a type (0, 1, 2), 0 for other types.
int VariableCount(int type);
Bytes DefaultMacro(int no);
Bytes DefaultParameter(int32_t id);
std::string DefaultProgramName(int32_t id);
Bytes DefaultTool(int32_t no);

class Model {
public:
    Model(int channels, uint32_t axisMask);

    // Controller information.
    int Channels() const { return m_channels; }
    uint32_t AxisMask() const { return m_axisMask; }
    uint32_t DevMask() const { return m_devMask; }
    void SetDevMask(uint32_t mask) { m_devMask = mask; }
    int32_t FirstTool() const { return m_firstTool; }
    int32_t ToolCount() const { return m_toolCount; }
    void SetToolRange(int32_t first, int32_t count);
    // Axes of channel c in the information answer: axis k belongs to channel k mod channels.
    uint32_t ChannelAxes(int channel) const;
    std::string Text(int k) const;
    void SetText(int k, const std::string& text);

    // Registers: the value zero-extended from the register's width; a set keeps the low bytes.
    uint32_t Register(int type, int index) const;
    void SetRegister(int type, int index, uint32_t value);
    // Variables by flat index (axis no * 100 + index, channel no * 2000 + index, system index).
    int32_t Variable(int type, int flat) const;
    void SetVariable(int type, int flat, int32_t value);
    // Macro variables: 12-byte values.
    Bytes Macro(int no) const;
    void SetMacro(int no, const Bytes& value);

    // Parameters: replaces the table by the defaults of ids 1 to count.
    void SetParameterCount(int count);
    // The 112-byte record, empty when there is none with that id.
    Bytes Parameter(int32_t id) const;
    // Adds or replaces the record with the id in its first four bytes (cut or zero-padded to 112).
    void SetParameter(const Bytes& record);
    size_t ParameterCount() const { return m_params.size(); }

    // Programs by id; at most 5000 are kept.
    const std::map<int32_t, std::string>& Programs() const { return m_programs; }
    void SetPrograms(const std::map<int32_t, std::string>& programs);
    // Full name of the channel's selected program (cut to 64 bytes in the channel record).
    void SelectProgram(int channel, const std::string& name);

    Bytes Tool(int32_t no) const;
    void SetTool(int32_t no, const Bytes& record);
    int32_t PotTool(int32_t mag, int32_t pot) const;
    void SetPotTool(int32_t mag, int32_t pot, int32_t tool);
    int32_t PotAttribute(int32_t mag, int32_t pot) const;
    void SetPotAttribute(int32_t mag, int32_t pot, int32_t attribute);
    int32_t PotDataBase() const { return m_potDataBase; }
    void SetPotDataBase(int32_t value) { m_potDataBase = value; }
    int32_t LadderStatus() const { return m_ladderStatus; }
    void SetLadderStatus(int32_t value) { m_ladderStatus = value; }
    Bytes RegLock(int32_t index) const;
    void SetRegLock(int32_t index, const Bytes& block);

    Bytes AxisRecord(int axis) const;
    void SetAxisRecord(int axis, const Bytes& record);
    Bytes ChannelRecord(int channel) const;
    void SetChannelRecord(int channel, const Bytes& record);
    Bytes SystemBlock() const { return m_system; }
    void SetSystemBlock(const Bytes& block);
    Bytes InfoBlock() const { return m_infoBlock; }

    // Copies into answer frames: count values from start, in their wire widths.
    void CopyRegisters(int type, int start, int count, uint8_t* dst) const;
    void CopyVariables(int type, int start, int count, uint8_t* dst) const;
    void CopyMacros(int first, int count, uint8_t* dst) const;
    void CopyTool(int32_t no, uint8_t* dst) const;
    void CopyAxisRecord(int axis, uint8_t* dst) const;
    void CopyChannelRecord(int channel, uint8_t* dst) const;
    const std::map<int32_t, std::array<uint8_t, kParamRecordSize>>& ParameterTable() const { return m_params; }

    // Writes as the controller executes them.
    void SetRegisterBit(int type, int index, int bit, bool on);
    void SetVariableBit(int type, int flat, int bit, bool on);
    // Stores 8 bytes over two consecutive system variables (the double-valued ones).
    void SetSystemPair(int flat, const uint8_t* value8);
    // Property 0-3: 8 bytes; 4: the 64-byte text; 5-7: i32; of a parameter that exists.
    void SetParameterProperty(int32_t id, int prop, const uint8_t* value);
    // Tool parameter 108-113: the i32 in the first four bytes; 0-199 otherwise: 8 bytes.
    void SetToolParameter(int32_t no, int index, const uint8_t* value8);
    // A coordinate write lands on the variable that holds it (type 8: a double slot).
    void SetCoordinate(int type, int ax, int ch, int crds, const uint8_t* value8);

private:
    bool ToolInRange(int32_t no) const;
    const uint8_t* MacroSlot(int64_t no) const;  // null for a number the model does not hold

    int m_channels;
    uint32_t m_axisMask;
    uint32_t m_devMask = 1;
    int32_t m_firstTool = 1;
    int32_t m_toolCount = 24;
    std::array<std::string, 11> m_texts;
    Bytes m_infoBlock;

    std::array<Bytes, 14> m_registers;  // by type code; type 8 empty
    std::array<std::vector<int32_t>, 3> m_variables;
    std::vector<uint8_t> m_macroLow;   // 500-999
    std::vector<uint8_t> m_macroHigh;  // 50000-54999

    std::map<int32_t, std::array<uint8_t, kParamRecordSize>> m_params;
    std::map<int32_t, std::string> m_programs;
    std::map<int32_t, Bytes> m_tools;  // written tools; the others are default
    std::map<std::pair<int32_t, int32_t>, int32_t> m_potTools;
    std::map<std::pair<int32_t, int32_t>, int32_t> m_potAttributes;
    int32_t m_potDataBase = 1;
    int32_t m_ladderStatus = 0;
    std::map<int32_t, Bytes> m_regLocks;

    std::map<int, Bytes> m_axes;
    std::map<int, Bytes> m_channelRecords;
    Bytes m_system;
};

}  // namespace ctrlsim
