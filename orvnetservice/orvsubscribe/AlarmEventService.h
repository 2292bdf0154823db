#pragma once
// Alarms and events. The controller uploads its alarm list and its events on its own; the machine
// keeps the latest alarm list and appends each event to the queue of every client registered with
// it (Connect). These functions switch the uploads on and off and read what arrived.
// Any thread may call them at any time.
#include "orvnetservice/AlarmList.h"
#include "orvnetservice/EventElement.h"

#include <cstdint>
#include <string>

// Switches the controller's alarm uploads on, or off when cancel is set, for every client of the
// machine: a queued write of system variable 3634. 0 once queued; 1001 without the machine.
int32_t ORV_AlarmSubscribe(uint16_t machineNo, bool cancel);
// The same for events, with system variable 3633; clientName plays no part.
int32_t ORV_EventSubscribe(uint16_t machineNo, std::string clientName, bool cancel);

// The number of alarms in the latest upload: 0; 1001 without the machine (num untouched).
int32_t ORV_AlarmGetNum(int32_t& num, uint16_t machineNo);
// Alarm index of the latest upload: 0 with its number and its text copied to the start of
// alarmText (ALARM_DATA_LEN bytes, which the caller zeroes: the text ends at its first zero byte or
// fills all 64). -1 for an index outside the list, 1001 without the machine; outputs untouched then.
// The list may change between ORV_AlarmGetNum and this call.
int32_t ORV_AlarmGetData(int32_t index, int32_t& alarmNo, char* alarmText, uint16_t machineNo);

// Takes the oldest event off clientName's queue into event (EVENT_ELEMENT_SIZE bytes, the event
// record as the controller sends it): 0. Else event is zeroed and the answer is -2 for an empty
// queue, 1010 for a name not registered with the machine. 1001 without the machine (event untouched).
int32_t ORV_EventGetSysEv(void* event, uint16_t machineNo, std::string clientName);
