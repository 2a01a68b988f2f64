// Text drawing and measuring: whether text lands, its bounds and the faces found.
// Text pixels themselves are never compared (the library's rasteriser decides them).
#include <gtest/gtest.h>

#include <thread>

#include "drawing/DrawText.h"
#include "drawing/tests/DrawFixture.h"

using namespace Gdiplus;

namespace qm::test {
namespace {

using DrawText = DrawFixture;

// Each listed face must resolve on the machine that runs the test, directly or through font
// matching. The unknown name at the end must leave the canvas untouched, so a substitute face
// would fail here.
TEST_F(DrawText, FacesDrawOnlyWhenInstalled) {
  for (const char* face : {"Arial", "Times New Roman", "Courier New", "DejaVu Sans"}) {
    SCOPED_TRACE(face);
    Canvas(60, 30);
    DrawTextAtFace(graphics.get(), PointF{2, 2}, "Hg", face, 16, 0, 0xFF000000u, 0, 0);
    EXPECT_GT(PaintedCount(), 0);
  }
  Canvas(60, 30);
  DrawTextAtFace(graphics.get(), PointF{2, 2}, "Hg", "NoSuchFace", 16, 0, 0xFF000000u, 0, 0);
  EXPECT_EQ(PaintedCount(), 0);
}

// Each row spoils one argument and keeps the others usable, so a painted pixel points to the check
// that let it through.
TEST_F(DrawText, DegenerateInputDrawsNothing) {
  FontFamily family(u"DejaVu Sans");
  Font font(&family, 14, 0, UnitPixel);
  struct Row { const char* name; RectF rect; CString text; const Font* font; };
  // The height 1e-8f is above zero, so a plain test for zero or less would not catch that row.
  const Row rows[] = {
      {"empty text", RectF{0, 0, 60, 30}, "", &font},
      {"null font", RectF{0, 0, 60, 30}, "Hg", nullptr},
      {"no width", RectF{0, 0, 0, 30}, "Hg", &font},
      {"no height", RectF{0, 0, 60, 1e-8f}, "Hg", &font},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas(60, 30);
    DrawTextInRect(graphics.get(), row.rect, row.text, row.font, 0xFF000000u, 0, 0, false);
    EXPECT_EQ(PaintedCount(), 0);
  }
  // The same text, font and rectangle do paint once nothing is spoiled, which shows that the rows
  // stayed blank for their own reason.
  Canvas(60, 30);
  DrawTextInRect(graphics.get(), RectF{0, 0, 60, 30}, "Hg", &font, 0xFF000000u, 1, 1, false);
  EXPECT_GT(PaintedCount(), 0);
}

TEST_F(DrawText, MeasureCountsTheWholeText) {
  Canvas(10, 10, PixelFormat32bppPARGB);
  FontFamily family(u"Arial");
  Font font(&family, 12, 0, UnitPixel);
  const RectF one = MeasureText(graphics.get(), "a", &font, 1000);
  // The explicit length 3 keeps the b behind the zero byte. A measurement that stopped at the zero
  // would give the width of "a" alone.
  const RectF withNul = MeasureText(graphics.get(), CString("a\0b", 3), &font, 1000);
  EXPECT_GT(one.Width, 0);
  EXPECT_GT(withNul.Width, one.Width);
  const RectF wide = MeasureTextWithFace(graphics.get(), "Frequency", "Arial", 8.8f, 0, 1000);
  const RectF narrow = MeasureTextWithFace(graphics.get(), "F", "Arial", 8.8f, 0, 1000);
  EXPECT_GT(wide.Width, narrow.Width);
  EXPECT_EQ(MeasureText(graphics.get(), "a", nullptr, 1000).Width, 0);
}

TEST_F(DrawText, AlignmentsPlaceTextAroundThePoint) {
  FontFamily family(u"DejaVu Sans");
  Font font(&family, 12, 0, UnitPixel);
  struct Row { const char* name; int alignment; bool leftOfPoint; };
  const Row rows[] = {{"near", 0, false}, {"far", 2, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas(100, 30);
    DrawTextAt(graphics.get(), PointF{50, 5}, "Wide text", &font, 0xFF000000u, row.alignment, 0);
    // Painted pixels are counted on either side of x = 50, the anchor. Up to two may stray across
    // it, since glyph edges need not end exactly there.
    int left = 0, right = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 100; ++x)
        if (At(x, y) != 0) (x < 50 ? left : right)++;
    EXPECT_GT(row.leftOfPoint ? left : right, 0);
    EXPECT_LE(row.leftOfPoint ? right : left, 2);
  }
}

TEST_F(DrawText, TwoThreadsDrawTextCleanly) {
  // Each thread builds its own bitmap, graphics, family and font, so whatever the threads share
  // lies inside the drawing code. Nothing is compared: a crash or a sanitizer report is the
  // failure.
  auto work = [] {
    Bitmap bitmap(80, 20, PixelFormat32bppARGB);
    Graphics g(&bitmap);
    FontFamily family(u"DejaVu Sans");
    Font font(&family, 12, 1, UnitPixel);
    for (int i = 0; i < 50; ++i) {
      g.Clear(0);
      DrawTextInRect(&g, RectF{0, 0, 80, 20}, "Threads", &font, 0xFF102030u, 0, 1, false);
      MeasureText(&g, "Threads", &font, 1000);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
}

}  // namespace
}  // namespace qm::test
