// OrvRpcService: the service that client programs call on port 9090 (binary protocol,
// buffered transport). Field ids, types and the order of the methods are the wire contract
// shared with every client: never renumber, retype or reorder them.

namespace cpp OrvRpc

struct StRegGetVal {
  1: i32 ret
  2: i32 data
}

struct StRegGetMulVal {
  1: i32 ret
  2: binary data
}

struct StRegGetNum {
  1: i32 ret
  2: i32 num
}

struct StRegGetFGBase {
  1: i32 ret
  2: i32 baseIndex
}

struct StVarGetVal {
  1: i32 ret
  2: binary data
}

struct StVarGetMulVal {
  1: i32 ret
  2: binary data
}

struct StMacVarGetVal {
  1: i32 ret
  2: binary data
}

struct StMacVarGetMulVals {
  1: i32 ret
  2: binary data
}

struct StParaGetParaProp {
  1: i32 ret
  2: binary data
}

struct StParaGetProps {
  1: i32 ret
  2: i32 id
  3: i32 access
  4: i32 actType
  5: i32 storeType
  6: string name
  7: string defaltVal
  8: string minVal
  9: string maxVal
  10: string value
}

struct StSysGetVal {
  1: i32 ret
  2: binary data
}

struct StChanGetVal {
  1: i32 ret
  2: binary data
}

struct StChannelGetVals {
  1: i32 ret
  2: i32 exist
  3: binary data
}

struct StAxisGetVal {
  1: i32 ret
  2: binary data
}

struct StAxisGetVals {
  1: i32 ret
  2: binary data
}

struct StCrdsGetVal {
  1: i32 ret
  2: binary data
}

struct StToolGetToolPara {
  1: i32 ret
  2: binary data
}

struct StToolGetMagBase {
  1: i32 ret
  2: i32 data
}

struct StToolMagGetToolNo {
  1: i32 ret
  2: i32 data
}

struct StToolGetPotAttri {
  1: i32 ret
  2: i32 data
}

struct StAlarmGetNum {
  1: i32 ret
  2: i32 num
}

struct StAlarmGetData {
  1: i32 ret
  2: i32 alarmNo
  3: binary alarmText
}

struct StEventData {
  1: i32 ret
  2: binary eventData
}

struct StSamplGetChan {
  1: i32 ret
  2: i32 type
  3: i32 axisNo
  4: i32 offset
  5: i32 dataLen
}

struct StSamplData {
  1: i32 ret
  2: i32 chNum
  3: i32 numPerCh
  4: binary data
}

struct StLadGetStatus {
  1: i32 ret
  2: i32 status
}

struct StLadGetRegLock {
  1: i32 ret
  2: binary data
}

struct StWriteResult {
  1: string key
  2: i32 result
  3: i32 ret
}

struct StProgGetName {
  1: i32 ret
  2: binary name
}

struct StVerifyGetData {
  1: i32 ret
  2: binary data
}

struct StGetAxisMask {
  1: i32 ret
  2: i32 axisMask
}

struct StGetDevMask {
  1: i32 ret
  2: i32 devMask
}

struct StSysCtrlGetConfig {
  1: i32 ret
  2: string data
}

struct StDecoderGetData {
  1: i32 ret
  2: binary data
}

struct StDecoderMstGetData {
  1: i32 ret
  2: binary m
  3: binary s
  4: i16 t
  5: i32 row
  6: binary data
}

struct StSysToolNum {
  1: i32 toolStartNo
  2: i32 toolNum
  3: i32 ret
}

struct StFrogGetProgPathByIdx {
  1: binary data
  2: i32 ret
}

struct StProgGetProgById {
  1: string data
  2: i32 ret
}

struct StProgGetProgMap {
  1: map<i32,string> data
  2: i32 ret
}

