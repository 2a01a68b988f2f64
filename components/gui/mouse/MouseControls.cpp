/*
 * Holds the components that react to what a mouse area passes on. Button and wheel store the
 * event's data, trigger output 0 and mark the event as taken; the capture switch forwards events
 * and changes their kind while it holds the pointer; the info component answers position queries
 * from its inputs. The switch shares the window's capture list with the drags.
 */
#include "components/gui/mouse/MouseControls.h"

#include "components/gui/ViewInputs.h"
#include "components/gui/mouse/MouseDrags.h"
#include "drawing/GraphicsKeywords.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/root/CSynth.h"
#include "window/CSchematicWnd.h"

QM_GUI_FACTORY(CInstMouseButton)
QM_GUI_FACTORY(CInstMouseCapture)
QM_GUI_FACTORY(CInstMouseWheel)
QM_GUI_FACTORY(CInstMouseInfo)

// ---- button ----

int CInstMouseButton::KindOfType(int typeId) {
  switch (typeId) {
    case 634: return CGuiMouseEvent::LeftDown;
    case 635: return CGuiMouseEvent::LeftUp;
    case 636: return CGuiMouseEvent::LeftDoubleClick;
    case 637: return CGuiMouseEvent::RightDown;
    case 638: return CGuiMouseEvent::RightUp;
    case 639: return CGuiMouseEvent::RightDoubleClick;
    default: return -1;
  }
}

void CInstMouseButton::L2R_Mouse(int, CGuiMouseEvent& event, int in) {
  if (in != 0 || event.kind != KindOfType(GetTypeId())) return;
  // Stored before the trigger, so that a reader answering it gets this click's point.
  m_position = CPointF{event.x, event.y};
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(NextStamp());
  event.taken = 1;
}

// ---- capture switch ----

void CInstMouseCapture::L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) {
  if (in != 0) return;
  // While it holds the pointer, the capture is its own: below it the pointer moves
  // freely and the end of the window's capture is only a button-up.
  if (m_capturing) {
    // The kind changes in the caller's event, not in a copy: a mouse area above that tests the
    // kind after its call finds Move and sends no second hover move.
    if (event.kind == CGuiMouseEvent::CapturedMove) event.kind = CGuiMouseEvent::Move;
    else if (event.kind == CGuiMouseEvent::CaptureEnd) event.kind = CGuiMouseEvent::LeftUp;
  }
  if (CConnectorOut* out = GetOutput(0)) out->L2R_Mouse(stamp, event);
}

void CInstMouseCapture::L2R_TriggerId(int, int in) {
  CSynth* engine = GetEngine();
  if (in == 1) {
    m_capturing = true;
    if (engine) engine->CaptureMouse();
    JoinCaptureList(this);
    if (CConnectorIn* pin = GetInput(0)) pin->R2L_AttachView(NextStamp());
  } else if (in == 2) {
    if (CSchematicWnd* window = engine ? engine->GetWindowState().m_schematicWnd : nullptr) window->ReleaseCapture();
    LeaveCaptureList(this);
    if (CConnectorIn* pin = GetInput(0)) pin->DetachView(NextStamp());
    // Cleared last, so that an event arriving during the release is still translated, a CaptureEnd
    // into LeftUp.
    m_capturing = false;
  }
}

// ---- wheel ----

void CInstMouseWheel::L2R_Mouse(int, CGuiMouseEvent& event, int in) {
  // Kinds 9 (over the item) and 10 (during a capture).
  if (in != 0 || (event.kind != 9 && event.kind != 10)) return;
  // Read as an integer the delta is cut towards zero: 0.5 reads as 0.
  m_wheel = event.wheelDelta;
  event.taken = 1;
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(NextStamp());
}

// ---- cursor and tool tip ----

CMousePositionInfo* CInstMouseInfo::L2R_GetMousePositionInfo(int stamp, const CPointF&, int in) {
  if (in != 0) return nullptr;
  m_info.m_cursor = ParseCursorName(qm::gui::StringIn(this, 1, stamp));
  CString text = qm::gui::StringIn(this, 2, stamp);
  // Turns a typed backslash followed by n into a real line break, so that a one-line text input
  // can describe a tip of several lines.
  text.Replace("\\n", "\n");
  m_info.m_text = text;
  return &m_info;
}
