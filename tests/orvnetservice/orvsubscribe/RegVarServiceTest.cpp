/*
 * Checks register, variable and macro reads against the four machines of the service fixture, with
 * each test driving a table of cases through one read call. Only the full machine's caches are
 * filled, by the answer frames the constructor delivers. The same call can therefore be compared
 * on an unknown machine, one without caches, one with empty caches and one holding known values.
 * Each output starts as a sentinel or as kFill bytes, so a case checks both the return code and
 * exactly which bytes the read wrote.
 */
#include "orvnetservice/orvsubscribe/RegVarService.h"

#include "tests/orvnetservice/orvsubscribe/ServiceFixture.h"
#include "tests/support/frames/CacheAnswers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

using namespace svctest;

// The int32 extremes probe the index and count arithmetic for overflow.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
// A case that expects this sentinel claims the read left its output alone.
constexpr int32_t kUntouched = 0x5A5A5A5A;

// Copies value into area at offset; the caller keeps offset plus value.size() within area.
void Put(Bytes& area, size_t offset, const Bytes& value) {
    std::memcpy(area.data() + offset, value.data(), value.size());
}

class RegVarServiceTest : public ServiceTest {
protected:
    RegVarServiceTest() : ServiceTest("127.0.41.") {
        // Type 0 holds one byte per register, so 0x7F, 0xFF and 0x80 must read back as 127, -1 and
        // -128 after sign extension.
        Bytes x(512, 0);
        x[0] = 0x7F, x[1] = 0xFF, x[511] = 0x80;
        Deliver(frames::RegAnswer(0, 0, 512, x));
        // Type 2 holds 3728 two-byte registers; the little-endian 0x8000 at index 1 and 0xFFFE at
        // the last index 3727 read back as -32768 and -2.
        Bytes f(3728 * 2, 0);
        Put(f, 0, frames::LE16({0x1234, 0x8000}));
        Put(f, 2 * 3727, frames::LE16({0xFFFE}));
        Deliver(frames::RegAnswer(2, 0, 3728, f));
        // Type 7 holds 1722 four-byte registers, of which only the last two, 1720 and 1721, get
        // values.
        Bytes b(1722 * 4, 0);
        Put(b, 4 * 1720, frames::LE32({0x01020304, kMax}));
        Deliver(frames::RegAnswer(7, 0, 1722, b));
        // Type 11 holds 128 one-byte registers, with 0x80 first and 0x01 last.
        Bytes k(128, 0);
        k[0] = 0x80, k[127] = 0x01;
        Deliver(frames::RegAnswer(11, 0, 128, k));
        // A partial answer covering just index 511 of type 13, so a read there must take it from
        // mid-range.
        Deliver(frames::RegAnswer(13, 511, 1, frames::LE32({-7})));

        // Type 0 cells 0, 250 and 3199 (the last of 3200), type 1 cell 7999 (the last of 8000) and
        // type 2 cells 9998 and 9999 (the last of 10000); type 3 reads those two type 2 cells as a
        // pair.
        SetVar(0, 0, 11);
        SetVar(0, 250, 250250);
        SetVar(0, 3199, -3199);
        SetVar(1, 7999, 77);
        SetVar(2, 9998, 0x01020304);
        SetVar(2, 9999, -1);

        // Macros at both ends of the two banks, 500–999 and 50000–54999.
        for (int32_t no : {500, 999, 50000, 54999})
            Deliver(frames::MacroAnswer(no, 1, Macro(no)));
    }

    void SetVar(int32_t type, int32_t cell, int32_t value) { Deliver(frames::VarAnswer(type, cell, {value})); }
    // A different value per number, so a read that takes the wrong macro shows; the block tests
    // treat each value as 12 bytes.
    static Bytes Macro(int32_t no) { return frames::MacroValue(static_cast<int8_t>(no % 7), 1, no * 1000LL); }
};

