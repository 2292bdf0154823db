#pragma once
// Turns the controller's echoes of executed writes into write-result records: one JSON line naming
// the service method and the written values, filed with the controller's result.
#include "orvnetservice/WriteEventList.h"

#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class MachineUnpacker {
public:
    explicit MachineUnpacker(std::shared_ptr<WriteEventList> events);
    MachineUnpacker(const MachineUnpacker&) = delete;
    MachineUnpacker& operator=(const MachineUnpacker&) = delete;

    // One echo frame of len bytes; codes without a handler and echoes too short for their
    // handler make no record.
    void Publish(const char* frame, uint16_t len);

private:
    struct Handler {
        std::string (*json)(const uint8_t* frame);  // the record's text
        uint16_t resultAt;                          // offset of the controller's i32 result
    };

    std::map<uint16_t, Handler> m_handlers;
    std::shared_ptr<WriteEventList> m_events;
    boost::mutex m_mutex;
};
