// The editor's graphics objects: the bases, the connector symbol table, the symbols'
// pixels, shadows and link colours, and the geometry and pixels of primitive looks,
// drawn into bitmaps with a test theme whose every entry has a colour of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/PrimitiveGraphics.h"
#include "drawing/ColourMath.h"
#include "drawing/PictureRecords.h"
#include "drawing/SchematicTheme.h"
#include "drawing/tests/DrawFixture.h"

namespace {

// The test theme: entry n is the opaque colour 0xFF00nn00 + n's high bits, distinct for
// every entry below 65536; sizes as the test sets them.
float g_shadowX = 0.0f, g_shadowY = 0.0f;
// Entry 793 is 0x319 and gives 0xFF031911. The fixed low byte and the full alpha keep even entry 0
// apart from a transparent pixel and from plain black.
uint32_t TestColour(int entry) { return 0xFF000000u | ((uint32_t)entry & 0xFFFFu) << 8 | 0x11u; }
// Has to be a plain function for the style hook, so the shadow offsets reach it through the two
// globals. Entries without a size of their own answer 0.
CStyleValue TestTheme(int entry) {
  CStyleValue v{TestColour(entry), 0.0f};
  if (entry == 130) v.size = g_shadowX;
  if (entry == 131) v.size = g_shadowY;
  if (entry == 133) v.size = 0.5f;  // FloatPrimitiveCorner
  return v;
}

// Installs the theme for each test and starts it with both shadow offsets at 0, so a test that
// wants shadows sets them itself before it draws.
class Looks : public qm::test::DrawFixture {
 protected:
  void SetUp() override {
    DrawFixture::SetUp();
    g_shadowX = g_shadowY = 0.0f;
    SetSchematicStyleHook(&TestTheme);
  }
  // The hook outlives the fixture, so without this later tests in the same process would still
  // draw with the test theme.
  void TearDown() override { SetSchematicStyleHook(nullptr); }
  // A transparent premultiplied canvas, as the schematic's back buffer is.
  void Clear(int w, int h) { Canvas(w, h, Gdiplus::PixelFormat32bppPARGB, 0); }
  GpGraphics* G() const { return graphics->Native(); }
  // Row by row from the top left, one value for each pixel of the current canvas.
  std::vector<Gdiplus::ARGB> Pixels() const {
    std::vector<Gdiplus::ARGB> out;
    for (int y = 0; y < (int)bitmap->GetHeight(); ++y)
      for (int x = 0; x < (int)bitmap->GetWidth(); ++x) out.push_back(At(x, y));
    return out;
  }
  // Counts exact matches only. Anti-aliased pixels blended with their surroundings do not count,
  // so a result above 0 means that at least one pixel took the colour unmixed.
  int Count(uint32_t colour) const {
    int n = 0;
    for (Gdiplus::ARGB c : Pixels()) n += c == colour;
    return n;
  }
};

// ---- bases ----

class Plain : public CGraphicsObj {
 public:
  using CGraphicsObj::CGraphicsObj;
  // The base tests look at state and hits only, so there is nothing to draw.
  void Draw(GpGraphics*, float, const CPointF&) override {}
};

class PlainButton : public CGOButton {
 public:
  using CGOButton::CGOButton;
  void Draw(GpGraphics*, float, const CPointF&) override {}
};

// The steps share one object and depend on their order: each expected answer compares with the
// value the step before it left.
TEST(GraphicsObj, SettersAnswerWhetherTheValueChangedAndHitsExcludeTheFarEdges) {
  Plain obj(CRectF{1, 2, 3, 4}, true);
  EXPECT_EQ(obj.GetTypeId(), 0);
  EXPECT_FALSE(obj.SetRect(CRectF{1, 2, 3, 4}));
  EXPECT_TRUE(obj.SetRect(CRectF{1, 2, 3, 5}));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(obj.SetRect(CRectF{1, 2, nan, 5}));
  // NaN differs from itself, so storing the same rectangle a second time still answers true.
  EXPECT_TRUE(obj.SetRect(CRectF{1, 2, nan, 5})) << "a NaN always differs";
  // Puts finite values back before the hit tests below, which use x 1 to 4 and y 2 to 6.
  EXPECT_TRUE(obj.SetRect(CRectF{1, 2, 3, 4}));
  EXPECT_FALSE(obj.SetVisible(true));
  struct Row {
    float x, y;
    bool hit;
  };
  // The first two points are the near corner and one just inside the far corner. The others lie on
  // the right edge, on the bottom edge and just left of the object.
  for (const Row& row : {Row{1, 2, true}, Row{3.99f, 5.99f, true}, Row{4, 3, false}, Row{2, 6, false}, Row{0.99f, 3, false}}) {
    SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.y));
    EXPECT_EQ(obj.HitTest(CPointF{row.x, row.y}), row.hit ? &obj : nullptr);
  }
  EXPECT_TRUE(obj.SetVisible(false));
  EXPECT_EQ(obj.HitTest(CPointF{1, 2}), nullptr) << "a hidden object is never hit";
  EXPECT_EQ(Plain(false).IsVisible(), false);

  PlainButton button(CRectF{0, 0, 1, 1}, true);
  EXPECT_FALSE(button.IsHover() || button.IsChecked() || button.IsPressed());
  EXPECT_TRUE(button.SetHover(true));
  EXPECT_FALSE(button.SetHover(true));
  EXPECT_TRUE(button.SetChecked(true));
  EXPECT_FALSE(button.SetChecked(true));
  EXPECT_TRUE(button.SetPressed(true));
  EXPECT_FALSE(button.SetPressed(true));
  EXPECT_TRUE(button.SetPressed(false));
  // Hover and checked have kept their values while pressed went on and off, which shows that the
  // three flags are stored apart.
  EXPECT_TRUE(button.IsHover() && button.IsChecked() && !button.IsPressed());
}

