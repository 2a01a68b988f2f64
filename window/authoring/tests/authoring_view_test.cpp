// The authoring view's gestures over a small schematic, without a display: clicks and
// rubber bands select, drags move with snapping inside the canvas, arrow keys nudge,
// the handle resizes, double-clicks enter modules, and links are drawn, re-routed,
// deleted and bent; each gesture is one step of a real undo history.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/AppSettings.h"
#include "base/Paths.h"
#include "base/SystemFolders.h"
#include "base/ConnectorCodes.h"
#include "drawing/ColourMath.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/CSchematicEditor.h"
#include "editor/actions/CActionHistory.h"
#include "editor/actions/SchematicEditActions.h"
#include "editor/core/EditorGeometry.h"
#include "editor/tests/EditorTestKit.h"
#include "engine/gui/SchematicStyle.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "factory/tests/ModuleTestKit.h"
#include "editor/toolbox/ToolboxShortcuts.h"
#include "platform/keyboard.h"
#include "platform/tests/ScratchFiles.h"
#include "window/authoring/CAuthoringView.h"
#include "window/authoring/tests/PanelTestKit.h"

namespace {

using namespace qm::test;

// The component type these tests place. The fixture defines its pins and puts `MakeProbe` into its
// factory slot in `SetUp`; `TearDown` puts the former entry back, so the slot is changed for the
// length of one test.
enum : int { kPlain = 794 };
// Windows virtual-key codes of the arrow keys, as `NudgeSelection` takes them.
enum : int { kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27, kKeyDown = 0x28 };

// Its signature is that of a `ComponentFactory`, since its address goes into the factory table.
// The same function serves several test types: what sets them apart is the pin definition
// registered under the type id, not the instance's class.
CInst* MakeProbe(int typeId, CInstCustom* parent, const float* at) { return new ProbeInst((uint16_t)typeId, parent, at); }

// The window's side: every step to a real history, the toolbox and auto-link cues counted.
class Host : public PanelTestHost {
 public:
  using PanelTestHost::PanelTestHost;
  // Counts the cue and plans nothing. A test that needs previewed links pushes them into `pending`
  // itself.
  void StartAutoLink(const CSchematicItemRef&) override { ++autoLinkCues; }
  // A toolbox whose list lies right of x = 300 in the window.
  bool IsOverToolbox(const CPointF& point) override { return point.x >= 300; }
  // Called again for each pointer move over the toolbox, so `pictureShows` counts moves, while
  // `pictureShown` holds whether the picture is up now.
  void ShowToolboxDragImage(const CPointF&, const CPointF&) override {
    pictureShown = true;
    ++pictureShows;
  }
  // Clears the flag without counting: the pointer may leave the toolbox and come back within one
  // drag. The end of the drag arrives through `EndToolboxDrag`, which has its own count.
  void HideToolboxDragImage() override { pictureShown = false; }
  void EndToolboxDrag() override {
    pictureShown = false;
    ++pictureEnds;
  }
  // Notes the modules selected at the moment of the call, one list per call, so a test can check
  // both what was added and how often. Other selected items are left out.
  bool AddSelectionToToolbox() override {
    std::vector<CInst*> modules;
    for (const CSchematicItemRef& item : m_editor.GetSelection())
      if (item.IsModule()) modules.push_back(item.GetItem());
    addedToToolbox.push_back(modules);
    return true;
  }
  // The filter for modules sits here in the host: `recorded` receives the type ids of components,
  // in the order the view passed them.
  void RecordInsertedItems(const std::vector<CSchematicItemRef>& items) override {
    for (const CSchematicItemRef& item : items)
      if (!item.IsModule()) recorded.push_back(item.GetTypeId());
  }
  int autoLinkCues = 0;
  bool pictureShown = false;
  int pictureShows = 0, pictureEnds = 0;
  std::vector<std::vector<CInst*>> addedToToolbox;
  std::vector<int> recorded;
};

using Keys = CAuthoringView::CModifiers;


// An engine, editor, history, host and view joined as in the window, over a root module with three
// probes: A at (10, 10), B to its right at (30, 10) and C below it at (10, 30). Tests count
// history steps, so placing the probes goes straight to the module and leaves the history empty.
class AuthoringView : public ModuleTest {
 protected:
  static void SetUpTestSuite() { StartupGdiplus(); }
  void SetUp() override {
    ModuleTest::SetUp();
    GetAppSettings() = CAppSettings();
    SetRunMode(RUNMODE_AUTHORING);
    // Two float inputs, then two float outputs. Pins are numbered through in that order, inputs
    // first, so in `Pin` and `CLinkSpec` 0 and 1 are the inputs and 2 and 3 the outputs.
    MakeTypeDef(kPlain, {CT_FLOAT, CT_FLOAT}, {PinSpec{CT_FLOAT, 6}, PinSpec{CT_FLOAT, 6}});
    m_factories = GetComponentFactoryTable();
    // The old entry has to be kept before the next line overwrites it, and the slot has to be
    // filled before the first `Add` below makes a probe.
    m_saved = m_factories[kPlain];
    m_factories[kPlain] = &MakeProbe;
    engine = std::make_unique<CSynth>();
    editor.SetEngine(engine.get());
    editor.ShowModule(CSchematicItemRef(Root()), false);
    // The order follows the references: the host keeps references to the editor and this history,
    // and the view is built on the host.
    history = std::make_unique<CActionHistory>(engine.get());
    host = std::make_unique<Host>(editor, *history);
    view = std::make_unique<CAuthoringView>(editor, *host);
    // Read once. `At`, `Pin` and `Grid` multiply by this value, so after a test changes the zoom
    // they no longer match the view; the panning tests work with their own zoom instead.
    z = editor.GetViewScale();
    A = Add(10, 10);
    B = Add(30, 10);
    C = Add(10, 30);
  }
  // Takes things down in the reverse order of `SetUp`: the view before the host it was given, the
  // host before the history it refers to, and the editor lets go of the engine before the engine
  // is destroyed. The key states are reset because they are global and a test may have stopped
  // while holding a key.
  void TearDown() override {
    view.reset();
    host.reset();
    history.reset();
    editor.SetEngine(nullptr);
    engine.reset();
    m_factories[kPlain] = m_saved;
    ResetKeyStates();
    GetAppSettings() = CAppSettings();
    ModuleTest::TearDown();
  }

  CInstCustom* Root() { return engine->GetRootModule(); }
  CInst* Add(float x, float y) { return Make(kPlain, Root(), x, y); }
  CInstCustom* AddModule(float x, float y) { return Make<CInstCustom>(1, Root(), x, y); }
  static CSchematicItemRef H(CInst* item) { return CSchematicItemRef(item); }
  // Window points: a grid square of the item, or a pin's place.
  CPointF At(CInst* item, float dx = 1, float dy = 1) {
    // `PointToView` takes schematic pixels, hence grid squares times the zoom. The item's position
    // is read at the call, so after a move the same arguments give another point; a gesture that
    // needs a fixed point stores it first.
    return editor.PointToView({((float)item->GetX() + dx) * z, ((float)item->GetY() + dy) * z});
  }
  // The middle of the part of the pin's hit area that lies on its item.
  CPointF Pin(CInst* item, int pin) {
    const CRectF r = Intersection(H(item).GetPinRect(pin, z), H(item).GetRect(z));
    return editor.PointToView({r.x + r.w / 2, r.y + r.h / 2});
  }
  // A point of the canvas in squares, as window pixels. Functions that take schematic pixels, such
  // as `SetHoveredLink`, need the plain product with `z` instead.
  CPointF Grid(float x, float y) { return editor.PointToView({x * z, y * z}); }
  CPointF Pos(CInst* item) { return {(float)item->GetX(), (float)item->GetY()}; }

