/*
 * Exercises VarList, a per-type cache of machine variables. Request asks the machine for each
 * configured range in blocks, Publish stores answer frames, and the getters and setters work on
 * the cached words by flat index. Each test publishes answer frames through the fixture, then
 * checks result codes and outputs, including that failed calls leave the output as it was. The
 * configuration table is a fixture member that the VarList keeps reading after construction, so
 * tests change or erase entries to alter later reads. The static coordinate calls take the VarList
 * by pointer and map coordinate addresses onto channel and system variables.
 */
#include "orvnetservice/VarList.h"

#include "orvnetservice/NetMsg.h"
#include "orvnetservice/ResultCodes.h"
#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/Frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <tuple>

namespace {

// Machine the VarList sends its requests to; SentFrames filters the fake network's record by this
// address.
const MachineAddress kAddr{"127.0.9.40", 6040};

// Bases that Fill adds to every flat index, so a value read back tells which variable it came
// from: kChannelBase + 2031 means channel-type index 2031.
constexpr int32_t kChannelBase = 100000;
constexpr int32_t kSystemBase = 200000;

class VarListTest : public ::testing::Test {
protected:
    // Clears frames and logs left in the fake network by earlier tests, so SentFrames sees only
    // this test's requests.
    void SetUp() override { fakenet::Reset(); }

    void Publish(const frames::Frame& f) { vars->Publish(f.data(), f.size()); }

    // Fills a variable type with base + flat index.
    void Fill(int32_t type, int32_t size, int32_t base) {
        // Publishes in chunks of at most 5000 values, the largest block an answer may carry; size
        // 8000 gives one answer at 0 with 5000 values and one at 5000 with 3000.
        for (int32_t start = 0; start < size; start += 5000) {
            std::vector<int32_t> values;
            for (int32_t i = start; i < std::min(size, start + 5000); ++i)
                values.push_back(base + i);
            Publish(frames::VarAnswer(type, start, values));
        }
    }

    std::vector<frames::Bytes> SentFrames() {
        std::vector<frames::Bytes> out;
        for (const auto& f : fakenet::Sent(kAddr.ip, kAddr.port))
            out.push_back(f.bytes);
        return out;
    }

