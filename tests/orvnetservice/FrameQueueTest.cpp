/*
 * PushFrame copies a frame into the queue, and GetData hands frames back in arrival order. GetData
 * returns 0 with the length set, or nonzero when nothing is queued within the wait given to the
 * constructor.
 */
#include "orvnetservice/FrameQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr boost::chrono::milliseconds kShortWait{5};

std::string Take(FrameQueue& q) {
    std::vector<char> buffer(FrameQueue::MAX_FRAME);
    uint16_t len = 0;
    if (q.GetData(buffer.data(), &len) != 0) return "<none>";
    return std::string(buffer.data(), len);
}

}  // namespace

TEST(FrameQueue, HandsOutCopiesInArrivalOrder) {
    FrameQueue q(kShortWait);
    std::string a = "first", b(FrameQueue::MAX_FRAME, 'x');
    q.PushFrame(a.data(), static_cast<uint16_t>(a.size()));
    q.PushFrame(b.data(), static_cast<uint16_t>(b.size()));
    // A zero-length push is still queued and comes back as an empty string.
    q.PushFrame(a.data(), 0);
    a = "FIRST";  // the queue holds its own copy
    EXPECT_EQ(Take(q), "first");
    EXPECT_EQ(Take(q), b);
    EXPECT_EQ(Take(q), "");
    EXPECT_EQ(Take(q), "<none>");
}

TEST(FrameQueue, FrameLongerThanAnyReceivedOneIsDropped) {
    FrameQueue q(kShortWait);
    std::string big(FrameQueue::MAX_FRAME + 1, 'y');
    // One byte over MAX_FRAME is more than GetData's buffer holds, and such a frame is not queued
    // at all.
    q.PushFrame(big.data(), static_cast<uint16_t>(big.size()));
    EXPECT_EQ(Take(q), "<none>");
}
