#pragma once
// Value blocks that travel unchanged between clients, caches and controllers: one macro variable
// (SDataUnion) and one parameter property (SDataProperty). Both are byte records; numbers inside
// their value areas are little-endian, as the controller stores them.
#include <cstddef>
#include <cstdint>
#include <cstring>

struct SDataUnion {
    static constexpr size_t SIZE = 12;
    static constexpr size_t VALUE_LEN = 8;

    int8_t type = 0;  // value type, defined by the controller
    int8_t g90 = 0;
    uint8_t reserved[2] = {};
    uint8_t value[VALUE_LEN] = {};

    static SDataUnion Read(const void* src) {
        const auto* b = static_cast<const uint8_t*>(src);
        SDataUnion u;
        u.type = static_cast<int8_t>(b[0]);
        u.g90 = static_cast<int8_t>(b[1]);
        std::memcpy(u.reserved, b + 2, sizeof u.reserved);
        std::memcpy(u.value, b + 4, VALUE_LEN);
        return u;
    }

    void Write(void* dst) const {
        auto* b = static_cast<uint8_t*>(dst);
        b[0] = static_cast<uint8_t>(type);
        b[1] = static_cast<uint8_t>(g90);
        std::memcpy(b + 2, reserved, sizeof reserved);
        std::memcpy(b + 4, value, VALUE_LEN);
    }
};
static_assert(sizeof(SDataUnion) == SDataUnion::SIZE, "a macro variable is 12 bytes");

struct SDataProperty {
    static constexpr size_t SIZE = 68;
    static constexpr size_t VALUE_LEN = 64;

    int8_t type = 0;  // value type tag
    uint8_t reserved[3] = {};
    uint8_t value[VALUE_LEN] = {};

    static SDataProperty Read(const void* src) {
        const auto* b = static_cast<const uint8_t*>(src);
        SDataProperty p;
        p.type = static_cast<int8_t>(b[0]);
        std::memcpy(p.reserved, b + 1, sizeof p.reserved);
        std::memcpy(p.value, b + 4, VALUE_LEN);
        return p;
    }

    void Write(void* dst) const {
        auto* b = static_cast<uint8_t*>(dst);
        b[0] = static_cast<uint8_t>(type);
        std::memcpy(b + 1, reserved, sizeof reserved);
        std::memcpy(b + 4, value, VALUE_LEN);
    }
};
static_assert(sizeof(SDataProperty) == SDataProperty::SIZE, "a parameter property is 68 bytes");
