/*
 * Runs register writes, decoder subscriptions and decoder reads on several threads while the main
 * thread delivers decoder answers to one controller. Subscribing before the threads start creates
 * the key. Afterwards every frame written to the controller is matched to its writer by the type
 * field and checked against that writer's index sequence.
 */
#include "orvnetservice/orvsubscribe/SubscribeService.h"
#include "orvnetservice/orvsubscribe/WriteService.h"

#include "tests/orvnetservice/orvsubscribe/ControllerFixture.h"
#include "tests/support/frames/SubscribeAnswers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using frames::Bytes;

namespace {

constexpr int kWriters = 4;
constexpr int kWritesEach = 100;
constexpr int kAnswers = 200;

// Writers of several connections, subscribers and readers of one key, and the controller's answers,
// all at once: every write reaches the controller once and in its writer's order, and a read
// gives one whole answer or none.
TEST(ServicesConcurrency, WritesSubscriptionsAndReadsAtOnce) {
    svcfix::Controller ctl{{"127.0.40.8", 9308}};
    // Set by any subscriber whose successful read mixes bytes from two answers.
    std::atomic<bool> torn{false};
    std::atomic<bool> answering{true};
    std::vector<std::thread> threads;
    ASSERT_EQ(0, ORV_DecoderGetData_Subscribe(0, ctl.no, false));

    // Writer w sends type w with index and value i, so offset 16 names the writer and offset 20
    // its order.
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < kWritesEach; ++i)
                EXPECT_EQ(0, ORV_RegSetValue(w, i, i, ctl.no));
        });
    for (int s = 0; s < 2; ++s)
        threads.emplace_back([&, s] {
            // The buffer starts as zeros, so subscriber 1 cancels on its first pass and again
            // whenever its last read began with a multiple of 7; subscriber 0 keeps
            // re-subscribing.
            Bytes data(DecoderGetDataNode::kDataLen);
            while (answering) {
                EXPECT_EQ(0, ORV_DecoderGetData_Subscribe(0, ctl.no, s == 1 && data[0] % 7 == 0));
                // Each answer is one byte value repeated, so any byte that differs from the first
                // shows a read mixing two answers.
                if (ORV_DecoderGetData(0, data.data(), ctl.no) == 0 &&
                    std::count(data.begin(), data.end(), data[0]) != static_cast<long>(data.size()))
                    torn = true;
            }
        });
    // k runs from 1 to 200 and fits in a byte, so every answer has its own fill value.
    for (int k = 1; k <= kAnswers; ++k)
        ctl.Deliver(frames::DecoderAnswer(0, Bytes(DecoderGetDataNode::kDataLen, static_cast<uint8_t>(k))));
    answering = false;
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(torn);

    // Exactly 400 frames: any lost or doubled write changes the count.
    const auto sent = ctl.WaitWrites(kWriters * kWritesEach);
    ASSERT_EQ(static_cast<size_t>(kWriters * kWritesEach), sent.size());
    // Frames of different writers may interleave; within one writer the indexes must come 0, 1, 2
    // and so on.
    std::vector<int32_t> next(kWriters, 0);
    for (const auto& f : sent) {
        const int32_t w = frames::I32At(f, 16);
        ASSERT_TRUE(w >= 0 && w < kWriters);
        EXPECT_EQ(next[w]++, frames::I32At(f, 20)) << "writer " << w;
    }
}

}  // namespace
