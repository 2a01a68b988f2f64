// The brush components: the kind and colours of the brush each builds on a trigger,
// gradients without an area falling back to a solid brush, the radial shape text,
// the hatch's transparent background, the texture without a bitmap, and the stored
// brush offered after loading before any trigger.
#include <gtest/gtest.h>

#include <vector>

#include "components/gui/brushes/Brushes.h"
#include "components/gui/tests/GuiTestKit.h"

using namespace qm::test;
using Gdiplus::ARGB;

namespace {

enum : int { kSolid = 351, kLinear = 352, kRadial = 353, kHatch = 354, kTexture = 369, kToolSinkId = 794 };
constexpr ARGB kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;

// Brush makes the component and hooks heard to its output 0; a test then feeds the inputs and
// calls Build, which needs heard and so must come after Brush.
class Brushes : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    MakeTypeDef(kToolSinkId, {CT_PAINTTOOL}, {});
  }
  CInstBrushBase* Brush(int typeId) {
    // A failed Make is recorded with EXPECT_NE, because gtest's ASSERT macros return without a
    // value and cannot be used in a function that returns a pointer.
    auto* b = Make<CInstBrushBase>(typeId, module);
    EXPECT_NE(b, nullptr);
    heard = Add<ProbeInst>(kToolSinkId);
    Link(b, 0, heard, 0);
    heard->calls.clear();
    return b;
  }
  // Triggers input 0 and then pulls the tool from output 0 with another stamp. On the way it
  // checks that the trigger went on exactly once, under the stamp it came in with, so the tests
  // that use Build check this too.
  CPaintTool* Build(CInstBrushBase* b) {
    heard->calls.clear();  // linking sends triggers of its own
    const int stamp = engine->NextStamp();
    b->L2R_TriggerId(stamp, 0);
    EXPECT_EQ(heard->Count("trigger"), 1);
    // back() on an empty list is undefined, and the EXPECT above does not stop the function when
    // no trigger arrived.
    if (!heard->calls.empty()) { EXPECT_EQ(heard->calls.back().stamp, stamp); }
    return b->R2L_GetPaintTool(engine->NextStamp(), 0);
  }
  ProbeInst* heard = nullptr;
};

TEST_F(Brushes, AGradientWithoutAnAreaOrWithAnEmptyOneIsASolidBrushOfItsFirstColour) {
  struct Row {
    const char* name;
    int type;
    bool linked;
    CRectF area;
    int kind;
  } const rows[] = {
      {"linear, unlinked", kLinear, false, {}, CPaintTool::Brush},
      {"linear, no width", kLinear, true, {1, 1, 0, 2}, CPaintTool::Brush},
      {"linear, no height", kLinear, true, {1, 1, 2, 0}, CPaintTool::Brush},
      {"linear, an area", kLinear, true, {1, 1, 2, 2}, CPaintTool::LinearGradient},
      {"radial, unlinked", kRadial, false, {}, CPaintTool::Brush},
      {"radial, no height", kRadial, true, {1, 1, 2, 0}, CPaintTool::Brush},
      {"radial, an area", kRadial, true, {1, 1, 2, 2}, CPaintTool::PathGradient},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one fixture object, so the components and links are set up anew for each;
    // gtest's own SetUp and TearDown still run around the whole body.
    SetUp();
    CInstBrushBase* b = Brush(row.type);
    source->colours[S_COLOUR] = kRed;
    source->colours[S_COLOUR2] = kBlue;
    Feed(b, 0, S_COLOUR);
    Feed(b, 1, S_COLOUR2);
    source->areas[S_AREA] = row.area;
    // The source holds an area in the unlinked rows too, so those test the missing link, while a
    // width or height of 0 tests an empty area that is linked.
    if (row.linked) Feed(b, 2, S_AREA);
    CPaintTool* tool = Build(b);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->GetKind(), row.kind);
    if (row.kind == CPaintTool::Brush) { EXPECT_EQ(tool->GetColour(), kRed); }
    TearDown();
  }
}

TEST_F(Brushes, ALinearGradientSpansItsAreaGrownByAnEighthWithItsColoursAndWrapMode) {
  CInstBrushBase* b = Brush(kLinear);
  source->colours[S_COLOUR] = kRed;
  source->colours[S_COLOUR2] = kBlue;
  // The area grows by a fixed 0.125 on each side, not in proportion: x is 1 - 0.125 = 0.875, the
  // width 3 + 0.25 = 3.25 and the height 4 + 0.25 = 4.25.
  source->areas[S_AREA] = CRectF{1, 2, 3, 4};
  source->strings[S_STRING] = "FlipXY";
  Feed(b, 0, S_COLOUR);
  Feed(b, 1, S_COLOUR2);
  Feed(b, 2, S_AREA);
  Feed(b, 4, S_STRING);
  // The cast fits only a tool of kind LinearGradient, which a linked area with a width and a
  // height gives; an empty area would give a solid brush.
  auto* brush = static_cast<CPtLinearGradientBrush*>(Build(b)->GetBrush());
  Gdiplus::RectF rect;
  brush->GetRectangle(&rect);
  EXPECT_FLOAT_EQ(rect.X, 0.875f);
  EXPECT_FLOAT_EQ(rect.Y, 1.875f);
  EXPECT_FLOAT_EQ(rect.Width, 3.25f);
  EXPECT_FLOAT_EQ(rect.Height, 4.25f);
  ARGB colours[2] = {};
  brush->GetLinearColors(colours);
  EXPECT_EQ(colours[0], kRed);
  EXPECT_EQ(colours[1], kBlue);
  EXPECT_EQ(brush->GetWrapMode(), Gdiplus::WrapModeTileFlipXY);
}

