/*
 * Runs left-button drags from the press through captured moves to the capture end. The base class
 * keeps the capture list and the view link in step with the drag, lets OnPress, OnMove or OnEnd
 * store the new values, and only then triggers the outputs that read them. The plain drag stores
 * points; the accumulator computes its value from the distance to an anchor, times a sensitivity,
 * plus the value held at that anchor.
 */
#include "components/gui/mouse/MouseDrags.h"

#include <algorithm>

#include "components/gui/ViewInputs.h"
#include "drawing/GraphicsKeywords.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/root/CSynth.h"
#include "window/CSchematicWnd.h"

QM_GUI_FACTORY(CInstMouseDrag)
QM_GUI_FACTORY(CInstMouseDragAccu)

namespace {
float Clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }
CPointF Clamp01(const CPointF& p) { return CPointF{Clamp01(p.x), Clamp01(p.y)}; }

void Fire(CInst* inst, int stamp, std::initializer_list<int> outs) {
  for (int out : outs)
    if (CConnectorOut* pin = inst->GetOutput(out)) pin->L2R_TriggerId(stamp);
}
}  // namespace

// ---- the capture list ----

void JoinCaptureList(CInst* component) {
  if (CSynth* engine = component->GetEngine()) {
    engine->GetWindowState().m_mouseCaptureHolder = component;
    engine->GetWindowState().m_mouseCaptureComponents.push_back(component);
  }
}

void LeaveCaptureList(CInst* component) {
  CSynth* engine = component->GetEngine();
  if (!engine) return;
  CWindowState& window = engine->GetWindowState();
  window.m_mouseCaptureHolder = nullptr;
  auto& list = window.m_mouseCaptureComponents;
  // The component may be absent, since a capture end gets here without a press as well.
  if (auto it = std::find(list.begin(), list.end(), component); it != list.end()) list.erase(it);
}

// ---- both drags ----

void CInstMouseDragBase::L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) {
  if (in != 0) return;
  const CPointF at{event.x, event.y};
  switch (event.kind) {
    case CGuiMouseEvent::LeftDown: {
      // A second press must not join again: the list would hold the component twice, and leaving
      // removes one entry.
      if (m_dragging) return;
      JoinCaptureList(this);
      if (CConnectorIn* pin = GetInput(0)) pin->R2L_AttachView(stamp);
      m_dragging = true;
      // Kept in screen pixels, as SetCursorPos needs them; the event's own position is not used
      // for that.
      GetCursorPos(&m_pressScreen);
      // -1 stands for no cursor of its own and makes position queries return null. It is reset on
      // each press, so a name from an earlier drag does not linger.
      m_info.m_cursor = -1;
      CString name = qm::gui::StringIn(this, 1, stamp);
      name.Trim();
      if (!name.IsEmpty()) m_info.m_cursor = ParseCursorName(name);
      OnPress(stamp, at);
      Fire(this, NextStamp(), {3, 0, 1});
      break;
    }
    case CGuiMouseEvent::CapturedMove:
      if (!m_dragging) return;
      OnMove(stamp, at);
      Fire(this, NextStamp(), {1});
      break;
    case CGuiMouseEvent::CaptureEnd:
      // Whether it was dragging or not.
      LeaveCaptureList(this);
      if (CConnectorIn* pin = GetInput(0)) pin->DetachView(stamp);
      // Cleared before the outputs fire, so that output 3 already reads false.
      m_dragging = false;
      OnEnd(at);
      if (qm::gui::BoolIn(this, 2, stamp)) SetCursorPos(m_pressScreen.x, m_pressScreen.y);
      Fire(this, NextStamp(), {2, 3});
      break;
    default:
      return;
  }
  event.taken = 1;
}

CMousePositionInfo* CInstMouseDragBase::L2R_GetMousePositionInfo(int, const CPointF&, int) {
  if (!m_dragging || m_info.m_cursor == -1) return nullptr;
  m_info.m_text = CString();
  return &m_info;
}

// ---- the drag ----

