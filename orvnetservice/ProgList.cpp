/*
 * Collects the pages of the program table into m_receiving. When the page that reaches the table's
 * end arrives, it swaps them into m_published, which the getters copy from. Request sends only
 * while m_due is set, and m_tableModified flags a new id between two complete tables. Page state
 * and both maps are used under m_mutex.
 */
#include "orvnetservice/ProgList.h"

#include "orvnetservice/NetMsg.h"
#include "orvnetservice/ResultCodes.h"
#include "platform/Wire.h"

#include <boost/thread/lock_guard.hpp>

#include <cstring>

namespace {

// Page layout: start at 16, end at 20, entries from 24, each entry an i32 id followed by a
// 256-byte name.
constexpr size_t kStart = 16;
constexpr size_t kEnd = 20;
constexpr size_t kEntries = 24;
constexpr size_t kEntry = 4 + ProgList::NAME_LEN;

}  // namespace

ProgList::ProgList(const MachineAddress& addr) : m_addr(addr) {}

void ProgList::Request() {
    if (m_due.exchange(false))
        ReqProgList();
}

void ProgList::ReqProgList() { SendRequest(m_addr, NET_CMD_PROG_LIST); }

void ProgList::Refresh() { m_due.store(true); }

void ProgList::Publish(const char* frame, uint16_t len) { ParseData(frame, len); }

void ProgList::ParseData(const char* frame, uint16_t len) {
    if (len < kEntries)
        return;
    const int32_t start = wire::GetI32(frame + kStart);
    const int32_t end = wire::GetI32(frame + kEnd);
    if (end < 0 || end > MAX_PROGS)
        return;
    // Computed in 64 bits, so end − start cannot wrap. With end 120, start 0 gives 50 entries with
    // more to come; start 100 gives 20 entries and ends the table.
    const int64_t remaining = static_cast<int64_t>(end) - start;
    const int64_t entries = remaining < MAX_PAGE ? remaining : MAX_PAGE;
    const bool empty = len == EMPTY_PAGE_LEN;
    // A cut page is dropped whole: taking it would end a table that still lacks programs.
    if (!empty && entries > 0 && kEntries + entries * kEntry > len)
        return;

    boost::lock_guard<boost::mutex> lock(m_mutex);
    // The first page of a scan: what an interrupted scan left behind belongs to an older table
    // and would bring back programs deleted since.
    if (start == 0) {
        m_receiving.clear();
        m_newIdSeen = false;
    }
    for (int64_t i = 0; !empty && i < entries && m_receiving.size() < MAX_PROGS; ++i) {
        const char* entry = frame + kEntries + i * kEntry;
        const int32_t id = wire::GetI32(entry);
        if (m_published.count(id) == 0)
            m_newIdSeen = true;
        const char* name = entry + 4;
        // emplace keeps the first name of a repeated id; a name stops at its first zero byte or at
        // NAME_LEN.
        m_receiving.emplace(id, std::string(name, strnlen(name, NAME_LEN)));
    }
    if (remaining <= MAX_PAGE) {
        // m_complete is false before the first publication, so the first table never flags a
        // modification.
        if (m_complete && m_newIdSeen)
            m_tableModified.store(true);
        m_newIdSeen = false;
        m_complete = true;
        m_published.swap(m_receiving);
        m_receiving.clear();
    }
}

int32_t ProgList::GetProgById(int32_t id, std::string& name) {
    boost::lock_guard<boost::mutex> lock(m_mutex);
    const auto it = m_published.find(id);
    if (it == m_published.end())
        return ORV_ERR_NO_PROG;
    name = it->second;
    return ORV_OK;
}

int32_t ProgList::GetProgMap(ProgMap& out) {
    boost::lock_guard<boost::mutex> lock(m_mutex);
    out = m_published;
    return ORV_OK;
}
