#include "platform/CX11Window.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/detail/CX11Connection.h"
#include "platform/keyboard.h"
#include "platform/log.h"
#include "platform/thread_event.h"
#include "platform/window_messages.h"

using namespace qm::x11;



using qm::detail::CX11Connection;

namespace {

constexpr long kEventMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask |
                            LeaveWindowMask | PointerMotionMask | ExposureMask | StructureNotifyMask | FocusChangeMask;

bool IsEmpty(const Gdiplus::Rect& r) { return r.Width <= 0 || r.Height <= 0; }

Gdiplus::Rect Intersect(const Gdiplus::Rect& a, const Gdiplus::Rect& b) {
  const int left = std::max(a.X, b.X), top = std::max(a.Y, b.Y);
  const int right = std::min(a.X + a.Width, b.X + b.Width), bottom = std::min(a.Y + a.Height, b.Y + b.Height);
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

Gdiplus::Rect Union(const Gdiplus::Rect& a, const Gdiplus::Rect& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  const int left = std::min(a.X, b.X), top = std::min(a.Y, b.Y);
  const int right = std::max(a.X + a.Width, b.X + b.Width), bottom = std::max(a.Y + a.Height, b.Y + b.Height);
  return {left, top, right - left, bottom - top};
}

// The screen's area less the panels, as the window manager publishes it.
Gdiplus::Rect WorkAreaOf(Display* display) {
  const CX11Functions* x = GetX11();
  const int screen = x->XDefaultScreen(display);
  const Gdiplus::Rect whole{0, 0, x->XDisplayWidth(display, screen), x->XDisplayHeight(display, screen)};
  const Atom atom = x->XInternAtom(display, "_NET_WORKAREA", 1);
  if (!atom) return whole;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Gdiplus::Rect area = whole;
  if (x->XGetWindowProperty(display, x->XDefaultRootWindow(display), atom, 0, 4, 0, XA_CARDINAL, &type, &format,
                            &count, &after, &data) == 0 &&
      data && format == 32 && count >= 4) {
    const long* values = reinterpret_cast<const long*>(data);  // 32-bit items arrive as longs
    const Gdiplus::Rect published{(int)values[0], (int)values[1], (int)values[2], (int)values[3]};
    if (!IsEmpty(published)) area = published;
  }
  if (data) x->XFree(data);
  return area;
}

}  // namespace

CX11Window::CX11Window() = default;

CX11Window::~CX11Window() { Destroy(); }

bool CX11Window::Create(int width, int height) {
  return CreateEx(EX11WindowKind::Child, 0, 0, 0, width, height);
}

bool CX11Window::CreateEx(EX11WindowKind kind, Window parent, int x0, int y0, int width, int height,
                          const char* title) {
  // A window the server destroyed with its parent is given up and made again.
  if (IsCreated() && NativeWindowGone()) TearDown(true);
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_window) return true;
    m_lost = false;
    const CX11Functions* x = GetX11();
    if (!x) return false;
    m_connection = CX11Connection::Acquire();
    if (!m_connection) return false;
    Display* display = m_connection->display;
    m_width = std::max(width, 1);
    m_height = std::max(height, 1);
    const Window root = x->XDefaultRootWindow(display);
    const Window under = kind == EX11WindowKind::Child && parent ? parent : root;
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = 0;  // none: the server never clears what we draw
    attributes.override_redirect = kind == EX11WindowKind::Popup;
    m_window = x->XCreateWindow(display, under, x0, y0, (unsigned)m_width, (unsigned)m_height, 0, 0 /*parent's depth*/,
                                1 /*InputOutput*/, nullptr /*parent's visual*/, CWBackPixmap | CWOverrideRedirect,
                                &attributes);
    if (!m_window) {
      CX11Connection::Release(m_connection);
      m_connection = nullptr;
      return false;
    }
    x->XSelectInput(display, m_window, kEventMask);
    if (title) x->XStoreName(display, m_window, title);
    x->XFlush(display);
    m_connection->Add(m_window, this);
    m_ownerThread = GetCurrentThreadId();
    m_hwnd = qm::CreateWindowHandle(&CX11Window::StaticProc, reinterpret_cast<LONG_PTR>(this));
  }
  WindowProc(WM_CREATE, 0, 0);
  return true;
}

