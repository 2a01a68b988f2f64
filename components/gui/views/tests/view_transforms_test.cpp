// The view transform components made by their type ids, between a view above that
// reports its area and a probe below that records what reaches it: scales and
// sections of drawing, mouse events, hit tests and areas, the cache that draws a
// copy until something drops it, the array loop's passes, and the size reports.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "components/gui/tests/GuiTestKit.h"
#include "components/gui/views/ViewTransforms.h"
#include "engine/gui/CGuiItemList.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/pins/CConnectorOut.h"
#include "platform/tests/MemoryBudget.h"

using namespace qm::test;
using namespace Gdiplus;

namespace {

// The last three are types that SetUp defines for the tests; the others are component types the
// tests ask for by number.
enum : int {
  kViewArea = 420, kViewSize = 421, kMouseMove = 395, kScale = 1109, kScaleOld = 162, kSection = 84, kCache = 609,
  kArrayLoop = 153, kTopId = 796, kBelowId = 797, kTriggersId = 798,
};

// The view above: answers its area and records redraw requests from below.
class ViewTop : public CInst {
 public:
  using CInst::CInst;
  // The pointer leads into the optional itself, so a test can change the area between calls, and
  // an unset optional answers null like a view without an area.
  CRectF* R2L_GetViewArea(int, int) override { return area ? &*area : nullptr; }
  void R2L_Redraw(int stamp, int) override { redraws.push_back(stamp); }
  // A null area is recorded as an empty rectangle, so the count of requests still holds.
  void R2L_RedrawArea(int, const CRectF* a, int) override { redrawAreas.push_back(a ? *a : CRectF{}); }
  std::optional<CRectF> area;
  std::vector<int> redraws;
  std::vector<CRectF> redrawAreas;
};

// The chain below: records draws with their scale and update rectangle, mouse
// positions and hit-test points.
class ViewBelow : public CInst {
 public:
  using CInst::CInst;
  struct Draw {
    int stamp;
    float scale;
    // Empty when the draw came with a null update rectangle, which a test must be able to tell
    // from a rectangle of zeros. It is a copy, since the caller's rectangle may end with the call.
    std::optional<CRectF> update;
  };
  // The draw is recorded before onDraw runs, so a callback that paints or calls back into the
  // chain finds its own draw already listed.
  void L2R_Draw(int stamp, GpGraphics* g, const CPointF&, float scale, const CRectF* update, DWORD, int) override {
    draws.push_back({stamp, scale, update ? std::optional<CRectF>(*update) : std::nullopt});
    if (onDraw) onDraw(stamp, g);
  }
  // The position is copied during the call because the transforms above put the event's own x and
  // y back once the call returns.
  void L2R_Mouse(int, CGuiMouseEvent& event, int) override { mice.push_back(CPointF{event.x, event.y}); }
  // The answer is the address of one member, so a test can check by pointer that a component
  // passed on this very answer.
  CMousePositionInfo* L2R_GetMousePositionInfo(int, const CPointF& point, int) override {
    asked.push_back(point);
    return &info;
  }
  std::vector<Draw> draws;
  std::vector<CPointF> mice;
  std::vector<CPointF> asked;
  CMousePositionInfo info;
  std::function<void(int, GpGraphics*)> onDraw;
};

void ExpectRect(const CRectF& r, float x, float y, float w, float h) {
  EXPECT_FLOAT_EQ(r.x, x);
  EXPECT_FLOAT_EQ(r.y, y);
  EXPECT_FLOAT_EQ(r.w, w);
  EXPECT_FLOAT_EQ(r.h, h);
}

class ViewTransforms : public GuiTest {
 protected:
  // The type definitions come before the Add calls that make instances of them. Their pins fix
  // what can be linked: one view output above, one view input below, and two trigger inputs to
  // tell two watched outputs apart.
  void SetUp() override {
    GuiTest::SetUp();
    MakeTypeDef(kTopId, {}, {{CT_VIEW}});
    MakeTypeDef(kBelowId, {CT_VIEW}, {});
    MakeTypeDef(kTriggersId, {CT_TRIGGER, CT_TRIGGER}, {});
    top = Add<ViewTop>(kTopId);
    below = Add<ViewBelow>(kBelowId);
    triggers = Add<ProbeInst>(kTriggersId);
  }
  // The component between the view above and the probe below.
  CInst* Between(int typeId) {
    CInst* c = Component(typeId);
    Link(top, 0, c, 0);
    Link(c, 0, below, 0);
    return c;
  }
  // The log is emptied after linking, so triggers caused by the link itself are not counted. It
  // empties the entries of both inputs, so all Watch calls belong before the action under test.
  void Watch(CInst* c, int out, int in) {
    Link(c, out, triggers, in);
    triggers->calls.clear();
  }
  // Keeps the order of arrival, which lets a test compare the result with the stamps of the draws
  // one by one.
  std::vector<int> Stamps(int in) const {
    std::vector<int> s;
    for (const auto& call : triggers->calls)
      if (std::string(call.what) == "trigger" && call.pin == in) s.push_back(call.stamp);
    return s;
  }
  // Each draw takes a new stamp, so changed input values are read again. It needs a Canvas call
  // first, because it uses that canvas's graphics.
  void DrawWith(CInst* c, float scale, const CRectF* update) {
    c->L2R_Draw(engine->NextStamp(), graphics->Native(), CPointF{}, scale, update, 0, 0);
  }
  ViewTop* top = nullptr;
  ViewBelow* below = nullptr;
  ProbeInst* triggers = nullptr;
};

// The factor counts by its magnitude, and zero counts as 1. With -2 the scale 8 becomes 16 and the
// position (10, 6) becomes (5, 3); with 0.5 they become 4 and (20, 12).
TEST_F(ViewTransforms, AScaleDrawsBelowAtItsFactorAndMapsPositionsBack) {
  CInst* scale = Between(kScale);
  Feed(scale, 1, S_FLOAT);
  Canvas(8, 8);
  struct Row {
    float factor, expected;
  } const rows[] = {{-2, 2}, {0, 1}, {0.5f, 0.5f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.factor);
    // The value changes without a trigger, so the component must read its input during the next
    // call and not rely on being told.
    source->floats[S_FLOAT] = row.factor;
    below->draws.clear(), below->mice.clear(), below->asked.clear();
    DrawWith(scale, 8, nullptr);
    ASSERT_EQ(below->draws.size(), 1u);
    EXPECT_FLOAT_EQ(below->draws[0].scale, 8 * row.expected);
    CGuiMouseEvent event(3, 10, 6, 8);
    scale->L2R_Mouse(engine->NextStamp(), event, 0);
    ASSERT_EQ(below->mice.size(), 1u);
    EXPECT_FLOAT_EQ(below->mice[0].x, 10 / row.expected);
    EXPECT_FLOAT_EQ(below->mice[0].y, 6 / row.expected);
    // The event is passed by reference, so whoever handles it after this component must find the
    // position in the coordinates of the view above.
    EXPECT_EQ(event.x, 10.0f);
    EXPECT_EQ(event.y, 6.0f);
    EXPECT_EQ(scale->L2R_GetMousePositionInfo(engine->NextStamp(), CPointF{4, 2}, 0), &below->info);
    EXPECT_FLOAT_EQ(below->asked[0].x, 4 / row.expected);
  }
  // Areas from below grow by the factor on the way up; the view area shrinks.
  source->floats[S_FLOAT] = -2;
  top->area = CRectF{1, 2, 40, 30};
  // With factor 2 the area {1, 2, 40, 30} is halved in all four numbers, origin included, to {0.5,
  // 1, 20, 15}.
  ExpectRect(*scale->R2L_GetViewArea(engine->NextStamp(), 0), 0.5f, 1, 20, 15);
  const CRectF small{1, 1, 2, 3};
  scale->R2L_RedrawArea(engine->NextStamp(), &small, 0);
  ASSERT_EQ(top->redrawAreas.size(), 1u);
  ExpectRect(top->redrawAreas[0], 2, 2, 4, 6);
  // The transform interface is reached by a cast across from CInst; its two mappings must agree
  // with what the redraw and view area calls do.
  auto* transform = dynamic_cast<IGuiItemTransform*>(scale);
  ASSERT_NE(transform, nullptr);
  ExpectRect(transform->MapRectOut(small), 2, 2, 4, 6);
  ExpectRect(transform->MapRectIn(small), 0.5f, 0.5f, 1, 1.5f);
  // A new factor redraws the view with the trigger's stamp.
  top->redraws.clear();
  const int stamp = engine->NextStamp();
  scale->L2R_TriggerId(stamp, 1);
  EXPECT_EQ(top->redraws, std::vector<int>{stamp});
}

// This scale has a factor for each axis and works through the graphics' transform. The 2 by 2
// square below covers 4 by 8 pixels, so (3, 7) is painted and (4, 1) is not; the position (10, 8)
// arrives as (5, 2).
TEST_F(ViewTransforms, TheOlderScaleScalesTheGraphicsAndDividesPositions) {
  CInst* scale = Between(kScaleOld);
  Feed(scale, 1, S_FLOAT);
  Feed(scale, 2, S_FLOAT2);
  source->floats[S_FLOAT] = 2;
  source->floats[S_FLOAT2] = 4;
  Canvas(16, 16);
  below->onDraw = [](int, GpGraphics* g) {
    Graphics graphics(g);
    SolidBrush brush(0xFFFF0000u);
    graphics.FillRectangle(&brush, 0.0f, 0.0f, 2.0f, 2.0f);
  };
  DrawWith(scale, 8, nullptr);
  EXPECT_EQ(At(3, 7), 0xFFFF0000u);
  EXPECT_EQ(At(4, 1), 0u);
  // The transform is back afterwards.
  Graphics after(graphics->Native());
  Matrix m;
  after.GetTransform(&m);
  // The elements of a GDI+ matrix begin with the two rows of its linear part, so 0 and 3 are the x
  // and y factors. A transform left in place would scale whatever is drawn next on the same
  // graphics.
  REAL e[6];
  m.GetElements(e);
  EXPECT_EQ(e[0], 1.0f);
  EXPECT_EQ(e[3], 1.0f);
  CGuiMouseEvent event(3, 10, 8, 8);
  scale->L2R_Mouse(engine->NextStamp(), event, 0);
  EXPECT_FLOAT_EQ(below->mice[0].x, 5);
  EXPECT_FLOAT_EQ(below->mice[0].y, 2);
}

// The offset is (10, 20) and the width is limited to 30. A hit test subtracts the offset first:
// (45, 25) gives x = 35, beyond 30, and (9, 25) gives -1, so both answer null, while (40, 20)
// gives exactly 30 and still passes, as the right edge belongs to the section.
TEST_F(ViewTransforms, ASectionAnswersHitTestsInsideItAndReportsItsLimitedSize) {
  CInst* section = Between(kSection);
  Feed(section, 1, S_FLOAT);
  Feed(section, 2, S_FLOAT2);
  source->floats[S_FLOAT] = 10;
  source->floats[S_FLOAT2] = 20;
  top->area = CRectF{0, 0, 40, 60};
  // Inputs 3 and 4 unlinked: the view's own size.
  ExpectRect(*section->R2L_GetViewArea(engine->NextStamp(), 0), 0, 0, 40, 60);
  Feed(section, 3, S_FLOAT3);
  source->floats[S_FLOAT3] = 30;
  struct Row {
    CPointF at;
    bool passes;
    CPointF below;
  } const rows[] = {
      {{45, 25}, false, {}}, {{12, 21}, true, {2, 1}}, {{9, 25}, false, {}}, {{40, 20}, true, {30, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.at.x);
    below->asked.clear();
    CMousePositionInfo* info = section->L2R_GetMousePositionInfo(engine->NextStamp(), row.at, 0);
    EXPECT_EQ(info != nullptr, row.passes);
    if (row.passes) {
      ASSERT_EQ(below->asked.size(), 1u);
      EXPECT_FLOAT_EQ(below->asked[0].x, row.below.x);
      EXPECT_FLOAT_EQ(below->asked[0].y, row.below.y);
    }
  }
  // The linked width of 30 applies, while the height, still unlinked, stays the view's 60.
  ExpectRect(*section->R2L_GetViewArea(engine->NextStamp(), 0), 0, 0, 30, 60);
  // A width larger than the view is cut to it, so 50 reports 40.
  source->floats[S_FLOAT3] = 50;
  ExpectRect(*section->R2L_GetViewArea(engine->NextStamp(), 0), 0, 0, 40, 60);
  // Mouse positions move by the offset and are put back.
  CGuiMouseEvent event(3, 12, 21, 8);
  section->L2R_Mouse(engine->NextStamp(), event, 0);
  EXPECT_FLOAT_EQ(below->mice[0].x, 2);
  EXPECT_FLOAT_EQ(below->mice[0].y, 1);
  EXPECT_EQ(event.x, 12.0f);
  // Redraw areas from below move out by the offset, limited to the section.
  source->floats[S_FLOAT3] = 30;
  // The origin (1, 1) moves out to (11, 21), and the width of 45 comes out as the section's 30.
  const CRectF from{1, 1, 45, 5};
  section->R2L_RedrawArea(engine->NextStamp(), &from, 0);
  ExpectRect(top->redrawAreas.at(0), 11, 21, 30, 5);
  auto* transform = dynamic_cast<IGuiItemTransform*>(section);
  ExpectRect(transform->MapRectOut(CRectF{1, 1, 2, 2}), 11, 21, 2, 2);
  ExpectRect(transform->MapRectIn(CRectF{11, 21, 2, 2}), 1, 1, 2, 2);
}

// The offset counts in grid squares but the update rectangle in pixels. At scale 8 the offset (2,
// 3) is (16, 24) pixels, so the rectangle of 100 by 100 keeps 100 - 16 = 84 by 100 - 24 = 76, with
// its origin held at zero.
TEST_F(ViewTransforms, ASectionCutsTheUpdateRectangleAndMovesTheDrawing) {
  CInst* section = Between(kSection);
  Feed(section, 1, S_FLOAT);
  Feed(section, 2, S_FLOAT2);
  source->floats[S_FLOAT] = 2;
  source->floats[S_FLOAT2] = 3;
  top->area = CRectF{0, 0, 100, 100};
  Canvas(40, 40);
  below->onDraw = [](int, GpGraphics* g) {
    Graphics graphics(g);
    SolidBrush brush(0xFF00FF00u);
    graphics.FillRectangle(&brush, 0.0f, 0.0f, 1.0f, 1.0f);
  };
  const CRectF update{0, 0, 100, 100};
  DrawWith(section, 8, &update);
  ASSERT_EQ(below->draws.size(), 1u);
  ASSERT_TRUE(below->draws[0].update.has_value());
  ExpectRect(*below->draws[0].update, 0, 0, 84, 76);
  // The section's origin lands at the view's (2, 3) squares: (16, 24) pixels.
  EXPECT_EQ(At(16, 24), 0xFF00FF00u);
  EXPECT_EQ(At(15, 24), 0u);
  EXPECT_EQ(At(0, 0), 0u);
  // Without a view area nothing is drawn.
  top->area.reset();
  DrawWith(section, 8, &update);
  EXPECT_EQ(below->draws.size(), 1u);
}

// Drawing below is counted to tell whether the cache used its copy: an unchanged count together
// with painted pixels means the copy was drawn.
TEST_F(ViewTransforms, ACacheUnderAScaleDrawsItsCopyUntilSomethingDropsIt) {
  CInst* scale = Component(kScale);
  CInst* cache = Component(kCache);
  Link(top, 0, scale, 0);
  Link(scale, 0, cache, 0);
  Link(cache, 0, below, 0);
  Feed(scale, 1, S_FLOAT);
  source->floats[S_FLOAT] = 1;
  top->area = CRectF{0, 0, 4, 4};
  below->onDraw = [](int, GpGraphics* g) {
    Graphics graphics(g);
    SolidBrush brush(0xFF0000FFu);
    graphics.FillRectangle(&brush, 0.0f, 0.0f, 8.0f, 8.0f);
  };
  Canvas(64, 64);
  DrawWith(scale, 8, nullptr);
  ASSERT_EQ(below->draws.size(), 1u);
  EXPECT_FALSE(below->draws[0].update.has_value());
  EXPECT_EQ(At(7, 7), 0xFF0000FFu);
  // The canvas is set up anew so that the pixel found afterwards comes from the second draw and
  // not from the first.
  Canvas(64, 64);
  DrawWith(scale, 8, nullptr);
  EXPECT_EQ(below->draws.size(), 1u) << "the copy is drawn";
  EXPECT_EQ(At(7, 7), 0xFF0000FFu);
  EXPECT_EQ(At(8, 8), 0u);
  // The scale above turns the factor 2 into a draw scale of 16, and a copy made at 8 does not fit
  // it. The draw after that finds a copy made at 16, so the count stays at 2.
  source->floats[S_FLOAT] = 2;
  DrawWith(scale, 8, nullptr);
  EXPECT_EQ(below->draws.size(), 2u) << "a new factor draws again";
  EXPECT_FLOAT_EQ(below->draws[1].scale, 16);
  DrawWith(scale, 8, nullptr);
  EXPECT_EQ(below->draws.size(), 2u);
  // Each act is one event after which the copy may no longer match what is below, so a new cause
  // for dropping it belongs in this table.
  struct Drop {
    const char* name;
    std::function<void()> act;
  } const drops[] = {
      {"a trigger", [&] { cache->L2R_TriggerId(engine->NextStamp(), 1); }},
      {"a change of the view", [&] { cache->L2R_ViewAreaChanged(engine->NextStamp(), 0); }},
      {"a redraw from below", [&] { below->GetInput(0)->R2L_Redraw(engine->NextStamp()); }},
      {"a redraw of an area from below", [&] {
         const CRectF a{0, 0, 1, 1};
         below->GetInput(0)->R2L_RedrawArea(engine->NextStamp(), &a);
       }},
  };
  // Two draws have reached the probe so far, and every row must add exactly one.
  size_t expected = 2;
  top->redraws.clear();
  top->redrawAreas.clear();
  for (const Drop& drop : drops) {
    SCOPED_TRACE(drop.name);
    drop.act();
    // This is checked before drawing, because the draw makes a new copy and would hide a cache
    // that had not been dropped.
    EXPECT_FALSE(dynamic_cast<CInstViewCache*>(cache)->HasCache());
    DrawWith(scale, 8, nullptr);
    EXPECT_EQ(below->draws.size(), ++expected);
  }
  // Redraws from below went on up.
  EXPECT_EQ(top->redraws.size(), 1u);
  EXPECT_EQ(top->redrawAreas.size(), 1u);
}

class ArrayLoop : public ViewTransforms {
 protected:
  void SetUp() override {
    ViewTransforms::SetUp();
    loop = dynamic_cast<CInstViewArrayLoop*>(Between(kArrayLoop));
    ASSERT_NE(loop, nullptr);
    Feed(loop, CInstViewArrayLoop::IN_ARRAY, S_FLOATS);
    Watch(loop, CInstViewArrayLoop::OUT_EACH, 0);
    Watch(loop, CInstViewArrayLoop::OUT_DONE, 1);
    // The element and index are read from inside the pass, with the stamp of the draw, as a
    // component below the loop would read them. After the loop has finished they no longer belong
    // to a pass.
    below->onDraw = [this](int stamp, GpGraphics*) {
      seen.push_back(loop->R2L_GetFloat(stamp, CInstViewArrayLoop::OUT_ELEMENT));
      indices.push_back(loop->R2L_GetInt(stamp, CInstViewArrayLoop::OUT_INDEX));
      stamps.push_back(stamp);
    };
    Canvas(4, 4);
  }
  CInstViewArrayLoop* loop = nullptr;
  std::vector<float> seen;
  std::vector<int> indices, stamps;
};

// Linking the float array has settled the element type before anything is drawn, and both pins
// take their types from it.
TEST_F(ArrayLoop, DrawsOncePerElementInEitherOrder) {
  EXPECT_EQ(loop->GetElementType(), CT_FLOAT);
  EXPECT_EQ(loop->GetInput(1)->GetType(), CT_FLOATARRAY);
  EXPECT_EQ(loop->GetOutput(1)->GetType(), CT_FLOAT);
  source->floatArrays[S_FLOATS] = {0.5f, 0.25f};
  DrawWith(loop, 8, nullptr);
  EXPECT_EQ(seen, (std::vector<float>{0.5f, 0.25f}));
  EXPECT_EQ(indices, (std::vector<int>{0, 1}));
  EXPECT_EQ(Stamps(0), stamps) << "each pass fires output 3 with the stamp it draws with";
  EXPECT_EQ(Stamps(1).size(), 1u);
  // Every pass needs a stamp of its own, so that what is below can tell one element's draw from
  // the next.
  EXPECT_NE(stamps[0], stamps[1]);

  Feed(loop, CInstViewArrayLoop::IN_REVERSE, S_BOOL);
  source->boolValue = true;
  seen.clear(), indices.clear(), stamps.clear();
  triggers->calls.clear();
  DrawWith(loop, 8, nullptr);
  // In reverse the index still names the element's place in the array, so it counts down 1, 0 and
  // does not restart at 0.
  EXPECT_EQ(seen, (std::vector<float>{0.25f, 0.5f}));
  EXPECT_EQ(indices, (std::vector<int>{1, 0}));
  EXPECT_EQ(Stamps(0).size(), 2u);
  EXPECT_EQ(Stamps(1).size(), 1u);
}

// Done reports that the loop is over and does not depend on a pass, so whatever waits for it also
// runs for an empty array.
TEST_F(ArrayLoop, AnEmptyArrayDrawsNothingButStillFiresDone) {
  source->floatArrays[S_FLOATS] = {};
  DrawWith(loop, 8, nullptr);
  EXPECT_TRUE(below->draws.empty());
  EXPECT_TRUE(Stamps(0).empty());
  EXPECT_EQ(Stamps(1).size(), 1u);
  EXPECT_EQ(loop->R2L_GetInt(0, CInstViewArrayLoop::OUT_INDEX), 0);
  // A draw that comes back from below while the loop runs goes no further.
  source->floatArrays[S_FLOATS] = {1, 2, 3};
  // Each pass calls the loop's own draw again. Without a guard this would recurse without end;
  // with it the three elements give three passes and no more.
  below->onDraw = [this](int stamp, GpGraphics* g) {
    stamps.push_back(stamp);
    loop->L2R_Draw(stamp, g, CPointF{}, 8, nullptr, 0, 0);
  };
  DrawWith(loop, 8, nullptr);
  EXPECT_EQ(stamps.size(), 3u);
}

// A new loop has the open type CT_TEMPLATE, and the first array linked to it decides the element
// type and the type of the array pin.
TEST_F(ArrayLoop, APointArrayLinkedToAnUnsettledLoopMakesItAPointLoop) {
  auto* points = dynamic_cast<CInstViewArrayLoop*>(Between(kArrayLoop));
  ASSERT_EQ(points->GetElementType(), CT_TEMPLATE);
  Feed(points, CInstViewArrayLoop::IN_ARRAY, S_POINTS);
  EXPECT_EQ(points->GetElementType(), CT_POINT);
  EXPECT_EQ(points->GetInput(1)->GetType(), CT_POINTARRAY);
  source->points = {{1, 2}, {3, 4}};
  std::vector<CPointF> seenPoints;
  below->onDraw = [&](int stamp, GpGraphics*) {
    seenPoints.push_back(points->R2L_GetPoint(stamp, CInstViewArrayLoop::OUT_ELEMENT));
    // A getter of another type than the element's answers its zero value and does not convert the
    // point.
    EXPECT_EQ(points->R2L_GetFloat(stamp, CInstViewArrayLoop::OUT_ELEMENT), 0.0f);
  };
  DrawWith(points, 8, nullptr);
  EXPECT_EQ(seenPoints, (std::vector<CPointF>{{1, 2}, {3, 4}}));
  // Setting the output's type to another element type frees the element.
  points->SetOutputType(CInstViewArrayLoop::OUT_ELEMENT, CT_STRING);
  EXPECT_EQ(points->GetElementType(), CT_STRING);
  EXPECT_EQ(points->GetInput(1)->GetType(), CT_STRINGARRAY);
  EXPECT_EQ(points->R2L_GetPoint(0, CInstViewArrayLoop::OUT_ELEMENT), CPointF{});
}

// The stored data is a single 32-bit type number. The CT_BITMAP row stands for a number that is
// not an element type; its other two columns are not compared.
TEST_F(ArrayLoop, TheElementTypeIsStoredAndPicksBothPinsTypes) {
  struct Row {
    int stored, element, array;
  } const rows[] = {{CT_STRING, CT_STRING, CT_STRINGARRAY}, {CT_POINT, CT_POINT, CT_POINTARRAY},
                    {CT_INT, CT_INT, CT_INTARRAY}, {CT_BITMAP, CT_FLOAT, CT_FLOATARRAY}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored);
    // Every row loads into a new component without links, so nothing but the stored number can
    // settle its type.
    auto* other = dynamic_cast<CInstViewArrayLoop*>(Component(kArrayLoop));
    CMemFile file;
    {
      CArchive ar(&file, CArchive::store);
      ar << (int32_t)row.stored;
      // The archive buffers its output, so it is flushed before the bytes are read back from the
      // file.
      ar.Flush();
    }
    CMemFile in(file.Data().data(), file.Data().size());
    CArchive ar(&in, CArchive::load);
    other->LoadData(ar, 200);
    // A type no pin offers settles from the links: here, none.
    EXPECT_EQ(other->GetElementType(), row.stored == CT_BITMAP ? CT_TEMPLATE : row.element);
    if (row.stored != CT_BITMAP) {
      EXPECT_EQ(other->GetInput(1)->GetType(), row.array);
      EXPECT_EQ(other->GetOutput(1)->GetType(), row.element);
    }
  }
  // The numbers are written out because both the values and their order are being held fixed.
  EXPECT_EQ(loop->GetInputTypeChoices(1), (std::vector<int>{23, 24, 33, 29, 20}));
  EXPECT_EQ(loop->GetOutputTypeChoices(1), (std::vector<int>{2, 3, 1, 52, 20}));
  EXPECT_TRUE(loop->GetInputTypeChoices(2).empty());
}

// Without a view area the size is 0 and the area null. With {3, 4, 40, 25} only the extent is
// reported, so the area starts at (0, 0).
TEST_F(ViewTransforms, SizeAreaAndPointerReportTheView) {
  CInst* size = Component(kViewSize);
  CInst* area = Component(kViewArea);
  CInst* mouse = Component(kMouseMove);
  Link(top, 0, size, 0);
  Link(top, 0, area, 0);
  Link(top, 0, mouse, 0);
  EXPECT_EQ(size->R2L_GetFloat(engine->NextStamp(), 0), 0.0f);
  EXPECT_EQ(area->R2L_GetArea(engine->NextStamp(), 0), nullptr);
  top->area = CRectF{3, 4, 40, 25};
  EXPECT_EQ(size->R2L_GetFloat(engine->NextStamp(), 0), 40.0f);
  EXPECT_EQ(size->R2L_GetFloat(engine->NextStamp(), 1), 25.0f);
  ExpectRect(*area->R2L_GetArea(engine->NextStamp(), 0), 0, 0, 40, 25);
  Watch(size, 0, 0);
  Watch(size, 1, 1);
  size->L2R_ViewAreaChanged(engine->NextStamp(), 0);
  ASSERT_EQ(Stamps(0).size(), 1u);
  ASSERT_EQ(Stamps(1).size(), 1u);
  // Width and height fire separately, each with a stamp of its own, though one notice caused both.
  EXPECT_NE(Stamps(0)[0], Stamps(1)[0]);

  Watch(mouse, 0, 0);
  // The first argument is the kind of event: 0 fires nothing, while 3 and 4 both update the point
  // and fire. The component only watches, so it leaves the event's taken field at 0.
  CGuiMouseEvent press(0, 1, 1, 8), move(3, 5, 6, 8), captured(4, 7, 8, 8);
  mouse->L2R_Mouse(engine->NextStamp(), press, 0);
  EXPECT_TRUE(Stamps(0).empty());
  mouse->L2R_Mouse(engine->NextStamp(), move, 0);
  EXPECT_EQ(mouse->R2L_GetPoint(0, 0).x, 5.0f);
  mouse->L2R_Mouse(engine->NextStamp(), captured, 0);
  EXPECT_EQ(mouse->R2L_GetPoint(0, 0).y, 8.0f);
  EXPECT_EQ(Stamps(0).size(), 2u);
  EXPECT_EQ(captured.taken, 0);
}

// The order of the list matters. The section moves {2, 2, 4, 5} by (1, 3) to {3, 5, 4, 5}, and the
// scale doubles that to {6, 10, 8, 10}; the other order would give {5, 7, 8, 10}.
TEST_F(ViewTransforms, GuiItemsBelowAScaledSectionMapThroughBothTransforms) {
  CInst* scale = Component(kScale);
  CInst* section = Component(kSection);
  Link(top, 0, scale, 0);
  Link(scale, 0, section, 0);
  Feed(scale, 1, S_FLOAT);
  Feed(section, 1, S_FLOAT2);
  Feed(section, 2, S_FLOAT3);
  source->floats[S_FLOAT] = 2;
  source->floats[S_FLOAT2] = 1;
  source->floats[S_FLOAT3] = 3;
  CInstCustom* inner = Make<CInstCustom>(1, module);
  auto* gui = Make<CInstModuleGui>(CInstModuleGui::kFrontPanelId, inner);
  gui->SetArea(false, CRectF{2, 2, 4, 5});
  Link(section, 0, gui, 0);
  CGuiItemList items;
  // The request enters at the top and is passed down the chain, and each transform on the way adds
  // itself to the items found below it.
  scale->L2R_GetGuiItems(engine->NextStamp(), items, 0);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].gui, gui);
  // Nearest the GUI first: the section, then the scale.
  ASSERT_EQ(items[0].transforms.size(), 2u);
  EXPECT_EQ(items[0].transforms[0], dynamic_cast<IGuiItemTransform*>(section));
  EXPECT_EQ(items[0].transforms[1], dynamic_cast<IGuiItemTransform*>(scale));
  ExpectRect(items[0].GetRect(), 6, 10, 8, 10);
}

