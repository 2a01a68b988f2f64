// The schematic window's input: pointer moves, presses, double-clicks and wheel
// turns become mouse events for the item under the pointer (the plug-in module), the
// item a press captured keeps every pointer event until the release, keys go to
// the engine's keyboard listeners and, when nobody takes them in the plug-ins, on to
// the host's window; the pointer takes the shape a control asks for. The editing
// gestures of the authoring mode hook in here as the editor grows them.
#include <atomic>
#include <cmath>
#include <cstdint>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "drawing/GraphicsKeywords.h"
#include "editor/items/MouseSends.h"
#include "engine/CInst.h"
#include "engine/gui/CGuiItemPath.h"
#include "engine/root/CMidiDeviceTables.h"
#include "engine/root/CSynth.h"
#include "platform/keyboard.h"
#include "platform/window_messages.h"
#include "window/CSchematicWnd.h"
#include "window/detail/WindowLock.h"

namespace {

constexpr int kArrowCursor = 32512;
constexpr int VK_F10 = 0x79;

// The last pointer position any schematic window saw, packed in one word: windows
// of two editors can be served by two threads (the host's run loop and ours), so
// the position is read and written whole.
std::atomic<uint64_t> g_lastPointer{UINT64_MAX};

uint64_t Pack(int x, int y) { return (uint64_t)(uint32_t)x << 32 | (uint32_t)y; }

bool IsPluginMode() {
  const int mode = GetRunMode();
  return mode == RUNMODE_VST2 || mode == RUNMODE_VST3;
}

CAuthoringKeys KeysOf(UINT flags) { return {(flags & MK_SHIFT) != 0, (flags & MK_CONTROL) != 0}; }

CPointF PointOf(int x, int y) { return {(float)x, (float)y}; }

// The authoring gestures that follow the pointer between a press and its release.
bool IsGesture(int state) { return state != kStateIdle && state != kStateSyncPainter; }

UINT ModifierFlags() {
  UINT flags = 0;
  if (IsKeyDown(VK_CONTROL)) flags |= MK_CONTROL;
  if (IsKeyDown(VK_SHIFT)) flags |= MK_SHIFT;
  return flags;
}

}  // namespace

bool CSchematicWnd::TakeRepeatedPointer(int x, int y) {
  const uint64_t now = Pack(x, y);
  return g_lastPointer.exchange(now) == now;
}

void CSchematicWnd::ForgetLastPointer() { g_lastPointer.store(UINT64_MAX); }

bool CSchematicWnd::HandleInput(UINT message, WPARAM wParam, LPARAM lParam) {
  const UINT flags = (UINT)(wParam & 0xFFFF);
  const int x = PointParamX(lParam), y = PointParamY(lParam);
  switch (message) {
    case WM_MOUSEMOVE:
      OnMouseMove(flags, x, y);
      return true;
    case WM_MOUSELEAVE:
      OnMouseLeave();
      return true;
    case WM_LBUTTONDOWN:
      OnLButtonDown(flags, x, y);
      return true;
    case WM_LBUTTONUP:
      OnLButtonUp(flags, x, y);
      return true;
    case WM_LBUTTONDBLCLK:
      OnLButtonDblClk(flags, x, y);
      return true;
    case WM_RBUTTONDOWN:
      OnRButtonDown(flags, x, y);
      return true;
    case WM_RBUTTONUP:
      OnRButtonUp(flags, x, y);
      return true;
    case WM_RBUTTONDBLCLK:
      OnRButtonDblClk(flags, x, y);
      return true;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      OnMButtonDown(flags, x, y);
      return true;
    case WM_MBUTTONUP:
      OnMButtonUp(flags, x, y);
      return true;
    case WM_MOUSEWHEEL:
      OnMouseWheel(flags, (int)(short)((wParam >> 16) & 0xFFFF), x, y);
      return true;
    case WM_CAPTURECHANGED:
      OnCaptureChanged((HWND)lParam);
      return true;
    case WM_KILLFOCUS:
      OnKillFocus();
      return true;
    case WM_SETFOCUS:
      OnSetFocus();
      return false;  // and the default handling
    case WM_HSCROLL:
      OnHScroll((int)(wParam & 0xFFFF), (int)(short)((wParam >> 16) & 0xFFFF));
      return true;
    case WM_VSCROLL:
      OnVScroll((int)(wParam & 0xFFFF), (int)(short)((wParam >> 16) & 0xFFFF));
      return !IsAuthoringMode();
    case WM_KEYDOWN:
      OnKeyDown((int)wParam, (int)(lParam & 0xFFFF), (int)((lParam >> 16) & 0xFFFF));
      return true;
    case WM_KEYUP:
      OnKeyUp((int)wParam, (int)(lParam & 0xFFFF), (int)((lParam >> 16) & 0xFFFF));
      return true;
    default:
      return false;
  }
}

