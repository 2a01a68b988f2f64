// Popup menus tracked on a virtual X display of the test's own: a second client
// plays the user through XTest once the menu shows, while the window's thread runs
// the menu's nested loop. Commands come back through the window's ShowPopupMenu,
// 0 when the menu is dismissed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "drawing/GdiplusLibrary.h"
#include "platform/menus.h"
#include "window/CSchematicWnd.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace qm::test;

// One step of the user: a pointer move, a button or a key.
struct Step {
  enum Kind { Move, Button, Key } kind;
  int a = 0, b = 0;
  bool down = false;
};
Step MoveTo(int x, int y) { return {Step::Move, x, y}; }
Step Press(int button) { return {Step::Button, button, 0, true}; }
Step Release(int button) { return {Step::Button, button, 0, false}; }
Step Tap(KeySym sym, bool down) { return {Step::Key, (int)sym, 0, down}; }

class PopupMenu : public X11HostTest {
 protected:
  void SetUp() override {
    X11HostTest::SetUp();
    if (!Ready()) return;
    StartupGdiplus();
    m_window = std::make_unique<CSchematicWnd>();
    ASSERT_TRUE(m_window->Create(300, 200));
    m_window->AttachToHost(m_host);
    XSync(m_x, False);
    m_window->DispatchEvents();
  }
  void TearDown() override {
    if (m_window) m_window->Destroy();
    m_window.reset();
    X11HostTest::TearDown();
  }
  // Tracks the menu at the client point while a second client plays the user once
  // the menu shows.
  int TrackWith(HMENU menu, int x, int y, std::function<void(Display*)> play) {
    const int before = qm::MenuWindowsShown();
    const std::string name = m_display.Name();
    std::thread user([&] {
      while (qm::MenuWindowsShown() == before) std::this_thread::yield();
      Display* d = XOpenDisplay(name.c_str());
      play(d);
      XCloseDisplay(d);
    });
    const int command = m_window->ShowPopupMenu(Gdiplus::Point{x, y}, menu);
    user.join();
    return command;
  }
  int Track(HMENU menu, int x, int y, std::vector<Step> steps) {
    return TrackWith(menu, x, y, [&](Display* d) {
      for (const Step& s : steps) {
        if (s.kind == Step::Move) XTestFakeMotionEvent(d, 0, s.a, s.b, CurrentTime);
        if (s.kind == Step::Button) XTestFakeButtonEvent(d, (unsigned)s.a, s.down, CurrentTime);
        if (s.kind == Step::Key) XTestFakeKeyEvent(d, XKeysymToKeycode(d, (KeySym)s.a), s.down, CurrentTime);
        XSync(d, False);
      }
    });
  }
  // The left edge of the mapped override-redirect window furthest right.
  static int RightmostMenuLeft(Display* d) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
    int left = -1;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      XGetWindowAttributes(d, children[i], &a);
      if (a.override_redirect && a.map_state == IsViewable) left = std::max(left, a.x);
    }
    if (children) XFree(children);
    return left;
  }
  // Items from 63000 on, "-" a separator, "X[...]" a sub-menu.
  static HMENU Menu(const char* text) {
    int next = 63000;
    const char* at = text;
    return Build(at, next);
  }
  static HMENU Build(const char*& at, int& next) {
    HMENU menu = CreatePopupMenu();
    while (*at && *at != ']') {
      const char label[2] = {*at++, 0};
      if (*at == '[') {
        ++at;
        HMENU sub = Build(at, next);
        if (*at == ']') ++at;
        AppendMenu(menu, MF_POPUP, (UINT_PTR)sub, label);
      } else if (label[0] == '-') {
        AppendMenu(menu, MF_SEPARATOR, (UINT_PTR)next++, nullptr);
      } else {
        AppendMenu(menu, MF_STRING, (UINT_PTR)next++, label);
      }
    }
    return menu;
  }

  std::unique_ptr<CSchematicWnd> m_window;
};

// Rows are 20 pixels high below a 2-pixel border; the host's window is at the
// screen's corner, so client points are screen points.
int Row(int top, int row) { return top + 2 + row * 20 + 10; }

TEST_F(PopupMenu, AReleaseOnAnItemChoosesItsCommand) {
  if (!Ready()) return;
  HMENU menu = Menu("ABC");
  EXPECT_EQ(Track(menu, 50, 40, {MoveTo(60, Row(40, 2)), Press(1), Release(1)}), 63002);
  DestroyMenu(menu);
}

TEST_F(PopupMenu, KeysWalkIntoSubMenusAndChoose) {
  if (!Ready()) return;
  HMENU menu = Menu("A[BC]D");
  // Down to A, Right opens its menu on B, Down to C, Enter.
  const std::vector<Step> keys = {Tap(XK_Down, true),  Tap(XK_Down, false),   Tap(XK_Right, true),
                                  Tap(XK_Right, false), Tap(XK_Down, true),    Tap(XK_Down, false),
                                  Tap(XK_Return, true), Tap(XK_Return, false)};
  EXPECT_EQ(Track(menu, 50, 40, keys), 63001);
  DestroyMenu(menu);
}

TEST_F(PopupMenu, ThePointerOpensASubMenuAndChoosesInIt) {
  if (!Ready()) return;
  HMENU menu = Menu("A[BC]D");
  const int before = qm::MenuWindowsShown();
  // Over A the sub-menu opens on the right with B level with A; into it and down
  // one row to C.
  const int command = TrackWith(menu, 50, 40, [&](Display* d) {
    XTestFakeMotionEvent(d, 0, 60, Row(40, 0), CurrentTime);
    XSync(d, False);
    while (qm::MenuWindowsShown() < before + 2) std::this_thread::yield();
    const int subLeft = RightmostMenuLeft(d);
    XTestFakeMotionEvent(d, 0, subLeft + 10, Row(40, 0), CurrentTime);
    XTestFakeMotionEvent(d, 0, subLeft + 10, Row(40, 1), CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
  });
  EXPECT_EQ(command, 63001);
  DestroyMenu(menu);
}

TEST_F(PopupMenu, EscapeOrAPressElsewhereDismisses) {
  if (!Ready()) return;
  HMENU menu = Menu("AB");
  EXPECT_EQ(Track(menu, 50, 40, {Tap(XK_Escape, true), Tap(XK_Escape, false)}), 0);
  EXPECT_EQ(Track(menu, 50, 40, {MoveTo(600, 450), Press(1), Release(1)}), 0);
  // A separator is not chosen by a release on it.
  HMENU separated = Menu("A-B");
  EXPECT_EQ(Track(separated, 50, 40, {MoveTo(60, 40 + 2 + 20 + 4), Release(1), MoveTo(600, 450), Press(1), Release(1)}),
            0);
  DestroyMenu(separated);
  DestroyMenu(menu);
}

TEST_F(PopupMenu, SystemMetricsAnswerTheScreenHeightAndTheMenuRow) {
  if (!Ready()) return;
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
  EXPECT_EQ(GetSystemMetrics(SM_CYMENUSIZE), 20);
}

}  // namespace
