// Mouse events as the send operations build them, GUI item paths through view
// transforms, and GUI item references over the module GUIs a component reaches.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "base/ConnectorCodes.h"
#include "editor/items/CGuiItemRef.h"
#include "editor/items/CSchematicItemRef.h"
#include "editor/items/MouseSends.h"
#include "engine/gui/CGuiItemList.h"
#include "engine/modules/CInstModuleGui.h"
#include "factory/tests/ModuleTestKit.h"

namespace {

using namespace qm::test;

// Type ids that SetUp registers before a component of either type is built; the logger and the
// view source in the tests below are made with them.
enum : int { kLoggerId = 780, kViewSourceId = 781 };

// Keeps the last event it got and takes those the test says.
class EventLogger : public CInst {
 public:
  using CInst::CInst;
  void OnMouse(CGuiMouseEvent& event) override {
    // The copy is taken before the answer is written, so `last` shows the event as the send built
    // it, not with this logger's own `taken` in it.
    last = std::make_unique<CGuiMouseEvent>(event);
    // The send functions return this answer: with `take` false the hover below returns false, with
    // true each send returns true.
    event.taken = take;
  }
  std::unique_ptr<CGuiMouseEvent> last;
  bool take = false;
};

// What a view scale component does to rectangles: its scale's absolute value, 1 for 0.
class ScaleTransform : public IGuiItemTransform {
 public:
  // Zero becomes 1 because MapRectIn divides by k; a scale of -2 is stored as 2, so rectangles are
  // not mirrored.
  explicit ScaleTransform(float scale) : k(scale == 0 ? 1.0f : std::fabs(scale)) {}
  CRectF MapRectOut(const CRectF& r) override { return {r.x * k, r.y * k, r.w * k, r.h * k}; }
  CRectF MapRectIn(const CRectF& r) override { return {r.x / k, r.y / k, r.w / k, r.h / k}; }
  float k;
};

// What a view section component does: its offset added on the way out.
class SectionTransform : public IGuiItemTransform {
 public:
  // The offset moves x and y and leaves width and height alone, so MapRectIn undoes MapRectOut by
  // subtraction.
  SectionTransform(float x, float y) : ox(x), oy(y) {}
  CRectF MapRectOut(const CRectF& r) override { return {r.x + ox, r.y + oy, r.w, r.h}; }
  CRectF MapRectIn(const CRectF& r) override { return {r.x - ox, r.y - oy, r.w, r.h}; }
  float ox, oy;
};

class GuiItems : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    MakeTypeDef(kLoggerId, {}, {});
    // No inputs and one view output, which is what the reference test links to the module GUIs.
    MakeTypeDef(kViewSourceId, {}, {{CT_VIEW}});
    m_engine = std::make_unique<CSynth>();
  }
  // A module holding a front-panel GUI with the given area.
  CInstModuleGui* Panel(const CRectF& area) {
    // Each call builds a module of its own, so two panels are front panels of two different
    // modules and don't replace each other.
    CInstCustom* module = Make<CInstCustom>(1, m_engine->GetRootModule());
    auto* gui = Make<CInstModuleGui>(CInstModuleGui::kFrontPanelId, module);
    gui->SetArea(false, area);
    return gui;
  }
  std::unique_ptr<CSynth> m_engine;
};

// At zoom 8 the pixel point (80, 40) becomes (10, 5) in units, at zoom 0.5 it becomes (160, 80).
// The event also carries the zoom itself, undivided.
TEST_F(GuiItems, SendsDivideThePointByTheViewScale) {
  EventLogger item(kLoggerId, m_engine->GetRootModule(), nullptr);
  const CSchematicItemRef ref(&item);
  struct Row {
    float zoom, x, y;
  };
  for (const Row& row : {Row{8, 10, 5}, Row{0.5f, 160, 80}}) {
    SCOPED_TRACE(row.zoom);
    EXPECT_FALSE(SendMouseHover(ref, {80, 40}, row.zoom));
    // An assertion that ends the test, since the next lines dereference the pointer.
    ASSERT_TRUE(item.last);
    EXPECT_EQ(item.last->x, row.x);
    EXPECT_EQ(item.last->y, row.y);
    EXPECT_EQ(item.last->zoom, row.zoom);
  }
}

TEST_F(GuiItems, EachSendCarriesItsKindAndOnlyItsOwnExtras) {
  EventLogger item(kLoggerId, m_engine->GetRootModule(), nullptr);
  // With the event taken, a true result from each send shows that the answer came back from the
  // item.
  item.take = true;
  const CSchematicItemRef ref(&item);
  const std::vector<CString> files{"a.wav", "b.wav"};
  struct Row {
    // Written as plain numbers, so the test fails if the order of the event kinds shifts.
    int kind;
    float notches;
    bool files;
    std::function<bool()> send;
  };
  // One unit at zoom 8, hence the x of 1 expected from each row.
  const CPointF p{8, 8};
  const Row rows[] = {
      {0, 0, false, [&] { return SendMouseLeftDown(ref, p, 8); }},
      {1, 0, false, [&] { return SendMouseLeftUp(ref, p, 8); }},
      {2, 0, false, [&] { return SendMouseCaptureEnd(ref, p, 8); }},
      {3, 0, false, [&] { return SendMouseHover(ref, p, 8); }},
      {4, 0, false, [&] { return SendMouseDragMove(ref, p, 8); }},
      {5, 0, false, [&] { return SendMouseRightDown(ref, p, 8); }},
      {6, 0, false, [&] { return SendMouseRightUp(ref, p, 8); }},
      {7, 0, false, [&] { return SendMouseLeftDoubleClick(ref, p, 8); }},
      {8, 0, false, [&] { return SendMouseRightDoubleClick(ref, p, 8); }},
      {9, 1.0f, false, [&] { return SendMouseWheel(1.0f, ref, p, 8); }},
      {10, -1.0f, false, [&] { return SendMouseWheelAlt(-1.0f, ref, p, 8); }},
      {11, 0, true, [&] { return SendMouseDragOver(files, ref, p, 8); }},
      {12, 0, true, [&] { return SendMouseDragLeave(files, ref, p, 8); }},
      {13, 0, true, [&] { return SendMouseDrop(files, ref, p, 8); }},
  };
  // The logger keeps one event, overwritten by each send. As kinds differ from row to row, an
  // event left over from the row before would fail the kind check.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    EXPECT_TRUE(row.send());
    ASSERT_TRUE(item.last);
    EXPECT_EQ(item.last->kind, row.kind);
    // The two wheel sends keep the sign of their notches; for the other sends the field has to be
    // 0, just as the file list has to be empty outside the three drag and drop sends.
    EXPECT_EQ(item.last->wheelDelta, row.notches);
    EXPECT_EQ(item.last->fileNames.size(), row.files ? 2u : 0u);
    EXPECT_EQ(item.last->x, 1.0f);
  }
}

