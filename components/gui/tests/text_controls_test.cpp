// The GUI edit box and the popup list on a virtual X display of the test's own: the
// edit box's idle text and its box over the area (typing through XTest, outputs at
// every change or at the end), and the popup list's window (its rows, where it
// opens, its scrolling on the 10 ms clock and what a release chooses).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cmake/MissingDependency.h"
#include "components/gui/controls/CInstGuiEdit.h"
#include "components/gui/controls/CInstGuiPopupList.h"
#include "components/gui/tests/ControlsTestKit.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/timers.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/PluginTestKit.h"
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace qm::test;

// Puts one control at a time over a panel window on the virtual display, feeds its inputs from a
// FontSource and reads its outputs back through receiver and sink. A test writes a value into
// fonts and then triggers the input with a new stamp, at which the control pulls the value. Mouse
// presses go straight to the control as CGuiMouseEvent objects, while typing and pointer moves are
// faked at the X server and take effect only once Pump has run. The derived fixtures build on the
// window that TextControls::SetUp makes, so they stop early when that set-up was skipped. Tests
// that open a box or a list also close it before they end.
constexpr float kZoom = 8;

class FontSource : public AreaSource {
 public:
  using AreaSource::AreaSource;
  // Answers only on the S_TOOL output and only while a font is set, so a control without that link
  // works with no font. The pointer stays owned by font and ends when a test assigns another one.
  CFontDesc* R2L_GetFont(int, float, int out) override { return out == S_TOOL && font ? font.get() : nullptr; }
  std::unique_ptr<CFontDesc> font;
};

// The control tests on a display: the window that controls go into sits at the
// screen's corner, so its client pixels are screen pixels.
class TextControls : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    if (!m_display.Started()) QM_MISSING << "Xvfb is not installed";
    // The final 1 replaces a DISPLAY that is already set, so code that opens the default display
    // lands on the test's own server and not on the user's screen.
    setenv("DISPLAY", m_display.Name().c_str(), 1);
    m_x = XOpenDisplay(m_display.Name().c_str());
    ASSERT_NE(m_x, nullptr);
    ResetKeyStates();
    ASSERT_TRUE(m_panel.CreateEx(EX11WindowKind::TopLevel, 0, 0, 0, 400, 300));
    m_panel.Show(true);
    parent.window = &m_panel;
    fonts = Add<FontSource>(kAreaSourceId);
    fonts->parent = &parent;
    Pump();
  }
  // Also runs after a skipped set-up, when m_x is still null. The panel is destroyed before the
  // connection closes.
  void TearDown() override {
    m_panel.Destroy();
    if (m_x) XCloseDisplay(m_x);
    ControlsTest::TearDown();
  }
  // XSync makes the server work through this connection's requests, the faked input among them,
  // before the panel looks for events. False keeps queued events instead of discarding them.
  // Handling one round can cause further events, so it takes several.
  void Pump() {
    for (int round = 0; round < 3; ++round) {
      XSync(m_x, False);
      m_panel.DispatchEvents();
    }
  }
  // Sends the key alone, with no Shift, so a capital letter's symbol would still type the small
  // one: both share a key code.
  void Tap(KeySym sym) {
    XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), True, CurrentTime);
    XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), False, CurrentTime);
    Pump();
  }
  // Takes screen pixels, which are also the panel's client pixels because the panel sits at (0,
  // 0).
  void MoveTo(int x, int y) {
    XTestFakeMotionEvent(m_x, 0, x, y, CurrentTime);
    Pump();
  }
  // A press and its release: the list window chooses on the release.
  void Release() {
    XTestFakeButtonEvent(m_x, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_x, 1, False, CurrentTime);
    Pump();
  }
  // Takes the receiver's pin, not the control's output number: in the edit box tests pin 0 is
  // output 1 and pin 4 is output 2.
  int Count(int pin) const {
    const std::vector<int> fired = Fired();
    return (int)std::count(fired.begin(), fired.end(), pin);
  }

  CVirtualDisplay m_display;
  Display* m_x = nullptr;
  CX11Window m_panel;
  FontSource* fonts = nullptr;
};

// ---- the edit box ----

