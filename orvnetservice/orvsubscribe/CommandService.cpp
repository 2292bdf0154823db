/*
 * Implements the command functions. Most pass a node type and their arguments to QueueWriteResult
 * and return its result. The message functions use QueueWrite and return nothing. The MDI and
 * random-row functions instead find the machine and call its own methods, mapping the MDI
 * functions' boolean results to 1 or 0.
 */
#include "orvnetservice/orvsubscribe/CommandService.h"

#include "orvnetservice/WriteNode.h"
#include "orvnetservice/orvsubscribe/QueueWrite.h"

using orvsubscribe::QueueWrite;
using orvsubscribe::QueueWriteResult;

int32_t ORV_SysCtrlSelectProg(int32_t ch, const std::string& name, uint16_t machineNo) {
    return QueueWriteResult<SelectProgNode>(machineNo, ch, name);
}

int32_t ORV_FprogLoadSubProg(int32_t ch, int32_t subProgNo, const std::string& name, uint16_t machineNo) {
    return QueueWriteResult<SelectSubProgNode>(machineNo, ch, subProgNo, name);
}

int32_t ORV_SysCtrlStopProg(int32_t ch, uint16_t machineNo) { return QueueWriteResult<ProgStopNode>(machineNo, ch); }

int32_t ORV_SysCtrlResetProg(int32_t ch, uint16_t machineNo) {
    return QueueWriteResult<ProgResetNode>(machineNo, ch);
}

int32_t ORV_SysUpdate(int32_t flag, const std::string& pathName, uint16_t machineNo) {
    return QueueWriteResult<SysUpdateNode>(machineNo, flag, pathName);
}

int32_t ORV_SysBackup(int32_t flag, const std::string& pathName, uint16_t machineNo) {
    return QueueWriteResult<SysBackupNode>(machineNo, flag, pathName);
}

int32_t ORV_NetDiskMount(const std::string& ip, const std::string& progPath, const std::string& userName,
                         const std::string& password, uint16_t machineNo) {
    // The node takes user name, password, address and path in that order, so the arguments are
    // reordered from this function's ip-first order; swapping them would put the wrong text into
    // each fixed-size area.
    return QueueWriteResult<DiskMountNode>(machineNo, userName, password, ip, progPath);
}

int32_t ORV_LadSetStatus(int32_t cmd, int32_t index, uint16_t machineNo) {
    return QueueWriteResult<LadSetStatusNode>(machineNo, cmd, index);
}

int32_t ORV_LadSetRegLock(int32_t index, const std::string& data, uint16_t machineNo) {
    return QueueWriteResult<LadSetRegLockNode>(machineNo, index, data);
}

int32_t ORV_MCodeSetGroup(uint16_t index, uint16_t group, uint16_t machineNo) {
    // A uint16_t above 32767 becomes a negative int16_t; for example, 65535 becomes -1.
    return QueueWriteResult<MCodeSetGroupNode>(machineNo, static_cast<int16_t>(index), static_cast<int16_t>(group));
}

int32_t ORV_MCodeSetAttrib(uint16_t index, uint16_t type, uint16_t machineNo) {
    return QueueWriteResult<MCodeSetAttribNode>(machineNo, static_cast<int16_t>(index), static_cast<int16_t>(type));
}

int32_t ORV_MdiOpen(int32_t ch, uint16_t machineNo) {
    const auto machine = FindMachine(machineNo);
    if (!machine)
        return ORV_ERR_NO_MACHINE;
    // true becomes 1 and false becomes 0.
    return machine->MdiOpen(ch) ? 1 : 0;
}

int32_t ORV_MdiClose(uint16_t machineNo) {
    const auto machine = FindMachine(machineNo);
    if (!machine)
        return ORV_ERR_NO_MACHINE;
    return machine->MdiClose() ? 1 : 0;
}

int32_t ORV_MdiSetContent(std::string content, uint16_t machineNo) {
    const auto machine = FindMachine(machineNo);
    if (!machine)
        return ORV_ERR_NO_MACHINE;
    return machine->MdiSetContent(content) ? 1 : 0;
}

int32_t ORV_RandomRow(int32_t ch, int32_t line, int32_t flag, std::string mst, bool bNthLine, uint16_t machineNo) {
    const auto machine = FindMachine(machineNo);
    if (!machine)
        return ORV_ERR_NO_MACHINE;
    // RandomRow's own int32_t result is passed through unchanged.
    return machine->RandomRow(ch, line, flag, mst, bNthLine);
}

void ORV_PutMessage(std::string msg, uint16_t machineNo) { QueueWrite<PutMessageNode>(machineNo, msg, false); }

// An empty message with reset set asks the controller to clear what it shows; whether the write
// was queued is not reported.
void ORV_PutResetMessage(uint16_t machineNo) { QueueWrite<PutMessageNode>(machineNo, std::string(), true); }

int32_t ORV_Reserved() { return 0; }
