/*
 * Checks that each write call sends one request frame to a fake controller, with the expected id,
 * total length and field layout, in call order, and returns the expected status. It also checks
 * that the coordinate, parameter and tool writes update the machine's local caches. The table from
 * Cases feeds two shared fixture checks: one against the known machine and one against a machine
 * number that isn't there. The cache tests first deliver an answer frame so that an item is
 * cached. They then write, read the value back through SubscribeList, and count the frames the
 * controller received.
 */
#include "orvnetservice/orvsubscribe/WriteService.h"

#include "orvnetservice/MachineManager.h"
#include "platform/Wire.h"
#include "tests/orvnetservice/orvsubscribe/ControllerFixture.h"
#include "tests/support/frames/CacheAnswers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using frames::Bytes;
using frames::Frame;
using svcfix::AsBytes;
using svcfix::Block;

namespace {

using svcfix::kRequest;

// Each entry holds a name, a call that takes the machine number, the expected return value, and
// the frames expected on the wire. Fields are placed at byte offsets from 16 onward. A field that
// is left unset is expected to be zero: for example, VarSetValue(2, 0, ...) sets no field at
// offset 20.
std::vector<svcfix::CallCase> Cases() {
    // Block sizes match the value fields they fill. VarSetValue's 36-byte frame is 28 bytes of
    // fields plus 8, and MacroVarSetValue's 32-byte frame is 20 plus 12.
    const std::string u8 = Block(8), u12 = Block(12), u68 = Block(68);
    // The 300-character name is longer than the name field, which starts at offset 16 of the
    // 272-byte ParamanLoad frame (272 - 16 = 256), so only the first 256 characters are expected.
    const std::string longName(300, 'n');
    // In the CrdsSetValue cases the value block goes last, at offset 32, although it is the third
    // argument. With type 10 or a negative type the frame is still sent but the call returns -2.
    // VarSetBit's 65535 must arrive as 0xFFFF in a 16-bit field.
    return {
        {"RegSetValue", [](uint16_t m) { return ORV_RegSetValue(2, 10, -5, m); }, 0,
         {Frame(1001, 28, kRequest).I32(16, 2).I32(20, 10).I32(24, -5)}},
        {"RegSetBit", [](uint16_t m) { return ORV_RegSetBit(4, 7, 3, m); }, 0,
         {Frame(1002, 28, kRequest).I32(16, 4).I32(20, 7).I32(24, 3)}},
        {"RegClrBit", [](uint16_t m) { return ORV_RegClrBit(0, 8, 1, m); }, 0,
         {Frame(1003, 28, kRequest).I32(16, 0).I32(20, 8).I32(24, 1)}},
        {"VarSetValue", [=](uint16_t m) { return ORV_VarSetValue(1, 2, 17, u8, m); }, 0,
         {Frame(1004, 36, kRequest).I32(16, 1).I32(20, 2).I32(24, 17).Raw(28, AsBytes(u8))}},
        {"VarSetValue short block zero-padded", [](uint16_t m) { return ORV_VarSetValue(2, 0, 5, "ab", m); }, 0,
         {Frame(1004, 36, kRequest).I32(16, 2).I32(24, 5).Text(28, "ab")}},
        {"VarSetBit zero-extended", [](uint16_t m) { return ORV_VarSetBit(2, 0, 5, 65535, m); }, 0,
         {Frame(1005, 32, kRequest).I32(16, 2).I32(24, 5).U16(28, 0xFFFF)}},
        {"VarClrBit", [](uint16_t m) { return ORV_VarClrBit(0, 1, 2, 3, m); }, 0,
         {Frame(1006, 32, kRequest).I32(16, 0).I32(20, 1).I32(24, 2).U16(28, 3)}},
        {"MacroVarSetValue", [=](uint16_t m) { return ORV_MacroVarSetValue(500, u12, m); }, 0,
         {Frame(1007, 32, kRequest).I32(16, 500).Raw(20, AsBytes(u12))}},
        {"ParamanSetParaProp", [=](uint16_t m) { return ORV_ParamanSetParaProp(700, 0xFD, u68, m); }, 0,
         {Frame(1011, 92, kRequest).I32(16, 700).U8(20, 0xFD).Raw(21, AsBytes(u68))}},
        {"ParamanLoad", [](uint16_t m) { return ORV_ParamanLoad("para.dat", m); }, 0,
         {Frame(1008, 272, kRequest).Text(16, "para.dat")}},
        {"ParamanLoad name cut to its field", [=](uint16_t m) { return ORV_ParamanLoad(longName, m); }, 0,
         {Frame(1008, 272, kRequest).Text(16, longName.substr(0, 256))}},
        {"ParamanSave", [](uint16_t m) { return ORV_ParamanSave(m); }, 0, {Frame(1009, 16, kRequest)}},
        {"ParamanSaveStrFile", [](uint16_t m) { return ORV_ParamanSaveStrFile(m); }, 0, {Frame(1013, 16, kRequest)}},
        {"CrdsSetValue value last", [=](uint16_t m) { return ORV_CrdsSetValue(3, 1, u8, 2, 55, m); }, 0,
         {Frame(1016, 40, kRequest).I32(16, 3).I32(20, 1).I32(24, 2).I32(28, 55).Raw(32, AsBytes(u8))}},
        {"CrdsSetValue type 10 queued, -2", [=](uint16_t m) { return ORV_CrdsSetValue(10, 1, u8, 2, 55, m); }, -2,
         {Frame(1016, 40, kRequest).I32(16, 10).I32(20, 1).I32(24, 2).I32(28, 55).Raw(32, AsBytes(u8))}},
        {"CrdsSetValue negative type, -2", [=](uint16_t m) { return ORV_CrdsSetValue(-1, 0, u8, 0, 0, m); }, -2,
         {Frame(1016, 40, kRequest).I32(16, -1).Raw(32, AsBytes(u8))}},
        {"CrdsSave", [](uint16_t m) { return ORV_CrdsSave(m); }, 0, {Frame(1018, 16, kRequest)}},
        {"ToolSetToolPara", [=](uint16_t m) { return ORV_ToolSetToolPara(5, 2, u8, m); }, 0,
         {Frame(1025, 32, kRequest).I32(16, 5).I32(20, 2).Raw(24, AsBytes(u8))}},
        {"ToolSave", [](uint16_t m) { return ORV_ToolSave(m); }, 0, {Frame(1024, 16, kRequest)}},
        {"ToolMagSave", [](uint16_t m) { return ORV_ToolMagSave(m); }, 0, {Frame(1019, 16, kRequest)}},
        {"ToolSetMagBase", [](uint16_t m) { return ORV_ToolSetMagBase(1, 2, 3, m); }, 0,
         {Frame(1020, 28, kRequest).I32(16, 1).I32(20, 2).I32(24, 3)}},
        {"ToolMagSetToolNo", [](uint16_t m) { return ORV_ToolMagSetToolNo(4, 5, 6, m); }, 0,
         {Frame(1021, 28, kRequest).I32(16, 4).I32(20, 5).I32(24, 6)}},
        {"ToolSetPotAttri", [](uint16_t m) { return ORV_ToolSetPotAttri(7, 8, 9, m); }, 0,
         {Frame(1022, 28, kRequest).I32(16, 7).I32(20, 8).I32(24, 9)}},
    };
}

class WriteServiceTest : public ::testing::Test {
protected:
    svcfix::Controller ctl{{"127.0.40.1", 9301}};
};

// Both tests use the same case table, so a write added to Cases is checked both for sending and
// for the unknown-machine path.
TEST_F(WriteServiceTest, EveryWriteReachesTheControllerInCallOrder) { svcfix::ExpectSentInCallOrder(ctl, Cases()); }

TEST_F(WriteServiceTest, UnknownMachineQueuesNothing) { svcfix::ExpectNothingSentWithoutMachine(ctl, Cases()); }

// The coordinate, parameter and tool writes also change the caches at once.
TEST_F(WriteServiceTest, CoordinateWriteStoresIntoTheVariableCache) {
    // This is a reference into the machine's caches, so reads through it see the stores made by
    // the write calls below.
    SubscribeList& caches = ctl.net.Get(ctl.no)->Caches();
    std::string value(8, '\0');
    // The int 77 fills the first 4 bytes of the 8-byte block, and the rest stays zero.
    wire::PutI32(&value[0], 77);
    ASSERT_EQ(0, ORV_CrdsSetValue(3, 1, value, 0, 0, ctl.no));
    int32_t read = 0;
    ASSERT_EQ(0, caches.CrdsGetValue(3, 1, 0, 0, &read));
    EXPECT_EQ(77, read);

    // The same block is reused with the double 2.5 in its 8 bytes. The type-8 write
    // CrdsSetValue(8, 2, value, 1, 3) is read back as a double at (2, 1, 3), so the key order
    // differs from the call's argument order.
    wire::PutDouble(&value[0], 2.5);
    ASSERT_EQ(0, ORV_CrdsSetValue(8, 2, value, 1, 3, ctl.no));
    double d = 0;
    ASSERT_EQ(0, caches.CrdsGetDoubleValue(2, 1, 3, &d));
    EXPECT_EQ(2.5, d);

    // Coordinates that map outside the cache are sent and leave the cache alone.
    EXPECT_EQ(0, ORV_CrdsSetValue(0, INT_MAX, value, INT_MIN, INT_MAX, ctl.no));
    EXPECT_EQ(0, ORV_CrdsSetValue(5, -100000, value, 0, -100000, ctl.no));
    EXPECT_EQ(0, ORV_CrdsSetValue(8, INT_MAX, value, 0, INT_MAX, ctl.no));
    // The 2 earlier writes plus the 3 out-of-range ones make 5 frames. Every write is sent,
    // whether or not it landed in the cache.
    EXPECT_EQ(5u, ctl.WaitWrites(5).size());
    // The earlier value 77 is still there, so none of the extreme coordinates overwrote it.
    ASSERT_EQ(0, caches.CrdsGetValue(3, 1, 0, 0, &read));
    EXPECT_EQ(77, read);
}

TEST_F(WriteServiceTest, ParameterWriteStoresTheCurrentValueOfACachedParameter) {
    frames::ParamRecord record;
    record.id = 700;
    record.value = 1;
    // One record for id 700 puts parameter 700 in the cache, and 701 stays uncached.
    ctl.Deliver(frames::ParamAnswer({record}));
    SubscribeList& caches = ctl.net.Get(ctl.no)->Caches();

    std::string prop(68, '\0');
    // Byte 0 and the 64-bit value at offset 4 are set. The value is what the cache must then
    // return for parameter 700.
    prop[0] = 1;
    wire::PutI64(&prop[4], 0x0102030405060708);
    EXPECT_EQ(0, ORV_ParamanSetParaProp(700, 6, prop, ctl.no));  // whatever the property type
    EXPECT_EQ(0, ORV_ParamanSetParaProp(701, 0, prop, ctl.no));  // not cached: request only
    _SParmProperty stored;
    ASSERT_EQ(0, caches.ParamanGetProps(700, 0, &stored));
    EXPECT_EQ(0x0102030405060708, wire::GetI64(stored.value));
    // 1002 is the status for an uncached item, the same status ToolGetToolPara gives below for an
    // uncached tool.
    EXPECT_EQ(1002, caches.ParamanGetProps(701, 0, &stored));
    // Both writes are sent, although only one of them changed the cache.
    EXPECT_EQ(2u, ctl.WaitWrites(2).size());
}

TEST_F(WriteServiceTest, ToolWriteStoresIntoACachedToolWithinTheIndexRange) {
    // This delivers a single tool record, so tool 1 is cached and tool 2 is not.
    ctl.Deliver(frames::ToolAnswer(1, 1, frames::ToolRecord(0)));
    SubscribeList& caches = ctl.net.Get(ctl.no)->Caches();
    uint8_t before[8] = {};
    // Index 121 can be read, but a write to it must not store. The snapshot lets the test prove
    // that it stayed unchanged.
    ASSERT_EQ(0, caches.ToolGetToolPara(1, 121, before));

    const std::string value = Block(8, 0x40);
    EXPECT_EQ(0, ORV_ToolSetToolPara(1, 2, value, ctl.no));
    EXPECT_EQ(0, ORV_ToolSetToolPara(1, 121, value, ctl.no));  // beyond the settable range
    EXPECT_EQ(0, ORV_ToolSetToolPara(1, -1, value, ctl.no));
    EXPECT_EQ(0, ORV_ToolSetToolPara(2, 2, value, ctl.no));  // not cached
    uint8_t got[8] = {};
    ASSERT_EQ(0, caches.ToolGetToolPara(1, 2, got));
    EXPECT_EQ(AsBytes(value), Bytes(got, got + 8));
    // Reading 121 again and comparing it with the snapshot shows that the out-of-range write left
    // it alone.
    ASSERT_EQ(0, caches.ToolGetToolPara(1, 121, got));
    EXPECT_EQ(Bytes(before, before + 8), Bytes(got, got + 8));
    EXPECT_EQ(1002, caches.ToolGetToolPara(2, 2, got));
    // All four writes reach the controller, including the ones that changed no cache entry.
    EXPECT_EQ(4u, ctl.WaitWrites(4).size());
}

}  // namespace
