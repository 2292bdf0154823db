#include "log/LogBuffer.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {

constexpr uint32_t kChunkSize = 10240;

std::string Line(size_t length, char letter) {
    return std::string(length - 1, letter) + "\n";
}

// A clock that stands still and counts its readings: a waiting Get reads it after every step.
class ProbeClock : public platform::SecondsClock {
public:
    uint64_t Now() const override {
        ++readings;
        return 100;
    }
    // Bounded: false when the count is not reached within 10 s.
    bool AwaitReadings(int count) const {
        for (int i = 0; i < 10000 && readings < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return readings >= count;
    }
    mutable std::atomic<int> readings{0};
};

class LogBufferWaitTest : public testing::Test {
protected:
    std::future<uint32_t> Get(CLogBuffer& buffer) {
        return std::async(std::launch::async, [this, &buffer] {
            uint32_t length = kChunkSize;
            buffer.Get(chunk, &length);
            return length;
        });
    }
    char chunk[kChunkSize];
    const std::chrono::seconds bound{10};
};

TEST_F(LogBufferWaitTest, EndsAtTheFirstStepAfterTheIdleAge) {
    platform::FakeSecondsClock clock(100);
    CLogBuffer buffer(CLogBuffer::kCapacity, 1, 5, clock);
    clock.Advance(5);
    auto got = Get(buffer);
    ASSERT_EQ(got.wait_for(bound), std::future_status::ready);
    EXPECT_EQ(got.get(), 0u);
}

TEST_F(LogBufferWaitTest, EndsWhenWoken) {
    platform::FakeSecondsClock clock(100);
    CLogBuffer buffer(CLogBuffer::kCapacity, 1, 5, clock);
    auto got = Get(buffer);
    buffer.Wake();
    ASSERT_EQ(got.wait_for(bound), std::future_status::ready);
    EXPECT_EQ(got.get(), 0u);
}

TEST_F(LogBufferWaitTest, LinesArrivingMeanwhileEndItOnlyByFillingTheWakeMark) {
    ProbeClock clock;
    CLogBuffer buffer(CLogBuffer::kCapacity, 1, 5, clock);
    auto got = Get(buffer);
    ASSERT_TRUE(clock.AwaitReadings(2));  // creation, then the first step: Get saw the buffer empty

    std::string small = Line(100, 's');
    ASSERT_EQ(buffer.Put(small.data(), 100), 0);
    ASSERT_TRUE(clock.AwaitReadings(clock.readings + 3));  // steps go by; the wait goes on
    std::string line = Line(1024, 'f');
    for (uint32_t stored = 100; stored < CLogBuffer::kWakeBytes; stored += 1024)
        ASSERT_EQ(buffer.Put(line.data(), 1024), 0);

    ASSERT_EQ(got.wait_for(bound), std::future_status::ready);
    EXPECT_EQ(got.get(), 100u + 9 * 1024u);  // whole lines below 10239 bytes
}

}  // namespace