  // A whole gesture: press, four moves, release. `keys` reaches the press alone; the moves and the
  // release go without modifiers. A key that must count for the entire drag is set with
  // `SetKeyDown` around the call.
  void Drag(const CPointF& press, const CPointF& release, Keys keys = {}) {
    view->LeftPress(press, keys);
    CPointF previous = press;
    // A few steps on the way, as the pointer reports them.
    for (int k = 1; k <= 4; ++k) {
      // Quarters of the way: from x = 88 to 116 the moves end at 95, 102, 109 and 116, so the last
      // one already reaches the release point.
      const CPointF at{press.x + (release.x - press.x) * k / 4, press.y + (release.y - press.y) * k / 4};
      view->PointerMove(previous, at);
      previous = at;
    }
    view->LeftRelease(release);
  }
  // In the order the items were selected; the tests compare whole lists and depend on it.
  std::vector<CInst*> Selected() { return editor.GetSelectedPointers(); }

  std::unique_ptr<CSynth> engine;
  CountingEditorOwner owner;
  CSchematicEditor editor{&owner};
  std::unique_ptr<CActionHistory> history;
  std::unique_ptr<Host> host;
  std::unique_ptr<CAuthoringView> view;
  float z = 8;
  CInst *A = nullptr, *B = nullptr, *C = nullptr;
  ComponentFactory* m_factories = nullptr;
  ComponentFactory m_saved = nullptr;
};

// ---- selecting ----

TEST_F(AuthoringView, AClickSelectsOneItemAndShiftClickTogglesIt) {
  view->LeftPress(At(A), {});
  view->LeftRelease(At(A));
  EXPECT_EQ(Selected(), (std::vector<CInst*>{A}));
  // The modifiers are given as {Shift, Ctrl}.
  view->LeftPress(At(B), {true, false});
  view->LeftRelease(At(B));
  // B was added by the Shift-click and so comes after A. The next Shift-click, on A, takes A out
  // and leaves B selected.
  EXPECT_EQ(Selected(), (std::vector<CInst*>{A, B}));
  view->LeftPress(At(A), {true, false});
  view->LeftRelease(At(A));
  EXPECT_EQ(Selected(), (std::vector<CInst*>{B}));
  // Pressing an item of the selection keeps the selection for the move.
  view->LeftPress(At(B), {true, false});
  view->LeftRelease(At(B));
  view->LeftPress(At(C), {});
  view->LeftRelease(At(C));
  EXPECT_EQ(Selected(), (std::vector<CInst*>{C}));
  EXPECT_EQ(history->GetDoneCount(), 0u) << "selecting records no step";
  EXPECT_EQ(view->GetState(), kStateIdle);
}

TEST_F(AuthoringView, ARubberBandSelectsContainedItemsRightwardsAndTouchedItemsLeftwards) {
  // A (10..16, 10..18) lies wholly inside the band; B (30..36) is only touched.
  const CPointF left = Grid(5, 5), right = Grid(33, 25);
  // C is selected before every case and lies below the band (it starts at y = 30, the band ends at
  // 25). So its presence in a result comes from Shift alone, and it stands first because it was
  // selected first.
  struct Case {
    const char* name;
    bool leftwards;
    bool shift;
    std::vector<CInst*> expected;
  } cases[] = {
      {"rightwards: contained only", false, false, {A}},
      {"leftwards: touching too", true, false, {A, B}},
      {"rightwards with Shift: added to C", false, true, {C, A}},
      {"leftwards with Shift: added to C", true, true, {C, A, B}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editor.ClearSelection(false);
    editor.SetSelected(H(C), true);
    const Keys keys{c.shift, false};
    // The press is on the empty corner the band starts from; the sweep direction, not a key,
    // decides between contained and touched.
    view->LeftPress(c.leftwards ? right : left, keys);
    EXPECT_EQ(view->GetState(), kStateRubberBand);
    const CPointF end = c.leftwards ? left : right;
    view->PointerMove(c.leftwards ? right : left, end, keys);
    // The band is not normalised: it keeps the press corner and a signed extent. From 33 to 5 it
    // is 28 squares wide to the negative side, and that sign is what tells a leftward band from a
    // rightward one.
    EXPECT_EQ(view->GetBand().w < 0, c.leftwards);
    view->LeftRelease(end, keys);
    EXPECT_EQ(Selected(), c.expected);
    EXPECT_EQ(view->GetState(), kStateIdle);
    // An empty band after the release leaves nothing to outline.
    EXPECT_EQ(view->GetBand(), CRectF{});
  }
}

// `GetBandPen` is static and takes a width and a zoom, so no band has to be swept. At zoom 8 the
// leftward pattern is z/3, z/6, z/3 and z/2. The dash lists are compared exactly, not within a
// tolerance, so the expected terms are written as float divisions that must round the same way.
TEST_F(AuthoringView, ABandDraggedLeftIsOutlinedUnsharpWithFourDashes) {
  struct Case {
    float width;
    int entry;
    std::vector<float> dashes;
  } cases[] = {
      {40, 6, {4, 2}},              // "ColorSelectionSharp", {0.5 z, 0.25 z}
      {0, 6, {4, 2}},               // a band not yet swept counts as rightwards
      {-40, 7, {8 / 3.0f, 8 / 6.0f, 8 / 3.0f, 4}},  // "ColorSelectionUnsharp"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const CBandPen pen = CAuthoringView::GetBandPen(c.width, 8);
    EXPECT_EQ(pen.styleEntry, c.entry);
    EXPECT_FLOAT_EQ(pen.width, 1.3f);
    EXPECT_EQ(pen.dashes, c.dashes);
  }
}

// ---- moving ----

TEST_F(AuthoringView, AMoveIsOneUndoableStepSnappedToTheGrid) {
  // Three and a half squares right, two down: the snapped move is four and two.
  Drag(At(A), {At(A).x + 3.5f * z, At(A).y + 2 * z});
  EXPECT_EQ(Pos(A), (CPointF{14, 12}));
  EXPECT_EQ(history->GetDoneCount(), 1u);
  EXPECT_STREQ(history->GetUndoName(), "Move Items");
  // The step holds the whole distance: undo returns to the place of the press, not to one of the
  // positions passed through during the four moves.
  ASSERT_TRUE(history->Undo());
  EXPECT_EQ(Pos(A), (CPointF{10, 10}));
  ASSERT_TRUE(history->Redo());
  EXPECT_EQ(Pos(A), (CPointF{14, 12}));
  EXPECT_EQ(view->GetState(), kStateIdle);
  EXPECT_TRUE(view->GetDragList().empty());
}

// What counts is where the items end up, not whether the pointer moved. 0.4 and 0.3 squares both
// snap to 0, and a drag of six squares and back ends at the start, so in neither case is there
// anything to undo.
TEST_F(AuthoringView, AReleaseThatSnapsToThePressRecordsNothing) {
  const CPointF press = At(A);
  Drag(press, {press.x + 0.4f * z, press.y - 0.3f * z});
  EXPECT_EQ(Pos(A), (CPointF{10, 10}));
  EXPECT_EQ(history->GetDoneCount(), 0u);
  // Out and back again within one gesture: also nothing.
  view->LeftPress(press, {});
  // This time the moves are sent one by one, so that the place of A can be checked before the
  // release.
  view->PointerMove(press, {press.x + 6 * z, press.y});
  EXPECT_EQ(Pos(A), (CPointF{16, 10})) << "the live drag moves the items";
  view->PointerMove({press.x + 6 * z, press.y}, press);
  view->LeftRelease(press);
  EXPECT_EQ(Pos(A), (CPointF{10, 10}));
  EXPECT_EQ(history->GetDoneCount(), 0u);
}

TEST_F(AuthoringView, TheCanvasEdgesStopADrag) {
  // Left and top: the selection stops at 0.
  Drag(At(A), Grid(-20, -30));
  // The pointer ends far outside the canvas at (-20, -30), yet the position is held at 0 on both
  // axes.
  EXPECT_EQ(Pos(A), (CPointF{0, 0}));
  // Right and bottom: shown near the far corner, the far edge stops at 1024.
  CInst* far = Add(1000, 1000);
  editor.ScrollTo(1024 * z - 800, 1024 * z - 600, false);
  // A is still selected from the first drag and must not take part in the second.
  editor.ClearSelection(false);
  Drag(At(far), {799, 599});
  // Scale 1 gives the rectangle in grid squares. The probe is 6 by 8 squares, so the limit holds
  // its position at (1018, 1016) and its far edges at 1024, although the position itself could
  // still grow.
  const CRectF r = H(far).GetRect(1);
  EXPECT_EQ(r.x + r.w, 1024.0f);
  EXPECT_EQ(r.y + r.h, 1024.0f);
  // One step per drag: a move cut short by the edge is recorded like any other.
  EXPECT_EQ(history->GetDoneCount(), 2u);
}

TEST_F(AuthoringView, TheAutoLinkStepsOfAMoveFollowItInTheHistory) {
  // Both points are stored before the drag because `At(A)` follows A as it moves. `to` lies two
  // squares right of the press, which takes A from x = 10 to 12.
  const CPointF press = At(A), to = At(A, 3, 1);
  view->LeftPress(press, {});
  EXPECT_EQ(host->autoLinkCues, 1) << "a single item's move cues the auto-linker";
  view->PointerMove(press, to);
  // What the planner previewed during the drag: the first phase of each link.
  for (int input = 0; input < 2; ++input) {
    // `2 + input` is A's output of the same number, as outputs come after the two inputs.
    auto link = std::make_unique<CSchematicActionAddLink>(&editor, CLinkSpec(H(A), 2 + input, H(B), input), true);
    link->Apply(kActionDo, 0);
    // The host's list takes ownership of the applied action. The release has to hand these on to
    // the history, which is why `pending` is empty afterwards.
    host->pending.push_back(std::move(link));
  }
  EXPECT_EQ(B->GetInput(1)->GetLinkCount(), 1);
  view->LeftRelease(to);
  // Three actions but two steps: the move is performed by itself, then both links together as one
  // group.
  EXPECT_EQ(host->names, (std::vector<std::string>{"Move Items", "Add Link", "Add Link"}));
  EXPECT_EQ(B->GetInput(0)->GetLinkCount(), 1);
  EXPECT_EQ(B->GetInput(1)->GetLinkCount(), 1);
  EXPECT_TRUE(host->pending.empty());
  EXPECT_EQ(history->GetDoneCount(), 2u);
  ASSERT_TRUE(history->Undo());
  EXPECT_EQ(B->GetInput(0)->GetLinkCount(), 0) << "one undo takes both links, the move stays";
  EXPECT_EQ(B->GetInput(1)->GetLinkCount(), 0);
  EXPECT_EQ(Pos(A), (CPointF{12, 10}));
  ASSERT_TRUE(history->Undo());
  EXPECT_EQ(Pos(A), (CPointF{10, 10}));
}

TEST_F(AuthoringView, AnItemDeletedMidDragEndsTheDragWithoutTouchingIt) {
  view->LeftPress(At(A), {});
  view->PointerMove(At(A), At(A, 4, 1));
  ASSERT_EQ(view->GetState(), kStateMovingItems);
  // Deleted behind the drag's back, as a script would.
  Root()->GetContents()->RemoveComponent(A);
  // A is taken out of the module's contents and then freed while the drag still has it among its
  // items. The view must notice on its next move that the item is gone; nothing tells it
  // beforehand.
  delete A;
  A = nullptr;
  // These points are reckoned from B, since `At(A)` would now read a null item. B's position less
  // 20 squares is where A stood.
  view->PointerMove(At(B, -20, 0), At(B, -18, 0));
  EXPECT_EQ(view->GetState(), kStateIdle);
  // The release arrives after the drag has already ended and must neither fail nor record a step.
  view->LeftRelease(At(B, -18, 0));
  EXPECT_TRUE(editor.GetSelection().empty());
  EXPECT_EQ(history->GetDoneCount(), 0u);
}

// ---- nudging ----

TEST_F(AuthoringView, ArrowKeysNudgeByOneSquareButNotPastTheCanvas) {
  editor.SetSelected(H(A), true);
  // True means the key is an arrow. The letter below answers false, which leaves it to others.
  EXPECT_TRUE(view->NudgeSelection(kKeyRight));
  EXPECT_EQ(Pos(A), (CPointF{11, 10}));
  EXPECT_STREQ(history->GetUndoName(), "Move Items");
  EXPECT_TRUE(view->NudgeSelection(kKeyUp));
  EXPECT_EQ(Pos(A), (CPointF{11, 9}));
  // Every nudge that moves something is a step of its own; two presses are not merged.
  EXPECT_EQ(history->GetDoneCount(), 2u);
  EXPECT_FALSE(view->NudgeSelection('A'));
  // At canvas 0 the arrow towards the edge moves nothing ...
  CInst* corner = Add(0, 0);
  editor.ClearSelection(false);
  editor.SetSelected(H(corner), true);
  view->NudgeSelection(kKeyLeft);
  EXPECT_EQ(Pos(corner), (CPointF{0, 0}));
  // Still the two steps from A: a nudge stopped by the edge leaves no empty step in the history.
  EXPECT_EQ(history->GetDoneCount(), 2u);
  // ... but still scrolls a selection that is partly out of view.
  editor.ScrollTo(2 * z, 0, false);
  view->NudgeSelection(kKeyLeft);
  EXPECT_EQ(Pos(corner), (CPointF{0, 0}));
  // The view was scrolled to 2 squares, cutting off the left part of the item at 0. The nudge
  // brings the origin back to half a square and stops there, not at 0.
  EXPECT_EQ(editor.GetViewOrigin().x, 0.5f * z);
  EXPECT_EQ(history->GetDoneCount(), 2u);
}

// ---- resizing ----

TEST_F(AuthoringView, TheHandleGrowsPastTheEdgeAndShrinksAtOnceInOneStep) {
  CInstCustom* module = AddModule(40, 40);
  // In grid squares, as the scale is 1; later widths are compared with this one.
  const CRectF start = H(module).GetRect(1);
  editor.SetSelected(H(module), true);
  // Half a square inside the bottom right corner. The distances below are counted from here: 0.4
  // squares further right is still 0.1 short of the edge, 3 squares is 2.5 beyond it.
  const CPointF handle = Grid(start.x + start.w - 0.5f, start.y + start.h - 0.5f);
  ASSERT_EQ(view->LeftPress(handle, {}), kStateResizingItem);
  // Right inside the item: no growth yet.
  view->PointerMove(handle, {handle.x + 0.4f * z, handle.y});
  EXPECT_EQ(H(module).GetRect(1).w, start.w);
  // Past the right edge: grows.
  view->PointerMove({handle.x + 0.4f * z, handle.y}, {handle.x + 3 * z, handle.y});
  EXPECT_GT(H(module).GetRect(1).w, start.w);
  const float grown = H(module).GetRect(1).w;
  // Left: shrinks at once.
  view->PointerMove({handle.x + 3 * z, handle.y}, {handle.x + 1 * z, handle.y});
  // The pointer is now 1 square right of the handle, still half a square beyond the original edge,
  // and yet the item shrinks: moving left acts at once and does not wait until the pointer is back
  // inside.
  EXPECT_LT(H(module).GetRect(1).w, grown);
  view->LeftRelease({handle.x + 1 * z, handle.y});
  // The width at the release, kept so that the redo can be checked against it. The intermediate
  // widths must not show up in the history.
  const float width = H(module).GetRect(1).w;
  EXPECT_EQ(history->GetDoneCount(), 1u);
  EXPECT_STREQ(history->GetUndoName(), "Resize Item");
  ASSERT_TRUE(history->Undo());
  EXPECT_EQ(H(module).GetRect(1).w, start.w);
  ASSERT_TRUE(history->Redo());
  EXPECT_EQ(H(module).GetRect(1).w, width);
}

// ---- entering modules ----

TEST_F(AuthoringView, EnteringTakesALoneModuleButNotOneOfTwo) {
  CInstCustom* first = AddModule(40, 40);
  CInstCustom* second = AddModule(60, 40);
  editor.SetSelected(H(first), true);
  editor.SetSelected(H(second), true);
  // With two modules selected there is no single one to enter; the call refuses instead of taking
  // the first, and the shown module stays the same.
  EXPECT_FALSE(view->EnterModule());
  EXPECT_EQ(editor.GetCurrentModule(), H(Root()));
  editor.ClearSelection(false);
  editor.SetSelected(H(first), true);
  EXPECT_TRUE(view->EnterModule());
  EXPECT_EQ(editor.GetCurrentModule(), H(first));
  // A component is no module.
  editor.ShowModule(H(Root()), false);
  editor.ClearSelection(false);
  editor.SetSelected(H(A), true);
  EXPECT_FALSE(view->EnterModule());
}

// ---- links ----

TEST_F(AuthoringView, ALinkDrawnFromAnOutputIsOneAddLinkStep) {
  // From A's first output to B's second input.
  Drag(Pin(A, 2), Pin(B, 1));
  ASSERT_EQ(B->GetInput(1)->GetLinkCount(), 1);
  EXPECT_EQ(history->GetDoneCount(), 1u);
  EXPECT_STREQ(history->GetUndoName(), "Add Link");
  ASSERT_TRUE(history->Undo());
  EXPECT_EQ(B->GetInput(1)->GetLinkCount(), 0);
  // Dropped on another output or in empty space: nothing.
  Drag(Pin(A, 2), Pin(B, 3));
  Drag(Pin(A, 2), Grid(60, 60));
  // The undo above brought the count back to 0, so any step from the two failed drags would show
  // here. Pin 3 is B's second output, hence the look at `GetOutput(1)` below.
  EXPECT_EQ(history->GetDoneCount(), 0u);
  EXPECT_EQ(B->GetOutput(1)->GetLinks().size(), 0u);
}

TEST_F(AuthoringView, ALinkedInputsEndIsReroutedDeletedOrLeftAlone) {
  // `LinkPins` counts outputs and inputs separately: output 0 of A to input 0 of B. `Pin` counts
  // through both, where the same output is 2.
  Root()->LinkPins(A, 0, B, 0);
  ASSERT_EQ(B->GetInput(0)->GetLinkCount(), 1);
  struct Case {
    const char* name;
    CPointF release;
    const char* step;  // null: no step
    int onFirst, onSecond;
  } cases[] = {
      {"back onto the same input", Pin(B, 0), nullptr, 1, 0},
      {"onto the other input", Pin(B, 1), "Move Link", 0, 1},
      {"into empty space", Grid(60, 60), "Delete Link", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A press on a linked input picks up the end of its link, so this drag moves an existing link
    // where a drag from an output draws a new one.
    Drag(Pin(B, 0), c.release);
    EXPECT_EQ(B->GetInput(0)->GetLinkCount(), c.onFirst);
    EXPECT_EQ(B->GetInput(1)->GetLinkCount(), c.onSecond);
    EXPECT_EQ(view->GetState(), kStateIdle);
    // A link put back where it was taken from is unchanged and leaves no step, so there is nothing
    // to undo before the next case.
    if (!c.step) {
      EXPECT_EQ(history->GetDoneCount(), 0u);
      continue;
    }
    EXPECT_EQ(history->GetDoneCount(), 1u);
    EXPECT_STREQ(history->GetUndoName(), c.step);
    ASSERT_TRUE(history->Undo());
    EXPECT_EQ(B->GetInput(0)->GetLinkCount(), 1);
    EXPECT_EQ(B->GetInput(1)->GetLinkCount(), 0);
    // A new history drops the undone step that could still be redone. The host refers to the
    // history and the view was built on the host, so all three have to be replaced together;
    // keeping the old host would leave it with a reference to a destroyed history.
    history = std::make_unique<CActionHistory>(engine.get());
    host = std::make_unique<Host>(editor, *history);
    view = std::make_unique<CAuthoringView>(editor, *host);
  }
}

TEST_F(AuthoringView, AMidiInputRefusesAFloatLinkUnlessShiftIsHeld) {
  MakeTypeDef(kPlain + 1, {CT_MIDI}, {});
  // The slot is filled for this test alone and emptied at its end; the fixture restores nothing
  // but `kPlain`.
  m_factories[kPlain + 1] = &MakeProbe;
  CInst* midi = Make(kPlain + 1, Root(), 60, 10);
  // The gesture is sent step by step so that the verdict on the link's end can be read while the
  // pointer is over the refusing input.
  view->LeftPress(Pin(A, 2), {});
  view->PointerMove(Pin(A, 2), Pin(midi, 0));
  EXPECT_FALSE(view->IsLinkEndValid());
  view->LeftRelease(Pin(midi, 0));
  EXPECT_EQ(midi->GetInput(0)->GetLinkCount(), 0);
  EXPECT_EQ(history->GetDoneCount(), 0u);
  // Shift is set as the global key state rather than passed to `Drag`, which would give it to the
  // press alone; the input is judged later, at the moves and the release.
  SetKeyDown(VK_SHIFT, true);
  Drag(Pin(A, 2), Pin(midi, 0));
  SetKeyDown(VK_SHIFT, false);
  EXPECT_EQ(midi->GetInput(0)->GetLinkCount(), 1);
  m_factories[kPlain + 1] = nullptr;
}

TEST_F(AuthoringView, ModifierClicksOnALinkBlockStraightenOrDeleteIt) {
  Root()->LinkPins(A, 0, C, 0);
  // The newest link is the last in the list.
  CLink* link = Root()->GetContents()->m_links.back();
  CLinkRef(link).SetBendPoints({{8 * z, 24 * z}}, z);
  // A point on the curve: the bend point itself lies on it.
  const CPointF on = Grid(8, 24);
  ASSERT_FALSE(view->HitTestLink(editor.PointFromView(on)).IsNull());
  // The three modifier clicks act on the press; no release is sent, and the view is still idle at
  // the end. The straightening is undone in between because the Ctrl-click needs the link hit at
  // the bend point, which lies off the straight line.
  view->LeftPress(on, {true, true});
  EXPECT_TRUE(CLinkRef(link).IsBlockingTrigger());
  EXPECT_STREQ(history->GetUndoName(), "Change Link Trigger Blocking");
  view->LeftPress(on, {true, false});
  EXPECT_FALSE(CLinkRef(link).HasBendPoints());
  EXPECT_STREQ(history->GetUndoName(), "Change Link Points");
  ASSERT_TRUE(history->Undo());
  EXPECT_TRUE(CLinkRef(link).HasBendPoints());
  view->LeftPress(on, {false, true});
  EXPECT_EQ(C->GetInput(0)->GetLinkCount(), 0);
  EXPECT_STREQ(history->GetUndoName(), "Delete Link");
  // The trigger block and the deletion. The undone straightening no longer counts, as the next
  // step took its place.
  EXPECT_EQ(history->GetDoneCount(), 2u);
  EXPECT_EQ(view->GetState(), kStateIdle);
}

TEST_F(AuthoringView, DraggingALinkBendsItInOneStep) {
  Root()->LinkPins(A, 0, C, 0);
  CLink* link = Root()->GetContents()->m_links.back();
  // The centres of the curve's ends: pin 2 is A's first output, pin 0 is C's first input.
  const CPointF from = editor.PointToView(H(A).GetPinPosition(2, z)), to = editor.PointToView(H(C).GetPinPosition(0, z));
  // The straight link's middle.
  const CPointF middle{(from.x + to.x) / 2, (from.y + to.y) / 2};
  ASSERT_FALSE(view->HitTestLink(editor.PointFromView(middle)).IsNull());
  Drag(middle, Grid(30, 24));
  std::vector<CPointF> points;
  CLinkRef(link).GetBendPoints(points);
  // Bend points are read back in grid squares: the link now passes through the very square it was
  // dropped on.
  EXPECT_EQ(points, (std::vector<CPointF>{{30, 24}}));
  EXPECT_EQ(history->GetDoneCount(), 1u);
  EXPECT_STREQ(history->GetUndoName(), "Change Link Points");
  ASSERT_TRUE(history->Undo());
  EXPECT_FALSE(CLinkRef(link).HasBendPoints());
}

TEST_F(AuthoringView, TheLinkMenuEnablesAndChecksItsCommands) {
  Root()->LinkPins(A, 0, C, 0);
  const CLinkRef link(Root()->GetContents()->m_links.back());
  const CPointF from = editor.PointToView(H(A).GetPinPosition(2, z)), to = editor.PointToView(H(C).GetPinPosition(0, z));
  // Rounded to whole pixels, as a mouse would report the point.
  const CPointF on{std::round((from.x + to.x) / 2), std::round((from.y + to.y) / 2)};
  using S = CAuthoringView::CMenuState;
  const auto states = [&](const CPointF& at) {
    std::vector<S> got;
    // Relies on the command ids being consecutive; the expected lists below follow their order.
    for (int command = kCommandAddBendPoint; command <= kCommandToggleBlockTriggers; ++command)
      got.push_back(view->GetLinkMenuState(command, link, at));
    return got;
  };
  // Compares the two flags one after the other. The size comes first, so the loop cannot read past
  // the shorter list.
  const auto same = [](const std::vector<S>& a, const std::vector<S>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].enabled != b[i].enabled || a[i].checked != b[i].checked) return false;
    return true;
  };
  // Float links may block triggers; no bends yet.
  EXPECT_TRUE(same(states(on), {{true, false}, {false, true}, {true, false}, {false, false}, {false, false},
                                         {true, false}}));
  view->RunLinkCommand(kCommandAddBendPoint, link, on);
  ASSERT_TRUE(link.HasBendPoints());
  view->RunLinkCommand(kCommandToggleBlockTriggers, link, on);
  view->RunLinkCommand(kCommandToggleLinkCurve, link, on);
  // On the bend point: it can be removed, not added again; straight, blocking.
  EXPECT_TRUE(same(states(on), {{false, false}, {true, false}, {true, false}, {true, false}, {true, false},
                                         {true, true}}));
  // Each of the three commands was a step of its own.
  EXPECT_EQ(history->GetDoneCount(), 3u);
  view->RunLinkCommand(kCommandRemoveBendPoint, link, on);
  EXPECT_FALSE(link.HasBendPoints());
  EXPECT_EQ(history->GetDoneCount(), 4u);
  // The menu as the right press shows it: on the link, away from any bend point.
  HMENU menu = view->BuildLinkMenu(link, on);
  // The bend point is gone, but the switch to a straight link has stayed: the second entry is
  // greyed and no longer checked, unlike at the start.
  ASSERT_EQ(GetMenuItemCount(menu), 6);
  const UINT expected[] = {MF_ENABLED, MF_GRAYED, MF_ENABLED, MF_GRAYED, MF_GRAYED, MF_ENABLED | MF_CHECKED};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(GetMenuItemID(menu, k), (UINT)(kCommandAddBendPoint + k));
    // The mask keeps only the two flags of interest. `MF_ENABLED` is 0, so an enabled, unchecked
    // entry must give exactly 0.
    EXPECT_EQ(GetMenuState(menu, kCommandAddBendPoint + k, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED), expected[k]) << k;
  }
  // The caller owns the menu that `BuildLinkMenu` made.
  DestroyMenu(menu);
  // Without bends the curve and the removals do nothing.
  view->RunLinkCommand(kCommandRemoveAllBendPoints, link, on);
  view->RunLinkCommand(kCommandToggleLinkCurve, link, on);
  // A command whose menu entry is disabled may still be run, and then must not record an empty
  // step.
  EXPECT_EQ(history->GetDoneCount(), 4u);
}

