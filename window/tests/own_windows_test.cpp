// The tool tip, the padded popup and the graphics control window on a virtual X
// display of the test's own, the pointer and the keys driven through XTest: when the
// tip arms, shows, hides and what it looks like; where a popup opens and what closes
// it; what a partial render copies; the pointer leaving; the drag-over cache.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drawing/GdiplusLibrary.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/dnd.h"
#include "platform/keyboard.h"
#include "platform/timers.h"
#include "platform/window_messages.h"
#include "window/CDragImage.h"
#include "window/CGraphicsControlWnd.h"
#include "window/CSchematicWnd.h"
#include "window/CToolTip.h"
#include "window/StatusText.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"
#include "window/tests/SchematicWindowKit.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace qm::test;

// The tip's owner: logs the notifications it gets and whether the tip showed then.
class Owner : public CX11Window {
 public:
  // Holds the wParam of every WM_NOTIFY in order of arrival, so comparing the whole vector checks
  // both which notifications came and that no extra one did.
  std::vector<UINT> notices;
  CToolTip* tip = nullptr;
  // Overwritten at each notice, so it tells only about the latest one. It also stays false when no
  // notice came, which is why a test has to check notices first.
  bool tipShownAtNotice = false;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_NOTIFY) {
      notices.push_back((UINT)wParam);
      tipShownAtNotice = tip && tip->IsVisible();
    }
    return CX11Window::WindowProc(message, wParam, lParam);
  }
};

// A tip whose timers the test fires itself.
class Tip : public CToolTip {
 public:
  using CToolTip::CToolTip;
  // Hands WM_TIMER straight to the window procedure, so no test waits for a real delay. It does
  // not prove that the timer was running; that is what the GetRunningTimer checks are for.
  void Fire(UINT_PTR id) { WindowProc(WM_TIMER, id, 0); }
};

class OwnWindows : public SchematicWindowTest {
 protected:
  void SetUp() override {
    SchematicWindowTest::SetUp();
    if (!Ready()) return;
    ASSERT_TRUE(m_owner.CreateEx(EX11WindowKind::TopLevel, 0, 0, 0, 300, 200));
    m_owner.Show(true);
    m_tip = std::make_unique<Tip>(&m_owner);
    m_owner.tip = m_tip.get();
    Pump();
  }
  void TearDown() override {
    // The tip was built on a pointer to m_owner, so it goes while the owner's window still exists.
    m_tip.reset();
    m_owner.Destroy();
    ResetKeyStates();
    X11HostTest::TearDown();
  }
  void Pump() {
    // XSync makes the server finish the requests on m_x, faked input included, before events are
    // dispatched. Handlers can cause further events in the first round, and the second round
    // collects those.
    for (int round = 0; round < 2; ++round) {
      XSync(m_x, False);
      m_owner.DispatchEvents();
    }
  }
  void MoveTo(int x, int y) {
    // The coordinates count from the screen's corner, where the owner also sits, so they serve as
    // owner coordinates too. The last argument is a delay in milliseconds; CurrentTime is 0 and so
    // means none.
    XTestFakeMotionEvent(m_x, 0, x, y, CurrentTime);
    Pump();
  }
  void Key(KeySym sym) {
    // No window is named: the server delivers the key to whichever window holds the input focus.
    // Press and release are both queued before the pump, so a popup that closes on the press is
    // gone once Key returns.
    XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), True, CurrentTime);
    XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), False, CurrentTime);
    Pump();
  }
  Window TipId() { return (Window)m_tip->GetWindowId(); }

  Owner m_owner;
  std::unique_ptr<Tip> m_tip;
};

TEST_F(OwnWindows, TheTextSplitsIntoLinesAndATitleNeedsTwo) {
  if (!Ready()) return;
  m_tip->SetText("Title\n\nBody");
  EXPECT_EQ(m_tip->GetLines(), (std::vector<CString>{"Title", "Body"}));
  const Gdiplus::Rect two = m_tip->Measure();
  m_tip->SetText("Body");
  EXPECT_EQ(m_tip->GetLines(), (std::vector<CString>{"Body"}));
  const Gdiplus::Rect one = m_tip->Measure();
  // Padding 14 across and 10 down, 6 between lines.
  EXPECT_GT(one.Width, 14);
  EXPECT_GT(two.Height, 2 * (one.Height - 10) + 6 + 10 - 4);
  m_tip->SetText("\n\n");
  EXPECT_TRUE(m_tip->GetLines().empty());
}

