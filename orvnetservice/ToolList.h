#pragma once
// Tool cache of a machine: the controller's tool range is requested (code 27, at most 12 tools a
// request) until every tool has arrived once; afterwards only controller events request tools.
#include "orvnetservice/MachineAddress.h"

#include <boost/thread/mutex.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>

struct NCInfo;

// One tool record, as the controller sends it. Tool parameters 108 to 113 are the six i32 head
// fields; every other parameter n of 0..199 is the 8-byte slot n.
struct _TOOL_DATA {
    static constexpr size_t SIZE = 1664;
    static constexpr int32_t HEAD_FIRST = 108;
    static constexpr int32_t HEAD_COUNT = 6;
    static constexpr int32_t PARAM_COUNT = 200;
    static constexpr size_t SLOT_LEN = 8;

    int32_t head[HEAD_COUNT] = {};
    uint8_t reserved[40] = {};
    uint8_t params[PARAM_COUNT][SLOT_LEN] = {};  // slots 108 to 113 are not used

    static _TOOL_DATA Read(const void* src);
    void Write(void* dst) const;
};
static_assert(sizeof(_TOOL_DATA) == _TOOL_DATA::SIZE, "a tool record is 1664 bytes");

class ToolList {
public:
    static constexpr int32_t MAX_BLOCK = 12;       // tools per request; keeps the answer in one frame
    static constexpr int32_t MAX_SET_INDEX = 120;  // highest tool parameter a write may change
    // Tools polled from the first tool number at most: the controllers' largest tool number is
    // 1014, and a hostile tool range must not turn a polling round into millions of requests.
    static constexpr int64_t MAX_TOOLS = 1024;

    // Polls the tools from the information's first tool number through its tool end, at most MAX_TOOLS.
    ToolList(const MachineAddress& addr, const NCInfo& info);
    ToolList(const ToolList&) = delete;
    ToolList& operator=(const ToolList&) = delete;

    // Requests all tools until every one has arrived once.
    void Request();
    void ReqAllTools();
    void ReqTool(int32_t toolNo);
    void ReqTools(int32_t first, int32_t count);

    void Publish(const char* frame, uint16_t len);
    // Inserts or overwrites every record that arrived whole.
    void ParseData(const char* frame, uint16_t len);

    // One tool parameter into 8 bytes (heads in the first four): 0, 1011 (index outside 0..199),
    // 1002 (tool not cached); out is untouched unless 0.
    int32_t GetToolPara(int32_t toolNo, int32_t index, void* out);
    // Stores 8 bytes (heads: the first four): 0, 1011 (index outside 0..120), 1002.
    int32_t SetToolPara(int32_t toolNo, int32_t index, const void* value);

private:
    MachineAddress m_addr;
    int32_t m_firstTool;
    int64_t m_toolCount;
    std::atomic<bool> m_allReceived{false};
    std::map<int32_t, _TOOL_DATA> m_tools;
    boost::mutex m_mutex;
};
