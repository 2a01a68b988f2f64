// The drags: a left-button press below a mouse area starts a drag that holds the
// pointer (the capture marks up the Mouse input) until the capture ends at the
// release. CInstMouseDrag (396) reports the start, current and end points;
// CInstMouseDragAccu (397) turns the movement into a value of two coordinates in
// 0..1 (a knob or fader), which with the hidden-pointer cursor (code 14) never
// stops at the screen's edge: the pointer is put back where it was pressed and the
// value runs on from there.
#pragma once
#include "engine/CInst.h"
#include "engine/gui/CGuiItemPath.h"
#include "platform/CX11Window.h"

// The engine's capture owner and its capture list, which the window's button-up
// releases: a component that holds the pointer joins them and leaves them again.
void JoinCaptureList(CInst* component);
void LeaveCaptureList(CInst* component);

// What both drags share: the press, moves and capture end of the event flow, the
// capture bookkeeping and the drag cursor.
class CInstMouseDragBase : public CInst {
 public:
  using CInst::CInst;
  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) override;
  CMousePositionInfo* L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) override;
  bool R2L_GetBoolean(int stamp, int out) override { return out == 3 && m_dragging; }
  bool IsDragging() const { return m_dragging; }

 protected:
  // What each drag keeps of the press, a move and the capture end (its outputs 0, 1
  // and 2); the base fires them.
  virtual void OnPress(int stamp, const CPointF& at) = 0;
  virtual void OnMove(int stamp, const CPointF& at) = 0;
  virtual void OnEnd(const CPointF& at) = 0;

  bool m_dragging = false;
  POINT m_pressScreen{0, 0};
  CMousePositionInfo m_info;
};

class CInstMouseDrag : public CInstMouseDragBase {
 public:
  static constexpr const char* kClassName = "CInstMouseDrag";
  using CInstMouseDragBase::CInstMouseDragBase;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  CPointF R2L_GetPoint(int stamp, int out) override;

 protected:
  void OnPress(int stamp, const CPointF& at) override { m_start = m_current = at; }
  void OnMove(int stamp, const CPointF& at) override { m_current = at; }
  void OnEnd(const CPointF& at) override { m_end = at; }

 private:
  CPointF m_start, m_current, m_end;
};

class CInstMouseDragAccu : public CInstMouseDragBase {
 public:
  static constexpr const char* kClassName = "CInstMouseDragAccu";
  using CInstMouseDragBase::CInstMouseDragBase;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void L2R_TriggerId(int stamp, int in) override;
  CPointF R2L_GetPoint(int stamp, int out) override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;

  // Each coordinate clamped to 0..1; one not above 0 (NaN included) becomes 0.
  // Nothing fires.
  void SetValue(const CPointF& value);
  CPointF GetValue() const { return m_value; }

  // The cursor code that hides the pointer and makes the drag endless.
  static constexpr int kHiddenPointerCursor = 14;
  // How far inside the work area the pointer is put back.
  static constexpr int kEdgeMargin = 5;

 protected:
  void OnPress(int stamp, const CPointF& at) override;
  void OnMove(int stamp, const CPointF& at) override;
  void OnEnd(const CPointF&) override { m_endValue = m_value; }

 private:
  CPointF Sensitivity(int stamp);
  void Reanchor(const CPointF* position);

  CPointF m_sensitivity;
  CPointF m_startValue, m_value, m_endValue;
  CPointF m_anchor;
  CPointF m_anchorValue;
  // Screen pixels: left, top, right, bottom (right and bottom outside).
  struct {
    int left, top, right, bottom;
  } m_confine{0, 0, 0, 0};
};
