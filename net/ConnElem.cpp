/*
 * The connection element holds one peer's TCP socket, sends framed messages on it, and cuts
 * received bytes into whole frames for its message queue. Attach installs the socket and posts a
 * read through the IO manager, tagged with the check counter. Each completed read's byte count
 * goes to ParseRecvData, which keeps an incomplete tail in the partial buffer until the next read.
 * Reset closes the socket, bumps the check counter so late completions fail CheckElem and
 * IsCurrentRead, and discards queued frames. The state lock guards socket, address and partial
 * data, the send lock orders sends against address changes, and the time lock guards the
 * last-receive time.
 */
#include "net/ConnElem.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

#include "log/WriteLog.h"
#include "net/MsgHead.h"

namespace {

// Sends the header and the body as one stream of bytes, calling again with what remains, so the
// body is never copied behind the header first.
bool SendAll(int socket, const uint8_t* head, size_t headLen, const void* body, size_t bodyLen) {
    // After a partial send, parts sent in full are dropped and the first unsent part is advanced.
    // For example, a 10-byte header, a 100-byte body and 20 bytes sent leave the body advanced by
    // 10 with 90 bytes to go.
    iovec parts[2] = {{const_cast<uint8_t*>(head), headLen}, {const_cast<void*>(body), bodyLen}};
    msghdr msg{};
    msg.msg_iov = parts;
    // With no body only the header part is given, so no empty second part is passed.
    msg.msg_iovlen = bodyLen > 0 ? 2 : 1;
    while (msg.msg_iovlen > 0) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
        ssize_t sent = sendmsg(socket, &msg, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        while (msg.msg_iovlen > 0 && static_cast<size_t>(sent) >= msg.msg_iov->iov_len) {
            sent -= static_cast<ssize_t>(msg.msg_iov->iov_len);
            ++msg.msg_iov;
            --msg.msg_iovlen;
        }
        if (msg.msg_iovlen > 0) {
            msg.msg_iov->iov_base = static_cast<uint8_t*>(msg.msg_iov->iov_base) + sent;
            msg.msg_iov->iov_len -= static_cast<size_t>(sent);
        }
    }
    return true;
}

}  // namespace

// Each byte is appended as lowercase hex and a space; "%0x" has no width, so 0x0A gives "a ". Four
// chars hold two digits, the space and the terminator.
void BuffToHexStr(const void* buf, uint32_t count, std::string& text) {
    const uint8_t* bytes = static_cast<const uint8_t*>(buf);
    char one[4];
    for (uint32_t i = 0; i < count; ++i) {
        std::snprintf(one, sizeof one, "%0x ", bytes[i]);
        text += one;
    }
}

CConnElem::CConnElem(const platform::SecondsClock& clock, uint32_t idleLimitS)
    : m_queue(new CMsgQueue),
      m_partial(new uint8_t[COMM_MAX_MSG_LEN]),
      m_recvBuf(new uint8_t[COMM_RECV_BUF_LEN]),
      m_clock(clock),
      m_idleLimitS(idleLimitS) {
    // A queue that cannot be set up throws, so an element never exists without its queue.
    if (!m_queue->Init(COMM_RECV_QUEUE_SIZE))
        throw std::bad_alloc();
}

CConnElem::~CConnElem() {
    if (m_socket != kNoSocket)
        close(m_socket);
}

void CConnElem::Attach(uint32_t ip, uint16_t port, int socket) {
    // The state lock is taken before the send lock, the same order as in Reset. The address
    // changes under the send lock, so a concurrent Send sees either the old or the new peer.
    CAutoCriticalSection state(&m_stateLock);
    {
        CAutoCriticalSection send(&m_sendLock);
        m_ip = ip;
        m_port = port;
        m_socket = socket;
    }
    m_connected.store(1);
    if (CIOManager* io = CIOManager::Instance())
        io->AssociateSocket(socket, this);
    PostRead();
    // Starts the idle clock, so a fresh connection is not judged dead by IsDead at once.
    UpdateTime();
}