void CX11Window::Destroy() { TearDown(false); }

void CX11Window::TearDown(bool nativeGone) {
  HWND hwnd = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    hwnd = m_hwnd;
    m_lost = nativeGone && m_window;
  }
  // WM_DESTROY and WM_NCDESTROY; the handle's timers and messages go with it.
  if (hwnd && !DestroyWindow(hwnd)) {
    // Another thread owns the handle: it must not reach this object any more, neither
    // through a message nor through a timer's need that thread would still ask.
    SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
    qm::ForgetWindowHandle(hwnd);
  }
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_hwnd = nullptr;
  if (m_window && m_connection) {
    if (m_connection->capture == this) {
      // The server ended the grab of a window it destroyed.
      m_connection->capture = nullptr;
      if (const CX11Functions* x = GetX11(); x && !nativeGone) x->XUngrabPointer(m_connection->display, CurrentTime);
    }
    m_connection->Remove(m_window);
    if (const CX11Functions* x = GetX11(); x && !nativeGone) {
      x->XDestroyWindow(m_connection->display, m_window);
      x->XSync(m_connection->display, 0);
    }
  }
  m_window = 0;
  m_visible = false;
  m_focused = m_focusWhenViewable = false;
  m_picture.reset();
  m_xdnd.reset();
  m_dropTarget = nullptr;
  CX11Connection::Release(m_connection);
  m_connection = nullptr;
  m_ownerThread = 0;
}

namespace {
// Picks the notice that the server destroyed one window out of the queue.
Bool IsDestroyOf(Display*, XEvent* event, char* window) {
  return event->type == DestroyNotify && event->xdestroywindow.window == reinterpret_cast<Window>(window);
}
}  // namespace

bool CX11Window::NativeWindowGone() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const CX11Functions* x = GetX11();
  if (!x || !m_window || !m_connection) return false;
  Display* display = m_connection->display;
  // Once the server has answered, a destroy it did is in our queue.
  x->XSync(display, 0);
  XEvent event{};
  return x->XCheckIfEvent(display, &event, &IsDestroyOf, reinterpret_cast<char*>(m_window.load())) != 0;
}

bool CX11Window::RecreateIfGone() {
  if (IsCreated() && NativeWindowGone()) TearDown(true);
  int width = 0, height = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_window || !m_lost) return m_window != 0;
    width = m_width;
    height = m_height;
  }
  return CreateEx(EX11WindowKind::Child, 0, 0, 0, width, height);
}

LRESULT CX11Window::StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* window = reinterpret_cast<CX11Window*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  return window ? window->WindowProc(message, wParam, lParam) : 0;
}

LRESULT CX11Window::WindowProc(UINT, WPARAM, LPARAM) { return 0; }

int CX11Window::GetConnectionFd() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const CX11Functions* x = GetX11();
  return x && m_connection ? x->XConnectionNumber(m_connection->display) : -1;
}

bool CX11Window::Attach(Window parent) {
  if (!parent || !RecreateIfGone()) return false;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const CX11Functions* x = GetX11();
  if (!x || !m_window) return false;
  Display* display = m_connection->display;
  x->XReparentWindow(display, m_window, parent, 0, 0);
  x->XMapWindow(display, m_window);
  x->XSync(display, 0);
  m_visible = true;
  // What was invalidated while hidden is painted now.
  m_connection->paintDue.store(true);
  return true;
}

void CX11Window::Detach() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  const CX11Functions* x = GetX11();
  if (!x || !m_window) return;
  Display* display = m_connection->display;
  m_visible = false;
  x->XUnmapWindow(display, m_window);
  x->XReparentWindow(display, m_window, x->XDefaultRootWindow(display), 0, 0);
  x->XSync(display, 0);
  // A focus asked for while hidden is not given when the window shows again later.
  m_focused = m_focusWhenViewable = false;
}

void CX11Window::RequestFullScreen() { SetFullScreen(true); }

void CX11Window::Show(bool show) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const CX11Functions* x = GetX11();
    if (!x || !m_window) return;
    if (show)
      x->XMapWindow(m_connection->display, m_window);
    else
      x->XUnmapWindow(m_connection->display, m_window);
    x->XSync(m_connection->display, 0);
    if (m_visible == show) return;
    m_visible = show;
    if (show) m_connection->paintDue.store(true);
  }
  WindowProc(WM_SHOWWINDOW, show ? 1 : 0, 0);
}