bool CSchematicWnd::PreTranslateMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // F10 is a system key; the front panel wants it as any other.
  if ((message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) && wParam == (WPARAM)VK_F10) {
    WindowProc(message - 4, wParam, lParam);
    return true;
  }
  m_toolTip.RelayEvent(message, wParam, lParam);
  return false;
}

// ---- pointer moves ----

void CSchematicWnd::DispatchMouseMove(UINT flags, int x, int y, bool realMove) {
  if (realMove && TakeRepeatedPointer(x, y)) return;
  if (!realMove) g_lastPointer.store(Pack(x, y));
  // An in-place editor or control open inside the window has the pointer.
  if (HasChildWindows()) return;
  // An editing gesture follows the pointer, outside the window lock: its changes take
  // the engine's own locks, and its redraws the window lock.
  if (IsAuthoringMode() && IsGesture(GetEditorState()) && m_capturedItem.IsNull()) {
    m_previousPoint = m_currentPoint;
    m_currentPoint = {x, y};
    const CPointF origin = m_editor.GetViewOrigin();
    if (CPanelEditing::IsPanelState(GetEditorState()))
      m_panelEditing.Drag(PointOf(m_previousPoint.X, m_previousPoint.Y), PointOf(x, y), KeysOf(flags));
    else
      m_authoring.PointerMove(PointOf(m_previousPoint.X, m_previousPoint.Y), PointOf(x, y), KeysOf(flags));
    // A panned view leaves the hovered pin where it was.
    if (GetEditorState() == kStatePanning && !(m_editor.GetViewOrigin() == origin)) ForgetConnectorHover();
    if (!IsGesture(GetEditorState())) ForgetDeadItems();
    UpdateCursorAndHints(x, y);
    return;
  }
  CWindowLock lock(GetEngine());
  if (!m_leaveArmed) {
    TrackMouseLeave();
    m_leaveArmed = true;
  }
  m_previousPoint = m_currentPoint;
  m_currentPoint = {x, y};
  // A keyed placement chain ends where the pointer moves on.
  if (realMove && !(m_currentPoint.X == m_previousPoint.X && m_currentPoint.Y == m_previousPoint.Y))
    m_commands.chainPlacement = false;
  if (IsAuthoringMode() && m_capturedItem.IsNull()) UpdateAuthoringHover(m_currentPoint);
  const CPointF p = m_editor.PointFromViewInt(x, y);
  const float z = m_editor.GetViewScale();
  if (!m_capturedItem.IsNull()) {
    SendMouseDragMove(m_capturedItem, p, z);
    return;
  }

  if (!m_hoveredItem.IsNull()) SendMouseHover(m_hoveredItem, p, z);
  if (GetEditorState() != kStateMovingItems) {
    const CSchematicItemRef hit = m_editor.HitTestItem(p);
    if (hit.IsNull()) {
      m_hoveredItem.Clear();
    } else if (!(hit == m_hoveredItem) && (hit.IsModule() || IsAuthoringMode())) {
      SendMouseHover(hit, p, z);
      m_hoveredItem = hit;
    }
  } else {
    m_hoveredItem.Clear();
  }
  if (GetEditorState() == kStateIdle) {
    const CSchematicItemRef hit = m_editor.HitTestItem(p);
    if (!hit.IsNull() && hit.HitBody(p, z)) SendMouseHover(hit, p, z);
  }
  UpdateCursorAndHints(x, y);
}

void CSchematicWnd::ForgetDeadItems() {
  // Items deleted during a gesture (by a script, another thread) are forgotten by
  // pointer, never touched.
  if (!m_hoveredItem.IsNull() && !m_authoring.IsLive(m_hoveredItem)) m_hoveredItem.Clear();
  if (!m_highlight.item.IsNull() && !m_authoring.IsLive(m_highlight.item)) m_highlight = {};
}

void CSchematicWnd::SyncHoverToCursor() {
  const Gdiplus::Point at = GetCursorPos();
  DispatchMouseMove(ModifierFlags(), at.X, at.Y, false);
}

