/*
 * Each function finds the machine and works on its client manager, which holds the sampling state
 * of each client name. Changes the controller must hear about are also queued as write nodes on
 * the machine's write queue. Reads copy the client manager's results to the outputs only on
 * success. The two void functions do nothing without the machine.
 */
#include "orvnetservice/orvsubscribe/SamplService.h"

#include "orvnetservice/MachineManager.h"
#include "orvnetservice/ResultCodes.h"
#include "orvnetservice/WriteNode.h"

namespace {

// The controller is never told a client's channel number.
constexpr int32_t kAnyChannel = -1;

}  // namespace

int32_t ORV_SamplGetChannel(int32_t ch, int32_t& type, int32_t& axisNo, int32_t& offset, int32_t& dataLen,
                            uint16_t machineNo, std::string clientName) {
    const auto machine = FindMachine(machineNo);
    if (!machine)
        return ORV_ERR_NO_MACHINE;
    SamplChan config;
    // config is filled by the client manager; the four outputs are set only after it answers 0.
    const int32_t result = machine->GetClientManager()->SamplGetChannel(ch, config, clientName);
    if (result != ORV_OK)
        return result;
    type = config.Type();
    axisNo = config.Axis();
    offset = config.Offset();
    dataLen = config.DataLen();
    return ORV_OK;
}

int32_t ORV_SamplSetChannel(int32_t ch, int32_t type, int32_t axisNo, int32_t offset, int32_t dataLen,
                            uint16_t machineNo, std::string clientName) {
    const auto machine = FindMachine(machineNo);
    if (!machine)
        return ORV_ERR_NO_MACHINE;
    // The client manager's answer is ignored, so the node below is queued and 0 returned even when
    // the channel is refused.
    machine->GetClientManager()->SamplSetChannel(ch, type, axisNo, offset, dataLen, clientName);
    // The node carries kAnyChannel rather than ch, so what is sent depends only on the quantity.
    machine->AddWrite(new SamplSetNode(kAnyChannel, type, axisNo, offset, dataLen));
    return ORV_OK;
}

void ORV_SamplRemoveConfig(int32_t type, int32_t axis, int32_t offset, int32_t dataLen, uint16_t machineNo,
                           std::string clientName) {
    const auto machine = FindMachine(machineNo);
    if (!machine)
        return;
    // 1 while another client still samples it, 1010 for an unknown name: the controller keeps it.
    if (machine->GetClientManager()->SamplRemoveConfig(type, axis, offset, dataLen, clientName) == 0)
        machine->AddWrite(new SamplRemoveNode(type, axis, offset, dataLen));
}

void ORV_SamplSetStat(bool stat, uint16_t machineNo, std::string clientName) {
    if (const auto machine = FindMachine(machineNo))
        machine->GetClientManager()->SamplSetStat(stat, clientName);
}

int32_t ORV_SamplGetData(int32_t* buffer, int32_t& chNum, int32_t& numPerCh, uint16_t machineNo,
                         std::string clientName) {
    const auto machine = FindMachine(machineNo);
    if (!machine)
        return ORV_ERR_NO_MACHINE;
    // Local counts keep chNum and numPerCh unchanged when the client manager fails.
    int channels = 0;
    int perChannel = 0;
    const int32_t result = machine->GetClientManager()->GetSamplData(buffer, channels, perChannel, clientName);
    if (result != ORV_OK)
        return result;
    chNum = channels;
    numPerCh = perChannel;
    return ORV_OK;
}
