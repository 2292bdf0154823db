/*
 * Tests RegList, which requests each configured register range and stores the answers per register
 * type. Each type has a fixed width of 1, 2 or 4 bytes and a fixed count. GetValue reads one
 * register sign-extended to 32 bits, and GetMultiValues copies raw bytes. Bad types, indexes,
 * counts and buffers are refused with result codes, and refused answers leave the store unchanged.
 * MagGetBase reads a magazine's base from the type 7 registers.
 */
#include "orvnetservice/RegList.h"

#include "orvnetservice/NetMsg.h"
#include "orvnetservice/ResultCodes.h"
#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/Frames.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

const MachineAddress kAddr{"127.0.9.30", 6030};

class RegListTest : public ::testing::Test {
protected:
    void SetUp() override { fakenet::Reset(); }

    void Publish(const frames::Frame& f) { regs.Publish(f.data(), f.size()); }

    int32_t Get(int32_t type, int32_t index) {
        // The sentinel shows whether GetValue wrote to the output.
        int32_t v = 0x5A5A5A5A;
        EXPECT_EQ(ORV_OK, regs.GetValue(type, index, &v)) << type << ":" << index;
        return v;
    }

    // Each type maps to its first and last index. {0, 511} is 512 registers and {6, {0, 0}} is
    // one, while types 7 and 13 have last below first, which gives a count of 0.
    NetConfigTable cfg = {{0, {0, 511}}, {2, {0, 3727}}, {6, {0, 0}}, {7, {10, 9}}, {13, {100, 99}}};
    RegList regs{kAddr, cfg};
};

TEST_F(RegListTest, RequestsEveryConfiguredRangeInTypeOrder) {
    regs.Request();
    std::vector<frames::Bytes> sent;
    for (const auto& f : fakenet::Sent(kAddr.ip, kAddr.port))
        sent.push_back(f.bytes);
    const std::vector<frames::Bytes> expected = {
        frames::Request(2, 28, {0, 0, 512}), frames::Request(2, 28, {2, 0, 3728}), frames::Request(2, 28, {6, 0, 1})};
    EXPECT_EQ(expected, sent);  // ranges with a count below 1 are skipped
}

TEST_F(RegListTest, AnswersAreStoredAndReadWithTheSignOfTheirWidth) {
    // Type 2 is 2 bytes wide: 0x1234 reads as 4660 and 0xFFFF as -1.
    Publish(frames::RegAnswer(2, 10, 2, {0x34, 0x12, 0xFF, 0xFF}));
    // Type 0 is 1 byte wide: 0x80 reads as -128. Index 4 was never written, so it reads 0.
    Publish(frames::RegAnswer(0, 5, 1, {0x80}));
    Publish(frames::RegAnswer(6, 3, 2, frames::LE32({-2, 0x7FFFFFFF})));

    EXPECT_EQ(4660, Get(2, 10));
    EXPECT_EQ(-1, Get(2, 11));
    EXPECT_EQ(-128, Get(0, 5));
    EXPECT_EQ(0, Get(0, 4));
    EXPECT_EQ(-2, Get(6, 3));
    EXPECT_EQ(0x7FFFFFFF, Get(6, 4));

    uint8_t f[4] = {};
    EXPECT_EQ(ORV_OK, regs.GetMultiValues(2, 10, 2, f));
    EXPECT_EQ((frames::Bytes{0x34, 0x12, 0xFF, 0xFF}), frames::Bytes(f, f + 4));
    uint8_t d[12] = {};
    // Reading from index 2 returns the unwritten 0 first, then -2 and 0x7FFFFFFF, as 12 raw bytes.
    EXPECT_EQ(ORV_OK, regs.GetMultiValues(6, 2, 3, d));
    EXPECT_EQ(frames::LE32({0, -2, 0x7FFFFFFF}), frames::Bytes(d, d + 12));
}

TEST_F(RegListTest, EveryTypeHasItsWidthAndCount) {
    struct Type {
        int32_t code;
        int32_t width;
        int32_t count;
    };
    const Type types[] = {{0, 1, 512},  {1, 1, 512}, {2, 2, 3728}, {3, 2, 3728}, {4, 1, 2048},
                          {5, 2, 256},  {6, 4, 256}, {7, 4, 1722}, {9, 1, 128},  {10, 1, 128},
                          {11, 1, 128}, {12, 4, 512}, {13, 4, 512}};
    for (const Type& t : types) {
        SCOPED_TRACE(t.code);
        frames::Bytes data(static_cast<size_t>(t.width) * t.count, 0);
        // Sign extension of 0x81 in the top byte: width 1 gives 0x81 = -127, width 2 gives 0x8100
        // = -32512, and width 4 gives 0x81000000 = -2130706432.
        data.back() = 0x81;  // the top byte of the last register
        Publish(frames::RegAnswer(t.code, 0, t.count, data));
        const int32_t expected = t.width == 1 ? -127 : t.width == 2 ? -32512 : -2130706432;
        EXPECT_EQ(expected, Get(t.code, t.count - 1));
        EXPECT_EQ(0, Get(t.code, t.count - 2));
        int32_t v = 0;
        // An index equal to the count is out of range.
        EXPECT_EQ(ORV_ERR_RANGE, regs.GetValue(t.code, t.count, &v));
    }
}

