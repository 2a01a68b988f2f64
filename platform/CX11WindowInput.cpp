// The window layer's input: pointer buttons, motion, leave and wheel turned into
// mouse messages, our own double-clicks, the capture as a pointer grab, the
// keyboard focus, keys through the keymap into key messages and the key-state
// table, the pointer's shapes, and keys handed on to the host's window.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>

#include "platform/CX11Window.h"
#include "platform/codepage.h"
#include "platform/detail/CX11Connection.h"
#include "platform/keyboard.h"
#include "platform/window_messages.h"

using namespace qm::x11;
using qm::detail::CX11Connection;

namespace {

constexpr Time kDoubleClickMs = 500;
constexpr int kDoubleClickPixels = 4;
// A keyboard grab another client holds is tried again this often, this far apart.
constexpr int kGrabTries = 20, kGrabRetryMs = 5;
constexpr unsigned kGrabMask =
    (unsigned)(ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask);
constexpr int VK_F10 = 0x79;

bool IsModifier(int virtualKey) {
  return virtualKey == VK_SHIFT || virtualKey == VK_CONTROL || virtualKey == VK_MENU;
}

// A pointer event tells which modifiers are held, whichever window has the keys (a
// plug-in's editor seldom has them): the key state follows it, as a program reading
// the key state at a mouse message sees the modifiers of that message.
void NoteHeldModifiers(unsigned state) {
  const struct {
    unsigned mask;
    int either, left, right;
  } kModifiers[] = {{ShiftMask, VK_SHIFT, VK_LSHIFT, VK_RSHIFT}, {ControlMask, VK_CONTROL, VK_LCONTROL, VK_RCONTROL}};
  for (const auto& m : kModifiers) {
    if (!(state & m.mask))
      for (int vk : {m.either, m.left, m.right}) SetKeyDown(vk, false);
    else if (!IsKeyDown(m.either) && !IsKeyDown(m.left) && !IsKeyDown(m.right))
      SetKeyDown(m.either, true);
  }
}

}  // namespace

namespace qm::detail {

WPARAM MouseFlags(unsigned state, unsigned button, bool press) {
  unsigned flags = 0;
  if (state & Button1Mask) flags |= MK_LBUTTON;
  if (state & Button2Mask) flags |= MK_MBUTTON;
  if (state & Button3Mask) flags |= MK_RBUTTON;
  if (state & ShiftMask) flags |= MK_SHIFT;
  if (state & ControlMask) flags |= MK_CONTROL;
  const unsigned changed = button == 1 ? MK_LBUTTON : button == 2 ? MK_MBUTTON : button == 3 ? MK_RBUTTON : 0u;
  flags = press ? flags | changed : flags & ~changed;
  return flags;
}

}  // namespace qm::detail

using qm::detail::MouseFlags;

namespace {

// The key event being handled on this thread: the translation of its virtual key is
// the character the keymap gave it, so that a listener sees what the layout types.
struct CurrentKey {
  int virtualKey = 0;
  int character = 0;
};
thread_local CurrentKey t_currentKey;
thread_local CX11Window::MouseHook t_mouseHook = nullptr;

int KeymapTranslator(int virtualKey) {
  if (t_currentKey.virtualKey == virtualKey) return t_currentKey.character;
  return TranslateVirtualKeyUs(virtualKey);
}

// Holds the thread's key for the length of one key message.
class CCurrentKeyScope {
 public:
  CCurrentKeyScope(int virtualKey, int character) : m_saved(t_currentKey) { t_currentKey = {virtualKey, character}; }
  ~CCurrentKeyScope() { t_currentKey = m_saved; }

