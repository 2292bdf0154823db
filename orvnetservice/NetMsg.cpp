/*
 * Builds and sends controller frames. NetRequest sizes a zero-filled buffer from the fixed-length
 * table for its code, writes the header, and lets callers store fields at frame offsets, refusing
 * any store that would run past the end. SendRequest chains these steps for consecutive i32
 * parameters. Every send goes through SendFrame, which checks the thread-local running flag that
 * PollingThreadScope installs before the frame is handed to TCPSend.
 */
#include "orvnetservice/NetMsg.h"

#include "net/OrvNet.h"
#include "platform/Wire.h"

#include <boost/assert.hpp>

#include <algorithm>
#include <cstring>

namespace {

struct RequestLength {
    uint16_t cmd;
    uint16_t len;
};

// Total request length per code, header included; for example, code 16 is 24 bytes, the header
// plus the item and axis i32 values at 16 and 20.
constexpr RequestLength kRequestLengths[] = {
    {NET_CMD_REG_BLOCK, 28},
    {NET_CMD_VAR_BLOCK, 28},
    {NET_CMD_PARAMS, 16},
    {NET_CMD_AXIS_CONST, 24},
    {NET_CMD_POT_DATA_BASE, 16},
    {NET_CMD_MAG_TOOL_NO, 24},
    {NET_CMD_POT_ATTRI, 24},
    {NET_CMD_TOOLS, 24},
    {NET_CMD_LAD_STATUS, 28},
    {NET_CMD_LAD_REG_LOCK, 20},
    {NET_CMD_NC_INFO, 16},
    {NET_CMD_AXIS, 20},
    {NET_CMD_CHANNEL, 20},
    {NET_CMD_SYS_DATA, 16},
    {NET_CMD_VERIFY, 20},
    {NET_CMD_PROG_BY_IDX, 20},
    {NET_CMD_DECODER, 20},
    {NET_CMD_DECODER_MST, 20},
    {NET_CMD_PROG_LIST, 16},
    {NET_CMD_MACRO_BLOCK, 24},

    {NET_CMD_REG_SET_VAL, 28},
    {NET_CMD_REG_SET_BIT, 28},
    {NET_CMD_REG_CLR_BIT, 28},
    {NET_CMD_VAR_SET_VAL, 36},
    {NET_CMD_VAR_SET_BIT, 32},
    {NET_CMD_VAR_CLR_BIT, 32},
    {NET_CMD_MACVAR_SET_VAL, 32},
    {NET_CMD_PARA_LOAD, 272},
    {NET_CMD_PARA_SAVE, 16},
    {NET_CMD_PARA_SET_PROP_EX, 92},
    {NET_CMD_PARA_SAVE_STR_FILE, 16},
    {NET_CMD_CRDS_SET_VAL, 40},
    {NET_CMD_CRDS_SAVE, 16},
    {NET_CMD_TOOL_MAG_SAVE, 16},
    {NET_CMD_TOOL_SET_MAG_BASE, 28},
    {NET_CMD_TOOL_MAG_SET_TOOL_NO, 28},
    {NET_CMD_TOOL_SET_POT_ATTRI, 28},
    {NET_CMD_TOOL_SAVE, 16},
    {NET_CMD_TOOL_SET_TOOL_PARA, 32},
    {NET_CMD_SELECT_PROG, 276},
    {NET_CMD_SELECT_SUB_PROG, 280},
    {NET_CMD_PROG_STOP, 20},
    {NET_CMD_PROG_RESET, 20},
    {NET_CMD_SYS_UPDATE, 276},
    {NET_CMD_SYS_BACKUP, 276},
    {NET_CMD_PUT_MESSAGE, 148},
    {NET_CMD_DISK_MOUNT, 330},
    {NET_CMD_MDI_OPEN, 16},
    {NET_CMD_MDI_CLOSE, 16},
    {NET_CMD_MDI_REQUEST, 20},
    {NET_CMD_MDI_SET_CONTENT, 8216},
    {NET_CMD_RANDOM_ROW, 1440},
    {NET_CMD_SAMPL_SET, 36},
    {NET_CMD_SAMPL_REMOVE, 32},
    {NET_CMD_LAD_SET_STATUS, 24},
    {NET_CMD_LAD_SET_REG_LOCK, 40},
    {NET_CMD_MCODE_SET_GROUP, 20},
    {NET_CMD_MCODE_SET_ATTRIB, 20},
};

}  // namespace

// Decodes field by field rather than casting the buffer; len is copied as sent, and callers check
// frame lengths themselves, as the NCObjList handlers do.
bool SNetMsgHead::Read(const char* frame, size_t frameLen, SNetMsgHead* out) {
    if (frame == nullptr || frameLen < SIZE)
        return false;
    out->type = wire::GetU16(frame);
    out->cmd = wire::GetU16(frame + 2);
    out->len = wire::GetU16(frame + 4);
    std::memcpy(out->reserved, frame + 6, sizeof out->reserved);
    return true;
}

