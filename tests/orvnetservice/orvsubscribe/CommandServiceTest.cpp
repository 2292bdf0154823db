/*
 * Runs each command and write function from one table of CallCase entries and compares the frames
 * that reach the fake controller byte for byte. ExpectSentInCallOrder checks results and sending
 * order on the known machine. ExpectNothingSentWithoutMachine checks that unknown machine numbers
 * queue nothing. Two further tests cover ORV_Reserved sending no frame, and the network-disk
 * password reaching the controller while being masked in the fetched write result.
 */
#include "orvnetservice/orvsubscribe/CommandService.h"

#include "orvnetservice/NetService.h"
#include "tests/orvnetservice/orvsubscribe/ControllerFixture.h"
#include "tests/support/frames/WriteEchoes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using frames::Bytes;
using frames::Frame;
using svcfix::AsBytes;
using svcfix::Block;

namespace {

using svcfix::kRequest;
constexpr int32_t kNoResult = 0;  // the function returns nothing

// Adapts a void function to the int32_t call signature; such cases set returnsCode false, so 0 is
// expected even for unknown machines.
int32_t Void(const std::function<void()>& f) {
    f();
    return kNoResult;
}

std::vector<svcfix::CallCase> Cases() {
    // 300 characters, longer than the 256-byte name field, which is filled with no terminator.
    const std::string longName(300, 'p');
    // 17 characters on three lines (7 + 7 + 3), so the frame carries 17 at offset 8208 and 3 at
    // 8212.
    const std::string mdi = "G01 X1\nG01 Y2\nM30";
    // 8192 characters fill the text field from offset 16 to 8208 exactly; one character more sends
    // nothing and answers 0, as does empty text.
    const std::string mdiMax(8192, 'x');
    // 200 characters, cut to the 128-byte message field.
    const std::string longMsg(200, 'm');
    // Frame offsets need not follow argument order. NetDiskMount puts the user at 16, the password
    // at 48, the address at 57 and the path at 73. MdiOpen sends two frames, 1045 then 1043, and
    // answers 1 like the other MDI calls. MCodeSetGroup's 65535 goes out as 0xFFFF in 16 bits. The
    // two-byte reg-lock block is zero padded to 20 bytes.
    return {
        {"SysCtrlSelectProg", [](uint16_t m) { return ORV_SysCtrlSelectProg(1, "O1234", m); }, 0,
         {Frame(1027, 276, kRequest).I32(16, 1).Text(20, "O1234")}},
        {"SysCtrlSelectProg name cut, no terminator", [=](uint16_t m) { return ORV_SysCtrlSelectProg(0, longName, m); }, 0,
         {Frame(1027, 276, kRequest).Text(20, longName.substr(0, 256))}},
        {"FprogLoadSubProg", [](uint16_t m) { return ORV_FprogLoadSubProg(1, 9, "sub", m); }, 0,
         {Frame(1028, 280, kRequest).I32(16, 1).I32(20, 9).Text(24, "sub")}},
        {"SysCtrlStopProg", [](uint16_t m) { return ORV_SysCtrlStopProg(1, m); }, 0,
         {Frame(1029, 20, kRequest).I32(16, 1)}},
        {"SysCtrlResetProg", [](uint16_t m) { return ORV_SysCtrlResetProg(3, m); }, 0,
         {Frame(1030, 20, kRequest).I32(16, 3)}},
        {"SysUpdate", [](uint16_t m) { return ORV_SysUpdate(1, "/upd/pkg", m); }, 0,
         {Frame(1036, 276, kRequest).I32(16, 1).Text(20, "/upd/pkg")}},
        {"SysBackup", [](uint16_t m) { return ORV_SysBackup(2, "/bak", m); }, 0,
         {Frame(1037, 276, kRequest).I32(16, 2).Text(20, "/bak")}},
        {"NetDiskMount user, password, address, path",
         [](uint16_t m) { return ORV_NetDiskMount("192.168.1.9", "/nc/prog", "operator", "s3cret", m); }, 0,
         {Frame(1040, 330, kRequest).Text(16, "operator").Text(48, "s3cret").Text(57, "192.168.1.9").Text(73, "/nc/prog")}},
        {"LadSetStatus", [](uint16_t m) { return ORV_LadSetStatus(3, 4, m); }, 0,
         {Frame(1061, 24, kRequest).I32(16, 3).I32(20, 4)}},
        {"LadSetRegLock", [](uint16_t m) { return ORV_LadSetRegLock(5, Block(20), m); }, 0,
         {Frame(1062, 40, kRequest).I32(16, 5).Raw(20, AsBytes(Block(20)))}},
        {"LadSetRegLock short block zero-padded", [](uint16_t m) { return ORV_LadSetRegLock(6, "\x01\x02", m); }, 0,
         {Frame(1062, 40, kRequest).I32(16, 6).U8(20, 1).U8(21, 2)}},
        {"MCodeSetGroup", [](uint16_t m) { return ORV_MCodeSetGroup(65535, 7, m); }, 0,
         {Frame(1065, 20, kRequest).U16(16, 0xFFFF).U16(18, 7)}},
        {"MCodeSetAttrib", [](uint16_t m) { return ORV_MCodeSetAttrib(3, 4, m); }, 0,
         {Frame(1066, 20, kRequest).U16(16, 3).U16(18, 4)}},
        {"MdiOpen: request, then open", [](uint16_t m) { return ORV_MdiOpen(1, m); }, 1,
         {Frame(1045, 20, kRequest).I32(16, 1), Frame(1043, 16, kRequest)}},
        {"MdiSetContent", [=](uint16_t m) { return ORV_MdiSetContent(mdi, m); }, 1,
         {Frame(1049, 8216, kRequest).Text(16, mdi).I32(8208, 17).I32(8212, 3)}},
        {"MdiSetContent one character", [](uint16_t m) { return ORV_MdiSetContent("M", m); }, 1,
         {Frame(1049, 8216, kRequest).Text(16, "M").I32(8208, 1).I32(8212, 1)}},
        {"MdiSetContent filling its field", [=](uint16_t m) { return ORV_MdiSetContent(mdiMax, m); }, 1,
         {Frame(1049, 8216, kRequest).Text(16, mdiMax).I32(8208, 8192).I32(8212, 1)}},
        {"MdiSetContent empty: nothing", [](uint16_t m) { return ORV_MdiSetContent("", m); }, 0, {}},
        {"MdiSetContent over its field: nothing", [=](uint16_t m) { return ORV_MdiSetContent(mdiMax + "y", m); }, 0, {}},
        {"MdiClose", [](uint16_t m) { return ORV_MdiClose(m); }, 1, {Frame(1044, 16, kRequest)}},
        {"RandomRow", [](uint16_t m) { return ORV_RandomRow(1, 20, 3, "N10 G0", true, m); }, 0,
         {Frame(1054, 1440, kRequest).I32(16, 1).I32(20, 20).I32(24, 3).I32(28, 1).Text(32, "N10 G0")}},
        {"PutMessage", [](uint16_t m) { return Void([=] { ORV_PutMessage("Hello", m); }); }, kNoResult,
         {Frame(1038, 148, kRequest).U16(16, 1024).U16(18, 0xC000).Text(20, "Hello")}, false},
        {"PutMessage cut to its field", [=](uint16_t m) { return Void([=] { ORV_PutMessage(longMsg, m); }); }, kNoResult,
         {Frame(1038, 148, kRequest).U16(16, 1024).U16(18, 0xC000).Text(20, longMsg.substr(0, 128))}, false},
        {"PutResetMessage", [](uint16_t m) { return Void([=] { ORV_PutResetMessage(m); }); }, kNoResult,
         {Frame(1038, 148, kRequest).U16(16, 512).U16(18, 4186)}, false},
    };
}

class CommandServiceTest : public ::testing::Test {
protected:
    svcfix::Controller ctl{{"127.0.40.2", 9302}};
};

TEST_F(CommandServiceTest, EveryCommandReachesTheControllerInCallOrder) {
    // All cases run in one pass, so a frame from one call that slipped behind a later call's frame
    // would fail the order check.
    svcfix::ExpectSentInCallOrder(ctl, Cases());
}

// Each case is called with kNoMachine and with ctl.no + 1. The first case is then called on the
// real machine and must send only its own frames, proving the failed calls queued nothing to be
// sent later.
TEST_F(CommandServiceTest, UnknownMachineQueuesNothing) { svcfix::ExpectNothingSentWithoutMachine(ctl, Cases()); }

TEST_F(CommandServiceTest, ReservedDoesNothing) {
    EXPECT_EQ(0, ORV_Reserved());
    ASSERT_EQ(0, ORV_SysCtrlStopProg(9, ctl.no));
    // WaitWrites returns every write sent so far, so a size of 1 shows that ORV_Reserved sent no
    // write frame before the stop command.
    EXPECT_EQ(1u, ctl.WaitWrites(1).size());
}

// The controller gets the password; the write result that clients fetch never shows it.
TEST_F(CommandServiceTest, NetworkDiskPasswordIsMaskedInTheWriteResult) {
    ASSERT_EQ(0, ORV_NetDiskMount("10.0.0.7", "/share", "op", "pw12345", ctl.no));
    const auto sent = ctl.WaitWrites(1);
    ASSERT_EQ(1u, sent.size());
    const std::string request(sent[0].begin(), sent[0].end());
    // The request is searched as raw bytes: the controller must receive the password in plain
    // text.
    EXPECT_NE(std::string::npos, request.find("pw12345"));

    // Echoes the request back with length 332 and result 0, as the controller's answer; the write
    // result is read from that echo.
    ctl.Deliver(frames::EchoOf(sent[0], 332, 0));
    std::string json;
    // Starting at -7 shows that ORV_ClientWriteResult really wrote the result.
    int result = -7;
    ASSERT_EQ(0, ORV_ClientWriteResult(json, result, ctl.no));
    EXPECT_EQ(0, result);
    EXPECT_NE(std::string::npos, json.find("NetDiskMount")) << json;
    EXPECT_NE(std::string::npos, json.find("******")) << json;
    EXPECT_EQ(std::string::npos, json.find("pw12345")) << json;
}

}  // namespace