void CConnElem::PostRead() {
    if (CIOManager* io = CIOManager::Instance())
        io->PostReadRequest(m_socket, m_recvBuf.get(), COMM_RECV_BUF_LEN, m_check);
}

void CConnElem::Reset() {
    CAutoCriticalSection state(&m_stateLock);
    // An element that is already free returns early, so its check counter and queue are left
    // untouched.
    if (m_socket == kNoSocket && m_ip == COMM_FREE_IP && m_port == COMM_FREE_PORT)
        return;
    // Shut down before waiting for the send lock: a send blocked on a full socket returns.
    if (m_socket != kNoSocket)
        shutdown(m_socket, SHUT_RDWR);
    {
        CAutoCriticalSection send(&m_sendLock);
        if (m_socket != kNoSocket)
            close(m_socket);
        m_socket = kNoSocket;
        m_ip = COMM_FREE_IP;
        m_port = COMM_FREE_PORT;
    }
    m_usPartialMsgLen = 0;
    m_connected.store(0);
    // A uint8_t, so it wraps after 256 resets; it tags reads posted by PostRead.
    ++m_check;
    // Frames of this connection must never reach the next one to occupy the element.
    if (m_queue)
        m_queue->Discard();
}

uint16_t CConnElem::Send(uint32_t ip, uint16_t port, uint16_t len, const void* body) {
    if (len > COMM_MAX_BODY_LEN)
        return COMM_ERR_SEND;
    uint8_t head[COMM_MSG_HEAD_LEN];
    WriteDataHead(head, len);

    CAutoCriticalSection guard(&m_sendLock);
    // Refuses a send meant for the element's previous occupant once Reset or Attach has changed
    // the address.
    if (ip != m_ip || port != m_port)
        return COMM_ERR_SEND;
    if (!SendAll(m_socket, head, sizeof head, body, len)) {
        const int err = errno;
        WriteLog(3, "Failed to send, socket=%d, errno=%d.\n", m_socket, err);
        // Linux reports a reset once; a later send on the same connection fails with EPIPE.
        return err == ECONNRESET || err == EPIPE ? COMM_ERR_CONN_RESET : COMM_ERR_SEND;
    }
    return COMM_OK;
}

int CConnElem::GetSocket() {
    CAutoCriticalSection state(&m_stateLock);
    return m_socket;
}

bool CConnElem::CheckElem(uint8_t check) {
    CAutoCriticalSection state(&m_stateLock);
    if (check == m_check)
        return true;
    WriteLog(1, "Do disconnect process, but current elem not the old elem (checkinfo:%u, %u), ignore it", m_check,
             check);
    return false;
}

bool CConnElem::IsCurrentRead(int socket, uint8_t check) {
    CAutoCriticalSection state(&m_stateLock);
    // A read counts only if its socket and check value both still match and the element is
    // connected.
    return socket != kNoSocket && socket == m_socket && check == m_check && IsConnected();
}

bool CConnElem::IsCaughtUp() {
    return !m_queue || !m_queue->GetRing() || m_queue->GetRing()->IsEmpty();
}

void CConnElem::UpdateTime() {
    CAutoCriticalSection guard(&m_timeLock);
    m_lastRecv = static_cast<int64_t>(m_clock.Now());
}

bool CConnElem::IsDead() {
    CAutoCriticalSection guard(&m_timeLock);
    // With a last receive at 100 and a limit of 30, the element is dead from 130 on.
    return static_cast<int64_t>(m_clock.Now()) >= m_lastRecv + m_idleLimitS;
}

std::string CConnElem::GetDesInfo() {
    CAutoCriticalSection state(&m_stateLock);
    char text[100];
    std::snprintf(text, sizeof text, "ip=%u.%u.%u.%u, Port=%u, socket=%d", IpOctet(m_ip, 0), IpOctet(m_ip, 1),
                  IpOctet(m_ip, 2), IpOctet(m_ip, 3), m_port, m_socket);
    return text;
}

uint32_t CConnElem::GetPartialLen() {
    CAutoCriticalSection state(&m_stateLock);
    return m_usPartialMsgLen;
}

