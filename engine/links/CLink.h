// A link joins one output of a component (its source) to one input of another
// (its target) inside one module. The module owns it; both pins hold it in their
// ordered lists. It forwards every pull and push from one end to the other with
// four pieces of logic of its own: a depth guard that cuts feedback loops and marks
// the module, once-per-stamp request filters, a switch that blocks triggers, and
// the view-chain mark that routes captured mouse events. It also stores its bend
// points and its record in the module's part of the schematic archive.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "engine/links/CLinkPointList.h"
#include "engine/EngineTypes.h"
#include "platform/archive.h"

class CLink {
 public:
  // A null module shows a message box; the link is still made.
  explicit CLink(CInstCustom* parent);
  // Frees the points and stamps only; touches no list (for a loaded link that
  // never reached its pins). Everything else goes through Destroy.
  ~CLink();
  CLink(const CLink&) = delete;
  CLink& operator=(const CLink&) = delete;

  // ---- wiring ----
  void SetSource(CConnectorOut* source);
  void SetTarget(CConnectorIn* target);
  void Detach(bool notify);
  void DetachFromTarget(bool notify);
  void DetachFromSource(bool notify);
  void NotifyDetached();
  void Attach(bool notify);
  void ReattachTarget(bool notify);
  void ReattachSource(bool notify);
  // Takes the link out of every list that still holds it and deletes it.
  void Destroy();
  bool TouchesSkippedComponent() const;

  // ---- queries ----
  CInstCustom* GetParent() const { return m_parent; }
  CConnectorOut* GetSource() const { return m_source; }
  CConnectorIn* GetTarget() const { return m_target; }
  int GetTargetIndex() const;
  int GetSourcePinNumber() const;
  int GetSourceType() const;
  CLinkPointList* GetPoints() const { return m_points.get(); }
  CLinkPointList& EnsurePoints();
  bool IsTriggerFrozen() const { return m_triggerFrozen.load(std::memory_order_relaxed); }
  bool IsPullFrozen() const { return m_pullFrozen.load(std::memory_order_relaxed); }
  int GetPullDepth() const { return m_pullDepth.load(std::memory_order_relaxed); }
  int GetTriggerDepth() const { return m_triggerDepth.load(std::memory_order_relaxed); }

  // ---- drawing in the schematic (CLinkDraw.cpp) ----
  struct DrawContext {
    GpGraphics* graphics = nullptr;
    int status = 0;                     // the last failed drawing call's status
    float zoom = 8;                     // pixels per grid unit
    const CRectF* clip = nullptr;       // pixels
    bool dragging = false;
    const CPointF* dragPoint = nullptr; // pixels
    float emphasis = 0;
  };
  void Draw(DrawContext& dc);
  // The source output's link colour for the emphasis; the theme's default without source.
  ARGB GetColorBlend(float emphasis) const;
  ARGB GetColorBlendAlt(float emphasis) const;

  // ---- archive ----
  void Load(CArchive& ar, int version);
  void Save(CArchive& ar);