void CSchematicWnd::OnMouseMove(UINT flags, int x, int y) { DispatchMouseMove(flags, x, y, true); }

void CSchematicWnd::OnMouseLeave() {
  if (m_contextMenuOpen) return;
  const Gdiplus::Point at = GetCursorPos();
  DispatchMouseMove(0, at.X, at.Y, true);
  m_leaveArmed = false;
}

// ---- the left button ----

bool CSchematicWnd::CaptureAndSend(const CSchematicItemRef& item, int kind, const CPointF& p, float z) {
  if (item.IsClickExclusive()) RedrawAll(0);
  CWindowLock lock(GetEngine());
  if (m_capturedItem.IsNull()) m_capturedItem = item;
  // A right press's taken byte decides whether the authoring view's context menu opens.
  return kind == 0 ? SendMouseLeftDown(item, p, z) : SendMouseRightDown(item, p, z);
}

void CSchematicWnd::OnLButtonDown(UINT flags, int x, int y) {
  if (OnActionBarPress()) return;
  m_ignoreNextDoubleClick = false;
  m_swallowNextButtonUp = false;
  if (!HasFocus()) m_forcePaint = true;
  if (m_contextMenuOpen) {
    m_contextMenuOpen = false;
    RedrawAll(0);
  }
  SetFocus();
  SetCapture();
  const CPointF p = m_editor.PointFromViewInt(x, y);
  const float z = m_editor.GetViewScale();
  m_buttonHeld = true;
  m_pressPoint = m_currentPoint = {x, y};
  // The left Alt key turns a press into the hand that pans the view.
  if (IsAuthoringMode() && IsLeftAltDown()) {
    m_authoring.BeginPanning(PointOf(x, y));
    UpdateCursorAndHints(x, y);
    return;
  }
  // A panel open for editing takes the press before its controls do.
  if (IsAuthoringMode() && GetEditorState() == kStateIdle && OfferPanelPress(flags, x, y)) {
    UpdateCursorAndHints(x, y);
    return;
  }
  if (GetEditorState() == kStateIdle || GetEditorState() == kStateSyncPainter) {
    const CSchematicItemRef hit = m_editor.HitTestItem(p);
    if (!hit.IsNull() && hit.HitBody(p, z) && (hit.IsModule() || IsAuthoringMode()) && GetEditorState() != kStateSyncPainter)
      CaptureAndSend(hit, 0, p, z);
    else if (IsAuthoringMode() && GetEditorState() == kStateSyncPainter) {
      // The painter: a module clicked without Ctrl joins or leaves the source's group.
      if (hit.IsModule() && !(flags & MK_CONTROL)) {
        m_editor.ClearSelection(false);
        m_editor.SetSelected(hit, true);
        SyncPaintClick();
      }
    } else if (IsAuthoringMode() && GetEditorState() == kStateIdle) {
      // What no control took is an editing gesture: select, move, resize, band, link.
      if (m_stale) {
        RebuildBackBuffer();
        m_stale = false;
      }
      m_authoring.LeftPress(PointOf(x, y), KeysOf(flags));
    }
  }
  UpdateCursorAndHints(x, y);
}

void CSchematicWnd::OnLButtonUp(UINT flags, int x, int y) {
  if (OnActionBarRelease()) return;
  if (m_swallowNextButtonUp) {
    m_swallowNextButtonUp = false;
    return;
  }
  // An editing gesture ends with its step, outside the window lock: the step takes the
  // engine's own locks.
  if (IsAuthoringMode() && IsGesture(GetEditorState()) && m_capturedItem.IsNull()) {
    m_releasingCapture = true;
    ReleaseCapture();
    m_releasingCapture = false;
    m_previousPoint = m_currentPoint;
    m_currentPoint = {x, y};
    if (CPanelEditing::IsPanelState(GetEditorState()))
      m_panelEditing.MouseUp(PointOf(x, y), KeysOf(flags));
    else
      m_authoring.LeftRelease(PointOf(x, y), KeysOf(flags));
    m_authoringHost.StopAutoLink();
    m_buttonHeld = false;
    ForgetDeadItems();
    DispatchMouseMove(flags, x, y, false);
    return;
  }
  CWindowLock lock(GetEngine());
  // Our own release at the button-up is no loss of the capture: the captured item
  // hears of its end here, once.
  m_releasingCapture = true;
  ReleaseCapture();
  m_releasingCapture = false;
  m_previousPoint = m_currentPoint;
  m_currentPoint = {x, y};
  const CPointF p = m_editor.PointFromViewInt(x, y);
  const float z = m_editor.GetViewScale();
  if (!m_capturedItem.IsNull()) {
    const CSchematicItemRef item = m_capturedItem;
    SendMouseCaptureEnd(item, p, z);
    if (m_capturedItem == item) SendMouseLeftUp(item, p, z);
    m_capturedItem.Clear();
    if (CSynth* engine = GetEngine()) engine->ReleaseMouseCaptures();
  } else {
    const CSchematicItemRef hit = m_editor.HitTestItem(p);
    if (!hit.IsNull() && hit.HitBody(p, z)) SendMouseLeftUp(hit, p, z);
  }
  m_buttonHeld = false;
  DispatchMouseMove(flags, x, y, false);
}

