// Every poll and subscription code against its documented answer layout; the defaults the model
// documents; answers of several frames.
#include <cstring>

#include "tests/ctrlsim/SimTestUtil.h"
#include "tests/support/frames/CacheAnswers.h"

namespace {

using frames::Bytes;
using frames::I32At;
using frames::Request;
using frames::U16At;
using namespace simtest;

class SimAnswersTest : public OneController {
protected:
    SimAnswersTest() : OneController(1) {}
};

// One request code: its request length and the parameters written from offset 16, the expected
// answer length, the values expected back from offset 16, and the offset of the status word.
struct PollCase {
    uint16_t code;
    uint16_t requestLen;
    std::vector<int32_t> params;
    size_t answerLen;
    std::vector<int32_t> repeated;  // from offset 16
    int statusAt;                   // -1: the layout has none
};

// Lengths and offsets as the layouts give them, written out here rather than taken from the
// simulator's tables.
const std::vector<PollCase> kPolls = {
    {2, 28, {2, 10, 5}, 20032, {2, 10, 5}, 20028},
    {6, 28, {1, 100, 50}, 20032, {1, 100, 50}, 20028},
    {16, 24, {28, 2}, 60, {28, 2}, 56},
    {21, 16, {}, 20, {}, 16},
    {23, 24, {1, 12}, 32, {1, 12}, 28},
    {24, 24, {1, 12}, 32, {1, 12}, 28},
    {27, 24, {1, 12}, 24 + 12 * 1664, {1, 12}, -1},
    {29, 28, {1, 0, 8}, 36, {1, 0, 8}, 32},
    {30, 20, {3}, 44, {3}, 40},
    {31, 16, {}, 2924, {}, -1},
    {32, 20, {2}, 304, {2}, 20},
    {33, 20, {1}, 904, {1}, 20},
    {34, 16, {}, 564, {}, 16},
    {35, 20, {1}, 13136, {1}, 13132},
    {36, 20, {4}, 280, {4}, 276},
    {39, 20, {1}, 1420, {1}, -1},
    {40, 20, {1}, 1468, {1}, 1464},
    {54, 24, {600, 10}, 28 + 12 * 10, {600, 10}, 24},
};

Bytes Poll(const PollCase& c) {
    frames::Frame f(c.code, c.requestLen, 1);
    for (size_t i = 0; i < c.params.size(); ++i)
        f.I32(16 + 4 * i, c.params[i]);
    return f.bytes();
}

TEST_F(SimAnswersTest, EveryPollCodeAnswersWithItsLayoutRepeatedParametersAndStatus) {
    for (const PollCase& c : kPolls) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        Bytes a = m_server.Ask(Poll(c));
        // ASSERT rather than EXPECT, so that the offset reads below never run past a short answer.
        ASSERT_EQ(a.size(), c.answerLen);
        EXPECT_EQ(U16At(a, 0), 2);
        EXPECT_EQ(U16At(a, 2), c.code);
        EXPECT_EQ(U16At(a, 4), c.answerLen);
        for (size_t i = 0; i < c.repeated.size(); ++i)
            EXPECT_EQ(I32At(a, 16 + 4 * i), c.repeated[i]);
        if (c.statusAt < 0)
            continue;
        // For code 21 the word at offset 16 is one the model sets (SetPotDataBase in a later
        // test), so no default of 0 is checked for it.
        if (c.code != 21) {
            EXPECT_EQ(I32At(a, c.statusAt), 0);
        }
        Ctl().SetStatus(c.code, 7);
        a = m_server.Ask(Poll(c));
        ASSERT_EQ(a.size(), c.answerLen);
        EXPECT_EQ(I32At(a, c.statusAt), 7);
        // The status is reset so later cases, and the anomaly check after the loop, see the
        // default.
        Ctl().SetStatus(c.code, 0);
    }
    EXPECT_EQ(Ctl().AnomalyCount(), 0u);
}

