/*
 * Tests the channel, axis, system, coordinate and configuration getters of the NC object service
 * across the fixture machines, chosen by Which and No(). The fixture delivers channel 0, axis 1
 * with two constants, axis 2 without constants, and the system record, all Pattern-filled, so each
 * expected output is a Slice at a known offset. CallWithBuffer returns the code together with the
 * whole buffer, so untouched, zeroed and partly written outputs can be told apart. Coordinate
 * reads use variables delivered by each test through SetVar.
 */
#include "orvnetservice/orvsubscribe/NcObjService.h"

#include "tests/orvnetservice/orvsubscribe/ServiceFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace {

using namespace svctest;

// Used to probe index and coordinate values at the top of the int32_t range.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
// Prefilled into outputs to show that a call left them unwritten.
constexpr int32_t kUntouched = 0x5A5A5A5A;

frames::NcInfoFields Info() {
    frames::NcInfoFields info = machinefix::DefaultInfo();
    // The top bit makes the mask negative as int32_t; ORV_GetAxisMask must hand it back unchanged.
    info.axisMask = 0x8000000F;
    // This block comes back as system value type 25, even on the kEmpty machine, which has no
    // system record.
    info.block = Pattern(32, 9);
    return info;
}

Bytes F64Bytes(double v) {
    Bytes b(8);
    std::memcpy(b.data(), &v, 8);  // the test host is little-endian, as the wire is
    return b;
}

class NcObjServiceTest : public ServiceTest {
protected:
    NcObjServiceTest() : ServiceTest("127.0.42.", Info()) {
        // The axis constants for axis 1 arrive after its record; axis 2 gets none, so its constant
        // types fail.
        Deliver(frames::ChannelAnswer(0, channel));
        Deliver(frames::AxisAnswer(1, axis));
        Deliver(frames::AxisConst28Answer(1, 2.5));
        Deliver(frames::AxisConst57Answer(1, 57));
        Deliver(frames::AxisAnswer(2, axis2));  // no constants
        Deliver(frames::SysDataAnswer(sys));
    }

    // Answers a variable read of the given type, starting at cell, with consecutive 32-bit values.
    void SetVar(int32_t type, int32_t cell, std::vector<int32_t> values) const {
        Deliver(frames::VarAnswer(type, cell, values));
    }

    // Record sizes: channel 880, axis 280, system 544 bytes, the same sizes the whole-record test
    // uses for its buffers.
    const Bytes channel = Pattern(880, 2);
    const Bytes axis = Pattern(280, 1);
    const Bytes axis2 = Pattern(280, 4);
    const Bytes sys = Pattern(544, 3);
};

TEST_F(NcObjServiceTest, ChannelValuesByTypeAndElement) {
    // Element offsets follow the cases: type 41 has 4-byte elements from 236, so index 8 is at 268
    // and index 9 fails. Type 44 holds 80 elements ending at 692. Type 51 has 8-byte elements, and
    // index 8 ends the record at 880. Four-byte values leave the upper half zero. Once the channel
    // is found, any failure zeroes all 8 bytes; machine or channel failures leave them untouched.
    struct Case {
        Which m;
        int32_t type, ch, index, code;
        Bytes out;  // the whole 8-byte buffer
    } const cases[] = {
        {kNone, 1, 0, 0, 1001, Untouched(8)},
        {kBare, 1, 0, 0, 1104, Untouched(8)},
        {kEmpty, 1, 0, 0, 1201, Untouched(8)},
        {kFull, 1, 1, 0, 1201, Untouched(8)},
        {kFull, 0, 0, 0, 0, Cat(I32Bytes(1), Zero(4))},
        {kFull, 4, 0, 0, 0, Slice(channel, 0, 8)},
        {kFull, 1, 0, 0, 0, Cat(Slice(channel, 8, 4), Zero(4))},
        {kFull, 54, 0, 0, 0, Cat(Slice(channel, 168, 4), Zero(4))},
        {kFull, 41, 0, 0, 0, Cat(Slice(channel, 236, 4), Zero(4))},
        {kFull, 41, 0, 8, 0, Cat(Slice(channel, 268, 4), Zero(4))},
        {kFull, 41, 0, 9, 1011, Zero(8)},
        {kFull, 41, 0, -1, 1011, Zero(8)},
        {kFull, 44, 0, 79, 0, Cat(Slice(channel, 692, 4), Zero(4))},
        {kFull, 44, 0, 80, 1011, Zero(8)},
        {kFull, 51, 0, 8, 0, Slice(channel, 872, 8)},  // the record's last bytes
        {kFull, 55, 0, 9, 1011, Zero(8)},
        {kFull, 55, 0, kMax, 1011, Zero(8)},
        {kFull, 30, 0, 0, 1011, Zero(8)},
        {kFull, 56, 0, 0, 1011, Zero(8)},
        {kFull, -1, 0, 0, 1011, Zero(8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.m) << " type " << c.type << " ch " << c.ch << " index " << c.index);
        const Output out =
            CallWithBuffer(8, [&](void* b) { return ORV_ChannelGetValue(c.type, c.ch, c.index, b, No(c.m)); });
        EXPECT_EQ(c.code, out.code);
        EXPECT_EQ(c.out, out.bytes);
    }
}

