// Shared by the authoring commands' window tests: the schematic window in the authoring
// mode as a child of the test host's window on a virtual X display of the test's own,
// its engine at zoom 8, a history that keeps every step with its name, the real edit
// actions, and timers on a fake clock. Include it last: Xlib's macros would rename
// declarations of the same names.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "drawing/GdiplusLibrary.h"
#include "editor/actions/SchematicActions.h"
#include "engine/modules/CInstCustom.h"
#include "engine/root/CSynth.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/timers.h"
#include "window/CSchematicWnd.h"

#include "tools/tests/X11HostKit.h"
#include "window/tests/SchematicWindowKit.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace qm::test {

// Runs each group as it is recorded and keeps it with its steps' names (" (silent)" after
// a silent one).
class NamedHistory : public IActionHistory {
 public:
  bool AddGroup(CActionList& group) override {
    ApplyActionGroup(group, 0);
    std::string names;
    for (const auto& action : group) {
      names += action->GetName();
      if (action->IsSilent()) names += " (silent)";
    }
    steps.push_back(names);
    groups.push_back(std::move(group));
    return true;
  }
  void UndoLast() {
    ApplyActionGroup(groups.back(), 1);
    groups.pop_back();
    steps.pop_back();
  }
  std::vector<std::string> steps;
  std::vector<CActionList> groups;
};

class AuthoringWindowTest : public SchematicWindowTest {
 protected:
  static constexpr float kZoom = 8;
  void SetUp() override {
    SchematicWindowTest::SetUp();
    if (!Ready()) return;
    SetRunMode(RUNMODE_AUTHORING);
    SetSchematicActionMaker(&GetEditActionMaker());
    m_engine = std::make_unique<CSynth>();
    m_engine->GetRootModule()->m_zoom = kZoom;
    m_window = std::make_unique<CSchematicWnd>();
  }
  void TearDown() override {
    if (m_window) {
      m_window->Destroy();
      m_window->UnbindEngine();
    }
    m_window.reset();
    m_engine.reset();
    SetSchematicActionMaker(nullptr);
    ResetKeyStates();
    SetRunMode(RUNMODE_VST3);
    InstallSchematicWindow();  // the theme table's lookup again
    X11HostTest::TearDown();
  }
  CSchematicEditor& Editor() { return m_window->GetEditor(); }
  CInstCustom* AddModule(float x, float y) { return Make<CInstCustom>(1, m_engine->GetRootModule(), x, y); }
  // The window at the host's top-left, 400 by 300 pixels, with the keyboard focus; its
  // steps go to the test's history, or with `ownHistory` to the one the window makes.
  void Open(bool ownHistory = false) {
    m_window->BindEngine(m_engine.get());
    if (!ownHistory) m_window->SetActionHistory(&m_history);
    ASSERT_TRUE(m_window->CreateEx(EX11WindowKind::Child, m_host, 0, 0, 400, 300));
    m_window->Show(true);
    Pump();
    m_window->SetFocus();
    ASSERT_TRUE(FocusArrives(m_window->GetWindowId(), [this] { Pump(); }));
    m_window->RedrawAll(0);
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
  // Presses the key with the modifiers held.
  void Chord(std::initializer_list<KeySym> modifiers, KeySym sym) {
    for (KeySym m : modifiers) Key(m, true);
    Press(sym);
    for (KeySym m : modifiers) Key(m, false);
  }

  qm::CFakeClock m_clock;
  qm::CUiLoop m_loop;
  std::unique_ptr<CSynth> m_engine;
  std::unique_ptr<CSchematicWnd> m_window;
  NamedHistory m_history;
};

}  // namespace qm::test
