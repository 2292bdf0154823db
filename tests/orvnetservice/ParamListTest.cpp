/*
 * Tests ParamList, a cache of parameter records keyed by id and filled from table answers. The
 * table request is sent once. Later answers overwrite records with matching ids and add new ones.
 * GetParaProp hands each field out as a 68-byte SDataProperty tagged with its type, and GetProps
 * hands out the whole record. SetParaProp replaces only the value property of a cached id. Records
 * that are cut off by the frame's length or its count are not kept.
 */
#include "orvnetservice/ParamList.h"

#include "orvnetservice/NCInfo.h"
#include "orvnetservice/ResultCodes.h"
#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/CacheAnswers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const MachineAddress kAddr{"127.0.10.2", 6011};

frames::ParamRecord Record(int32_t id, int64_t seed) {
    // Every field is derived from seed so that each one differs: with seed 1000, access is 1001,
    // actType 1002, default 1003, min 1004, max 1005 and value 1006.
    frames::ParamRecord r;
    r.id = id;
    r.name = "FEED_" + std::to_string(id);
    r.access = static_cast<int32_t>(seed + 1);
    r.actType = static_cast<int32_t>(seed + 2);
    r.storeType = 0x0302;  // low byte 2 tags the value slots
    r.defaltVal = seed + 3;
    r.minVal = seed + 4;
    r.maxVal = seed + 5;
    r.value = seed + 6;
    return r;
}

frames::Bytes Bytes(const SDataProperty& p) {
    // Serialises the property so the tests can compare all of its bytes at once.
    frames::Bytes b(SDataProperty::SIZE);
    p.Write(b.data());
    return b;
}

// The 68-byte property as a client must see it: type byte, three zeros, value, zeros.
frames::Bytes Property(uint8_t type, const frames::Bytes& value) {
    // Property(2, LE64(5)) is 2, 0, 0, 0, 5, then zeros up to byte 68.
    frames::Bytes b(SDataProperty::SIZE, 0);
    b[0] = type;
    std::copy(value.begin(), value.end(), b.begin() + 4);
    return b;
}

frames::Bytes LE64(int64_t v) {
    frames::Bytes b(8);
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
    return b;
}

SDataProperty Filled() {
    SDataProperty p;
    // The 0x55 and 0xAA fill shows whether a call overwrote, zeroed or left the output alone.
    p.type = 0x55;
    std::fill(std::begin(p.value), std::end(p.value), 0xAA);
    return p;
}

class ParamListTest : public ::testing::Test {
protected:
    void SetUp() override { fakenet::Reset(); }

    void Publish(const frames::Frame& f) { params.Publish(f.data(), f.size()); }

    bool Cached(int32_t id) {
        _SParmProperty out;
        return params.GetProps(id, 0, &out) == ORV_OK;
    }

    ParamList params{kAddr, NCInfo{}};
};

TEST_F(ParamListTest, TableIsRequestedOnce) {
    for (int round = 0; round < 3; ++round)
        params.Request();
    const auto sent = fakenet::Sent(kAddr.ip, kAddr.port);
    ASSERT_EQ(1u, sent.size());
    // The single request has code 13 and a 16-byte frame.
    EXPECT_EQ(frames::Request(13, 16), sent[0].bytes);
}

TEST_F(ParamListTest, PropertiesAreTaggedByType) {
    const frames::ParamRecord r = Record(7, 1000);
    Publish(frames::ParamAnswer({r}));

    frames::Bytes name(r.name.begin(), r.name.end());
    name.resize(64, 0);
    // Types 0 to 3 are value, max, min and default as 64-bit properties tagged 2. Type 4 is the
    // name padded to 64 bytes and tagged 5. Types 5 to 7 are access, actType and storeType as
    // 32-bit properties tagged 1.
    const std::vector<std::pair<int8_t, frames::Bytes>> expected = {
        {0, Property(2, LE64(r.value))},       {1, Property(2, LE64(r.maxVal))},
        {2, Property(2, LE64(r.minVal))},      {3, Property(2, LE64(r.defaltVal))},
        {4, Property(5, name)},                {5, Property(1, frames::LE32({r.access}))},
        {6, Property(1, frames::LE32({r.actType}))}, {7, Property(1, frames::LE32({r.storeType}))},
    };
    for (const auto& [type, bytes] : expected) {
        SCOPED_TRACE(static_cast<int>(type));
        SDataProperty out = Filled();
        EXPECT_EQ(ORV_OK, params.GetParaProp(7, type, &out));
        EXPECT_EQ(bytes, Bytes(out));
    }
    for (int8_t type : {8, -1, 127, -128}) {
        SCOPED_TRACE(static_cast<int>(type));
        SDataProperty out = Filled();
        // An unknown type returns ORV_ERR_RANGE and zeroes the whole output.
        EXPECT_EQ(ORV_ERR_RANGE, params.GetParaProp(7, type, &out));
        EXPECT_EQ(frames::Bytes(SDataProperty::SIZE, 0), Bytes(out));
    }
    SDataProperty out = Filled();
    EXPECT_EQ(ORV_ERR_NO_DATA, params.GetParaProp(8, 0, &out));
    // An id that is not cached returns ORV_ERR_NO_DATA and leaves the output as it was.
    EXPECT_EQ(Bytes(Filled()), Bytes(out));
}