void CX11Window::SetSize(int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const CX11Functions* x = GetX11();
    if (!x || !m_window) return;
    if (m_hasFrameStyle && !m_frameStyle.sizable) {
      // A fixed frame's hints name the size: they move first, or the window manager
      // holds the window at the old one.
      WriteSizeHints(width, height);
    }
    x->XResizeWindow(m_connection->display, m_window, (unsigned)width, (unsigned)height);
    // A round trip: the host asks the server for our size right after.
    x->XSync(m_connection->display, 0);
  }
  SizeChanged(width, height);
}

void CX11Window::SizeChanged(int width, int height) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (width == m_width && height == m_height) return;
    m_width = width;
    m_height = height;
    m_picture.reset();
    m_invalid = Intersect(m_invalid, Gdiplus::Rect{0, 0, width, height});
  }
  WindowProc(WM_SIZE, 0 /*SIZE_RESTORED*/, (LPARAM)((unsigned)height << 16 | ((unsigned)width & 0xFFFF)));
}

Gdiplus::Rect CX11Window::GetClientRect() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_window) return {};
  return {0, 0, m_width, m_height};
}

void CX11Window::Invalidate(const Gdiplus::Rect* rect) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_window) return;
  const Gdiplus::Rect client{0, 0, m_width, m_height};
  m_invalid = Union(m_invalid, rect ? Intersect(*rect, client) : client);
  if (m_connection && !IsEmpty(m_invalid)) m_connection->paintDue.store(true);
}

bool CX11Window::GetUpdateRect(Gdiplus::Rect& rect) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  rect = m_invalid;
  return !IsEmpty(rect);
}

void CX11Window::UpdateWindow() {
  Gdiplus::Rect rect;
  // A hidden window is painted once it shows.
  if (IsVisible() && GetUpdateRect(rect)) WindowProc(WM_PAINT, 0, 0);
}

int CX11Window::DispatchEvents() { return Dispatch(true); }

int CX11Window::DispatchQueuedEvents() { return Dispatch(false); }

namespace {
// Whether requests went out since the connection was last read with its output sent
// (they may wait in the library's buffer, and their answers are not read yet).
bool SentSinceRead(const CX11Functions* x, const CX11Connection& connection) {
  return connection.readAtRequest == 0 || x->XNextRequest(connection.display) != connection.readAtRequest;
}
}  // namespace

int CX11Window::Dispatch(bool readConnection) {
  CX11Connection* connection = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    connection = m_connection;
  }
  const CX11Functions* x = GetX11();
  if (!x || !connection) return 0;
  Display* display = connection->display;
  // Asking the library what it holds reads nothing from the connection; XPending
  // would read it (twice, on an idle connection) every time. Requests that went out
  // are sent now, as XPending did every turn.
  if (!readConnection) {
    readConnection = SentSinceRead(x, *connection);
    if (!readConnection && x->XEventsQueued(display, QueuedAlready) == 0 && !connection->paintDue.load()) return 0;
  }
  // A window that the server destroyed gives up its count on the way: the connection
  // stays open until the queue is read.
  connection->Hold();
  int handled = 0;
  const auto pending = [&] {
    if (readConnection) return x->XPending(display);
    return x->XEventsQueued(display, QueuedAlready);
  };
  while (pending() > 0) {
    XEvent event{};
    x->XNextEvent(display, &event);
    ++handled;
    if (event.xany.window && event.xany.window == connection->clipboardWindow)
      qm::detail::HandleSelectionEvent(connection, event);
    else if (CX11Window* window = connection->Find(event.xany.window))
      window->HandleEvent(event);
  }
  // The last XPending sent what was buffered and found nothing more to read.
  if (readConnection) connection->readAtRequest = x->XNextRequest(display);
  // WM_PAINT comes once the events are in, as the system sends it when the queue is
  // empty; a window invalidated meanwhile, or one whose paint left it invalid, makes
  // the next dispatch go through them again.
  if (connection->paintDue.exchange(false))
    for (CX11Window* window : connection->Windows()) {
      window->UpdateWindow();
      Gdiplus::Rect left;
      if (window->IsVisible() && window->GetUpdateRect(left)) connection->paintDue.store(true);
    }
  CX11Connection::Release(connection);
  return handled;
}