 private:
  CurrentKey m_saved;
};

// Our own cursors: 16 rows of 16 pixels ('#' black, 'o' white, else clear) with the
// hot spot.
struct CursorArt {
  int id;
  int hotX, hotY;
  const char* rows[16];
};
constexpr CursorArt kCursorArt[] = {
#define CURSOR_ART(id, hx, hy, ...) {id, hx, hy, {__VA_ARGS__}},
#include "platform/data/cursor_art.def"
#undef CURSOR_ART
};

// The art is kept at 16 by 16; the cursor shows it at 32 by 32, each pixel doubled, the
// hot spot on the same picture pixel.
constexpr int kArtSize = 16, kArtScale = 2, kCursorSize = kArtSize * kArtScale;

Cursor MakeArtCursor(Display* display, Window window, const CursorArt& art) {
  const CX11Functions* x = GetX11();
  constexpr int kRowBytes = kCursorSize / 8;
  unsigned char source[kCursorSize * kRowBytes] = {}, mask[kCursorSize * kRowBytes] = {};
  for (int row = 0; row < kCursorSize; ++row)
    for (int col = 0; col < kCursorSize; ++col) {
      const char c = art.rows[row / kArtScale][col / kArtScale];
      const int byte = row * kRowBytes + col / 8, bit = 1 << (col % 8);  // least significant bit first
      if (c == '#' || c == 'o') mask[byte] |= (unsigned char)bit;
      if (c == '#') source[byte] |= (unsigned char)bit;
    }
  const Pixmap s =
      x->XCreateBitmapFromData(display, window, reinterpret_cast<const char*>(source), kCursorSize, kCursorSize);
  const Pixmap m =
      x->XCreateBitmapFromData(display, window, reinterpret_cast<const char*>(mask), kCursorSize, kCursorSize);
  XColor black{0, 0, 0, 0, 7, 0}, white{0, 0xFFFF, 0xFFFF, 0xFFFF, 7, 0};
  const Cursor cursor = x->XCreatePixmapCursor(display, s, m, &black, &white, (unsigned)(art.hotX * kArtScale),
                                               (unsigned)(art.hotY * kArtScale));
  x->XFreePixmap(display, s);
  x->XFreePixmap(display, m);
  return cursor;
}

}  // namespace

// ---- messages ----

bool CX11Window::PreTranslateMessage(UINT, WPARAM, LPARAM) { return false; }

void CX11Window::Deliver(UINT message, WPARAM wParam, LPARAM lParam) {
  // A disabled window (the owner of a modal popup) hears no pointer and no keys.
  const bool input = (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL) ||
                     (message >= WM_KEYDOWN && message <= WM_SYSKEYUP);
  if (input && !m_enabled) return;
  if (!PreTranslateMessage(message, wParam, lParam)) WindowProc(message, wParam, lParam);
}

// ---- pointer ----

