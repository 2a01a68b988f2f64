// The navigator's and the bookmarks' panel windows and the zoom bar on a virtual X
// display of the test's own, in the authoring mode: smooth scrolling on the fake
// clock with the loop pumped by hand, bringing the current entry into view, the
// scroll bar, the zoom slider's mapping, layout and drag, the bookmark keys typed
// through XTest, and a picture of the whole set against a stored image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "drawing/GdiplusLibrary.h"
#include "editor/CSchematicEditor.h"
#include "editor/panels/CItemListWnd.h"
#include "editor/panels/CZoomBarWnd.h"
#include "editor/panels/ItemLists.h"
#include "engine/modules/CInstCustom.h"
#include "engine/root/CSynth.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/timers.h"
#include "platform/window_messages.h"
#include "window/CSchematicWnd.h"
// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"
#include "tools/tests/StoredPicture.h"
#include "window/tests/SchematicWindowKit.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace qm::test;

// The panel windows with their messages reachable, as the window system sends them.
class TestListWnd : public CItemListWnd {
 public:
  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) { return WindowProc(message, wParam, lParam); }
};
class TestZoomBar : public CZoomBarWnd {
 public:
  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) { return WindowProc(message, wParam, lParam); }
};

// Every user-interface entry in a colour of its own, made from its name, so that the
// picture shows which entry painted where (the tests carry no theme files).
uint32_t NamedColour(const char* name) {
  uint32_t h = 2166136261u;
  for (const char* c = name; *c; ++c) h = (h ^ (uint8_t)*c) * 16777619u;
  return 0xFF000000u | (h & 0xFFFFFFu);
}

class NavigatorWindows : public SchematicWindowTest {
 protected:
  void SetUp() override {
    SchematicWindowTest::SetUp();
    if (!Ready()) return;
    SetUiColourLookup(&NamedColour);
    SetRunMode(RUNMODE_AUTHORING);
    m_engine = std::make_unique<CSynth>();
    m_window = std::make_unique<CSchematicWnd>();
    // A chain five modules deep, and one more module beside the first.
    CInstCustom* parent = m_engine->GetRootModule();
    m_chain.push_back(parent);
    for (int k = 0; k < 4; ++k) {
      parent = Make<CInstCustom>(1, parent, 10.0f + 6 * (float)k, 8.0f + 4 * (float)k);
      m_chain.push_back(parent);
    }
    m_other = Make<CInstCustom>(1, m_engine->GetRootModule(), 40, 24);
    // Not empty: an empty module's thumbnail holds a hint text.
    Make<CInstCustom>(1, m_other, 6, 6);
    for (CInstCustom* module : m_chain) module->m_zoom = 8;
    m_other->m_zoom = 8;
  }
  void TearDown() override {
    if (m_window) {
      CSchematicEditor& editor = m_window->GetEditor();
      editor.SetNavigatorPanel(nullptr);
      editor.SetBookmarkPanel(nullptr);
      editor.SetZoomBar(nullptr);
      m_window->Destroy();
      m_window->UnbindEngine();
    }
    m_navigator.reset();
    m_bookmarks.reset();
    m_zoomBar.reset();
    m_window.reset();
    m_engine.reset();
    ResetKeyStates();
    SetRunMode(RUNMODE_VST3);
    InstallSchematicWindow();  // the theme table's lookup again
    X11HostTest::TearDown();
  }
  CSchematicEditor& Editor() { return m_window->GetEditor(); }
  // The schematic window at the host's top-left, the navigator and the bookmark strips
  // below it and the zoom bar at the bottom, each a child of the host window.
  void Open(int navigatorWidth = 400) {
    m_window->BindEngine(m_engine.get());
    ASSERT_TRUE(m_window->CreateEx(EX11WindowKind::Child, m_host, 0, 0, 400, 160));
    m_window->Show(true);
    m_navigator = std::make_unique<TestListWnd>();
    ASSERT_TRUE(m_navigator->CreateEx(EX11WindowKind::Child, m_host, 0, 160, navigatorWidth, 80));
    m_navigator->Show(true);
    m_bookmarks = std::make_unique<TestListWnd>();
    ASSERT_TRUE(m_bookmarks->CreateEx(EX11WindowKind::Child, m_host, 0, 240, 400, 80));
    m_bookmarks->Show(true);
    m_zoomBar = std::make_unique<TestZoomBar>();
    ASSERT_TRUE(m_zoomBar->CreateEx(EX11WindowKind::Child, m_host, 0, 320, 600, 30));
    m_zoomBar->Show(true);
    Editor().SetNavigatorPanel(m_navigator.get());
    Editor().SetBookmarkPanel(m_bookmarks.get());
    m_navigator->AttachList(&Editor().GetNavigatorList());
    m_bookmarks->AttachList(&Editor().GetBookmarkList());
    Editor().SetZoomBar(m_zoomBar.get());
    Pump();
  }
  void Pump() {
    for (int round = 0; round < 2; ++round) {
      XSync(m_x, False);
      m_window->DispatchEvents();
      m_loop.Pump();
    }
  }
  void Key(KeySym sym, bool down) {
    XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), down, CurrentTime);
    Pump();
  }
  void Press(KeySym sym) {
    Key(sym, true);
    Key(sym, false);
  }
  bool Show(CInstCustom* module) { return Editor().ShowModule(CSchematicItemRef(module), false); }

  qm::CFakeClock m_clock;
  qm::CUiLoop m_loop;
  std::unique_ptr<CSynth> m_engine;
  std::unique_ptr<CSchematicWnd> m_window;
  std::unique_ptr<TestListWnd> m_navigator, m_bookmarks;
  std::unique_ptr<TestZoomBar> m_zoomBar;
  std::vector<CInstCustom*> m_chain;
  CInstCustom* m_other = nullptr;
};

