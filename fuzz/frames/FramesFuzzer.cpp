// Controller frames into a machine's receive routing, each frame followed by the service reads of
// what it may have stored.
//
// Input: records of u16 frame length L, u16 count K and K bytes (little-endian). Each record is one
// frame of max(L, K) bytes, at most the messaging library's largest body: the K bytes, then zeros.
// Large answers whose tails are zero (register blocks, verification records) thus stay small
// inputs. Every frame is handed over in a buffer of exactly its length, so a handler that reads
// past what arrived is caught.
//
// One machine per process over the messaging stand-in, its caches created by a controller-
// information answer, with one subscription of every kind and a client sampling three channels.
// Its threads sleep, so all routing happens on the fuzzer's thread.
#include "fuzz/support/FuzzNetwork.h"
#include "orvnetservice/Machine.h"
#include "orvnetservice/MachineManager.h"
#include "orvnetservice/SubscribeNode.h"
#include "orvnetservice/orvsubscribe/OrvSubscribe.h"
#include "platform/Wire.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

const char* const kClient = "fuzz";
constexpr size_t kMaxFrame = 20480;

uint16_t g_machineNo = 0;
std::shared_ptr<Machine> g_machine;

void Setup() {
    g_machineNo = fuzznet::Start(kClient);
    g_machine = FindMachine(g_machineNo);

    // One subscription of every kind, with the parameters the seed answers repeat.
    ORV_DecoderGetData_Subscribe(0, g_machineNo, false);
    ORV_DecoderMstGetData_Subscribe(0, g_machineNo, false);
    ORV_FprogGetProgPathByIdx_Subscribe(0, g_machineNo, false);
    ORV_LadGetRegLock_Subscribe(0, g_machineNo, false);
    ORV_LadGetStatus_Subscribe(1, 0, 1, g_machineNo, false);
    ORV_ToolGetPotAttri_Subscribe(1, 1, g_machineNo, false);
    ORV_ToolMagGetToolNo_Subscribe(1, 1, g_machineNo, false);
    ORV_ToolGetPotDataBase_Subscribe(g_machineNo, false);
    ORV_ToolGetToolPara_Subscribe(1, 0, g_machineNo, false);
    // Verification without the channel-variable write the service function queues: the write
    // queue is never drained here.
    VerifyGetDataNode verify(0);
    g_machine->AddSubscribe(&verify);

    // Sampling set up on the client directly, for the same reason.
    ClientManager& clients = *g_machine->GetClientManager();
    clients.SamplSetChannel(0, 1, 0, 0, 0, kClient);
    clients.SamplSetChannel(1, 101, 0, 0, 4, kClient);
    clients.SamplSetChannel(2, 5, 3, 0, 0, kClient);
    clients.SamplSetStat(true, kClient);
}

// One received frame in a buffer of exactly its length (new char[0] for an empty one).
struct Received {
    explicit Received(size_t n) : bytes(new char[n]), size(n) {}
    std::unique_ptr<char[]> bytes;
    size_t size;
};

int32_t I32At(const Received& f, size_t offset) {
    return f.size >= offset + 4 ? wire::GetI32(reinterpret_cast<const uint8_t*>(f.bytes.get()) + offset) : 0;
}

uint16_t U16At(const Received& f, size_t offset) {
    return f.size >= offset + 2 ? wire::GetU16(reinterpret_cast<const uint8_t*>(f.bytes.get()) + offset) : 0;
}

// A buffer of exactly n bytes for a count the read may accept (n up to most), else of one byte: a
// read that writes past what its count allows is caught either way.
std::unique_ptr<char[]> Room(int64_t n, int64_t most) {
    n = n >= 1 && n <= most ? n : 1;
    return std::unique_ptr<char[]>(new char[static_cast<size_t>(n)]);
}

// The service reads of what a frame of the given code may have stored (and of what its routing
// touches besides), their arguments taken from the places where answers repeat their parameters.
struct Args {
    explicit Args(const Received& frame)
        : a(I32At(frame, 16)), b(I32At(frame, 20)), c(I32At(frame, 24)), d(I32At(frame, 28)) {}
    int32_t a, b, c, d;
};

void ReadRegisters(const Args& x, uint16_t no) {
    int32_t v = 0;
    ORV_RegGetValue(x.a, x.b, v, no);
    ORV_RegGetValue(x.a, x.c, v, no);
    // Room for a count the largest register type allows; a larger count must be refused unwritten.
    ORV_RegGetMultiValues(x.a, x.b, x.c, Room(int64_t{x.c} * ORV_REG_VALUE_ROOM, 3728 * ORV_REG_VALUE_ROOM).get(),
                          no);
    ORV_RegGetNum(x.a, v, no);
    ORV_RegGetFGBase(x.a, v, no);
    ORV_ToolGetMagBase(x.a, x.b, v, no);
}

