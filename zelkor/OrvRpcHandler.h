/*
 * Declares the handler that implements OrvRpc::OrvRpcServiceIf, with one override per service
 * method. Methods taking _return fill a reply struct by reference, and the rest reply with a plain
 * value or nothing. A gated method has an effect only while ORV_ClientCheckWriteToken accepts the
 * clientName of that same call. Reads need no token, except VerifyGetData. Several calls that
 * change the machine are not gated at all: the sampling setters, the messages and every subscribe
 * call.
 */
#pragma once
// The service's handler: every method of OrvRpcService as one call of its service function.
// Each operation converts the call's arguments to what the machine layer takes (the machine number
// as the same 16 bits, so -1 names no machine), asks the write permission before every write or
// command, calls exactly one service function and hands back its code and outputs unchanged: the
// handler decides no result code of its own. Oneway methods drop their code.
//
// One handler serves one connection, one call at a time. It holds no state, so handlers of
// different connections run at the same time without a lock; all lasting state, and every lock,
// is the machine layer's.
#include "rpc/OrvRpcService.h"

#include <cstdint>
#include <string>

class OrvRpcHandler : public OrvRpc::OrvRpcServiceIf {
public:
    OrvRpcHandler() = default;
    ~OrvRpcHandler() override = default;
    // Copying is deleted, so a handler exists only through its defaulted constructor and is used
    // by pointer or reference.
    OrvRpcHandler(const OrvRpcHandler&) = delete;
    OrvRpcHandler& operator=(const OrvRpcHandler&) = delete;

