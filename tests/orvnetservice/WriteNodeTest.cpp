/*
 * Checks, for each WriteNode subclass, the exact frame its Request sends: one TCP frame to the
 * given address, compared byte for byte with a frame built by the frames helpers. Cases are built
 * through Make, which captures constructor arguments and yields a fresh node on each call. SentBy
 * runs that node's Request against the reset fake network and returns the single frame. Further
 * tests pin how texts and value blocks are cut or padded to their areas, how MDI content carries
 * its length and line count, and that a sampling set-up is logged.
 */
#include "orvnetservice/WriteNode.h"

#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/Frames.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using frames::Bytes;
using frames::Frame;

namespace {

const MachineAddress kAddress{"127.0.12.3", 9200};
// Third argument of every expected Frame, the same for all nodes.
constexpr uint16_t kRequest = 1;

// Distinct bytes, so that a block put at the wrong place or cut short shows.
std::string Block(size_t n, uint8_t first = 0x81) {
    // Bytes count up from first and wrap modulo 256, so a long block repeats and, depending on
    // first, can contain a zero byte.
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(first + i);
    return s;
}
Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

class WriteNodeTest : public ::testing::Test {
protected:
    void SetUp() override { fakenet::Reset(); }

    // The one frame that the node's Request sent to the machine.
    Bytes SentBy(WriteNode&& node) {
        // Exactly one TCP frame to kAddress is expected. When nothing was sent an empty frame is
        // returned, so the caller's comparison fails instead of reading past the end.
        node.Request(kAddress);
        const auto sent = fakenet::Sent();
        EXPECT_EQ(sent.size(), 1u);
        if (sent.empty()) return {};
        EXPECT_EQ(sent[0].ip, kAddress.ip);
        EXPECT_EQ(sent[0].port, kAddress.port);
        EXPECT_FALSE(sent[0].udp);
        // Cleared so that the next case's frame is the only one recorded.
        fakenet::ClearSent();
        return sent[0].bytes;
    }
};

struct NodeCase {
    const char* what;
    // Builds a new node on each call, so every case starts from its constructor arguments.
    std::function<std::unique_ptr<WriteNode>()> make;
    Bytes expected;  // the whole frame: header, fields, zero padding
};

template <class T, class... Args>
std::function<std::unique_ptr<WriteNode>()> Make(Args... args) {
    // Arguments are captured by value, so each case keeps its own copies once the table is built;
    // the node is owned and deleted through a WriteNode pointer.
    return [=] { return std::unique_ptr<WriteNode>(new T(args...)); };
}

}  // namespace

