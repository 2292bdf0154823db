// The messaging stand-in that the machine-layer tests rely on.
#include "net/OrvNet.h"
#include "log/WriteLog.h"

#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/Frames.h"

#include <boost/assert.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Scripts and records are kept per address and port, so a second address is used below to show
// that entries do not cross between them.
const char* kIp = "127.0.9.2";
const uint16_t kPort = 6002;

class FakeNetTest : public ::testing::Test {
protected:
    // Reset runs before each test so that scripted receives, recorded sends, logs and link states
    // from earlier tests cannot leak in.
    void SetUp() override { fakenet::Reset(); }
};

TEST_F(FakeNetTest, ReceiveDeliversScriptedEntriesInOrder) {
    // Entries for one address are queued in order: a 300-byte frame, a bare result code, then
    // three bytes. The entry for the second address must stay untouched.
    fakenet::PushRecv(kIp, kPort, frames::Bytes(300, 7));
    fakenet::PushRecvResult(kIp, kPort, COMM_ERR_WAIT);
    fakenet::PushRecv(kIp, kPort, {1, 2, 3});
    fakenet::PushRecv("127.0.9.3", kPort, {9});

    uint16_t port = kPort;
    uint8_t buf[400] = {};
    uint16_t len = 100;
    // len enters as the buffer capacity, 100. The 300-byte entry yields COMM_ERR_TRUNCATED, len
    // reports the full 300, and only 100 bytes are copied, so buf[99] is 7 while buf[100] stays 0.
    EXPECT_EQ(COMM_ERR_TRUNCATED, TCPRecv(kIp, &port, &len, buf, 0));
    EXPECT_EQ(300, len);
    EXPECT_EQ(7, buf[99]);
    EXPECT_EQ(0, buf[100]);

    len = sizeof buf;
    EXPECT_EQ(COMM_ERR_WAIT, TCPRecv(kIp, &port, &len, buf, 0));
    EXPECT_EQ(COMM_OK, TCPRecv(kIp, &port, &len, buf, 0));
    EXPECT_EQ(3, len);
    // With nothing left and a timeout of 0, the read returns COMM_ERR_TIMEOUT, and the second
    // address still holds its one entry.
    EXPECT_EQ(COMM_ERR_TIMEOUT, TCPRecv(kIp, &port, &len, buf, 0));
    EXPECT_EQ(1u, fakenet::PendingRecv("127.0.9.3", kPort));

    // The idle result replaces the empty-queue outcome, and with timeout -1 the call returns it
    // instead of waiting.
    fakenet::SetRecvIdleResult(kIp, kPort, COMM_ERR_NO_ELEM);
    EXPECT_EQ(COMM_ERR_NO_ELEM, TCPRecv(kIp, &port, &len, buf, -1));
}

TEST_F(FakeNetTest, WaitingReceiverIsWokenByAPush) {
    uint16_t result = 0;
    uint16_t len = 16;
    std::thread reader([&] {
        uint16_t port = kPort;
        uint8_t buf[16];
        result = TCPRecv(kIp, &port, &len, buf, 5000);
    });
    // If the push lands before the reader waits, the entry is still queued and the read succeeds
    // at once, so the test holds either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // usually finds the reader waiting
    fakenet::PushRecv(kIp, kPort, frames::KeepAlive());
    reader.join();
    EXPECT_EQ(COMM_OK, result);
    // The keep-alive frame is 16 bytes, which fills len exactly.
    EXPECT_EQ(16, len);
    EXPECT_EQ(0u, fakenet::PendingRecv(kIp, kPort));
}

