/*
 * Tests OtherDataList, which keeps one subscribed node per key, stores the controller's answers
 * into it, sends a request round for the stored nodes and queues verification records. A table of
 * Cases describes each subscribed kind: how a client adds it, how to read it back as bytes, two
 * answers that must be stored and, for some kinds, one that must be dropped. GetPublishing returns
 * 1005 for a key that is not stored, 1002 for a stored key with no answer yet, and 0 once a value
 * is there. The fake network records every frame that RequestNodes sends.
 */
#include "orvnetservice/OtherDataList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/SubscribeAnswers.h"

namespace {

using Bytes = std::vector<uint8_t>;

const MachineAddress kAddress{"127.0.11.2", 7002};

void Publish(OtherDataList& list, const Bytes& frame) {
    list.Publish(reinterpret_cast<const char*>(frame.data()), static_cast<uint16_t>(frame.size()));
}

// Byte i is first + i, wrapping past 255: Filled(4, 254) gives 254, 255, 0, 1.
Bytes Filled(size_t n, uint8_t first) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(first + i);
    return b;
}

Bytes I32Bytes(int32_t v) {
    Bytes b(4);
    // Copies the value in native byte order, the same way the tests read a sequence number back
    // out.
    std::memcpy(b.data(), &v, 4);
    return b;
}

// A subscribed kind: how a client adds it and reads it, and answers as the controller sends them.
struct Case {
    const char* name;
    // The lambdas add a local node that goes out of scope right after Add, so later reads only
    // succeed if the list keeps its own copy.
    std::function<void(OtherDataList&)> add;
    // Reads the item as a client does: the map's result and, on 0, the value's bytes.
    std::function<int32_t(const OtherDataList&, Bytes*)> read;
    Bytes answerA, answerB;  // stored answers
    // The bytes read must return after answerA and after answerB are published.
    Bytes valueA, valueB;
    Bytes rejected;  // an answer that must not be stored; empty when every answer is stored
};

template <class Node>
std::function<int32_t(const OtherDataList&, Bytes*)> Reader(std::function<Node()> make,
                                                            std::function<Bytes(const Node&)> value) {
    // Each call builds a fresh node with make, so a read never sees data left over from an earlier
    // read. out is only written when the result is 0.
    return [make, value](const OtherDataList& list, Bytes* out) {
        Node node = make();
        const int32_t result = list.GetPublishing(&node);
        if (result == 0)
            *out = value(node);
        return result;
    };
}

// Len must match the node's single block, which is 1400, 256 or 20 bytes in the cases below.
template <class Node, size_t Len>
Bytes BlockOf(const Node& node) {
    Bytes b(Len);
    node.GetValue(b.data());
    return b;
}

// Flattens the value into m, s, t as two bytes low first, row in native order, then data: 20 + 16
// + 2 + 4 + 1400 = 1442 bytes. Two values compare equal only if every field does.
Bytes MstBytes(const frames::DecoderMstValue& v) {
    Bytes b = v.m;
    b.insert(b.end(), v.s.begin(), v.s.end());
    b.push_back(static_cast<uint8_t>(v.t));
    b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v.t) >> 8));
    const Bytes row = I32Bytes(v.row);
    b.insert(b.end(), row.begin(), row.end());
    b.insert(b.end(), v.data.begin(), v.data.end());
    return b;
}

Bytes MstOf(const DecoderMstGetDataNode& node) {
    // The fields are zeroed before GetValue fills them, so any field it leaves untouched shows up
    // as zeros.
    frames::DecoderMstValue v{Bytes(20), Bytes(16), 0, 0, Bytes(1400)};
    node.GetValue(v.data.data(), v.m.data(), v.s.data(), &v.t, &v.row);
    return MstBytes(v);
}