TEST_F(NavigatorWindows, ASmoothScrollHalvesItsStepsForAtMost50Milliseconds) {
  if (!Ready()) return;
  Open(200);
  ASSERT_TRUE(Show(m_chain[4]));
  Pump();
  CGOViewportItemList* list = m_navigator->GetList();
  ASSERT_EQ(list->GetCount(), 5);
  ASSERT_LE(list->GetScrollRange(), -100);
  struct Case {
    uint32_t waitBefore;  // ms the clock moves before the step at that place
    int at;
    std::vector<float> steps;
  };
  const Case cases[] = {
      {0, -1, {50, 25, 12.5f, 6.25f, 3.125f, 1.5625f, 0.78125f, 0.78125f}},
      {51, 3, {50, 25, 12.5f, 12.5f}},  // past 50 ms the rest goes at once
  };
  for (const Case& c : cases) {
    m_navigator->ScrollBy(-1000);  // to the left end of the range
    const float start = list->GetScroll();
    m_navigator->ScrollSmoothly(100);
    std::vector<float> steps{list->GetScroll() - start};
    for (int k = 1; k < 20 && m_navigator->IsScrollingSmoothly(); ++k) {
      if (k == c.at) m_clock.Advance(c.waitBefore);
      const float before = list->GetScroll();
      m_loop.Pump();
      steps.push_back(list->GetScroll() - before);
    }
    EXPECT_FALSE(m_navigator->IsScrollingSmoothly());
    EXPECT_EQ(steps, c.steps);
    EXPECT_FLOAT_EQ(list->GetScroll() - start, 100);
    // The scroll bar's thumb follows.
    EXPECT_FLOAT_EQ(m_navigator->GetScrollBar().m_position, list->GetScroll() / list->GetScrollRange());
  }
}

TEST_F(NavigatorWindows, TheCurrentEntryComesIntoViewAtOnceWhenNearlyVisible) {
  if (!Ready()) return;
  Open(200);
  ASSERT_TRUE(Show(m_chain[4]));
  Pump();
  CGOViewportItemList* list = m_navigator->GetList();
  const float width = 200;
  // Visible already: no scroll.
  m_navigator->ScrollBy(-1000);
  const float end = list->GetScroll();
  m_navigator->ScrollToCurrent(true);
  EXPECT_EQ(list->GetScroll(), end);
  // 6 pixels out of view: scrolled at once though smooth was asked.
  m_navigator->ScrollBy(-list->GetScroll());
  const CRectF at0 = list->GetEntry(4)->GetRect();
  m_navigator->ScrollBy(width + 6 - (at0.x + at0.w));
  const CRectF before = list->GetEntry(4)->GetRect();
  ASSERT_EQ(before.x + before.w - width, 6);
  m_navigator->ScrollToCurrent(true);
  EXPECT_FALSE(m_navigator->IsScrollingSmoothly());
  const CRectF after = list->GetEntry(4)->GetRect();
  EXPECT_EQ(after.x + after.w, width);
  // Far out of view and smooth: the scroll is under way after its first step.
  m_navigator->ScrollBy(1000);
  m_navigator->ScrollToCurrent(true);
  EXPECT_TRUE(m_navigator->IsScrollingSmoothly());
  for (int k = 0; k < 20 && m_navigator->IsScrollingSmoothly(); ++k) m_loop.Pump();
  const CRectF done = list->GetEntry(4)->GetRect();
  EXPECT_FLOAT_EQ(done.x + done.w, width);
  // The scroll bar: a thumb of the visible share along the bottom 10 pixels.
  EXPECT_FLOAT_EQ(m_navigator->GetScrollBar().m_thumbSize, width / (width - list->GetScrollRange()));
  EXPECT_EQ(m_navigator->GetScrollBar().GetRect(), (CRectF{0, 70, 200, 10}));
  EXPECT_EQ(m_bookmarks->GetScrollBar().m_thumbSize, 1);  // no bookmarks
}

