#pragma once
// Data writes: registers, variables, macro variables, parameters, coordinates, tools and tool
// magazines. Each function finds the machine, queues one write request on its write queue and
// returns at once; the machine's write thread sends the request while the controller is connected.
// Whether the controller carried a write out shows only in the write results (ORV_ClientWriteResult)
// of the requests that have one.
//
// Every function answers 0 once the request is queued and 1001 when no machine has the number
// (nothing is queued then). Value blocks are the client's bytes: a shorter block is sent
// zero-padded to its size, a longer one cut. Arguments are passed to the controller unchanged.
// Any thread may call them at any time.
#include <cstdint>
#include <string>

int32_t ORV_RegSetValue(int32_t type, int32_t index, int32_t value, uint16_t machineNo);
int32_t ORV_RegSetBit(int32_t type, int32_t index, int32_t bit, uint16_t machineNo);
int32_t ORV_RegClrBit(int32_t type, int32_t index, int32_t bit, uint16_t machineNo);

// value: 8 bytes.
int32_t ORV_VarSetValue(int32_t type, int32_t no, int32_t index, const std::string& value, uint16_t machineNo);
// bit goes to the controller zero-extended (65535 stays 65535).
int32_t ORV_VarSetBit(int32_t type, int32_t no, int32_t index, uint16_t bit, uint16_t machineNo);
int32_t ORV_VarClrBit(int32_t type, int32_t no, int32_t index, uint16_t bit, uint16_t machineNo);

// value: one 12-byte macro value.
int32_t ORV_MacroVarSetValue(int32_t no, const std::string& value, uint16_t machineNo);

// propValue: one 68-byte property. Its 8 bytes at offset 4 also become the cached current value
// of parameter parmId at once, when that parameter is cached.
int32_t ORV_ParamanSetParaProp(int32_t parmId, uint8_t propType, const std::string& propValue, uint16_t machineNo);
// name: sent up to its first zero byte, cut to the request's 256 bytes.
int32_t ORV_ParamanLoad(std::string name, uint16_t machineNo);
int32_t ORV_ParamanSave(uint16_t machineNo);
int32_t ORV_ParamanSaveStrFile(uint16_t machineNo);

// value: 8 bytes, a double for type 8, else a 32-bit integer in the first four. The value is also
// stored at once in the variable that the coordinate read of the same arguments reads (nothing is
// stored where that variable lies outside the cache). -2 for a type above 9 (taken as unsigned):
// the request is queued all the same, no cache is touched.
int32_t ORV_CrdsSetValue(int32_t type, int32_t ax, const std::string& value, int32_t ch, int32_t crds,
                         uint16_t machineNo);
int32_t ORV_CrdsSave(uint16_t machineNo);

// value: 8 bytes; also stored at once as parameter index of the cached tool, when the tool is
// cached and the index lies within 0 to 120.
int32_t ORV_ToolSetToolPara(int32_t toolNo, int32_t index, const std::string& value, uint16_t machineNo);
int32_t ORV_ToolSave(uint16_t machineNo);
int32_t ORV_ToolMagSave(uint16_t machineNo);
int32_t ORV_ToolSetMagBase(int32_t magNo, int32_t index, int32_t value, uint16_t machineNo);
int32_t ORV_ToolMagSetToolNo(int32_t magNo, int32_t potNo, int32_t toolNo, uint16_t machineNo);
int32_t ORV_ToolSetPotAttri(int32_t magNo, int32_t potNo, int32_t potAttri, uint16_t machineNo);

namespace orvsubscribe {
// ORV_VarSetValue of a 32-bit value: the value in the block's first four bytes, the rest zero.
// The switches of alarm and event uploads and of verification are such writes.
int32_t VarSetInt32(int32_t type, int32_t no, int32_t index, int32_t value, uint16_t machineNo);
}  // namespace orvsubscribe