// ---- the symbol table ----

TEST(ConnectorSymbols, EveryCodeHasItsShapeAndColourIds) {
  struct Row {
    int code, shape, background, link;
  };
  // Written out again from the symbol table's source, so that a slip in the data shows.
  const Row rows[] = {
      {1, Circle, 790, 638},       {2, Circle, 793, 641},        {3, Circle, 795, 644},       {4, Circle, 815, 663},
      {5, Circle, 824, 672},       {6, Circle, 818, 666},        {7, Circle, 804, 652},       {8, Circle, 805, 653},
      {9, Circle, 798, 648},       {12, Circle, 806, 654},       {13, Circle, 807, 655},      {14, Circle, 809, 657},
      {15, Circle, 797, 646},      {16, Circle, 810, 658},       {17, Circle, 811, 659},      {18, Circle, 812, 660},
      {20, Circle, 827, 675},      {21, Circle, 835, 683},       {23, Cluster, 794, 643},     {24, Cluster, 796, 645},
      {25, Circle, 825, 673},      {27, Circle, 792, 640},       {28, Circle, 819, 667},      {29, Cluster, 800, 650},
      {30, Circle, 814, 662},      {31, Circle, 820, 668},       {32, Cluster, 803, 651},     {33, Cluster, 791, 639},
      {34, Circle, 821, 669},      {35, Block, 831, 679},        {36, DoubleBlock, 832, 680}, {37, Block, 833, 681},
      {38, Block, 834, 682},       {39, Circle, 828, 676},       {42, Cluster, 817, 665},     {43, Circle, 808, 656},
      {44, Circle, 829, 677},      {45, HalfDisc, 830, 678},     {46, HalfDisc, 826, 674},    {47, HalfDisc, 822, 670},
      {48, HalfDisc, 823, 671},    {49, Circle, 802, 642},       {50, Circle, 801, 647},      {51, Circle, 813, 661},
      {52, Circle, 799, 649},      {53, Cluster, 816, 664},
  };
  int shown = 0;
  // Walks the whole code range and not just the rows, so a gap that gained a symbol by mistake is
  // noticed too.
  for (int code = 0; code < 54; ++code) {
    SCOPED_TRACE(code);
    const CGOConnectorSymbol symbol(code, "x");
    EXPECT_EQ(symbol.GetTypeId(), 1000);
    EXPECT_EQ(symbol.GetRect(), (CRectF{-1, -1, 2, 2}));
    EXPECT_TRUE(symbol.IsVisible());
    // Stays null for a code without a row. Such a code must be hidden and answer 0 for each of its
    // colour ids.
    const Row* row = nullptr;
    for (const Row& r : rows)
      if (r.code == code) row = &r;
    if (!row) {
      EXPECT_EQ(symbol.GetShape(), Hidden);
      for (int c = 0; c < CGOConnectorSymbol::kColourCount; ++c)
        EXPECT_EQ(symbol.GetColourId((CGOConnectorSymbol::Colour)c), 0);
      continue;
    }
    ++shown;
    EXPECT_EQ(symbol.GetShape(), row->shape);
    EXPECT_EQ(symbol.GetColourId(CGOConnectorSymbol::kBackground), row->background);
    // A symbol's other colours lie at fixed steps of 46 from its background and link entries. Code
    // 2 has background 793, border 839, glyph 885 and shadow 931, and its link entries are 641,
    // 687 and 733. The step equals the number of visible symbols, whose backgrounds fill 790 to
    // 835 without a gap.
    EXPECT_EQ(symbol.GetColourId(CGOConnectorSymbol::kBorder), row->background + 46);
    EXPECT_EQ(symbol.GetColourId(CGOConnectorSymbol::kGlyph), row->background + 92);
    EXPECT_EQ(symbol.GetColourId(CGOConnectorSymbol::kShadow), row->background + 138);
    EXPECT_EQ(symbol.GetColourId(CGOConnectorSymbol::kLink), row->link);
    EXPECT_EQ(symbol.GetColourId(CGOConnectorSymbol::kLinkHighlight), row->link + 46);
    EXPECT_EQ(symbol.GetColourId(CGOConnectorSymbol::kLinkContrast), row->link + 92);
  }
  // The 54 codes less the eight hidden ones listed next.
  EXPECT_EQ(shown, 46);
  for (int hidden : {0, 10, 11, 19, 22, 26, 40, 41}) EXPECT_EQ(CGOConnectorSymbol(hidden, "").GetShape(), Hidden) << hidden;
  // The catalogue answers type names from the symbols' captions.
  EXPECT_EQ(std::string(GetConnectorTypeName(2)), "Float");
  // Codes 2 and 49 share a caption, so a name alone does not tell the code.
  EXPECT_EQ(std::string(GetConnectorTypeName(49)), "Float");
  EXPECT_EQ(std::string(GetConnectorTypeName(36)), "MemArray");
  EXPECT_EQ(GetConnectorSymbol(23)->GetShape(), Cluster);
}