// An unknown axis 3 answers 1200 with the buffer untouched. Axis 2 without constants answers 1200
// for type 28 too, but with the buffer zeroed, because the axis was found. Types 8 and 41 read the
// same 8 bytes at offset 120.
TEST_F(NcObjServiceTest, AxisValuesByTypeWithTheAxisConstants) {
    struct Case {
        Which m;
        int32_t type, ax, code;
        Bytes out;  // the whole 32-byte buffer
    } const cases[] = {
        {kNone, 0, 1, 1001, Untouched(32)},
        {kBare, 0, 1, 1104, Untouched(32)},
        {kFull, 0, 3, 1200, Untouched(32)},
        {kFull, 0, 1, 0, Cat(Slice(axis, 0, 8), Zero(24))},
        {kFull, 34, 1, 0, Slice(axis, 8, 32)},
        {kFull, 8, 1, 0, Cat(Slice(axis, 120, 8), Zero(24))},
        {kFull, 41, 1, 0, Cat(Slice(axis, 120, 8), Zero(24))},
        {kFull, 38, 1, 0, Cat(Slice(axis, 108, 4), Zero(28))},
        {kFull, 28, 1, 0, Cat(F64Bytes(2.5), Zero(24))},
        {kFull, 57, 1, 0, Cat(I32Bytes(57), Zero(28))},
        {kFull, 28, 2, 1200, Zero(32)},
        {kFull, 33, 2, 0, Cat(Slice(axis2, 272, 8), Zero(24))},
        {kFull, 4, 1, 1011, Zero(32)},
        {kFull, 58, 1, 1011, Zero(32)},
        {kFull, -1, 1, 1011, Zero(32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.m) << " type " << c.type << " ax " << c.ax);
        const Output out = CallWithBuffer(32, [&](void* b) { return ORV_AxisGetValue(c.type, c.ax, b, No(c.m)); });
        EXPECT_EQ(c.code, out.code);
        EXPECT_EQ(c.out, out.bytes);
    }
}

// Whole records are copied in one call; each failing call leaves the full record-sized buffer
// untouched.
TEST_F(NcObjServiceTest, WholeChannelAndAxisRecords) {
    struct Case {
        Which m;
        int32_t number, code;
        bool isAxis;
        Bytes out;
    } const cases[] = {
        {kNone, 0, 1001, false, Untouched(880)}, {kBare, 0, 1104, false, Untouched(880)},
        {kFull, 1, 1201, false, Untouched(880)}, {kFull, 0, 0, false, channel},
        {kNone, 1, 1001, true, Untouched(280)},  {kBare, 1, 1104, true, Untouched(280)},
        {kFull, 3, 1200, true, Untouched(280)},  {kFull, 1, 0, true, axis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.m) << (c.isAxis ? " axis " : " channel ") << c.number);
        const Output out = CallWithBuffer(c.out.size(), [&](void* b) {
            return c.isAxis ? ORV_AxisGetMultiValues(c.number, b, No(c.m))
                            : ORV_ChannelGetMultiValues(c.number, b, No(c.m));
        });
        EXPECT_EQ(c.code, out.code);
        EXPECT_EQ(c.out, out.bytes);
    }
}