TEST_F(SimAnswersTest, AnswersCarryTheDocumentedDefaults) {
    // The parameters are area 2, start 10, count 2. Two-byte values begin at 28, so the second
    // register is at 30.
    Bytes a = m_server.Ask(Request(2, 28, {2, 10, 2}));  // F registers, two bytes each
    EXPECT_EQ(U16At(a, 28), ctrlsim::DefaultRegister(2, 10));
    EXPECT_EQ(U16At(a, 30), 2011);
    a = m_server.Ask(Request(2, 28, {0, 300, 1}));  // X: one byte
    // An X value is one byte wide, so the default for 300 is truncated to 300 mod 256 = 44.
    EXPECT_EQ(a[28], static_cast<uint8_t>(300));
    a = m_server.Ask(Request(6, 28, {2, 9998, 4}));  // runs past the held system variables
    EXPECT_EQ(I32At(a, 28), 209998);
    // Four 32-bit values from 28: the fourth, 210001, is at 28 + 3 * 4.
    EXPECT_EQ(I32At(a, 40), 210001);
    // At offset 28 the answer repeats the count 2. The two doubles follow at 32 and 44, twelve
    // bytes apart.
    a = m_server.Ask(Request(54, 24, {999, 2}));
    EXPECT_EQ(a[28], 2);
    EXPECT_DOUBLE_EQ(frames::F64At(a, 32), 999.5);
    EXPECT_DOUBLE_EQ(frames::F64At(a, 44), 1000.5);

    a = m_server.Ask(Request(31, 16));
    EXPECT_EQ(I32At(a, 16), 2);    // channels
    EXPECT_EQ(I32At(a, 20), 0x5);  // axis mask
    EXPECT_EQ(I32At(a, 24), 1);    // device mask
    EXPECT_EQ(I32At(a, 28), 0x5);  // axis k belongs to channel k mod 2: axes 0 and 2 to channel 0
    EXPECT_EQ(I32At(a, 40), 0);
    EXPECT_EQ(I32At(a, 32), 1);
    EXPECT_EQ(I32At(a, 36), 24);
    EXPECT_EQ(a[76], ctrlsim::PatternByte(ctrlsim::kSeedInfoBlock, 0));
    // The string starts at the fourth 256-byte slot counted from offset 108.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a[108 + 256 * 3])), "CTRLSIM-T3");

    a = m_server.Ask(Request(27, 24, {3, 1}));
    EXPECT_EQ(I32At(a, 24 + 8), 3002);  // parameter 110
    EXPECT_DOUBLE_EQ(frames::F64At(a, 24 + 64 + 8 * 2), 3.002);

    a = m_server.Ask(Request(32, 20, {2}));
    EXPECT_EQ(Bytes(a.begin() + 24, a.end()), Ctl().Model()->AxisRecord(2));
    a = m_server.Ask(Request(33, 20, {1}));
    EXPECT_EQ(Bytes(a.begin() + 24, a.end()), Ctl().Model()->ChannelRecord(1));
    EXPECT_EQ(a[24 + 172], 0);  // no program selected
    a = m_server.Ask(Request(16, 24, {28, 2}));
    EXPECT_DOUBLE_EQ(frames::F64At(a, 24), 2.25);
    a = m_server.Ask(Request(16, 24, {57, 2}));
    EXPECT_EQ(I32At(a, 24), 257);
    a = m_server.Ask(Request(23, 24, {1, 12}));
    EXPECT_EQ(I32At(a, 24), 12);
    a = m_server.Ask(Request(36, 20, {6}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a[20])), "../prog/O0007");
    a = m_server.Ask(Request(39, 20, {1}));
    EXPECT_EQ(a[20 + 5], ctrlsim::PatternByte(ctrlsim::kSeedDecoder + 1, 5));
}

// A setting through the model shows in the next answer.
TEST_F(SimAnswersTest, ModelSettersShowInTheNextAnswer) {
    Ctl().Model()->SetRegister(6, 3, 0xCAFE);
    Ctl().Model()->SetAxisRecord(0, Bytes(280, 0x11));
    Ctl().Model()->SetPotDataBase(-1);
    EXPECT_EQ(I32At(m_server.Ask(Request(2, 28, {6, 3, 1})), 28), 0xCAFE);
    EXPECT_EQ(m_server.Ask(Request(32, 20, {0}))[300], 0x11);
    EXPECT_EQ(I32At(m_server.Ask(Request(21, 16)), 16), -1);
}

