/*
 * Holds one machine's subscriptions, keyed by string, and feeds the controller's answers into
 * them. RequestNodes sends each stored node's request for as long as the machine stays connected.
 * Publish reads each incoming frame's header and looks up the route for its command code. After
 * checking the frame length, the matching handler decodes fields at fixed offsets into a temporary
 * node, and UpdateNode copies it into the stored node with the same key. Verify answers are not
 * keyed: they go into a bounded queue that GetVerifyData drains oldest first. m_nodesLock is
 * shared while requests go out and exclusive in Cancel, and m_valueLock guards the map and the
 * stored values.
 */
#include "orvnetservice/OtherDataList.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "platform/Wire.h"

using wire::GetI16;
using wire::GetI32;

// Sorted by code; each answer's layout length includes its flag where it has one.
const OtherDataList::Route OtherDataList::kRoutes[] = {
    {NET_CMD_POT_DATA_BASE, 20, &OtherDataList::ToolGetPotDataBase},
    {NET_CMD_MAG_TOOL_NO, 32, &OtherDataList::ToolMagGetToolNo},
    {NET_CMD_POT_ATTRI, 32, &OtherDataList::ToolGetPotAttri},
    {NET_CMD_LAD_STATUS, 36, &OtherDataList::LadGetStatus},
    {NET_CMD_LAD_REG_LOCK, 44, &OtherDataList::LadGetRegLock},
    {NET_CMD_VERIFY, 20 + sizeof(orv_verify) + 4, &OtherDataList::VerifyGetData},
    {NET_CMD_PROG_BY_IDX, 280, &OtherDataList::FprogGetProgByIdx},
    {NET_CMD_DECODER, 20 + DecoderGetDataNode::kDataLen, &OtherDataList::DecoderGetData},
    {NET_CMD_DECODER_MST, 1468, &OtherDataList::DecoderMstGetData},
};

// Each node's Request is sent to this address.
OtherDataList::OtherDataList(MachineAddress address) : m_address(std::move(address)) {}

void OtherDataList::Insert(const std::string& key, std::unique_ptr<SubscribeNode> copy) {
    boost::lock_guard<boost::mutex> values(m_valueLock);
    // emplace keeps any node already stored under the same key and discards the new copy.
    m_nodes.emplace(key, std::move(copy));
}

void OtherDataList::Cancel(const SubscribeNode* node) {
    // This is declared before the locks so it is destroyed after both are released, which keeps
    // the node's destructor outside them.
    std::unique_ptr<SubscribeNode> removed;
    // The exclusive lock waits for any RequestNodes pass in progress, so a node is never freed
    // while its Request is running.
    boost::unique_lock<boost::shared_mutex> lock(m_nodesLock);
    boost::lock_guard<boost::mutex> values(m_valueLock);
    auto it = m_nodes.find(node->GetKey());
    if (it == m_nodes.end())
        return;
    removed = std::move(it->second);
    m_nodes.erase(it);
}

int32_t OtherDataList::GetPublishing(SubscribeNode* node) const {
    boost::lock_guard<boost::mutex> values(m_valueLock);
    auto it = m_nodes.find(node->GetKey());
    if (it == m_nodes.end())
        return SUBSCRIBE_NOT_STORED;
    return it->second->GetData(node);
}

void OtherDataList::UpdateNode(const SubscribeNode* fresh) {
    boost::lock_guard<boost::mutex> values(m_valueLock);
    auto it = m_nodes.find(fresh->GetKey());
    if (it != m_nodes.end())
        it->second->OnUpdate(fresh);
}

void OtherDataList::RequestNodes() {
    boost::shared_lock<boost::shared_mutex> lock(m_nodesLock);
    for (const auto& entry : m_nodes) {
        // Connection is checked before each request, so a disconnect stops the pass partway
        // through.
        if (!m_connected.load())
            return;
        entry.second->Request(m_address);
    }
}

void OtherDataList::Publish(const char* frame, uint16_t len) {
    SNetMsgHead head;
    // A frame whose header cannot be read is dropped.
    if (!SNetMsgHead::Read(frame, len, &head))
        return;
    const uint16_t code = head.cmd;
    const auto* route = std::find_if(std::begin(kRoutes), std::end(kRoutes),
                                     [code](const Route& r) { return r.code == code; });
    // Unknown codes and frames shorter than the route's layout are dropped before any field is
    // read.
    if (route == std::end(kRoutes) || len < route->minLen)
        return;
    (this->*route->handler)(frame);
}

