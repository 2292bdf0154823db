/*
 * Tests the alarm and event subscription functions against one fake controller, connected for
 * client "a". Subscribe calls are checked by the exact variable-write frames they send. Alarm
 * reads take the most recently delivered alarm upload. Event reads drain a queue of their own for
 * each client, oldest first. Each function is also called with kNoMachine to check code 1001 and
 * which outputs it leaves as the caller set them.
 */
#include "orvnetservice/orvsubscribe/AlarmEventService.h"

#include "tests/orvnetservice/orvsubscribe/ControllerFixture.h"
#include "tests/support/frames/Uploads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using frames::Bytes;
using frames::Frame;

namespace {

// The variable write that switches an upload: system variable var, value in the first four bytes.
Bytes Switch(int32_t var, int32_t value) {
    return Frame(1004, 36, 1).I32(16, 2).I32(20, 0).I32(24, var).I32(28, value);
}

class AlarmEventServiceTest : public ::testing::Test {
protected:
    // Every test reads and subscribes through ctl.no; the client name "a" is the one whose event
    // queue the event tests drain.
    svcfix::Controller ctl{{"127.0.40.3", 9303}, "a"};
};

TEST_F(AlarmEventServiceTest, SwitchesAreSystemVariableWrites) {
    // The bool argument is inverted into the written value: false writes 1 and true writes 0.
    // Alarms use variable 3634 and events 3633. The event client name never changes the frame,
    // even for a client that never connected.
    const struct {
        std::function<int32_t(uint16_t)> call;
        Bytes frame;
    } cases[] = {
        {[](uint16_t m) { return ORV_AlarmSubscribe(m, false); }, Switch(3634, 1)},
        {[](uint16_t m) { return ORV_AlarmSubscribe(m, true); }, Switch(3634, 0)},
        {[](uint16_t m) { return ORV_EventSubscribe(m, "", false); }, Switch(3633, 1)},
        {[](uint16_t m) { return ORV_EventSubscribe(m, "never connected", true); }, Switch(3633, 0)},
    };
    for (const auto& c : cases) {
        // An unknown machine answers 1001 and must queue nothing, so exactly four frames reach the
        // controller, one per known-machine call, in case order.
        EXPECT_EQ(1001, c.call(svcfix::kNoMachine));
        EXPECT_EQ(0, c.call(ctl.no));
    }
    // WaitWrites returns everything sent so far once four writes have arrived, so a stray fifth
    // frame fails the size check.
    const auto sent = ctl.WaitWrites(4);
    ASSERT_EQ(4u, sent.size());
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(cases[i].frame, sent[i]) << i;
}

TEST_F(AlarmEventServiceTest, AlarmsOfTheLatestUpload) {
    int32_t num = -1;
    // Before any upload arrives, the count is 0 and the call still succeeds.
    ASSERT_EQ(0, ORV_AlarmGetNum(num, ctl.no));
    EXPECT_EQ(0, num);

    // The text fills the whole field, leaving no room for a terminator.
    const std::string full(64, 'F');
    ctl.Deliver(frames::AlarmUpload(2, {{11, "spindle overload"}, {-12, full}}));
    ASSERT_EQ(0, ORV_AlarmGetNum(num, ctl.no));
    EXPECT_EQ(2, num);

    int32_t no = 0;
    char text[ALARM_DATA_LEN] = {};
    ASSERT_EQ(0, ORV_AlarmGetData(0, no, text, ctl.no));
    EXPECT_EQ(11, no);
    EXPECT_EQ("spindle overload", std::string(text));
    // Clearing the buffer keeps the longer first text from hiding a short or cut copy of the
    // second one.
    std::memset(text, 0, sizeof text);
    ASSERT_EQ(0, ORV_AlarmGetData(1, no, text, ctl.no));
    EXPECT_EQ(-12, no);
    // All sizeof text bytes are compared, so the 64 'F' characters must arrive whole, with no
    // terminator written into the field.
    EXPECT_EQ(full, std::string(text, sizeof text));

    // Outside the list, or without the machine: outputs as the caller left them.
    for (int32_t index : {2, -1, INT32_MIN}) {
        no = 55;
        std::memset(text, 0x5A, sizeof text);
        EXPECT_EQ(-1, ORV_AlarmGetData(index, no, text, ctl.no)) << index;
        EXPECT_EQ(55, no);
        EXPECT_EQ(std::string(sizeof text, 0x5A), std::string(text, sizeof text));
    }
    EXPECT_EQ(1001, ORV_AlarmGetData(0, no, text, svcfix::kNoMachine));
    EXPECT_EQ(55, no);
    num = 9;
    EXPECT_EQ(1001, ORV_AlarmGetNum(num, svcfix::kNoMachine));
    EXPECT_EQ(9, num);

    // A new upload replaces the list instead of appending to it: the count drops to 1, and index
    // 1, valid a moment ago, now fails.
    ctl.Deliver(frames::AlarmUpload(1, {{30, "door"}}));
    ASSERT_EQ(0, ORV_AlarmGetNum(num, ctl.no));
    EXPECT_EQ(1, num);
    EXPECT_EQ(-1, ORV_AlarmGetData(1, no, text, ctl.no));
}

// The event record that a read leaves in a buffer filled with 0x5A bytes.
Bytes ReadEvent(uint16_t machineNo, const std::string& client, int32_t* code) {
    // The 0x5A fill tells an untouched buffer from a zeroed one. A read that finds the machine
    // zeroes it even when no event is waiting; an unknown machine leaves it as filled.
    uint8_t buf[EVENT_ELEMENT_SIZE];
    std::memset(buf, 0x5A, sizeof buf);
    *code = ORV_EventGetSysEv(buf, machineNo, client);
    return Bytes(buf, buf + sizeof buf);
}

TEST_F(AlarmEventServiceTest, EachClientTakesItsOwnEventsOldestFirst) {
    // A second client "b" on the same machine, so each delivered event is queued for both clients.
    ctl.net.Connect(ctl.address, "b");
    for (uint16_t k = 1; k <= 3; ++k)
        ctl.Deliver(frames::EventFrame(0x10, k, {static_cast<uint8_t>(k), 0xEE}));

    const Bytes zero(EVENT_ELEMENT_SIZE, 0);
    int32_t code = 0;
    for (const char* client : {"a", "b"}) {
        for (uint16_t k = 1; k <= 3; ++k) {
            const Bytes ev = ReadEvent(ctl.no, client, &code);
            ASSERT_EQ(0, code) << client << k;
            // Record layout, for k = 2: 0x10 and k as little-endian 16-bit values, then the
            // payload, zero padded: {0x10,0,2,0,2,0xEE,0,...}.
            Bytes expected{0x10, 0, static_cast<uint8_t>(k), 0, static_cast<uint8_t>(k), 0xEE};
            expected.resize(EVENT_ELEMENT_SIZE);
            EXPECT_EQ(expected, ev) << client << k;
        }
        // Reading all three events for "a" leaves the three for "b" in place; a fourth read
        // answers -2 with the buffer zeroed.
        EXPECT_EQ(zero, ReadEvent(ctl.no, client, &code));
        EXPECT_EQ(-2, code);
    }

    // A client never connected answers 1010 but still zeroes the buffer, whereas an unknown
    // machine answers 1001 and leaves the 0x5A fill.
    EXPECT_EQ(zero, ReadEvent(ctl.no, "never connected", &code));
    EXPECT_EQ(1010, code);
    const Bytes none = ReadEvent(svcfix::kNoMachine, "a", &code);
    EXPECT_EQ(1001, code);
    EXPECT_EQ(Bytes(EVENT_ELEMENT_SIZE, 0x5A), none);
}

TEST_F(AlarmEventServiceTest, ClientOfAnotherMachineIsNotRegisteredHere) {
    const uint16_t second = ctl.net.ConnectReady({"127.0.40.4", 9304}, "elsewhere");
    ctl.Deliver(frames::EventFrame(1, 2));
    int32_t code = 0;
    // Clients are registered per machine: "elsewhere" is unknown on ctl.no (1010). On its own
    // machine it is known but has no event (-2), because the event went to ctl's machine.
    EXPECT_EQ(Bytes(EVENT_ELEMENT_SIZE, 0), ReadEvent(ctl.no, "elsewhere", &code));
    EXPECT_EQ(1010, code);
    ReadEvent(second, "elsewhere", &code);
    EXPECT_EQ(-2, code);
}

}  // namespace
