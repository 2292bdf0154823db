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

// Every service read, its arguments taken from the places where answers repeat their parameters.
void ReadBack(const Received& frame) {
    const uint16_t no = g_machineNo;
    const int32_t a = I32At(frame, 16);
    const int32_t b = I32At(frame, 20);
    const int32_t c = I32At(frame, 24);
    const int32_t d = I32At(frame, 28);
    int32_t v = 0;
    int32_t w = 0;
    std::string text;

    ORV_RegGetValue(a, b, v, no);
    ORV_RegGetValue(a, c, v, no);
    // Room for a count the largest register type allows; a larger count must be refused unwritten.
    ORV_RegGetMultiValues(a, b, c, Room(int64_t{c} * ORV_REG_VALUE_ROOM, 3728 * ORV_REG_VALUE_ROOM).get(), no);
    ORV_RegGetNum(a, v, no);
    ORV_RegGetFGBase(a, v, no);
    char var[ORV_VAR_VALUE_LEN];
    ORV_VarGetValue(a, b, c, var, no);
    ORV_VarGetValue(a & 3, b, c, var, no);
    ORV_VarGetMultiValues(a, b, c, Room(int64_t{c} * ORV_VAR_CELL_LEN, 10000 * ORV_VAR_CELL_LEN).get(), no);
    char macro[ORV_MACRO_VALUE_LEN];
    ORV_MacroVarGetValue(a, macro, no);
    ORV_MacroVarGetValue(b, macro, no);
    ORV_MacroVarGetMultiValues(a, b, Room(int64_t{b} * ORV_MACRO_VALUE_LEN, 5000 * ORV_MACRO_VALUE_LEN).get(), no);

    char chan[ORV_CHAN_VALUE_LEN];
    char channel[ORV_CHANNEL_RECORD_LEN];
    char axis[ORV_AXIS_VALUE_LEN];
    char axisRecord[ORV_AXIS_RECORD_LEN];
    char sys[ORV_SYS_VALUE_LEN];
    char crds[ORV_CRDS_VALUE_LEN];
    ORV_ChannelGetValue(a, b, c, chan, no);
    ORV_ChannelGetValue(b, a, c, chan, no);
    ORV_ChannelGetMultiValues(a, channel, no);
    ORV_AxisGetValue(a, b, axis, no);
    ORV_AxisGetValue(b, a, axis, no);
    ORV_AxisGetMultiValues(a, axisRecord, no);
    ORV_SystemGetValue(a, sys, no);
    ORV_CrdsGetValue(a, b, crds, c, d, no);
    ORV_CrdsGetMaxNum(a, no);
    ORV_GetAxisMask(v, no);
    ORV_GetDevMask(v, no);
    ORV_SysCtrlGetConfig(a, text, no);

    char prop[ORV_PARA_PROP_LEN];
    _SParmProperty record;
    char toolPara[ORV_TOOL_PARA_LEN];
    char fullName[ORV_FULL_NAME_LEN];
    ORV_ParamanGetParaProp(a, static_cast<uint8_t>(b), prop, no);
    ORV_ParamanGetProps(a, static_cast<uint8_t>(b), record, no);
    ORV_ToolGetToolPara(a, b, toolPara, no);
    ORV_ToolGetMagBase(a, b, v, no);
    ORV_SysGetToolNum(v, w, no);
    ORV_FprogGetFullName(a, fullName, no);
    ORV_ProgGetProgById(a, text, no);
    ORV_ProgGetProgById(I32At(frame, 24), text, no);
    if (U16At(frame, 2) == 52) {
        ProgList::ProgMap programs;
        ORV_ProgGetProgMap(programs, no);
    }

    char decoder[DecoderGetDataNode::kDataLen];
    char m[20];
    char s[16];
    int16_t t = 0;
    char path[FprogGetProgByIdxNode::kDataLen];
    char lock[20];
    ORV_DecoderGetData(a, decoder, no);
    ORV_DecoderMstGetData(a, decoder, m, s, t, v, no);
    ORV_FprogGetProgPathByIdx(a, path, no);
    ORV_LadGetRegLock(a, lock, no);
    ORV_LadGetStatus(a, b, c, v, no);
    ORV_ToolGetPotAttri(a, b, v, no);
    ORV_ToolMagGetToolNo(a, b, v, no);
    ORV_ToolGetPotDataBase(no);
    static orv_verify* verify = new orv_verify;
    ORV_VerifyGetData(0, verify->bytes, no);

    int32_t alarms = 0;
    ORV_AlarmGetNum(alarms, no);
    for (int32_t i = -1; i <= alarms; ++i) {
        char alarmText[ALARM_DATA_LEN] = {};
        ORV_AlarmGetData(i, v, alarmText, no);
    }
    char event[EVENT_ELEMENT_SIZE];
    while (ORV_EventGetSysEv(event, no, kClient) == 0) {
    }
    static int32_t* samples = new int32_t[ORV_SAMPL_DATA_MAX_VALUES];
    ORV_SamplGetData(samples, v, w, no, kClient);
    std::string json;
    int result = 0;
    while (ORV_ClientWriteResult(json, result, no) == 0) {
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
