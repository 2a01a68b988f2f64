// The self-closing edit box in a schematic window on a virtual X display of the
// test's own, typed into through XTest: change and end notifications, the keys that
// close it, the clicks that do and do not, word deletion, the "&Edit" menu and its
// rules, undo, and clipboard text shared with a second X client.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drawing/GdiplusLibrary.h"
#include "platform/clipboard.h"
#include "platform/keyboard.h"
#include "platform/menus.h"
#include "window/CEditStyled.h"
#include "window/CSchematicWnd.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace qm::test;

// The tests open one box at a time as a child of a schematic window, send it real key and button
// events through the X server, and compare the box's text with what its owner was told. The owner
// here only records: one list for changes and one for ends, both read by the test afterwards.
// Input takes effect only when the fixture pumps events, so its helpers pump after sending and the
// checks can follow directly.
class OwnerLog : public IEditorOwner {
 public:
  void OnEditTextChanged(const std::string& text) override { changes.push_back(text); }
  void OnEditEnd(const std::string& atFocus, const std::string& final, bool tab, bool extra) override {
    ends.push_back({atFocus, final, tab, extra});
  }
  // One end notification. After Escape both texts are the same, since the box goes back to what it
  // held at focus; the tab flag tells Tab apart from Enter and Escape.
  struct End {
    std::string atFocus, final;
    bool tab, extra;
  };
  std::vector<std::string> changes;
  std::vector<End> ends;
};

class EditBox : public X11HostTest {
 protected:
  void SetUp() override {
    X11HostTest::SetUp();
    // A plain return from SetUp does not stop the test body, so each test asks Ready() again
    // before it touches the window.
    if (!Ready()) return;
    StartupGdiplus();
    ResetKeyStates();
    m_window = std::make_unique<CSchematicWnd>();
    ASSERT_TRUE(m_window->Create(400, 200));
    m_window->AttachToHost(m_host);
    Pump();
  }
  void TearDown() override {
    // The box goes first, while its parent window and the owner it was given still exist. Member
    // order alone would destroy the owner before the box.
    m_box.reset();
    if (m_window) m_window->Destroy();
    m_window.reset();
    X11HostTest::TearDown();
  }
  // A box at (50, 50) of 200 by 24 pixels (taller when multi-line), focused, with the text.
  CEditAutoClose* Open(const std::string& text, DWORD extraStyle = 0) {
    // The new box is constructed before the assignment destroys the previous one.
    m_box = std::make_unique<CEditAutoClose>(&m_owner);
    const int height = (extraStyle & ES_MULTILINE) ? 60 : 24;
    EXPECT_TRUE(m_box->Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | extraStyle, Gdiplus::Rect{50, 50, 200, height},
                              m_window.get(), 4));
    m_box->SetWindowText(text);
    m_box->TakeFocus();
    Pump();
    // Forgets anything reported while the text was set, so a test sees only its own changes. The
    // ends are kept: a second Open in the same test finds its end at index 1.
    m_owner.changes.clear();
    return m_box.get();
  }
  // XSync returns once the server has processed the requests sent so far, so the faked input
  // exists before it is dispatched. Handling an event can cause further events, which the later
  // rounds pick up.
  void Pump() {
    for (int round = 0; round < 3; ++round) {
      XSync(m_x, False);
      m_window->DispatchEvents();
    }
  }
  // Only a key code is sent, without Shift, so the symbol must be on the key's unshifted level.
  void Key(KeySym sym, bool down) {
    XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), down, CurrentTime);
    Pump();
  }
  void Tap(KeySym sym) {
    Key(sym, true);
    Key(sym, false);
  }
  void WithCtrl(KeySym sym) {
    Key(XK_Control_L, true);
    Tap(sym);
    Key(XK_Control_L, false);
  }
  // Latin-1 key symbols have the values of their characters, which makes the cast valid. Each
  // character is pumped by itself, so "ab" gives two change reports.
  void Type(const std::string& text) {
    for (char c : text) Tap((KeySym)(unsigned char)c);
  }
  // The coordinates are the root window's. The tests also use them as positions in the schematic
  // window, which needs that window at the root's origin.
  void ClickAt(int x, int y) {
    XTestFakeMotionEvent(m_x, 0, x, y, CurrentTime);
    XTestFakeButtonEvent(m_x, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_x, 1, False, CurrentTime);
    Pump();
  }
  // Asks the server who has the focus. A closed box is ruled out before its window id is used.
  bool BoxHasFocus() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_x, &focus, &revert);
    return m_box && m_box->IsCreated() && focus == (Window)m_box->GetWindowId();
  }

  std::unique_ptr<CSchematicWnd> m_window;
  std::unique_ptr<CEditAutoClose> m_box;
  OwnerLog m_owner;
};

