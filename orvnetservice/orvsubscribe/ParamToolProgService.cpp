/*
 * Forwards each parameter, tool, magazine and program read to the machine's SubscribeList through
 * ReadFromMachine, which answers 1001 without the machine and otherwise returns whatever the
 * lambda returns. The lambdas capture the caller's outputs by reference, so the cache writes
 * straight into them. The three limit getters never touch a cache; they only check that the
 * machine exists.
 */
#include "orvnetservice/orvsubscribe/ParamToolProgService.h"

#include "orvnetservice/RegList.h"
#include "orvnetservice/orvsubscribe/MachineRead.h"

namespace {

// A fixed value for a machine that exists, else -1.
int32_t MachineConstant(uint16_t machineNo, int32_t value) {
    // The third argument is the answer when the machine is missing, so a missing machine gives -1
    // here instead of 1001; the lambda ignores the caches.
    return ReadFromMachine(machineNo, [&](SubscribeList&) { return value; }, -1);
}

}  // namespace

int32_t ORV_ParamanGetParaProp(int32_t parmId, uint8_t propType, void* buffer, uint16_t machineNo) {
    return ReadFromMachine(machineNo, [&](SubscribeList& caches) {
        SDataProperty prop;
        // propType is narrowed to signed 8 bits, so 255 reads as -1 and falls to the 1011 case
        // like any other unknown type.
        const int32_t code = caches.ParamanGetParaProp(parmId, static_cast<int8_t>(propType), &prop);
        // Once the parameter is found the property is cleared, so an unknown type answers it zeroed.
        if (code == ORV_OK || code == ORV_ERR_RANGE)
            prop.Write(buffer);
        // Other codes, such as 1103 or 1002, return before Write, so the caller's buffer keeps its
        // zeroes.
        return code;
    });
}

int32_t ORV_ParamanGetProps(int32_t parmId, uint8_t propType, _SParmProperty& record, uint16_t machineNo) {
    return ReadFromMachine(machineNo, [&](SubscribeList& caches) {
        return caches.ParamanGetProps(parmId, static_cast<int8_t>(propType), &record);
    });
}

int32_t ORV_ToolGetToolPara(int32_t toolNo, int32_t index, void* buffer, uint16_t machineNo) {
    return ReadFromMachine(machineNo,
                           [&](SubscribeList& caches) { return caches.ToolGetToolPara(toolNo, index, buffer); });
}

int32_t ORV_ToolGetMagBase(int32_t magNo, int32_t index, int32_t& data, uint16_t machineNo) {
    return ReadFromMachine(machineNo, [&](SubscribeList& caches) { return caches.MagGetBase(magNo, index, &data); });
}

// Magazine bases follow from this value; magazine 2, index 3 reads B register 186 + 16 × 1 + 3 =
// 205.
int32_t ORV_ToolGetMagHeadBase(uint16_t machineNo) { return MachineConstant(machineNo, RegList::MAG_HEAD_BASE); }

int32_t ORV_ToolGetMaxMagNum(uint16_t machineNo) {
    constexpr int32_t kMaxMagNo = 32;
    return MachineConstant(machineNo, kMaxMagNo);
}

int32_t ORV_ToolGetMaxToolNum(uint16_t machineNo) {
    // The limit is a literal, so it is the same for every machine that exists.
    constexpr int32_t kMaxToolNo = 1014;
    return MachineConstant(machineNo, kMaxToolNo);
}

int32_t ORV_SysGetToolNum(int32_t& toolStartNo, int32_t& toolNum, uint16_t machineNo) {
    return ReadFromMachine(machineNo, [&](SubscribeList& caches) { return caches.GetToolNum(toolStartNo, toolNum); });
}

int32_t ORV_FprogGetFullName(int32_t ch, void* buffer, uint16_t machineNo) {
    return ReadFromMachine(machineNo, [&](SubscribeList& caches) { return caches.FprogGetFullName(ch, buffer); });
}

int32_t ORV_ProgGetProgById(int32_t id, std::string& data, uint16_t machineNo) {
    return ReadFromMachine(machineNo, [&](SubscribeList& caches) { return caches.ProgGetProgById(id, data); });
}

int32_t ORV_ProgGetProgMap(ProgList::ProgMap& data, uint16_t machineNo) {
    return ReadFromMachine(machineNo, [&](SubscribeList& caches) { return caches.ProgGetProgMap(data); });
}
