// Every write code is echoed with its payload and the result where the echo layout reads it; the
// writes with a state show in the next poll of that state.
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tests/ctrlsim/SimTestUtil.h"

namespace {

using frames::Bytes;
using frames::Frame;
using frames::I32At;
using frames::Request;
using frames::U16At;
using namespace simtest;

// Fixture that passes file number 2 to OneController. Write sends a request and expects the echo
// to carry the request's code at byte 2.
class SimWritesTest : public OneController {
protected:
    SimWritesTest() : OneController(2) {}

    // Sends the write and checks that its echo comes back; returns the echo.
    Bytes Write(const Frame& request) {
        Bytes echo = m_server.Ask(request);
        EXPECT_EQ(U16At(echo, 2), U16At(request, 2));
        return echo;
    }
};

// The code, the request's length, the offset of the 32-bit result in the echo, and the echo's
// length. For example, 1040 has a 330-byte request, so its result sits at the next multiple of 4,
// 332, in a 336-byte echo.
struct EchoCase {
    uint16_t code;
    uint16_t requestLen;
    size_t resultAt;
    size_t echoLen;
};

// Results follow the request at the next multiple of 4, except 1049 (at 8208) and 1054 (at 32).
const std::vector<EchoCase> kEchoes = {
    {1001, 28, 28, 32},     {1002, 28, 28, 32},     {1003, 28, 28, 32},   {1004, 36, 36, 40},
    {1005, 32, 32, 36},     {1006, 32, 32, 36},     {1007, 32, 32, 36},   {1008, 272, 272, 276},
    {1009, 16, 16, 20},     {1011, 92, 92, 96},     {1013, 16, 16, 20},   {1016, 40, 40, 44},
    {1018, 16, 16, 20},     {1019, 16, 16, 20},     {1020, 28, 28, 32},   {1021, 28, 28, 32},
    {1022, 28, 28, 32},     {1024, 16, 16, 20},     {1025, 32, 32, 36},   {1027, 276, 276, 280},
    {1028, 280, 280, 284},  {1029, 20, 20, 24},     {1030, 20, 20, 24},   {1036, 276, 276, 280},
    {1037, 276, 276, 280},  {1038, 148, 148, 152},  {1040, 330, 332, 336}, {1043, 16, 16, 20},
    {1044, 16, 16, 20},     {1045, 20, 20, 24},     {1049, 8216, 8208, 8216}, {1054, 1440, 32, 1440},
    {1059, 36, 36, 40},     {1060, 32, 32, 36},     {1061, 24, 24, 28},   {1062, 40, 40, 44},
    {1065, 20, 20, 24},     {1066, 20, 20, 24},
};

// Each code is asked twice, with results 0 and -5. Payload byte k holds (k * 7 + 3) truncated to 8
// bits; byte 40, for instance, is 283, stored as 27.
TEST_F(SimWritesTest, EveryWriteIsEchoedWithItsPayloadAndTheResultWhereTheEchoCarriesIt) {
    for (const EchoCase& c : kEchoes) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        Frame request(c.code, c.requestLen, 1);
        for (size_t k = 16; k < c.requestLen; ++k)
            request.U8(k, static_cast<uint8_t>(k * 7 + 3));
        for (int32_t result : {0, -5}) {
            Ctl().SetStatus(c.code, result);
            const Bytes echo = m_server.Ask(request);
            ASSERT_EQ(echo.size(), c.echoLen);
            EXPECT_EQ(U16At(echo, 0), 2);
            EXPECT_EQ(U16At(echo, 4), c.echoLen);
            EXPECT_EQ(I32At(echo, c.resultAt), result);
            // Every echo byte from 16 on, except the 4 result bytes, must copy the request or be
            // zero past its end. For 1054 the result overwrites request bytes 32 to 35, so they
            // are skipped.
            for (size_t k = 16; k < c.echoLen; ++k) {
                if (k >= c.resultAt && k < c.resultAt + 4)
                    continue;
                const uint8_t expected = k < c.requestLen ? request.bytes()[k] : 0;
                ASSERT_EQ(echo[k], expected) << "byte " << k;
            }
        }
    }
}

