// The selection's action bar, the connector editor's buttons, renaming in place and the
// hovered connector's readout, in the authoring window on a virtual X display of the
// test's own; timers run on a fake clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/EditorHooks.h"
#include "editor/actions/SchematicActions.h"
#include "editor/toolbox/CGOToolboxItem.h"
#include "editor/toolbox/CToolbox.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorBase.h"
#include "engine/root/CSynth.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/timers.h"
#include "platform/window_messages.h"
#include "window/CSchematicWnd.h"
#include "window/ThemeTables.h"

#include "window/tests/AuthoringWindowKit.h"

namespace {

using namespace qm::test;

// Checks what the authoring window does when the pointer, a bar button or a key reaches it,
// reading the result from the editor, the recorded steps and the model. A bar test first selects
// items, since ButtonOf searches the buttons the bar has at that moment, and then moves and clicks
// at the place found. Timed behaviour needs two moves: advance the fake clock, then pump.
// ActionBar tests record into the kit's NamedHistory, whose step names they compare, while
// OwnHistory lets the window make its history and drives it with key events.
enum : int { kPinsId = 791 };

// A component with a string input and a string output that answers "hello".
class Pins : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  // Both arguments are ignored, so whichever pin is asked gives the text the readout test searches
  // for.
  CString R2L_GetString(int, int) override { return "hello"; }
};

// Stands in for the application's export dialogs: notes which export was asked for which
// module.
class RecordingExporter : public IModuleExporter {
 public:
  bool ExportPlugin(CInstCustom& module) override {
    calls.push_back({"plug-in", &module});
    return true;
  }
  bool ExportExecutable(CInstCustom& module) override {
    calls.push_back({"program", &module});
    return true;
  }
  // In call order; the module pointers serve to identify what was exported.
  std::vector<std::pair<std::string, CInstCustom*>> calls;
};

// The toolbox's list as a recording double: counts its repaints.
class ToolboxList : public IToolboxItemsWnd {
 public:
  void SetItems(const std::vector<CGOToolboxItem*>&) override {}
  void ScrollToTop() override {}
  void SelectItem(CGOToolboxItem*, bool) override {}
  void ClampScroll() override {}
  // The one call that leaves a trace, so a test can tell that a change in the toolbox asked for a
  // repaint.
  void Refresh(bool) override { ++refreshes; }
  void ResetToolTip() override {}
  void SendSyntheticMouseMove() override {}
  int refreshes = 0;
};

class ActionBar : public AuthoringWindowTest {
 protected:
  void SetUp() override {
    AuthoringWindowTest::SetUp();
    if (!Ready()) return;
    // One string input and one string output. Pins are numbered with the inputs first, so pin 0 is
    // the input and pin 1 the output until a test adds more.
    MakeTypeDef(kPinsId, {CT_STRING}, {{CT_STRING, 5}});
  }
  // The module's contents hold the component from here on; a test that removes it has to delete it
  // itself, as the readout test does.
  Pins* AddPins(float x, float y) {
    const float at[2] = {x, y};
    auto* inst = new Pins(kPinsId, m_engine->GetRootModule(), at);
    m_engine->GetRootModule()->GetContents()->AddComponent(inst);
    return inst;
  }
  void Move(const CPointF& at) { SendMessage(m_window->GetSafeHwnd(), WM_MOUSEMOVE, 0, PointParam((int)at.x, (int)at.y)); }
  // Sends the press and release without a move before them; use ClickAction where the button
  // should be hovered first.
  void Click(const CPointF& at) {
    const LPARAM p = PointParam((int)at.x, (int)at.y);
    SendMessage(m_window->GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, p);
    SendMessage(m_window->GetSafeHwnd(), WM_LBUTTONUP, 0, p);
  }
  // The centre of the action bar's button of the action, in window pixels.
  CPointF ButtonOf(int action) {
    // A button's position depends on which actions the bar currently offers, so the action is
    // looked up by number. If it is absent the test is marked as failed but goes on, with a point
    // outside the window.
    const int n = Editor().GetActionCount();
    for (int position = 0; position < n; ++position)
      if (Editor().GetActionAt(position) == action) {
        const CRectF r = Editor().GetActionButtonRect(position, nullptr);
        return {r.x + r.w / 2, r.y + r.h / 2};
      }
    ADD_FAILURE() << "no button for action " << action;
    return {-1, -1};
  }
  // A module with one stream input, one MIDI output and a front panel: every export
  // takes it.
  CInstCustom* AddStreamModule(float x, float y) {
    auto* module = AddModule(x, y);
    // The module's pins come from the in and out components inside it, so both must exist and the
    // pin order be refreshed before pins 0 and 1 can be given types.
    Make<CInstAllIn>(138, module);
    Make<CInstAllOut>(139, module);
    module->UpdatePinOrder();
    CSchematicItemRef handle(module);
    EXPECT_TRUE(handle.SetPinType(0, CT_MONO));
    EXPECT_TRUE(handle.SetPinType(1, CT_MIDI));
    module->EnableFrontPanelWiring();
    // Checks the condition for the exports here, so that a missing export button is not the first
    // sign of a badly built module.
    EXPECT_TRUE(handle.ModulePinsAllStreamLike());
    return module;
  }
  void ClickAction(int action) {
    const CPointF button = ButtonOf(action);
    // The move makes the button the hovered one before the press arrives, as with a real pointer.
    Move(button);
    Click(button);
  }
  // Counts at the input ends of the root module's direct children. A link has one input end, so
  // adding the outputs would count it twice.
  int LinkCount() {
    int n = 0;
    for (CInst* child : m_engine->GetRootModule()->GetContents()->m_children)
      for (int i = 0; i < CSchematicItemRef(child).InputCount(); ++i) n += CSchematicItemRef(child).GetPin(i)->GetLinkCount();
    return n;
  }

};

