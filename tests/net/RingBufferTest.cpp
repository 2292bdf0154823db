#include "net/RingBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/net/NetTestUtil.h"

using nettest::DataFrame;

namespace {

std::vector<uint8_t> ReadFrame(CRingBuffer& ring, uint32_t capacity, uint16_t* result = nullptr) {
    std::vector<uint8_t> out(capacity);
    uint32_t len = capacity;
    const uint16_t r = ring.Read(out.data(), &len);
    if (result)
        *result = r;
    out.resize(len);
    return out;
}

// Leaves the write index at position with one frame of 10 to 19 bytes stored before it (an empty
// ring would start again at its beginning); that frame is returned.
std::vector<uint8_t> MoveTo(CRingBuffer& ring, uint32_t capacity, uint32_t position) {
    std::vector<uint8_t> kept = DataFrame(0, 0xB0);
    EXPECT_EQ(ring.Write(kept.data(), kept.size()), CRingBuffer::RING_OK);
    uint32_t distance = (position + capacity - 10) % capacity;
    if (distance > 0 && distance < 10)
        distance += capacity;
    const uint32_t steps = (distance + 18) / 19;
    for (uint32_t i = 0; i < steps; ++i) {
        const uint32_t len = distance / steps + (i < distance % steps ? 1 : 0);
        const std::vector<uint8_t> next = DataFrame(static_cast<uint16_t>(len - 10), static_cast<uint8_t>(0xC0 + i));
        EXPECT_EQ(ring.Write(next.data(), next.size()), CRingBuffer::RING_OK);
        EXPECT_EQ(ReadFrame(ring, 100), kept);
        kept = next;
    }
    return kept;
}

}  // namespace

TEST(CRingBuffer, OneByteAlwaysStaysFree) {
    struct Case {
        uint32_t capacity;
        uint16_t firstLen;   // body length of the frame stored first
        uint16_t expected;   // result of then storing a 10-byte frame
    };
    // A 30-byte frame leaves 9 bytes free in a ring of 40, 10 in a ring of 41.
    const Case cases[] = {{40, 20, CRingBuffer::RING_NO_SPACE}, {41, 20, CRingBuffer::RING_OK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        CRingBuffer ring;
        ASSERT_TRUE(ring.Init(c.capacity));
        const auto first = DataFrame(c.firstLen);
        ASSERT_EQ(ring.Write(first.data(), first.size()), CRingBuffer::RING_OK);
        EXPECT_EQ(ring.GetFreeSize(), c.capacity - 31);
        const auto small = DataFrame(0, 9);
        EXPECT_EQ(ring.Write(small.data(), small.size()), c.expected);
        const bool stored = c.expected == CRingBuffer::RING_OK;
        EXPECT_EQ(ring.GetUsedSize(), stored ? 40u : 30u);
        EXPECT_EQ(ring.IsFull(), stored);
        EXPECT_EQ(ReadFrame(ring, 100), first);
        if (stored) {
            EXPECT_EQ(ReadFrame(ring, 100), small);
        }
        EXPECT_TRUE(ring.IsEmpty());
    }
}

TEST(CRingBuffer, FrameAcrossTheEndReadsBackWholeAtEveryOffset) {
    const uint32_t capacity = 60;
    const auto frame = DataFrame(15, 3);  // 25 bytes
    for (uint32_t offset = 0; offset < capacity; ++offset) {
        SCOPED_TRACE(offset);
        CRingBuffer ring;
        ASSERT_TRUE(ring.Init(capacity));
        const auto kept = MoveTo(ring, capacity, offset);
        ASSERT_EQ(ring.Write(frame.data(), frame.size()), CRingBuffer::RING_OK);
        EXPECT_EQ(ReadFrame(ring, 100), kept);
        EXPECT_EQ(ring.PeekMsgLen(), frame.size());
        uint16_t result = 99;
        EXPECT_EQ(ReadFrame(ring, 100, &result), frame);
        EXPECT_EQ(result, CRingBuffer::RING_OK);
        EXPECT_TRUE(ring.IsEmpty());
    }
}

TEST(CRingBuffer, ShortBufferGetsTheStartAndTheWholeFrameLeaves) {
    CRingBuffer ring;
    ASSERT_TRUE(ring.Init(200));
    const auto big = DataFrame(50, 1);
    const auto next = DataFrame(5, 2);
    ASSERT_EQ(ring.Write(big.data(), big.size()), CRingBuffer::RING_OK);
    ASSERT_EQ(ring.Write(next.data(), next.size()), CRingBuffer::RING_OK);

    uint16_t result = 0;
    const auto head = ReadFrame(ring, 20, &result);
    EXPECT_EQ(result, CRingBuffer::RING_TRUNCATED);
    EXPECT_EQ(head, std::vector<uint8_t>(big.begin(), big.begin() + 20));
    EXPECT_EQ(ReadFrame(ring, 100, &result), next);
    EXPECT_EQ(result, CRingBuffer::RING_OK);

    // Empty: nothing copied, no error.
    EXPECT_EQ(ReadFrame(ring, 100, &result).size(), 0u);
    EXPECT_EQ(result, CRingBuffer::RING_OK);
}

TEST(CRingBuffer, PeekBelowAHeaderGivesTheUsedCount) {
    CRingBuffer ring;
    ASSERT_TRUE(ring.Init(64));
    const uint8_t bytes[7] = {4, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(ring.Write(bytes, sizeof bytes), CRingBuffer::RING_OK);
    EXPECT_EQ(ring.PeekMsgLen(), 7u);
}

// The header and the body go to their own buffers, at every position of the storage; a short
// body buffer gets the start of the body, a frame beyond the limit leaves the body buffer alone,
// and the whole frame leaves the ring either way.
TEST(CRingBuffer, FrameReadSplitsHeaderAndBody) {
    const uint32_t capacity = 60;
    const auto frame = DataFrame(25, 4);  // 35 bytes
    struct Case {
        const char* what;
        uint32_t bodyCap;
        uint32_t maxLen;
        size_t copied;  // body bytes expected in the body buffer
    };
    const Case cases[] = {
        {"whole", 64, 100, 25},
        {"short body buffer", 7, 100, 7},
        {"beyond the limit", 64, 34, 0},
    };
    for (const Case& c : cases) {
        for (uint32_t offset = 0; offset < capacity; offset += 7) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(offset));
            CRingBuffer ring;
            ASSERT_TRUE(ring.Init(capacity));
            const auto kept = MoveTo(ring, capacity, offset);
            ASSERT_EQ(ring.Write(frame.data(), frame.size()), CRingBuffer::RING_OK);
            ASSERT_EQ(ReadFrame(ring, 100), kept);
            uint8_t head[10];
            std::vector<uint8_t> body(64, 0xEE);
            EXPECT_EQ(ring.ReadFrame(head, sizeof head, body.data(), c.bodyCap, c.maxLen), frame.size());
            EXPECT_EQ(std::vector<uint8_t>(head, head + 10), std::vector<uint8_t>(frame.begin(), frame.begin() + 10));
            EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.begin() + c.copied),
                      std::vector<uint8_t>(frame.begin() + 10, frame.begin() + 10 + c.copied));
            EXPECT_EQ(body[c.copied], 0xEE);
            EXPECT_TRUE(ring.IsEmpty());
            EXPECT_EQ(ring.ReadFrame(head, sizeof head, body.data(), c.bodyCap, c.maxLen), 0u);
        }
    }
}
