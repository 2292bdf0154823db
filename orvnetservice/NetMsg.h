#pragma once
// Controller frames: the 16-byte header in front of every frame, the frame types, the message
// codes with the fixed total length of each request, and the building of request frames.
#include "orvnetservice/MachineAddress.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Frame types.
enum : uint16_t {
    NET_MSG_REQUEST = 1,    // sent by the system
    NET_MSG_REPLY = 2,      // sent by the controller
    NET_MSG_REPLY_EX = 3,   // sent by the controller, treated like NET_MSG_REPLY
    NET_MSG_KEEPALIVE = 4,  // sent by the system, no answer
};

// Message codes. A request and its answer or echo carry the same code.
enum : uint16_t {
    // Polling and subscription requests and their answers.
    NET_CMD_REG_BLOCK = 2,
    NET_CMD_VAR_BLOCK = 6,
    NET_CMD_PARAMS = 13,
    NET_CMD_SYS_VALUE = 14,   // never requested; accepted and ignored
    NET_CMD_CHAN_VALUE = 15,  // never requested; accepted and ignored
    NET_CMD_AXIS_CONST = 16,
    NET_CMD_POT_DATA_BASE = 21,
    NET_CMD_MAG_TOOL_NO = 23,
    NET_CMD_POT_ATTRI = 24,
    NET_CMD_TOOLS = 27,
    NET_CMD_LAD_STATUS = 29,
    NET_CMD_LAD_REG_LOCK = 30,
    NET_CMD_NC_INFO = 31,
    NET_CMD_AXIS = 32,
    NET_CMD_CHANNEL = 33,
    NET_CMD_SYS_DATA = 34,
    NET_CMD_VERIFY = 35,
    NET_CMD_PROG_BY_IDX = 36,
    NET_CMD_DECODER = 39,
    NET_CMD_DECODER_MST = 40,
    NET_CMD_PROG_LIST = 52,
    NET_CMD_MACRO_BLOCK = 54,

    // Writes and their echoes.
    NET_CMD_REG_SET_VAL = 1001,
    NET_CMD_REG_SET_BIT = 1002,
    NET_CMD_REG_CLR_BIT = 1003,
    NET_CMD_VAR_SET_VAL = 1004,
    NET_CMD_VAR_SET_BIT = 1005,
    NET_CMD_VAR_CLR_BIT = 1006,
    NET_CMD_MACVAR_SET_VAL = 1007,
    NET_CMD_PARA_LOAD = 1008,
    NET_CMD_PARA_SAVE = 1009,
    NET_CMD_PARA_SET_PROP_EX = 1011,
    NET_CMD_PARA_SAVE_STR_FILE = 1013,
    NET_CMD_CRDS_SET_VAL = 1016,
    NET_CMD_CRDS_SAVE = 1018,
    NET_CMD_TOOL_MAG_SAVE = 1019,
    NET_CMD_TOOL_SET_MAG_BASE = 1020,
    NET_CMD_TOOL_MAG_SET_TOOL_NO = 1021,
    NET_CMD_TOOL_SET_POT_ATTRI = 1022,
    NET_CMD_TOOL_SAVE = 1024,
    NET_CMD_TOOL_SET_TOOL_PARA = 1025,
    NET_CMD_SELECT_PROG = 1027,
    NET_CMD_SELECT_SUB_PROG = 1028,
    NET_CMD_PROG_STOP = 1029,
    NET_CMD_PROG_RESET = 1030,
    NET_CMD_SYS_UPDATE = 1036,
    NET_CMD_SYS_BACKUP = 1037,
    NET_CMD_PUT_MESSAGE = 1038,
    NET_CMD_DISK_MOUNT = 1040,
    NET_CMD_MDI_OPEN = 1043,
    NET_CMD_MDI_CLOSE = 1044,
    NET_CMD_MDI_REQUEST = 1045,
    NET_CMD_MDI_SET_CONTENT = 1049,
    NET_CMD_RANDOM_ROW = 1054,
    NET_CMD_SAMPL_SET = 1059,
    NET_CMD_SAMPL_REMOVE = 1060,
    NET_CMD_LAD_SET_STATUS = 1061,
    NET_CMD_LAD_SET_REG_LOCK = 1062,
    NET_CMD_MCODE_SET_GROUP = 1065,
    NET_CMD_MCODE_SET_ATTRIB = 1066,

    // Sent by the controller on its own.
    NET_CMD_ALARM_UPLOAD = 1026,
    NET_CMD_EVENT = 1039,
    NET_CMD_SAMPLE_DATA = 1058,
};

// The header of every controller frame; all integers of a frame are little-endian.
struct SNetMsgHead {
    static constexpr size_t SIZE = 16;

    uint16_t type = 0;
    uint16_t cmd = 0;
    uint16_t len = 0;  // total frame length, header included
    uint8_t reserved[10] = {};

    // False (and *out untouched) when fewer than SIZE bytes arrived.
    static bool Read(const char* frame, size_t frameLen, SNetMsgHead* out);
    void Write(char* frame) const;
};
static_assert(sizeof(SNetMsgHead) == SNetMsgHead::SIZE, "frame header is 16 bytes");

// Offset of the first parameter of a request and of the payload of an answer.
constexpr size_t NET_MSG_BODY = SNetMsgHead::SIZE;

// The fixed total length of the request with this code, or 0 for a code the system never sends.
uint16_t NetRequestLength(uint16_t cmd);

// One request frame: zero-filled to the fixed length of its code, header set. Parameters are
// stored at their offsets from the start of the frame; a store past the end is refused.
class NetRequest {
public:
    explicit NetRequest(uint16_t cmd);

    NetRequest& PutU8(size_t offset, uint8_t v);
    NetRequest& PutU16(size_t offset, uint16_t v);
    NetRequest& PutI32(size_t offset, int32_t v);
    NetRequest& PutU32(size_t offset, uint32_t v);
    NetRequest& PutDouble(size_t offset, double v);
    NetRequest& PutBytes(size_t offset, const void* src, size_t n);
    // The text's characters, cut to the area; the rest of the area stays zero.
    NetRequest& PutText(size_t offset, size_t area, const std::string& text);
    // Consecutive i32 values from the first parameter on.
    NetRequest& PutParams(std::initializer_list<int32_t> params);

    const char* Data() const { return m_frame.data(); }
    uint16_t Length() const { return static_cast<uint16_t>(m_frame.size()); }

    // Sent once; the result is deliberately not examined (a lost request is repeated by its poller).
    void Send(const MachineAddress& to) const;

private:
    bool Fits(size_t offset, size_t n) const;

    std::vector<char> m_frame;
};

// Hands one frame to the messaging library, unless the calling thread is a polling thread whose
// machine is stopping (below); the result is not examined.
void SendFrame(const MachineAddress& to, uint16_t len, const void* frame);

// Marks the calling thread as a polling thread for this object's life: once running is cleared,
// SendFrame drops the frames this thread would send, so a stop ends the round in progress between
// two requests instead of after every one of them has waited for the controller. running must
// outlive this object.
class PollingThreadScope {
public:
    explicit PollingThreadScope(const std::atomic<bool>& running);
    ~PollingThreadScope();
    PollingThreadScope(const PollingThreadScope&) = delete;
    PollingThreadScope& operator=(const PollingThreadScope&) = delete;
};

// Builds the request of this code with consecutive i32 parameters and sends it once.
void SendRequest(const MachineAddress& to, uint16_t cmd, std::initializer_list<int32_t> params = {});

// Keep-alive: 16 bytes, type 4, everything else zero; sent once, result ignored.
void SendKeepAlive(const MachineAddress& to);