TEST_F(ActionBar, HoveringLinkSelectedPreviewsAndMovingAwayEmptiesTheProposals) {
  if (!Ready()) return;
  Pins* a = AddPins(4, 4);
  Pins* b = AddPins(16, 4);
  Open();
  Editor().SetSelected(CSchematicItemRef(a), true);
  Editor().SetSelected(CSchematicItemRef(b), true);
  Move(ButtonOf(4));
  // The window reports a position on the bar, or -1 for none, and not an action number;
  // GetActionAt translates it.
  ASSERT_EQ(std::string(CSchematicEditor::GetEditorActionName(Editor().GetActionAt(m_window->GetHoveredActionButton()))),
            "Link Selected");
  const CSchematicAuthoringHost::CAutoLinkPlan& plan = m_window->GetAuthoringHost().GetAutoLinkPlan();
  EXPECT_TRUE(plan.active);
  EXPECT_EQ(plan.countdown, 4) << "the countdown-4 look";
  ASSERT_EQ(plan.links.size(), 1u);
  // Well beyond the 400 ms after which a click makes its links, so a hover that started the
  // countdown would show up here.
  m_clock.Advance(1000);
  Pump();
  EXPECT_EQ(LinkCount(), 0) << "a preview makes nothing";
  // Close to the bottom right corner of the 400 by 300 window, away from the bar.
  Move({390, 290});
  EXPECT_EQ(m_window->GetHoveredActionButton(), -1);
  EXPECT_TRUE(m_window->GetAuthoringHost().GetAutoLinkPlan().links.empty());
  EXPECT_TRUE(m_history.steps.empty());
}

TEST_F(ActionBar, ClickingLinkSelectedBlinksEvery100MsAndMakesTheLinks400MsLater) {
  if (!Ready()) return;
  Pins* a = AddPins(4, 4);
  Pins* b = AddPins(16, 4);
  Open();
  Editor().SetSelected(CSchematicItemRef(a), true);
  Editor().SetSelected(CSchematicItemRef(b), true);
  const CPointF button = ButtonOf(4);
  Move(button);
  Click(button);
  std::vector<int> countdowns;
  for (int tick = 0; tick < 4; ++tick) {
    // Read before the clock advances, so the four values belong to 0, 100, 200 and 300 ms. The
    // last advance reaches 400 ms and makes the link.
    countdowns.push_back(m_window->GetAuthoringHost().GetAutoLinkPlan().countdown);
    EXPECT_EQ(LinkCount(), 0) << "nothing made before 400 ms, tick " << tick;
    m_clock.Advance(100);
    Pump();
  }
  EXPECT_EQ(countdowns, (std::vector<int>{4, 3, 2, 1})) << "solid and dashed in turn";
  EXPECT_EQ(LinkCount(), 1);
  ASSERT_EQ(m_history.steps.size(), 1u);
  EXPECT_NE(m_history.steps[0].find("Add Link"), std::string::npos) << m_history.steps[0];
  // Runs the group backwards but leaves it in the history, unlike UndoLast, which also removes it.
  ApplyActionGroup(m_history.groups[0], 1);
  EXPECT_EQ(LinkCount(), 0) << "undoable";
}

