/*
 * Checks that MachineUnpacker turns controller write echoes into records on a WriteEventList. Each
 * accepted echo yields one JSON line ending in a newline, paired with the 32-bit result the echo
 * carries. The fixture publishes a frame, and Drain pops records until Pop returns nonzero. Echoes
 * come from WriteEcho(code, resultAt, result) with fields written at the offsets each case sets.
 * The tables cover rendered codes, text escaping, password masking, and codes or lengths that must
 * yield nothing.
 */
#include "orvnetservice/MachineUnpacker.h"

#include "orvnetservice/WriteNode.h"
#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/WriteEchoes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using frames::Bytes;
using frames::WriteEcho;

namespace {

struct Record {
    std::string json;
    int32_t result;
};

class MachineUnpackerTest : public ::testing::Test {
protected:
    void Publish(const frames::Frame& frame) { unpacker.Publish(frame.data(), frame.size()); }
    // Pops until Pop returns nonzero, so each call leaves the list empty for the next case.
    std::vector<Record> Drain() {
        std::vector<Record> records;
        Record r;
        while (events->Pop(r.json, r.result) == 0) records.push_back(r);
        return records;
    }

    std::shared_ptr<WriteEventList> events = std::make_shared<WriteEventList>();
    // unpacker shares events, so the records it creates are the ones Drain pops. events is
    // declared first so it exists when unpacker is built.
    MachineUnpacker unpacker{events};
};

// what labels the case in SCOPED_TRACE output, and json is the exact expected line including its
// newline.
struct EchoCase {
    const char* what;
    frames::Frame frame;
    int32_t result;
    std::string json;
};

}  // namespace