void OtherDataList::ToolGetPotDataBase(const char* frame) {
    const int32_t value = GetI32(frame + 16);
    // A value of -1 is not stored, and the node keeps its previous value.
    if (value == -1)
        return;
    ToolGetPotDataBaseNode fresh;
    fresh.SetPotDataBase(value);
    UpdateNode(&fresh);
}

void OtherDataList::ToolMagGetToolNo(const char* frame) {
    // A nonzero flag after the fields skips the answer, so the stored value stays as it was.
    if (GetI32(frame + 28) != 0)
        return;
    // The two ints at offsets 16 and 20 rebuild the node's key, so the answer reaches the
    // subscription that asked for it.
    ToolMagGetToolNoNode fresh(GetI32(frame + 16), GetI32(frame + 20));
    fresh.SetToolNo(GetI32(frame + 24));
    UpdateNode(&fresh);
}

void OtherDataList::ToolGetPotAttri(const char* frame) {
    if (GetI32(frame + 28) != 0)
        return;
    ToolGetPotAttriNode fresh(GetI32(frame + 16), GetI32(frame + 20));
    fresh.SetAttri(GetI32(frame + 24));
    UpdateNode(&fresh);
}

void OtherDataList::LadGetStatus(const char* frame) {
    if (GetI32(frame + 32) != 0)
        return;
    LadGetStatusNode fresh(GetI32(frame + 16), GetI32(frame + 20), GetI32(frame + 24));
    fresh.SetStatus(GetI32(frame + 28));
    UpdateNode(&fresh);
}

void OtherDataList::LadGetRegLock(const char* frame) {
    // The flag at offset 40 follows the 20 value bytes at offsets 20 to 39.
    if (GetI32(frame + 40) != 0)
        return;
    LadGetRegLockNode fresh(GetI32(frame + 16));
    fresh.SetValue(frame + 20);
    UpdateNode(&fresh);
}

void OtherDataList::FprogGetProgByIdx(const char* frame) {
    // The value is the 256 bytes between offset 20 and the flag at offset 276.
    if (GetI32(frame + 276) != 0)
        return;
    FprogGetProgByIdxNode fresh(GetI32(frame + 16));
    fresh.SetValue(frame + 20);
    UpdateNode(&fresh);
}

void OtherDataList::DecoderGetData(const char* frame) {
    // This answer has no flag and is always stored.
    DecoderGetDataNode fresh(GetI32(frame + 16));
    fresh.SetValue(frame + 20);
    UpdateNode(&fresh);
}

void OtherDataList::DecoderMstGetData(const char* frame) {
    // Built once: kMLen bytes of 0xFF, used for both m and s.
    static const auto kNoValue = [] {
        std::array<uint8_t, DecoderMstGetDataNode::kMLen> bytes;
        bytes.fill(0xFF);
        return bytes;
    }();
    const void* m = frame + 20;
    const void* s = frame + 40;
    int16_t t = GetI16(frame + 56);
    // A flagged answer is still stored, with m, s and t marked as holding no value.
    if (GetI32(frame + 1464) != 0) {
        m = s = kNoValue.data();
        t = -1;
    }
    DecoderMstGetDataNode fresh(GetI32(frame + 16));
    fresh.SetValue(frame + 64, m, s, t, GetI32(frame + 60));
    UpdateNode(&fresh);
}

void OtherDataList::VerifyGetData(const char* frame) {
    if (GetI32(frame + 20 + sizeof(orv_verify)) != 0)
        return;
    boost::lock_guard<boost::mutex> lock(m_verifyLock);
    // At kMaxVerifyRecords, the oldest record is dropped to make room.
    if (m_verify.size() == kMaxVerifyRecords)
        m_verify.pop_front();
    m_verify.emplace_back();
    std::memcpy(m_verify.back().bytes, frame + 20, sizeof(orv_verify));
}

int32_t OtherDataList::GetVerifyData(orv_verify* out) {
    boost::lock_guard<boost::mutex> lock(m_verifyLock);
    if (m_verify.empty())
        return -1;
    *out = m_verify.front();
    m_verify.pop_front();
    return 0;
}

int32_t OtherDataList::ClearVerifyData() {
    boost::lock_guard<boost::mutex> lock(m_verifyLock);
    // An empty queue returns -1.
    if (m_verify.empty())
        return -1;
    m_verify.clear();
    return 0;
}
