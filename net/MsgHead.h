#pragma once
// The 10-byte header in front of every message between this endpoint and its peers, and the four
// UDP control messages of the connection handshake. Little-endian throughout, except addresses,
// which travel in network byte order exactly as they are held in memory.
#include <cstddef>
#include <cstdint>

#include "net/OrvNet.h"

enum : uint16_t {
    COMM_MSG_HELLO = 0,
    COMM_MSG_HELLO_ACK = 1,
    COMM_MSG_GET_MIRROR_ID = 2,
    COMM_MSG_GET_MIRROR_ID_ACK = 3,
    COMM_MSG_DATA = 4,
};

// Address fields of a message that carries no address.
constexpr uint32_t COMM_NO_IP = 0xFFFFFFFF;
constexpr uint16_t COMM_NO_PORT = 0xFFFF;

// Whole lengths of the control messages as they are sent.
constexpr size_t COMM_HELLO_MSG_LEN = 16;
constexpr size_t COMM_HELLO_ACK_MSG_LEN = 12;
constexpr size_t COMM_GET_MIRROR_ID_MSG_LEN = 10;
constexpr size_t COMM_GET_MIRROR_ID_ACK_MSG_LEN = 16;

// An address in network byte order: its bytes in memory are the octets in dotted order.
void PutNetIp(uint8_t* p, uint32_t ip);
uint32_t GetNetIp(const uint8_t* p);

struct MsgHead {
    uint16_t usMsgType = COMM_MSG_DATA;
    uint32_t ulIPAddress = COMM_NO_IP;  // network byte order
    uint16_t usPort = COMM_NO_PORT;
    uint16_t usMsgLen = 0;              // body bytes after the header

    static constexpr size_t kSize = 10;

    void Write(uint8_t* out) const;  // kSize bytes
    static MsgHead Read(const uint8_t* in);
};
static_assert(sizeof(MsgHead::usMsgType) + sizeof(MsgHead::ulIPAddress) + sizeof(MsgHead::usPort) +
                      sizeof(MsgHead::usMsgLen) ==
                  MsgHead::kSize,
              "header fields must fill the header exactly");
static_assert(MsgHead::kSize == COMM_MSG_HEAD_LEN, "header length of the interface");

// HELLO: announces the sender's NetId (its address and listening port as the receiver sees them).
void WriteHelloMsg(uint8_t* out, uint32_t netIp, uint16_t netPort);
// HELLO ACK: the receiver's verdict on a HELLO.
void WriteHelloAckMsg(uint8_t* out, uint16_t result);
uint16_t ReadHelloAckResult(const uint8_t* msg);
// GET MIRROR ID and its acknowledgement, which tells the requester how it is seen.
void WriteGetMirrorIdMsg(uint8_t* out);
void WriteGetMirrorIdAckMsg(uint8_t* out, uint32_t ip, uint16_t port);
void ReadMirrorId(const uint8_t* msg, uint32_t* ip, uint16_t* port);
// The header of a DATA message carrying bodyLen bytes.
void WriteDataHead(uint8_t* out, uint16_t bodyLen);

// Text of the HELLO body, and the body bytes sent with it (the text and its terminating zero).
constexpr char COMM_HELLO_TEXT[] = "HELLO";
constexpr uint16_t COMM_HELLO_BODY_LEN = 5;
static_assert(MsgHead::kSize + sizeof(COMM_HELLO_TEXT) == COMM_HELLO_MSG_LEN, "HELLO layout");
static_assert(MsgHead::kSize + sizeof(uint16_t) == COMM_HELLO_ACK_MSG_LEN, "HELLO ACK layout");
static_assert(MsgHead::kSize == COMM_GET_MIRROR_ID_MSG_LEN, "GET MIRROR ID layout");
static_assert(MsgHead::kSize + sizeof(uint32_t) + sizeof(uint16_t) == COMM_GET_MIRROR_ID_ACK_MSG_LEN,
              "GET MIRROR ID ACK layout");
