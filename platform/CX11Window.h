// The platform's small window layer over the window system. Each native window has
// a window handle of the UI loop (timers.h) on the thread that made it and receives
// its events there as messages: WM_CREATE, WM_SIZE, WM_PAINT (with the invalid
// rectangle kept for BeginPaint), WM_TIMER, WM_DESTROY. A window is a child that a
// host parents into its frame (made hidden under the root until then), a top-level
// window, or an override-redirect popup. One display connection serves all windows
// of one user-interface thread; it opens with the thread's first window and closes
// with its last.
//
// The drawing library cannot draw on a window: every window keeps a picture of its
// client area (32-bit premultiplied ARGB) that client and paint drawing go into,
// and the part drawn is put on the screen with XPutImage when the drawing ends.
// Input arrives as the Windows messages the handlers are written against
// (window_messages.h): pointer buttons, motion, leave and wheel with MK_* flags; the
// double-clicks, which the window system does not make, are ours (same button
// within 500 ms and 4 pixels); the capture is a pointer grab; keys become virtual
// keys through the keymap, feed the key-state table and arrive as WM_KEYDOWN and
// WM_KEYUP (WM_SYSKEY* for F10 and while Alt is held), a modifier's auto-repeat
// dropped on the way.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/gdiplus.h"
#include "platform/timers.h"
#include "platform/x11.h"

class IDropTarget;
namespace qm::detail {
struct CX11Connection;
struct CXdndSession;
// Ends a drag session; the session is known only where drags are handled.
struct CXdndSessionDeleter {
  void operator()(CXdndSession* session) const;
};
}

enum class EX11WindowKind { Child, TopLevel, Popup };

class CX11Window {
 public:
  CX11Window();
  virtual ~CX11Window();
  CX11Window(const CX11Window&) = delete;
  CX11Window& operator=(const CX11Window&) = delete;

  // A child window, hidden under the root until Attach; false when there is no
  // display (the editor then stays closed). Calling it again does nothing while the
  // window lives; a window that went with its parent is made again.
  bool Create(int width, int height);
  // Any kind: a child under `parent` (0: hidden under the root), a top-level window,
  // or an override-redirect popup at (x, y) of the screen. WM_CREATE arrives before
  // it returns. The calling thread owns the window: its messages are dispatched there.
  bool CreateEx(EX11WindowKind kind, qm::x11::Window parent, int x, int y, int width, int height,
                const char* title = nullptr);
  // WM_DESTROY, then the native window goes; on the owning thread. When the server
  // destroys the native window itself (with a parent of another client), the window
  // does the same at the notice: WM_DESTROY, id and connection count given up.
  void Destroy();
  bool IsCreated() const { return m_window != 0; }
  qm::x11::Window GetWindowId() const { return m_window; }
  HWND GetSafeHwnd() const { return m_hwnd; }
  // The thread whose loop serves the window; 0 before Create.
  DWORD GetOwnerThread() const { return m_ownerThread; }
  // The connection's file descriptor, for a host's run loop; -1 without one.
  int GetConnectionFd() const;

  // A top-level window asks the window manager to show it full screen: the state
  // property (_NET_WM_STATE_FULLSCREEN) before it is first shown.
  void RequestFullScreen();
  // Full screen on or off, before or after the window is first shown.
  void SetFullScreen(bool fullScreen);

  // ---- top-level frames (CX11WindowFrame.cpp) ----
  // What a top-level window asks of the window manager's frame: a fixed size (the
  // minimum and maximum size hints equal the client size) or a sizing border, the
  // minimise and maximise boxes, and an entry in the task bar.
  struct CFrameStyle {
    bool sizable = false;
    bool minMaxBoxes = false;
    bool taskBarEntry = false;
  };
  // Writes the size hints, the decoration and function hints and the task-bar state;
  // a fixed frame follows every later SetSize.
  void SetFrameStyle(const CFrameStyle& style);
  void SetTitle(const char* title);
  // The window stays above its owner and goes with it (WM_TRANSIENT_FOR).
  void SetOwnerWindow(qm::x11::Window owner);
  // The close box sends WM_CLOSE to the window instead of the window manager ending
  // the whole connection (WM_DELETE_WINDOW).
  void EnableCloseMessage();
  // Centred on the work area of its screen, size kept.
  void CenterOnWorkArea();
  // On top of its siblings.
  void RaiseWindow();
  // Cuts the window's shape to the set bits of the mask (XBM order: rows of bytes,
  // lowest bit leftmost) through the shape extension; false without it.
  bool SetShape(const unsigned char* maskBits, int width, int height);
  // Whether the pointer is over this window itself, not over a window above it or
  // inside it.
  bool IsUnderPointer() const;
  // A disabled window gets no pointer or key messages (an owner under a modal popup).
  void EnableWindow(bool enable) { m_enabled = enable; }
  bool IsWindowEnabled() const { return m_enabled; }

