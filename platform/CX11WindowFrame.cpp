// What a top-level window asks of the window manager: its title, the frame's size
// rule, boxes and task-bar entry, its owner, the close box as a message, and a place
// in the middle of the work area. The requests are properties the window manager
// reads (ICCCM size hints and protocols, the Motif decoration hints, EWMH states); a
// display without a window manager keeps them and shows the bare client area.
#include <dlfcn.h>

#include <algorithm>
#include <vector>

#include "platform/CX11Window.h"
#include "platform/detail/CX11Connection.h"
#include "platform/window_messages.h"

using namespace qm::x11;

namespace {

// The Motif hints record: which of its fields count, then the functions and the
// decorations the frame offers.
enum : long { kMotifFunctions = 1, kMotifDecorations = 2 };
enum : long { kFuncResize = 2, kFuncMove = 4, kFuncMinimise = 8, kFuncMaximise = 16, kFuncClose = 32 };
enum : long {
  kDecorBorder = 2, kDecorResizeHandle = 4, kDecorTitle = 8, kDecorMenu = 16, kDecorMinimise = 32, kDecorMaximise = 64
};
// Size-hint flags of the normal hints.
enum : long { kHintMinSize = 1L << 4, kHintMaxSize = 1L << 5 };
// The EWMH state change a client asks of the window manager for a mapped window.
enum : long { kStateRemove = 0, kStateAdd = 1 };

}  // namespace

void CX11Window::SetTitle(const char* title) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const CX11Functions* x = GetX11();
  if (!x || !m_window) return;
  Display* display = m_connection->display;
  const char* text = title ? title : "";
  x->XStoreName(display, m_window, text);
  // The EWMH name carries UTF-8; the old one is read as Latin-1 by older managers.
  const Atom name = x->XInternAtom(display, "_NET_WM_NAME", 0);
  const Atom utf8 = x->XInternAtom(display, "UTF8_STRING", 0);
  int length = 0;
  while (text[length]) ++length;
  x->XChangeProperty(display, m_window, name, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(text),
                     length);
  x->XFlush(display);
}

void CX11Window::WriteSizeHints(int width, int height) {
  const CX11Functions* x = GetX11();
  if (!x || !m_window) return;
  // The ICCCM record: 18 fields, passed as longs for format 32.
  long hints[18] = {};
  if (!m_frameStyle.sizable) {
    hints[0] = kHintMinSize | kHintMaxSize;
    hints[5] = hints[7] = std::max(width, 1);
    hints[6] = hints[8] = std::max(height, 1);
  }
  x->XChangeProperty(m_connection->display, m_window, XA_WM_NORMAL_HINTS, XA_WM_SIZE_HINTS, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*>(hints), 18);
}

void CX11Window::SetFrameStyle(const CFrameStyle& style) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const CX11Functions* x = GetX11();
  if (!x || !m_window) return;
  Display* display = m_connection->display;
  m_frameStyle = style;
  m_hasFrameStyle = true;
  WriteSizeHints(m_width, m_height);

  long functions = kFuncMove | kFuncClose;
  long decorations = kDecorBorder | kDecorTitle | kDecorMenu;
  if (style.sizable) {
    functions |= kFuncResize;
    decorations |= kDecorResizeHandle;
  }
  if (style.minMaxBoxes) {
    functions |= kFuncMinimise | kFuncMaximise;
    decorations |= kDecorMinimise | kDecorMaximise;
  }
  const long motif[5] = {kMotifFunctions | kMotifDecorations, functions, decorations, 0, 0};
  const Atom motifAtom = x->XInternAtom(display, "_MOTIF_WM_HINTS", 0);
  x->XChangeProperty(display, m_window, motifAtom, motifAtom, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*>(motif), 5);

  // The task-bar entry.
  SetWindowState("_NET_WM_STATE_SKIP_TASKBAR", !style.taskBarEntry);
}

void CX11Window::SetFullScreen(bool fullScreen) { SetWindowState("_NET_WM_STATE_FULLSCREEN", fullScreen); }

// One state joins or leaves whatever states the window has: written into the property
// while the window is not shown, asked of the window manager once it is.
void CX11Window::SetWindowState(const char* stateName, bool on) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const CX11Functions* x = GetX11();
  if (!x || !m_window) return;
  Display* display = m_connection->display;
  const Atom state = x->XInternAtom(display, "_NET_WM_STATE", 0);
  const Atom which = x->XInternAtom(display, stateName, 0);
  std::vector<long> states;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (x->XGetWindowProperty(display, m_window, state, 0, 64, 0, XA_ATOM, &type, &format, &count, &after, &data) ==
          0 &&
      data && format == 32)
    for (unsigned long i = 0; i < count; ++i) states.push_back(reinterpret_cast<const long*>(data)[i]);
  if (data) x->XFree(data);
  states.erase(std::remove(states.begin(), states.end(), (long)which), states.end());
  if (on) states.push_back((long)which);
  x->XChangeProperty(display, m_window, state, XA_ATOM, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*>(states.data()), (int)states.size());
  if (m_visible) {
    // A mapped window's state belongs to the window manager: it is asked.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_window;
    event.xclient.message_type = state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = on ? kStateAdd : kStateRemove;
    event.xclient.data.l[1] = (long)which;
    event.xclient.data.l[3] = 1;  // a normal application
    constexpr long kRedirect = (1L << 19) | (1L << 20);  // substructure redirect and notify
    x->XSendEvent(display, x->XDefaultRootWindow(display), 0, kRedirect, &event);
  }
  x->XFlush(display);
}

