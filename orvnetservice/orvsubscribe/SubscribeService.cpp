/*
 * Subscribe functions build a node from the request key and add it to the machine, or cancel it
 * there. Read functions build the same node type from the same parameters and let the machine fill
 * it with the latest answer stored under that key. They then copy the wanted fields out, so a read
 * answers 1002 until an answer for an equal key is stored. Verification keeps its own store.
 * ORV_VerifySetStatus clears it, subscribes or cancels, then sets channel variable 967 through
 * VarSetInt32. ORV_VerifyGetData copies the stored record out.
 */
#include "orvnetservice/orvsubscribe/SubscribeService.h"

#include "orvnetservice/MachineManager.h"
#include "orvnetservice/ResultCodes.h"
#include "orvnetservice/orvsubscribe/WriteService.h"

#include <cstring>

namespace {

// The node is a local of the caller and only its address is passed, so the machine must not keep
// the pointer past this call.
template <class Node>
void Switch(Machine& machine, Node& node, bool cancel) {
    if (cancel)
        machine.CancelSubscribe(&node);
    else
        machine.AddSubscribe(&node);
}

// Subscribes or cancels the key of Node(params...); the machine keeps a copy, never this node.
template <class Node, class... Params>
int32_t Subscribe(uint16_t machineNo, bool cancel, Params... params) {
    const auto machine = FindMachine(machineNo);
    if (!machine)
        return ORV_ERR_NO_MACHINE;
    // Built only after the machine is found, so a missing machine builds no node.
    Node node(params...);
    Switch(*machine, node, cancel);
    return ORV_OK;
}

// Fills node, built from the read's parameters, with the latest answer stored under its key and
// hands it to copyOut: 0; 1002 without an answer (copyOut is not called); 1001 without the machine.
template <class Node, class CopyOut>
int32_t ReadStored(uint16_t machineNo, Node node, CopyOut copyOut) {
    const auto machine = FindMachine(machineNo);
    if (!machine)
        return ORV_ERR_NO_MACHINE;
    // Any non-zero code from GetPublishing becomes 1002; its own code is not passed on.
    if (machine->GetPublishing(&node) != ORV_OK)
        return ORV_ERR_NO_DATA;
    copyOut(node);
    return ORV_OK;
}

// Channel variable that switches the controller's verification of its channel.
constexpr int32_t kChannelVar = 1;
constexpr int32_t kVerifyVar = 967;

}  // namespace

int32_t ORV_DecoderGetData_Subscribe(int32_t ch, uint16_t machineNo, bool cancel) {
    return Subscribe<DecoderGetDataNode>(machineNo, cancel, ch);
}

int32_t ORV_DecoderGetData(int32_t ch, void* data, uint16_t machineNo) {
    // The node's key is the channel, so a read with a channel other than the subscribed one finds
    // no answer.
    return ReadStored(machineNo, DecoderGetDataNode(ch), [&](const DecoderGetDataNode& n) { n.GetValue(data); });
}

int32_t ORV_DecoderMstGetData_Subscribe(int32_t ch, uint16_t machineNo, bool cancel) {
    return Subscribe<DecoderMstGetDataNode>(machineNo, cancel, ch);
}

int32_t ORV_DecoderMstGetData(int32_t ch, void* data, void* m, void* s, int16_t& t, int32_t& row,
                              uint16_t machineNo) {
    return ReadStored(machineNo, DecoderMstGetDataNode(ch),
                      [&](const DecoderMstGetDataNode& n) { n.GetValue(data, m, s, &t, &row); });
}

int32_t ORV_FprogGetProgPathByIdx_Subscribe(int32_t pindex, uint16_t machineNo, bool cancel) {
    return Subscribe<FprogGetProgByIdxNode>(machineNo, cancel, pindex);
}

int32_t ORV_FprogGetProgPathByIdx(int32_t pindex, void* data, uint16_t machineNo) {
    return ReadStored(machineNo, FprogGetProgByIdxNode(pindex),
                      [&](const FprogGetProgByIdxNode& n) { n.GetValue(data); });
}

int32_t ORV_LadGetRegLock_Subscribe(int32_t index, uint16_t machineNo, bool cancel) {
    return Subscribe<LadGetRegLockNode>(machineNo, cancel, index);
}

int32_t ORV_LadGetRegLock(int32_t index, void* data, uint16_t machineNo) {
    return ReadStored(machineNo, LadGetRegLockNode(index), [&](const LadGetRegLockNode& n) { n.GetValue(data); });
}

