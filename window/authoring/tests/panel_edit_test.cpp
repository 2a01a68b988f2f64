// Editing a module's front panel in the schematic, without a display, over panels built
// in code: the edit layer's hit tests and marks, selecting GUI items (click, Ctrl
// cycling, bands), entering and leaving nested panels, the coordinate label, and the
// panel gestures (moves in whole, eighth and grid steps, corner resizes, alignment
// toggles), each one step of a real undo history.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "window/authoring/tests/PanelTestKit.h"

namespace {

using namespace qm::test;

// The values are the Windows virtual-key codes of the arrow keys, spelled out so that the tests
// can pass them to Nudge without a keyboard message.
enum : int { kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27, kKeyDown = 0x28 };

using Keys = CAuthoringKeys;
constexpr Keys kPlain = kNoKeys, kShift = kShiftKey, kCtrl = kCtrlKey;
using PanelEdit = PanelFixture;

// ---- the edit layer's hit tests and marks ----

TEST_F(PanelEdit, HitTestsAndMarksFollowTheSelection) {
  // Areas are {x, y, width, height} in grid squares of the panel. Wide therefore spans 4 to 14
  // across and 4 to 10 down, which puts the middles of its sides at (4,7), (9,4), (14,7) and
  // (9,10). Narrow spans 20 to 22 across, with its top and bottom middles at x = 21.
  CInstModuleGui* wide = AddItem(target, targetGui, {4, 4, 10, 6}, "Wide");
  CInstModuleGui* narrow = AddItem(target, targetGui, {20, 4, 2, 6}, "Narrow");
  Open();
  ASSERT_EQ(layer->GetItems().size(), 2u);
  struct Row {
    const char* name;
    std::vector<CInstModuleGui*> selection;
    CPointF at;  // grid squares of the panel
    // Both are bit values, 0 for a miss. Corners: 1 top left, 2 top right, 4 bottom left, 8 bottom
    // right. Buttons: 1 left, 2 top, 4 right, 8 bottom.
    int corner, button;
    size_t buttons;
    bool arcs, dashed, label;
  };
  // Corner rows aim a tenth of a square beside the corner, three from inside the item and the
  // bottom-right one from outside, so a corner answers on both sides of the outline. Corners and
  // buttons belong to a single selected item. With two selected, the same points answer 0 and the
  // dashed rectangle takes the place of the arcs.
  const Row rows[] = {
      {"nothing selected: no corner", {}, {4, 4}, 0, 0, 0, false, false, false},
      {"nothing selected: no button", {}, {4, 7}, 0, 0, 0, false, false, false},
      {"one: top-left corner", {wide}, {4.1f, 4.1f}, 1, 0, 4, true, false, true},
      {"one: top-right corner", {wide}, {13.9f, 4.1f}, 2, 0, 4, true, false, true},
      {"one: bottom-left corner", {wide}, {4.1f, 9.9f}, 4, 0, 4, true, false, true},
      {"one: bottom-right corner", {wide}, {14.1f, 10.1f}, 8, 0, 4, true, false, true},
      {"one: left button", {wide}, {4, 7}, 0, 1, 4, true, false, true},
      {"one: top button", {wide}, {9, 4}, 0, 2, 4, true, false, true},
      {"one: right button", {wide}, {14, 7}, 0, 4, 4, true, false, true},
      {"one: bottom button", {wide}, {9, 10}, 0, 8, 4, true, false, true},
      {"two squares wide: no top button", {narrow}, {21, 4}, 0, 0, 2, true, false, true},
      {"two squares wide: no bottom button", {narrow}, {21, 10}, 0, 0, 2, true, false, true},
      {"two squares wide: left button", {narrow}, {20, 7}, 0, 1, 2, true, false, true},
      {"two: no corner", {wide, narrow}, {4.1f, 4.1f}, 0, 0, 0, false, true, true},
      {"two: no button", {wide, narrow}, {4, 7}, 0, 0, 0, false, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row starts from an empty selection, so no row depends on the one before it.
    layer->ClearSelection();
    for (CInstModuleGui* gui : row.selection) layer->SetSelected(CGuiItemPath(gui), true);
    const CPointF p = Canvas(row.at.x, row.at.y);
    EXPECT_EQ(layer->HitCorner(p, z), row.corner);
    EXPECT_EQ(layer->HitAlignmentButton(p, z), row.button);
    const CGuiEditLayer::CMarks marks = layer->GetMarks(z);
    EXPECT_EQ(marks.buttons, row.buttons);
    EXPECT_EQ(marks.cornerArcs, row.arcs);
    EXPECT_EQ(marks.selectionRect, row.dashed);
    EXPECT_EQ(marks.coordsLabel, row.label);
    // Without a label the rectangle has no width, which is how a caller can tell that there is
    // none.
    EXPECT_EQ(layer->GetCoordsLabelRect(z).w > 0, row.label);
    // The label stands above the selection, at its left edge.
    const float left = row.selection.empty() ? 4 : row.selection.front()->GetArea().x;
    // The point is half a square in from the selection's left edge and 1.5 squares above the
    // items' top at 4. For an empty selection left falls back to 4, so the same spot is tried and
    // must miss.
    EXPECT_EQ(layer->HitCoordsLabel(Canvas(left + 0.5f, 2.5f), z, nullptr), row.label);
  }
}

// HitEdge gives one edge, never a sum of bits: 1 left, 2 top, 4 right, 8 bottom. Where two edges
// meet, one has to win: the top-left corner answers 2 rather than 1, and the bottom-right corner 8
// rather than 4. The panel is 40 by 30 squares.
TEST_F(PanelEdit, PanelEdgesAnswerTopBeforeLeft) {
  Open();
  struct Row {
    const char* name;
    CPointF at;
    int edge;
  };
  const Row rows[] = {
      {"top-left corner", {0, 0}, 2},          {"above the left edge", {-0.1f, -0.1f}, 2},
      {"left edge", {0, 15}, 1},               {"right edge", {40, 15}, 4},
      {"bottom edge", {20, 30}, 8},            {"bottom-right corner", {40, 30}, 8},
      {"inside", {20, 15}, 0},                 {"far outside", {-5, 15}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(layer->HitEdge(Canvas(row.at.x, row.at.y), z), row.edge);
  }
  EXPECT_TRUE(layer->HitPanel(Canvas(0, 0), z));
  EXPECT_FALSE(layer->HitPanel(Canvas(-5, 15), z));
}

// Draws the layer onto a cleared picture; whether any pixel was drawn.
bool DrawsAnything(CGuiEditLayer& layer) {
  // The checks in this helper are EXPECTs because gtest's ASSERT macros return without a value and
  // so can't stand in a function returning bool.
  Gdiplus::Bitmap canvas(800, 600, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics g(&canvas);
  // Colour 0 is fully transparent black, so a pixel that differs from it afterwards was written by
  // the layer.
  g.Clear(0);
  layer.Draw(&g);
  // Drawing leaves the graphics as it found it: no shift, no clip.
  Gdiplus::Matrix m;
  // Of the six matrix elements, the last two, at indices 4 and 5, are the horizontal and vertical
  // shift.
  g.GetTransform(&m);
  float e[6] = {};
  m.GetElements(e);
  EXPECT_EQ(e[4], 0.0f);
  EXPECT_EQ(e[5], 0.0f);
  Gdiplus::Region clip;
  g.GetClip(&clip);
  // A fresh Graphics has an infinite clip region, so a clip that the layer set and did not reset
  // would show here.
  EXPECT_TRUE(clip.IsInfinite(g.Native()));
  for (int y = 0; y < 600; y += 2)
    for (int x = 0; x < 800; x += 2) {
      // Only every second pixel in each direction is read, for speed. A mark two pixels wide and
      // high can't slip through, but a one-pixel line on an odd row or column could, so false
      // means that no sampled pixel was drawn.
      Gdiplus::ARGB c = 0;
      canvas.GetPixel(x, y, &c);
      if (c != 0) return true;
    }
  return false;
}

TEST_F(PanelEdit, TheMarksAreDrawnUnlessHiddenAndTheGraphicsIsLeftAsItWas) {
  CInstModuleGui* outer = AddItem(target, targetGui, {4, 4, 20, 20}, "Outer");
  // The GUI item is only the front. Nested items are added to the module behind it, which
  // GetParent returns and which must be a CInstCustom for the nested panel.
  auto* outerModule = dynamic_cast<CInstCustom*>(outer->GetParent());
  CInstModuleGui* inner = AddItem(outerModule, outer, {2, 3, 10, 10}, "Inner");
  Open();
  Select({outer});
  EXPECT_TRUE(DrawsAnything(*layer));
  // Inside the nested panel the rest of the target's panel is greyed out.
  layer->SetModule(CSchematicItemRef(outerModule));
  // The nested module is entered first, because the layer lists the items of its current module
  // only and Inner is not among those of the target's panel.
  layer->SetSelected(CGuiItemPath(inner), true);
  EXPECT_TRUE(DrawsAnything(*layer));
  layer->SetHidden(true);
  EXPECT_FALSE(DrawsAnything(*layer));
  // The layer is shown again before the target is cleared. Otherwise the last check would pass
  // merely because the layer was still hidden.
  layer->SetHidden(false);
  layer->SetTarget(CSchematicItemRef());
  EXPECT_FALSE(DrawsAnything(*layer)) << "no target, nothing drawn";
}

// ---- selecting ----

TEST_F(PanelEdit, ClicksKeepASelectionAndCtrlCyclesThroughStackedItems) {
  // Bottom, Middle and Top are nested squares spanning 4 to 14, 6 to 12 and 8 to 10, so all three
  // lie under (9,9). Apart stands clear of them at 20 to 24.
  CInstModuleGui* bottom = AddItem(target, targetGui, {4, 4, 10, 10}, "Bottom");
  CInstModuleGui* middle = AddItem(target, targetGui, {6, 6, 6, 6}, "Middle");
  CInstModuleGui* top = AddItem(target, targetGui, {8, 8, 2, 2}, "Top");
  CInstModuleGui* apart = AddItem(target, targetGui, {20, 4, 4, 4}, "Apart");
  Open();
  // The panel's item order is its stacking order, the last item on top.
  std::vector<CInstModuleGui*> stacked;
  // The list is walked backwards, so stacked[0] is the topmost item. The order is read from the
  // layer instead of assumed from the order of creation, and the checks below index into it.
  for (auto it = layer->GetItems().rbegin(); it != layer->GetItems().rend(); ++it)
    if (it->gui != apart) stacked.push_back(it->gui);
  ASSERT_EQ(stacked.size(), 3u);
  (void)bottom, (void)middle, (void)top;
  const CPointF stack = Canvas(9, 9);
  EXPECT_TRUE(layer->ClickSelect(stack, z, kPlain));
  EXPECT_EQ(Selected(), std::vector<CInstModuleGui*>{stacked[0]}) << "the topmost item";
  // A second item joins the selection, so that the plain click that follows has something it could
  // wrongly drop.
  layer->SetSelected(CGuiItemPath(apart), true);
  EXPECT_TRUE(layer->ClickSelect(stack, z, kPlain));
  EXPECT_EQ(Selected(), (std::vector<CInstModuleGui*>{stacked[0], apart}))
      << "a plain click on a selected item keeps the rest";
  // Ctrl walks down the stack and wraps to the top.
  for (int next : {1, 2, 0, 1}) {
    // The walk starts with stacked[0] selected: 1 and 2 go down, 0 is the wrap, and the last step
    // leaves stacked[1] selected for the Shift check below. Ctrl also replaces the whole
    // selection, so Apart is gone after the first step.
    EXPECT_TRUE(layer->ClickSelect(stack, z, kCtrl));
    EXPECT_EQ(Selected(), std::vector<CInstModuleGui*>{stacked[next]});
  }
  // (21,5) lies on Apart alone. Shift adds it behind the item already selected.
  EXPECT_TRUE(layer->ClickSelect(Canvas(21, 5), z, kShift));
  EXPECT_EQ(Selected(), (std::vector<CInstModuleGui*>{stacked[1], apart}));
  // False tells the caller that no item was under the point. ClickSelect itself does not clear the
  // selection then.
  EXPECT_FALSE(layer->ClickSelect(Canvas(30, 25), z, kPlain));
  EXPECT_EQ(Selected().size(), 2u) << "a click on no item leaves the selection";
}

// The horizontal direction of the drag decides the rule: rightwards an item must lie wholly inside
// the band, leftwards touching is enough. Without Shift the band's items replace the selection;
// with Shift each of them is toggled.
TEST_F(PanelEdit, BandsSelectInsideOrTouchingAndShiftToggles) {
  // The items span 2 to 6, 10 to 14 and 18 to 22 across, and all span 2 to 6 down.
  CInstModuleGui* a = AddItem(target, targetGui, {2, 2, 4, 4}, "A");
  CInstModuleGui* b = AddItem(target, targetGui, {10, 2, 4, 4}, "B");
  CInstModuleGui* c = AddItem(target, targetGui, {18, 2, 4, 4}, "C");
  Open();
  using List = std::vector<CInstModuleGui*>;
  struct Row {
    const char* name;
    List before;
    CPointF from, to;
    Keys keys;
    List after;
  };
  // A band from 1 to 15 holds A and B whole, while one ending at 12 cuts B. Leftwards from 12 to 5
  // it touches A and B but not C. With A and C selected and Shift held, A goes out, C stays and B
  // is appended, which gives {c, b}.
  const Row rows[] = {
      {"rightwards: wholly inside only", {}, {1, 1}, {15, 7}, kPlain, {a, b}},
      {"rightwards: a touched item is left out", {}, {1, 1}, {12, 7}, kPlain, {a}},
      {"leftwards: touching items", {}, {12, 7}, {5, 1}, kPlain, {a, b}},
      {"leftwards with Shift toggles each", {a, c}, {12, 7}, {5, 1}, kShift, {c, b}},
      {"additive band over selected items removes them", {a, b, c}, {1, 1}, {15, 7}, kShift, {c}},
      {"a plain band replaces the selection", {c}, {1, 1}, {7, 7}, kPlain, {a}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Select({});
    for (CInstModuleGui* gui : row.before) layer->SetSelected(CGuiItemPath(gui), true);
    const size_t steps = history->GetDoneCount();
    Drag(At(row.from.x, row.from.y), At(row.to.x, row.to.y), row.keys);
    // The lists are compared in order, so this also checks that items keep the order in which they
    // were selected.
    EXPECT_EQ(Selected(), row.after);
    EXPECT_EQ(view->GetState(), kStateIdle);
    EXPECT_EQ(history->GetDoneCount(), steps) << "selecting records no step";
  }
}

// Entering is a stack: a double-click on an item whose module has a panel pushes one level, and a
// double-click on no item or LeaveModule pops one. The module offset is the sum of the origins
// entered so far, and points are still given in squares of the target's own panel.
TEST_F(PanelEdit, DoubleClicksEnterNestedPanelsAndLeaveThem) {
  CInstModuleGui* outer = AddItem(target, targetGui, {4, 4, 20, 20}, "Outer");
  auto* outerModule = dynamic_cast<CInstCustom*>(outer->GetParent());
  CInstModuleGui* inner = AddItem(outerModule, outer, {2, 3, 10, 10}, "Inner");
  auto* innerModule = dynamic_cast<CInstCustom*>(inner->GetParent());
  CInstModuleGui* deepest = AddItem(innerModule, inner, {1, 1, 2, 2}, "Deepest");
  Open();
  const CSchematicItemRef t(target);
  // (5,5) is inside Outer but above and left of Inner, which starts at (6,7).
  ASSERT_TRUE(panel->DoubleClick(t, At(5, 5), kPlain));
  EXPECT_EQ(layer->GetCurrent().GetItem(), outerModule);
  EXPECT_EQ(layer->GetEnteredStack().size(), 1u);
  // The offset is Outer's origin. From here on the layer lists Outer's contents, so Inner is its
  // one item.
  EXPECT_EQ(layer->GetModuleOffset(), (CPointF{4, 4}));
  ASSERT_EQ(layer->GetItems().size(), 1u);
  EXPECT_EQ(layer->GetItems().front().gui, inner);
  // Into the next level: its panel starts at the sum of the entered origins.
  ASSERT_TRUE(panel->DoubleClick(t, At(4 + 2 + 1, 4 + 3 + 1), kPlain));
  EXPECT_EQ(layer->GetCurrent().GetItem(), innerModule);
  EXPECT_EQ(layer->GetEnteredStack().size(), 2u);
  // Outer's origin (4,4) plus Inner's (2,3) gives (6,7).
  EXPECT_EQ(layer->GetModuleOffset(), (CPointF{6, 7}));
  // Deepest is at (1,1) within Inner, so it spans 7 to 9 across and 8 to 10 down in the target's
  // squares, and the point tried is (7.5,8.5).
  EXPECT_TRUE(layer->HitItem(Canvas(6 + 1.5f, 7 + 1.5f), z));
  EXPECT_EQ(layer->HitEdge(Canvas(0, 0), z), 0) << "only the target's panel has edges";
  // A double-click on no item goes back one level.
  ASSERT_TRUE(panel->DoubleClick(t, At(30, 28), kPlain));
  EXPECT_EQ(layer->GetCurrent().GetItem(), outerModule);
  EXPECT_EQ(layer->GetEnteredStack().size(), 1u);
  layer->LeaveModule();
  EXPECT_EQ(layer->GetCurrent().GetItem(), target);
  EXPECT_TRUE(layer->GetEnteredStack().empty());
  EXPECT_EQ(layer->GetItems().front().gui, outer);
  (void)deepest;
}

// Revalidate has to be called after modules may have gone. It returns whether the target still
// exists: if only the entered module went, the layer falls back to the target and the result is
// true; if the target went, everything is released and the result is false.
TEST_F(PanelEdit, ModulesDeletedMeanwhileAreLetGoOf) {
  CInstModuleGui* outer = AddItem(target, targetGui, {4, 4, 20, 20}, "Outer");
  auto* outerModule = dynamic_cast<CInstCustom*>(outer->GetParent());
  AddItem(outerModule, outer, {2, 3, 10, 10}, "Inner");
  Open();
  layer->SetModule(CSchematicItemRef(outerModule));
  ASSERT_EQ(layer->GetCurrent().GetItem(), outerModule);
  const CSchematicItemRef shown = editor.GetCurrentModule();
  EXPECT_TRUE(layer->Revalidate(shown));
  EXPECT_EQ(layer->GetCurrent().GetItem(), outerModule) << "nothing went: the layer stays";
  // The entered module goes (its link first, as a deletion takes it): back to the
  // target's own panel, which lost that item.
  for (CLink* link : std::vector<CLink*>(target->GetContents()->m_links)) Cut(link);
  // The module leaves its container before it is deleted, so the container is not left with a
  // pointer to freed memory.
  target->GetContents()->RemoveComponent(outerModule);
  delete outerModule;
  EXPECT_TRUE(layer->Revalidate(shown));
  EXPECT_EQ(layer->GetCurrent().GetItem(), target);
  EXPECT_TRUE(layer->GetEnteredStack().empty());
  EXPECT_TRUE(layer->GetItems().empty());
  // The target goes: the layer holds nothing.
  Root()->GetContents()->RemoveComponent(target);
  delete target;
  // The fixture's pointer is cleared because it would otherwise still point at the deleted module.
  target = nullptr;
  EXPECT_FALSE(layer->Revalidate(shown));
  EXPECT_TRUE(layer->GetTarget().IsNull());
  EXPECT_TRUE(layer->GetCurrent().IsNull());
}

// ---- the coordinate label ----

TEST_F(PanelEdit, TheCoordinateLabelShowsPixelsOrSquares) {
  CInstModuleGui* knob = AddItem(target, targetGui, {2.5f, 1, 4, 4}, "Knob");
  CInstModuleGui* fader = AddItem(target, targetGui, {10, 3, 4, 4}, "Fader");
  Open();
  struct Row {
    bool pixels;
    std::vector<CInstModuleGui*> selection;
    const char* text;
  };
  // A square counts 8 pixels here: (2.5,1) becomes (20,8). With two items the names follow the
  // order of selection, Fader first, while the coordinates are those of Knob, which lies further
  // left and higher. An empty selection gives an empty text, not a null one.
  const Row rows[] = {
      {true, {knob}, "Knob (20,8) pxl"},
      {false, {knob}, "Knob (2.5,1) sqr"},
      {true, {fader, knob}, "Fader, Knob (20,8) pxl"},
      {false, {}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    GetAppSettings().m_showMeasurementsInPixels = row.pixels;
    Select({});
    for (CInstModuleGui* gui : row.selection) layer->SetSelected(CGuiItemPath(gui), true);
    EXPECT_STREQ((const char*)layer->GetCoordsText(16), row.text);
  }
  // Halves round away from zero on both sides. 0.125 is exact in binary, so this is a true tie and
  // not a matter of float error.
  EXPECT_EQ(RoundToHundredths(0.125), 0.13);
  EXPECT_EQ(RoundToHundredths(-0.125), -0.13);
}

TEST_F(PanelEdit, CtrlOnTheCoordinateLabelFlipsTheUnits) {
  CInstModuleGui* knob = AddItem(target, targetGui, {4, 6, 4, 4}, "Knob");
  Open();
  Select({knob});
  GetAppSettings().m_showMeasurementsInPixels = true;
  const CRectF label = layer->GetCoordsLabelRect(z);
  // The label's rectangle is in zoomed units, whereas At takes squares, hence the division by the
  // zoom z. The point is 2 units in from the left edge and halfway down.
  const CPointF on = At((label.x + 2) / z, (label.y + label.h / 2) / z);
  ASSERT_TRUE(panel->MouseDown(CSchematicItemRef(target), on, kCtrl));
  // The press only enters a state of its own. The setting is read after the release, and since it
  // is a display setting and no edit of the schematic, the history stays empty.
  EXPECT_EQ(view->GetState(), kStateTogglingUnits);
  panel->MouseUp(on, kCtrl);
  EXPECT_EQ(view->GetState(), kStateIdle);
  EXPECT_FALSE(GetAppSettings().m_showMeasurementsInPixels);
  EXPECT_EQ(history->GetDoneCount(), 0u);
}

// ---- gestures ----

TEST_F(PanelEdit, MovesGoInWholeEighthOrGridSteps) {
  CInstModuleGui* knob = AddItem(target, targetGui, {4, 4, 4, 4}, "Knob");
  Open();
  struct Row {
    const char* name;
    CPointF start;  // the item's top-left before the drag
    CPointF by;     // pointer travel, squares
    Keys keys, held;
    CPointF end;
  };
  // Plain: the travel (2.3,1.2) becomes (2,1), and the item keeps its half square, 4.5 to 6.5.
  // Ctrl: 1.3 is 10.4 eighths, so 10 or 1.25; 0.2 is 1.6 eighths, so 2 or 0.25, which shows
  // rounding to the nearest step. Shift: the item's position is rounded rather than the travel, so
  // 4.5 + 2.3 = 6.8 lands on 7 and 4.25 + 1.2 = 5.45 on 5.
  const Row rows[] = {
      {"plain: whole squares from where it was", {4.5f, 4}, {2.3f, 1.2f}, kPlain, kPlain, {6.5f, 5}},
      {"Ctrl: eighths", {4, 4}, {1.3f, 0.2f}, kCtrl, kPlain, {5.25f, 4.25f}},
      {"Shift: onto the grid", {4.5f, 4.25f}, {2.3f, 1.2f}, kPlain, kShift, {7, 5}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    knob->SetArea(false, {row.start.x, row.start.y, 4, 4});
    layer->SetModule(layer->GetCurrent());
    Select({knob});
    const size_t steps = history->GetDoneCount();
    // The middle of the 4 by 4 item, away from its corners and alignment buttons, so the press
    // starts a move.
    const CPointF press = At(row.start.x + 2, row.start.y + 2);
    Drag(press, {press.x + row.by.x * z, press.y + row.by.y * z}, row.keys, row.held);
    EXPECT_EQ(knob->GetArea(), (CRectF{row.end.x, row.end.y, 4, 4}));
    // This has to hold before Undo is called, or Undo would take back some other step and the
    // check after it would mislead.
    ASSERT_EQ(history->GetDoneCount(), steps + 1);
    EXPECT_STREQ(history->GetUndoName(), "Move GUI Items");
    ASSERT_TRUE(history->Undo());
    EXPECT_EQ(knob->GetArea(), (CRectF{row.start.x, row.start.y, 4, 4}));
  }
  // A press and release in place moves nothing and records nothing.
  knob->SetArea(false, {4, 4, 4, 4});
  Select({knob});
  const size_t steps = history->GetDoneCount();
  // A travel of 0.2 squares rounds to no whole square, so it counts as no move.
  Drag(At(6, 6), At(6.2f, 6.2f));
  EXPECT_EQ(history->GetDoneCount(), steps);
}

// The corner opposite the dragged one, here (10,9), stays where it is while origin and size change
// together. The size can't fall below one square either way.
TEST_F(PanelEdit, ResizingFromTheTopLeftCornerKeepsOneSquare) {
  CInstModuleGui* knob = AddItem(target, targetGui, {4, 4, 6, 5}, "Knob");
  Open();
  struct Row {
    const char* name;
    CPointF to;  // grid squares of the panel
    CRectF area;
  };
  // To (2,3) the size is 10 - 2 by 9 - 3, so 8 by 6; to (6,5) it is 4 by 4. Dragged to (20,20),
  // the origin stops at (9,8), one square short of the fixed corner, instead of the item turning
  // over.
  const Row rows[] = {
      {"outwards", {2, 3}, {2, 3, 8, 6}},
      {"inwards", {6, 5}, {6, 5, 4, 4}},
      {"past the far corner", {20, 20}, {9, 8, 1, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    knob->SetArea(false, {4, 4, 6, 5});
    Select({knob});
    const size_t steps = history->GetDoneCount();
    Drag(At(4.1f, 4.1f), At(row.to.x, row.to.y));
    EXPECT_EQ(knob->GetArea(), row.area);
    ASSERT_EQ(history->GetDoneCount(), steps + 1);
    EXPECT_STREQ(history->GetUndoName(), "Resize GUI-Item");
    ASSERT_TRUE(history->Undo());
    EXPECT_EQ(knob->GetArea(), (CRectF{4, 4, 6, 5}));
  }
}

TEST_F(PanelEdit, AlignmentButtonsToggleAsOneStepEach) {
  CInstModuleGui* knob = AddItem(target, targetGui, {4, 4, 10, 6}, "Knob");
  Open();
  Select({knob});
  struct Row {
    CPointF at;
    uint8_t flag;
  };
  // The points are the middles of the four sides of an item spanning 4 to 14 across and 4 to 10
  // down. The flags have the same bits as the buttons: 1 left, 2 top, 4 right, 8 bottom.
  for (const Row& row : {Row{{4, 7}, 1}, Row{{9, 4}, 2}, Row{{14, 7}, 4}, Row{{9, 10}, 8}}) {
    SCOPED_TRACE(row.flag);
    const size_t steps = history->GetDoneCount();
    for (bool on : {true, false}) {
      // The buttons answer only while exactly one item is selected, so the selection is set up
      // anew before each press.
      Reselect();
      ASSERT_TRUE(panel->MouseDown(CSchematicItemRef(target), At(row.at.x, row.at.y), kPlain));
      EXPECT_EQ(view->GetState(), kStateTogglingAlignment);
      panel->MouseUp(At(row.at.x, row.at.y), kPlain);
      EXPECT_EQ(knob->HasEdgeFlag(row.flag), on);
    }
    // Switching on and switching off are separate steps. The first Undo therefore brings the flag
    // back and the second clears it, leaving the item as it was for the next row.
    EXPECT_EQ(history->GetDoneCount(), steps + 2);
    EXPECT_STREQ(history->GetUndoName(), "Change GUI-Item Alignment");
    ASSERT_TRUE(history->Undo());
    EXPECT_TRUE(knob->HasEdgeFlag(row.flag));
    ASSERT_TRUE(history->Undo());
    EXPECT_FALSE(knob->HasEdgeFlag(row.flag));
  }
}

// The panel's area keeps its origin at (0,0) whichever edge is dragged. For the left and top edges
// the module itself moves in the schematic, so that the opposite edge stays in place.
TEST_F(PanelEdit, DraggingAnEdgeResizesThePanelInOneStep) {
  Open();
  struct Row {
    const char* name;
    CPointF from, to;  // grid squares of the panel at the press
    CRectF area;
    CPointF module;  // where the module stands afterwards
  };
  // 44.4 rounds to a width of 44. Left edge to -3: the width grows to 43 and the module goes from
  // x = 10 to 7. Top edge past the bottom: the height stops at 1 and the module goes down by 29 to
  // y = 39, so the bottom edge stays at 40.
  const Row rows[] = {
      {"right edge out", {40, 10}, {44.4f, 10}, {0, 0, 44, 30}, {10, 10}},
      {"bottom edge in", {20, 30}, {20, 26}, {0, 0, 40, 26}, {10, 10}},
      {"left edge out: the module goes with it", {0, 10}, {-3, 10}, {0, 0, 43, 30}, {7, 10}},
      {"top edge past the bottom: one square left", {20, 0}, {20, 45}, {0, 0, 40, 1}, {10, 39}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t steps = history->GetDoneCount();
    Drag(At(row.from.x, row.from.y), At(row.to.x, row.to.y));
    EXPECT_EQ(targetGui->GetArea(), row.area);
    EXPECT_EQ((CPointF{(float)target->GetX(), (float)target->GetY()}), row.module);
    ASSERT_EQ(history->GetDoneCount(), steps + 1) << "one step, the module's move with it";
    ASSERT_TRUE(history->Undo());
    // Undo must restore both the panel's size and the module's position. The next row also relies
    // on starting from 40 by 30 at (10,10).
    EXPECT_EQ(targetGui->GetArea(), (CRectF{0, 0, 40, 30}));
    EXPECT_EQ((CPointF{(float)target->GetX(), (float)target->GetY()}), (CPointF{10, 10}));
  }
}

TEST_F(PanelEdit, ArrowKeysNudgeTheSelectedItems) {
  CInstModuleGui* knob = AddItem(target, targetGui, {4.5f, 4, 4, 4}, "Knob");
  Open();
  Select({knob});
  EXPECT_TRUE(panel->HasNudgeTarget());
  struct Row {
    int key;
    Keys keys;
    CPointF to;
  };
  // Plain moves one square and keeps the fraction; Ctrl moves an eighth, 0.125. Shift goes to the
  // next grid line in the key's direction, so from 4.5 it travels only half a square, left to 4 or
  // right to 5.
  const Row rows[] = {
      {kKeyRight, kPlain, {5.5f, 4}}, {kKeyDown, kCtrl, {4.5f, 4.125f}},
      {kKeyLeft, kShift, {4, 4}},     {kKeyRight, kShift, {5, 4}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    knob->SetArea(false, {4.5f, 4, 4, 4});
    EXPECT_TRUE(panel->Nudge(row.key, row.keys));
    EXPECT_EQ(knob->GetArea(), (CRectF{row.to.x, row.to.y, 4, 4}));
  }
  // On the grid already, Shift+Up goes one whole square.
  knob->SetArea(false, {4, 4, 4, 4});
  EXPECT_TRUE(panel->Nudge(kKeyUp, kShift));
  EXPECT_EQ(knob->GetArea(), (CRectF{4, 3, 4, 4}));
  // Four rows and the Shift+Up make five steps: each nudge is recorded by itself, and the direct
  // SetArea calls record nothing.
  EXPECT_EQ(history->GetDoneCount(), 5u);
  panel->Reset();
  EXPECT_FALSE(panel->HasNudgeTarget());
}

// The conditions are met one at a time, by hand instead of through Open, so each refused press
// fails for a single remaining reason: panel not open, module not selected, point outside the
// panel.
TEST_F(PanelEdit, OnlyASelectedModuleOpenForEditingTakesPresses) {
  CInstModuleGui* knob = AddItem(target, targetGui, {4, 4, 4, 4}, "Knob");
  const CSchematicItemRef t(target);
  EXPECT_FALSE(panel->MouseDown(t, At(5, 5), kPlain)) << "panel not open for editing";
  t.FlipEditPanel();
  EXPECT_FALSE(panel->MouseDown(t, At(5, 5), kPlain)) << "not selected";
  editor.SetSelected(t, true);
  EXPECT_FALSE(panel->MouseDown(t, At(-5, 5), kPlain)) << "outside the panel";
  ASSERT_TRUE(panel->MouseDown(t, At(5, 5), kPlain));
  // An accepted press on an unselected item selects it at once and is ready to move it. Released
  // in place, it just goes back to idle.
  EXPECT_EQ(view->GetState(), kStateMovingPanelItems);
  EXPECT_EQ(Selected(), std::vector<CInstModuleGui*>{knob});
  panel->MouseUp(At(5, 5), kPlain);
  EXPECT_EQ(view->GetState(), kStateIdle);
}

// ---- the GUI edit lock, the GUI flags and area, the panel's groups ----

TEST_F(PanelEdit, TheGuiEditLockKeepsThePanelFromEditing) {
  AddItem(target, targetGui, {4, 4, 4, 4}, "Knob");
  CInstCustom* bare = Make<CInstCustom>(1, Root(), 60, 10);
  struct Row {
    const char* name;
    CSchematicItemRef item;
    bool locked;
    bool allowed;
  };
  const Row rows[] = {
      {"no item", CSchematicItemRef(), false, true},
      {"module without GUI, locked", CSchematicItemRef(bare), true, true},
      {"module with GUI", CSchematicItemRef(target), false, true},
      {"module with GUI, locked", CSchematicItemRef(target), true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The lock is a toggle, so each locked row toggles it a second time below. Without that the
    // target would stay locked for what follows. A lock matters only if the module has a GUI, as
    // the bare module shows.
    if (row.locked) row.item.ToggleGuiLock();
    EXPECT_EQ(row.item.IsEditPanelAllowed(), row.allowed);
    if (row.locked) row.item.ToggleGuiLock();
    EXPECT_TRUE(row.item.IsEditPanelAllowed());
  }
  // A locked panel takes no press; unlocked again it does.
  Open();
  const CSchematicItemRef t(target);
  t.ToggleGuiLock();
  // The panel is open and its module selected, and the same press succeeds after unlocking, so it
  // is the lock alone that refuses it.
  EXPECT_FALSE(panel->MouseDown(t, At(5, 5), kPlain));
  EXPECT_EQ(view->GetState(), kStateIdle);
  t.ToggleGuiLock();
  ASSERT_TRUE(panel->MouseDown(t, At(5, 5), kPlain));
  panel->MouseUp(At(5, 5), kPlain);
}

// These queries must also answer for a module without a GUI and for an empty reference, with
// neutral values: shown, no flags and, for the module, an empty area.
TEST_F(PanelEdit, TheCurrentGuisFrameFlagsAndAreaAsTheEditorSeesThem) {
  CInstCustom* bare = Make<CInstCustom>(1, Root(), 60, 10);
  const CSchematicItemRef t(target), b(bare), none;
  // Without a GUI: shown, no flags, no area, and a new area changes nothing.
  EXPECT_TRUE(b.IsGuiShown());
  EXPECT_TRUE(none.IsGuiShown());
  EXPECT_FALSE(b.TestGuiFlags(CInstModuleGui::kAllEdges));
  EXPECT_FALSE(none.TestGuiFlags(CInstModuleGui::kAllEdges));
  EXPECT_EQ(bare->GetGuiArea(), CRectF{});
  bare->SetGuiArea({1, 1, 4, 4});
  EXPECT_EQ(bare->GetGuiArea(), CRectF{});
  // A front panel is shown framed; its anchored edges answer the mask.
  EXPECT_TRUE(t.IsGuiShown());
  struct Row {
    uint8_t anchors, mask;
    bool answer;
  };
  // The last row has an anchored edge outside the mask, which does not spoil the match. The third
  // has anchors, but none that the mask asks for.
  const Row rows[] = {
      {0, CInstModuleGui::kAllEdges, false},
      {CInstModuleGui::kLeft, CInstModuleGui::kLeft, true},
      {CInstModuleGui::kLeft, CInstModuleGui::kRight | CInstModuleGui::kBottom, false},
      {CInstModuleGui::kTop | CInstModuleGui::kBottom, CInstModuleGui::kBottom, true},
  };
  for (const Row& row : rows) {
    targetGui->m_anchors.SetBits(row.anchors);
    // The casts print the flags as numbers; a uint8_t would be streamed as a character.
    EXPECT_EQ(t.TestGuiFlags(row.mask), row.answer) << (int)row.anchors << " " << (int)row.mask;
  }
  // The area is the panel's inner area: set, it is laid out (whole squares) and kept.
  const CRectF before = target->GetGuiArea();
  EXPECT_EQ(before, targetGui->GetInnerArea());
  // Whole squares are taken off the current size, so laying out in whole squares has no new
  // fraction to round away and the area can be compared exactly.
  const CRectF wanted{before.x, before.y, before.w - 6, before.h - 4};
  target->SetGuiArea(wanted);
  EXPECT_EQ(target->GetGuiArea(), wanted);
  EXPECT_EQ(targetGui->GetInnerArea(), wanted);
}

TEST_F(PanelEdit, TheEngineListsThePanelsGroupComponentsForTheLayer) {
  enum : int { kViewScaleId = 1109 };
  // A view scale on the panel reaches two knobs: a group; the third knob hangs on the
  // panel itself.
  CInst* scale = Make(kViewScaleId, target, 30, 2);
  // The links below use the component, so the test stops here if none was made.
  ASSERT_NE(scale, nullptr);
  Connect(target, targetGui, 0, scale, 0);
  CInstModuleGui* left = AddItem(target, targetGui, {2, 2, 4, 4}, "Left");
  CInstModuleGui* right = AddItem(target, targetGui, {10, 2, 4, 4}, "Right");
  CInstModuleGui* alone = AddItem(target, targetGui, {2, 20, 4, 4}, "Alone");
  // The two knobs move from the panel to the scale.
  for (CInstModuleGui* gui : {left, right}) {
    // AddItem linked each knob's input 0 to the panel. That link is replaced by one from the
    // scale, so the knobs now reach the panel only through it.
    CLink* link = gui->GetInput(0)->GetLinks().front();
    Cut(link);
    Connect(target, scale, 0, gui, 0);
  }
  std::vector<CInst*> groups;
  CInstModuleGui* owner = nullptr;
  ASSERT_TRUE(target->HitTestGui(groups, &owner, false, false));
  EXPECT_EQ(groups, std::vector<CInst*>{scale});
  EXPECT_EQ(owner, targetGui);
  // Without a GUI of that kind there is nothing to list.
  groups.clear();
  // owner still holds the panel from the call before, so the null check shows that a failed call
  // resets it. groups was emptied by hand, so it shows that nothing was added.
  EXPECT_FALSE(target->HitTestGui(groups, &owner, false, true));
  EXPECT_EQ(owner, nullptr);
  EXPECT_TRUE(groups.empty());
  // The layer picks the group under the point: both of its knobs become the selection.
  Open();
  // (11,3) lies on Right only, yet Left is selected too, because both hang on the same scale.
  // (3,21) lies on Alone, which is linked straight to the panel and so belongs to no group.
  EXPECT_TRUE(layer->SelectGroupAt(Canvas(11, 3), z));
  EXPECT_EQ(Selected(), (std::vector<CInstModuleGui*>{left, right}));
  EXPECT_FALSE(layer->SelectGroupAt(Canvas(3, 21), z));
  (void)alone;
}

}  // namespace
