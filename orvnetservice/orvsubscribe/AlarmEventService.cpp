/*
 * Implements the alarm and event functions. Subscriptions become queued writes of a system
 * variable through orvsubscribe::VarSetInt32. Reads find the machine and copy from its stored
 * alarm list, or from a client's event queue, into the caller's outputs.
 */
#include "orvnetservice/orvsubscribe/AlarmEventService.h"

#include "orvnetservice/MachineManager.h"
#include "orvnetservice/ResultCodes.h"
#include "orvnetservice/orvsubscribe/WriteService.h"

#include <boost/assert.hpp>

#include <algorithm>
#include <cstring>

namespace {

// System variables that switch the controller's uploads.
constexpr int32_t kAlarmUploadVar = 3634;
constexpr int32_t kEventUploadVar = 3633;
constexpr int32_t kSystemVar = 2;

// Writes 1 to switch the upload on and 0 to cancel it, into variable var of the kSystemVar type.
int32_t SetUploads(int32_t var, bool cancel, uint16_t machineNo) {
    return orvsubscribe::VarSetInt32(kSystemVar, 0, var, cancel ? 0 : 1, machineNo);
}

}  // namespace

int32_t ORV_AlarmSubscribe(uint16_t machineNo, bool cancel) { return SetUploads(kAlarmUploadVar, cancel, machineNo); }

int32_t ORV_EventSubscribe(uint16_t machineNo, std::string /*clientName*/, bool cancel) {
    return SetUploads(kEventUploadVar, cancel, machineNo);
}

int32_t ORV_AlarmGetNum(int32_t& num, uint16_t machineNo) {
    const auto machine = FindMachine(machineNo);
    if (!machine)
        return ORV_ERR_NO_MACHINE;
    num = machine->GetAlarmNum();
    return ORV_OK;
}

int32_t ORV_AlarmGetData(int32_t index, int32_t& alarmNo, char* alarmText, uint16_t machineNo) {
    const auto machine = FindMachine(machineNo);
    if (!machine)
        return ORV_ERR_NO_MACHINE;
    // GetAlarmData fills a long, which is narrowed to int32_t for the caller.
    long no = 0;
    std::string str;
    const int32_t result = machine->GetAlarmData(index, no, str);
    if (result != ORV_OK)
        return result;
    BOOST_ASSERT(str.length() <= ALARM_DATA_LEN);
    alarmNo = static_cast<int32_t>(no);
    // No zero byte is appended here; std::min still bounds the copy in builds where the assertion
    // is compiled out.
    std::memcpy(alarmText, str.data(), std::min(str.length(), ALARM_DATA_LEN));
    return ORV_OK;
}

int32_t ORV_EventGetSysEv(void* event, uint16_t machineNo, std::string clientName) {
    const auto machine = FindMachine(machineNo);
    if (!machine)
        return ORV_ERR_NO_MACHINE;
    _EventElement ev;
    const int32_t result = machine->GetClientManager()->GetEvent(ev, clientName);
    // The event is written to the caller's buffer before the result is returned, whether or not
    // GetEvent succeeded.
    WriteEventElement(event, ev);
    return result;
}
