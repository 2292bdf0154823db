#pragma once
// One TCP connection of the library: its socket, the buffer the workers read into, the partial
// frame left at the end of the last read, and the receive queue of complete frames.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "net/IOManager.h"
#include "net/MsgQueue.h"
#include "net/OrvNet.h"
#include "platform/Clock.h"
#include "platform/Lock.h"

// One read takes up to five frames of the longest size.
constexpr uint32_t COMM_RECV_BUF_LEN = 5u * COMM_MAX_MSG_LEN;
// Key of a free element.
constexpr uint32_t COMM_FREE_IP = 0xFFFFFFFF;
constexpr uint16_t COMM_FREE_PORT = 0xFFFF;

// Octet i (0 = first in dotted order) of an address held in network byte order.
inline unsigned IpOctet(uint32_t ip, int i) {
    uint8_t bytes[4];
    std::memcpy(bytes, &ip, sizeof bytes);
    return bytes[i];
}

// Appends each byte as lower-case hexadecimal without leading zero, followed by a blank.
void BuffToHexStr(const void* buf, uint32_t count, std::string& text);

class CConnElem : public CIOKey {
public:
    static constexpr int kNoSocket = -1;

    // Buffers and queue are not zero-filled, so an element costs address space until used.
    // Throws std::bad_alloc when memory runs out.
    explicit CConnElem(const platform::SecondsClock& clock = platform::DefaultSecondsClock(),
                       uint32_t idleLimitS = 15);
    CConnElem(const CConnElem&) = delete;
    CConnElem& operator=(const CConnElem&) = delete;
    // Closes the socket.
    virtual ~CConnElem();

    // Takes a connection in and posts its first read.
    void Attach(uint32_t ip, uint16_t port, int socket);
    // Ends the connection: shut down (which unblocks a stuck send), closed, key freed, generation
    // advanced, queued frames discarded and a waiting reader woken.
    void Reset();
    // 0, 101 (connection reset by the peer) or 102. Sends on one element are serialised.
    uint16_t Send(uint32_t ip, uint16_t port, uint16_t len, const void* body);

    int GetSocket();
    bool IsConnected() const { return m_connected.load() != 0; }
    bool CheckElem(uint8_t check);
    void UpdateTime();
    bool IsDead();
    std::string GetDesInfo();

    // Cuts the bytes of one finished read, held in the receive buffer, into frames; the reader is
    // woken once, after the last of them.
    void ParseRecvData(uint32_t bytes);

    CMsgQueue* GetRecvQueue() { return m_queue.get(); }
    uint8_t* GetRecvBuffer() { return m_recvBuf.get(); }
    uint32_t GetPartialLen();

    // Completion key of the element's socket.
    CLock_CS* IoLock() override { return &m_stateLock; }
    bool IsCurrentRead(int socket, uint8_t check) override;
    // The reader has taken every queued frame.
    bool IsCaughtUp() override;

private:
    friend void OnIORead(void* key, uint32_t bytes, uint8_t check);

    void PostRead();
    // The reassembly of ParseRecvData, with the state lock held; true when a frame was stored.
    bool ParseFrames(uint32_t bytes);
    bool PutFrame(const uint8_t* frame, uint32_t len);
    // partialLen 0: the header lies in the read; otherwise the bytes held from earlier reads.
    void LogTooLong(uint32_t frameLen, const uint8_t* head, uint32_t partialLen, uint32_t bytes);

    std::unique_ptr<CMsgQueue> m_queue;
    uint8_t m_check = 0;  // generation, advanced by each reset
    int m_socket = kNoSocket;
    uint32_t m_ip = COMM_FREE_IP;
    uint16_t m_port = COMM_FREE_PORT;
    uint32_t m_usPartialMsgLen = 0;
    std::unique_ptr<uint8_t[]> m_partial;  // COMM_MAX_MSG_LEN bytes
    std::unique_ptr<uint8_t[]> m_recvBuf;  // COMM_RECV_BUF_LEN bytes
    // Guards key, socket, check byte and partial frame; key and socket change under the send lock too.
    CLock_CS m_stateLock;
    CLock_CS m_sendLock;
    CLock_CS m_timeLock;
    int64_t m_lastRecv = -1;
    std::atomic<uint8_t> m_connected{0};
    const platform::SecondsClock& m_clock;
    const uint32_t m_idleLimitS;
};
