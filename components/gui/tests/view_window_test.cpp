// The view window (1189) on a virtual X display of the test's own, driven through
// XTest: its view area and scale, clicks and captured drags down its View link,
// redraw rectangles, showing centred and hiding by Escape or the close box, the
// frame's hints for the three styles, and what the server shows of its drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "components/gui/windows/CInstViewWindow.h"
#include "drawing/GdiplusLibrary.h"
#include "engine/links/CLink.h"
#include "factory/tests/AddTestComponent.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/gdiplus.h"
#include "platform/keyboard.h"
#include "window/CSchematicWnd.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"
#include "window/tests/SchematicWindowKit.h"
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace qm::test;

// Drives a real view window from both sides: Settings feeds its five inputs, and listeners on its
// View output log what reaches them and draw into it. A test changes a field in m_settings and
// calls Show or Apply, which triggers input 0 so that the window takes the values. Pointer and key
// input is faked at the X server and delivered by Pump; the results are read from the log, the
// component, the window's properties or its pixels. The shown output feeds a probe whose triggers
// are counted from a starting value, since the set-up may already have fired it.
enum : int { kViewWindowId = 1189, kSettingsId = 782, kListenerId = 783, kShownId = 784 };
constexpr Gdiplus::ARGB kRed = 0xFFE02020u, kWhite = 0xFFFFFFFFu;

// Inputs 0 to 4 of the view window: shown, width, height, style, title.
class Settings : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  bool R2L_GetBoolean(int, int) override { return show; }
  // Output 1 is the width, output 2 the height; anything else, in these links output 3, answers
  // the style.
  int R2L_GetInt(int, int out) override { return out == 1 ? width : out == 2 ? height : style; }
  CString R2L_GetString(int, int) override { return title; }
  bool show = false;
  int width = 400, height = 240, style = 0;
  CString title = "Panel";
};

struct Event {
  int who, kind;
  float x, y, zoom;
};

// Hangs off the View output: logs the events, draws a red block over grid squares
// (1, 1) to (3, 2) and, when asked, takes the capture at a press as a drag does.
class Listener : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  // Logs before it asks for the capture. The request goes up through this listener's own input, so
  // the link that gets captured is the one the press came down.
  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int) override {
    log->push_back({who, event.kind, event.x, event.y, event.zoom});
    if (captures && event.kind == CGuiMouseEvent::LeftDown) GetInput(0)->R2L_AttachView(stamp);
  }
  // Works in grid squares from the given origin: at origin 0 and scale 8 the block covers pixels 8
  // to 24 across and 8 to 16 down.
  void L2R_Draw(int, GpGraphics* g, const CPointF& origin, float scale, const CRectF*, DWORD, int) override {
    Gdiplus::Graphics graphics(g);
    Gdiplus::SolidBrush red(kRed);
    graphics.FillRectangle(&red, origin.x + 1 * scale, origin.y + 1 * scale, 2 * scale, 1 * scale);
  }
  int who = 0;
  bool captures = false;
  std::vector<Event>* log = nullptr;
};