// Doubles render with six decimals, so 12.3456789 becomes 12.345679 and 100.0 becomes 100.000000.
// Integers print in signed decimal, and the 16-bit bit fields are signed too, so 0xFFFE prints as
// -2.
TEST_F(MachineUnpackerTest, EchoesBecomeOneJsonLineWithTheControllerResult) {
    const std::string full256(256, 'A');
    const EchoCase cases[] = {
        {"register value", WriteEcho(1001, 28, 0).I32(16, 2).I32(20, 10).I32(24, 1), 0,
         "{\"func\":\"RegSetValue\",\"type\":\"2\",\"index\":\"10\",\"data\":\"1\"}\n"},
        {"register set bit", WriteEcho(1002, 28, 5).I32(16, 4).I32(20, 100).I32(24, 7), 5,
         "{\"func\":\"RegSetBit\",\"type\":\"4\",\"index\":\"100\",\"bit\":\"7\"}\n"},
        {"register clear bit", WriteEcho(1003, 28, -1).I32(16, 5).I32(20, -101).I32(24, 31), -1,
         "{\"func\":\"RegClrBit\",\"type\":\"5\",\"index\":\"-101\",\"bit\":\"31\"}\n"},
        {"variable double", WriteEcho(1004, 36, 6).I32(16, 3).I32(20, 2).I32(24, 17).F64(28, -0.25), 6,
         "{\"func\":\"VarSetValue\",\"type\":\"3\",\"no\":\"2\",\"index\":\"17\",\"value\":\"-0.250000\"}\n"},
        {"variable integer", WriteEcho(1004, 36, 7).I32(16, 0).I32(20, 1).I32(24, 2).I32(28, -7).I32(32, 99), 7,
         "{\"func\":\"VarSetValue\",\"type\":\"0\",\"no\":\"1\",\"index\":\"2\",\"value\":\"-7\"}\n"},
        {"variable set bit", WriteEcho(1005, 32, 8).I32(16, 1).I32(20, 2).I32(24, 3).U16(28, static_cast<uint16_t>(-2)),
         8, "{\"func\":\"VarSetBit\",\"type\":\"1\",\"no\":\"2\",\"index\":\"3\",\"bit\":\"-2\"}\n"},
        {"variable clear bit", WriteEcho(1006, 32, 9).I32(16, 2).I32(20, 0).I32(24, 9).U16(28, 15), 9,
         "{\"func\":\"VarClrBit\",\"type\":\"2\",\"no\":\"0\",\"index\":\"9\",\"bit\":\"15\"}\n"},
        {"macro double", WriteEcho(1007, 32, 0).I32(16, 100).U8(20, 2).U8(21, 0).F64(24, 1.5), 0,
         "{\"func\":\"MacroVarSetValue\",\"no\":\"100\",\"SDataUnion\":{\"type\":\"2\",\"g90\":\"0\","
         "\"data\":\"1.500000\"}}\n"},
        {"macro integer", WriteEcho(1007, 32, 10).I32(16, 5).U8(20, 1).U8(21, static_cast<uint8_t>(-1)).I32(24, 42), 10,
         "{\"func\":\"MacroVarSetValue\",\"no\":\"5\",\"SDataUnion\":{\"type\":\"1\",\"g90\":\"-1\","
         "\"data\":\"42\"}}\n"},
        {"macro text fills its 8 bytes", WriteEcho(1007, 32, 0x31313131).I32(16, 6).U8(20, 0).Text(24, "ABCDEFGH"),
         0x31313131,
         "{\"func\":\"MacroVarSetValue\",\"no\":\"6\",\"SDataUnion\":{\"type\":\"0\",\"g90\":\"0\","
         "\"data\":\"ABCDEFGH\"}}\n"},
        {"parameter integer", WriteEcho(1011, 92, 11).I32(16, 700).U8(20, 0).U8(21, 6).I32(25, -9), 11,
         "{\"func\":\"ParamanSetParaProp\",\"id\":\"700\",\"type\":\"0\",\"SDataProperty\":{\"type\":\"6\","
         "\"data\":\"-9\"}}\n"},
        {"parameter double", WriteEcho(1011, 92, 12).I32(16, 701).U8(20, 1).U8(21, 2).F64(25, 12.3456789), 12,
         "{\"func\":\"ParamanSetParaProp\",\"id\":\"701\",\"type\":\"1\",\"SDataProperty\":{\"type\":\"2\","
         "\"data\":\"12.345679\"}}\n"},
        {"parameter text", WriteEcho(1011, 92, 13).I32(16, 702).U8(20, 0).U8(21, 5).Text(25, "abc"), 13,
         "{\"func\":\"ParamanSetParaProp\",\"id\":\"702\",\"type\":\"0\",\"SDataProperty\":{\"type\":\"5\","
         "\"data\":\"abc\"}}\n"},
        {"parameter byte list without negatives",
         WriteEcho(1011, 92, 0).I32(16, 703).U8(20, 0).U8(21, 11).Raw(25, Bytes{1, 2, 3, 0x80, 0xFF, 0x90, 0xA0, 0xFE}),
         0,
         "{\"func\":\"ParamanSetParaProp\",\"id\":\"703\",\"type\":\"0\",\"SDataProperty\":{\"type\":\"11\","
         "\"data\":\"1#2#3\"}}\n"},
        {"parameter byte list with zeros",
         WriteEcho(1011, 92, 0).I32(16, 704).U8(20, 0).U8(21, 11).Raw(25, Bytes{1, 2, 3}), 0,
         "{\"func\":\"ParamanSetParaProp\",\"id\":\"704\",\"type\":\"0\",\"SDataProperty\":{\"type\":\"11\","
         "\"data\":\"1#2#3#0#0#0#0#0\"}}\n"},
        {"parameter byte list all negative",
         WriteEcho(1011, 92, 0).I32(16, 705).U8(20, 0).U8(21, 11).Raw(25, Bytes(8, 0x80)), 0,
         "{\"func\":\"ParamanSetParaProp\",\"id\":\"705\",\"type\":\"0\",\"SDataProperty\":{\"type\":\"11\","
         "\"data\":\"\"}}\n"},
        {"parameter without rendering", WriteEcho(1011, 92, 0).I32(16, 706).U8(20, 0).U8(21, 3).I32(25, 5), 0,
         "{\"func\":\"ParamanSetParaProp\",\"id\":\"706\",\"type\":\"0\",\"SDataProperty\":{\"type\":\"3\","
         "\"data\":\"\"}}\n"},
        {"coordinate double", WriteEcho(1016, 40, 14).I32(16, 8).I32(20, 1).I32(24, 2).I32(28, 3).F64(32, 100.0), 14,
         "{\"func\":\"CrdsSetValue\",\"type\":\"8\",\"ax\":\"1\",\"ch\":\"2\",\"crds\":\"3\",\"value\":\"100.000000\"}"
         "\n"},
        {"coordinate integer", WriteEcho(1016, 40, 15).I32(16, 0).I32(20, 1).I32(24, 0).I32(28, 5).I32(32, 1234), 15,
         "{\"func\":\"CrdsSetValue\",\"type\":\"0\",\"ax\":\"1\",\"ch\":\"0\",\"crds\":\"5\",\"value\":\"1234\"}\n"},
        {"magazine base", WriteEcho(1020, 28, 16).I32(16, 1).I32(20, 2).I32(24, 3), 16,
         "{\"func\":\"ToolSetMagBase\",\"no\":\"1\",\"index\":\"2\",\"data\":\"3\"}\n"},
        {"tool parameter 108 integer", WriteEcho(1025, 32, 17).I32(16, 4).I32(20, 108).I32(24, 77), 17,
         "{\"func\":\"ToolSetToolPara\",\"no\":\"4\",\"index\":\"108\",\"value\":\"77\"}\n"},
        {"tool parameter 113 integer", WriteEcho(1025, 32, 17).I32(16, 4).I32(20, 113).I32(24, -1), 17,
         "{\"func\":\"ToolSetToolPara\",\"no\":\"4\",\"index\":\"113\",\"value\":\"-1\"}\n"},
        {"tool parameter 107 double", WriteEcho(1025, 32, 18).I32(16, 4).I32(20, 107).F64(24, 2.25), 18,
         "{\"func\":\"ToolSetToolPara\",\"no\":\"4\",\"index\":\"107\",\"value\":\"2.250000\"}\n"},
        {"tool parameter 114 double", WriteEcho(1025, 32, 18).I32(16, 4).I32(20, 114).F64(24, -3.5), 18,
         "{\"func\":\"ToolSetToolPara\",\"no\":\"4\",\"index\":\"114\",\"value\":\"-3.500000\"}\n"},
        {"select program", WriteEcho(1027, 276, 19).I32(16, 1).Text(20, "O1234"), 19,
         "{\"func\":\"SysCtrlSelectProg\",\"ch\":\"1\",\"prog\":\"O1234\"}\n"},
        {"program name filling its area", WriteEcho(1027, 276, 0x31313131).I32(16, 0).Text(20, full256), 0x31313131,
         "{\"func\":\"SysCtrlSelectProg\",\"ch\":\"0\",\"prog\":\"" + full256 + "\"}\n"},
        {"stop", WriteEcho(1029, 20, 20).I32(16, 2), 20, "{\"func\":\"SysCtrlStopProg\",\"ch\":\"2\"}\n"},
        {"reset", WriteEcho(1030, 20, 21).I32(16, 3), 21, "{\"func\":\"SysCtrlResetProg\",\"ch\":\"3\"}\n"},
        {"update path with solidus", WriteEcho(1036, 276, 22).I32(16, 1).Text(20, "D:/a"), 22,
         "{\"func\":\"SysUpdate\",\"flag\":\"1\",\"path\":\"D:\\/a\"}\n"},
        {"backup path with escapes and raw multi-byte text",
         WriteEcho(1037, 276, 23).I32(16, 0).Text(20, "a\"b\\c\td\x01\x7f\xe4\xb8\xad\b\f\n\r"), 23,
         "{\"func\":\"SysBackup\",\"flag\":\"0\",\"path\":\"a\\\"b\\\\c\\td\\u0001\x7f\xe4\xb8\xad\\b\\f\\n\\r\"}\n"},
        {"disk mount hides the password",
         WriteEcho(1040, 332, 24).Text(16, "admin").Text(48, "secret").Text(57, "10.0.0.1").Text(73, "nc"), 24,
         "{\"func\":\"NetDiskMount\",\"ip\":\"10.0.0.1\",\"path\":\"nc\",\"user\":\"admin\",\"password\":\"******\"}"
         "\n"},
        {"mdi open", WriteEcho(1043, 16, 0), 0, "{\"func\":\"MdiOpen\"}\n"},
        {"mdi close", WriteEcho(1044, 16, 25), 25, "{\"func\":\"MdiClose\"}\n"},
        {"mdi content", WriteEcho(1049, 8208, 26).Text(16, "G0 X1\nM30"), 26,
         "{\"func\":\"MdiSetContent\",\"content\":\"G0 X1\\nM30\"}\n"},
        {"random row", WriteEcho(1054, 32, 27).I32(16, 1).I32(20, 20).I32(24, 3).I32(28, 1), 27,
         "{\"func\":\"RandomRow\",\"ch\":\"1\",\"line\":\"20\",\"flag\":\"3\",\"bNthLine\":\"1\"}\n"},
    };
    // Each case publishes one frame and must produce exactly one record, so a leftover record
    // would also fail the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Publish(c.frame);
        const auto records = Drain();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].json, c.json);
        EXPECT_EQ(records[0].result, c.result);
    }
}

