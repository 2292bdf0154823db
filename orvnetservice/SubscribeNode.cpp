/*
 * Builds subscription keys and request frames for the request node template, and gives the base
 * node its default behaviour. It also copies the byte blocks of the nodes that keep a value.
 */
#include "orvnetservice/SubscribeNode.h"

#include <cstring>

#include "platform/Wire.h"

const char* const SUBSCRIBE_KEY_SEPARATOR = ":";

// The base sends nothing, and its GetData answers 0 without copying anything.
void SubscribeNode::Request(MachineAddress) const {}

int32_t SubscribeNode::GetData(SubscribeNode*) const { return 0; }

void SubscribeNode::OnUpdate(const SubscribeNode*) {}

namespace subscribe_detail {

// For example, "LadGetStatusNode" with 1, 2, 3 gives "LadGetStatusNode:1:2:3". With count 0 the
// key is the class name alone.
std::string MakeKey(const char* className, const int32_t* params, size_t count) {
    std::string key = className;
    for (size_t i = 0; i < count; ++i) {
        key += SUBSCRIBE_KEY_SEPARATOR;
        key += std::to_string(params[i]);
    }
    return key;
}

void SendParams(const MachineAddress& address, uint16_t cmd, const int32_t* params, size_t count) {
    // The buffer has room for at most three parameters, the same limit that the static_assert in
    // RequestNode sets. It is zeroed before it is filled.
    char frame[NET_MSG_BODY + 4 * 3] = {};
    SNetMsgHead head;
    head.type = NET_MSG_REQUEST;
    head.cmd = cmd;
    // Only the header and count parameters are sent. For example, count 2 gives NET_MSG_BODY + 8
    // bytes.
    head.len = static_cast<uint16_t>(NET_MSG_BODY + 4 * count);
    head.Write(frame);
    for (size_t i = 0; i < count; ++i)
        wire::PutI32(frame + NET_MSG_BODY + 4 * i, params[i]);
    SendFrame(address, head.len, frame);
}

}  // namespace subscribe_detail

// Copies exactly kDataLen bytes, so src and dst must each hold at least 1400 bytes.
void DecoderGetDataNode::SetValue(const void* src) { std::memcpy(m_value.data(), src, kDataLen); }
void DecoderGetDataNode::GetValue(void* dst) const { std::memcpy(dst, m_value.data(), kDataLen); }

void DecoderMstGetDataNode::SetValue(const void* data, const void* m, const void* s, int16_t t, int32_t row) {
    std::memcpy(m_value.data.data(), data, kDataLen);
    std::memcpy(m_value.m.data(), m, kMLen);
    std::memcpy(m_value.s.data(), s, kSLen);
    m_value.t = t;
    m_value.row = row;
}

void DecoderMstGetDataNode::GetValue(void* data, void* m, void* s, int16_t* t, int32_t* row) const {
    std::memcpy(data, m_value.data.data(), kDataLen);
    std::memcpy(m, m_value.m.data(), kMLen);
    std::memcpy(s, m_value.s.data(), kSLen);
    *t = m_value.t;
    *row = m_value.row;
}

void FprogGetProgByIdxNode::SetValue(const void* src) { std::memcpy(m_value.data(), src, kDataLen); }
void FprogGetProgByIdxNode::GetValue(void* dst) const { std::memcpy(dst, m_value.data(), kDataLen); }

void LadGetRegLockNode::SetValue(const void* src) { std::memcpy(m_value.data(), src, kDataLen); }
void LadGetRegLockNode::GetValue(void* dst) const { std::memcpy(dst, m_value.data(), kDataLen); }
