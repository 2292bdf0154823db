#include "net/MsgHead.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        // The first byte has no leading space; buf holds " XX" plus the terminator.
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", p[i]);
        s += buf;
    }
    return s;
}

// 192.168.1.20 port 10001 (0x2711) stands for "a0 a1 a2 a3" and "p0 p1" of the message tables.
const uint32_t kIp = inet_addr("192.168.1.20");
const uint16_t kPort = 10001;

TEST(MsgHeadTest, ControlMessagesMatchTheTablesByteForByte) {
    uint8_t buf[32];
    WriteHelloMsg(buf, kIp, kPort);
    EXPECT_EQ(Hex(buf, COMM_HELLO_MSG_LEN), "00 00 C0 A8 01 14 11 27 05 00 48 45 4C 4C 4F 00");
    WriteHelloAckMsg(buf, COMM_OK);
    EXPECT_EQ(Hex(buf, COMM_HELLO_ACK_MSG_LEN), "01 00 FF FF FF FF FF FF 02 00 00 00");
    WriteGetMirrorIdMsg(buf);
    EXPECT_EQ(Hex(buf, COMM_GET_MIRROR_ID_MSG_LEN), "02 00 FF FF FF FF FF FF 00 00");
    WriteGetMirrorIdAckMsg(buf, kIp, kPort);
    EXPECT_EQ(Hex(buf, COMM_GET_MIRROR_ID_ACK_MSG_LEN), "03 00 FF FF FF FF FF FF 06 00 C0 A8 01 14 11 27");
    WriteDataHead(buf, 20480);
    // 20480 is 0x5000, so the length field is written low byte first as 00 50.
    EXPECT_EQ(Hex(buf, MsgHead::kSize), "04 00 FF FF FF FF FF FF 00 50");
}

TEST(MsgHeadTest, ReadersTakeFieldsFromTheirOffsets) {
    const uint8_t raw[] = {0x03, 0x00, 0x0A, 0x00, 0x00, 0x07, 0x34, 0x12, 0x06, 0x00,
                           0x7F, 0x00, 0x05, 0x02, 0xFE, 0xFF};
    // Only the first 10 bytes form the head; the last 6 are the body that ReadMirrorId reads.
    MsgHead head = MsgHead::Read(raw);
    EXPECT_EQ(head.usMsgType, 3);
    EXPECT_EQ(head.ulIPAddress, inet_addr("10.0.0.7"));
    EXPECT_EQ(head.usPort, 0x1234);
    EXPECT_EQ(head.usMsgLen, 6);

    uint32_t ip = 0;
    uint16_t port = 0;
    ReadMirrorId(raw, &ip, &port);
    EXPECT_EQ(ip, inet_addr("127.0.5.2"));
    EXPECT_EQ(port, 0xFFFE);

    const uint8_t ack[] = {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x67, 0x00};
    // The result field is little-endian at offset 10: 0x67 0x00 gives 103.
    EXPECT_EQ(ReadHelloAckResult(ack), 103);

    uint8_t out[MsgHead::kSize];
    head.Write(out);
    // Writing the head back must reproduce the first 10 input bytes exactly.
    EXPECT_EQ(std::vector<uint8_t>(out, out + sizeof out), std::vector<uint8_t>(raw, raw + sizeof out));
}

}  // namespace
