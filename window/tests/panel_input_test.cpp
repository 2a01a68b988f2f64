// The front panel's input on a virtual X display of the test's own, in the VST 3 run
// mode, driven through XTest as a user would: presses capture the control under the
// pointer until the release, also outside the window; double-clicks, right clicks
// and wheel turns arrive as their event kinds; hover moves go to the module under
// the pointer; keys reach the engine's listeners or, untaken, the host's window;
// the pointer takes the shape the control asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "cmake/MissingDependency.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/items/CSchematicItemRef.h"
#include "engine/gui/CGuiItemPath.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/root/CWindowState.h"
#include "engine/root/EngineListeners.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/keyboard.h"
#include "platform/window_messages.h"
#include "window/CSchematicWnd.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"
#include "window/tests/SchematicWindowKit.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace qm::test;

enum : int { kControlId = 762 };
constexpr float kZoom = 8;

struct Event {
  int control;
  int kind;
  float x, y, wheel;
};

// A front-panel control that logs the mouse events it gets, holds the pointer from
// a press on (as a drag does), answers hit tests with its cursor code and takes the
// kinds the test says.
class LogControl : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int) override {
    log->push_back({id, event.kind, event.x, event.y, event.wheelDelta});
    if (event.kind == CGuiMouseEvent::LeftDown) {
      GetInput(0)->R2L_AttachView(stamp);
      GetEngine()->GetWindowState().m_mouseCaptureComponents.push_back(this);
    }
    if (takes.count(event.kind)) event.taken = 1;
  }
  CMousePositionInfo* L2R_GetMousePositionInfo(int, const CPointF&, int) override {
    return answers ? &info : nullptr;
  }
  int id = 0;
  std::vector<Event>* log = nullptr;
  CMousePositionInfo info;
  bool answers = true;
  std::set<int> takes;
};

// The window with the messages its procedure saw, and a way to send it one.
class LoggingWnd : public CSchematicWnd {
 public:
  std::vector<std::pair<UINT, WPARAM>> messages;
  void Send(UINT message, WPARAM wParam, LPARAM lParam) { WindowProc(message, wParam, lParam); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message >= WM_KEYDOWN && message <= WM_SYSKEYUP) messages.push_back({message, wParam});
    return CSchematicWnd::WindowProc(message, wParam, lParam);
  }
};

class KeyLog : public IKeyboardListener {
 public:
  using IKeyboardListener::IKeyboardListener;
  struct Key {
    int character, key, flags;
    bool down;
  };
  bool OnKeyDown(int character, int key, int, int flags) override {
    keys.push_back({character, key, flags, true});
    return take;
  }
  bool OnKeyUp(int character, int key, int, int flags) override {
    keys.push_back({character, key, flags, false});
    return take;
  }
  int Downs(int key) const {
    return (int)std::count_if(keys.begin(), keys.end(), [&](const Key& k) { return k.down && k.key == key; });
  }
  std::vector<Key> keys;
  bool take = false;
};

class PanelInput : public SchematicWindowTest {
 protected:
  void SetUp() override {
    SchematicWindowTest::SetUp();
    if (!Ready()) return;
    MakeTypeDef(kControlId, {CT_VIEW}, {});
    m_engine = std::make_unique<CSynth>();
    m_engine->GetRootModule()->m_zoom = kZoom;
    m_window = std::make_unique<LoggingWnd>();
    m_keys = std::make_unique<KeyLog>(m_engine.get());
    m_engine->AddKeyboardListener(m_keys.get());
  }
  void TearDown() override {
    if (m_window) {
      m_window->Destroy();
      m_window->UnbindEngine();
    }
    if (m_engine && m_keys) m_engine->RemoveKeyboardListener(m_keys.get());
    m_window.reset();
    m_keys.reset();
    m_engine.reset();
    X11HostTest::TearDown();
  }

