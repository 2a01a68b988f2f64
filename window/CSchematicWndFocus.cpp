// The schematic window's focus: the window that takes it becomes the process's
// current schematic window, the one that runs the authoring poll timer, and its
// engine becomes the owner of the stand-alone audio devices. The poll timer reports
// a fault of generated stream code; the scroll bars and the wheel move the view.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "asm/AsmFault.h"
#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "engine/EngineHooks.h"
#include "engine/root/CSynth.h"
#include "platform/sync.h"
#include "platform/window_messages.h"
#include "window/CSchematicWnd.h"

namespace {

// The last schematic window that received the focus. Written on the user-interface
// thread; cleared under the global engine mutex when that window goes.
std::atomic<CSchematicWnd*> g_currentWindow{nullptr};

}  // namespace

CSchematicWnd* CSchematicWnd::GetCurrentWindow() { return g_currentWindow.load(); }

void CSchematicWnd::ForgetCurrentWindow() {
  if (g_currentWindow.load() != this) return;
  CSingleLock lock(&GetGlobalEngineMutex());
  CSchematicWnd* self = this;
  g_currentWindow.compare_exchange_strong(self, nullptr);
}

void CSchematicWnd::StartPollTimer() {
  if (!IsAuthoringMode() || m_pollTimer || !GetSafeHwnd()) return;
  m_pollTimer = SetTimer(GetSafeHwnd(), kPollTimer, kPollMs, nullptr);
}

void CSchematicWnd::StopPollTimer() {
  if (m_pollTimer && GetSafeHwnd()) KillTimer(GetSafeHwnd(), m_pollTimer);
  m_pollTimer = 0;
}

void CSchematicWnd::OnSetFocus() {
  CSchematicWnd* previous = g_currentWindow.load();
  if (previous == this) return;
  if (IsAuthoringMode() && previous) previous->StopPollTimer();
  g_currentWindow.store(this);
  StartPollTimer();
  StartTimer();
  m_toolboxHost.RefreshToolbox();
  // The stand-alone devices follow the focus between the authoring mode's windows: the
  // engine of the window in front plays. The plug-ins never open them, and a program's
  // one engine starts them as its export options say, not when its window is focused.
  CSynth* engine = GetEngine();
  if (!engine || engine->IsClosing() || !IsAuthoringMode()) return;
  if (IAudioDriverHost* host = GetAudioDriverHost()) {
    host->DirectSoundActivateSynth(engine);
    host->AsioActivateSynth(engine);
  }
}

void CSchematicWnd::OnPollTimer() {
  StopPollTimer();
  // The report stops both drivers, so it is made only for a recorded fault.
  CSynth* engine = GetEngine();
  if (engine && GetAssemblerFaultInfo()->faultAddress.load()) engine->ReportStreamCrash();
  StartPollTimer();
}

void CSchematicWnd::OnHScroll(int code, int pos) {
  if (!IsAuthoringMode() || !GetEngine()) return;
  const float zoom = m_editor.GetViewScale();
  if (zoom <= 0) return;
  const float page = (float)GetClientRect().Width / zoom;
  float step = 0;
  switch (code) {
    case SB_LINELEFT: step = -1; break;
    case SB_LINERIGHT: step = 1; break;
    case SB_PAGELEFT: step = -page; break;
    case SB_PAGERIGHT: step = page; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: step = ((float)pos - m_editor.GetViewOrigin().x) / zoom; break;
    default: break;
  }
  m_editor.ScrollBy(m_editor.GetViewOrigin(), {step, 0}, true);
  RedrawAll(0);
  m_editor.RefreshPanels(false, false);
}

// The vertical bar takes the default handling (the window has no vertical bar of its own).
void CSchematicWnd::OnVScroll(int, int) {}

void CSchematicWnd::WheelZoomOrScroll(UINT flags, int delta, const Gdiplus::Point& at) {
  if (!GetEngine()) return;
  const float notches = (float)(short)delta / (float)WHEEL_DELTA;
  const bool zoom = ((flags & MK_CONTROL) != 0) == GetAppSettings().m_mouseWheelScroll;
  if (zoom) {
    const float old = m_editor.GetViewScale();
    const float wanted = delta > 0 ? std::ceil(old * 1.2f) : std::floor(old / 1.2f);
    const float now = std::clamp(wanted, 1.0f, 200.0f);
    if (now == old || old <= 0) return;
    // The schematic point under the pointer comes to the middle of the window.
    const Gdiplus::Rect client = GetClientRect();
    const CPointF centre{(float)client.Width / 2, (float)client.Height / 2};
    const CPointF origin = m_editor.GetViewOrigin();
    const auto axis = [&](float pointer, float middle, float from) {
      const float to = std::round((pointer - middle) / old * now + (middle + from) / old * now) - middle;
      return std::max(to, 0.0f);
    };
    const CPointF to{axis((float)at.X, centre.x, origin.x), axis((float)at.Y, centre.y, origin.y)};
    m_authoring.SetHoveredLink({}, {});
    ForgetConnectorHover();
    m_editor.ZoomAt(to, now);
    RedrawAll(0);
  } else {
    const float squares = -2 * notches;
    const CPointF step = (flags & MK_SHIFT) ? CPointF{squares, 0} : CPointF{0, squares};
    m_editor.ScrollBy(m_editor.GetViewOrigin(), step, true);
    m_editor.RefreshPanels(false, false);
    RedrawAll(0);
  }
  SyncHoverToCursor();
}

bool CSchematicWnd::IsClientPoint(const Gdiplus::Point& at) const {
  const Gdiplus::Rect client = GetClientRect();
  return at.X >= 0 && at.Y >= 0 && at.X < client.Width && at.Y < client.Height;
}