TEST_F(ParamListTest, WholeRecordIsHandedOut) {
    const frames::ParamRecord r = Record(7, 1000);
    Publish(frames::ParamAnswer({r}));
    _SParmProperty out;
    // With 3 as the second argument, the whole record still comes back unchanged.
    ASSERT_EQ(ORV_OK, params.GetProps(7, 3, &out));
    frames::Bytes bytes(_SParmProperty::SIZE);
    out.Write(bytes.data());
    EXPECT_EQ(frames::ParamRecordBytes(r), bytes);
    EXPECT_EQ(ORV_ERR_NO_DATA, params.GetProps(8, 0, &out));
}

TEST_F(ParamListTest, LaterAnswersOverwriteAndAdd) {
    Publish(frames::ParamAnswer({Record(1, 100), Record(2, 200)}));
    // After this second answer, id 1 keeps seed 100, id 2 takes seed 300, and id 3 is added with
    // seed 400.
    Publish(frames::ParamAnswer({Record(2, 300), Record(3, 400)}));
    for (auto [id, seed] : std::vector<std::pair<int32_t, int64_t>>{{1, 100}, {2, 300}, {3, 400}}) {
        SCOPED_TRACE(id);
        _SParmProperty out;
        ASSERT_EQ(ORV_OK, params.GetProps(id, 0, &out));
        frames::Bytes bytes(_SParmProperty::SIZE);
        out.Write(bytes.data());
        EXPECT_EQ(frames::ParamRecordBytes(Record(id, seed)), bytes);
    }
}

TEST_F(ParamListTest, WrittenValueReplacesPropertyZeroOnly) {
    Publish(frames::ParamAnswer({Record(7, 1000)}));
    const frames::Bytes value = LE64(0x1122334455667788);
    params.SetParaProp(7, value.data());
    // Id 9 is not cached, so writing to it must not create a record.
    params.SetParaProp(9, value.data());

    SDataProperty out;
    ASSERT_EQ(ORV_OK, params.GetParaProp(7, 0, &out));
    EXPECT_EQ(Property(2, value), Bytes(out));
    ASSERT_EQ(ORV_OK, params.GetParaProp(7, 1, &out));
    // The max property keeps 1005, which is seed 1000 plus 5.
    EXPECT_EQ(Property(2, LE64(1005)), Bytes(out));
    EXPECT_FALSE(Cached(9));
}

TEST_F(ParamListTest, OnlyRecordsWhollyInsideTheFrameAreKept) {
    frames::Bytes records;
    for (int32_t id : {1, 2, 3}) {
        const frames::Bytes r = frames::ParamRecordBytes(Record(id, id * 10));
        records.insert(records.end(), r.begin(), r.end());
    }
    struct Case {
        const char* what;
        frames::Frame frame;
        std::vector<bool> cached;  // ids 1, 2, 3
    };
    // A record is kept only if it lies wholly inside both the frame and the count. A negative
    // count keeps nothing, and a 19-byte frame is too short for any record.
    const Case cases[] = {
        {"third record cut", frames::ParamAnswer(3, frames::Bytes(records.begin(), records.end() - 1)), {true, true, false}},
        {"count beyond the frame", frames::ParamAnswer(5, records), {true, true, true}},
        {"count below the records", frames::ParamAnswer(1, records), {true, false, false}},
        {"negative count", frames::ParamAnswer(-1, records), {false, false, false}},
        {"shorter than the count", frames::ParamAnswer(3, records).Resize(19), {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParamList fresh{kAddr, NCInfo{}};
        fresh.Publish(c.frame.data(), c.frame.size());
        for (int32_t id : {1, 2, 3}) {
            _SParmProperty out;
            EXPECT_EQ(c.cached[id - 1], fresh.GetProps(id, 0, &out) == ORV_OK) << id;
        }
    }
}

}  // namespace
