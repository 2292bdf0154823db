/*
 * A mutex-guarded bounded FIFO of write results: Push appends and trims the oldest record past
 * MAX_ITEMS, and Pop moves the front record out.
 */
#include "orvnetservice/WriteEventList.h"

#include <utility>

void WriteEventList::Push(const std::string& json, int32_t result) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    m_items.push_back(_stitem{json, result});
    if (m_items.size() > MAX_ITEMS) m_items.pop_front();
}

int WriteEventList::Pop(std::string& json, int32_t& result) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    if (m_items.empty()) return -1;
    json = std::move(m_items.front().json);
    result = m_items.front().result;
    m_items.pop_front();
    return 0;
}
