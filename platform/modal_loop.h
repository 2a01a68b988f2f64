// The loop every modal window of ours runs while it waits for the user (menus, the
// colour dialog, dialogs and message boxes): each turn handles the events of all the
// calling thread's windows, so other panels on the thread keep drawing and taking
// input, and the thread's posted messages and due timers, which a host's run loop or
// our own UI thread would otherwise have served; then it waits briefly for the
// display connection.
#pragma once
#include <functional>

#include "platform/timers.h"

class CX11Window;

namespace qm {

class CModalLoop {
 public:
  // `window`: the modal window, whose connection serves the thread's windows.
  explicit CModalLoop(CX11Window* window) : m_window(window) {}
  CModalLoop(const CModalLoop&) = delete;
  CModalLoop& operator=(const CModalLoop&) = delete;

  // The window's events; false when the window has gone.
  bool DispatchEvents();
  // The thread's posted messages and due timers.
  void PumpMessages() { m_loop.Pump(); }
  // Waits until the connection has events or `waitMs` passed (no longer than the
  // shortest window timer, 10 ms).
  void Wait(int waitMs = 10);
  // Turns of all three until `done` answers true (checked after each step) or the
  // window goes.
  void RunUntil(const std::function<bool()>& done);

 private:
  CX11Window* m_window;
  CUiLoop m_loop;
};

// The process is ending: every modal loop, on every thread, returns at its next turn
// as if its window had gone (a dialog or box answers as cancelled, a menu chooses
// nothing), so that the thread running it finishes and can be stopped.
void EndModalLoops(bool ending = true);

// Makes a modal window's top-level window: over the middle of the owner's client
// area (kept on its work area) and transient for the client window that holds the
// owner (a plug-in editor's is the host's window, not a window manager's frame
// around it); at (x, y) without an owner. Its close button sends it WM_CLOSE. False
// when it could not be made.
bool CreateModalWindow(CX11Window& window, CX11Window* owner, int x, int y, int width, int height,
                       const char* title);

// The owner hears no input while a modal window over it lives (when it did before).
class CDisabledOwner {
 public:
  explicit CDisabledOwner(CX11Window* owner);
  ~CDisabledOwner();
  CDisabledOwner(const CDisabledOwner&) = delete;
  CDisabledOwner& operator=(const CDisabledOwner&) = delete;

 private:
  CX11Window* m_owner;
};

}  // namespace qm
