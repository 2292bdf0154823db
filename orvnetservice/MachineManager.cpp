/*
 * Keeps the table of machines, keyed by number, under one mutex. Public methods take m_lock and
 * the Locked helpers assume it is held, so in Connect the address lookup, number choice and
 * insertion form one step. Shutdown and DestroyMachineManager first swap their state into a local
 * under the lock and stop the machines only after releasing it, so other callers are not blocked
 * by slow stops. ManagerHolder and FindMachine hand out shared references, so objects stay usable
 * by a caller while another thread empties the holder or the table.
 */
#include "orvnetservice/MachineManager.h"

#include "log/WriteLog.h"

#include <boost/assert.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/thread.hpp>

#include <vector>

MachineManager::MachineManager(const MachineTimings& timings) : m_timings(timings) {}

void MachineManager::Shutdown() {
    Table machines;
    {
        boost::lock_guard<boost::mutex> lock(m_lock);
        m_shutDown = true;
        // The swap empties the table at once, so lookups during the stop find nothing. Setting
        // m_shutDown in the same step makes a racing Connect return -1 instead of adding a machine
        // that would never be stopped.
        machines.swap(m_machines);
    }
    // Every machine stops at once, so shutdown takes as long as the slowest machine, not their sum.
    std::vector<std::unique_ptr<boost::thread>> stops;
    for (const auto& entry : machines)
        stops.push_back(std::make_unique<boost::thread>([m = entry.second] { DestroyMachine(m); }));
    // All threads are joined before returning, so the destructor, which calls Shutdown, returns
    // only after every machine has stopped; a second call finds an empty table and returns at
    // once.
    for (auto& t : stops)
        t->join();
}

int16_t MachineManager::Connect(const MachineAddress& address, const std::string& clientName) {
    boost::lock_guard<boost::mutex> lock(m_lock);
    // The limit is tested before the address lookup, so with 256 machines even a known address
    // gets -1, and MaxReachedLocked writes a log line each time.
    if (m_shutDown || MaxReachedLocked())
        return -1;
    const auto it = FindByAddrLocked(address);
    if (it != m_machines.end()) {
        it->second->AddClient(clientName);
        // Numbers stay below 256, so the cast to int16_t keeps the value.
        return static_cast<int16_t>(it->first);
    }
    const long number = GetUnusedMachineNoLocked();
    if (number < 0)
        return -1;
    auto machine = std::make_shared<Machine>(address, m_timings);
    machine->SetMachineNo(static_cast<uint16_t>(number));
    m_machines.emplace(static_cast<uint16_t>(number), machine);
    machine->AddClient(clientName);
    return static_cast<int16_t>(number);
}

long MachineManager::AddMachine(const std::shared_ptr<Machine>& machine) {
    BOOST_ASSERT(machine != NULL);
    // BOOST_ASSERT may be compiled out; this check still rejects a null machine then.
    if (!machine)
        return -1;
    boost::lock_guard<boost::mutex> lock(m_lock);
    const long number = GetUnusedMachineNoLocked();
    if (number < 0)
        return -1;
    machine->SetMachineNo(static_cast<uint16_t>(number));
    m_machines.emplace(static_cast<uint16_t>(number), machine);
    return number;
}

long MachineManager::GetUnusedMachineNo() {
    boost::lock_guard<boost::mutex> lock(m_lock);
    return GetUnusedMachineNoLocked();
}

bool MachineManager::MaxReached() {
    boost::lock_guard<boost::mutex> lock(m_lock);
    return MaxReachedLocked();
}

bool MachineManager::MaxReachedLocked() {
    if (m_machines.size() < MAX_MACHINES)
        return false;
    WriteLog(1, "The number of machine has reached the maximum!");
    return true;
}

