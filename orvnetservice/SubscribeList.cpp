/*
 * Runs one machine's polling list. The constructor starts a thread that runs RequestThread, and
 * RequestThread repeats RequestRound and then a sleep until Stop. Publish sends each received
 * frame to a holder chosen by the command in the frame's header. A controller-information answer
 * also calls CreateObjects, which fills each empty holder slot one time. The accessors pass each
 * call to a holder through WithHolder or Get, or they return the holder's missing code. Holder
 * pointers are stored with release ordering in Create and loaded with acquire ordering here. The
 * destructor joins the thread before it deletes any holder.
 */
#include "orvnetservice/SubscribeList.h"

#include "orvnetservice/MacroList.h"
#include "orvnetservice/NetMsg.h"
#include "orvnetservice/NetServiceConfig.h"
#include "orvnetservice/RegList.h"
#include "orvnetservice/ToolList.h"
#include "orvnetservice/VarList.h"
#include "platform/Wire.h"

#include <boost/chrono.hpp>
#include <boost/thread/lock_guard.hpp>

#include <new>
#include <stdexcept>

namespace {

// The holder's own result, or missing when it does not exist yet.
template <class T, class F>
int32_t WithHolder(const std::atomic<T*>& slot, int32_t missing, F&& f) {
    // The acquire load pairs with the release store in Create, so a non-null pointer always points
    // to a fully built holder. f then runs without a lock of the list, because each holder guards
    // its own data.
    T* holder = slot.load(std::memory_order_acquire);
    return holder != nullptr ? f(*holder) : missing;
}

template <class T>
T* Get(const std::atomic<T*>& slot) {
    // Returns null while the holder does not exist. Every caller must check for null or pass the
    // pointer to a static that handles null.
    return slot.load(std::memory_order_acquire);
}

}  // namespace

// m_ncHolder is built from the member m_address, not from the parameter that was moved from. This
// works only because m_address is declared before m_ncHolder.
SubscribeList::SubscribeList(MachineAddress address, uint32_t intervalMs)
    : m_address(std::move(address)), m_intervalMs(intervalMs), m_ncHolder(m_address) {
    // The thread starts last, when every member it reads (holders, m_running, the lock and the
    // condition) is already built.
    m_thread = std::make_unique<boost::thread>(&SubscribeList::RequestThread, this);
}

SubscribeList::~SubscribeList() {
    // The join must come before the deletes, because RequestRound on the polling thread
    // dereferences the holders.
    Stop();
    delete m_toolList.exchange(nullptr);
    delete m_regList.exchange(nullptr);
    delete m_varList.exchange(nullptr);
    delete m_macroList.exchange(nullptr);
    delete m_paramList.exchange(nullptr);
    delete m_ncObjList.exchange(nullptr);
    delete m_otherData.exchange(nullptr);
    delete m_progList.exchange(nullptr);
}

void SubscribeList::RequestStop() {
    {
        // m_running is cleared under the lock that the sleeping thread waits on. This way the
        // change cannot fall between its predicate check and its sleep, which would make it sleep
        // a full interval.
        boost::lock_guard<boost::mutex> lock(m_runLock);
        m_running = false;
    }
    m_runCond.notify_all();
}

void SubscribeList::Stop() {
    RequestStop();
    // After the first join the thread is no longer joinable, so a second Stop, such as the one in
    // the destructor, only repeats RequestStop.
    if (m_thread && m_thread->joinable())
        m_thread->join();
}

void SubscribeList::RequestThread() {
    // Read once, so a later change to the configured interval takes effect only in a new list. For
    // example, with intervalMs 0 and a configured 500, the thread sleeps 500 ms after each round.
    const uint32_t interval = m_intervalMs != 0 ? m_intervalMs : GlobalConfig::GetInstance().Interval();
    const PollingThreadScope polling(m_running);
    boost::unique_lock<boost::mutex> lock(m_runLock);
    while (m_running) {
        // The lock is released during the round, so RequestStop does not wait for a whole round to
        // finish.
        lock.unlock();
        RequestRound();
        lock.lock();
        // The interval is not shortened by the time the round took; only Stop() cuts it short.
        m_runCond.wait_for(lock, boost::chrono::milliseconds(interval), [this] { return !m_running.load(); });
    }
}

