// The stream-to-green bridge: each trigger takes a snapshot of a stream's current
// value and sends it on as a green value: a Float (mono), a Boolean (mono boolean)
// or a FloatArray (the four lanes of a Mono4 stream, or one value per playing voice
// of a poly stream). It is an end point of whichever sound holds its stream: of the
// main process for a mono stream, of the poly section that feeds it for a poly
// stream; it adds no code, its input keeps the value in the data block. It lives
// beside the poly sections because it reads their voice blocks.
#pragma once
#include <vector>

#include "engine/CInst.h"
#include "engine/root/CMonoSoundProcess.h"
#include "engine/root/EngineListeners.h"
#include "stream/poly/IPolyStreamEndPoint.h"

class CInstVoicesToPoly;

class CInstAllStreamToGreen : public CInst,
                              public IStreamEndPoint,
                              public IRemoveListener<CMonoSoundProcess>,
                              public IPolyStreamEndPoint {
 public:
  static constexpr const char* kClassName = "CInstAllStreamToGreen";
  // Room for one value per lane of the largest process list, so that a snapshot
  // never moves the buffer that a reader may be holding.
  static constexpr size_t kValueCapacity = 4096;

  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstAllStreamToGreen(int typeId, CInstCustom* parent, const float* position);
  ~CInstAllStreamToGreen() override;

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  void Initialise() override;
  void InputLinkChanged(int in) override;
  CConnectorIn* SetInputType(int in, int type) override;
  bool CanChangeInputType(int in) override { return in == 0; }
  std::vector<int> GetInputTypeChoices(int in) override;
  void L2R_TriggerId(int stamp, int in) override;
  bool R2L_GetBoolean(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  void L2R_Request(int stamp, int kind, CRequestList& list, int in) override;
  void L2R_ReLink(int stamp, int in) override;
  void L2R_OffsetChange(int pass, CInst* component, int in) override;
  bool L2R_StreamIsActive(int, int) override { return true; }

  // The main sound's face.
  void CompileEndPoint(int stamp, int stage, uint8_t* buffer, int& position) override;
  void AllocateEndPoint(int stamp, int& dataSize) override;
  void InitEndPointData(int stamp, uint8_t* dataBlock) override;
  void OnBlockEnd(int) override {}
  void OnRemove(CMonoSoundProcess* process) override;

  // The poly section's face.
  bool IsSelfCompiling() override { return false; }
  void AttachSection(CInstVoicesToPoly* section) override;
  void DetachSection(CInstVoicesToPoly* section) override;
  void AllocatePolyOffsets(int pass, int& offset) override;
  void InitPolySound(int stamp, CInitVariableList* list) override;
  void CompilePolyStage(int pass, int stage, unsigned char* buffer, int& offset) override;
  void RelinkPoly(int pass) override;

  void ResolveStreamType();
  void Snapshot(int stamp);
  int GetStreamType() const { return m_streamType; }
  int GetDataOffset() const { return m_dataOffset; }
  const std::vector<float>& GetValues() const { return m_values; }
  CMonoSoundProcess* GetMonoProcess() const { return m_monoProcess; }
  CInstVoicesToPoly* GetSection() const { return m_section; }

 private:
  // Leaves both sounds and has the engine lay the end point out afresh.
  void Rejoin();
  bool InMainSound() const;
  float ReadLane(const BYTE* block, int lane) const;

  int m_streamType = 20;
  int m_resolvedType = 20;  // the stream type of the last resolve
  int m_dataOffset = -1;
  std::vector<float> m_values;
  bool m_isDouble = false;
  bool m_isPoly = false;
  bool m_hasData = false;
  CMonoSoundProcess* m_monoProcess = nullptr;
  CInstVoicesToPoly* m_section = nullptr;
};
