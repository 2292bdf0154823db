/*
 * Tests MacroList, which asks one machine address for macro values and stores the answers in two
 * banks. By what reads accept, the banks hold numbers 500 to 999 and 50000 to 54999. Before each
 * test the fixture resets the fake network. It then builds a MacroList over a NetConfigTable and
 * hands it raw answer frames through Publish. Reads go through GetMultiValues and GetValue into
 * 12-byte slots. The tests cover how requests are split into blocks, where answers are stored,
 * which malformed answers are rejected and logged, and how reads are range-checked.
 */
#include "orvnetservice/MacroList.h"

#include "orvnetservice/ResultCodes.h"
#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/CacheAnswers.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// Fake-network endpoint; fakenet::Sent is filtered by this ip and port, so only this list's
// requests are compared.
const MachineAddress kAddr{"127.0.10.1", 6010};
// Size in bytes of one stored macro value; every read buffer is a multiple of it.
constexpr size_t kValue = 12;

// n distinct 12-byte values, the first one tagged with seed.
frames::Bytes Values(int32_t n, int64_t seed) {
    frames::Bytes all;
    for (int32_t i = 0; i < n; ++i) {
        // The type byte counts up from 1, the second byte alternates 0 and 1, and the seeded value
        // rises by one per entry. Each slot therefore differs, and a misplaced one shows. With
        // seed 100 the first value has type 1, flag 0 and value 100.
        const frames::Bytes v = frames::MacroValue(static_cast<int8_t>(i + 1), static_cast<int8_t>(i & 1), seed + i);
        all.insert(all.end(), v.begin(), v.end());
    }
    return all;
}

class MacroListTest : public ::testing::Test {
protected:
    void SetUp() override { fakenet::Reset(); }

    void Publish(const frames::Frame& f) { macros.Publish(f.data(), f.size()); }

    frames::Bytes Read(int32_t first, int32_t num) {
        // Filled with 0xAA so that untouched bytes stay visible; the EXPECT makes every helper
        // read a checked success.
        frames::Bytes out(kValue * num, 0xAA);
        EXPECT_EQ(ORV_OK, macros.GetMultiValues(first, num, out.data()));
        return out;
    }

    // True when no value was stored in 500..999 or in the first 1600 numbers of the high bank,
    // 50000..51599.
    bool BanksAreZero() {
        const frames::Bytes low = Read(500, 500);
        const frames::Bytes high = Read(50000, 1600);
        return low == frames::Bytes(low.size(), 0) && high == frames::Bytes(high.size(), 0);
    }

    NetConfigTable config;
    MacroList macros{kAddr, config};
};

TEST_F(MacroListTest, RequestAsksForEveryRangeInBlocksOf1600) {
    // Range 500..999 gives one block of 500. Range 50000..54999 gives 1600 + 1600 + 1600 + 200 =
    // 5000. {700, 600} ends before it starts and sends nothing. The repeated 50000..51599 range is
    // requested again, not merged.
    config = {{0, {500, 999}}, {1, {50000, 54999}}, {2, {700, 600}}, {3, {50000, 51599}}};
    macros.Request();

    std::vector<frames::Bytes> expected;
    // Requests are expected in config order, each built as frames::Request(54, 24, {first,
    // count}); comparing vectors checks the order too.
    for (auto [first, count] : std::vector<std::pair<int32_t, int32_t>>{
             {500, 500}, {50000, 1600}, {51600, 1600}, {53200, 1600}, {54800, 200}, {50000, 1600}})
        expected.push_back(frames::Request(54, 24, {first, count}));
    std::vector<frames::Bytes> sent;
    for (const auto& s : fakenet::Sent(kAddr.ip, kAddr.port))
        sent.push_back(s.bytes);
    EXPECT_EQ(expected, sent);
}

TEST_F(MacroListTest, AnswersAreStoredUnderTheirMacroNumbers) {
    const frames::Bytes low = Values(10, 100);
    const frames::Bytes high = Values(10, 900);
    // 600 lies inside the low bank, and 54990 plus 10 values ends exactly at 54999, the last
    // high-bank number.
    Publish(frames::MacroAnswer(600, 10, low));
    Publish(frames::MacroAnswer(54990, 10, high));

    EXPECT_EQ(low, Read(600, 10));
    EXPECT_EQ(high, Read(54990, 10));
    for (int32_t i = 0; i < 10; ++i) {
        frames::Bytes one(kValue);
        ASSERT_EQ(ORV_OK, macros.GetValue(600 + i, one.data()));
        EXPECT_EQ(frames::Bytes(low.begin() + i * kValue, low.begin() + (i + 1) * kValue), one);
    }
    // Reading 599 through 610 takes one slot on each side of the stored ten; both must be zero, so
    // unanswered slots start zeroed.
    const frames::Bytes around = Read(599, 12);
    EXPECT_EQ(frames::Bytes(kValue, 0), frames::Bytes(around.begin(), around.begin() + kValue));
    EXPECT_EQ(frames::Bytes(kValue, 0), frames::Bytes(around.end() - kValue, around.end()));

    // SDataUnion::Read decodes a 12-byte slot; the fields match the first value built by Values
    // with seed 100.
    const SDataUnion first = SDataUnion::Read(Read(600, 1).data());
    EXPECT_EQ(1, first.type);
    EXPECT_EQ(0, first.g90);
    EXPECT_EQ(100, static_cast<int64_t>(first.value[0]));
}