// The new size goes up the view link to the module GUI, whose origin (2, 3) stays while 10 by 4
// becomes 20 by 7.
TEST_F(ViewTransforms, AResizeGivesTheModuleGuiAboveItsNewSize) {
  CInstCustom* inner = Make<CInstCustom>(1, module);
  auto* gui = Make<CInstModuleGui>(CInstModuleGui::kFrontPanelId, inner);
  ASSERT_NE(gui, nullptr);
  gui->SetArea(false, CRectF{2, 3, 10, 4});
  CInst* resize = Component(12);
  Link(gui, 0, resize, 0);
  Feed(resize, 1, S_FLOAT);
  Feed(resize, 2, S_FLOAT2);
  source->floats[S_FLOAT] = 20;
  source->floats[S_FLOAT2] = 7;
  // Only the trigger at input 3 resizes.
  resize->L2R_TriggerId(engine->NextStamp(), 1);
  ExpectRect(gui->GetArea(), 2, 3, 10, 4);
  resize->L2R_TriggerId(engine->NextStamp(), 3);
  ExpectRect(gui->GetArea(), 2, 3, 20, 7);
  EXPECT_FALSE(resize->IsInputLinked(1));
}

// issue 124: a damaged schematic linked two view components into a ring, and a
// change of the view went round it for ever, mapping stack segment after segment
// at load. The module holding the ring is saved and read back in a child with a
// fixed address-space budget; the notice from either end goes round once.
TEST_F(ViewTransforms, AViewNoticeRoundARingOfTwoComponentsEndsWithinAFixedMemoryBudget) {
  CInstCustom* inner = Make<CInstCustom>(1, module);
  CInst* a = Make(kCache, inner);
  CInst* b = Make(kCache, inner);
  Connect(inner, a, 0, b, 0);
  Connect(inner, b, 0, a, 0);
  const Bytes record = SaveRecord(inner);
  // The budget is 768 MiB. The child process keeps a runaway notice from taking the test program
  // down with it, and its result comes back as the status.
  const int status = RunWithinMemoryBudget(size_t{768} << 20, [&] {
    std::unique_ptr<CInst> loaded = ReadRecord(record, 175, module);
    auto* ring = dynamic_cast<CInstCustom*>(loaded.get());
    // Status 2 sets a ring that was not read back with both components apart from a notice that
    // ran out of memory.
    if (!ring || ring->GetContents()->GetChildCount() != 2) return 2;
    for (int i = 0; i < 2; ++i) {
      CInst* c = ring->GetContents()->GetChild(i);
      c->L2R_ViewAreaChanged(engine->NextStamp(), 0);
      // The notice is started once at the component and once at its output pin, since the two
      // enter the ring at different points.
      c->GetOutput(0)->L2R_ViewAreaChanged(engine->NextStamp());
    }
    return 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
