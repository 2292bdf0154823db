/*
 * Decodes alarm item records and the alarm upload header from wire bytes, and keeps the current
 * alarm list behind one mutex. Publish replaces the whole list under the lock, and the two readers
 * take the same lock. A reader therefore sees either the old list or the new one, never a mix of
 * the two.
 */
#include "orvnetservice/AlarmList.h"

#include "platform/Wire.h"

#include <cstring>
#include <exception>
#include <iostream>

_SAlarmDataItem _SAlarmDataItem::Read(const void* src) {
    const auto* p = static_cast<const uint8_t*>(src);
    _SAlarmDataItem item;
    item.alarmNo = wire::GetI32(p);
    // The 64 text bytes start right after the 4-byte number, so one item occupies 68 bytes at src.
    std::memcpy(item.alarmData, p + sizeof(Bit32), ALARM_DATA_LEN);
    return item;
}

bool SNetMsgAlarmUpload::Read(const char* frame, size_t frameLen, SNetMsgAlarmUpload* out) {
    if (frameLen < SIZE || !SNetMsgHead::Read(frame, frameLen, &out->head))
        return false;
    // The alarm count sits right after the header, at offset SNetMsgHead::SIZE.
    out->alarmNum = wire::GetU32(frame + SNetMsgHead::SIZE);
    return true;
}

void AlarmList::Publish(const _SAlarmDataItem* items, uint32_t count) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    m_items.assign(items, items + count);
}

int AlarmList::GetAlarmNum() {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    return static_cast<int>(m_items.size());
}

int AlarmList::GetAlarmData(int index, long& alarmNo, std::string& text) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    if (index < 0 || static_cast<size_t>(index) >= m_items.size())
        return -1;
    try {
        const _SAlarmDataItem& item = m_items[static_cast<size_t>(index)];
        alarmNo = item.alarmNo;
        // strnlen stops at the first zero or at 64 bytes, so text that fills the array with no
        // terminator is still copied whole, and nothing past the array is read.
        text.assign(item.alarmData, strnlen(item.alarmData, ALARM_DATA_LEN));
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        return -1;
    }
    return 0;
}
