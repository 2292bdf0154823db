/*
 * Drives one connected Machine through machinefix::Network and the fakenet layer. The tests check
 * frame routing by type and code, when the program-table event and sampled data reach clients, and
 * how keep-alives, queued writes and the receive loop follow the link and shutdown. The fixture
 * connects a machine at construction and keeps its number in no. Frames are injected with Deliver,
 * and outcomes are read back through the client manager, the write-result queue or the recorded
 * sends. Timing checks poll with limits through WaitUntil and WaitConnected, except where a quiet
 * period must be shown.
 */
#include "orvnetservice/Machine.h"

#include "orvnetservice/MachineManager.h"
#include "orvnetservice/NetService.h"
#include "orvnetservice/ResultCodes.h"
#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/CacheAnswers.h"
#include "tests/support/frames/Frames.h"
#include "tests/support/frames/Uploads.h"
#include "tests/support/frames/WriteEchoes.h"
#include "tests/support/machinefix/MachineFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

const MachineAddress kAddr{"127.0.12.1", 7101};

class MachineTest : public ::testing::Test {
protected:
    // The number of write results queued, taken out of the queue.
    int DrainWriteResults() {
        int n = 0;
        std::string json;
        int result = 0;
        // ORV_ClientWriteResult returns 0 while it takes a result, so the loop stops at the first
        // empty read.
        while (ORV_ClientWriteResult(json, result, no) == 0)
            ++n;
        return n;
    }

    // Pops the client's events until GetEvent returns nonzero, so the count is also a drain.
    int EventCount(const std::string& client) {
        int n = 0;
        _EventElement ev;
        while (net.Get(no)->GetClientManager()->GetEvent(ev, client) == 0)
            ++n;
        return n;
    }

    machinefix::Network net;
    // no is initialised after net because members initialise in declaration order, so the Network
    // exists before ConnectReady runs.
    uint16_t no = net.ConnectReady(kAddr);
};

// Takes the frame by value so that the shared alarm and echo frames keep their own type.
frames::Frame WithType(frames::Frame f, uint16_t type) {
    f.Type(type);
    return f;
}

TEST_F(MachineTest, FramesAreRoutedByTypeAndCode) {
    const std::shared_ptr<Machine> m = net.Get(no);
    const frames::Frame alarm = frames::AlarmUpload(1, {{7, "A7"}});
    const frames::Frame regEcho = frames::WriteEcho(1001, 28, 0);

    // Only answer types 2 and 3 are routed.
    for (uint16_t type : {0, 1, 4, 5}) {
        net.Deliver(no, WithType(alarm, type));
        net.Deliver(no, WithType(regEcho, type));
    }
    // None of the wrong-type deliveries changed the alarm count or queued a write result.
    EXPECT_EQ(0, m->GetAlarmNum());
    EXPECT_EQ(0, DrainWriteResults());
    net.Deliver(no, WithType(alarm, 3));
    EXPECT_EQ(1, m->GetAlarmNum());

    // Codes outside 1..54 and 1001..1066 are dropped; write echoes reach the write results, the
    // alarm upload and the event never do.
    for (uint16_t code : {0, 55, 1000, 1067, 65535})
        net.Deliver(no, frames::Frame(code, 64));
    net.Deliver(no, frames::EventFrame(0, 1));
    net.Deliver(no, alarm);
    EXPECT_EQ(0, DrainWriteResults());
    net.Deliver(no, regEcho);
    net.Deliver(no, frames::WriteEcho(1066, 20, 0));  // no write result is kept for 1066
    // Of the two echoes, only the 1001 one leaves a write result.
    EXPECT_EQ(1, DrainWriteResults());

    // Codes 1 to 54 reach the caches.
    net.Deliver(no, frames::MacroAnswer(501, 1, frames::MacroValue(1, 0, 9)));
    uint8_t macro[12] = {};
    // MacroVarGetValue fills a 12-byte SDataUnion whose value bytes start at offset 4, so the 9
    // shows up at macro[4].
    ASSERT_EQ(ORV_OK, m->Caches().MacroVarGetValue(501, macro));
    EXPECT_EQ(9, macro[4]);
}

TEST_F(MachineTest, ProgramTableEventGoesOutOnceBeforeTheNextFrame) {
    net.Deliver(no, frames::ProgPage(0, 1, {{1, "O1"}}));
    // Program pages alone raise no event, even when a new program appears.
    EXPECT_EQ(0, EventCount("client"));
    net.Deliver(no, frames::ProgPage(0, 2, {{1, "O1"}, {2, "O2"}}));  // a new program
    EXPECT_EQ(0, EventCount("client"));

    // The next frame of any kind releases the pending event once, with source 1024 and code
    // 0xC004.
    net.Deliver(no, frames::Frame(0, 16));  // any frame, even one that is dropped
    _EventElement ev;
    ASSERT_EQ(0, net.Get(no)->GetClientManager()->GetEvent(ev, "client"));
    EXPECT_EQ(1024, ev.source);
    EXPECT_EQ(0xC004, ev.code);
    net.Deliver(no, frames::Frame(0, 16));
    // The event is not repeated on later frames.
    EXPECT_EQ(0, EventCount("client"));
}