TEST_F(ActionBar, TheExportButtonsHandTheSelectedModuleToTheInstalledExporter) {
  if (!Ready()) return;
  RecordingExporter exporter;
  SetModuleExporter(&exporter);
  SetExeRuntimeTest([] { return true; });
  // A failed ASSERT returns from the test early, so the hooks are reset by a destructor. Being
  // declared after the exporter, this object is destroyed first, and the global pointer never
  // outlives what it points to.
  struct Restore {
    ~Restore() {
      SetModuleExporter(nullptr);
      SetExeRuntimeTest(nullptr);
    }
  } restore;
  CInstCustom* module = AddStreamModule(6, 6);
  Open();
  const struct {
    int action;
    const char* name;
    const char* export_;
  } cases[] = {{11, "Create VST/VSTi", "plug-in"}, {12, "Create Standalone", "program"}};
  for (const auto& c : cases) {
    // Selects afresh so that the second export does not depend on what the first left selected.
    Editor().ClearSelection(true);
    Editor().SetSelected(CSchematicItemRef(module), true);
    ClickAction(c.action);
    EXPECT_STREQ(CSchematicEditor::GetEditorActionName(c.action), c.name);
    ASSERT_EQ(exporter.calls.size(), 1u) << c.name;
    EXPECT_EQ(exporter.calls[0].first, c.export_);
    EXPECT_EQ(exporter.calls[0].second, module);
    // Emptied so that the next round can again expect exactly one call.
    exporter.calls.clear();
  }
  EXPECT_TRUE(m_history.steps.empty()) << "an export is no step";
}

TEST_F(ActionBar, NewItemsAreOneStepAndTheSelectionAndTheToolboxNotesTheComponents) {
  if (!Ready()) return;
  CToolbox toolbox;
  ToolboxList list;
  toolbox.SetWindows(&list, nullptr, nullptr);
  const float origin[2] = {0, 0};
  // The entry's sample has the same type id as the component added below. The toolbox takes the
  // item over, and the plain pointer is kept to read its insertion count.
  CGOToolboxItem* entry = toolbox.AddItem(std::make_unique<CGOToolboxItem>(&toolbox, new Pins(kPinsId, nullptr, origin)));
  Open();
  toolbox.AttachSchematicWnd(&m_window->GetToolboxHost());
  ASSERT_EQ(m_window->GetToolboxHost().GetToolbox(), &toolbox);
  Pins* pins = AddPins(4, 4);
  CInstCustom* module = AddModule(20, 4);
  m_window->GetAuthoringView().AddItemsAndSelect({});
  EXPECT_TRUE(m_history.steps.empty()) << "nothing for no items";
  // Both items are already in the root module. The step records them as added, which is why
  // undoing it at the end leaves the module empty.
  m_window->GetAuthoringView().AddItemsAndSelect({CSchematicItemRef(pins), CSchematicItemRef(module)});
  EXPECT_EQ(m_history.steps, (std::vector<std::string>{"Add Items"}));
  ASSERT_EQ(Editor().GetSelection().size(), 2u);
  EXPECT_EQ(Editor().GetSelection()[0].GetItem(), pins);
  EXPECT_EQ(Editor().GetSelection()[1].GetItem(), module);
  EXPECT_EQ(entry->GetInsertionCount(), 1u) << "the component counts as used, the module not";
  EXPECT_GE(list.refreshes, 1);
  m_history.UndoLast();
  EXPECT_TRUE(m_engine->GetRootModule()->GetContents()->m_children.empty()) << "one step takes both";
}

TEST_F(ActionBar, MoveIntoModuleShowsTheSelectedModule) {
  if (!Ready()) return;
  CInstCustom* module = AddModule(6, 6);
  Open();
  Editor().SetSelected(CSchematicItemRef(module), true);
  ClickAction(2);
  EXPECT_EQ(Editor().GetCurrentModule().GetItem(), module);
}