void SubscribeList::RequestRound() {
    // The controller information is requested in every round, before any holder exists. Its first
    // answer reaches Publish and creates the holders, so the later rounds also request their data.
    m_ncHolder.ReqNCInfo(m_address);
    if (ToolList* tools = Get(m_toolList))
        tools->Request();
    if (ParamList* params = Get(m_paramList))
        params->Request();
    if (NCObjList* objects = Get(m_ncObjList))
        objects->Request();
    if (RegList* regs = Get(m_regList))
        regs->Request();
    if (VarList* vars = Get(m_varList))
        vars->Request();
    if (MacroList* macros = Get(m_macroList))
        macros->Request();
    if (ProgList* progs = Get(m_progList))
        progs->Request();
    if (OtherDataList* map = Get(m_otherData))
        map->RequestNodes();
}

void SubscribeList::Publish(const char* frame, uint16_t len) {
    SNetMsgHead head;
    // A frame whose header cannot be read is dropped and reaches no holder.
    if (!SNetMsgHead::Read(frame, len, &head))
        return;
    switch (head.cmd) {
    case NET_CMD_REG_BLOCK:
        if (RegList* regs = Get(m_regList))
            regs->Publish(frame, len);
        break;
    case NET_CMD_VAR_BLOCK:
        if (VarList* vars = Get(m_varList))
            vars->Publish(frame, len);
        break;
    case NET_CMD_PARAMS:
        if (ParamList* params = Get(m_paramList))
            params->Publish(frame, len);
        break;
    // These six codes all go to the controller-object cache.
    case NET_CMD_SYS_VALUE:
    case NET_CMD_CHAN_VALUE:
    case NET_CMD_AXIS_CONST:
    case NET_CMD_AXIS:
    case NET_CMD_CHANNEL:
    case NET_CMD_SYS_DATA:
        if (NCObjList* objects = Get(m_ncObjList))
            objects->Publish(frame, len);
        break;
    case NET_CMD_TOOLS:
        if (ToolList* tools = Get(m_toolList))
            tools->Publish(frame, len);
        break;
    case NET_CMD_NC_INFO:
        // Each controller-information answer calls CreateObjects. Holders that already exist are
        // skipped, so only the first answer creates them. A holder left missing after a failed
        // allocation is tried again on the next answer.
        m_ncHolder.Publish(frame, len);
        CreateObjects();
        break;
    case NET_CMD_PROG_LIST:
        if (ProgList* progs = Get(m_progList))
            progs->Publish(frame, len);
        break;
    case NET_CMD_MACRO_BLOCK:
        if (MacroList* macros = Get(m_macroList))
            macros->Publish(frame, len);
        break;
    default:
        // Any code not listed above, including codes of holders that are not built yet, goes to
        // the subscription map.
        if (OtherDataList* map = Get(m_otherData))
            map->Publish(frame, len);
        break;
    }
}

template <class T, class... Args>
void SubscribeList::Create(std::atomic<T*>& slot, Args&&... args) {
    // The check and the store are two separate steps, so two holders cannot be created for one
    // slot only while creation stays on one thread, as on the receive thread.
    if (slot.load(std::memory_order_acquire) != nullptr)
        return;
    try {
        // The release store publishes the holder only after its constructor has finished. Readers
        // that use acquire loads never see a holder that is only partly built.
        slot.store(new T(std::forward<Args>(args)...), std::memory_order_release);
    } catch (const std::bad_alloc&) {
        // Stays missing; the machine then never counts as connected.
    }
}

int32_t SubscribeList::CreateObjects() {
    std::shared_ptr<const NCInfo> info;
    try {
        // A runtime_error here means that no controller information is stored yet. In that case no
        // holder is created and ORV_ERR_NO_DATA is returned.
        info = m_ncHolder.GetNCInfo();
    } catch (const std::runtime_error&) {
        return ORV_ERR_NO_DATA;
    }
    Create(m_regList, m_address);
    Create(m_macroList, m_address);
    // The shared pointer keeps the information alive while the three constructors that take it
    // run.
    Create(m_paramList, m_address, *info);
    Create(m_toolList, m_address, *info);
    Create(m_ncObjList, m_address, *info);
    Create(m_varList, m_address);
    Create(m_progList, m_address);
    Create(m_otherData, m_address);
    return ORV_OK;
}