  // A module at (x, y) grid squares whose front panel takes hover moves and holds
  // one logging control.
  LogControl* AddPanel(int id, int x, int y, CSynth* engine = nullptr) {
    engine = engine ? engine : m_engine.get();
    CInstCustom* module = Make<CInstCustom>(1, engine->GetRootModule(), (float)x, (float)y);
    auto* gui = Make<CInstModuleGui>(CInstModuleGui::kFrontPanelId, module);
    const CRectF area = gui->GetArea();
    gui->SetArea(false, CRectF{area.x, area.y, 10, 4});
    gui->m_hoverDefault = true;
    auto* control = new LogControl(kControlId, module, nullptr);
    module->GetContents()->AddComponent(control);
    Connect(module, gui, 0, control, 0);
    control->id = id;
    control->log = &m_log;
    m_modules.push_back(module);
    return control;
  }
  // The centre of the n-th module's box, in client pixels.
  std::pair<int, int> Centre(size_t n) {
    const CRectF r = CSchematicItemRef(m_modules[n]).GetRect(kZoom);
    return {(int)(r.x + r.w / 2), (int)(r.y + r.h / 2)};
  }
  void Open() {
    m_window->BindEngine(m_engine.get());
    ASSERT_TRUE(m_window->Create(400, 160));
    m_window->AttachToHost(m_host);
    Pump();
  }
  // What the server has for the window, handled.
  void Pump() {
    for (int round = 0; round < 2; ++round) {
      XSync(m_x, False);
      m_window->DispatchEvents();
    }
  }
  // The host window sits at the screen's corner and ours at the host's: screen
  // pixels are client pixels.
  void MoveTo(int x, int y) {
    XTestFakeMotionEvent(m_x, 0, x, y, CurrentTime);
    Pump();
  }
  void MoveTo(std::pair<int, int> p) { MoveTo(p.first, p.second); }
  void Button(unsigned button, bool down) {
    XTestFakeButtonEvent(m_x, button, down, CurrentTime);
    Pump();
  }
  void Click(unsigned button) {
    Button(button, true);
    Button(button, false);
  }
  void Key(KeySym sym, bool down) {
    XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), down, CurrentTime);
    Pump();
  }
  // The repeat of a held key as the server sends it (a fake press of a key that is
  // down already makes none).
  void Repeat(KeySym sym) {
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.display = m_x;
    e.xkey.window = m_window->GetWindowId();
    e.xkey.root = DefaultRootWindow(m_x);
    e.xkey.keycode = XKeysymToKeycode(m_x, sym);
    e.xkey.same_screen = True;
    XSendEvent(m_x, m_window->GetWindowId(), False, KeyPressMask, &e);
    Pump();
  }
  // The kinds logged, hover moves left out unless asked for.
  std::vector<int> Kinds(bool withHover = false) const {
    std::vector<int> kinds;
    for (const Event& e : m_log)
      if (withHover || e.kind != CGuiMouseEvent::Move) kinds.push_back(e.kind);
    return kinds;
  }

  std::unique_ptr<CSynth> m_engine;
  std::unique_ptr<LoggingWnd> m_window;
  std::unique_ptr<KeyLog> m_keys;
  std::vector<CInstCustom*> m_modules;
  std::vector<Event> m_log;
};

TEST_F(PanelInput, APressCapturesTheControlUntilTheReleaseAlsoOutsideTheWindow) {
  if (!Ready()) return;
  LogControl* control = AddPanel(1, 4, 2);
  Open();
  MoveTo(Centre(0));
  m_log.clear();
  Button(1, true);
  EXPECT_EQ(m_window->GetCapturedItem().GetItem(), m_modules[0]);
  MoveTo(Centre(0).first + 20, Centre(0).second);
  MoveTo(500, 400);  // outside the window
  Button(1, false);
  EXPECT_EQ(Kinds(), (std::vector<int>{0, 4, 4, 2, 1}));
  // The move outside arrived at the control beyond its panel.
  ASSERT_GE(m_log.size(), 3u);
  EXPECT_GT(m_log[2].x, 40);
  EXPECT_TRUE(m_window->GetCapturedItem().IsNull());
  (void)control;
}

TEST_F(PanelInput, DoubleClicksOfBothButtons) {
  if (!Ready()) return;
  LogControl* control = AddPanel(1, 4, 2);
  control->takes = {CGuiMouseEvent::LeftDoubleClick};
  Open();
  MoveTo(Centre(0));
  m_log.clear();
  Click(1);
  Click(1);
  // The handled double-click swallows its button-up.
  EXPECT_EQ(Kinds(), (std::vector<int>{0, 2, 1, 7}));
  EXPECT_TRUE(m_window->GetCapturedItem().IsNull());

  m_log.clear();
  Click(3);
  Click(3);
  EXPECT_EQ(Kinds(), (std::vector<int>{5, 6, 5, 8, 6}));
}

TEST_F(PanelInput, LosingTheCaptureToAnotherWindowEndsIt) {
  if (!Ready()) return;
  AddPanel(1, 4, 2);
  Open();
  MoveTo(Centre(0));
  m_log.clear();
  Button(1, true);
  CX11Window other;
  ASSERT_TRUE(other.Create(10, 10));
  other.SetCapture();
  EXPECT_EQ(Kinds(), (std::vector<int>{0, 2}));
  EXPECT_TRUE(m_window->GetCapturedItem().IsNull());
  other.ReleaseCapture();
  Button(1, false);
}

