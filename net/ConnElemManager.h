#pragma once
// The connection table: a fixed pool of connection elements, the free ones in an idle set and the
// attached ones in an active map keyed by the peer's address and listening port.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "net/ConnElem.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Lock.h"

// A connection's key: the peer's address (network byte order) and listening port.
struct ConnKey {
    uint32_t ip;
    uint16_t port;

    bool operator<(const ConnKey& other) const { return ip != other.ip ? ip < other.ip : port < other.port; }
};

enum : uint16_t {
    OCCUPY_NEW = 0,       // the socket was entered in an idle element
    OCCUPY_EXISTING = 1,  // a connection with the key exists; the caller keeps and closes its socket
};

class CConnElemManager {
public:
    // Creates maxConn elements. The sweeper looks every sweepPeriodMs and releases connections
    // that have received nothing for idleLimitS seconds of the clock.
    explicit CConnElemManager(uint32_t maxConn,
                              const platform::SecondsClock& clock = platform::DefaultSecondsClock(),
                              uint32_t sweepPeriodMs = 5000, uint32_t idleLimitS = 15);
    CConnElemManager(const CConnElemManager&) = delete;
    CConnElemManager& operator=(const CConnElemManager&) = delete;
    ~CConnElemManager();

    // The process-wide table, which the completion handlers and the sweeper's stop action use.
    // CreateInstance gives null when one exists already.
    static CConnElemManager* CreateInstance(uint32_t maxConn,
                                            const platform::SecondsClock& clock = platform::DefaultSecondsClock(),
                                            uint32_t sweepPeriodMs = 5000, uint32_t idleLimitS = 15);
    static CConnElemManager* Instance();
    static void DeleteInstance();

    CConnElem* Find(const ConnKey& key);
    // The receive queue of the connection keyed so, with its generation noted under the table's
    // lock: a release after this point makes the reader's wait fail instead of handing it the
    // frames of whichever connection takes the element next. Null when there is no connection
    // (*found false) or it has no queue.
    CMsgQueue* FindRecvQueue(const ConnKey& key, uint32_t* generation, bool* found);
    bool IsFull();
    std::vector<CConnElem*> GetActiveElems();
    bool GetConnectState(const ConnKey& key);
    bool Occupy(uint32_t ip, uint16_t port, int socket, CConnElem*& elem, uint16_t& occupyType);
    // A connection already held under the key is released and replaced.
    bool OccupyAccepted(uint32_t ip, uint16_t port, int socket, CConnElem*& elem, uint16_t& occupyType);
    // Lowest free index, or maxConn when none is free.
    uint16_t TakeIdleIndex();
    void Release(CConnElem* elem);
    // Releases elem only while it is still the connection of generation check.
    void ReleaseIfCurrent(CConnElem* elem, uint8_t check);

    // One pass of the sweeper: releases every attached element that has been idle too long.
    void SweepDeadConns();

    uint32_t GetMaxConn() const { return m_maxConn; }

private:
    friend void DetectDeadConnFunc(void* manager);
    friend bool StopDetectDeadConn();

    bool OccupyIdle(uint32_t ip, uint16_t port, int socket, CConnElem*& elem);

    const uint32_t m_maxConn;
    const uint32_t m_sweepPeriodMs;
    const uint32_t m_idleLimitS;
    std::vector<std::unique_ptr<CConnElem>> m_elems;
    std::set<uint16_t> m_idle;
    std::map<ConnKey, uint16_t> m_active;
    CLock_CS m_lock;
    platform::Event m_stopEvent{platform::Event::Mode::AutoReset, false};
};

// Completion handlers for IO_EVENT_READ, IO_EVENT_CLOSE and IO_EVENT_ERROR; the key is a CConnElem.
void OnIORead(void* key, uint32_t bytes, uint8_t check);
void OnIOClose(void* key, uint32_t bytes, uint8_t check);
void OnIOError(void* key, uint32_t bytes, uint8_t check);

// Body of the thread "DetectDeadConnectThread", given the manager; and its stop action, false
// when there is no process-wide manager.
void DetectDeadConnFunc(void* manager);
bool StopDetectDeadConn();