void ReadVariables(const Args& x, uint16_t no) {
    char var[ORV_VAR_VALUE_LEN];
    char crds[ORV_CRDS_VALUE_LEN];
    ORV_VarGetValue(x.a, x.b, x.c, var, no);
    ORV_VarGetValue(x.a & 3, x.b, x.c, var, no);
    ORV_VarGetMultiValues(x.a, x.b, x.c, Room(int64_t{x.c} * ORV_VAR_CELL_LEN, 10000 * ORV_VAR_CELL_LEN).get(), no);
    ORV_CrdsGetValue(x.a, x.b, crds, x.c, x.d, no);
    ORV_CrdsGetMaxNum(x.a, no);
}

void ReadMacros(const Args& x, uint16_t no) {
    char macro[ORV_MACRO_VALUE_LEN];
    ORV_MacroVarGetValue(x.a, macro, no);
    ORV_MacroVarGetValue(x.b, macro, no);
    ORV_MacroVarGetMultiValues(x.a, x.b, Room(int64_t{x.b} * ORV_MACRO_VALUE_LEN, 5000 * ORV_MACRO_VALUE_LEN).get(),
                               no);
}

void ReadParams(const Args& x, uint16_t no) {
    char prop[ORV_PARA_PROP_LEN];
    _SParmProperty record;
    ORV_ParamanGetParaProp(x.a, static_cast<uint8_t>(x.b), prop, no);
    ORV_ParamanGetParaProp(x.b, static_cast<uint8_t>(x.c), prop, no);
    ORV_ParamanGetProps(x.a, static_cast<uint8_t>(x.b), record, no);
    ORV_ParamanGetProps(x.b, 0, record, no);
}

void ReadTools(const Args& x, uint16_t no) {
    char toolPara[ORV_TOOL_PARA_LEN];
    int32_t v = 0;
    int32_t w = 0;
    ORV_ToolGetToolPara(x.a, x.b, toolPara, no);
    ORV_ToolGetToolPara(x.a, x.c, toolPara, no);
    ORV_SysGetToolNum(v, w, no);
}

void ReadPrograms(const Args& x, uint16_t no) {
    std::string text;
    ORV_ProgGetProgById(x.a, text, no);
    ORV_ProgGetProgById(x.c, text, no);
    ProgList::ProgMap programs;
    ORV_ProgGetProgMap(programs, no);
}

void ReadControllerInfo(const Args& x, uint16_t no) {
    int32_t v = 0;
    int32_t w = 0;
    std::string text;
    ORV_GetAxisMask(v, no);
    ORV_GetDevMask(v, no);
    ORV_SysCtrlGetConfig(x.a, text, no);
    ORV_SysGetToolNum(v, w, no);
}

void ReadNcObjects(const Args& x, uint16_t no) {
    char chan[ORV_CHAN_VALUE_LEN];
    char channel[ORV_CHANNEL_RECORD_LEN];
    char axis[ORV_AXIS_VALUE_LEN];
    char axisRecord[ORV_AXIS_RECORD_LEN];
    char sys[ORV_SYS_VALUE_LEN];
    char fullName[ORV_FULL_NAME_LEN];
    ORV_ChannelGetValue(x.a, x.b, x.c, chan, no);
    ORV_ChannelGetValue(x.b, x.a, x.c, chan, no);
    ORV_ChannelGetMultiValues(x.a, channel, no);
    ORV_AxisGetValue(x.a, x.b, axis, no);
    ORV_AxisGetValue(x.b, x.a, axis, no);
    ORV_AxisGetMultiValues(x.a, axisRecord, no);
    ORV_AxisGetMultiValues(x.b, axisRecord, no);
    ORV_SystemGetValue(x.a, sys, no);
    ORV_SystemGetValue(x.c, sys, no);
    ORV_FprogGetFullName(x.a, fullName, no);
}

