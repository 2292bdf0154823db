#pragma once
// Plain function interface of the controller messaging library.
// A peer is named by its IPv4 address text and its listening port; every call reports a result code.
#include <cstdint>

enum : uint16_t {
    COMM_OK = 0,
    COMM_ERR_IP = 1,
    COMM_ERR_LOG = 2,
    COMM_ERR_CREATE = 3,
    COMM_ERR_INITED = 4,
    COMM_ERR_NO_MODULE = 5,
    COMM_ERR_RELEASING = 6,
    COMM_ERR_START = 7,
    COMM_ERR_LEN = 8,
    COMM_ERR_TRUNCATED = 9,
    COMM_ERR_SELF = 10,
    COMM_ERR_NO_ELEM = 11,
    COMM_ERR_LIMIT = 12,
    COMM_ERR_CONN_RESET = 101,
    COMM_ERR_SEND = 102,
    COMM_ERR_CONNECT = 103,
    COMM_ERR_NO_IDLE = 104,
    COMM_ERR_TIMEOUT = 703,
    COMM_ERR_WAIT = 704,
};

// Longest body of one message, and the message header in front of it.
constexpr uint16_t COMM_MAX_BODY_LEN = 20480;
constexpr uint16_t COMM_MSG_HEAD_LEN = 10;
constexpr uint16_t COMM_MAX_MSG_LEN = COMM_MAX_BODY_LEN + COMM_MSG_HEAD_LEN;

uint16_t TCPInit(const char* selfIp, uint16_t listenPort, const char* logName, uint32_t maxConn, uint32_t maxThread);
void TCPExit();
// Shutdown has begun: a connection set-up that waits for its turn or for a handshake answer gives
// up at once, and so does every later one (TCPSend answers 103); everything else works on until
// TCPExit. Not concurrently with TCPInit or TCPExit.
void TCPBeginExit();
uint16_t TCPSend(const char* ip, uint16_t port, uint16_t len, const void* body);
// *port is read, never written; *len is the capacity of buf on entry and the body length on return.
// timeoutMs -1 waits without end.
uint16_t TCPRecv(const char* ip, uint16_t* port, uint16_t* len, void* buf, int32_t timeoutMs);
bool GetConnectState(const char* ip, uint16_t port);
uint16_t UDPSend(const char* ip, uint16_t port, uint16_t len, const void* body);
uint16_t CheckSendMsgParam(const char* ip, uint16_t port, uint16_t len);