// ---- panning ----

// A pixel of the picture drawn into a canvas of the client's size.
Gdiplus::ARGB PixelAt(Gdiplus::Bitmap& canvas, int x, int y) {
  Gdiplus::ARGB c = 0;
  canvas.GetPixel(x, y, &c);
  return c;
}

// Covers both sides of the limit with the same pointer path. At zoom 4 the canvas is drawn once
// and the picture shifted; at zoom 5 there is no picture and `DrawPanImage` answers false, which
// leaves the drawing to the window.
TEST_F(AuthoringView, PanningShiftsAPictureUpToZoom4AndRendersEachMoveAbove) {
  struct Case {
    float zoom;
    bool picture;
  };
  for (const Case& c : {Case{4, true}, Case{5, false}}) {
    SCOPED_TRACE(c.zoom);
    editor.ZoomAt({40, 24}, c.zoom);
    // Set to 0 after zooming, so that just the redraws of the panning are counted.
    owner.redrawsAll = 0;
    view->BeginPanning({100, 100});
    EXPECT_EQ(view->GetState(), kStatePanning);
    EXPECT_EQ(view->HasPanImage(), c.picture);
    // The pointer drags the canvas with it.
    view->PointerMove({100, 100}, {90, 80});
    view->PointerMove({90, 80}, {70, 70});
    // The origin moves against the pointer. It starts at (40, 24); the pointer goes from (100,
    // 100) to (70, 70), 30 left and 30 up, which gives (40 + 30, 24 + 30).
    EXPECT_EQ(editor.GetViewOrigin(), (CPointF{70, 54}));
    EXPECT_EQ(owner.redrawsAll, 2) << "a redraw per move";
    view->PointerMove({70, 70}, {70, 70});
    EXPECT_EQ(owner.redrawsAll, 2) << "no move, no redraw";
    Gdiplus::Bitmap shifted(400, 300, Gdiplus::PixelFormat32bppARGB), rendered(400, 300, Gdiplus::PixelFormat32bppARGB);
    {
      Gdiplus::Graphics g(&shifted);
      EXPECT_EQ(view->DrawPanImage(&g, {0, 0, 400, 300}), c.picture);
    }
    if (c.picture) {
      // The shifted picture shows what a render at the new origin shows.
      Gdiplus::Graphics g(&rendered);
      editor.DrawItemsInRect(&g, {0, 0, 400, 300}, 0);
      const CPointF inA = editor.PointToView({(A->GetX() + 1.5f) * c.zoom, (A->GetY() + 1.5f) * c.zoom});
      const CPointF onGrid = editor.PointToView({50.5f * c.zoom, 40.5f * c.zoom});
      for (const CPointF& p : {inA, onGrid})
        EXPECT_EQ(PixelAt(shifted, (int)p.x, (int)p.y), PixelAt(rendered, (int)p.x, (int)p.y)) << p.x << "," << p.y;
      EXPECT_NE(PixelAt(shifted, (int)inA.x, (int)inA.y), PixelAt(shifted, (int)onGrid.x, (int)onGrid.y));
    }
    view->LeftRelease({70, 70});
    EXPECT_EQ(view->GetState(), kStateIdle);
    EXPECT_FALSE(view->HasPanImage());
    // The release asks for one more redraw after the two of the moves, as the picture is dropped
    // then.
    EXPECT_EQ(owner.redrawsAll, 3);
  }
  // 4 pixels for each of 1024 squares are 4096; the margin adds 12.
  EXPECT_EQ(CAuthoringView::PanImageSide(4), 4108) << "1024 squares and a margin";
  EXPECT_EQ(history->GetDoneCount(), 0u) << "panning is no step";
}

