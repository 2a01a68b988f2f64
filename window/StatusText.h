// Status texts for the main window's status bar, and a hover worked out again.
#pragma once
#include "platform/CString.h"
#include "platform/CX11Window.h"

// A title and a description for the status bar of the thread's main window, as
// WM_NOTIFY 99002. A posted record belongs to the receiver, which deletes it; one that
// no receiver sees (the post failed, or the main window went before it arrived) is
// deleted by the window layer. A copy is the copier's own (not marked as posted).
struct CStatusTextNotify {
  CStatusTextNotify() = default;
  CStatusTextNotify(const CStatusTextNotify& other);
  CStatusTextNotify& operator=(const CStatusTextNotify&) = delete;
  ~CStatusTextNotify();

  HWND from = nullptr;
  UINT_PTR id = 0;
  UINT code = 0;
  CString title;
  CString description;
  BYTE ownedByReceiver = 0;
};
// The posted records that are not deleted yet.
int CountPostedStatusTexts();
enum : UINT { kNotifyStatusText = 99002 };

// The main window of the calling thread (the authoring frame); null where there is none.
HWND GetThreadMainWnd();
void SetThreadMainWnd(HWND window);
// Sends (synchronous: the record on the stack) or posts (a heap copy) the texts to the
// thread's main window; nothing without one.
void NotifyStatusText(CX11Window* window, const CString& description, const CString& title, bool synchronous);
// A WM_MOUSEMOVE at the pointer (client pixels) with MK_CONTROL and MK_SHIFT as those
// keys are held, so that the window works its hover out again.
void SendHoverRefresh(CX11Window* window);
