/*
 * Keeps the process-wide table of connections. It builds a fixed pool of elements up front, takes
 * one from the idle set by lowest index, enters it in the active map under the peer's address and
 * port, and returns it to the idle set on Release. Connecting and accepting code calls Occupy or
 * OccupyAccepted, while the completion workers call OnIORead, OnIOClose and OnIOError, which reach
 * the element through its completion key and the table through Instance. The sweeper thread runs
 * DetectDeadConnFunc until StopDetectDeadConn sets its event. Table changes happen under m_lock,
 * which several methods take again through Find or Release while already holding it.
 */
#include "net/ConnElemManager.h"

#include <atomic>
#include <cerrno>

#include "log/WriteLog.h"

namespace {

std::atomic<CConnElemManager*> g_manager{nullptr};

// Completion keys are handed out as CIOKey pointers, so the void pointer goes back to that type
// first and only then down to the element; a direct cast from void to CConnElem would skip the
// base-class adjustment.
CConnElem* ElemOfKey(void* key) {
    return static_cast<CConnElem*>(static_cast<CIOKey*>(key));
}

}  // namespace

CConnElemManager::CConnElemManager(uint32_t maxConn, const platform::SecondsClock& clock, uint32_t sweepPeriodMs,
                                   uint32_t idleLimitS)
    : m_maxConn(maxConn), m_sweepPeriodMs(sweepPeriodMs), m_idleLimitS(idleLimitS) {
    // Every element is made here, so no allocation happens when a connection arrives; indices 0 to
    // maxConn-1 all start idle.
    m_elems.reserve(maxConn);
    for (uint32_t i = 0; i < maxConn; ++i) {
        m_elems.emplace_back(new CConnElem(clock, idleLimitS));
        m_idle.insert(static_cast<uint16_t>(i));
    }
}

CConnElemManager::~CConnElemManager() = default;

CConnElemManager* CConnElemManager::CreateInstance(uint32_t maxConn, const platform::SecondsClock& clock,
                                                   uint32_t sweepPeriodMs, uint32_t idleLimitS) {
    if (g_manager.load() != nullptr)
        return nullptr;
    CConnElemManager* manager = new CConnElemManager(maxConn, clock, sweepPeriodMs, idleLimitS);
    g_manager.store(manager);
    return manager;
}

CConnElemManager* CConnElemManager::Instance() {
    return g_manager.load();
}

void CConnElemManager::DeleteInstance() {
    // The pointer is cleared before the delete, so Instance gives null from then on; with no
    // table, deleting null does nothing.
    delete g_manager.exchange(nullptr);
}

CConnElem* CConnElemManager::Find(const ConnKey& key) {
    CAutoCriticalSection guard(&m_lock);
    const auto it = m_active.find(key);
    return it == m_active.end() ? nullptr : m_elems[it->second].get();
}

CMsgQueue* CConnElemManager::FindRecvQueue(const ConnKey& key, uint32_t* generation, bool* found) {
    CAutoCriticalSection guard(&m_lock);
    const auto it = m_active.find(key);
    *found = it != m_active.end();
    if (!*found)
        return nullptr;
    CMsgQueue* queue = m_elems[it->second]->GetRecvQueue();
    if (queue)
        *generation = queue->Generation();
    return queue;
}

bool CConnElemManager::IsFull() {
    CAutoCriticalSection guard(&m_lock);
    return m_active.size() >= m_maxConn;
}

std::vector<CConnElem*> CConnElemManager::GetActiveElems() {
    CAutoCriticalSection guard(&m_lock);
    std::vector<CConnElem*> elems;
    elems.reserve(m_active.size());
    for (const auto& entry : m_active)
        elems.push_back(m_elems[entry.second].get());
    return elems;
}

bool CConnElemManager::GetConnectState(const ConnKey& key) {
    CAutoCriticalSection guard(&m_lock);
    if (CConnElem* elem = Find(key))
        return elem->IsConnected();
    WriteLog(3, "Get connect state error, can not find corresponding elem!");
    return false;
}

