#pragma once
// The network side over fakenet, with timings short enough for tests, and machines whose caches are
// filled from answer frames. The network starts with the fixture and stops with it.
//
// Frames handed to Deliver() are routed on the caller's thread, as the machine's receive thread would
// route them; fakenet scripts nothing for the receive thread meanwhile, so the two never overlap.
#include "orvnetservice/Machine.h"
#include "orvnetservice/MachineAddress.h"
#include "tests/support/frames/Frames.h"

#include <cstdint>
#include <memory>
#include <string>

namespace machinefix {

// Polling every 20 ms; receive, write and frame waits of 20-50 ms.
MachineTimings FastTimings();

// The controller information used by default: two channels (axes 0-2 and 3), tools 1 to 30,
// device mask 0x5, texts "text0" to "text10".
frames::NcInfoFields DefaultInfo();

class Network {
public:
    // Resets fakenet, applies the configuration defaults and starts the network side.
    explicit Network(const MachineTimings& timings = FastTimings());
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // ORV_Connect for the address; the machine's number (a failed connect fails the test).
    uint16_t Connect(const MachineAddress& address, const std::string& client = "client");
    // Connects, delivers the controller-information answer so that the caches exist, raises the
    // link and waits until the machine counts as connected. Returns its number.
    uint16_t ConnectReady(const MachineAddress& address, const std::string& client = "client",
                          const frames::NcInfoFields& info = DefaultInfo());

    std::shared_ptr<Machine> Get(uint16_t machineNo) const;
    // Routes one received frame into the machine, as its receive thread does.
    void Deliver(uint16_t machineNo, const frames::Bytes& frame) const;

    // Waits until the machine counts as connected (true) or not (false); false after timeoutMs.
    bool WaitConnected(uint16_t machineNo, bool connected, int timeoutMs = 3000) const;
};

}  // namespace machinefix
