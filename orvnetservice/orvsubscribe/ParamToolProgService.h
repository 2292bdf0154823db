#pragma once
// Service reads of a machine's parameters, tools, magazine bases and program table, and the fixed
// tool limits. Each function finds the machine by number (1001 when there is none; the three limit
// getters answer -1), reads one cache under that cache's lock, or the controller information, and
// copies into the caller's output; none waits for a controller or logs. Callers hand in
// zero-initialised outputs, since the reply carries them whatever the code.
//
// Codes (orvnetservice/ResultCodes.h): 0; 1001 no machine; 1002 parameter or tool not cached yet, or
// no controller information yet; 1011 argument outside its range; 1012 a standard exception inside
// the register cache; 1100 / 1103 / 1104 / 1105 / 1107 register / parameter / controller-object /
// program / tool cache not created yet; 1201 channel not cached; 1204 program id not in the table.
#include "orvnetservice/DataUnion.h"
#include "orvnetservice/NCObjList.h"
#include "orvnetservice/ParamList.h"
#include "orvnetservice/ProgList.h"
#include "orvnetservice/ToolList.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Output sizes.
constexpr size_t ORV_PARA_PROP_LEN = SDataProperty::SIZE;         // 68
constexpr size_t ORV_TOOL_PARA_LEN = _TOOL_DATA::SLOT_LEN;        // 8
constexpr size_t ORV_FULL_NAME_LEN = NCObjList::FULL_NAME_LEN;    // 64

// One property of parameter parmId into an ORV_PARA_PROP_LEN buffer: byte 0 a type tag, bytes 4..67
// the value, left-aligned, the rest zero. propType (read as signed 8 bits): 0 current value, 1
// maximum, 2 minimum, 3 default (tagged with the low byte of the storage type, 8 bytes), 4 name
// (tag 5, 64 bytes), 5 access, 6 action type, 7 storage type (tag 1, 4 bytes). 1001, 1103 and 1002
// leave the buffer untouched; any other propType answers 1011 with the buffer zeroed.
int32_t ORV_ParamanGetParaProp(int32_t parmId, uint8_t propType, void* buffer, uint16_t machineNo);

// The whole record of parameter parmId into record, on success only; propType is not used.
// 0, 1001, 1103, 1002. _SParmProperty::Write gives its 112 bytes.
int32_t ORV_ParamanGetProps(int32_t parmId, uint8_t propType, _SParmProperty& record, uint16_t machineNo);

// Parameter index of tool toolNo into an ORV_TOOL_PARA_LEN buffer: indexes 108..113 are the 32-bit
// head fields (bytes 0..3, the rest zero), every other index 0..199 the 8-byte value of that number.
// Written on success only: 0, 1001, 1107, 1011 (index outside 0..199, also for an uncached tool),
// 1002 (no tool or not this tool cached).
int32_t ORV_ToolGetToolPara(int32_t toolNo, int32_t index, void* buffer, uint16_t machineNo);

// Base value index of magazine magNo (from 1): B register ORV_ToolGetMagHeadBase + 16 × (magNo - 1)
// + index, into data on success only. 0, 1001, 1100, 1011 (a register outside the B registers), 1012.
int32_t ORV_ToolGetMagBase(int32_t magNo, int32_t index, int32_t& data, uint16_t machineNo);

// Fixed values for a machine that exists, else -1: the first magazine base register (186), the
// largest magazine number (32), the largest tool number (1014).
int32_t ORV_ToolGetMagHeadBase(uint16_t machineNo);
int32_t ORV_ToolGetMaxMagNum(uint16_t machineNo);
int32_t ORV_ToolGetMaxToolNum(uint16_t machineNo);

// The controller's tool range: the lowest first tool number of its channels and the count up to the
// highest end. Both written on success only: 0, 1001, 1002.
int32_t ORV_SysGetToolNum(int32_t& toolStartNo, int32_t& toolNum, uint16_t machineNo);

// The full name of the program selected on channel ch into an ORV_FULL_NAME_LEN buffer, on success
// only. 0, 1001, 1104, 1201.
int32_t ORV_FprogGetFullName(int32_t ch, void* buffer, uint16_t machineNo);

// The name of program id from the last complete program table, into data on success only.
// 0, 1001, 1105, 1204.
int32_t ORV_ProgGetProgById(int32_t id, std::string& data, uint16_t machineNo);

// The last complete program table (id to name) replaces data; empty before the first one arrives.
// 0, 1001 and 1105 leave data untouched.
int32_t ORV_ProgGetProgMap(ProgList::ProgMap& data, uint16_t machineNo);