TEST_F(NavigatorWindows, TheZoomSliderMapsZoomLogarithmically) {
  struct Case {
    float zoom, position;
  };
  for (const Case& c : {Case{1, 0}, Case{200, 1}, Case{1 + 9 * 199.0f / 99, 0.5f}, Case{0.5f, 0}, Case{400, 1}})
    EXPECT_NEAR(CZoomBarWnd::PositionOfZoom(c.zoom), c.position, 1e-6) << c.zoom;
  for (const Case& c : {Case{1, 0}, Case{200, 1}, Case{19, 0.5f}, Case{1, -0.2f}})
    EXPECT_EQ(CZoomBarWnd::ZoomOfPosition(c.position), c.zoom) << c.position;
}

TEST_F(NavigatorWindows, TheZoomBarLaysOutItsGroupsAndZoomsTheModuleShown) {
  if (!Ready()) return;
  Open();
  ASSERT_TRUE(Show(m_chain[2]));
  Editor().ZoomAt(CPointF{0, 0}, 8);
  EXPECT_NEAR(m_zoomBar->GetPosition(), CZoomBarWnd::PositionOfZoom(8), 1e-6);
  // Inside (10, 2, 580, 27), from the right: button 16 x 16, value 210 wide, slider
  // 132 x 18, 10 pixels apart; the caption takes the rest.
  m_zoomBar->Layout();
  const float top = 2, height = 30 - 3;
  EXPECT_EQ(m_zoomBar->GetButton().GetRect(), (CRectF{590 - 16, top + (height - 16) / 2, 16, 16}));
  EXPECT_EQ(m_zoomBar->GetValue().GetRect(), (CRectF{590 - 16 - 10 - 210, top, 210, height - 2}));
  EXPECT_EQ(m_zoomBar->GetSlider().GetRect(), (CRectF{590 - 16 - 10 - 210 - 10 - 132, top + (height - 18) / 2, 132, 18}));
  EXPECT_EQ(m_zoomBar->GetCaption().GetRect(), (CRectF{10, top, 590 - 16 - 10 - 210 - 10 - 132 - 10 - 10, height}));

  // Dragging the slider to its middle: zoom 19 on the module shown.
  const CRectF track = m_zoomBar->GetSlider().GetTrack();
  const int y = (int)(track.y + track.h / 2);
  m_zoomBar->Send(WM_LBUTTONDOWN, MK_LBUTTON, PointParam((int)track.x, y));
  EXPECT_EQ(m_chain[2]->m_zoom, 1);
  m_zoomBar->Send(WM_MOUSEMOVE, MK_LBUTTON, PointParam((int)(track.x + track.w / 2), y));
  m_zoomBar->Send(WM_LBUTTONUP, 0, PointParam((int)(track.x + track.w / 2), y));
  EXPECT_EQ(m_chain[2]->m_zoom, 19);
  EXPECT_NEAR(m_zoomBar->GetPosition(), CZoomBarWnd::PositionOfZoom(19), 1e-6);
  EXPECT_EQ(m_chain[1]->m_zoom, 8);

  // Detached: "---" and the slider's parts pressed; attached again: released.
  Editor().SetZoomBar(nullptr);
  EXPECT_EQ(m_zoomBar->GetEditor(), nullptr);
  EXPECT_STREQ(m_zoomBar->GetValue().GetText().GetString(), "---");
  for (int part = 0; part < 3; ++part) EXPECT_TRUE(m_zoomBar->GetSliderPart(part).IsPressed());
  m_zoomBar->Send(WM_LBUTTONDOWN, MK_LBUTTON, PointParam((int)track.x, y));
  EXPECT_EQ(m_chain[2]->m_zoom, 19);  // nothing to zoom without an editor
  m_zoomBar->AttachEditor(&Editor());
  EXPECT_EQ(Editor().GetZoomBar(), m_zoomBar.get());
  for (int part = 0; part < 3; ++part) EXPECT_FALSE(m_zoomBar->GetSliderPart(part).IsPressed());
}

