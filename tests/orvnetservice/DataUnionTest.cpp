/*
 * Reads SDataUnion and SDataProperty from buffers of counting bytes (0x80, 0x81, ...), so each
 * byte value gives its own offset. It then checks that known fields sit at those offsets and that
 * Write reproduces the input byte for byte.
 */
#include "orvnetservice/DataUnion.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> Counting(size_t n) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(0x80 + i);
    return b;
}

TEST(DataUnionTest, MacroValueFieldsSitAtTheirBytesAndRoundTrip) {
    const auto bytes = Counting(SDataUnion::SIZE);
    const SDataUnion u = SDataUnion::Read(bytes.data());
    EXPECT_EQ(static_cast<int8_t>(0x80), u.type);
    EXPECT_EQ(static_cast<int8_t>(0x81), u.g90);
    // 0x84 and 0x8B put value[0] at byte 4 and value[7] at byte 11.
    EXPECT_EQ(0x84, u.value[0]);
    EXPECT_EQ(0x8B, u.value[7]);

    std::vector<uint8_t> out(SDataUnion::SIZE);
    u.Write(out.data());
    EXPECT_EQ(bytes, out);
}

TEST(DataUnionTest, PropertyFieldsSitAtTheirBytesAndRoundTrip) {
    const auto bytes = Counting(SDataProperty::SIZE);
    const SDataProperty p = SDataProperty::Read(bytes.data());
    EXPECT_EQ(static_cast<int8_t>(0x80), p.type);
    EXPECT_EQ(0x84, p.value[0]);
    // 0x80 + 67 puts value[63] at byte 67, so property values also start at byte 4.
    EXPECT_EQ(0x80 + 67, p.value[63]);

    std::vector<uint8_t> out(SDataProperty::SIZE);
    p.Write(out.data());
    EXPECT_EQ(bytes, out);
}

}  // namespace
