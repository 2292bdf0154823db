#pragma once
// One controller, known by its address. A machine owns the controller's polling list (caches and
// subscription map), write queue, alarm list, write results, clients and sampled-data queue, and
// runs four threads besides the polling thread: a connection monitor, a write thread, a receive
// thread and a sampling-distribution thread. It runs from construction until Shutdown() or its
// destruction.
//
// Machines are shared (std::shared_ptr): the manager holds one reference, every service call that
// found the machine holds another for the length of the call, so a machine is never freed under a
// running call. The machine has no lock of its own: each part guards its own data, and the flags
// shared between its threads are atomic.
#include "orvnetservice/AlarmList.h"
#include "orvnetservice/ClientManager.h"
#include "orvnetservice/FrameQueue.h"
#include "orvnetservice/MachineAddress.h"
#include "orvnetservice/MachineUnpacker.h"
#include "orvnetservice/SubscribeList.h"
#include "orvnetservice/WriteEventList.h"
#include "orvnetservice/WriteList.h"

#include <boost/assert.hpp>
#include <boost/chrono.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// A machine's timing. The defaults are what ships; tests shorten them.
struct MachineTimings {
    uint32_t intervalMs = 0;  // polling interval; 0 takes the configured one
    boost::chrono::milliseconds monitorPeriod{10};
    int32_t recvTimeoutMs = 10000;
    boost::chrono::milliseconds noLinkPause{1000};   // receive loop, no module or no connection yet
    boost::chrono::milliseconds recvErrorPause{10};  // receive loop, any other failed wait
    boost::chrono::milliseconds writeWait = WriteList::WAIT_TIME;
    boost::chrono::milliseconds writeLinkDownPause = WriteList::LINK_DOWN_PAUSE;
    boost::chrono::milliseconds frameWait = FrameQueue::WAIT_TIME;
};

class Machine {
public:
    static constexpr uint16_t NO_NUMBER = 0xFFFF;  // until the manager assigns one
    static constexpr size_t RECV_BUFFER = 20480;

    // Builds the parts and starts the threads; the polling thread's first controller-information
    // request makes the messaging library open the connection.
    explicit Machine(MachineAddress address, const MachineTimings& timings = MachineTimings());
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    ~Machine();

    // Starts the monitor, write, receive and sampling threads; nothing happens when they run.
    void Start();
    // Stops and joins the four threads; the write and polling waits are cut short, the receive
    // thread ends when its current wait does. Polling ends too: the round in progress sends no
    // further request, and Shutdown joins the polling thread. Nothing happens the second time.
    void Stop();
    // Stop(), then the polling thread: no thread of the machine runs afterwards, while the caches
    // stay readable for calls that still hold the machine.
    void Shutdown();

    uint16_t GetMachineNo() const { return m_machineNo.load(); }
    void SetMachineNo(uint16_t machineNo);
    bool IsConnect() const { return m_connected.load(); }
    bool AddrEquals(const MachineAddress& address) const { return address.ip == m_ip && address.port == m_port; }
    MachineAddress Address() const { return {m_ip, m_port}; }

    // Receive routing, on the receive thread only.
    void PushFrame(const char* frame, uint16_t len);
    void OnFrame(const char* frame, uint16_t len);

    // Clients, alarms, events.
    void AddClient(const std::string& name) { m_clientManager->AddClient(name); }
    std::shared_ptr<ClientManager> GetClientManager() const { return m_clientManager; }
    void PublishAlarm(const char* frame, uint16_t len);
    int GetAlarmNum() { return m_alarmList->GetAlarmNum(); }
    int GetAlarmData(int index, long& alarmNo, std::string& text) { return m_alarmList->GetAlarmData(index, alarmNo, text); }
    void OnNcChgTool(const char* frame, uint16_t len);

    // Writes: the queue takes over the node; a null node is reported and dropped.
    template <class T>
    void AddWrite(T* node) {
        m_writeList->Add(node);
    }
    bool MdiOpen(int32_t ch) { return m_writeList->MdiOpen(ch); }
    bool MdiClose() { return m_writeList->MdiClose(); }
    bool MdiSetContent(const std::string& content) { return m_writeList->MdiSetContent(content); }
    int32_t RandomRow(int32_t ch, int32_t line, int32_t flag, const std::string& mst, bool bNthLine) {
        return m_writeList->RandomRow(ch, line, flag, mst, bNthLine);
    }
    // 0 with the oldest write result moved out; -1 when there is none (outputs untouched).
    int GetWriteResult(std::string& json, int32_t& result) { return m_writeEventList->Pop(json, result); }

    // Subscriptions: the caller keeps its node. GetPublishing answers -1 without subscription map,
    // 1005 for a key not stored, 1002 before the first answer, else 0 with the node filled.
    template <class T>
    void AddSubscribe(T* node) {
        BOOST_ASSERT(node != NULL);
        if (node != nullptr)
            m_subscribeList->Add(node);
    }
    template <class T>
    void CancelSubscribe(T* node) {
        BOOST_ASSERT(node != NULL);
        if (node != nullptr)
            m_subscribeList->Cancel(node);
    }
    template <class T>
    int32_t GetPublishing(T* node) {
        BOOST_ASSERT(node != NULL);
        return node != nullptr ? m_subscribeList->GetPublishing(node) : SUBSCRIBE_NO_MAP;
    }
    int32_t GetVerifyData(orv_verify* out) { return m_subscribeList->GetVerifyData(out); }
    int32_t ClearVerifyData() { return m_subscribeList->ClearVerifyData(); }

    // The caches; the results are SubscribeList's.
    SubscribeList& Caches() { return *m_subscribeList; }

private:
    void ConnectMonitorThread();
    void RecvThread();
    void WriteThread();
    void SpreadFrameThread();
    void ReqKeepAlive();
    void OnLinkLost() {}

    // Sleeps up to d unless Stop() clears running first; false once it is cleared.
    bool Pause(const std::atomic<bool>& running, boost::chrono::milliseconds d);

    const std::string m_ip;
    const uint16_t m_port;
    const MachineTimings m_timings;

    std::shared_ptr<ClientManager> m_clientManager;
    std::shared_ptr<FrameQueue> m_frameQueue;
    std::shared_ptr<SubscribeList> m_subscribeList;
    std::shared_ptr<WriteList> m_writeList;
    std::shared_ptr<AlarmList> m_alarmList;
    std::shared_ptr<WriteEventList> m_writeEventList;
    std::shared_ptr<MachineUnpacker> m_unpacker;

    std::atomic<uint16_t> m_machineNo{NO_NUMBER};
    std::atomic<bool> m_connected{false};
    std::unique_ptr<char[]> m_recvBuf;

    // m_lifeLock guards m_started and the thread objects against a concurrent Start/Stop. The run
    // flags are cleared under m_stopLock, so the receive loop's pauses, which wait on m_stopCond,
    // end at once; the monitor notices within 10 ms.
    boost::mutex m_lifeLock;
    boost::mutex m_stopLock;
    boost::condition_variable m_stopCond;
    bool m_started = false;
    std::atomic<bool> m_runMonitor{false};
    std::atomic<bool> m_runWrite{false};
    std::atomic<bool> m_runRecv{false};
    std::atomic<bool> m_runSpread{false};
    std::unique_ptr<boost::thread> m_monitorThread;
    std::unique_ptr<boost::thread> m_writeThread;
    std::unique_ptr<boost::thread> m_recvThread;
    std::unique_ptr<boost::thread> m_spreadThread;
};
