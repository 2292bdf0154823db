#pragma once
// The controller side of the frame layouts: which request codes exist with their fixed lengths,
// where each answer carries its status word, and how an answer, an echo or an upload is built
// from the model. These tables are the simulator's own, written from the documented layouts and
// kept apart from the server's structures, so that a layout fault on one side shows on the other.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/ctrlsim/Model.h"

namespace ctrlsim {

constexpr size_t kFrameHead = 16;   // controller frame header
constexpr size_t kMsgHead = 10;     // messaging header in front of every frame on the stream
constexpr size_t kMaxBody = 20480;  // largest frame one message carries
constexpr uint16_t kRequest = 1;
constexpr uint16_t kReply = 2;
constexpr uint16_t kKeepAlive = 4;

// Codes the controller sends on its own, and the event codes whose payloads the helpers build.
constexpr uint16_t kAlarmUpload = 1026;
constexpr uint16_t kEventUpload = 1039;
constexpr uint16_t kSampleUpload = 1058;
constexpr uint16_t kEvProgramsChanged = 0xA015;
constexpr uint16_t kEvToolChange = 0xA01A;
constexpr uint16_t kEvAllTools = 0xB07A;
constexpr uint16_t kEvParameter = 0xC002;
constexpr uint16_t kEvToolParameter = 0xC003;

struct CodeInfo {
    uint16_t code;
    uint16_t requestLen;  // the fixed total length of the request
    bool write;           // a write, answered by an echo
    int16_t statusAt;     // poll: the answer's status, flag or result word, -1 without one;
                          // write: where the echo carries the result
};

// The request codes the system sends, by code; null for any other code.
const CodeInfo* FindCode(uint16_t code);
const std::vector<CodeInfo>& AllCodes();

// Layout faults of one request beyond its length: bytes that the layout keeps zero, or a count
// that its answer cannot hold. Empty when there is none.
std::string CheckRequest(const CodeInfo& info, const uint8_t* frame);

// Receives the frames of one answer, one after the other.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Room for one frame of len bytes, zero-filled, its header already set (type 2, cmd, len).
    virtual uint8_t* Begin(uint16_t cmd, size_t len) = 0;
    // The frame begun last is complete.
    virtual void End() = 0;
};

// Answers one request of a known code whose frame holds at least its fixed length: applies a
// write to the model, then builds the answer frames or the echo (the request's payload, the result
// at CodeInfo::statusAt). Writes that change what later polls show: 1001-1003 registers, 1004-1006
// variables (type 3: a double over two system variables), 1007 a macro variable, 1011 a parameter
// property, 1016 the variable that holds the coordinate, 1020 the magazine base (B register
// 186 + 16 (magazine - 1) + index), 1021 and 1022 a pot's tool and attribute, 1025 a tool
// parameter, 1027 the channel's selected program, 1062 a register lock; the others only echo.
// Counts beyond what an answer holds are cut to it, and the answer repeats the cut count. When status is given it goes
// into the status word (for code 21 the value, which has no flag; codes 13, 27, 39, 52 and 31 carry
// none and stay unchanged).
void Respond(Model& model, const CodeInfo& info, const uint8_t* frame, FrameSink& sink, const int32_t* status);

// Uploads, as whole controller frames.
struct Alarm {
    int32_t no = 0;
    std::string text;  // cut to 64 bytes
};
struct SampleDescriptor {
    int32_t type = 0;
    int32_t axis = 0;
    int32_t offset = 0;
    int32_t dataLen = 0;
};
constexpr size_t kMaxAlarms = (kMaxBody - 20) / 68;
// Code 1026: count at 16, 68-byte items from 20 (at most kMaxAlarms items are taken).
Bytes AlarmFrame(const std::vector<Alarm>& alarms);
// Code 1039: source at 16, event code at 18, the payload cut or zero-padded to 128 bytes.
Bytes EventFrame(uint16_t source, uint16_t event, const Bytes& payload = {});
// Code 1058: m at 16, 1 at 20, descriptor i at 24 + 16 i, value k of descriptor i at
// 536 + 4 (m i + k) equal to SampleValue(i, k, base). Empty when the frame would not fit.
Bytes SampleFrame(uint32_t m, const std::vector<SampleDescriptor>& descriptors, int32_t base = 0);
inline int32_t SampleValue(size_t descriptor, size_t k, int32_t base = 0) {
    return base + static_cast<int32_t>(descriptor * 1000000 + k);
}

// Event payloads: 0xA01A names the tool in the text "(#<70000 + 200 (tool - 1)>=1)"; 0xC002
// carries the parameter id and 8 value bytes at 8; 0xC003 the tool, the parameter index and 8
// value bytes at 12. 0xA015 and 0xB07A carry none.
Bytes ToolChangePayload(int32_t tool);
Bytes ParameterPayload(int32_t id, const Bytes& value8);
Bytes ToolParameterPayload(int32_t tool, int32_t index, const Bytes& value8);

// The header of an answer frame of len bytes (type 2); the reserved bytes are left as they are.
void PutAnswerHead(uint8_t* frame, uint16_t code, size_t len);
// The messaging header of a data message (type 4, no address, no port) carrying bodyLen bytes.
void PutMessageHead(uint8_t* p, size_t bodyLen);

// Stream faults: bytes that are no frame, and a messaging header announcing 20481 body bytes.
Bytes GarbageBytes(size_t n);
Bytes OversizedHeader();

}  // namespace ctrlsim