// Only an unknown machine leaves the buffer as filled; every later failure, including 1002 on
// kBare, zeroes all 64 bytes. Type 30 copies 48 bytes from 384, and type 35 reads the record's
// last 4 bytes at 540.
TEST_F(NcObjServiceTest, SystemValuesZeroTheBufferOnceTheMachineIsFound) {
    const Bytes block = Pattern(32, 9);
    struct Case {
        Which m;
        int32_t type, code;
        Bytes out;  // the whole 64-byte buffer
    } const cases[] = {
        {kNone, 0, 1001, Untouched(64)},
        {kBare, 0, 1002, Zero(64)},
        {kBare, 25, 1002, Zero(64)},
        {kEmpty, 25, 0, Cat(block, Zero(32))},
        {kEmpty, 0, 1106, Zero(64)},
        {kFull, 0, 0, Cat(Slice(sys, 464, 4), Zero(60))},
        {kFull, 11, 0, Cat(Slice(sys, 0, 32), Zero(32))},
        {kFull, 30, 0, Cat(Slice(sys, 384, 48), Zero(16))},
        {kFull, 35, 0, Cat(Slice(sys, 540, 4), Zero(60))},
        {kFull, 25, 0, Cat(block, Zero(32))},
        {kFull, 7, 1011, Zero(64)},
        {kFull, 36, 1011, Zero(64)},
        {kFull, -1, 1011, Zero(64)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.m) << " type " << c.type);
        const Output out = CallWithBuffer(64, [&](void* b) { return ORV_SystemGetValue(c.type, b, No(c.m)); });
        EXPECT_EQ(c.code, out.code);
        EXPECT_EQ(c.out, out.bytes);
    }
}

TEST_F(NcObjServiceTest, CoordinatesMapToVariablesAndFailedReadsKeepTheirCode) {
    SetVar(1, 1 * 2000 + 20, {2020});                  // type 0, crds 54, ch 1, ax 0
    SetVar(2, 101, {101});                             // type 0, crds 60, ax 1
    SetVar(1, 1 * 2000 + 10, {0x12345678});            // type 1, crds 50
    SetVar(1, 1 * 2000 + 14, {static_cast<int32_t>(0xFFFF8001)});  // type 1, crds 60
    SetVar(1, 1 * 2000 + 630, {630});                  // type 2, ax 2
    SetVar(1, 1 * 2000 + 147, {147});                  // type 3, ax 1
    SetVar(1, 1 * 2000 + 658, {658});                  // type 4, ax 0
    SetVar(2, 4008, {4008});                           // type 5, crds 1, ax 2
    SetVar(2, 4011, {4011});                           // type 6, crds 1, ax 2
    SetVar(2, 4258, {4258});                           // type 7, crds 2, ax 0
    SetVar(1, 1 * 2000 + 1010, {1010});                // type 9, crds 55, ax 1
    // Each double travels as two 32-bit variables, low half first, so the read must reassemble the
    // 8 bytes in order.
    const Bytes d1 = F64Bytes(-12.75);
    const Bytes d2 = F64Bytes(3.5);
    Deliver(frames::VarAnswer(2, 8756, {frames::I32At(d1, 0), frames::I32At(d1, 4)}));  // type 8, crds 0, ax 0
    // Type 8 uses two cells per slot, and the slots run from 0 to 4999: crds 0 on axis 0 is cell
    // 8756, crds 69 is the last slot at cell 9998, axis 1 there passes to slot 5000, and axis
    // -4379 on crds 0 reaches slot -1.
    Deliver(frames::VarAnswer(2, 9998, {frames::I32At(d2, 0), frames::I32At(d2, 4)}));  // the last slot: crds 69

    // Expected form of a 32-bit result: the value in the low 4 bytes, zeros after.
    const auto i32 = [](int32_t v) { return Cat(I32Bytes(v), Zero(4)); };
    struct Case {
        Which m;
        int32_t type, ax, ch, crds, code;
        Bytes out;  // the whole 8-byte buffer
    } const cases[] = {
        {kNone, 10, 0, 0, 54, 1011, Untouched(8)},
        {kFull, -1, 0, 0, 54, 1011, Untouched(8)},
        {kNone, 0, 0, 1, 54, 1001, Untouched(8)},
        {kBare, 0, 0, 1, 54, 1101, Zero(8)},
        {kBare, 8, 0, 1, 0, 1101, Zero(8)},
        {kBare, 1, 1, 1, 50, 1101, Zero(8)},      // a failed type-1 read keeps its code whatever the axis
        {kFull, 0, 0, 1, 54, 0, i32(2020)},
        {kFull, 0, 1, 1, 60, 0, i32(101)},
        {kFull, 1, 0, 1, 50, 0, i32(0x5678)},     // type 1 values are 16 bits wide
        {kFull, 1, 5, 1, 60, 0, i32(0x8001)},
        {kFull, 1, 2, 1, 30, 1011, Zero(8)},      // maps below the channel's first variable
        {kFull, 1, 3, 4, 50, 1015, Zero(8)},      // channel 4 is past the channel variables
        {kFull, 2, 2, 1, 0, 0, i32(630)},
        {kFull, 3, 1, 1, 0, 0, i32(147)},
        {kFull, 4, 0, 1, 0, 0, i32(658)},
        {kFull, 5, 2, 9, 1, 0, i32(4008)},        // ch is not used for system variables
        {kFull, 5, 0, 0, 1000, 1015, Zero(8)},    // cell 10000
        {kFull, 6, 2, 0, 1, 0, i32(4011)},
        {kFull, 7, 0, 0, 2, 0, i32(4258)},
        {kFull, 9, 1, 1, 55, 0, i32(1010)},
        {kFull, 0, 0, 0, 0, 1011, Zero(8)},       // 20 - 486: below the first variable
        {kFull, 5, kMax, 0, kMax, 1011, Zero(8)},
        {kFull, 8, 0, 5, 0, 0, d1},
        {kFull, 8, 0, 0, 69, 0, d2},
        {kFull, 8, 1, 0, 69, 1011, Zero(8)},      // slot 5000
        {kFull, 8, -4379, 0, 0, 1011, Zero(8)},   // slot -1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.m) << " type " << c.type << " ax " << c.ax << " ch " << c.ch
                                        << " crds " << c.crds);
        const Output out =
            CallWithBuffer(8, [&](void* b) { return ORV_CrdsGetValue(c.type, c.ax, b, c.ch, c.crds, No(c.m)); });
        EXPECT_EQ(c.code, out.code);
        EXPECT_EQ(c.out, out.bytes);
    }
}

