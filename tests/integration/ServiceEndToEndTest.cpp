// The service end to end on loopback: a client of the service connects a simulated controller,
// reads every kind of cache through the handler, writes and fetches the write result, subscribes
// and reads, and gets 1001 for a machine that does not exist.
#include "tests/integration/ServiceFixture.h"

#include "platform/Wire.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;
using servicefix::WaitFor;

std::string Bytes(const ctrlsim::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Little-endian values as a reply's binary field carries them.
std::string I32s(std::initializer_list<int64_t> values, size_t width = 4) {
    std::string bytes;
    for (int64_t value : values) {
        char le[8];
        wire::PutU64(le, static_cast<uint64_t>(value));
        bytes.append(le, width);
    }
    return bytes;
}

std::string Pattern(uint32_t seed, size_t size) {
    ctrlsim::Bytes bytes(size);
    ctrlsim::FillPattern(bytes.data(), size, seed);
    return Bytes(bytes);
}

class ServiceEndToEnd : public servicefix::Service {
protected:
    ServiceEndToEnd() : Service(2) {}
};

TEST_F(ServiceEndToEnd, ReadsEveryKindOfCacheOfAConnectedController) {
    ASSERT_NO_FATAL_FAILURE(Start(0));
    auto client = NewClient();
    auto& rpc = client->rpc;
    const int16_t m = ConnectController(rpc);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(rpc.IsConnect(simIp, servicefix::kSimPort), 0);
    EXPECT_EQ(rpc.IsConnect(simIp, servicefix::kSimPort + 65536), 0);  // the port's low 16 bits

    // The polled caches read zeros until the controller's first answers have arrived.
    // Registers: F registers are two bytes wide.
    OrvRpc::StRegGetVal reg;
    const auto f10 = static_cast<int32_t>(ctrlsim::DefaultRegister(2, 10));
    EXPECT_TRUE(WaitFor([&] { rpc.RegGetValue(reg, 2, 10, m); return reg.data == f10; }, 5s)) << reg.data;
    EXPECT_EQ(reg.ret, 0);
    OrvRpc::StRegGetMulVal regs;
    rpc.RegGetMultiValues(regs, 2, 10, 3, m);
    EXPECT_EQ(regs.ret, 0);
    EXPECT_EQ(regs.data, I32s({ctrlsim::DefaultRegister(2, 10), ctrlsim::DefaultRegister(2, 11),
                               ctrlsim::DefaultRegister(2, 12)}, 2));

    // Variables: a system variable in the first four of eight bytes; two axis variables of axis 1.
    OrvRpc::StVarGetVal var;
    const std::string sys5 = I32s({ctrlsim::DefaultVariable(2, 5), 0});
    EXPECT_TRUE(WaitFor([&] { rpc.VarGetValue(var, 2, 0, 5, m); return var.data == sys5; }, 5s)) << var.ret;
    EXPECT_EQ(var.ret, 0);
    OrvRpc::StVarGetMulVal vars;
    const std::string axis1 = I32s({ctrlsim::DefaultVariable(0, 101), ctrlsim::DefaultVariable(0, 102)});
    EXPECT_TRUE(WaitFor([&] { rpc.VarGetMultiValues(vars, 0, 101, 2, m); return vars.data == axis1; }, 5s));
    EXPECT_EQ(vars.ret, 0);

    // Macro variables of both banks.
    OrvRpc::StMacVarGetVal macro;
    const std::string m500 = Bytes(ctrlsim::DefaultMacro(500));
    EXPECT_TRUE(WaitFor([&] { rpc.MacroVarGetValue(macro, 500, m); return macro.data == m500; }, 5s));
    EXPECT_EQ(macro.ret, 0);
    OrvRpc::StMacVarGetMulVals macros;
    const std::string m54998 = Bytes(ctrlsim::DefaultMacro(54998)) + Bytes(ctrlsim::DefaultMacro(54999));
    EXPECT_TRUE(WaitFor([&] { rpc.MacroVarGetMultiValues(macros, 54998, 2, m); return macros.data == m54998; }, 5s));
    EXPECT_EQ(macros.ret, 0);

    // Channel, axis and system records, and the controller information.
    OrvRpc::StChannelGetVals channel;
    EXPECT_TRUE(WaitFor([&] { rpc.ChannelGetMultiValues(channel, 1, m); return channel.ret == 0; }, 5s));
    EXPECT_EQ(channel.data, Bytes(sim->operator[](0).Model()->ChannelRecord(1)));
    EXPECT_EQ(channel.exist, 0);
    OrvRpc::StAxisGetVals axis;
    EXPECT_TRUE(WaitFor([&] { rpc.AxisGetMultiValues(axis, 2, m); return axis.ret == 0; }, 5s)) << axis.ret;
    EXPECT_EQ(axis.data, Pattern(ctrlsim::kSeedAxis + 2, ctrlsim::kAxisRecordSize));
    OrvRpc::StSysGetVal info;
    rpc.SystemGetValue(info, 25, m);
    EXPECT_EQ(info.ret, 0);
    EXPECT_EQ(info.data, Pattern(ctrlsim::kSeedInfoBlock, 32) + std::string(32, '\0'));
    OrvRpc::StGetAxisMask axisMask;
    rpc.GetAxisMask(axisMask, m);
    EXPECT_EQ(axisMask.axisMask, 0x7);
    OrvRpc::StSysCtrlGetConfig text;
    rpc.SysCtrlGetConfig(text, 3, m);
    EXPECT_EQ(text.data, "CTRLSIM-T3");
    OrvRpc::StSysToolNum tools;
    rpc.SysGetToolNum(tools, m);
    EXPECT_EQ(tools.ret, 0);
    EXPECT_EQ(tools.toolStartNo, 1);
    EXPECT_EQ(tools.toolNum, 24);

    // Parameters: storage type 1 shows the four values as decimal integers.
    OrvRpc::StParaGetProps param;
    EXPECT_TRUE(WaitFor([&] { rpc.ParamanGetProps(param, 5, 0, m); return param.ret == 0; }, 5s)) << param.ret;
    EXPECT_EQ(param.id, 5);
    EXPECT_EQ(param.name, "PARAM5");
    EXPECT_EQ(param.access, 5);
    EXPECT_EQ(param.storeType, 1);
    EXPECT_EQ(param.value, "50");
    EXPECT_EQ(param.defaltVal, "5");
    EXPECT_EQ(param.minVal, "0");
    EXPECT_EQ(param.maxVal, "500");

    // Tools: parameter 108 is the first 32-bit head field.
    OrvRpc::StToolGetToolPara tool;
    EXPECT_TRUE(WaitFor([&] { rpc.ToolGetToolPara(tool, 3, 108, m); return tool.ret == 0; }, 5s)) << tool.ret;
    EXPECT_EQ(tool.data, I32s({3000, 0}));

    // The program table.
    OrvRpc::StProgGetProgMap programs;
    EXPECT_TRUE(WaitFor([&] { rpc.ProgGetProgMap(programs, m); return programs.data.size() == 60; }, 5s));
    EXPECT_EQ(programs.data[7], "O0007");
    OrvRpc::StProgGetProgById program;
    rpc.ProgGetProgById(program, 60, m);
    EXPECT_EQ(program.ret, 0);
    EXPECT_EQ(program.data, "O0060");

    // Alarms as the controller uploads them; a text of all 64 bytes comes back whole.
    const std::string longText(64, 'L');
    ASSERT_EQ(sim->operator[](0).UploadAlarms({{17, "spindle"}, {18, longText}}), 1u);
    OrvRpc::StAlarmGetNum alarmNum;
    EXPECT_TRUE(WaitFor([&] { rpc.AlarmGetNum(alarmNum, m); return alarmNum.num == 2; }, 5s)) << alarmNum.num;
    OrvRpc::StAlarmGetData alarm;
    rpc.AlarmGetData(alarm, 0, m);
    EXPECT_EQ(alarm.ret, 0);
    EXPECT_EQ(alarm.alarmNo, 17);
    EXPECT_EQ(alarm.alarmText, "spindle");
    rpc.AlarmGetData(alarm, 1, m);
    EXPECT_EQ(alarm.alarmText, longText);
    EXPECT_EQ(0u, sim->operator[](0).AnomalyCount()) << sim->Summary();
}

TEST_F(ServiceEndToEnd, AWriteReachesTheControllerAndItsResultIsFetched) {
    ASSERT_NO_FATAL_FAILURE(Start(1));
    auto client = NewClient();
    auto& rpc = client->rpc;
    const int16_t m = ConnectController(rpc);

    OrvRpc::StWriteResult none;
    rpc.GetWriteResult(none, m);
    EXPECT_EQ(none.ret, -1);
    EXPECT_EQ(none.key, "");
    EXPECT_EQ(none.result, 0);

    rpc.RegSetValue(6, 5, 4242, m, "client");  // oneway: D register 5
    EXPECT_TRUE(sim->operator[](0).WaitRequests(1001, 1, 5000ms));
    OrvRpc::StWriteResult written;
    EXPECT_TRUE(WaitFor([&] { rpc.GetWriteResult(written, m); return written.ret == 0; }, 5s)) << written.ret;
    EXPECT_NE(written.key.find("RegSetValue"), std::string::npos) << written.key;
    EXPECT_EQ(written.result, 0);
    OrvRpc::StRegGetVal reg;
    EXPECT_TRUE(WaitFor([&] { rpc.RegGetValue(reg, 6, 5, m); return reg.data == 4242; }, 5s)) << reg.data;
    EXPECT_EQ(sim->operator[](0).Model()->Register(6, 5), 4242u);

    // A value longer than its eight bytes is refused whole; the next write arrives alone.
    rpc.VarSetValue(2, 0, 7, std::string(9, '\x01'), m, "client");
    rpc.VarSetValue(2, 0, 8, I32s({77, 0}), m, "client");
    EXPECT_TRUE(sim->operator[](0).WaitRequests(1004, 1, 5000ms));
    OrvRpc::StVarGetVal var;
    EXPECT_TRUE(WaitFor([&] { rpc.VarGetValue(var, 2, 0, 8, m); return var.data == I32s({77, 0}); }, 5s));
    EXPECT_EQ(sim->operator[](0).Requests(1004), 1u);

    // A two-way command answers the code of its service function.
    EXPECT_EQ(rpc.MdiOpen(0, m, "client"), 1);
    EXPECT_EQ(0u, sim->operator[](0).AnomalyCount()) << sim->Summary();
}

TEST_F(ServiceEndToEnd, ASubscribedItemIsReadOnceTheControllerAnswered) {
    ASSERT_NO_FATAL_FAILURE(Start(2));
    auto client = NewClient();
    auto& rpc = client->rpc;
    const int16_t m = ConnectController(rpc);

    OrvRpc::StToolMagGetToolNo toolNo;
    rpc.ToolMagGetToolNo(toolNo, 1, 3, m);
    EXPECT_EQ(toolNo.ret, 1002);  // not subscribed
    rpc.ToolMagGetToolNo_Subscribe(1, 3, m, false);
    EXPECT_TRUE(WaitFor([&] { rpc.ToolMagGetToolNo(toolNo, 1, 3, m); return toolNo.ret == 0; }, 5s)) << toolNo.ret;
    EXPECT_EQ(toolNo.data, 3);

    rpc.DecoderMstGetData_Subscribe(1, m, false);
    OrvRpc::StDecoderMstGetData mst;
    EXPECT_TRUE(WaitFor([&] { rpc.DecoderMstGetData(mst, 1, m); return mst.ret == 0; }, 5s)) << mst.ret;
    const std::string block = Pattern(ctrlsim::kSeedDecoderMst + 1, 36);
    EXPECT_EQ(mst.m, block.substr(0, 20));
    EXPECT_EQ(mst.s, block.substr(20, 16));
    EXPECT_EQ(mst.t, 0x101);
    EXPECT_EQ(mst.row, 10);
    EXPECT_EQ(mst.data, Pattern(ctrlsim::kSeedDecoder + 1, 1400));

    EXPECT_EQ(rpc.LadGetRegLock_Subscribe(4, m, false), 0);
    OrvRpc::StLadGetRegLock lock;
    EXPECT_TRUE(WaitFor([&] { rpc.LadGetRegLock(lock, 4, m); return lock.ret == 0; }, 5s)) << lock.ret;
    EXPECT_EQ(lock.data, std::string(20, '\0'));

    // A cancel ends the subscription: the read has nothing again and its fields stay empty.
    rpc.DecoderMstGetData_Subscribe(1, m, true);
    EXPECT_TRUE(WaitFor([&] { rpc.DecoderMstGetData(mst, 1, m); return mst.ret == 1002; }, 5s)) << mst.ret;
    EXPECT_EQ(mst.data, "");
    EXPECT_EQ(mst.t, 0);
    EXPECT_EQ(0u, sim->operator[](0).AnomalyCount()) << sim->Summary();
}

TEST_F(ServiceEndToEnd, AMachineThatDoesNotExistAnswers1001AndTheConnectionGoesOn) {
    ASSERT_NO_FATAL_FAILURE(Start(3));
    auto client = NewClient();
    auto& rpc = client->rpc;
    for (int16_t m : {int16_t{5}, int16_t{-1}}) {
        EXPECT_EQ(rpc.IsMachineConnect(m), 2);
        OrvRpc::StRegGetVal reg;
        rpc.RegGetValue(reg, 0, 0, m);
        EXPECT_EQ(reg.ret, 1001);
        OrvRpc::StRegGetMulVal regs;
        rpc.RegGetMultiValues(regs, 0, 0, 3, m);
        EXPECT_EQ(regs.ret, 1001);
        EXPECT_EQ(regs.data, std::string(3, '\0'));
        OrvRpc::StAxisGetVal axis;
        rpc.AxisGetValue(axis, 0, 0, m);
        EXPECT_EQ(axis.ret, 1001);
        EXPECT_EQ(axis.data, std::string(32, '\0'));
        OrvRpc::StWriteResult result;
        rpc.GetWriteResult(result, m);
        EXPECT_EQ(result.ret, 1001);
        OrvRpc::StSamplData sampled;
        rpc.SamplGetData(sampled, m, "client");
        EXPECT_EQ(sampled.ret, 1001);
        EXPECT_EQ(sampled.chNum, 0);
        EXPECT_EQ(sampled.data, "");
        EXPECT_EQ(rpc.CrdsGetMaxNum(0, m), -1);
        rpc.RegSetValue(0, 0, 1, m, "client");  // oneway: nothing happens, nothing is reported
        rpc.FunctionEnd();
    }
    // The connection serves on.
    rpc.ping();
    OrvRpc::StVarGetMulVal none;
    rpc.VarGetMultiValues(none, 2, 0, 0, 5);
    EXPECT_EQ(none.ret, 0);
    EXPECT_EQ(none.data, "");
}

}  // namespace
