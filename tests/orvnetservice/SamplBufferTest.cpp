/*
 * Checks a ring buffer of int32 values that holds at most its capacity minus one values, drops the
 * oldest when a write would overfill it, and reports failures as negative codes. Seq builds runs
 * of consecutive numbers, and ReadAll drains the buffer through Read so that each test can compare
 * whole contents.
 */
#include "orvnetservice/SamplBuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// Fills n places counting up from first, so Seq(5, 3) is {5, 6, 7}.
std::vector<int32_t> Seq(int32_t first, size_t n) {
    std::vector<int32_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

// Read takes n by reference as room and sets it to the number of values handed out. Any nonzero
// code, such as -2 on an empty buffer, makes this return an empty vector.
std::vector<int32_t> ReadAll(SamplBuffer& b) {
    std::vector<int32_t> out(b.Capacity());
    uint32_t n = static_cast<uint32_t>(out.size());
    if (b.Read(out.data(), n) != 0) return {};
    out.resize(n);
    return out;
}

}  // namespace

TEST(SamplBuffer, WrapsAroundTheEndOfItsStorage) {
    SamplBuffer b;
    ASSERT_EQ(b.Init(10), 0);
    ASSERT_EQ(b.Write(Seq(0, 7).data(), 7), 0);
    uint32_t n = 5;
    std::vector<int32_t> out(5);
    ASSERT_EQ(b.Read(out.data(), n), 0);
    EXPECT_EQ(out, Seq(0, 5));
    ASSERT_EQ(b.Write(Seq(7, 6).data(), 6), 0);  // positions 7, 8, 9, 0, 1, 2
    // Two values were left after the read and six more were added, so eight are held.
    EXPECT_EQ(b.Count(), 8u);
    EXPECT_EQ(ReadAll(b), Seq(5, 8));
    EXPECT_EQ(b.Count(), 0u);
}

TEST(SamplBuffer, KeepsTheNewestCapacityMinusOneValues) {
    SamplBuffer b;
    ASSERT_EQ(b.Init(10), 0);
    ASSERT_EQ(b.Write(Seq(0, 8).data(), 8), 0);
    ASSERT_EQ(b.Write(Seq(8, 1).data(), 1), 0);
    EXPECT_EQ(b.Write(Seq(9, 1).data(), 1), 1);  // a tenth value would fill it: the oldest goes
    // Ten values were written to a ring of ten, so only the newest nine, 1 to 9, remain.
    EXPECT_EQ(ReadAll(b), Seq(1, 9));
}

TEST(SamplBuffer, FullRingDropsOldestAcrossTheWrap) {
    SamplBuffer b;
    ASSERT_EQ(b.Init(10), 0);
    ASSERT_EQ(b.Write(Seq(0, 6).data(), 6), 0);
    // Six held plus seven written is 13, four more than the nine a ring of ten can hold, so 0 to 3
    // are dropped and the write returns 1.
    EXPECT_EQ(b.Write(Seq(6, 7).data(), 7), 1);
    EXPECT_EQ(b.Count(), 9u);
    EXPECT_EQ(ReadAll(b), Seq(4, 9));
    // A run longer than the ring leaves its newest capacity - 1 values.
    EXPECT_EQ(b.Write(Seq(100, 25).data(), 25), 1);
    // The run is 100 to 124, and its newest nine start at 116.
    EXPECT_EQ(ReadAll(b), Seq(116, 9));
}

// -1 comes from a buffer that was never set up, a failed Init, a null pointer or a freed buffer.
// -2 comes from zero capacity or an empty read, which also sets n to 0. A write of zero values
// succeeds.
TEST(SamplBuffer, ResultCodes) {
    SamplBuffer none;
    int32_t v[4] = {};
    uint32_t n = 4;
    EXPECT_EQ(none.Write(v, 1), -1);
    EXPECT_EQ(none.Read(v, n), -1);
    EXPECT_EQ(none.Init(1u << 30), -1);
    EXPECT_EQ(none.Write(v, 1), -1);

    SamplBuffer zero;
    ASSERT_EQ(zero.Init(0), 0);
    EXPECT_EQ(zero.Write(v, 1), -2);
    EXPECT_EQ(zero.Read(v, n), -2);

    SamplBuffer b;
    ASSERT_EQ(b.Init(100000), 0);
    EXPECT_EQ(b.Write(nullptr, 1), -1);
    EXPECT_EQ(b.Write(v, 0), 0);
    EXPECT_EQ(b.Read(nullptr, n), -1);
    EXPECT_EQ(b.Read(v, n), -2);
    EXPECT_EQ(n, 0u);
    b.Write(v, 3);
    b.Clear();
    EXPECT_EQ(b.Count(), 0u);
    b.Free();
    EXPECT_EQ(b.Capacity(), 0u);
    EXPECT_EQ(b.Write(v, 1), -1);
}

// Capacity 100000 keeps 99999 values. Ten more drop the ten oldest, so reading starts at 10.
TEST(SamplBuffer, HundredThousandPlacesHold99999Values) {
    SamplBuffer b;
    ASSERT_EQ(b.Init(100000), 0);
    const std::vector<int32_t> values = Seq(0, 99999);
    EXPECT_EQ(b.Write(values.data(), 99999), 0);
    EXPECT_EQ(b.Write(Seq(99999, 10).data(), 10), 1);
    EXPECT_EQ(b.Count(), 99999u);
    EXPECT_EQ(ReadAll(b), Seq(10, 99999));
}