TEST_F(GuiItems, APathMapsThroughItsTransformsOutAndBackIn) {
  CInstModuleGui* gui = Panel(CRectF{1, 1, 3, 3});
  ScaleTransform scale(-2);
  SectionTransform section(10, 20);
  CGuiItemPath path(gui);
  EXPECT_EQ(path.GetRect(), (CRectF{1, 1, 3, 3}));  // no transforms: the area unchanged
  // Order matters: on the way out {1, 1, 3, 3} is doubled to {2, 2, 6, 6}, then offset to {12, 22,
  // 6, 6}. The path holds plain pointers to these locals, so they must live as long as it is used.
  path.transforms = {&scale, &section};
  EXPECT_EQ(path.GetRect(), (CRectF{12, 22, 6, 6}));
  // The area is set to something else first, so that the check below can pass only if SetRect
  // wrote it.
  gui->SetArea(false, CRectF{0, 0, 1, 1});
  // The way in runs the transforms backwards: minus (10, 20) gives {2, 2, 6, 6}, halved gives {1,
  // 1, 3, 3}. Halving first would give a different area.
  path.SetRect(CRectF{12, 22, 6, 6});
  EXPECT_EQ(gui->GetArea(), (CRectF{1, 1, 3, 3}));

  ScaleTransform zero(0);
  CGuiItemPath flat(gui);
  flat.transforms = {&zero};
  // Scale 0 acts as 1, so the area that SetRect just restored comes out unchanged.
  EXPECT_EQ(flat.GetRect(), (CRectF{1, 1, 3, 3}));

  // Copies are independent.
  CGuiItemPath copy = path;
  copy.transforms.pop_back();
  EXPECT_EQ(path.transforms.size(), 2u);

  // The move is given in outer coordinates: {12, 22} plus (2, -4) is {14, 18}. It shows through
  // `path` because the moved copy refers to the same GUI, and the empty path beside it is passed
  // over.
  MoveGuiItemGroups({path, CGuiItemPath()}, CPointF{2, -4});
  EXPECT_EQ(path.GetRect(), (CRectF{14, 18, 6, 6}));
  EXPECT_EQ(CGuiItemPath().GetRect(), (CRectF{}));
}

TEST_F(GuiItems, ReferencesHitTestAndGroupTheGuisTheyReach) {
  CInstCustom* root = m_engine->GetRootModule();
  auto* source = new ProbeInst(kViewSourceId, root, nullptr);
  root->GetContents()->AddComponent(source);
  CInstModuleGui* first = Panel(CRectF{2, 3, 4, 5});
  Connect(root, source, 0, first, 0);
  const CGuiItemRef ref(source, nullptr);
  struct Row {
    const char* name;
    CPointF point;
    bool hit;
  };
  // The area {2, 3, 4, 5} covers x from 2 up to but not including 6 and y from 3 up to but not
  // including 8.
  const Row rows[] = {{"left top corner", {2, 3}, true},
                      {"inside", {5.9f, 7.9f}, true},
                      {"right edge", {6, 4}, false},
                      {"bottom edge", {3, 8}, false},
                      {"left of it", {1.9f, 4}, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ref.HitTest(row.point), row.hit);
  }
  EXPECT_FALSE(ref.IsGroup());
  EXPECT_TRUE(ref.Contains(CGuiItemPath(first)));
  EXPECT_EQ(ref.GetRect(), (CRectF{2, 3, 4, 5}));

  CInstModuleGui* second = Panel(CRectF{10, 10, 1, 1});
  EXPECT_FALSE(ref.Contains(CGuiItemPath(second)));
  // The reference isn't rebuilt after this link, yet it answers for both GUIs from here on, so
  // what it reaches isn't fixed when it is constructed.
  Connect(root, source, 0, second, 0);
  EXPECT_TRUE(ref.IsGroup());
  EXPECT_TRUE(ref.Contains(CGuiItemPath(second)));
  // The smallest rectangle around both: x runs from 2 to 11 and y from 3 to 11, giving 9 by 8.
  EXPECT_EQ(ref.GetRect(), (CRectF{2, 3, 9, 8}));

  // A reference without a source answers each query with false or an empty rectangle.
  const CGuiItemRef none;
  EXPECT_FALSE(none.HitTest({2, 3}));
  EXPECT_EQ(none.GetRect(), (CRectF{}));
  EXPECT_FALSE(none.Contains(CGuiItemPath(first)));
  EXPECT_FALSE(none.IsGroup());
}

}  // namespace