  // ---- drops from other programs (CX11WindowDnd.cpp) ----
  // The window takes drags (XdndAware); the target hears of them until revoked.
  void RegisterDropTarget(IDropTarget* target);
  void RevokeDropTarget();
  // Screen pixels of the client area: its top-left corner and size.
  Gdiplus::Rect GetClientScreenRect() const;

  // Under the parent (the host's frame), at its top-left corner, and shown. A child
  // whose native window went with a parent destroyed before (a host's frame) is made
  // again at its last size first.
  bool Attach(qm::x11::Window parent);
  // Hidden and back under the root.
  void Detach();
  void Show(bool show);
  // Whether the window is shown; safe from any thread.
  bool IsVisible() const { return m_visible.load(); }
  // Moves and resizes: a child within its parent, a popup on the screen.
  void MoveWindow(int x, int y, int width, int height);
  // Resizes without moving; WM_SIZE reaches the window before it returns when the
  // size changed.
  void SetSize(int width, int height);
  // (0, 0, width, height) of the client area; empty without a window.
  Gdiplus::Rect GetClientRect() const;
  // Adds the rectangle (null: the whole client area) to the invalid rectangle; a
  // WM_PAINT follows at the next dispatch.
  void Invalidate(const Gdiplus::Rect* rect = nullptr);
  // The invalid rectangle; false when nothing is invalid.
  bool GetUpdateRect(Gdiplus::Rect& rect) const;
  // Sends WM_PAINT now when something is invalid.
  void UpdateWindow();

  // Handles every event that has arrived on the connection of this window's thread
  // (for all of that thread's windows), then paints what is invalid; returns how many
  // events there were. On the owning thread.
  int DispatchEvents();
  // The same for a loop that watches the connection's descriptor and found it not
  // readable: only the events read from the connection already are handled, and the
  // connection is read only when requests went out since it was last read; windows are
  // gone through only when one was invalidated or shown. With nothing of that, no call
  // reaches the server and nothing is dispatched. On the owning thread.
  int DispatchQueuedEvents();
  // Sends what is buffered for the server and tells whether events have come in that
  // DispatchEvents has not handled yet (read from the connection already, so a wait
  // on its descriptor would not see them). On the owning thread.
  bool HasQueuedEvents();
  // ---- input ----
  // The pointer grab: every pointer event goes to this window, also outside it. The
  // window that held it before gets WM_CAPTURECHANGED (lParam: the new holder).
  void SetCapture();
  // Ends this window's grab; it gets WM_CAPTURECHANGED with lParam 0.
  void ReleaseCapture();
  bool HasCapture() const;
  // The calling thread's window that holds the capture; null for none.
  static CX11Window* GetCapture();
  // The keyboard focus (WM_SETFOCUS and WM_KILLFOCUS follow as the server answers).
  void SetFocus();
  bool HasFocus() const { return m_focused; }
  // The next time the pointer leaves the window, WM_MOUSELEAVE (once).
  void TrackMouseLeave() { m_trackLeave = true; }
  // The pointer in client pixels; a screen point in client pixels.
  Gdiplus::Point GetCursorPos() const;
  Gdiplus::Point ScreenToClient(const Gdiplus::Point& screen) const;
  Gdiplus::Point ClientToScreen(const Gdiplus::Point& client) const;
  // The keyboard grab: every key goes to this window (a tracked menu holds it).
  void GrabKeyboard(bool grab);
  // The window-system window that holds the keyboard focus; 0 for none.
  qm::x11::Window GetFocusWindow() const;
  // Gives the keyboard focus to a window of the window system (0: none).
  void SetFocusTo(qm::x11::Window window);
  // Whether the keyboard focus is on this window or on a window of ours inside it
  // (an edit box over a panel), asked of the server.
  bool HoldsKeyboardFocus() const;
  // Whether the window is one of this thread's or an ancestor of this one (both
  // known to exist).
  bool IsKnownWindow(qm::x11::Window window) const;
  // Whether other windows (an in-place editor, a control) lie inside this one.
  bool HasChildWindows() const;
  // The pointer shape over the window: a cursor resource id (32512 and up the
  // system's cursors, 5001 to 5025 our own); an unknown id shows the arrow.
  void SetCursor(int resourceId);
  int GetCursor() const { return m_cursor; }
  // The shape the window shows now: m_cursor, the wait pointer while a CWaitCursor
  // lives, or the blank pointer while the display counter is below 0.
  void ApplyCursor();
  int GetShownCursor() const;
  // A key that arrived another way (a host passing it on) delivered as if the window
  // system had sent it: WM_KEYDOWN or WM_KEYUP with the character it types.
  void DeliverKey(bool up, int virtualKey, int character);
  // A key handed on to the host: the same key event, `repeat` times, sent to the
  // host's window that holds this one: the nearest ancestor a window manager marked
  // as a client's window (WM_STATE), else the window this one is attached to (hosts
  // may ignore sent events).
  void SendKeyToTopLevel(bool up, int keyCode, int repeat);
  // Drops the wheel turns still queued for this window.
  void FlushPendingWheel();