TEST_F(EditBox, TypingReportsEachChangeAndEscapeRestoresTheTextAtFocus) {
  if (!Ready()) return;
  Open("start");
  ASSERT_TRUE(BoxHasFocus());
  m_box->SetSel(5, 5);
  Type("ab");
  EXPECT_EQ(m_owner.changes, (std::vector<std::string>{"starta", "startab"}));
  Tap(XK_Escape);
  EXPECT_FALSE(m_box->IsCreated());
  ASSERT_EQ(m_owner.ends.size(), 1u);
  EXPECT_EQ(m_owner.ends[0].atFocus, "start");
  EXPECT_EQ(m_owner.ends[0].final, "start");
  EXPECT_FALSE(m_owner.ends[0].tab);
  // Closing again tells nobody.
  m_box->Close(true, false);
  EXPECT_EQ(m_owner.ends.size(), 1u);
}

TEST_F(EditBox, EnterAndTabCloseASingleLineBoxWithTheirFlags) {
  if (!Ready()) return;
  Open("x");
  Tap(XK_Return);
  ASSERT_EQ(m_owner.ends.size(), 1u);
  EXPECT_FALSE(m_owner.ends[0].tab);
  EXPECT_EQ(m_owner.ends[0].final, "x");
  Open("y");
  Tap(XK_Tab);
  ASSERT_EQ(m_owner.ends.size(), 2u);
  EXPECT_TRUE(m_owner.ends[1].tab);
}

TEST_F(EditBox, EnterInAMultiLineBoxBreaksTheLineAndTheWheelScrollsNothing) {
  if (!Ready()) return;
  Open("one", ES_MULTILINE | ES_AUTOVSCROLL);
  m_box->SetSel(3, 3);
  Tap(XK_Return);
  Type("two");
  EXPECT_TRUE(m_box->IsCreated());
  EXPECT_EQ(m_box->GetWindowText(), "one\r\ntwo");
  // To fit into the 60 pixels of the box, eight lines would have to be less than 8 pixels high
  // each.
  m_box->SetWindowText("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8");
  m_box->SetSel(0, 0);
  XTestFakeMotionEvent(m_x, 0, 100, 70, CurrentTime);
  for (int i = 0; i < 3; ++i) {
    // Button 5 is the wheel turned down. From the first line, only this direction could show a
    // scroll.
    XTestFakeButtonEvent(m_x, 5, True, CurrentTime);
    XTestFakeButtonEvent(m_x, 5, False, CurrentTime);
  }
  Pump();
  EXPECT_EQ(m_box->GetFirstVisibleLine(), 0);
  EXPECT_TRUE(m_owner.ends.empty());
}

TEST_F(EditBox, OnlyAPressOverAnotherWindowWithoutACaptureCloses) {
  if (!Ready()) return;
  Open("text");
  ClickAt(100, 60);  // inside
  EXPECT_TRUE(m_box->IsCreated());
  EXPECT_TRUE(m_owner.ends.empty());
  // While a window holds the capture, a press elsewhere leaves the box open.
  CX11Window holder;
  // At (600, 400) the holder lies clear of the 400 by 200 schematic window, so the click at (20,
  // 150) does not land on it.
  ASSERT_TRUE(holder.CreateEx(EX11WindowKind::Popup, 0, 600, 400, 10, 10));
  holder.Show(true);
  holder.SetCapture();
  ClickAt(20, 150);
  EXPECT_TRUE(m_box->IsCreated());
  holder.ReleaseCapture();
  holder.Destroy();
  // A press on the schematic window closes it, and the window gets the press.
  ClickAt(20, 150);
  EXPECT_FALSE(m_box->IsCreated());
  ASSERT_EQ(m_owner.ends.size(), 1u);
  EXPECT_EQ(CEditAutoClose::GetActive(), nullptr);
}

TEST_F(EditBox, CtrlBackspaceDeletesTheWordBeforeTheCaret) {
  if (!Ready()) return;
  Open("foo bar  ");
  // The caret is after the two trailing spaces. The deletion takes these, "bar" and the space
  // before it, leaving the three characters of "foo".
  m_box->SetSel(9, 9);
  WithCtrl(XK_BackSpace);
  EXPECT_EQ(m_box->GetWindowText(), "foo");
  int start = 0, end = 0;
  m_box->GetSel(start, end);
  EXPECT_EQ(start, 3);
  EXPECT_EQ(end, 3);
  m_box->SetSel(0, 0);
  m_owner.changes.clear();
  WithCtrl(XK_BackSpace);
  EXPECT_EQ(m_box->GetWindowText(), "foo");
  EXPECT_TRUE(m_owner.changes.empty());
}

