/*
 * Each service is passed straight to the platform layer or the messaging library, with nothing
 * kept between calls; only the processor mask changes type on the way.
 */
#include "zelkor/DialogServices.h"

#include "orvnetservice/NetService.h"
#include "platform/Affinity.h"
#include "platform/ModulePath.h"
#include "zelkor/CrashDump.h"

#include <cstdio>
#include <cstdlib>

void DialogServices::InstallCrashHandlers() {
    InstallCrashDumpHandler();
}

void DialogServices::GetConfig(std::string& ip, uint16_t& port, uint32_t& mask, std::string& message) {
    int coreUse = 0;
    ORV_GetConfig(ip, port, coreUse, message);
    // The configuration gives the core setting as an int, and its bits are passed on unchanged as
    // the mask.
    mask = static_cast<uint32_t>(coreUse);
}

int DialogServices::StartNetwork(const std::string& ip, uint16_t port) {
    return ORV_Init(ip.c_str(), port);
}

void DialogServices::StopNetwork() {
    ORV_Exit();
}

unsigned DialogServices::ProcessorCount() {
    return platform::ProcessorCount();
}

bool DialogServices::SetAffinity(uint32_t mask) {
    return platform::SetProcessAffinityMask(mask);
}

std::string DialogServices::ExecutablePath() {
    return platform::ExecutablePath();
}

void DialogServices::ExitProcess(int code) {
    std::fflush(nullptr);
    std::exit(code);
}