std::vector<Case> Cases() {
    // mstA's row 70000 does not fit in 16 bits, and mstB's t and row are negative, so a narrowed
    // or sign-mixed field would show as a byte mismatch.
    const frames::DecoderMstValue mstA{Filled(20, 1), Filled(16, 50), 7, 70000, Filled(1400, 9)};
    const frames::DecoderMstValue mstB{Filled(20, 2), Filled(16, 60), -8, -1, Filled(1400, 200)};
    // In most cases the rejected answer carries an extra non-zero last argument. For
    // ToolGetPotDataBase it is the value -1 instead, while 0 (answerB) is stored.
    return {
        {"DecoderGetData", [](OtherDataList& l) { DecoderGetDataNode n(-1); l.Add(&n); },
         Reader<DecoderGetDataNode>([] { return DecoderGetDataNode(-1); }, BlockOf<DecoderGetDataNode, 1400>),
         frames::DecoderAnswer(-1, Filled(1400, 3)), frames::DecoderAnswer(-1, Filled(1400, 4)), Filled(1400, 3),
         Filled(1400, 4), {}},
        {"DecoderMstGetData", [](OtherDataList& l) { DecoderMstGetDataNode n(2); l.Add(&n); },
         Reader<DecoderMstGetDataNode>([] { return DecoderMstGetDataNode(2); }, MstOf),
         frames::DecoderMstAnswer(2, mstA), frames::DecoderMstAnswer(2, mstB), MstBytes(mstA), MstBytes(mstB), {}},
        {"FprogGetProgByIdx", [](OtherDataList& l) { FprogGetProgByIdxNode n(5); l.Add(&n); },
         Reader<FprogGetProgByIdxNode>([] { return FprogGetProgByIdxNode(5); }, BlockOf<FprogGetProgByIdxNode, 256>),
         frames::ProgByIdxAnswer(5, Filled(256, 10)), frames::ProgByIdxAnswer(5, Filled(256, 11)), Filled(256, 10),
         Filled(256, 11), frames::ProgByIdxAnswer(5, Filled(256, 12), 1)},
        {"LadGetRegLock", [](OtherDataList& l) { LadGetRegLockNode n(9); l.Add(&n); },
         Reader<LadGetRegLockNode>([] { return LadGetRegLockNode(9); }, BlockOf<LadGetRegLockNode, 20>),
         frames::LadRegLockAnswer(9, Filled(20, 20)), frames::LadRegLockAnswer(9, Filled(20, 21)), Filled(20, 20),
         Filled(20, 21), frames::LadRegLockAnswer(9, Filled(20, 22), -1)},
        {"LadGetStatus", [](OtherDataList& l) { LadGetStatusNode n(1, 0, 8); l.Add(&n); },
         Reader<LadGetStatusNode>([] { return LadGetStatusNode(1, 0, 8); },
                                  [](const LadGetStatusNode& n) { return I32Bytes(n.GetStatus()); }),
         frames::LadStatusAnswer(1, 0, 8, 31), frames::LadStatusAnswer(1, 0, 8, 32), I32Bytes(31), I32Bytes(32),
         frames::LadStatusAnswer(1, 0, 8, 33, 1)},
        {"ToolGetPotAttri", [](OtherDataList& l) { ToolGetPotAttriNode n(1, 2); l.Add(&n); },
         Reader<ToolGetPotAttriNode>([] { return ToolGetPotAttriNode(1, 2); },
                                     [](const ToolGetPotAttriNode& n) { return I32Bytes(n.Attri()); }),
         frames::PotAttriAnswer(1, 2, 41), frames::PotAttriAnswer(1, 2, 42), I32Bytes(41), I32Bytes(42),
         frames::PotAttriAnswer(1, 2, 43, 2)},
        {"ToolGetPotDataBase", [](OtherDataList& l) { ToolGetPotDataBaseNode n; l.Add(&n); },
         Reader<ToolGetPotDataBaseNode>([] { return ToolGetPotDataBaseNode(); },
                                        [](const ToolGetPotDataBaseNode& n) { return I32Bytes(n.PotDataBase()); }),
         frames::PotDataBaseAnswer(51), frames::PotDataBaseAnswer(0), I32Bytes(51), I32Bytes(0),
         frames::PotDataBaseAnswer(-1)},
        {"ToolMagGetToolNo", [](OtherDataList& l) { ToolMagGetToolNoNode n(1, 12); l.Add(&n); },
         Reader<ToolMagGetToolNoNode>([] { return ToolMagGetToolNoNode(1, 12); },
                                      [](const ToolMagGetToolNoNode& n) { return I32Bytes(n.ToolNo()); }),
         frames::MagToolNoAnswer(1, 12, 61), frames::MagToolNoAnswer(1, 12, 62), I32Bytes(61), I32Bytes(62),
         frames::MagToolNoAnswer(1, 12, 63, 1)},
    };
}

class OtherDataListTest : public ::testing::Test {
protected:
    void SetUp() override { fakenet::Reset(); }

    // Each Cases iteration builds its own list, so this fixture member only serves the
    // single-scenario tests.
    OtherDataList list{kAddress};
};

TEST_F(OtherDataListTest, EachKindStoresItsAnswersAndDropsRejectedOrShortOnes) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // A fresh list for each kind keeps one kind's entries out of the next kind's checks.
        OtherDataList l(kAddress);
        Bytes value;
        // Before Add the key is unknown (1005). After Add it is stored but has no answer yet
        // (1002).
        EXPECT_EQ(c.read(l, &value), 1005);
        c.add(l);
        EXPECT_EQ(c.read(l, &value), 1002);

        Publish(l, c.answerA);
        ASSERT_EQ(c.read(l, &value), 0);
        EXPECT_EQ(value, c.valueA);

        if (!c.rejected.empty()) {
            Publish(l, c.rejected);
            ASSERT_EQ(c.read(l, &value), 0);
            EXPECT_EQ(value, c.valueA);
        }
        // answerB minus its last byte must leave valueA in place, so a short frame is dropped
        // whole rather than partly applied.
        const Bytes shortB(c.answerB.begin(), c.answerB.end() - 1);
        Publish(l, shortB);
        ASSERT_EQ(c.read(l, &value), 0);
        EXPECT_EQ(value, c.valueA);

        Publish(l, c.answerB);
        ASSERT_EQ(c.read(l, &value), 0);
        EXPECT_EQ(value, c.valueB);
    }
}