void CSchematicWnd::OnLButtonDblClk(UINT flags, int x, int y) {
  m_swallowNextButtonUp = true;
  if (m_ignoreNextDoubleClick) {
    m_ignoreNextDoubleClick = false;
    return;
  }
  const CPointF p = m_editor.PointFromViewInt(x, y);
  const float z = m_editor.GetViewScale();
  const CSchematicItemRef hit = m_editor.HitTestItem(p);
  if (IsAuthoringMode() && GetEditorState() == kStateIdle && OfferPanelDoubleClick(flags, x, y)) {
    SyncHoverToCursor();
    return;
  }
  // A double-click on a selected module (not on a pin) shows its contents.
  if (IsAuthoringMode() && GetEditorState() == kStateIdle && hit.IsModule() && m_editor.FindSelected(hit) >= 0 &&
      !hit.HitBody(p, z) && hit.PinIndexAtPoint(p, z) < 0) {
    if (m_authoring.EnterModule()) {
      SyncHoverToCursor();
      return;
    }
  }
  // A double-click on empty space goes up to the parent module.
  if (hit.IsNull() && IsAuthoringMode() && GetEditorState() == kStateIdle && GoToParentModule()) return;
  if (!hit.IsNull() && GetEditorState() == kStateIdle && hit.HitBody(p, z)) {
    bool handled = false;
    {
      CWindowLock lock(GetEngine());
      if (m_capturedItem.IsNull()) m_capturedItem = hit;
      handled = SendMouseLeftDoubleClick(hit, p, z);
      if (handled) m_capturedItem.Clear();
    }
    if (!handled) {
      m_swallowNextButtonUp = false;
      OnLButtonDown(flags, x, y);
    }
    return;
  }
  m_swallowNextButtonUp = false;
  OnLButtonDown(flags, x, y);
}

// ---- the right and middle buttons ----

void CSchematicWnd::OnRButtonDown(UINT, int x, int y) {
  const int state = GetEditorState();
  // A right press while items are moved inside the window makes the proposed links now.
  if (IsAuthoringMode() && state == kStateMovingItems && IsClientPoint(m_currentPoint)) {
    m_authoringHost.CommitAutoLinks();
    return;
  }
  if (state == kStatePanning || state == kStateDraggingLink || state == kStateResizingItem || !m_capturedItem.IsNull())
    return;
  const CPointF p = m_editor.PointFromViewInt(x, y);
  const float z = m_editor.GetViewScale();
  const CSchematicItemRef hit = m_editor.HitTestItem(p);
  if (IsAuthoringMode() && GetEditorState() != kStateSyncPainter && !hit.IsNull()) {
    const int pin = hit.PinIndexAtPoint(p, z);
    if (pin >= 0 && hit.CanChangePinType(pin)) {
      SetCursor(kArrowCursor);
      m_connectorHost.OpenEditor(hit, pin, Gdiplus::Point{x, y});
      return;
    }
  }
  // A panel open for editing takes the press before its controls do: its menu opens.
  if (IsAuthoringMode() && GetEditorState() == kStateIdle && !hit.IsNull()) {
    m_guiEditLayer.Revalidate(m_editor.GetCurrentModule());
    if (m_panelEditing.RightPress(hit, PointOf(x, y))) {
      ShowPanelMenu(x, y);
      return;
    }
  }
  if (!hit.IsNull() && hit.HitBody(p, z) && GetEditorState() != kStateSyncPainter && (hit.IsModule() || IsAuthoringMode())) {
    if (CaptureAndSend(hit, 5, p, z) || !IsAuthoringMode()) return;
  } else if (IsAuthoringMode() && GetEditorState() == kStateIdle && (hit.IsNull() || m_editor.FindSelected(hit) < 0)) {
    // A right press on a link (not under a selected item) opens the link menu.
    const CLinkRef link = m_authoring.HitTestLink(p);
    if (!link.IsNull()) {
      const CPointF at = PointOf(x, y);
      HMENU menu = m_authoring.BuildLinkMenu(link, at);
      const int command = ShowPopupMenu({x, y}, menu);
      DestroyMenu(menu);
      if (command) m_authoring.RunLinkCommand(command, link, at);
      return;
    }
  }
  // A press nothing took opens the general menu.
  if (IsAuthoringMode() && GetEditorState() != kStateSyncPainter) ShowGeneralMenu(x, y);
}

