// The screen of a test's virtual display as a dialog test looks at it and clicks it:
// a connection of its own, single pixels of the root window, waits (bounded round
// trips, no sleeps) for a dialog's face at its corner, and XTest pointer clicks and
// key presses.
#pragma once
#include <sched.h>

#include <chrono>
#include <functional>
#include <string>

// Last: Xlib's macros would rename declarations above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace qm::test {

class CDialogScreen {
 public:
  static constexpr unsigned long kFace = 0xF0F0F0;  // the dialogs' body colour
  static constexpr unsigned long kField = 0xFFFFFF;  // an edit field, an empty check box
  static constexpr unsigned long kTick = 0x202020;   // the mark in a ticked box
  static constexpr int kTickDx = 7;  // the middle of a check box's square from its control's left

  CDialogScreen() = default;
  ~CDialogScreen() {
    if (m_x) XCloseDisplay(m_x);
  }
  CDialogScreen(const CDialogScreen&) = delete;
  CDialogScreen& operator=(const CDialogScreen&) = delete;

  // A server that has just said it listens can still refuse the first connection
  // while many test programs start their own at once: tries for up to two seconds.
  bool Open(const std::string& name) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!(m_x = XOpenDisplay(name.c_str())) && std::chrono::steady_clock::now() < until) sched_yield();
    return m_x != nullptr;
  }
  Display* Get() const { return m_x; }

  // The screen pixel, without alpha.
  unsigned long Pixel(int px, int py) {
    XImage* image = XGetImage(m_x, DefaultRootWindow(m_x), px, py, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
  }
  // Until `seen` holds, in bounded round trips to the server; `pump` lets a window of
  // the calling thread paint meanwhile.
  bool WaitUntil(const std::function<bool()>& seen, const std::function<void()>& pump = {}) {
    for (int i = 0; i < 400000; ++i) {
      if (pump) pump();
      if (seen()) return true;
      XSync(m_x, False);
      sched_yield();
    }
    return false;
  }
  // Until a dialog's face shows (or, with shown false, has gone) just inside the
  // corner (x, y). A face that goes and comes back (one dialog after another in the
  // same place) may never be seen gone: wait for what tells the two apart instead.
  bool WaitForFace(int x, int y, bool shown = true, const std::function<void()>& pump = {}) {
    return WaitUntil([&] { return (Pixel(x + 2, y + 2) == kFace) == shown; }, pump);
  }
  void ClickAt(int px, int py) {
    XTestFakeMotionEvent(m_x, 0, px, py, CurrentTime);
    XTestFakeButtonEvent(m_x, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_x, 1, False, CurrentTime);
    XSync(m_x, False);
  }
  // A key by its keysym name ("a", "BackSpace").
  void Key(const char* name) {
    const KeyCode code = XKeysymToKeycode(m_x, XStringToKeysym(name));
    XTestFakeKeyEvent(m_x, code, True, CurrentTime);
    XTestFakeKeyEvent(m_x, code, False, CurrentTime);
    XSync(m_x, False);
  }

 private:
  Display* m_x = nullptr;
};

}  // namespace qm::test
