/*
 * Tests NCObjList, which polls one address for a system data block, per-channel records and
 * per-axis records, then serves typed fields from the cached bytes. The list is built from an
 * NCInfo whose channel count and axis mask decide what Request polls. Answers arrive through
 * Publish and replace or create cached entries. Accessors check for a cached entry before the type
 * and index, then copy a field into the caller's buffer. Records are filled with pseudo-random
 * patterns, so each type can be checked against a known offset and width. A free SystemGetValue
 * combines an NCHolder with an optional list.
 */
#include "orvnetservice/NCObjList.h"

#include "orvnetservice/NetMsg.h"
#include "orvnetservice/ResultCodes.h"
#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/Frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

const MachineAddress kAddr{"127.0.9.20", 6020};

// A record of pseudo-random bytes, so that a value read at a wrong offset shows.
frames::Bytes Pattern(size_t n, uint32_t seed) {
    frames::Bytes b(n);
    for (uint8_t& x : b) {
        seed = seed * 1103515245u + 12345u;
        x = static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

// Only the channel count and axis mask are set, which are the two fields these tests vary.
NCInfo Info(uint32_t channels, uint32_t axisMask) {
    NCInfo info;
    info.channelCount = channels;
    info.axisMask = axisMask;
    return info;
}

class NCObjListTest : public ::testing::Test {
protected:
    void SetUp() override { fakenet::Reset(); }

    void Publish(const frames::Frame& f) { list->Publish(f.data(), f.size()); }

    std::vector<frames::Bytes> SentFrames() {
        std::vector<frames::Bytes> out;
        for (const auto& f : fakenet::Sent(kAddr.ip, kAddr.port))
            out.push_back(f.bytes);
        return out;
    }

    // By default the list polls two channels and axes 0 and 1, from mask 0x3.
    std::unique_ptr<NCObjList> list = std::make_unique<NCObjList>(kAddr, Info(2, 0x3));
    // Record sizes match what the answers carry: 280-byte axis records, 880-byte channel records
    // and a 544-byte system block, each from its own seed.
    const frames::Bytes axisRecord = Pattern(280, 1);
    const frames::Bytes channelRecord = Pattern(880, 2);
    const frames::Bytes sysBlock = Pattern(544, 3);
};

TEST_F(NCObjListTest, PollsSystemBlockUntilItArrivesThenChannelsAndMaskedAxes) {
    list = std::make_unique<NCObjList>(kAddr, Info(2, 0x01000001));  // bit 24 is never polled
    list->Request();
    // The round polls the system block first, then channels 0 and 1, then the record of axis 0,
    // then two requests carrying 28 and 57 with axis 0.
    const std::vector<frames::Bytes> round = {
        frames::Request(34, 16),           frames::Request(33, 20, {0}),      frames::Request(33, 20, {1}),
        frames::Request(32, 20, {0}),      frames::Request(16, 24, {28, 0}),  frames::Request(16, 24, {57, 0}),
    };
    EXPECT_EQ(round, SentFrames());

    Publish(frames::SysDataAnswer(sysBlock, 1));  // refused: asked again
    // Sent frames are cleared so that only the next round is compared.
    fakenet::ClearSent();
    list->Request();
    EXPECT_EQ(round, SentFrames());

    Publish(frames::SysDataAnswer(sysBlock));
    fakenet::ClearSent();
    list->Request();
    // Once the system block is accepted it drops out of the round; the remaining requests keep
    // their order.
    EXPECT_EQ(std::vector<frames::Bytes>(round.begin() + 1, round.end()), SentFrames());
}

TEST_F(NCObjListTest, NoChannelsNoAxesPollOnlyTheSystemBlock) {
    // Mask 0xFF000000 sets only bits 24 to 31, and none of them leads to an axis request.
    list = std::make_unique<NCObjList>(kAddr, Info(0, 0xFF000000));
    list->Request();
    EXPECT_EQ(std::vector<frames::Bytes>{frames::Request(34, 16)}, SentFrames());
}

TEST_F(NCObjListTest, AccessorPrecedence) {
    // 880 bytes is the largest record, so every accessor fits.
    uint8_t out[880];
    auto filled = [&] { std::memset(out, 0x5A, sizeof out); };
    auto untouched = [&](size_t n) { return std::all_of(out, out + n, [](uint8_t b) { return b == 0x5A; }); };
    auto zeroed = [&](size_t n) { return std::all_of(out, out + n, [](uint8_t b) { return b == 0; }); };

    filled();
    // Before any answer, each accessor fails with its own missing-data code and writes nothing,
    // whatever the type.
    EXPECT_EQ(ORV_ERR_NO_AXIS, list->AxisGetValue(0, 0, out));
    EXPECT_EQ(ORV_ERR_NO_AXIS, list->AxisGetValue(4, 0, out));  // 1200 before the type
    EXPECT_EQ(ORV_ERR_NO_AXIS, list->AxisGetMultiValues(0, out));
    EXPECT_EQ(ORV_ERR_NO_CHANNEL, list->ChanGetValue(30, 0, 0, out));
    EXPECT_EQ(ORV_ERR_NO_CHANNEL, list->ChannelGetMultiValues(0, out));
    EXPECT_EQ(ORV_ERR_NO_CHANNEL, list->FprogGetFullName(0, out));
    EXPECT_EQ(ORV_ERR_NO_SYSDATA, list->SystemGetValue(7, out));
    EXPECT_TRUE(untouched(sizeof out));

    // Axis 0, channel 1 and the system block are now cached; axis 1 and channel 0 are not.
    Publish(frames::AxisAnswer(0, axisRecord));
    Publish(frames::ChannelAnswer(1, channelRecord));
    Publish(frames::SysDataAnswer(sysBlock));

    struct Case {
        const char* what;
        int32_t result;
        int32_t (*call)(NCObjList&, uint8_t*);
        bool zeroFilled;  // of the value size, before the failure
        size_t size;
    };
    // On a cached item, a bad type or index, or a missing constant, zero-fills the value size (32
    // axis, 8 channel, 64 system) and then fails. An uncached item fails before touching the
    // buffer.
    const Case cases[] = {
        {"axis 28 without constants", 1200, [](NCObjList& l, uint8_t* o) { return l.AxisGetValue(28, 0, o); }, true, 32},
        {"axis 57 without constants", 1200, [](NCObjList& l, uint8_t* o) { return l.AxisGetValue(57, 0, o); }, true, 32},
        {"axis type 4", 1011, [](NCObjList& l, uint8_t* o) { return l.AxisGetValue(4, 0, o); }, true, 32},
        {"axis type -1", 1011, [](NCObjList& l, uint8_t* o) { return l.AxisGetValue(-1, 0, o); }, true, 32},
        {"axis type 58", 1011, [](NCObjList& l, uint8_t* o) { return l.AxisGetValue(58, 0, o); }, true, 32},
        {"uncached axis", 1200, [](NCObjList& l, uint8_t* o) { return l.AxisGetValue(0, 1, o); }, false, 32},
        {"channel type 30", 1011, [](NCObjList& l, uint8_t* o) { return l.ChanGetValue(30, 1, 0, o); }, true, 8},
        {"channel type 56", 1011, [](NCObjList& l, uint8_t* o) { return l.ChanGetValue(56, 1, 0, o); }, true, 8},
        {"channel element 9 of 9", 1011, [](NCObjList& l, uint8_t* o) { return l.ChanGetValue(41, 1, 9, o); }, true, 8},
        {"channel element -1", 1011, [](NCObjList& l, uint8_t* o) { return l.ChanGetValue(44, 1, -1, o); }, true, 8},
        {"uncached channel", 1201, [](NCObjList& l, uint8_t* o) { return l.ChanGetValue(0, 0, 0, o); }, false, 8},
        {"system type 25", 1011, [](NCObjList& l, uint8_t* o) { return l.SystemGetValue(25, o); }, true, 64},
        {"system type 36", 1011, [](NCObjList& l, uint8_t* o) { return l.SystemGetValue(36, o); }, true, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        filled();
        EXPECT_EQ(c.result, c.call(*list, out));
        EXPECT_TRUE(c.zeroFilled ? zeroed(c.size) : untouched(c.size));
        // Bytes past the value size are never written, even when the value is zero-filled.
        EXPECT_TRUE(std::all_of(out + c.size, out + sizeof out, [](uint8_t b) { return b == 0x5A; }));
    }
}

TEST_F(NCObjListTest, AxisTypesReadTheirFields) {
    Publish(frames::AxisAnswer(3, axisRecord));
    // Axis 3 also gets the constants behind types 28 (2.5) and 57 (-7).
    Publish(frames::AxisConst28Answer(3, 2.5));
    Publish(frames::AxisConst57Answer(3, -7));
    struct Field {
        std::initializer_list<int32_t> types;
        size_t offset;
        size_t width;
    };
    // Types in one row read the same bytes; for example, 6 and 39 both read the 8 bytes at offset
    // 112. Each field is 4, 8 or 32 bytes wide and lands at the start of a zero-padded 32-byte
    // output.
    const Field fields[] = {
        {{0}, 0, 8},      {{34}, 8, 32},    {{35}, 40, 32},   {{1}, 72, 4},     {{2}, 76, 4},     {{3}, 80, 4},
        {{5}, 84, 4},     {{13}, 88, 4},    {{14}, 92, 4},    {{16}, 96, 4},    {{32}, 100, 4},   {{37}, 104, 4},
        {{38}, 108, 4},   {{6, 39}, 112, 8}, {{8, 41}, 120, 8}, {{9, 42}, 128, 8}, {{10, 43}, 136, 8},
        {{11, 44}, 144, 8}, {{12, 45}, 152, 8}, {{15, 46}, 160, 8}, {{17, 47}, 168, 8}, {{18, 48}, 176, 8},
        {{19, 49}, 184, 8}, {{20, 50}, 192, 8}, {{21, 51}, 200, 8}, {{22, 52}, 208, 8}, {{23, 53}, 216, 8},
        {{24, 54}, 224, 8}, {{25, 55}, 232, 8}, {{26, 56}, 240, 8}, {{27}, 248, 8},   {{29}, 256, 8},
        {{30}, 264, 8},   {{33}, 272, 8},
    };
    for (const Field& f : fields) {
        for (int32_t type : f.types) {
            SCOPED_TRACE(type);
            // The 0x5A fill shows that the accessor clears the bytes past the field, not merely
            // leaves them.
            frames::Bytes out(32, 0x5A);
            frames::Bytes expected(32, 0);
            std::copy_n(axisRecord.begin() + f.offset, f.width, expected.begin());
            EXPECT_EQ(ORV_OK, list->AxisGetValue(type, 3, out.data()));
            EXPECT_EQ(expected, out);
        }
    }
    // These types have no field and return ORV_ERR_RANGE.
    for (int32_t type : {4, 7, 31, 36, 40}) {
        frames::Bytes out(32);
        EXPECT_EQ(ORV_ERR_RANGE, list->AxisGetValue(type, 3, out.data())) << type;
    }
    frames::Bytes out(32, 0x5A);
    EXPECT_EQ(ORV_OK, list->AxisGetValue(28, 3, out.data()));
    // Type 28 gives the stored double and zeroes the other 24 bytes.
    EXPECT_EQ(2.5, frames::F64At(out, 0));
    EXPECT_EQ(frames::Bytes(24, 0), frames::Bytes(out.begin() + 8, out.end()));
    EXPECT_EQ(ORV_OK, list->AxisGetValue(57, 3, out.data()));
    // Type 57 gives a 4-byte integer followed by zeros.
    EXPECT_EQ(-7, frames::I32At(out, 0));
    EXPECT_EQ(0, frames::I32At(out, 4));
    frames::Bytes whole(280);
    // AxisGetMultiValues returns the raw 280-byte record unchanged.
    EXPECT_EQ(ORV_OK, list->AxisGetMultiValues(3, whole.data()));
    EXPECT_EQ(axisRecord, whole);
}

TEST_F(NCObjListTest, ChannelTypesReadTheirFields) {
    Publish(frames::ChannelAnswer(1, channelRecord));
    struct Field {
        std::initializer_list<int32_t> types;
        size_t offset;
        size_t width;
        int32_t elements;
    };
    // Rows with elements above 1 are arrays: element k is read at offset + width * k. For example,
    // type 44 element 79 is at 376 + 4 * 79 = 692, just before type 45 at 696.
    const Field fields[] = {
        {{4}, 0, 8, 1},    {{1}, 8, 4, 1},    {{2}, 12, 4, 1},   {{3}, 16, 4, 1},   {{5}, 20, 4, 1},
        {{6}, 24, 8, 1},   {{7}, 32, 8, 1},   {{8}, 40, 8, 1},   {{9}, 48, 4, 1},   {{29}, 128, 4, 1},
        {{31}, 136, 4, 1}, {{37}, 160, 4, 1}, {{53}, 164, 4, 1}, {{54}, 168, 4, 1}, {{41}, 236, 4, 9},
        {{42}, 272, 8, 9}, {{43}, 344, 8, 4}, {{44}, 376, 4, 80}, {{45}, 696, 4, 4}, {{46}, 712, 4, 4},
        {{47}, 728, 8, 4}, {{48}, 760, 8, 4}, {{49}, 792, 4, 4}, {{51, 55}, 808, 8, 9},
    };
    for (const Field& f : fields) {
        for (int32_t type : f.types) {
            // Only the first and last element of each array are checked.
            for (int32_t index : {0, f.elements - 1}) {
                SCOPED_TRACE(testing::Message() << "type " << type << " index " << index);
                frames::Bytes out(8, 0x5A);
                frames::Bytes expected(8, 0);
                std::copy_n(channelRecord.begin() + f.offset + f.width * index, f.width, expected.begin());
                EXPECT_EQ(ORV_OK, list->ChanGetValue(type, 1, index, out.data()));
                EXPECT_EQ(expected, out);
            }
        }
    }
    // Types 9 to 29 read consecutive 4-byte values from offset 48, so type 29 is at 48 + 4 * 20 =
    // 128, matching its row above.
    for (int32_t type = 9; type <= 29; ++type) {
        frames::Bytes out(8);
        EXPECT_EQ(ORV_OK, list->ChanGetValue(type, 1, 0, out.data()));
        EXPECT_EQ(frames::I32At(channelRecord, 48 + 4 * (type - 9)), frames::I32At(out, 0)) << type;
    }
    for (int32_t type : {30, 38, 39, 40, 50, 52}) {
        frames::Bytes out(8);
        EXPECT_EQ(ORV_ERR_RANGE, list->ChanGetValue(type, 1, 0, out.data())) << type;
    }
    frames::Bytes out(8, 0x5A);
    // Type 0 comes out as 1 followed by zero bytes, even with index 12345.
    EXPECT_EQ(ORV_OK, list->ChanGetValue(0, 1, 12345, out.data()));
    EXPECT_EQ((frames::Bytes{1, 0, 0, 0, 0, 0, 0, 0}), out);

    frames::Bytes name(64);
    // The name is the 64 bytes at offset 172, between type 54 at 168 and the type 41 array at 236.
    EXPECT_EQ(ORV_OK, list->FprogGetFullName(1, name.data()));
    EXPECT_EQ(frames::Bytes(channelRecord.begin() + 172, channelRecord.begin() + 236), name);
    frames::Bytes whole(880);
    EXPECT_EQ(ORV_OK, list->ChannelGetMultiValues(1, whole.data()));
    EXPECT_EQ(channelRecord, whole);
}

TEST_F(NCObjListTest, SystemTypesReadTheirFields) {
    Publish(frames::SysDataAnswer(sysBlock));
    struct Field {
        int32_t type;
        size_t offset;
        size_t width;
    };
    // The 32- and 48-byte fields come first, then 4-byte fields from offset 464; each is
    // zero-padded to 64 bytes.
    const Field fields[] = {
        {11, 0, 32},   {12, 32, 32},  {13, 64, 32},  {14, 96, 32},  {24, 128, 32}, {26, 192, 48}, {27, 240, 48},
        {28, 288, 48}, {29, 336, 48}, {30, 384, 48}, {31, 432, 32}, {0, 464, 4},   {6, 488, 4},   {8, 496, 4},
        {9, 500, 4},   {10, 504, 4},  {15, 508, 4},  {19, 524, 4},  {23, 528, 4},  {32, 532, 4},  {34, 536, 4},
        {35, 540, 4},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.type);
        frames::Bytes out(64, 0x5A);
        frames::Bytes expected(64, 0);
        std::copy_n(sysBlock.begin() + f.offset, f.width, expected.begin());
        EXPECT_EQ(ORV_OK, list->SystemGetValue(f.type, out.data()));
        EXPECT_EQ(expected, out);
    }
    for (int32_t type : {7, 20, 21, 22, 25, 33, -1}) {
        frames::Bytes out(64);
        EXPECT_EQ(ORV_ERR_RANGE, list->SystemGetValue(type, out.data())) << type;
    }
}

TEST_F(NCObjListTest, SystemValueAcrossTheInformationAndTheList) {
    NCHolder holder(kAddr);
    frames::Bytes out(64, 0x5A);
    // Without stored information the free function fails with ORV_ERR_NO_DATA, with or without a
    // list.
    EXPECT_EQ(ORV_ERR_NO_DATA, SystemGetValue(holder, nullptr, 25, out.data()));
    EXPECT_EQ(ORV_ERR_NO_DATA, SystemGetValue(holder, list.get(), 0, out.data()));

    frames::NcInfoFields fields;
    fields.block = Pattern(32, 4);
    const frames::Frame info = frames::NcInfoAnswer(fields);
    holder.Publish(info.data(), info.size());
    // Type 25 is answered from the holder's 32-byte block without a list; only those 32 bytes are
    // written.
    EXPECT_EQ(ORV_OK, SystemGetValue(holder, nullptr, 25, out.data()));
    EXPECT_EQ(fields.block, frames::Bytes(out.begin(), out.begin() + 32));
    EXPECT_EQ(frames::Bytes(32, 0x5A), frames::Bytes(out.begin() + 32, out.end()));
    // With information stored, other types need a list, and then need its system block, in that
    // order of failure.
    EXPECT_EQ(ORV_ERR_NO_NCOBJLIST, SystemGetValue(holder, nullptr, 0, out.data()));
    EXPECT_EQ(ORV_ERR_NO_SYSDATA, SystemGetValue(holder, list.get(), 0, out.data()));
    EXPECT_EQ(ORV_OK, SystemGetValue(holder, list.get(), 25, out.data()));
    Publish(frames::SysDataAnswer(sysBlock));
    EXPECT_EQ(ORV_OK, SystemGetValue(holder, list.get(), 0, out.data()));
    // After the system block arrives, type 0 reads the 4 bytes at offset 464.
    EXPECT_EQ(frames::I32At(sysBlock, 464), frames::I32At(out, 0));
}

TEST_F(NCObjListTest, RefusedShortAndForeignAnswersChangeNothing) {
    Publish(frames::AxisAnswer(0, axisRecord));
    Publish(frames::ChannelAnswer(0, channelRecord));
    Publish(frames::AxisConst28Answer(0, 1.5));
    // The system answer cut to 563 bytes is refused, so only the axis record, the channel record
    // and the 1.5 constant are cached.
    Publish(frames::SysDataAnswer(sysBlock).Resize(563));

    const frames::Bytes other(880, 0xEE);
    const frames::Bytes otherAxis(280, 0xEE);
    // Each of the following frames has a non-zero status, is cut short, or is one of the raw
    // frames; none may change a cached value.
    Publish(frames::AxisAnswer(0, otherAxis, 1));
    Publish(frames::AxisAnswer(0, otherAxis).Resize(303));
    Publish(frames::ChannelAnswer(0, other, -1));
    Publish(frames::ChannelAnswer(0, other).Resize(903));
    Publish(frames::AxisConst28Answer(0, 9.0, 2));
    Publish(frames::AxisConst28Answer(0, 9.0).Resize(59));
    Publish(frames::Frame(14, 2000).Raw(16, other));
    Publish(frames::Frame(15, 2000).Raw(16, other));
    Publish(frames::Frame(35, 2000).Raw(16, other));
    Publish(frames::Frame(32, 15));

    frames::Bytes out(880);
    EXPECT_EQ(ORV_OK, list->AxisGetMultiValues(0, out.data()));
    EXPECT_EQ(axisRecord, frames::Bytes(out.begin(), out.begin() + 280));
    EXPECT_EQ(ORV_OK, list->ChannelGetMultiValues(0, out.data()));
    EXPECT_EQ(channelRecord, out);
    EXPECT_EQ(ORV_OK, list->AxisGetValue(28, 0, out.data()));
    EXPECT_EQ(1.5, frames::F64At(out, 0));
    // The system block was never accepted, so the list still reports it as missing.
    EXPECT_EQ(ORV_ERR_NO_SYSDATA, list->SystemGetValue(0, out.data()));
    EXPECT_FALSE(list->IsSysDataReceived());
}

TEST_F(NCObjListTest, AnswersReplaceRecordsAndConstantsOfOtherItemsOnlyCreateTheEntry) {
    Publish(frames::AxisConstAnswer(99, 5, frames::Bytes(32, 0xFF)));  // creates the entry only
    Publish(frames::AxisAnswer(5, axisRecord));
    frames::Bytes out(32, 0x5A);
    EXPECT_EQ(ORV_OK, list->AxisGetValue(28, 5, out.data()));
    // The axis record alone leaves type 28 at zero, because the earlier answer stored no constant
    // for it.
    EXPECT_EQ(frames::Bytes(32, 0), out);

    const frames::Bytes newer = Pattern(280, 9);
    // A second record for axis 5 replaces the first wholly.
    Publish(frames::AxisAnswer(5, newer));
    EXPECT_EQ(ORV_OK, list->AxisGetValue(0, 5, out.data()));
    EXPECT_EQ(frames::I32At(newer, 0), frames::I32At(out, 0));
}

}  // namespace
