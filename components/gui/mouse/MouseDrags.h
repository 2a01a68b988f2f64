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

// What both drags share: the capture bookkeeping and the drag cursor.
class CInstMouseDragBase : public CInst {
 public:
  using CInst::CInst;
  CMousePositionInfo* L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) override;
  bool R2L_GetBoolean(int stamp, int out) override { return out == 3 && m_dragging; }
  bool IsDragging() const { return m_dragging; }

 protected:
  // The press: capture owner, capture list and the capture marks up input 0; the
  // pointer's screen position and the cursor of input 1.
  void BeginDrag(int stamp);
  // The capture end: all of that undone; the pointer put back when input 2 says so.
  void EndDrag(int stamp);

  bool m_dragging = false;
  POINT m_pressScreen{0, 0};
  CMousePositionInfo m_info;
};

class CInstMouseDrag : public CInstMouseDragBase {
 public:
  static constexpr const char* kClassName = "CInstMouseDrag";
  using CInstMouseDragBase::CInstMouseDragBase;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) override;
  CPointF R2L_GetPoint(int stamp, int out) override;

 private:
  CPointF m_start, m_current, m_end;
};

class CInstMouseDragAccu : public CInstMouseDragBase {
 public:
  static constexpr const char* kClassName = "CInstMouseDragAccu";
  using CInstMouseDragBase::CInstMouseDragBase;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) override;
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