void CSchematicWnd::OnRButtonUp(UINT flags, int x, int y) {
  if (!m_capturedItem.IsNull()) {
    CWindowLock lock(GetEngine());
    SendMouseRightUp(m_capturedItem, m_editor.PointFromViewInt(x, y), m_editor.GetViewScale());
    CSynth* engine = GetEngine();
    if (!engine || !engine->GetWindowState().m_mouseCaptureHolder) m_capturedItem.Clear();
  }
  DispatchMouseMove(flags, x, y, false);
}

void CSchematicWnd::OnRButtonDblClk(UINT flags, int x, int y) {
  const CPointF p = m_editor.PointFromViewInt(x, y);
  const float z = m_editor.GetViewScale();
  const CSchematicItemRef hit = m_editor.HitTestItem(p);
  if (!hit.IsNull() && GetEditorState() == kStateIdle && hit.HitBody(p, z)) {
    CWindowLock lock(GetEngine());
    if (m_capturedItem.IsNull()) m_capturedItem = hit;
    SendMouseRightDown(hit, p, z);
    SendMouseRightDoubleClick(hit, p, z);
    return;
  }
  if (hit.IsNull() && IsAuthoringMode() && GoToParentModule()) return;
  if (IsAuthoringMode()) OnRButtonDown(flags, x, y);
}

void CSchematicWnd::OnMButtonDown(UINT, int x, int y) {
  SetFocus();
  SetCapture();
  m_pressPoint = m_currentPoint = {x, y};
  if (IsAuthoringMode()) {
    if (GetAppSettings().m_middleClickResetView) {
      m_editor.ResetZoom();
      m_commands.hoveredButton = -1;
      RedrawAll(0);
      SyncHoverToCursor();
    } else {
      m_authoring.BeginPanning(PointOf(x, y));
    }
  }
  UpdateCursorAndHints(x, y);
}

void CSchematicWnd::OnMButtonUp(UINT flags, int x, int y) {
  {
    CWindowLock lock(GetEngine());
    m_releasingCapture = true;
    ReleaseCapture();
    m_releasingCapture = false;
    m_previousPoint = m_currentPoint;
    m_currentPoint = {x, y};
  }
  if (IsAuthoringMode() && !GetAppSettings().m_middleClickResetView) {
    m_authoring.EndPanning();
    m_editor.RefreshPanels(false, false);
  }
  DispatchMouseMove(flags, x, y, false);
}

// ---- the wheel ----

void CSchematicWnd::OnMouseWheel(UINT flags, int delta, int screenX, int screenY) {
  const Gdiplus::Point at = ScreenToClient({screenX, screenY});
  if (!HasChildWindows() && IsClientPoint(at) && !IsDragState(GetEditorState())) {
    const float notches = (float)(short)delta / (float)WHEEL_DELTA;
    bool taken = false;
    if (!(m_capturedItem.IsNull() && m_hoveredItem.IsNull())) {
      const CPointF p = m_editor.PointFromViewInt(at.X, at.Y);
      const float z = m_editor.GetViewScale();
      CWindowLock lock(GetEngine());
      if (!m_capturedItem.IsNull()) {
        SendMouseWheelAlt(notches, m_capturedItem, p, z);
        taken = true;
      } else {
        taken = SendMouseWheel(notches, m_hoveredItem, p, z);
      }
    }
    // What no item took zooms or scrolls the authoring view.
    if (!taken && IsAuthoringMode()) WheelZoomOrScroll(flags, delta, at);
  }
  FlushPendingWheel();
}

// ---- capture and focus ----

