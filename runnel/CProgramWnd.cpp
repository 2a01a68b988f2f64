#include "runnel/CProgramWnd.h"

#include <utility>

#include "app/CVstEditorBase.h"
#include "engine/root/CSynth.h"
#include "platform/keyboard.h"
#include "platform/thread_event.h"
#include "platform/window_messages.h"

CProgramWnd::CProgramWnd(bool escapeQuits, std::function<void()> quit)
    : m_escapeQuits(escapeQuits), m_quit(std::move(quit)) {}

bool CProgramWnd::Open(CSynth& engine, CInstCustom& module, int width, int height, const char* title,
                       bool fullScreen) {
  if (!CreateEx(EX11WindowKind::TopLevel, 0, 0, 0, width, height, title)) return false;
  if (fullScreen) RequestFullScreen();
  CVstEditorBase::BindPluginWindow(*this, engine, &module);
  Show(true);
  engine.SetEditorOpen(true);
  StartTimer();
  SetStale();
  RedrawAll(1);
  return true;
}

void CProgramWnd::OnUiTurn() {
  if (GetOwnerThread() == GetCurrentThreadId()) DispatchEvents();
}

bool CProgramWnd::PreTranslateMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN && wParam == VK_ESCAPE && m_escapeQuits) {
    if (m_quit) m_quit();
    return true;
  }
  return CSchematicWnd::PreTranslateMessage(message, wParam, lParam);
}
