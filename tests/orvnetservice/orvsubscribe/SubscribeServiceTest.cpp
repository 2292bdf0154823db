/*
 * Checks subscriptions: subscribing makes the service ask the controller for an item, the latest
 * answer is kept for reading, and cancelling ends both. Items lists each item's subscribe call,
 * expected request, answer frame, a read wrapped to hand out bytes, and the bytes it must give.
 * One loop runs the same sequence over all of them. Further tests cover unknown machines, keys
 * shared across clients, keys named by every parameter, subscribing before a machine has caches,
 * and the verification queue with its switch writes.
 */
#include "orvnetservice/orvsubscribe/SubscribeService.h"

#include "tests/orvnetservice/orvsubscribe/ControllerFixture.h"
#include "tests/support/frames/SubscribeAnswers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using frames::Bytes;
using frames::Frame;
using svcfix::AsBytes;

namespace {

// What a read hands out, as bytes: blocks as they are, numbers little-endian.
using Read = std::function<int32_t(uint16_t machineNo, Bytes* out)>;

Bytes Fill(size_t n, uint8_t v) { return Bytes(n, v); }
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One subscribable item and everything needed to drive it.
struct Item {
    const char* what;
    std::function<int32_t(uint16_t machineNo, bool cancel)> subscribe;
    Bytes request;  // asked for in every polling round while subscribed
    Bytes answer;
    Read read;
    Bytes value;           // what the read hands out after the answer
    // The pot data base read returns the value itself, so its item sets -1 here.
    int32_t noData = 1002;  // the read's answer while there is nothing to read
};

// Reads into n zeroed bytes and copies them to out only on success, so a failed read leaves out as
// it was.
Read BlockRead(size_t n, std::function<int32_t(void*, uint16_t)> f) {
    return [=](uint16_t m, Bytes* out) {
        Bytes b(n, 0);
        const int32_t code = f(b.data(), m);
        if (code == 0)
            *out = b;
        return code;
    };
}
// Same as BlockRead for a single int32, handed out little-endian.
Read Int(std::function<int32_t(int32_t&, uint16_t)> f) {
    return [=](uint16_t m, Bytes* out) {
        int32_t v = 0;
        const int32_t code = f(v, m);
        if (code == 0)
            *out = frames::LE32({v});
        return code;
    };
}

std::vector<Item> Items() {
    // A distinct fill byte per part, so a part written to the wrong place shows.
    frames::DecoderMstValue mst{Fill(20, 0xA1), Fill(16, 0xB2), -3, 123456, Fill(1400, 0xC3)};
    const Bytes path = AsBytes("/nc/O0001");
    return {
        {"decoder", [](uint16_t m, bool c) { return ORV_DecoderGetData_Subscribe(2, m, c); },
         frames::Request(39, 20, {2}), frames::DecoderAnswer(2, Fill(1400, 0x5D)),
         BlockRead(1400, [](void* d, uint16_t m) { return ORV_DecoderGetData(2, d, m); }), Fill(1400, 0x5D)},
        {"decoder with m, s, t, row", [](uint16_t m, bool c) { return ORV_DecoderMstGetData_Subscribe(1, m, c); },
         frames::Request(40, 20, {1}), frames::DecoderMstAnswer(1, mst),
         [](uint16_t m, Bytes* out) {
             Bytes data(1400), mm(20), s(16);
             int16_t t = 0;
             int32_t row = 0;
             const int32_t code = ORV_DecoderMstGetData(1, data.data(), mm.data(), s.data(), t, row, m);
             if (code == 0)
                 *out = Cat({data, mm, s, frames::LE16({static_cast<uint16_t>(t)}), frames::LE32({row})});
             return code;
         },
         Cat({mst.data, mst.m, mst.s, frames::LE16({static_cast<uint16_t>(-3)}), frames::LE32({123456})})},
        {"program path", [](uint16_t m, bool c) { return ORV_FprogGetProgPathByIdx_Subscribe(4, m, c); },
         frames::Request(36, 20, {4}), frames::ProgByIdxAnswer(4, path),
         BlockRead(256, [](void* d, uint16_t m) { return ORV_FprogGetProgPathByIdx(4, d, m); }), frames::Area(path, 256)},
        {"register lock", [](uint16_t m, bool c) { return ORV_LadGetRegLock_Subscribe(7, m, c); },
         frames::Request(30, 20, {7}), frames::LadRegLockAnswer(7, AsBytes(svcfix::Block(20))),
         BlockRead(20, [](void* d, uint16_t m) { return ORV_LadGetRegLock(7, d, m); }), AsBytes(svcfix::Block(20))},
        {"ladder status", [](uint16_t m, bool c) { return ORV_LadGetStatus_Subscribe(1, 2, 3, m, c); },
         frames::Request(29, 28, {1, 2, 3}), frames::LadStatusAnswer(1, 2, 3, -77),
         Int([](int32_t& v, uint16_t m) { return ORV_LadGetStatus(1, 2, 3, v, m); }), frames::LE32({-77})},
        {"pot attribute", [](uint16_t m, bool c) { return ORV_ToolGetPotAttri_Subscribe(1, 5, m, c); },
         frames::Request(24, 24, {1, 5}), frames::PotAttriAnswer(1, 5, 9),
         Int([](int32_t& v, uint16_t m) { return ORV_ToolGetPotAttri(1, 5, v, m); }), frames::LE32({9})},
        {"tool in pot", [](uint16_t m, bool c) { return ORV_ToolMagGetToolNo_Subscribe(2, 6, m, c); },
         frames::Request(23, 24, {2, 6}), frames::MagToolNoAnswer(2, 6, 31),
         Int([](int32_t& v, uint16_t m) { return ORV_ToolMagGetToolNo(2, 6, v, m); }), frames::LE32({31})},
        {"pot data base", [](uint16_t m, bool c) { return ORV_ToolGetPotDataBase_Subscribe(m, c); },
         frames::Request(21, 16), frames::PotDataBaseAnswer(4400),
         [](uint16_t m, Bytes* out) {
             const int32_t v = ORV_ToolGetPotDataBase(m);
             // -1 is the only value meaning nothing to read; any other value counts as read.
             if (v != -1)
                 *out = frames::LE32({v});
             return v == -1 ? -1 : 0;
         },
         frames::LE32({4400}), -1},
    };
}

class SubscribeServiceTest : public ::testing::Test {
protected:
    svcfix::Controller ctl{{"127.0.40.6", 9306}, "a"};
};

TEST_F(SubscribeServiceTest, SubscribedItemIsAskedForAndItsLatestAnswerRead) {
    for (const auto& item : Items()) {
        SCOPED_TRACE(item.what);
        // A marker that a failed read must leave in place.
        Bytes out{0xEE};
        EXPECT_EQ(item.noData, item.read(ctl.no, &out));  // never subscribed
        ASSERT_EQ(0, item.subscribe(ctl.no, false));
        ASSERT_TRUE(ctl.WaitRequest(item.request));
        EXPECT_EQ(item.noData, item.read(ctl.no, &out));  // no answer yet
        EXPECT_EQ(Bytes{0xEE}, out);

        ctl.Deliver(item.answer);
        ASSERT_EQ(0, item.read(ctl.no, &out));
        EXPECT_EQ(item.value, out);
        // Subscribing again must not drop the stored answer.
        ASSERT_EQ(0, item.subscribe(ctl.no, false));  // a second subscribe keeps the answer
        out.clear();
        ASSERT_EQ(0, item.read(ctl.no, &out));
        EXPECT_EQ(item.value, out);

        // Cancelling drops the answer at once.
        ASSERT_EQ(0, item.subscribe(ctl.no, true));
        EXPECT_EQ(item.noData, item.read(ctl.no, &out));
        EXPECT_EQ(0, item.subscribe(ctl.no, true));  // cancelling what is not kept
    }
}

TEST_F(SubscribeServiceTest, UnknownMachine) {
    for (const auto& item : Items()) {
        Bytes out;
        EXPECT_EQ(1001, item.subscribe(svcfix::kNoMachine, false)) << item.what;
        EXPECT_EQ(1001, item.subscribe(svcfix::kNoMachine, true)) << item.what;
        // The pot data base read gives -1 here as well, since it has no separate code for an
        // unknown machine.
        EXPECT_EQ(item.noData == -1 ? -1 : 1001, item.read(svcfix::kNoMachine, &out)) << item.what;
    }
    // The tool parameter has no read, so only its subscribe is checked.
    EXPECT_EQ(1001, ORV_ToolGetToolPara_Subscribe(1, 2, svcfix::kNoMachine, false));
}

// A tool parameter is requested while subscribed; nothing reads it.
TEST_F(SubscribeServiceTest, ToolParameterIsRequestedUntilCancelled) {
    const Bytes request = frames::Request(26, 24, {3, 110});
    ASSERT_EQ(0, ORV_ToolGetToolPara_Subscribe(3, 110, ctl.no, false));
    ASSERT_TRUE(ctl.WaitRequest(request));
    ASSERT_EQ(0, ORV_ToolGetToolPara_Subscribe(3, 110, ctl.no, true));
    // The number of such requests so far; two more rounds must not add any.
    const size_t asked = ctl.Count(26, 3);
    ctl.WaitRounds(2);
    EXPECT_EQ(asked, ctl.Count(26, 3));
}

TEST_F(SubscribeServiceTest, OneCancelEndsTheKeyForEveryClient) {
    ctl.net.Connect(ctl.address, "b");
    ASSERT_EQ(0, ORV_DecoderGetData_Subscribe(0, ctl.no, false));  // client a
    // Neither call names a client, so both clients subscribe the same machine key.
    ASSERT_EQ(0, ORV_DecoderGetData_Subscribe(0, ctl.no, false));  // client b, same key
    ctl.Deliver(frames::DecoderAnswer(0, Fill(1400, 1)));
    Bytes data(1400);
    ASSERT_EQ(0, ORV_DecoderGetData(0, data.data(), ctl.no));
    ASSERT_EQ(0, ORV_DecoderGetData_Subscribe(0, ctl.no, true));  // b cancels
    EXPECT_EQ(1002, ORV_DecoderGetData(0, data.data(), ctl.no));   // a reads nothing
}

TEST_F(SubscribeServiceTest, ReadNamesItsKeyByEveryParameter) {
    ASSERT_EQ(0, ORV_LadGetStatus_Subscribe(1, 2, 3, ctl.no, false));
    ctl.Deliver(frames::LadStatusAnswer(1, 2, 3, 5));
    int32_t status = -9;
    // A third parameter of 4 names another key, so the answer for 1,2,3 is not read and status
    // stays -9.
    EXPECT_EQ(1002, ORV_LadGetStatus(1, 2, 4, status, ctl.no));
    EXPECT_EQ(-9, status);
    EXPECT_EQ(0, ORV_LadGetStatus(1, 2, 3, status, ctl.no));
    EXPECT_EQ(5, status);
}

TEST(SubscribeBeforeCaches, IsLostAndReadsNothing) {
    machinefix::Network net;
    const MachineAddress address{"127.0.40.7", 9307};
    // Connected without an information answer, so the machine has no caches yet.
    const uint16_t no = net.Connect(address, "a");
    EXPECT_EQ(0, ORV_DecoderGetData_Subscribe(0, no, false));
    Bytes record(sizeof(orv_verify), 0x5A);
    // The verification calls give 1104 while the caches do not exist.
    EXPECT_EQ(1104, ORV_VerifyGetData(0, record.data(), no));
    EXPECT_EQ(1104, ORV_VerifyClearData(no));
    EXPECT_EQ(0, ORV_VerifySetStatus(0, 1, no));  // the write waits in the queue

    // The information answer and the link coming up make the machine ready.
    net.Deliver(no, frames::NcInfoAnswer(machinefix::DefaultInfo()));
    fakenet::SetLinkUp(address.ip, address.port, true);
    ASSERT_TRUE(net.WaitConnected(no, true));
    // The variable write goes out; no polling round asks for what was subscribed too early.
    EXPECT_TRUE(fakenet::WaitUntil(
        [&] { return fakenet::SentWithCode(address.ip, address.port, 1004).size() == 1; }, svcfix::kWaitMs));
    // Waiting for three frames with code 6 and 0 at offset 16 leaves time for any late request
    // before checking that none with code 39 or 35 went out.
    ASSERT_TRUE(fakenet::WaitUntil(
        [&] {
            const auto blocks = fakenet::SentWithCode(address.ip, address.port, 6);
            return std::count_if(blocks.begin(), blocks.end(),
                                 [](const fakenet::SentFrame& f) { return frames::I32At(f.bytes, 16) == 0; }) >= 3;
        },
        svcfix::kWaitMs));
    EXPECT_TRUE(fakenet::SentWithCode(address.ip, address.port, 39).empty());
    EXPECT_TRUE(fakenet::SentWithCode(address.ip, address.port, 35).empty());
    Bytes data(1400);
    EXPECT_EQ(1002, ORV_DecoderGetData(0, data.data(), no));
    // The caches now exist but the queue is empty, so -1 instead of 1104.
    EXPECT_EQ(-1, ORV_VerifyGetData(0, record.data(), no));
}

// Verification records, one per accepted answer, in a queue for all channels of the machine.
Bytes Record(int32_t n) {
    // Filled with n's low byte, with n little-endian in the first four bytes, so every record
    // differs.
    Bytes r(sizeof(orv_verify), static_cast<uint8_t>(n));
    const Bytes le = frames::LE32({n});
    std::copy(le.begin(), le.end(), r.begin());
    return r;
}
Bytes VerifySwitch(int32_t ch, int32_t value) {
    // A 36-byte write carrying the channel at offset 20 and the value at offset 28.
    return Frame(1004, 36, 1).I32(16, 1).I32(20, ch).I32(24, 967).I32(28, value);
}

class VerifyTest : public SubscribeServiceTest {
protected:
    // The queue holds all channels, so channel 9 takes whatever comes first; 0x5A shows whether
    // the read wrote.
    int32_t Take(Bytes* record) {
        record->assign(sizeof(orv_verify), 0x5A);
        return ORV_VerifyGetData(9, record->data(), ctl.no);
    }
};

TEST_F(VerifyTest, SwitchingClearsSubscribesAndWritesTheChannelVariable) {
    Bytes record;
    // On an empty queue both take and clear give -1 and the record stays untouched.
    EXPECT_EQ(-1, Take(&record));
    EXPECT_EQ(Bytes(sizeof(orv_verify), 0x5A), record);
    EXPECT_EQ(-1, ORV_VerifyClearData(ctl.no));

    ASSERT_EQ(0, ORV_VerifySetStatus(0, 1, ctl.no));
    // Switching a channel on also subscribes its request.
    ASSERT_TRUE(ctl.WaitRequest(frames::Request(35, 20, {0})));
    ctl.Deliver(frames::VerifyAnswer(0, Record(1)));
    ctl.Deliver(frames::VerifyAnswer(0, Record(2), 1));  // not accepted
    ctl.Deliver(frames::VerifyAnswer(0, Record(3)));
    // Records come out in arrival order: 1 by this take, 3 by ORV_VerifyGetData2, with 2 never
    // queued.
    ASSERT_EQ(0, Take(&record));
    EXPECT_EQ(Record(1), record);
    ASSERT_EQ(0, ORV_VerifyGetData2(0, record.data(), ctl.no));
    EXPECT_EQ(Record(3), record);
    EXPECT_EQ(-1, Take(&record));

    // Switching channel 1 on drops what channel 0 left.
    ctl.Deliver(frames::VerifyAnswer(0, Record(4)));
    ASSERT_EQ(0, ORV_VerifySetStatus(1, 1, ctl.no));
    EXPECT_EQ(-1, Take(&record));
    ASSERT_TRUE(ctl.WaitRequest(frames::Request(35, 20, {1})));

    // Any stat but 1 switches off.
    ctl.Deliver(frames::VerifyAnswer(1, Record(5)));
    // Stat 2 switches channel 0 off, which empties the queue (record 5 is gone) and stops channel
    // 0's requests, while channel 1 is still asked for.
    ASSERT_EQ(0, ORV_VerifySetStatus(0, 2, ctl.no));
    EXPECT_EQ(-1, Take(&record));
    const size_t channel0 = ctl.Count(35, 0), channel1 = ctl.Count(35, 1);
    ctl.WaitRounds(2);
    EXPECT_EQ(channel0, ctl.Count(35, 0));
    EXPECT_LT(channel1, ctl.Count(35, 1));

    // The off switch writes 0 although the call passed 2.
    EXPECT_EQ((std::vector<Bytes>{VerifySwitch(0, 1), VerifySwitch(1, 1), VerifySwitch(0, 0)}), ctl.WaitWrites(3));
}

TEST_F(VerifyTest, SwitchWritesInCallOrder) {
    ASSERT_EQ(0, ORV_VerifySetStatus(3, 1, ctl.no));
    ASSERT_EQ(0, ORV_VerifySetStatus(3, 0, ctl.no));
    // An unknown machine gives 1001 and adds no write.
    EXPECT_EQ(1001, ORV_VerifySetStatus(3, 1, svcfix::kNoMachine));
    EXPECT_EQ((std::vector<Bytes>{VerifySwitch(3, 1), VerifySwitch(3, 0)}), ctl.WaitWrites(2));
    Bytes record(sizeof(orv_verify), 0x5A);
    EXPECT_EQ(1001, ORV_VerifyGetData(0, record.data(), svcfix::kNoMachine));
    EXPECT_EQ(1001, ORV_VerifyClearData(svcfix::kNoMachine));
    EXPECT_EQ(Bytes(sizeof(orv_verify), 0x5A), record);
}

TEST_F(VerifyTest, QueueKeepsTheNewestThousandRecords) {
    ASSERT_EQ(0, ORV_VerifySetStatus(0, 1, ctl.no));
    // 1001 records, 0 to 1000, go into a queue of 1000, so record 0 is dropped and 1 to 1000 come
    // out in order.
    for (int32_t n = 0; n <= 1000; ++n)
        ctl.Deliver(frames::VerifyAnswer(0, Record(n)));
    Bytes record;
    for (int32_t n = 1; n <= 1000; ++n) {
        ASSERT_EQ(0, Take(&record)) << n;
        ASSERT_EQ(Record(n), record);
    }
    EXPECT_EQ(-1, Take(&record));
}

}  // namespace