bool CX11Window::HasQueuedEvents() {
  CX11Connection* connection = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    connection = m_connection;
  }
  const CX11Functions* x = GetX11();
  if (!x || !connection) return false;
  if (x->XEventsQueued(connection->display, QueuedAlready) > 0) return true;
  // Nothing waits to be sent: whatever arrives makes the descriptor readable.
  if (!SentSinceRead(x, *connection)) return false;
  const bool queued = x->XPending(connection->display) > 0;
  connection->readAtRequest = x->XNextRequest(connection->display);
  return queued;
}

void CX11Window::HandleEvent(XEvent& event) {
  switch (event.type) {
    case KeyPress:
    case KeyRelease:
      HandleKey(event.xkey);
      break;
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
      HandleButton(event.xbutton);
      break;
    case EnterNotify:
    case LeaveNotify:
      HandleCrossing(event.xcrossing);
      break;
    case FocusIn:
    case FocusOut: {
      // A keyboard grab moves no focus of ours.
      if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab) break;
      const bool in = event.type == FocusIn;
      if (in == m_focused) break;
      m_focused = in;
      Deliver(in ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
      break;
    }
    case Expose: {
      // Only a viewable window is exposed.
      if (m_focusWhenViewable) SetFocus();
      const Gdiplus::Rect part{event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height};
      Invalidate(&part);
      break;
    }
    case ConfigureNotify:
      if (event.xconfigure.window == m_window) SizeChanged(event.xconfigure.width, event.xconfigure.height);
      break;
    case DestroyNotify:
      // Gone with a parent of another client (a host's frame).
      if (event.xdestroywindow.window == m_window) TearDown(true);
      break;
    case ClientMessage:
      HandleClientMessage(event.xclient);
      break;
    default:
      break;
  }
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

Gdiplus::Rect CX11Window::GetWorkArea() const {
  const CX11Functions* x = GetX11();
  if (!x) return {};
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_connection) return WorkAreaOf(m_connection->display);
  }
  Display* display = x->XOpenDisplay(nullptr);
  if (!display) return {};
  const Gdiplus::Rect area = WorkAreaOf(display);
  x->XCloseDisplay(display);
  return area;
}

Gdiplus::Rect CX11Window::GetScreenRect() {
  const CX11Functions* x = GetX11();
  if (!x) return {};
  // The thread's own connection when it has one; a short one otherwise.
  CX11Connection* connection = nullptr;
  {
    std::lock_guard<std::mutex> lock(CX11Connection::Mutex());
    auto it = CX11Connection::Table().find(GetCurrentThreadId());
    if (it != CX11Connection::Table().end()) connection = it->second;
  }
  Display* display = connection ? connection->display : x->XOpenDisplay(nullptr);
  if (!display) return {};
  const int screen = x->XDefaultScreen(display);
  const Gdiplus::Rect rect{0, 0, x->XDisplayWidth(display, screen), x->XDisplayHeight(display, screen)};
  if (!connection) x->XCloseDisplay(display);
  return rect;
}

void CX11Window::MoveWindow(int x0, int y0, int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const CX11Functions* x = GetX11();
    if (!x || !m_window) return;
    x->XMoveResizeWindow(m_connection->display, m_window, x0, y0, (unsigned)width, (unsigned)height);
    x->XSync(m_connection->display, 0);
  }
  SizeChanged(width, height);
}

int CX11Window::GetDpi() const {
  const CX11Functions* x = GetX11();
  if (!x) return 96;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  Display* display = m_connection ? m_connection->display : x->XOpenDisplay(nullptr);
  if (!display) return 96;
  int dpi = 96;
  if (const char* text = x->XGetDefault(display, "Xft", "dpi")) {
    const double value = std::strtod(text, nullptr);
    if (value >= 1 && value <= 10000) dpi = (int)(value + 0.5);
  }
  if (!m_connection) x->XCloseDisplay(display);
  return dpi;
}