void ReadSubscriptions(const Args& x, uint16_t no) {
    char decoder[DecoderGetDataNode::kDataLen];
    char m[20];
    char s[16];
    int16_t t = 0;
    int32_t v = 0;
    char path[FprogGetProgByIdxNode::kDataLen];
    char lock[20];
    ORV_DecoderGetData(x.a, decoder, no);
    ORV_DecoderMstGetData(x.a, decoder, m, s, t, v, no);
    ORV_FprogGetProgPathByIdx(x.a, path, no);
    ORV_LadGetRegLock(x.a, lock, no);
    ORV_LadGetStatus(x.a, x.b, x.c, v, no);
    ORV_ToolGetPotAttri(x.a, x.b, v, no);
    ORV_ToolMagGetToolNo(x.a, x.b, v, no);
    ORV_ToolGetPotDataBase(no);
}

void ReadVerification(uint16_t no) {
    static orv_verify* verify = new orv_verify;
    ORV_VerifyGetData(0, verify->bytes, no);
}

void ReadAlarms(uint16_t no) {
    int32_t alarms = 0;
    int32_t v = 0;
    ORV_AlarmGetNum(alarms, no);
    for (int32_t i = -1; i <= alarms; ++i) {
        char alarmText[ALARM_DATA_LEN] = {};
        ORV_AlarmGetData(i, v, alarmText, no);
    }
}

void ReadEvents(uint16_t no) {
    char event[EVENT_ELEMENT_SIZE];
    while (ORV_EventGetSysEv(event, no, kClient) == 0) {
    }
}

void ReadSamples(uint16_t no) {
    static int32_t* samples = new int32_t[ORV_SAMPL_DATA_MAX_VALUES];
    int32_t channels = 0;
    int32_t values = 0;
    ORV_SamplGetData(samples, channels, values, no, kClient);
}

void ReadWriteResults(uint16_t no) {
    std::string json;
    int result = 0;
    while (ORV_ClientWriteResult(json, result, no) == 0) {
    }
}

// An event's payload (from 20) names the parameter or the tool and index it sets.
void ReadEventEffects(const Args& x, uint16_t no) {
    char prop[ORV_PARA_PROP_LEN];
    _SParmProperty record;
    char toolPara[ORV_TOOL_PARA_LEN];
    ORV_ParamanGetParaProp(x.b, 0, prop, no);
    ORV_ParamanGetProps(x.b, 0, record, no);
    ORV_ToolGetToolPara(x.b, x.c, toolPara, no);
}

void ReadBack(const Received& frame) {
    const uint16_t no = g_machineNo;
    const Args x(frame);
    const uint16_t cmd = U16At(frame, 2);
    // The program-table event goes out with whatever frame follows a changed table.
    ReadEvents(no);
    switch (cmd) {
    case 2:
        ReadRegisters(x, no);
        break;
    case 6:
        ReadVariables(x, no);
        break;
    case 13:
        ReadParams(x, no);
        break;
    case 27:
        ReadTools(x, no);
        break;
    case 31:
        ReadControllerInfo(x, no);
        ReadTools(x, no);
        break;
    case 35:
        ReadVerification(no);
        break;
    case 52:
        ReadPrograms(x, no);
        break;
    case 54:
        ReadMacros(x, no);
        break;
    case 14:
    case 15:
    case 16:
    case 32:
    case 33:
    case 34:
        ReadNcObjects(x, no);
        break;
    case 1026:
        ReadAlarms(no);
        break;
    case 1039:
        ReadEventEffects(x, no);
        break;
    case 1058:
        ReadSamples(no);
        break;
    default:
        if (cmd >= 1 && cmd <= 54)
            ReadSubscriptions(x, no);
        else if (cmd >= 1001 && cmd <= 1066)
            ReadWriteResults(no);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (Setup(), true);
    (void)ready;

    size_t at = 0;
    while (size - at >= 4) {
        const size_t declared = wire::GetU16(data + at);
        size_t given = wire::GetU16(data + at + 2);
        at += 4;
        given = std::min({given, size - at, kMaxFrame});
        const size_t len = std::min(std::max(declared, given), kMaxFrame);
        Received frame(len);
        std::memcpy(frame.bytes.get(), data + at, given);
        std::memset(frame.bytes.get() + given, 0, len - given);
        at += given;

        const uint16_t type = U16At(frame, 0);
        const uint16_t cmd = U16At(frame, 2);
        g_machine->PushFrame(frame.bytes.get(), static_cast<uint16_t>(len));
        // Sampled data goes from the routing to the clients on the machine's sampling thread, and
        // only while the machine counts as connected; that last step runs here, on this thread.
        if ((type == 2 || type == 3) && cmd == 1058)
            g_machine->GetClientManager()->Publish(frame.bytes.get(), len);
        ReadBack(frame);
    }
    // The stand-in records every request the routing caused; nothing here needs them.
    fuzznet::Forget();
    return 0;
}