int32_t ORV_LadGetStatus_Subscribe(int32_t cmd, int32_t index, int32_t num, uint16_t machineNo, bool cancel) {
    return Subscribe<LadGetStatusNode>(machineNo, cancel, cmd, index, num);
}

// The node is built from cmd, index and num, the same three values the subscription takes.
int32_t ORV_LadGetStatus(int32_t cmd, int32_t index, int32_t num, int32_t& status, uint16_t machineNo) {
    return ReadStored(machineNo, LadGetStatusNode(cmd, index, num),
                      [&](const LadGetStatusNode& n) { status = n.GetStatus(); });
}

int32_t ORV_ToolGetPotAttri_Subscribe(int32_t magNo, int32_t potNo, uint16_t machineNo, bool cancel) {
    return Subscribe<ToolGetPotAttriNode>(machineNo, cancel, magNo, potNo);
}

int32_t ORV_ToolGetPotAttri(int32_t magNo, int32_t potNo, int32_t& attri, uint16_t machineNo) {
    return ReadStored(machineNo, ToolGetPotAttriNode(magNo, potNo),
                      [&](const ToolGetPotAttriNode& n) { attri = n.Attri(); });
}

int32_t ORV_ToolMagGetToolNo_Subscribe(int32_t magNo, int32_t potNo, uint16_t machineNo, bool cancel) {
    return Subscribe<ToolMagGetToolNoNode>(machineNo, cancel, magNo, potNo);
}

int32_t ORV_ToolMagGetToolNo(int32_t magNo, int32_t potNo, int32_t& toolNo, uint16_t machineNo) {
    return ReadStored(machineNo, ToolMagGetToolNoNode(magNo, potNo),
                      [&](const ToolMagGetToolNoNode& n) { toolNo = n.ToolNo(); });
}

int32_t ORV_ToolGetPotDataBase_Subscribe(uint16_t machineNo, bool cancel) {
    return Subscribe<ToolGetPotDataBaseNode>(machineNo, cancel);
}

int32_t ORV_ToolGetPotDataBase(uint16_t machineNo) {
    int32_t value = -1;
    // ReadStored's code is dropped, so -1 stands both for a missing machine and for no stored
    // answer.
    ReadStored(machineNo, ToolGetPotDataBaseNode(), [&](const ToolGetPotDataBaseNode& n) { value = n.PotDataBase(); });
    return value;
}

int32_t ORV_ToolGetToolPara_Subscribe(int32_t toolNo, int32_t index, uint16_t machineNo, bool cancel) {
    return Subscribe<ToolGetToolParaNode>(machineNo, cancel, toolNo, index);
}

int32_t ORV_VerifySetStatus(int32_t ch, int32_t stat, uint16_t machineNo) {
    const auto machine = FindMachine(machineNo);
    if (!machine)
        return ORV_ERR_NO_MACHINE;
    // Only stat 1 switches verification on; any other value, for example 2, switches it off.
    const bool on = stat == 1;
    // The store is cleared before switching, so a record from before this call is not read
    // afterwards. The clear's own code is ignored.
    ORV_VerifyClearData(machineNo);
    VerifyGetDataNode node(ch);
    // Subscribing when on and cancelling when off is why cancel is the negation of on.
    Switch(*machine, node, !on);
    // The answer is that of the variable write: channel variable 967 of ch set to 1 or 0.
    return orvsubscribe::VarSetInt32(kChannelVar, ch, kVerifyVar, on ? 1 : 0, machineNo);
}

// ch is not used; the machine's single verify record is returned whatever channel is asked for.
int32_t ORV_VerifyGetData(int32_t /*ch*/, void* data, uint16_t machineNo) {
    const auto machine = FindMachine(machineNo);
    if (!machine)
        return ORV_ERR_NO_MACHINE;
    // Zero-initialised; data receives its bytes only when GetVerifyData answers 0.
    orv_verify record{};
    const int32_t result = machine->GetVerifyData(&record);
    if (result == ORV_OK)
        std::memcpy(data, record.bytes, sizeof record.bytes);
    return result;
}

// Same read as ORV_VerifyGetData, with the same outputs and codes.
int32_t ORV_VerifyGetData2(int32_t ch, void* data, uint16_t machineNo) { return ORV_VerifyGetData(ch, data, machineNo); }

int32_t ORV_VerifyClearData(uint16_t machineNo) {
    const auto machine = FindMachine(machineNo);
    if (!machine)
        return ORV_ERR_NO_MACHINE;
    // ClearVerifyData's code is the answer once the machine is found.
    return machine->ClearVerifyData();
}
