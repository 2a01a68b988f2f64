// The Ruby component's panel methods on a virtual X display of the test's own, driven
// through XTest as a user would: the key state that isKeyPressed reads and the edit
// box a script opens over its view.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cmake/MissingDependency.h"
#include "platform/CX11Window.h"
#include "platform/keyboard.h"
#include "platform/menus.h"
#include "ruby/tests/RubyPanelKit.h"
#include "window/CEditStyled.h"

#include "engine/modules/CInstModuleGui.h"
#include "window/CSchematicWnd.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace qm::test;

// Two X connections work together here: m_x stands for the user and injects keys through XTest,
// while the panel receives them on its own window and feeds the key state and the script's edit
// box. A test may press keys only after SetUp has seen the focus arrive, since the server delivers
// keys to the focused window. Pump has to follow each injected event, because nothing else in the
// fixture dispatches the panel's events.
class RubyOnDisplay : public RubyPanelTest {
 protected:
  void SetUp() override {
    RubyPanelTest::SetUp();
    if (!m_display.Started()) QM_MISSING << "Xvfb is not installed";
    // DISPLAY is set before the panel window is created, so that code which reads it reaches the
    // same server that m_x talks to.
    setenv("DISPLAY", m_display.Name().c_str(), 1);
    m_x = XOpenDisplay(m_display.Name().c_str());
    ASSERT_NE(m_x, nullptr);
    // Key states are shared beyond this object, so they are cleared before the test and again in
    // TearDown; a key left held would alter the next test's answers.
    ResetKeyStates();
    ASSERT_TRUE(m_panel.CreateEx(EX11WindowKind::TopLevel, 0, 0, 0, 400, 300));
    m_panel.Show(true);
    Pump();
    m_panel.SetFocus();
    ASSERT_TRUE(FocusArrives(m_x, m_panel.GetWindowId(), [this] { Pump(); }));
    parent.window = &m_panel;
    WireView();
    source->parent = &parent;
    // The two callbacks append to @log, which lets a test compare the order, the id and the text
    // of the calls in one string.
    ruby->SetCode(
        "@log = []\n"
        "def editChanged(id, text) @log << ['changed', id, text] end\n"
        "def editFinished(id, text) @log << ['finished', id, text] end\n" +
        CString(kRunHelper));
  }
  // gtest calls this even when SetUp stopped early, so ruby and m_x may still be null. The edit
  // box lies over the panel and is closed before the panel is destroyed.
  void TearDown() override {
    if (ruby) ruby->CloseEditBox();
    m_panel.Destroy();
    if (m_x) XCloseDisplay(m_x);
    ResetKeyStates();
  }
  // XSync returns once the server has processed what m_x sent, so a faked key has been handled
  // there before the panel looks for events. Further rounds pick up events that the handling
  // itself brings about.
  void Pump() {
    for (int round = 0; round < 3; ++round) {
      XSync(m_x, False);
      m_panel.DispatchEvents();
    }
  }
  // XTest takes a keycode, so the keysym is translated through the server's key map. No modifier
  // is added: XK_a presses the plain A key.
  void Key(KeySym sym, bool down) {
    XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), down, CurrentTime);
    Pump();
  }
  void Tap(KeySym sym) {
    Key(sym, true);
    Key(sym, false);
  }
  bool Ready() const { return !IsSkipped() && !HasFatalFailure(); }

  CVirtualDisplay m_display;
  Display* m_x = nullptr;
  CX11Window m_panel;
  RecordingParent parent;
};