void SNetMsgHead::Write(char* frame) const {
    wire::PutU16(frame, type);
    wire::PutU16(frame + 2, cmd);
    wire::PutU16(frame + 4, len);
    std::memcpy(frame + 6, reserved, sizeof reserved);
}

// Linear search; a code absent from the table gives 0, for example NET_CMD_SYS_VALUE, which is
// only received.
uint16_t NetRequestLength(uint16_t cmd) {
    for (const RequestLength& r : kRequestLengths) {
        if (r.cmd == cmd)
            return r.len;
    }
    return 0;
}

NetRequest::NetRequest(uint16_t cmd) {
    const uint16_t len = NetRequestLength(cmd);
    BOOST_ASSERT_MSG(len != 0, "request code without a fixed length");
    // max keeps room for the header even when the length is 0, so Write stays inside the buffer;
    // with the assert disabled, an unknown code yields a bare 16-byte frame.
    m_frame.assign(std::max<size_t>(len, SNetMsgHead::SIZE), 0);
    SNetMsgHead head;
    head.type = NET_MSG_REQUEST;
    head.cmd = cmd;
    head.len = static_cast<uint16_t>(m_frame.size());
    head.Write(m_frame.data());
}

bool NetRequest::Fits(size_t offset, size_t n) const {
    // offset is checked against the size first, so size - offset cannot wrap; with size 24, offset
    // 20 and n 8 the check fails because 8 > 4.
    const bool fits = offset <= m_frame.size() && n <= m_frame.size() - offset;
    BOOST_ASSERT_MSG(fits, "request field past the end of the frame");
    return fits;
}

NetRequest& NetRequest::PutU8(size_t offset, uint8_t v) {
    if (Fits(offset, 1))
        wire::PutU8(&m_frame[offset], v);
    return *this;
}

NetRequest& NetRequest::PutU16(size_t offset, uint16_t v) {
    if (Fits(offset, 2))
        wire::PutU16(&m_frame[offset], v);
    return *this;
}

NetRequest& NetRequest::PutI32(size_t offset, int32_t v) {
    if (Fits(offset, 4))
        wire::PutI32(&m_frame[offset], v);
    return *this;
}

NetRequest& NetRequest::PutU32(size_t offset, uint32_t v) {
    if (Fits(offset, 4))
        wire::PutU32(&m_frame[offset], v);
    return *this;
}

NetRequest& NetRequest::PutDouble(size_t offset, double v) {
    if (Fits(offset, 8))
        wire::PutDouble(&m_frame[offset], v);
    return *this;
}

NetRequest& NetRequest::PutBytes(size_t offset, const void* src, size_t n) {
    // With n zero the call returns at once, so memcpy is not called and any offset is accepted.
    if (n != 0 && Fits(offset, n))
        std::memcpy(&m_frame[offset], src, n);
    return *this;
}

NetRequest& NetRequest::PutText(size_t offset, size_t area, const std::string& text) {
    // No terminator is required; area 256 with a 300-character text stores the first 256
    // characters and leaves no zero byte in the area.
    return PutBytes(offset, text.data(), std::min(area, text.size()));
}

NetRequest& NetRequest::PutParams(std::initializer_list<int32_t> params) {
    // Parameters go to offsets 16, 20, 24 and so on; one that would end past the frame is refused,
    // as are all after it, so a 16-byte code-34 frame stores no parameter.
    size_t offset = NET_MSG_BODY;
    for (int32_t p : params) {
        PutI32(offset, p);
        offset += 4;
    }
    return *this;
}

void NetRequest::Send(const MachineAddress& to) const {
    SendFrame(to, Length(), Data());
}

namespace {
// The pointer is per thread, so only a thread inside a PollingThreadScope is affected; other
// threads see null and always send.
thread_local const std::atomic<bool>* t_pollingRunning = nullptr;
}  // namespace

void SendFrame(const MachineAddress& to, uint16_t len, const void* frame) {
    // Checked once per frame, so after the flag is cleared each later send from that thread
    // returns at once.
    if (t_pollingRunning != nullptr && !t_pollingRunning->load())
        return;
    TCPSend(to.ip.c_str(), to.port, len, frame);
}

PollingThreadScope::PollingThreadScope(const std::atomic<bool>& running) {
    t_pollingRunning = &running;
}

// Clearing the pointer stops later sends on this thread from reading a flag that may no longer
// exist.
PollingThreadScope::~PollingThreadScope() {
    t_pollingRunning = nullptr;
}

void SendRequest(const MachineAddress& to, uint16_t cmd, std::initializer_list<int32_t> params) {
    NetRequest(cmd).PutParams(params).Send(to);
}

void SendKeepAlive(const MachineAddress& to) {
    // Only the type is set; code and length stay zero, unlike requests, whose len is the frame
    // size.
    char frame[SNetMsgHead::SIZE] = {};
    SNetMsgHead head;
    head.type = NET_MSG_KEEPALIVE;
    head.Write(frame);
    SendFrame(to, sizeof frame, frame);
}
