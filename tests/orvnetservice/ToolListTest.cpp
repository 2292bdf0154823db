/*
 * Checks how ToolList caches tool records. It asks for tools in batches of at most twelve until
 * every tool has arrived, and it caps hostile tool ranges. It reads and writes parameters at fixed
 * places in 1664-byte records and keeps only records that lie wholly inside a frame. Publish feeds
 * answer frames in and TakeSent collects the requests that were sent, so each test alternates
 * between the two.
 */
#include "orvnetservice/ToolList.h"

#include "orvnetservice/NCInfo.h"
#include "orvnetservice/ResultCodes.h"
#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/CacheAnswers.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

const MachineAddress kAddr{"127.0.10.4", 6013};

// Only the tool range is set. Info(1, 30) covers tools 1 to 30 inclusive.
NCInfo Info(int32_t firstTool, int32_t toolEnd) {
    NCInfo info;
    info.firstTool = firstTool;
    info.toolEnd = toolEnd;
    return info;
}

// Seeds are seed, seed + 1 and so on, cast to uint8_t, so that neighbouring records differ.
frames::Bytes Records(int32_t n, uint8_t seed) {
    frames::Bytes all;
    for (int32_t i = 0; i < n; ++i) {
        const frames::Bytes r = frames::ToolRecord(static_cast<uint8_t>(seed + i));
        all.insert(all.end(), r.begin(), r.end());
    }
    return all;
}

frames::Bytes Slice(const frames::Bytes& b, size_t offset, size_t n) {
    return frames::Bytes(b.begin() + offset, b.begin() + offset + n);
}

class ToolListTest : public ::testing::Test {
protected:
    void SetUp() override { fakenet::Reset(); }

    void Publish(const frames::Frame& f) { tools.Publish(f.data(), f.size()); }

    std::vector<frames::Bytes> TakeSent() {
        std::vector<frames::Bytes> sent;
        for (const auto& s : fakenet::Sent(kAddr.ip, kAddr.port))
            sent.push_back(s.bytes);
        fakenet::ClearSent();
        return sent;
    }

    // out starts filled with 0xAA, so a call that must not write anything can be checked to have
    // left it alone.
    frames::Bytes Get(int32_t toolNo, int32_t index, int32_t expected = ORV_OK) {
        frames::Bytes out(8, 0xAA);
        EXPECT_EQ(expected, tools.GetToolPara(toolNo, index, out.data())) << toolNo << "/" << index;
        return out;
    }

    ToolList tools{kAddr, Info(1, 30)};
};

// Thirty tools go out as 1+12, 13+12 and 25+6. While any batch is still missing, each Request
// sends all three again, and once all have arrived it sends nothing. ReqAllTools and ReqTool send
// no matter what is cached.
TEST_F(ToolListTest, ToolsAreRequestedUntilAllHaveArrived) {
    const std::vector<frames::Bytes> all = {frames::Request(27, 24, {1, 12}), frames::Request(27, 24, {13, 12}),
                                            frames::Request(27, 24, {25, 6})};
    tools.Request();
    EXPECT_EQ(all, TakeSent());

    Publish(frames::ToolAnswer(1, 12, Records(12, 0)));
    Publish(frames::ToolAnswer(13, 12, Records(12, 0)));
    tools.Request();
    EXPECT_EQ(all, TakeSent());

    Publish(frames::ToolAnswer(25, 6, Records(6, 0)));
    tools.Request();
    EXPECT_TRUE(TakeSent().empty());

    // Controller events still request tools.
    tools.ReqAllTools();
    EXPECT_EQ(all, TakeSent());
    tools.ReqTool(5);
    EXPECT_EQ(std::vector<frames::Bytes>{frames::Request(27, 24, {5, 1})}, TakeSent());
}

// Indices 108 to 113 read 4-byte fields at (index − 108) × 4, zero-padded to 8 bytes, so 110 reads
// offset 8. The other indices read 8 bytes at 64 + 8 × index, so 199 reads offset 1656. Indices
// outside 0 to 199 give ORV_ERR_RANGE and an uncached tool gives ORV_ERR_NO_DATA, and neither
// writes to out.
TEST_F(ToolListTest, ParametersAreReadFromTheirPlaces) {
    Get(1, 0, ORV_ERR_NO_DATA);
    const frames::Bytes record = frames::ToolRecord(0x10);
    Publish(frames::ToolAnswer(1, 1, record));

    struct Case {
        int32_t index;
        size_t offset;
        size_t width;
    };
    const Case cases[] = {{108, 0, 4}, {110, 8, 4}, {113, 20, 4}, {0, 64, 8},
                          {2, 80, 8},  {107, 920, 8}, {114, 976, 8}, {199, 1656, 8}};
    for (const Case& c : cases) {
        frames::Bytes expected = Slice(record, c.offset, c.width);
        expected.resize(8, 0);
        EXPECT_EQ(expected, Get(1, c.index)) << c.index;
    }

    const frames::Bytes untouched(8, 0xAA);
    EXPECT_EQ(untouched, Get(1, -1, ORV_ERR_RANGE));
    EXPECT_EQ(untouched, Get(1, 200, ORV_ERR_RANGE));
    EXPECT_EQ(untouched, Get(1, INT_MAX, ORV_ERR_RANGE));
    EXPECT_EQ(untouched, Get(2, 0, ORV_ERR_NO_DATA));
}

