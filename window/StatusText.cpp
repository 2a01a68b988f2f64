#include "window/StatusText.h"

#include "platform/keyboard.h"
#include "platform/timers.h"
#include "platform/window_messages.h"

namespace {
thread_local HWND t_mainWindow = nullptr;
}

HWND GetThreadMainWnd() { return t_mainWindow && IsWindow(t_mainWindow) ? t_mainWindow : nullptr; }

void SetThreadMainWnd(HWND window) { t_mainWindow = window; }

void NotifyStatusText(CX11Window* window, const CString& description, const CString& title, bool synchronous) {
  const HWND main = GetThreadMainWnd();
  if (!main) return;
  CStatusTextNotify record;
  record.from = window ? window->GetSafeHwnd() : nullptr;
  record.title = title;
  record.description = description;
  if (synchronous) {
    SendMessage(main, WM_NOTIFY, kNotifyStatusText, (LPARAM)&record);
    return;
  }
  auto* copy = new CStatusTextNotify(record);
  copy->ownedByReceiver = 1;
  if (!PostMessage(main, WM_NOTIFY, kNotifyStatusText, (LPARAM)copy)) delete copy;
}

void SendHoverRefresh(CX11Window* window) {
  if (!window || !window->GetSafeHwnd()) return;
  const Gdiplus::Point at = window->GetCursorPos();
  WPARAM flags = 0;
  if (IsKeyDown(VK_CONTROL)) flags |= MK_CONTROL;
  if (IsKeyDown(VK_SHIFT)) flags |= MK_SHIFT;
  SendMessage(window->GetSafeHwnd(), WM_MOUSEMOVE, flags, PointParam(at.X, at.Y));
}
