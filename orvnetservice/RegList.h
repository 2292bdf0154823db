#pragma once
// PLC register cache of a machine: the configured register ranges are requested with code 2 in
// every polling round and the answers kept per register type.
#include "orvnetservice/MachineAddress.h"
#include "orvnetservice/NetServiceConfig.h"

#include <boost/thread/mutex.hpp>

#include <cstdint>
#include <vector>

class RegList {
public:
    // Register types: X 0, Y 1, F 2, G 3, R 4, W 5, D 6, B 7, I 9, Q 10, K 11, T 12, C 13.
    static constexpr int32_t TYPE_B = 7;
    // Magazine base values live in B registers: 16 per magazine, magazines counted from 1, the
    // first magazine's from this register on.
    static constexpr int32_t MAG_HEAD_BASE = 186;
    static constexpr int32_t MAG_BASE_REGS = 16;
    // Code-2 answers: fixed 20032 bytes; type, start, count at 16, 20, 24; data from 28; status at 20028.
    static constexpr size_t ANSWER_LEN = 20032;

    // regCfg must outlive the list; by default the process-wide configuration's ranges.
    explicit RegList(const MachineAddress& addr, const NetConfigTable& regCfg = GlobalConfig::GetInstance().RegCfg());
    RegList(const RegList&) = delete;
    RegList& operator=(const RegList&) = delete;

    // One request per configured range, in ascending type order.
    void Request();
    void ReqRegBlock(int32_t type, int32_t start, int32_t count);

    void Publish(const char* frame, uint16_t len);
    // Drops an answer that is short, has a non-zero status, names no register type, or whose
    // start and count fall outside the type's cache.
    void ParseData(const char* frame, uint16_t len);

    // One register, sign-extended from its width: 0, 1011 (type or index), 1012.
    int32_t GetValue(int32_t type, int32_t index, int32_t* out);
    // num registers copied unchanged: 0, 1014 (dst null), 1011 (type or range), 1012.
    int32_t GetMultiValues(int32_t type, int32_t index, int32_t num, void* dst);

    // Registers of a type and the width of one, 0 for a code that is no register type.
    static int32_t Count(int32_t type);
    static int32_t Width(int32_t type);

    // One magazine base value: B register MAG_HEAD_BASE + MAG_BASE_REGS × (magNo − 1) + index.
    // 1100 without a register cache, 1011 for a register outside the B registers.
    static int32_t MagGetBase(RegList* regs, int32_t magNo, int32_t index, int32_t* out);

private:
    static constexpr int32_t TYPE_COUNT = 14;

    MachineAddress m_addr;
    const NetConfigTable& m_regCfg;
    boost::mutex m_mutex;
    std::vector<uint8_t> m_caches[TYPE_COUNT];  // empty for code 8
};