bool SubscribeList::IsReady() const {
    // The program table is not part of the check, so a machine can count as ready without one.
    return Get(m_toolList) && Get(m_regList) && Get(m_paramList) && Get(m_varList) && Get(m_macroList) &&
           Get(m_ncObjList) && Get(m_otherData);
}

void SubscribeList::SetConnect(bool linkUp) {
    if (OtherDataList* map = Get(m_otherData))
        map->SetConnect(linkUp);
}

bool SubscribeList::IsProgTableModified() const {
    const ProgList* progs = GetProgList();
    // Answers false while there is no program table.
    return progs != nullptr && progs->IsTableModified();
}

void SubscribeList::SetProgTableModified(bool modified) {
    if (ProgList* progs = GetProgList())
        progs->SetTableModified(modified);
}

void SubscribeList::RefreshProgList() {
    if (ProgList* progs = GetProgList())
        progs->Refresh();
}

void SubscribeList::ReqAllTools() {
    if (ToolList* tools = Get(m_toolList))
        tools->ReqAllTools();
}

void SubscribeList::ReqTool(int32_t toolNo) {
    if (ToolList* tools = Get(m_toolList))
        tools->ReqTool(toolNo);
}

void SubscribeList::ParamanSetParaProp(int32_t parmId, const void* value) {
    if (ParamList* params = Get(m_paramList))
        params->SetParaProp(parmId, value);
}

int32_t SubscribeList::ToolSetToolPara(int32_t toolNo, int32_t index, const void* value) {
    return WithHolder(m_toolList, ORV_ERR_NO_TOOLLIST, [&](ToolList& t) { return t.SetToolPara(toolNo, index, value); });
}

int32_t SubscribeList::RegGetValue(int32_t type, int32_t index, int32_t* out) {
    return WithHolder(m_regList, ORV_ERR_NO_REGLIST, [&](RegList& r) { return r.GetValue(type, index, out); });
}

int32_t SubscribeList::RegGetMultiValues(int32_t type, int32_t index, int32_t num, void* dst) {
    return WithHolder(m_regList, ORV_ERR_NO_REGLIST,
                      [&](RegList& r) { return r.GetMultiValues(type, index, num, dst); });
}

int32_t SubscribeList::MagGetBase(int32_t magNo, int32_t index, int32_t* out) {
    // The pointer may be null. What happens then is decided by RegList::MagGetBase, not here.
    return RegList::MagGetBase(Get(m_regList), magNo, index, out);
}

int32_t SubscribeList::VarGetValue(int32_t type, int32_t no, int32_t index, int32_t* out) {
    return WithHolder(m_varList, ORV_ERR_NO_VARLIST, [&](VarList& v) { return v.GetValue(type, no, index, out); });
}

int32_t SubscribeList::VarGetMultiValues(int32_t type, int32_t index, int32_t num, void* dst) {
    return WithHolder(m_varList, ORV_ERR_NO_VARLIST,
                      [&](VarList& v) { return v.GetMultiValues(type, index, num, dst); });
}

int32_t SubscribeList::CrdsGetValue(int32_t type, int32_t ax, int32_t ch, int32_t crds, int32_t* out) {
    // As with MagGetBase, the static decides what a null variable cache gives.
    return VarList::CrdsGetValue(Get(m_varList), type, ax, ch, crds, out);
}

int32_t SubscribeList::CrdsSetValue(int32_t type, int32_t ax, int32_t ch, int32_t crds, int32_t value) {
    return VarList::CrdsSetValue(Get(m_varList), type, ax, ch, crds, value);
}

int32_t SubscribeList::CrdsGetDoubleValue(int32_t ax, int32_t ch, int32_t crds, double* out) {
    return VarList::CrdsGetDoubleValue(Get(m_varList), ax, ch, crds, out);
}

int32_t SubscribeList::CrdsSetDoubleValue(int32_t ax, int32_t ch, int32_t crds, double value) {
    return VarList::CrdsSetDoubleValue(Get(m_varList), ax, ch, crds, value);
}

int32_t SubscribeList::MacroVarGetValue(int32_t no, void* dst) {
    return WithHolder(m_macroList, ORV_ERR_NO_MACROLIST, [&](MacroList& m) { return m.GetValue(no, dst); });
}

