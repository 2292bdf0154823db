/*
 * Tests the ring buffer that collects log lines: Put stores a line or refuses it whole, and Take
 * hands out one chunk at a time. The cases check how chunks are cut at line ends and how the ring
 * wraps around and fills.
 */
#include "log/LogBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kChunkSize = 10240;

std::string Line(size_t length, char letter) {
    return std::string(length - 1, letter) + "\n";
}

// Drains the buffer chunk by chunk until Take reports length 0. Each chunk must end in a
// terminating zero, so a chunk holds at most kChunkSize - 1 = 10239 bytes of text.
std::vector<uint32_t> TakeAll(CLogBuffer& buffer) {
    std::vector<uint32_t> sizes;
    char chunk[kChunkSize];
    for (;;) {
        uint32_t length = kChunkSize;
        buffer.Take(chunk, &length);
        if (length == 0)
            return sizes;
        EXPECT_EQ(chunk[length], '\0');
        sizes.push_back(length);
    }
}

TEST(LogBufferTest, ChunksHoldWholeLinesBelowTheChunkSize) {
    struct Case {
        const char* name;
        std::vector<size_t> lines;
        std::vector<uint32_t> chunks;
    } cases[] = {
        {"fits whole", {100, 1054, 3000}, {4154}},
        {"just below the limit", {10238}, {10238}},
        {"ten lines per chunk", std::vector<size_t>(25, 1000), {10000, 10000, 5000}},
        {"the limit held in whole lines", {5000, 5239}, {5000, 5239}},
        {"no line end in reach", {12000}, {10239, 1761}},
    };
    // Each case starts from an empty default buffer, so no case sees lines left over from another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogBuffer buffer;
        for (size_t length : c.lines) {
            std::string line = Line(length, 'x');
            // Put takes a 16-bit length; the longest case stays within it.
            ASSERT_EQ(buffer.Put(line.data(), static_cast<uint16_t>(line.size())), 0);
        }
        EXPECT_EQ(TakeAll(buffer), c.chunks);
    }
}

// With 64 bytes and one always free, 63 bytes can be stored. After the first Take the ring is
// empty but its position has moved, so the second 30-byte line wraps past the end.
TEST(LogBufferTest, RingWrapsAndRefusesWhatDoesNotFit) {
    CLogBuffer buffer(64);
    std::string first = Line(40, 'a');
    std::string second = Line(30, 'b');
    EXPECT_EQ(buffer.Put(first.data(), 40), 0);
    EXPECT_EQ(buffer.Put(second.data(), 30), 1);  // 23 bytes free: one byte always stays free

    char chunk[kChunkSize];
    uint32_t length = kChunkSize;
    buffer.Take(chunk, &length);
    EXPECT_EQ(std::string(chunk, length), first);

    std::string third = Line(63, 'c');
    EXPECT_EQ(buffer.Put(second.data(), 30), 0);  // across the end of the ring
    EXPECT_EQ(buffer.Put(third.data(), 63), 1);
    EXPECT_EQ(buffer.Put(first.data(), 33), 0);  // 33 + 30 = 63: full
    length = kChunkSize;
    buffer.Take(chunk, &length);
    // All 63 bytes come back as one chunk, the 33 bytes of 'a' included.
    EXPECT_EQ(std::string(chunk, length), second + first.substr(0, 33));
}

}  // namespace