TEST_F(OtherDataListTest, FlaggedDecoderMstAnswerIsStoredWithoutMST) {
    DecoderMstGetDataNode node(1);
    list.Add(&node);
    const frames::DecoderMstValue sent{Filled(20, 1), Filled(16, 50), 7, 4242, Filled(1400, 9)};
    // The trailing 3 still gets the answer stored, but m, s and t come back as all 0xFF while row
    // and data keep the sent values.
    Publish(list, frames::DecoderMstAnswer(1, sent, 3));

    ASSERT_EQ(list.GetPublishing(&node), 0);
    Bytes data(1400), m(20), s(16);
    int16_t t = 0;
    int32_t row = 0;
    node.GetValue(data.data(), m.data(), s.data(), &t, &row);
    EXPECT_EQ(m, Bytes(20, 0xFF));
    EXPECT_EQ(s, Bytes(16, 0xFF));
    EXPECT_EQ(static_cast<uint16_t>(t), 0xFFFF);
    EXPECT_EQ(row, 4242);
    EXPECT_EQ(data, sent.data);
}

TEST_F(OtherDataListTest, DecoderAnswerIsStoredWhateverFollowsItsBlock) {
    DecoderGetDataNode node(3);
    list.Add(&node);
    Bytes answer = frames::DecoderAnswer(3, Filled(1400, 5));
    // Four extra bytes after the 1400-byte block are ignored for this kind.
    answer.insert(answer.end(), {1, 0, 0, 0});
    Publish(list, answer);
    ASSERT_EQ(list.GetPublishing(&node), 0);
    Bytes data(1400);
    node.GetValue(data.data());
    EXPECT_EQ(data, Filled(1400, 5));
}

TEST_F(OtherDataListTest, OneNodePerKeyForAllClientsAndOneCancelEndsIt) {
    ToolGetPotAttriNode first(1, 2);
    list.Add(&first);
    Publish(list, frames::PotAttriAnswer(1, 2, 41));

    ToolGetPotAttriNode second(1, 2);
    // The differing attribute shows whether the second Add replaced the stored node. The read of
    // 41 below shows it did not.
    second.SetAttri(99);
    list.Add(&second);  // leaves the stored node and its data alone
    ToolGetPotAttriNode read(1, 2);
    ASSERT_EQ(list.GetPublishing(&read), 0);
    EXPECT_EQ(read.Attri(), 41);

    list.SetConnect(true);
    // Only one request goes out, since both Adds share the key (1, 2).
    list.RequestNodes();
    EXPECT_EQ(fakenet::Sent().size(), 1u);

    ToolGetPotAttriNode other(1, 3);
    list.Cancel(&other);  // not stored: nothing happens
    ASSERT_EQ(list.GetPublishing(&read), 0);

    // A single Cancel removes the key for every client, including the one that added second.
    list.Cancel(&first);
    EXPECT_EQ(list.GetPublishing(&read), 1005);
    EXPECT_EQ(list.GetPublishing(&second), 1005);
    // After the cancel, answers for the key are no longer stored.
    Publish(list, frames::PotAttriAnswer(1, 2, 43));
    EXPECT_EQ(list.GetPublishing(&read), 1005);
}

TEST_F(OtherDataListTest, RoundRequestsInByteWiseKeyOrderOnlyWhileConnected) {
    LadGetStatusNode ladder(1, 0, 8);
    DecoderGetDataNode two(2), ten(10);
    list.Add(&ladder);
    list.Add(&two);
    list.Add(&ten);

    // While not connected, a round sends nothing.
    list.RequestNodes();
    EXPECT_TRUE(fakenet::Sent().empty());

    list.SetConnect(true);
    list.RequestNodes();
    // Only frames sent to this list's address are counted.
    const auto sent = fakenet::Sent(kAddress.ip, kAddress.port);
    ASSERT_EQ(sent.size(), 3u);
    // Decoder 10 is requested before decoder 2, which is byte-wise key order. The byte at offset
    // 16 carries the decoder key, and the ladder status request (code 29) comes last.
    EXPECT_EQ(sent[0].Code(), 39);
    EXPECT_EQ(sent[0].bytes[16], 10);
    EXPECT_EQ(sent[1].Code(), 39);
    EXPECT_EQ(sent[1].bytes[16], 2);
    EXPECT_EQ(sent[2].Code(), 29);

    list.SetConnect(false);
    // Once disconnected, the count stays at 3.
    list.RequestNodes();
    EXPECT_EQ(fakenet::Sent().size(), 3u);
}

