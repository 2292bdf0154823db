#pragma once
// The machine's write results: one JSON line and the controller's result per echoed write, the
// newest MAX_ITEMS kept, fetched oldest first by any client.
#include <boost/thread/mutex.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

class WriteEventList {
public:
    static constexpr size_t MAX_ITEMS = 1000;

    struct _stitem {
        std::string json;
        int32_t result = 0;
    };

    // Appends a record; beyond MAX_ITEMS the oldest is dropped.
    void Push(const std::string& json, int32_t result);
    // Moves the oldest record out and returns 0; -1 when empty, leaving both untouched.
    int Pop(std::string& json, int32_t& result);

private:
    std::deque<_stitem> m_items;
    boost::mutex m_mutex;
};
