/*
 * Caches the controller's parameter table by id. Request asks for it once, Publish hands each
 * answer to ParseData, which decodes the 112-byte records into m_params, and the getters and
 * SetParaProp then read or change those records. Every access to m_params holds m_mutex, so a
 * query never sees a record half stored.
 */
#include "orvnetservice/ParamList.h"

#include "orvnetservice/NetMsg.h"
#include "orvnetservice/ResultCodes.h"
#include "platform/Wire.h"

#include <boost/thread/lock_guard.hpp>

#include <cstring>

namespace {

// Answer layout: the record count is an i32 at byte 16, and the records follow from byte 20.
constexpr size_t kCount = 16;
constexpr size_t kRecords = 20;

// Value-type tags of the properties that are not tagged by the record itself.
constexpr int8_t kTagText = 5;
constexpr int8_t kTagInt = 1;

}  // namespace

// Decodes field by field at fixed wire offsets, so the struct's memory layout need not match: id
// at 0, name at 4, access, actType and storeType at 68, 72 and 76, then the four slots at 80, 88,
// 96 and 104, ending at 112.
_SParmProperty _SParmProperty::Read(const void* src) {
    const auto* b = static_cast<const uint8_t*>(src);
    _SParmProperty p;
    p.id = wire::GetI32(b);
    std::memcpy(p.name, b + 4, NAME_LEN);
    p.access = wire::GetI32(b + 68);
    p.actType = wire::GetI32(b + 72);
    p.storeType = wire::GetI32(b + 76);
    std::memcpy(p.defaltVal, b + 80, SLOT_LEN);
    std::memcpy(p.minVal, b + 88, SLOT_LEN);
    std::memcpy(p.maxVal, b + 96, SLOT_LEN);
    std::memcpy(p.value, b + 104, SLOT_LEN);
    return p;
}

void _SParmProperty::Write(void* dst) const {
    auto* b = static_cast<uint8_t*>(dst);
    wire::PutI32(b, id);
    std::memcpy(b + 4, name, NAME_LEN);
    wire::PutI32(b + 68, access);
    wire::PutI32(b + 72, actType);
    wire::PutI32(b + 76, storeType);
    std::memcpy(b + 80, defaltVal, SLOT_LEN);
    std::memcpy(b + 88, minVal, SLOT_LEN);
    std::memcpy(b + 96, maxVal, SLOT_LEN);
    std::memcpy(b + 104, value, SLOT_LEN);
}

ParamList::ParamList(const MachineAddress& addr, const NCInfo& /*info*/) : m_addr(addr) {}

void ParamList::Request() {
    // exchange returns the old flag, so only the first call from any thread sends; ReqParams sends
    // again without this check.
    if (!m_requested.exchange(true))
        ReqParams();
}

void ParamList::ReqParams() { SendRequest(m_addr, NET_CMD_PARAMS); }

void ParamList::Publish(const char* frame, uint16_t len) { ParseData(frame, len); }

void ParamList::ParseData(const char* frame, uint16_t len) {
    if (len < kRecords)
        return;
    const int64_t count = wire::GetI32(frame + kCount);
    // Only records that arrived whole are taken, and no more than announced. For example, len 244
    // gives (244 − 20) / 112 = 2 whole records, so a count of 5 stores 2 and the partial third is
    // ignored; a negative count stores none.
    const int64_t arrived = (len - kRecords) / _SParmProperty::SIZE;
    const int64_t whole = count < arrived ? count : arrived;
    boost::lock_guard<boost::mutex> lock(m_mutex);
    for (int64_t i = 0; i < whole; ++i) {
        const _SParmProperty record = _SParmProperty::Read(frame + kRecords + i * _SParmProperty::SIZE);
        // A repeated id overwrites the cached record, including a value set earlier by
        // SetParaProp.
        m_params[record.id] = record;
    }
}

int32_t ParamList::GetParaProp(int32_t parmId, int8_t propType, SDataProperty* out) {
    boost::lock_guard<boost::mutex> lock(m_mutex);
    const auto it = m_params.find(parmId);
    if (it == m_params.end())
        return ORV_ERR_NO_DATA;
    *out = SDataProperty();
    const _SParmProperty& p = it->second;
    // Slots 0 to 3 carry the low byte of storeType as their type tag: storeType 0x0103 tags them
    // 3. out was reset first, so a rejected propType leaves it zero-filled.
    const auto slotTag = static_cast<int8_t>(p.storeType & 0xFF);
    const auto putSlot = [&](const uint8_t* slot) {
        out->type = slotTag;
        std::memcpy(out->value, slot, _SParmProperty::SLOT_LEN);
    };
    // access, actType and storeType are always tagged as integers, whatever storeType says.
    const auto putInt = [&](int32_t v) {
        out->type = kTagInt;
        wire::PutI32(out->value, v);
    };
    switch (propType) {
    case 0: putSlot(p.value); break;
    case 1: putSlot(p.maxVal); break;
    case 2: putSlot(p.minVal); break;
    case 3: putSlot(p.defaltVal); break;
    case 4:
        out->type = kTagText;
        std::memcpy(out->value, p.name, _SParmProperty::NAME_LEN);
        break;
    case 5: putInt(p.access); break;
    case 6: putInt(p.actType); break;
    case 7: putInt(p.storeType); break;
    default: return ORV_ERR_RANGE;
    }
    return ORV_OK;
}

int32_t ParamList::GetProps(int32_t parmId, int8_t /*propType*/, _SParmProperty* out) {
    boost::lock_guard<boost::mutex> lock(m_mutex);
    const auto it = m_params.find(parmId);
    if (it == m_params.end())
        return ORV_ERR_NO_DATA;
    *out = it->second;
    return ORV_OK;
}

// value must point at SLOT_LEN readable bytes; only the value slot changes, and a later ParseData
// of the same id replaces it again.
void ParamList::SetParaProp(int32_t parmId, const void* value) {
    boost::lock_guard<boost::mutex> lock(m_mutex);
    const auto it = m_params.find(parmId);
    if (it != m_params.end())
        std::memcpy(it->second.value, value, _SParmProperty::SLOT_LEN);
}
