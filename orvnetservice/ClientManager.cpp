/*
 * Fans uploaded frames out to every registered client and routes per-name requests to one client.
 * Each method takes m_mutex before Find or iteration, so the map cannot change during a fan-out.
 * The client's own calls then take its inner locks, which keeps the header's lock order. An
 * unknown name answers 1010, except in SamplGetChannel, which answers 1017, and in SamplSetStat,
 * which does nothing.
 */
#include "orvnetservice/ClientManager.h"

#include "orvnetservice/MachineEvents.h"
#include "orvnetservice/NetMsg.h"
#include "orvnetservice/ResultCodes.h"
#include "platform/Wire.h"

ClientManager::~ClientManager() {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    m_clients.clear();
}

void ClientManager::SetMachineNo(uint16_t machineNo) { m_machineNo.store(machineNo); }

void ClientManager::AddClient(const std::string& name) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    // operator[] inserts an empty pointer for a new name, and only then is a Client built. Adding
    // a known name again keeps its queued events and sampling, and only refreshes the machine
    // number.
    std::shared_ptr<Client>& client = m_clients[name];
    if (!client)
        client = std::make_shared<Client>(name);
    client->SetMachineNo(m_machineNo.load());
}

Client* ClientManager::Find(const std::string& name) {
    auto it = m_clients.find(name);
    return it == m_clients.end() ? nullptr : it->second.get();
}

void ClientManager::Publish(const char* frame, size_t length) {
    SNetMsgHead head;
    if (!SNetMsgHead::Read(frame, length, &head))
        return;
    _EventElement ev;
    // Only event frames (1039) and sampled-data frames (1058) are distributed; an event frame that
    // ReadEventFrame rejects is dropped.
    if (head.cmd == NET_CMD_EVENT) {
        if (ReadEventFrame(frame, length, &ev))
            PublishEvent(ev);
    } else if (head.cmd == NET_CMD_SAMPLE_DATA) {
        PublishSampl(frame, length);
    }
}

void ClientManager::PublishEvent(const _EventElement& ev) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    for (auto& entry : m_clients)
        entry.second->PublishEvent(ev);
}

void ClientManager::PublishSampl(const char* frame, size_t length) {
    // These checks run before the lock. A frame shorter than the value area, or one declaring zero
    // for either count, reaches no client.
    if (length < samplframe::VALUES || wire::GetU32(frame + samplframe::SECOND_COUNT) == 0 ||
        wire::GetU32(frame + samplframe::COUNT) == 0)
        return;
    boost::unique_lock<boost::mutex> lock(m_mutex);
    for (auto& entry : m_clients)
        entry.second->PublishSampl(frame, length);
}

int ClientManager::GetEvent(_EventElement& out, const std::string& name) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    Client* client = Find(name);
    return client ? client->GetEvent(out) : ORV_ERR_NO_CLIENT;
}

int ClientManager::SamplSetChannel(int32_t channel, int32_t type, int32_t axis, int32_t offset, int32_t dataLen,
                                   const std::string& name) {
    const SamplConfig config{type, axis, offset, dataLen};
    // Validation comes before the lock and the lookup, so a channel of 32 answers 1011 even for an
    // unknown name.
    if (channel < 0 || channel >= samplframe::DESCRIPTOR_COUNT || !config.IsValid())
        return ORV_ERR_RANGE;
    boost::unique_lock<boost::mutex> lock(m_mutex);
    Client* client = Find(name);
    return client ? client->SamplSetChannel(channel, config) : ORV_ERR_NO_CLIENT;
}

int ClientManager::SamplGetChannel(int32_t channel, SamplChan& out, const std::string& name) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    Client* client = Find(name);
    return client ? client->SamplGetChannel(channel, out) : ORV_ERR_SAMPL_NO_CLIENT;
}

int ClientManager::SamplRemoveConfig(int32_t type, int32_t axis, int32_t offset, int32_t dataLen,
                                     const std::string& name) {
    const SamplConfig config{type, axis, offset, dataLen};
    boost::unique_lock<boost::mutex> lock(m_mutex);
    Client* client = Find(name);
    if (client == nullptr)
        return ORV_ERR_NO_CLIENT;
    client->SamplRemoveConfig(config);
    // The removal has already happened, so a 1 here means the configuration is still in use by
    // some client after this one dropped it.
    for (auto& entry : m_clients)
        if (entry.second->HasConfig(config))
            return 1;
    return 0;
}

void ClientManager::SamplSetStat(bool started, const std::string& name) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    if (Client* client = Find(name))
        client->SamplSetStat(started);
}

int ClientManager::GetSamplData(int32_t* out, int& channelCount, int& valuesPerChannel, const std::string& name) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    Client* client = Find(name);
    return client ? client->GetSamplData(out, channelCount, valuesPerChannel) : ORV_ERR_NO_CLIENT;
}