TEST_F(ActionBar, EachConnectorEditorButtonRecordsOneStepAndDollarMakesItSilent) {
  if (!Ready()) return;
  Pins* pins = AddPins(10, 10);
  Open();
  const CSchematicItemRef item(pins);
  // The rows run in order on one component and each builds on the last: from one input the count
  // goes 2, 3, 2, 2, 2, 1. Moving a row changes the counts expected after it. A trailing $ shows
  // up as the "(silent)" mark in the step's name.
  const struct {
    const char* text;
    int pin;
    const char* step;
    int inputsAfter;
  } cases[] = {
      {"*Add", 0, "Add Connector", 2},
      {"*Add$", 0, "Add Connector (silent)", 3},
      {"*Delete$", 0, "Delete Connector (silent)", 2},
      {"*MoveDn", 0, "Move Connector", 2},
      {"*MoveUp", 1, "Move Connector", 2},
      {"*Delete", 1, "Delete Connector", 1},
  };
  for (const auto& c : cases) {
    const size_t before = m_history.steps.size();
    m_window->GetConnectorEditorHost().OnConnectorEditButton(item, c.pin, c.text);
    ASSERT_EQ(m_history.steps.size(), before + 1) << c.text;
    EXPECT_EQ(m_history.steps.back(), c.step);
    EXPECT_EQ(item.InputCount(), c.inputsAfter) << c.text;
  }
  const size_t before = m_history.steps.size();
  m_window->GetConnectorEditorHost().OnConnectorEditButton(item, 0, "*MoveUp");
  EXPECT_EQ(m_history.steps.size(), before) << "the first pin cannot move up";
  // Opens the rename box and highlights the pin; a step would come only when the renaming ends.
  m_window->GetConnectorEditorHost().OnConnectorEditButton(item, 0, "*Name");
  EXPECT_EQ(m_history.steps.size(), before) << "naming opens the box, records nothing yet";
  ASSERT_TRUE(m_window->GetRenameHost().GetBox());
  EXPECT_EQ(m_window->GetHighlight().pin, 0);
  // A command the host does not know must leave the history as it was.
  m_window->GetConnectorEditorHost().OnConnectorEditButton(item, 0, "*Other");
  EXPECT_EQ(m_history.steps.size(), before);
  m_window->GetConnectorEditorHost().ChangeConnectorType(item, 0, CT_FLOAT);
  ASSERT_EQ(m_history.steps.size(), before + 1);
  EXPECT_EQ(m_history.steps.back(), "Change Connector Type");
}

TEST_F(ActionBar, AnEmptyCaptionIsRenamableOnlyWhileCtrlIsHeld) {
  if (!Ready()) return;
  CInstCustom* named = Make<CInstCustom>(1, m_engine->GetRootModule(), 4, 4);
  CInstCustom* empty = Make<CInstCustom>(1, m_engine->GetRootModule(), 20, 4);
  named->SetLabel("Bass");
  Open();
  // The caption is measured at the zoom in the editor's coordinates, whereas mouse messages need
  // window pixels, hence the conversion.
  const auto captionCentre = [&](CInstCustom* module) {
    const CRectF r = CSchematicItemRef(module).MeasureCaption(m_window->GetMeasuringGraphics(), kZoom);
    return Editor().PointToView({r.x + r.w / 2, r.y + r.h / 2});
  };
  const CPointF a = captionCentre(named);
  Move(a);
  EXPECT_TRUE(m_window->GetHighlight().on);
  EXPECT_EQ(m_window->GetHighlight().item.GetItem(), named);
  const CPointF b = captionCentre(empty);
  Move(b);
  EXPECT_FALSE(m_window->GetHighlight().on) << "an empty caption without Ctrl";
  SetKeyDown(VK_CONTROL, true);
  // Setting the key state sends the window no message, so another move is needed to make it look
  // at the caption again, one pixel on to be a new position.
  Move({b.x + 1, b.y});
  EXPECT_TRUE(m_window->GetHighlight().on);
  EXPECT_EQ(m_window->GetHighlight().item.GetItem(), empty);
  // Pin -1 stands for the item's own caption, as opposed to one of its connectors.
  EXPECT_EQ(m_window->GetHighlight().pin, -1);
  SetKeyDown(VK_CONTROL, false);
}