TEST_F(RegListTest, BadTypesIndexesAndBuffersAreRefused) {
    int32_t v = 77;
    uint8_t buf[8] = {};
    struct Case {
        int32_t type, index, num;
        int32_t single, multi;
    };
    // 1011 is the code the cases expect wherever an index equals the count, which the previous
    // test checks as ORV_ERR_RANGE. GetValue ignores num, so only the multi read fails for (0,
    // 511, 2), a negative num or num 2147483647. With num 0, the multi read at index 512 succeeds.
    const Case cases[] = {
        {8, 0, 1, 1011, 1011},          {14, 0, 1, 1011, 1011},         {-1, 0, 1, 1011, 1011},
        {0, -1, 1, 1011, 1011},         {0, 512, 1, 1011, 1011},        {0, 511, 2, 0, 1011},
        {0, 0, -1, 0, 1011},            {0, 2147483647, 1, 1011, 1011}, {0, 1, 2147483647, 0, 1011},
        {0, 512, 0, 1011, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.index << "/" << c.num);
        EXPECT_EQ(c.single, regs.GetValue(c.type, c.index, &v));
        EXPECT_EQ(c.multi, regs.GetMultiValues(c.type, c.index, c.num, buf));
    }
    // A null buffer returns ORV_ERR_NO_BUFFER even for type 8, which is not a register type.
    EXPECT_EQ(ORV_ERR_NO_BUFFER, regs.GetMultiValues(8, 0, 1, nullptr));
    EXPECT_EQ(ORV_ERR_NO_BUFFER, regs.GetMultiValues(0, 0, 1, nullptr));
}

TEST_F(RegListTest, RefusedAnswersChangeNothing) {
    Publish(frames::RegAnswer(0, 0, 4, {1, 2, 3, 4}));
    const frames::Bytes other(600, 0x66);
    Publish(frames::RegAnswer(0, 0, 4, other, 1));                    // status
    Publish(frames::RegAnswer(0, 0, 4, other).Resize(20031));         // short
    Publish(frames::RegAnswer(0, 510, 3, other));                     // past the end
    Publish(frames::RegAnswer(0, -1, 2, other));                      // before the start
    Publish(frames::RegAnswer(0, 0, -1, other));                      // negative count
    // In 32-bit arithmetic, index plus count wraps around, but the answer is still refused.
    Publish(frames::RegAnswer(0, 2147483647, 2147483647, other));     // wraps in 32 bits
    Publish(frames::RegAnswer(8, 0, 4, other));                       // no register type
    uint8_t x[512] = {};
    EXPECT_EQ(ORV_OK, regs.GetMultiValues(0, 0, 512, x));
    frames::Bytes expected(512, 0);
    expected[0] = 1, expected[1] = 2, expected[2] = 3, expected[3] = 4;
    EXPECT_EQ(expected, frames::Bytes(x, x + 512));
    // Three registers from 509 end exactly at index 511 and are stored.
    Publish(frames::RegAnswer(0, 509, 3, {7, 8, 9}));  // exactly up to the end
    EXPECT_EQ(9, Get(0, 511));
}

TEST_F(RegListTest, MagazineBasesAreBRegisters) {
    int32_t v = 0;
    // A null list returns ORV_ERR_NO_REGLIST before anything is read.
    EXPECT_EQ(ORV_ERR_NO_REGLIST, RegList::MagGetBase(nullptr, 2, 3, &v));
    // Magazine 2, index 3 reads register B205, which this answer sets to -42.
    Publish(frames::RegAnswer(7, 205, 1, frames::LE32({-42})));
    EXPECT_EQ(ORV_OK, RegList::MagGetBase(&regs, 2, 3, &v));
    EXPECT_EQ(-42, v);
    EXPECT_EQ(ORV_OK, RegList::MagGetBase(&regs, 1, 0, &v));  // B186
    EXPECT_EQ(0, v);
    // Negative, oversized and extreme magazine or index values all return ORV_ERR_RANGE.
    for (auto [mag, index] : {std::pair{-11, 0}, {0, -171}, {97, 0}, {1, 1536}, {-2147483647 - 1, 0}, {2147483647, 2147483647}}) {
        SCOPED_TRACE(testing::Message() << mag << "/" << index);
        EXPECT_EQ(ORV_ERR_RANGE, RegList::MagGetBase(&regs, mag, index, &v));
    }
}

}  // namespace