void CX11Window::HandleButton(XButtonEvent& event) {
  NoteHeldModifiers(event.state);
  if (event.type == MotionNotify) {
    Deliver(WM_MOUSEMOVE, MouseFlags(event.state, 0, false), PointParam(event.x, event.y));
    return;
  }
  if (event.button == 4 || event.button == 5) {
    if (event.type == ButtonPress) HandleWheel(event);
    return;  // a wheel notch's release says nothing
  }
  if (event.button < 1 || event.button > 3) return;
  const bool press = event.type == ButtonPress;
  const WPARAM flags = MouseFlags(event.state, event.button, press);
  const LPARAM point = PointParam(event.x, event.y);
  static constexpr UINT kDown[] = {WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
  static constexpr UINT kUp[] = {WM_LBUTTONUP, WM_MBUTTONUP, WM_RBUTTONUP};
  static constexpr UINT kDouble[] = {WM_LBUTTONDBLCLK, WM_MBUTTONDBLCLK, WM_RBUTTONDBLCLK};
  const size_t b = event.button - 1;
  // The buttons' virtual keys, as the key state reports them.
  static constexpr int kButtonKeys[] = {VK_LBUTTON, VK_MBUTTON, VK_RBUTTON};
  SetKeyDown(kButtonKeys[b], press);
  if (!press) {
    Deliver(kUp[b], flags, point);
    return;
  }
  // The second press of the same button in the same window, soon and close by, is
  // a double-click; a third press starts over.
  CX11Connection::Press& last = m_connection->lastPress;
  const bool twice = last.button == event.button && last.window == m_window && event.time - last.time <= kDoubleClickMs &&
                     std::abs(event.x_root - last.x) <= kDoubleClickPixels &&
                     std::abs(event.y_root - last.y) <= kDoubleClickPixels;
  if (twice)
    last = {};
  else
    last = {m_window, event.button, event.time, event.x_root, event.y_root};
  const UINT message = twice ? kDouble[b] : kDown[b];
  if (t_mouseHook) {
    t_mouseHook(message, this);
    if (!m_window) return;  // the hook's step took the window away
  }
  Deliver(message, flags, point);
}

void CX11Window::HandleWheel(XButtonEvent& event) {
  // Nobody holds the capture: the turn goes to our window under the pointer, which
  // may be a window of ours inside the one the server chose.
  CX11Window* target = this;
  if (!m_connection->capture && event.subwindow)
    if (CX11Window* inner = m_connection->Find(event.subwindow)) target = inner;
  const int delta = event.button == 4 ? WHEEL_DELTA : -WHEEL_DELTA;
  const WPARAM wParam = (WPARAM)(((unsigned)delta & 0xFFFFu) << 16) | MouseFlags(event.state, 0, false);
  target->Deliver(WM_MOUSEWHEEL, wParam, PointParam(event.x_root, event.y_root));
}

void CX11Window::HandleCrossing(XCrossingEvent& event) {
  if (event.type == LeaveNotify && event.mode == NotifyGrab && m_connection->capture == this) {
    // Another program took the pointer: our grab is gone.
    m_connection->capture = nullptr;
    Deliver(WM_CAPTURECHANGED, 0, 0);
    return;
  }
  if (event.type != LeaveNotify || event.mode != NotifyNormal || !m_trackLeave) return;
  m_trackLeave = false;
  Deliver(WM_MOUSELEAVE, 0, 0);
}

void CX11Window::SetCapture() {
  const CX11Functions* x = GetX11();
  if (!x || !m_window) return;
  CX11Window* before = m_connection->capture;
  x->XGrabPointer(m_connection->display, m_window, 0, kGrabMask, GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime);
  // A round trip: the grab holds before whatever the pointer does next.
  x->XSync(m_connection->display, 0);
  m_connection->capture = this;
  if (before && before != this) before->Deliver(WM_CAPTURECHANGED, 0, (LPARAM)m_hwnd);
}

void CX11Window::ReleaseCapture() {
  const CX11Functions* x = GetX11();
  if (!x || !m_window || m_connection->capture != this) return;
  m_connection->capture = nullptr;
  x->XUngrabPointer(m_connection->display, CurrentTime);
  x->XSync(m_connection->display, 0);
  Deliver(WM_CAPTURECHANGED, 0, 0);
}

bool CX11Window::HasCapture() const { return m_connection && m_connection->capture == this; }

CX11Window* CX11Window::GetCapture() {
  std::lock_guard<std::mutex> lock(CX11Connection::Mutex());
  auto it = CX11Connection::Table().find(GetCurrentThreadId());
  return it == CX11Connection::Table().end() ? nullptr : it->second->capture;
}

void CX11Window::SetFocus() {
  const CX11Functions* x = GetX11();
  if (!x || !m_window) return;
  // The server refuses the focus to a window that is not viewable yet (a top-level
  // window that a window manager maps in its own time): it is given at its first
  // exposure then.
  XWindowAttributes attributes{};
  if (!x->XGetWindowAttributes(m_connection->display, m_window, &attributes) || attributes.map_state != IsViewable) {
    m_focusWhenViewable = true;
    return;
  }
  m_focusWhenViewable = false;
  x->XSetInputFocus(m_connection->display, m_window, RevertToParent, CurrentTime);
  x->XFlush(m_connection->display);
}

Gdiplus::Point CX11Window::GetCursorPos() const {
  const CX11Functions* x = GetX11();
  if (!x || !m_window) return {};
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned mask = 0;
  x->XQueryPointer(m_connection->display, m_window, &root, &child, &rootX, &rootY, &winX, &winY, &mask);
  return {winX, winY};
}

void CX11Window::SetThreadMouseHook(MouseHook hook) { t_mouseHook = hook; }
CX11Window::MouseHook CX11Window::GetThreadMouseHook() { return t_mouseHook; }

Gdiplus::Point CX11Window::ClientToScreen(const Gdiplus::Point& client) const {
  const CX11Functions* x = GetX11();
  if (!x || !m_window) return client;
  int sx = 0, sy = 0;
  Window child = 0;
  x->XTranslateCoordinates(m_connection->display, m_window, x->XDefaultRootWindow(m_connection->display), client.X,
                           client.Y, &sx, &sy, &child);
  return {sx, sy};
}

void CX11Window::GrabKeyboard(bool grab) {
  const CX11Functions* x = GetX11();
  if (!x || !m_window) return;
  if (grab) {
    // Another client may hold the keys for a moment (a window manager's chord, a
    // program checking for a grab): the grab is tried again for a short while rather
    // than leaving a menu deaf to the keyboard.
    for (int tries = 0; tries < kGrabTries; ++tries) {
      const int status = x->XGrabKeyboard(m_connection->display, m_window, 0, GrabModeAsync, GrabModeAsync, CurrentTime);
      if (status != AlreadyGrabbed && status != GrabFrozen) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(kGrabRetryMs));
    }
  } else
    x->XUngrabKeyboard(m_connection->display, CurrentTime);
  x->XSync(m_connection->display, 0);
}