void CSchematicWnd::OnCaptureChanged(HWND newCapture) {
  if (newCapture == GetSafeHwnd() || m_releasingCapture) return;
  // A gesture that lost the pointer ends where the pointer was last seen.
  if (IsAuthoringMode() && CPanelEditing::IsPanelState(GetEditorState()))
    m_panelEditing.MouseUp(PointOf(m_currentPoint.X, m_currentPoint.Y), {});
  else if (IsAuthoringMode() && IsGesture(GetEditorState()) && GetEditorState() != kStatePanning)
    m_authoring.CancelGesture();
  if (!m_capturedItem.IsNull()) {
    CWindowLock lock(GetEngine());
    const CSchematicItemRef item = m_capturedItem;
    m_capturedItem.Clear();
    SendMouseCaptureEnd(item, m_editor.PointFromViewInt(m_currentPoint.X, m_currentPoint.Y), m_editor.GetViewScale());
  }
  m_buttonHeld = false;
}

void CSchematicWnd::OnKillFocus() {
  m_authoring.EndPanning();
  m_authoring.SetHoveredLink({}, {});
  m_forcePaint = true;
  ForgetConnectorHover();
}

// ---- keys ----

// 0 the editor's key commands, 1 the computer keyboard playing MIDI into the
// engine's "PC Keyboard" input (outside the plug-ins, while a component owns that
// input), 2 the engine's keyboard listeners.
int CSchematicWnd::GetKeyTarget() const {
  CSynth* engine = GetEngine();
  if (!IsPluginMode() && engine && engine->GetMidiDevices().IsPcKeyboardMidiOn()) return 1;
  if (IsAuthoringMode()) return m_editMode ? 0 : 2;
  return 2;
}

bool CSchematicWnd::OfferKey(bool down, int key, int repeat, int flags) {
  m_hostKey = false;
  CSynth* engine = GetEngine();
  if (GetEditorState() != kStateIdle || !engine) return false;
  switch (GetKeyTarget()) {
    case 2:
      return down ? engine->KeyDown(key, repeat, flags) : engine->KeyUp(key, repeat, flags);
    case 1:
      // A note key is the keyboard's, its auto-repeat too (which plays nothing); the
      // other keys go to the editor's commands.
      if (CMidiDeviceTables::IsPcKeyboardNote(key)) {
        engine->GetMidiDevices().PcKeyboardToMidi(key, down);
        return true;
      }
      return down && IsAuthoringMode() && OnEditorKey(key);
    case 0:
      return down && (OnShortcutKey(key) || OnEditorKey(key));
    default:
      return false;
  }
}

void CSchematicWnd::OnKeyDown(int key, int repeat, int flags) {
  // A key press hides the tool tip, and what it covered is painted again at once.
  if (m_toolTip.IsShowing()) {
    m_toolTip.Hide();
    UpdateWindow();
  }
  // Escape ends the synchronisation painter.
  if (IsAuthoringMode() && GetEditorState() == kStateSyncPainter && key == VK_ESCAPE) {
    ClearFocusItem();
    RedrawAll(0);
    return;
  }
  // While a link is drawn the keys pick the component its free end would place.
  if (IsAuthoringMode() && GetEditorState() == kStateDraggingLink) {
    m_authoring.LinkDragKey(key, IsKeyDown(VK_SHIFT), IsKeyDown(VK_CONTROL), IsKeyDown(VK_MENU));
    return;
  }
  bool handled = OfferKey(true, key, repeat, flags);
  // Keys the front panel leaves: the bookmarks and the navigator's positions.
  if (!handled && IsAuthoringMode() && GetEditorState() == kStateIdle && m_editor.HandleNavigatorKey(key, IsKeyDown(VK_SHIFT))) {
    handled = true;
    m_editor.RedrawAllViews();
  }
  // An auto-repeat leaves the hover alone.
  if (!(flags & 0x4000)) SyncHoverToCursor();
  if (!handled && IsPluginMode()) SendKeyToTopLevel(false, flags & 0xFF, repeat);
}

void CSchematicWnd::OnKeyUp(int key, int repeat, int flags) {
  const bool handled = OfferKey(false, key, repeat, flags);
  SyncHoverToCursor();
  if (!handled && IsPluginMode()) SendKeyToTopLevel(true, flags & 0xFF, repeat);
}

// ---- the pointer's shape ----

void CSchematicWnd::UpdateCursorAndHints(int x, int y) { ApplyPointerHints(x, y); }

int CSchematicWnd::ShowPopupMenu(const Gdiplus::Point& client, HMENU menu) {
  m_buttonHeld = false;
  m_capturedItem.Clear();
  ReleaseCapture();
  const Gdiplus::Point screen = ClientToScreen(client);
  return TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.X, screen.Y, this);
}
