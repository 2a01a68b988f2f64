// One display connection per user-interface thread, shared by that thread's windows,
// with what the thread's windows share of the pointer: the window that holds the
// capture, the last press (for double-clicks, which the window system does not
// make) and the cursors made so far.
#pragma once
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/thread_event.h"
#include "platform/timers.h"
#include "platform/x11.h"

class CX11Window;

namespace qm::detail {

using namespace qm::x11;

// One display connection per user-interface thread, shared by that thread's windows.
struct CX11Connection {
  Display* display = nullptr;
  DWORD thread = 0;
  int windows = 0;                          // windows made on it and not destroyed
  std::map<Window, CX11Window*> byId;       // for routing events
  // The window that holds the pointer grab; only the owning thread touches it.
  CX11Window* capture = nullptr;
  // The last button press that may become the first click of a double-click.
  struct Press {
    Window window = 0;
    unsigned button = 0;
    Time time = 0;
    int x = 0, y = 0;  // screen pixels
  } lastPress;
  std::map<int, Cursor> cursors;  // by cursor resource id; freed with the display
  // The small window that owns what the thread copies to the clipboard (made on
  // first use, gone with the display) and the text it offers, as UTF-8.
  Window clipboardWindow = 0;
  std::string clipboardText;
  // Bytes offered in place of the text under this form's name (empty: the text).
  std::string clipboardType;
  std::vector<unsigned char> clipboardBytes;
  // The input method that gives typed text as UTF-8 and its one context for the
  // thread's windows, opened with the first key; null where the library has none.
  XIM inputMethod = nullptr;
  XIC inputContext = nullptr;
  bool inputTried = false;
  // The library's next request number when the connection was last read with its
  // output sent: while it stays, nothing waits to be sent and whatever arrived since
  // makes the descriptor readable, so a turn that did not see it readable need not read.
  unsigned long readAtRequest = 0;  // 0: not read yet (request numbers start at 1)
  // Some window of the connection was invalidated or shown since the last dispatch
  // painted: only then does a dispatch go through the windows.
  std::atomic<bool> paintDue{true};

  XIC InputContext() {
    const CX11Functions* x = GetX11();
    if (inputTried || !x) return inputContext;
    inputTried = true;
    inputMethod = x->XOpenIM(display, nullptr, nullptr, nullptr);
    if (inputMethod)
      inputContext = x->XCreateIC(inputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, nullptr);
    return inputContext;
  }

  static std::mutex& Mutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
  }
  static std::map<DWORD, CX11Connection*>& Table() {
    static auto* table = new std::map<DWORD, CX11Connection*>;
    return *table;
  }

  // The calling thread's connection, opened when it has none; null without a display.
  static CX11Connection* Acquire() {
    const CX11Functions* x = GetX11();
    if (!x) return nullptr;
    std::lock_guard<std::mutex> lock(Mutex());
    CX11Connection*& slot = Table()[GetCurrentThreadId()];
    if (!slot) {
      Display* display = x->XOpenDisplay(nullptr);
      if (!display) {
        Table().erase(GetCurrentThreadId());
        return nullptr;
      }
      OwnDisplay(display);
      // Held keys then arrive as repeated presses without releases between them.
      x->XkbSetDetectableAutoRepeat(display, 1, nullptr);
      slot = new CX11Connection;
      slot->display = display;
      slot->thread = GetCurrentThreadId();
    }
    ++slot->windows;
    return slot;
  }

  // One more count on an open connection: it stays open while a dispatch that may
  // see its windows go runs.
  void Hold() {
    std::lock_guard<std::mutex> lock(Mutex());
    ++windows;
  }

  static void Release(CX11Connection* connection) {
    if (!connection) return;
    Display* close = nullptr;
    {
      std::lock_guard<std::mutex> lock(Mutex());
      if (--connection->windows > 0) return;
      Table().erase(connection->thread);
      close = connection->display;
    }
    if (const CX11Functions* x = GetX11()) {
      for (auto& [id, cursor] : connection->cursors) x->XFreeCursor(close, cursor);
      if (connection->inputContext) x->XDestroyIC(connection->inputContext);
      if (connection->inputMethod) x->XCloseIM(connection->inputMethod);
      if (connection->clipboardWindow) x->XDestroyWindow(close, connection->clipboardWindow);
      x->XCloseDisplay(close);
    }
    // After the close: its last round trip may still report a refused request.
    DisownDisplay(close);
    delete connection;
  }

  // The calling thread's connection; null when it has none.
  static CX11Connection* OfThread() {
    std::lock_guard<std::mutex> lock(Mutex());
    auto it = Table().find(GetCurrentThreadId());
    return it == Table().end() ? nullptr : it->second;
  }

  CX11Window* Find(Window id) {
    std::lock_guard<std::mutex> lock(Mutex());
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
  }
  void Add(Window id, CX11Window* window) {
    std::lock_guard<std::mutex> lock(Mutex());
    byId[id] = window;
  }
  void Remove(Window id) {
    std::lock_guard<std::mutex> lock(Mutex());
    byId.erase(id);
  }
  std::vector<CX11Window*> Windows() {
    std::lock_guard<std::mutex> lock(Mutex());
    std::vector<CX11Window*> all;
    for (auto& [id, window] : byId) all.push_back(window);
    return all;
  }
};

// Answers another client's request for what the thread copied (clipboard.cpp).
void HandleSelectionEvent(CX11Connection* connection, XEvent& event);
// The ancestor of the window whose parent is the root: the frame a window manager
// stacks (the window itself when it is top-level) (CX11WindowInput.cpp).
Window TopLevelAncestor(Display* display, Window window);
// The nearest of the window and its ancestors below `stop` that a window manager
// marked as a client's own window (WM_STATE); 0 for none (CX11WindowInput.cpp).
Window ClientWindowOf(Display* display, Window window, Window stop);
// The client window a window stands in: the nearest marked one, else (no window
// manager) its top-level ancestor. What a transient window names as its owner: a
// reparenting manager's frame is no client (CX11WindowInput.cpp).
Window ClientTopLevel(Display* display, Window window);
// Asks the selection's owner for its content in a form (clipboard.cpp): the bytes
// (at most maxBytes) and their type; false when it has none or does not answer.
bool ConvertSelection(CX11Connection* connection, Atom selection, Atom target, Time time, long maxBytes,
                      std::vector<unsigned char>& bytes, Atom* type);
// MK_* flags of a pointer state, with the button that changed (CX11WindowInput.cpp).
WPARAM MouseFlags(unsigned state, unsigned button, bool press);

}  // namespace qm::detail