TEST_F(AuthoringView, APictureThatCannotBeMadePansByRendering) {
  editor.ZoomAt({0, 0}, 4);
  int asked = 0;
  // Stands in for the allocation of the picture and fails on purpose, while checking the side it
  // is asked for.
  view->SetPanImageMaker([&](int side) {
    EXPECT_EQ(side, 4108);
    ++asked;
    return std::unique_ptr<Gdiplus::Bitmap>();
  });
  // Panning can interrupt the synchronisation painter and gives its state back.
  view->SetState(kStateSyncPainter);
  view->BeginPanning({50, 50});
  // Asked once, at the start; the failure is not tried again with each move.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(view->GetState(), kStatePanning);
  EXPECT_FALSE(view->HasPanImage());
  owner.redrawsAll = 0;
  view->PointerMove({50, 50}, {80, 90});
  // The pointer went 30 right and 40 down from an origin of 0, so the origin turns negative;
  // panning is not held at the canvas edge as dragged items are.
  EXPECT_EQ(editor.GetViewOrigin(), (CPointF{-30, -40})) << "the view pans past the canvas' corner";
  EXPECT_EQ(owner.redrawsAll, 1);
  Gdiplus::Bitmap canvas(40, 40, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics g(&canvas);
  EXPECT_FALSE(view->DrawPanImage(&g, {0, 0, 40, 40})) << "no picture: the window renders";
  view->EndPanning();
  // The state from before the panning comes back, not idle.
  EXPECT_EQ(view->GetState(), kStateSyncPainter);
}

// ---- the toolbox ----

TEST_F(AuthoringView, ModulesDraggedOntoTheToolboxGoBackAndAreAddedWithoutAMove) {
  // A module, because modules are what the toolbox takes. The press is at its square (1, 1), well
  // left of x = 300, where the host's toolbox begins.
  CInstCustom* M = AddModule(4, 40);
  const CPointF press = At(M);
  view->LeftPress(press, {});
  view->PointerMove(press, {press.x + 5 * z, press.y});
  EXPECT_EQ(Pos(M), (CPointF{9, 40})) << "the module follows the pointer";
  // Over the toolbox it goes back and a picture follows the pointer.
  view->PointerMove({press.x + 5 * z, press.y}, {320, press.y});
  EXPECT_TRUE(view->IsOverToolbox());
  // Back at its place from before the press while the drag goes on, so that a release here leaves
  // the schematic unchanged.
  EXPECT_EQ(Pos(M), (CPointF{4, 40}));
  EXPECT_TRUE(host->pictureShown);
  view->PointerMove({320, press.y}, {330, press.y});
  EXPECT_EQ(host->pictureShows, 2);
  // Back over the schematic the module follows again, from the press, picture hidden.
  view->PointerMove({330, press.y}, {press.x + 2 * z, press.y});
  // Two squares from the press: the position is reckoned from where the drag began, not from the
  // last pointer position, so the detour over the toolbox adds nothing.
  EXPECT_EQ(Pos(M), (CPointF{6, 40}));
  EXPECT_FALSE(host->pictureShown);
  view->PointerMove({press.x + 2 * z, press.y}, {340, press.y + 2 * z});
  view->LeftRelease({340, press.y + 2 * z});
  EXPECT_EQ(view->GetState(), kStateIdle);
  // The module was last seen at x = 6 before the pointer went over the toolbox again, and the
  // release keeps it at its original 4.
  EXPECT_EQ(Pos(M), (CPointF{4, 40}));
  ASSERT_EQ(host->addedToToolbox.size(), 1u);
  EXPECT_EQ(host->addedToToolbox[0], (std::vector<CInst*>{M}));
  EXPECT_EQ(history->GetDoneCount(), 0u) << "no move step";
  EXPECT_EQ(host->pictureEnds, 1);

  // Components alone are no toolbox entries: over the toolbox they simply move.
  view->LeftPress(At(A), {});
  view->PointerMove(At(A), {310, At(A).y});
  // The pointer is at x = 310, where the host answers yes; the view still says no because the
  // selection holds no module.
  EXPECT_FALSE(view->IsOverToolbox());
  view->LeftRelease({310, At(A).y});
  EXPECT_EQ(host->addedToToolbox.size(), 1u);
  EXPECT_EQ(history->GetDoneCount(), 1u);
  EXPECT_STREQ(history->GetUndoName(), "Move Items");
}

TEST_F(AuthoringView, NewItemsAreOneAddItemsStepAndBecomeTheSelection) {
  // An empty list must not leave an empty step.
  view->AddItemsAndSelect({});
  EXPECT_EQ(history->GetDoneCount(), 0u);
  // `CreateComponent` places an item without recording a step; `AddItemsAndSelect` records both
  // items afterwards as one. Type 1 below is a module.
  const CSchematicItemRef one = editor.CreateComponent({50 * z, 50 * z}, {kPlain, 0, {}}, {});
  const CSchematicItemRef two = editor.CreateComponent({60 * z, 50 * z}, {1, 0, {}}, {});
  ASSERT_FALSE(one.IsNull());
  ASSERT_FALSE(two.IsNull());
  // Gives the selection something to lose: A must be gone from it once the new items are selected.
  view->LeftPress(At(A), {});
  view->LeftRelease(At(A));
  view->AddItemsAndSelect({one, two});
  EXPECT_EQ(host->names, (std::vector<std::string>{"Add Items"}));
  EXPECT_EQ(Selected(), (std::vector<CInst*>{one.GetItem(), two.GetItem()}));
  EXPECT_EQ(host->recorded, (std::vector<int>{kPlain})) << "the component, not the module";
  // Counted with both new items already in place, so one undo has to bring it down by two.
  const size_t children = Root()->GetContents()->m_children.size();
  ASSERT_TRUE(history->Undo());
  EXPECT_EQ(Root()->GetContents()->m_children.size(), children - 2);
}

// ---- the component preview at a link's free end ----

class LinkPreview : public AuthoringView {
 protected:
  // Points the data folder at a directory named after the process, so that tests running side by
  // side do not share bindings. The variable has to be set before anything asks for that folder,
  // as its path is fixed from then on; hence it comes even before the base class.
  void SetUp() override {
    // The bindings are read from this process's own data folder.
    const std::string own = "authoring-view-" + std::to_string(getpid());
    setenv("XDG_DATA_HOME", (std::string(getenv("HOME")) + "/" + own + "/data").c_str(), 1);
    AuthoringView::SetUp();
    // Drops bindings that may have been read earlier, so that the file written at the end of this
    // function is the one in force.
    UnloadQuickSettings();
    // J offers three components: the first takes float links on its second and third
    // inputs only, the second on both of its inputs, the third on none.
    MakeTypeDef(kMidiFirst, {CT_MIDI, CT_FLOAT, CT_FLOAT}, {PinSpec{CT_FLOAT, 6}});
    MakeTypeDef(kMidiOnly, {CT_MIDI}, {PinSpec{CT_FLOAT, 6}});
    // Saved in this order; `TearDown` restores them by index and must follow the same order.
    for (int type : {kMidiFirst, kMidiOnly}) {
      m_savedMore.push_back(m_factories[type]);
      m_factories[type] = &MakeProbe;
    }
    ASSERT_GE(GetProductDataFolder().Find(own.c_str()), 0) << "the data folder was fixed before this test's own";
    const std::filesystem::path file = OsPathOf(GetQuickSettingsPath());
    std::filesystem::create_directories(file.parent_path());
    // The order of the lines is the order in which J goes through the components, which is why
    // `kMidiFirst` comes up before `kPlain` despite its higher id.
    WriteText(file.string(), FormatString("%d = J\n%d = J\n%d = J\n", kMidiFirst, kPlain, kMidiOnly).GetString());
  }
  // Puts the two extra slots back, then removes the file before the bindings are dropped, so that
  // a later test cannot read them again. The error code keeps a file that was never written from
  // throwing.
  void TearDown() override {
    m_factories[kMidiFirst] = m_savedMore[0];
    m_factories[kMidiOnly] = m_savedMore[1];
    std::error_code ignored;
    std::filesystem::remove(OsPathOf(GetQuickSettingsPath()), ignored);
    UnloadQuickSettings();
    AuthoringView::TearDown();
  }
  // The previewed type and the input the link would take.
  std::pair<int, int> Shown() {
    // Type 0 and input -1 stand for no preview.
    const CComponentDescriptor* d = view->GetPreviewCandidate();
    return {d ? d->typeId : 0, view->GetPreviewInput()};
  }
  enum : int { kMidiFirst = 796, kMidiOnly = 797, kJ = 0x4A };
  std::vector<ComponentFactory> m_savedMore;
};

TEST_F(LinkPreview, LettersCycleTheBoundComponentsAndTabOrSpaceTheirAcceptingInputs) {
  const CPointF end = Grid(60, 40);
  view->LeftPress(Pin(A, 2), {});
  view->PointerMove(Pin(A, 2), end);
  EXPECT_EQ(Shown(), (std::pair<int, int>{0, -1})) << "no preview before a key";
  struct Step {
    int key;
    std::pair<int, int> shown;
  };
  // The steps build on each other: each key acts on the preview the one before it left, so they
  // cannot be reordered or run alone.
  const Step steps[] = {
      {kJ, {kMidiFirst, 1}},   // its first input refuses the link: the first that accepts
      {9, {kMidiFirst, 2}},    // Tab: the next accepting input
      {32, {kMidiFirst, 1}},   // Space wraps to the first
      {kJ, {kPlain, 0}},       // J again: the next component bound to J
      {kJ, {kMidiFirst, 1}},   // the third takes no float link: dropped, the list wraps
      {0x10, {kMidiFirst, 1}}, // Shift alone picks nothing
  };
  for (const Step& step : steps) {
    view->LinkDragKey(step.key, false, false, false);
    EXPECT_EQ(Shown(), step.shown) << step.key;
  }
  // The picture sits with the chosen input on the link's end.
  view->LinkDragKey(9, false, false, false);
  ASSERT_EQ(Shown(), (std::pair<int, int>{kMidiFirst, 2}));
  const CRectF picture = view->GetPlacementImageRect();
  EXPECT_GT(picture.w, 2 * z);
  // The link's free end has to lie within the picture, since the component is drawn around the
  // chosen input.
  EXPECT_TRUE(picture.x <= end.x && end.x < picture.x + picture.w && picture.y <= end.y && end.y < picture.y + picture.h);
  Gdiplus::Bitmap canvas(800, 600, Gdiplus::PixelFormat32bppARGB);
  {
    Gdiplus::Graphics g(&canvas);
    view->DrawOverlays(&g);
  }
  // Half opaque where the component drew.
  int opaque = 0, half = 0;
  // Counts by alpha within the picture's rectangle: 255 as opaque, anything between as half.
  // Untouched pixels have alpha 0 and fall into neither count.
  for (int y = (int)picture.y; y < (int)(picture.y + picture.h); ++y)
    for (int x = (int)picture.x; x < (int)(picture.x + picture.w); ++x) {
      const unsigned a = PixelAt(canvas, x, y) >> 24;
      opaque += a == 0xFF;
      half += a > 0 && a < 0xFF;
    }
  EXPECT_GT(half, 100) << "the picture is drawn at half opacity";
  EXPECT_LT(opaque * 10, half) << "only the dragged link's dashes are opaque";

  // Released in empty space: the component is placed and linked on that input.
  const size_t children = Root()->GetContents()->m_children.size();
  view->LeftRelease(end);
  EXPECT_EQ(view->GetState(), kStateIdle);
  ASSERT_EQ(Root()->GetContents()->m_children.size(), children + 1);
  // A new child is appended, so the placed component is the last one.
  CInst* placed = Root()->GetContents()->m_children.back();
  EXPECT_EQ(placed->GetTypeId(), kMidiFirst);
  EXPECT_EQ(placed->GetInput(2)->GetLinkCount(), 1);
  // The link goes to the input chosen with Tab, not to the first one that would accept it.
  EXPECT_EQ(placed->GetInput(0)->GetLinkCount() + placed->GetInput(1)->GetLinkCount(), 0);
  EXPECT_EQ(host->names, (std::vector<std::string>{"Add Items", "Add Link"}));
  EXPECT_EQ(Selected(), (std::vector<CInst*>{placed}));
  const CPointF input = editor.PointToView(H(placed).GetPinPosition(2, z));
  // Snapping to the grid may shift the input by up to one square from where the link was dropped.
  EXPECT_LE(std::abs(input.x - end.x), z);
  EXPECT_LE(std::abs(input.y - end.y), z) << "the input lands at the free end, on the grid";
  // Nothing of the trials is left behind.
  EXPECT_EQ(view->GetPlacementImageRect().w, 0.0f);
}

TEST_F(LinkPreview, AReleaseOnARefusingPinPlacesNothing) {
  CInst* midi = Make(kMidiOnly, Root(), 60, 40);
  view->LeftPress(Pin(A, 2), {});
  view->PointerMove(Pin(A, 2), Pin(midi, 0));
  view->LinkDragKey(kJ, false, false, false);
  // The preview is there, so the empty result below comes from the refusing pin and not from a
  // lack of something to place: a component is placed in empty space, not over a pin that turns
  // the link down.
  ASSERT_NE(view->GetPreviewCandidate(), nullptr);
  EXPECT_FALSE(view->IsLinkEndValid());
  const size_t children = Root()->GetContents()->m_children.size();
  view->LeftRelease(Pin(midi, 0));
  EXPECT_EQ(Root()->GetContents()->m_children.size(), children);
  EXPECT_EQ(history->GetDoneCount(), 0u);
}

// ---- the hovered link and the hovered connector ----

// The pixels where two pictures differ: their count and bounds.
struct Difference {
  // With a count of 0 the bounds stay empty and say nothing about a place.
  int count = 0;
  CRectF bounds;
};
// Walks the size of `a`, so `b` must be at least as large. The bounds end one past the last
// differing pixel: a single difference at (5, 7) gives {5, 7, 1, 1}.
Difference Compare(Gdiplus::Bitmap& a, Gdiplus::Bitmap& b) {
  Difference d;
  float left = 1e9f, top = 1e9f, right = -1, bottom = -1;
  for (int y = 0; y < (int)a.GetHeight(); ++y)
    for (int x = 0; x < (int)a.GetWidth(); ++x) {
      if (PixelAt(a, x, y) == PixelAt(b, x, y)) continue;
      ++d.count;
      left = std::min(left, (float)x);
      top = std::min(top, (float)y);
      right = std::max(right, (float)x + 1);
      bottom = std::max(bottom, (float)y + 1);
    }
  if (d.count) d.bounds = {left, top, right - left, bottom - top};
  return d;
}

// Edges that coincide count as inside.
bool Inside(const CRectF& inner, const CRectF& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

TEST_F(AuthoringView, AHoveredLinkShowsItsBendPointsOrWithCtrlItsDeleteOrBlockIcon) {
  MakeTypeDef(kPlain + 2, {CT_TRIGGER}, {PinSpec{CT_TRIGGER, 6}});
  m_factories[kPlain + 2] = &MakeProbe;
  // The trigger link lies 30 squares right of the float link, so neither can be mistaken for the
  // other in the pictures.
  CInst* t1 = Make(kPlain + 2, Root(), 40, 10);
  CInst* t2 = Make(kPlain + 2, Root(), 40, 30);
  Root()->LinkPins(A, 0, C, 0);
  CLinkRef floatLink(Root()->GetContents()->m_links.back());
  floatLink.SetBendPoints({{8 * z, 24 * z}}, z);
  Root()->LinkPins(t1, 0, t2, 0);
  CLinkRef triggerLink(Root()->GetContents()->m_links.back());
  triggerLink.SetBendPoints({{50 * z, 20 * z}}, z);

  struct Case {
    const char* name;
    CLinkRef* link;
    CPointF at;  // grid squares: the bend point, on the curve
    Keys keys;
    bool differs;   // from the link's pulse alone
    float reach;    // grid squares around the point the difference stays in (0: anywhere)
  };
  const Case cases[] = {
      {"no key: its bend point", &floatLink, {8, 24}, {}, true, 0.5f},
      {"Ctrl: the delete icon", &floatLink, {8, 24}, {false, true}, true, 1},
      {"Ctrl+Shift: the block icon", &floatLink, {8, 24}, {true, true}, true, 1},
      {"Shift: the straightened preview", &floatLink, {8, 24}, {true, false}, true, 0},
      {"Ctrl+Shift on a trigger link: nothing", &triggerLink, {50, 20}, {true, true}, false, 0},
  };
  // Kept across the cases, so each drawing clears its canvas first. `cross` in particular carries
  // the delete icon of the Ctrl case over to the Ctrl+Shift case, which therefore has to come
  // later in the list.
  Gdiplus::Bitmap pulse(800, 600, Gdiplus::PixelFormat32bppARGB), icon(800, 600, Gdiplus::PixelFormat32bppARGB),
      cross(800, 600, Gdiplus::PixelFormat32bppARGB);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Schematic pixels here, squares times zoom; the pixels compared below are window pixels and
    // go through `Grid`.
    view->SetHoveredLink(*c.link, {c.at.x * z, c.at.y * z});
    ASSERT_EQ(view->GetHoveredLink(), *c.link);
    {
      Gdiplus::Graphics g(&pulse);
      g.Clear(0);
      // The last argument leaves the pulse alone, without bend points or icons. Comparing it with
      // the full drawing isolates what the keys add.
      view->DrawLinkHover(&g, c.keys, true);
    }
    Gdiplus::Graphics g(&icon);
    g.Clear(0);
    view->DrawLinkHover(&g, c.keys, false);
    const Difference d = Compare(pulse, icon);
    EXPECT_EQ(d.count > 0, c.differs);
    if (c.reach > 0) {
      const CPointF p = Grid(c.at.x, c.at.y);
      // The allowed square reaches `reach` squares in each direction, with one pixel to spare.
      EXPECT_TRUE(Inside(d.bounds, Grown(CRectF{p.x, p.y, 1, 1}, c.reach * z + 1)));
    }
    if (c.keys.ctrl && !c.keys.shift) {
      Gdiplus::Graphics gc(&cross);
      gc.Clear(0);
      view->DrawLinkHover(&gc, c.keys, false);
    }
    if (c.keys.ctrl && c.keys.shift && c.differs) {
      // Staying near the point would also hold for the wrong icon, so the block icon is compared
      // with the delete icon as well.
      EXPECT_GT(Compare(cross, icon).count, 0) << "not the delete icon";
    }
  }

  // The pulse's time: it starts at 0 for each new link and the area covers the curve.
  view->SetHoveredLink(floatLink, {8 * z, 24 * z});
  // The last case left the trigger link hovered, so this is a change of link and the time starts
  // over.
  EXPECT_EQ(view->GetLinkHoverTime(), 0.0f);
  view->AdvanceLinkHover(0.5f);
  view->SetHoveredLink(floatLink, {8 * z, 25 * z});
  EXPECT_EQ(view->GetLinkHoverTime(), 0.5f) << "the same link keeps its time";
  EXPECT_TRUE(Inside(editor.RectToView(floatLink.GetBounds(z)), view->GetLinkHoverRect()));
  // Its readout stands beside the nearest point, 24 by 16 squares, inside the redrawn area.
  const CRectF readout = view->GetLinkReadoutRect();
  const CPointF n = view->GetLinkHoverPoint();
  EXPECT_FLOAT_EQ(readout.w, 24 * z);
  EXPECT_FLOAT_EQ(readout.h, 16 * z);
  EXPECT_TRUE(readout.x >= n.x || readout.x + readout.w <= n.x) << "beside the point, not over it";
  // Centred on the point, a panel 16 squares high would begin 8 squares above it; the test allows
  // 2 squares either way.
  EXPECT_TRUE(readout.y >= n.y - 10 * z && readout.y <= n.y - 6 * z);
  EXPECT_TRUE(Inside(readout, view->GetLinkHoverRect()));
  // Where links cross, the hovered one is hit first.
  EXPECT_EQ(view->HitTestLink({8 * z, 24 * z}), floatLink);
  // A hovered link deleted meanwhile is forgotten, not drawn.
  Cut(floatLink.GetLink());
  EXPECT_TRUE(view->GetHoveredLink().IsNull());
  EXPECT_EQ(view->GetLinkHoverRect().w, 0.0f);
  // Advancing the time with no link left must do nothing rather than reach for the deleted one.
  view->AdvanceLinkHover(0.02f);
  m_factories[kPlain + 2] = nullptr;
}

TEST_F(AuthoringView, AHoveredConnectorsRingSwingsBetweenItsColoursEveryTwoSeconds) {
  const Gdiplus::ARGB one = GetSchematicStyle(974).colour, two = GetSchematicStyle(975).colour;
  // Were the two colours equal, the checks of the swing below would pass without proving anything.
  ASSERT_NE(one, two);
  struct Case {
    float time;
    Gdiplus::ARGB colour;
  };
  // The second colour at even seconds, the first at odd ones, and at 0.5 s the middle of the two.
  for (const Case& c : {Case{0, two}, Case{1, one}, Case{2, two}, Case{3, one}, Case{0.5f, LerpColor(one, two, 0.5f)}})
    EXPECT_EQ(CAuthoringView::ConnectorRingColour(c.time), c.colour) << c.time;
  Gdiplus::Bitmap canvas(200, 200, Gdiplus::PixelFormat32bppARGB);
  {
    Gdiplus::Graphics g(&canvas);
    view->DrawConnectorRing(&g, {100, 100, 8, 8}, 1);
  }
  // The ring lies 0.25 squares and half its pen out of the pin, the pin itself clear.
  const float d = 0.25f * z + 0.125f * z;
  // At zoom 8 the distance is 2 + 1 = 3, so the middle of the upper line runs at y = 97 over the
  // pin's centre column. It was drawn for time 1, where the ring has exactly the first colour.
  EXPECT_EQ(PixelAt(canvas, 104, (int)(100 - d)), one);
  EXPECT_EQ(PixelAt(canvas, 104, 104), 0u);
  // The area to redraw has to hold the ring with a pixel to spare on every side, or parts of an
  // old ring would stay on screen. At zoom 8 that is {96, 96, 16, 16}.
  const CRectF ring = view->GetConnectorRingRect({100, 100, 8, 8});
  EXPECT_TRUE(Inside(CRectF{100 - d - 1, 100 - d - 1, 8 + 2 * d + 2, 8 + 2 * d + 2}, ring));
  // Not while a link is drawn, a band swept or the painter on.
  EXPECT_TRUE(view->ShowsConnectorRing());
  view->SetState(kStateSyncPainter);
  EXPECT_FALSE(view->ShowsConnectorRing());
  view->SetState(kStateIdle);
}

}  // namespace