// The empty machine reads an unanswered register as 0 with code 0, while the bare one gives 1100.
// Any index outside a type's count, and the types 8, 14 and -1, which have no registers, give 1011
// and leave data alone.
TEST_F(RegVarServiceTest, RegGetValueSignExtendsByWidthAndRefusesEveryIndexOutsideTheType) {
    struct Case {
        Which m;
        int32_t type, index, code, value;
    } const cases[] = {
        {kNone, 0, 0, 1001, kUntouched},
        {kBare, 0, 0, 1100, kUntouched},
        {kEmpty, 0, 0, 0, 0},
        {kFull, 0, 0, 0, 127},
        {kFull, 0, 1, 0, -1},
        {kFull, 0, 511, 0, -128},
        {kFull, 0, 512, 1011, kUntouched},
        {kFull, 0, -1, 1011, kUntouched},
        {kFull, 2, 0, 0, 0x1234},
        {kFull, 2, 1, 0, -32768},
        {kFull, 2, 3727, 0, -2},
        {kFull, 2, 3728, 1011, kUntouched},
        {kFull, 7, 1720, 0, 0x01020304},
        {kFull, 7, 1721, 0, kMax},
        {kFull, 7, 1722, 1011, kUntouched},
        {kFull, 11, 0, 0, -128},
        {kFull, 11, 127, 0, 1},
        {kFull, 11, 128, 1011, kUntouched},
        {kFull, 13, 511, 0, -7},
        {kFull, 13, 512, 1011, kUntouched},
        {kFull, 8, 0, 1011, kUntouched},
        {kFull, 14, 0, 1011, kUntouched},
        {kFull, -1, 0, 1011, kUntouched},
        {kFull, 0, kMax, 1011, kUntouched},
        {kFull, 7, kMin, 1011, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.m) << " type " << c.type << " index " << c.index);
        // Reset per case so a refused read shows as the untouched sentinel.
        int32_t data = kUntouched;
        EXPECT_EQ(c.code, ORV_RegGetValue(c.type, c.index, data, No(c.m)));
        EXPECT_EQ(c.value, data);
    }
}

// Each register takes its type's width in bytes. For example, type 2 from 0 for 3 gives 34 12, 00
// 80 and then 00 00 for the unanswered index 2. The block 510+2 ends exactly on the last index
// 511, while 511+2 overruns, returns 1011 and writes nothing. A count of 0 returns 0 and writes
// nothing.
TEST_F(RegVarServiceTest, RegGetMultiValuesCopiesWidthBytesPerRegisterOnlyForBlocksInsideTheType) {
    // Larger than any block here, so every byte past the block must stay kFill.
    constexpr size_t kSize = 64;
    struct Case {
        Which m;
        int32_t type, index, num, code;
        Bytes written;
    } const cases[] = {
        {kNone, 0, 0, 1, 1001, {}},
        {kBare, 0, 0, 1, 1100, {}},
        {kFull, 2, 0, 3, 0, {0x34, 0x12, 0x00, 0x80, 0x00, 0x00}},
        {kFull, 7, 1720, 2, 0, frames::LE32({0x01020304, kMax})},
        {kFull, 0, 510, 2, 0, {0x00, 0x80}},
        {kFull, 0, 511, 2, 1011, {}},
        {kFull, 0, 0, 0, 0, {}},
        {kFull, 0, 0, -1, 1011, {}},
        {kFull, 0, -1, 1, 1011, {}},
        {kFull, 0, 1, kMax, 1011, {}},
        {kFull, 0, kMax, 1, 1011, {}},
        {kFull, 8, 0, 1, 1011, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.m) << " type " << c.type << " " << c.index << "+" << c.num);
        const Output out = CallWithBuffer(
            kSize, [&](void* b) { return ORV_RegGetMultiValues(c.type, c.index, c.num, b, No(c.m)); });
        EXPECT_EQ(c.code, out.code);
        EXPECT_EQ(Filled(c.written, kSize), out.bytes);
    }
    // A null buffer gives 1014 even for a block that is in range.
    EXPECT_EQ(1014, ORV_RegGetMultiValues(0, 0, 1, nullptr, No(kFull)));
}

TEST_F(RegVarServiceTest, RegisterCountsAndSignalBasesAreFixed) {
    // Register counts for types 0 to 14; -1 marks a type without registers.
    const int32_t counts[] = {512, 512, 3728, 3728, 2048, 256, 256, 1722, -1, 128, 128, 128, 512, 512, -1};
    for (int32_t type = 0; type <= 14; ++type) {
        int32_t num = kUntouched;
        // The bare machine is used, so the counts do not depend on answers; a type without
        // registers returns -1 and also sets num to -1.
        EXPECT_EQ(counts[type] > 0 ? 0 : -1, ORV_RegGetNum(type, num, No(kBare))) << type;
        EXPECT_EQ(counts[type], num) << type;
    }
    int32_t num = kUntouched;
    EXPECT_EQ(-1, ORV_RegGetNum(-1, num, No(kFull)));
    EXPECT_EQ(-1, num);
    num = kUntouched;
    // An unknown machine gives 1001 before the count is looked up, and num stays untouched.
    EXPECT_EQ(1001, ORV_RegGetNum(0, num, No(kNone)));
    EXPECT_EQ(kUntouched, num);

    struct Case {
        Which m;
        int32_t baseType, code, baseIndex;
    } const cases[] = {
        {kBare, 15, 0, 1480}, {kFull, 16, 0, 1280}, {kFull, 17, 0, 0},
        {kFull, 14, -1, kUntouched}, {kFull, 18, -1, kUntouched}, {kNone, 15, 1001, kUntouched},
    };
    for (const Case& c : cases) {
        int32_t baseIndex = kUntouched;
        EXPECT_EQ(c.code, ORV_RegGetFGBase(c.baseType, baseIndex, No(c.m))) << c.baseType;
        EXPECT_EQ(c.baseIndex, baseIndex) << c.baseType;
    }
}

