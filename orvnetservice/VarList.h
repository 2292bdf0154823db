#pragma once
// Axis, channel and system variable cache of a machine: the configured ranges are requested with
// code 6 in blocks of at most 5000 in every polling round. It also holds the coordinate-system
// values, which live in channel and system variables.
#include "orvnetservice/MachineAddress.h"
#include "orvnetservice/NetServiceConfig.h"

#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <vector>

class VarList {
public:
    // Variable types. A variable is kept at a flat index: axis no × 100 + index,
    // channel no × 2000 + index, system index.
    static constexpr int32_t TYPE_AXIS = 0;
    static constexpr int32_t TYPE_CHANNEL = 1;
    static constexpr int32_t TYPE_SYSTEM = 2;
    static constexpr int32_t TYPE_SYSTEM_ALIAS = 3;  // reads the system variables (GetValue only)
    static constexpr int32_t MAX_BLOCK = 5000;
    static constexpr int32_t DOUBLE_SLOTS = 5000;  // the system array read as eight-byte slots
    static constexpr size_t ANSWER_LEN = 20032;

    // varCfg must outlive the list; by default the process-wide configuration's ranges.
    explicit VarList(const MachineAddress& addr, const NetConfigTable& varCfg = GlobalConfig::GetInstance().VarCfg());
    VarList(const VarList&) = delete;
    VarList& operator=(const VarList&) = delete;

    void Request();
    void ReqVarBlock(int32_t type, int32_t start, int32_t count);

    void Publish(const char* frame, uint16_t len);
    // Drops an answer that is short, has a non-zero status, names no variable type, or whose start
    // and count fall outside the type's cache.
    void ParseData(const char* frame, uint16_t len);

    // 0, 1011 (type), 1202 (no configured range), 1015 (outside the range or the cache), 1012.
    int32_t GetValue(int32_t type, int32_t no, int32_t index, int32_t* out);
    // index is flat: 0, 1014, 1011 (type), 1015 (num below 1, outside the range or the cache), 1012.
    int32_t GetMultiValues(int32_t type, int32_t index, int32_t num, void* dst);
    // No configured range is checked: 0, 1011 (type or outside the cache), 1012.
    int32_t SetValue(int32_t type, int32_t no, int32_t index, int32_t value);
    // 0, 1011 (slot outside 0..4999), 1012.
    int32_t GetDoubleValue(int32_t slot, double* out);
    int32_t SetDoubleValue(int32_t slot, double value);

    // Coordinate-system values (type, axis within the system, channel, coordinate system) mapped
    // to one variable. -2 for a type that maps to no variable (8 and outside 0..9), 1101 without a
    // variable cache (before -2 for the writes), 1011 for a mapping below the variable's first index;
    // otherwise the variable's own read or write. Type 1 reads answer the low 16 bits of the variable.
    static int32_t CrdsGetValue(VarList* vars, int32_t type, int32_t ax, int32_t ch, int32_t crds, int32_t* out);
    static int32_t CrdsSetValue(VarList* vars, int32_t type, int32_t ax, int32_t ch, int32_t crds, int32_t value);
    // The double-valued coordinate (type 8): slot 4378 + 9 × crds + ax; ch is not used.
    static int32_t CrdsGetDoubleValue(VarList* vars, int32_t ax, int32_t ch, int32_t crds, double* out);
    static int32_t CrdsSetDoubleValue(VarList* vars, int32_t ax, int32_t ch, int32_t crds, double value);

private:
    static constexpr int32_t TYPE_COUNT = 3;

    MachineAddress m_addr;
    const NetConfigTable& m_varCfg;
    boost::mutex m_mutex;
    const int32_t m_axisCount = 32;
    std::vector<uint8_t> m_caches[TYPE_COUNT];  // i32 values, little-endian as they arrive
};
