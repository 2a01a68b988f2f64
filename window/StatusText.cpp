/*
 * Delivers status texts to a main window remembered per thread, and repeats a mouse move for the
 * hover. Both routes of NotifyStatusText start from one stack record: the synchronous one sends
 * it, the other posts a heap copy that stays counted until its destructor runs. SetThreadMainWnd
 * has to be called on the same thread first, or the texts are dropped.
 */
#include "window/StatusText.h"

#include <atomic>

#include "platform/dropped_messages.h"
#include "platform/keyboard.h"
#include "platform/timers.h"
#include "platform/window_messages.h"

namespace {
thread_local HWND t_mainWindow = nullptr;
std::atomic<int> g_postedRecords{0};

// A posted record whose message was dropped unseen is ours to delete.
void DeleteDroppedRecord(const MSG& message) {
  if (message.message != WM_NOTIFY || message.wParam != kNotifyStatusText || !message.lParam) return;
  auto* record = reinterpret_cast<CStatusTextNotify*>(message.lParam);
  if (record->ownedByReceiver) delete record;
}
}  // namespace

// Leaves ownedByReceiver at 0, so destroying a copy does not lower the count of posted records.
CStatusTextNotify::CStatusTextNotify(const CStatusTextNotify& other)
    : from(other.from), id(other.id), code(other.code), title(other.title), description(other.description) {}

CStatusTextNotify::~CStatusTextNotify() {
  if (ownedByReceiver) g_postedRecords.fetch_sub(1, std::memory_order_relaxed);
}

int CountPostedStatusTexts() { return g_postedRecords.load(std::memory_order_relaxed); }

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
  // A local static is initialised once, so repeated posts do not register the handler again.
  static const bool handlerAdded = (AddDroppedMessageHandler(&DeleteDroppedRecord), true);
  (void)handlerAdded;
  auto* copy = new CStatusTextNotify(record);
  copy->ownedByReceiver = 1;
  // Counted before the post, since the destructor subtracts one whoever deletes the copy: the
  // receiver, DeleteDroppedRecord or the failed post below.
  g_postedRecords.fetch_add(1, std::memory_order_relaxed);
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