// Type 0 finds its cell as no×100+index (32 axes), type 1 as no×2000+index (4 channels), so no 3
// index 1999 is cell 7999; type 2 uses index alone. Type 4 gives 1011 even on the unknown machine,
// so the type is checked before the machine. From the bare machine on, the 8 bytes are zeroed
// before the range check.
TEST_F(RegVarServiceTest, VarGetValueReadsOneCellOrTwoForTypeThree) {
    const Bytes minusOne = I32Bytes(-1);
    struct Case {
        Which m;
        int32_t type, no, index, code;
        Bytes out;  // the whole 8-byte buffer
    } const cases[] = {
        {kNone, 4, 0, 0, 1011, Untouched(8)},
        {kNone, -1, 0, 0, 1011, Untouched(8)},
        {kNone, 0, 0, 0, 1001, Untouched(8)},
        {kBare, 0, 0, 0, 1101, Zero(8)},
        {kFull, 0, 0, 0, 0, Cat(I32Bytes(11), Zero(4))},
        {kFull, 0, 1, 150, 0, Cat(I32Bytes(250250), Zero(4))},   // cell 1 × 100 + 150
        {kFull, 0, 31, 99, 0, Cat(I32Bytes(-3199), Zero(4))},    // the last axis cell
        {kFull, 0, 32, 0, 1015, Zero(8)},
        {kFull, 0, 0, -1, 1015, Zero(8)},
        {kFull, 1, 3, 1999, 0, Cat(I32Bytes(77), Zero(4))},      // the last channel cell
        {kFull, 1, 4, 0, 1015, Zero(8)},
        {kFull, 2, 123, 9999, 0, Cat(minusOne, Zero(4))},        // no is not used
        {kFull, 2, 0, 10000, 1015, Zero(8)},
        {kFull, 3, 0, 9998, 0, Cat(I32Bytes(0x01020304), minusOne)},
        {kFull, 3, 0, 9999, 1015, Cat(minusOne, Zero(4))},       // the second cell is past the range
        {kFull, 0, kMax, kMax, 1015, Zero(8)},
        {kFull, 1, kMin, 0, 1015, Zero(8)},
        {kFull, 3, 0, kMax, 1015, Zero(8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.m) << " type " << c.type << " no " << c.no << " index " << c.index);
        const Output out =
            CallWithBuffer(8, [&](void* b) { return ORV_VarGetValue(c.type, c.no, c.index, b, No(c.m)); });
        EXPECT_EQ(c.code, out.code);
        EXPECT_EQ(c.out, out.bytes);
    }
}