// Each write goes through Write, then a poll with code 2 or 6 reads the value back.
TEST_F(SimWritesTest, RegisterAndVariableWritesShowInTheNextPoll) {
    Write(Frame(1001, 28, 1).I32(16, 2).I32(20, 10).I32(24, 0x1234));
    Bytes a = m_server.Ask(Request(2, 28, {2, 10, 1}));
    EXPECT_EQ(U16At(a, 28), 0x1234);

    Ctl().Model()->SetRegister(0, 5, 0x01);
    Write(Frame(1002, 28, 1).I32(16, 0).I32(20, 5).I32(24, 3));
    Write(Frame(1003, 28, 1).I32(16, 0).I32(20, 5).I32(24, 0));
    // The preset 0x01 with bit 3 added is 0x09, and with bit 0 then removed is 0x08, the value the
    // poll expects.
    EXPECT_EQ(m_server.Ask(Request(2, 28, {0, 5, 1}))[28], 0x08);

    Write(Frame(1020, 28, 1).I32(16, 2).I32(20, 3).I32(24, 77));  // magazine 2 base 3: B register 205
    EXPECT_EQ(I32At(m_server.Ask(Request(2, 28, {7, 205, 1})), 28), 77);

    Write(Frame(1004, 36, 1).I32(16, 1).I32(20, 1).I32(24, 5).I32(28, 777));  // channel 1, index 5
    // Channel 1 index 5 reads back as type 1 flat index 2005, the same channel-times-2000 scheme
    // by which the coordinate test reads 2031.
    EXPECT_EQ(I32At(m_server.Ask(Request(6, 28, {1, 2005, 1})), 28), 777);
    Write(Frame(1004, 36, 1).I32(16, 3).I32(20, 0).I32(24, 20).F64(28, 1.5));  // a double over 20, 21
    EXPECT_DOUBLE_EQ(frames::F64At(m_server.Ask(Request(6, 28, {2, 20, 2})), 28), 1.5);
    Write(Frame(1005, 32, 1).I32(16, 0).I32(20, 2).I32(24, 7).U16(28, 31));  // axis 2, index 7
    // The write keeps the default's other bits and sets bit 31. Both sides are compared as
    // unsigned so the sign bit compares as a plain bit.
    EXPECT_EQ(static_cast<uint32_t>(I32At(m_server.Ask(Request(6, 28, {0, 207, 1})), 28)),
              static_cast<uint32_t>(ctrlsim::DefaultVariable(0, 207)) | 0x80000000u);

    // The 12 macro bytes written for 600 come back unchanged after byte 28 of the answer to code
    // 54.
    const Bytes macro = {1, 0, 0, 0, 0x2A, 0, 0, 0, 0, 0, 0, 0};
    Write(Frame(1007, 32, 1).I32(16, 600).Raw(20, macro));
    a = m_server.Ask(Request(54, 24, {600, 1}));
    EXPECT_EQ(Bytes(a.begin() + 28, a.end()), macro);
}

TEST_F(SimWritesTest, CoordinateWritesLandOnTheirVariables) {
    // Type 0, coordinate system 55, axis 2 of channel 1: channel variable 31.
    Write(Frame(1016, 40, 1).I32(16, 0).I32(20, 2).I32(24, 1).I32(28, 55).I32(32, 4242));
    // Channel variables are type 1, and channel 1 variable 31 is flat index 2031.
    EXPECT_EQ(I32At(m_server.Ask(Request(6, 28, {1, 2031, 1})), 28), 4242);
    // Type 8, the double of coordinate system 54, axis 1: slot 4865, system variables 9730, 9731.
    Write(Frame(1016, 40, 1).I32(16, 8).I32(20, 1).I32(24, 0).I32(28, 54).F64(32, -2.5));
    EXPECT_DOUBLE_EQ(frames::F64At(m_server.Ask(Request(6, 28, {2, 9730, 2})), 28), -2.5);
}

