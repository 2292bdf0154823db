/*
 * Keeps a bounded FIFO of events behind a mutex. The nothrow allocation means a failed allocation
 * leaves a queue that ignores pushes and answers -1 to pops.
 */
#include "orvnetservice/EventQueue.h"

#include <new>

EventQueue::EventQueue() : m_events(new (std::nothrow) std::deque<_EventElement>) {}

void EventQueue::Push(const _EventElement& ev) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    if (!m_events)
        return;
    m_events->push_back(ev);
    if (m_events->size() > MAX_EVENTS)
        m_events->pop_front();
}

int EventQueue::Pop(_EventElement& out) {
    boost::unique_lock<boost::mutex> lock(m_mutex);
    if (!m_events)
        return -1;
    if (m_events->empty())
        return -2;
    out = m_events->front();
    m_events->pop_front();
    return 0;
}