class GuiEdit : public TextControls {
 protected:
  void SetUp() override {
    TextControls::SetUp();
    // A skip in the base set-up returns from that function only, so this one has to look before it
    // goes on.
    if (IsSkipped()) return;
    edit = Component<CInstGuiEdit>(193);
    ASSERT_NE(edit, nullptr);
    Link(fonts, S_VIEW, edit, 0);
    Link(fonts, S_AREA, edit, 1);
    fonts->areas[S_AREA] = CRectF{2, 3, 20, 3};
    Link(fonts, S_STRING, edit, 5);
    Link(fonts, S_BOOL, edit, 6);
    Link(edit, 1, receiver, 0);
    Link(edit, 2, receiver, 4);
    Link(edit, 0, sink, 0);
    // Forgets whatever the linking fired, so the tests can compare absolute counts.
    receiver->calls.clear();
  }
  // The source has to hold the new text before the trigger, and the stamp must be a new one: a
  // second trigger within one stamp is ignored.
  void SetText(const char* text) {
    fonts->strings[S_STRING] = text;
    edit->L2R_TriggerId(engine->NextStamp(), 5);
  }
  // Input 6 gets no trigger of its own; the control pulls the value through the link. The trigger
  // on input 7 is what opens the box.
  void OpenBox(bool reportAtEnd) {
    fonts->boolValue = reportAtEnd;
    edit->L2R_TriggerId(engine->NextStamp(), 7);
    Pump();
  }
  CInstGuiEdit* edit = nullptr;
};

TEST_F(GuiEdit, TheBoxLiesOverTheAreaWithTheTextSelected) {
  if (IsSkipped()) return;
  SetText("hello");
  OpenBox(false);
  CEditAutoClose& box = edit->GetBox();
  ASSERT_TRUE(box.IsCreated());
  // The area (2, 3, 20, 3) at zoom 8 is (16, 24, 160, 24) pixels: the box is inset.
  const Gdiplus::Point corner = box.ClientToScreen(Gdiplus::Point{0, 0});
  EXPECT_EQ(corner.X, 17);
  EXPECT_EQ(corner.Y, 25);
  // The right edge is 16 + 160 - 1 = 175 and the bottom 24 + 24 - 1 = 47. With the corner at (17,
  // 25) one pixel is left free on each side, giving 158 by 22.
  EXPECT_EQ(box.GetClientRect().Width, 175 - 17);
  EXPECT_EQ(box.GetClientRect().Height, 47 - 25);
  int start = 0, end = 0;
  box.GetSel(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 5);
  Tap(XK_Escape);
}

TEST_F(GuiEdit, WithoutReportAtEndEveryChangeFiresAndTheCloseDoesNot) {
  if (IsSkipped()) return;
  SetText("");
  OpenBox(false);
  EXPECT_TRUE(edit->R2L_GetBoolean(engine->NextStamp(), 2));
  Tap(XK_x);
  Tap(XK_y);
  EXPECT_EQ(Count(0), 2);
  Tap(XK_Return);
  // Still 2 from the two keys: Return closes the box without a third report.
  EXPECT_EQ(Count(0), 2);
  EXPECT_EQ(edit->GetText(), "xy");
  EXPECT_FALSE(edit->R2L_GetBoolean(engine->NextStamp(), 2));
  EXPECT_EQ(Count(4), 2);  // opened, closed
}

TEST_F(GuiEdit, WithReportAtEndOnlyTheCloseFires) {
  if (IsSkipped()) return;
  SetText("");
  OpenBox(true);
  Tap(XK_x);
  Tap(XK_y);
  EXPECT_EQ(Count(0), 0);
  Tap(XK_Return);
  EXPECT_EQ(Count(0), 1);
  EXPECT_EQ(edit->R2L_GetString(engine->NextStamp(), 1), "xy");
}

TEST_F(GuiEdit, WhileOpenNeitherTheFieldNorTheChainBelowIsDrawn) {
  if (IsSkipped()) return;
  SetText("abc");
  Canvas(200, 100);
  Draw(edit);
  EXPECT_EQ(sink->draws.size(), 1u);
  OpenBox(false);
  Draw(edit);
  // The count stays at 1 because the draw stops at the edit box while the box is open. After
  // Escape the next draw goes through output 0 again and makes it 2.
  EXPECT_EQ(sink->draws.size(), 1u);
  Tap(XK_Escape);
  Draw(edit);
  EXPECT_EQ(sink->draws.size(), 2u);
}

TEST_F(GuiEdit, PasswordTextIsMaskedIdleAndInTheBox) {
  if (IsSkipped()) return;
  Link(fonts, S_BOOL, edit, 9);
  fonts->boolValue = true;
  SetText("abc");
  const qm::gui::CControlText plan = edit->PlanIdleText(engine->NextStamp(), CPointF{}, kZoom);
  EXPECT_EQ(plan.text, std::u16string(3, u'\u25CF'));
  EXPECT_EQ(plan.formatFlags, 0x1020);
  // Inputs 6 and 9 both hang off S_BOOL, so true here also keeps the password input on; false
  // would switch it off.
  OpenBox(true);
  EXPECT_TRUE(edit->GetBox().GetStyle() & ES_PASSWORD);
  Tap(XK_Escape);
}

