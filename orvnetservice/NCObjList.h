#pragma once
// Axis, channel and system records of a controller (codes 32, 33, 16 and 34), polled in every
// round for the channels and axes that the controller information names.
#include "orvnetservice/MachineAddress.h"
#include "orvnetservice/NCInfo.h"

#include <boost/thread/mutex.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

// Controller records, kept and handed out byte for byte.
struct _NCAxis {
    static constexpr size_t SIZE = 280;
    uint8_t bytes[SIZE];
};
static_assert(sizeof(_NCAxis) == _NCAxis::SIZE, "axis record is 280 bytes");

struct _NCChannel {
    static constexpr size_t SIZE = 880;
    uint8_t bytes[SIZE];
};
static_assert(sizeof(_NCChannel) == _NCChannel::SIZE, "channel record is 880 bytes");

// The two axis constants: item 28 (a double) and item 57 (an i32).
struct _SAxisConstData {
    double c28 = 0;
    int32_t c57 = 0;
};

class NCObjList {
public:
    static constexpr size_t SYS_BLOCK_LEN = 544;
    static constexpr int32_t POLLED_AXES = 24;  // axis-mask bits 24 to 31 are never polled
    // Output sizes of the accessors.
    static constexpr size_t AXIS_VALUE_LEN = 32;
    static constexpr size_t CHAN_VALUE_LEN = 8;
    static constexpr size_t SYS_VALUE_LEN = 64;
    static constexpr size_t FULL_NAME_LEN = 64;

    NCObjList(const MachineAddress& addr, const NCInfo& info);
    NCObjList(const NCObjList&) = delete;
    NCObjList& operator=(const NCObjList&) = delete;

    // One polling step: the system block until it has arrived, every channel, every polled axis
    // with its two constants.
    void Request();
    void ReqSysData();
    void ReqChannel(int32_t channel);
    void ReqAxis(int32_t axis);
    void ReqAxisConst(int32_t axis);
    void ReqAxisConst28(int32_t axis);
    void ReqAxisConst57(int32_t axis);

    // Routes an answer by its code; codes without a handler are ignored.
    void Publish(const char* frame, uint16_t len);

    bool IsSysDataReceived() const { return m_sysReceived.load(std::memory_order_acquire); }

    // Accessors; the output sizes are the constants above.
    int32_t AxisGetValue(int32_t type, int32_t axis, void* out);
    int32_t AxisGetMultiValues(int32_t axis, void* out);
    int32_t ChanGetValue(int32_t type, int32_t channel, int32_t index, void* out);
    int32_t ChannelGetMultiValues(int32_t channel, void* out);
    int32_t FprogGetFullName(int32_t channel, void* out);
    // The system table only; type 25 is answered from the controller information (below).
    int32_t SystemGetValue(int32_t type, void* out);

private:
    using Handler = void (NCObjList::*)(const char*, uint16_t);

    void OnSysData(const char* frame, uint16_t len);
    void OnChannelData(const char* frame, uint16_t len);
    void OnAxisData(const char* frame, uint16_t len);
    void OnAxisConst(const char* frame, uint16_t len);
    void OnSysValue(const char* frame, uint16_t len);
    void OnChanValue(const char* frame, uint16_t len);

    MachineAddress m_addr;
    const int32_t m_channelCount;
    const uint32_t m_axisMask;
    std::atomic<bool> m_sysReceived{false};
    boost::mutex m_sysLock;
    boost::mutex m_channelLock;
    boost::mutex m_axisLock;
    std::map<uint16_t, Handler> m_handlers;
    std::unique_ptr<uint8_t[]> m_sysBlock;
    std::map<long, _NCChannel> m_channels;
    std::map<long, _NCAxis> m_axes;
    std::map<long, _SAxisConstData> m_axisConsts;
};

// SystemGetValue across both holders: 1002 without controller information; type 25 copies the
// information's 32-byte block; 1104 without the NCObjList; then the system table.
int32_t SystemGetValue(const NCHolder& holder, NCObjList* objects, int32_t type, void* out);
