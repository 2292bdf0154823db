/*
 * Implements the non-template parts of handling frames the controller sends unprompted. Alarm
 * uploads are decoded into whole items and handed to the alarm list. Tool-change text is parsed
 * into a tool number, and event frames are read into an event record. A loop moves queued sampling
 * frames to the clients.
 */
#include "orvnetservice/MachineEvents.h"

#include "log/WriteLog.h"
#include "orvnetservice/NetMsg.h"

#include <boost/assert.hpp>
#include <boost/current_function.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

void PublishAlarm(AlarmList& alarms, const char* msg, size_t msgLen) {
    SNetMsgAlarmUpload upload;
    const bool headOk = SNetMsgAlarmUpload::Read(msg, msgLen, &upload);
    const uint64_t announced = headOk ? upload.alarmNum : 0;
    // The check also runs when the head could not be read, so a frame too short for its head is
    // reported before the early return.
    if (!headOk || msgLen != SNetMsgAlarmUpload::SIZE + announced * _SAlarmDataItem::SIZE)
        boost::assertion_failed("msgLen == sizeof(SNetMsgAlarmUpload) + msg->alarmNum * (sizeof(Bit32) + ALARM_DATA_LEN)",
                                BOOST_CURRENT_FUNCTION, __FILE__, __LINE__);
    if (!headOk)
        return;
    // Only the items that arrived whole are used.
    const uint64_t complete = std::min<uint64_t>(announced, (msgLen - SNetMsgAlarmUpload::SIZE) / _SAlarmDataItem::SIZE);
    // Example: alarmNum 5 with room for only 3 whole items gives complete 3; the mismatch is
    // reported and, if the handler returns, those 3 items are published.
    std::vector<_SAlarmDataItem> items;
    items.reserve(complete);
    for (uint64_t i = 0; i < complete; ++i)
        items.push_back(_SAlarmDataItem::Read(msg + SNetMsgAlarmUpload::SIZE + i * _SAlarmDataItem::SIZE));
    // The alarm list gets the count actually decoded, which may be zero.
    alarms.Publish(items.data(), static_cast<uint32_t>(items.size()));
}

bool ParseToolChangeText(const char* text, size_t n, int32_t* toolNo) {
    // strnlen stops at the first zero byte or at n, so a payload with no terminator is still read
    // only within its n bytes.
    const std::string s(text, strnlen(text, n));
    const size_t eq = s.find('=');
    bool valid = !s.empty() && s.front() == '(' && s.back() == ')' && eq != std::string::npos;
    long v = 0;
    if (valid) {
        // The number starts after "(" and the character that follows it.
        const std::string digits = eq > 2 ? s.substr(2, eq - 2) : std::string();
        char* end = nullptr;
        errno = 0;
        // strtol skips leading spaces and stops at the first non-digit, so characters between the
        // number and "=" are ignored. With no digits at all, end stays at the start and the text
        // is rejected.
        v = std::strtol(digits.c_str(), &end, 10);
        valid = end != digits.c_str() && errno != ERANGE && v >= INT32_MIN && v <= INT32_MAX;
    }
    if (!valid) {
        WriteLog(1, "Invalid ncChgTool event!");
        return false;
    }
    *toolNo = static_cast<int32_t>((v - 70000) / 200 + 1);
    return true;
}

bool ReadEventFrame(const char* frame, size_t len, _EventElement* out) {
    if (frame == nullptr || len < NET_MSG_BODY + EVENT_ELEMENT_SIZE)
        return false;
    *out = ReadEventElement(frame + NET_MSG_BODY);
    return true;
}

_EventElement ProgTableModifiedEvent() {
    _EventElement ev;
    ev.source = NC_EV_SOURCE_SYSTEM;
    ev.code = NC_EV_PROG_TABLE_MODIFIED;
    return ev;
}

void SpreadFrames(FrameQueue& queue, ClientManager& clients, const std::atomic<bool>& running,
                  const std::atomic<bool>& connected, boost::chrono::milliseconds idlePause) {
    // One buffer of the largest frame size is reused for every frame.
    std::unique_ptr<char[]> buffer(new char[FrameQueue::MAX_FRAME]);
    while (running.load()) {
        uint16_t len = 0;
        // A nonzero result means no frame was taken; the short sleep keeps the loop from spinning.
        if (queue.GetData(buffer.get(), &len) != 0) {
            boost::this_thread::sleep_for(idlePause);
            continue;
        }
        // The frame has already left the queue, so the queue keeps draining while disconnected.
        if (connected.load())
            clients.Publish(buffer.get(), len);
    }
}
