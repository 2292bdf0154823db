#pragma once
// What a machine does with the frames its controller sends on its own: alarm uploads, events that
// act on the caches, the program-table event, and the distribution of sampled data.
//
// The cache operations are those of the machine's polling list (`Caches` below); each does
// nothing while its cache does not exist yet:
//   void RefreshProgList();
//   void ReqAllTools();
//   void ReqTool(int32_t toolNo);
//   void ParamanSetParaProp(int32_t parmId, const void* value);          // 8 bytes
//   int32_t ToolSetToolPara(int32_t toolNo, int32_t index, const void* value);  // 8 bytes
//   bool IsProgTableModified();
//   void SetProgTableModified(bool modified);
#include "orvnetservice/AlarmList.h"
#include "orvnetservice/ClientManager.h"
#include "orvnetservice/EventElement.h"
#include "orvnetservice/FrameQueue.h"
#include "platform/Wire.h"

#include <boost/chrono.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>

// Controller events that act on the caches.
enum : uint16_t {
    NC_EV_PROG_LIST_CHANGED = 0xA015,
    NC_EV_TOOL_CHANGED = 0xA01A,
    NC_EV_ALL_TOOLS_CHANGED = 0xB07A,
    NC_EV_PARAM_VALUE = 0xC002,
    NC_EV_TOOL_PARAM_VALUE = 0xC003,
    NC_EV_PROG_TABLE_MODIFIED = 0xC004,  // sent by the system itself
};
constexpr uint16_t NC_EV_SOURCE_SYSTEM = 1024;

// Alarm upload (code 1026): replaces the alarm list with the items that arrived whole. A length
// other than the one the item count announces is reported through the assertion handler.
void PublishAlarm(AlarmList& alarms, const char* msg, size_t msgLen);

// The tool named by a tool-change text "(" X number "=" ... ")"; false, with a level-1 log line,
// for any other text. n bytes at most are looked at, up to the first zero byte.
bool ParseToolChangeText(const char* text, size_t n, int32_t* toolNo);

// The event record of an event frame (code 1039); false for a frame too short to hold it.
bool ReadEventFrame(const char* frame, size_t len, _EventElement* out);

// Event frame (code 1039), after the clients have received it: the caches it concerns act on it.
template <class Caches>
void OnNcChgTool(Caches& caches, const char* frame, size_t len) {
    _EventElement ev;
    if (!ReadEventFrame(frame, len, &ev))
        return;
    const uint8_t* payload = ev.data.data();
    switch (ev.code) {
    case NC_EV_PROG_LIST_CHANGED:
        caches.RefreshProgList();
        break;
    case NC_EV_TOOL_CHANGED: {
        int32_t toolNo = 0;
        if (ParseToolChangeText(reinterpret_cast<const char*>(payload), ev.data.size(), &toolNo))
            caches.ReqTool(toolNo);
        break;
    }
    case NC_EV_ALL_TOOLS_CHANGED:
        caches.ReqAllTools();
        break;
    case NC_EV_PARAM_VALUE:
        caches.ParamanSetParaProp(wire::GetI32(payload), payload + 8);
        break;
    case NC_EV_TOOL_PARAM_VALUE:
        caches.ToolSetToolPara(wire::GetI32(payload), wire::GetI32(payload + 4), payload + 12);
        break;
    default:
        break;
    }
}

// The event that tells every client the program table has changed: source 1024, code 0xC004,
// zero payload.
_EventElement ProgTableModifiedEvent();

// Runs before any frame other than sampled data is routed: once the program cache has found a new
// program, every client gets one program-table event and the flag is cleared.
template <class Caches>
void PublishProgTableEvent(Caches& caches, ClientManager& clients) {
    if (!caches.IsProgTableModified())
        return;
    clients.PublishEvent(ProgTableModifiedEvent());
    caches.SetProgTableModified(false);
}

// Pause of the distribution loop after a wait that brought no frame.
constexpr boost::chrono::milliseconds SPREAD_IDLE_PAUSE{1};

// Body of the machine's sampling-distribution thread: hands every queued frame to the clients
// while the machine counts as connected, drops it otherwise; returns once running is cleared
// (within the queue's wait time).
void SpreadFrames(FrameQueue& queue, ClientManager& clients, const std::atomic<bool>& running,
                  const std::atomic<bool>& connected, boost::chrono::milliseconds idlePause = SPREAD_IDLE_PAUSE);