// ---- symbol pixels ----

TEST_F(Looks, ACircleShowsItsBackgroundBorderAndGlyph) {
  Clear(40, 40);
  CGOConnectorSymbol symbol(2, "Float");
  // At zoom 10 the origin puts the centre on pixel (20, 20) and the 2 x 2 symbol on pixels 10 to
  // 30. That makes x 11 its left border and (2, 2) well outside.
  symbol.Draw(G(), 10.0f, CPointF{2, 2});
  EXPECT_EQ(At(14, 24), TestColour(793)) << "background inside";
  EXPECT_EQ(At(11, 20), TestColour(793 + 46)) << "border on the edge";
  EXPECT_EQ(At(19, 22), TestColour(793 + 92)) << "glyph on the F's upright";
  EXPECT_EQ(At(2, 2), 0u) << "outside";
}

TEST_F(Looks, HiddenSymbolsLeaveEveryPixelTransparent) {
  // Shadows are switched on here, as with zero offsets an empty canvas would prove nothing about
  // DrawShadow.
  g_shadowX = g_shadowY = 0.3f;
  for (int code : {0, 41}) {
    SCOPED_TRACE(code);
    Clear(40, 40);
    CGOConnectorSymbol symbol(code, "");
    symbol.Draw(G(), 10.0f, CPointF{2, 2});
    symbol.DrawShadow(G(), 10.0f, CPointF{2, 2});
    EXPECT_EQ(PaintedCount(), 0);
    // A hidden symbol answers plain 0 for its links, not the colour of theme entry 0, which would
    // be 0xFF000011.
    EXPECT_EQ(symbol.GetLinkColor(0.5f), 0u);
    EXPECT_EQ(symbol.GetLinkColorAlt(1.0f), 0u);
  }
}