service OrvRpcService {
  void ping()
  i16 Connect(1: string ip, 2: i32 port, 3: string clientName)
  i16 IsConnect(1: string ip, 2: i32 port)
  i16 IsMachineConnect(1: i16 machineNo)
  bool ClientRequestWriteToken(1: string clientName)
  void ClientReleaseWriteToken(1: string clientName)
  StWriteResult GetWriteResult(1: i16 machineNo)
  StRegGetVal RegGetValue(1: i32 type, 2: i32 index, 3: i16 machineNo)
  StRegGetMulVal RegGetMultiValues(1: i32 type, 2: i32 index, 3: i32 num, 4: i16 machineNo)
  oneway void RegSetValue(1: i32 type, 2: i32 index, 3: i32 value, 4: i16 machineNo, 5: string clientName)
  StRegGetNum RegGetNum(1: i32 type, 2: i16 machineNo)
  StRegGetFGBase RegGetFGBase(1: i32 baseType, 2: i16 machineNo)
  oneway void RegSetBit(1: i32 type, 2: i32 index, 3: i32 bit, 4: i16 machineNo, 5: string clientName)
  oneway void RegClrBit(1: i32 type, 2: i32 index, 3: i32 bit, 4: i16 machineNo, 5: string clientName)
  StVarGetVal VarGetValue(1: i32 type, 2: i32 no, 3: i32 index, 4: i16 machineNo)
  oneway void VarSetValue(1: i32 type, 2: i32 no, 3: i32 index, 4: binary value, 5: i16 machineNo, 6: string clientName)
  StVarGetMulVal VarGetMultiValues(1: i32 type, 2: i32 index, 3: i32 num, 4: i16 machineNo)
  oneway void VarSetBit(1: i32 type, 2: i32 no, 3: i32 index, 4: i16 bit, 5: i16 machineNo, 6: string clientName)
  oneway void VarClrBit(1: i32 type, 2: i32 no, 3: i32 index, 4: i16 bit, 5: i16 machineNo, 6: string clientName)
  StMacVarGetVal MacroVarGetValue(1: i32 no, 2: i16 machineNo)
  StMacVarGetMulVals MacroVarGetMultiValues(1: i32 startNo, 2: i32 num, 3: i16 machineNo)
  oneway void MacroVarSetValue(1: i32 no, 2: binary value, 3: i16 machineNo, 4: string clientName)
  StParaGetParaProp ParamanGetParaProp(1: i32 parmId, 2: i8 propType, 3: i16 machineNo)
  oneway void ParamanSetParaProp(1: i32 parmId, 2: i8 propType, 3: binary propValue, 4: i16 machineNo, 5: string clientName)
  StParaGetProps ParamanGetProps(1: i32 parmId, 2: i8 propType, 3: i16 machineNo)
  oneway void ParamanSave(1: i16 machineNo, 2: string clientName)
  oneway void ParamanLoad(1: string name, 2: i16 machineNo, 3: string clientName)
  oneway void ParamanSaveStrFile(1: i16 machineNo, 2: string clientName)
  StSysGetVal SystemGetValue(1: i32 type, 2: i16 machineNo)
  StChanGetVal ChannelGetValue(1: i32 type, 2: i32 ch, 3: i32 index, 4: i16 machineNo)
  StChannelGetVals ChannelGetMultiValues(1: i32 ch, 2: i16 machineNo)
  StAxisGetVal AxisGetValue(1: i32 type, 2: i32 ax, 3: i16 machineNo)
  StAxisGetVals AxisGetMultiValues(1: i32 ax, 2: i16 machineNo)
  oneway void CrdsSave(1: i16 machineNo, 2: string clientName)
  StCrdsGetVal CrdsGetValue(1: i32 type, 2: i32 ax, 3: i32 ch, 4: i32 crds, 5: i16 machineNo)
  oneway void CrdsSetValue(1: i32 type, 2: i32 ax, 3: binary value, 4: i32 ch, 5: i32 crds, 6: i16 machineNo, 7: string clientName)
  i32 CrdsGetMaxNum(1: i32 type, 2: i16 machineNo)
  oneway void ToolSave(1: i16 machineNo, 2: string clientName)
  i32 ToolGetMaxToolNum(1: i16 machineNo)
  StToolGetToolPara ToolGetToolPara(1: i32 toolNo, 2: i32 index, 3: i16 machineNo)
  oneway void ToolSetToolPara(1: i32 toolNo, 2: i32 index, 3: binary value, 4: i16 machineNo, 5: string clientName)
  oneway void ToolMagSave(1: i16 machineNo, 2: string clientName)
  i32 ToolGetMagHeadBase(1: i16 machineNo)
  i32 ToolGetMaxMagNum(1: i16 machineNo)
  i32 ToolGetPotDataBase(1: i16 machineNo)
  oneway void ToolGetPotDataBase_Subscribe(1: i16 machineNo, 2: bool cancel)
  StToolGetMagBase ToolGetMagBase(1: i32 magNo, 2: i32 index, 3: i16 machineNo)
  oneway void ToolSetMagBase(1: i32 magNo, 2: i32 index, 3: i32 value, 4: i16 machineNo, 5: string clientName)
  StToolMagGetToolNo ToolMagGetToolNo(1: i32 magNo, 2: i32 potNo, 3: i16 machineNo)
  oneway void ToolMagGetToolNo_Subscribe(1: i32 magNo, 2: i32 potNo, 3: i16 machineNo, 4: bool cancel)
  oneway void ToolMagSetToolNo(1: i32 magNo, 2: i32 potNo, 3: i32 toolNo, 4: i16 machineNo, 5: string clientName)
  StToolGetPotAttri ToolGetPotAttri(1: i32 magNo, 2: i32 potNo, 3: i16 machineNo)
  oneway void ToolGetPotAttri_Subscribe(1: i32 magNo, 2: i32 potNo, 3: i16 machineNo, 4: bool cancel)
  oneway void ToolSetPotAttri(1: i32 magNo, 2: i32 potNo, 3: i32 potAttri, 4: i16 machineNo, 5: string clientName)
  oneway void AlarmSubscribe(1: i16 machineNo, 2: bool cancel)
  StAlarmGetNum AlarmGetNum(1: i16 machineNo)
  StAlarmGetData AlarmGetData(1: i32 index, 2: i16 machineNo)
  oneway void EventSubscribe(1: i16 machineNo, 2: string clientName, 3: bool cancel)
  StEventData EventGetSysEv(1: i16 machineNo, 2: string clientName)
  StSamplGetChan SamplGetChannel(1: i32 ch, 2: i16 machineNo, 3: string clientName)
  oneway void SamplSetChannel(1: i32 ch, 2: i32 type, 3: i32 axisNo, 4: i32 offset, 5: i32 dataLen, 6: i16 machineNo, 7: string clientName)
  oneway void SamplRemoveConfig(1: i32 type, 2: i32 axis, 3: i32 offset, 4: i32 dataLen, 5: i16 machineNo, 6: string clientName)
  StSamplData SamplGetData(1: i16 machineNo, 2: string clientName)
  oneway void SamplSetStat(1: bool stat, 2: i16 machineNo, 3: string clientName)
  i32 MdiOpen(1: i32 ch, 2: i16 machineNo, 3: string clientName)
  i32 MdiSetContent(1: string content, 2: i16 machineNo, 3: string clientName)
  i32 MdiClose(1: i16 machineNo, 2: string clientName)
  StLadGetStatus LadGetStatus(1: i32 cmd, 2: i32 index, 3: i32 num, 4: i16 machineNo)
  oneway void LadGetStatus_Subscribe(1: i32 cmd, 2: i32 index, 3: i32 num, 4: i16 machineNo, 5: bool cancel)
  i32 LadSetStatus(1: i32 cmd, 2: i32 index, 3: i16 machineNo, 4: string clientName)
  StLadGetRegLock LadGetRegLock(1: i32 index, 2: i16 machineNo)
  i32 LadGetRegLock_Subscribe(1: i32 index, 2: i16 machineNo, 3: bool cancel)
  i32 LadSetRegLock(1: i32 index, 2: binary data, 3: i16 machineNo, 4: string clientName)
  oneway void SysBackup(1: i32 flag, 2: string pathName, 3: i16 machineNo, 4: string clientName)
  oneway void SysUpdate(1: i32 flag, 2: string pathName, 3: i16 machineNo, 4: string clientName)
  oneway void PutMessage(1: binary msg, 2: i16 machineNo)
  oneway void PutResetMessage(1: i16 machineNo)
  oneway void RandomRow(1: i32 ch, 2: i32 line, 3: i32 flag, 4: string mst, 5: bool bNthLine, 6: i16 machineNo, 7: string clientName)
  StProgGetName FprogGetFullName(1: i32 ch, 2: i16 machineNo)
  oneway void NetDiskMount(1: string ip, 2: string progPath, 3: string userName, 4: string password, 5: i16 machineNo, 6: string clientName)
  oneway void SysCtrlSelectProg(1: i32 ch, 2: string name, 3: i16 machineNo, 4: string clientName)
  oneway void FprogLoadSubProg(1: i32 ch, 2: i32 subProgNo, 3: string name, 4: i16 machineNo, 5: string clientName)
  oneway void SysCtrlResetProg(1: i32 ch, 2: i16 machineNo, 3: string clientName)
  oneway void SysCtrlStopProg(1: i32 ch, 2: i16 machineNo, 3: string clientName)
  StGetAxisMask GetAxisMask(1: i16 machineNo)
  StGetDevMask GetDevMask(1: i16 machineNo)
  StSysCtrlGetConfig SysCtrlGetConfig(1: i32 type, 2: i16 machineNo)
  StSysToolNum SysGetToolNum(1: i16 machineNo)
  oneway void VerifySetStatus(1: i32 ch, 2: i32 stat, 3: i16 machineNo, 4: string clientName)
  StVerifyGetData VerifyGetData(1: i32 ch, 2: i16 machineNo, 3: string clientName)
  StDecoderGetData DecoderGetData(1: i32 ch, 2: i16 machineNo)
  oneway void DecoderGetData_Subscribe(1: i32 ch, 2: i16 machineNo, 3: bool cancel)
  StDecoderMstGetData DecoderMstGetData(1: i32 ch, 2: i16 machineNo)
  oneway void DecoderMstGetData_Subscribe(1: i32 ch, 2: i16 machineNo, 3: bool cancel)
  oneway void FprogGetProgPathByIdx_Subscribe(1: i32 pindex, 2: i16 machineNo, 3: bool cancel)
  StFrogGetProgPathByIdx FprogGetProgPathByIdx(1: i32 pindex, 2: i16 machineNo)
  oneway void MCodeSetGroup(1: i16 index, 2: i16 group, 3: i16 machineNo, 4: string clientName)
  oneway void MCodeSetAttrib(1: i16 index, 2: i16 type, 3: i16 machineNo, 4: string clientName)
  StProgGetProgById ProgGetProgById(1: i32 id, 2: i16 machineNo)
  StProgGetProgMap ProgGetProgMap(1: i16 machineNo)
  oneway void FunctionEnd()
}
