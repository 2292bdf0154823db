#pragma once
// The frames that orvnet_peer sends with --send, so that the receiving side can check each one.
#include <cstdint>
#include <vector>

namespace orvnetpeer {

// Frame i: a size spread over 0..20480 (frame 0 is empty) and bytes that depend on i and position.
inline std::vector<uint8_t> Frame(uint32_t i) {
    const uint32_t size = static_cast<uint32_t>((static_cast<uint64_t>(i) * 7919u) % 20481u);
    std::vector<uint8_t> body(size);
    for (uint32_t k = 0; k < size; ++k)
        body[k] = static_cast<uint8_t>(i * 131u + k * 7u + (k >> 8));
    return body;
}

}  // namespace orvnetpeer