    // Maps a type to an inclusive first and last index, so type 0 covers 3200 variables, type 1
    // covers 8000 and type 2 covers 10000. It is declared before vars so it exists when the
    // VarList is built, and tests change it afterwards because the VarList reads it again on later
    // calls.
    NetConfigTable cfg = {{0, {0, 3199}}, {1, {0, 7999}}, {2, {0, 9999}}};
    std::unique_ptr<VarList> vars = std::make_unique<VarList>(kAddr, cfg);
};

TEST_F(VarListTest, RequestsConfiguredRangesInBlocksOfAtMost5000) {
    // Each configured type is split into requests of at most 5000 values, in type order; type 1
    // spans 7999 - 0 + 1 = 8000 values, giving counts 5000 and 3000.
    vars->Request();
    const std::vector<frames::Bytes> defaults = {
        frames::Request(6, 28, {0, 0, 3200}),    frames::Request(6, 28, {1, 0, 5000}),
        frames::Request(6, 28, {1, 5000, 3000}), frames::Request(6, 28, {2, 0, 5000}),
        frames::Request(6, 28, {2, 5000, 5000}),
    };
    EXPECT_EQ(defaults, SentFrames());

    fakenet::ClearSent();
    // The negative type, the range whose end lies before its start, and type 3 all send nothing;
    // only type 1 remains, 0 to 7000 inclusive, so 7001 values split as 5000 and 2001.
    cfg = {{-1, {0, 9}}, {0, {5, 4}}, {1, {0, 7000}}, {3, {0, 9}}};
    vars = std::make_unique<VarList>(kAddr, cfg);
    vars->Request();
    const std::vector<frames::Bytes> split = {frames::Request(6, 28, {1, 0, 5000}), frames::Request(6, 28, {1, 5000, 2001})};
    EXPECT_EQ(split, SentFrames());
}

TEST_F(VarListTest, VariablesAreReadAtTheirFlatIndex) {
    Fill(VarList::TYPE_CHANNEL, 8000, kChannelBase);
    // Type 0 gets five values ending at its last index 3199, and type 2 one value at its last
    // index 9999.
    Publish(frames::VarAnswer(0, 3195, {1, 2, 3, 4, 5}));
    Publish(frames::VarAnswer(2, 9999, {-9}));

    struct Case {
        int32_t type, no, index;
        int32_t result, value;
    };
    // Channel variables come 2000 per number, so {1, 3, 1999} reads flat index 3 * 2000 + 1999 =
    // 7999; type 0 uses 100 per number, so {0, 31, 99} reads 3199. Type 2 ignores the number, and
    // type 3 reads type 2's variables. Indexes outside the configured range give 1015 and unknown
    // types give 1011, and every failure leaves v at 77. The last case shows that the huge number
    // and index are not wrapped back into range.
    const Case cases[] = {
        {1, 3, 1999, 0, kChannelBase + 7999}, {1, 0, 0, 0, kChannelBase}, {1, 4, 0, 1015, 77},
        {1, -1, 1999, 1015, 77},              {0, 31, 99, 0, 5},          {0, 31, 100, 1015, 77},
        {2, 123, 9999, 0, -9},                {3, 0, 9999, 0, -9},        {2, 0, 10000, 1015, 77},
        {4, 0, 0, 1011, 77},                  {-1, 0, 0, 1011, 77},
        {1, 2147483647, 2147483647, 1015, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.no << "/" << c.index);
        int32_t v = 77;
        EXPECT_EQ(c.result, vars->GetValue(c.type, c.no, c.index, &v));
        EXPECT_EQ(c.value, v);
    }

    // Erasing the entry affects the VarList that is already built, because it looks the table up
    // on each read.
    cfg.erase(0);
    int32_t v = 0;
    EXPECT_EQ(ORV_ERR_NO_VAR_RANGE, vars->GetValue(0, 0, 0, &v));
    EXPECT_EQ(ORV_ERR_RANGE, vars->GetValue(5, 0, 0, &v));  // type before range
}

TEST_F(VarListTest, BlocksMustLieInsideTheConfiguredRange) {
    // Ten values fill type 0's last ten indexes, 3190 to 3199.
    Publish(frames::VarAnswer(0, 3190, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    int32_t out[12] = {};
    EXPECT_EQ(ORV_OK, vars->GetMultiValues(0, 3190, 10, out));
    EXPECT_EQ(9, out[9]);
    struct Case {
        int32_t type, index, num, result;
    };
    // A block must have a positive count, start at 0 or later and end at or before the range's
    // last index, so 3191 + 10 - 1 = 3200 overruns 3199. Unlike GetValue, this call refuses type
    // 3, and {1, 7999, 1} is the last valid single value.
    const Case cases[] = {
        {0, 3191, 10, 1015}, {0, 0, 0, 1015},   {0, 0, -5, 1015},       {0, -1, 2, 1015},
        {3, 0, 1, 1011},     {-1, 0, 1, 1011},  {1, 2147483647, 2, 1015}, {1, 7999, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, vars->GetMultiValues(c.type, c.index, c.num, out)) << c.type << "/" << c.index << "/" << c.num;
    // A null buffer is refused with its own code.
    EXPECT_EQ(ORV_ERR_NO_BUFFER, vars->GetMultiValues(0, 0, 1, nullptr));

    cfg.erase(2);  // a type without a range counts as 0 to 0
    EXPECT_EQ(ORV_OK, vars->GetMultiValues(2, 0, 1, out));
    // Two values starting at 0 overrun the 0 to 0 range.
    EXPECT_EQ(ORV_ERR_NOT_POLLED, vars->GetMultiValues(2, 0, 2, out));
    // Reading a missing type does not insert an entry into the table.
    EXPECT_EQ(0u, cfg.count(2));
}

TEST_F(VarListTest, RefusedAnswersChangeNothing) {
    // The only accepted answer; every later one carries 66s or a bad field and must be refused.
    Publish(frames::VarAnswer(1, 0, {11, 12}));
    // Refused in turn: an answer built with the extra argument 1, one resized to 20031 bytes, a
    // block running past index 7999, a negative start, the unknown type 3, and two answers whose
    // field at offset 24 is overwritten with 5001 and -1. Only type 1 is read back below.
    Publish(frames::VarAnswer(1, 0, {66, 66}, 1));
    Publish(frames::VarAnswer(1, 0, {66, 66}).Resize(20031));
    Publish(frames::VarAnswer(1, 7999, {66, 66}));
    Publish(frames::VarAnswer(1, -1, {66, 66}));
    Publish(frames::VarAnswer(3, 0, {66, 66}));
    Publish(frames::VarAnswer(2, 0, {}).I32(24, 5001));
    Publish(frames::VarAnswer(1, 0, {}).I32(24, -1));
    int32_t out[2] = {};
    EXPECT_EQ(ORV_OK, vars->GetMultiValues(1, 0, 2, out));
    EXPECT_EQ(11, out[0]);
    EXPECT_EQ(12, out[1]);
    // Index 7999 was never accepted, so it still reads 0 while lying inside the configured range.
    EXPECT_EQ(ORV_OK, vars->GetMultiValues(1, 7998, 2, out));
    EXPECT_EQ(0, out[1]);
}

TEST_F(VarListTest, WritesAndDoubleSlots) {
    // Channel number 3, index 1999 is flat index 7999, the last channel variable.
    EXPECT_EQ(ORV_OK, vars->SetValue(1, 3, 1999, -5));
    int32_t v = 0;
    EXPECT_EQ(ORV_OK, vars->GetValue(1, 3, 1999, &v));
    EXPECT_EQ(-5, v);
    cfg[1] = {0, 0};  // writes ignore the configuration, reads do not
    EXPECT_EQ(ORV_OK, vars->SetValue(1, 3, 1998, 8));
    EXPECT_EQ(ORV_ERR_NOT_POLLED, vars->GetValue(1, 3, 1998, &v));
    // Writes check the type's own bounds instead: type 3 is not writable, number 4 for channels
    // and number 32 for type 0 are refused, and so are negative and huge indexes.
    for (auto [type, no, index] : {std::tuple{3, 0, 0}, {1, 4, 0}, {0, 32, 0}, {2, 0, -1}, {1, 2147483647, 2147483647}})
        EXPECT_EQ(ORV_ERR_RANGE, vars->SetValue(type, no, index, 1)) << type << "/" << no << "/" << index;

    // Double slot n occupies type-2 words 2n and 2n + 1, so slot 4865 lives at words 9730 and
    // 9731. Slot 5000 would need words 10000 and 10001, past type 2's last index 9999.
    EXPECT_EQ(ORV_OK, vars->SetDoubleValue(4865, 1.25));
    double d = 0;
    EXPECT_EQ(ORV_OK, vars->GetDoubleValue(4865, &d));
    EXPECT_EQ(1.25, d);
    int32_t words[2] = {};
    EXPECT_EQ(ORV_OK, vars->GetMultiValues(2, 9730, 2, words));
    // Copying the two words back into bytes must reproduce the double, so the slot holds the
    // value's bytes unchanged in memory order.
    frames::Bytes bytes(8);
    std::memcpy(bytes.data(), words, 8);
    EXPECT_EQ(1.25, frames::F64At(bytes, 0));
    EXPECT_EQ(ORV_ERR_RANGE, vars->SetDoubleValue(5000, 1));
    EXPECT_EQ(ORV_ERR_RANGE, vars->GetDoubleValue(-1, &d));
}

TEST_F(VarListTest, CoordinateTypesMapToTheirVariables) {
    // Both sources are filled, so each case's value shows which variable it reached: the value
    // minus its base is the flat index.
    Fill(VarList::TYPE_CHANNEL, 8000, kChannelBase);
    Fill(VarList::TYPE_SYSTEM, 10000, kSystemBase);
    struct Case {
        int32_t type, ax, ch, crds;
        int32_t result, value;
    };
    // Type 1 returns only the low 16 bits, for example (100000 + 2010) & 0xFFFF = 36474. Types 8,
    // 10 and -1 are unmapped and answer -2 without touching v. The last five cases use mapped
    // types whose address falls outside the variables.
    const Case cases[] = {
        {0, 2, 1, 55, 0, kChannelBase + 2031},  // channel 1, variable 31
        {0, 2, 1, 61, 0, kSystemBase + 111},
        {1, 3, 1, 50, 0, (kChannelBase + 2010) & 0xFFFF},
        {1, 0, 0, 70, 0, (kChannelBase + 24) & 0xFFFF},
        {2, 1, 2, 0, 0, kChannelBase + 4629},
        {3, 1, 2, 0, 0, kChannelBase + 4147},
        {4, 1, 2, 0, 0, kChannelBase + 4659},
        {5, 1, 3, 2, 0, kSystemBase + 4013},
        {6, 1, 3, 2, 0, kSystemBase + 4016},
        {7, 2, 0, 5, 0, kSystemBase + 4269},
        {9, 2, 1, 55, 0, kChannelBase + 3011},
        {8, 0, 0, 54, -2, 7},
        {10, 0, 0, 54, -2, 7},
        {-1, 0, 0, 54, -2, 7},
        {0, 0, 0, 0, 1011, 7},           // maps below variable 0
        {0, 0, 0, 2147483647, 1011, 7},  // no 32-bit wrap
        {0, 0, 1, 0, 1011, 7},           // would reach channel 0's variables
        {5, 0, 0, 1000, 1015, 7},        // past the system variables
        {1, 0, 4, 54, 1015, 7},          // a failed type-1 read keeps its code and output
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.ax << "/" << c.ch << "/" << c.crds);
        int32_t v = 7;
        EXPECT_EQ(c.result, VarList::CrdsGetValue(vars.get(), c.type, c.ax, c.ch, c.crds, &v));
        EXPECT_EQ(c.value, v);
    }
}

TEST_F(VarListTest, CoordinateWritesReachTheSameVariables) {
    // Same coordinates as in the read test, type 0 with ax 2, ch 1 and crds 55, which lands on
    // channel 1 variable 31.
    EXPECT_EQ(ORV_OK, VarList::CrdsSetValue(vars.get(), 0, 2, 1, 55, -3));
    EXPECT_EQ(ORV_OK, VarList::CrdsSetValue(vars.get(), 1, 5, 0, 61, 0x12345678));
    int32_t v = 0;
    EXPECT_EQ(ORV_OK, vars->GetValue(1, 1, 31, &v));
    EXPECT_EQ(-3, v);
    EXPECT_EQ(ORV_OK, vars->GetValue(1, 0, 15, &v));  // the whole value is stored
    EXPECT_EQ(0x12345678, v);
    // Reading the same type-1 coordinate back cuts the stored value to its low 16 bits, 0x5678.
    EXPECT_EQ(ORV_OK, VarList::CrdsGetValue(vars.get(), 1, 5, 0, 61, &v));
    EXPECT_EQ(0x5678, v);

    // Unmapped type 8 answers -2 and out-of-range coordinates answer ORV_ERR_RANGE; channel
    // variable 1534 is then checked to be still 0.
    EXPECT_EQ(-2, VarList::CrdsSetValue(vars.get(), 8, 0, 0, 54, 1));
    EXPECT_EQ(ORV_ERR_RANGE, VarList::CrdsSetValue(vars.get(), 0, 0, 1, 0, 1));
    EXPECT_EQ(ORV_ERR_RANGE, VarList::CrdsSetValue(vars.get(), 5, 0, 0, 1000, 1));
    EXPECT_EQ(ORV_OK, vars->GetValue(1, 0, 1534, &v));
    EXPECT_EQ(0, v);

    // The second argument differs between the write (3) and the read (0), yet both reach double
    // slot 4865, as GetDoubleValue confirms.
    EXPECT_EQ(ORV_OK, VarList::CrdsSetDoubleValue(vars.get(), 1, 3, 54, 2.5));
    double d = 0;
    EXPECT_EQ(ORV_OK, VarList::CrdsGetDoubleValue(vars.get(), 1, 0, 54, &d));
    EXPECT_EQ(2.5, d);
    EXPECT_EQ(ORV_OK, vars->GetDoubleValue(4865, &d));
    EXPECT_EQ(2.5, d);
    EXPECT_EQ(ORV_ERR_RANGE, VarList::CrdsSetDoubleValue(vars.get(), 0, 0, 70, 1));
    EXPECT_EQ(ORV_ERR_RANGE, VarList::CrdsGetDoubleValue(vars.get(), -2147483647 - 1, 0, 0, &d));
}

// Without a VarList every write answers ORV_ERR_NO_VARLIST, but reads of the unmapped types 8, 10
// and -1 answer -2, so a read checks the type before the pointer. Neither output is touched.
TEST_F(VarListTest, WithoutTheCacheCoordinateCallsAnswer1101ExceptUnmappedReads) {
    int32_t v = 7;
    double d = 7;
    for (int32_t type : {0, 1, 2, 3, 4, 5, 6, 7, 9}) {
        EXPECT_EQ(ORV_ERR_NO_VARLIST, VarList::CrdsGetValue(nullptr, type, 0, 0, 54, &v)) << type;
        EXPECT_EQ(ORV_ERR_NO_VARLIST, VarList::CrdsSetValue(nullptr, type, 0, 0, 54, 1)) << type;
    }
    for (int32_t type : {8, 10, -1}) {
        EXPECT_EQ(-2, VarList::CrdsGetValue(nullptr, type, 0, 0, 54, &v)) << type;
        EXPECT_EQ(ORV_ERR_NO_VARLIST, VarList::CrdsSetValue(nullptr, type, 0, 0, 54, 1)) << type;
    }
    EXPECT_EQ(ORV_ERR_NO_VARLIST, VarList::CrdsGetDoubleValue(nullptr, 0, 0, 54, &d));
    EXPECT_EQ(ORV_ERR_NO_VARLIST, VarList::CrdsSetDoubleValue(nullptr, 0, 0, 54, 1));
    EXPECT_EQ(7, v);
    EXPECT_EQ(7, d);
}

}  // namespace
