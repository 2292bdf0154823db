#pragma once
// Parameter cache of a machine: the controller's parameter table is asked for once (code 13) and
// kept by parameter id; writes and controller events update the value of cached records.
#include "orvnetservice/DataUnion.h"
#include "orvnetservice/MachineAddress.h"

#include <boost/thread/mutex.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>

struct NCInfo;

// One parameter record, as the controller sends it. The four value slots hold, by storeType, an
// i32 in their first four bytes, a double, a text of at most 8 bytes or 8 single bytes.
struct _SParmProperty {
    static constexpr size_t SIZE = 112;
    static constexpr size_t NAME_LEN = 64;
    static constexpr size_t SLOT_LEN = 8;

    int32_t id = 0;
    char name[NAME_LEN] = {};         // property 4
    int32_t access = 0;               // property 5
    int32_t actType = 0;              // property 6
    int32_t storeType = 0;            // property 7; its low byte tags properties 0 to 3
    uint8_t defaltVal[SLOT_LEN] = {};  // property 3
    uint8_t minVal[SLOT_LEN] = {};     // property 2
    uint8_t maxVal[SLOT_LEN] = {};     // property 1
    uint8_t value[SLOT_LEN] = {};      // property 0, the one that parameter writes change

    static _SParmProperty Read(const void* src);
    void Write(void* dst) const;
};
static_assert(sizeof(_SParmProperty) == _SParmProperty::SIZE, "a parameter record is 112 bytes");

class ParamList {
public:
    // The controller information is not needed by the cache itself.
    ParamList(const MachineAddress& addr, const NCInfo& info);
    ParamList(const ParamList&) = delete;
    ParamList& operator=(const ParamList&) = delete;

    // Sends the code-13 request the first time only.
    void Request();
    void ReqParams();

    void Publish(const char* frame, uint16_t len);
    // Inserts or overwrites every record that arrived whole.
    void ParseData(const char* frame, uint16_t len);

    // One property, tagged with its value type: 0, 1002 (unknown id, out untouched), 1011
    // (propType outside 0..7, out zero-filled).
    int32_t GetParaProp(int32_t parmId, int8_t propType, SDataProperty* out);
    // The whole record: 0, 1002. propType is not used.
    int32_t GetProps(int32_t parmId, int8_t propType, _SParmProperty* out);
    // Replaces the value (property 0) of a cached record with 8 bytes; unknown ids are ignored.
    void SetParaProp(int32_t parmId, const void* value);

private:
    MachineAddress m_addr;
    std::atomic<bool> m_requested{false};
    std::map<int32_t, _SParmProperty> m_params;
    boost::mutex m_mutex;
};
