#pragma once
// A client's controller events, oldest first; the newest 512 are kept.
#include "orvnetservice/EventElement.h"

#include <boost/thread/mutex.hpp>

#include <cstddef>
#include <deque>
#include <memory>

class EventQueue {
public:
    static constexpr size_t MAX_EVENTS = 512;

    EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Appends a copy; a full queue drops its oldest event.
    void Push(const _EventElement& ev);
    // 0 with the oldest event moved out; -2 when the queue is empty; -1 when it has no storage.
    int Pop(_EventElement& out);

private:
    std::unique_ptr<std::deque<_EventElement>> m_events;  // empty only if its allocation failed
    boost::mutex m_mutex;
};
