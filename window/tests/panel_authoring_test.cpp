// Editing a module's front panel in a real window on a virtual X display of the test's
// own, driven through XTest as a user would: dragging a GUI item in whole, eighth
// (Ctrl) or grid (Shift) steps, resizing it from a corner, pressing an alignment
// button, each one undoable step; and the pointer's shape over a link following Ctrl.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "editor/items/CSchematicItemRef.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/modules/CModuleContents.h"
#include "window/authoring/PointerHints.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "window/tests/AuthoringWindowKit.h"

namespace {

using namespace qm::test;

enum : int { kPlain = 798 };

CInst* MakeProbe(int typeId, CInstCustom* parent, const float* at) { return new ProbeInst((uint16_t)typeId, parent, at); }

class PanelAuthoring : public AuthoringWindowTest {
 protected:
  void SetUp() override {
    AuthoringWindowTest::SetUp();
    if (!Ready()) return;
    MakeTypeDef(kPlain, {CT_FLOAT}, {PinSpec{CT_FLOAT, 6}});
    m_factories = GetComponentFactoryTable();
    m_saved = m_factories[kPlain];
    m_factories[kPlain] = &MakeProbe;
    // A module whose 30 x 20 panel holds one nested module's panel (the knob).
    m_target = AddModule(5, 5);
    auto* gui = Make<CInstModuleGui>(CInstModuleGui::kFrontPanelId, m_target);
    gui->SetArea(false, {0, 0, 30, 20});
    auto* knobModule = Make<CInstCustom>(1, m_target, 2, 2);
    m_knob = Make<CInstModuleGui>(CInstModuleGui::kFrontPanelId, knobModule);
    m_knob->SetArea(false, {4, 4, 6, 5});
    Connect(m_target, gui, 0, m_knob, 0);
    Open();
  }
  void TearDown() override {
    if (m_factories) m_factories[kPlain] = m_saved;
    AuthoringWindowTest::TearDown();
  }
  // The panel opened for editing, its module selected, the knob the layer's selection.
  void OpenPanel() {
    const CSchematicItemRef target(m_target);
    if (target.IsEditPanelOff()) target.FlipEditPanel();
    if (Editor().FindSelected(target) < 0) Editor().SetSelected(target, true);
    CGuiEditLayer& layer = m_window->GetPanelLayer();
    layer.SetTarget(target);
    layer.SetModule(layer.GetCurrent());
    layer.ClearSelection();
    layer.SetSelected(CGuiItemPath(m_knob), true);
  }
  // Client pixels of a point of the panel (grid squares); the host window sits at the
  // screen's corner and ours at the host's, so they are screen pixels too.
  CPointF At(float x, float y) {
    const CRectF panel = m_window->GetPanelLayer().GetPanelRect(CSchematicItemRef(m_target), kZoom, true);
    return Editor().PointToView({panel.x + x * kZoom, panel.y + y * kZoom});
  }
  void MoveTo(const CPointF& p) {
    XTestFakeMotionEvent(m_x, 0, (int)p.x, (int)p.y, CurrentTime);
    Pump();
  }
  void Button(bool down) {
    XTestFakeButtonEvent(m_x, 1, down, CurrentTime);
    Pump();
  }
  // A press at `from`, the pointer on to `to` in four steps with `held` pressed after
  // the press, and the release.
  void Drag(const CPointF& from, const CPointF& to, KeySym atPress = 0, KeySym held = 0) {
    MoveTo(from);
    if (atPress) Key(atPress, true);
    Button(true);
    if (held) Key(held, true);
    for (int k = 1; k <= 4; ++k) MoveTo({from.x + (to.x - from.x) * k / 4, from.y + (to.y - from.y) * k / 4});
    Button(false);
    if (held) Key(held, false);
    if (atPress) Key(atPress, false);
  }
  size_t Steps() const { return m_history.steps.size(); }
  std::string LastStep() const { return m_history.steps.empty() ? std::string() : m_history.steps.back(); }

