// Guards, the back buffer, shapes, faded images and colour and rectangle arithmetic,
// drawn off-screen.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drawing/ColourMath.h"
#include "drawing/DrawGuards.h"
#include "drawing/DrawShapes.h"
#include "drawing/RectMath.h"
#include "drawing/tests/DrawFixture.h"

using namespace Gdiplus;

namespace qm::test {
namespace {

using DrawHelpers = DrawFixture;

TEST_F(DrawHelpers, ACustomDashPatternRepeatsInPenWidths) {
  Canvas(40, 6);
  Pen pen(0xFF000000u, 2);
  // The pattern counts in pen widths and not in pixels, so the same two numbers give longer dashes
  // on a wider pen.
  ASSERT_EQ(SetPenDashPattern(&pen, {4, 1}), Ok);
  EXPECT_EQ(pen.GetDashStyle(), DashStyleCustom);
  ASSERT_EQ(pen.GetDashPatternCount(), 2);
  REAL stored[2] = {0, 0};
  ASSERT_EQ(pen.GetDashPattern(stored, 2), Ok);
  EXPECT_EQ(stored[0], 4);
  EXPECT_EQ(stored[1], 1);
  graphics->DrawLine(&pen, 0.0f, 3.0f, 40.0f, 3.0f);
  // Width 2: dashes of 8 pixels and gaps of 2, from the start of the line.
  std::string row;
  for (int x = 0; x < 40; ++x) row += Painted(x, 3) ? '#' : '.';
  EXPECT_EQ(row, "########..########..########..########..");
  // Also along a rounded rectangle's straight edge.
  graphics->Clear(0);
  // The rectangle runs from x = -10 to 590, so the 40 columns read below lie on its top edge
  // beyond the rounded corner. Where the pattern stands at column 0 depends on the path's start,
  // so the checks ask only for a gap of two pixels and for no run of nine, one more than a dash.
  DrawRoundRect(graphics.get(), &pen, RectF{-10, 3, 600, 20}, 8, 8, 8, 8);
  row.clear();
  for (int x = 0; x < 40; ++x) row += Painted(x, 3) ? '#' : '.';
  EXPECT_NE(row.find(".."), std::string::npos) << row;
  EXPECT_EQ(row.find("#########"), std::string::npos) << row;

  struct Row {
    const char* name;
    std::initializer_list<float> pattern;
  };
  // NAN has a row of its own because each ordering comparison with it is false: a test for values
  // at or below 0 would let it through.
  const Row refused[] = {{"empty", {}}, {"zero length", {4, 0}}, {"negative", {-1, 2}}, {"not a number", {NAN, 1}}};
  for (const Row& r : refused) {
    SCOPED_TRACE(r.name);
    Pen plain(0xFF000000u, 1);
    EXPECT_EQ(SetPenDashPattern(&plain, r.pattern), InvalidParameter);
    // A refused pattern must leave the pen as it was, still solid.
    EXPECT_EQ(plain.GetDashStyle(), DashStyleSolid);
  }
  EXPECT_EQ(SetPenDashPattern(nullptr, {1, 1}), InvalidParameter);
}

TEST_F(DrawHelpers, BackBufferIsMadeOnceAfterANewSize) {
  Canvas(8, 8);
  CBackBuffer buffer;
  EXPECT_TRUE(buffer.Present(graphics.get(), nullptr));  // no size yet
  buffer.SetSize(8, 8);
  // False asks the caller to paint: the buffer has just been made and holds no picture yet. From
  // then on Present copies what m_graphics has drawn and answers true.
  EXPECT_FALSE(buffer.Present(graphics.get(), nullptr));
  ASSERT_NE(buffer.m_graphics, nullptr);
  buffer.m_graphics->Clear(0xFFFF0000u);
  Bitmap* made = buffer.m_bitmap;
  buffer.SetSize(8, 8);
  // The same size again must keep the bitmap, or the red just painted would be lost and the next
  // Present would ask for a repaint.
  EXPECT_EQ(buffer.m_bitmap, made);
  // Wholly outside: served without drawing.
  Rect outside{20, 20, 4, 4};
  EXPECT_TRUE(buffer.Present(graphics.get(), &outside));
  EXPECT_EQ(At(0, 0), 0u);
  // Columns and rows -2 to 1 are asked for, so the copy is cut at the canvas edge: pixel 1, 1
  // arrives and 3, 3 stays clear.
  Rect part{-2, -2, 4, 4};
  EXPECT_TRUE(buffer.Present(graphics.get(), &part));
  EXPECT_EQ(At(1, 1), 0xFFFF0000u);
  EXPECT_EQ(At(3, 3), 0u);
  EXPECT_TRUE(buffer.Present(graphics.get(), nullptr));
  EXPECT_EQ(At(7, 7), 0xFFFF0000u);
  buffer.SetSize(9, 9);
  // A new size drops the old bitmap at once, but the next one is made only by the following
  // Present. That call answers false a single time, even though nothing is painted before the call
  // after it.
  EXPECT_EQ(buffer.m_bitmap, nullptr);
  EXPECT_FALSE(buffer.Present(graphics.get(), nullptr));
  EXPECT_TRUE(buffer.Present(graphics.get(), nullptr));
}

TEST_F(DrawHelpers, GuardsPutSettingsBack) {
  Canvas(10, 10);
  // Start from a mode that differs from the one the guard sets, so that the check after Restore
  // can tell the two apart.
  graphics->SetSmoothingMode(SmoothingModeNone);
  CRenderHintGuard hints;
  hints.SetSmooth(graphics.get(), true);
  EXPECT_NE(graphics->GetSmoothingMode(), SmoothingModeNone);  // the library reports high quality as antialias
  EXPECT_EQ(graphics->GetTextRenderingHint(), TextRenderingHintClearTypeGridFit);
  CClipGuard clip;
  clip.ClipToRect(graphics.get(), RectF{0, 0, 5, 5}, CombineModeReplace);
  SolidBrush red(0xFFFF0000u);
  graphics->FillRectangle(&red, RectF{0, 0, 10, 10});
  EXPECT_EQ(At(2, 2), 0xFFFF0000u);
  EXPECT_EQ(At(7, 7), 0u);
  clip.Restore();
  hints.Restore();
  EXPECT_EQ(graphics->GetSmoothingMode(), SmoothingModeNone);
  // The same fill as before reaches pixel 7, 7 only if the clip is really gone.
  graphics->FillRectangle(&red, RectF{0, 0, 10, 10});
  EXPECT_EQ(At(7, 7), 0xFFFF0000u);
}

TEST_F(DrawHelpers, ClipToPathExcludesAndRestores) {
  Canvas(20, 20);
  GraphicsPath hole;
  // Corner sizes of 0 give a plain rectangle, covering pixels 5 to 14 both ways.
  AddRoundRectPath(&hole, RectF{5, 5, 10, 10}, 0, 0, 0, 0);
  SolidBrush red(0xFFFF0000u);
  CClipGuard clip;
  clip.ClipToPath(graphics.get(), &hole, CombineModeExclude);
  graphics->FillRectangle(&red, RectF{0, 0, 20, 20});
  EXPECT_EQ(At(10, 10), 0u);
  EXPECT_EQ(At(1, 1), 0xFFFF0000u);
  clip.Restore();
  graphics->FillRectangle(&red, RectF{0, 0, 20, 20});
  EXPECT_EQ(At(10, 10), 0xFFFF0000u);
}

// Whether each corner pixel of the rectangle (5, 5, 30, 30) is left clear.
struct Corners { bool tl, tr, br, bl; };
// The rectangle starts at 5 and is 30 long, so its last pixel is 34. A corner counts as clear
// below a quarter of full alpha, which leaves room for a lightly covered edge pixel.
Corners ClearCorners(const DrawFixture& f) {
  auto clear = [&](int x, int y) { return (f.At(x, y) >> 24) < 0x40; };
  return {clear(5, 5), clear(34, 5), clear(34, 34), clear(5, 34)};
}

TEST_F(DrawHelpers, RoundRectCorners) {
  struct Row { const char* name; float tl, tr, br, bl; Corners clear; };
  // A corner of -1 takes the size of the first, while 0 keeps that corner square. The size of 500
  // is far beyond the rectangle and must still give four rounded corners.
  const Row rows[] = {
      {"repeated", 10, -1, -1, -1, {true, true, true, true}},
      {"two rounded", 10, 0, 10, 0, {true, false, true, false}},
      {"oversized", 500, -1, -1, -1, {true, true, true, true}},
  };
  SolidBrush black(0xFF000000u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas(40, 40);
    FillRoundRect(graphics.get(), &black, RectF{5, 5, 30, 30}, row.tl, row.tr, row.br, row.bl);
    Corners c = ClearCorners(*this);
    EXPECT_EQ(c.tl, row.clear.tl);
    EXPECT_EQ(c.tr, row.clear.tr);
    EXPECT_EQ(c.br, row.clear.br);
    EXPECT_EQ(c.bl, row.clear.bl);
    EXPECT_TRUE(Painted(20, 20));
  }
  // Four equal corners: the picture is the same under both mirrors (the library
  // covers pixel edges half a pixel out, so the mirror of x is 40 - x).
  Canvas(40, 40);
  graphics->SetSmoothingMode(SmoothingModeAntiAlias);
  FillRoundRect(graphics.get(), &black, RectF{5, 5, 30, 30}, 10, -1, -1, -1);
  for (int y = 5; y < 12; ++y)
    for (int x = 5; x < 12; ++x) {
      SCOPED_TRACE(::testing::Message() << "pixel " << x << ", " << y);
      // With this mirror column 5 is compared with 35 and column 11 with 29. The tolerance allows
      // for uneven edge coverage.
      EXPECT_NEAR((int)(At(x, y) >> 24), (int)(At(40 - x, y) >> 24), 0x30);
      EXPECT_NEAR((int)(At(x, y) >> 24), (int)(At(x, 40 - y) >> 24), 0x30);
    }
  // A size beyond the rectangle is cut to its smaller side.
  GraphicsPath path;
  // In a rectangle of 30 x 10 the size of 500 comes down to 10.
  AddRoundRectPath(&path, RectF{0, 0, 30, 10}, 500, -1, -1, -1);
  std::vector<PointF> points((size_t)path.GetPointCount());
  // The points include the control points of the curves. A Bezier curve stays within the hull of
  // its control points, so bounds taken from them also hold the drawn outline.
  path.GetPathPoints(points.data(), (int)points.size());
  RectF bounds = BoundsOfPoints(points);
  EXPECT_GE(bounds.X, -0.01f);
  EXPECT_LE(bounds.X + bounds.Width, 30.01f);
  EXPECT_LE(bounds.Y + bounds.Height, 10.01f);
}

TEST_F(DrawHelpers, UniformRoundRectKeepsBottomLeftSquare) {
  SolidBrush black(0xFF000000u);
  Canvas(40, 40);
  FillRoundRectUniform(graphics.get(), &black, RectF{5, 5, 30, 30}, 10);
  Corners c = ClearCorners(*this);
  EXPECT_TRUE(c.tl);
  EXPECT_TRUE(c.tr);
  EXPECT_TRUE(c.br);
  EXPECT_FALSE(c.bl);
  Canvas(40, 40);
  Pen pen(0xFF000000u, 1);
  DrawRoundRectUniform(graphics.get(), &pen, RectF{5, 5, 30, 30}, 10);
  EXPECT_TRUE(Painted(5, 34));
  EXPECT_FALSE(Painted(5, 5));
  DrawRoundRect(graphics.get(), nullptr, RectF{0, 0, 40, 40}, 0, 0, 0, 0);  // no pen: nothing
}

TEST_F(DrawHelpers, ArrowDirections) {
  SolidBrush black(0xFF000000u);
  // Draws on a fresh canvas and returns every pixel, so two directions can be compared whole. The
  // canvas stays in place, and the Painted checks after a call read that latest drawing.
  auto draw = [&](int direction) {
    Canvas(20, 20);
    FillArrow(graphics.get(), &black, RectF{0, 0, 20, 20}, direction, 0.5f, 0.4f);
    std::vector<ARGB> pixels;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) pixels.push_back(At(x, y));
    return pixels;
  };
  const auto down = draw(0);
  // The head is wide near the bottom, the shaft narrow at the top.
  EXPECT_TRUE(Painted(4, 12));
  EXPECT_FALSE(Painted(4, 2));
  // 3 and 7 name no direction of their own and draw the same arrow as 0.
  EXPECT_EQ(draw(3), down);
  EXPECT_EQ(draw(7), down);
  draw(2);  // up: the head is at the top
  // The probes are those of the down arrow mirrored in 20 rows: 12 becomes 19 - 12 = 7, and 2
  // becomes 17. For right and left the two coordinates change places.
  EXPECT_TRUE(Painted(4, 7));
  EXPECT_FALSE(Painted(4, 17));
  draw(4);  // right
  EXPECT_TRUE(Painted(12, 4));
  EXPECT_FALSE(Painted(2, 4));
  draw(1);  // left
  EXPECT_TRUE(Painted(7, 4));
  EXPECT_FALSE(Painted(17, 4));
}

TEST_F(DrawHelpers, EraseRectLeavesTransparentWhite) {
  Canvas(10, 10, PixelFormat32bppARGB, 0xFFFF0000u);
  EraseRect(graphics.get(), RectF{2, 2, 4, 4});
  EXPECT_EQ(At(3, 3) >> 24, 0u);
  EXPECT_EQ(At(8, 8), 0xFFFF0000u);
  Canvas(10, 10, PixelFormat32bppARGB, 0xFFFF0000u);
  // Blending a transparent colour over a picture changes nothing, so erasing has to overwrite
  // instead. The caller's blending mode must be back afterwards.
  graphics->SetCompositingMode(CompositingModeSourceOver);
  EraseRect(graphics.get(), RectF{0, 0, 10, 10});
  EXPECT_EQ(graphics->GetCompositingMode(), CompositingModeSourceOver);
}

TEST_F(DrawHelpers, FadedImages) {
  Bitmap image(10, 10, PixelFormat32bppARGB);
  Graphics(&image).Clear(0xFFFF0000u);
  // At 48 dpi on a 96 dpi canvas the 10 pixels cover 20. Only the plain drawing follows the
  // resolution; the faded and grey ones stay at 10.
  image.SetResolution(48, 48);
  struct Row { const char* name; float opacity, greyness; int covered; ARGB inside; };
  // An inside colour of 0 means it is not compared in the loop. Full greyness gives each channel
  // the mean of the three: 255 / 3 = 85, or 0x55.
  const Row rows[] = {
      {"plain at its resolution", 1, 0, 20, 0xFFFF0000u},
      {"half opacity at pixel size", 0.5f, 0, 10, 0},
      {"grey", 1, 1, 10, 0xFF555555u},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas(30, 30);
    DrawImageFaded(graphics.get(), &image, PointF{0, 0}, row.opacity, row.greyness);
    EXPECT_NE(At(row.covered - 1, row.covered - 1), 0u);
    EXPECT_EQ(At(row.covered + 1, row.covered + 1), 0u);
    if (row.inside) {
      EXPECT_EQ(At(5, 5), row.inside);
    }
  }
  Canvas(30, 30);
  DrawImageFaded(graphics.get(), &image, PointF{0, 0}, 0.5f, 0);
  const ARGB half = At(5, 5);
  EXPECT_NEAR((int)(half >> 24), 128, 2);
  // Fading lowers only the alpha; the red itself stays at full strength.
  EXPECT_NEAR((int)(half >> 16 & 0xFF), 0xFF, 2);
  Canvas(30, 30);
  DrawImageFaded(graphics.get(), &image, PointF{0, 0}, 0, 0);
  DrawImageFaded(graphics.get(), nullptr, PointF{0, 0}, 1, 0);
  // Zero opacity and a missing image were both drawn on this canvas, so one count covers the two.
  EXPECT_EQ(PaintedCount(), 0);
}

TEST(ColourMath, HueSaturationValue) {
  EXPECT_EQ(AhsvToArgb(0, 255, 255, 255), 0xFFFF0000u);
  // The hue wraps at 360 in both directions: 720 is two full turns, and -120 is the same as 240.
  EXPECT_EQ(AhsvToArgb(720, 255, 255, 255), 0xFFFF0000u);
  EXPECT_EQ(AhsvToArgb(-120, 255, 255, 255), AhsvToArgb(240, 255, 255, 255));
  EXPECT_EQ(AhsvToArgb(120, 255, 255, 0x40), 0x4000FF00u);
  EXPECT_EQ(AhsvToArgb(0, 0, 128, 255), 0xFF808080u);
  // issue 17: saturation and value beyond 0..255 are clamped, never spilled into the next channel
  EXPECT_EQ(AhsvToArgb(0, 300, 255, 255), 0xFFFF0000u);
  EXPECT_EQ(AhsvToArgb(0, 255, 1000, 255), 0xFFFF0000u);
  EXPECT_EQ(AhsvToArgb(0, -20, -5, 255), 0xFF000000u);
  EXPECT_EQ(ArgbToAhsv(0xFF00FFFFu).hue, 180);
  EXPECT_EQ(ArgbToAhsv(0x80FF0000u), (CAhsv{0, 255, 255, 0x80}));
  // Black has no hue or saturation of its own, so both are reported as 0.
  EXPECT_EQ(ArgbToAhsv(0xFF000000u), (CAhsv{0, 0, 0, 255}));
  // Half of 255 is 127.5, and the fraction is cut off: 0x7F.
  EXPECT_EQ(LerpColor(0xFF000000u, 0xFFFFFFFFu, 0.5f), 0xFF7F7F7Fu);
  // A position beyond 1 runs on past the second colour, and each channel is clamped by itself:
  // 0x80 doubles to 256 and stops at 0xFF, while 0x40 becomes 0x80. In the other direction the
  // channels stop at 0.
  EXPECT_EQ(LerpColor(0x00000000u, 0xFF804020u, 2.0f), 0xFFFF8040u);
  EXPECT_EQ(LerpColor(0xFF804020u, 0x00000000u, 2.0f), 0x00000000u);
}

TEST(RectMath, Table) {
  // An empty rectangle adds nothing to a union. Counted as a point at 0, 0 it would make the width
  // 4.
  EXPECT_EQ(UnionRectF(RectF{}, RectF{1, 2, 3, 4}).Width, 3);
  RectF u = UnionRectF(RectF{0, 0, 1, 1}, RectF{5, 5, 1, 1});
  EXPECT_EQ(u.Width, 6);
  EXPECT_EQ(u.Height, 6);
  Rect ui = UnionRect(Rect{1, 2, 3, 4}, Rect{});
  EXPECT_EQ(ui.X, 1);
  EXPECT_EQ(ui.Height, 4);
  Rect out;
  // Neither rectangle has a width, so there is nothing to bound.
  EXPECT_FALSE(BoundingRect(out, Rect{0, 0, 0, 5}, Rect{0, 0, 0, 3}));
  Rect n = NormalizeRect(Rect{10, 10, -4, -6});
  // A negative size reaches back from the origin: 10 - 4 = 6 becomes the left edge and 10 - 6 = 4
  // the top.
  EXPECT_EQ(n.X, 6);
  EXPECT_EQ(n.Y, 4);
  EXPECT_EQ(n.Width, 4);
  EXPECT_EQ(n.Height, 6);
  // Alignment 2 is the far edge, 10 + 10 - 2 = 18, and 1 is the middle, 10 + (10 - 2) / 2 = 14.
  RectF a = AlignRectInRect(RectF{0, 0, 2, 2}, RectF{10, 10, 10, 10}, 2, 1);
  EXPECT_EQ(a.X, 18);
  EXPECT_EQ(a.Y, 14);
  RectF b = BoundsOfPoints({PointF{3, 4}});
  EXPECT_EQ(b.X, 3);
  EXPECT_EQ(b.Width, 0);
  EXPECT_EQ(BoundsOfPoints({}).Width, 0);
  const std::vector<PointF> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_TRUE(PointInPolygon(PointF{5, 5}, square));
  EXPECT_FALSE(PointInPolygon(PointF{15, 5}, square));
  // Two points enclose no area, so even a point on the line between them is outside.
  EXPECT_FALSE(PointInPolygon(PointF{1, 1}, {{0, 0}, {10, 10}}));
  RectF s = ScaleRect(RectF{1, 1, 2, 2}, 3, false);
  // With false the position stays and only the size is multiplied.
  EXPECT_EQ(s.X, 1);
  EXPECT_EQ(s.Width, 6);
  // The point only stretches the rectangle to reach it: the height runs from 0 to 3.
  EXPECT_EQ(UnionRectPoint(RectF{0, 0, 1, 1}, PointF{-2, 3}).Height, 3);
}

}  // namespace
}  // namespace qm::test
