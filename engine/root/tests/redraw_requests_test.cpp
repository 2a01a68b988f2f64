// Redraw requests: recorded from components, flushed once per window tick as item
// or pixel-rectangle redraws, held back while the window drags or hovers, dropped
// for components that go away; the direct redraws and the idle tasks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/RunMode.h"
#include "engine/tests/EngineRootStandIns.h"
#include "engine/tests/EngineTestKit.h"
#include "engine/tests/RecordingWindow.h"

using namespace qm::test;
using qm::test::RecordingWindow;
using Redraw = RecordingWindow::Redraw;

namespace {

// Checks which redraws reach the window for the areas that components report, and when.
// InvalidateViewArea records a request in the engine, and FlushRedraws later turns the recorded
// ones into calls on the RecordingWindow, which the tests compare as lists in order.
// InvalidateInst and InvalidateRubyEdit skip the recording and reach the window at once.
// RedrawBench ties an engine, a window and one item together; its destructor clears the window
// handle because the window member is destroyed before the engine in the base class. The last two
// tests use the plain RootBench for idle tasks and the editor-open state.
struct RedrawBench : RootBench {
  RedrawBench() {
    engine->GetWindowState().m_schematicWnd = window.Handle();
    item = Add<CInst>(kProbeId);
  }
  ~RedrawBench() { engine->GetWindowState().m_schematicWnd = nullptr; }
  void Record(CRectF area, bool merge = true) { engine->InvalidateViewArea(item, &area, merge); }
  std::vector<Redraw> Flush() {
    // Cleared first, so the result holds only what this flush has drawn.
    window.redraws.clear();
    engine->FlushRedraws();
    return window.redraws;
  }
  RecordingWindow window;
  CInst* item;
};

}  // namespace