Window CX11Window::GetFocusWindow() const {
  const CX11Functions* x = GetX11();
  if (!x || !m_window) return 0;
  Window focus = 0;
  int revert = 0;
  x->XGetInputFocus(m_connection->display, &focus, &revert);
  return focus > 1 ? focus : 0;  // PointerRoot (1) and None (0) are no window
}

void CX11Window::SetFocusTo(Window window) {
  const CX11Functions* x = GetX11();
  if (!x || !m_connection) return;
  x->XSetInputFocus(m_connection->display, window, RevertToParent, CurrentTime);
  x->XSync(m_connection->display, 0);
}

bool CX11Window::HoldsKeyboardFocus() const {
  const CX11Functions* x = GetX11();
  const Window focus = GetFocusWindow();
  if (!focus) return false;
  if (focus == m_window) return true;
  // Only a window of ours is looked up: one of another client may be gone by now.
  if (!m_connection->Find(focus)) return false;
  for (Window at = focus;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!x->XQueryTree(m_connection->display, at, &root, &parent, &children, &count)) return false;
    if (children) x->XFree(children);
    if (parent == m_window) return true;
    if (!parent || parent == root) return false;
    at = parent;
  }
}

bool CX11Window::IsKnownWindow(Window window) const {
  const CX11Functions* x = GetX11();
  if (!x || !m_connection || !window) return false;
  if (m_connection->Find(window)) return true;
  // Asking the server about a window that may be gone would end in an error that
  // ends the process: only this window's ancestors, which exist, are looked up.
  for (Window at = m_window; at;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!x->XQueryTree(m_connection->display, at, &root, &parent, &children, &count)) break;
    if (children) x->XFree(children);
    if (parent == window) return true;
    if (parent == root) break;
    at = parent;
  }
  return false;
}

Gdiplus::Point CX11Window::ScreenToClient(const Gdiplus::Point& screen) const {
  const CX11Functions* x = GetX11();
  if (!x || !m_window) return screen;
  int cx = 0, cy = 0;
  Window child = 0;
  x->XTranslateCoordinates(m_connection->display, x->XDefaultRootWindow(m_connection->display), m_window, screen.X,
                           screen.Y, &cx, &cy, &child);
  return {cx, cy};
}

bool CX11Window::HasChildWindows() const {
  const CX11Functions* x = GetX11();
  if (!x || !m_window) return false;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  x->XQueryTree(m_connection->display, m_window, &root, &parent, &children, &count);
  if (children) x->XFree(children);
  return count > 0;
}

void CX11Window::FlushPendingWheel() {
  const CX11Functions* x = GetX11();
  if (!x || !m_window) return;
  auto isWheel = [](Display*, XEvent* e, char* arg) -> Bool {
    return e->type == ButtonPress && (e->xbutton.button == 4 || e->xbutton.button == 5) &&
           e->xbutton.window == *reinterpret_cast<Window*>(arg);
  };
  XEvent dropped{};
  Window self = m_window;
  while (x->XCheckIfEvent(m_connection->display, &dropped, isWheel, reinterpret_cast<char*>(&self))) {
  }
}

// ---- cursors ----

int CX11Window::FontCursorOfResource(int id) {
  switch (id) {
#define FONT_CURSOR(resource, shape) \
  case resource:                     \
    return shape;
#include "platform/data/font_cursors.def"
#undef FONT_CURSOR
    default:
      return -1;
  }
}

namespace {
// The process's pointer display counter (ShowCursor); below 0 the pointer is blank.
std::atomic<int> g_cursorDisplayCount{0};
std::atomic<int> g_waitCursorCount{0};
constexpr int kBlankCursorId = 5019;  // our own cursor without a pixel
constexpr int kWaitCursorId = 32514;
}  // namespace

int CX11Window::GetShownCursor() const {
  if (g_cursorDisplayCount.load() < 0) return kBlankCursorId;
  return g_waitCursorCount.load() > 0 ? kWaitCursorId : m_cursor;
}