  CInstCustom* m_target = nullptr;
  CInstModuleGui* m_knob = nullptr;
  ComponentFactory* m_factories = nullptr;
  ComponentFactory m_saved = nullptr;
};

TEST_F(PanelAuthoring, DraggingAGuiItemMovesInWholeEighthOrGridStepsAsOneStepEach) {
  if (!Ready()) return;
  struct Row {
    const char* name;
    CRectF start;
    CPointF by;  // pointer travel, squares
    KeySym atPress, held;
    CPointF end;
  };
  const Row rows[] = {
      {"plain: by whole squares", {4.5f, 4, 6, 5}, {2.3f, 1.2f}, 0, 0, {6.5f, 5}},
      {"Ctrl: by eighths", {4, 4, 6, 5}, {1.3f, 0.25f}, XK_Control_L, 0, {5.25f, 4.25f}},
      {"Shift: onto the grid", {4.5f, 4.25f, 6, 5}, {2.3f, 1.2f}, 0, XK_Shift_L, {7, 5}},
  };
  // Each press lands apart from the last release, so that no two make a double-click.
  float grab = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_knob->SetArea(false, row.start);
    OpenPanel();
    const size_t steps = Steps();
    const CPointF from = At(row.start.x + grab, row.start.y + 2);
    grab += 2;
    Drag(from, {from.x + row.by.x * kZoom, from.y + row.by.y * kZoom}, row.atPress, row.held);
    EXPECT_EQ(m_window->GetAuthoringView().GetState(), kStateIdle);
    EXPECT_EQ(m_knob->GetArea(), (CRectF{row.end.x, row.end.y, 6, 5}));
    ASSERT_EQ(Steps(), steps + 1);
    EXPECT_EQ(LastStep(), "Move GUI Items");
    m_history.UndoLast();
    EXPECT_EQ(m_knob->GetArea(), row.start);
  }
}

TEST_F(PanelAuthoring, ACornerResizeAndAnAlignmentButtonAreOneStepEach) {
  if (!Ready()) return;
  OpenPanel();
  // From the top-left corner far past the other one: one square is left.
  Drag(At(4.1f, 4.1f), At(16, 14));
  EXPECT_EQ(m_knob->GetArea(), (CRectF{9, 8, 1, 1}));
  ASSERT_EQ(Steps(), 1u);
  EXPECT_EQ(LastStep(), "Resize GUI-Item");
  m_history.UndoLast();
  EXPECT_EQ(m_knob->GetArea(), (CRectF{4, 4, 6, 5}));

  // The right button (the middle of the right side) switches the right edge on, then
  // off; the two presses land apart, so that they make no double-click.
  for (bool on : {true, false}) {
    OpenPanel();
    MoveTo(At(on ? 9.6f : 10.4f, 6.5f));
    EXPECT_EQ(m_window->GetCursor(), kCursorPanelControl);
    Button(true);
    EXPECT_EQ(m_window->GetAuthoringView().GetState(), kStateTogglingAlignment);
    Button(false);
    EXPECT_EQ(m_knob->HasEdgeFlag(CInstModuleGui::kRight), on);
  }
  EXPECT_EQ(Steps(), 2u) << "the undone resize left the history";
  EXPECT_EQ(LastStep(), "Change GUI-Item Alignment");
  m_history.UndoLast();
  EXPECT_TRUE(m_knob->HasEdgeFlag(CInstModuleGui::kRight));
}

TEST_F(PanelAuthoring, HoldingCtrlOverALinkShowsTheArrowAndReleasingItTheBendCursor) {
  if (!Ready()) return;
  CInstCustom* root = m_engine->GetRootModule();
  CInst* a = Make(kPlain, root, 40, 5);
  CInst* b = Make(kPlain, root, 40, 25);
  root->LinkPins(a, 0, b, 0);
  m_window->RedrawAll(0);
  const CSchematicItemRef from(a), to(b);
  const CPointF start = from.GetPinPosition(1, kZoom), end = to.GetPinPosition(0, kZoom);
  const CPointF middle{std::round((start.x + end.x) / 2), std::round((start.y + end.y) / 2)};
  ASSERT_FALSE(m_window->GetAuthoringView().HitTestLink(middle).IsNull());
  MoveTo(middle);
  EXPECT_EQ(m_window->GetCursor(), kCursorOverLink);
  Key(XK_Control_L, true);
  EXPECT_EQ(m_window->GetCursor(), kCursorArrow);
  Key(XK_Control_L, false);
  EXPECT_EQ(m_window->GetCursor(), kCursorOverLink);
}

}  // namespace
