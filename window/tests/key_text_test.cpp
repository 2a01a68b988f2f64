// Keys as a user types them on a virtual X display of the test's own, through XTest:
// every key that types a character reaches an edit control with its virtual key and
// the character in the string class's code page, punctuation, the keypad and letters
// the US layout lacks alike; and keys a panel hands on reach the host's window, not
// a window manager's frame around it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drawing/GdiplusLibrary.h"
#include "platform/CEditCtrl.h"
#include "platform/keyboard.h"
#include "platform/window_messages.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace qm::test;

// An edit control that notes the virtual key of every key press it gets.
class CKeyNotingEdit : public CEditCtrl {
 public:
  std::vector<int> keys;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_KEYDOWN) keys.push_back((int)wParam);
    return CEditCtrl::WindowProc(message, wParam, lParam);
  }
};

class KeyText : public X11HostTest {
 protected:
  void SetUp() override {
    X11HostTest::SetUp();
    if (!Ready()) return;
    StartupGdiplus();
    ResetKeyStates();
    m_parent = std::make_unique<CX11Window>();
    ASSERT_TRUE(m_parent->Create(300, 60));
    ASSERT_TRUE(m_parent->Attach(m_host));
    m_edit = std::make_unique<CKeyNotingEdit>();
    ASSERT_TRUE(m_edit->Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, Gdiplus::Rect{10, 10, 280, 24}, m_parent.get(), 1));
    Pump();
    m_edit->SetFocus();
    ASSERT_TRUE(FocusArrives(m_edit->GetWindowId(), [&] { Pump(); }));
  }
  void TearDown() override {
    if (m_edit) m_edit->Destroy();
    m_edit.reset();
    if (m_parent) m_parent->Destroy();
    m_parent.reset();
    X11HostTest::TearDown();
  }
  void Pump() {
    for (int round = 0; round < 3; ++round) {
      XSync(m_x, False);
      m_parent->DispatchEvents();
    }
  }
  void Key(KeyCode code, bool down) {
    XTestFakeKeyEvent(m_x, code, down, CurrentTime);
    Pump();
  }
  // A key code without symbols, for a letter the layout does not have.
  KeyCode SpareKeycode() {
    int low = 0, high = 0, perCode = 0;
    XDisplayKeycodes(m_x, &low, &high);
    KeySym* map = XGetKeyboardMapping(m_x, (KeyCode)low, high - low + 1, &perCode);
    KeyCode spare = 0;
    for (int code = high; code >= low && !spare; --code) {
      bool empty = true;
      for (int i = 0; i < perCode; ++i) empty = empty && map[(code - low) * perCode + i] == NoSymbol;
      if (empty) spare = (KeyCode)code;
    }
    XFree(map);
    return spare;
  }

  std::unique_ptr<CX11Window> m_parent;
  std::unique_ptr<CKeyNotingEdit> m_edit;
};

