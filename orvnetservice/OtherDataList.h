#pragma once
// The subscription map of one machine: one stored node per key for all of its clients, requested
// in every polling round and updated from the controller's answers, and the queue of the
// verification records that the controller sends.
#include <atomic>
#include <boost/thread/mutex.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

#include "orvnetservice/MachineAddress.h"
#include "orvnetservice/SubscribeNode.h"

// Result of GetPublishing for a key that is not stored.
constexpr int32_t SUBSCRIBE_NOT_STORED = 1005;

class OtherDataList {
public:
    // Records beyond this many drop the oldest.
    static constexpr size_t kMaxVerifyRecords = 1000;

    explicit OtherDataList(MachineAddress address);
    OtherDataList(const OtherDataList&) = delete;
    OtherDataList& operator=(const OtherDataList&) = delete;

    // Stores a copy of node unless its key is stored already; the caller keeps node.
    template <class T>
    void Add(const T* node);
    // Removes the node stored under node's key, for every client.
    void Cancel(const SubscribeNode* node);
    // 1005 when node's key is not stored, else the stored node's GetData into node.
    int32_t GetPublishing(SubscribeNode* node) const;
    // Stores fresh, built from an answer, into the node stored under its key, if any.
    void UpdateNode(const SubscribeNode* fresh);
    // Sends every stored node's request in key order while the link is up.
    void RequestNodes();
    // Hands one answer frame to the handler of its message code.
    void Publish(const char* frame, uint16_t len);
    void SetConnect(bool connected) { m_connected.store(connected); }

    // 0 with the oldest record moved to out, -1 when the queue is empty.
    int32_t GetVerifyData(orv_verify* out);
    // 0 with every record removed, -1 when the queue is empty.
    int32_t ClearVerifyData();

private:
    using Handler = void (OtherDataList::*)(const char* frame);
    struct Route {
        uint16_t code;
        uint16_t minLen;  // the answer's layout; shorter frames are dropped
        Handler handler;
    };
    static const Route kRoutes[];

    void ToolGetPotDataBase(const char* frame);
    void ToolMagGetToolNo(const char* frame);
    void ToolGetPotAttri(const char* frame);
    void LadGetStatus(const char* frame);
    void LadGetRegLock(const char* frame);
    void VerifyGetData(const char* frame);
    void FprogGetProgByIdx(const char* frame);
    void DecoderGetData(const char* frame);
    void DecoderMstGetData(const char* frame);

    void Insert(const std::string& key, std::unique_ptr<SubscribeNode> copy);

    const MachineAddress m_address;
    std::atomic<bool> m_connected{false};

    // The map changes only under m_nodesLock held exclusively and m_valueLock together. A polling
    // round holds m_nodesLock shared for the whole round, sends included; reads and stores of a
    // stored node's value take m_valueLock alone, so they never wait behind a round or behind an
    // add queued for one.
    std::map<std::string, std::unique_ptr<SubscribeNode>> m_nodes;
    boost::shared_mutex m_nodesLock;
    mutable boost::mutex m_valueLock;

    std::deque<orv_verify> m_verify;
    boost::mutex m_verifyLock;
};

template <class T>
void OtherDataList::Add(const T* node) {
    static_assert(std::is_base_of<SubscribeNode, T>::value, "a subscription node kind");
    boost::unique_lock<boost::shared_mutex> lock(m_nodesLock);
    if (m_nodes.count(node->GetKey()) != 0)
        return;
    Insert(node->GetKey(), std::make_unique<T>(*node));
}
