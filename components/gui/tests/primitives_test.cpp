// The view drawing primitives, by the pixels of small off-screen renders: each shape
// where it belongs and the chain below drawn in every case; nothing without a paint
// tool or with an empty range; the rectangle's corner threshold; the points' and the
// graphs' mapping into the area.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "components/gui/tests/GuiTestKit.h"

using namespace qm::test;

namespace {

constexpr Gdiplus::ARGB kInk = 0xFF2040C0u;

enum : int {
  kRect = 219, kRectOld = 218, kRoundRect = 98, kEllipse = 221, kArc = 109, kPie = 386, kLine = 62, kDots = 388,
  kPointLines = 384, kPolygon = 642, kGraphDots = 387, kLineGraph = 385
};

class Primitives : public GuiTest {
 protected:
  // The primitive with its area (4 x 4 view units at (0, 0): 32 x 32 pixels at
  // scale 8), its paint tool and its array fed by the source, the sink below it.
  CInst* Shape(int typeId, bool tool = true) {
    CInst* c = Component(typeId);
    Link(source, S_VIEW, c, 0);
    Link(c, 0, sink, 0);
    source->areas[S_AREA] = CRectF{0, 0, 4, 4};
    Feed(c, 1, S_AREA);
    if (tool) Feed(c, 2, S_TOOL);
    if (typeId == kDots || typeId == kPointLines || typeId == kPolygon) Feed(c, 3, S_POINTS);
    if (typeId == kGraphDots || typeId == kLineGraph) Feed(c, 3, S_FLOATS);
    return c;
  }
};

struct ShapeRow {
  const char* name;
  int type;
  std::vector<CPointF> points;  // for the point members
  std::vector<float> values;    // for the graphs
  std::vector<std::pair<int, float>> floats;  // extra float inputs: pin, value
  std::vector<std::pair<int, int>> inked;     // pixels the brush paints
  std::vector<std::pair<int, int>> clear;     // pixels it leaves
};

TEST_F(Primitives, EachShapeFillsItsPlaceWithABrushAndTheChainBelowDraws) {
  const ShapeRow rows[] = {
      {"rectangle", kRect, {}, {}, {}, {{0, 0}, {31, 31}, {16, 16}}, {{32, 32}, {33, 0}}},
      {"rectangle under its old id", kRectOld, {}, {}, {}, {{0, 0}, {31, 31}}, {{33, 0}}},
      {"rounded rectangle", kRoundRect, {}, {}, {}, {{16, 16}, {4, 1}}, {{0, 0}, {31, 0}}},
      {"ellipse", kEllipse, {}, {}, {}, {{16, 16}, {16, 2}}, {{1, 1}, {30, 30}}},
      {"arc: a chord closes the lower half", kArc, {}, {}, {{3, 0}, {4, 180}}, {{16, 20}, {16, 30}}, {{16, 10}, {1, 1}}},
      {"pie of the bottom-right quarter", kPie, {}, {}, {{3, 0}, {4, 90}}, {{22, 22}}, {{10, 10}, {22, 10}, {10, 22}}},
      {"line with a brush", kLine, {}, {}, {}, {{16, 16}, {4, 4}}, {{4, 28}, {28, 4}}},
      {"dots", kDots, {{-1, 1}, {1, -1}}, {}, {}, {{0, 0}, {31, 31}}, {{16, 16}, {30, 1}}},
      {"point lines with a brush", kPointLines, {{-1, 1}, {1, -1}}, {}, {}, {{16, 16}}, {{4, 28}, {28, 4}}},
      {"polygon", kPolygon, {{-1, 1}, {1, 1}, {-1, -1}}, {}, {}, {{4, 4}, {4, 20}, {20, 4}}, {{28, 28}}},
      {"graph dots", kGraphDots, {}, {1, -1}, {}, {{0, 0}, {31, 31}}, {{16, 16}}},
      {"line graph: the top edge filled down to the zero line", kLineGraph, {}, {1, 1}, {}, {{16, 8}, {2, 14}}, {{16, 24}}},
  };
  for (const ShapeRow& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    CInst* c = Shape(row.type);
    Brush(kInk);
    source->points = row.points;
    source->floatArrays[S_FLOATS] = row.values;
    int pin = S_FLOAT;
    for (const auto& [in, value] : row.floats) {
      source->floats[pin] = value;
      Feed(c, in, pin++);
    }
    Canvas(40, 40);
    Draw(c);
    for (const auto& [x, y] : row.inked) EXPECT_EQ(At(x, y), kInk) << x << "," << y;
    for (const auto& [x, y] : row.clear) EXPECT_EQ(At(x, y), 0u) << x << "," << y;
    EXPECT_EQ(sink->draws.size(), 1u);
    TearDown();
  }
}

TEST_F(Primitives, WithoutAPaintToolOrWithAnEmptyArrayNothingIsDrawnAndTheChainBelowStillDraws) {
  const int types[] = {kRect, kRoundRect, kEllipse, kArc, kPie, kLine, kDots, kPointLines, kPolygon, kGraphDots,
                       kLineGraph};
  for (int type : types) {
    SCOPED_TRACE(type);
    SetUp();
    source->points = {{0, 0}};
    source->floatArrays[S_FLOATS] = {0};
    CInst* c = Shape(type, false);
    Canvas(40, 40);
    Draw(c);
    EXPECT_EQ(Painted(), 0);
    EXPECT_EQ(sink->draws.size(), 1u);
    // The tool present but no values: nothing either.
    if (type == kDots || type == kPointLines || type == kPolygon || type == kGraphDots || type == kLineGraph) {
      Feed(c, 2, S_TOOL);
      Brush(kInk);
      source->points.clear();
      source->floatArrays[S_FLOATS].clear();
      Draw(c);
      EXPECT_EQ(Painted(), 0);
      EXPECT_EQ(sink->draws.size(), 2u);
    }
    TearDown();
  }
}

TEST_F(Primitives, ARectangleRoundsOnlyAboveATenthOfAPixelAndTakesTheCornerAsAMagnitude) {
  struct Row {
    const char* name;
    float corner;
    bool cornerPixelInked;
  } const rows[] = {
      {"0.01 at scale 8 is 0.08 pixels: square", 0.01f, true},
      {"no corner: square", 0.0f, true},
      {"-1 rounds as 1: eight pixels", -1.0f, false},
      {"1.5 rounds: twelve pixels", 1.5f, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    CInst* c = Shape(kRect);
    Brush(kInk);
    source->floats[S_FLOAT] = row.corner;
    Feed(c, 3, S_FLOAT);
    Canvas(40, 40);
    Draw(c);
    EXPECT_EQ(At(0, 0) == kInk, row.cornerPixelInked);
    EXPECT_EQ(At(16, 0), kInk);
    TearDown();
  }
}

TEST_F(Primitives, PointsMapIntoTheAreaWithYUpwardsAndAnEmptyRangeDrawsNothing) {
  struct Row {
    const char* name;
    std::vector<std::pair<int, float>> ranges;  // pin, value
    int painted;                                // -1: some, 0: none
    std::pair<int, int> centre;                 // a pixel the dot covers
  } const rows[] = {
      {"(0, 0) with the default ranges at the centre", {}, -1, {16, 16}},
      {"x min equals x max", {{4, 0.5f}, {5, 0.5f}}, 0, {}},
      {"y top equals y bottom", {{6, 2}, {7, 2}}, 0, {}},
      {"x range not a number", {{4, NAN}}, 0, {}},
      {"x from 0 to 4, y from 0 down to 4: the top-left corner", {{4, 0}, {5, 4}, {6, 0}, {7, 4}}, -1, {0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    CInst* c = Shape(kDots);
    Brush(kInk);
    source->points = {{0, 0}};
    int pin = S_FLOAT;
    for (const auto& [in, value] : row.ranges) {
      source->floats[pin] = value;
      Feed(c, in, pin++);
    }
    Canvas(40, 40);
    Draw(c);
    if (row.painted == 0) {
      EXPECT_EQ(Painted(), 0);
    } else {
      EXPECT_EQ(At(row.centre.first, row.centre.second), kInk);
      EXPECT_EQ(At(30, 30), 0u);
    }
    EXPECT_EQ(sink->draws.size(), 1u);
    TearDown();
  }
}

TEST_F(Primitives, AFilledLineGraphOfOneAndMinusOneFillsTheTwoTrianglesAgainstTheMiddleLine) {
  CInst* c = Shape(kLineGraph);
  Brush(kInk);
  source->floatArrays[S_FLOATS] = {1, -1};
  Canvas(32, 32);
  Draw(c);
  // The falling diagonal and the middle line y = 16 bound two triangles.
  EXPECT_EQ(At(4, 10), kInk);   // below the line, above the middle: left triangle
  EXPECT_EQ(At(28, 22), kInk);  // above the line, below the middle: right triangle
  EXPECT_EQ(At(10, 4), 0u);     // above both
  EXPECT_EQ(At(22, 28), 0u);    // below both
  EXPECT_EQ(At(4, 28), 0u);
  EXPECT_EQ(At(28, 4), 0u);
}

TEST_F(Primitives, ALogarithmicGraphPutsItsFirstTwoValuesAtTheLeftEdgeAndTheLastAtTheRight) {
  CInst* c = Shape(kGraphDots);
  source->areas[S_AREA] = CRectF{0, 0, 8, 8};  // 64 x 64 pixels
  Brush(kInk);
  // Values far above the top land outside the picture; three stay inside.
  std::vector<float> values(1025, 100.0f);
  values[0] = 0.0f;      // y 32
  values[1] = 0.5f;      // y 16
  values[1024] = -0.5f;  // y 48
  source->floatArrays[S_FLOATS] = values;
  Feed(c, 6, S_BOOL);
  source->boolValue = true;
  Canvas(64, 64);
  Draw(c);
  EXPECT_EQ(At(0, 32), kInk);
  EXPECT_EQ(At(0, 16), kInk);
  EXPECT_EQ(At(63, 48), kInk);
  // The third value (t = 0.1, 6.4 pixels in) is far above the picture.
  EXPECT_EQ(At(6, 32), 0u);
  EXPECT_EQ(At(6, 16), 0u);
}

TEST_F(Primitives, APenOutlinesWhereABrushFills) {
  CInst* c = Shape(kEllipse);
  PenTool(kInk, 1.0f);
  Canvas(40, 40);
  Draw(c);
  EXPECT_EQ(At(16, 16), 0u);
  EXPECT_GT(CountOf(kInk), 40);
}

}  // namespace