  // The work area of the screen the window is on (_NET_WORKAREA, else the whole
  // screen); of the calling thread's screen without a window. Empty without a display.
  Gdiplus::Rect GetWorkArea() const;
  // (0, 0, width, height) of the default screen; empty without a display.
  static Gdiplus::Rect GetScreenRect();
  // Dots per inch from the Xft.dpi resource; 96 when it is not set.
  int GetDpi() const;

  // A step of the calling thread's event dispatch that sees every button press
  // (WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN and their double-clicks) before
  // the window it is for; null removes it. One per thread.
  using MouseHook = void (*)(UINT message, CX11Window* target);
  static void SetThreadMouseHook(MouseHook hook);
  static MouseHook GetThreadMouseHook();

  // The virtual key of a window-system key symbol; 0 for none.
  static int VirtualKeyOfKeysym(unsigned long keysym);
  // The cursor shape of the cursor font that stands for a system cursor id; -1 for
  // ids of our own and unknown ones.
  static int FontCursorOfResource(int resourceId);

  // A graphics over the window's client picture for drawing outside a paint; what
  // is drawn inside `clip` (null: the whole client area) reaches the screen when the
  // object ends.
  class CClientDC {
   public:
    explicit CClientDC(CX11Window* window, const Gdiplus::Rect* clip = nullptr);
    ~CClientDC();
    CClientDC(const CClientDC&) = delete;
    CClientDC& operator=(const CClientDC&) = delete;
    // Null when the window has no picture (no window, no drawing library, empty).
    Gdiplus::Graphics* GetGraphics() const { return m_graphics.get(); }

   protected:
    CX11Window* m_owner;
    Gdiplus::Rect m_clip;
    std::unique_ptr<Gdiplus::Graphics> m_graphics;
  };
  // The same inside WM_PAINT: the invalid rectangle is taken (validated) and is
  // the part that reaches the screen.
  class CPaintDC : public CClientDC {
   public:
    explicit CPaintDC(CX11Window* window);
    const Gdiplus::Rect& GetPaintRect() const { return m_clip; }
  };

