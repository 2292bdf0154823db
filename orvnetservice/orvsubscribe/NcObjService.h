#pragma once
// Service reads of a machine's channel, axis and system records, its coordinate-system values and
// its controller information. Each function finds the machine by number (1001 when there is none;
// ORV_CrdsGetMaxNum answers -1), reads one cache under that cache's lock, or the controller
// information, and copies into the caller's output; none waits for a controller or logs. Callers
// hand in zero-initialised outputs, since the reply carries them whatever the code.
//
// Codes (orvnetservice/ResultCodes.h): 0; 1001 no machine; 1002 no controller information yet;
// 1011 type or element index outside the function's table; 1104 controller-object cache not created
// yet; 1106 system block not received yet; 1200 axis (or its constants) not cached; 1201 channel not
// cached; and the variable-read codes behind the coordinates (see ORV_CrdsGetValue).
#include "orvnetservice/NCObjList.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Output sizes.
constexpr size_t ORV_CHAN_VALUE_LEN = NCObjList::CHAN_VALUE_LEN;  // 8
constexpr size_t ORV_CHANNEL_RECORD_LEN = _NCChannel::SIZE;       // 880
constexpr size_t ORV_AXIS_VALUE_LEN = NCObjList::AXIS_VALUE_LEN;  // 32
constexpr size_t ORV_AXIS_RECORD_LEN = _NCAxis::SIZE;             // 280
constexpr size_t ORV_SYS_VALUE_LEN = NCObjList::SYS_VALUE_LEN;    // 64
constexpr size_t ORV_CRDS_VALUE_LEN = 8;

// The value of type of channel ch into an ORV_CHAN_VALUE_LEN buffer (4 or 8 bytes from byte 0, the
// rest zero; type 0 gives 1 when the channel is cached). Array types take element index. 1001,
// 1104 and 1201 leave the buffer untouched; once the channel is found the buffer is zeroed, and a
// type outside the table or an index outside its array answers 1011.
int32_t ORV_ChannelGetValue(int32_t type, int32_t ch, int32_t index, void* buffer, uint16_t machineNo);

// The whole channel record of ch into an ORV_CHANNEL_RECORD_LEN buffer, on success only.
// 0, 1001, 1104, 1201.
int32_t ORV_ChannelGetMultiValues(int32_t ch, void* buffer, uint16_t machineNo);

// The value of type of axis ax into an ORV_AXIS_VALUE_LEN buffer (4, 8 or 32 bytes from byte 0, the
// rest zero); types 28 and 57 are the axis constants. 1001, 1104 and 1200 for an uncached axis leave
// the buffer untouched; once the axis is found the buffer is zeroed: 1011 for a type outside the
// table, 1200 for constants not cached.
int32_t ORV_AxisGetValue(int32_t type, int32_t ax, void* buffer, uint16_t machineNo);

// The whole axis record of ax into an ORV_AXIS_RECORD_LEN buffer, on success only. 0, 1001, 1104, 1200.
int32_t ORV_AxisGetMultiValues(int32_t ax, void* buffer, uint16_t machineNo);

// The system value of type into an ORV_SYS_VALUE_LEN buffer (4, 32 or 48 bytes from byte 0, the rest
// zero); type 25 is the controller information's 32-byte block. Once the machine is found the buffer
// is zeroed: 1002, 1104, 1106, 1011. 1001 leaves it untouched.
int32_t ORV_SystemGetValue(int32_t type, void* buffer, uint16_t machineNo);

// A coordinate-system value of type (0..9) for axis ax of coordinate system crds of channel ch into
// an ORV_CRDS_VALUE_LEN buffer: 4 bytes, type 8 a double in all 8. type outside 0..9 answers 1011
// before the machine is looked up (buffer untouched); 1001 leaves it untouched too; otherwise the
// buffer is zeroed first, and a failed read answers its own code with the buffer still zero: 1101
// no variable cache, 1202 no configured range, 1015 outside the configured range or the variables,
// 1011 a value that maps to no variable index (below 0 or past 32 bits) or, for type 8, outside the
// eight-byte system values, 1012. Type 1 values are 16 bits wide: the upper half reads as zero.
int32_t ORV_CrdsGetValue(int32_t type, int32_t ax, void* buffer, int32_t ch, int32_t crds, uint16_t machineNo);

// The number of coordinate systems of type: 0 gives 60, 1 gives 8, 2 gives 20; -1 for any other type
// and when no machine has the number.
int32_t ORV_CrdsGetMaxNum(int32_t type, uint16_t machineNo);

// The axis mask or device mask of the controller information, on success only. 0, 1001, 1002.
int32_t ORV_GetAxisMask(int32_t& axisMask, uint16_t machineNo);
int32_t ORV_GetDevMask(int32_t& devMask, uint16_t machineNo);

// A configuration text of the controller information: types 0-7 texts 0-7, 9 text 9, 10 text 10,
// 11 text 8; data is replaced on success only. 0, 1001, 1002, 1011 (type 8 and any other).
int32_t ORV_SysCtrlGetConfig(int32_t type, std::string& data, uint16_t machineNo);
