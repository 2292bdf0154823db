/*
 * Tests the parameter, tool, magazine and program-table getters against the fixture machines. The
 * fixture delivers parameter record 7, tool records 1 and 30, a 1722-register block with four
 * marked registers, and channel 0. Expected outputs are slices of these records or register
 * values. The program-table test delivers its own pages, because the table is published only once
 * its last page has arrived.
 */
#include "orvnetservice/orvsubscribe/ParamToolProgService.h"

#include "tests/orvnetservice/orvsubscribe/ServiceFixture.h"
#include "tests/support/frames/CacheAnswers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace svctest;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kUntouched = 0x5A5A5A5A;

// ParamRecord holds its double fields as raw 64-bit patterns.
int64_t DoubleBits(double v) {
    int64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

frames::ParamRecord Feed() {
    frames::ParamRecord r;
    r.id = 7;
    r.name = std::string(64, 'n');  // fills the name: no terminator
    r.access = 3;
    r.actType = -4;
    r.storeType = 0x1202;  // the tag is its low byte
    // Four distinct values, so each of property types 0 to 3 shows which 8 bytes it read.
    r.defaltVal = DoubleBits(1.0);
    r.minVal = DoubleBits(-2.0);
    r.maxVal = DoubleBits(100.0);
    r.value = DoubleBits(1.5);
    return r;
}

// A 68-byte property: the tag, three zero bytes, the data left-aligned in 64 bytes.
Bytes Tagged(uint8_t tag, const Bytes& data) { return Cat(Cat({tag, 0, 0, 0}, data), Zero(64 - data.size())); }

class ParamToolProgServiceTest : public ServiceTest {
protected:
    ParamToolProgServiceTest() : ServiceTest("127.0.43.") {
        Deliver(frames::ParamAnswer({Feed()}));
        Deliver(frames::ToolAnswer(1, 1, tool1));
        Deliver(frames::ToolAnswer(30, 1, tool30));
        // Registers 0, 186, 205 and 1721 hold reg * 10 (0, 1860, 2050, 17210); all others are
        // zero, so each magazine read shows which register it used.
        Bytes b(1722 * 4, 0);
        for (int32_t reg : {0, 186, 205, 1721})
            std::memcpy(b.data() + 4 * reg, frames::LE32({reg * 10}).data(), 4);
        Deliver(frames::RegAnswer(7, 0, 1722, b));
        Deliver(frames::ChannelAnswer(0, channel));
    }

    // Serialized record: the name at offset 4, the four doubles at 80 to 111, 112 bytes in all.
    const Bytes feed = frames::ParamRecordBytes(Feed());
    const Bytes tool1 = frames::ToolRecord(10);
    const Bytes tool30 = frames::ToolRecord(40);
    const Bytes channel = Pattern(880, 2);
};

TEST_F(ParamToolProgServiceTest, ParameterPropertiesAreTaggedAndLeftAligned) {
    // Value properties 0 to 3 read offsets 104, 96, 88 and 80 and carry tag 0x02, the low byte of
    // storeType 0x1202. The name gets tag 5, and the 32-bit fields tag 1. An unknown property
    // zeroes all 68 bytes, while failures to find the machine or parameter leave them untouched.
    struct Case {
        Which m;
        int32_t parmId;
        uint8_t propType;
        int32_t code;
        Bytes out;  // the whole 68-byte buffer
    } const cases[] = {
        {kNone, 7, 0, 1001, Untouched(68)},
        {kBare, 7, 0, 1103, Untouched(68)},
        {kEmpty, 7, 0, 1002, Untouched(68)},
        {kFull, 8, 0, 1002, Untouched(68)},
        {kFull, 8, 200, 1002, Untouched(68)},
        {kFull, 7, 0, 0, Tagged(0x02, Slice(feed, 104, 8))},
        {kFull, 7, 1, 0, Tagged(0x02, Slice(feed, 96, 8))},
        {kFull, 7, 2, 0, Tagged(0x02, Slice(feed, 88, 8))},
        {kFull, 7, 3, 0, Tagged(0x02, Slice(feed, 80, 8))},
        {kFull, 7, 4, 0, Tagged(5, Slice(feed, 4, 64))},
        {kFull, 7, 5, 0, Tagged(1, I32Bytes(3))},
        {kFull, 7, 6, 0, Tagged(1, I32Bytes(-4))},
        {kFull, 7, 7, 0, Tagged(1, I32Bytes(0x1202))},
        {kFull, 7, 8, 1011, Zero(68)},
        {kFull, 7, 127, 1011, Zero(68)},
        {kFull, 7, 128, 1011, Zero(68)},  // negative as a signed byte
        {kFull, 7, 255, 1011, Zero(68)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.m) << " id " << c.parmId << " prop " << int(c.propType));
        const Output out =
            CallWithBuffer(68, [&](void* b) { return ORV_ParamanGetParaProp(c.parmId, c.propType, b, No(c.m)); });
        EXPECT_EQ(c.code, out.code);
        EXPECT_EQ(c.out, out.bytes);
    }
}

