// The poly section (type 704): takes the schematic's voice lists on its Voices input,
// gives every voice's frequency, pitch, velocity, gate and trigger as poly outputs
// that point at header fields of the voice blocks, builds the one code that all
// voices of the section share, and owns the voice processes that run it. Its end
// points call that code from inside the main process.
#pragma once
#include <memory>
#include <vector>

#include "asm/CExecutableBuffer.h"
#include "components/media/midi/CQmVoiceList.h"
#include "engine/CInst.h"
#include "engine/root/CInitVariableList.h"
#include "engine/root/EngineListeners.h"
#include "stream/poly/CPolyProcessList.h"
#include "stream/poly/IPolyStreamEndPoint.h"

class CInstVoicesToPoly : public CInst,
                          public IPolySectionCode,
                          public IPreCompileListener,
                          public ISynthListener,
                          public ISampleRateListener {
 public:
  static constexpr const char* kClassName = "CInstVoicesToPoly";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  CInstVoicesToPoly(int typeId, CInstCustom* parent, const float* position);
  ~CInstVoicesToPoly() override;

  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  int R2L_GetOffset(int key, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  void L2R_Request(int stamp, int kind, CRequestList& list, int in) override;

  // The engine's faces.
  void RefreshProcessList() override { StopVoices(); }
  void Recompile(int pass) override;
  void Rebuild(int pass) override;
  void ReleaseFinishedVoices() override;
  void SetValueInAllProcesses(int offset, float value) override;
  void OnPreCompile() override;
  void OnSynthEvent(int group, void* payload) override;
  // The running lanes' frequency ratios follow the new rate: a held note keeps its
  // pitch.
  void OnSampleRateChanged() override;

  void StopVoices();
  // The main buffer's address for the first caller of a pass, null for the others.
  // Its code runs every voice process of a sample in one call (see kCallVoices in
  // PolyEndPoints.cpp).
  const BYTE* HandOutCode(int pass);
  // The bytes the voice code holds besides the end points' code.
  static size_t GetFrameSize();
  CString GetInfoText();
  void AllocateVoices();
  // An end point that goes away while the section still lists it.
  void ForgetEndPoint(IPolyStreamEndPoint* endPoint);
  // A negative lane runs the init code on the whole block.
  void RunInitCode(BYTE* dataBlock, int lane);

  CPolyProcessList& GetProcessList() { return m_processes; }
  const std::vector<IPolyStreamEndPoint*>& GetEndPoints() const { return m_endPoints; }
  int GetDataSize() const { return m_dataSize; }
  const CExecutableBuffer& GetMainBuffer() const { return m_mainBuffer; }
  const CExecutableBuffer& GetInitBuffer() const { return m_initBuffer; }
  bool IsInitEmpty() const { return m_initEmpty; }

 private:
  void CollectEndPoints(int pass);
  void BuildCode(int pass);
  void PassInitList(int stamp, bool first);
  void Shutdown();
  bool IsSoundRunning() const;
  void TopUpPool();
  std::vector<CQmVoiceList*> GatherVoiceLists();

  CInitVariableList m_initList;
  std::vector<IPolyStreamEndPoint*> m_endPoints;  // ordered by address
  CPolyProcessList m_processes;
  int m_dataSize = 0;
  CExecutableBuffer m_initBuffer;
  bool m_initEmpty = true;
  CExecutableBuffer m_mainBuffer;
  bool m_mainBuilt = false;
  int m_compilePass = -1;
  int m_codeHandedOut = -1;
  CRequestList m_request;   // reused: no allocation while voices come and go
  std::vector<CQmVoice*> m_candidates;
  bool m_unplayed = false;  // a released voice without a lane was seen
};
