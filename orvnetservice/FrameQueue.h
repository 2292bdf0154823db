#pragma once
// Sampled-data frames on their way from the machine's receive thread to its sampling-distribution
// thread; the receive thread only copies a frame in, so it is free for the next one at once.
#include <boost/chrono.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

class FrameQueue {
public:
    static constexpr size_t MAX_FRAME = 20480;  // the largest body the messaging library delivers
    static constexpr boost::chrono::milliseconds WAIT_TIME{2000};

    explicit FrameQueue(boost::chrono::milliseconds waitTime = WAIT_TIME);
    FrameQueue(const FrameQueue&) = delete;
    FrameQueue& operator=(const FrameQueue&) = delete;

    // Appends a copy of the frame; a frame longer than MAX_FRAME cannot have been received and is dropped.
    void PushFrame(const char* frame, uint16_t length);
    // Moves the oldest frame into buffer (room for MAX_FRAME bytes): 0; -1 when none arrived
    // within the wait time.
    int GetData(char* buffer, uint16_t* length);

private:
    struct _stFrameBlock {
        uint16_t len = 0;
        std::unique_ptr<char[]> data;
    };

    std::deque<_stFrameBlock> m_frames;
    boost::mutex m_mutex;
    boost::condition_variable_any m_cond;
    const boost::chrono::milliseconds m_waitTime;
};
