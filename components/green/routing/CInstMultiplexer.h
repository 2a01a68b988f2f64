// The multiplexer: one value input routed to one of a growing set of outputs by an
// index, for every kind of traffic (values, triggers, views, MIDI, mouse, buses and
// streams). Streams cost no code: the selected output reports the source's data
// place, the others a zero variable of their own, and a new selection makes the
// consumers rebind. One unlinked spare output is kept at the end.
#pragma once
#include <vector>

#include "asm/CVar.h"
#include "engine/CInst.h"

class CInstMultiplexer : public CInst {
 public:
  static constexpr const char* kClassName = "CInstMultiplexer";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstMultiplexer(int typeId, CInstCustom* parent, const float* position);
  ~CInstMultiplexer() override;

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Initialise() override;
  CRectF GetRect(float zoom) override;
  void InputLinkChanged(int in) override;
  void OutputLinkChanged(int out) override;
  void DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;

  // Every pull a consumer makes through an output.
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
  void L2R_ViewAreaChanged(int stamp, int in) override;
  void L2R_ReLink(int stamp, int in) override;
  void T_Event(CTimedEventBase* event, int in) override;
  void L2R_Request(int stamp, int kind, CRequestList& list, int in) override;
  void L2R_BusRequest(const CString& name, int stamp, int kind, CRequestList& list, int in) override;
  bool L2R_StreamIsActive(int value, int in) override;

  void UpdateSelection(int stamp);
  int GetSelected() const { return m_selected; }
  int GetAdoptedType() const { return m_adoptedType; }
  size_t GetParkedCount() const { return m_parked.size(); }
  int GetZeroOffset() const { return m_zero.GetOffset(); }

 private:
  void GrowOutputs();
  void ParkSurplusOutputs();
  void ApplyType();
  void ReturnToTemplateWhenIdle();
  bool IsStream() const;
  bool OffsetsAllocated() const { return m_allocationPass >= 0; }
  // Input 1 when output `out` is the selected one (after reading the index with the
  // stamp), else null.
  CConnectorIn* Source(int stamp, int out);
  CConnectorOut* SelectedOutput() const { return GetOutput(m_selected); }

  int m_selected = 0;
  int m_adoptedType = 20;
  std::vector<CConnectorOut*> m_parked;  // back: the most recently parked
  CVarDouble m_zero{nullptr, "zero", 0.0, 0.0, 0.0, 0.0};
  bool m_activeAnswer = false;
  int m_activeArgument = -1;
  int m_allocationPass = -1;
  int m_initDataStamp = -1;
  int m_compilePass[4] = {-1, -1, -1, -1};
  int m_requestStamp = -1;
  int m_relinkStamp = -1;
};
