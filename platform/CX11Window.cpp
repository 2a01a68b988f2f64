#include "platform/CX11Window.h"

#include <algorithm>

#include "platform/keyboard.h"

using namespace qm::x11;

namespace {

constexpr long kEventMask = KeyPressMask | KeyReleaseMask | ExposureMask | StructureNotifyMask | FocusChangeMask;

bool IsModifier(int virtualKey) {
  return virtualKey == VK_SHIFT || virtualKey == VK_CONTROL || virtualKey == VK_MENU;
}

}  // namespace

CX11Window::~CX11Window() {
  const CX11Functions* x = GetX11();
  if (!x || !m_display) return;
  if (m_window) x->XDestroyWindow(m_display, m_window);
  x->XCloseDisplay(m_display);
}

bool CX11Window::Create(int width, int height, IX11WindowListener* listener) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_window) return true;
  const CX11Functions* x = GetX11();
  if (!x) return false;
  if (!m_display) m_display = x->XOpenDisplay(nullptr);
  if (!m_display) return false;
  m_listener = listener;
  const Window root = x->XDefaultRootWindow(m_display);
  const unsigned long black = x->XBlackPixel(m_display, x->XDefaultScreen(m_display));
  m_window = x->XCreateSimpleWindow(m_display, root, 0, 0, (unsigned)std::max(width, 1), (unsigned)std::max(height, 1),
                                    0, black, black);
  if (!m_window) return false;
  x->XSelectInput(m_display, m_window, kEventMask);
  x->XFlush(m_display);
  return true;
}

int CX11Window::GetConnectionFd() const {
  const CX11Functions* x = GetX11();
  return x && m_display ? x->XConnectionNumber(m_display) : -1;
}

bool CX11Window::Attach(Window parent) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const CX11Functions* x = GetX11();
  if (!x || !m_window || !parent) return false;
  x->XReparentWindow(m_display, m_window, parent, 0, 0);
  x->XMapWindow(m_display, m_window);
  x->XSync(m_display, 0);
  return true;
}

void CX11Window::Detach() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const CX11Functions* x = GetX11();
  if (!x || !m_window) return;
  x->XUnmapWindow(m_display, m_window);
  x->XReparentWindow(m_display, m_window, x->XDefaultRootWindow(m_display), 0, 0);
  x->XSync(m_display, 0);
  m_focused = false;
}

void CX11Window::SetSize(int width, int height) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const CX11Functions* x = GetX11();
  if (!x || !m_window) return;
  x->XResizeWindow(m_display, m_window, (unsigned)std::max(width, 1), (unsigned)std::max(height, 1));
  // A round trip: the host asks the server for our size right after.
  x->XSync(m_display, 0);
}

int CX11Window::DispatchEvents() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const CX11Functions* x = GetX11();
  if (!x || !m_display) return 0;
  int handled = 0;
  while (x->XPending(m_display) > 0) {
    XEvent event{};
    x->XNextEvent(m_display, &event);
    ++handled;
    switch (event.type) {
      case KeyPress:
      case KeyRelease:
        HandleKey(event.xkey);
        break;
      case FocusIn:
        m_focused = true;
        break;
      case FocusOut:
        m_focused = false;
        break;
      default:
        break;  // drawing the front panel comes with the schematic window
    }
  }
  return handled;
}

bool CX11Window::TakesKeysItself() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const CX11Functions* x = GetX11();
  if (!m_hadOwnKey || !x || !m_window) return false;
  Window focus = 0;
  int revert = 0;
  x->XGetInputFocus(m_display, &focus, &revert);
  return m_focused || focus == m_window;
}

void CX11Window::HandleKey(XKeyEvent& event) {
  const CX11Functions* x = GetX11();
  const int virtualKey = VirtualKeyOfKeysym(x->XLookupKeysym(&event, 0));
  if (!virtualKey) return;
  const bool up = event.type == KeyRelease;
  const bool repeat = !up && IsKeyDown(virtualKey);
  // A held Shift, Ctrl or Alt repeats like any key; the front panel never wants it.
  if (repeat && IsModifier(virtualKey)) return;
  m_hadOwnKey = true;
  SetKeyDown(virtualKey, !up);
  if (m_listener) m_listener->OnWindowKey(virtualKey, up, repeat);
}

int CX11Window::VirtualKeyOfKeysym(unsigned long keysym) {
  if (keysym >= 'a' && keysym <= 'z') return (int)(keysym - 'a' + 'A');
  if ((keysym >= 'A' && keysym <= 'Z') || (keysym >= '0' && keysym <= '9')) return (int)keysym;
  if (keysym >= 0xFFBE && keysym <= 0xFFD5) return (int)(keysym - 0xFFBE + 0x70);  // F1 .. F24
  switch (keysym) {
#define X11_KEY(sym, vk) \
  case sym:              \
    return vk;
#include "platform/data/x11_keys.def"
#undef X11_KEY
    default:
      return 0;
  }
}