TEST_F(ActionBar, AHoveredPinsReadoutFadesInAndReadsNothingOnceItsComponentIsGone) {
  if (!Ready()) return;
  Pins* source = AddPins(10, 10);
  Open();
  const CSchematicItemRef item(source);
  const CRectF pin = Editor().RectToView(item.GetPinRect(1, kZoom));
  const CRectF box = Editor().RectToView(item.GetRect(kZoom));
  // Makes sure that the point hovered next, the pin's centre, is left of the box's right edge and
  // not beyond the component.
  ASSERT_GT(box.x + box.w, pin.x + pin.w / 2) << "the pin lies on the box";
  Move({pin.x + pin.w / 2, pin.y + pin.h / 2});
  ASSERT_EQ(m_window->GetHoveredConnector(), item.GetPin(1));
  EXPECT_TRUE(m_window->IsConnectorPulsing()) << "an output pulses";
  EXPECT_EQ(m_window->GetReadoutFade(), 0.0f);
  std::vector<float> fades;
  // Entry i is read after (i + 1) * 20 ms: entry 13 at 280 ms, 16 at 340 ms and 21 at 440 ms. They
  // fall before, within and after the fade from 300 to 400 ms.
  for (int tick = 0; tick < 22; ++tick) {
    m_clock.Advance(20);
    m_loop.Pump();
    fades.push_back(m_window->GetReadoutFade());
  }
  EXPECT_EQ(fades[13], 0.0f) << "nothing before 0.3 s";
  EXPECT_GT(fades[16], 0.0f);
  EXPECT_LT(fades[16], 1.0f) << "fading in";
  EXPECT_EQ(fades[21], 1.0f) << "opaque from 0.4 s";

  // Drawing to a bitmap and collecting the texts lets the test compare words instead of pixels.
  Gdiplus::Bitmap canvas(400, 300, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics g(&canvas);
  std::vector<CReadoutText> texts;
  EXPECT_GT(m_window->DrawHoveredReadout(&g, &texts).w, 0.0f);
  bool saysHello = false;
  for (const CReadoutText& t : texts) saysHello |= t.text == "hello";
  EXPECT_TRUE(saysHello);

  // The component goes while the pointer rests on its pin.
  m_engine->GetRootModule()->GetContents()->RemoveComponent(source);
  // Removing the component does not free it. After the delete the window must report no hovered
  // connector, since a kept pointer would lead to freed memory.
  delete source;
  EXPECT_EQ(m_window->GetHoveredConnector(), nullptr);
  // Emptied so that "hello" from the first drawing cannot be taken for output of the second.
  texts.clear();
  EXPECT_EQ(m_window->DrawHoveredReadout(&g, &texts).w, 0.0f);
  EXPECT_TRUE(texts.empty());
}

// The authoring window as the frame makes it: a history of its own and the built-in
// theme.
class OwnHistory : public AuthoringWindowTest {
 protected:
  void SetUp() override {
    AuthoringWindowTest::SetUp();
    if (!Ready()) return;
    // Follows the base's SetUp, which installs the window's hooks and sets the authoring mode, so
    // the tables are loaded with those in place.
    ReloadThemeTables();
  }
  void TearDown() override {
    AuthoringWindowTest::TearDown();
    // Loaded once more after the base has put the run mode and the lookup back, so the next test
    // does not start with this fixture's tables.
    ReloadThemeTables();
  }
};

// The canvas between the grid lines shows the theme's grid background; Ctrl+Z undoes a
// move made by an arrow key, Ctrl+Y makes it again.
TEST_F(OwnHistory, TheCanvasShowsTheGridColourAndCtrlZUndoesAMove) {
  if (!Ready()) return;
  CInstCustom* module = AddModule(20, 10);
  Open(true);
  ASSERT_NE(m_window->GetOwnHistory(), nullptr);
  const uint32_t grid = GetSchematicStyleEntry(1).m_colour;
  EXPECT_EQ(grid >> 24, 0xFFu) << "the built-in theme sets an opaque grid background";
  // Opaque black is ruled out so that an unpainted black window could not pass the pixel check
  // below.
  EXPECT_NE(grid, 0xFF000000u);
  // Pixel (44, 244) is the middle of an 8-pixel grid cell, 4 pixels from the lines on each side
  // and far from the module, which starts near (160, 80).
  EXPECT_EQ(PixelOf(m_window->GetWindowId(), 4 + 8 * 5, 4 + 8 * 30), grid);
  Editor().SetSelected(CSchematicItemRef(module), true);
  const float start = module->m_x;
  Press(XK_Right);
  const float moved = module->m_x;
  ASSERT_NE(moved, start) << "the arrow key moved the module";
  Chord({XK_Control_L}, XK_z);
  EXPECT_EQ(module->m_x, start);
  Chord({XK_Control_L}, XK_y);
  EXPECT_EQ(module->m_x, moved);
  // Ctrl+Shift+Z is a second redo shortcut. Were the Shift ignored, this would undo the move and
  // bring back the start position.
  Chord({XK_Control_L, XK_Shift_L}, XK_z);
  EXPECT_EQ(module->m_x, moved) << "nothing left to redo";
  Chord({XK_Control_L}, XK_z);
  EXPECT_EQ(module->m_x, start);
  // The same chord now has an undone step to work on, which shows that it did nothing before for
  // want of one.
  Chord({XK_Control_L, XK_Shift_L}, XK_z);
  EXPECT_EQ(module->m_x, moved);
}

}  // namespace
