#pragma once
// The polling list of one machine: it owns the controller-information holder from the start and,
// once the controller's first controller-information answer (code 31) has arrived, the caches and
// the subscription map. Its polling thread asks the controller again for everything they hold in
// every round; the machine's receive thread hands it the answers of codes 1 to 54, which it routes
// to the holder of their code; the cache accessors answer a holder's missing-holder code while that
// holder does not exist.
//
// Each holder pointer changes once, from empty to a complete holder, on the receive thread, and is
// read without a lock by the polling thread, the connection monitor and RPC threads: it is
// published with release and read with acquire ordering. Holders guard their own data; the list
// takes no lock of its own beyond the one that lets Stop() cut the polling sleep short.
#include "orvnetservice/DataUnion.h"
#include "orvnetservice/MachineAddress.h"
#include "orvnetservice/NCInfo.h"
#include "orvnetservice/NCObjList.h"
#include "orvnetservice/OtherDataList.h"
#include "orvnetservice/ParamList.h"
#include "orvnetservice/ProgList.h"
#include "orvnetservice/ResultCodes.h"
#include "orvnetservice/SubscribeNode.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class MacroList;
class RegList;
class ToolList;
class VarList;

// Result of the subscription reads while the subscription map does not exist.
constexpr int32_t SUBSCRIBE_NO_MAP = -1;

class SubscribeList {
public:
    // Starts the polling thread. intervalMs 0 takes the configured polling interval, read once when
    // the thread starts.
    explicit SubscribeList(MachineAddress address, uint32_t intervalMs = 0);
    SubscribeList(const SubscribeList&) = delete;
    SubscribeList& operator=(const SubscribeList&) = delete;
    // Stops the polling thread, then deletes the holders.
    ~SubscribeList();

    // Ends the polling thread, cutting its current sleep short and its round between two
    // requests, without waiting for it. Idempotent.
    void RequestStop();
    // RequestStop, then joins the polling thread. Idempotent.
    void Stop();

    // One answer frame of codes 1 to 54, on the receive thread.
    void Publish(const char* frame, uint16_t len);
    // Creates every missing holder from the stored controller information: 0, or 1002 without it.
    int32_t CreateObjects();
    // Every holder but the program table exists.
    bool IsReady() const;
    // The link state, passed on to the subscription map.
    void SetConnect(bool linkUp);

    // Program-table flag of the receive routing; nothing happens without a program table.
    ProgList* GetProgList() const { return m_progList.load(std::memory_order_acquire); }
    bool IsProgTableModified() const;
    void SetProgTableModified(bool modified);

    // Relays of the controller events; each does nothing while its cache does not exist.
    void RefreshProgList();
    void ReqAllTools();
    void ReqTool(int32_t toolNo);
    void ParamanSetParaProp(int32_t parmId, const void* value);                 // 8 bytes
    int32_t ToolSetToolPara(int32_t toolNo, int32_t index, const void* value);  // 8 bytes; 1107

    // Cache accessors: the holder's own result, or its missing-holder code (1100 registers, 1101
    // variables and coordinates, 1102 macro variables, 1103 parameters, 1104 controller objects,
    // 1105 programs, 1107 tools). The controller-information reads answer 1002 while it is missing.
    int32_t RegGetValue(int32_t type, int32_t index, int32_t* out);
    int32_t RegGetMultiValues(int32_t type, int32_t index, int32_t num, void* dst);
    int32_t MagGetBase(int32_t magNo, int32_t index, int32_t* out);
    int32_t VarGetValue(int32_t type, int32_t no, int32_t index, int32_t* out);
    int32_t VarGetMultiValues(int32_t type, int32_t index, int32_t num, void* dst);
    int32_t CrdsGetValue(int32_t type, int32_t ax, int32_t ch, int32_t crds, int32_t* out);
    int32_t CrdsSetValue(int32_t type, int32_t ax, int32_t ch, int32_t crds, int32_t value);
    int32_t CrdsGetDoubleValue(int32_t ax, int32_t ch, int32_t crds, double* out);
    int32_t CrdsSetDoubleValue(int32_t ax, int32_t ch, int32_t crds, double value);
    int32_t MacroVarGetValue(int32_t no, void* dst);
    int32_t MacroVarGetMultiValues(int32_t first, int32_t num, void* dst);
    int32_t ParamanGetParaProp(int32_t parmId, int8_t propType, SDataProperty* out);
    int32_t ParamanGetProps(int32_t parmId, int8_t propType, _SParmProperty* out);
    int32_t ProgGetProgById(int32_t id, std::string& name);
    int32_t ProgGetProgMap(ProgList::ProgMap& out);
    int32_t ToolGetToolPara(int32_t toolNo, int32_t index, void* out);
    // Output sizes: NCObjList's constants.
    int32_t AxisGetValue(int32_t type, int32_t axis, void* out);
    int32_t AxisGetMultiValues(int32_t axis, void* out);
    int32_t ChanGetValue(int32_t type, int32_t channel, int32_t index, void* out);
    int32_t ChannelGetMultiValues(int32_t channel, void* out);
    int32_t FprogGetFullName(int32_t channel, void* out);
    int32_t SystemGetValue(int32_t type, void* out);
    int32_t GetAxisMask(int32_t& mask) const { return m_ncHolder.GetAxisMask(mask); }
    int32_t GetDevMask(int32_t& mask) const { return m_ncHolder.GetDevMask(mask); }
    int32_t GetSysCtrlConfig(int32_t type, std::string& text) const { return m_ncHolder.GetSysCtrlConfig(type, text); }
    int32_t GetToolNum(int32_t& start, int32_t& num) const { return m_ncHolder.GetToolNum(start, num); }

    // Subscriptions: nothing happens, and the reads answer SUBSCRIBE_NO_MAP (GetPublishing) or 1104
    // (verification), while the subscription map does not exist.
    template <class T>
    void Add(const T* node) {
        if (OtherDataList* map = m_otherData.load(std::memory_order_acquire))
            map->Add(node);
    }
    void Cancel(const SubscribeNode* node);
    int32_t GetPublishing(SubscribeNode* node) const;
    int32_t GetVerifyData(orv_verify* out);
    int32_t ClearVerifyData();

    // One polling round, as the polling thread runs it before each sleep: every request of the
    // holders that exist.
    void RequestRound();

private:
    void RequestThread();
    // Creates one holder unless it exists; a holder that fails for lack of memory stays missing.
    template <class T, class... Args>
    void Create(std::atomic<T*>& slot, Args&&... args);

    const MachineAddress m_address;
    const uint32_t m_intervalMs;

    NCHolder m_ncHolder;
    std::atomic<ToolList*> m_toolList{nullptr};
    std::atomic<RegList*> m_regList{nullptr};
    std::atomic<ParamList*> m_paramList{nullptr};
    std::atomic<VarList*> m_varList{nullptr};
    std::atomic<MacroList*> m_macroList{nullptr};
    std::atomic<NCObjList*> m_ncObjList{nullptr};
    std::atomic<OtherDataList*> m_otherData{nullptr};
    std::atomic<ProgList*> m_progList{nullptr};

    // m_running is cleared under m_runLock, so the polling sleep wakes at once; the polling
    // thread's requests read it without the lock.
    boost::mutex m_runLock;
    boost::condition_variable m_runCond;
    std::atomic<bool> m_running{true};
    std::unique_ptr<boost::thread> m_thread;
};