TEST_F(FakeNetTest, SendsFromManyThreadsAreRecordedPerAddressWithTheirThread) {
    // Only sends to kIp fail. Both addresses still record every frame, as the 2 * kThreads * kEach
    // total below confirms.
    fakenet::SetSendResult(kIp, kPort, COMM_ERR_SEND);
    const int kThreads = 4, kEach = 50;
    std::vector<std::thread> senders;
    std::set<std::thread::id> ids;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([t] {
            // Thread t sends code 31 + t, so codes tell the threads apart and only thread 2 sends
            // code 33.
            const frames::Bytes f = frames::Request(static_cast<uint16_t>(31 + t), 16);
            for (int i = 0; i < kEach; ++i) {
                EXPECT_EQ(COMM_ERR_SEND, TCPSend(kIp, kPort, 16, f.data()));
                EXPECT_EQ(COMM_OK, TCPSend("127.0.9.3", kPort, 16, f.data()));
            }
        });
        ids.insert(senders.back().get_id());
    }
    // WaitUntil polls the condition for up to 5000 ms and returns whether it became true.
    ASSERT_TRUE(fakenet::WaitUntil([&] { return fakenet::Sent(kIp, kPort).size() == kThreads * kEach; }, 5000));
    for (std::thread& s : senders)
        s.join();

    EXPECT_EQ(2u * kThreads * kEach, fakenet::Sent().size());
    std::map<std::thread::id, std::set<uint16_t>> codesByThread;
    for (const fakenet::SentFrame& f : fakenet::Sent(kIp, kPort))
        codesByThread[f.thread].insert(f.Code());
    std::set<std::thread::id> seen;
    for (const auto& [id, codes] : codesByThread) {
        seen.insert(id);
        EXPECT_EQ(1u, codes.size());  // each thread sent only its own code
    }
    EXPECT_EQ(ids, seen);
    EXPECT_EQ(static_cast<size_t>(kEach), fakenet::SentWithCode(kIp, kPort, 33).size());
}

TEST_F(FakeNetTest, ParameterChecksOfTheLibraryApply) {
    // A body one byte over COMM_MAX_BODY_LEN fails with COMM_ERR_LEN while exactly the maximum
    // succeeds. The broadcast address and a null ip are rejected too, and only the accepted send
    // is recorded.
    const frames::Bytes big(COMM_MAX_BODY_LEN + 1, 0);
    EXPECT_EQ(COMM_ERR_LEN, TCPSend(kIp, kPort, static_cast<uint16_t>(big.size()), big.data()));
    EXPECT_EQ(COMM_OK, TCPSend(kIp, kPort, COMM_MAX_BODY_LEN, big.data()));
    EXPECT_EQ(COMM_ERR_IP, TCPSend("255.255.255.255", kPort, 1, big.data()));
    EXPECT_EQ(COMM_ERR_LEN, TCPSend(nullptr, kPort, 1, big.data()));
    EXPECT_EQ(1u, fakenet::Sent().size());

    // Links start down after Reset and are raised per address and port, so the neighbouring port
    // stays down.
    EXPECT_FALSE(GetConnectState(kIp, kPort));
    fakenet::SetLinkUp(kIp, kPort, true);
    EXPECT_TRUE(GetConnectState(kIp, kPort));
    EXPECT_FALSE(GetConnectState(kIp, kPort + 1));
}

TEST_F(FakeNetTest, LogLinesAndAssertionsAreCaptured) {
    WriteLog(1, "machine_%d: %s", 3, "disconnect");
    // A failed BOOST_ASSERT is captured as a level-0 log line, and execution continues.
    BOOST_ASSERT(1 + 1 == 3);
    const auto logs = fakenet::Logs();
    ASSERT_EQ(2u, logs.size());
    EXPECT_EQ(1, logs[0].level);
    EXPECT_EQ("machine_3: disconnect", logs[0].text);
    EXPECT_EQ(0, logs[1].level);
    EXPECT_NE(std::string::npos, logs[1].text.find("1 + 1 == 3 assert failed!"));

    // TCPInit returns the scripted result but still records its arguments, and each TCPExit is
    // counted.
    fakenet::SetInitResult(COMM_ERR_LIMIT);
    EXPECT_EQ(COMM_ERR_LIMIT, TCPInit("127.0.0.1", 10001, "OrvNetDll.dll", 201, 20));
    TCPExit();
    ASSERT_EQ(1u, fakenet::InitCalls().size());
    EXPECT_EQ("OrvNetDll.dll", fakenet::InitCalls()[0].logName);
    EXPECT_EQ(201u, fakenet::InitCalls()[0].maxConn);
    EXPECT_EQ(1, fakenet::ExitCalls());
}

}  // namespace