uint16_t CConnElemManager::TakeIdleIndex() {
    CAutoCriticalSection guard(&m_lock);
    if (m_idle.empty()) {
        WriteLog(1, "Can not occupy idle connect maybe too many connect, max connect num=%d, current connect=%d",
                 static_cast<int>(m_maxConn), static_cast<int>(m_active.size()));
        return static_cast<uint16_t>(m_maxConn);
    }
    // m_idle is ordered, so begin is the lowest free index: with 0 and 3 free, 0 is taken.
    const uint16_t index = *m_idle.begin();
    m_idle.erase(m_idle.begin());
    return index;
}

bool CConnElemManager::OccupyIdle(uint32_t ip, uint16_t port, int socket, CConnElem*& elem) {
    const uint16_t index = TakeIdleIndex();
    if (index >= m_maxConn)
        return false;
    // Both callers hold m_lock, so other threads see the taken index and its map entry appear
    // together.
    m_active[ConnKey{ip, port}] = index;
    WriteLog(2, "Occupy elem for connect, socket=%d, ip=%u.%u.%u.%u, port=%u, index=%u", socket, IpOctet(ip, 0),
             IpOctet(ip, 1), IpOctet(ip, 2), IpOctet(ip, 3), port, index);
    elem = m_elems[index].get();
    elem->Attach(ip, port, socket);
    return true;
}

bool CConnElemManager::Occupy(uint32_t ip, uint16_t port, int socket, CConnElem*& elem, uint16_t& occupyType) {
    CAutoCriticalSection guard(&m_lock);
    if (CConnElem* existing = Find(ConnKey{ip, port})) {
        elem = existing;
        occupyType = OCCUPY_EXISTING;
        return true;
    }
    occupyType = OCCUPY_NEW;
    return OccupyIdle(ip, port, socket, elem);
}

bool CConnElemManager::OccupyAccepted(uint32_t ip, uint16_t port, int socket, CConnElem*& elem,
                                      uint16_t& occupyType) {
    CAutoCriticalSection guard(&m_lock);
    occupyType = OCCUPY_NEW;
    if (CConnElem* old = Find(ConnKey{ip, port})) {
        WriteLog(1,
                 "Already have connect elem in the same address, release old, ip=%u.%u.%u.%u, id(init port)=%u, old "
                 "socket=%d, new socket=%d",
                 IpOctet(ip, 0), IpOctet(ip, 1), IpOctet(ip, 2), IpOctet(ip, 3), port, old->GetSocket(), socket);
        // Release puts the old index back in the idle set, so the new connection may get the very
        // same element, whose reset advanced the generation so late events of the old socket are
        // ignored.
        Release(old);
    }
    return OccupyIdle(ip, port, socket, elem);
}

void CConnElemManager::Release(CConnElem* elem) {
    CAutoCriticalSection guard(&m_lock);
    if (elem)
        elem->Reset();
    uint16_t index = 0;
    while (index < m_elems.size() && m_elems[index].get() != elem)
        ++index;
    if (index == m_elems.size()) {
        WriteLog(1, "can not find Connect elem in array when relase, the address is:%p", static_cast<void*>(elem));
        return;
    }
    // The map is keyed by address, so finding the entry for an index means walking it.
    for (auto it = m_active.begin(); it != m_active.end(); ++it) {
        if (it->second == index) {
            m_active.erase(it);
            m_idle.insert(index);
            return;
        }
    }
    // Inserting an index that is already idle leaves the set unchanged, so a second release of one
    // element still leaves a single entry.
    m_idle.insert(index);
    WriteLog(1, "can not find Connect elem in active map when relase, the address is:%p, index=%d",
             static_cast<void*>(elem), index);
}

void CConnElemManager::ReleaseIfCurrent(CConnElem* elem, uint8_t check) {
    // Under the table's lock, so the element cannot be taken by a new connection between the test
    // and the release.
    CAutoCriticalSection guard(&m_lock);
    if (elem->CheckElem(check))
        Release(elem);
}

