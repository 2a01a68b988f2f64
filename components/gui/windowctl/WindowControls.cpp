/*
 * Acts on the pointer, on the main window's zoom and full-screen state, and on the panel size of
 * older module GUIs, each in answer to a trigger from the schematic. Zoom and full-screen requests
 * go to the program's frame in a stand-alone program, and in the authoring mode as a notification
 * to the window given to SetMainFrameWindow. The resulting change comes back through a listener
 * callback, which fires output 0. The pointer's state and the main frame's handle are shared by
 * the whole process, while the saved pointer position belongs to each component.
 */
#include "components/gui/windowctl/WindowControls.h"

#include <atomic>

#include "base/RunMode.h"
#include "components/gui/ViewInputs.h"
#include "engine/host/IProgramFrame.h"
#include "engine/modules/CInstCustom.h"
#include "engine/root/CSynth.h"
#include "window/CSchematicWnd.h"

QM_GUI_FACTORY(CInstShowCursor)
QM_GUI_FACTORY(CInstZoom)
QM_GUI_FACTORY(CInstFullScreen)
QM_GUI_FACTORY(CInstFocusMode)
QM_GUI_FACTORY(CInstModuleGuiSupersed)

namespace {
std::atomic<bool> g_pointerShown{true};
std::atomic<HWND> g_mainFrame{nullptr};

// A request to the main frame; only the authoring mode has one.
void NotifyMainFrame(CSynth* engine, WPARAM id, LPARAM record) {
  if (GetRunMode() != RUNMODE_AUTHORING || !engine || !engine->GetWindowState().m_schematicWnd) return;
  const HWND frame = g_mainFrame.load();
  // The handle may outlive its window, so it is tested before use.
  if (!frame || !IsWindow(frame)) return;
  MSG message{};
  message.hwnd = frame;
  message.message = WM_NOTIFY;
  message.wParam = id;
  message.lParam = record;
  // The message is dispatched directly and not posted, so the frame has handled it before this
  // returns. The callers rely on that, as their records live on the stack.
  DispatchMessage(&message);
}

// A stand-alone program's frame, which serves zoom and full screen itself.
IProgramFrame* ProgramFrameOf(CSynth* engine) {
  if (GetRunMode() != RUNMODE_PROGRAM || !engine) return nullptr;
  // Null when the host's frame does not offer the interface; the callers then go on to
  // NotifyMainFrame, which does nothing outside the authoring mode.
  return dynamic_cast<IProgramFrame*>(engine->GetHostConnections().m_programFrame);
}

// Takes a new stamp for every call, so two outputs fired in a row carry different ones. A missing
// output is skipped.
void FireNew(CInst* inst, int out) {
  if (CConnectorOut* pin = inst->GetOutput(out)) pin->L2R_TriggerId(inst->NextStamp());
}
}  // namespace

// ---- the pointer ----

CInstShowCursor::CInstShowCursor(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  g_pointerShown.store(true);
}

bool CInstShowCursor::IsPointerShown() { return g_pointerShown.load(); }

void CInstShowCursor::L2R_TriggerId(int, int in) {
  if (in != 0) return;
  const bool linked = qm::gui::IsLinked(this, 0);
  const bool show = qm::gui::BoolIn(this, 0, NextStamp());
  // With input 0 unlinked, a trigger brings a hidden pointer back where it is, without moving it
  // to the saved position.
  if (!linked && !g_pointerShown.load()) {
    ShowCursor(TRUE);
    g_pointerShown.store(true);
  } else if (show) {
    if (g_pointerShown.load()) return;
    // The pointer is moved while still hidden, so it does not show at the wrong place first.
    if (m_restore) SetCursorPos(m_saved.x, m_saved.y);
    ShowCursor(TRUE);
    g_pointerShown.store(true);
    m_restore = false;
  } else if (g_pointerShown.load()) {
    // Input 1 is read at the moment of hiding, and the position is taken then too.
    m_restore = qm::gui::BoolIn(this, 1, NextStamp());
    if (m_restore) GetCursorPos(&m_saved);
    ShowCursor(FALSE);
    g_pointerShown.store(false);
  }
}

// ---- main frame requests ----

void SetMainFrameWindow(HWND window) { g_mainFrame.store(window); }
HWND GetMainFrameWindow() { return g_mainFrame.load(); }

CInstZoom::CInstZoom(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position), IZoomListener(m_engine) {
  IZoomListener::Register();
  RegisterWithParent();
}

CInstZoom::~CInstZoom() { IZoomListener::Unregister(); }

// A detached component must not be called back, so it leaves the listeners here and joins again in
// Attach. The destructor unregisters too, for one that was never detached.
void CInstZoom::Detach(CInst* context) {
  CInst::Detach(context);
  IZoomListener::Unregister();
}

