#pragma once
// Service reads against four machine numbers: none (no machine), a machine whose controller never
// answered (no caches), one whose caches exist but hold nothing, and one whose caches the test
// fills with answer frames. Outputs start as 0xAA bytes so that what a read leaves alone shows.
#include "tests/support/frames/Frames.h"
#include "tests/support/machinefix/MachineFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace svctest {

using frames::Bytes;

enum Which { kNone, kBare, kEmpty, kFull };
inline const char* Name(Which w) {
    static const char* const names[] = {"none", "bare", "empty", "full"};
    return names[w];
}

constexpr uint8_t kFill = 0xAA;

// What an output holds after a call: written at its start, kFill after.
inline Bytes Filled(Bytes written, size_t size) {
    written.resize(size, kFill);
    return written;
}
inline Bytes Untouched(size_t size) { return Bytes(size, kFill); }
inline Bytes Zero(size_t n) { return Bytes(n, 0); }
inline Bytes Slice(const Bytes& b, size_t offset, size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(offset), b.begin() + static_cast<std::ptrdiff_t>(offset + n));
}
inline Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline Bytes I32Bytes(int32_t v) { return frames::LE32({v}); }

// Bytes of a pseudo-random pattern, so that a value read at a wrong offset shows.
inline Bytes Pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    for (uint8_t& x : b) {
        seed = seed * 1103515245u + 12345u;
        x = static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

struct Output {
    int32_t code;
    Bytes bytes;
};

// Runs read(buffer) on a buffer of size kFill bytes.
template <class Read>
Output CallWithBuffer(size_t size, Read&& read) {
    Bytes buffer = Untouched(size);
    const int32_t code = read(buffer.data());
    return {code, buffer};
}

class ServiceTest : public ::testing::Test {
protected:
    // Each test file passes its own loopback subnet, e.g. "127.0.41.".
    explicit ServiceTest(const std::string& subnet, const frames::NcInfoFields& info = machinefix::DefaultInfo())
        : bare_(net_.Connect({subnet + "1", 7001})),
          empty_(net_.ConnectReady({subnet + "2", 7002}, "client", info)),
          full_(net_.ConnectReady({subnet + "3", 7003}, "client", info)) {}

    uint16_t No(Which w) const {
        switch (w) {
        case kBare: return bare_;
        case kEmpty: return empty_;
        case kFull: return full_;
        default: return 0xFFFF;  // what a client's machine number -1 becomes
        }
    }

    void Deliver(const frames::Bytes& frame) const { net_.Deliver(full_, frame); }

private:
    machinefix::Network net_;
    const uint16_t bare_;
    const uint16_t empty_;
    const uint16_t full_;
};

}  // namespace svctest