TEST_F(MacroListTest, BadAnswersStoreNothing) {
    struct Case {
        const char* what;
        frames::Frame frame;
        bool logged;
    };
    // 990 + 20 runs past 999, 49999 lies in the gap below 50000, and INT_MAX + 2 overflows an
    // int32 end. Range and count faults write a log line; a non-zero status and a truncated frame
    // are dropped without one.
    const Case cases[] = {
        {"spans past the low bank", frames::MacroAnswer(990, 20, Values(20, 1)), true},
        {"spans the gap", frames::MacroAnswer(49999, 2, Values(2, 1)), true},
        {"below both banks", frames::MacroAnswer(100, 10, Values(10, 1)), true},
        {"empty block", frames::MacroAnswer(600, 0, Values(1, 1)), true},
        {"negative count", frames::MacroAnswer(600, -1, Values(1, 1)), true},
        {"count beyond the frame", frames::MacroAnswer(600, 10, Values(9, 1)), true},
        {"count that wraps", frames::MacroAnswer(INT_MAX, 2, Values(2, 1)), true},
        {"non-zero status", frames::MacroAnswer(600, 10, Values(10, 1), 1), false},
        {"shorter than its header", frames::MacroAnswer(600, 1, Values(1, 1)).Resize(27), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Logs are cleared per case so that an earlier case's line cannot satisfy a later one.
        fakenet::ClearLogs();
        Publish(c.frame);
        // All cases publish into the same MacroList, so the banks must still be all zero after
        // each of them.
        EXPECT_TRUE(BanksAreZero());
        EXPECT_EQ(c.logged, !fakenet::Logs().empty());
    }
}

TEST_F(MacroListTest, InvalidRegionIsLoggedWithStartAndCount) {
    Publish(frames::MacroAnswer(990, 20, Values(20, 1)));
    const auto logs = fakenet::Logs();
    ASSERT_EQ(1u, logs.size());
    EXPECT_EQ(1, logs[0].level);
    // The rejection logs at level 1 with the start number and count in this exact wording.
    EXPECT_EQ("Recv a multi macro frame with invalid region! startNo = 990, num = 20", logs[0].text);
}

TEST_F(MacroListTest, ReadsAnswerByRange) {
    struct Case {
        int32_t first;
        int32_t num;
        int32_t result;
    };
    // The cases cover the edge numbers on each side of both banks, blocks that spill past 999,
    // zero and negative counts, and start/count pairs at the int32 limits.
    const Case cases[] = {
        {500, 1, ORV_OK},       {999, 1, ORV_OK},          {50000, 1, ORV_OK},         {54999, 1, ORV_OK},
        {499, 1, ORV_ERR_NOT_POLLED},   {1000, 1, ORV_ERR_NOT_POLLED},   {49999, 1, ORV_ERR_NOT_POLLED},
        {55000, 1, ORV_ERR_NOT_POLLED}, {500, 500, ORV_OK},      {500, 501, ORV_ERR_NOT_POLLED},
        {995, 10, ORV_ERR_NOT_POLLED},  {500, 0, ORV_ERR_NOT_POLLED},   {500, -1, ORV_ERR_NOT_POLLED},
        {INT_MAX, 2, ORV_ERR_NOT_POLLED}, {INT_MIN, INT_MAX, ORV_ERR_NOT_POLLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " x " << c.num);
        // The buffer is sized for counts 1..1000 and is one slot otherwise, so invalid counts
        // never size the vector.
        frames::Bytes out(kValue * (c.num > 0 && c.num <= 1000 ? c.num : 1), 0xAA);
        EXPECT_EQ(c.result, macros.GetMultiValues(c.first, c.num, out.data()));
        if (c.result != ORV_OK) {
            // A failing read must leave the whole buffer as filled.
            EXPECT_EQ(frames::Bytes(out.size(), 0xAA), out);
        }
        // For single numbers, GetValue must give the same result as GetMultiValues.
        if (c.num == 1) {
            EXPECT_EQ(c.result, macros.GetValue(c.first, out.data()));
        }
    }
    // A null buffer is reported as ORV_ERR_NO_BUFFER even for numbers inside a bank.
    EXPECT_EQ(ORV_ERR_NO_BUFFER, macros.GetValue(600, nullptr));
    EXPECT_EQ(ORV_ERR_NO_BUFFER, macros.GetMultiValues(600, 10, nullptr));
}

}  // namespace