TEST_F(ParamToolProgServiceTest, WholeParameterRecord) {
    struct Case {
        Which m;
        int32_t parmId, code;
        Bytes out;
    } const cases[] = {
        {kNone, 7, 1001, {}}, {kBare, 7, 1103, {}}, {kFull, 8, 1002, {}}, {kFull, 7, 0, feed},
    };
    for (const Case& c : cases) {
        _SParmProperty record;
        // Marking the id makes the before image distinct, so a failing call that overwrote the
        // record would show.
        record.id = kUntouched;
        const Bytes before = [&] { Bytes b(112); record.Write(b.data()); return b; }();
        EXPECT_EQ(c.code, ORV_ParamanGetProps(c.parmId, 255, record, No(c.m))) << Name(c.m);
        Bytes after(112);
        record.Write(after.data());
        EXPECT_EQ(c.code == 0 ? c.out : before, after) << Name(c.m);
    }
}

TEST_F(ParamToolProgServiceTest, ToolParametersAreHeadFieldsOrEightByteValuesInsideTheRecord) {
    // Indexes 108 to 113 read 4-byte head fields at 4 * (index - 108): 110 gives offset 8, and 113
    // gives 20. The other indexes read 8-byte values at 64 + 8 * index, so 199 ends the record at
    // 1664. The index is checked before the tool: on kEmpty, index -1 answers 1011 rather than
    // 1002.
    struct Case {
        Which m;
        int32_t toolNo, index, code;
        Bytes out;  // the whole 8-byte buffer
    } const cases[] = {
        {kNone, 1, 0, 1001, Untouched(8)},
        {kBare, 1, 0, 1107, Untouched(8)},
        {kEmpty, 1, 0, 1002, Untouched(8)},
        {kEmpty, 1, -1, 1011, Untouched(8)},
        {kFull, 2, 0, 1002, Untouched(8)},
        {kFull, 2, -1, 1011, Untouched(8)},
        {kFull, 1, 0, 0, Slice(tool1, 64, 8)},
        {kFull, 30, 0, 0, Slice(tool30, 64, 8)},
        {kFull, 1, 107, 0, Slice(tool1, 64 + 8 * 107, 8)},
        {kFull, 1, 108, 0, Cat(Slice(tool1, 0, 4), Zero(4))},
        {kFull, 1, 110, 0, Cat(Slice(tool1, 8, 4), Zero(4))},
        {kFull, 1, 113, 0, Cat(Slice(tool1, 20, 4), Zero(4))},
        {kFull, 1, 114, 0, Slice(tool1, 64 + 8 * 114, 8)},
        {kFull, 1, 199, 0, Slice(tool1, 1656, 8)},  // the record's last bytes
        {kFull, 1, 200, 1011, Untouched(8)},
        {kFull, 1, -1, 1011, Untouched(8)},
        {kFull, 1, kMax, 1011, Untouched(8)},
        {kFull, 1, kMin, 1011, Untouched(8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.m) << " tool " << c.toolNo << " index " << c.index);
        const Output out =
            CallWithBuffer(8, [&](void* b) { return ORV_ToolGetToolPara(c.toolNo, c.index, b, No(c.m)); });
        EXPECT_EQ(c.code, out.code);
        EXPECT_EQ(c.out, out.bytes);
    }
}

TEST_F(ParamToolProgServiceTest, MagazineBasesAreBRegistersFromTheHeadBase) {
    struct Case {
        // The register is 186 + 16 * (magNo - 1) + index. Magazine 2, index 3 gives 205, read as
        // 2050. Magazine 1, index -186 gives B0. Magazine 96, index 15 gives 1721, the last; index
        // 16 and overflowing arguments fail with 1011.
        Which m;
        int32_t magNo, index, code, data;
    } const cases[] = {
        {kNone, 1, 0, 1001, kUntouched},
        {kBare, 1, 0, 1100, kUntouched},
        {kFull, 1, 0, 0, 1860},
        {kFull, 2, 3, 0, 2050},
        {kFull, 1, -186, 0, 0},  // B0
        {kFull, 1, -187, 1011, kUntouched},
        {kFull, 96, 15, 0, 17210},  // B1721, the last
        {kFull, 96, 16, 1011, kUntouched},
        {kFull, kMax, kMax, 1011, kUntouched},
        {kFull, kMin, 0, 1011, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Name(c.m) << " magazine " << c.magNo << " index " << c.index);
        int32_t data = kUntouched;
        EXPECT_EQ(c.code, ORV_ToolGetMagBase(c.magNo, c.index, data, No(c.m)));
        EXPECT_EQ(c.data, data);
    }
    int32_t first = 0;
    ASSERT_EQ(0, ORV_ToolGetMagBase(1, 0, first, No(kFull)));
    // Ties magazine 1, index 0 to the reported head base, whose register holds base * 10.
    EXPECT_EQ(ORV_ToolGetMagHeadBase(No(kFull)) * 10, first);
}

