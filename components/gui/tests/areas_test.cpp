// The area and point components: each value from its inputs, the edge cases of
// normalising, point tests, the alignment held until a trigger, the union of areas,
// points and point arrays by the linked types, and triggers passed on.
#include <gtest/gtest.h>

#include <vector>

#include "components/gui/areas/AreasAndPoints.h"
#include "components/gui/tests/GuiTestKit.h"

using namespace qm::test;

namespace {

// Checks the area and point components by pulling their outputs after the source's values are set
// and linked. Most of them compute at the pull, so changing the source is enough; the alignment
// and the point-array builder keep a result that changes at a trigger, and their tests pull both
// before and after one. Table-driven tests rebuild the whole fixture for each row, so links and
// held results do not leak from one row to the next.
enum : int {
  kAreaFromFloat = 54, kAreaToFloat = 130, kAreaFromPoints = 631, kAreaToPoints = 630, kCentre = 632,
  kAround = 643, kAlign = 69, kUnion = 133, kPointFromFloat = 389, kPointToFloat = 390, kPointInArea = 633,
  kPointInPolygon = 641, kPointsFromFloats = 242, kPointsToFloats = 285, kTwoTriggersId = 795
};

class Areas : public GuiTest {
 protected:
  CInst* C(int typeId) { return Component(typeId); }
  int Stamp() { return engine->NextStamp(); }
};

TEST_F(Areas, AreasComeFromAndGoToFloatsAndPointsAndTheirCentres) {
  CInst* fromFloats = C(kAreaFromFloat);
  source->floats = {{S_FLOAT, 1}, {S_FLOAT2, 2}, {S_FLOAT3, -3}, {S_FLOAT4, 4}};
  // Inputs 0 to 3 take x, y, width and height from four consecutive float pins of the source.
  for (int i = 0; i < 4; ++i) Feed(fromFloats, i, S_FLOAT + i);
  EXPECT_EQ(*fromFloats->R2L_GetArea(Stamp(), 0), (CRectF{1, 2, -3, 4}));  // not normalised

  CInst* toFloats = C(kAreaToFloat);
  EXPECT_EQ(toFloats->R2L_GetFloat(Stamp(), 2), 0.0f);  // no area
  // A negative size tells raw reading from normalising. The float output gives the stored width,
  // -2, while the point outputs further down give the sorted corners (2, 2) and (4, 4) of the same
  // area.
  source->areas[S_AREA] = CRectF{4, 4, -2, -2};
  Feed(toFloats, 0, S_AREA);
  EXPECT_EQ(toFloats->R2L_GetFloat(Stamp(), 2), -2.0f);

  CInst* fromPoints = C(kAreaFromPoints);
  source->pointsByOut = {{S_POINT, {5, 5}}, {S_POINT2, {1, 2}}};
  Feed(fromPoints, 0, S_POINT);
  Feed(fromPoints, 1, S_POINT2);
  // The points arrive in the wrong order on purpose: the smaller coordinates (1, 2) become the
  // corner, and the sizes are 5 - 1 = 4 and 5 - 2 = 3.
  EXPECT_EQ(*fromPoints->R2L_GetArea(Stamp(), 0), (CRectF{1, 2, 4, 3}));

  CInst* toPoints = C(kAreaToPoints);
  EXPECT_EQ(toPoints->R2L_GetPoint(Stamp(), 1), (CPointF{0, 0}));
  Feed(toPoints, 0, S_AREA);
  EXPECT_EQ(toPoints->R2L_GetPoint(Stamp(), 0), (CPointF{2, 2}));
  EXPECT_EQ(toPoints->R2L_GetPoint(Stamp(), 1), (CPointF{4, 4}));

  CInst* centre = C(kCentre);
  Feed(centre, 0, S_AREA);
  // The centre is the same with or without normalising: 4 + (-2) / 2 = 3.
  EXPECT_EQ(centre->R2L_GetPoint(Stamp(), 0), (CPointF{3, 3}));
}

TEST_F(Areas, AnAreaAroundAPointTakesTheOtherSizeWhenOneIsUnlinked) {
  // With both sizes linked, the area around (10, 10) starts at 10 - 2/2 = 9 and 10 - 4/2 = 8. With
  // one linked, that value serves for both, so height 4 alone gives a 4 by 4 square from (8, 8).
  struct Row {
    const char* name;
    bool width, height;
    CRectF expected;
  } const rows[] = {
      {"both", true, true, {9, 8, 2, 4}},
      {"width only: a square", true, false, {9, 9, 2, 2}},
      {"height only: a square", false, true, {8, 8, 4, 4}},
      {"neither: a point", false, false, {10, 10, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Builds a new engine, source and sink, so the pointers of the previous row are stale and the
    // component must be made and linked again.
    SetUp();
    CInst* around = C(kAround);
    source->pointsByOut[S_POINT] = {10, 10};
    source->floats = {{S_FLOAT, 2}, {S_FLOAT2, 4}};
    Feed(around, 0, S_POINT);
    if (row.width) Feed(around, 1, S_FLOAT);
    if (row.height) Feed(around, 2, S_FLOAT2);
    EXPECT_EQ(*around->R2L_GetArea(Stamp(), 0), row.expected);
    TearDown();
  }
}

TEST_F(Areas, AlignmentPlacesTheSizeInTheContainerAndHoldsItUntilATrigger) {
  // The container is 10 by 10 and the size 2 by 2, so the far edge is 10 - 2 = 8 and the middle
  // (10 - 2) / 2 = 4. The size's own position (3, 3) plays no part. Letter case is ignored, "2"
  // works as the far end, and an empty or unsuitable word falls back to 0.
  struct Row {
    const char* horizontal;
    const char* vertical;
    CRectF expected;
  } const rows[] = {
      {"right", "middle", {8, 4, 2, 2}}, {"Centre", "BOTTOM", {4, 8, 2, 2}}, {"far", "2", {8, 8, 2, 2}},
      {"", "top", {0, 0, 2, 2}},        {"right", "right", {8, 0, 2, 2}},  // "right" is not vertical
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.horizontal) + "/" + row.vertical);
    SetUp();
    CInst* align = C(kAlign);
    source->areas = {{S_AREA, {0, 0, 10, 10}}, {S_AREA2, {3, 3, 2, 2}}};
    source->strings = {{S_STRING, row.horizontal}};
    Feed(align, 0, S_AREA);
    Feed(align, 1, S_AREA2);
    Feed(align, 2, S_STRING);
    // The vertical text from a second source.
    GuiSource* second = Add<GuiSource>(kGuiSourceId);
    second->strings[S_STRING] = row.vertical;
    Link(second, S_STRING, align, 3);
    align->L2R_TriggerId(Stamp(), 0);
    EXPECT_EQ(*align->R2L_GetArea(Stamp(), 0), row.expected);
    TearDown();
  }
  SetUp();
  CInst* align = C(kAlign);
  EXPECT_EQ(*align->R2L_GetArea(Stamp(), 0), (CRectF{}));  // nothing to place
  source->areas = {{S_AREA, {0, 0, 10, 10}}, {S_AREA2, {3, 3, 2, 2}}};
  source->strings = {{S_STRING, "right"}};
  // The link is kept so that it can be cut later in this test.
  CLink* container = Connect(module, source, S_AREA, align, 0);
  Feed(align, 1, S_AREA2);
  Feed(align, 2, S_STRING);
  align->L2R_TriggerId(Stamp(), 1);
  EXPECT_EQ(*align->R2L_GetArea(Stamp(), 0), (CRectF{8, 0, 2, 2}));
  source->strings[S_STRING] = "";
  EXPECT_EQ(*align->R2L_GetArea(Stamp(), 0), (CRectF{8, 0, 2, 2}));  // no trigger yet: the old result
  align->L2R_TriggerId(Stamp(), 2);
  EXPECT_EQ(*align->R2L_GetArea(Stamp(), 0), (CRectF{0, 0, 2, 2}));
  // Without a container the size is taken where it is.
  Cut(container);
  align->L2R_TriggerId(Stamp(), 1);
  EXPECT_EQ(*align->R2L_GetArea(Stamp(), 0), (CRectF{3, 3, 2, 2}));
}

TEST_F(Areas, AUnionTakesAreasPointsAndPointArraysByTheirLinkedTypes) {
  // The expected areas are bounds over both inputs. The area reaches from 2 to 6 each way and the
  // array spans x from -1 to 2 and y from 7 to 10, so together they give x -1 to 6 and y 2 to 10,
  // which is {-1, 2, 7, 8}. A lone point still gives an area, of size zero; null is kept for
  // nothing linked.
  struct Row {
    const char* name;
    int first, second;  // source outputs; -1 unlinked
    bool some;
    CRectF expected;
  } const rows[] = {
      {"two points", S_POINT, S_POINT2, true, {1, 1, 3, 4}},
      {"an area and a point", S_AREA, S_POINT, true, {1, 1, 5, 5}},
      {"an area and a point array", S_AREA, S_POINTS, true, {-1, 2, 7, 8}},
      {"a point array alone", S_POINTS, -1, true, {-1, 7, 3, 3}},
      {"a point alone", -1, S_POINT2, true, {4, 5, 0, 0}},
      {"nothing linked", -1, -1, false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    CInst* unite = C(kUnion);
    source->pointsByOut = {{S_POINT, {1, 1}}, {S_POINT2, {4, 5}}};
    source->areas[S_AREA] = CRectF{2, 2, 4, 4};
    source->points = {{-1, 10}, {2, 7}};
    if (row.first >= 0) Feed(unite, 0, row.first);
    if (row.second >= 0) Feed(unite, 1, row.second);
    const CRectF* result = unite->R2L_GetArea(Stamp(), 0);
    // Stops here on a mismatch.
    ASSERT_EQ(result != nullptr, row.some);
    if (result) { EXPECT_EQ(*result, row.expected); }
    TearDown();
  }
}

TEST_F(Areas, PointsAreTestedAgainstAreasWithTheirEdgesAndAgainstPolygons) {
  // The far edges count as inside, so (3, 3) hits and 3.01 misses. The area {3, 3, -3, -3} covers
  // 0 to 3 each way, which a test without normalising would miss.
  struct Row {
    const char* name;
    CRectF area;
    CPointF point;
    bool inside;
  } const rows[] = {
      {"on the bottom-right corner", {0, 0, 3, 3}, {3, 3}, true},
      {"just outside", {0, 0, 3, 3}, {3.01f, 1}, false},
      {"inside a negative area", {3, 3, -3, -3}, {1, 1}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    CInst* test = C(kPointInArea);
    EXPECT_FALSE(test->R2L_GetBoolean(Stamp(), 0));  // no area
    source->areas[S_AREA] = row.area;
    source->pointsByOut[S_POINT] = row.point;
    Feed(test, 0, S_AREA);
    Feed(test, 1, S_POINT);
    EXPECT_EQ(test->R2L_GetBoolean(Stamp(), 0), row.inside);
    TearDown();
  }
  SetUp();
  CInst* polygon = C(kPointInPolygon);
  source->pointsByOut[S_POINT] = {1, 1};
  Feed(polygon, 0, S_POINTS);
  Feed(polygon, 1, S_POINT);
  source->points = {{0, 0}, {4, 4}};
  // The point (1, 1) lies on the segment between the two points, and the answer is still false.
  EXPECT_FALSE(polygon->R2L_GetBoolean(Stamp(), 0));  // two points hold nothing
  // A right triangle whose long side is x + y = 4. The point (1, 1) sums to 2 and is inside; (3,
  // 3) sums to 6 and is outside although the triangle's bounding box contains it.
  source->points = {{0, 0}, {4, 0}, {0, 4}};
  EXPECT_TRUE(polygon->R2L_GetBoolean(Stamp(), 0));
  source->pointsByOut[S_POINT] = {3, 3};
  EXPECT_FALSE(polygon->R2L_GetBoolean(Stamp(), 0));
}

TEST_F(Areas, PointArraysAreBuiltFromFloatArraysAtEveryTriggerAndPassItOn) {
  auto* build = dynamic_cast<CInstPointArrayFromFloatArray*>(C(kPointsFromFloats));
  ASSERT_NE(build, nullptr);
  source->floatArrays = {{S_FLOATS, {1, 2, 3}}, {S_FLOATS2, {4, 5, 6, 7, 8}}};
  Feed(build, 0, S_FLOATS);
  Feed(build, 1, S_FLOATS2);
  MakeTypeDef(kTwoTriggersId, {CT_POINTARRAY}, {});
  auto* heard = Add<ProbeInst>(kTwoTriggersId);
  Link(build, 0, heard, 0);
  // Drops whatever the linking itself sent, so that the count below covers the one trigger alone.
  heard->calls.clear();
  build->L2R_TriggerId(Stamp(), 1);
  EXPECT_EQ(heard->Count("trigger"), 1);
  // The shorter array sets the length: three and five floats make three points, and 7 and 8 are
  // left out.
  const std::vector<CPointF> expected{{1, 4}, {2, 5}, {3, 6}};
  EXPECT_EQ(*build->R2L_GetPointArray(Stamp(), 0), expected);
  // Built at a trigger, not at a pull.
  source->floatArrays[S_FLOATS] = {9};
  EXPECT_EQ(*build->R2L_GetPointArray(Stamp(), 0), expected);
  build->L2R_TriggerId(Stamp(), 0);
  // Now one float meets five, so a single point remains, (9, 4).
  EXPECT_EQ(*build->R2L_GetPointArray(Stamp(), 0), (std::vector<CPointF>{{9, 4}}));

  auto* split = dynamic_cast<CInstPointArrayToFloatArray*>(C(kPointsToFloats));
  source->points = expected;
  Feed(split, 0, S_POINTS);
  split->Initialise();
  EXPECT_EQ(*split->R2L_GetFloatArray(Stamp(), 0), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(*split->R2L_GetFloatArray(Stamp(), 1), (std::vector<float>{4, 5, 6}));

  CInst* point = C(kPointFromFloat);
  source->floats = {{S_FLOAT, 7}, {S_FLOAT2, -1}};
  Feed(point, 0, S_FLOAT);
  Feed(point, 1, S_FLOAT2);
  EXPECT_EQ(point->R2L_GetPoint(Stamp(), 0), (CPointF{7, -1}));
  CInst* coordinates = C(kPointToFloat);
  source->pointsByOut[S_POINT] = {7, -1};
  Feed(coordinates, 0, S_POINT);
  EXPECT_EQ(coordinates->R2L_GetFloat(Stamp(), 1), -1.0f);
}

}  // namespace
