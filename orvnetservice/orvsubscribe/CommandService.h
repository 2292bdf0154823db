#pragma once
// Commands: program selection, stop and reset; system update and backup; network-disk mount; MDI
// and program rows; operator messages; ladder status and register locks; M-code groups and
// attributes. Each function finds the machine, queues its request (or, for MDI open, its two
// requests in order) on the machine's write queue and returns at once; nothing waits for the
// controller. 1001 when no machine has the number; nothing is queued then.
//
// Texts go to the controller up to their first zero byte, cut to their field in the request (a cut
// text carries no terminating zero); blocks are the client's bytes, zero-padded or cut to their
// size. Any thread may call these functions at any time.
#include <cstdint>
#include <string>

// name: 256-byte field. 0 once queued.
int32_t ORV_SysCtrlSelectProg(int32_t ch, const std::string& name, uint16_t machineNo);
int32_t ORV_FprogLoadSubProg(int32_t ch, int32_t subProgNo, const std::string& name, uint16_t machineNo);
int32_t ORV_SysCtrlStopProg(int32_t ch, uint16_t machineNo);
int32_t ORV_SysCtrlResetProg(int32_t ch, uint16_t machineNo);
// pathName: 256-byte field. 0 once queued.
int32_t ORV_SysUpdate(int32_t flag, const std::string& pathName, uint16_t machineNo);
int32_t ORV_SysBackup(int32_t flag, const std::string& pathName, uint16_t machineNo);

// The request carries user name (32 bytes), password (9), address (16) and path (256), in that
// order. The password reaches the controller; the write result that clients fetch shows it masked.
// 0 once queued.
int32_t ORV_NetDiskMount(const std::string& ip, const std::string& progPath, const std::string& userName,
                         const std::string& password, uint16_t machineNo);

// 0 once queued.
int32_t ORV_LadSetStatus(int32_t cmd, int32_t index, uint16_t machineNo);
// data: 20-byte block. 0 once queued.
int32_t ORV_LadSetRegLock(int32_t index, const std::string& data, uint16_t machineNo);
int32_t ORV_MCodeSetGroup(uint16_t index, uint16_t group, uint16_t machineNo);
int32_t ORV_MCodeSetAttrib(uint16_t index, uint16_t type, uint16_t machineNo);

// Queues the MDI request for ch, then the MDI open: 1.
int32_t ORV_MdiOpen(int32_t ch, uint16_t machineNo);
// 1.
int32_t ORV_MdiClose(uint16_t machineNo);
// 1 once queued; 0, nothing queued, for an empty text or one longer than the request's 8192 bytes.
int32_t ORV_MdiSetContent(std::string content, uint16_t machineNo);
// mst: at most 1408 bytes are sent. 0 once queued.
int32_t ORV_RandomRow(int32_t ch, int32_t line, int32_t flag, std::string mst, bool bNthLine, uint16_t machineNo);

// Shows msg on the controller's screen (its first 128 bytes); nothing happens without the machine.
void ORV_PutMessage(std::string msg, uint16_t machineNo);
// Clears the message shown; nothing happens without the machine.
void ORV_PutResetMessage(uint16_t machineNo);

// Does nothing; 0.
int32_t ORV_Reserved();
