/*
 * Copies a frame outside the lock, then appends it and wakes one waiter. GetData blocks for up to
 * the wait time.
 */
#include "orvnetservice/FrameQueue.h"

#include <cstring>
#include <utility>

FrameQueue::FrameQueue(boost::chrono::milliseconds waitTime) : m_waitTime(waitTime) {}

void FrameQueue::PushFrame(const char* frame, uint16_t length) {
    if (frame == nullptr || length > MAX_FRAME)
        return;
    _stFrameBlock block;
    block.len = length;
    block.data.reset(new char[length]);
    std::memcpy(block.data.get(), frame, length);
    boost::unique_lock<boost::mutex> lock(m_mutex);
    m_frames.push_back(std::move(block));
    m_cond.notify_one();
}

int FrameQueue::GetData(char* buffer, uint16_t* length) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    // The predicate form rechecks the deque, so frames pushed before the wait are still found;
    // false means nothing arrived in time.
    if (!m_cond.wait_for(lock, m_waitTime, [this] { return !m_frames.empty(); }))
        return -1;
    _stFrameBlock& block = m_frames.front();
    std::memcpy(buffer, block.data.get(), block.len);
    *length = block.len;
    m_frames.pop_front();
    return 0;
}