TEST_F(NavigatorWindows, BookmarkKeysJumpThereAndBackAndClicksShowModules) {
  if (!Ready()) return;
  Open();
  ASSERT_TRUE(Show(m_chain[3]));
  m_window->SetFocus();
  ASSERT_TRUE(FocusArrives(m_window->GetWindowId(), [this] { Pump(); }));
  // Shift+F3 sets bookmark 2 on the module shown.
  Key(XK_Shift_L, true);
  Press(XK_F3);
  Key(XK_Shift_L, false);
  EXPECT_STREQ(Editor().GetBookmarkLabel(CSchematicItemRef(m_chain[3])).GetString(), "F3");
  ASSERT_EQ(m_bookmarks->GetRememberedCount(), 1);
  ASSERT_TRUE(Show(m_other));
  Press(XK_F3);
  EXPECT_EQ(m_engine->GetCurrentModule(), m_chain[3]);
  Press(XK_F3);
  EXPECT_EQ(m_engine->GetCurrentModule(), m_other);
  // The key 1 shows the navigator's first module.
  Press(XK_1);
  EXPECT_EQ(m_engine->GetCurrentModule(), m_engine->GetRootModule());

  // A click on the bookmark strip's entry shows its module.
  const CRectF entry = m_bookmarks->GetList()->GetEntry(0)->GetThumbnailBox();
  const LPARAM at = PointParam((int)(entry.x + 3), (int)(entry.y + 3));
  m_bookmarks->Send(WM_LBUTTONDOWN, MK_LBUTTON, at);
  m_bookmarks->Send(WM_LBUTTONUP, 0, at);
  EXPECT_EQ(m_engine->GetCurrentModule(), m_chain[3]);
  // The navigator's add button on the module shown sets the first free bookmark.
  CGOViewportItem* current = m_navigator->GetList()->GetEntry(3);
  ASSERT_EQ(current->GetModule(), m_chain[3]);
  ASSERT_TRUE(Show(m_chain[2]));
  current = m_navigator->GetList()->GetEntry(2);
  const CRectF button = current->GetBookmarkButton()->GetRect();
  const LPARAM on = PointParam((int)(button.x + 4), (int)(button.y + 4));
  m_navigator->Send(WM_MOUSEMOVE, 0, on);
  EXPECT_TRUE(current->GetBookmarkButton()->IsHover());
  m_navigator->Send(WM_LBUTTONDOWN, MK_LBUTTON, on);
  m_navigator->Send(WM_LBUTTONUP, 0, on);
  EXPECT_STREQ(Editor().GetBookmarkLabel(CSchematicItemRef(m_chain[2])).GetString(), "F1");
}

// ---- the picture ----

TEST_F(NavigatorWindows, ThePanelsMatchTheStoredPicture) {
  if (!Ready()) return;
  Open();
  ASSERT_TRUE(Show(m_chain[2]));
  ASSERT_TRUE(Editor().SetBookmark(CSchematicItemRef(m_other), 0));
  Editor().ZoomAt(CPointF{0, 0}, 8);
  m_zoomBar->Layout();
  m_zoomBar->RedrawNow();
  m_window->RedrawAll(0);
  Pump();
  ASSERT_EQ(m_navigator->GetList()->GetCount(), 3);
  std::unique_ptr<Gdiplus::Bitmap> shot = ShootWindow(m_x, m_host, 0, 0, 600, 350);
  ASSERT_NE(shot, nullptr);

  // Text glyphs are left out: the entries' caption bands and bookmark keys, the zoom
  // bar's caption and value group (fonts differ between machines).
  std::vector<CRectF> text;
  for (auto [panel, top] : {std::pair{m_navigator.get(), 160.0f}, std::pair{m_bookmarks.get(), 240.0f}})
    for (CGOViewportItem* entry : panel->GetList()->Entries()) {
      const CRectF r = entry->GetRect();
      text.push_back({r.x, top + r.y, r.w, CGOViewportItem::kTop});
      const CRectF b = entry->GetBookmarkButton()->GetRect();
      text.push_back({b.x, top + b.y, b.w, b.h});
    }
  for (const CRectF& r : {m_zoomBar->GetCaption().GetRect(), m_zoomBar->GetValue().GetRect()})
    text.push_back({r.x, 320 + r.y, r.w, r.h});
  ExpectStoredPicture(*shot, std::string(QM_WINDOW_TEST_DATA) + "/navigator_panels.png", text);
}

}  // namespace
