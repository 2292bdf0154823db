/*
 * Checks WriteList across threads: one thread runs Process passes, which wait for queued writes
 * and send each node to the machine, while other threads call Add or Stop. CountingNode only
 * counts its sends in a shared atomic, so the tests can assert how many nodes went out and that a
 * waiting pass returns promptly.
 */
#include "orvnetservice/WriteList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

class CountingNode : public WriteNode {
public:
    explicit CountingNode(std::atomic<int>& sent) : m_sent(sent) {}
    void Request(MachineAddress) override { ++m_sent; }

private:
    std::atomic<int>& m_sent;
};

const MachineAddress kAddress{"127.0.12.2", 9100};
// Far beyond any bound below: a pass that really waited this long fails the test.
constexpr boost::chrono::hours kLongWait{1};
// Longest a test waits for a pass to finish before treating it as hung.
constexpr auto kBound = std::chrono::seconds(30);

}  // namespace

TEST(WriteListConcurrency, WriteArrivingDuringTheWaitIsSentInTheSamePass) {
    std::atomic<int> sent{0};
    WriteList list(kAddress, kLongWait);
    list.SetConnect(true);
    // The pass waits up to an hour, so only the wake-up caused by Add can end it within kBound,
    // and the node it then sends must be the one counted.
    auto pass = std::async(std::launch::async, [&] { list.Process(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the pass reach its wait
    list.Add(new CountingNode(sent));
    ASSERT_EQ(pass.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(sent.load(), 1);
}

TEST(WriteListConcurrency, StopEndsTheWaitAtOnce) {
    WriteList list(kAddress, kLongWait);
    auto pass = std::async(std::launch::async, [&] { list.Process(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Stop must wake a pass that is already blocked in its hour-long wait.
    list.Stop();
    ASSERT_EQ(pass.wait_for(kBound), std::future_status::ready);
}

TEST(WriteListConcurrency, WritersOfManyThreadsAreAllSentOnce) {
    constexpr int kThreads = 4, kPerThread = 200;
    std::atomic<int> sent{0};
    WriteList list(kAddress, boost::chrono::milliseconds(1), boost::chrono::milliseconds(1));
    list.SetConnect(true);
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        const auto deadline = std::chrono::steady_clock::now() + kBound;
        // Keeps running passes until the clients are done and every node has gone out, bounded by
        // the deadline so that a lost node fails the count instead of hanging the test.
        while ((writing.load() || sent.load() < kThreads * kPerThread) && std::chrono::steady_clock::now() < deadline)
            list.Process();
    });
    std::vector<std::thread> clients;
    for (int t = 0; t < kThreads; ++t)
        clients.emplace_back([&] {
            // Nodes are allocated here and handed to the list, which deletes each one after
            // sending it.
            for (int i = 0; i < kPerThread; ++i) list.Add(new CountingNode(sent));
        });
    for (auto& c : clients) c.join();
    writing = false;
    writer.join();
    EXPECT_EQ(sent.load(), kThreads * kPerThread);
}