void CX11Window::SetCursor(int id) {
  if (!GetX11() || !m_window) return;
  const bool known = FontCursorOfResource(id) >= 0 ||
                     std::any_of(std::begin(kCursorArt), std::end(kCursorArt), [&](const CursorArt& a) { return a.id == id; });
  // Unknown ids show the arrow.
  m_cursor = known ? id : 32512;
  ApplyCursor();
}

void CX11Window::ApplyCursor() {
  const CX11Functions* x = GetX11();
  if (!x || !m_window) return;
  const int id = GetShownCursor();
  Cursor& cursor = m_connection->cursors[id];
  if (!cursor) {
    const CursorArt* art = nullptr;
    for (const CursorArt& a : kCursorArt)
      if (a.id == id) art = &a;
    cursor = art ? MakeArtCursor(m_connection->display, m_window, *art)
                 : x->XCreateFontCursor(m_connection->display, (unsigned)FontCursorOfResource(id));
  }
  x->XDefineCursor(m_connection->display, m_window, cursor);
  x->XFlush(m_connection->display);
}

// ---- the pointer for the controls ----

namespace {
// The calling thread's connection; null for a thread without windows.
CX11Connection* ThreadConnection() {
  std::lock_guard<std::mutex> lock(CX11Connection::Mutex());
  auto it = CX11Connection::Table().find(GetCurrentThreadId());
  return it == CX11Connection::Table().end() ? nullptr : it->second;
}

// Every window of the calling thread takes the shape it should show now.
void ReapplyCursors() {
  if (CX11Connection* connection = ThreadConnection())
    for (CX11Window* window : connection->Windows()) window->ApplyCursor();
}
}  // namespace

bool GetCursorPos(POINT* point) {
  const CX11Functions* x = GetX11();
  CX11Connection* connection = ThreadConnection();
  if (!point) return false;
  *point = {0, 0};
  if (!x || !connection) return false;
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned mask = 0;
  const Window screen = x->XDefaultRootWindow(connection->display);
  if (!x->XQueryPointer(connection->display, screen, &root, &child, &rootX, &rootY, &winX, &winY, &mask)) return false;
  *point = {rootX, rootY};
  return true;
}

bool SetCursorPos(int px, int py) {
  const CX11Functions* x = GetX11();
  CX11Connection* connection = ThreadConnection();
  if (!x || !connection) return false;
  const Window screen = x->XDefaultRootWindow(connection->display);
  x->XWarpPointer(connection->display, 0, screen, 0, 0, 0, 0, px, py);
  x->XFlush(connection->display);
  return true;
}

int ShowCursor(BOOL show) {
  const int before = g_cursorDisplayCount.load();
  const int count = show ? ++g_cursorDisplayCount : --g_cursorDisplayCount;
  // Only crossing between shown and hidden changes what the windows show.
  if ((before < 0) != (count < 0)) ReapplyCursors();
  return count;
}

int GetCursorDisplayCount() { return g_cursorDisplayCount.load(); }

CWaitCursor::CWaitCursor() {
  if (g_waitCursorCount.fetch_add(1) == 0) ReapplyCursors();
}

CWaitCursor::~CWaitCursor() {
  if (g_waitCursorCount.fetch_sub(1) == 1) ReapplyCursors();
}

int GetWaitCursorCount() { return g_waitCursorCount.load(); }

void RemovePendingMouseMoves() {
  const CX11Functions* x = GetX11();
  CX11Connection* connection = ThreadConnection();
  if (!x || !connection) return;
  // A round trip first: moves the server has made (a warp's among them) join the queue.
  x->XSync(connection->display, 0);
  auto isMove = [](Display*, XEvent* e, char*) -> Bool { return e->type == MotionNotify; };
  XEvent dropped{};
  while (x->XCheckIfEvent(connection->display, &dropped, isMove, nullptr)) {
  }
}

// ---- keys ----