void CInstZoom::Attach(CInst* context) {
  CInst::Attach(context);
  IZoomListener::Register();
}

void CInstZoom::L2R_TriggerId(int stamp, int in) {
  CSynth* engine = GetEngine();
  if (in != 1 || !engine) return;
  float zoom = qm::gui::FloatOr(this, 0, stamp, 0);
  // Written as a negated comparison so that NaN becomes 0 as well as negative values; 1.5 passes
  // unchanged.
  if (!(zoom > 0)) zoom = 0;
  if (IProgramFrame* frame = ProgramFrameOf(engine)) {
    frame->SetZoom(zoom);
    return;
  }
  CSchematicWnd* window = engine->GetWindowState().m_schematicWnd;
  CZoomRequest request{{window ? window->GetSafeHwnd() : nullptr, 0, 0}, zoom, 0};
  NotifyMainFrame(engine, kZoomRequestId, (LPARAM)&request);
}

void CInstZoom::OnZoom(float) { FireNew(this, 0); }

CInstFullScreen::CInstFullScreen(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position), IFullScreenListener(m_engine) {
  IFullScreenListener::Register();
  RegisterWithParent();
}

CInstFullScreen::~CInstFullScreen() { IFullScreenListener::Unregister(); }

void CInstFullScreen::Detach(CInst* context) {
  CInst::Detach(context);
  IFullScreenListener::Unregister();
}

void CInstFullScreen::Attach(CInst* context) {
  CInst::Attach(context);
  IFullScreenListener::Register();
}

// A trigger at any input asks for a switch of the state, and no wanted state is sent along.
void CInstFullScreen::L2R_TriggerId(int, int) {
  CSynth* engine = GetEngine();
  if (!engine) return;
  if (IProgramFrame* frame = ProgramFrameOf(engine)) {
    frame->ToggleFullScreen();
    return;
  }
  CSchematicWnd* window = engine->GetWindowState().m_schematicWnd;
  CWindowNotifyHeader request{window ? window->GetSafeHwnd() : nullptr, 0, 0};
  NotifyMainFrame(engine, kFullScreenRequestId, (LPARAM)&request);
}

void CInstFullScreen::OnFullScreen(bool) { FireNew(this, 0); }

// ---- superseded module GUIs ----

CInstModuleGuiSupersed::CInstModuleGuiSupersed(int typeId, CInstCustom* parent, const float* position)
    : CInstModuleGui(typeId, parent, position, true) {
  // The properties kind starts at the properties panel's size.
  if (IsPropertiesKind()) {
    m_outerWidth = 20;
    m_outerHeight = 8;
  }
}

bool CInstModuleGuiSupersed::IsHoverEnabled() {
  // The front panel's kind uses input 3 for its frame, which puts its hover input at 4.
  const int in = IsPropertiesKind() ? 3 : 4;
  return qm::gui::IsLinked(this, in) ? GetInput(in)->R2L_GetBoolean(NextStamp()) : m_hoverDefault;
}

bool CInstModuleGuiSupersed::IsFramed() {
  // The input means frameless, hence the negation. The properties kind has no such input and is
  // always framed.
  return IsPropertiesKind() || !qm::gui::BoolIn(this, 3, NextStamp());
}

void CInstModuleGuiSupersed::L2R_TriggerId(int stamp, int in) {
  if (in == 1)
    m_viewX = qm::gui::FloatOr(this, 1, stamp, 0);
  else if (in == 2)
    m_viewY = qm::gui::FloatOr(this, 2, stamp, 0);
  else if (in == 3 && !IsPropertiesKind()) {
    // The front panel's frame input moved here from input 2.
    const bool frameless = !IsFramed();
    // Repeated triggers with the same value stop here, since applying the anchors also fires both
    // size outputs.
    if (frameless == m_frameless) return;
    m_frameless = frameless;
    ApplyEdgeAnchors();
  }
}

float CInstModuleGuiSupersed::R2L_GetFloat(int, int out) {
  return out == 1 ? m_innerWidth : out == 2 ? m_innerHeight : 0.0f;
}

void CInstModuleGuiSupersed::FireSize() {
  // While a schematic loads, its links and values are still being set up, so no size is reported.
  if (!m_engine || m_engine->IsLoading()) return;
  FireNew(this, 1);
  FireNew(this, 2);
}

void CInstModuleGuiSupersed::SetInnerArea(const CRectF& area, bool notify) {
  // The base class goes first, so a component that reads outputs 1 and 2 when they fire gets the
  // new size.
  CInstModuleGui::SetInnerArea(area, notify);
  if (notify) FireSize();
}

void CInstModuleGuiSupersed::ApplyEdgeAnchors() {
  CInstModuleGui::ApplyEdgeAnchors();
  FireSize();
}
