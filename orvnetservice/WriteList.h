#pragma once
// The machine's write queue: RPC threads queue write nodes, the machine's writer thread sends them
// in arrival order while the controller's link is up.
#include "orvnetservice/MachineAddress.h"
#include "orvnetservice/WriteNode.h"

#include <boost/assert.hpp>
#include <boost/chrono.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class WriteList {
public:
    // Longest wait of a pass for an empty queue to fill, and the pause of a pass that finds the link down.
    static constexpr boost::chrono::milliseconds WAIT_TIME{5000};
    static constexpr boost::chrono::milliseconds LINK_DOWN_PAUSE{10};

    explicit WriteList(MachineAddress address, boost::chrono::milliseconds waitTime = WAIT_TIME,
                       boost::chrono::milliseconds linkDownPause = LINK_DOWN_PAUSE);
    WriteList(const WriteList&) = delete;
    WriteList& operator=(const WriteList&) = delete;
    // Nodes still queued are destroyed unsent.
    ~WriteList();

    // Takes over the node and queues it; a null node is reported and not queued.
    template <class T>
    void Add(T* node) {
        BOOST_ASSERT(node != NULL);
        if (node == nullptr) return;
        Push(std::unique_ptr<WriteNode>(node));
    }

    // One pass of the writer thread.
    void Process();
    // The link state as the connection monitor last saw it.
    void SetConnect(bool connected);
    // Ends a pass's wait at once; later passes no longer wait for writes.
    void Stop();

    // MDI and random-row commands: each queues its nodes and returns at once.
    bool MdiOpen(int32_t ch);
    bool MdiClose();
    bool MdiSetContent(const std::string& content);
    int32_t RandomRow(int32_t ch, int32_t line, int32_t flag, const std::string& mst, bool bNthLine);

private:
    void Push(std::unique_ptr<WriteNode> node);

    std::deque<std::unique_ptr<WriteNode>> m_queue;
    boost::mutex m_mutex;
    boost::condition_variable_any m_cond;
    std::atomic<bool> m_connected{false};
    const MachineAddress m_address;
    const boost::chrono::milliseconds m_waitTime;
    const boost::chrono::milliseconds m_linkDownPause;
    bool m_stopping = false;
};
