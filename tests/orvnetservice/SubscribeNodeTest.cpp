/*
 * Checks the subscription nodes in three ways: the key each kind builds from its parameters, the
 * one request frame each kind sends, and the data state that only OnUpdate sets. The Kinds table
 * pairs a factory for each node kind with its expected key and request bytes, and the loops run
 * the same checks over every kind.
 */
#include "orvnetservice/SubscribeNode.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <vector>

#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/Frames.h"

namespace {

const MachineAddress kAddress{"127.0.11.1", 7001};

// Holds a factory for one node kind together with the key and request bytes that kind is expected
// to produce.
struct Kind {
    std::function<std::unique_ptr<SubscribeNode>()> make;
    const char* key;
    frames::Bytes request;
};

// The static local is built on the first call and reused after that.
const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {[] { return std::make_unique<DecoderGetDataNode>(-1); }, "DecoderGetDataNode:-1", frames::Request(39, 20, {-1})},
        {[] { return std::make_unique<DecoderMstGetDataNode>(INT32_MIN); }, "DecoderMstGetDataNode:-2147483648",
         frames::Request(40, 20, {INT32_MIN})},
        {[] { return std::make_unique<FprogGetProgByIdxNode>(7); }, "FprogGetProgByIdxNode:7",
         frames::Request(36, 20, {7})},
        {[] { return std::make_unique<LadGetRegLockNode>(0); }, "LadGetRegLockNode:0", frames::Request(30, 20, {0})},
        {[] { return std::make_unique<LadGetStatusNode>(1, 0, 8); }, "LadGetStatusNode:1:0:8",
         frames::Request(29, 28, {1, 0, 8})},
        {[] { return std::make_unique<ToolGetPotAttriNode>(2, 30); }, "ToolGetPotAttriNode:2:30",
         frames::Request(24, 24, {2, 30})},
        {[] { return std::make_unique<ToolGetPotDataBaseNode>(); }, "ToolGetPotDataBaseNode", frames::Request(21, 16)},
        {[] { return std::make_unique<ToolMagGetToolNoNode>(1, 12); }, "ToolMagGetToolNoNode:1:12",
         frames::Request(23, 24, {1, 12})},
        {[] { return std::make_unique<ToolGetToolParaNode>(5, -3); }, "ToolGetToolParaNode:5:-3",
         frames::Request(26, 24, {5, -3})},
        {[] { return std::make_unique<VerifyGetDataNode>(INT32_MAX); }, "VerifyGetDataNode:2147483647",
         frames::Request(35, 20, {INT32_MAX})},
    };
    return kinds;
}

class SubscribeNodeTest : public ::testing::Test {
protected:
    void SetUp() override { fakenet::Reset(); }
};

// Keys join the class name and each parameter in signed decimal with colons, so INT32_MIN prints
// as -2147483648.
TEST_F(SubscribeNodeTest, KeyIsClassNameAndDecimalParameters) {
    for (const Kind& kind : Kinds())
        EXPECT_EQ(kind.make()->GetKey(), kind.key);
}

// Each Request sends exactly one frame, and only to the given address.
TEST_F(SubscribeNodeTest, RequestIsHeaderThenParametersSentOnce) {
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.key);
        fakenet::ClearSent();
        kind.make()->Request(kAddress);
        const auto sent = fakenet::Sent(kAddress.ip, kAddress.port);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].bytes, kind.request);
    }
}

TEST_F(SubscribeNodeTest, LadderStatusAndPotDataBaseRequestBytes) {
    LadGetStatusNode(1, 0, 8).Request(kAddress);
    ToolGetPotDataBaseNode().Request(kAddress);
    const auto sent = fakenet::Sent();
    ASSERT_EQ(sent.size(), 2u);
    // Bytes 2–3 hold the code (29), bytes 4–5 the total length (28), and from byte 16 each
    // parameter follows as a little-endian int32.
    const std::vector<uint8_t> ladder = {1, 0, 29, 0, 28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         1, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0};
    // With no parameters the frame is just the 16-byte header, with length field 16.
    const std::vector<uint8_t> potDataBase = {1, 0, 21, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(sent[0].bytes, ladder);
    EXPECT_EQ(sent[1].bytes, potDataBase);
}

// A setter does not mark data as present. GetData returns 1002 and leaves out as it was until
// OnUpdate copies the data in from another node, and after that it returns 0.
TEST_F(SubscribeNodeTest, NoDataUntilOnUpdateLeavesOutUntouched) {
    LadGetStatusNode stored(1, 0, 8);
    stored.SetStatus(42);  // a setter alone does not give the node data
    LadGetStatusNode out(1, 0, 8);
    out.SetStatus(-5);
    EXPECT_EQ(stored.GetData(&out), 1002);
    EXPECT_EQ(out.GetStatus(), -5);

    LadGetStatusNode fresh(1, 0, 8);
    fresh.SetStatus(77);
    stored.OnUpdate(&fresh);
    EXPECT_EQ(stored.GetData(&out), 0);
    EXPECT_EQ(out.GetStatus(), 77);
}

// The 1400-byte data part, the 20-byte and 16-byte parts, the int16 value and the int32 row all
// have to survive both OnUpdate and the copy constructor unchanged.
TEST_F(SubscribeNodeTest, DecoderMstPartsTravelWhole) {
    std::vector<uint8_t> data(1400), m(20), s(16);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = static_cast<uint8_t>(0x40 + i);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<uint8_t>(0x80 + i);
    DecoderMstGetDataNode fresh(3);
    fresh.SetValue(data.data(), m.data(), s.data(), -2, 123456);
    DecoderMstGetDataNode stored(3);
    stored.OnUpdate(&fresh);

    const DecoderMstGetDataNode copy(stored);
    EXPECT_EQ(copy.GetKey(), "DecoderMstGetDataNode:3");
    DecoderMstGetDataNode out(3);
    ASSERT_EQ(copy.GetData(&out), 0);
    std::vector<uint8_t> gotData(1400), gotM(20), gotS(16);
    int16_t t = 0;
    int32_t row = 0;
    out.GetValue(gotData.data(), gotM.data(), gotS.data(), &t, &row);
    EXPECT_EQ(gotData, data);
    EXPECT_EQ(gotM, m);
    EXPECT_EQ(gotS, s);
    EXPECT_EQ(t, -2);
    EXPECT_EQ(row, 123456);
}

// A copy of a node without data still reports 1002 and keeps its key.
TEST_F(SubscribeNodeTest, CopyKeepsNoDataState) {
    DecoderGetDataNode node(4);
    const DecoderGetDataNode copy(node);
    DecoderGetDataNode out(4);
    EXPECT_EQ(copy.GetData(&out), 1002);
    EXPECT_EQ(copy.GetKey(), "DecoderGetDataNode:4");
}

}  // namespace
