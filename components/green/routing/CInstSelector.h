// The selector: the mirror of the multiplexer. One of a growing set of value inputs
// reaches the single output, chosen by an index, for every kind of traffic. Streams
// cost no code: the output reports the selected source's data place and a new
// selection makes the consumers rebind. One unlinked spare input is kept at the end.
#pragma once
#include <vector>

#include "engine/CInst.h"

class CInstSelector : public CInst {
 public:
  static constexpr const char* kClassName = "CInstSelector";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstSelector(int typeId, CInstCustom* parent, const float* position);
  ~CInstSelector() override;

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Initialise() override;
  CRectF GetRect(float zoom) override;
  void InputLinkChanged(int in) override;
  void OutputLinkChanged(int out) override;
  void DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;

  // Every pull a consumer makes through the output.
#include "engine/data/pull_slots.def"
  void R2L_InitData(int stamp, CMonoSoundProcess* process, int out) override;
  void R2L_BusRequest(const CString& name, int stamp, int kind, CRequestList& list, int out) override;
  void R2L_SetInOutType(int stamp, int type, int out) override;

  // What arrives at the inputs.
  CMousePositionInfo* L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) override;
  void L2R_TriggerId(int stamp, int in) override;
  void L2R_BusTriggerId(const CString& name, int stamp, int in) override;
  void L2R_Midi(int stamp, const CMidiMessage& message, int in) override;
  void L2R_GetGuiItems(int stamp, CGuiItemList& items, int in) override;
  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) override;
  void L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update, DWORD flags,
                int in) override;
  void L2R_BusOffsetChange(int stamp, CInst* owner, const CString& name, int in) override;
  void L2R_OffsetChange(int pass, CInst* component, int in) override;
  void L2R_ReLink(int stamp, int in) override;
  void T_Event(CTimedEventBase* event, int in) override;
  void L2R_Request(int stamp, int kind, CRequestList& list, int in) override;
  void L2R_BusRequest(const CString& name, int stamp, int kind, CRequestList& list, int in) override;
  bool L2R_StreamIsActive(int value, int in) override;

  void UpdateSelection(int stamp);
  // 0-based among the value inputs: input GetSelected() + 1.
  int GetSelected() const { return m_selected; }
  int GetAdoptedType() const { return m_adoptedType; }
  size_t GetParkedCount() const { return m_parked.size(); }

 private:
  void GrowInputs();
  void ApplyType();
  void SetStreamType(int stamp, int type);
  void ReturnToTemplateWhenIdle();
  void FollowConsumers();
  bool IsStream() const;
  bool OffsetsAllocated() const { return m_allocationPass >= 0; }
  CConnectorIn* SelectedInput(int stamp);
  // After reading the index with the stamp: whether input k is the selected one.
  bool FromSelected(int stamp, int k);

  int m_selected = 0;
  int m_adoptedType = 20;
  std::vector<CConnectorIn*> m_parked;  // back: the most recently parked
  bool m_activeAnswer = false;
  bool m_retypeOnInitialise = false;
  int m_activeArgument = -1;
  int m_allocationPass = -1;
  int m_initSoundStamp = -1;
  int m_initDataStamp = -1;
  int m_compilePass[4] = {-1, -1, -1, -1};
  int m_requestStamp = -1;
  int m_relinkStamp = -1;
  int m_offsetChangeStamp = -1;
};
