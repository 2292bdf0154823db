#pragma once
// Service reads of PLC registers, axis/channel/system variables and user macro variables. Each
// function finds the machine by number (1001 when there is none), reads one of its polled caches
// under that cache's lock and copies into the caller's output; none waits for a controller, logs,
// or keeps anything between calls. Outputs are written only as each function says; callers hand in
// zero-initialised outputs, since the reply carries them whatever the code.
//
// Codes (orvnetservice/ResultCodes.h): 0 success; 1001 no machine; 1011 type, index or count outside
// the register type or the read's types; 1012 a standard exception inside the cache (its text goes to
// standard output); 1014 null buffer; 1015 outside the configured variable range or the macro
// banks, or a block count below 1; 1100 / 1101 / 1102 register / variable / macro cache not created
// yet (no controller information so far); 1202 no configured range for the variable type.
#include "orvnetservice/DataUnion.h"
#include "orvnetservice/RegList.h"

#include <cstddef>
#include <cstdint>

// Output sizes.
constexpr size_t ORV_REG_VALUE_ROOM = 4;                // bytes a register block provides per register
constexpr size_t ORV_VAR_VALUE_LEN = 8;                 // ORV_VarGetValue
constexpr size_t ORV_VAR_CELL_LEN = 4;                  // one cell of ORV_VarGetMultiValues
constexpr size_t ORV_MACRO_VALUE_LEN = SDataUnion::SIZE;  // 12, one macro variable

// Register types: X 0, Y 1, F 2, G 3, R 4, W 5, D 6, B 7, I 9, Q 10, K 11, T 12, C 13 (8 is none);
// RegList::Width gives a type's width in bytes (0 for no type).

// Register index of type into data, sign-extended from its width; data is written on success only.
// 0, 1001, 1100, 1011 (type, or index outside 0 .. ORV_RegGetNum's count - 1), 1012.
int32_t ORV_RegGetValue(int32_t type, int32_t index, int32_t& data, uint16_t machineNo);

// num registers from index, copied raw (little-endian) into buffer: num × RegList::Width(type)
// bytes at its start, the rest untouched. The caller provides ORV_REG_VALUE_ROOM × num bytes.
// 0, 1001, 1100, 1014, 1011 (type, num below 0, or index .. index + num - 1 outside the type's
// registers: nothing written), 1012. num 0 copies nothing and answers 0.
int32_t ORV_RegGetMultiValues(int32_t type, int32_t index, int32_t num, void* buffer, uint16_t machineNo);

// The register count of type (fixed, not the configured ranges): 0; -1 with num set to -1 for no
// register type; 1001 with num untouched.
int32_t ORV_RegGetNum(int32_t type, int32_t& num, uint16_t machineNo);

// The first register of the F/G signal bases: baseType 15 gives 1480, 16 gives 1280, 17 gives 0,
// answer 0; any other -1; 1001. baseIndex is written on success only.
int32_t ORV_RegGetFGBase(int32_t baseType, int32_t& baseIndex, uint16_t machineNo);

// Variable types: 0 axis (cell no × 100 + index), 1 channel (cell no × 2000 + index), 2 system
// (cell index), 3 system as eight bytes (cells index and index + 1).

// One variable into an ORV_VAR_VALUE_LEN buffer: the 32-bit cell in bytes 0..3, for type 3 the next
// cell in bytes 4..7. type outside 0..3 answers 1011 before the machine is looked up (buffer
// untouched); 1001 leaves it untouched too; otherwise the buffer is zeroed first and a failed read
// answers its code with what was read so far: 1101, 1202, 1015, 1012.
int32_t ORV_VarGetValue(int32_t type, int32_t no, int32_t index, void* buffer, uint16_t machineNo);

// num cells of type 0..2 from cell index into buffer (ORV_VAR_CELL_LEN × num bytes); written on
// success only. type outside 0..3 answers 1011 before the lookup; 1001, 1101, 1014, 1011 (type 3),
// 1015 (num below 1, or a cell outside the type's configured range), 1012.
int32_t ORV_VarGetMultiValues(int32_t type, int32_t index, int32_t num, void* buffer, uint16_t machineNo);

// Macro variable no (500..999 or 50000..54999) into an ORV_MACRO_VALUE_LEN buffer, on success only.
// 0, 1001, 1102, 1014, 1015.
int32_t ORV_MacroVarGetValue(int32_t no, void* buffer, uint16_t machineNo);

// num consecutive macro variables from startNo, all in one bank, into buffer (ORV_MACRO_VALUE_LEN ×
// num bytes), on success only. 0, 1001, 1102, 1014, 1015 (also for num below 1).
int32_t ORV_MacroVarGetMultiValues(int32_t startNo, int32_t num, void* buffer, uint16_t machineNo);