// The host closes the editor in the middle of a drag; the button goes up while it is
// closed; once it is open again, bare moves only hover: the control's press ended
// with the close, and neither the window nor the engine holds a capture.
TEST_F(PanelInput, ClosingTheEditorDuringADragEndsTheCapture) {
  if (!Ready()) return;
  AddPanel(1, 4, 2);
  Open();
  MoveTo(Centre(0));
  m_log.clear();
  Button(1, true);
  MoveTo(Centre(0).first + 10, Centre(0).second);
  ASSERT_EQ(Kinds(), (std::vector<int>{0, 4}));
  ASSERT_EQ(m_engine->GetWindowState().m_mouseCaptureComponents.size(), 1u);
  m_window->DetachFromHost();
  EXPECT_EQ(Kinds(), (std::vector<int>{0, 4, 2})) << "the press ended with the close";
  Button(1, false);
  m_window->AttachToHost(m_host);
  Pump();
  m_log.clear();
  MoveTo(Centre(0).first + 30, Centre(0).second + 5);
  MoveTo(Centre(0).first + 40, Centre(0).second);
  EXPECT_EQ(Kinds(), (std::vector<int>{})) << "no drag after the reopening";
  EXPECT_TRUE(m_window->GetCapturedItem().IsNull());
  EXPECT_FALSE(m_window->HasCapture());
  EXPECT_EQ(CX11Window::GetCapture(), nullptr);
  EXPECT_TRUE(m_engine->GetWindowState().m_mouseCaptureComponents.empty());
  EXPECT_EQ(m_engine->GetWindowState().m_mouseCaptureHolder, nullptr);
}

