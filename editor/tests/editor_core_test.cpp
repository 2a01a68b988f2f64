// The schematic editor's core on small fixture schematics: the selection and its
// batch toggles, coordinates, hit tests of items, captions, labels and connectors,
// bounds and rubber bands, the link rule, zoom and scrolling, and every query with no
// engine bound. The owner, the panels and the zoom bar are recording doubles.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/AppSettings.h"
#include "base/ConnectorCodes.h"
#include "drawing/DrawText.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/CSchematicEditor.h"
#include "editor/core/CMeasuringGraphics.h"
#include "editor/tests/EditorTestKit.h"
#include "engine/gui/SchematicStyle.h"
#include "engine/modules/CInstModuleGui.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/clock.h"
#include "platform/keyboard.h"

namespace {

using namespace qm::test;

// Type ids without a component type of their own.
enum : int { kTwoInOneOut = 780, kTyped = 781 };

// A component whose body (grid units, at zoom 1) the test sets, whose pins the editor
// may edit, and whose template pins list the candidate types the test gives.
class Item : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  // A body width of 0 means that the test has set no body, and the rectangle of ProbeInst applies.
  // Otherwise the four numbers are multiplied by the zoom without rounding, which lets a test feed
  // fractional grid units to the editor.
  CRectF GetRect(float zoom) override {
    if (body.w == 0) return ProbeInst::GetRect(zoom);
    return {body.x * zoom, body.y * zoom, body.w * zoom, body.h * zoom};
  }
  bool CanEditInputs(int) override { return editable; }
  bool CanEditOutputs(int) override { return editable; }
  // One list serves every pin, inputs and outputs alike. The link rule tests leave it empty to
  // stand for a template without candidates.
  std::vector<int> GetInputTypeChoices(int) override { return choices; }
  std::vector<int> GetOutputTypeChoices(int) override { return choices; }
  CRectF body;
  bool editable = false;
  std::vector<int> choices;
};

// Writes down the name of each redraw request in the order it arrives, so a test can compare the
// whole sequence. Asking for the client rectangle or the measuring graphics leaves no entry.
class RecordingOwner : public ISchematicEditorOwner {
 public:
  CRectF GetEditorClientRect() override { return client; }
  Gdiplus::Graphics* GetMeasuringGraphics() override {
    // Made at the first request and kept by the owner, so the pointer handed out stays valid as
    // long as the owner lives and repeated measurements use the same graphics.
    if (!measuring) measuring = std::make_unique<CMeasuringGraphics>();  // once drawing is started
    return measuring->Get();
  }
  void RedrawAll() override { calls.push_back("redrawAll"); }
  void RedrawViewRect(const CRectF&) override {
    calls.push_back("redrawRect");
    // Runs inside the editor's own call, after the entry is recorded, so a test can look at state
    // that exists only while the redraw is under way.
    if (onRedrawRect) onRedrawRect();
  }
  void RebuildBackBuffer() override { calls.push_back("rebuild"); }
  void ResetGuiEditLayer() override { calls.push_back("resetEditLayer"); }
  CRectF client{0, 0, 800, 600};
  std::unique_ptr<CMeasuringGraphics> measuring;
  std::vector<std::string> calls;
  std::function<void()> onRedrawRect;
};

// Repaint records its call even while redrawing is disabled. A repaint missing from the list
// therefore shows that the editor held it back, not that the panel dropped it.
class RecordingPanel : public IItemListPanel {
 public:
  void RebuildList() override { calls.push_back("rebuild"); }
  void Repaint(bool onlyCurrent, bool drop) override {
    calls.push_back(std::string("repaint ") + (onlyCurrent ? "current" : "all") + (drop ? " drop" : ""));
  }
  void ScrollToCurrent(bool) override {}
  void AttachList(CGOViewportItemList* list) override { calls.push_back(list ? "attach" : "detach"); }
  void SetRedrawEnabled(bool on) override { enabled = on; }
  bool IsRedrawEnabled() const override { return enabled; }
  bool enabled = true;
  std::vector<std::string> calls;
};

// Keeps the editor last attached, null once it has been detached, and every zoom value pushed to
// the bar, the one sent on attaching included.
class RecordingZoomBar : public IZoomBar {
 public:
  void AttachEditor(CSchematicEditor* e) override { editor = e; }
  void SetZoom(float z) override { zooms.push_back(z); }
  CSchematicEditor* editor = nullptr;
  std::vector<float> zooms;
};

class EditorCore : public ModuleTest {
 protected:
  static void SetUpTestSuite() { StartupGdiplus(); }
  // The settings are replaced before the run mode becomes authoring, because their defaults have
  // to be built outside that mode. The type definitions must exist before Add creates an item of
  // either type, and the editor gets its engine last.
  void SetUp() override {
    ModuleTest::SetUp();
    GetAppSettings() = CAppSettings();  // the defaults: made outside the authoring mode
    SetRunMode(RUNMODE_AUTHORING);
    ResetKeyStates();
    SetItemCaptionFont(&ArialTestFont);
    MakeTypeDef(kTwoInOneOut, {CT_FLOAT, CT_FLOAT}, {PinSpec{CT_FLOAT, 6}});
    MakeTypeDef(kTyped, {CT_FLOAT}, {PinSpec{CT_FLOAT, 6}});
    m_engine = std::make_unique<CSynth>();
    m_editor.SetEngine(m_engine.get());
  }
  // Goes backwards through SetUp: the editor lets go of the engine before the engine is destroyed,
  // and the run mode leaves authoring before the settings are built anew. The key states are reset
  // because some tests press Ctrl or Shift.
  void TearDown() override {
    m_editor.SetEngine(nullptr);
    m_engine.reset();
    SetItemCaptionFont(nullptr);
    ResetKeyStates();
    SetRunMode(RUNMODE_VST3);
    GetAppSettings() = CAppSettings();
    ModuleTest::TearDown();
  }
  CInstCustom* Root() { return m_engine->GetRootModule(); }
  // Without a module the item goes into the root. The module's contents receive the new item and
  // no test deletes it; the pointer returned is only for looking at it and changing it.
  Item* Add(int x, int y, CInstCustom* module = nullptr, int type = kTwoInOneOut) {
    module = module ? module : Root();
    const float at[2] = {(float)x, (float)y};
    auto* item = new Item((uint16_t)type, module, at);
    module->GetContents()->AddComponent(item);
    return item;
  }
  // A module with a front panel and a property panel in the root module.
  CInstCustom* PanelModule(int x, int y) {
    auto* module = Make<CInstCustom>(1, Root(), (float)x, (float)y);
    Make<CInstModuleGui>(CInstModuleGui::kFrontPanelId, module);
    Make<CInstModuleGui>(CInstModuleGui::kPropertiesId, module);
    return module;
  }
  static CSchematicItemRef H(CInst* item) { return CSchematicItemRef(item); }
  std::vector<CInst*> Selected() const { return m_editor.GetSelectedPointers(); }
  // The measured size of a connector label's text as the editor measures it.
  CSizeF Measured(const char* text) {
    // Uses the owner's measuring graphics, which the editor also gets, and a font size of 1.1 grid
    // units at the current zoom: 8.8 at zoom 8. The result changes with the zoom, so it has to be
    // taken at the zoom under test.
    const Gdiplus::RectF r =
        MeasureTextWithFace(m_owner.GetMeasuringGraphics(), text, "Arial", 1.1f * m_editor.GetViewScale(), 0, 1000);
    return {r.Width, r.Height};
  }