bool CConnElem::PutFrame(const uint8_t* frame, uint32_t len) {
    // A full queue drops the frame with its own log line; the reassembly goes on.
    return m_queue->StoreMessage(frame, len);
}

void CConnElem::LogTooLong(uint32_t frameLen, const uint8_t* head, uint32_t partialLen, uint32_t bytes) {
    std::string hex;
    BuffToHexStr(head, COMM_MSG_HEAD_LEN, hex);
    const std::string info = GetDesInfo();
    if (partialLen != 0)
        WriteLog(1,
                 "recv msg error, msglen too long, max=%d, current=%d, PeerInfo:%s, m_usPartialMsgLen=%u, partial "
                 "buffinfo=%s, ",
                 COMM_MAX_MSG_LEN, frameLen, info.c_str(), partialLen, hex.c_str());
    else
        WriteLog(1, "recv msg error, msglen too long, max=%d, current=%d, PeerInfo:%s, recv msg len=%u, buffinfo=%s",
                 COMM_MAX_MSG_LEN, frameLen, info.c_str(), bytes, hex.c_str());
}

void CConnElem::ParseRecvData(uint32_t bytes) {
    // A zero-byte read does not refresh the receive time.
    if (bytes == 0)
        return;
    UpdateTime();
    CAutoCriticalSection state(&m_stateLock);
    if (m_queue && ParseFrames(bytes))
        m_queue->Signal();
}

bool CConnElem::ParseFrames(uint32_t bytes) {
    bool stored = false;
    bytes = std::min(bytes, COMM_RECV_BUF_LEN);
    const uint8_t* data = m_recvBuf.get();
    uint32_t consumed = 0;

    if (m_usPartialMsgLen != 0) {
        uint32_t& p = m_usPartialMsgLen;
        const uint32_t heldBefore = p;
        // The frame length is unknown until the header is whole, so the header is filled first.
        if (p < COMM_MSG_HEAD_LEN) {
            const uint32_t n = std::min(COMM_MSG_HEAD_LEN - p, bytes);
            std::memcpy(m_partial.get() + p, data, n);
            p += n;
            consumed = n;
            if (p < COMM_MSG_HEAD_LEN)
                return stored;
        }
        const uint32_t frameLen = FrameLenFromHead(m_partial.get());
        // A too-long frame drops everything held and the rest of this read; parsing starts again
        // at the next read's first byte.
        if (frameLen > COMM_MAX_MSG_LEN) {
            LogTooLong(frameLen, m_partial.get(), heldBefore, bytes);
            p = 0;
            return stored;
        }
        const uint32_t remaining = bytes - consumed;
        // With a 50-byte frame and 20 bytes held, a 40-byte read copies 30, stores the frame and
        // leaves 10 bytes for the loop below.
        if (remaining < frameLen - p) {
            std::memcpy(m_partial.get() + p, data + consumed, remaining);
            p += remaining;
            return stored;
        }
        std::memcpy(m_partial.get() + p, data + consumed, frameLen - p);
        consumed += frameLen - p;
        stored |= PutFrame(m_partial.get(), frameLen);
        p = 0;
    }

    while (bytes - consumed >= COMM_MSG_HEAD_LEN) {
        const uint8_t* frame = data + consumed;
        const uint32_t frameLen = FrameLenFromHead(frame);
        if (frameLen > COMM_MAX_MSG_LEN) {
            LogTooLong(frameLen, frame, 0, bytes);
            m_usPartialMsgLen = 0;
            return stored;
        }
        // The incomplete frame stays unparsed and falls through to be kept as the partial tail.
        if (bytes - consumed < frameLen)
            break;
        stored |= PutFrame(frame, frameLen);
        consumed += frameLen;
    }
    // An incomplete frame, or fewer than a header's bytes, waits for the next read.
    m_usPartialMsgLen = bytes - consumed;
    std::memcpy(m_partial.get(), data + consumed, m_usPartialMsgLen);
    return stored;
}
