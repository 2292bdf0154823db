#pragma once
// The machine's current alarms: every alarm upload of the controller (code 1026) replaces the
// whole list; the service functions read it by index.
#include "orvnetservice/NetMsg.h"

#include <boost/thread/mutex.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bit32 = int32_t;
constexpr size_t ALARM_DATA_LEN = 64;

// One alarm: its number and its text, zero-terminated unless it fills all 64 bytes.
struct _SAlarmDataItem {
    static constexpr size_t SIZE = sizeof(Bit32) + ALARM_DATA_LEN;

    Bit32 alarmNo = 0;
    char alarmData[ALARM_DATA_LEN] = {};

    static _SAlarmDataItem Read(const void* src);
};
static_assert(sizeof(_SAlarmDataItem) == _SAlarmDataItem::SIZE, "an alarm item is 68 bytes");

// The fixed part of an alarm upload; the items follow it.
struct SNetMsgAlarmUpload {
    static constexpr size_t SIZE = SNetMsgHead::SIZE + 4;

    SNetMsgHead head;
    uint32_t alarmNum = 0;

    // False (and *out untouched) when fewer than SIZE bytes arrived.
    static bool Read(const char* frame, size_t frameLen, SNetMsgAlarmUpload* out);
};
static_assert(sizeof(SNetMsgAlarmUpload) == SNetMsgAlarmUpload::SIZE, "the upload's fixed part is 20 bytes");

class AlarmList {
public:
    AlarmList() = default;
    AlarmList(const AlarmList&) = delete;
    AlarmList& operator=(const AlarmList&) = delete;

    // Replaces the list by these items, in this order.
    void Publish(const _SAlarmDataItem* items, uint32_t count);

    int GetAlarmNum();
    // 0 with the item's number and text; -1 for an index outside the list or a failed copy.
    int GetAlarmData(int index, long& alarmNo, std::string& text);

private:
    std::vector<_SAlarmDataItem> m_items;
    boost::mutex m_mutex;
};