// Each case writes a value distinct to it, 0x5A000000 plus the case's position. It then scans
// types 0 to 2 for cells that differ from their defaults and restores them, so no case sees
// another's write.
TEST_F(SimWritesTest, CoordinateWritesOutsideTheModelChangeNoVariable) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    using Cell = std::pair<int, int>;  // variable type, flat index
    struct Case {
        int32_t type, ax, ch, crds;
        std::vector<Cell> lands;
    };
    const Case cases[] = {
        {0, 0, 0, kMin, {}},
        {0, 0, 0, kMax, {}},
        {9, kMax, 0, kMin, {}},
        {1, 0, 0, kMin, {}},
        {1, 0, kMax, kMax, {}},
        {2, kMin, kMin, 0, {}},
        {5, kMin, 0, kMin, {}},
        {7, kMax, 0, kMax, {}},
        {8, kMin, 0, kMin, {}},
        {8, kMax, 0, kMax, {}},
        // The first channel variable, the last system variable and the last double slot, and
        // one past each.
        {1, 0, 0, 40, {{1, 0}}},
        {1, 0, 0, 39, {}},
        {5, 5, 0, 999, {{2, 9999}}},
        {5, 0, 0, 1000, {}},
        {8, 0, 0, 69, {{2, 9998}, {2, 9999}}},
        {8, 1, 0, 69, {}},
    };
    // The out-of-range cases use the int32 extremes. The double case at 69 lands on two cells,
    // 9998 and 9999.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("type " + std::to_string(c.type) + " ax " + std::to_string(c.ax) + " ch " +
                     std::to_string(c.ch) + " crds " + std::to_string(c.crds));
        const int32_t value = 0x5A000000 + static_cast<int32_t>(i);
        Write(Frame(1016, 40, 1)
                  .I32(16, c.type)
                  .I32(20, c.ax)
                  .I32(24, c.ch)
                  .I32(28, c.crds)
                  .I32(32, value)
                  .I32(36, value));  // type 8 takes all eight bytes
        // Every variable that changed, put back for the next case.
        std::vector<Cell> changed;
        ctrlsim::ModelRef model = Ctl().Model();
        for (int type = 0; type < 3; ++type) {
            for (int flat = 0; flat < ctrlsim::VariableCount(type); ++flat) {
                if (model->Variable(type, flat) != ctrlsim::DefaultVariable(type, flat)) {
                    changed.emplace_back(type, flat);
                    model->SetVariable(type, flat, ctrlsim::DefaultVariable(type, flat));
                }
            }
        }
        // The comparison is order-sensitive. Cells are listed by type and then by ascending flat
        // index, the order the scan finds them.
        EXPECT_EQ(c.lands, changed);
    }
}

// The parameter write is read through code 13, which answers in two frames; the second is
// discarded. The fifth 112-byte entry of the first frame starts with 5 and holds the property's 99
// at offset 104.
TEST_F(SimWritesTest, ParameterToolMagazineProgramAndLockWritesShowInTheirAnswers) {
    Bytes property(68, 0);
    property[0] = 1;
    property[4] = 99;
    Write(Frame(1011, 92, 1).I32(16, 5).U8(20, 0).Raw(21, property));
    ASSERT_TRUE(m_server.Send(Request(13, 16)));
    const Bytes params = m_server.Next();
    m_server.Next();
    EXPECT_EQ(I32At(params, 20 + 4 * 112), 5);
    EXPECT_EQ(I32At(params, 20 + 4 * 112 + 104), 99);

    // Both writes address tool 3 with 110 and 2. The answer to 27 for tool 3 shows 42 at 24 + 8
    // and the double 2.5 at 24 + 80.
    Write(Frame(1025, 32, 1).I32(16, 3).I32(20, 110).I32(24, 42));
    Write(Frame(1025, 32, 1).I32(16, 3).I32(20, 2).F64(24, 2.5));
    Bytes a = m_server.Ask(Request(27, 24, {3, 1}));
    EXPECT_EQ(I32At(a, 24 + 8), 42);
    EXPECT_DOUBLE_EQ(frames::F64At(a, 24 + 80), 2.5);

    // The two writes on (1, 12) are read back by codes 23 and 24 respectively.
    Write(Frame(1021, 28, 1).I32(16, 1).I32(20, 12).I32(24, 7));
    Write(Frame(1022, 28, 1).I32(16, 1).I32(20, 12).I32(24, 3));
    EXPECT_EQ(I32At(m_server.Ask(Request(23, 24, {1, 12})), 24), 7);
    EXPECT_EQ(I32At(m_server.Ask(Request(24, 24, {1, 12})), 24), 3);

    // The text written for channel 1 appears as a NUL-terminated string at byte 24 + 172 of the
    // answer to code 33.
    Write(Frame(1027, 276, 1).I32(16, 1).Text(20, "O0042"));
    a = m_server.Ask(Request(33, 20, {1}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a[24 + 172])), "O0042");

    // The 20 lock bytes written for 3 come back as bytes 20 through 39 of the answer to code 30.
    const Bytes lock = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    Write(Frame(1062, 40, 1).I32(16, 3).Raw(20, lock));
    a = m_server.Ask(Request(30, 20, {3}));
    EXPECT_EQ(Bytes(a.begin() + 20, a.begin() + 40), lock);
    // None of these writes produced an anomaly.
    EXPECT_EQ(Ctl().AnomalyCount(), 0u);
}

}  // namespace