TEST_F(NcObjServiceTest, CoordinateCountsMasksAndConfigurationTexts) {
    EXPECT_EQ(-1, ORV_CrdsGetMaxNum(0, No(kNone)));
    // A known machine answers the counts even without delivered data; types outside 0 to 2 answer
    // -1.
    EXPECT_EQ(60, ORV_CrdsGetMaxNum(0, No(kBare)));
    EXPECT_EQ(8, ORV_CrdsGetMaxNum(1, No(kFull)));
    EXPECT_EQ(20, ORV_CrdsGetMaxNum(2, No(kFull)));
    EXPECT_EQ(-1, ORV_CrdsGetMaxNum(3, No(kFull)));
    EXPECT_EQ(-1, ORV_CrdsGetMaxNum(-1, No(kFull)));

    struct MaskCase {
        Which m;
        int32_t code, axisMask, devMask;
    } const masks[] = {
        {kNone, 1001, kUntouched, kUntouched},
        {kBare, 1002, kUntouched, kUntouched},
        {kFull, 0, static_cast<int32_t>(0x8000000F), 0x5},
    };
    // Both masks fail with 1002 on kBare and leave the outputs at kUntouched.
    for (const MaskCase& c : masks) {
        int32_t axisMask = kUntouched, devMask = kUntouched;
        EXPECT_EQ(c.code, ORV_GetAxisMask(axisMask, No(c.m))) << Name(c.m);
        EXPECT_EQ(c.code, ORV_GetDevMask(devMask, No(c.m))) << Name(c.m);
        EXPECT_EQ(c.axisMask, axisMask) << Name(c.m);
        EXPECT_EQ(c.devMask, devMask) << Name(c.m);
    }

    struct TextCase {
        Which m;
        int32_t type, code;
        std::string text;
    } const texts[] = {
        {kNone, 0, 1001, "old"}, {kBare, 0, 1002, "old"},   {kFull, 0, 0, "text0"},  {kFull, 7, 0, "text7"},
        {kFull, 8, 1011, "old"}, {kFull, 9, 0, "text9"},    {kFull, 10, 0, "text10"}, {kFull, 11, 0, "text8"},
        {kFull, 12, 1011, "old"}, {kFull, -1, 1011, "old"},
    };
    // Type 11 answers the text labelled text8, while type 8 itself is rejected; every failure
    // leaves the string as "old".
    for (const TextCase& c : texts) {
        std::string text = "old";
        EXPECT_EQ(c.code, ORV_SysCtrlGetConfig(c.type, text, No(c.m))) << Name(c.m) << " " << c.type;
        EXPECT_EQ(c.text, text) << Name(c.m) << " " << c.type;
    }
}

}  // namespace