// Writing index 120 changes only its own 8 bytes, and index 110 takes only 4. Writes to 121 and
// 199 are rejected, although 199 can be read.
TEST_F(ToolListTest, WritesChangeOneParameter) {
    Publish(frames::ToolAnswer(1, 1, frames::ToolRecord(0x10)));
    const frames::Bytes before119 = Get(1, 119);
    const frames::Bytes value = {1, 2, 3, 4, 5, 6, 7, 8};

    EXPECT_EQ(ORV_OK, tools.SetToolPara(1, 120, value.data()));
    EXPECT_EQ(value, Get(1, 120));
    EXPECT_EQ(before119, Get(1, 119));

    EXPECT_EQ(ORV_OK, tools.SetToolPara(1, 110, value.data()));
    EXPECT_EQ((frames::Bytes{1, 2, 3, 4, 0, 0, 0, 0}), Get(1, 110));

    EXPECT_EQ(ORV_OK, tools.SetToolPara(1, 2, value.data()));
    EXPECT_EQ(value, Get(1, 2));

    for (int32_t index : {121, -1, 199}) {
        EXPECT_EQ(ORV_ERR_RANGE, tools.SetToolPara(1, index, value.data())) << index;
    }
    EXPECT_EQ(ORV_ERR_NO_DATA, tools.SetToolPara(2, 0, value.data()));
}

// The records kept are the lesser of the count and the number of whole records in the frame, and
// none are kept for a negative count or a frame shorter than its header. Starting at INT_MAX - 1,
// only two tool numbers exist.
TEST_F(ToolListTest, OnlyRecordsWhollyInsideTheFrameAreKept) {
    const frames::Bytes three = Records(3, 0);
    struct Case {
        const char* what;
        frames::Frame frame;
        int32_t first;
        std::vector<bool> cached;  // tools first, first + 1, first + 2
    };
    const Case cases[] = {
        {"third record cut", frames::ToolAnswer(1, 3, Slice(three, 0, three.size() - 1)), 1, {true, true, false}},
        {"count beyond the frame", frames::ToolAnswer(1, 5, three), 1, {true, true, true}},
        {"count below the records", frames::ToolAnswer(1, 1, three), 1, {true, false, false}},
        {"negative count", frames::ToolAnswer(1, -1, three), 1, {false, false, false}},
        {"shorter than its header", frames::ToolAnswer(1, 3, three).Resize(23), 1, {false, false, false}},
        {"numbers past the last tool", frames::ToolAnswer(INT_MAX - 1, 3, three), INT_MAX - 1, {true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolList fresh{kAddr, Info(1, 30)};
        fresh.Publish(c.frame.data(), c.frame.size());
        for (int32_t i = 0; i < 3; ++i) {
            // Skips tool numbers that would go past INT_MAX.
            if (c.first + static_cast<int64_t>(i) > INT_MAX)
                continue;
            frames::Bytes out(8);
            const bool cached = fresh.GetToolPara(c.first + i, 0, out.data()) == ORV_OK;
            EXPECT_EQ(c.cached[i], cached) << i;
            if (cached) {
                // Parameter 0 of record i starts at byte 1664 × i + 64.
                EXPECT_EQ(Slice(three, 1664 * i + 64, 8), out);
            }
        }
    }
}

// Ranges are capped at 1024 tools: 85 batches of 12 make 1020, and a last batch of 4 starts at
// first + 1020. A range running past INT32_MAX is cut at INT32_MAX, which leaves five tools, and
// an end below the first tool sends nothing.
TEST_F(ToolListTest, HostileToolRangesAreBounded) {
    struct Case {
        const char* what;
        int32_t firstTool;
        int64_t toolEnd;
        size_t requests;
        int32_t lastFirst;
        int32_t lastCount;
    };
    const Case cases[] = {
        // First tool INT32_MIN with INT32_MAX tools: the range would hold 2^31 tools.
        {"whole 32-bit range", INT32_MIN, -1, 86, INT32_MIN + 1020, 4},
        {"2^24 tools", 1, 1 + (1 << 24), 86, 1021, 4},
        {"range past the last tool number", INT32_MAX - 4, int64_t{INT32_MAX} + 100, 1, INT32_MAX - 4, 5},
        {"end below first", 10, 5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NCInfo info;
        info.firstTool = c.firstTool;
        info.toolEnd = c.toolEnd;
        ToolList hostile{kAddr, info};
        hostile.Request();
        const std::vector<frames::Bytes> sent = TakeSent();
        ASSERT_EQ(c.requests, sent.size());
        if (!sent.empty()) {
            // Bytes 16 and 20 of a request hold its first tool and its count.
            EXPECT_EQ(c.lastFirst, frames::I32At(sent.back(), 16));
            EXPECT_EQ(c.lastCount, frames::I32At(sent.back(), 20));
        }
    }
}

}  // namespace