 protected:
  // Every message of the window arrives here; the default answers 0 and does nothing.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // A client message other than the window manager's close request (drag and drop).
  virtual void OnClientMessage(const qm::x11::XClientMessageEvent&) {}
  // Input messages pass here first; true when the window handled the message
  // (translated it) and WindowProc must not see it.
  virtual bool PreTranslateMessage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  // One _NET_WM_STATE entry on or off (the property, or the window manager's request
  // once the window is shown).
  void SetWindowState(const char* stateName, bool on);
  friend struct qm::detail::CX11Connection;
  static LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void HandleEvent(qm::x11::XEvent& event);
  // Destroy's work; `nativeGone` when the server has destroyed the window already.
  void TearDown(bool nativeGone);
  // Whether the server destroyed the native window (its notice, taken from the queue
  // when it is there, answers it); a round trip.
  bool NativeWindowGone();
  // A child window that went with its parent is made again; false when there is none.
  bool RecreateIfGone();
  void HandleKey(qm::x11::XKeyEvent& event);
  void HandleButton(qm::x11::XButtonEvent& event);
  void HandleWheel(qm::x11::XButtonEvent& event);
  void HandleCrossing(qm::x11::XCrossingEvent& event);
  void HandleClientMessage(const qm::x11::XClientMessageEvent& event);
  // The drag-and-drop messages; false for other messages.
  bool HandleXdnd(const qm::x11::XClientMessageEvent& event);
  // The size hints for the current frame style at this client size.
  void WriteSizeHints(int width, int height);
  // An input message through PreTranslateMessage to WindowProc.
  void Deliver(UINT message, WPARAM wParam, LPARAM lParam);
  void SizeChanged(int width, int height);
  int Dispatch(bool readConnection);
  // The client picture, made at the client size on first use; null without one.
  Gdiplus::Bitmap* ClientPicture();
  // Puts a part of the client picture on the screen.
  void PresentPicture(const Gdiplus::Rect& rect);

  mutable std::recursive_mutex m_mutex;  // the host's thread and ours both reach the window
  qm::detail::CX11Connection* m_connection = nullptr;
  // Atomic: another thread asks whether the window is there (IsCreated).
  std::atomic<qm::x11::Window> m_window{0};
  HWND m_hwnd = nullptr;
  DWORD m_ownerThread = 0;
  int m_width = 0;
  int m_height = 0;
  Gdiplus::Rect m_invalid;
  std::unique_ptr<Gdiplus::Bitmap> m_picture;
  std::atomic<bool> m_visible{false};
  bool m_focused = false;
  // SetFocus came while the window was not viewable: the focus follows its exposure.
  bool m_focusWhenViewable = false;
  bool m_trackLeave = false;
  int m_cursor = 32512;
  bool m_hasFrameStyle = false;
  bool m_enabled = true;
  bool m_lost = false;  // the native child went with its parent, not through Destroy
  IDropTarget* m_dropTarget = nullptr;
  std::unique_ptr<qm::detail::CXdndSession, qm::detail::CXdndSessionDeleter> m_xdnd;
  CFrameStyle m_frameStyle;
};

// The window's client rectangle, (0, 0, 0, 0) for no window.
Gdiplus::Rect GetClientRectOf(const CX11Window* window);
// The work area of the screen nearest the window (the calling thread's screen
// without one).
Gdiplus::Rect GetMonitorWorkArea(const CX11Window* window);

// ---- the pointer, as the front panel's controls ask for it ----
// Screen pixels, through the calling thread's display connection (its windows'); a
// thread without a window has none, and the calls answer false.
struct POINT {
  LONG x;
  LONG y;
};
bool GetCursorPos(POINT* point);
// Moves the pointer; the motion it makes arrives like any other.
bool SetCursorPos(int x, int y);
// The pointer's display counter, shared by the process: FALSE counts down, TRUE up;
// while it is below 0 every window of the calling thread shows a blank pointer.
// Answers the new count.
int ShowCursor(BOOL show);
int GetCursorDisplayCount();
// The process's wait cursor: while at least one CWaitCursor lives, every window of the
// calling thread shows the wait pointer (32514) whatever its own shape; the shape
// comes back when the last one ends.
class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};
int GetWaitCursorCount();
// Removes the pointer moves queued for the calling thread's windows (also those the
// server has not handed over yet), as a move loop that put the pointer back wants.
void RemovePendingMouseMoves();
