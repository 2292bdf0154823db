#pragma once
// What the main dialog asks of the rest of the system at start-up and shutdown: the crash
// handlers, the machine layer's configuration and network, the processors and the process.
// Every operation is virtual so that a test can stand in for the ones it must not run.
#include <cstdint>
#include <string>

class DialogServices {
public:
    virtual ~DialogServices() = default;

    virtual void InstallCrashHandlers();
    // The configured local address, port, processor mask and the configuration's report text;
    // reads ./ServerConfig.xml, or applies and writes the defaults.
    virtual void GetConfig(std::string& ip, uint16_t& port, uint32_t& mask, std::string& message);
    // 0 when the network has started, else the messaging library's refusal.
    virtual int StartNetwork(const std::string& ip, uint16_t port);
    // Stops every machine, then the messaging library.
    virtual void StopNetwork();
    virtual unsigned ProcessorCount();
    virtual bool SetAffinity(uint32_t mask);
    virtual std::string ExecutablePath();
    // Ends the process at once with code.
    virtual void ExitProcess(int code);
};