TEST_F(OwnWindows, TheTipShowsAfterTheDelayBelowThePointerAndEndsAfterAMinute) {
  if (!Ready()) return;
  MoveTo(40, 30);
  m_tip->ShowFor("Title\n\nBody", {10, 10, 100, 50});
  EXPECT_TRUE(m_tip->IsActive());
  EXPECT_EQ(m_tip->GetRunningTimer(), (UINT_PTR)CToolTip::kShowTimer);
  // Each move inside the rectangle starts the delay again from there.
  MoveTo(50, 35);
  // The relayed message carries zero coordinates and yet the arming point becomes 50, so the
  // position comes from the real pointer. MoveTo must therefore come before RelayEvent.
  m_tip->RelayEvent(WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(m_tip->GetArmingPoint().X, 50);
  m_tip->Fire(CToolTip::kShowTimer);
  Pump();
  ASSERT_TRUE(m_tip->IsShowing());
  EXPECT_TRUE(m_tip->IsVisible());
  EXPECT_EQ(m_owner.notices, (std::vector<UINT>{CToolTip::kNotifyShowing}));
  // The owner hears of the tip before it is visible; a notice sent after showing would have logged
  // true here.
  EXPECT_FALSE(m_owner.tipShownAtNotice);
  const Gdiplus::Rect at = m_tip->GetClientScreenRect();
  const Gdiplus::Rect size = m_tip->Measure();
  EXPECT_EQ((std::vector<int>{at.X, at.Y, at.Width, at.Height}),
            (std::vector<int>{50 + 8, 35 + 24, size.Width, size.Height}));
  // The plug-ins' tip colours: a light face in a grey border.
  EXPECT_EQ(PixelOf(TipId(), 0, 0), 0xFF767676u);
  EXPECT_EQ(PixelOf(TipId(), at.Width - 1, at.Height / 2), 0xFF767676u);
  EXPECT_EQ(PixelOf(TipId(), 2, at.Height - 3), 0xFFF0F0F0u);
  // Counts pixels that differ from the face colour inside the padding, 7 being half of 14 and 5
  // half of 10. Only a low minimum is asked for, so the result does not hang on the exact font.
  int inked = 0;
  for (int x = 7; x < at.Width - 7; ++x)
    for (int y = 5; y < at.Height - 5; y += 2) inked += PixelOf(TipId(), x, y) != 0xFFF0F0F0u;
  EXPECT_GT(inked, 10);

  // The minute is up: hidden, and no move arms it again until ShowFor.
  m_tip->Fire(CToolTip::kShowingTimer);
  Pump();
  EXPECT_FALSE(m_tip->IsActive());
  EXPECT_FALSE(m_tip->IsVisible());
  EXPECT_TRUE(m_tip->GetHotRect().Width == 0);
  m_tip->RelayEvent(WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(m_tip->GetRunningTimer(), (UINT_PTR)CToolTip::kNoTimer);
  m_tip->ShowFor("Again", {10, 10, 100, 50});
  EXPECT_EQ(m_tip->GetRunningTimer(), (UINT_PTR)CToolTip::kShowTimer);
}

TEST_F(OwnWindows, AMoveAwayAPressOrTheWheelHideTheTip) {
  if (!Ready()) return;
  // The casts give the braced list a single element type, which the range-for needs in order to
  // deduce it.
  for (UINT message : {(UINT)WM_MOUSEMOVE, (UINT)WM_LBUTTONDOWN, (UINT)WM_RBUTTONDOWN, (UINT)WM_MOUSEWHEEL}) {
    SCOPED_TRACE(message);
    MoveTo(40, 30);
    m_tip->ShowFor("Tip", {10, 10, 100, 50});
    m_tip->Fire(CToolTip::kShowTimer);
    ASSERT_TRUE(m_tip->IsShowing());
    // The same point keeps it.
    m_tip->RelayEvent(WM_MOUSEMOVE, 0, 0);
    EXPECT_TRUE(m_tip->IsShowing());
    // One pixel is enough: (41, 30) is still well inside the hot rectangle, yet the shown tip must
    // go. The other three messages have to hide it with the pointer unmoved.
    if (message == WM_MOUSEMOVE) MoveTo(41, 30);
    m_tip->RelayEvent(message, 0, 0);
    EXPECT_FALSE(m_tip->IsActive());
    EXPECT_FALSE(m_tip->IsVisible());
  }
}

TEST_F(OwnWindows, TheTipNeverShowsOverAnotherWindow) {
  if (!Ready()) return;
  MoveTo(40, 30);
  m_tip->ShowFor("Tip", {10, 10, 100, 50});
  CX11Window cover;
  // Covers x 20 to 79 and y 20 to 59, so the pointer at (40, 30) is over this window and no longer
  // over the tip's owner, although it is still inside the hot rectangle.
  ASSERT_TRUE(cover.CreateEx(EX11WindowKind::Popup, 0, 20, 20, 60, 40));
  cover.Show(true);
  Pump();
  m_tip->Fire(CToolTip::kShowTimer);
  EXPECT_FALSE(m_tip->IsVisible());
  EXPECT_TRUE(m_owner.notices.empty());
  // Still armed: the next move starts the delay again.
  EXPECT_TRUE(m_tip->IsActive());
  cover.Destroy();
  Pump();
  m_tip->RelayEvent(WM_MOUSEMOVE, 0, 0);
  m_tip->Fire(CToolTip::kShowTimer);
  EXPECT_TRUE(m_tip->IsVisible());
}

// ---- padded popups ----

class Popup : public CPaddedWnd {
 public:
  // A popup deletes itself when it closes, so the test cannot ask the object afterwards; the
  // destructor reports through this flag instead. The flag must outlive the popup.
  explicit Popup(bool* gone) : m_gone(gone) {}
  ~Popup() override { *m_gone = true; }

 private:
  bool* m_gone;
};

TEST_F(OwnWindows, APopupAtTheRightEdgeMovesLeftButNotOneOffTheLeftEdge) {
  if (!Ready()) return;
  struct Case {
    int askedX, placedX;
  };
  // Asked for 600 with a width of 100, the popup would end at 700; placed at 540 it ends at 640.
  // At -30 it keeps its place although part of it is off the screen, and at 100 it fits as it is.
  for (const Case c : {Case{600, 540}, Case{-30, -30}, Case{100, 100}}) {
    SCOPED_TRACE(c.askedX);
    bool gone = false;
    auto* popup = new Popup(&gone);
    ASSERT_TRUE(popup->ShowPopup(&m_owner, {c.askedX, 100, 100, 50}));
    EXPECT_EQ(popup->GetClientScreenRect().X, c.placedX);
    EXPECT_EQ(popup->GetClientScreenRect().Width, 100);
    Key(XK_Escape);
    EXPECT_TRUE(gone);
  }
}

TEST_F(OwnWindows, TabEnterEscapeOrLosingTheFocusCloseAPopupAndFreeItsOwner) {
  if (!Ready()) return;
  // The 0 is no key: it selects the branch that takes the input focus away instead of typing.
  for (KeySym key : {(KeySym)XK_Tab, (KeySym)XK_Return, (KeySym)XK_Escape, (KeySym)0}) {
    SCOPED_TRACE(key);
    bool gone = false;
    auto* popup = new Popup(&gone);
    ASSERT_TRUE(popup->ShowPopup(&m_owner, {100, 100, 80, 40}));
    Pump();
    EXPECT_FALSE(m_owner.IsWindowEnabled());
    // An ordinary key must leave the popup open, which shows that the keys below close it by what
    // they are and not merely by arriving.
    Key(XK_A);
    EXPECT_FALSE(gone);
    if (key)
      Key(key);
    else {
      XSetInputFocus(m_x, m_host, RevertToParent, CurrentTime);
      Pump();
    }
    EXPECT_TRUE(gone);
    EXPECT_TRUE(m_owner.IsWindowEnabled());
  }
}

// ---- graphics control window ----

class Panel : public CGraphicsControlWnd {
 public:
  void DrawBackground(Gdiplus::Graphics* g, const Gdiplus::Rect& dirty) override {
    backgrounds.push_back(dirty);
    Gdiplus::SolidBrush blue(0xFF2040C0u);
    g->FillRectangle(&blue, Gdiplus::RectF{(float)dirty.X, (float)dirty.Y, (float)dirty.Width, (float)dirty.Height});
  }
  // Paints nothing, so the blue of the background stays visible in the pixels the test reads.
  void DrawForeground(Gdiplus::Graphics*, const Gdiplus::Rect& dirty) override { foregrounds.push_back(dirty); }
  void OnHoverMove(const Gdiplus::PointF& p, UINT) override { hovers.push_back(p); }
  DWORD OnDataDragOver(CDragData&, DWORD, const Gdiplus::Point&) override {
    ++asked;
    return DROPEFFECT_COPY;
  }
  std::vector<Gdiplus::Rect> backgrounds, foregrounds;
  std::vector<Gdiplus::PointF> hovers;
  int asked = 0;
};

class NoData : public CDragData {
 public:
  bool Offers(const char*) const override { return false; }
  bool Get(const char*, std::string&) override { return false; }
};

TEST_F(OwnWindows, APartialRenderCopiesOnlyTheDirtyRectangles) {
  if (!Ready()) return;
  Panel panel;
  ASSERT_TRUE(panel.CreateChild(&m_owner, true, 7));
  panel.MoveWindow(0, 0, 40, 30);
  Gdiplus::Bitmap target(40, 30, Gdiplus::PixelFormat32bppPARGB);
  Gdiplus::Graphics g(&target);
  ASSERT_TRUE(panel.Render(&g, false));
  Gdiplus::ARGB pixel = 0;
  target.GetPixel(5, 5, &pixel);
  EXPECT_EQ(pixel, 0xFF2040C0u);
  ASSERT_EQ(panel.backgrounds.size(), 1u);
  EXPECT_EQ(panel.backgrounds[0].Width, 40);

  // Magenta occurs nowhere in the panel's drawing, so a pixel still magenta after a partial render
  // was not copied. With nothing dirty, that must hold at (5, 5) too.
  g.Clear(0xFFFF00FFu);
  panel.backgrounds.clear();
  panel.foregrounds.clear();
  ASSERT_TRUE(panel.Render(&g, true));
  EXPECT_TRUE(panel.backgrounds.empty());
  EXPECT_TRUE(panel.foregrounds.empty());
  target.GetPixel(5, 5, &pixel);
  EXPECT_EQ(pixel, 0xFFFF00FFu);

  // A dirty background part: drawn, recomposed in front and copied alone.
  panel.AddBackgroundDirty({0, 0, 10, 10});
  ASSERT_TRUE(panel.Render(&g, true));
  ASSERT_EQ(panel.foregrounds.size(), 1u);
  EXPECT_EQ(panel.foregrounds[0].Width, 10);
  target.GetPixel(5, 5, &pixel);
  EXPECT_EQ(pixel, 0xFF2040C0u);
  target.GetPixel(20, 20, &pixel);
  EXPECT_EQ(pixel, 0xFFFF00FFu);
}

TEST_F(OwnWindows, LeavingTheWindowHoversOutsideAndTheDragAnswerIsKept) {
  if (!Ready()) return;
  Panel panel;
  ASSERT_TRUE(panel.CreateChild(&m_owner, true, 7));
  panel.MoveWindow(0, 0, 100, 80);
  Pump();
  MoveTo(20, 20);
  // Outside the 100 x 80 panel but still inside the 300 x 200 owner. The leave reaches the panel
  // as a hover at (-999, -999), a point no item can lie under.
  MoveTo(200, 150);
  ASSERT_GE(panel.hovers.size(), 2u);
  EXPECT_EQ(panel.hovers.front().X, 20);
  EXPECT_EQ(panel.hovers.back().X, -999);
  EXPECT_EQ(panel.hovers.back().Y, -999);

  NoData data;
  CGraphicsControlWndDropTarget& target = panel.GetDropTarget();
  target.OnDragEnter(data, 0, {5, 5});
  // The answer is kept for one pair of key state and point. The two equal calls ask the panel
  // once; dropping Shift asks a second time, and moving from x 6 to 7 a third.
  EXPECT_EQ(target.OnDragOver(data, MK_SHIFT, {6, 5}), (DWORD)DROPEFFECT_COPY);
  EXPECT_EQ(target.OnDragOver(data, MK_SHIFT, {6, 5}), (DWORD)DROPEFFECT_COPY);
  EXPECT_EQ(panel.asked, 1);
  target.OnDragOver(data, 0, {6, 5});
  target.OnDragOver(data, 0, {7, 5});
  EXPECT_EQ(panel.asked, 3);
}

}  // namespace

namespace {

TEST_F(OwnWindows, ADraggedImageFollowsThePointerWithTheMaskGreyCutOut) {
  if (!Ready()) return;
  // A red block on the mask grey: only the block shows over the owner.
  Gdiplus::Bitmap picture(20, 10, Gdiplus::PixelFormat32bppPARGB);
  {
    Gdiplus::Graphics g(&picture);
    g.Clear(CDragImage::kMaskColour);
    Gdiplus::SolidBrush red(0xFFE02020u);
    g.FillRectangle(&red, Gdiplus::RectF{5, 0, 10, 10});
  }
  {
    CX11Window::CClientDC dc(&m_owner);
    ASSERT_NE(dc.GetGraphics(), nullptr);
    dc.GetGraphics()->Clear(0xFF10A010u);
  }
  CDragImage image;
  ASSERT_TRUE(image.CreateFromBitmap(&picture));
  // The hot spot (2, 3) stays under the pointer, so the image's corner is at (50 - 2, 60 - 3) =
  // (48, 57). The red block spans columns 5 to 14: column 8 falls on it and column 1 on the grey.
  ASSERT_TRUE(image.BeginDrag(&m_owner, {2, 3}, {50, 60}));
  Pump();
  // The root window is read because the check is about what the screen shows, the image and the
  // owner beneath it together.
  const Window root = DefaultRootWindow(m_x);
  EXPECT_EQ(PixelOf(root, 48 + 8, 57 + 5), 0xFFE02020u);  // the block
  EXPECT_EQ(PixelOf(root, 48 + 1, 57 + 5), 0xFF10A010u);  // grey: the owner shows through
  image.DragMove({100, 80});
  Pump();
  EXPECT_EQ(PixelOf(root, 98 + 8, 77 + 5), 0xFFE02020u);
  image.EndDrag();
  EXPECT_FALSE(image.IsDragging());
  EXPECT_EQ(image.GetImageWindow(), nullptr);
}

}  // namespace

namespace {

// A main window that keeps the status texts it is told.
class MainFrame : public CX11Window {
 public:
  std::vector<std::pair<std::string, std::string>> texts;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_NOTIFY && wParam == kNotifyStatusText) {
      auto* record = reinterpret_cast<CStatusTextNotify*>(lParam);
      texts.push_back({record->title.GetString(), record->description.GetString()});
      // A record marked as owned by the receiver must be freed here, and only after its texts have
      // been copied.
      if (record->ownedByReceiver) delete record;
      return 1;
    }
    return CX11Window::WindowProc(message, wParam, lParam);
  }
};

TEST_F(OwnWindows, StatusTextsReachTheThreadsMainWindowSentOrPosted) {
  if (!Ready()) return;
  NotifyStatusText(&m_owner, "nowhere", "", true);  // no main window: nothing
  MainFrame frame;
  ASSERT_TRUE(frame.CreateEx(EX11WindowKind::TopLevel, 0, 0, 0, 10, 10));
  SetThreadMainWnd(frame.GetSafeHwnd());
  // With true the text has arrived by the time the call returns; with false it waits in the
  // message queue until the loop below dispatches it. The description is passed before the title,
  // while texts stores the title first.
  NotifyStatusText(&m_owner, "Click to open", "Open", true);
  EXPECT_EQ(frame.texts.size(), 1u);
  NotifyStatusText(&m_owner, "Later", "", false);
  EXPECT_EQ(frame.texts.size(), 1u);
  MSG message;
  while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&message);
  using Texts = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(frame.texts, (Texts{{"Open", "Click to open"}, {"", "Later"}}));
  // The frame is a local object, so the thread must stop naming it as main window before it is
  // destroyed.
  SetThreadMainWnd(nullptr);
  frame.Destroy();
}

}  // namespace
