#pragma once
// A controller connected over fakenet for the service tests: a machine whose caches exist and whose
// link is up, the write requests that reached the controller's address, and what the polling
// rounds asked it for.
#include "orvnetservice/MachineAddress.h"
#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/Frames.h"
#include "tests/support/machinefix/MachineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace svcfix {

using frames::Bytes;

// Frame type of the system's requests.
constexpr uint16_t kRequest = 1;
// Codes from here on are writes and commands; below are polling and subscription requests.
constexpr uint16_t kFirstWriteCode = 1000;
constexpr int kWaitMs = 3000;
// A machine number that is never given out.
constexpr uint16_t kNoMachine = 0xFFFF;

// Distinct bytes, so that a block put at the wrong place or cut short shows.
inline std::string Block(size_t n, uint8_t first = 0x81) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>(static_cast<uint8_t>(first + i));
    return s;
}
inline Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

class Controller {
public:
    explicit Controller(MachineAddress address, const std::string& client = "client")
        : address(std::move(address)), no(net.ConnectReady(this->address, client)) {
        fakenet::ClearSent();
    }

    // Write and command frames sent to the controller so far, in sending order.
    std::vector<Bytes> Writes() const {
        std::vector<Bytes> out;
        for (const auto& f : fakenet::Sent(address.ip, address.port))
            if (!f.udp && f.Code() >= kFirstWriteCode)
                out.push_back(f.bytes);
        return out;
    }

    // Waits until at least n write frames have been sent; returns all sent so far.
    std::vector<Bytes> WaitWrites(size_t n) const {
        fakenet::WaitUntil([&] { return Writes().size() >= n; }, kWaitMs);
        return Writes();
    }

    // True once this exact request has been sent to the controller.
    bool WaitRequest(const Bytes& request) const {
        return fakenet::WaitUntil(
            [&] {
                const auto sent = fakenet::Sent(address.ip, address.port);
                return std::any_of(sent.begin(), sent.end(), [&](const fakenet::SentFrame& f) { return f.bytes == request; });
            },
            kWaitMs);
    }

    // Waits until rounds further polling rounds have begun, counted by the one axis-variable block
    // that each round asks for; all but the last of them are complete.
    void WaitRounds(size_t rounds) const {
        const size_t before = Count(6, 0);
        EXPECT_TRUE(fakenet::WaitUntil([&] { return Count(6, 0) >= before + rounds; }, kWaitMs));
    }

    // Requests with this code and first parameter sent so far.
    size_t Count(uint16_t code, int32_t firstParam) const {
        size_t n = 0;
        for (const auto& f : fakenet::SentWithCode(address.ip, address.port, code))
            n += f.bytes.size() >= 20 && frames::I32At(f.bytes, 16) == firstParam;
        return n;
    }

    void Deliver(const Bytes& frame) const { net.Deliver(no, frame); }

    machinefix::Network net;
    const MachineAddress address;
    const uint16_t no;
};

// One call of a write or command service and what it must send.
struct CallCase {
    const char* what;
    std::function<int32_t(uint16_t machineNo)> call;
    int32_t result;
    std::vector<Bytes> frames;  // what reaches the controller, in order
    bool returnsCode = true;    // false: the function answers nothing (0 here), also without the machine
};

// Makes every call on the controller's machine: each answers its result, and the requests arrive
// in call order, exactly.
inline void ExpectSentInCallOrder(const Controller& ctl, const std::vector<CallCase>& cases) {
    std::vector<std::pair<const char*, Bytes>> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, c.call(ctl.no)) << c.what;
        for (const auto& f : c.frames)
            expected.emplace_back(c.what, f);
    }
    const auto sent = ctl.WaitWrites(expected.size());
    ASSERT_EQ(expected.size(), sent.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(expected[i].second, sent[i]) << expected[i].first;
}

// Makes every call for machine numbers that name no machine: 1001 and nothing sent; then the first
// call on the controller's machine sends only its own requests.
inline void ExpectNothingSentWithoutMachine(const Controller& ctl, const std::vector<CallCase>& cases) {
    for (const auto& c : cases) {
        const int32_t unknown = c.returnsCode ? 1001 : 0;
        EXPECT_EQ(unknown, c.call(kNoMachine)) << c.what;
        EXPECT_EQ(unknown, c.call(static_cast<uint16_t>(ctl.no + 1))) << c.what;
    }
    ASSERT_FALSE(cases.empty());
    ASSERT_EQ(cases[0].result, cases[0].call(ctl.no));
    EXPECT_EQ(cases[0].frames, ctl.WaitWrites(cases[0].frames.size()));
}

}  // namespace svcfix