  // ---- to the target input ----
  int L2R_BusGetInputType(const CString& name, int value);
  void L2R_BusOffsetChange(int stamp, CInst* owner, const CString& name);
  void L2R_BusReLink(const CString& name, int stamp);
  void L2R_BusTriggerId(const CString& name, int stamp);
  void L2R_ClearCurrentProg(int value);
  void L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update, DWORD flags);
  void L2R_GetGuiItems(int stamp, CGuiItemList& items);
  int L2R_GetInputType(int value);
  CMousePositionInfo* L2R_GetMousePositionInfo(int stamp, const CPointF& point);
  CRuleSlot* L2R_GetRule(int value);
  void L2R_LinkChanged(int stamp);
  void L2R_Midi(int stamp, const CMidiMessage& message);
  void L2R_MidiAllNotesOff(int value);
  void L2R_OffsetChange(int pass, CInst* component);
  void L2R_ReLink(int stamp);
  void L2R_SaveCurrentProg();
  void L2R_SetCurrentProg(int program, int value);
  void L2R_SetLock(bool state);
  void L2R_SetNProgs(int count, int value);
  void L2R_SetVstParameter(int parameter, float value, int flags);
  bool L2R_StreamIsActive(int value);
  void L2R_ViewAreaChanged(int stamp);
  void T_Event(CTimedEventBase* event);
  // Depth-guarded; nothing passes while triggers are blocked.
  void L2R_TriggerId(int stamp);
  // Once per stamp (either direction) and once per (name, stamp).
  void L2R_Request(int stamp, int kind, CRequestList& list);
  void L2R_BusRequest(const CString& name, int stamp, int kind, CRequestList& list);
  // Captured moves and capture ends pass only along the view chain.
  void L2R_Mouse(int stamp, CGuiMouseEvent& event);

  // ---- to the source output ----
  void R2L_AllocateOffsets(int pass, int& cursor);
  void R2L_BusAllocateOffsets(const CString& name, int pass, int& cursor);
  void R2L_Compile(int section, int stage, BYTE* buffer, int& position);
  void R2L_BusCompile(const CString& name, int section, int stage, BYTE* buffer, int& position);
  void R2L_InitData(int stamp, CMonoSoundProcess* process);
  void R2L_InitSound(int stamp, CInitVariableList* context);
  void R2L_BusInitData(const CString& name, int stamp, CMonoSoundProcess* process);
  void R2L_BusInitSound(const CString& name, int stamp, CInitVariableList* context);
  int R2L_GetOffset(int key);
  CBusOffset* R2L_BusGetOffset(const CString& name, int pass);
  CRectF* R2L_GetArea(int stamp);
  CPoolBitmap* R2L_GetBitmap(int stamp);
  CBitmapArray* R2L_GetBitmapArray(int stamp);
  ARGB* R2L_GetColor(int stamp);
  CColorMatrix* R2L_GetColorMatrix(int stamp);
  CFontDesc* R2L_GetFont(int stamp, float scale);
  MemBuffer* R2L_GetMem(int stamp);
  CMemArray* R2L_GetMemArray(int stamp);
  CPaintTool* R2L_GetPaintTool(int stamp);
  CPointF R2L_GetPoint(int stamp);
  PointArrayRef R2L_GetPointArray(int stamp);
  GpStringFormat* R2L_GetStringFormat(int stamp);
  cv::Mat* R2L_GetVideoFrame(int stamp);
  CRectF* R2L_GetViewArea(int stamp);
  CSchematicControlArea* R2L_GetWndArea(int stamp, const CRectF* area, float scale);
  CRectF* R2L_BusGetArea(const CString& name, int stamp);
  ARGB* R2L_BusGetColor(const CString& name, int stamp);
  CColorMatrix* R2L_BusGetColorMatrix(const CString& name, int stamp);
  float R2L_BusGetFloat(const CString& name, int stamp);
  FloatArrayRef R2L_BusGetFloatArray(const CString& name, int stamp);
  int R2L_BusGetInt(const CString& name, int stamp);
  IntArrayRef R2L_BusGetIntArray(const CString& name, int stamp);
  void R2L_BusGetNames(int stamp, std::vector<CString>& names);
  CPaintTool* R2L_BusGetPaintTool(const CString& name, int stamp);
  CPointF R2L_BusGetPoint(const CString& name, int stamp);
  PointArrayRef R2L_BusGetPointArray(const CString& name, int stamp);
  CString R2L_BusGetString(const CString& name, int stamp);
  StringArrayRef R2L_BusGetStringArray(const CString& name, int stamp);
  void R2L_BusSetInOutType(const CString& name, int stamp, int type);
  void R2L_PresetFloatAutomation(int parameter, float value);
  void R2L_PresetFloatAutomationRecording(int parameter, bool flag);
  void R2L_SetInOutType(int stamp, int type);
  // Depth-guarded pulls, scalar rule.
  bool R2L_GetBoolean(int stamp);
  int R2L_GetInt(int stamp);
  float R2L_GetFloat(int stamp);
  CString R2L_GetString(int stamp);
  void R2L_Redraw(int stamp);
  void R2L_RedrawArea(int stamp, const CRectF* area);
  // Depth-guarded pulls, array rule.
  IntArrayRef R2L_GetIntArray(int stamp);
  FloatArrayRef R2L_GetFloatArray(int stamp);
  StringArrayRef R2L_GetStringArray(int stamp);
  void R2L_Request(int stamp, int kind, CRequestList& list);
  void R2L_BusRequest(const CString& name, int stamp, int kind, CRequestList& list);
  void R2L_AttachView(int stamp);
  void R2L_DetachView(int stamp);

  // The nested passes a wave may make through one link.
  static constexpr int kDepthLimit = 20;
  // Point entries one record can hold (its count is one byte).
  static constexpr int kMaxRecordPoints = 255;
  static constexpr int kStraightMarker = -999;

  std::atomic<int> m_pullDepth{0};
  bool m_targetDetached = false;
  bool m_sourceDetached = false;
  std::atomic<bool> m_triggerFrozen{false};
  std::atomic<bool> m_pullFrozen{false};
  bool m_straight = false;
  bool m_viewChain = false;
  bool m_triggersBlocked = false;
  int m_lastStamp = -1;
  std::map<CString, int> m_busStamps;
  std::unique_ptr<CLinkPointList> m_points;
  CInstCustom* m_parent;
  CConnectorOut* m_source = nullptr;
  // Places in the two ends' link lists. Records hold only the low byte; a load
  // restores places past 255 from the order in which the records come.
  uint32_t m_sourcePosition = 0;
  CConnectorIn* m_target = nullptr;
  uint32_t m_targetPosition = 0;
  std::atomic<int> m_triggerDepth{0};

 private:
  std::atomic<bool> m_arrayCut{false};  // a nested array pull was cut in this pull
  template <class R, class Pull>
  R GuardScalar(R neutral, Pull pull);
  template <class R, class Pull>
  R GuardArray(Pull pull);
  // Sets a frozen flag; a change marks the module or has it re-check its error state.
  void SetFrozen(std::atomic<bool>& flag, bool frozen);
  void RemoveFromModule();
  void AddToModule();
  // The common end of Attach and the reattaching: both ends attached, the pins
  // notified when asked.
  void Attached(bool notify);
  // The request filters: true for the first request of a stamp (of a bus element
  // name and stamp), which they note.
  bool FirstRequest(int stamp);
  bool FirstBusRequest(const CString& name, int stamp);
};