  std::unique_ptr<CSynth> m_engine;
  RecordingOwner m_owner;
  // Declared after the owner, so it is built when the owner already exists and destroyed while the
  // owner is still there. The engine is attached and detached separately, in SetUp and TearDown.
  CSchematicEditor m_editor{&m_owner};
};

// ---- no engine ----

TEST_F(EditorCore, WithoutAnEngineEveryQueryAnswersEmptyOrRefused) {
  // The item lives in the fixture's engine, so the references passed below are valid; it is the
  // second editor that has no engine and must answer empty for them.
  Item* item = Add(1, 1);
  CSchematicEditor editor(&m_owner);
  EXPECT_EQ(editor.GetViewScale(), 8);
  EXPECT_EQ(editor.GetViewOrigin(), (CPointF{0, 0}));
  EXPECT_TRUE(editor.GetCurrentModule().IsNull());
  EXPECT_EQ(editor.GetExtentPixels(), 8192);
  EXPECT_TRUE(editor.HitTestItem({10, 10}).IsNull());
  // Starts at a value that is no answer, so reading -1 afterwards shows that the call wrote to it
  // even though nothing was hit.
  int pin = 5;
  EXPECT_TRUE(editor.HitTestConnector({8, 24}, &pin).IsNull());
  EXPECT_EQ(pin, -1);
  EXPECT_EQ(editor.GetConnectorLabelRect(H(item), 0), (CRectF{}));
  EXPECT_EQ(editor.GetInputLabelsRect(H(item)), (CRectF{}));
  EXPECT_EQ(editor.GetItemsBounds({H(item)}, true, true, true), (CRectF{}));
  EXPECT_TRUE(editor.GetItemsInRect({0, 0, 1000, 1000}, false).empty());
  EXPECT_TRUE(editor.GetLinksInRect({0, 0, 1000, 1000}, -1).empty());
  EXPECT_TRUE(editor.GetModuleLinks().empty());
  // Pins are counted through, inputs first: with two inputs, index 2 is the item's first output
  // and index 0 its first input.
  EXPECT_FALSE(editor.CanLinkTypes(CLinkSpec(H(item), 2, H(item), 0)));
  EXPECT_FALSE(editor.CanLinkAtPoints({0, 0}, {8, 8}, true));
  EXPECT_FALSE(editor.ScrollTo(10, 10, true));
  // These calls return nothing; the test asks that they come back without an engine and that a
  // click leaves the selection empty.
  editor.ResetZoom();
  editor.ZoomAt({4, 4}, 12);
  editor.SelectAt({10, 10}, false);
  EXPECT_TRUE(editor.GetSelection().empty());
  editor.SetSelected(H(item), true);
  EXPECT_EQ(editor.GetSelectionBounds(true), (CRectF{}));
  // An editor without even an owner has no client area to ask for and nobody to redraw, so both
  // calls below must manage without one.
  CSchematicEditor ownerless;
  EXPECT_EQ(ownerless.GetVisibleRect(), (CRectF{}));
  ownerless.FlashSelection();
}

// ---- selection ----

TEST_F(EditorCore, SelectionKeepsOneEntryPerItemAndRubberBandsSwapStates) {
  Item *a = Add(1, 1), *b = Add(20, 1), *c = Add(40, 1);
  m_editor.SetSelected(H(a), true);
  CSchematicItemRef* again = m_editor.SetSelected(H(a), true);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetItem(), a);
  EXPECT_EQ(Selected(), (std::vector<CInst*>{a}));
  m_editor.SetSelected(H(b), true);
  // With toggling on, each item in the list flips: a and b were selected and drop out, c was not
  // and comes in, which leaves c alone at index 0.
  m_editor.SelectItems({H(a), H(b), H(c)}, true);
  EXPECT_EQ(Selected(), (std::vector<CInst*>{c}));
  EXPECT_EQ(m_editor.FindSelected(H(c)), 0);
  EXPECT_EQ(m_editor.FindSelected(H(a)), -1);

  // A click with toggle flips the item under it; without, it becomes the only one.
  const float z = m_editor.GetViewScale();
  // Grid point (21, 2) lies in b, whose corner is (20, 1). An item switched on by a click goes to
  // the end of the selection, hence c before b.
  m_editor.SelectAt({21 * z, 2 * z}, true);
  EXPECT_EQ(Selected(), (std::vector<CInst*>{c, b}));
  m_editor.SelectAt({21 * z, 2 * z}, true);
  EXPECT_EQ(Selected(), (std::vector<CInst*>{c}));
  m_editor.SelectAt({2 * z, 2 * z}, false);
  EXPECT_EQ(Selected(), (std::vector<CInst*>{a}));
  m_editor.SelectAt({500 * z, 500 * z}, false);  // nothing there: the selection stays
  EXPECT_EQ(Selected(), (std::vector<CInst*>{a}));
  // Bands over two items: wholly inside, and merely touching.
  m_editor.SelectItemsInRect({0, 0, 27 * z, 9.5f * z}, false);
  EXPECT_EQ(Selected(), (std::vector<CInst*>{a, b}));
  // The band runs from x 23 to 41 in grid units, so it cuts into b on its right side and into c at
  // its left edge, while a ends before it. The earlier selection is replaced.
  m_editor.SelectItemsTouchingRect({23 * z, 0, 18 * z, 2 * z}, false);
  EXPECT_EQ(Selected(), (std::vector<CInst*>{b, c}));
}

