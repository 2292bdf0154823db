/*
 * Checks WriteList's queue on a single thread. Add takes ownership of heap-allocated nodes, and
 * Process sends the queued nodes in arrival order to the configured address and deletes each after
 * its send, but only while SetConnect has marked the link up. ProbeNode writes each send and each
 * destruction into a shared journal, so order and ownership show in one list. The
 * WriteListCommands fixture checks the frames that the list's own helper commands queue,
 * collecting them from the fake network after a pass.
 */
#include "orvnetservice/WriteList.h"

#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/Frames.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Journal = std::vector<std::string>;

// Records its send and its destruction.
class ProbeNode : public WriteNode {
public:
    // Holds the journal by reference, so the journal must outlive every node, including those the
    // list deletes in its destructor.
    ProbeNode(Journal& journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}
    ~ProbeNode() override { m_journal.push_back("delete " + m_name); }
    void Request(MachineAddress address) override {
        m_journal.push_back("send " + m_name + " to " + address.ip + ":" + std::to_string(address.port));
    }

private:
    Journal& m_journal;
    std::string m_name;
};

const MachineAddress kAddress{"127.0.12.1", 9100};
constexpr boost::chrono::milliseconds kShortWait{1};

}  // namespace

TEST(WriteList, SendsQueuedNodesInArrivalOrderWithinOnePassAndDeletesEach) {
    Journal journal;
    WriteList list(kAddress, kShortWait, kShortWait);
    list.SetConnect(true);
    for (const char* name : {"a", "b", "c"}) list.Add(new ProbeNode(journal, name));
    list.Process();
    // Each node is deleted right after its own send, before the next node is sent.
    EXPECT_EQ(journal, (Journal{"send a to 127.0.12.1:9100", "delete a", "send b to 127.0.12.1:9100", "delete b",
                                "send c to 127.0.12.1:9100", "delete c"}));
    journal.clear();
    list.Process();  // nothing left: the pass ends after its wait
    EXPECT_TRUE(journal.empty());
}

TEST(WriteList, KeepsNodesWhileTheLinkIsDownAndSendsThemOnceItIsUp) {
    Journal journal;
    WriteList list(kAddress, kShortWait, kShortWait);
    list.Add(new ProbeNode(journal, "a"));
    list.Add(new ProbeNode(journal, "b"));
    list.Process();  // link flag still false from construction
    // Only the flag's value at the time a pass runs matters; raising it and lowering it again in
    // between sends nothing.
    list.SetConnect(true);
    list.SetConnect(false);
    // Neither pass sends or deletes anything, so both nodes stay queued.
    list.Process();
    EXPECT_TRUE(journal.empty());
    list.SetConnect(true);
    list.Process();
    EXPECT_EQ(journal, (Journal{"send a to 127.0.12.1:9100", "delete a", "send b to 127.0.12.1:9100", "delete b"}));
}

TEST(WriteList, DestroysUnsentNodesWithTheQueue) {
    Journal journal;
    {
        // Nodes still queued when the list is destroyed are deleted in arrival order without being
        // sent.
        WriteList list(kAddress, kShortWait, kShortWait);
        list.Add(new ProbeNode(journal, "a"));
        list.Add(new ProbeNode(journal, "b"));
    }
    EXPECT_EQ(journal, (Journal{"delete a", "delete b"}));
}

TEST(WriteList, NullNodeIsReportedAndNotQueued) {
    fakenet::Reset();
    Journal journal;
    WriteList list(kAddress, kShortWait, kShortWait);
    list.SetConnect(true);
    list.Add(new ProbeNode(journal, "a"));
    // A null node is logged through the fake network and skipped, and the nodes around it keep
    // their order.
    list.Add(static_cast<ProbeNode*>(nullptr));
    list.Add(new ProbeNode(journal, "b"));
    EXPECT_TRUE(fakenet::HasLog("node != NULL assert failed!"));
    list.Process();
    EXPECT_EQ(journal, (Journal{"send a to 127.0.12.1:9100", "delete a", "send b to 127.0.12.1:9100", "delete b"}));
}

TEST(WriteList, StoppedQueueNoLongerWaitsForWrites) {
    WriteList list(kAddress, boost::chrono::hours(1));
    list.Stop();
    list.Process();  // would block for an hour if the stop were lost
}

namespace {

// The queue's own commands, sent through a live link to the fake messaging layer.
class WriteListCommands : public ::testing::Test {
protected:
    void SetUp() override {
        fakenet::Reset();
        // The list is built before SetUp runs; raising the link here lets every pass send.
        list.SetConnect(true);
    }
    // Runs one pass and returns, in order, the frames it sent to kAddress, then clears them so the
    // next call sees only new frames.
    std::vector<frames::Bytes> Drained() {
        list.Process();
        std::vector<frames::Bytes> frames;
        for (const auto& sent : fakenet::Sent(kAddress.ip, kAddress.port)) frames.push_back(sent.bytes);
        fakenet::ClearSent();
        return frames;
    }

    WriteList list{kAddress, kShortWait, kShortWait};
};

}  // namespace

TEST_F(WriteListCommands, MdiOpenRequestsTheChannelBeforeOpening) {
    // MdiOpen queues two nodes: a 1045 request naming channel 0, then the 1043 open.
    EXPECT_TRUE(list.MdiOpen(0));
    EXPECT_EQ(Drained(), (std::vector<frames::Bytes>{frames::Request(1045, 20, {0}), frames::Request(1043, 16)}));
    EXPECT_TRUE(list.MdiClose());
    EXPECT_EQ(Drained(), (std::vector<frames::Bytes>{frames::Request(1044, 16)}));
}

TEST_F(WriteListCommands, MdiContentIsRefusedWhenEmptyOrLongerThanItsArea) {
    // Content must hold 1 to 8192 characters, and refused content queues nothing.
    EXPECT_FALSE(list.MdiSetContent(""));
    EXPECT_FALSE(list.MdiSetContent(std::string(8193, 'x')));
    EXPECT_TRUE(Drained().empty());
    EXPECT_TRUE(list.MdiSetContent(std::string(8192, 'x')));
    EXPECT_TRUE(list.MdiSetContent("G0"));
    const auto sent = Drained();
    ASSERT_EQ(sent.size(), 2u);
    // The 32-bit field at offset 8208 carries each content's length.
    EXPECT_EQ(frames::I32At(sent[0], 8208), 8192);
    EXPECT_EQ(frames::I32At(sent[1], 8208), 2);
}

TEST_F(WriteListCommands, RandomRowAnswersZeroAndQueuesItsRow) {
    EXPECT_EQ(list.RandomRow(1, 2, 3, "N5", true), 0);
    const auto sent = Drained();
    ASSERT_EQ(sent.size(), 1u);
    // The command number sits in the 16-bit field at offset 2.
    EXPECT_EQ(frames::U16At(sent[0], 2), 1054);
}

TEST_F(WriteListCommands, RefusedSendStillRemovesTheNode) {
    // The fake network refuses this address's sends with 103.
    fakenet::SetSendResult(kAddress.ip, kAddress.port, 103);
    list.Add(new ProgStopNode(1));
    // The refused frame is still recorded as sent and the node leaves the queue, so the next pass
    // sends nothing.
    EXPECT_EQ(Drained().size(), 1u);
    EXPECT_TRUE(Drained().empty());
}
