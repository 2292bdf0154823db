#pragma once
// One controller event: the record of an event frame, of the synthetic program-table event and of
// the message write.
#include "platform/Wire.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

struct _EventElement {
    uint16_t source = 0;  // source class
    uint16_t code = 0;    // event code
    std::array<uint8_t, 128> data{};
};

constexpr size_t EVENT_ELEMENT_SIZE = 132;
static_assert(sizeof(_EventElement) == EVENT_ELEMENT_SIZE, "event record is 132 bytes on the wire");

// Reads the record from exactly EVENT_ELEMENT_SIZE bytes, little-endian.
inline _EventElement ReadEventElement(const void* from) {
    const auto* p = static_cast<const uint8_t*>(from);
    _EventElement ev;
    ev.source = wire::GetU16(p);
    ev.code = wire::GetU16(p + 2);
    std::memcpy(ev.data.data(), p + 4, ev.data.size());
    return ev;
}

// Writes the record into exactly EVENT_ELEMENT_SIZE bytes, little-endian.
inline void WriteEventElement(void* to, const _EventElement& ev) {
    auto* p = static_cast<uint8_t*>(to);
    wire::PutU16(p, ev.source);
    wire::PutU16(p + 2, ev.code);
    std::memcpy(p + 4, ev.data.data(), ev.data.size());
}
