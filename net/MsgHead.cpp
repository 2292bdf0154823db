/*
 * Writes and reads the 10-byte message header field by field at fixed offsets: type at 0, address
 * at 2, port at 6, body length at 8. The handshake builders each write a header and then put their
 * body straight after MsgHead::kSize. The readers take a whole received message and skip the
 * header to reach its body.
 */
#include "net/MsgHead.h"

#include <cstring>

#include "platform/Wire.h"

// Copies the four bytes as they lie in memory, with no byte swap, so an address already in network
// order stays that way; memcpy also allows p to be unaligned.
void PutNetIp(uint8_t* p, uint32_t ip) {
    std::memcpy(p, &ip, sizeof ip);
}

uint32_t GetNetIp(const uint8_t* p) {
    uint32_t ip;
    std::memcpy(&ip, p, sizeof ip);
    return ip;
}

void MsgHead::Write(uint8_t* out) const {
    wire::PutU16(out, usMsgType);
    PutNetIp(out + 2, ulIPAddress);
    wire::PutU16(out + 6, usPort);
    wire::PutU16(out + 8, usMsgLen);
}

MsgHead MsgHead::Read(const uint8_t* in) {
    MsgHead head;
    head.usMsgType = wire::GetU16(in);
    head.ulIPAddress = GetNetIp(in + 2);
    head.usPort = wire::GetU16(in + 6);
    head.usMsgLen = wire::GetU16(in + 8);
    return head;
}

void WriteHelloMsg(uint8_t* out, uint32_t netIp, uint16_t netPort) {
    MsgHead head{COMM_MSG_HELLO, netIp, netPort, COMM_HELLO_BODY_LEN};
    head.Write(out);
    // Copies sizeof COMM_HELLO_TEXT bytes, which is the text and its terminating zero, so out must
    // hold 10 + 6 = 16 bytes (COMM_HELLO_MSG_LEN).
    std::memcpy(out + MsgHead::kSize, COMM_HELLO_TEXT, sizeof COMM_HELLO_TEXT);
}

void WriteHelloAckMsg(uint8_t* out, uint16_t result) {
    MsgHead head{COMM_MSG_HELLO_ACK, COMM_NO_IP, COMM_NO_PORT, sizeof(uint16_t)};
    head.Write(out);
    wire::PutU16(out + MsgHead::kSize, result);
}

uint16_t ReadHelloAckResult(const uint8_t* msg) {
    return wire::GetU16(msg + MsgHead::kSize);
}

void WriteGetMirrorIdMsg(uint8_t* out) {
    MsgHead head{COMM_MSG_GET_MIRROR_ID, COMM_NO_IP, COMM_NO_PORT, 0};
    head.Write(out);
}

void WriteGetMirrorIdAckMsg(uint8_t* out, uint32_t ip, uint16_t port) {
    MsgHead head{COMM_MSG_GET_MIRROR_ID_ACK, COMM_NO_IP, COMM_NO_PORT, sizeof(uint32_t) + sizeof(uint16_t)};
    head.Write(out);
    // Body layout: the address at offset 10 and the port at 14, 16 bytes in all.
    PutNetIp(out + MsgHead::kSize, ip);
    wire::PutU16(out + MsgHead::kSize + 4, port);
}

void ReadMirrorId(const uint8_t* msg, uint32_t* ip, uint16_t* port) {
    *ip = GetNetIp(msg + MsgHead::kSize);
    *port = wire::GetU16(msg + MsgHead::kSize + 4);
}

void WriteDataHead(uint8_t* out, uint16_t bodyLen) {
    MsgHead head{COMM_MSG_DATA, COMM_NO_IP, COMM_NO_PORT, bodyLen};
    head.Write(out);
}