TEST_F(EditorCore, ClearSelectionClosesOpenPropertyPanelsOnlyWhenCommitting) {
  GetAppSettings().m_animateModules = false;
  CInstCustom* open = PanelModule(1, 1);
  CInstCustom* minimised = PanelModule(40, 1);
  open->ShowProperties();
  minimised->ShowProperties();
  // Set directly, after the panel was opened, to get a module that is minimised and has its
  // property panel on at the same time.
  minimised->m_minimised = true;
  ASSERT_TRUE(H(open).IsPropertyPanelOn());
  struct Row {
    const char* name;
    bool autoClose, commit, closed;
  };
  const Row rows[] = {
      {"commit with auto close", true, true, true},
      {"no commit", true, false, false},
      {"auto close off", false, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The first row closes the panel, so it is opened again for the next one; otherwise the rows
    // that expect an open panel would start with a closed one.
    if (!H(open).IsPropertyPanelOn()) open->ShowProperties();
    GetAppSettings().m_autoCloseProperties = row.autoClose;
    // Emptied after the panel is opened and before the two items are selected. The single expected
    // entry thus also says that selecting asks the owner for nothing.
    m_owner.calls.clear();
    m_editor.SetSelected(H(open), true);
    m_editor.SetSelected(H(minimised), true);
    m_editor.ClearSelection(row.commit);
    EXPECT_TRUE(m_editor.GetSelection().empty());
    EXPECT_EQ(H(open).IsPropertyPanelOn(), !row.closed);
    EXPECT_TRUE(H(minimised).IsPropertyPanelOn()) << "a minimised panel stays";
    EXPECT_EQ(m_owner.calls, (std::vector<std::string>{"resetEditLayer"}));
    EXPECT_TRUE(m_editor.IsClearing());
  }
}

TEST_F(EditorCore, BatchTogglesMakeTheSelectedModulesAgree) {
  CInstCustom* a = PanelModule(1, 1);
  CInstCustom* b = PanelModule(40, 1);
  Item* plain = Add(80, 1);
  // The plain item is selected along with the modules, so every toggle below has to pass over an
  // entry that has no panels.
  for (CInst* item : std::vector<CInst*>{a, b, plain}) m_editor.SetSelected(H(item), true);
  EXPECT_TRUE(m_editor.HasModuleSelected());
  EXPECT_FALSE(m_editor.AllSelectedAreModules());

  // One edit panel on: the toggle switches on the one that is off.
  H(a).FlipEditPanel();
  EXPECT_TRUE(m_editor.AnyEditPanelOff());
  // A mixed selection is switched on: a is on and b is off, so both end up on. Only when none is
  // off does the next toggle switch them all off.
  m_editor.ToggleEditPanel();
  EXPECT_FALSE(H(a).IsEditPanelOff());
  EXPECT_FALSE(H(b).IsEditPanelOff());
  EXPECT_FALSE(m_editor.AnyEditPanelOff());
  m_editor.ToggleEditPanel();
  EXPECT_TRUE(H(a).IsEditPanelOff());
  EXPECT_TRUE(H(b).IsEditPanelOff());

  H(b).SetShowInParent(true);
  // Here a mixed selection goes the other way: b is shown and a is not, and both end up hidden.
  // With none shown, the next toggle shows both.
  m_editor.ToggleShowInParent();
  EXPECT_FALSE(H(a).IsShownInParent());
  EXPECT_FALSE(H(b).IsShownInParent());
  m_editor.ToggleShowInParent();
  EXPECT_TRUE(H(a).IsShownInParent());
  EXPECT_TRUE(H(b).IsShownInParent());

  GetAppSettings().m_animateModules = false;
  m_editor.SwitchPropertyViews();
  EXPECT_TRUE(H(a).IsPropertyPanelOn());
  EXPECT_TRUE(H(b).IsPropertyPanelOn());
  m_editor.SetMinimisedAll(true);
  EXPECT_TRUE(H(a).IsMinimised());
  EXPECT_TRUE(H(b).IsMinimised());
}

TEST_F(EditorCore, FlashSelectionMarksTheFirstEntryForItsWaitOnTheClock) {
  Item* item = Add(1, 1);
  m_editor.SetSelected(H(item), true);
  // This clock moves only when Advance is called, so the wait inside FlashSelection would not end
  // by itself; a second thread has to push the time on.
  qm::CFakeClock clock(1000);
  bool markedDuringRedraw = false;
  std::thread advancer;
  std::atomic<bool> done{false};
  // The hook starts the thread during the redraw, when the mark is already set and the wait is
  // still to come. It must run exactly once: assigning to a thread that is still joinable ends the
  // program, and joining one that was never started throws.
  m_owner.onRedrawRect = [&] {
    markedDuringRedraw = m_editor.GetSelection().front().GetFlag();
    advancer = std::thread([&] {
      while (!done.load()) {
        clock.Advance(1);
        std::this_thread::yield();
      }
    });
  };
  const DWORD start = timeGetTime();
  m_editor.FlashSelection();
  // Taken before the thread is told to stop. The clock may run on past the end of the wait, so
  // only the lower limit of 150 is checked.
  const DWORD waited = timeGetTime() - start;
  // Ends the thread's loop, so that join returns. The join must come before clock and done go out
  // of scope, because the thread uses both by reference.
  done = true;
  advancer.join();
  EXPECT_TRUE(markedDuringRedraw);
  EXPECT_GE(waited, 150u);
  EXPECT_FALSE(m_editor.GetSelection().front().GetFlag());
  EXPECT_EQ(m_owner.calls, (std::vector<std::string>{"rebuild", "redrawRect", "redrawAll"}));
}

// ---- coordinates ----

TEST_F(EditorCore, CoordinatesFollowTheZoomAndOriginOfTheModuleShown) {
  Item* item = Add(0, 0);
  item->body = {1.4f, 2.6f, 3.4f, 2};
  Root()->m_zoom = 10;
  // The rectangle is rounded to whole grid units before it is scaled: 1.4 becomes 1, 2.6 becomes 3
  // and 3.4 becomes 3, so zoom 10 gives 10, 30, 30 and 20 rather than 14, 26, 34 and 20.
  EXPECT_EQ(H(item).GetRect(m_editor.GetViewScale()), (CRectF{10, 30, 30, 20}));

  Root()->m_zoom = 8;
  Root()->m_scrollX = 80;
  Root()->m_scrollY = 40;
  // In grid units: the origin 80 / 8 = 10 and 40 / 8 = 5, the size 800 / 8 = 100 and 600 / 8 = 75.
  EXPECT_EQ(m_editor.GetVisibleRect(), (CRectF{10, 5, 100, 75}));
  EXPECT_EQ(m_editor.GetExtentPixels(), 8192);
  EXPECT_EQ(m_editor.PointFromViewInt(5, 6), (CPointF{85, 46}));
  EXPECT_EQ(m_editor.PointToView({85, 46}), (CPointF{5, 6}));
  // The four arguments are left, top, right and bottom in the view, not a width and a height: 30 -
  // 10 = 20 wide, 60 - 20 = 40 high, moved by the origin (80, 40).
  EXPECT_EQ(m_editor.RectFromViewRect(10, 20, 30, 60), (CRectF{90, 60, 20, 40}));
  EXPECT_EQ(m_editor.RectToView({90, 60, 20, 40}), (CRectF{10, 20, 20, 40}));
  // Given in view pixels and kept in grid units: (0 + 80) / 8 = 10 and (8 + 40) / 8 = 6.
  m_editor.SetPlacementPoint({0, 8});
  EXPECT_EQ(m_editor.GetPlacementPoint(), (CPointF{10, 6}));

  // A module scrolled and left keeps its view; the root's stays as it was.
  auto* inner = Make<CInstCustom>(1, Root(), 30, 30);
  // Zoom and origin belong to the module shown, so ZoomAt changes only the inner one; going back
  // to the root finds 8 and (80, 40) again.
  m_engine->SetCurrentModule(inner);
  m_editor.ZoomAt({16, 24}, 4);
  m_engine->SetCurrentModule(Root());
  EXPECT_EQ(m_editor.GetViewScale(), 8);
  EXPECT_EQ(m_editor.GetViewOrigin(), (CPointF{80, 40}));
  m_engine->SetCurrentModule(inner);
  EXPECT_EQ(m_editor.GetViewScale(), 4);
  EXPECT_EQ(m_editor.GetViewOrigin(), (CPointF{16, 24}));
}

// ---- hit tests ----

TEST_F(EditorCore, TheSelectedItemWinsAndPluginModesHitOnlyModules) {
  Item* lower = Add(1, 1);
  Item* upper = Add(3, 3);  // drawn above the lower one
  // Grid point (4, 4) at zoom 8, which lies in both items.
  const CPointF both{4 * 8, 4 * 8};
  EXPECT_EQ(m_editor.HitTestItem(both).GetItem(), upper);
  m_editor.SetSelected(H(lower), true);
  EXPECT_EQ(m_editor.HitTestItem(both).GetItem(), lower);

  // The selection is emptied first, so that the checks below depend on the run mode and not on the
  // preference for selected items.
  m_editor.ClearSelection(false);
  auto* module = Make<CInstCustom>(1, Root(), 50, 50);
  const CRectF box = H(module).GetRect(8);
  SetRunMode(RUNMODE_VST3);
  EXPECT_TRUE(m_editor.HitTestItem(both).IsNull()) << "a primitive is not hit";
  EXPECT_EQ(m_editor.HitTestItem({box.x + 1, box.y + 1}).GetItem(), module);
}

TEST_F(EditorCore, ConnectorLabelsAreMeasuredOnTheLongNameAndHitWhenNamedOrWithCtrl) {
  Item* item = Add(20, 20);
  item->editable = true;
  // The label holds a backslash and the letter n as two characters, not a line break. They divide
  // the short name from the long one, and the box is measured on "long".
  item->GetInput(0)->SetLabel("a\\nlong");
  const float z = m_editor.GetViewScale();
  const CPointF pin = H(item).GetPinPosition(0, z);
  const CSizeF longName = Measured("long");
  const CRectF label = m_editor.GetConnectorLabelRect(H(item), 0);
  // At zoom 8 the box is the text plus 8 pixels in width and plus 4 in height.
  EXPECT_FLOAT_EQ(label.w, longName.w + z);
  EXPECT_FLOAT_EQ(label.h, longName.h + z / 2);
  EXPECT_FLOAT_EQ(label.x + label.w, pin.x - z) << "an input's box ends z left of its pin";
  EXPECT_FLOAT_EQ(label.y, pin.y - z);
  const CPointF onLabel{label.x + 1, label.y + 1};
  EXPECT_EQ(m_editor.HitTestItem(onLabel).GetItem(), nullptr) << "labels answer for selected items only";
  m_editor.SetSelected(H(item), true);
  EXPECT_EQ(m_editor.HitTestItem(onLabel).GetItem(), item);

  // The output's box starts z right of its pin; unnamed it measures "New Name".
  const int out = 2;
  const CRectF unnamed = m_editor.GetConnectorLabelRect(H(item), out);
  EXPECT_FLOAT_EQ(unnamed.x, H(item).GetPinPosition(out, z).x + z);
  EXPECT_FLOAT_EQ(unnamed.w, Measured("New Name").w + z);
  // Taken one pixel inside the right end of the box, away from the item's body, so that only the
  // label can account for a hit.
  const CPointF onUnnamed{unnamed.x + unnamed.w - 1, unnamed.y + 1};
  EXPECT_TRUE(m_editor.HitTestItem(onUnnamed).IsNull());
  SetKeyDown(VK_CONTROL, true);
  EXPECT_EQ(m_editor.HitTestItem(onUnnamed).GetItem(), item);
  SetKeyDown(VK_CONTROL, false);

  // Only the named input joins the input labels' union; no output is named.
  EXPECT_EQ(m_editor.GetInputLabelsRect(H(item)), label);
  EXPECT_EQ(m_editor.GetOutputLabelsRect(H(item)), (CRectF{}));
}

TEST_F(EditorCore, HitTestConnectorAnswersFlatIndices) {
  // A pin is caught only from within the body, which starts at x 10: half a unit to the right of
  // the input's pin hits it, half a unit to the left misses although it is just as near.
  Item* item = Add(10, 10);  // inputs at (10, 13) and (10, 15), the output at (16, 13)
  const float z = m_editor.GetViewScale();
  struct Row {
    const char* name;
    CPointF point;
    int pin;
  };
  const Row rows[] = {
      {"input 0", {10.5f * z, 13 * z}, 0},
      {"input 1", {10.5f * z, 15 * z}, 1},
      {"output 0", {15.5f * z, 13 * z}, 2},
      {"body between pins", {13 * z, 14 * z}, -1},
      {"pin outside the body", {9.5f * z, 13 * z}, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int pin = 99;
    const CSchematicItemRef hit = m_editor.HitTestConnector(row.point, &pin);
    EXPECT_EQ(pin, row.pin);
    EXPECT_EQ(hit.GetItem(), row.pin >= 0 ? item : nullptr);
  }
}

// ---- bounds and rubber bands ----

TEST_F(EditorCore, ItemsInARectangleNormaliseItAndTellWholeFromTouching) {
  Item* item = Add(0, 0);
  item->body = {2, 2, 2, 2};  // pixels 16 ... 32 at zoom 8
  struct Row {
    const char* name;
    CRectF band;
    bool whole, caught;
  };
  // At zoom 8 the body covers 16 to 32 both ways. {32, 32, -16, -16} normalises to the same
  // square, and {40, 40, -9, -9} to 31 up to 40, which overlaps by one pixel. A band that starts
  // at 32 shares just the edge and catches nothing.
  const Row rows[] = {
      {"around it", {16, 16, 16, 16}, true, true},
      {"around it, drawn backwards", {32, 32, -16, -16}, true, true},
      {"one pixel short", {16, 16, 15, 16}, true, false},
      {"touching its edge", {32, 16, 8, 8}, false, false},
      {"overlapping a pixel", {31, 16, 8, 8}, false, true},
      {"backwards, overlapping", {40, 40, -9, -9}, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(m_editor.GetItemsInRect(row.band, row.whole).size(), row.caught ? 1u : 0u);
  }
}

TEST_F(EditorCore, SelectionBoundsHoldTheActionStripTheLabelsAndTheMargin) {
  Item* item = Add(10, 10);
  item->GetInput(0)->SetLabel("in");
  EXPECT_EQ(m_editor.GetSelectionBounds(true), (CRectF{})) << "nothing selected";
  m_editor.SetSelected(H(item), true);
  const float z = m_editor.GetViewScale();
  const CRectF box = H(item).GetRect(z);
  const int n = m_editor.GetActionCount();
  ASSERT_GE(n, 3) << "at least Delete, Set Name and Make Module";
  const CRectF label = m_editor.GetConnectorLabelRect(H(item), 0);
  // The union of the box, the strip below it and the input's label, then the margin.
  const float left = std::min(box.x, label.x), top = std::min(box.y, label.y);
  // Each action takes two grid units, with 2.5 more for the strip as a whole: three actions at
  // zoom 8 need 3 * 16 + 20 = 68 pixels. The wider of strip and box sets the right side.
  const float right = std::max(box.x + (float)n * 2 * z + 2.5f * z, box.x + box.w);
  const float bottom = box.y + box.h + 2 * z + 3;
  // The margin differs by side. At zoom 8 it is 2 on the left and top; the width grows by 8 and
  // the height by 6, which leaves 6 on the right and 4 at the bottom.
  const float q = z / 4;
  const CRectF bounds = m_editor.GetSelectionBounds(false);
  EXPECT_FLOAT_EQ(bounds.x, left - q);
  EXPECT_FLOAT_EQ(bounds.y, top - q);
  EXPECT_FLOAT_EQ(bounds.w, right - left + 2 * q + z / 2);
  EXPECT_FLOAT_EQ(bounds.h, bottom - top + 3 * q);
}

TEST_F(EditorCore, LinksInARectangleFollowTheCurveAndStopAtTheMaximum) {
  Item* a = Add(0, 0);
  Item* b = Add(30, 0);
  Item* c = Add(30, 20);
  Connect(Root(), a, 0, b, 0);  // (6, 3) to (30, 3), a straight line
  Connect(Root(), a, 0, c, 0);  // (6, 3) to (30, 23)
  const float z = m_editor.GetViewScale();
  // Covers x 18 to 19 and y 0 to 6 in grid units. The second link's bounding box overlaps it, but
  // halfway along, the link is already near y 13, so testing boxes alone would wrongly give two.
  const CRectF crossing{18 * z, 0, z, 6 * z};
  EXPECT_EQ(m_editor.GetLinksInRect(crossing, -1).size(), 1u);
  EXPECT_EQ(m_editor.GetLinksInRect({10 * z, 0, 30 * z, 30 * z}, -1).size(), 2u);
  // -1 sets no limit; with a maximum of 1 the search ends at the first link found, although both
  // cross the rectangle.
  EXPECT_EQ(m_editor.GetLinksInRect({10 * z, 0, 30 * z, 30 * z}, 1).size(), 1u);
  EXPECT_TRUE(m_editor.GetLinksInRect({18 * z, 40 * z, z, z}, -1).empty());
  EXPECT_EQ(m_editor.GetModuleLinks().size(), 2u);
  m_editor.SetSelected(H(c), true);
  EXPECT_EQ(m_editor.GetSelectionPinLinks().size(), 1u);
  // A link of a module not shown is never caught.
  auto* inner = Make<CInstCustom>(1, Root(), 60, 60);
  m_engine->SetCurrentModule(inner);
  EXPECT_FALSE(CLinkRef(Root()->GetContents()->m_links[0]).HitTestRect(crossing, z));
}

// ---- link geometry ----

// Output pins sit at (x + 6, y + 3) of their item, the first input at (x, y + 3).
TEST_F(EditorCore, LinkCurvesAreMeasuredAndHitAsDrawn) {
  CLink* slanted = Connect(Root(), Add(4, 2), 0, Add(4, 6), 0);  // (10, 5) to (4, 9)
  // The link runs from right to left, yet the bounds have a positive size: x from 4 to 10 and y
  // from 5 to 9, doubled, give 8, 10, 12 and 8.
  EXPECT_EQ(CLinkRef(slanted).GetBounds(2), (CRectF{8, 10, 12, 8}));
  const CLinkRef link(Connect(Root(), Add(4, 7), 0, Add(110, 7), 0));  // (10, 10) to (110, 10)
  CPointF nearest, normal;
  EXPECT_FLOAT_EQ(link.NearestPointOnCurve({60, 20}, 1, nearest, normal), 10);
  EXPECT_EQ(nearest, (CPointF{60, 10}));
  EXPECT_EQ(normal, (CPointF{0, -1}));
  // A null link gives a huge distance, so a search for the nearest link passes over it, and a
  // normal of (0, 1) that can still be used.
  EXPECT_EQ(CLinkRef().NearestPointOnCurve({50, 10}, 1, nearest, normal), 1e38f);
  EXPECT_EQ(normal, (CPointF{0, 1}));
  // Without bend points the one segment is tested.
  EXPECT_EQ(link.HitSegment({60, 11}, 1), 0);
  EXPECT_EQ(link.HitSegment({60, 30}, 1), -1);
  // The last argument is the tolerance: a point 1 off the line hits within 4, a point 6 off does
  // not.
  EXPECT_TRUE(link.HitTest({60, 11}, 1, 4));
  EXPECT_FALSE(link.HitTest({60, 16}, 1, 4));
  // Through a bend point at (60, 50): curved, the curve leaves the chords; forced
  // straight, it runs along them.
  link.SetBendPoints({{60, 50}}, 1);
  EXPECT_EQ(link.GetTension(), 0.5f);
  EXPECT_GT(link.NearestPointOnCurve({35, 30}, 1, nearest, normal), 0.5f);
  link.SetForcedStraight(true);
  EXPECT_EQ(link.GetTension(), 0);
  EXPECT_NEAR(link.NearestPointOnCurve({35, 30}, 1, nearest, normal), 0, 1e-3);
  EXPECT_EQ(link.GetBounds(1), (CRectF{10, 10, 100, 40}));
  EXPECT_EQ(link.HitSegment({35, 30}, 1), 0);
  EXPECT_EQ(link.HitSegment({85, 30}, 1), 1);
  // A link of a module not shown is never hit.
  m_engine->SetCurrentModule(Make<CInstCustom>(1, Root(), 60, 60));
  EXPECT_FALSE(link.HitTest({35, 30}, 1, 4));
  EXPECT_FALSE(CLinkRef().HitTest({0, 0}, 1, 4));
}

TEST_F(EditorCore, BendPointsAreAddedOnTheSegmentHitMovedClampedAndDropped) {
  const CLinkRef link(Connect(Root(), Add(4, 7), 0, Add(110, 7), 0));  // (10, 10) to (110, 10)
  link.SetForcedStraight(true);
  link.SetBendPoints({{80, 20}, {140, 20}}, 2);  // (40, 10) and (70, 10)
  // Points come in at zoom 2: 181 / 2 = 90.5 is stored as 91, and 21 / 2 = 10.5 as 11. The value
  // returned names the segment that was hit, or is -1 when none lies near enough.
  EXPECT_EQ(link.AddBendPoint({181, 20}, 2), 2) << "the last segment appends";
  EXPECT_EQ(link.AddBendPoint({40, 21}, 2), 0) << "the first segment inserts at the front";
  EXPECT_EQ(link.AddBendPoint({100, 90}, 2), -1);
  std::vector<CPointF> bends;
  link.GetBendPoints(bends);
  EXPECT_EQ(bends, (std::vector<CPointF>{{20, 11}, {40, 10}, {70, 10}, {91, 10}})) << "halves round away from zero";
  EXPECT_EQ(link.GetScaledBendPoints(2)[1], (CPointF{80, 20}));
  CPointF at;
  const float r = GetSchematicStyle(STYLE_LINK_CONTROL_POINT_PROXIMITY).size * 2;
  // The reach is a square, not a circle: 0.9 r across together with r upwards still hits. It
  // includes the side at -r and leaves out the one at +r, which the next call tests.
  EXPECT_EQ(link.BendPointAtPoint({80 + r * 0.9f, 20 - r}, 2, at), 1);
  EXPECT_EQ(at, (CPointF{80, 20}));
  EXPECT_EQ(link.BendPointAtPoint({80 + r, 20}, 2, at), -1);
  EXPECT_EQ(at, (CPointF{0, 0}));
  // Coordinates are kept between 0 and 32767. At zoom 2, -8 becomes -4 and is raised to 0, and 3
  // becomes 1.5 and rounds to 2; below, 70000 is cut to 32767.
  link.MoveBendPoint(0, {-8, 3}, 2);
  link.MoveBendPoint(1, {70000, 5}, 1);
  bends.clear();
  link.GetBendPoints(bends);
  EXPECT_EQ(bends[0], (CPointF{0, 2}));
  EXPECT_EQ(bends[1], (CPointF{32767, 5}));
  // The offsets lose their fraction towards zero instead of being rounded: 1.9 counts as 1 and
  // -1.9 as -1, which takes (0, 2) to (1, 1).
  link.OffsetBendPoints(1.9f, -1.9f);
  bends.clear();
  link.GetBendPoints(bends);
  EXPECT_EQ(bends[0], (CPointF{1, 1}));
  link.SetBendPoints({}, 1);
  EXPECT_FALSE(link.HasBendPoints());
  link.SetBendPoints({{50, 0}}, 1);
  // With a single point, index 1 is out of range and the call changes nothing.
  link.RemoveBendPoint(1);
  EXPECT_TRUE(link.HasBendPoints());
  link.RemoveBendPoint(0);
  EXPECT_FALSE(link.HasBendPoints()) << "the last bend point takes its list with it";
  // A full list takes no point: its count would pass 16 bits.
  constexpr int kMaxBendPoints = 32764 / 2;
  link.SetBendPoints(std::vector<CPointF>(kMaxBendPoints, CPointF{50, 0}), 1);
  EXPECT_EQ(link.GetLink()->GetPoints()->GetCount(), kMaxBendPoints);
  EXPECT_EQ(link.AddBendPoint({25, 0}, 1), -1);
  EXPECT_EQ(link.GetLink()->GetPoints()->GetCount(), kMaxBendPoints);
}

TEST_F(EditorCore, LinkHandlesReadTheLinksFlagsOrdersAndEnds) {
  Item* a = Add(0, 0);
  Item* b = Add(30, 0);
  // Made first, so it takes position 0 on the output of a. The link under test shares that output
  // and comes second there, but is the first on its own input.
  Connect(Root(), a, 0, b, 1);
  const CLinkRef link(Connect(Root(), a, 0, b, 0));
  EXPECT_EQ(link.GetSourceOrder(), 1);
  EXPECT_EQ(link.GetTargetOrder(), 0);
  EXPECT_EQ(link.GetSourcePinPosition(), (CPointF{6, 3}));
  EXPECT_EQ(link.GetTargetPinPosition(), (CPointF{30, 3}));
  EXPECT_EQ(link.GetDataType(), CT_FLOAT);
  EXPECT_FALSE(link.IsBlockingTrigger());
  link.SetBlockingTrigger(true);
  EXPECT_TRUE(link.IsBlockingTrigger());
  EXPECT_FALSE(link.IsFrozen());
  const CLinkRef none;
  EXPECT_EQ(none.GetSourceOrder(), -1);
  EXPECT_EQ(none.GetColor(1), GetSchematicStyle(STYLE_LINK_DEFAULT).colour);
  EXPECT_EQ(none.GetHighlightColor(1), GetSchematicStyle(STYLE_LINK_CONTRAST_DEFAULT).colour);
  EXPECT_EQ(none.GetTension(), 0.5f);
  EXPECT_EQ(none.AddBendPoint({0, 0}, 1), -1);
  // A spec made from a link must lead back to that same link; one made from null has the output
  // index -1.
  EXPECT_EQ(CLinkSpec::FromLink(link.GetLink()).FindLink(), link.GetLink());
  EXPECT_EQ(CLinkSpec::FromLink(nullptr).outputIndex, -1);
}

// ---- link rule ----

TEST_F(EditorCore, LinkRuleTableOfTypePairs) {
  Item* source = Add(0, 0, nullptr, kTyped);
  Item* target = Add(20, 0, nullptr, kTyped);
  struct Row {
    const char* name;
    int s, t;
    bool allowed;
  };
  // The rule has a direction, so some pairs appear both ways: a string may feed a colour and a
  // colour a paint tool, but neither may be turned round.
  const Row rows[] = {
      {"float to mono", CT_FLOAT, CT_MONO, true},
      {"string to colour", CT_STRING, CT_COLOUR, true},
      {"trigger to font", CT_TRIGGER, CT_FONT, true},
      {"mem to trigger", CT_MEM, CT_TRIGGER, true},
      {"colour to paint tool", CT_COLOUR, CT_PAINTTOOL, true},
      {"stream to poly", CT_STREAM, CT_POLY, true},
      {"float array to string", CT_FLOATARRAY, CT_STRING, true},
      {"int to boolean", CT_INT, CT_BOOLEAN, true},
      {"bitmap to trigger", CT_BITMAP, CT_TRIGGER, true},
      {"value to stream", CT_VALUE, CT_STREAM, true},
      {"poly to stream", CT_POLY, CT_STREAM, true},
      {"mono to mono double", CT_MONO, CT_MONODOUBLE, true},
      {"midi to string", CT_MIDI, CT_STRING, true},
      {"string array to int", CT_STRINGARRAY, CT_INT, true},
      {"float to point", CT_FLOAT, CT_POINT, true},
      {"mem stereo to mem mono", CT_MEMSTEREO, CT_MEMMONO, true},
      {"same type", CT_BUS, CT_BUS, true},
      {"template output", CT_TEMPLATE, CT_MIDI, true},
      {"mono to poly", CT_MONO, CT_POLY, false},
      {"poly to mono", CT_POLY, CT_MONO, false},
      {"colour to string", CT_COLOUR, CT_STRING, false},
      {"string to mono", CT_STRING, CT_MONO, false},
      {"mem array to mem", CT_MEMARRAY, CT_MEM, false},
      {"midi to float", CT_MIDI, CT_FLOAT, false},
      {"paint tool to colour", CT_PAINTTOOL, CT_COLOUR, false},
  };
  // The spec counts pins through, so index 1 is the output behind the single input, while
  // GetOutput(0) below counts the outputs alone. Both mean the same pin.
  const CLinkSpec spec(H(source), 1, H(target), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    source->GetOutput(0)->SetType(row.s);
    target->GetInput(0)->SetType(row.t);
    EXPECT_EQ(m_editor.CanLinkTypes(spec), row.allowed);
    SetKeyDown(VK_SHIFT, true);
    EXPECT_TRUE(m_editor.CanLinkTypes(spec)) << "with Shift every pair passes";
    // Released within the loop; a Shift key still down would let the refused pairs of the later
    // rows pass.
    SetKeyDown(VK_SHIFT, false);
  }
}

TEST_F(EditorCore, TemplatesTakeOnlyTheirCandidateTypes) {
  Item* source = Add(0, 0, nullptr, kTyped);
  Item* target = Add(20, 0, nullptr, kTyped);
  const CLinkSpec spec(H(source), 1, H(target), 0);
  source->GetOutput(0)->SetType(CT_FLOAT);
  target->GetInput(0)->SetType(CT_TEMPLATE);
  EXPECT_TRUE(m_editor.CanLinkTypes(spec)) << "no candidates: any type";
  target->choices = {CT_INT, CT_STRING};
  EXPECT_FALSE(m_editor.CanLinkTypes(spec));
  target->choices = {CT_INT, CT_FLOAT};
  EXPECT_TRUE(m_editor.CanLinkTypes(spec));
  source->GetOutput(0)->SetType(CT_TEMPLATE);
  target->choices = {CT_INT};
  EXPECT_TRUE(m_editor.CanLinkTypes(spec)) << "two templates";
}

// Answers a request with itself, as a section's end does.
class SectionEnd : public Item {
 public:
  using Item::Item;
  void L2R_Request(int, int, CRequestList& list, int) override { list.push_back(this); }
  void R2L_Request(int, int, CRequestList& list, int) override { list.push_back(this); }
  int kind = REQUEST_ENTRY_NONE;
};

TEST_F(EditorCore, ALinkJoiningAPolyAndAMonoSectionIsRefused) {
  const float at[2] = {0, 0};
  auto* polyEnd = new SectionEnd(kTyped, Root(), at);
  auto* monoEnd = new SectionEnd(kTyped, Root(), at);
  Root()->GetContents()->AddComponent(polyEnd);
  Root()->GetContents()->AddComponent(monoEnd);
  polyEnd->kind = REQUEST_ENTRY_POLY;
  monoEnd->kind = REQUEST_ENTRY_MONO;
  // The function is installed for the whole process, not for this editor, so it is taken out again
  // at the end of the test. Entries of other classes fail the cast and count as no section end.
  SetRequestEntryKindTest([](CInst* entry) {
    auto* end = dynamic_cast<SectionEnd*>(entry);
    return end ? end->kind : REQUEST_ENTRY_NONE;
  });
  polyEnd->GetOutput(0)->SetType(CT_POLY);
  // Poly to stream is a pair the type table allows, so the refusal below can come only from the
  // two section ends being of different kinds.
  monoEnd->GetInput(0)->SetType(CT_STREAM);
  const CLinkSpec spec(H(polyEnd), 1, H(monoEnd), 0);
  EXPECT_FALSE(m_editor.CanLinkTypes(spec));
  monoEnd->kind = REQUEST_ENTRY_POLY;
  EXPECT_TRUE(m_editor.CanLinkTypes(spec));
  // Pairs outside the poly family are never walked.
  polyEnd->GetOutput(0)->SetType(CT_FLOAT);
  monoEnd->GetInput(0)->SetType(CT_FLOAT);
  // The ends are again of different kinds, yet float to float passes, because such a pair does not
  // lead to a look at the sections.
  monoEnd->kind = REQUEST_ENTRY_MONO;
  EXPECT_TRUE(m_editor.CanLinkTypes(spec));
  SetRequestEntryKindTest(nullptr);
}

TEST_F(EditorCore, CanLinkAtPointsNeedsAnOutputAnInputAndNoSuchLink) {
  Item* a = Add(0, 0);
  Item* b = Add(20, 0);
  const float z = m_editor.GetViewScale();
  // Each point lies half a grid unit inside the body next to its pin, as a connector hit requires;
  // at zoom 8 aOut is (44, 24) and bIn (164, 24).
  const CPointF aOut{5.5f * z, 3 * z}, bIn{20.5f * z, 3 * z}, bIn2{20.5f * z, 5 * z}, nowhere{50 * z, 50 * z};
  EXPECT_TRUE(m_editor.CanLinkAtPoints(aOut, bIn, false));
  Connect(Root(), a, 0, b, 0);
  EXPECT_FALSE(m_editor.CanLinkAtPoints(aOut, bIn, false)) << "the link exists";
  // The last argument set to true allows a link that already exists; the pins at both ends must
  // still be right.
  EXPECT_TRUE(m_editor.CanLinkAtPoints(aOut, bIn, true));
  EXPECT_TRUE(m_editor.CanLinkAtPoints(aOut, bIn2, false));
  EXPECT_FALSE(m_editor.CanLinkAtPoints(aOut, nowhere, true));
  EXPECT_FALSE(m_editor.CanLinkAtPoints(nowhere, bIn, true));
  EXPECT_FALSE(m_editor.CanLinkAtPoints(bIn, aOut, true)) << "from an input to an output";
}

// ---- zoom and scrolling ----

TEST_F(EditorCore, ScrollingClampsRoundsAndTellsWhetherTheOriginMoved) {
  for (int mode : {RUNMODE_AUTHORING, RUNMODE_VST3}) {
    SetRunMode(mode);
    SCOPED_TRACE(mode);
    Root()->m_zoom = 8;
    struct Row {
      float x, y;
      bool clamp;
      CPointF origin;
    };
    // With clamping, 9000 stops at 8152, 40 short of the extent of 8192, and -20 at 0. Without it
    // negative origins stand, but are still rounded: -30.4 gives -30. Each row moves the origin,
    // so each call must answer true.
    const Row rows[] = {
        {9000, -20, true, {8152, 0}},
        {-20, -30.4f, false, {-20, -30}},
        {100.6f, 7.2f, true, {101, 7}},
    };
    for (const Row& row : rows) {
      EXPECT_TRUE(m_editor.ScrollTo(row.x, row.y, row.clamp));
      EXPECT_EQ(m_editor.GetViewOrigin(), row.origin);
    }
    EXPECT_FALSE(m_editor.ScrollTo(101, 7, true)) << "the stored origin";
    // Starts from the point given, not from the current origin, and adds the second argument in
    // grid units: 8 + 2 * 8 = 24 and 16 - 1 * 8 = 8.
    m_editor.ScrollBy({8, 16}, {2, -1}, false);
    EXPECT_EQ(m_editor.GetViewOrigin(), (CPointF{24, 8}));
  }
}

TEST_F(EditorCore, ResetZoomAndZoomAtTellTheZoomBarAndThePanels) {
  RecordingPanel navigator, bookmarks;
  RecordingZoomBar bar;
  m_editor.SetNavigatorPanel(&navigator);
  m_editor.SetBookmarkPanel(&bookmarks);
  m_editor.SetZoomBar(&bar);
  EXPECT_EQ(bar.editor, &m_editor);
  EXPECT_EQ(bar.zooms, (std::vector<float>{8}));
  // Gives the first reset an origin to bring back to zero.
  Root()->m_scrollX = 50;
  struct Row {
    float setting, zoom;
  };
  // The setting is rounded to a whole zoom and is at least 1: 0.3 would round to 0 and gives 1,
  // 7.6 gives 8 and 12.5 gives 13.
  for (const Row& row : {Row{0.3f, 1}, Row{7.6f, 8}, Row{12.5f, 13}}) {
    SCOPED_TRACE(row.setting);
    GetAppSettings().m_defaultZoom = row.setting;
    m_editor.ResetZoom();
    EXPECT_EQ(m_editor.GetViewScale(), row.zoom);
    EXPECT_EQ(m_editor.GetViewOrigin(), (CPointF{0, 0}));
    EXPECT_EQ(bar.zooms.back(), row.zoom);
  }
  EXPECT_EQ(navigator.calls, (std::vector<std::string>(3, "repaint current")));
  m_editor.ZoomAt({40, 24}, 12.4f);
  EXPECT_EQ(m_editor.GetViewScale(), 12);
  EXPECT_EQ(m_editor.GetViewOrigin(), (CPointF{40, 24}));
  EXPECT_EQ(bar.zooms.back(), 12);
  // Three resets and one ZoomAt, each with one repaint.
  EXPECT_EQ(bookmarks.calls.size(), 4u);

  // While an edit is applied the panels ignore repaints.
  m_editor.SuspendPanelRedraw();
  m_editor.RefreshPanels(false, true);
  m_editor.ResumePanelRedraw();
  m_editor.RefreshPanels(false, true);
  EXPECT_EQ(navigator.calls.back(), "repaint all drop");
  // Four repaints from the zoom changes and one from the refresh after resuming; the refresh made
  // while suspended is not among them.
  EXPECT_EQ(navigator.calls.size(), 5u);

  RecordingZoomBar other;
  m_editor.SetZoomBar(&other);
  EXPECT_EQ(bar.editor, nullptr) << "the bar let go forgets the editor";
  EXPECT_EQ(other.zooms, (std::vector<float>{12}));
  // The panels and bars are local and end before TearDown uses the editor again, so the editor has
  // to let go of them here.
  m_editor.SetZoomBar(nullptr);
  EXPECT_EQ(other.editor, nullptr);
  m_editor.SetNavigatorPanel(nullptr);
  m_editor.SetBookmarkPanel(nullptr);
}

TEST_F(EditorCore, TheDestroyedEditorDetachesItsPanelsAndZoomBar) {
  RecordingPanel navigator;
  RecordingZoomBar bar;
  {
    // The inner scope destroys this editor while the panel and the bar are still alive to record
    // that they were detached.
    CSchematicEditor editor(&m_owner);
    editor.SetNavigatorPanel(&navigator);
    editor.SetZoomBar(&bar);
  }
  EXPECT_EQ(navigator.calls, (std::vector<std::string>{"detach"}));
  EXPECT_EQ(bar.editor, nullptr);
}

}  // namespace
