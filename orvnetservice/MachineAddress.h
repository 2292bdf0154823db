#pragma once
// A controller's address: its IP address text and its listening port.
#include <cstdint>
#include <string>

struct MachineAddress {
    std::string ip;
    uint16_t port = 0;
};