TEST_F(Looks, AClusterIsFilledAcrossItsCentreAndPetals) {
  Clear(40, 40);
  CGOConnectorSymbol symbol(23, "FloatArray");
  symbol.Draw(G(), 10.0f, CPointF{2, 2});
  const uint32_t background = TestColour(794);
  // Where a petal and the middle overlap the alternate rule would leave a hole.
  for (const auto& [x, y] : {std::pair{15, 15}, std::pair{25, 25}, std::pair{15, 25}, std::pair{17, 17}, std::pair{23, 23},
                             std::pair{16, 21}})
    EXPECT_EQ(At(x, y), background) << x << "," << y;
  // One pure border pixel is enough; the check does not fix where it lies.
  EXPECT_EQ(Count(TestColour(794 + 46)) > 0, true) << "an outer border";
}

TEST_F(Looks, ShadowsFollowTheThemeOffsets) {
  // With both offsets 0 no shadow pass changes a pixel.
  Clear(120, 60);
  // All symbols go onto the same canvas, so a single painted pixel from any of them fails the
  // count below.
  for (int code = 0; code < 54; ++code) CGOConnectorSymbol(code, "").DrawShadow(G(), 10.0f, CPointF{3, 3});
  CGOStdPrimitiveBackground std(CRectF{0, 0, 3, 3});
  // With the badge flag the body has its extra tab, so the tab is covered by the zero-offset check
  // as well.
  std.m_badge = true;
  CGOEditPrimitiveBackground edit(0, CRectF{0, 0, 3, 3});
  CGOInlinePrimitiveBackground inl(0, "B2T", CRectF{0, 0, 3, 2});
  CGORoundPrimitiveBackground round(0, "Add", CRectF{0, 0, 3, 3});
  CGOInOutPrimitiveBackground inout(1, "In", CRectF{0, 0, 3, 2});
  CGOPrimitiveBackground* backgrounds[] = {&std, &edit, &inl, &round, &inout};
  for (CGOPrimitiveBackground* b : backgrounds) b->DrawShadowIfVisible(G(), 10.0f, CPointF{5, 1});
  EXPECT_EQ(PaintedCount(), 0);

  // With (0.3, 0.3) the symbol's shadow lies down and right of it, grown by 0.15.
  g_shadowX = g_shadowY = 0.3f;
  Clear(40, 40);
  CGOConnectorSymbol symbol(2, "Float");
  // The symbol covers pixels 10 to 30 and the offset moves its shadow by 3. Pixels at 31 can
  // therefore only be reached by the shadow, while 10 lies before its start on both axes.
  symbol.DrawShadow(G(), 10.0f, CPointF{2, 2});
  const uint32_t shadow = TestColour(793 + 138);
  EXPECT_EQ(At(23, 23), shadow);
  EXPECT_EQ(At(31, 23), shadow) << "beyond the symbol's right edge";
  EXPECT_EQ(At(23, 31), shadow) << "beyond its bottom edge";
  EXPECT_EQ(At(10, 20), 0u) << "not left of it";
  EXPECT_EQ(At(20, 10), 0u) << "not above it";
  // Backgrounds cast theirs at the same offset.
  Clear(80, 80);
  // The body would cover 10 to 40, so (42, 42) is painted only if the shadow moved by the 3
  // pixels, and (12, 12) is where the body would be but its shadow is not.
  std.DrawShadowIfVisible(G(), 10.0f, CPointF{1, 1});
  EXPECT_EQ(At(42, 42), TestColour(132));
  EXPECT_EQ(At(12, 12), 0u) << "the corner it left";
  std.SetVisible(false);
  Clear(80, 80);
  // The offsets are still 0.3, so the empty canvas comes from the visibility flag alone.
  std.DrawShadowIfVisible(G(), 10.0f, CPointF{1, 1});
  EXPECT_EQ(PaintedCount(), 0) << "a hidden background casts none";
}

