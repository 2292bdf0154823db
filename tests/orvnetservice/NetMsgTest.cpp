/*
 * Checks the request frames that NetMsg builds against the fixed lengths and byte layouts from the
 * frames helpers, using the fake network to capture what each Send puts on the wire. Each test
 * starts from an empty fake network, so LastSent sees only that test's frames. The final count in
 * the first test shows that each Send emits exactly one frame. The other tests cover where
 * parameters go, the keep-alive frame, refusal of stores that cross the frame end, and reading a
 * header from a received buffer.
 */
#include "orvnetservice/NetMsg.h"

#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/Frames.h"

#include <gtest/gtest.h>

namespace {

const MachineAddress kAddr{"127.0.9.1", 6001};

class NetMsgTest : public ::testing::Test {
protected:
    // Clears sent frames and logs, so counts and HasLog see only this test's traffic.
    void SetUp() override { fakenet::Reset(); }

    // Gives an empty buffer when nothing was sent to kAddr, so a missing frame fails the
    // comparison instead of indexing an empty vector.
    frames::Bytes LastSent() {
        auto sent = fakenet::Sent(kAddr.ip, kAddr.port);
        return sent.empty() ? frames::Bytes{} : sent.back().bytes;
    }
};

struct CodeLength {
    uint16_t cmd;
    uint16_t len;
};

// Every request the system sends, with its fixed total length.
const CodeLength kRequests[] = {
    {2, 28},      {6, 28},      {13, 16},     {16, 24},     {21, 16},     {23, 24},     {24, 24},
    {27, 24},     {29, 28},     {30, 20},     {31, 16},     {32, 20},     {33, 20},     {34, 16},
    {35, 20},     {36, 20},     {39, 20},     {40, 20},     {52, 16},     {54, 24},     {1001, 28},
    {1002, 28},   {1003, 28},   {1004, 36},   {1005, 32},   {1006, 32},   {1007, 32},   {1008, 272},
    {1009, 16},   {1011, 92},   {1013, 16},   {1016, 40},   {1018, 16},   {1019, 16},   {1020, 28},
    {1021, 28},   {1022, 28},   {1024, 16},   {1025, 32},   {1027, 276},  {1028, 280},  {1029, 20},
    {1030, 20},   {1036, 276},  {1037, 276},  {1038, 148},  {1040, 330},  {1043, 16},   {1044, 16},
    {1045, 20},   {1049, 8216}, {1054, 1440}, {1059, 36},   {1060, 32},   {1061, 24},   {1062, 40},
    {1065, 20},   {1066, 20},
};

TEST_F(NetMsgTest, EveryRequestIsZeroFilledToItsFixedLength) {
    for (const CodeLength& c : kRequests) {
        SCOPED_TRACE(c.cmd);
        // The length table and the built frame must agree: a code whose NetRequestLength differs
        // fails here, before the bytes are compared.
        EXPECT_EQ(c.len, NetRequestLength(c.cmd));
        NetRequest(c.cmd).Send(kAddr);
        EXPECT_EQ(frames::Request(c.cmd, c.len), LastSent());
    }
    // One frame per request: a Send that emitted no frame, or two, would change this count.
    EXPECT_EQ(std::size(kRequests), fakenet::Sent().size());
}

TEST_F(NetMsgTest, CodesNeverSentHaveNoRequestLength) {
    // Gaps between listed codes and both ends of the 16-bit range, such as 1026 between 1025 and
    // 1027, all report length 0.
    for (uint16_t cmd : {0, 1, 7, 14, 15, 22, 26, 55, 1000, 1026, 1039, 1058, 1067, 65535}) {
        SCOPED_TRACE(cmd);
        EXPECT_EQ(0, NetRequestLength(cmd));
    }
}

TEST_F(NetMsgTest, ParametersFollowTheHeaderLittleEndian) {
    SendRequest(kAddr, NET_CMD_REG_SET_VAL, {2, 10, 0x1234});
    // The three parameters sit at offsets 16, 20 and 24 as four-byte little-endian values, so
    // 0x1234 appears as 0x34, 0x12 and the frame ends at byte 28.
    const frames::Bytes expected = {0x01, 0x00, 0xE9, 0x03, 0x1C, 0x00, 0, 0, 0,    0, 0, 0, 0, 0,
                                    0,    0,    0x02, 0,    0,    0,    10, 0, 0, 0, 0x34, 0x12, 0, 0};
    EXPECT_EQ(expected, LastSent());

    // Each Put returns the request, so stores chain; -1 is stored as a signed 32-bit value.
    NetRequest(NET_CMD_AXIS_CONST).PutI32(16, 57).PutI32(20, -1).Send(kAddr);
    EXPECT_EQ(frames::Request(NET_CMD_AXIS_CONST, 24, {57, -1}), LastSent());
}

TEST_F(NetMsgTest, KeepAliveIsSixteenBytesOfTypeFour) {
    SendKeepAlive(kAddr);
    EXPECT_EQ(frames::KeepAlive(), LastSent());
    EXPECT_EQ((frames::Bytes{4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), LastSent());
}

TEST_F(NetMsgTest, FieldsAndTextsStayInsideTheFrame) {
    NetRequest r(NET_CMD_PROG_STOP);  // 20 bytes
    // PutText cuts abcdef to its 4-byte field without complaint. The double at 16 (8 bytes), the
    // int at 17 (ending at 21) and the byte at 20 all reach past byte 20, so they are refused and
    // leave the frame as it was.
    r.PutText(16, 4, "abcdef").PutDouble(16, 1.0).PutI32(17, 1).PutBytes(20, "x", 1);
    EXPECT_EQ(3u, fakenet::Logs().size());  // each refused store is an assertion line
    EXPECT_TRUE(fakenet::HasLog("assert failed!"));
    r.Send(kAddr);
    frames::Bytes expected = frames::Request(NET_CMD_PROG_STOP, 20);
    for (int i = 0; i < 4; ++i)
        expected[16 + i] = static_cast<uint8_t>('a' + i);
    EXPECT_EQ(expected, LastSent());

    // A text shorter than its field leaves the rest of the field zero, so only bytes 16 and 17
    // hold letters.
    NetRequest(NET_CMD_PROG_STOP).PutText(16, 4, "ab").Send(kAddr);
    expected[18] = expected[19] = 0;
    EXPECT_EQ(expected, LastSent());
}

TEST_F(NetMsgTest, HeaderIsReadOnlyFromSixteenArrivedBytes) {
    const frames::Frame f = frames::Frame(NET_CMD_NC_INFO, 40, 3);
    SNetMsgHead head;
    // Read takes the type, command and length from the first 16 bytes.
    ASSERT_TRUE(SNetMsgHead::Read(f.data(), f.size(), &head));
    EXPECT_EQ(3, head.type);
    EXPECT_EQ(NET_CMD_NC_INFO, head.cmd);
    EXPECT_EQ(40, head.len);

    head.cmd = 7;
    // 15 bytes are too few, so Read fails and leaves the output untouched: cmd keeps the 7 set
    // above.
    EXPECT_FALSE(SNetMsgHead::Read(f.data(), 15, &head));
    EXPECT_EQ(7, head.cmd);
}

}  // namespace