TEST_F(GuiEdit, AFontOfSizeZeroFillsTheArea) {
  if (IsSkipped()) return;
  Link(fonts, S_TOOL, edit, 2);
  fonts->font = std::make_unique<CFontDesc>("Arial", 0.0f, 0);
  SetText("abc");
  qm::gui::CControlText plan = edit->PlanIdleText(engine->NextStamp(), CPointF{}, kZoom);
  ASSERT_TRUE(plan.font);
  // Three squares at zoom 8 are 24 pixels, less half a square: 24 - 4 = 20.
  EXPECT_FLOAT_EQ(plan.font->GetSize(), kZoom * 3 - kZoom / 2);
  EXPECT_EQ(plan.formatFlags, 0x1000);
  // No trigger follows the swap: the font is asked for again at the next plan, which gives 2 * 8 =
  // 16 pixels.
  fonts->font = std::make_unique<CFontDesc>("Arial", 2.0f, 0);
  plan = edit->PlanIdleText(engine->NextStamp(), CPointF{}, kZoom);
  EXPECT_FLOAT_EQ(plan.font->GetSize(), 2 * kZoom);
}

TEST_F(GuiEdit, TheTextInputIsTakenOncePerWave) {
  if (IsSkipped()) return;
  const int wave = engine->NextStamp();
  fonts->strings[S_STRING] = "first";
  edit->L2R_TriggerId(wave, 5);
  fonts->strings[S_STRING] = "second";
  // Carries the same stamp as the trigger before, so the control keeps "first" although the source
  // has moved on.
  edit->L2R_TriggerId(wave, 5);
  EXPECT_EQ(edit->GetText(), "first");
  edit->L2R_TriggerId(engine->NextStamp(), 5);
  EXPECT_EQ(edit->GetText(), "second");
}

TEST_F(GuiEdit, AClickOutsideTheAreaPassesOn) {
  if (IsSkipped()) return;
  // The area spans x 2 to 22 and y 3 to 6, so only the x of 30 lies outside; y is within its
  // height.
  CGuiMouseEvent outside(CGuiMouseEvent::LeftDown, 30, 3.5f, kZoom);
  edit->L2R_Mouse(engine->NextStamp(), outside, 0);
  EXPECT_EQ(sink->mice.size(), 1u);
  EXPECT_FALSE(edit->GetBox().IsCreated());
  CGuiMouseEvent inside(CGuiMouseEvent::LeftDown, 3, 4, kZoom);
  edit->L2R_Mouse(engine->NextStamp(), inside, 0);
  EXPECT_EQ(sink->mice.size(), 1u);
  EXPECT_TRUE(inside.taken);
  EXPECT_TRUE(edit->GetBox().IsCreated());
  // The press was handed over without a pump, so the new box gets its window events here, before
  // the key is faked.
  Pump();
  Tap(XK_Escape);
}

// ---- the popup list ----

class PopupList : public TextControls {
 protected:
  void SetUp() override {
    TextControls::SetUp();
    if (IsSkipped()) return;
    list = Component<CInstGuiPopupList>(194);
    ASSERT_NE(list, nullptr);
    Link(fonts, S_VIEW, list, 0);
    Link(fonts, S_AREA, list, 1);
    fonts->areas[S_AREA] = CRectF{10, 20, 10, 2};  // (80, 160, 80, 16) pixels
    Link(fonts, S_STRING, list, 5);
    Link(fonts, S_INT, list, 6);
    Link(fonts, S_INT2, list, 7);
    fonts->ints[S_INT] = 8;
    Link(list, 1, receiver, 0);
    Link(list, 2, receiver, 1);
    receiver->calls.clear();
  }
  // The items go in before the index that points into them, each with its own trigger and stamp.
  void Items(const char* text, int selected) {
    fonts->strings[S_STRING] = text;
    list->L2R_TriggerId(engine->NextStamp(), 5);
    fonts->ints[S_INT2] = selected;
    list->L2R_TriggerId(engine->NextStamp(), 7);
  }
  // The point (12, 21) lies inside the area. The press does not pass through the X server, so the
  // real pointer stays where it was until a test moves it.
  void Press() {
    CGuiMouseEvent press(CGuiMouseEvent::LeftDown, 12, 21, kZoom);
    list->L2R_Mouse(engine->NextStamp(), press, 0);
    Pump();
  }
  CInstGuiPopupList* list = nullptr;
};

