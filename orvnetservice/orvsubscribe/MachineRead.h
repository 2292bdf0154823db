#pragma once
// How a read service function reaches its machine: it finds the machine by number, holds it for
// the length of the read, and answers the read's own result. The read runs on the caller's thread
// and takes only the lock of the cache it reads.
#include "orvnetservice/MachineManager.h"
#include "orvnetservice/ResultCodes.h"
#include "orvnetservice/SubscribeList.h"

#include <cstdint>
#include <memory>

// read(SubscribeList&) on the caches of machine machineNo, or noMachine when no machine has that
// number or the network is not started.
template <class Read>
int32_t ReadFromMachine(uint16_t machineNo, Read&& read, int32_t noMachine = ORV_ERR_NO_MACHINE) {
    const std::shared_ptr<Machine> machine = FindMachine(machineNo);
    return machine != nullptr ? read(machine->Caches()) : noMachine;
}
