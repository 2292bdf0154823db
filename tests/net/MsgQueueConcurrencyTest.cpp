/*
 * Checks the frame queue. Init gives the ring its capacity. PutMessage copies a whole frame or
 * refuses it. ReadMessage and ReadFrame return COMM_OK with a frame, COMM_ERR_TIMEOUT when nothing
 * arrives in time, and COMM_ERR_WAIT when the queue is uninitialised, has been discarded under a
 * waiting reader, or the reader's generation is no longer current. Discard empties the queue and
 * advances Generation, which keeps readers of an earlier generation away from later frames.
 */
#include "net/MsgQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/net/NetTestUtil.h"

using nettest::DataFrame;

TEST(CMsgQueue, PutAndReadResults) {
    CMsgQueue none;
    const auto frame = DataFrame(3);
    uint8_t buf[64];
    uint32_t len = sizeof buf;
    // A queue that was never initialised refuses puts and reports COMM_ERR_WAIT rather than a
    // timeout.
    EXPECT_FALSE(none.PutMessage(frame.data(), frame.size()));
    EXPECT_EQ(none.ReadMessage(buf, &len, 0), COMM_ERR_WAIT);

    CMsgQueue queue;
    ASSERT_TRUE(queue.Init(30));
    // With a zero timeout an empty queue returns COMM_ERR_TIMEOUT at once instead of blocking.
    EXPECT_EQ(queue.ReadMessage(buf, &len, 0), COMM_ERR_TIMEOUT);
    EXPECT_TRUE(queue.PutMessage(frame.data(), frame.size()));
    const auto big = DataFrame(10);  // 13 + 20 bytes do not fit in 29
    EXPECT_FALSE(queue.PutMessage(big.data(), big.size()));
    // len is both the buffer size going in and the frame length coming out, so it is reset before
    // each read.
    len = sizeof buf;
    EXPECT_EQ(queue.ReadMessage(buf, &len, 0), COMM_OK);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + len), frame);
    len = sizeof buf;
    EXPECT_EQ(queue.ReadMessage(buf, &len, 0), COMM_ERR_TIMEOUT);
}

TEST(CMsgQueue, DiscardDropsQueuedFrames) {
    CMsgQueue queue;
    ASSERT_TRUE(queue.Init(COMM_RECV_QUEUE_SIZE));
    const auto frame = DataFrame(100);
    ASSERT_TRUE(queue.PutMessage(frame.data(), frame.size()));
    queue.Discard();
    uint8_t buf[200];
    uint32_t len = sizeof buf;
    EXPECT_EQ(queue.ReadMessage(buf, &len, 0), COMM_ERR_TIMEOUT);
    ASSERT_TRUE(queue.PutMessage(frame.data(), frame.size()));
    EXPECT_EQ(queue.ReadMessage(buf, &len, 0), COMM_OK);
    EXPECT_EQ(len, frame.size());
}

// A reader that found the queue before a discard never takes the frames queued after it: those
// belong to the connection that took the element next.
TEST(CMsgQueue, ReaderOfAnEarlierGenerationGetsNoLaterFrames) {
    CMsgQueue queue;
    ASSERT_TRUE(queue.Init(COMM_RECV_QUEUE_SIZE));
    // Taken before the discard, so it names a generation that is then no longer current.
    const uint32_t generation = queue.Generation();
    queue.Discard();
    const auto frame = DataFrame(100);
    ASSERT_TRUE(queue.PutMessage(frame.data(), frame.size()));
    uint8_t buf[200];
    uint32_t len = sizeof buf;
    // The stale generation gets COMM_ERR_WAIT even though a frame is queued, and the frame stays
    // for the current reader on the next line.
    EXPECT_EQ(queue.ReadMessage(buf, &len, 0, generation), COMM_ERR_WAIT);
    EXPECT_EQ(queue.ReadMessage(buf, &len, 0, queue.Generation()), COMM_OK);
    EXPECT_EQ(len, frame.size());
}

