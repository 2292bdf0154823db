#pragma once
// Sampling: a client configures up to 32 channels, each naming a controller quantity; the
// controller samples what any client of the machine configured and sends the values on its own;
// each client whose collecting is on keeps the values of its channels until it fetches them.
// Sampling state is per machine and client name (registered by Connect). Requests to the
// controller are queued on the machine's write queue. Any thread may call these functions.
#include "orvnetservice/SamplList.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Values that ORV_SamplGetData may deliver: 32 channels of at most 10000 values.
constexpr size_t ORV_SAMPL_DATA_MAX_VALUES = samplframe::DESCRIPTOR_COUNT * SamplList::MAX_FETCH;

// The configuration of channel ch of clientName: 0 with the four outputs; 1017 name not
// registered, 1018 channel not configured, 1001 without the machine (outputs untouched).
int32_t ORV_SamplGetChannel(int32_t ch, int32_t& type, int32_t& axisNo, int32_t& offset, int32_t& dataLen,
                            uint16_t machineNo, std::string clientName);

// Configures channel ch (0 to 31) of clientName; a new or changed configuration empties all the
// client's collected values. Asks the controller to sample the quantity in any case, also when the
// channel is refused (channel or type out of range, name not registered) or already so configured.
// 0; 1001 without the machine.
int32_t ORV_SamplSetChannel(int32_t ch, int32_t type, int32_t axisNo, int32_t offset, int32_t dataLen,
                            uint16_t machineNo, std::string clientName);

// Removes clientName's first channel with an equal configuration; the controller is asked to stop
// sampling the quantity only when no client of the machine still has it configured. Nothing
// happens for an unknown machine or name.
void ORV_SamplRemoveConfig(int32_t type, int32_t axis, int32_t offset, int32_t dataLen, uint16_t machineNo,
                           std::string clientName);

// Starts or stops collecting for clientName; a change empties its collected values. Nothing
// happens for an unknown machine or name.
void ORV_SamplSetStat(bool stat, uint16_t machineNo, std::string clientName);

// Moves clientName's collected values out: 0 with chNum channels of numPerCh values each, channel
// after channel in ascending channel number, oldest first, into buffer (room for
// ORV_SAMPL_DATA_MAX_VALUES). 1008 nothing to fetch, 1010 name not registered, 1001 without the
// machine; chNum and numPerCh are written only on success.
int32_t ORV_SamplGetData(int32_t* buffer, int32_t& chNum, int32_t& numPerCh, uint16_t machineNo,
                         std::string clientName);