    void ping() override;
    // Returns ORV_Connect's code after the port is cut to its low 16 bits.
    int16_t Connect(const std::string& ip, int32_t port, const std::string& clientName) override;
    int16_t IsConnect(const std::string& ip, int32_t port) override;
    // Checks by machine number, where IsConnect checks by address.
    int16_t IsMachineConnect(int16_t machineNo) override;
    // Returns the service's answer for clientName. Each gated method asks the token check with the
    // clientName passed to that method, not with a name stored here.
    bool ClientRequestWriteToken(const std::string& clientName) override;
    void ClientReleaseWriteToken(const std::string& clientName) override;
    // The reply carries key "" and result 0 when the service function does not set them.
    void GetWriteResult(OrvRpc::StWriteResult& _return, int16_t machineNo) override;
    void RegGetValue(OrvRpc::StRegGetVal& _return, int32_t type, int32_t index, int16_t machineNo) override;
    // data holds num values at the register type's width, or stays unset when num lies outside
    // 1..RegList::Count(type).
    void RegGetMultiValues(OrvRpc::StRegGetMulVal& _return, int32_t type, int32_t index, int32_t num,
                           int16_t machineNo) override;
    void RegSetValue(int32_t type, int32_t index, int32_t value, int16_t machineNo,
                     const std::string& clientName) override;
    void RegGetNum(OrvRpc::StRegGetNum& _return, int32_t type, int16_t machineNo) override;
    void RegGetFGBase(OrvRpc::StRegGetFGBase& _return, int32_t baseType, int16_t machineNo) override;
    void RegSetBit(int32_t type, int32_t index, int32_t bit, int16_t machineNo, const std::string& clientName) override;
    void RegClrBit(int32_t type, int32_t index, int32_t bit, int16_t machineNo, const std::string& clientName) override;
    void VarGetValue(OrvRpc::StVarGetVal& _return, int32_t type, int32_t no, int32_t index,
                     int16_t machineNo) override;
    void VarSetValue(int32_t type, int32_t no, int32_t index, const std::string& value, int16_t machineNo,
                     const std::string& clientName) override;
    // The only multi-value read that does nothing at all for a num of 0 or less.
    void VarGetMultiValues(OrvRpc::StVarGetMulVal& _return, int32_t type, int32_t index, int32_t num,
                           int16_t machineNo) override;
    void VarSetBit(int32_t type, int32_t no, int32_t index, int16_t bit, int16_t machineNo,
                   const std::string& clientName) override;
    void VarClrBit(int32_t type, int32_t no, int32_t index, int16_t bit, int16_t machineNo,
                   const std::string& clientName) override;
    void MacroVarGetValue(OrvRpc::StMacVarGetVal& _return, int32_t no, int16_t machineNo) override;
    // data is num times ORV_MACRO_VALUE_LEN bytes for num from 0 to 5000, and empty otherwise.
    void MacroVarGetMultiValues(OrvRpc::StMacVarGetMulVals& _return, int32_t startNo, int32_t num,
                                int16_t machineNo) override;
    void MacroVarSetValue(int32_t no, const std::string& value, int16_t machineNo,
                          const std::string& clientName) override;
    void ParamanGetParaProp(OrvRpc::StParaGetParaProp& _return, int32_t parmId, int8_t propType,
                            int16_t machineNo) override;
    void ParamanSetParaProp(int32_t parmId, int8_t propType, const std::string& propValue, int16_t machineNo,
                            const std::string& clientName) override;
    // Turns the record's four value slots into text by storeType; for an unknown storeType they
    // stay unset.
    void ParamanGetProps(OrvRpc::StParaGetProps& _return, int32_t parmId, int8_t propType,
                         int16_t machineNo) override;
    void ParamanSave(int16_t machineNo, const std::string& clientName) override;
    void ParamanLoad(const std::string& name, int16_t machineNo, const std::string& clientName) override;
    void ParamanSaveStrFile(int16_t machineNo, const std::string& clientName) override;
    void SystemGetValue(OrvRpc::StSysGetVal& _return, int32_t type, int16_t machineNo) override;
    void ChannelGetValue(OrvRpc::StChanGetVal& _return, int32_t type, int32_t ch, int32_t index,
                         int16_t machineNo) override;
    void ChannelGetMultiValues(OrvRpc::StChannelGetVals& _return, int32_t ch, int16_t machineNo) override;
    void AxisGetValue(OrvRpc::StAxisGetVal& _return, int32_t type, int32_t ax, int16_t machineNo) override;
    void AxisGetMultiValues(OrvRpc::StAxisGetVals& _return, int32_t ax, int16_t machineNo) override;
    void CrdsSave(int16_t machineNo, const std::string& clientName) override;
    void CrdsGetValue(OrvRpc::StCrdsGetVal& _return, int32_t type, int32_t ax, int32_t ch, int32_t crds,
                      int16_t machineNo) override;
    void CrdsSetValue(int32_t type, int32_t ax, const std::string& value, int32_t ch, int32_t crds,
                      int16_t machineNo, const std::string& clientName) override;
    int32_t CrdsGetMaxNum(int32_t type, int16_t machineNo) override;
    void ToolSave(int16_t machineNo, const std::string& clientName) override;
    int32_t ToolGetMaxToolNum(int16_t machineNo) override;
    void ToolGetToolPara(OrvRpc::StToolGetToolPara& _return, int32_t toolNo, int32_t index,
                         int16_t machineNo) override;
    void ToolSetToolPara(int32_t toolNo, int32_t index, const std::string& value, int16_t machineNo,
                         const std::string& clientName) override;
    void ToolMagSave(int16_t machineNo, const std::string& clientName) override;
    int32_t ToolGetMagHeadBase(int16_t machineNo) override;
    int32_t ToolGetMaxMagNum(int16_t machineNo) override;
    int32_t ToolGetPotDataBase(int16_t machineNo) override;
    // These subscribe methods and the later ones pass cancel on unchanged and need no token.
    void ToolGetPotDataBase_Subscribe(int16_t machineNo, bool cancel) override;
    void ToolGetMagBase(OrvRpc::StToolGetMagBase& _return, int32_t magNo, int32_t index, int16_t machineNo) override;
    void ToolSetMagBase(int32_t magNo, int32_t index, int32_t value, int16_t machineNo,
                        const std::string& clientName) override;
    void ToolMagGetToolNo(OrvRpc::StToolMagGetToolNo& _return, int32_t magNo, int32_t potNo,
                          int16_t machineNo) override;
    void ToolMagGetToolNo_Subscribe(int32_t magNo, int32_t potNo, int16_t machineNo, bool cancel) override;
    void ToolMagSetToolNo(int32_t magNo, int32_t potNo, int32_t toolNo, int16_t machineNo,
                          const std::string& clientName) override;
    void ToolGetPotAttri(OrvRpc::StToolGetPotAttri& _return, int32_t magNo, int32_t potNo,
                         int16_t machineNo) override;
    void ToolGetPotAttri_Subscribe(int32_t magNo, int32_t potNo, int16_t machineNo, bool cancel) override;
    void ToolSetPotAttri(int32_t magNo, int32_t potNo, int32_t potAttri, int16_t machineNo,
                         const std::string& clientName) override;
    void AlarmSubscribe(int16_t machineNo, bool cancel) override;
    void AlarmGetNum(OrvRpc::StAlarmGetNum& _return, int16_t machineNo) override;
    void AlarmGetData(OrvRpc::StAlarmGetData& _return, int32_t index, int16_t machineNo) override;
    // Both event calls pass clientName to the service function without a token check.
    void EventSubscribe(int16_t machineNo, const std::string& clientName, bool cancel) override;
    void EventGetSysEv(OrvRpc::StEventData& _return, int16_t machineNo, const std::string& clientName) override;
    void SamplGetChannel(OrvRpc::StSamplGetChan& _return, int32_t ch, int16_t machineNo,
                         const std::string& clientName) override;
    // SamplSetChannel, SamplRemoveConfig and SamplSetStat take clientName but call through without
    // the token check.
    void SamplSetChannel(int32_t ch, int32_t type, int32_t axisNo, int32_t offset, int32_t dataLen,
                         int16_t machineNo, const std::string& clientName) override;
    void SamplRemoveConfig(int32_t type, int32_t axis, int32_t offset, int32_t dataLen, int16_t machineNo,
                           const std::string& clientName) override;
    // data holds chNum times numPerCh int32 values, capped at ORV_SAMPL_DATA_MAX_VALUES, or none
    // on a failing code.
    void SamplGetData(OrvRpc::StSamplData& _return, int16_t machineNo, const std::string& clientName) override;
    void SamplSetStat(bool stat, int16_t machineNo, const std::string& clientName) override;
    // The three Mdi calls return the service function's code, or 0 when the token is refused.
    int32_t MdiOpen(int32_t ch, int16_t machineNo, const std::string& clientName) override;
    int32_t MdiSetContent(const std::string& content, int16_t machineNo, const std::string& clientName) override;
    int32_t MdiClose(int16_t machineNo, const std::string& clientName) override;
    void LadGetStatus(OrvRpc::StLadGetStatus& _return, int32_t cmd, int32_t index, int32_t num,
                      int16_t machineNo) override;
    void LadGetStatus_Subscribe(int32_t cmd, int32_t index, int32_t num, int16_t machineNo, bool cancel) override;
    // LadSetStatus and LadSetRegLock also return 0 when the token is refused.
    int32_t LadSetStatus(int32_t cmd, int32_t index, int16_t machineNo, const std::string& clientName) override;
    void LadGetRegLock(OrvRpc::StLadGetRegLock& _return, int32_t index, int16_t machineNo) override;
    // Returns the subscribe code, while the other _Subscribe methods return nothing.
    int32_t LadGetRegLock_Subscribe(int32_t index, int16_t machineNo, bool cancel) override;
    int32_t LadSetRegLock(int32_t index, const std::string& data, int16_t machineNo,
                          const std::string& clientName) override;
    // A pathName longer than 256 bytes is dropped before the token check, in SysUpdate as well.
    void SysBackup(int32_t flag, const std::string& pathName, int16_t machineNo,
                   const std::string& clientName) override;
    void SysUpdate(int32_t flag, const std::string& pathName, int16_t machineNo,
                   const std::string& clientName) override;
    // PutMessage and PutResetMessage take no clientName and are not gated.
    void PutMessage(const std::string& msg, int16_t machineNo) override;
    void PutResetMessage(int16_t machineNo) override;
    void RandomRow(int32_t ch, int32_t line, int32_t flag, const std::string& mst, bool bNthLine, int16_t machineNo,
                   const std::string& clientName) override;
    void FprogGetFullName(OrvRpc::StProgGetName& _return, int32_t ch, int16_t machineNo) override;
    // Gated on the token; ip, path and credentials go to the service function as given.
    void NetDiskMount(const std::string& ip, const std::string& progPath, const std::string& userName,
                      const std::string& password, int16_t machineNo, const std::string& clientName) override;
    void SysCtrlSelectProg(int32_t ch, const std::string& name, int16_t machineNo,
                           const std::string& clientName) override;
    void FprogLoadSubProg(int32_t ch, int32_t subProgNo, const std::string& name, int16_t machineNo,
                          const std::string& clientName) override;
    void SysCtrlResetProg(int32_t ch, int16_t machineNo, const std::string& clientName) override;
    void SysCtrlStopProg(int32_t ch, int16_t machineNo, const std::string& clientName) override;
    void GetAxisMask(OrvRpc::StGetAxisMask& _return, int16_t machineNo) override;
    void GetDevMask(OrvRpc::StGetDevMask& _return, int16_t machineNo) override;
    void SysCtrlGetConfig(OrvRpc::StSysCtrlGetConfig& _return, int32_t type, int16_t machineNo) override;
    void SysGetToolNum(OrvRpc::StSysToolNum& _return, int16_t machineNo) override;
    void VerifySetStatus(int32_t ch, int32_t stat, int16_t machineNo, const std::string& clientName) override;
    // Needs the write token although it only reads.
    void VerifyGetData(OrvRpc::StVerifyGetData& _return, int32_t ch, int16_t machineNo,
                       const std::string& clientName) override;
    // data is set only when ret is 0; DecoderMstGetData likewise sets m, s, t and row only on
    // success.
    void DecoderGetData(OrvRpc::StDecoderGetData& _return, int32_t ch, int16_t machineNo) override;
    void DecoderGetData_Subscribe(int32_t ch, int16_t machineNo, bool cancel) override;
    void DecoderMstGetData(OrvRpc::StDecoderMstGetData& _return, int32_t ch, int16_t machineNo) override;
    void DecoderMstGetData_Subscribe(int32_t ch, int16_t machineNo, bool cancel) override;
    void FprogGetProgPathByIdx_Subscribe(int32_t pindex, int16_t machineNo, bool cancel) override;
    void FprogGetProgPathByIdx(OrvRpc::StFrogGetProgPathByIdx& _return, int32_t pindex, int16_t machineNo) override;
    void MCodeSetGroup(int16_t index, int16_t group, int16_t machineNo, const std::string& clientName) override;
    void MCodeSetAttrib(int16_t index, int16_t type, int16_t machineNo, const std::string& clientName) override;
    // The service function writes data directly into the reply.
    void ProgGetProgById(OrvRpc::StProgGetProgById& _return, int32_t id, int16_t machineNo) override;
    void ProgGetProgMap(OrvRpc::StProgGetProgMap& _return, int16_t machineNo) override;
    // Returns at once without calling a service function.
    void FunctionEnd() override;
};