class ViewWindow : public SchematicWindowTest {
 protected:
  void SetUp() override {
    SchematicWindowTest::SetUp();
    if (!Ready()) return;
    MakeTypeDef(kSettingsId, {}, {{CT_BOOLEAN}, {CT_INT}, {CT_INT}, {CT_INT}, {CT_STRING}});
    MakeTypeDef(kListenerId, {CT_VIEW}, {});
    MakeTypeDef(kShownId, {CT_BOOLEAN}, {});
    m_engine = std::make_unique<CSynth>();
    m_module = m_engine->GetRootModule();
    m_view = Make<CInstViewWindow>(kViewWindowId, m_module);
    ASSERT_NE(m_view, nullptr);
    m_settings = Add<Settings>(kSettingsId);
    // Output n goes to input n, so the order of the outputs in the type definition must match the
    // window's inputs.
    for (int in = 0; in < 5; ++in) Connect(m_module, m_settings, in, m_view, in);
    m_shown = Add<ProbeInst>(kShownId);
    Connect(m_module, m_view, 1, m_shown, 0);
    // Comes after the links. From here the window exists but stays hidden until a show.
    m_view->Initialise();
    ASSERT_NE(m_view->GetWindow(), nullptr);
    ASSERT_TRUE(m_view->GetWindow()->IsCreated());
  }
  void TearDown() override {
    // The engine goes before the base tear-down, so that its components end while the display is
    // still there.
    m_engine.reset();
    ResetKeyStates();
    X11HostTest::TearDown();
  }
  template <class T>
  T* Add(int typeId) {
    return AddTestComponent<T>(m_module, typeId);
  }
  // Each call adds one more link to the View output. The order counts, because mouse events try
  // the latest link first.
  Listener* AddListener(int who) {
    auto* listener = Add<Listener>(kListenerId);
    listener->who = who;
    listener->log = &m_log;
    Connect(m_module, m_view, 0, listener, 0);
    return listener;
  }
  Window Id() { return (Window)m_view->GetWindow()->GetWindowId(); }
  void Pump() {
    for (int round = 0; round < 2; ++round) {
      XSync(m_x, False);
      m_view->GetWindow()->DispatchEvents();
    }
  }
  // Only input 0 is triggered. A width or style set beforehand is still taken, because the window
  // reads it when it is shown.
  void Apply() {
    m_view->L2R_TriggerId(m_view->NextStamp(), 0);
    Pump();
  }
  void Show() {
    m_settings->show = true;
    Apply();
  }
  // A client point of the view window, through the screen.
  void MoveTo(int x, int y) {
    // Asks for the client corner at each move instead of assuming it. With the window at (120,
    // 120), the client point (80, 40) is the screen point (200, 160).
    const Gdiplus::Rect at = m_view->GetWindow()->GetClientScreenRect();
    XTestFakeMotionEvent(m_x, 0, at.X + x, at.Y + y, CurrentTime);
    Pump();
  }
  void Button(unsigned button, bool down) {
    XTestFakeButtonEvent(m_x, button, down, CurrentTime);
    Pump();
  }
  // Moves can be left out, because pointer motion around a click may add some that the test does
  // not care about.
  std::vector<int> Kinds(int who, bool withMoves) const {
    std::vector<int> kinds;
    for (const Event& e : m_log)
      if (e.who == who && (withMoves || e.kind != CGuiMouseEvent::Move)) kinds.push_back(e.kind);
    return kinds;
  }
  // A 32-bit property of the window as the window manager reads it.
  std::vector<long> Property(const char* name, Atom type) {
    XSync(m_x, False);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    // Xlib hands out 32-bit properties as an array of long, even where a long has 64 bits, hence
    // the casts. A property that is absent has format 0 and gives an empty vector.
    if (XGetWindowProperty(m_x, Id(), XInternAtom(m_x, name, False), 0, 64, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        data && format == 32)
      values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    if (data) XFree(data);
    return values;
  }

  std::unique_ptr<CSynth> m_engine;
  CInstCustom* m_module = nullptr;
  CInstViewWindow* m_view = nullptr;
  Settings* m_settings = nullptr;
  ProbeInst* m_shown = nullptr;
  std::vector<Event> m_log;
};

TEST_F(ViewWindow, ShowsCentredWithItsViewAreaAndHidesByEscapeKeepingItsPlace) {
  if (!Ready()) return;
  EXPECT_FALSE(m_view->GetWindow()->IsVisible());
  const int fired = m_shown->Count("trigger");
  Show();
  ASSERT_TRUE(m_view->GetWindow()->IsVisible());
  EXPECT_EQ(m_shown->Count("trigger"), fired + 1);
  EXPECT_TRUE(m_view->R2L_GetBoolean(m_view->NextStamp(), 1));
  const CRectF* area = m_view->R2L_GetViewArea(m_view->NextStamp(), 0);
  // 400 by 240 pixels at 8 pixels a square are 50 by 30 squares.
  EXPECT_EQ((std::vector<float>{area->x, area->y, area->w, area->h}), (std::vector<float>{0, 0, 50, 30}));
  // Centred on the 640 by 480 screen, which has no window manager's panels.
  const Gdiplus::Rect placed = m_view->GetWindow()->GetClientScreenRect();
  // (640 - 400) / 2 = 120 across and (480 - 240) / 2 = 120 down.
  EXPECT_EQ((std::vector<int>{placed.X, placed.Y, placed.Width, placed.Height}),
            (std::vector<int>{120, 120, 400, 240}));
  char* name = nullptr;
  XFetchName(m_x, Id(), &name);
  EXPECT_STREQ(name, "Panel");
  if (name) XFree(name);

  XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, XK_Escape), True, CurrentTime);
  XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, XK_Escape), False, CurrentTime);
  Pump();
  EXPECT_FALSE(m_view->GetWindow()->IsVisible());
  EXPECT_FALSE(m_view->R2L_GetBoolean(m_view->NextStamp(), 1));
  // One trigger for the show and one for the hide by Escape.
  EXPECT_EQ(m_shown->Count("trigger"), fired + 2);
  const Gdiplus::Rect kept = m_view->GetWindow()->GetClientScreenRect();
  EXPECT_EQ((std::vector<int>{kept.X, kept.Y, kept.Width, kept.Height}), (std::vector<int>{120, 120, 400, 240}));
  // A size input while hidden waits for the next show.
  m_settings->width = 200;
  m_view->L2R_TriggerId(m_view->NextStamp(), 1);
  EXPECT_EQ(m_view->GetWindow()->GetClientRect().Width, 400);
}