TEST_F(PanelInput, HoverMovesGoToTheModuleUnderThePointer) {
  if (!Ready()) return;
  AddPanel(1, 4, 2);
  AddPanel(2, 24, 2);
  Open();
  MoveTo(Centre(0));
  m_log.clear();
  // Onto B: A hears one more move at the new point first; B's body then gets two.
  MoveTo(Centre(1));
  ASSERT_EQ(m_log.size(), 3u);
  EXPECT_EQ((std::vector<int>{m_log[0].control, m_log[1].control, m_log[2].control}), (std::vector<int>{1, 2, 2}));
  EXPECT_EQ(Kinds(true), (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(m_window->GetHoveredItem().GetItem(), m_modules[1]);
  m_log.clear();
  MoveTo(Centre(1).first + 1, Centre(1).second);
  EXPECT_EQ(Kinds(true), (std::vector<int>{3, 3}));

  // The same position again does nothing, also from another schematic window.
  m_log.clear();
  const LPARAM same = PointParam(Centre(1).first + 1, Centre(1).second);
  m_window->Send(WM_MOUSEMOVE, 0, same);
  CSynth otherEngine;
  otherEngine.GetRootModule()->m_zoom = kZoom;
  AddPanel(3, 24, 2, &otherEngine);
  LoggingWnd other;
  other.BindEngine(&otherEngine);
  ASSERT_TRUE(other.Create(400, 160));
  other.Send(WM_MOUSEMOVE, 0, same);
  EXPECT_TRUE(m_log.empty());
  other.Send(WM_MOUSEMOVE, 0, PointParam(Centre(1).first + 2, Centre(1).second));
  EXPECT_FALSE(m_log.empty());
  other.Destroy();
  other.UnbindEngine();

  // With a window open inside ours, nothing is dispatched.
  m_log.clear();
  CX11Window child;
  ASSERT_TRUE(child.CreateEx(EX11WindowKind::Child, m_window->GetWindowId(), 0, 0, 4, 4));
  child.Show(true);
  MoveTo(Centre(0));
  EXPECT_TRUE(m_log.empty());
  child.Destroy();
}

TEST_F(PanelInput, WheelNotchesReachTheHoveredOrCapturedControl) {
  if (!Ready()) return;
  AddPanel(1, 4, 2);
  Open();
  MoveTo(Centre(0));
  // The focus is the host's: the turn still reaches our window, nobody holding the capture.
  XSetInputFocus(m_x, m_host, RevertToParent, CurrentTime);
  m_log.clear();
  Click(4);
  Click(5);
  Button(1, true);
  Click(4);
  Button(1, false);
  std::vector<std::pair<int, float>> wheels;
  for (const Event& e : m_log)
    if (e.kind == 9 || e.kind == 10) wheels.push_back({e.kind, e.wheel});
  EXPECT_EQ(wheels, (std::vector<std::pair<int, float>>{{9, 1.0f}, {9, -1.0f}, {10, 1.0f}}));
  for (const Event& e : m_log)
    if (e.kind != 9 && e.kind != 10) {
      EXPECT_EQ(e.wheel, 0.0f) << e.kind;
    }
}

TEST_F(PanelInput, KeysGoToTheListenersAndUntakenOnToTheHost) {
  if (!Ready()) return;
  AddPanel(1, 4, 2);
  Open();
  XSelectInput(m_x, m_host, KeyPressMask | KeyReleaseMask);
  m_window->SetFocus();
  ASSERT_TRUE(FocusArrives(m_window->GetWindowId(), [this] { Pump(); }));
  const unsigned a = XKeysymToKeycode(m_x, XK_a);
  Key(XK_a, true);
  Key(XK_a, false);
  EXPECT_EQ(HostKeys(), (std::vector<unsigned>{a}));
  EXPECT_EQ(m_keys->Downs('A'), 1);
  EXPECT_EQ(m_keys->keys.front().character, 'a');
  EXPECT_FALSE(m_window->TakesHostKeys());

  // A listener that takes it keeps it from the host.
  m_keys->take = true;
  Key(XK_a, true);
  Key(XK_a, false);
  EXPECT_TRUE(HostKeys().empty());
  m_keys->take = false;

  // A held Shift is one key-down.
  m_keys->keys.clear();
  Key(XK_Shift_L, true);
  Repeat(XK_Shift_L);
  Repeat(XK_Shift_L);
  Key(XK_Shift_L, false);
  EXPECT_EQ(m_keys->Downs(VK_SHIFT), 1);

  // F10 is a key like any other.
  m_window->messages.clear();
  Key(XK_F10, true);
  Key(XK_F10, false);
  ASSERT_FALSE(m_window->messages.empty());
  EXPECT_EQ(m_window->messages.front(), (std::pair<UINT, WPARAM>{WM_KEYDOWN, 121}));
  EXPECT_EQ(m_keys->Downs(121), 1);
  HostKeys();
}

TEST_F(PanelInput, AnAutoRepeatedKeyLeavesTheHoverAlone) {
  if (!Ready()) return;
  AddPanel(1, 4, 2);
  Open();
  m_window->SetFocus();
  ASSERT_TRUE(FocusArrives(m_window->GetWindowId(), [this] { Pump(); }));
  MoveTo(Centre(0));
  m_log.clear();
  Key(XK_b, true);
  EXPECT_EQ(Kinds(true), (std::vector<int>{3, 3}));
  m_log.clear();
  Repeat(XK_b);  // held: the key repeats
  EXPECT_EQ(m_keys->Downs('B'), 2);
  EXPECT_NE(m_keys->keys.back().flags & 0x4000, 0);
  EXPECT_TRUE(m_log.empty());
  Key(XK_b, false);
}

TEST_F(PanelInput, TheKeymapDecidesKeyAndCharacter) {
  if (!Ready()) return;
  if (std::system("command -v setxkbmap >/dev/null 2>&1") != 0) QM_MISSING << "setxkbmap is not installed";
  // The key left of U on the US layout's keycodes.
  const KeyCode leftOfU = XKeysymToKeycode(m_x, XK_y);
  const std::string command = "setxkbmap -display " + m_display.Name() + " de";
  ASSERT_EQ(std::system(command.c_str()), 0);
  AddPanel(1, 4, 2);
  Open();
  m_window->SetFocus();
  // The layout change reaches the window's own connection in its own time as well.
  ASSERT_TRUE(FocusArrives(m_window->GetWindowId(), [this] { Pump(); }));
  XTestFakeKeyEvent(m_x, leftOfU, True, CurrentTime);
  XTestFakeKeyEvent(m_x, leftOfU, False, CurrentTime);
  for (int round = 0; round < 200 && m_keys->keys.empty(); ++round) Pump();
  ASSERT_FALSE(m_keys->keys.empty());
  EXPECT_EQ(m_keys->keys.front().key, 0x5A);
  EXPECT_EQ(m_keys->keys.front().character, 'z');
}

TEST_F(PanelInput, ThePointerTakesTheShapeTheControlAsksFor) {
  if (!Ready()) return;
  LogControl* control = AddPanel(1, 4, 2);
  control->info.m_cursor = 17;
  Open();
  struct Row {
    const char* name;
    int code;
    bool answers, overModule;
    int cursor;
  };
  const Row rows[] = {
      {"size all", 17, true, true, 32646},      {"elsewhere", 17, true, false, 32512},
      {"an unknown code", 99, true, true, 32512}, {"no code", -1, true, true, 32512},
      {"the text cursor", 1, true, true, 32513}, {"no answer", 1, false, true, 32512},
  };
  int nudge = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    control->info.m_cursor = row.code;
    control->answers = row.answers;
    ++nudge;  // every row moves the pointer
    if (row.overModule)
      MoveTo(Centre(0).first + nudge, Centre(0).second);
    else
      MoveTo(390 - nudge, 150);
    EXPECT_EQ(m_window->GetCursor(), row.cursor);
  }
}

TEST_F(PanelInput, AControlsTextArmsTheToolTipOverItsModule) {
  if (!Ready()) return;
  LogControl* control = AddPanel(1, 4, 2);
  control->info.m_text = "Gain\n\nHow loud";
  Open();
  MoveTo(Centre(0));
  CToolTip& tip = m_window->GetToolTip();
  EXPECT_TRUE(tip.IsActive());
  EXPECT_EQ(tip.GetRunningTimer(), (UINT_PTR)CToolTip::kShowTimer);
  EXPECT_EQ(tip.GetLines(), (std::vector<CString>{"Gain", "How loud"}));
  const CRectF box = CSchematicItemRef(m_modules[0]).GetRect(kZoom);
  EXPECT_EQ(tip.GetHotRect().X, (int)box.x);
  EXPECT_EQ(tip.GetHotRect().Width, (int)std::ceil(box.w));
  // It shows after the delay; a press hides it.
  SendMessage(tip.GetSafeHwnd(), WM_TIMER, CToolTip::kShowTimer, 0);
  EXPECT_TRUE(tip.IsVisible());
  Click(1);
  EXPECT_FALSE(tip.IsVisible());
  // A control without text leaves no tip.
  control->info.m_text = "";
  MoveTo(Centre(0).first + 1, Centre(0).second);
  EXPECT_FALSE(tip.IsActive());
}

// Two editors served by two threads (a host's run loop and our own UI thread) share
// the last pointer position while both are open, and moving both at once is no race;
// an editor closed takes the position with it: the next one, opened under the same
// point, takes its first move there.
TEST_F(PanelInput, TwoEditorsOnTwoThreadsShareTheLastPointerPosition) {
  if (!Ready()) return;
  struct Editor {
    CSynth engine;
    std::vector<Event> log;
  };
  Editor first, second;
  for (Editor* e : {&first, &second}) {
    e->engine.GetRootModule()->m_zoom = kZoom;
    AddPanel(1, 4, 2, &e->engine)->log = &e->log;
  }
  // Named copies, not a structured binding: lambdas capture these.
  const std::pair<int, int> centre = Centre(0);
  const int cx = centre.first, cy = centre.second;
  // Each thread makes its window (and its display connection), moves, and destroys it.
  auto moves = [&](Editor& e, std::vector<int> xs) {
    LoggingWnd window;
    window.BindEngine(&e.engine);
    if (!window.Create(400, 160)) return;
    for (int x : xs) window.Send(WM_MOUSEMOVE, 0, PointParam(x, cy));
    window.Destroy();
    window.UnbindEngine();
  };
  std::vector<int> wander;
  for (int i = 0; i < 300; ++i) wander.push_back(cx + i % 7);
  std::thread a(moves, std::ref(first), wander), b(moves, std::ref(second), wander);
  a.join();
  b.join();
  EXPECT_FALSE(first.log.empty());
  EXPECT_FALSE(second.log.empty());

  std::thread([&] { moves(first, {cx + 20}); }).join();
  second.log.clear();
  std::thread([&] { moves(second, {cx + 20}); }).join();
  EXPECT_FALSE(second.log.empty());
  // Both open: the same point on the other thread's window is dropped.
  LoggingWnd open;
  open.BindEngine(&first.engine);
  ASSERT_TRUE(open.Create(400, 160));
  open.Send(WM_MOUSEMOVE, 0, PointParam(cx + 21, cy));
  second.log.clear();
  std::thread([&] {
    LoggingWnd window;
    window.BindEngine(&second.engine);
    if (!window.Create(400, 160)) return;
    window.Send(WM_MOUSEMOVE, 0, PointParam(cx + 21, cy));
    EXPECT_TRUE(second.log.empty());
    window.Send(WM_MOUSEMOVE, 0, PointParam(cx + 22, cy));
    EXPECT_FALSE(second.log.empty());
    window.Destroy();
    window.UnbindEngine();
  }).join();
  open.Destroy();
  open.UnbindEngine();
}

}  // namespace