namespace {

// The keys of the main block by their place on the keyboard (key codes as the server's
// evdev and older PC key maps both number them), with the virtual key of the US key
// there: a layout whose key types a letter our table does not know (é, ü, ß) still
// gives the key of its place.
struct KeyPlace {
  unsigned char keycode;
  unsigned char virtualKey;
};
constexpr KeyPlace kKeyPlaces[] = {
    {10, '1'},  {11, '2'},  {12, '3'},  {13, '4'},  {14, '5'},  {15, '6'},  {16, '7'},  {17, '8'},
    {18, '9'},  {19, '0'},  {20, 0xBD}, {21, 0xBB}, {24, 'Q'},  {25, 'W'},  {26, 'E'},  {27, 'R'},
    {28, 'T'},  {29, 'Y'},  {30, 'U'},  {31, 'I'},  {32, 'O'},  {33, 'P'},  {34, 0xDB}, {35, 0xDD},
    {38, 'A'},  {39, 'S'},  {40, 'D'},  {41, 'F'},  {42, 'G'},  {43, 'H'},  {44, 'J'},  {45, 'K'},
    {46, 'L'},  {47, 0xBA}, {48, 0xDE}, {49, 0xC0}, {51, 0xDC}, {52, 'Z'},  {53, 'X'},  {54, 'C'},
    {55, 'V'},  {56, 'B'},  {57, 'N'},  {58, 'M'},  {59, 0xBC}, {60, 0xBE}, {61, 0xBF}, {94, 0xE2},
};
// The key of a character that arrived without a key of its own.
constexpr int VK_PACKET = 0xE7;

int VirtualKeyOfPlace(unsigned keycode) {
  for (const KeyPlace& place : kKeyPlaces)
    if (place.keycode == keycode) return place.virtualKey;
  return 0;
}

bool IsKeypadKeysym(KeySym sym) { return sym >= 0xFF80 && sym <= 0xFFBD; }

// The code point a key symbol stands for: Latin-1 symbols are their own, Unicode
// symbols carry theirs; 0 for the others.
char32_t CodePointOfKeysym(KeySym sym) {
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) return (char32_t)sym;
  if ((sym & 0xFF000000ul) == 0x01000000ul) return (char32_t)(sym & 0x00FFFFFFul);
  return 0;
}

// The one character of UTF-8 text in the string class's code page ('?' where it has
// none); 0 for no text or more than one character.
int CharacterOfUtf8(const std::string& text) {
  if (text.empty()) return 0;
  const std::string narrow = qm::Utf8ToCp1252(text);
  return narrow.size() == 1 ? (unsigned char)narrow[0] : 0;
}

}  // namespace

void CX11Window::HandleKey(XKeyEvent& event) {
  const CX11Functions* x = GetX11();
  static const bool installed = [] {
    InstallKeyTranslator(&KeymapTranslator);
    return true;
  }();
  (void)installed;
  const bool up = event.type == KeyRelease;
  // The text the key types with the modifiers held, as UTF-8: through the input
  // method on a press; a release (which the method does not read) through the
  // symbol that the plain lookup chose.
  char latin[16] = {};
  KeySym typed = 0;
  const int latinLength = x->XLookupString(&event, latin, (int)sizeof latin - 1, &typed, nullptr);
  std::string text;
  XIC context = up ? nullptr : m_connection->InputContext();
  char utf8[16] = {};
  Status status = 0;
  KeySym symbol = 0;
  const int bytes = context ? x->Xutf8LookupString(context, &event, utf8, (int)sizeof utf8 - 1, &symbol, &status) : 0;
  if (bytes > 0 && bytes < (int)sizeof utf8)
    text.assign(utf8, (size_t)bytes);
  else if (latinLength > 0)
    for (int i = 0; i < latinLength; ++i) qm::AppendUtf8(text, (unsigned char)latin[i]);  // Latin-1 bytes
  else if (const char32_t code = CodePointOfKeysym(typed))
    qm::AppendUtf8(text, code);
  const int character = CharacterOfUtf8(text);
  // The key's own symbol in the layout's group, whatever the modifiers (a German
  // layout's key left of U is Z); on the keypad the symbol Num Lock chose. A key
  // the table does not know is the US key of its place; a key that types text and
  // has neither still arrives, as the key of typed characters.
  const int group = (int)((event.state >> 13) & 3);
  const KeySym own = x->XkbKeycodeToKeysym(m_connection->display, (unsigned char)event.keycode, group, 0);
  int virtualKey = VirtualKeyOfKeysym(IsKeypadKeysym(typed) ? typed : own);
  if (!virtualKey && !IsKeypadKeysym(own)) virtualKey = VirtualKeyOfPlace(event.keycode);
  if (!virtualKey && character) virtualKey = VK_PACKET;
  if (!virtualKey) return;
  const bool wasDown = IsKeyDown(virtualKey);
  // A held Shift, Ctrl or Alt repeats like any key; nobody wants it.
  if (!up && wasDown && IsModifier(virtualKey)) return;
  SetKeyDown(virtualKey, !up);
  SetKeyToggled(VK_CAPITAL, (event.state & LockMask) != 0);
  CCurrentKeyScope current(virtualKey, character);
  const bool system = virtualKey == VK_F10 || (IsKeyDown(VK_MENU) && virtualKey != VK_MENU);
  const UINT message = system ? (up ? WM_SYSKEYUP : WM_SYSKEYDOWN) : (up ? WM_KEYUP : WM_KEYDOWN);
  Deliver(message, (WPARAM)virtualKey, KeyMessageParam(1, (int)event.keycode, up || wasDown, up));
}

