#pragma once
// The HELLO map: the identity that each HELLO sender announced, kept until the sender's TCP
// connection arrives from the same address and port. It is bounded, so that datagrams that are
// never followed by a connection cannot grow it: an entry whose connection has not come within
// the keep time is dropped, and when the map is full the oldest entry makes room.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <map>

#include "platform/Clock.h"
#include "platform/Lock.h"

// The identity a HELLO announces: the sender's address (network byte order) and listening port.
struct NetId {
    uint32_t ip;
    uint16_t port;

    bool operator<(const NetId& other) const { return ip != other.ip ? ip < other.ip : port < other.port; }
};

class CHelloMap {
public:
    // The clock must outlive the map. maxEntries of 0 keeps none.
    explicit CHelloMap(const platform::SecondsClock& clock = platform::DefaultSecondsClock(), uint32_t keepS = 60,
                       size_t maxEntries = 4096);
    CHelloMap(const CHelloMap&) = delete;
    CHelloMap& operator=(const CHelloMap&) = delete;

    // Records what sender announced; a sender that had an entry gets the new identity and a new
    // keep time, and true with the identity it replaced.
    bool Put(const NetId& sender, const NetId& id, NetId* replaced);
    // Takes out the sender's entry: false when there is none, or none that is still kept.
    bool Take(const NetId& sender, NetId* id);
    size_t Size();

private:
    struct Entry {
        NetId id;
        uint64_t since;                     // the clock's second of the HELLO
        std::list<NetId>::iterator order;   // the sender's place in m_order
    };

    // Drops the entries whose keep time has run out; m_order is oldest first.
    void DropExpired();
    void Erase(std::map<NetId, Entry>::iterator it);

    const platform::SecondsClock& m_clock;
    const uint32_t m_keepS;
    const size_t m_maxEntries;
    // Guard m_entries and m_order; taken alone (a log call may follow inside it).
    CLock_CS m_lock;
    std::map<NetId, Entry> m_entries;  // sender -> announced identity
    std::list<NetId> m_order;          // senders, oldest HELLO first
};
