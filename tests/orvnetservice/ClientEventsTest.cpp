// Clients of a machine and the events they receive.
#include "orvnetservice/ClientManager.h"
#include "orvnetservice/MachineEvents.h"

#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/Uploads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

class ClientEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakenet::Reset();
        clients.SetMachineNo(4);
    }

    // Publishes an event frame with source 512 and the given code.
    void Event(uint16_t code) {
        frames::Frame f = frames::EventFrame(512, code);
        clients.Publish(f.data(), f.bytes().size());
    }

    // The codes of every event the client can still take, oldest first.
    std::vector<int> Drain(const std::string& name) {
        std::vector<int> codes;
        _EventElement ev;
        // Stops at the first nonzero answer: -2 for an empty queue, or 1010 for an unknown client.
        while (clients.GetEvent(ev, name) == 0)
            codes.push_back(ev.code);
        return codes;
    }

    ClientManager clients;
};

}  // namespace

// Each registered client receives its own full copy of the 128-byte payload (values 1 to 128), and
// a second read then finds its queue empty.
TEST_F(ClientEventsTest, EveryClientGetsACopyOfTheWholeRecord) {
    clients.AddClient("b");
    clients.AddClient("a");
    frames::Bytes payload(128);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i + 1);
    frames::Frame f = frames::EventFrame(1024, 0x1234, payload);
    clients.Publish(f.data(), f.bytes().size());
    for (const char* name : {"a", "b"}) {
        _EventElement ev;
        ASSERT_EQ(clients.GetEvent(ev, name), 0) << name;
        EXPECT_EQ(ev.source, 1024);
        EXPECT_EQ(ev.code, 0x1234);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), ev.data.begin()));
        EXPECT_EQ(clients.GetEvent(ev, name), -2) << name;
    }
}

TEST_F(ClientEventsTest, UnknownNameAnswers1010AndEmptyQueueMinus2) {
    _EventElement ev;
    EXPECT_EQ(clients.GetEvent(ev, "nobody"), 1010);
    clients.AddClient("a");
    EXPECT_EQ(clients.GetEvent(ev, "a"), -2);
}

// With 513 events and room for 512, the oldest, code 1, is dropped and codes 2 to 513 remain.
TEST_F(ClientEventsTest, QueueKeepsTheNewest512) {
    clients.AddClient("a");
    for (int i = 1; i <= 513; ++i) Event(static_cast<uint16_t>(i));
    const std::vector<int> codes = Drain("a");
    ASSERT_EQ(codes.size(), 512u);
    EXPECT_EQ(codes.front(), 2);
    EXPECT_EQ(codes.back(), 513);
}

// A client sees only events published after it first registers; registering an existing name again
// keeps its queue.
TEST_F(ClientEventsTest, RegistrationStartsTheQueueAndRepeatingItKeepsIt) {
    clients.AddClient("early");
    Event(1);
    clients.AddClient("late");
    Event(2);
    clients.AddClient("early");  // same name again: one client, its queue untouched
    Event(3);
    EXPECT_EQ(Drain("early"), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Drain("late"), (std::vector<int>{2, 3}));
}

// A 147-byte event frame, a 148-byte frame of type 1026 and a 10-byte event frame each reach no
// client queue.
TEST_F(ClientEventsTest, FramesThatCarryNoWholeEventAreIgnored) {
    clients.AddClient("a");
    frames::Frame shortEvent = frames::EventFrame(0, 7);
    shortEvent.Resize(147);
    frames::Frame otherCode(1026, 148);
    frames::Frame headOnly = frames::EventFrame(0, 8);
    headOnly.Resize(10);
    for (const frames::Frame* f : {&shortEvent, &otherCode, &headOnly})
        clients.Publish(f->data(), f->bytes().size());
    EXPECT_TRUE(Drain("a").empty());
}

namespace {

// The polling list's program-table flag, as the program cache sets it.
struct ProgTableFlag {
    // modified is what IsProgTableModified reports; cleared counts the calls that set it to false.
    bool modified = false;
    int cleared = 0;
    bool IsProgTableModified() { return modified; }
    void SetProgTableModified(bool m) {
        modified = m;
        if (!m) ++cleared;
    }
};

}  // namespace

// While the flag is set, PublishProgTableEvent queues one source-1024, code-0xC004 event for every
// client and clears the flag; while the flag is clear, it does nothing.
TEST_F(ClientEventsTest, ChangedProgramTableReachesEveryClientOnceBeforeTheNextFrame) {
    clients.AddClient("a");
    clients.AddClient("b");
    ProgTableFlag flag;
    PublishProgTableEvent(flag, clients);  // nothing changed yet
    Event(1);
    flag.modified = true;
    // What the routing does for each frame: the program-table event first, then the frame.
    for (uint16_t code : {2, 3}) {
        PublishProgTableEvent(flag, clients);
        Event(code);
    }
    // Only the first call after the flag was set cleared it; the next call found it already clear.
    EXPECT_EQ(flag.cleared, 1);
    for (const char* name : {"a", "b"}) {
        _EventElement ev;
        std::vector<std::pair<int, int>> events;
        while (clients.GetEvent(ev, name) == 0)
            events.emplace_back(ev.source, ev.code);
        EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{512, 1}, {1024, 0xC004}, {512, 2}, {512, 3}})) << name;
    }
    // The synthetic event carries a data block made entirely of zero bytes.
    const _EventElement synthetic = ProgTableModifiedEvent();
    EXPECT_TRUE(std::all_of(synthetic.data.begin(), synthetic.data.end(), [](uint8_t b) { return b == 0; }));
}