TEST_F(SimAnswersTest, ParametersComeInFramesOfAtMost182Records) {
    ASSERT_TRUE(m_server.Send(Request(13, 16)));
    const Bytes first = m_server.Next();
    const Bytes second = m_server.Next();
    // Two hundred 112-byte records, at most 182 per frame: the first frame holds 182, the second
    // 18, and each has 20 header bytes.
    ASSERT_EQ(first.size(), 20u + 182 * 112);
    ASSERT_EQ(second.size(), 20u + 18 * 112);
    EXPECT_EQ(I32At(first, 16), 182);
    EXPECT_EQ(I32At(second, 16), 18);
    EXPECT_EQ(I32At(first, 20), 1);
    // The second frame's last record (index 17) is id 200, so ids run 1 to 200 without a gap
    // across the frames.
    EXPECT_EQ(I32At(second, 20 + 17 * 112), 200);
    // Records are in id order from 1, so id 5 is the fifth record, index 4.
    const Bytes record(first.begin() + 20 + 4 * 112, first.begin() + 20 + 5 * 112);  // id 5
    EXPECT_EQ(record, ctrlsim::DefaultParameter(5));
    EXPECT_EQ(frames::I32At(record, 68), 5);
    EXPECT_EQ(static_cast<int64_t>(frames::I32At(record, 104)), 50);

    Ctl().Model()->SetParameterCount(0);
    // With no parameters a single header-only frame still answers, carrying the count 0.
    const Bytes empty = m_server.Ask(Request(13, 16));
    ASSERT_EQ(empty.size(), 20u);
    EXPECT_EQ(I32At(empty, 16), 0);
}

TEST_F(SimAnswersTest, ProgramListComesInPagesOfAtMost50) {
    std::map<int32_t, std::string> programs;
    for (int32_t id = 1; id <= 120; ++id)
        programs[id * 10] = "P" + std::to_string(id);
    Ctl().Model()->SetPrograms(programs);
    ASSERT_TRUE(m_server.Send(Request(52, 16)));
    const int32_t starts[] = {0, 50, 100};
    const size_t entries[] = {50, 50, 20};
    for (int p = 0; p < 3; ++p) {
        const Bytes page = m_server.Next();
        // 120 programs in pages of 50 give 50, 50 and 20 entries, each 260 bytes after a 24-byte
        // header. Offset 16 holds the page's start index and offset 20 the total.
        ASSERT_EQ(page.size(), 24 + 260 * entries[p]);
        EXPECT_EQ(I32At(page, 16), starts[p]);
        EXPECT_EQ(I32At(page, 20), 120);
        // Program n has id n * 10, so page 2 (start 100) begins with id 1010, named P101.
        const int32_t firstId = (starts[p] + 1) * 10;
        EXPECT_EQ(I32At(page, 24), firstId);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&page[28])), "P" + std::to_string(starts[p] + 1));
    }

    Ctl().Model()->SetPrograms({});
    // An empty list still gets one page, 24 bytes long, with a start of 0 and a total of 0.
    const Bytes empty = m_server.Ask(Request(52, 16));
    ASSERT_EQ(empty.size(), 24u);
    EXPECT_EQ(I32At(empty, 16), 0);
    EXPECT_EQ(I32At(empty, 20), 0);
}

// Counts past what an answer holds are cut to it and noted.
TEST_F(SimAnswersTest, CountsBeyondTheAnswerAreCutAndNoted) {
    // Thirteen records are asked for but only 12 fit, and offset 20 reports the 12 actually sent.
    Bytes a = m_server.Ask(Request(27, 24, {1, 13}));
    ASSERT_EQ(a.size(), 24u + 12 * 1664);
    EXPECT_EQ(I32At(a, 20), 12);
    // 5001 is cut to 5000, which is echoed at offset 24.
    a = m_server.Ask(Request(6, 28, {2, 0, 5001}));
    EXPECT_EQ(I32At(a, 24), 5000);
    // Start 50000 with count 0 gives a bare 28-byte answer.
    a = m_server.Ask(Request(54, 24, {50000, 0}));
    ASSERT_EQ(a.size(), 28u);
    // One anomaly is noted for each of the three requests above.
    EXPECT_EQ(Ctl().AnomalyCount(), 3u);
}

}  // namespace