TEST_F(Looks, LinkColoursBlendTowardsTheHighlightOrTheContrast) {
  const CGOConnectorSymbol symbol(2, "Float");
  // The highlight is 46 entries after the link colour and the contrast 92 after it.
  const uint32_t link = TestColour(641), highlight = TestColour(687), contrast = TestColour(733);
  // Amounts outside 0 to 1 are held at the nearer end, and a NaN counts as 0, so a bad amount
  // still gives a colour from the theme.
  EXPECT_EQ(symbol.GetLinkColor(-1), link);
  EXPECT_EQ(symbol.GetLinkColor(0), link);
  EXPECT_EQ(symbol.GetLinkColor(2), highlight);
  EXPECT_EQ(symbol.GetLinkColor(0.5f), LerpColor(link, highlight, 0.5f));
  EXPECT_EQ(symbol.GetLinkColor(std::numeric_limits<float>::quiet_NaN()), link);
  EXPECT_EQ(symbol.GetLinkColorAlt(-1), link);
  EXPECT_EQ(symbol.GetLinkColorAlt(1), contrast);
  EXPECT_EQ(symbol.GetLinkColorAlt(0.5f), LerpColor(link, contrast, 0.5f));
  // Per channel: the midpoint of each.
  const uint32_t mid = symbol.GetLinkColor(0.5f);
  for (int shift = 0; shift < 32; shift += 8) {
    const int a = (int)(link >> shift & 0xFF), b = (int)(highlight >> shift & 0xFF), m = (int)(mid >> shift & 0xFF);
    // Allows the half to be rounded either way. In the green channel 129 and 175 add up to 304, so
    // 152 fits exactly; an odd sum would leave a difference of 1. Alpha is checked like the
    // colours.
    EXPECT_LE(std::abs(2 * m - (a + b)), 1) << shift;
  }
  EXPECT_EQ(CGOConnectorSymbol(41, "").GetLinkColor(0), 0u);
}

// ---- look geometry ----

void ExpectRect(const CRectF& got, const CRectF& want) {
  // The expected values are sums of decimals such as 4 + 0.11, which floats do not hold exactly,
  // so the fields are compared with a small tolerance.
  EXPECT_NEAR(got.x, want.x, 1e-5);
  EXPECT_NEAR(got.y, want.y, 1e-5);
  EXPECT_NEAR(got.w, want.w, 1e-5);
  EXPECT_NEAR(got.h, want.h, 1e-5);
}

