/*
 * Implements the cached-value reads. Each function hands ReadFromMachine a lambda that calls one
 * SubscribeList method on the machine's caches with the caller's buffer. The result is therefore
 * either that method's own code or the no-machine code. The system and coordinate reads zero their
 * fixed-length buffers first.
 */
#include "orvnetservice/orvsubscribe/NcObjService.h"

#include "orvnetservice/orvsubscribe/MachineRead.h"
#include "platform/Wire.h"

#include <cstring>

int32_t ORV_ChannelGetValue(int32_t type, int32_t ch, int32_t index, void* buffer, uint16_t machineNo) {
    return ReadFromMachine(machineNo,
                           [&](SubscribeList& caches) { return caches.ChanGetValue(type, ch, index, buffer); });
}

int32_t ORV_ChannelGetMultiValues(int32_t ch, void* buffer, uint16_t machineNo) {
    return ReadFromMachine(machineNo, [&](SubscribeList& caches) { return caches.ChannelGetMultiValues(ch, buffer); });
}

int32_t ORV_AxisGetValue(int32_t type, int32_t ax, void* buffer, uint16_t machineNo) {
    return ReadFromMachine(machineNo, [&](SubscribeList& caches) { return caches.AxisGetValue(type, ax, buffer); });
}

int32_t ORV_AxisGetMultiValues(int32_t ax, void* buffer, uint16_t machineNo) {
    return ReadFromMachine(machineNo, [&](SubscribeList& caches) { return caches.AxisGetMultiValues(ax, buffer); });
}

int32_t ORV_SystemGetValue(int32_t type, void* buffer, uint16_t machineNo) {
    return ReadFromMachine(machineNo, [&](SubscribeList& caches) {
        // Zeroing ORV_SYS_VALUE_LEN bytes first means that a value shorter than the buffer, or a
        // failed read, leaves zeros rather than the caller's old bytes.
        std::memset(buffer, 0, ORV_SYS_VALUE_LEN);
        return caches.SystemGetValue(type, buffer);
    });
}

int32_t ORV_CrdsGetValue(int32_t type, int32_t ax, void* buffer, int32_t ch, int32_t crds, uint16_t machineNo) {
    constexpr int32_t kDoubleType = 8;
    // Types 0 to 9 are checked before the machine is looked up, so an out-of-range type gives
    // ORV_ERR_RANGE even for an unknown machine.
    if (type < 0 || type > 9)
        return ORV_ERR_RANGE;
    return ReadFromMachine(machineNo, [&](SubscribeList& caches) {
        std::memset(buffer, 0, ORV_CRDS_VALUE_LEN);
        // Type 8 reads a double; every other accepted type reads an int32_t.
        if (type == kDoubleType) {
            double value = 0;
            const int32_t code = caches.CrdsGetDoubleValue(ax, ch, crds, &value);
            // The buffer is written only on success; on failure it stays zeroed from the memset
            // above.
            if (code == ORV_OK)
                wire::PutDouble(buffer, value);
            return code;
        }
        int32_t value = 0;
        const int32_t code = caches.CrdsGetValue(type, ax, ch, crds, &value);
        if (code == ORV_OK)
            wire::PutI32(buffer, value);
        return code;
    });
}

int32_t ORV_CrdsGetMaxNum(int32_t type, uint16_t machineNo) {
    return ReadFromMachine(
        machineNo,
        [&](SubscribeList&) {
            // The counts are fixed per type and never read the caches; the lambda only makes the
            // answer depend on the machine existing. An unknown machine and an unknown type both
            // give -1.
            switch (type) {
            case 0: return 60;
            case 1: return 8;
            case 2: return 20;
            default: return -1;
            }
        },
        -1);
}

int32_t ORV_GetAxisMask(int32_t& axisMask, uint16_t machineNo) {
    return ReadFromMachine(machineNo, [&](SubscribeList& caches) { return caches.GetAxisMask(axisMask); });
}

int32_t ORV_GetDevMask(int32_t& devMask, uint16_t machineNo) {
    return ReadFromMachine(machineNo, [&](SubscribeList& caches) { return caches.GetDevMask(devMask); });
}

int32_t ORV_SysCtrlGetConfig(int32_t type, std::string& data, uint16_t machineNo) {
    return ReadFromMachine(machineNo, [&](SubscribeList& caches) { return caches.GetSysCtrlConfig(type, data); });
}
