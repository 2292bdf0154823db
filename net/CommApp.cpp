/*
 * Carries the module's message calls over the network object and the shared connection table.
 * SendMsg finds the element for a peer and, when there is none, dials the peer and has the table
 * take the new socket; when the table reports that a connection accepted from that peer already
 * holds the element, the dialled socket is closed and the message goes over the accepted one.
 * RecvMsg reads one whole frame from the peer's receive queue, and SendUdpMsg sends a data header
 * and body as a single datagram. Before Init the calls fail with COMM_ERR_NO_MODULE or false.
 */
#include "net/CommApp.h"

#include <unistd.h>

#include <cstring>
#include <memory>

#include "log/WriteLog.h"
#include "net/CommConfig.h"
#include "net/ConnElemManager.h"

CCommApp::CCommApp(const CommTiming& timing) : m_timing(timing) {}

// The network is stopped first, so none of its threads still uses the connection table when the
// table is deleted.
CCommApp::~CCommApp() {
    if (m_net)
        m_net->Stop();
    CConnElemManager::DeleteInstance();
    CAutoCriticalSection guard(&m_moduleLock);
    delete m_net;
    m_net = nullptr;
}

bool CCommApp::Init(uint32_t maxConn) {
    // The table comes first: CCommNet::Init hands it to the sweep thread.
    if (CConnElemManager::CreateInstance(maxConn) == nullptr)
        return false;
    m_net = new CCommNet(m_timing);
    return m_net->Init();
}

bool CCommApp::Start(uint32_t ip, uint16_t port) {
    return m_net != nullptr && m_net->Start(ip, port);
}

void CCommApp::AbandonSetUps() {
    if (m_net != nullptr)
        m_net->AbandonSetUps();
}

uint16_t CCommApp::SendMsg(uint32_t ip, uint16_t port, uint16_t len, const void* body) {
    CConnElemManager* manager = CConnElemManager::Instance();
    if (manager == nullptr || m_net == nullptr)
        return COMM_ERR_NO_MODULE;
    if (m_net->IsSelf(ip, port))
        return COMM_ERR_SELF;

    CConnElem* elem = manager->Find(ConnKey{ip, port});
    if (elem == nullptr) {
        // Checked before dialling, so a full table costs no connect attempt.
        if (manager->IsFull()) {
            WriteLog(1, "Can not occupy idle connect maybe too many connect, max connet=%d.",
                     static_cast<int>(manager->GetMaxConn()));
            return COMM_ERR_NO_IDLE;
        }
        // Blocks through the mirror request, the hello exchange and the bounded connect, one
        // set-up at a time.
        int sock = m_net->Connect(ip, port);
        if (sock == CCommNet::kNoSocket)
            return COMM_ERR_CONNECT;
        uint16_t occupyType = OCCUPY_NEW;
        if (!manager->Occupy(ip, port, sock, elem, occupyType)) {
            WriteLog(1, "Occupy or attach elem fail, close connect, socket:%d, ip=%u.%u.%u.%u, port=%u", sock,
                     IpOctet(ip, 0), IpOctet(ip, 1), IpOctet(ip, 2), IpOctet(ip, 3), port);
            // The table did not take the socket, so it is closed here.
            close(sock);
            return COMM_ERR_NO_IDLE;
        }
        if (occupyType == OCCUPY_EXISTING) {
            WriteLog(1,
                     "before connect peer, accept the peer instance connect already, close new connect. accept "
                     "socket;%d, new socket:%d, ip=%u.%u.%u.%u, port=%u",
                     elem->GetSocket(), sock, IpOctet(ip, 0), IpOctet(ip, 1), IpOctet(ip, 2), IpOctet(ip, 3), port);
            close(sock);
        }
    }
    return elem->Send(ip, port, len, body);
}

uint16_t CCommApp::RecvMsg(uint32_t ip, uint16_t port, uint16_t* len, void* buf, int32_t timeoutMs) {
    CConnElemManager* manager = CConnElemManager::Instance();
    if (manager == nullptr)
        return COMM_ERR_NO_MODULE;
    uint32_t generation = 0;
    bool found = false;
    CMsgQueue* queue = manager->FindRecvQueue(ConnKey{ip, port}, &generation, &found);
    if (!found) {
        WriteLog(3, "recv data error, can not find corresponding elem!");
        return COMM_ERR_NO_ELEM;
    }
    if (queue == nullptr)
        return COMM_ERR_WAIT;

    // The body goes from the queue straight into the caller's buffer: up to *len bytes of it, the
    // rest of a longer body is skipped with the frame.
    uint8_t head[COMM_MSG_HEAD_LEN];
    uint32_t frameLen = 0;
    uint16_t result = queue->ReadFrame(head, buf, *len, &frameLen, timeoutMs, generation);
    if (result != COMM_OK)
        return result;
    if (frameLen < MsgHead::kSize || frameLen > COMM_MAX_MSG_LEN) {
        WriteLog(3, "Recv raw msg len error, max=%d, min=%d, current=%d,", COMM_MAX_MSG_LEN, COMM_MSG_HEAD_LEN,
                 static_cast<int>(frameLen));
        return COMM_ERR_LEN;
    }
    // The queue holds whole frames, so the header's body length is what was stored after it.
    const uint16_t bodyLen = MsgHead::Read(head).usMsgLen;
    // With *len 100 and a 150-byte body, 100 bytes are copied, the result is COMM_ERR_TRUNCATED
    // and *len becomes 150.
    result = bodyLen > *len ? COMM_ERR_TRUNCATED : COMM_OK;
    *len = bodyLen;
    return result;
}

bool CCommApp::GetConnectState(uint32_t ip, uint16_t port) {
    CConnElemManager* manager = CConnElemManager::Instance();
    return manager != nullptr && manager->GetConnectState(ConnKey{ip, port});
}

uint16_t CCommApp::SendUdpMsg(uint32_t ip, uint16_t port, uint16_t len, const void* body) {
    if (m_net == nullptr)
        return COMM_ERR_NO_MODULE;
    if (m_net->IsSelf(ip, port))
        return COMM_ERR_SELF;
    uint8_t msg[COMM_MAX_MSG_LEN];
    WriteDataHead(msg, len);
    if (len > 0)
        std::memcpy(msg + MsgHead::kSize, body, len);
    // The datagram's length counts the header plus the body.
    return m_net->SendTo(ip, port, static_cast<uint16_t>(MsgHead::kSize + len), msg);
}
