#pragma once
// What every write and command service does: find the machine, hand one new write node to its
// write queue, which owns the node from then on and sends it on the machine's write thread.
#include "orvnetservice/MachineManager.h"
#include "orvnetservice/ResultCodes.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace orvsubscribe {

// Builds Node from args and queues it on machine machineNo. Returns the machine, or null when
// there is none; then no node is built.
template <class Node, class... Args>
std::shared_ptr<Machine> QueueWrite(uint16_t machineNo, Args&&... args) {
    std::shared_ptr<Machine> machine = FindMachine(machineNo);
    if (machine)
        machine->AddWrite(new Node(std::forward<Args>(args)...));
    return machine;
}

// QueueWrite answered as the plain write services do: 0 once queued, 1001 without the machine.
template <class Node, class... Args>
int32_t QueueWriteResult(uint16_t machineNo, Args&&... args) {
    return QueueWrite<Node>(machineNo, std::forward<Args>(args)...) ? ORV_OK : ORV_ERR_NO_MACHINE;
}

}  // namespace orvsubscribe