void CX11Window::SetOwnerWindow(Window owner) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const CX11Functions* x = GetX11();
  if (!x || !m_window) return;
  const unsigned long value = owner;
  if (owner)
    x->XChangeProperty(m_connection->display, m_window, XA_WM_TRANSIENT_FOR, XA_WINDOW, 32, PropModeReplace,
                       reinterpret_cast<const unsigned char*>(&value), 1);
  else
    x->XDeleteProperty(m_connection->display, m_window, XA_WM_TRANSIENT_FOR);
  x->XFlush(m_connection->display);
}

void CX11Window::EnableCloseMessage() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const CX11Functions* x = GetX11();
  if (!x || !m_window) return;
  Display* display = m_connection->display;
  const unsigned long remove = x->XInternAtom(display, "WM_DELETE_WINDOW", 0);
  x->XChangeProperty(display, m_window, x->XInternAtom(display, "WM_PROTOCOLS", 0), XA_ATOM, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*>(&remove), 1);
  x->XFlush(display);
}

void CX11Window::HandleClientMessage(const XClientMessageEvent& event) {
  const CX11Functions* x = GetX11();
  if (!x || !m_connection || HandleXdnd(event)) return;
  Display* display = m_connection->display;
  if (event.message_type == x->XInternAtom(display, "WM_PROTOCOLS", 1) && event.format == 32 &&
      (Atom)event.data.l[0] == x->XInternAtom(display, "WM_DELETE_WINDOW", 1)) {
    WindowProc(WM_CLOSE, 0, 0);
    return;
  }
  OnClientMessage(event);
}

void CX11Window::CenterOnWorkArea() {
  const Gdiplus::Rect area = GetWorkArea();
  int width = 0, height = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const CX11Functions* x = GetX11();
    if (!x || !m_window) return;
    width = m_width;
    height = m_height;
    x->XMoveWindow(m_connection->display, m_window, area.X + (area.Width - width) / 2,
                   area.Y + (area.Height - height) / 2);
    x->XSync(m_connection->display, 0);
  }
}

void CX11Window::RaiseWindow() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const CX11Functions* x = GetX11();
  if (!x || !m_window) return;
  x->XRaiseWindow(m_connection->display, m_window);
  x->XSync(m_connection->display, 0);
}

namespace {

// The shape extension's one call we use, from its library, loaded at run time.
using ShapeCombineMask = void (*)(Display*, Window, int kind, int x, int y, Pixmap mask, int operation);
ShapeCombineMask LoadShapeCombineMask() {
  void* lib = dlopen("libXext.so.6", RTLD_NOW | RTLD_LOCAL);
  return lib ? reinterpret_cast<ShapeCombineMask>(dlsym(lib, "XShapeCombineMask")) : nullptr;
}

}  // namespace

bool CX11Window::SetShape(const unsigned char* maskBits, int width, int height) {
  static const ShapeCombineMask combine = LoadShapeCombineMask();
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const CX11Functions* x = GetX11();
  if (!x || !m_window || !combine || !maskBits || width <= 0 || height <= 0) return false;
  Display* display = m_connection->display;
  const Pixmap mask = x->XCreateBitmapFromData(display, m_window, reinterpret_cast<const char*>(maskBits),
                                               (unsigned)width, (unsigned)height);
  if (!mask) return false;
  constexpr int kBounding = 0, kSet = 0;
  combine(display, m_window, kBounding, 0, 0, mask, kSet);
  x->XFreePixmap(display, mask);
  x->XSync(display, 0);
  return true;
}

bool CX11Window::IsUnderPointer() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const CX11Functions* x = GetX11();
  if (!x || !m_window) return false;
  Display* display = m_connection->display;
  // Down from the root along the windows that hold the pointer, to the deepest.
  Window at = x->XDefaultRootWindow(display);
  for (int depth = 0; depth < 64; ++depth) {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!x->XQueryPointer(display, at, &root, &child, &rx, &ry, &wx, &wy, &mask) || !child) break;
    at = child;
  }
  return at == m_window;
}

Gdiplus::Rect CX11Window::GetClientScreenRect() const {
  const Gdiplus::Rect client = GetClientRect();
  const Gdiplus::Point corner = ClientToScreen({0, 0});
  return {corner.X, corner.Y, client.Width, client.Height};
}