TEST_F(WriteNodeTest, EveryNodeSendsItsFrameExactly) {
    const std::string u8 = Block(8), u12 = Block(12), u20 = Block(20), u68 = Block(68);
    // Payload fields start at offset 16, after the header. Integers are written at their full
    // width, so negative 16-bit and 8-bit values appear as 0xFFFE, 0xFFFF, 0xFFFC and 0xFD. Text
    // and value areas are zero-padded, so a frame's size is fixed whatever its text length, for
    // example 272 = 16 + 256 for the file name. The two message cases differ in the 16-bit fields
    // at 16 and 18, and the reset carries no text.
    const NodeCase cases[] = {
        {"1001", Make<RegSetValNode>(2, 10, 1), Frame(1001, 28, kRequest).I32(16, 2).I32(20, 10).I32(24, 1)},
        {"1002", Make<RegSetBitNode>(4, -100, 7), Frame(1002, 28, kRequest).I32(16, 4).I32(20, -100).I32(24, 7)},
        {"1003", Make<RegClrBitNode>(5, 101, 31), Frame(1003, 28, kRequest).I32(16, 5).I32(20, 101).I32(24, 31)},
        {"1004", Make<VarSetValNode>(3, 2, 17, u8),
         Frame(1004, 36, kRequest).I32(16, 3).I32(20, 2).I32(24, 17).Raw(28, AsBytes(u8))},
        {"1005", Make<VarSetBitNode>(1, 2, 3, int16_t(-2)),
         Frame(1005, 32, kRequest).I32(16, 1).I32(20, 2).I32(24, 3).U16(28, 0xFFFE)},
        {"1006", Make<VarClrBitNode>(2, 3, 4, int16_t(15)),
         Frame(1006, 32, kRequest).I32(16, 2).I32(20, 3).I32(24, 4).U16(28, 15)},
        {"1007", Make<MacVarSetValNode>(100, u12), Frame(1007, 32, kRequest).I32(16, 100).Raw(20, AsBytes(u12))},
        {"1008", Make<ParaLoadNode>(std::string("para.dat")), Frame(1008, 272, kRequest).Text(16, "para.dat")},
        {"1009", Make<ParaSaveNode>(), Frame(1009, 16, kRequest)},
        {"1011", Make<ParaSetParaPropExNode>(700, int8_t(-3), u68),
         Frame(1011, 92, kRequest).I32(16, 700).U8(20, 0xFD).Raw(21, AsBytes(u68))},
        {"1013", Make<ParaSaveStrFileNode>(), Frame(1013, 16, kRequest)},
        {"1016", Make<CrdsSetValNode>(8, 1, 2, 3, u8),
         Frame(1016, 40, kRequest).I32(16, 8).I32(20, 1).I32(24, 2).I32(28, 3).Raw(32, AsBytes(u8))},
        {"1018", Make<CrdsSaveNode>(), Frame(1018, 16, kRequest)},
        {"1019", Make<ToolMagSaveNode>(), Frame(1019, 16, kRequest)},
        {"1020", Make<ToolSetMagBaseNode>(1, 2, 3), Frame(1020, 28, kRequest).I32(16, 1).I32(20, 2).I32(24, 3)},
        {"1021", Make<ToolMagSetToolNoNode>(4, 5, 6), Frame(1021, 28, kRequest).I32(16, 4).I32(20, 5).I32(24, 6)},
        {"1022", Make<ToolSetPotAttriNode>(7, 8, 9), Frame(1022, 28, kRequest).I32(16, 7).I32(20, 8).I32(24, 9)},
        {"1024", Make<ToolSaveNode>(), Frame(1024, 16, kRequest)},
        {"1025", Make<ToolSetToolParaNode>(5, 108, u8),
         Frame(1025, 32, kRequest).I32(16, 5).I32(20, 108).Raw(24, AsBytes(u8))},
        {"1027", Make<SelectProgNode>(1, std::string("O1234")),
         Frame(1027, 276, kRequest).I32(16, 1).Text(20, "O1234")},
        {"1028", Make<SelectSubProgNode>(1, 9, std::string("SUB")),
         Frame(1028, 280, kRequest).I32(16, 1).I32(20, 9).Text(24, "SUB")},
        {"1029", Make<ProgStopNode>(2), Frame(1029, 20, kRequest).I32(16, 2)},
        {"1030", Make<ProgResetNode>(3), Frame(1030, 20, kRequest).I32(16, 3)},
        {"1036", Make<SysUpdateNode>(1, std::string("/upd")), Frame(1036, 276, kRequest).I32(16, 1).Text(20, "/upd")},
        {"1037", Make<SysBackupNode>(-1, std::string("/bak")), Frame(1037, 276, kRequest).I32(16, -1).Text(20, "/bak")},
        {"1038 message", Make<PutMessageNode>(std::string("abc"), false),
         Frame(1038, 148, kRequest).U16(16, 1024).U16(18, 49152).Text(20, "abc")},
        {"1038 reset", Make<PutMessageNode>(std::string(), true),
         Frame(1038, 148, kRequest).U16(16, 512).U16(18, 4186)},
        {"1040",
         Make<DiskMountNode>(std::string("admin"), std::string("secret"), std::string("10.0.0.1"), std::string("/nc")),
         Frame(1040, 330, kRequest).Text(16, "admin").Text(48, "secret").Text(57, "10.0.0.1").Text(73, "/nc")},
        {"1043", Make<MdiOpenNode>(), Frame(1043, 16, kRequest)},
        {"1044", Make<MdiCloseNode>(), Frame(1044, 16, kRequest)},
        {"1045", Make<MdiRequestNode>(4), Frame(1045, 20, kRequest).I32(16, 4)},
        {"1049", Make<MdiSetContentNode>(std::string("G0X1\nM30")),
         Frame(1049, 8216, kRequest).Text(16, "G0X1\nM30").I32(8208, 8).I32(8212, 2)},
        {"1054", Make<RandomRow>(1, 20, 3, std::string("N10"), true),
         Frame(1054, 1440, kRequest).I32(16, 1).I32(20, 20).I32(24, 3).I32(28, 1).Text(32, "N10")},
        {"1054 not nth line", Make<RandomRow>(0, 1, 2, std::string(), false),
         Frame(1054, 1440, kRequest).I32(16, 0).I32(20, 1).I32(24, 2)},
        {"1059", Make<SamplSetNode>(-1, 2, 3, 4, 5),
         Frame(1059, 36, kRequest).I32(16, -1).I32(20, 2).I32(24, 3).I32(28, 4).I32(32, 5)},
        {"1060", Make<SamplRemoveNode>(6, 7, 8, 9),
         Frame(1060, 32, kRequest).I32(16, 6).I32(20, 7).I32(24, 8).I32(28, 9)},
        {"1061", Make<LadSetStatusNode>(1, 2), Frame(1061, 24, kRequest).I32(16, 1).I32(20, 2)},
        {"1062", Make<LadSetRegLockNode>(7, u20), Frame(1062, 40, kRequest).I32(16, 7).Raw(20, AsBytes(u20))},
        {"1065", Make<MCodeSetGroupNode>(int16_t(3), int16_t(-1)),
         Frame(1065, 20, kRequest).U16(16, 3).U16(18, 0xFFFF)},
        {"1066", Make<MCodeSetAttribNode>(int16_t(-4), int16_t(5)),
         Frame(1066, 20, kRequest).U16(16, 0xFFFC).U16(18, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The temporary unique_ptr lives to the end of the full expression, so the node stays
        // valid throughout SentBy.
        EXPECT_EQ(SentBy(std::move(*c.make())), c.expected);
    }
}

TEST_F(WriteNodeTest, RegisterValueOnTheWire) {
    const Bytes expected = {0x01, 0x00, 0xE9, 0x03, 0x1C, 0x00, 0,    0,    0,    0,    0,    0,    0,    0,
                            0,    0,    0x02, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    // Spells the frame out byte by byte, so the Frame builder that the other tests rely on is
    // itself pinned to fixed bytes.
    EXPECT_EQ(SentBy(RegSetValNode(2, 10, 1)), expected);
}

TEST_F(WriteNodeTest, TextsAreCutAtTheirAreas) {
    const std::string user40(40, 'u'), name256(256, 'n'), name300(300, 'p'), msg200 = Block(200, 1),
                                                                             mst2000 = Block(2000, 2);
    // Areas: user name 32 bytes at 16, program name 256 at 20, parameter file name 256 at 16,
    // message 128 at 20, row text 1408 at 32. Names stop at a zero byte, while message and row
    // texts are copied with their zero bytes. A name that fills its whole area leaves no room for
    // a terminator.
    const NodeCase cases[] = {
        {"user name past its area", Make<DiskMountNode>(user40, std::string("pw"), std::string("ip"), std::string("p")),
         Frame(1040, 330, kRequest).Text(16, user40.substr(0, 32)).Text(48, "pw").Text(57, "ip").Text(73, "p")},
        {"program name filling its area", Make<SelectProgNode>(0, name256),
         Frame(1027, 276, kRequest).Text(20, name256)},
        {"parameter file name", Make<ParaLoadNode>(name300),
         Frame(1008, 272, kRequest).Text(16, name300.substr(0, 256))},
        {"parameter file name ends at a zero byte", Make<ParaLoadNode>(std::string("ab\0cd", 5)),
         Frame(1008, 272, kRequest).Text(16, "ab")},
        {"message", Make<PutMessageNode>(msg200, false),
         Frame(1038, 148, kRequest).U16(16, 1024).U16(18, 49152).Text(20, msg200.substr(0, 128))},
        {"message keeps its zero bytes", Make<PutMessageNode>(std::string("a\0b", 3), false),
         Frame(1038, 148, kRequest).U16(16, 1024).U16(18, 49152).Text(20, std::string("a\0b", 3))},
        {"random row", Make<RandomRow>(1, 2, 3, mst2000, false),
         Frame(1054, 1440, kRequest).I32(16, 1).I32(20, 2).I32(24, 3).Text(32, mst2000.substr(0, 1408))},
        {"random row keeps its zero bytes", Make<RandomRow>(1, 2, 3, std::string("a\0b", 3), false),
         Frame(1054, 1440, kRequest).I32(16, 1).I32(20, 2).I32(24, 3).Text(32, std::string("a\0b", 3))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SentBy(std::move(*c.make())), c.expected);
    }
}

TEST_F(WriteNodeTest, ValueBlocksAreZeroPaddedOrCut) {
    // Value blocks have fixed sizes: three bytes in the 8-byte block leave five zeros, 30 bytes
    // for the 20-byte lock area are cut to 20, and an empty block sends zeros.
    EXPECT_EQ(SentBy(VarSetValNode(0, 1, 2, "\x05\x06\x07")),
              Bytes(Frame(1004, 36, kRequest).I32(16, 0).I32(20, 1).I32(24, 2).Raw(28, {5, 6, 7})));
    EXPECT_EQ(SentBy(LadSetRegLockNode(1, Block(30))),
              Bytes(Frame(1062, 40, kRequest).I32(16, 1).Raw(20, AsBytes(Block(20)))));
    EXPECT_EQ(SentBy(ParaSetParaPropExNode(1, 2, std::string())),
              Bytes(Frame(1011, 92, kRequest).I32(16, 1).U8(20, 2)));
}

TEST_F(WriteNodeTest, MdiContentCarriesItsLengthAndLineCount) {
    struct Case {
        std::string text;
        int32_t length, lines;
        std::string copied;
    };
    // The length is the string's full size and the line count is one more than the number of
    // newlines, so three newlines count as 4 lines. 8192 characters fill the text area from 16 to
    // 8208 exactly.
    const Case cases[] = {
        {"abcde\nfghij", 11, 2, "abcde\nfghij"},
        {"abc", 3, 1, "abc"},
        {"a\n", 2, 2, "a\n"},
        {"\n\n\n", 3, 4, "\n\n\n"},
        {std::string("a\0b\nc", 5), 5, 2, "a"},  // the copy ends at the zero byte, the counts do not
        {std::string(8192, 'x'), 8192, 1, std::string(8192, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 16));
        EXPECT_EQ(SentBy(MdiSetContentNode(c.text)),
                  Bytes(Frame(1049, 8216, kRequest).Text(16, c.copied).I32(8208, c.length).I32(8212, c.lines)));
    }
}

TEST_F(WriteNodeTest, SamplingSetUpIsLogged) {
    // Sending a sampling set-up also writes one level-3 log naming the address and the five values
    // in order.
    SentBy(SamplSetNode(-1, 2, 3, 4, 5));
    const auto logs = fakenet::Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].level, 3);
    EXPECT_EQ(logs[0].text, "sampl set! ip = 127.0.12.3, -1, 2, 3, 4, 5");
}
