#include "orvnetservice/Machine.h"

#include "log/WriteLog.h"
#include "net/OrvNet.h"
#include "orvnetservice/MachineEvents.h"
#include "orvnetservice/NetMsg.h"
#include "platform/Clock.h"

#include <boost/thread/lock_guard.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {
// The monitor's passes of every machine wake together instead of one timer interrupt each; a
// pass a millisecond late changes nothing for a link checked every 10 ms.
constexpr std::chrono::microseconds kMonitorTimerSlack{1000};
// The longest the monitor sleeps at a time: the shipped period, one sleep a pass.
constexpr std::chrono::milliseconds kMonitorStopStep{10};
}  // namespace

Machine::Machine(MachineAddress address, const MachineTimings& timings)
    : m_ip(std::move(address.ip)),
      m_port(address.port),
      m_timings(timings),
      m_recvBuf(new char[RECV_BUFFER]) {
    m_clientManager = std::make_shared<ClientManager>();
    m_frameQueue = std::make_shared<FrameQueue>(m_timings.frameWait);
    m_subscribeList = std::make_shared<SubscribeList>(MachineAddress{m_ip, m_port}, m_timings.intervalMs);
    m_writeList = std::make_shared<WriteList>(MachineAddress{m_ip, m_port}, m_timings.writeWait,
                                              m_timings.writeLinkDownPause);
    m_alarmList = std::make_shared<AlarmList>();
    m_writeEventList = std::make_shared<WriteEventList>();
    m_unpacker = std::make_shared<MachineUnpacker>(m_writeEventList);
    Start();
}

Machine::~Machine() {
    Shutdown();
}

void Machine::Start() {
    boost::lock_guard<boost::mutex> lock(m_lifeLock);
    if (m_started)
        return;
    m_runMonitor = true;
    m_monitorThread = std::make_unique<boost::thread>(&Machine::ConnectMonitorThread, this);
    m_runWrite = true;
    m_writeThread = std::make_unique<boost::thread>(&Machine::WriteThread, this);
    m_runRecv = true;
    m_recvThread = std::make_unique<boost::thread>(&Machine::RecvThread, this);
    m_runSpread = true;
    m_spreadThread = std::make_unique<boost::thread>(&Machine::SpreadFrameThread, this);
    m_started = true;
}

void Machine::Stop() {
    boost::lock_guard<boost::mutex> lock(m_lifeLock);
    if (!m_started)
        return;
    {
        boost::lock_guard<boost::mutex> stopLock(m_stopLock);
        m_runMonitor = false;
        m_runWrite = false;
        m_runRecv = false;
        m_runSpread = false;
    }
    m_stopCond.notify_all();
    m_writeList->Stop();
    m_writeThread->join();
    m_monitorThread->join();
    // Polling goes on until the receive thread has ended: the answers to its requests are what
    // ends the receive wait of a controller that answers.
    m_recvThread->join();
    m_subscribeList->RequestStop();
    m_spreadThread->join();
    m_started = false;
}

void Machine::Shutdown() {
    Stop();
    m_subscribeList->Stop();
}

void Machine::SetMachineNo(uint16_t machineNo) {
    m_machineNo = machineNo;
    m_clientManager->SetMachineNo(machineNo);
}

bool Machine::Pause(const std::atomic<bool>& running, boost::chrono::milliseconds d) {
    boost::unique_lock<boost::mutex> lock(m_stopLock);
    m_stopCond.wait_for(lock, d, [&running] { return !running; });
    return running;
}

void Machine::ConnectMonitorThread() {
    // Plain sleeps: this loop runs a hundred times a second for every machine, and a condition
    // wait costs several system calls where a sleep costs one. A longer period is slept in steps,
    // so a stop is noticed within one step whatever the period.
    const std::chrono::milliseconds period(m_timings.monitorPeriod.count());
    platform::SetTimerSlack(kMonitorTimerSlack);
    while (m_runMonitor) {
        for (auto left = period; left.count() > 0 && m_runMonitor; left -= kMonitorStopStep)
            std::this_thread::sleep_for(std::min(left, kMonitorStopStep));
        if (!m_runMonitor)
            break;
        if (!m_connected) {
            const bool ready = m_subscribeList->IsReady();
            const bool link = GetConnectState(m_ip.c_str(), m_port);
            if (ready && link)
                m_connected = true;
            WriteLog(3, "machine_%d: %d, %d", static_cast<int16_t>(GetMachineNo()), ready ? 1 : 0, link ? 1 : 0);
        } else {
            const bool link = GetConnectState(m_ip.c_str(), m_port);
            m_connected = link;
            m_subscribeList->SetConnect(link);
            m_writeList->SetConnect(link);
            ReqKeepAlive();
            if (!link) {
                OnLinkLost();
                WriteLog(3, "machine_%d: disconnect", static_cast<int16_t>(GetMachineNo()));
            }
        }
    }
}

void Machine::ReqKeepAlive() {
    SendKeepAlive(MachineAddress{m_ip, m_port});
}

void Machine::RecvThread() {
    while (m_runRecv) {
        uint16_t port = m_port;
        uint16_t len = static_cast<uint16_t>(RECV_BUFFER);
        const uint16_t r = TCPRecv(m_ip.c_str(), &port, &len, m_recvBuf.get(), m_timings.recvTimeoutMs);
        if (r == COMM_OK)
            PushFrame(m_recvBuf.get(), len);
        else if (r == COMM_ERR_NO_MODULE || r == COMM_ERR_NO_ELEM)
            Pause(m_runRecv, m_timings.noLinkPause);
        else
            // A wait that fails at once must not turn the loop into a spin.
            Pause(m_runRecv, m_timings.recvErrorPause);
    }
}

void Machine::WriteThread() {
    while (m_runWrite)
        m_writeList->Process();
}

void Machine::SpreadFrameThread() {
    SpreadFrames(*m_frameQueue, *m_clientManager, m_runSpread, m_connected);
}

void Machine::PushFrame(const char* frame, uint16_t len) {
    SNetMsgHead head;
    if (!SNetMsgHead::Read(frame, len, &head))
        return;
    if (head.type != NET_MSG_REPLY && head.type != NET_MSG_REPLY_EX)
        return;
    if (head.cmd == NET_CMD_SAMPLE_DATA) {
        if (m_connected)
            m_frameQueue->PushFrame(frame, len);
        return;
    }
    OnFrame(frame, len);
}

void Machine::OnFrame(const char* frame, uint16_t len) {
    PublishProgTableEvent(*m_subscribeList, *m_clientManager);
    SNetMsgHead head;
    if (!SNetMsgHead::Read(frame, len, &head))
        return;
    const uint16_t cmd = head.cmd;
    if (cmd == NET_CMD_ALARM_UPLOAD) {
        PublishAlarm(frame, len);
    } else if (cmd == NET_CMD_EVENT) {
        m_clientManager->Publish(frame, len);
        OnNcChgTool(frame, len);
    } else if (cmd >= 1 && cmd <= 54) {
        m_subscribeList->Publish(frame, len);
    } else if (cmd >= 1001 && cmd <= 1066) {
        m_unpacker->Publish(frame, len);
    }
}

void Machine::PublishAlarm(const char* frame, uint16_t len) {
    ::PublishAlarm(*m_alarmList, frame, len);
}

void Machine::OnNcChgTool(const char* frame, uint16_t len) {
    ::OnNcChgTool(*m_subscribeList, frame, len);
}
