// The schematic window's focus: the window that takes it becomes the process's
// current schematic window, the one that runs the authoring poll timer, and its
// engine becomes the owner of the stand-alone audio devices. The poll timer reports
// a fault of generated stream code; the scroll bars move the view.
#include <atomic>

#include "asm/AsmFault.h"
#include "base/RunMode.h"
#include "editor/toolbox/CToolbox.h"
#include "engine/EngineHooks.h"
#include "engine/root/CSynth.h"
#include "platform/sync.h"
#include "platform/window_messages.h"
#include "window/CSchematicWnd.h"

namespace {

// The last schematic window that received the focus. Written on the user-interface
// thread; cleared under the global engine mutex when that window goes.
std::atomic<CSchematicWnd*> g_currentWindow{nullptr};

bool IsPluginMode() {
  const int mode = GetRunMode();
  return mode == RUNMODE_VST2 || mode == RUNMODE_VST3;
}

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
  if (m_toolbox)
    if (IToolboxItemsWnd* items = m_toolbox->GetItemsWnd()) items->Refresh(false);
  // The stand-alone devices follow the focus: the engine of the window in front plays.
  // The plug-ins never open them.
  CSynth* engine = GetEngine();
  if (!engine || engine->IsClosing() || IsPluginMode()) return;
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