// Type 0 blocks run over its flat 3200 cells: 249+2 gives the unanswered cell 249 as 0, then cell
// 250, and 3198+2 ends on the last cell. Unlike the single read, a refused block leaves the buffer
// kFill, and a count of 0 gives 1015.
TEST_F(RegVarServiceTest, VarGetMultiValuesCopiesWholeBlocksInsideTheRangeOnly) {
    constexpr size_t kSize = 16;
    struct Case {
        Which m;
        int32_t type, index, num, code;
        Bytes written;
    } const cases[] = {
        {kNone, 4, 0, 1, 1011, {}},  // the type is tested before the machine
        {kNone, 3, 0, 1, 1001, {}},  // type 3 is refused by the block read itself
        {kNone, 0, 0, 1, 1001, {}},
        {kBare, 0, 0, 1, 1101, {}},
        {kFull, 3, 0, 1, 1011, {}},
        {kFull, 0, 249, 2, 0, frames::LE32({0, 250250})},
        {kFull, 0, 3198, 2, 0, frames::LE32({0, -3199})},
        {kFull, 0, 3199, 2, 1015, {}},
        {kFull, 2, 9999, 1, 0, I32Bytes(-1)},
        {kFull, 0, 0, 0, 1015, {}},
        {kFull, 0, 0, -1, 1015, {}},
        {kFull, 0, -1, 1, 1015, {}},
        {kFull, 0, 1, kMax, 1015, {}},
        {kFull, 2, kMax, 1, 1015, {}},
        {kFull, 1, kMin, kMax, 1015, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.m) << " type " << c.type << " " << c.index << "+" << c.num);
        const Output out = CallWithBuffer(
            kSize, [&](void* b) { return ORV_VarGetMultiValues(c.type, c.index, c.num, b, No(c.m)); });
        EXPECT_EQ(c.code, out.code);
        EXPECT_EQ(Filled(c.written, kSize), out.bytes);
    }
    // A null buffer gives 1014 for an in-range block.
    EXPECT_EQ(1014, ORV_VarGetMultiValues(0, 0, 1, nullptr, No(kFull)));
}

// The numbers one below and one above each bank (499, 1000, 49999, 55000) give 1015 and write
// nothing; the bare machine gives 1102.
TEST_F(RegVarServiceTest, MacroReadsStayInsideOneBank) {
    constexpr size_t kSize = 24;
    struct Case {
        Which m;
        int32_t no, code;
        Bytes written;
    } const cases[] = {
        {kNone, 500, 1001, {}},      {kBare, 500, 1102, {}},      {kFull, 500, 0, Macro(500)},
        {kFull, 999, 0, Macro(999)}, {kFull, 50000, 0, Macro(50000)}, {kFull, 54999, 0, Macro(54999)},
        {kFull, 499, 1015, {}},      {kFull, 1000, 1015, {}},     {kFull, 49999, 1015, {}},
        {kFull, 55000, 1015, {}},    {kFull, kMin, 1015, {}},     {kFull, kMax, 1015, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.m) << " no " << c.no);
        const Output out = CallWithBuffer(kSize, [&](void* b) { return ORV_MacroVarGetValue(c.no, b, No(c.m)); });
        EXPECT_EQ(c.code, out.code);
        EXPECT_EQ(Filled(c.written, kSize), out.bytes);
    }
    EXPECT_EQ(1014, ORV_MacroVarGetValue(500, nullptr, No(kFull)));
}

TEST_F(RegVarServiceTest, MacroBlocksStayInsideOneBankAndNeedACountOfOneOrMore) {
    // Room for one macro past a full bank, so the 5000-macro read can be seen to stop at 60000
    // bytes.
    const size_t kSize = 5001 * 12;
    struct Case {
        Which m;
        int32_t startNo, num, code;
        Bytes written;
    } const cases[] = {
        {kNone, 500, 1, 1001, {}},
        {kBare, 500, 1, 1102, {}},
        {kFull, 998, 2, 0, Cat(Zero(12), Macro(999))},
        {kFull, 54999, 1, 0, Macro(54999)},
        {kFull, 990, 20, 1015, {}},
        {kFull, 999, 2, 1015, {}},
        {kFull, 500, 0, 1015, {}},
        {kFull, 500, -1, 1015, {}},
        {kFull, 50000, 5001, 1015, {}},
        {kFull, kMax, 2, 1015, {}},
        {kFull, 500, kMax, 1015, {}},
        {kFull, kMin, kMax, 1015, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.m) << " " << c.startNo << "+" << c.num);
        const Output out = CallWithBuffer(
            kSize, [&](void* b) { return ORV_MacroVarGetMultiValues(c.startNo, c.num, b, No(c.m)); });
        EXPECT_EQ(c.code, out.code);
        EXPECT_EQ(Filled(c.written, kSize), out.bytes);
    }
    const Output whole =
        CallWithBuffer(kSize, [&](void* b) { return ORV_MacroVarGetMultiValues(50000, 5000, b, No(kFull)); });
    ASSERT_EQ(0, whole.code);
    EXPECT_EQ(Macro(50000), Slice(whole.bytes, 0, 12));
    EXPECT_EQ(Macro(54999), Slice(whole.bytes, 4999 * 12, 12));
    EXPECT_EQ(Untouched(12), Slice(whole.bytes, 5000 * 12, 12));
    EXPECT_EQ(1014, ORV_MacroVarGetMultiValues(500, 1, nullptr, No(kFull)));
}

}  // namespace