// A waiting reader is woken by the next frame, or by a discard, which it reports as 704.
TEST(CMsgQueue, WaitingReaderWokenByPutOrDiscard) {
    for (const bool discard : {false, true}) {
        SCOPED_TRACE(discard ? "discard" : "put");
        CMsgQueue queue;
        ASSERT_TRUE(queue.Init(COMM_RECV_QUEUE_SIZE));
        std::atomic<bool> done{false};
        uint16_t result = 0;
        uint32_t len = 0;
        std::thread reader([&] {
            uint8_t buf[COMM_MAX_MSG_LEN];
            len = sizeof buf;
            // Blocks for up to 10 s, so only the put or a discard can end it in time.
            result = queue.ReadMessage(buf, &len, 10000);
            done = true;
        });
        const auto frame = DataFrame(42);
        if (!discard)
            queue.PutMessage(frame.data(), frame.size());
        // A discard made before the reader came in is not its own; repeat until one meets it waiting.
        for (int i = 0; discard && !done && i < 5000; ++i) {
            queue.Discard();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        reader.join();
        EXPECT_EQ(result, discard ? COMM_ERR_WAIT : COMM_OK);
        if (!discard) {
            EXPECT_EQ(len, frame.size());
        }
    }
}

// A writer and a reader copy at the same time, the ring wrapping many times: every frame arrives
// whole and in order.
TEST(CMsgQueue, ConcurrentWriterAndReaderKeepFramesWhole) {
    CMsgQueue queue;
    // Room for three full-size frames plus one byte, which is small enough that the ring wraps
    // many times over the run.
    ASSERT_TRUE(queue.Init(3 * COMM_MAX_MSG_LEN + 1));
#ifdef __SANITIZE_THREAD__
    constexpr uint32_t kFrames = 3000;
#else
    constexpr uint32_t kFrames = 30000;
#endif
    // Multiplying by 7919 spreads the body sizes over 0 to COMM_MAX_BODY_LEN, so frames of very
    // different lengths meet the wrap point at different offsets.
    auto sizeOf = [](uint32_t i) { return static_cast<uint16_t>((i * 7919u) % (COMM_MAX_BODY_LEN + 1)); };
    std::thread writer([&] {
        for (uint32_t i = 0; i < kFrames; ++i) {
            auto frame = DataFrame(sizeOf(i), static_cast<uint8_t>(i));
            // Frames with at least 4 body bytes carry their index at body offset 0, so a frame
            // that is skipped or repeated fails the comparison.
            if (frame.size() >= 14)
                std::memcpy(frame.data() + 10, &i, 4);
            // A full queue refuses the frame, so the writer yields and retries until the reader
            // has made room.
            while (!queue.PutMessage(frame.data(), frame.size()))
                std::this_thread::yield();
        }
    });
    uint8_t head[COMM_MSG_HEAD_LEN];
    std::vector<uint8_t> body(COMM_MAX_BODY_LEN);
    for (uint32_t i = 0; i < kFrames; ++i) {
        uint32_t frameLen = 0;
        // The current generation is passed, so no read here is rejected as stale. ReadFrame splits
        // each frame into its 10-byte head and its body.
        ASSERT_EQ(queue.ReadFrame(head, body.data(), COMM_MAX_BODY_LEN, &frameLen, 10000, queue.Generation()),
                  COMM_OK);
        // Rebuilds the frame exactly as the writer built frame i.
        const auto expected = [&] {
            auto f = DataFrame(sizeOf(i), static_cast<uint8_t>(i));
            if (f.size() >= 14)
                std::memcpy(f.data() + 10, &i, 4);
            return f;
        }();
        ASSERT_EQ(frameLen, expected.size()) << "frame " << i;
        ASSERT_TRUE(std::memcmp(head, expected.data(), 10) == 0) << "frame " << i;
        ASSERT_TRUE(std::memcmp(body.data(), expected.data() + 10, frameLen - 10) == 0) << "frame " << i;
    }
    writer.join();
}
