// The toolbox window's measures and the quick selector's behaviour, without a display:
// item heights and labels, the list's scrolling and module unloading, the empty list,
// the selector's stepping, count and scroll, and a shortcut's dispatch.
#include <gtest/gtest.h>

#include "editor/toolbox/QuickSelector.h"
#include "editor/toolbox/ToolboxItemLayout.h"
#include "editor/toolbox/ToolboxShortcuts.h"

namespace {

// The rows pin the arithmetic: an item without a shown picture is 21 high, with one it is the
// drawn height plus 30. A 400x100 picture in a width of 124 has 100 pixels left, so it shrinks by
// 100/400 to 100x25 and the item becomes 25 + 30 = 55.
TEST(ToolboxItemLayout, APictureAddsItsScaledHeightToTheItem) {
  const struct {
    float w, h, width, scale;
    bool shown;
    float height;
  } rows[] = {
      {0, 0, 200, 0.5f, false, 21},      // no picture
      {100, 50, 200, 0, false, 21},      // pictures off
      {100, 50, 200, 0.5f, true, 55},    // 25 + 30
      {400, 100, 124, 1, true, 55},      // wider than the 100 pixels left: scaled to them
      {100, 1, 200, 0.5f, false, 21},    // less than a pixel high
  };
  for (const auto& row : rows) {
    const CToolboxItemPicture picture = GetToolboxItemPicture(row.w, row.h, row.width, row.scale);
    EXPECT_EQ(picture.shown, row.shown) << row.w << "x" << row.h;
    EXPECT_EQ(GetToolboxItemHeight(picture), row.height) << row.w << "x" << row.h;
  }
}

// The dots take 3 x 6 = 18 pixels, and the rest decides the characters kept: 60 - 18 = 42 gives 7,
// 66 - 18 = 48 gives 8. At width 10 not even the dots fit, yet they are returned with a count of
// 0. A count of -1 marks a label left whole; Delay needs exactly its 30 pixels.
TEST(ToolboxItemLayout, ALabelThatDoesNotFitEndsInAnEllipsis) {
  // Six pixels per character, ten high.
  const ToolboxTextMeasure measure = [](const CString& text) { return CSizeF{6.0f * (float)text.GetLength(), 10}; };
  const struct {
    const char* label;
    float width;
    int count;
    const char* shown;
  } rows[] = {
      {"Delay", 30, -1, "Delay"},
      {"Stereo Delay", 60, 7, "Stereo ..."},
      {"Stereo Delay", 66, 8, "Stereo D..."},
      {"Stereo Delay", 10, 0, "..."},
  };
  for (const auto& row : rows) {
    const CToolboxLabelFit fit = FitToolboxLabel(row.label, row.width, 12, measure);
    EXPECT_EQ(fit.count, row.count) << row.width;
    EXPECT_EQ(fit.text, CString(row.shown)) << row.width;
  }
  EXPECT_EQ(FitToolboxLabel("Delay", 100, 8, measure).text, CString("...")) << "too high is cut too";
}

// Offsets run from height - bottom up to 0: a 300-pixel list in a 100-pixel view goes down to
// -200, so -50 is a fraction of 50 / 200 = 0.25. A list shorter than the view has no range and
// yields offset 0 and fraction 0.
TEST(ToolboxListScroll, TheOffsetStaysBetweenTheLastItemAndTheTop) {
  const struct {
    float offset, height, bottom, clamped, fraction;
  } rows[] = {
      {10, 100, 300, 0, 0}, {-50, 100, 300, -50, 0.25f}, {-500, 100, 300, -200, 1}, {-20, 100, 80, 0, 0},
  };
  for (const auto& row : rows) {
    // Starts at a value that no row expects, so a clamp that left the fraction unwritten would
    // fail.
    float fraction = -1;
    EXPECT_EQ(ClampToolboxScroll(row.offset, row.height, row.bottom, &fraction), row.clamped) << row.offset;
    EXPECT_FLOAT_EQ(fraction, row.fraction) << row.offset;
  }
}

TEST(ToolboxListScroll, ANearItemJumpsAndAFarOneAnimatesInFiveSteps) {
  // A 100-pixel view at offset 0.
  EXPECT_EQ(PlanToolboxScroll(0, 20, 41, 100, true), std::vector<float>{}) << "in view";
  EXPECT_EQ(PlanToolboxScroll(0, 85, 106, 100, true), std::vector<float>{-6}) << "6 pixels below: a jump";
  EXPECT_EQ(PlanToolboxScroll(-30, 24, 45, 100, true), std::vector<float>{-24}) << "6 pixels above";
  // The results are absolute offsets, not distances. The bottom at 200 lies 100 pixels below the
  // view, split into five equal steps of 20, and the last has to be the exact target.
  EXPECT_EQ(PlanToolboxScroll(0, 179, 200, 100, true), (std::vector<float>{-20, -40, -60, -80, -100}));
  EXPECT_EQ(PlanToolboxScroll(0, 179, 200, 100, false), std::vector<float>{-100}) << "without animation";
}

// The band is the view plus one page on either side, -100 to 200 at offset 0. An item is outside
// when it lies wholly beyond: 199 to 220 still touches the lower edge, -150 to -101 misses the
// upper one. At offset -150 the item at 300 appears at 150 and stays inside.
TEST(ToolboxListScroll, ItemsBeyondOnePageOfTheViewLetTheirModulesGo) {
  const struct {
    float top, bottom, offset;
    bool outside;
  } rows[] = {
      {0, 21, 0, false},    {250, 271, 0, true},   {199, 220, 0, false}, {-150, -101, 0, true},
      {-100, -79, 0, false}, {300, 321, -150, false},
  };
  for (const auto& row : rows) EXPECT_EQ(IsOutsideToolboxBand(row.top, row.bottom, row.offset, 100), row.outside) << row.top;
}

TEST(ToolboxListScroll, AnEmptyListReadsLoadingUntilItIsDone) {
  EXPECT_STREQ(GetToolboxEmptyText(0.5f), "Loading...");
  EXPECT_STREQ(GetToolboxEmptyText(1), "<no items>");
  EXPECT_EQ(GetToolboxProgressWidth(200, 0.5f), 100);
  EXPECT_EQ(GetToolboxProgressWidth(200, 1), 0);
  EXPECT_EQ(GetToolboxProgressWidth(200, 0), 0);
}

// Stacks the rows without gaps from y = 0, so a list is count x height tall: 63 for three default
// rows, 500 for twenty of 25.
std::vector<CRectF> Rows(int count, float height = 21) {
  std::vector<CRectF> rows;
  for (int i = 0; i < count; ++i) rows.push_back(CRectF{0, (float)i * height, CQuickSelectorModel::kRowWidth, height});
  return rows;
}

const CToolboxShortcut kCtrlD{'D', false, true, false};

// The presses run on one selector, so each expected highlight builds on the row before; reordering
// or inserting a press changes the ones after it.
TEST(QuickSelector, TheShortcutAgainAndTheArrowsStepThroughTheRowsAndWrap) {
  CQuickSelectorModel selector(Rows(3), kCtrlD);
  EXPECT_EQ(selector.GetHighlighted(), 0);
  const struct {
    int key;
    bool shift, ctrl, repeat;
    CQuickSelectorModel::EKey answer;
    int highlighted;
  } presses[] = {
      {'D', false, true, false, CQuickSelectorModel::EKey::kHandled, 1},
      {'D', false, true, false, CQuickSelectorModel::EKey::kHandled, 2},
      {'D', false, true, false, CQuickSelectorModel::EKey::kHandled, 0},    // wraps
      {'D', false, true, true, CQuickSelectorModel::EKey::kHandled, 0},     // auto-repeat ignored
      {'D', true, true, false, CQuickSelectorModel::EKey::kUnhandled, 0},   // other modifiers
      {0x26, false, false, false, CQuickSelectorModel::EKey::kHandled, 2},  // up wraps back
      {0x28, false, false, false, CQuickSelectorModel::EKey::kHandled, 0},  // down wraps on
      {0x0D, false, false, false, CQuickSelectorModel::EKey::kAccept, 0},
      {0x09, false, false, false, CQuickSelectorModel::EKey::kAccept, 0},
      {0x20, false, false, false, CQuickSelectorModel::EKey::kAccept, 0},
  };
  for (const auto& p : presses) {
    EXPECT_EQ(selector.OnKey(p.key, p.shift, p.ctrl, false, p.repeat), p.answer) << p.key;
    EXPECT_EQ(selector.GetHighlighted(), p.highlighted) << p.key;
  }
  // The wheel steps without wrapping.
  selector.OnWheel(120);
  EXPECT_EQ(selector.GetHighlighted(), 0);
  selector.OnWheel(-120);
  EXPECT_EQ(selector.GetHighlighted(), 1);
}

TEST(QuickSelector, FiftyTicksWithoutAChangeTakeTheHighlightedRow) {
  CQuickSelectorModel selector(Rows(3), kCtrlD);
  for (int tick = 1; tick < 30; ++tick) ASSERT_FALSE(selector.OnTick());
  EXPECT_EQ(selector.GetProgressWidth(150), 29.0f / 50 * 150);
  selector.Step(true, true);
  EXPECT_EQ(selector.GetCountdown(), 0) << "a change restarts the count";
  EXPECT_FALSE(selector.Select(1)) << "already highlighted";
  // The count starts again from 0 after the step, so 49 ticks answer false and the 50th, checked
  // below, answers true.
  for (int tick = 1; tick < 50; ++tick) ASSERT_FALSE(selector.OnTick()) << tick;
  EXPECT_TRUE(selector.OnTick());
  EXPECT_EQ(selector.GetHighlighted(), 1);
}

TEST(QuickSelector, TheWindowSitsAtThePointerAndScrollsLongListsToTheHighlightedRow) {
  CQuickSelectorModel shortList(Rows(3), kCtrlD);
  const CRectF small = shortList.GetWindowRect(40, 50);
  EXPECT_EQ(small.x, 40);
  EXPECT_EQ(small.y, 50);
  EXPECT_EQ(small.w, 152);
  EXPECT_EQ(small.h, 63 + 2);

  CQuickSelectorModel longList(Rows(20, 25), kCtrlD);
  EXPECT_EQ(longList.GetWindowRect(0, 0).h, 302);
  for (int i = 0; i < 12; ++i) longList.Step(true, true);
  EXPECT_EQ(longList.GetHighlighted(), 12);
  EXPECT_EQ(longList.GetScroll(), 12 * 25 + 25 - 300) << "the row's bottom at the view's bottom";
  // Hit testing has to add the scroll: 299 alone would fall into row 11, with the 25 added it
  // falls into row 12.
  EXPECT_EQ(longList.RowAt(10, 299), 12);
  longList.Step(false, true);
  longList.Select(0);
  EXPECT_EQ(longList.GetScroll(), 0) << "back up to the first row";
  longList.Step(false, true);
  EXPECT_EQ(longList.GetHighlighted(), 19) << "wraps to the last";
  EXPECT_EQ(longList.GetScroll(), 500 - 300);
}

}  // namespace