int32_t SubscribeList::MacroVarGetMultiValues(int32_t first, int32_t num, void* dst) {
    return WithHolder(m_macroList, ORV_ERR_NO_MACROLIST,
                      [&](MacroList& m) { return m.GetMultiValues(first, num, dst); });
}

int32_t SubscribeList::ParamanGetParaProp(int32_t parmId, int8_t propType, SDataProperty* out) {
    return WithHolder(m_paramList, ORV_ERR_NO_PARAMLIST,
                      [&](ParamList& p) { return p.GetParaProp(parmId, propType, out); });
}

int32_t SubscribeList::ParamanGetProps(int32_t parmId, int8_t propType, _SParmProperty* out) {
    return WithHolder(m_paramList, ORV_ERR_NO_PARAMLIST,
                      [&](ParamList& p) { return p.GetProps(parmId, propType, out); });
}

int32_t SubscribeList::ProgGetProgById(int32_t id, std::string& name) {
    return WithHolder(m_progList, ORV_ERR_NO_PROGLIST, [&](ProgList& p) { return p.GetProgById(id, name); });
}

int32_t SubscribeList::ProgGetProgMap(ProgList::ProgMap& out) {
    return WithHolder(m_progList, ORV_ERR_NO_PROGLIST, [&](ProgList& p) { return p.GetProgMap(out); });
}

int32_t SubscribeList::ToolGetToolPara(int32_t toolNo, int32_t index, void* out) {
    return WithHolder(m_toolList, ORV_ERR_NO_TOOLLIST, [&](ToolList& t) { return t.GetToolPara(toolNo, index, out); });
}

int32_t SubscribeList::AxisGetValue(int32_t type, int32_t axis, void* out) {
    return WithHolder(m_ncObjList, ORV_ERR_NO_NCOBJLIST, [&](NCObjList& o) { return o.AxisGetValue(type, axis, out); });
}

int32_t SubscribeList::AxisGetMultiValues(int32_t axis, void* out) {
    return WithHolder(m_ncObjList, ORV_ERR_NO_NCOBJLIST, [&](NCObjList& o) { return o.AxisGetMultiValues(axis, out); });
}

int32_t SubscribeList::ChanGetValue(int32_t type, int32_t channel, int32_t index, void* out) {
    return WithHolder(m_ncObjList, ORV_ERR_NO_NCOBJLIST,
                      [&](NCObjList& o) { return o.ChanGetValue(type, channel, index, out); });
}

int32_t SubscribeList::ChannelGetMultiValues(int32_t channel, void* out) {
    return WithHolder(m_ncObjList, ORV_ERR_NO_NCOBJLIST,
                      [&](NCObjList& o) { return o.ChannelGetMultiValues(channel, out); });
}

int32_t SubscribeList::FprogGetFullName(int32_t channel, void* out) {
    return WithHolder(m_ncObjList, ORV_ERR_NO_NCOBJLIST, [&](NCObjList& o) { return o.FprogGetFullName(channel, out); });
}

int32_t SubscribeList::SystemGetValue(int32_t type, void* out) {
    // Passes the controller-information holder together with a controller-object pointer that may
    // be null. The static chooses which of them answers.
    return ::SystemGetValue(m_ncHolder, Get(m_ncObjList), type, out);
}

void SubscribeList::Cancel(const SubscribeNode* node) {
    if (OtherDataList* map = Get(m_otherData))
        map->Cancel(node);
}

int32_t SubscribeList::GetPublishing(SubscribeNode* node) const {
    // Answers SUBSCRIBE_NO_MAP (-1) while the map is missing.
    return WithHolder(m_otherData, SUBSCRIBE_NO_MAP, [&](OtherDataList& m) { return m.GetPublishing(node); });
}

int32_t SubscribeList::GetVerifyData(orv_verify* out) {
    // Without the subscription map, the verification reads answer the controller-object code
    // ORV_ERR_NO_NCOBJLIST.
    return WithHolder(m_otherData, ORV_ERR_NO_NCOBJLIST, [&](OtherDataList& m) { return m.GetVerifyData(out); });
}

int32_t SubscribeList::ClearVerifyData() {
    return WithHolder(m_otherData, ORV_ERR_NO_NCOBJLIST, [&](OtherDataList& m) { return m.ClearVerifyData(); });
}
