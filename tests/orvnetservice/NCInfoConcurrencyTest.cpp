// Readers of the controller information never see a half-stored answer.
#include "orvnetservice/NCInfo.h"

#include "orvnetservice/ResultCodes.h"
#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/Frames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every field is derived from n. Both masks equal n, and the one channel starts at tool n with n
// tools, so toolEnd - firstTool is n. The block bytes and the 200-character texts also come from
// n, so any mix of two answers breaks at least one equality.
frames::Frame Answer(uint32_t n) {
    frames::NcInfoFields s;
    s.channelCount = 1;
    s.axisMask = n;
    s.devMask = n;
    s.channels = {{0, static_cast<int32_t>(n), static_cast<int32_t>(n)}};
    s.block = frames::Bytes(32, static_cast<uint8_t>(n));
    for (std::string& t : s.texts)
        t = std::string(200, static_cast<char>('a' + n % 26));
    return frames::NcInfoAnswer(s);
}

TEST(NCHolderConcurrency, ReadersSeeOneAnswerWhole) {
    fakenet::Reset();
    NCHolder holder(MachineAddress{"127.0.9.11", 6011});
    const frames::Frame first = Answer(1);
    holder.Publish(first.data(), first.size());

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        // Each reader takes one snapshot and checks its fields against that snapshot's axisMask,
        // while GetToolNum is called alongside.
        readers.emplace_back([&] {
            while (!stop) {
                auto info = holder.GetNCInfo();
                const uint32_t n = info->axisMask;
                int32_t start = 0, num = 0;
                holder.GetToolNum(start, num);
                if (info->devMask != n || info->block[31] != static_cast<uint8_t>(n) ||
                    info->texts[10] != std::string(200, static_cast<char>('a' + n % 26)) ||
                    info->toolEnd - info->firstTool != static_cast<int32_t>(n))
                    ++torn;
            }
        });
    }
    // The writer publishes answers 2 through 1999 while the readers run; one mismatched snapshot
    // raises torn.
    for (uint32_t n = 2; n < 2000; ++n) {
        const frames::Frame f = Answer(n);
        holder.Publish(f.data(), f.size());
    }
    // Readers are stopped and joined before torn is read, so every check has finished.
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(0, torn.load());
}

}  // namespace