// Each row holds one key and lists the nine answers in the order of the probe. Names are not
// matched loosely: 'left' answers to the arrow key, but 'left arrow' answers to the letter L. '65'
// and 'a' both mean the A key, and an empty name or nil is false whatever is held.
TEST_F(RubyOnDisplay, IsKeyPressedReadsTheKeysHeldByName) {
  if (!Ready()) return;
  const char* probe = "[isKeyPressed('shift'), isKeyPressed('Left Shift'), isKeyPressed(16), isKeyPressed('left'), "
                      "isKeyPressed('left arrow'), isKeyPressed('65'), isKeyPressed('a'), isKeyPressed(''), "
                      "isKeyPressed(nil)]";
  struct Row {
    KeySym held;
    const char* answer;
  } rows[] = {
      {XK_Shift_L, "[true, true, true, false, false, false, false, false, false]"},
      {XK_Left, "[false, false, false, true, false, false, false, false, false]"},
      {XK_l, "[false, false, false, false, true, false, false, false, false]"},
      {XK_a, "[false, false, false, false, false, true, true, false, false]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    Key(row.held, true);
    EXPECT_EQ(Run(probe), CString(row.answer));
    // The release keeps rows independent, and the probe after the loop shows that no key stays
    // recorded as held.
    Key(row.held, false);
  }
  EXPECT_EQ(Run(probe), CString("[false, false, false, false, false, false, false, false, false]"));
}

TEST_F(RubyOnDisplay, TheEditBoxReportsEveryChangeAndTheEnd) {
  if (!Ready()) return;
  EXPECT_EQ(Run("createEdit(0, 7, [0, 0, 100, 20])"), CString("true"));
  Pump();
  // The box is read only before the keys are tapped, because Return ends the edit.
  CEditAutoClose* box = ruby->GetEditBox();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->IsCreated());
  EXPECT_EQ(box->GetWindowText(), "");
  EXPECT_EQ(box->GetStyle() & ES_MULTILINE, 0u) << "single-line";
  Tap(XK_a);
  Tap(XK_b);
  Tap(XK_Return);
  // Every report carries the whole text so far, first "a" and then "ab", together with the 7 given
  // to createEdit. Return adds the finished entry and no further change.
  EXPECT_EQ(ScriptText(ruby, "@log"),
            CString("[[\"changed\", 7, \"a\"], [\"changed\", 7, \"ab\"], [\"finished\", 7, \"ab\"]]"));
}

// ---- the front panel in the schematic window ----

class RubyPanelWindow : public X11HostTest {
 protected:
  static constexpr int kFramelessId = 783;
  // The graph built here is frameless output 0 to front panel input 2, and front panel output 0 to
  // the script's view input 0. The test type is defined before an instance of it is made.
  void SetUp() override {
    X11HostTest::SetUp();
    if (!Ready()) return;
    StartupGdiplus();
    InstallSchematicWindow();
    PrepareRubyComponents();
    MakeTypeDef(kFramelessId, {}, {{CT_BOOLEAN}});
    m_engine = std::make_unique<CSynth>();
    // Zoom 8 makes one grid unit eight pixels, so the 30 by 10 area set below fills the 240 by 80
    // window that Open creates.
    m_engine->GetRootModule()->m_zoom = 8;
    m_module = Make<CInstCustom>(1, m_engine->GetRootModule(), 0, 0);
    m_gui = Make<CInstModuleGui>(CInstModuleGui::kFrontPanelId, m_module);
    // Frameless: the panel's view starts at the window's corner.
    auto* frameless = new ProbeInst((uint16_t)kFramelessId, m_module, nullptr);
    m_module->GetContents()->AddComponent(frameless);
    frameless->boolValue = true;
    Connect(m_module, frameless, 0, m_gui, 2);
    const CRectF area = m_gui->GetArea();
    m_gui->SetArea(false, CRectF{area.x, area.y, 30, 10});
    m_ruby = Make<CInstRubyEdit>(1110, m_module, 10, 10);
    // The default pins are removed so that the view input added next becomes input 0, which the
    // connection relies on.
    RemoveRubyPins(m_ruby);
    AddRubyInput(m_ruby, CT_VIEW);
    Connect(m_module, m_gui, 0, m_ruby, 0);
    m_window = std::make_unique<CSchematicWnd>();
  }
  // The window is destroyed and unbound while its engine still exists, and the base class cleans
  // up last. m_window is null when SetUp returned early.
  void TearDown() override {
    if (m_window) {
      m_window->Destroy();
      m_window->UnbindEngine();
    }
    m_window.reset();
    m_engine.reset();
    X11HostTest::TearDown();
  }
  // Tests set the script's code before calling this, so the first paint already runs it. The
  // rounds at the end let the attached window receive its events and draw.
  void Open() {
    m_engine->SetEditorOpen(true);
    m_window->BindEngine(m_engine.get());
    m_window->PlacePanelAtCorner(m_module);
    ASSERT_TRUE(m_window->Create(240, 80));
    m_window->AttachToHost(m_host);
    for (int round = 0; round < 3; ++round) {
      XSync(m_x, False);
      m_window->DispatchEvents();
    }
  }
  uint32_t Pixel(int x, int y) { return PixelOf(m_window->GetWindowId(), x, y); }
  // Shows a drop list of the component while a second client presses the keys once
  // the menu is up, as the user would.
  void DropListWithKeys(const char* items, std::vector<KeySym> keys) {
    // The count is taken before the thread starts. Taken later, it could already include the new
    // menu, and the thread would wait for ever.
    const int before = qm::MenuWindowsShown();
    const std::string name = m_display.Name();
    // The lambda captures locals by reference, which holds because join comes before they go out
    // of scope. It opens a connection of its own, since this thread is busy in ShowDropList.
    std::thread user([&] {
      while (qm::MenuWindowsShown() == before) std::this_thread::yield();
      Display* d = XOpenDisplay(name.c_str());
      for (KeySym key : keys)
        for (bool down : {true, false}) {
          XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), down, CurrentTime);
          // Syncing after each press and release makes the server take them one by one, in order.
          XSync(d, False);
        }
      XCloseDisplay(d);
    });
    m_ruby->ShowDropList(0, 1, CPointF{5, 5}, items, 1, CString(), {});
    user.join();
  }

  std::unique_ptr<CSynth> m_engine;
  std::unique_ptr<CSchematicWnd> m_window;
  CInstCustom* m_module = nullptr;
  CInstModuleGui* m_gui = nullptr;
  CInstRubyEdit* m_ruby = nullptr;
};

