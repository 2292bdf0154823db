#include "fuzz/support/FuzzNetwork.h"

#include "net/OrvNet.h"
#include "orvnetservice/Machine.h"
#include "orvnetservice/MachineManager.h"
#include "orvnetservice/NetService.h"
#include "orvnetservice/NetServiceConfig.h"
#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/Frames.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace fuzznet {

const char* const kIp = "127.0.0.1";

namespace {

MachineTimings SleepyTimings(Link link) {
    const boost::chrono::milliseconds hour(3600 * 1000);
    MachineTimings t;
    t.intervalMs = 3600 * 1000;
    t.monitorPeriod = link == Link::Up ? boost::chrono::milliseconds(5) : hour;
    // A receive call of a machine at another address waits this long in the stand-in, whatever a
    // stop says; then the thread pauses until the stop.
    t.recvTimeoutMs = 20;
    t.noLinkPause = hour;
    t.recvErrorPause = hour;
    t.writeWait = hour;
    // The sampling thread's wait is not cut short by a stop; a short one keeps stops short.
    t.frameWait = boost::chrono::milliseconds(50);
    return t;
}

}  // namespace

uint16_t Start(const char* client, Link link) {
    fakenet::Reset();
    // Receive threads find no connection and sleep: frames reach a machine only from the fuzzer.
    fakenet::SetRecvIdleResult(kIp, kPort, COMM_ERR_NO_ELEM);
    fakenet::SetLinkUp(kIp, kPort, link == Link::Up);
    GlobalConfig::GetInstance().SetDefaults();
    Singleton::instance().SetMachineTimings(SleepyTimings(link));
    if (ORV_InitEx(kIp, kPort, 20, 20) != 0)
        std::abort();
    const int16_t no = ORV_Connect(kIp, kPort, client);
    const std::shared_ptr<Machine> machine = no < 0 ? nullptr : FindMachine(static_cast<uint16_t>(no));
    if (!machine)
        std::abort();

    const frames::Frame answer = frames::NcInfoAnswer(frames::TwoChannelInfo());
    machine->PushFrame(answer.data(), answer.size());
    if (!machine->Caches().IsReady())
        std::abort();
    if (link == Link::Up) {
        for (int i = 0; i < 2000 && !machine->IsConnect(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!machine->IsConnect())
            std::abort();
    }
    return static_cast<uint16_t>(no);
}

void Stop() {
    ORV_Exit();
}

void Forget() {
    fakenet::ClearSent();
    fakenet::ClearLogs();
}

}  // namespace fuzznet