TEST_F(MachineTest, SampledDataIsTakenOnlyWhileConnected) {
    const std::shared_ptr<ClientManager> clients = net.Get(no)->GetClientManager();
    ASSERT_EQ(0, clients->SamplSetChannel(0, 1, 0, 0, 0, "client"));
    clients->SamplSetStat(true, "client");
    const frames::Frame sample = frames::SampleFrame(4, {{0, {1, 0, 0, 0}}});
    std::vector<int32_t> out(4 * 32);
    int chNum = 0;
    int perCh = 0;

    fakenet::SetLinkUp(kAddr.ip, kAddr.port, false);
    ASSERT_TRUE(net.WaitConnected(no, false));
    // The sample arrives while disconnected, so nothing is stored and GetSamplData returns 1008
    // instead of 0.
    net.Deliver(no, sample);  // dropped on the spot
    EXPECT_EQ(1008, clients->GetSamplData(out.data(), chNum, perCh, "client"));

    fakenet::SetLinkUp(kAddr.ip, kAddr.port, true);
    ASSERT_TRUE(net.WaitConnected(no, true));
    net.Deliver(no, sample);
    // Sampled data reaches the client only after it is handed on from the receive path, so the
    // test polls for up to 3000 ms.
    EXPECT_TRUE(fakenet::WaitUntil([&] { return clients->GetSamplData(out.data(), chNum, perCh, "client") == 0; }, 3000));
    EXPECT_EQ(frames::SampleValue(0, 0), out[0]);
}

TEST_F(MachineTest, MonitorFollowsTheLinkAndSendsKeepAlivesOnlyWhileConnected) {
    // Keep-alives are the frames sent with code 0.
    const auto keepAlives = [] { return fakenet::SentWithCode(kAddr.ip, kAddr.port, 0).size(); };
    ASSERT_TRUE(fakenet::WaitUntil([&] { return keepAlives() >= 3; }, 3000));
    for (const auto& k : fakenet::SentWithCode(kAddr.ip, kAddr.port, 0))
        EXPECT_EQ(frames::KeepAlive(), k.bytes);

    fakenet::SetLinkUp(kAddr.ip, kAddr.port, false);
    ASSERT_TRUE(net.WaitConnected(no, false));
    const size_t atLoss = keepAlives();
    // 60 ms without a new keep-alive shows that they stop with the link.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(atLoss, keepAlives());

    // Caches exist already: the machine is connected again as soon as the link is back.
    fakenet::SetLinkUp(kAddr.ip, kAddr.port, true);
    EXPECT_TRUE(net.WaitConnected(no, true));
}

TEST_F(MachineTest, WritesWaitForTheLinkAndGoOutInOrder) {
    fakenet::SetLinkUp(kAddr.ip, kAddr.port, false);
    ASSERT_TRUE(net.WaitConnected(no, false));
    fakenet::ClearSent();
    const std::shared_ptr<Machine> m = net.Get(no);
    // Writes queued while the link is down stay unsent until it returns. They then go out in queue
    // order, each carrying its three arguments.
    m->AddWrite(new RegSetValNode(6, 1, 11));
    m->AddWrite(new RegSetValNode(6, 2, 22));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_TRUE(fakenet::SentWithCode(kAddr.ip, kAddr.port, 1001).empty());

    fakenet::SetLinkUp(kAddr.ip, kAddr.port, true);
    ASSERT_TRUE(fakenet::WaitUntil([] { return fakenet::SentWithCode(kAddr.ip, kAddr.port, 1001).size() == 2; }, 3000));
    const auto sent = fakenet::SentWithCode(kAddr.ip, kAddr.port, 1001);
    EXPECT_EQ(frames::Request(1001, 28, {6, 1, 11}), sent[0].bytes);
    EXPECT_EQ(frames::Request(1001, 28, {6, 2, 22}), sent[1].bytes);
}

TEST(MachineLoopTest, FailedReceivesArePacedAndNoLinkBacksOff) {
    machinefix::Network net;
    const MachineAddress failing{"127.0.12.2", 7102};
    const MachineAddress absent{"127.0.12.3", 7103};
    fakenet::SetRecvIdleResult(failing.ip, failing.port, 704);
    fakenet::SetRecvIdleResult(absent.ip, absent.port, 11);
    net.Connect(failing);
    net.Connect(absent);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A receive that fails at once pauses 10 ms; one without connection the no-link pause (5 ms here).
    EXPECT_LE(fakenet::RecvCalls(failing.ip, failing.port), 25u);
    EXPECT_GE(fakenet::RecvCalls(failing.ip, failing.port), 3u);
    // With the 5 ms no-link pause, the absent address gets about 40 calls in 200 ms, bounded here
    // at 45.
    EXPECT_LE(fakenet::RecvCalls(absent.ip, absent.port), 45u);
}

TEST(MachineLoopTest, StopEndsEveryWaitAtOnce) {
    // Polling interval, monitor period and write wait far longer than any test: stopping must not
    // wait for them.
    MachineTimings slow = machinefix::FastTimings();
    slow.intervalMs = 60 * 1000;
    slow.monitorPeriod = boost::chrono::milliseconds(60 * 1000);
    slow.writeWait = boost::chrono::milliseconds(60 * 1000);
    slow.noLinkPause = boost::chrono::milliseconds(60 * 1000);
    fakenet::Reset();
    // This receive result sends the loop into its no-link pause, which is now 60 s long.
    fakenet::SetRecvIdleResult(kAddr.ip, kAddr.port, 11);
    auto m = std::make_shared<Machine>(kAddr, slow);
    // Shutdown is called only once the loop has entered its first receive.
    ASSERT_TRUE(fakenet::WaitUntil([] { return fakenet::RecvCalls(kAddr.ip, kAddr.port) > 0; }, 3000));
    const auto start = std::chrono::steady_clock::now();
    m->Shutdown();
    // A second Shutdown must return as well.
    m->Shutdown();
    // Any wait left uninterrupted would last 60 s, so staying under 20 s shows that every wait
    // ended early.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    m.reset();
}

}  // namespace