TEST_F(EditBox, UndoTakesBackTheLastChange) {
  if (!Ready()) return;
  Open("abc");
  m_box->SetSel(3, 3);
  Type("de");
  // Selects just the "a" of "abcde", so Delete leaves "bcde" as the change to undo.
  m_box->SetSel(0, 1);
  Tap(XK_Delete);
  EXPECT_EQ(m_box->GetWindowText(), "bcde");
  WithCtrl(XK_z);
  EXPECT_EQ(m_box->GetWindowText(), "abcde");
  // One level, as the system's control has: a second undo takes the first back, and
  // nothing redoes.
  EXPECT_FALSE(m_box->CanRedo());
  WithCtrl(XK_y);
  EXPECT_EQ(m_box->GetWindowText(), "abcde");
  WithCtrl(XK_z);
  EXPECT_EQ(m_box->GetWindowText(), "bcde");
}

TEST_F(EditBox, SelectAllIsGrayedForAnEmptyBoxAndWhenAllIsSelected) {
  if (!Ready()) return;
  Open("");
  auto selectAllState = [&] {
    // A freshly loaded menu for each call, so no graying is carried over from the call before.
    HMENU menu = CEditStyled::LoadEditMenu();
    m_box->UpdateMenu(menu);
    const UINT state = GetMenuState(menu, CEditStyled::kMenuSelectAll, MF_BYCOMMAND);
    DestroyMenu(menu);
    return (state & MF_GRAYED) != 0;
  };
  EXPECT_TRUE(selectAllState());
  m_box->SetWindowText("abc");
  m_box->SetSel(1, 2);
  EXPECT_FALSE(selectAllState());
  m_box->SetSel(0, -1);
  EXPECT_TRUE(selectAllState());
}

TEST_F(EditBox, TheMenuKeyOpensTheEditMenuAtTheCentreOfTheBox) {
  if (!Ready()) return;
  Open("abc");
  const int before = qm::MenuWindowsShown();
  const std::string name = m_display.Name();
  int menuX = -1, menuY = -1;
  // The menu has to be found and closed while it is open, so a second thread plays the user. It
  // has an X connection of its own, and the position it stores is read only after the join.
  std::thread user([&] {
    while (qm::MenuWindowsShown() == before) std::this_thread::yield();
    Display* d = XOpenDisplay(name.c_str());
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      XGetWindowAttributes(d, children[i], &a);
      // Menus are override-redirect windows placed directly on the root, so their attributes hold
      // root coordinates.
      if (a.override_redirect && a.map_state == IsViewable) {
        menuX = a.x;
        menuY = a.y;
      }
    }
    if (children) XFree(children);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Escape), True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Escape), False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
  });
  XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, XK_Menu), True, CurrentTime);
  Pump();
  user.join();
  Key(XK_Menu, false);
  // Half of the box's 200 by 24 pixels, added to its corner at (50, 50).
  EXPECT_EQ(menuX, 50 + 100);
  EXPECT_EQ(menuY, 50 + 12);
  EXPECT_TRUE(m_box->IsCreated());  // the menu took the keys, not the box
}

// ---- the clipboard ----

TEST_F(EditBox, CopiedTextReachesAnotherClientAsUtf8AndItsTextIsPasted) {
  if (!Ready()) return;
  Open("");
  // Nothing on the clipboard: Paste is grayed.
  EXPECT_FALSE(m_box->CanPasteCommand());
  m_box->SetWindowText("caf\xE9");
  m_box->SetSel(0, -1);
  m_box->CopyCommand();
  EXPECT_TRUE(m_box->CanPasteCommand());
  const Window requestor = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), 0, 0, 1, 1, 0, 0, 0);
  // Events are dispatched during the read, so that a request for the text can be answered while
  // the reader waits. The single byte E9 must arrive as the two bytes C3 A9.
  EXPECT_EQ(ReadClipboardText(m_x, requestor, [&] { m_window->DispatchEvents(); }), "caf\xC3\xA9");

  {
    // A second client takes the clipboard over and serves "über".
    CClipboardOwner other(m_display.Name(), "UTF8_STRING", {0xC3, 0xBC, 'b', 'e', 'r'});
    m_box->SetWindowText("x");
    m_box->SetSel(1, 1);
    EXPECT_TRUE(m_box->CanPasteCommand());
    m_box->PasteCommand();
  }
  // The literal is split because "b" and "e" are hex digits and would otherwise be read as part of
  // the escape.
  EXPECT_EQ(m_box->GetWindowText(), "x\xFC" "ber");
}

}  // namespace