// The list's top edge for the control: one pixel below the area's top.
constexpr int kControlTop = 161;

TEST_F(PopupList, AShortListOpensWithTheSelectionOverTheControl) {
  if (IsSkipped()) return;
  Items("a,b,c", 2);
  Press();
  CZqGuiPopupList& window = list->GetListWindow();
  ASSERT_TRUE(window.IsCreated());
  const int h = window.GetItemHeight();
  ASSERT_GT(h, 0);
  EXPECT_EQ(window.GetVisibleRows(), 3);
  // Three rows plus a border of one pixel above and one below.
  EXPECT_EQ(window.GetScreenRect().Height, 3 * h + 2);
  // Row 2 is to cover the control, so the window starts two rows higher.
  EXPECT_EQ(window.GetScreenRect().Y, kControlTop - 2 * h);
  EXPECT_EQ(window.GetScreenRect().X, 80);
  // Far from the list, so the release closes it without a choice.
  MoveTo(300, 290);
  Release();
}

TEST_F(PopupList, ALongListScrollsTheSelectionIntoItsRow) {
  if (IsSkipped()) return;
  std::string text;
  for (int i = 0; i < 20; ++i) text += (i ? "," : "") + std::string("item") + std::to_string(i);
  Items(text.c_str(), 18);
  Press();
  CZqGuiPopupList& window = list->GetListWindow();
  // Twenty items less the 8 given on input 6 make 12 the last possible first row. The selection
  // then sits in row 18 - 12 = 6, hence the six rows in the next check.
  EXPECT_EQ(window.GetFirstVisible(), 12);
  EXPECT_EQ(window.GetScreenRect().Y, kControlTop - 6 * window.GetItemHeight());
  MoveTo(300, 290);
  Release();
}

TEST_F(PopupList, AnEmptyItemTextGivesAnEmptySelection) {
  if (IsSkipped()) return;
  Items("", 0);
  EXPECT_EQ(list->R2L_GetString(engine->NextStamp(), 1), "");
  EXPECT_EQ(list->R2L_GetInt(engine->NextStamp(), 2), 0);
}

TEST_F(PopupList, HoldingThePointerAboveScrollsEvery100Ms) {
  if (IsSkipped()) return;
  // Clock and loop exist before the list opens. Time then moves only through Advance, and Pump
  // runs what has become due, so the scrolling needs no real waiting.
  qm::CFakeClock clock;
  qm::CUiLoop loop;
  std::string text;
  for (int i = 0; i < 20; ++i) text += (i ? "," : "") + std::to_string(i);
  Items(text.c_str(), 18);
  Press();
  CZqGuiPopupList& window = list->GetListWindow();
  const Gdiplus::Rect r = window.GetScreenRect();
  MoveTo(r.X + 5, r.Y + 5);  // inside first
  MoveTo(r.X + 5, r.Y - 10);  // then just above: one row a tick
  EXPECT_EQ(window.GetScrollStep(), -1);
  const int first = window.GetFirstVisible();
  clock.Advance(100);
  loop.Pump();
  EXPECT_EQ(window.GetFirstVisible(), first - 1);
  clock.Advance(100);
  loop.Pump();
  EXPECT_EQ(window.GetFirstVisible(), first - 2);
  // A release outside chooses nothing.
  Release();
  EXPECT_FALSE(window.IsCreated());
  EXPECT_TRUE(Fired().empty());
}

TEST_F(PopupList, AReleaseInsideChoosesTheRowAndFiresTextThenIndex) {
  if (IsSkipped()) return;
  Items("a,b,c", 0);
  Press();
  CZqGuiPopupList& window = list->GetListWindow();
  const Gdiplus::Rect r = window.GetScreenRect();
  // One pixel of border, one whole row and half of the next: the middle of row 1, which holds "b".
  MoveTo(r.X + 5, r.Y + 1 + window.GetItemHeight() + window.GetItemHeight() / 2);
  Release();
  EXPECT_FALSE(window.IsCreated());
  EXPECT_EQ(list->GetSelection(), "b");
  // Pin 0 is the text output and pin 1 the index output; comparing the whole vector checks the
  // order as well as the count.
  EXPECT_EQ(Fired(), (std::vector<int>{0, 1}));
  EXPECT_EQ(list->R2L_GetInt(engine->NextStamp(), 2), 1);
  EXPECT_EQ(AllRedraws(), 1);
}

}  // namespace