TEST_F(ParamToolProgServiceTest, ToolLimitsAndTheControllersToolRange) {
    for (Which m : {kBare, kFull}) {
        // These limits need a known machine but no delivered data, and answer -1 for an unknown
        // one.
        EXPECT_EQ(186, ORV_ToolGetMagHeadBase(No(m)));
        EXPECT_EQ(32, ORV_ToolGetMaxMagNum(No(m)));
        EXPECT_EQ(1014, ORV_ToolGetMaxToolNum(No(m)));
    }
    EXPECT_EQ(-1, ORV_ToolGetMagHeadBase(No(kNone)));
    EXPECT_EQ(-1, ORV_ToolGetMaxMagNum(No(kNone)));
    EXPECT_EQ(-1, ORV_ToolGetMaxToolNum(No(kNone)));

    struct Case {
        Which m;
        int32_t code, start, num;
    } const cases[] = {
        {kNone, 1001, kUntouched, kUntouched},
        {kBare, 1002, kUntouched, kUntouched},
        {kFull, 0, 1, 30},  // channels 1..20 and 11..30
    };
    for (const Case& c : cases) {
        int32_t start = kUntouched, num = kUntouched;
        EXPECT_EQ(c.code, ORV_SysGetToolNum(start, num, No(c.m))) << Name(c.m);
        EXPECT_EQ(c.start, start) << Name(c.m);
        EXPECT_EQ(c.num, num) << Name(c.m);
    }
}

TEST_F(ParamToolProgServiceTest, ProgramFullNameOfAChannel) {
    struct Case {
        Which m;
        int32_t ch, code;
        Bytes out;
    } const cases[] = {
        {kNone, 0, 1001, Untouched(64)}, {kBare, 0, 1104, Untouched(64)},
        {kFull, 1, 1201, Untouched(64)}, {kFull, 0, 0, Slice(channel, 172, 64)},
    };
    for (const Case& c : cases) {
        // The program name is the 64 bytes at channel offset 172.
        const Output out = CallWithBuffer(64, [&](void* b) { return ORV_FprogGetFullName(c.ch, b, No(c.m)); });
        EXPECT_EQ(c.code, out.code) << Name(c.m);
        EXPECT_EQ(c.out, out.bytes) << Name(c.m);
    }
}

TEST_F(ParamToolProgServiceTest, ProgramTableAppearsWhenItsLastPageHasArrived) {
    std::vector<frames::ProgEntry> first, second;
    for (int32_t i = 0; i < 50; ++i)
        first.push_back({100 + i, "O" + std::to_string(100 + i)});
    for (int32_t i = 50; i < 60; ++i)
        second.push_back({100 + i, "O" + std::to_string(100 + i)});
    // A 256-character name must come back whole from ORV_ProgGetProgById.
    second.back().name = std::string(256, 'p');

    // The stale entry shows whether a call replaced the map: failures keep it, and successes
    // remove it.
    const ProgList::ProgMap stale = {{-1, "stale"}};
    const auto map = [&](Which m, int32_t code) {
        ProgList::ProgMap out = stale;
        EXPECT_EQ(code, ORV_ProgGetProgMap(out, No(m))) << Name(m);
        return out;
    };
    const auto name = [&](Which m, int32_t id, int32_t code) {
        std::string out = "stale";
        EXPECT_EQ(code, ORV_ProgGetProgById(id, out, No(m))) << Name(m) << " id " << id;
        return out;
    };

    EXPECT_EQ(stale, map(kNone, 1001));
    EXPECT_EQ(stale, map(kBare, 1105));
    // kEmpty answers an empty map with 0, yet looking up a name there fails with 1204.
    EXPECT_EQ(ProgList::ProgMap(), map(kEmpty, 0));
    EXPECT_EQ("stale", name(kNone, 100, 1001));
    EXPECT_EQ("stale", name(kBare, 100, 1105));
    EXPECT_EQ("stale", name(kEmpty, 100, 1204));

    // The first page, of 50 out of 60 entries, publishes nothing: the map stays empty and id 100
    // is still unknown.
    Deliver(frames::ProgPage(0, 60, first));
    EXPECT_EQ(ProgList::ProgMap(), map(kFull, 0));
    EXPECT_EQ("stale", name(kFull, 100, 1204));

    Deliver(frames::ProgPage(50, 60, second));
    // After the last page, all 60 entries appear together; ids run from 100 to 159, so 160 and
    // kMin answer 1204.
    const ProgList::ProgMap table = map(kFull, 0);
    ASSERT_EQ(60u, table.size());
    EXPECT_EQ("O100", table.at(100));
    EXPECT_EQ("O100", name(kFull, 100, 0));
    EXPECT_EQ(std::string(256, 'p'), name(kFull, 159, 0));
    EXPECT_EQ("stale", name(kFull, 160, 1204));
    EXPECT_EQ("stale", name(kFull, kMin, 1204));
}

}  // namespace
