/*
 * Builds a client and keeps its sampling list's machine number in step with its own.
 */
#include "orvnetservice/Client.h"

#include <utility>

Client::Client(std::string name) : m_name(std::move(name)) {}

void Client::SetMachineNo(uint16_t machineNo) {
    m_machineNo = machineNo;
    m_sampl.SetMachineNo(machineNo);
}