TEST_F(RubyPanelWindow, AnEllipseAndATextDrawnByTheScriptShowInTheWindow) {
  if (!Ready()) return;
  m_ruby->SetCode(
      "def draw(v)\n"
      "v.drawEllipse(Brush.new(Color.new(255, 0, 0)), [1, 1, 8, 6])\n"
      "f = Font.new('Arial', 3, 0)\n"
      "v.drawString('Ruby', f, nil, [12, 2], Brush.new(Color.new(0, 0, 255)))\n"
      "$bounds = v.measureString('Ruby', f, StringFormat.new, [12, 2])['bounds']\n"
      "end");
  Open();
  ASSERT_EQ(m_ruby->GetErrorText(), CString());
  // The ellipse fills its box's centre and leaves the box's corners to the panel.
  EXPECT_EQ(Pixel(40, 32), 0xFFFF0000u);
  // This point is four pixels inside the left edge at half height, so the ellipse must reach
  // nearly the full width of its box.
  EXPECT_EQ(Pixel(12, 32), 0xFFFF0000u);
  EXPECT_NE(Pixel(9, 9), 0xFFFF0000u);
  EXPECT_NE(Pixel(70, 54), 0xFFFF0000u);
  const uint32_t background = Pixel(200, 70);
  EXPECT_EQ(Pixel(9, 9), background);
  // Blue text pixels lie only inside the text's measured bounds, and some do.
  const CString text = ScriptText(m_ruby, "$bounds.map { |c| (c * 8).round }");
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(sscanf(text.GetString(), "[%d, %d, %d, %d]", &x, &y, &w, &h), 4) << text.str();
  int inside = 0, outside = 0;
  XSync(m_x, False);
  XImage* image = XGetImage(m_x, m_window->GetWindowId(), 0, 0, 240, 80, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  // The scan starts at column 90, between the ellipse's right edge at 72 and the text's start at
  // 12 * 8 = 96.
  for (int py = 0; py < 80; ++py)
    for (int px = 90; px < 240; ++px) {
      const uint32_t c = (uint32_t)XGetPixel(image, px, py) & 0xFFFFFF;
      // Strong blue with little red also counts many smoothed glyph edges, not just pure blue
      // pixels.
      const bool blue = (c & 0xFF) > 0x80 && ((c >> 16) & 0xFF) < 0x60;
      if (!blue) continue;
      // One pixel of slack on every side absorbs the rounding of the bounds.
      if (px >= x - 1 && px <= x + w && py >= y - 1 && py <= y + h) ++inside;
      else ++outside;
    }
  XDestroyImage(image);
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
}

TEST_F(RubyPanelWindow, TheDropListIsTheWindowsPopUpMenu) {
  if (!Ready()) return;
  m_ruby->SetCode(
      "@log = []\n"
      "def dropListFinished(id, index, name) @log << [id, index, name] end\n"
      "def dropListCanceled(*a) @log << a end\n");
  Open();
  // Escape calls only dropListCanceled with the id.
  DropListWithKeys("a,b,c", {XK_Escape});
  // The splat gathers all arguments, so [1] proves that the id came alone.
  EXPECT_EQ(ScriptText(m_ruby, "@log"), CString("[[1]]"));
  // Down to A (a sub-menu's header), down to D, Enter: D is item 2.
  ScriptText(m_ruby, "@log.clear");
  DropListWithKeys("A,<<,B,C,>>,D", {XK_Down, XK_Down, XK_Return});
  // A header has no index of its own, so B is 0, C is 1 and D is 2.
  EXPECT_EQ(ScriptText(m_ruby, "@log"), CString("[[1, 2, \"D\"]]"));
}

}  // namespace
