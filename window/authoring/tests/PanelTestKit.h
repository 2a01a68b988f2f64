// Shared by the panel authoring tests: a schematic in an engine with a real undo
// history, the authoring view, the window's edit layer and panel gestures, and a
// target module at (10, 10) whose front panel is 40 x 30 squares, all without a
// display. Nested modules are added as GUI items of a panel in code.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/AppSettings.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/CSchematicEditor.h"
#include "editor/actions/CActionHistory.h"
#include "editor/tests/EditorTestKit.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/keyboard.h"
#include "window/authoring/CAuthoringView.h"
#include "window/authoring/CGuiEditLayer.h"
#include "window/authoring/PanelEditing.h"

namespace qm::test {

// The window's side: every step to a real history.
class PanelTestHost : public IAuthoringHost {
 public:
  PanelTestHost(CSchematicEditor& editor, CActionHistory& history) : m_editor(editor), m_history(history) {}
  void PerformAction(std::unique_ptr<CSchematicAction> action) override {
    names.push_back(action->GetName());
    PerformActionGroup(m_editor, std::move(action), &m_history);
  }
  void PerformActions(CActionList actions) override {
    for (const auto& action : actions) names.push_back(action->GetName());
    PerformActionGroup(m_editor, std::move(actions), &m_history);
  }
  CActionList& GetPendingAutoLinks() override { return pending; }
  std::vector<std::string> names;
  CActionList pending;

 protected:
  CSchematicEditor& m_editor;
  CActionHistory& m_history;
};

constexpr CAuthoringKeys kNoKeys{}, kShiftKey{true, false}, kCtrlKey{false, true}, kCtrlShiftKeys{true, true};

class PanelFixture : public ModuleTest {
 protected:
  static void SetUpTestSuite() { StartupGdiplus(); }
  void SetUp() override {
    ModuleTest::SetUp();
    GetAppSettings() = CAppSettings();
    SetRunMode(RUNMODE_AUTHORING);
    engine = std::make_unique<CSynth>();
    editor.SetEngine(engine.get());
    editor.ShowModule(CSchematicItemRef(engine->GetRootModule()), false);
    history = std::make_unique<CActionHistory>(engine.get());
    host = std::make_unique<PanelTestHost>(editor, *history);
    view = std::make_unique<CAuthoringView>(editor, *host);
    layer = std::make_unique<CGuiEditLayer>(&editor);
    panel = std::make_unique<CPanelEditing>(editor, *host, *view, *layer);
    z = editor.GetViewScale();
    target = Make<CInstCustom>(1, engine->GetRootModule(), 10, 10);
    targetGui = Make<CInstModuleGui>(CInstModuleGui::kFrontPanelId, target);
    targetGui->SetArea(false, {0, 0, 40, 30});
  }
  void TearDown() override {
    panel.reset();
    layer.reset();
    view.reset();
    host.reset();
    history.reset();
    editor.SetEngine(nullptr);
    engine.reset();
    ResetKeyStates();
    GetAppSettings() = CAppSettings();
    ModuleTest::TearDown();
  }

  CInstCustom* Root() { return engine->GetRootModule(); }
  // A nested module in `parent` whose front panel shows in the parent's panel at the
  // area (grid squares).
  CInstModuleGui* AddItem(CInstCustom* parent, CInstModuleGui* parentGui, const CRectF& area, const char* name) {
    auto* module = Make<CInstCustom>(1, parent, 2, 2);
    module->SetLabel(name);
    auto* gui = Make<CInstModuleGui>(CInstModuleGui::kFrontPanelId, module);
    gui->SetArea(false, area);
    Connect(parent, parentGui, 0, gui, 0);
    return gui;
  }
  // Opens the target's panel for editing and selects it.
  void Open() {
    CSchematicItemRef(target).FlipEditPanel();
    editor.SetSelected(CSchematicItemRef(target), true);
    layer->SetTarget(CSchematicItemRef(target));
  }
  // An undo shows the module the change happened in, which empties the schematic's
  // selection: the target is selected again before the next gesture.
  void Reselect() {
    if (editor.FindSelected(CSchematicItemRef(target)) < 0) editor.SetSelected(CSchematicItemRef(target), true);
  }
  // Window pixels of a point of the target's panel (grid squares).
  CPointF At(float x, float y) {
    const CRectF panelRect = layer->GetPanelRect(CSchematicItemRef(target), z, true);
    return editor.PointToView({panelRect.x + x * z, panelRect.y + y * z});
  }
  // Schematic pixels of the same.
  CPointF Canvas(float x, float y) { return editor.PointFromView(At(x, y)); }
  void Select(std::initializer_list<CInstModuleGui*> guis) {
    layer->ClearSelection();
    for (CInstModuleGui* gui : guis) layer->SetSelected(CGuiItemPath(gui), true);
  }
  std::vector<CInstModuleGui*> Selected() {
    std::vector<CInstModuleGui*> out;
    for (const CGuiItemPath& item : layer->GetSelection()) out.push_back(item.gui);
    return out;
  }
  // The keys are held from the press on; `held` are pressed after it (Shift at the
  // press would toggle the pressed item).
  void Drag(const CPointF& press, const CPointF& release, CAuthoringKeys keys = {}, CAuthoringKeys held = {}) {
    Reselect();
    ASSERT_TRUE(panel->MouseDown(CSchematicItemRef(target), press, keys));
    keys = {keys.shift || held.shift, keys.ctrl || held.ctrl};
    CPointF previous = press;
    for (int k = 1; k <= 4; ++k) {
      const CPointF at{press.x + (release.x - press.x) * k / 4, press.y + (release.y - press.y) * k / 4};
      panel->Drag(previous, at, keys);
      previous = at;
    }
    panel->MouseUp(release, keys);
  }

  std::unique_ptr<CSynth> engine;
  CountingEditorOwner owner;
  CSchematicEditor editor{&owner};
  std::unique_ptr<CActionHistory> history;
  std::unique_ptr<PanelTestHost> host;
  std::unique_ptr<CAuthoringView> view;
  std::unique_ptr<CGuiEditLayer> layer;
  std::unique_ptr<CPanelEditing> panel;
  float z = 8;
  CInstCustom* target = nullptr;
  CInstModuleGui* targetGui = nullptr;
};

}  // namespace qm::test