TEST_F(KeyText, EveryKeyThatTypesACharacterReachesTheEditControl) {
  if (!Ready()) return;
  constexpr int kPlaceOfBracketLeft = 34;  // the key right of P
  constexpr int kSpare = -1;
  struct Row {
    KeySym sym, shifted;
    int place;  // 0: the layout's own key; else the key code the symbols are put on
    bool shift;
    int virtualKey;
    const char* typed;  // Windows-1252
  } rows[] = {
      {XK_minus, 0, 0, false, 0xBD, "-"},
      {XK_period, 0, 0, false, 0xBE, "."},
      {XK_comma, 0, 0, false, 0xBC, ","},
      {XK_slash, 0, 0, false, 0xBF, "/"},
      {XK_semicolon, 0, 0, false, 0xBA, ";"},
      {XK_equal, 0, 0, false, 0xBB, "="},
      {XK_bracketleft, 0, 0, false, 0xDB, "["},
      {XK_bracketright, 0, 0, false, 0xDD, "]"},
      {XK_apostrophe, 0, 0, false, 0xDE, "'"},
      {XK_minus, 0, 0, true, 0xBD, "_"},
      {XK_apostrophe, 0, 0, true, 0xDE, "\""},
      {XK_KP_Decimal, 0, 0, false, 0x6E, "."},
      // A German layout's key right of P: the US key of its place.
      {XK_udiaeresis, XK_Udiaeresis, kPlaceOfBracketLeft, false, 0xDB, "\xFC"},
      {XK_udiaeresis, XK_Udiaeresis, kPlaceOfBracketLeft, true, 0xDB, "\xDC"},
      // Keys of no US place: the key of typed characters.
      {XK_eacute, XK_Eacute, kSpare, false, 0xE7, "\xE9"},
      {XK_EuroSign, XK_EuroSign, kSpare, false, 0xE7, "\x80"},
  };
  const KeyCode shift = XKeysymToKeycode(m_x, XK_Shift_L);
  for (const Row& row : rows) {
    SCOPED_TRACE(XKeysymToString(row.sym) + std::string(row.shift ? " with Shift" : ""));
    KeyCode code = XKeysymToKeycode(m_x, row.sym);
    if (row.place) {
      code = row.place == kSpare ? SpareKeycode() : (KeyCode)row.place;
      KeySym symbols[2] = {row.sym, row.shifted};
      XChangeKeyboardMapping(m_x, code, 2, symbols, 1);
      XSync(m_x, False);
    }
    ASSERT_NE(code, 0);
    m_edit->SetWindowText("");
    m_edit->keys.clear();
    if (row.shift) Key(shift, true);
    Key(code, true);
    Key(code, false);
    if (row.shift) Key(shift, false);
    EXPECT_EQ(m_edit->GetWindowText(), row.typed);
    std::vector<int> pressed;
    if (row.shift) pressed.push_back(0x10);
    pressed.push_back(row.virtualKey);
    EXPECT_EQ(m_edit->keys, pressed);
  }
}

// Keys a panel does not take go to the host: under a reparenting window manager the
// frame stands between the host's window and the root.
class HostKeys : public X11HostTest {};

TEST_F(HostKeys, KeysHandedOnReachTheHostWindowNotTheFrameAroundIt) {
  if (!Ready()) return;
  struct Row {
    bool managed;  // the frame's manager marked the host's window with WM_STATE
    bool toHost;   // else to the window the plug-in was attached to
  } rows[] = {{true, true}, {false, false}};
  const Atom wmState = XInternAtom(m_x, "WM_STATE", False);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.managed ? "managed" : "no manager");
    const Window frame = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), 0, 0, 400, 300, 0, 0, 0);
    const Window host = XCreateSimpleWindow(m_x, frame, 0, 20, 400, 280, 0, 0, 0);
    const Window slot = XCreateSimpleWindow(m_x, host, 10, 10, 300, 200, 0, 0, 0);
    if (row.managed) {
      const long state[2] = {1, 0};  // NormalState, no icon
      XChangeProperty(m_x, host, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(state), 2);
    }
    for (Window w : {frame, host, slot}) {
      XSelectInput(m_x, w, KeyPressMask);
      XMapWindow(m_x, w);
    }
    XSync(m_x, False);
    CX11Window plugin;
    ASSERT_TRUE(plugin.Create(100, 100));
    ASSERT_TRUE(plugin.Attach(slot));
    const KeyCode space = XKeysymToKeycode(m_x, XK_space);
    plugin.SendKeyToTopLevel(false, space, 1);
    XSync(m_x, False);
    auto got = [&](Window w) {
      XEvent e{};
      bool any = false;
      while (XCheckTypedWindowEvent(m_x, w, KeyPress, &e)) any = any || (e.xkey.send_event && e.xkey.keycode == space);
      return any;
    };
    EXPECT_FALSE(got(frame));
    EXPECT_EQ(got(host), row.toHost);
    EXPECT_EQ(got(slot), !row.toHost);
    plugin.Destroy();
    XDestroyWindow(m_x, frame);
    XSync(m_x, False);
  }
}

}  // namespace
