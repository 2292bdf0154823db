#pragma once
// The clients of one machine, by name. Every registered client receives every event of the machine
// from its registration on, and the sampled data its configuration asks for.
// Lock order: the manager's mutex, then a client's event-queue or sampling mutex.
#include "orvnetservice/Client.h"
#include "orvnetservice/EventElement.h"
#include "orvnetservice/SamplList.h"

#include <boost/thread/mutex.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class ClientManager {
public:
    ClientManager() = default;
    ClientManager(const ClientManager&) = delete;
    ClientManager& operator=(const ClientManager&) = delete;
    ~ClientManager();

    void SetMachineNo(uint16_t machineNo);
    // Registers the name; a known name keeps its events and sampling and only takes the number again.
    void AddClient(const std::string& name);

    // An uploaded frame: an event (code 1039) goes to every client, sampled data (code 1058) to
    // the clients whose sampling is started; frames too short for their content and other codes
    // are ignored.
    void Publish(const char* frame, size_t length);
    void PublishEvent(const _EventElement& ev);
    void PublishSampl(const char* frame, size_t length);

    // 0 with the oldest event; -2 empty queue; -1 queue without storage; 1010 unknown name.
    int GetEvent(_EventElement& out, const std::string& name);

    // 0 added or replaced, 1 already equal; 1011 channel outside 0..31 or invalid type; 1010 unknown name.
    int SamplSetChannel(int32_t channel, int32_t type, int32_t axis, int32_t offset, int32_t dataLen,
                        const std::string& name);
    // 0 with the configuration; 1018 channel not set; 1017 unknown name.
    int SamplGetChannel(int32_t channel, SamplChan& out, const std::string& name);
    // After removing the client's channel: 1 when some client still samples an equal
    // configuration, 0 when none does; 1010 unknown name.
    int SamplRemoveConfig(int32_t type, int32_t axis, int32_t offset, int32_t dataLen, const std::string& name);
    // Nothing happens for an unknown name.
    void SamplSetStat(bool started, const std::string& name);
    // 0 with the values; 1008 nothing to return; 1010 unknown name.
    int GetSamplData(int32_t* out, int& channelCount, int& valuesPerChannel, const std::string& name);

private:
    Client* Find(const std::string& name);  // the caller holds m_mutex

    std::atomic<uint16_t> m_machineNo{0xFFFF};
    std::map<std::string, std::shared_ptr<Client>> m_clients;
    boost::mutex m_mutex;
};