TEST_F(ViewWindow, TheCloseBoxHidesAndANegativeWidthGivesAnEmptyClient) {
  if (!Ready()) return;
  m_settings->width = -20;
  const int fired = m_shown->Count("trigger");
  Show();
  EXPECT_EQ(m_view->R2L_GetViewArea(m_view->NextStamp(), 0)->w, 0);
  // The message a window manager sends for the close box. With no event mask the server delivers
  // it to the client that created the window.
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = Id();
  close.xclient.message_type = XInternAtom(m_x, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = (long)XInternAtom(m_x, "WM_DELETE_WINDOW", False);
  XSendEvent(m_x, Id(), False, NoEventMask, &close);
  Pump();
  EXPECT_FALSE(m_view->GetWindow()->IsVisible());
  EXPECT_EQ(m_shown->Count("trigger"), fired + 2);
  // Hidden, never destroyed: showing again needs no new window.
  const Window before = Id();
  Show();
  EXPECT_EQ(Id(), before);
  EXPECT_TRUE(m_view->GetWindow()->IsVisible());
}

TEST_F(ViewWindow, AClickReachesTheChainInGridSquaresAtZoomEight) {
  if (!Ready()) return;
  AddListener(1);
  Show();
  MoveTo(80, 40);
  // Drops the moves that brought the pointer here, so that m_log[0] is the press. Pixel (80, 40)
  // divided by 8 is square (10, 5).
  m_log.clear();
  Button(1, true);
  Button(1, false);
  ASSERT_EQ(Kinds(1, false), (std::vector<int>{0, 1}));
  EXPECT_FLOAT_EQ(m_log[0].x, 10);
  EXPECT_FLOAT_EQ(m_log[0].y, 5);
  EXPECT_FLOAT_EQ(m_log[0].zoom, 8);
  // The last mouse GUI is the window: controls' window-area requests answer for it.
  EXPECT_EQ(m_engine->GetWindowState().m_mouseTargetGui, m_view);
  const CRectF part{1, 2, 3, 1};
  CSchematicControlArea* wnd = m_view->R2L_GetWndArea(m_view->NextStamp(), &part, 1.5f, 0);
  ASSERT_NE(wnd, nullptr);
  // The part is measured at the window's zoom of 8: x is 1 * 8 = 8 and the width 3 * 8 = 24. The
  // 1.5 is only carried along as the scale; multiplied in, it would have made x 12.
  EXPECT_EQ(wnd->GetRect().x, 8);
  EXPECT_EQ(wnd->GetRect().w, 24);
  EXPECT_EQ(wnd->GetScale(), 1.5f);
  EXPECT_EQ(wnd->GetParentWindow()->GetControlWindow(), m_view->GetWindow());
}

TEST_F(ViewWindow, AfterACaptureMovesAndTheReleaseGoThroughThatLinkOnly) {
  if (!Ready()) return;
  AddListener(1);
  // Linked second, so it gets the press first. Listener 1 still gets that same press, as the
  // capture rules only what follows.
  Listener* drag = AddListener(2);
  drag->captures = true;
  Show();
  MoveTo(80, 40);
  m_log.clear();
  Button(1, true);
  EXPECT_NE(m_view->GetCaptureLink(), nullptr);
  MoveTo(90, 40);
  MoveTo(500, 300);  // beyond the window: the pointer is held
  Button(1, false);
  // Released outside, hover components then see the pointer leave.
  EXPECT_EQ(Kinds(2, true), (std::vector<int>{0, 4, 4, 2, 3, 3}));
  // The captured moves and the release are missing here; only the press and the closing pair
  // arrive.
  EXPECT_EQ(Kinds(1, true), (std::vector<int>{0, 3, 3}));
  // The closing events carry pixel -999, which is -124.875 squares and so outside the view area.
  EXPECT_FLOAT_EQ(m_log.back().x, -999.0f / 8);
  EXPECT_EQ(m_view->GetCaptureLink(), nullptr);
}

TEST_F(ViewWindow, RedrawAreasBecomeWholePixelsAndTheDrawingShowsOnWhite) {
  if (!Ready()) return;
  AddListener(1);
  Show();
  // Uses up the painting that the show caused, so the next check starts with nothing left to
  // redraw.
  Pump();
  Gdiplus::Rect invalid;
  EXPECT_FALSE(m_view->GetWindow()->GetUpdateRect(invalid));
  const CRectF area{1.06f, 2, 3, 1};
  m_view->R2L_RedrawArea(m_view->NextStamp(), &area, 0);
  ASSERT_TRUE(m_view->GetWindow()->GetUpdateRect(invalid));
  // The left edge 1.06 * 8 = 8.48 becomes 8 and the right edge 4.06 * 8 = 32.48 becomes 32; the
  // rows 16 to 24 are whole already.
  EXPECT_EQ((std::vector<int>{invalid.X, invalid.Y, invalid.X + invalid.Width, invalid.Y + invalid.Height}),
            (std::vector<int>{8, 16, 32, 24}));
  Pump();
  // The block over squares (1, 1) to (3, 2) on the white client area.
  EXPECT_EQ(PixelOf(Id(), 12, 12), kRed);
  EXPECT_EQ(PixelOf(Id(), 22, 14), kRed);
  // The block ends at pixel 24, so 26 is just past it.
  EXPECT_EQ(PixelOf(Id(), 26, 12), kWhite);
  EXPECT_EQ(PixelOf(Id(), 4, 4), kWhite);
  EXPECT_EQ(PixelOf(Id(), 200, 100), kWhite);
  // Hidden, nothing is invalidated.
  m_settings->show = false;
  Apply();
  m_view->R2L_RedrawArea(m_view->NextStamp(), &area, 0);
  EXPECT_FALSE(m_view->GetWindow()->GetUpdateRect(invalid));
}

TEST_F(ViewWindow, EachStyleAsksTheWindowManagerForItsFrame) {
  if (!Ready()) return;
  struct Case {
    int style;
    bool fixed, boxes, taskBar;
  };
  // Style 0 alone has a fixed size, style 1 can be resized but has no boxes, and 2 and 3 expect
  // the same frame, with a task bar entry.
  const Case cases[] = {{0, true, false, false}, {1, false, false, false}, {2, false, true, true},
                        {3, false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    m_settings->style = c.style;
    Show();
    const std::vector<long> hints = Property("WM_NORMAL_HINTS", XA_WM_SIZE_HINTS);
    ASSERT_GE(hints.size(), 9u);
    const long minMax = PMinSize | PMaxSize;
    EXPECT_EQ((hints[0] & minMax) == minMax, c.fixed);
    if (c.fixed) {
      // After the flags and four older fields come the smallest and the largest width and height.
      // Equal pairs leave the window manager no room to resize.
      EXPECT_EQ((std::vector<long>{hints[5], hints[6], hints[7], hints[8]}), (std::vector<long>{400, 240, 400, 240}));
    }
    const Atom motifAtom = XInternAtom(m_x, "_MOTIF_WM_HINTS", False);
    // This property uses its own name as its type, so the same atom serves for both.
    const std::vector<long> motif = Property("_MOTIF_WM_HINTS", motifAtom);
    ASSERT_EQ(motif.size(), 5u);
    EXPECT_EQ((motif[1] & 2) != 0, !c.fixed);   // resize function
    EXPECT_EQ((motif[2] & 4) != 0, !c.fixed);   // resize handles
    EXPECT_EQ((motif[2] & 96) == 96, c.boxes);  // minimise and maximise boxes
    // 8 + 16, the functions that belong to the same two boxes.
    EXPECT_EQ((motif[1] & 24) == 24, c.boxes);
    const std::vector<long> states = Property("_NET_WM_STATE", XA_ATOM);
    const long skip = (long)XInternAtom(m_x, "_NET_WM_STATE_SKIP_TASKBAR", False);
    EXPECT_EQ(std::count(states.begin(), states.end(), skip), c.taskBar ? 0 : 1);
    // Hides again so that the next style is taken by a fresh show.
    m_settings->show = false;
    Apply();
  }
}

}  // namespace