TEST_F(MachineUnpackerTest, RecordSizesOfTheReferenceEchoes) {
    // The macro echo leaves byte 21 zero, so g90 renders as "0".
    Publish(WriteEcho(1001, 28, 0).I32(16, 2).I32(20, 10).I32(24, 1));
    Publish(WriteEcho(1043, 16, 0));
    Publish(WriteEcho(1007, 32, 0).I32(16, 100).U8(20, 2).F64(24, 1.5));
    const auto records = Drain();
    ASSERT_EQ(records.size(), 3u);
    // Sizes include the newline: the register line is 57 characters plus one.
    EXPECT_EQ(records[0].json.size(), 58u);
    EXPECT_EQ(records[1].json.size(), 19u);
    EXPECT_EQ(records[2].json.size(), 93u);
}

TEST_F(MachineUnpackerTest, EchoesWithoutHandlerOrTooShortMakeNoRecord) {
    // Codes inside 1001 to 1066 that have no handler, plus 1000 and 1067 outside that range; none
    // of them may leave a record.
    for (uint16_t code : {1008, 1009, 1013, 1018, 1019, 1021, 1022, 1024, 1028, 1038, 1045, 1059, 1060, 1061, 1062,
                          1065, 1066, 1000, 1067}) {
        SCOPED_TRACE(code);
        Publish(WriteEcho(code, 40, 0).I32(16, 1));
    }
    // One byte short of the result, and shorter than a header.
    for (auto [code, resultAt] : {std::pair{1001, 28}, {1040, 332}, {1049, 8208}, {1054, 32}, {1043, 16}}) {
        SCOPED_TRACE(code);
        // Resize(resultAt + 3) cuts the last byte of the 4-byte result, giving for example 31
        // bytes for the 1001 echo, whose result starts at byte 28.
        Publish(WriteEcho(code, resultAt, 0).Resize(resultAt + 3));
    }
    // At 15 bytes, the frame ends before byte 16, where the MdiOpen result would begin.
    Publish(WriteEcho(1043, 16, 0).Resize(15));
    EXPECT_TRUE(Drain().empty());
}

TEST_F(MachineUnpackerTest, PasswordReachesTheControllerButNeverTheRecord) {
    fakenet::Reset();
    // Request sends the mount request through the fakenet layer, so its bytes become the one
    // recorded frame.
    DiskMountNode("admin", "secret", "10.0.0.1", "nc").Request(MachineAddress{"127.0.12.4", 9300});
    const auto sent = fakenet::Sent();
    ASSERT_EQ(sent.size(), 1u);
    // The password sits at bytes 48 to 53 of the request, the same offset the echo table writes it
    // at.
    EXPECT_EQ(std::string(sent[0].bytes.begin() + 48, sent[0].bytes.begin() + 54), "secret");
    // EchoOf builds the echo from the request bytes with the result at byte 332, so the record is
    // rendered from what actually went out.
    Publish(frames::EchoOf(sent[0].bytes, 332, 0));
    const auto records = Drain();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(
        records[0].json,
        "{\"func\":\"NetDiskMount\",\"ip\":\"10.0.0.1\",\"path\":\"nc\",\"user\":\"admin\",\"password\":\"******\"}\n");
}