TEST(LookGeometry, LabelsTitlesAndTheBadgeSitWhereTheLayoutExpects) {
  // Fresh labels have width 0; only their y and height follow from the row, here 2.2 for row 0 and
  // 2 * 2 + 2.2 = 6.2 for row 2.
  ExpectRect(CGOStdPrimitiveInputLabel(0, "a", 0).GetRect(), CRectF{0, 2.2f, 0, 1.6f});
  ExpectRect(CGOStdPrimitiveInputLabel(2, "a", 0).GetRect(), CRectF{0, 6.2f, 0, 1.6f});
  ExpectRect(CGOStdPrimitiveOutputLabel(2, "a", 0).GetRect(), CRectF{0, 6.2f, 0, 1.6f});
  CGOStdPrimitiveInputLabel in(1, "in", 0);
  CGOStdPrimitiveOutputLabel out(1, "out", 0);
  // Both sides get the same bar, so the differences in the text rectangles come from PlaceText
  // alone.
  in.SetRect(CRectF{2, 4, 10, 1.6f});
  out.SetRect(CRectF{2, 4, 10, 1.6f});
  ExpectRect(in.GetTextObject().GetRect(), CRectF{3.25f, 4.11f, 8.25f, 1.6f});
  ExpectRect(out.GetTextObject().GetRect(), CRectF{0.75f, 4.11f, 10, 1.6f});
  EXPECT_EQ(in.GetTextObject().m_alignment, 0);
  EXPECT_EQ(out.GetTextObject().m_alignment, 2);
  ExpectRect(CGOStdPrimitiveInputGroupLabel(1, 3, "g").GetRect(), CRectF{0, 4.2f, 0, 5.6f});

  CGOStdPrimitiveTitle title(CRectF{0, 0, 9, 4}, "Title", 0);
  // The height of 4 is dropped both in the constructor and in SetRect.
  EXPECT_EQ(title.GetRect().h, 1.5f);
  title.SetRect(CRectF{1, 1, 5, 4});
  EXPECT_EQ(title.GetRect().h, 1.5f);
  ExpectRect(title.GetTextObject().GetRect(), CRectF{1, 1.11f, 5, 1.5f});

  CGOStdPrimitiveBackground body(CRectF{0, 0, 9, 11});
  const CRectF badge = body.GetBadgeRect(10.0f, CPointF{1, 2});
  // The body's bottom-right corner is at ((9 + 1) * 10, (11 + 2) * 10) = (100, 130). The badge
  // ends at that right edge and is centred on the bottom edge, half of its 25 pixels above and
  // half below.
  ExpectRect(badge, CRectF{100 - 28, 130 - 12.5f, 28, 25});

  // A style outside the table takes style 0's colours.
  struct Row {
    LookClass cls;
    int style;
    int body;
  };
  // Edit 9 and -1 test both sides of the range. InOut 3 and Edit 5 have colours of their own,
  // which shows that the fallback does not take over the last styles.
  for (const Row& row : {Row{LookClass::Edit, 9, 182}, Row{LookClass::Edit, -1, 182}, Row{LookClass::Inline, 7, 152},
                         Row{LookClass::Round, 3, 173}, Row{LookClass::InOut, 4, 161}, Row{LookClass::InOut, 3, 170},
                         Row{LookClass::Edit, 5, 234}})
    EXPECT_EQ(GetLookColours(row.cls, row.style).body, row.body) << (int)row.cls << " " << row.style;
}

// ---- look pixels ----

TEST_F(Looks, RoundBodiesDrawTheirGlyphOnlyForTheExactCaption) {
  const uint32_t icon = TestColour(175), body = TestColour(173);
  // The plus of "Add" at zoom 10 in a 4 x 4 body: centre (30, 30), arms 10 long.
  Clear(60, 60);
  CGORoundPrimitiveBackground add(0, "Add", CRectF{1, 1, 4, 4});
  add.Draw(G(), 10.0f, CPointF{0, 0});
  EXPECT_EQ(At(24, 30), icon) << "horizontal stroke";
  EXPECT_EQ(At(30, 24), icon) << "vertical stroke";
  // Lies between the body's left edge at 10 and the start of the arm at 20, so it must show the
  // body's colour.
  EXPECT_EQ(At(16, 30), body);
  Clear(60, 60);
  // The same size and place as before with one letter in another case, so only the caption can
  // account for the missing plus.
  CGORoundPrimitiveBackground text(0, "add", CRectF{1, 1, 4, 4});
  text.Draw(G(), 10.0f, CPointF{0, 0});
  EXPECT_NE(At(30, 24), icon) << "no vertical stroke: the text instead";
  EXPECT_NE(At(30, 36), icon);
  EXPECT_GT(Count(icon), 0) << "the text";
}

TEST_F(Looks, InlineStepsRiseAndFall) {
  // Body 6 x 2 at zoom 10: cx 30, cy 10, r 10, s 4; the step's low and high runs.
  for (const auto& [caption, rising] : {std::pair{"B2T", true}, std::pair{"B2F", false}}) {
    SCOPED_TRACE(caption);
    Clear(60, 20);
    CGOInlinePrimitiveBackground step(1, caption, CRectF{0, 0, 6, 2});
    step.Draw(G(), 10.0f, CPointF{0, 0});
    const uint32_t icon = TestColour(157);
    // The two levels are cy + s = 14 and cy - s = 6. Pixel rows count downwards, so a rising step
    // begins at 14 and ends at 6.
    const int leftY = rising ? 14 : 6, rightY = rising ? 6 : 14;
    EXPECT_EQ(At(25, leftY), icon) << "left half";
    EXPECT_EQ(At(35, rightY), icon) << "right half";
    // The opposite corners must be free. Otherwise a glyph with strokes in all four places would
    // pass as rising and as falling.
    EXPECT_NE(At(25, rightY), icon);
    EXPECT_NE(At(35, leftY), icon);
  }
}