void CX11Window::DeliverKey(bool up, int virtualKey, int character) {
  if (virtualKey <= 0 || virtualKey > 0xFF) return;
  const bool wasDown = IsKeyDown(virtualKey);
  CCurrentKeyScope current(virtualKey, character);
  Deliver(up ? WM_KEYUP : WM_KEYDOWN, (WPARAM)virtualKey, KeyMessageParam(1, 0, up || wasDown, up));
}

namespace qm::detail {

Window TopLevelAncestor(Display* display, Window window) {
  const CX11Functions* x = GetX11();
  if (!x || !display || !window) return window;
  Window top = window;
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!x->XQueryTree(display, top, &root, &parent, &children, &count)) break;
    if (children) x->XFree(children);
    if (!parent || parent == root) break;
    top = parent;
  }
  return top;
}

}  // namespace qm::detail

namespace qm::detail {

Window ClientWindowOf(Display* display, Window window, Window stop) {
  const CX11Functions* x = GetX11();
  const Atom state = x->XInternAtom(display, "WM_STATE", 1);
  for (Window at = window; state && at && at != stop;) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool marked = x->XGetWindowProperty(display, at, state, 0, 0, 0, 0 /* AnyPropertyType */, &type, &format,
                                              &items, &after, &data) == 0 &&
                        type != 0;
    if (data) x->XFree(data);
    if (marked) return at;
    Window root = 0, up = 0, *inner = nullptr;
    unsigned count = 0;
    if (!x->XQueryTree(display, at, &root, &up, &inner, &count)) break;
    if (inner) x->XFree(inner);
    if (up == root) break;
    at = up;
  }
  return 0;
}

Window ClientTopLevel(Display* display, Window window) {
  if (!GetX11() || !display || !window) return window;
  const Window client = ClientWindowOf(display, window, 0);
  return client ? client : TopLevelAncestor(display, window);
}

}  // namespace qm::detail

namespace {

// Where keys the plug-in does not take go: the nearest ancestor that a window manager
// marked as a client's own window (WM_STATE), which a reparenting manager puts
// between the root and its frame; without one, the window the plug-in was attached
// to. 0 when the window is not attached.
Window HostKeyWindow(Display* display, Window window) {
  const CX11Functions* x = GetX11();
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!x->XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  if (children) x->XFree(children);
  if (!parent || parent == root) return 0;
  const Window client = qm::detail::ClientWindowOf(display, parent, root);
  return client ? client : parent;
}

}  // namespace

void CX11Window::SendKeyToTopLevel(bool up, int keyCode, int repeat) {
  const CX11Functions* x = GetX11();
  if (!x || !m_window || keyCode <= 0) return;
  Display* display = m_connection->display;
  const Window top = HostKeyWindow(display, m_window);
  if (!top) return;  // no host window above us
  unsigned state = 0;
  if (IsKeyDown(VK_SHIFT)) state |= ShiftMask;
  if (IsKeyDown(VK_CONTROL)) state |= ControlMask;
  if (IsKeyDown(VK_MENU)) state |= Mod1Mask;
  for (int i = 0; i < std::max(repeat, 1); ++i) {
    XEvent event{};
    event.xkey.type = up ? KeyRelease : KeyPress;
    event.xkey.display = display;
    event.xkey.window = top;
    event.xkey.root = x->XDefaultRootWindow(display);
    event.xkey.keycode = (unsigned)keyCode;
    event.xkey.state = state;
    event.xkey.same_screen = 1;
    x->XSendEvent(display, top, 0, up ? KeyReleaseMask : KeyPressMask, &event);
  }
  x->XFlush(display);
}
