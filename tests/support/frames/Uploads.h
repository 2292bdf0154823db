#pragma once
// Frames a controller sends on its own: alarm uploads (1026), events (1039) and sampled data
// (1058), built from the documented layouts.
#include "tests/support/frames/Frames.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace frames {

// Code 1026: the announced count at 16, then 68-byte items from 20 (i32 number, 64-byte text cut
// to 64 characters). The frame holds exactly the items given, whatever count it announces.
struct AlarmItem {
    int32_t no = 0;
    std::string text;
};
constexpr size_t kAlarmHead = 20;
constexpr size_t kAlarmItem = 68;
inline Frame AlarmUpload(uint32_t announced, const std::vector<AlarmItem>& items) {
    Frame f(1026, kAlarmHead + kAlarmItem * items.size());
    f.U32(16, announced);
    for (size_t i = 0; i < items.size(); ++i) {
        const size_t at = kAlarmHead + kAlarmItem * i;
        f.I32(at, items[i].no).Text(at + 4, items[i].text.substr(0, 64));
    }
    return f;
}

// Code 1039, 148 bytes: source class at 16, event code at 18, 128-byte payload from 20.
constexpr size_t kEventFrameSize = 148;
constexpr size_t kEventPayload = 20;
inline Frame EventFrame(uint16_t source, uint16_t code, const Bytes& payload = {}) {
    Frame f(1039, kEventFrameSize);
    f.U16(16, source).U16(18, code).Raw(kEventPayload, payload);
    return f;
}
inline Frame EventText(uint16_t code, const std::string& text) {
    return EventFrame(0, code, Bytes(text.begin(), text.end()));
}

// Code 1058: m at 16, a second count at 20, descriptor i (type, axis, offset, data length) at
// 24 + 16 i, the m values of descriptor i from 536 + 4 m i. The frame ends after the values of
// the highest descriptor given; value k of descriptor i is SampleValue(i, k) plus the base.
struct SampleDescriptor {
    int32_t type = 0;
    int32_t axis = 0;
    int32_t offset = 0;
    int32_t dataLen = 0;
};
constexpr size_t kSampleValues = 536;
inline int32_t SampleValue(size_t descriptor, size_t k, int32_t base = 0) {
    return base + static_cast<int32_t>(descriptor * 1000000 + k);
}
inline Frame SampleFrame(uint32_t m, const std::vector<std::pair<size_t, SampleDescriptor>>& descriptors,
                         int32_t base = 0, uint32_t second = 1) {
    size_t slots = 0;
    for (const auto& d : descriptors)
        slots = std::max(slots, d.first + 1);
    Frame f(1058, kSampleValues + 4ull * m * slots);
    f.U32(16, m).U32(20, second);
    for (const auto& d : descriptors) {
        const size_t at = 24 + 16 * d.first;
        f.I32(at, d.second.type).I32(at + 4, d.second.axis).I32(at + 8, d.second.offset).I32(at + 12, d.second.dataLen);
    }
    for (size_t i = 0; i < slots; ++i)
        for (size_t k = 0; k < m; ++k)
            f.I32(kSampleValues + 4 * (m * i + k), SampleValue(i, k, base));
    return f;
}

}  // namespace frames