// Drops the link while it is being requested, as the connection monitor may in mid-round.
class LinkDroppingNode : public SubscribeNode {
public:
    LinkDroppingNode(const char* key, OtherDataList* list) : SubscribeNode(key), m_list(list) {}
    LinkDroppingNode(const LinkDroppingNode&) = default;
    void Request(MachineAddress address) const override {
        // Sends a real decoder request first, so the fake network counts exactly this node's
        // frame.
        DecoderGetDataNode(0).Request(address);
        m_list->SetConnect(false);
    }

private:
    OtherDataList* m_list;
};

TEST_F(OtherDataListTest, RoundStopsAsSoonAsTheLinkIsDown) {
    LinkDroppingNode dropping("A", &list);
    DecoderGetDataNode later(1);
    list.Add(&dropping);
    list.Add(&later);
    list.SetConnect(true);
    list.RequestNodes();
    // Only the dropping node's frame is sent. Because that node is requested first, the round ends
    // before the later node once SetConnect(false) has been called.
    EXPECT_EQ(fakenet::Sent().size(), 1u);
}

TEST_F(OtherDataListTest, UnknownCodesShortFramesAndUnstoredKeysChangeNothing) {
    LadGetStatusNode node(1, 0, 8);
    list.Add(&node);
    Bytes unknown = frames::LadStatusAnswer(1, 0, 8, 5);
    // Bytes 2 and 3 hold the frame code low byte first. None of these codes is the status kind's,
    // so each frame is ignored.
    for (uint16_t code : {7, 22, 26, 0, 55}) {
        unknown[2] = static_cast<uint8_t>(code);
        unknown[3] = static_cast<uint8_t>(code >> 8);
        Publish(list, unknown);
    }
    // Key (1, 0, 9) was never added, so this answer is not stored.
    Publish(list, frames::LadStatusAnswer(1, 0, 9, 5));
    // Three bytes are too short to parse.
    Publish(list, Bytes{2, 0, 29});
    // 1002 means the stored node still has no answer.
    EXPECT_EQ(list.GetPublishing(&node), 1002);
}

TEST_F(OtherDataListTest, VerificationRecordsComeOutInArrivalOrder) {
    orv_verify out{};
    // With an empty queue, both the read and the clear return -1.
    EXPECT_EQ(list.GetVerifyData(&out), -1);
    EXPECT_EQ(list.ClearVerifyData(), -1);

    // Queued whether or not a verification node is stored; flagged and short answers are not.
    Publish(list, frames::VerifyAnswer(0, Filled(13112, 1)));
    // These two frames are dropped: the first is flagged and the next is one byte short.
    Publish(list, frames::VerifyAnswer(0, Filled(13112, 2), 1));
    const Bytes whole = frames::VerifyAnswer(0, Filled(13112, 3));
    Publish(list, Bytes(whole.begin(), whole.end() - 1));
    // A verification answer for key 1 is queued as well, so the queue holds the records for 1 and
    // 4.
    Publish(list, frames::VerifyAnswer(1, Filled(13112, 4)));

    ASSERT_EQ(list.GetVerifyData(&out), 0);
    EXPECT_EQ(Bytes(out.bytes, out.bytes + 13112), Filled(13112, 1));
    ASSERT_EQ(list.GetVerifyData(&out), 0);
    EXPECT_EQ(Bytes(out.bytes, out.bytes + 13112), Filled(13112, 4));
    EXPECT_EQ(list.GetVerifyData(&out), -1);

    Publish(list, frames::VerifyAnswer(0, Filled(13112, 5)));
    Publish(list, frames::VerifyAnswer(0, Filled(13112, 6)));
    // Clear returns 0 when records were queued and empties the queue.
    EXPECT_EQ(list.ClearVerifyData(), 0);
    EXPECT_EQ(list.GetVerifyData(&out), -1);
}

TEST_F(OtherDataListTest, VerificationQueueKeepsTheNewestThousand) {
    // Each record carries its index in the first four bytes. The 1001st push evicts index 0, so
    // reads run from 1 to 1000.
    for (int32_t i = 0; i < 1001; ++i)
        Publish(list, frames::VerifyAnswer(0, I32Bytes(i)));
    orv_verify out{};
    int32_t count = 0;
    int32_t expected = 1;
    while (list.GetVerifyData(&out) == 0) {
        int32_t seq;
        std::memcpy(&seq, out.bytes, 4);
        EXPECT_EQ(seq, expected++);
        ++count;
    }
    EXPECT_EQ(count, 1000);
}

}  // namespace