TEST_F(Looks, AStandardBodyWithTheBadgeFlagGrowsATabAndStrokesTheP) {
  Clear(120, 140);
  CGOStdPrimitiveBackground body(CRectF{0, 0, 9, 11});
  // The body covers x 10 to 100 and y 10 to 120, so a pixel at y 125 can be painted only by the
  // tab.
  body.Draw(G(), 10.0f, CPointF{1, 1});
  const uint32_t fill = TestColour(129);
  EXPECT_EQ(At(50, 50), fill);
  EXPECT_EQ(At(90, 125), 0u) << "no tab without the flag";
  body.m_badge = true;
  // Cleared again, so that what is found below y 120 comes from the second draw.
  Clear(120, 140);
  body.Draw(G(), 10.0f, CPointF{1, 1});
  // The badge rectangle: x 72..100, y 107.5..132.5; its tab reaches below y 120.
  EXPECT_EQ(At(86, 129), fill) << "the tab below the bottom-right corner";
  EXPECT_GT(Count(TestColour(151)), 0) << "the P";
  // The P's upright at c = 72 + 0.45 x 28 = 84.6, from y0 = 121.25 down 7.5.
  EXPECT_EQ(At(85, 125), TestColour(151));
}

TEST_F(Looks, LabelsTitleAndEditPartsDrawInTheirThemeColours) {
  Clear(140, 60);
  CGOStdPrimitiveInputLabel in(0, "in", 0);
  in.SetRect(CRectF{0, 0, 6, 1.6f});
  in.Draw(G(), 10.0f, CPointF{1, 1});
  // The bar runs from x 10 to 70 and its text begins at 22.5, so no letter can cover the pixel at
  // 12.
  EXPECT_EQ(At(12, 18), TestColour(134));
  in.m_disabled = true;
  // Drawn over the first picture without clearing; the opaque fill has to replace the old colour.
  in.Draw(G(), 10.0f, CPointF{1, 1});
  EXPECT_EQ(At(12, 18), TestColour(138));
  CGOStdPrimitiveTitle title(CRectF{0, 0, 9, 0}, "T", 0);
  title.Draw(G(), 10.0f, CPointF{2, 3});
  // Near the right end of the bar, which covers x 20 to 110, and far from the badge.
  EXPECT_EQ(At(100, 35), TestColour(147)) << "the bar";
  // The ellipse spans x 22 to 42, so x 24 is inside it but left of the digits in its middle.
  EXPECT_EQ(At(24, 37), TestColour(149)) << "the badge behind the 32";
  EXPECT_GT(Count(TestColour(150)), 0) << "the 32";
  EXPECT_GT(Count(TestColour(148)), 0) << "the caption";
  Clear(140, 60);
  CGOEditPrimitiveDragArea drag(CRectF{0, 0, 1, 2});
  drag.Draw(G(), 10.0f, CPointF{1, 1});
  // The handle covers x 10 to 20 and y 10 to 30. Its arrows sit on the line x 15 near the two
  // ends, which leaves (12, 20) in the fill.
  EXPECT_EQ(At(12, 20), TestColour(189));
  drag.m_pressed = 1;
  drag.Draw(G(), 10.0f, CPointF{1, 1});
  EXPECT_EQ(At(12, 20), TestColour(191));
  EXPECT_GT(Count(TestColour(192)), 0) << "the arrows";
  CGOEditPrimitiveEditArea area(2, CRectF{0, 0, 5, 2});
  area.Draw(G(), 10.0f, CPointF{6, 1});
  EXPECT_EQ(At(90, 20), TestColour(480)) << "assembler field";
  CGOTriggerPrimitiveButton trigger(CRectF{0, 0, 3, 3});
  trigger.Draw(G(), 10.0f, CPointF{10, 1});
  // The middle of the button, well clear of its border.
  EXPECT_EQ(At(115, 25), TestColour(262));
}

