#pragma once
// The process-wide registry of machines: numbers 0 to 255, lookup by number or by address, the
// connection queries, and the stop of every machine at the network stop. It is reached through
// the one ManagerHolder of the process (Singleton::instance), which the start and stop functions
// fill and empty.
//
// The manager holds one reference to each machine; lookups hand out further references, so a
// machine removed or stopped meanwhile stays valid for the caller (its threads are stopped, its
// caches still readable).
#include "orvnetservice/Machine.h"
#include "orvnetservice/MachineAddress.h"

#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class MachineManager {
public:
    static constexpr size_t MAX_MACHINES = 256;

    // Machines created by Connect() get these timings.
    explicit MachineManager(const MachineTimings& timings = MachineTimings());
    MachineManager(const MachineManager&) = delete;
    MachineManager& operator=(const MachineManager&) = delete;
    ~MachineManager() { Shutdown(); }

    // Shuts every machine down, all at once, each on a thread of its own, waits for them and empties
    // the table; from then on Connect() creates no machine. Idempotent.
    void Shutdown();

    // The machine of this address (adding the client to it), or a new machine with the lowest free
    // number: its number, or -1 when 256 machines exist (tested first, so also for a known address)
    // or the manager is shut down.
    // Lookup and creation are one step, so two first connections to one address give one machine.
    int16_t Connect(const MachineAddress& address, const std::string& clientName);

    // The assigned number, or -1 (null machine, or no free number).
    long AddMachine(const std::shared_ptr<Machine>& machine);
    long GetUnusedMachineNo();
    bool MaxReached();

    std::shared_ptr<Machine> GetMachine(uint16_t machineNo);
    // The first machine in number order whose IP text (compared exactly) and port are equal.
    std::shared_ptr<Machine> GetMachineByAddr(const MachineAddress& address);
    // 0 connected, 1 not connected, 2 no such machine.
    uint16_t IsConnect(uint16_t machineNo);
    uint16_t IsConnectByAddr(const MachineAddress& address);

    // Takes the machine of this address out of the table; null when there is none.
    std::shared_ptr<Machine> RemoveMachineByAddr(const MachineAddress& address);
    // Stops the machine's threads; a null machine is ignored; the table is not touched.
    static void DestroyMachine(const std::shared_ptr<Machine>& machine);

private:
    using Table = std::map<uint16_t, std::shared_ptr<Machine>>;

    // The caller holds m_lock.
    bool MaxReachedLocked();
    long GetUnusedMachineNoLocked();
    Table::const_iterator FindByAddrLocked(const MachineAddress& address) const;

    const MachineTimings m_timings;
    Table m_machines;
    bool m_shutDown = false;
    boost::mutex m_lock;  // guards m_machines and m_shutDown
};

// The one holder of the machine manager: empty until the network is started and after it is
// stopped. Lookups hand out a reference, so a manager destroyed meanwhile stays valid for the
// caller until its call returns.
class ManagerHolder {
public:
    ManagerHolder() = default;
    ManagerHolder(const ManagerHolder&) = delete;
    ManagerHolder& operator=(const ManagerHolder&) = delete;

    // A new, empty manager whose machines get the timings set last (the shipped ones by default).
    void CreateMachineManager();
    // Shuts the stored manager's machines down and empties the holder; nothing without one.
    void DestroyMachineManager();
    std::shared_ptr<MachineManager> GetMachineManager();

    void SetMachineTimings(const MachineTimings& timings);

private:
    boost::mutex m_lock;  // guards m_manager and m_timings
    std::shared_ptr<MachineManager> m_manager;
    MachineTimings m_timings;
};

// The machine with this number, held for the caller's call; null when there is none or the network
// is not started. The service functions find their machine here.
std::shared_ptr<Machine> FindMachine(uint16_t machineNo);

namespace Singleton {
// The process-wide ManagerHolder; it exists before the program's own code runs.
ManagerHolder& instance();
}  // namespace Singleton
