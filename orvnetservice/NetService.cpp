/*
 * These are the service's exported entry points, built on two process-wide objects: the
 * configuration that ReadConfig fills once, and the machine manager held by Singleton. ORV_Init
 * reads the connection limits and passes them to ORV_InitEx, which starts the messaging library
 * and creates the manager only once that start succeeds. ORV_Exit takes the same steps in reverse
 * order. Each connection function fetches the manager afresh as a shared_ptr and treats a null one
 * as "not started", so its own copy keeps the manager alive until the call returns.
 */
#include "orvnetservice/NetService.h"

#include "log/WriteLog.h"
#include "net/OrvNet.h"
#include "orvnetservice/MachineManager.h"
#include "orvnetservice/NetServiceConfig.h"
#include "orvnetservice/ResultCodes.h"

namespace {

const char* const kLogName = "OrvNetDll.dll";

// Reads the configuration, or applies the defaults and writes them; only the first call reads.
NetServiceConfig& ReadConfig() {
    NetServiceConfig& config = GlobalConfig::GetInstance().GetConfig();
    // Read and SetDefaults both set readDone, so once either has run, Read returns true at once
    // and the file is written at most once per process.
    if (!config.Read()) {
        config.SetDefaults();
        config.Write();
    }
    return config;
}

std::shared_ptr<MachineManager> Manager() {
    return Singleton::instance().GetMachineManager();
}

}  // namespace

void ORV_GetConfig(std::string& ip, uint16_t& port, int& coreUse, std::string& message) {
    const NetServiceConfig& config = ReadConfig();
    ip = config.Ip();
    port = config.Port();
    // The mask is limited to 0 to 15 when read, so it always fits in an int.
    coreUse = static_cast<int>(config.CoreUse());
    message = config.ResultText();
}

int ORV_Init(const char* localIp, uint16_t port) {
    const NetServiceConfig& config = ReadConfig();
    // When the file gives no limits, MaxConn and MaxThread stay at their default of 20.
    return ORV_InitEx(localIp, port, config.MaxConn(), config.MaxThread());
}

int ORV_InitEx(const char* localIp, uint16_t port, uint32_t maxConn, uint32_t maxThread) {
    // A nonzero code from the messaging library is passed back unchanged, and no manager exists
    // afterwards.
    const uint16_t r = TCPInit(localIp, port, kLogName, maxConn, maxThread);
    if (r != COMM_OK)
        return r;
    // Manager() returns null until this runs, which is how the other entry points tell that the
    // network has not started.
    Singleton::instance().CreateMachineManager();
    return 0;
}

void ORV_Exit() {
    // Set-ups towards controllers that no longer answer would each hold a machine's stop for a
    // handshake wait, one after another.
    TCPBeginExit();
    // Every machine thread ends before the messaging library goes away.
    Singleton::instance().DestroyMachineManager();
    TCPExit();
}

int16_t ORV_Connect(const std::string& ip, uint16_t port, std::string clientName) {
    const std::shared_ptr<MachineManager> manager = Manager();
    if (!manager) {
        WriteLog(0, "Net is not initialized!");
        return -1;
    }
    return manager->Connect(MachineAddress{ip, port}, clientName);
}

void ORV_Disconnect(const std::string& ip, uint16_t port) {
    const std::shared_ptr<MachineManager> manager = Manager();
    if (!manager) {
        WriteLog(0, "Net is not initialized!");
        return;
    }
    // The machine is removed from the manager before it is destroyed, so a later lookup by address
    // or number no longer finds it.
    const std::shared_ptr<Machine> machine = manager->RemoveMachineByAddr(MachineAddress{ip, port});
    if (!machine) {
        WriteLog(0, "Try delete machine failed as machine object not found!");
        return;
    }
    MachineManager::DestroyMachine(machine);
}

int16_t ORV_IsConnect(uint16_t machineNo) {
    const std::shared_ptr<MachineManager> manager = Manager();
    // A network that has not started reports 2, the same as a machine that does not exist.
    return manager ? static_cast<int16_t>(manager->IsConnect(machineNo)) : 2;
}

int16_t ORV_IsConnectByAddr(MachineAddress address) {
    const std::shared_ptr<MachineManager> manager = Manager();
    return manager ? static_cast<int16_t>(manager->IsConnectByAddr(address)) : 2;
}

bool ORV_ClientCheckWriteToken(std::string /*clientName*/) {
    return true;
}

bool ORV_ClientRequestWriteToken(std::string /*clientName*/) {
    return true;
}

void ORV_ClientReleaseWriteToken(std::string /*clientName*/) {}

int ORV_ClientWriteResult(std::string& json, int& result, uint16_t machineNo) {
    const std::shared_ptr<MachineManager> manager = Manager();
    if (!manager)
        return -1;
    const std::shared_ptr<Machine> machine = manager->GetMachine(machineNo);
    if (!machine)
        return ORV_ERR_NO_MACHINE;
    // The value is read into a local first, so the caller's result is written only when the code
    // is 0.
    int32_t r = 0;
    const int code = machine->GetWriteResult(json, r);
    if (code == 0)
        result = r;
    return code;
}