TEST_F(Brushes, ARadialShapeContainingRectInAnyCaseIsARectangleAndAnythingElseAnEllipse) {
  struct Row {
    const char* shape;
    bool rectangle;
  } const rows[] = {{"RECT", true}, {"Rectangle", true}, {"a rect", true}, {"", false}, {"circle", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shape);
    SetUp();
    CInstBrushBase* b = Brush(kRadial);
    source->colours[S_COLOUR] = kRed;
    source->colours[S_COLOUR2] = kBlue;
    source->areas[S_AREA] = CRectF{0, 0, 2, 2};
    source->strings[S_STRING] = row.shape;
    Feed(b, 0, S_COLOUR);
    Feed(b, 1, S_COLOUR2);
    Feed(b, 2, S_AREA);
    Feed(b, 3, S_STRING);
    CPaintTool* tool = Build(b);
    ASSERT_EQ(tool->GetKind(), CPaintTool::PathGradient);
    auto* brush = static_cast<CPtPathGradientBrush*>(tool->GetBrush());
    ASSERT_TRUE(brush->m_path);
    // A rectangle is four straight points; an ellipse is made of curves.
    const int points = brush->m_path->GetPointCount();
    // A GDI+ ellipse is a start point and four Bézier curves of three points, 1 + 4 * 3 = 13, so
    // comparing with 4 tells the shapes apart without fixing the number of curve points.
    if (row.rectangle)
      EXPECT_EQ(points, 4);
    else
      EXPECT_GT(points, 4);
    ARGB centre = 0;
    brush->GetCenterColor(&centre);
    EXPECT_EQ(centre, kRed);
    // count goes in as the room in the array and comes back as the number of colours written, so
    // the vector is sized from it first.
    int count = brush->GetSurroundColorCount();
    ASSERT_GT(count, 0);
    std::vector<ARGB> surround((size_t)count);
    brush->GetSurroundColors(surround.data(), &count);
    for (ARGB c : surround) EXPECT_EQ(c, kBlue);
    TearDown();
  }
}

TEST_F(Brushes, ARadialCentreMovesOnlyWhenACentreInputIsLinked) {
  CInstBrushBase* b = Brush(kRadial);
  source->areas[S_AREA] = CRectF{0, 0, 4, 4};
  Feed(b, 2, S_AREA);
  Gdiplus::PointF own;
  static_cast<Gdiplus::PathGradientBrush*>(Build(b)->GetBrush())->GetCenterPoint(&own);
  EXPECT_NEAR(own.X, 2.0f, 0.5f);  // the library's own centre of the ellipse's points
  // Only input 5 is linked, yet both coordinates move: y takes the 1, and x, without a link of its
  // own, counts as 0 instead of staying near 2.
  source->floats[S_FLOAT] = 1.0f;
  Feed(b, 5, S_FLOAT);
  Gdiplus::PointF moved;
  static_cast<Gdiplus::PathGradientBrush*>(Build(b)->GetBrush())->GetCenterPoint(&moved);
  EXPECT_NEAR(moved.X, 0.0f, 0.01f);
  EXPECT_NEAR(moved.Y, 1.0f, 0.01f);
}

TEST_F(Brushes, AHatchWithoutABackColourIsTransparentBehindTheHatch) {
  CInstBrushBase* b = Brush(kHatch);
  source->colours[S_COLOUR] = kRed;
  source->strings[S_STRING] = "cross";
  Feed(b, 0, S_COLOUR);
  Feed(b, 2, S_STRING);
  CPaintTool* tool = Build(b);
  ASSERT_EQ(tool->GetKind(), CPaintTool::Hatch);
  auto* hatch = static_cast<Gdiplus::HatchBrush*>(tool->GetBrush());
  ARGB back = 1;
  hatch->GetBackgroundColor(&back);
  EXPECT_EQ(back, 0x00FFFFFFu);
  Canvas(16, 16);
  graphics->FillRectangle(hatch, Gdiplus::RectF{0, 0, 16, 16});
  EXPECT_GT(CountOf(kRed), 0);
  int transparent = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) transparent += (At(x, y) >> 24) == 0;
  EXPECT_GT(transparent, 0);
}

TEST_F(Brushes, ATextureWithoutABitmapIsEmptyAndWithOneTilesIt) {
  CInstBrushBase* b = Brush(kTexture);
  // Build also expects its one trigger here, so a texture without a bitmap still passes the
  // trigger on and returns a tool of kind None, not null.
  EXPECT_EQ(Build(b)->GetKind(), CPaintTool::None);
  source->bitmap = SolidBitmap(2, 2, kBlue);
  Feed(b, 0, S_BITMAP);
  EXPECT_EQ(Build(b)->GetKind(), CPaintTool::Texture);
}

TEST_F(Brushes, ALoadedBrushIsOfferedBeforeAnyTrigger) {
  CInstBrushBase* b = Brush(kSolid);
  source->colours[S_COLOUR] = kBlue;
  Feed(b, 0, S_COLOUR);
  Build(b);
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    b->SaveData(ar);
    ar.Flush();
  }
  auto* loaded = Make<CInstBrushBase>(kSolid, module);
  // loaded has no links and was not triggered, so it has nothing to offer yet; this makes the
  // archive the only place the blue brush below can come from.
  EXPECT_EQ(loaded->R2L_GetPaintTool(engine->NextStamp(), 0)->GetKind(), CPaintTool::None);
  CMemFile in(file.Data().data(), file.Data().size());
  CArchive load(&in, CArchive::load);
  loaded->LoadData(load, 175);
  CPaintTool* tool = loaded->R2L_GetPaintTool(engine->NextStamp(), 0);
  EXPECT_EQ(tool->GetKind(), CPaintTool::Brush);
  EXPECT_EQ(tool->GetColour(), kBlue);
}

}  // namespace
