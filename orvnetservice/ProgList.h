#pragma once
// Program table of a machine: requested (code 52) when due, received in pages of at most 50
// programs and published whole when the last page has arrived.
#include "orvnetservice/MachineAddress.h"

#include <boost/thread/mutex.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

class ProgList {
public:
    using ProgMap = std::map<int32_t, std::string>;

    static constexpr int32_t MAX_PAGE = 50;      // programs per page
    static constexpr int32_t MAX_PROGS = 5000;   // programs in a controller's list
    static constexpr size_t NAME_LEN = 256;
    // A page of this exact length carries no entries, whatever it announces.
    static constexpr size_t EMPTY_PAGE_LEN = 6428;

    explicit ProgList(const MachineAddress& addr);
    ProgList(const ProgList&) = delete;
    ProgList& operator=(const ProgList&) = delete;

    // Sends the code-52 request when the table is due.
    void Request();
    void ReqProgList();
    // Makes the table due again.
    void Refresh();

    void Publish(const char* frame, uint16_t len);
    // Collects one page; the last page publishes the table. A page with start 0 begins a new table.
    // A page with an end outside 0..MAX_PROGS, or shorter than its entries, is dropped whole; the
    // table being received holds at most MAX_PROGS programs.
    void ParseData(const char* frame, uint16_t len);

    // The name of a program of the published table: 0, 1204 (name untouched).
    int32_t GetProgById(int32_t id, std::string& name);
    // A copy of the published table; empty before the first complete one. 0.
    int32_t GetProgMap(ProgMap& out);

    // Set when a complete table brought a program id that the previous complete table lacked.
    bool IsTableModified() const { return m_tableModified.load(); }
    void SetTableModified(bool modified) { m_tableModified.store(modified); }

private:
    MachineAddress m_addr;
    std::atomic<bool> m_due{true};
    bool m_complete = false;
    bool m_newIdSeen = false;
    std::atomic<bool> m_tableModified{false};
    ProgMap m_receiving;
    ProgMap m_published;
    boost::mutex m_mutex;
};