long MachineManager::GetUnusedMachineNoLocked() {
    if (MaxReachedLocked())
        return -1;
    // Keys are ascending: the first gap is the lowest free number.
    long expected = 0;
    // Example: keys 0, 1, 3 stop the loop at key 3 with expected 2; keys 0, 1, 2 run out and give
    // 3. The size check above keeps the result below 256.
    for (const auto& entry : m_machines) {
        if (entry.first != expected)
            break;
        ++expected;
    }
    return expected;
}

MachineManager::Table::const_iterator MachineManager::FindByAddrLocked(const MachineAddress& address) const {
    // A linear scan in key order, so the lowest-numbered match wins.
    for (auto it = m_machines.begin(); it != m_machines.end(); ++it) {
        if (it->second->AddrEquals(address))
            return it;
    }
    return m_machines.end();
}

std::shared_ptr<Machine> MachineManager::GetMachine(uint16_t machineNo) {
    boost::lock_guard<boost::mutex> lock(m_lock);
    const auto it = m_machines.find(machineNo);
    return it != m_machines.end() ? it->second : nullptr;
}

std::shared_ptr<Machine> MachineManager::GetMachineByAddr(const MachineAddress& address) {
    boost::lock_guard<boost::mutex> lock(m_lock);
    const auto it = FindByAddrLocked(address);
    return it != m_machines.end() ? it->second : nullptr;
}

uint16_t MachineManager::IsConnect(uint16_t machineNo) {
    boost::lock_guard<boost::mutex> lock(m_lock);
    const auto it = m_machines.find(machineNo);
    if (it == m_machines.end())
        return 2;
    return it->second->IsConnect() ? 0 : 1;
}

uint16_t MachineManager::IsConnectByAddr(const MachineAddress& address) {
    boost::lock_guard<boost::mutex> lock(m_lock);
    const auto it = FindByAddrLocked(address);
    if (it == m_machines.end())
        return 2;
    return it->second->IsConnect() ? 0 : 1;
}

std::shared_ptr<Machine> MachineManager::RemoveMachineByAddr(const MachineAddress& address) {
    boost::lock_guard<boost::mutex> lock(m_lock);
    const auto it = FindByAddrLocked(address);
    if (it == m_machines.end())
        return nullptr;
    std::shared_ptr<Machine> machine = it->second;
    // The machine is only taken out, not stopped; the caller may pass it to DestroyMachine.
    m_machines.erase(it);
    return machine;
}

void MachineManager::DestroyMachine(const std::shared_ptr<Machine>& machine) {
    if (machine)
        machine->Shutdown();
}

void ManagerHolder::CreateMachineManager() {
    boost::lock_guard<boost::mutex> lock(m_lock);
    // Replacing a stored manager drops the holder's reference to it; that manager's destructor,
    // which shuts its machines down, runs when its last reference goes.
    m_manager = std::make_shared<MachineManager>(m_timings);
}

void ManagerHolder::DestroyMachineManager() {
    std::shared_ptr<MachineManager> manager;
    {
        boost::lock_guard<boost::mutex> lock(m_lock);
        manager.swap(m_manager);
    }
    // The machines stop here, whoever still holds the manager.
    if (manager)
        manager->Shutdown();
}

std::shared_ptr<MachineManager> ManagerHolder::GetMachineManager() {
    boost::lock_guard<boost::mutex> lock(m_lock);
    return m_manager;
}

void ManagerHolder::SetMachineTimings(const MachineTimings& timings) {
    boost::lock_guard<boost::mutex> lock(m_lock);
    m_timings = timings;
}

std::shared_ptr<Machine> FindMachine(uint16_t machineNo) {
    // The local reference keeps the manager alive through GetMachine even if DestroyMachineManager
    // runs meanwhile.
    const std::shared_ptr<MachineManager> manager = Singleton::instance().GetMachineManager();
    return manager ? manager->GetMachine(machineNo) : nullptr;
}

ManagerHolder& Singleton::instance() {
    // A function-local static, so every call returns the same object.
    static ManagerHolder holder;
    return holder;
}