void CConnElemManager::SweepDeadConns() {
    // GetActiveElems copies the list under the lock and lets it go, so a release inside the loop
    // cannot disturb the map being walked, and other callers get the lock between elements.
    for (CConnElem* elem : GetActiveElems()) {
        CAutoCriticalSection guard(&m_lock);
        // Released, or released and taken again, since the list was made.
        if (!elem->IsConnected() || !elem->IsDead())
            continue;
        WriteLog(1, "connet elem have no messgae too long time(%ds), release it, Info:%s",
                 static_cast<int>(m_idleLimitS), elem->GetDesInfo().c_str());
        Release(elem);
    }
}

void DetectDeadConnFunc(void* manager) {
    CConnElemManager* self = static_cast<CConnElemManager*>(manager);
    WriteLog(2, "Start thread DetectDeadConn");
    // Wait gives Timeout after each quiet period; any other result, as after StopDetectDeadConn
    // sets the auto-reset event, ends the thread.
    while (self->m_stopEvent.Wait(self->m_sweepPeriodMs) == platform::WaitResult::Timeout)
        self->SweepDeadConns();
    WriteLog(2, "DetectDeadConn thread exit");
}

bool StopDetectDeadConn() {
    CConnElemManager* manager = CConnElemManager::Instance();
    if (manager == nullptr)
        return false;
    manager->m_stopEvent.Set();
    return true;
}

void OnIORead(void* key, uint32_t bytes, uint8_t check) {
    if (key == nullptr) {
        WriteLog(1, "IO Read, but can not find connect elem, ulTrans=%u", bytes);
        return;
    }
    CConnElem* elem = ElemOfKey(key);
    // The worker holds this lock already; the read, the reassembly and the next post are one step.
    CAutoCriticalSection state(&elem->m_stateLock);
    // check is the generation the read was posted with; a reset since then advanced m_check, so
    // these bytes belong to an earlier connection of this element.
    if (check != elem->m_check) {
        WriteLog(1, "Recv IO READ event but current elem not the old elem, ignore it, ulTrans=%u", bytes);
        return;
    }
    if (bytes > COMM_RECV_BUF_LEN) {
        WriteLog(1, "recv msg len error! recv len=%d, max=%d, min=%d", static_cast<int>(bytes),
                 static_cast<int>(COMM_RECV_BUF_LEN), COMM_MSG_HEAD_LEN);
        elem->m_usPartialMsgLen = 0;
        return;
    }
    elem->ParseRecvData(bytes);
    // Posting the next read while still under the lock lets ServeKey read on; without it, ServeKey
    // finds no posted read and stops serving the key.
    elem->PostRead();
}

void OnIOClose(void* key, uint32_t bytes, uint8_t check) {
    // errno is read before logging can overwrite it; ServeKey sets it from the failed recv just
    // before the dispatch, and it is 0 for a close.
    const int err = errno;
    if (key == nullptr) {
        WriteLog(1, "IO Close, but can not find connect elem, ulTrans=%u", bytes);
        return;
    }
    CConnElem* elem = ElemOfKey(key);
    WriteLog(1, "Peer close connect, ulTrans=%u, info:%s, errno:%d", bytes, elem->GetDesInfo().c_str(), err);
    // Close and error handlers run without the element's lock, so the generation test in
    // ReleaseIfCurrent keeps a late event from releasing a connection that has since taken the
    // element.
    if (CConnElemManager* manager = CConnElemManager::Instance())
        manager->ReleaseIfCurrent(elem, check);
}

void OnIOError(void* key, uint32_t bytes, uint8_t check) {
    const int err = errno;
    if (key == nullptr) {
        WriteLog(1, "IO error, ulTrans=%u, errno=%d", bytes, err);
        return;
    }
    CConnElem* elem = ElemOfKey(key);
    WriteLog(1, "IO error, ulTrans=%u, release the elem, Info:%s, errno=%d", bytes, elem->GetDesInfo().c_str(), err);
    if (CConnElemManager* manager = CConnElemManager::Instance())
        manager->ReleaseIfCurrent(elem, check);
}
