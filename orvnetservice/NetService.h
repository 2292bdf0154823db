#pragma once
// The machine layer's entry points: reading the configuration, starting and stopping the network
// side, and the connection functions of the service. The application calls ORV_GetConfig, ORV_Init
// and ORV_Exit on its user-interface thread; the others run on RPC connection threads, any number
// at once.
#include "orvnetservice/MachineAddress.h"

#include <cstdint>
#include <string>

// Reads "./ServerConfig.xml" once (defaults applied and the file rewritten when it cannot be used)
// and hands out the server's own address, port, CPU mask and every report text of the reading.
void ORV_GetConfig(std::string& ip, uint16_t& port, int& coreUse, std::string& message);

// Starts the messaging library with the configured limits, then the machine manager: 0, or the
// messaging library's refusal (no manager is created then).
int ORV_Init(const char* localIp, uint16_t port);
int ORV_InitEx(const char* localIp, uint16_t port, uint32_t maxConn, uint32_t maxThread);
// Stops every machine, then the messaging library.
void ORV_Exit();

// The machine number of the controller at ip:port (created when new), or -1: network not started,
// 256 machines, or shutting down.
int16_t ORV_Connect(const std::string& ip, uint16_t port, std::string clientName);
void ORV_Disconnect(const std::string& ip, uint16_t port);
// 0 connected, 1 not connected, 2 no such machine (also while the network is not started).
int16_t ORV_IsConnect(uint16_t machineNo);
int16_t ORV_IsConnectByAddr(MachineAddress address);

// The write permission: every client may write at any time.
bool ORV_ClientCheckWriteToken(std::string clientName);
bool ORV_ClientRequestWriteToken(std::string clientName);
void ORV_ClientReleaseWriteToken(std::string clientName);

// The oldest write result of the machine: 0; -1 none queued or network not started (outputs
// untouched); 1001 no such machine.
int ORV_ClientWriteResult(std::string& json, int& result, uint16_t machineNo);