TEST(RedrawRequests, OverlappingAreasMergeIntoTheirBoundingBoxOnlyWhenAskedTo) {
  struct Row {
    const char* name;
    bool merge;
    std::vector<Redraw> expected;
  };
  // Areas are x, y, width, height in schematic units, shown here at 8 pixels a unit; the results
  // are left, top, right, bottom in pixels. The second area, from 1 to 3, becomes 8 to 24, and its
  // bounding box with 0 to 16 is 0 to 24.
  const Row rows[] = {
      {"merged", true, {{"rect", nullptr, 0, 0, 24, 24}}},
      {"kept apart", false, {{"rect", nullptr, 0, 0, 16, 16}, {"rect", nullptr, 8, 8, 24, 24}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RedrawBench b;
    b.Record({0, 0, 2, 2}, row.merge);
    b.Record({1, 1, 2, 2}, row.merge);
    std::vector<Redraw> expected = row.expected;
    // The item exists only once the bench is built, so the rows leave it null and it is filled in
    // here.
    for (Redraw& r : expected) r.item = b.item;
    EXPECT_EQ(b.Flush(), expected);
    EXPECT_TRUE(b.Flush().empty()) << "a flush takes the requests out";
  }
}

TEST(RedrawRequests, AreasThatOnlyTouchStayApartAndEachRequestIsDrawnOnce) {
  RedrawBench b;
  b.Record({0, 0, 1, 1});
  // Starts at x = 1, exactly where the first area ends. The overlap has no width, so the two are
  // not merged although merging is asked for.
  b.Record({1, 0, 1, 1});
  b.engine->InvalidateViewArea(b.item, nullptr, true);
  b.engine->InvalidateViewArea(b.item, nullptr, true);
  // The two whole-item requests collapse into one, and it is drawn ahead of the rectangles
  // although it was recorded after them.
  const std::vector<Redraw> expected = {
      {"item", b.item}, {"rect", b.item, 0, 0, 8, 8}, {"rect", b.item, 8, 0, 16, 8}};
  EXPECT_EQ(b.Flush(), expected);
}

TEST(RedrawRequests, PixelEdgesTruncateOnTheLeftAndRoundUpOnTheRight) {
  struct Row {
    const char* name;
    CRectF area;
    uint16_t x, y;
    float zoom, scrollX, scrollY;
    Redraw expected;
  };
  // Item position and area are added, scaled by the zoom, and the scroll is taken off in pixels.
  // In the second row x is (3 + 0.5) * 8 - 4 = 24 and the right edge (3 + 1.5) * 8 - 4 = 32. In
  // the first, 10.0001 * 8 = 80.0008 rounds up to 81, so a partly covered pixel is still drawn. At
  // zoom 5 the edges are whole and gain nothing.
  const Row rows[] = {
      {"a ten-thousandth past a pixel", {0, 0, 10.0001f, 1}, 0, 0, 8, 0, 0, {"rect", nullptr, 0, 0, 81, 8}},
      {"item position and scroll", {0.5f, 0.25f, 1, 1}, 3, 2, 8, 4, 2, {"rect", nullptr, 24, 16, 32, 24}},
      {"zoom 5", {0, 0, 9, 11}, 0, 0, 5, 0, 0, {"rect", nullptr, 0, 0, 45, 55}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RedrawBench b;
    b.item->m_x = row.x;
    b.item->m_y = row.y;
    CInstCustom* root = b.engine->GetRootModule();
    root->m_zoom = row.zoom;
    root->m_scrollX = row.scrollX;
    root->m_scrollY = row.scrollY;
    b.Record(row.area);
    Redraw expected = row.expected;
    expected.item = b.item;
    EXPECT_EQ(b.Flush(), std::vector<Redraw>{expected});
  }
}

TEST(RedrawRequests, EmptyAreasStandForTheWholeItem) {
  // A negative width, a height of almost nothing and a zero width. The 1e-7 row shows that the
  // test for emptiness has a tolerance and is not a plain comparison with zero.
  const CRectF empties[] = {{0, 0, -1, 0}, {3, 3, 5, 1e-7f}, {3, 3, 0, 5}};
  for (const CRectF& area : empties) {
    RedrawBench b;
    b.Record(area);
    EXPECT_EQ(b.Flush(), (std::vector<Redraw>{{"item", b.item}}));
  }
}

TEST(RedrawRequests, AFlushWaitsForDragsHoverRedrawsAndSuspensions) {
  RedrawBench b;
  // Recorded once; the refused flushes below must all leave it in place for the final one.
  b.Record({0, 0, 1, 1});
  for (int state = 1; state <= 6; ++state) {
    b.window.dragState = state;
    EXPECT_TRUE(b.Flush().empty()) << state;
  }
  b.window.dragState = 0;
  b.window.hoverRedraw = true;
  EXPECT_TRUE(b.Flush().empty());
  b.window.hoverRedraw = false;
  {
    // The suspension lasts as long as this object, so the inner braces end it before the next
    // flush.
    CRedrawSuspension suspended(&b.engine->GetWindowState());
    EXPECT_TRUE(b.Flush().empty());
  }
  b.window.dragState = 7;  // not a drag state
  // The request survived eight refused flushes: six drag states, the hover redraw and the
  // suspension.
  EXPECT_EQ(b.Flush(), (std::vector<Redraw>{{"rect", b.item, 0, 0, 8, 8}}));
}

TEST(RedrawRequests, NothingIsRecordedWhileLoadingHiddenWithoutWindowOrForARemovedItem) {
  RedrawBench b;
  // Each condition is set alone and undone before the next, so that every Record call has just one
  // reason to be ignored.
  b.engine->GetLoadState().m_loadingFlag = true;
  b.Record({0, 0, 1, 1});
  b.engine->GetLoadState().m_loadingFlag = false;
  b.window.visible = false;
  b.Record({0, 0, 1, 1});
  b.window.visible = true;
  b.engine->GetWindowState().m_schematicWnd = nullptr;
  b.Record({0, 0, 1, 1});
  b.engine->GetWindowState().m_schematicWnd = b.window.Handle();
  // The removed mark is tried in authoring mode; the mode is a global setting and is put back
  // afterwards.
  SetRunMode(RUNMODE_AUTHORING);
  b.item->m_removed = true;
  b.Record({0, 0, 1, 1});
  b.item->m_removed = false;
  SetRunMode(RUNMODE_VST3);
  // Looks at the stored requests and not at a flush, which could also come out empty for reasons
  // of its own.
  EXPECT_TRUE(b.engine->GetRedrawRequests().IsEmpty());
}

TEST(RedrawRequests, ForgottenItemsAreNotRedrawn) {
  RedrawBench b;
  b.Record({0, 0, 1, 1});
  b.engine->InvalidateViewArea(b.item, nullptr, true);
  // Has to drop both kinds of request, the rectangle and the whole item, since they refer to the
  // component by pointer.
  b.engine->ForgetInsts(b.item);
  EXPECT_TRUE(b.Flush().empty());
}

TEST(RedrawRequests, ItemsOutsideTheShownModuleAndTheWholeWindow) {
  RedrawBench b;
  b.engine->GetWindowState().m_currentModule = nullptr;
  b.Record({0, 0, 1, 1});
  EXPECT_TRUE(b.Flush().empty());
  b.engine->GetWindowState().m_currentModule = b.engine->GetRootModule();
  b.engine->InvalidateViewArea(nullptr, nullptr, true);
  // Only the whole-window redraw appears: the item's earlier request does not come back when its
  // module is shown again.
  EXPECT_EQ(b.Flush(), (std::vector<Redraw>{{"all", nullptr, 0}}));
}

TEST(RedrawRequests, DirectRedrawsRoundFromTheShownModulesScroll) {
  RedrawBench b;
  b.engine->GetRootModule()->m_scrollX = 10;
  b.engine->GetRootModule()->m_scrollY = 0.5f;
  // This area is in pixels, so the zoom does not enter. Position and size are rounded separately,
  // halves upwards: 20.5 - 10 = 10.5 gives 11 and the width 4.5 gives 5, so the right edge is 16,
  // where rounding the edge itself would give 15. Downwards, 2.5 gives 3 and 2.4 gives 2, ending
  // at 5.
  const CRectF area{20.5f, 3.0f, 4.5f, 2.4f};
  b.engine->InvalidateInst(b.item, &area, 0);
  b.engine->InvalidateInst(b.item, nullptr, 0);
  b.engine->InvalidateInst(nullptr, nullptr, 1);
  b.engine->InvalidateRubyEdit(b.item, 2);
  const std::vector<Redraw> expected = {
      {"rect", b.item, 11, 3, 16, 5}, {"item", b.item}, {"all", nullptr, 1}, {"script", b.item, 2}};
  // No flush has run: these calls arrive in the order they were made.
  EXPECT_EQ(b.window.redraws, expected);
  b.window.redraws.clear();
  {
    CRedrawSuspension suspended(&b.engine->GetWindowState());
    b.engine->InvalidateInst(b.item, nullptr, 0);
  }
  b.window.visible = false;
  b.engine->InvalidateInst(b.item, nullptr, 0);
  EXPECT_TRUE(b.window.redraws.empty());
}

TEST(IdleTasks, FinishedTasksLeaveTheListOthersRunAgain) {
  struct Task : IIdleTask {
    int runs = 0, finishAt = 0;
    // True means finished and takes the task off the list. Runs are counted from 1, so finishAt =
    // 3 ends on the third pass.
    bool Run() override { return ++runs == finishAt; }
  };
  RootBench b;
  Task once, thrice;
  once.finishAt = 1;
  thrice.finishAt = 3;
  b.engine->GetIdleTasks().Add(&once);
  b.engine->GetIdleTasks().Add(&thrice);
  // The fourth pass finds the list empty, which is why thrice stays at 3.
  for (int i = 0; i < 4; ++i) b.engine->RunIdleTasks();
  EXPECT_EQ(once.runs, 1);
  EXPECT_EQ(thrice.runs, 3);
  EXPECT_EQ(b.engine->GetIdleTasks().Count(), 0u);
}

TEST(EditorOpen, AChangeTakesOneStampAndTriggersEveryRegisteredComponent) {
  RootBench b;
  auto* first = b.Add<CInst>(kPlayStateId);
  auto* second = b.Add<CInst>(kPlayStateId);
  auto* heard = b.Add<qm::test::ProbeInst>(kProbeId);
  b.Link(first, 0, heard, 1);
  b.Link(second, 0, heard, 1);
  b.engine->AddEditorOpenComponent(first);
  b.engine->AddEditorOpenComponent(second);
  // Read and not assumed, so the test holds whichever state the engine starts in.
  const bool was = b.engine->IsEditorOpen();
  const int stamps = b.engine->GetStampCounter();
  b.engine->SetEditorOpen(was);
  EXPECT_EQ(b.engine->GetStampCounter(), stamps) << "the present value takes no stamp";
  EXPECT_EQ(heard->Count("trigger"), 0);
  b.engine->SetEditorOpen(!was);
  EXPECT_EQ(b.engine->GetStampCounter(), stamps + 1);
  EXPECT_EQ(b.engine->IsEditorOpen(), !was);
  ASSERT_EQ(heard->Count("trigger"), 2);
  EXPECT_EQ(heard->calls[0].stamp, stamps + 1);
  EXPECT_EQ(heard->calls[1].stamp, stamps + 1) << "one stamp for all";
  // The components are taken off the engine's list while both still exist.
  b.engine->RemoveEditorOpenComponent(first);
  b.engine->RemoveEditorOpenComponent(second);
}
