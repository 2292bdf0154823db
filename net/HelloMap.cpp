/*
 * Holds each sender's announced identity in a map for lookup and in a list by arrival for expiry
 * and eviction; Erase always changes both together, and every public method works under m_lock.
 */
#include "net/HelloMap.h"

CHelloMap::CHelloMap(const platform::SecondsClock& clock, uint32_t keepS, size_t maxEntries)
    : m_clock(clock), m_keepS(keepS), m_maxEntries(maxEntries) {}

void CHelloMap::Erase(std::map<NetId, Entry>::iterator it) {
    m_order.erase(it->second.order);
    m_entries.erase(it);
}

void CHelloMap::DropExpired() {
    const uint64_t now = m_clock.Now();
    while (!m_order.empty()) {
        const auto it = m_entries.find(m_order.front());
        // Stops at the first entry still kept, since later ones are newer: with keepS 60, an entry
        // from second 100 is dropped once now reaches 160.
        if (now < it->second.since + m_keepS)
            break;
        Erase(it);
    }
}

bool CHelloMap::Put(const NetId& sender, const NetId& id, NetId* replaced) {
    CAutoCriticalSection guard(&m_lock);
    DropExpired();
    bool had = false;
    const auto it = m_entries.find(sender);
    if (it != m_entries.end()) {
        *replaced = it->second.id;
        had = true;
        Erase(it);
    }
    // Makes room by dropping the oldest entries; with maxEntries 0 this empties the map and
    // nothing is stored.
    while (!m_entries.empty() && m_entries.size() >= m_maxEntries)
        Erase(m_entries.find(m_order.front()));
    if (m_maxEntries > 0) {
        m_order.push_back(sender);
        m_entries.emplace(sender, Entry{id, m_clock.Now(), std::prev(m_order.end())});
    }
    return had;
}

bool CHelloMap::Take(const NetId& sender, NetId* id) {
    CAutoCriticalSection guard(&m_lock);
    DropExpired();
    const auto it = m_entries.find(sender);
    if (it == m_entries.end())
        return false;
    *id = it->second.id;
    Erase(it);
    return true;
}

size_t CHelloMap::Size() {
    CAutoCriticalSection guard(&m_lock);
    DropExpired();
    return m_entries.size();
}
