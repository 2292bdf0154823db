#pragma once
// User macro-variable cache of a machine: the configured macro ranges are requested with code 54
// in every polling round and the answers kept in two fixed banks, 500..999 and 50000..54999.
#include "orvnetservice/DataUnion.h"
#include "orvnetservice/MachineAddress.h"
#include "orvnetservice/NetServiceConfig.h"

#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <vector>

class MacroList {
public:
    static constexpr int32_t MAX_BLOCK = 1600;  // macro values per request; keeps the answer in one frame

    // macVarCfg must outlive the list; by default the process-wide configuration's ranges.
    explicit MacroList(const MachineAddress& addr,
                       const NetConfigTable& macVarCfg = GlobalConfig::GetInstance().MacVarCfg());
    MacroList(const MacroList&) = delete;
    MacroList& operator=(const MacroList&) = delete;

    // Every configured range, in key order, in blocks of at most MAX_BLOCK.
    void Request();
    void ReqMacroBlock(int32_t first, int32_t count);

    void Publish(const char* frame, uint16_t len);
    // Drops an answer with a non-zero status; one whose block is empty, runs past the frame or
    // does not lie inside one bank is dropped and logged.
    void ParseData(const char* frame, uint16_t len);

    // One 12-byte value: 0, 1014 (dst null), 1015 (number outside both banks).
    int32_t GetValue(int32_t no, void* dst);
    // num consecutive values of one bank: 0, 1014, 1015 (also for num below 1).
    int32_t GetMultiValues(int32_t first, int32_t num, void* dst);

private:
    struct Bank {
        int32_t first;
        int32_t last;
        std::vector<uint8_t> values;  // SDataUnion::SIZE bytes per macro number
    };

    // The bank holding first..first + num - 1 whole, or null.
    Bank* Find(int64_t first, int64_t num);

    MachineAddress m_addr;
    const NetConfigTable& m_macVarCfg;
    Bank m_high;
    Bank m_low;
    boost::mutex m_mutex;
};
