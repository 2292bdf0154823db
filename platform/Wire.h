/*
 * Converts fixed-width integers and doubles to and from little-endian byte order at any address.
 * Each value is assembled or split one byte at a time, so neither alignment nor the host's byte
 * order matters. Wider widths are built from narrower ones: 64 bits from two 32-bit halves, low
 * half first.
 */
#pragma once
// Little-endian readers and writers for wire records. Records are read and built byte by byte,
// never by laying a structure over a buffer.
#include <cstdint>
#include <cstring>

namespace wire {

inline uint8_t GetU8(const void* p) { return *static_cast<const uint8_t*>(p); }
inline int8_t GetI8(const void* p) { return static_cast<int8_t>(GetU8(p)); }

inline uint16_t GetU16(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    // b[1] is promoted to int before the shift, so bytes 0x34, 0x12 give 0x1234 with no bits lost.
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}
inline int16_t GetI16(const void* p) { return static_cast<int16_t>(GetU16(p)); }

inline uint32_t GetU32(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}
inline int32_t GetI32(const void* p) { return static_cast<int32_t>(GetU32(p)); }

inline uint64_t GetU64(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    // Low word from the first four bytes, high word from the next four: bytes 01 00 00 00 02 00 00
    // 00 give 0x0000000200000001.
    return static_cast<uint64_t>(GetU32(b)) | static_cast<uint64_t>(GetU32(b + 4)) << 32;
}
inline int64_t GetI64(const void* p) { return static_cast<int64_t>(GetU64(p)); }

inline double GetDouble(const void* p) {
    const uint64_t bits = GetU64(p);
    double v;
    // memcpy reinterprets the 64 bits as a double without breaking aliasing rules, and PutDouble
    // does the reverse, so a double makes the round trip bit for bit.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

inline void PutU8(void* p, uint8_t v) { *static_cast<uint8_t*>(p) = v; }

inline void PutU16(void* p, uint16_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}

inline void PutU32(void* p, uint32_t v) {
    auto* b = static_cast<uint8_t*>(p);
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutI32(void* p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }

inline void PutU64(void* p, uint64_t v) {
    auto* b = static_cast<uint8_t*>(p);
    PutU32(b, static_cast<uint32_t>(v));
    PutU32(b + 4, static_cast<uint32_t>(v >> 32));
}
inline void PutI64(void* p, int64_t v) { PutU64(p, static_cast<uint64_t>(v)); }

inline void PutDouble(void* p, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    PutU64(p, bits);
}

}  // namespace wire
