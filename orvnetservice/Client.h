/*
 * A forwarder with no lock of its own: events go to the client's EventQueue and sampling calls to
 * its SamplList, and each part guards itself. SetMachineNo is the only setter of the number, and
 * it also passes the number to the sampling list, so the two never differ.
 */
#pragma once
// One client name of a machine: its events and its sampling.
#include "orvnetservice/EventQueue.h"
#include "orvnetservice/SamplList.h"

#include <cstddef>
#include <cstdint>
#include <string>

class Client {
public:
    explicit Client(std::string name);
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    const std::string& Name() const { return m_name; }
    uint16_t MachineNo() const { return m_machineNo; }
    void SetMachineNo(uint16_t machineNo);

    void PublishEvent(const _EventElement& ev) { m_events.Push(ev); }
    int GetEvent(_EventElement& out) { return m_events.Pop(out); }

    void PublishSampl(const char* frame, size_t len) { m_sampl.PushSamplData(frame, len); }
    int SamplSetChannel(long channel, const SamplConfig& config) { return m_sampl.SamplSetChannel(channel, config); }
    int SamplGetChannel(long channel, SamplChan& out) { return m_sampl.SamplGetChannel(channel, out); }
    void SamplRemoveConfig(const SamplConfig& config) { m_sampl.SamplRemoveConfig(config); }
    bool HasConfig(const SamplConfig& config) { return m_sampl.HasConfig(config); }
    void SamplSetStat(bool started) { m_sampl.SamplSetStat(started); }
    int GetSamplData(int32_t* out, int& channelCount, int& valuesPerChannel) {
        return m_sampl.GetSamplData(out, channelCount, valuesPerChannel);
    }

private:
    std::string m_name;
    // Stays 0xFFFF until SetMachineNo is called.
    uint16_t m_machineNo = 0xFFFF;
    SamplList m_sampl;
    EventQueue m_events;
};