CPointF CInstMouseDrag::R2L_GetPoint(int, int out) {
  switch (out) {
    case 0: return m_start;
    case 1: return m_current;
    case 2: return m_end;
    default: return CPointF{};
  }
}

// ---- the drag accumulator ----

CPointF CInstMouseDragAccu::Sensitivity(int stamp) {
  // With the default of 0.05, a movement of 20 units covers the whole range from 0 to 1.
  return qm::gui::IsLinked(this, 3) ? GetInput(3)->R2L_GetPoint(stamp) : CPointF{0.05f, 0.05f};
}

void CInstMouseDragAccu::Reanchor(const CPointF* position) {
  // Makes the current value the new base. A null position keeps the old anchor point, for when the
  // pointer itself is moved back.
  m_anchorValue = m_value;
  if (position) m_anchor = *position;
}

void CInstMouseDragAccu::OnPress(int stamp, const CPointF& at) {
  CSynth* engine = GetEngine();
  const Gdiplus::Rect work = GetMonitorWorkArea(engine ? engine->GetWindowState().m_schematicWnd : nullptr);
  // A work area starting at 0 and 1920 wide gives a left limit of 5 and a right limit of 1915.
  m_confine = {work.X + kEdgeMargin, work.Y + kEdgeMargin, work.X + work.Width - kEdgeMargin,
               work.Y + work.Height - kEdgeMargin};
  m_anchor = at;
  m_anchorValue = m_startValue = m_value;
  m_sensitivity = Sensitivity(stamp);
}

void CInstMouseDragAccu::OnMove(int stamp, const CPointF& at) {
  // A new sensitivity starts from where the value is, so that it does not jump.
  const CPointF sensitivity = Sensitivity(stamp);
  if (sensitivity.x != m_sensitivity.x || sensitivity.y != m_sensitivity.y) {
    m_sensitivity = sensitivity;
    // The move that brings the new sensitivity leaves the value alone. With value 0.4 and a new
    // sensitivity of 0.01 at x 110, this move gives 0.4 and one to 120 gives 0.5.
    Reanchor(&at);
  }
  // Measured from the anchor, not from the last move, so overshoot has to be moved back: from 0.5
  // at sensitivity 0.05, 30 units give 2.0, held at 1, and the value drops again only below 10
  // units.
  m_value = Clamp01(CPointF{(at.x - m_anchor.x) * m_sensitivity.x + m_anchorValue.x,
                            (at.y - m_anchor.y) * m_sensitivity.y + m_anchorValue.y});
  if (m_info.m_cursor != kHiddenPointerCursor) return;
  POINT screen{0, 0};
  GetCursorPos(&screen);
  const bool inside = screen.x >= m_confine.left && screen.x < m_confine.right && screen.y >= m_confine.top &&
                      screen.y < m_confine.bottom;
  if (inside) return;
  // Back to the press, where the anchor is: the value runs on from here.
  Reanchor(nullptr);
  SetCursorPos(m_pressScreen.x, m_pressScreen.y);
  // Moves queued before the jump carry positions near the edge; against the new anchor value they
  // would count the same distance twice.
  RemovePendingMouseMoves();
}

void CInstMouseDragAccu::L2R_TriggerId(int stamp, int in) {
  // Ignored during a drag, where the next move would compute the value from the anchor and
  // overwrite it.
  if (in == 4 && !m_dragging) SetValue(qm::gui::PointIn(this, 4, stamp));
}

CPointF CInstMouseDragAccu::R2L_GetPoint(int, int out) {
  switch (out) {
    case 0: return m_startValue;
    case 1: return m_value;
    // Holds the previous drag's result until the next capture end.
    case 2: return m_endValue;
    default: return CPointF{};
  }
}

void CInstMouseDragAccu::SetValue(const CPointF& value) { m_value = Clamp01(value); }

void CInstMouseDragAccu::LoadData(CArchive& ar, int) {
  float x = 0, y = 0;
  // The order must match SaveData, x before y, or stored values come back swapped.
  ar >> x >> y;
  m_value = CPointF{x, y};
}

void CInstMouseDragAccu::SaveData(CArchive& ar) { ar << m_value.x << m_value.y; }