// ---- stored pictures ----

std::string ExpectedPath(int code) { return std::string(QM_LOOKS_EXPECTED_DIR) + "/symbol_" + std::to_string(code) + ".png"; }

// Wraps the file's bytes in the record form that ReadBitmap takes: a four-byte length and then the
// picture. A missing or empty file gives null, which the caller must test for.
std::unique_ptr<Gdiplus::Bitmap> ReadPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return nullptr;
  std::vector<BYTE> record(4);
  const uint32_t n = (uint32_t)bytes.size();
  // Lowest byte first: a length of 0x0123 is stored as 23 01 00 00.
  for (int i = 0; i < 4; ++i) record[(size_t)i] = (BYTE)(n >> (8 * i));
  record.insert(record.end(), bytes.begin(), bytes.end());
  CMemFile file(record.data(), record.size());
  CArchive ar(&file, CArchive::load);
  return std::unique_ptr<Gdiplus::Bitmap>(ReadBitmap(ar));
}

// The reverse of ReadPng: it writes a record into memory and saves it without the four length
// bytes, so the file on disk is an ordinary PNG.
void WritePng(const Gdiplus::Bitmap& bitmap, const std::string& path) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  WriteImage(ar, &bitmap, "image/png");
  // The archive may still hold bytes in its buffer; closing it passes them to the memory file
  // before they are read.
  ar.Close();
  const std::vector<BYTE>& bytes = file.Data();
  std::ofstream(path, std::ios::binary).write((const char*)bytes.data() + 4, (std::streamsize)bytes.size() - 4);
}

// One symbol of each shape and glyph family at zoom 20, against pictures made when the
// symbols were last changed on purpose (QM_WRITE_EXPECTED=1 writes them anew).
TEST_F(Looks, SymbolsMatchTheirStoredPictures) {
  const int codes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15, 16, 17, 18, 21, 23, 27, 28, 29, 35, 36, 37, 43, 45, 53};
  // The variable only has to exist; even an empty value or 0 switches writing on.
  const bool write = std::getenv("QM_WRITE_EXPECTED") != nullptr;
  g_shadowX = g_shadowY = 0.3f;
  for (int code : codes) {
    SCOPED_TRACE(code);
    Clear(60, 60);
    CGOConnectorSymbol symbol(code, "");
    // The shadow comes first so that the symbol covers it. The centre is at pixel 28 and the
    // symbol reaches from 8 to 48; the offset moves the shadow by 6, which still leaves room on
    // the 60-pixel canvas.
    symbol.DrawShadow(G(), 20.0f, CPointF{1.4f, 1.4f});
    symbol.Draw(G(), 20.0f, CPointF{1.4f, 1.4f});
    if (write) {
      WritePng(*bitmap, ExpectedPath(code));
      // In write mode nothing is compared, so such a run says nothing about whether the symbols
      // are unchanged.
      continue;
    }
    const auto expected = ReadPng(ExpectedPath(code));
    // A missing picture ends the whole test here, so the codes after it are not compared in that
    // run.
    ASSERT_NE(expected, nullptr) << ExpectedPath(code);
    ASSERT_EQ(expected->GetWidth(), 60u);
    int far = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 60; ++x) {
        const uint32_t a = At(x, y), b = At(*expected, x, y);
        // Compares the four channels one by one. A difference of 24 still passes and 25 makes the
        // pixel count as far off.
        for (int shift = 0; shift < 32; shift += 8)
          if (std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)) > 24) {
            ++far;
            // Leaves the channel loop, so a pixel counts once however many of its channels differ.
            // Up to 12 of the 3600 pixels may be far off.
            break;
          }
      }
    // Anti-aliased edges may differ a little between library builds.
    EXPECT_LE(far, 12);
  }
}

}  // namespace
