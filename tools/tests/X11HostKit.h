// Shared by both plug-in shells' editor tests: a test host's window on a virtual X
// display of the test's own, and what the X server says of the plug-in's windows.
// Include it last: Xlib's macros would rename declarations of the same names.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cmake/MissingDependency.h"
#include "tools/tests/PluginTestKit.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qm::test {

// True once `done` holds, asked every 2 ms for up to 10 s (another client's work).
inline bool Eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The mapped top-level window of that title, or 0.
inline Window FindShown(Display* d, const char* title) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes a{};
    if (XFetchName(d, children[i], &name) && name) {
      if (std::string(name) == title && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
        found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

// Waits, pumping the plug-in's events, until the server reports the focus on w. A
// window's focus request travels on its own connection: keys sent before the server
// handled it go to the old focus.
template <class Pump>
bool FocusArrives(Display* x, Window w, Pump pump) {
  for (int round = 0; round < 500; ++round) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x, &focus, &revert);
    if (focus == w) return true;
    pump();
  }
  return false;
}

// What another client reads from the clipboard as UTF-8 ("<none>" when the owner does
// not answer); `serve` lets the owner's thread answer meanwhile.
inline std::string ReadClipboardText(Display* d, Window requestor, const std::function<void()>& serve) {
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom property = XInternAtom(d, "TEST_PASTE", False);
  XConvertSelection(d, clipboard, utf8, property, requestor, CurrentTime);
  XSync(d, False);
  XEvent e{};
  for (int tries = 0; tries < 100; ++tries) {
    serve();
    XSync(d, False);
    if (XCheckTypedWindowEvent(d, requestor, SelectionNotify, &e)) break;
  }
  if (e.type != SelectionNotify || e.xselection.property == None) return "<none>";
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(d, requestor, property, 0, 1024, True, AnyPropertyType, &type, &format, &count, &after, &data);
  std::string text(data ? reinterpret_cast<char*>(data) : "", count);
  if (data) XFree(data);
  return text;
}

// Another client that owns the CLIPBOARD selection and offers its content as one
// target (and the TARGETS list) from a thread of its own, until it goes.
class CClipboardOwner {
 public:
  CClipboardOwner(const std::string& display, const char* target, std::vector<unsigned char> content)
      : m_content(std::move(content)) {
    m_thread = std::thread([this, display, target] { Serve(display, target); });
    while (!m_owned) std::this_thread::yield();
  }
  ~CClipboardOwner() {
    m_stop = true;
    m_thread.join();
  }
  CClipboardOwner(const CClipboardOwner&) = delete;
  CClipboardOwner& operator=(const CClipboardOwner&) = delete;

 private:
  void Serve(const std::string& name, const char* type) {
    Display* d = XOpenDisplay(name.c_str());
    if (!d) {
      m_owned = true;
      return;
    }
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), offered = XInternAtom(d, type, False);
    const Atom targets = XInternAtom(d, "TARGETS", False);
    XSetSelectionOwner(d, clipboard, w, CurrentTime);
    XSync(d, False);
    m_owned = true;
    while (!m_stop) {
      XEvent e{};
      if (!XPending(d)) {
        std::this_thread::yield();
        continue;
      }
      XNextEvent(d, &e);
      if (e.type != SelectionRequest) continue;
      XSelectionEvent reply{};
      reply.type = SelectionNotify;
      reply.requestor = e.xselectionrequest.requestor;
      reply.selection = e.xselectionrequest.selection;
      reply.target = e.xselectionrequest.target;
      reply.property = e.xselectionrequest.property;
      reply.time = e.xselectionrequest.time;
      if (e.xselectionrequest.target == offered) {
        XChangeProperty(d, reply.requestor, reply.property, offered, 8, PropModeReplace, m_content.data(),
                        (int)m_content.size());
      } else if (e.xselectionrequest.target == targets) {
        const Atom list[] = {targets, offered};
        XChangeProperty(d, reply.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list), 2);
      } else {
        reply.property = None;
      }
      XSendEvent(d, reply.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
      XFlush(d);
    }
    XCloseDisplay(d);
  }

  std::vector<unsigned char> m_content;
  std::atomic<bool> m_owned{false}, m_stop{false};
  std::thread m_thread;
};

class X11HostTest : public ModuleTest {
 protected:
  // Skips the test where Xvfb is missing; a derived SetUp goes on only when this
  // neither skipped nor failed.
  void SetUp() override {
    ModuleTest::SetUp();
    if (!m_display.Started()) QM_MISSING << "Xvfb is not installed";
    setenv("DISPLAY", m_display.Name().c_str(), 1);
    m_x = XOpenDisplay(m_display.Name().c_str());
    ASSERT_NE(m_x, nullptr);
    m_host = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), 0, 0, 1200, 800, 0, 0, 0);
    XMapWindow(m_x, m_host);
    XSync(m_x, False);
  }
  void TearDown() override {
    if (m_x) XCloseDisplay(m_x);
    ModuleTest::TearDown();
  }
  bool Ready() const { return !IsSkipped() && !HasFatalFailure(); }

  Window ParentOf(Window w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(m_x, w, &root, &parent, &children, &count);
    if (children) XFree(children);
    return parent;
  }
  bool Mapped(Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(m_x, w, &a);
    return a.map_state != IsUnmapped;
  }
  std::pair<int, int> SizeOf(Window w) {
    XSync(m_x, False);
    XWindowAttributes a{};
    XGetWindowAttributes(m_x, w, &a);
    return {a.width, a.height};
  }

  // One pixel of a window as the server has it, opaque ARGB; 0 when it cannot be read.
  uint32_t PixelOf(Window w, int x, int y) {
    XSync(m_x, False);
    XImage* image = XGetImage(m_x, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const uint32_t pixel = 0xFF000000u | (uint32_t)(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return pixel;
  }
  template <class Pump>
  bool FocusArrives(Window w, Pump pump) {
    return qm::test::FocusArrives(m_x, w, pump);
  }
  // The pointer on the screen.
  std::pair<int, int> PointerPosition() {
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(m_x, DefaultRootWindow(m_x), &root, &child, &x, &y, &wx, &wy, &mask);
    return {x, y};
  }
  // Key presses the host's top-level window got from a plug-in's window (sent ones);
  // the host window must have selected KeyPressMask.
  std::vector<unsigned> HostKeys() {
    XSync(m_x, False);
    std::vector<unsigned> codes;
    XEvent e;
    while (XCheckTypedWindowEvent(m_x, m_host, KeyPress, &e))
      if (e.xkey.send_event) codes.push_back(e.xkey.keycode);
    return codes;
  }

  CVirtualDisplay m_display;
  Display* m_x = nullptr;
  Window m_host = 0;
};

}  // namespace qm::test