Gdiplus::Bitmap* CX11Window::ClientPicture() {
  if (!m_window || m_width <= 0 || m_height <= 0) return nullptr;
  if (!m_picture) {
    auto picture = std::make_unique<Gdiplus::Bitmap>(m_width, m_height, Gdiplus::PixelFormat32bppPARGB);
    if (picture->GetLastStatus() != Gdiplus::Ok || picture->GetWidth() == 0) return nullptr;
    m_picture = std::move(picture);
  }
  return m_picture.get();
}

void CX11Window::PresentPicture(const Gdiplus::Rect& rect) {
  const CX11Functions* x = GetX11();
  if (!x || !m_window || !m_picture) return;
  const Gdiplus::Rect part = Intersect(rect, Gdiplus::Rect{0, 0, m_width, m_height});
  if (IsEmpty(part)) return;
  Display* display = m_connection->display;
  const int screen = x->XDefaultScreen(display);
  const int depth = x->XDefaultDepth(display, screen);
  if (depth != 24 && depth != 32) {
    static bool told = [] {
      OutputDebugString("The screen is neither 24 nor 32 bits deep: the plug-in's windows stay blank.");
      return true;
    }();
    (void)told;
    return;
  }
  Gdiplus::BitmapData data;
  const Gdiplus::Rect all{0, 0, m_width, m_height};
  if (m_picture->LockBits(&all, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppPARGB, &data) != Gdiplus::Ok)
    return;
  // Premultiplied ARGB in little-endian memory is the server's 32-bit TrueColor layout.
  XImage image{};
  image.width = (int)data.Width;
  image.height = (int)data.Height;
  image.format = ZPixmap;
  image.data = static_cast<char*>(data.Scan0);
  image.byte_order = LSBFirst;
  image.bitmap_unit = 32;
  image.bitmap_bit_order = LSBFirst;
  image.bitmap_pad = 32;
  image.depth = depth;
  image.bytes_per_line = data.Stride;
  image.bits_per_pixel = 32;
  image.red_mask = 0xFF0000;
  image.green_mask = 0x00FF00;
  image.blue_mask = 0x0000FF;
  if (x->XInitImage(&image))
    x->XPutImage(display, m_window, x->XDefaultGC(display, screen), &image, part.X, part.Y, part.X, part.Y,
                 (unsigned)part.Width, (unsigned)part.Height);
  m_picture->UnlockBits(&data);
  // A round trip: whoever reads the screen next (a host, a test) sees the picture.
  x->XSync(display, 0);
}

CX11Window::CClientDC::CClientDC(CX11Window* window, const Gdiplus::Rect* clip) : m_owner(window) {
  if (!window) return;
  window->m_mutex.lock();  // held until the picture is on the screen
  Gdiplus::Bitmap* picture = window->ClientPicture();
  const Gdiplus::Rect client{0, 0, window->m_width, window->m_height};
  m_clip = clip ? Intersect(*clip, client) : client;
  if (!picture) return;
  m_graphics = std::make_unique<Gdiplus::Graphics>(picture);
  if (clip)
    m_graphics->SetClip(Gdiplus::RectF{(float)m_clip.X, (float)m_clip.Y, (float)m_clip.Width, (float)m_clip.Height});
}

CX11Window::CClientDC::~CClientDC() {
  if (!m_owner) return;
  m_graphics.reset();
  m_owner->PresentPicture(m_clip);
  m_owner->m_mutex.unlock();
}

namespace {
// The invalid rectangle, taken from the window (it is valid from now on).
Gdiplus::Rect TakeInvalid(Gdiplus::Rect& invalid) {
  const Gdiplus::Rect taken = invalid;
  invalid = {};
  return taken;
}
}  // namespace

CX11Window::CPaintDC::CPaintDC(CX11Window* window) : CClientDC(window, nullptr) {
  if (!window) return;
  m_clip = TakeInvalid(window->m_invalid);
  if (m_graphics)
    m_graphics->SetClip(Gdiplus::RectF{(float)m_clip.X, (float)m_clip.Y, (float)m_clip.Width, (float)m_clip.Height});
}

Gdiplus::Rect GetClientRectOf(const CX11Window* window) { return window ? window->GetClientRect() : Gdiplus::Rect{}; }

Gdiplus::Rect GetMonitorWorkArea(const CX11Window* window) {
  if (window) return window->GetWorkArea();
  CX11Window none;
  return none.GetWorkArea();
}
