/*
 * Forwards register, variable and macro reads to the machine's caches through ReadFromMachine.
 * ORV_RegGetNum and ORV_RegGetFGBase only need the machine to exist and answer from fixed tables.
 * Both variable reads check the type before the machine is looked up, so a bad type answers 1011
 * even without the machine. ORV_VarGetValue builds its eight bytes itself from one or two
 * single-cell reads.
 */
#include "orvnetservice/orvsubscribe/RegVarService.h"

#include "orvnetservice/VarList.h"
#include "orvnetservice/orvsubscribe/MachineRead.h"
#include "platform/Wire.h"

#include <cstring>

namespace {

// Accepts types 0..3, axis through system-as-eight-bytes, and nothing else.
bool IsVarReadType(int32_t type) { return type >= VarList::TYPE_AXIS && type <= VarList::TYPE_SYSTEM_ALIAS; }

}  // namespace

int32_t ORV_RegGetValue(int32_t type, int32_t index, int32_t& data, uint16_t machineNo) {
    return ReadFromMachine(machineNo, [&](SubscribeList& caches) { return caches.RegGetValue(type, index, &data); });
}

int32_t ORV_RegGetMultiValues(int32_t type, int32_t index, int32_t num, void* buffer, uint16_t machineNo) {
    return ReadFromMachine(machineNo,
                           [&](SubscribeList& caches) { return caches.RegGetMultiValues(type, index, num, buffer); });
}

int32_t ORV_RegGetNum(int32_t type, int32_t& num, uint16_t machineNo) {
    return ReadFromMachine(machineNo, [&](SubscribeList&) {
        const int32_t count = RegList::Count(type);
        // A count of 0 or below means no register type, for example type 8. Then both num and the
        // answer are -1.
        num = count > 0 ? count : -1;
        return count > 0 ? ORV_OK : -1;
    });
}

int32_t ORV_RegGetFGBase(int32_t baseType, int32_t& baseIndex, uint16_t machineNo) {
    // Only 15, 16 and 17 write baseIndex; any other baseType leaves it untouched and answers -1.
    return ReadFromMachine(machineNo, [&](SubscribeList&) -> int32_t {
        switch (baseType) {
        case 15: baseIndex = 1480; return ORV_OK;
        case 16: baseIndex = 1280; return ORV_OK;
        case 17: baseIndex = 0; return ORV_OK;
        default: return -1;
        }
    });
}

int32_t ORV_VarGetValue(int32_t type, int32_t no, int32_t index, void* buffer, uint16_t machineNo) {
    if (!IsVarReadType(type))
        return ORV_ERR_RANGE;
    return ReadFromMachine(machineNo, [&](SubscribeList& caches) -> int32_t {
        auto* bytes = static_cast<uint8_t*>(buffer);
        // The buffer is zeroed before any read, so a failed first read leaves eight zero bytes. A
        // failed second read keeps only the first cell in bytes 0..3.
        std::memset(bytes, 0, ORV_VAR_VALUE_LEN);
        int32_t value = 0;
        int32_t code = caches.VarGetValue(type, no, index, &value);
        if (code != ORV_OK)
            return code;
        wire::PutI32(bytes, value);
        if (type != VarList::TYPE_SYSTEM_ALIAS)
            return ORV_OK;
        // The first read succeeded, so index is a system cell and index + 1 cannot overflow.
        value = 0;
        // For type 3 with index 10, cells 10 and 11 land in bytes 0..3 and 4..7.
        code = caches.VarGetValue(type, no, index + 1, &value);
        if (code == ORV_OK)
            wire::PutI32(bytes + ORV_VAR_CELL_LEN, value);
        // The second read's code is the answer, so a failure there reports its own code even
        // though the first cell was written.
        return code;
    });
}

int32_t ORV_VarGetMultiValues(int32_t type, int32_t index, int32_t num, void* buffer, uint16_t machineNo) {
    if (!IsVarReadType(type))
        return ORV_ERR_RANGE;
    // Type 3 passes the check above but is refused with 1011 inside the cache.
    return ReadFromMachine(machineNo,
                           [&](SubscribeList& caches) { return caches.VarGetMultiValues(type, index, num, buffer); });
}

int32_t ORV_MacroVarGetValue(int32_t no, void* buffer, uint16_t machineNo) {
    return ReadFromMachine(machineNo, [&](SubscribeList& caches) { return caches.MacroVarGetValue(no, buffer); });
}

int32_t ORV_MacroVarGetMultiValues(int32_t startNo, int32_t num, void* buffer, uint16_t machineNo) {
    return ReadFromMachine(machineNo,
                           [&](SubscribeList& caches) { return caches.MacroVarGetMultiValues(startNo, num, buffer); });
}
