#pragma once
// Subscriptions, subscribed reads and verification data.
//
// A subscription belongs to the machine, not to a client: the machine keeps one item per key (the
// item's kind and parameters), asks the controller for every kept item in each polling round and
// keeps its latest answer. Subscribing a kept key changes nothing; one cancel ends the key for
// every client. Subscriptions made before the machine's caches exist (before the controller's
// first controller-information answer) are lost; the call still answers 0.
//
// Subscribe functions: 0, or 1001 without the machine. Read functions: 0 with the latest answer
// copied out; 1002 while the key is not subscribed or has no answer yet, 1001 without the machine;
// outputs untouched on any failure. Any thread may call these functions at any time.
#include "orvnetservice/SubscribeNode.h"

#include <cstddef>
#include <cstdint>

// Decoder data of channel ch; data: DecoderGetDataNode::kDataLen (1400) bytes.
int32_t ORV_DecoderGetData_Subscribe(int32_t ch, uint16_t machineNo, bool cancel);
int32_t ORV_DecoderGetData(int32_t ch, void* data, uint16_t machineNo);

// Decoder data of channel ch with m (20 bytes), s (16 bytes), t and row; data: 1400 bytes.
int32_t ORV_DecoderMstGetData_Subscribe(int32_t ch, uint16_t machineNo, bool cancel);
int32_t ORV_DecoderMstGetData(int32_t ch, void* data, void* m, void* s, int16_t& t, int32_t& row,
                              uint16_t machineNo);

// Program path by index; data: FprogGetProgByIdxNode::kDataLen (256) bytes.
int32_t ORV_FprogGetProgPathByIdx_Subscribe(int32_t pindex, uint16_t machineNo, bool cancel);
int32_t ORV_FprogGetProgPathByIdx(int32_t pindex, void* data, uint16_t machineNo);

// Ladder register lock; data: LadGetRegLockNode::kDataLen (20) bytes.
int32_t ORV_LadGetRegLock_Subscribe(int32_t index, uint16_t machineNo, bool cancel);
int32_t ORV_LadGetRegLock(int32_t index, void* data, uint16_t machineNo);

// Ladder status; a read names the key by all three numbers.
int32_t ORV_LadGetStatus_Subscribe(int32_t cmd, int32_t index, int32_t num, uint16_t machineNo, bool cancel);
int32_t ORV_LadGetStatus(int32_t cmd, int32_t index, int32_t num, int32_t& status, uint16_t machineNo);

// Tool-magazine pot attribute and the tool number in a pot.
int32_t ORV_ToolGetPotAttri_Subscribe(int32_t magNo, int32_t potNo, uint16_t machineNo, bool cancel);
int32_t ORV_ToolGetPotAttri(int32_t magNo, int32_t potNo, int32_t& attri, uint16_t machineNo);
int32_t ORV_ToolMagGetToolNo_Subscribe(int32_t magNo, int32_t potNo, uint16_t machineNo, bool cancel);
int32_t ORV_ToolMagGetToolNo(int32_t magNo, int32_t potNo, int32_t& toolNo, uint16_t machineNo);

// Pot data base. The read answers the value itself, and -1 without the machine or without an
// answer (a value of -1 looks the same).
int32_t ORV_ToolGetPotDataBase_Subscribe(uint16_t machineNo, bool cancel);
int32_t ORV_ToolGetPotDataBase(uint16_t machineNo);

// A tool parameter; it is requested while subscribed, but no function reads it.
int32_t ORV_ToolGetToolPara_Subscribe(int32_t toolNo, int32_t index, uint16_t machineNo, bool cancel);

// Verification. The machine keeps one queue of verification records for all its channels, each
// record appended as the controller answers (the oldest dropped beyond a bound).
//
// Switches verification of channel ch on (stat 1) or off (any other stat): empties the queue,
// subscribes or cancels the channel's verification requests and queues a write of 1 or 0 into
// channel variable 967 of ch. The write's result (0), or 1001 without the machine (nothing done).
int32_t ORV_VerifySetStatus(int32_t ch, int32_t stat, uint16_t machineNo);
// Takes the oldest record, of whatever channel, into data (sizeof(orv_verify), 13112 bytes): 0;
// -1 when none waits, 1104 before the machine's caches exist, 1001 without the machine (data
// untouched then). ch plays no part.
int32_t ORV_VerifyGetData(int32_t ch, void* data, uint16_t machineNo);
int32_t ORV_VerifyGetData2(int32_t ch, void* data, uint16_t machineNo);
// Empties the queue: 0 when records were removed, -1 when it was empty, 1104 before the caches
// exist, 1001 without the machine.
int32_t ORV_VerifyClearData(uint16_t machineNo);
