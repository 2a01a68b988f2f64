// Views, bitmaps and their data as scripts use them: shapes, text, clips, transforms
// and rendering modes drawn into bitmaps (every check reads pixels back), bitmap
// sizes, pixels, files, Marshal texts and locks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "drawing/CBitmapPool.h"
#include "drawing/tests/DrawFixture.h"
#include "engine/root/CSynth.h"
#include "engine/tests/EngineTestKit.h"
#include "base/ConnectorCodes.h"
#include "base/RunMode.h"
#include "catalogue/TypeDefRows.h"
#include "ruby/graphics/GraphicsClasses.h"
#include "ruby/runtime/CScriptValue.h"
#include "ruby/graphics/RubyView.h"
#include "ruby/runtime/RubyCalls.h"
#include "ruby/runtime/RubyValue.h"
#include "ruby/tests/RubyCaseKit.h"

namespace {

using namespace qm::test;
using qm::ruby::Rb;
using namespace Gdiplus;

// Pixel reading for the scripts under test: every pixel as ARGB through a lock, the
// count and bounding box [x0, y0, x1, y1) of the painted ones (alpha of 128 or more),
// one pixel's channels.
constexpr const char* kPixelHelpers = R"RUBY(
def qm_px(b)
  d = b.lock; a = d.toArray; b.unlock(d)
  (0...a.size / 4).map { |i| (a[4 * i + 3] << 24) | (a[4 * i + 2] << 16) | (a[4 * i + 1] << 8) | a[4 * i] }
end
def qm_count(b) qm_px(b).count { |c| (c >> 24) >= 128 } end
def qm_box(b)
  w = b.widthPixels; xs = []; ys = []
  qm_px(b).each_with_index { |c, i| if (c >> 24) >= 128 then xs << i % w; ys << i / w end }
  xs.empty? ? nil : [xs.min, ys.min, xs.max + 1, ys.max + 1]
end
def qm_at(b, x, y) b.getPixel(x, y).getARGB end
)RUBY";

// Snippets of Ruby draw on the interpreter thread and return inspected values that are compared as
// text. SetUp starts the interpreter and defines the qm_ helpers, which the snippets call to
// count, locate and read pixels. Bitmaps default to 8 pixels per grid unit, so Bitmap.new(10, 5)
// has 80 by 40 = 3200 pixels, and pixel results are mostly grid arguments times 8. Most tests draw
// on a bitmap's own view; two wrap the fixture's canvas in a draw-call view, which has to be
// closed with EndDrawCallView. Marshal, lock and pin tests also go through the C++ side, because
// they need raw bytes, addresses or an engine.
class RubyView : public DrawFixture {
 public:
  // The order matters: the drawing fixture comes first, and the helpers can be defined once the
  // interpreter is known to run. The ASSERTs stop a test whose snippets could not work.
  void SetUp() override {
    DrawFixture::SetUp();
    CRubyThread::Instance().Start();
    ASSERT_TRUE(CRubyThread::Instance().IsRunning());
    ASSERT_TRUE(OnInterpreter([] { Eval(kPixelHelpers); }));
  }

  // On the interpreter thread.
  static void SetGlobal(const std::string& name, VALUE value) {
    // An object can't be written into source text, so a lambda that assigns the global is
    // evaluated and then called with it. The global also keeps the object reachable for Ruby's
    // garbage collector between evaluations.
    VALUE setter = Eval(("lambda { |v| " + name + " = v }").c_str());
    qm::ruby::Call(setter, "call", 1, &value);
  }

  static void ExpectCases(std::initializer_list<RubyCase> cases) { ExpectRubyCases(cases); }
  static std::string Ruby(const std::string& code) { return RubyInspect(code); }
};

TEST_F(RubyView, ShapesPaintWhatTheirPaintSays) {
  // Prepended to each snippet, so every case paints on a new, fully transparent bitmap.
  const std::string v = "b = Bitmap.new(10, 5); v = b.view; ";
  // A colour fills a rectangle, 4 by 4 units being 32 * 32 = 1024 pixels, while a pen outlines it
  // and leaves the middle empty. Line width is measured by adding up the alpha of one pixel column
  // and dividing by 255: 0.2 units give 1.6 and a pen of 1 gives 8.0, whatever the antialiasing.
  // Angles run clockwise from the right, so 0 to 90 degrees lies in the lower right quarter. A
  // rectangle of three numbers or a point of one draws nothing.
  ExpectCases({
      {(v + "v.drawRectangle('red', [0, 0, 4, 4]); [qm_count(b), qm_box(b), qm_px(b).count(0xFFFF0000)]"),
       "[1024, [0, 0, 32, 32], 1024]"},
      {(v + "v.drawRect(Pen.new('red', 0.125), [1, 1, 2, 2]); [qm_count(b) < 100, qm_box(b), qm_at(b, 16, 16)]"),
       "[true, [8, 8, 25, 25], [0, 0, 0, 0]]"},
      {(v + "v.drawRectangle(nil, [0, 0, 4, 4]); v.drawEllipse(nil, [0, 0, 4, 4]); qm_count(b)"), "0"},
      {(v + "v.fill(Pen.new('blue', 3)); qm_px(b).count(0xFF0000FF)"), "3200"},
      {(v + "v.fill(nil); qm_count(b)"), "0"},
      // A colour strokes lines 0.2 grid units (1.6 pixels) wide.
      {(v + "v.drawLine('red', [0, 2], [10, 2]); ((0...40).sum { |y| qm_at(b, 40, y)[0] } / 255.0).round(1)"),
       "1.6"},
      {(v + "v.drawLine(Pen.new('red', 1), [0, 2], [10, 2]); ((0...40).sum { |y| qm_at(b, 40, y)[0] } / 255.0).round(1)"),
       "8.0"},
      {(v + "v.drawEllipse('red', [0, 0, 4, 4]); [qm_box(b), qm_at(b, 1, 1)[0]]"), "[[0, 0, 32, 32], 0]"},
      {(v + "v.drawPie('red', [0, 0, 4, 4], 0, 90); qm_box(b)"), "[16, 16, 32, 32]"},
      {(v + "v.drawArc('red', [0, 0, 4, 4], 0, 90); [qm_box(b), qm_at(b, 17, 17)[0]]"),
       "[[16, 16, 33, 33], 0]"},
      {(v + "v.drawRoundRect('red', [0, 0, 4, 4], 1); [qm_box(b), qm_at(b, 0, 0)[0], qm_at(b, 16, 0)[0]]"),
       "[[0, 0, 33, 33], 0, 255]"},
      {(v + "v.drawRectangle('red', [0, 0, 4]); v.drawLine('red', [0], [1, 1]); qm_count(b)"), "0"},
  });
}

TEST_F(RubyView, PointSequencesFollowTheirArgumentTable) {
  // The four points lie at x = 8, 24, 40 and 56 pixels, which is what the box limits below refer
  // to.
  const std::string v = "b = Bitmap.new(10, 5); v = b.view; pen = Pen.new('red', 0.25); "
                        "pts = [[1, 1], [3, 3], [5, 1], [7, 3]]; ";
  // An offset and a segment count need the tension as well: (0, 2) alone draws nothing, while (0,
  // 2, 0.5) covers two segments, from x = 8 to 40. Without numbers the curve runs through to 56.
  // Lines and Bezier curves need a pen, so a colour draws nothing there, but a polygon takes
  // either and is filled by a colour.
  ExpectCases({
      {(v + "v.drawCurve(pen, pts, 0, 2); qm_count(b)"), "0"},
      {(v + "v.drawCurve(pen, pts, 0, 2, 0.5); x = qm_box(b); [x[0] >= 6 && x[0] <= 8, x[2] >= 40 && x[2] <= 44]"),
       "[true, true]"},
      {(v + "v.drawCurve(pen, pts); qm_box(b)[2] > 54"), "true"},
      {(v + "v.drawLines('red', pts); v.drawBeziers('red', pts); qm_count(b)"), "0"},
      {(v + "v.drawPolygon('red', [[0, 0], [4, 0], [4, 4], [0, 4]]); qm_px(b).count(0xFFFF0000)"), "1024"},
      {(v + "v.drawPolygon(pen, [[0, 0], [4, 0], [4, 4], [0, 4]]); qm_at(b, 16, 16)[0]"), "0"},
      {(v + "v.drawClosedCurve('red', pts, 0.5, 'winding'); qm_count(b) > 100"), "true"},
      {(v + "v.drawBeziers(pen, pts); qm_count(b) > 0"), "true"},
      // A bad element is skipped: the line joins the two good points.
      {(v + "v.drawLines(pen, [[1, 1], 'x', [5, 1], [2]]); x = qm_box(b); [x[0], x[2], x[1] >= 6, x[3] <= 10]"),
       "[8, 41, true, true]"},
      {(v + "v.drawLines(pen, []); v.drawLines(pen, 5); v.drawLines(pen); v.drawPolygon(pen, ['x']); qm_count(b)"),
       "0"},
  });
}

// Only an open curve drawn with a pen reads offset, segment count and tension (3rd to
// 5th); a closed curve and both fills take their tension third and nothing from the
// 5th. A tension of 0 draws straight lines, so a 5th argument read as the tension
// would bend them.
TEST_F(RubyView, CurveMethodsReadTheirNumbersWhereTheTableSays) {
  const std::string v = "pen = Pen.new('red', 0.25); pts = [[1, 1], [3, 3], [5, 1], [7, 3]]; "
                        "a = Bitmap.new(10, 5); c = Bitmap.new(10, 5); ";
  // Each case draws the same curve on two bitmaps, one call with the extra or differently placed
  // numbers and one without, and compares all pixels. The count above 0 keeps two empty bitmaps
  // from passing as equal.
  ExpectCases({
      {(v + "a.view.drawCurve(pen, pts, 0, 3, 0.0); c.view.drawCurve(pen, pts, 0.0); [qm_px(a) == qm_px(c), qm_count(a) > 0]"),
       "[true, true]"},
      {(v + "a.view.drawClosedCurve(pen, pts, 0.0, 1, 5.0); c.view.drawClosedCurve(pen, pts, 0.0); "
            "[qm_px(a) == qm_px(c), qm_count(a) > 0]"),
       "[true, true]"},
      {(v + "a.view.drawCurve('red', pts, 0.0, 'winding', 5.0); c.view.drawCurve('red', pts, 0.0, 'winding'); "
            "[qm_px(a) == qm_px(c), qm_count(a) > 0]"),
       "[true, true]"},
      {(v + "a.view.drawClosedCurve('red', pts, 0.0, 1, 5.0); c.view.drawClosedCurve('red', pts, 0.0, 1); "
            "[qm_px(a) == qm_px(c), qm_count(a) > 0]"),
       "[true, true]"},
  });
}

// Offsets and segment counts that leave the points: nothing is drawn and nothing
// outside the points is read (the drawing library itself would read before them).
TEST_F(RubyView, CurveOffsetsOutsideThePointsDrawNothing) {
  // Four points make three segments, so a form is valid when its offset is at least 0, its count
  // at least 1 and their sum at most 3.
  const std::string v = "b = Bitmap.new(10, 5); pen = Pen.new('red', 0.25); pts = [[1, 1], [3, 3], [5, 1], [7, 3]]; ";
  // "3, 1" starts at the last point and has nowhere to go, and "1, 3" would need a fifth point.
  // The pair of 2000000000 adds up to more than a 32-bit int can hold, so a plain sum of the two
  // could wrap round and seem to fit.
  const char* forms[] = {"-1, 2", "-3, 2", "-200000000, 2", "3, 1", "4, 1", "1, 3", "0, 0", "0, -1", "0, 2000000000",
                         "2000000000, 2000000000"};
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    // The same numbers go through the view and through a path, which must stay without any points.
    ExpectCases({
        {(v + "b.view.drawCurve(pen, pts, " + form + ", 0.5); qm_count(b)"), "0"},
        {(v + "p = GraphicsPath.new; p.addCurve(pts, " + form + ", 0.5); b.view.drawPath(pen, p); [p.getPathData, qm_count(b)]"),
         "[[], 0]"},
    });
  }
  // The last segment that fits still draws.
  ExpectCases({{(v + "b.view.drawCurve(pen, pts, 1, 2, 0.5); qm_count(b) > 0"), "true"},
               {"p = GraphicsPath.new; p.addCurve([[0, 0], [1, 1], [2, 0], [3, 1]], 1, 2, 0.5); p.getPathData.size", "7"}});
  // A bitmap section outside its bitmap reads nothing outside it either.
  for (const char* source : {"[-200000000, -3, 4, 4]", "[0, 0, 200000000, 200000000]", "[6, 6, -4, -4]"}) {
    SCOPED_TRACE(source);
    // How much gets painted is left open here. The case passes when the call returns and the
    // bitmap can still be read, for sections that start before the source, reach far past it or
    // have negative sizes.
    ExpectCases({{"s = Bitmap.new(1, 1); s.setPixel(0, 0, Color.new(255, 0, 0)); b = Bitmap.new(4, 4); "
                  "b.view.drawBitmapSection(s, " + std::string(source) + ", [0, 0, 2, 2]); qm_count(b) >= 0",
                  "true"}});
  }
}

TEST_F(RubyView, PathsDrawTheSameInEitherArgumentOrderAndStayUnscaled) {
  // getBounds is asked after drawing and still gives the grid units the ellipse was added with, so
  // drawing at 8 pixels per unit must not change the path itself. Two colours and no path draw
  // nothing.
  ExpectCases({
      {"p = GraphicsPath.new; p.addEllipse([1, 1, 3, 2]); a = Bitmap.new(10, 5); c = Bitmap.new(10, 5); "
       "a.view.drawPath(p, 'red'); c.view.drawPath('red', p); [qm_px(a) == qm_px(c), qm_count(a) > 100, p.getBounds]",
       "[true, true, [1.0, 1.0, 3.0, 2.0]]"},
      {"b = Bitmap.new(4); b.view.drawPath('red', 'blue'); qm_count(b)", "0"},
  });
}

TEST_F(RubyView, SizeQueriesAnswerInGridUnits) {
  // The plain queries answer in grid units and the Pixels ones in pixels, 10 by 5 against 80 by
  // 40. View.new raises: a script gets its view from a bitmap or a draw call.
  ExpectCases({
      {"v = Bitmap.new(10, 5).view; [v.rect, v.area, v.size, v.sizePixels]",
       "[[0, 0, 10.0, 5.0], [0, 0, 10.0, 5.0], [10.0, 5.0], [80.0, 40.0]]"},
      {"v = Bitmap.new(10, 5).view; [v.gridStep, v.defaultGridStep, v.width, v.heightPixels]", "[8.0, 8.0, 10.0, 40.0]"},
      {"View.new", "<raised TypeError>"},
  });
}

// A view kept beyond its draw call draws nothing; a bitmap view keeps its bitmap.
TEST_F(RubyView, AViewOutlivesNeitherItsDrawCallNorItsBitmap) {
  // 80 by 40 pixels match the 10 by 5 units at 8 pixels each that the view is given below.
  Canvas(80, 40);
  Region base;
  graphics->GetClip(&base);
  Matrix transform;
  graphics->GetTransform(&transform);
  ASSERT_TRUE(OnInterpreter([&] {
    VALUE view = qm::ruby::NewDrawCallView(graphics.get(), 8.0f, PointF{}, 10, 5, &base, &transform);
    // The clip and the transform are read from the graphics beforehand, since the view is told
    // which area and which transform it starts from.
    SetGlobal("$kept", view);
    Eval("$kept.fill('red')");
    EXPECT_EQ(PaintedCount(), 3200);
    // Wiped so that the final count of 0 shows what the kept view paints after its call has ended.
    graphics->Clear(0);
    // From here on the view has no graphics to draw on. The Ruby object lives on in $kept:
    // drawing, clip and transform calls return nil, while width and grid step still answer 10.0
    // and 8.0.
    qm::ruby::EndDrawCallView(view);
  }));
  // In the second case the bitmap's variable is dropped and garbage collected while two views of
  // it remain, so fill works on a bitmap that just the views keep alive. The last case drops the
  // views as well and collects again.
  ExpectCases({
      {"[$kept.fill('red'), $kept.drawRectangle('red', [0, 0, 1, 1]), $kept.drawString('x'), $kept.getTransform, "
       "$kept.setClip(nil), $kept.getClip, $kept.width, $kept.gridStep]",
       "[nil, nil, nil, nil, nil, nil, 10.0, 8.0]"},
      {"b = Bitmap.new(2); $views = [b.view, b.view]; b = nil; GC.start; $views.map { |v| v.fill('red') }", "[nil, nil]"},
      {"GC.start; $views = nil; $kept = nil; GC.start", "nil"},
  });
  EXPECT_EQ(PaintedCount(), 0);
}

TEST_F(RubyView, BitmapsDrawAtTheirNaturalSizeTurnedAndFaded) {
  // The source is 16 by 8 pixels, red on the left and blue on the right, so a turn or a shifted
  // section shows in the colours.
  const std::string setup =
      "b = Bitmap.new(10, 5); v = b.view; s = Bitmap.new(2, 1); "
      "(0...16).each { |x| (0...8).each { |y| s.setPixel(x, y, x < 8 ? 'red' : 'blue') } }; ";
  // The quarter turn fills the 32 by 32 square and puts red at the top. The green rectangle drawn
  // next must land untouched at x = 48 to 56, which shows that the rotation ended with the bitmap
  // call; that is where the 56 in the box comes from. Opacity runs from 0 to 255 and appears as
  // alpha. A section's source is given in pixels but its place in grid units, so 8 by 8 pixels
  // fill [0, 0, 1, 1] exactly.
  ExpectCases({
      {(setup + "v.drawBitmap(s, [0, 0]); [qm_box(b), qm_at(b, 2, 2), qm_at(b, 12, 2)]"),
       "[[0, 0, 16, 8], [255, 255, 0, 0], [255, 0, 0, 255]]"},
      {(setup + "v.drawBitmap(s); v.drawBitmap(s, 'x'); v.drawBitmap(Pen.new, [0, 0]); qm_count(b)"), "0"},
      {(setup + "v.drawBitmap(s, [1, 1, 4, 2]); qm_box(b)"), "[8, 8, 40, 24]"},
      // A quarter turn about the destination's middle: the left half goes to the top.
      {(setup + "v.drawBitmap(s, [0, 0, 4, 4], 255, 90); v.drawRectangle('green', [6, 0, 1, 1]); "
                "[qm_at(b, 16, 4), qm_at(b, 16, 28), qm_box(b)]"),
       "[[255, 255, 0, 0], [255, 0, 0, 255], [0, 0, 56, 32]]"},
      {(setup + "v.drawBitmap(s, [0, 0], 255); qm_at(b, 4, 4)[0]"), "255"},
      {(setup + "v.drawBitmap(s, [0, 0], 128); (qm_at(b, 4, 4)[0] - 128).abs <= 1"), "true"},
      {(setup + "v.drawBitmap(s, [0, 0], 254); qm_at(b, 4, 4)[0]"), "254"},
      // A section of pixels into a place; a point keeps the whole bitmap's size.
      {(setup + "v.drawBitmapSection(s, [8, 0, 8, 8], [0, 0, 1, 1]); [qm_box(b), qm_at(b, 2, 2)]"),
       "[[0, 0, 8, 8], [255, 0, 0, 255]]"},
      {(setup + "v.drawBitmapSection(s, [8, 0, 8, 8], [0, 0]); qm_box(b)"), "[0, 0, 16, 8]"},
  });
}

TEST_F(RubyView, TextureBrushesTileTheirBitmapOnePixelPerPixel) {
  // The tile is 0.25 units, that is 2 by 2 pixels, and repeats without scaling: pixel (7, 5) shows
  // tile pixel (1, 1), white, and (2, 2) shows (0, 0), red. The brush accepts a Bitmap itself;
  // nil, a pen and even an object of a Bitmap subclass give nil.
  ExpectCases({
      {"t = Bitmap.new(0.25); t.setPixel(0, 0, 'red'); t.setPixel(1, 0, 'lime'); t.setPixel(0, 1, 'blue'); "
       "t.setPixel(1, 1, 'white'); b = Bitmap.new(1); b.view.fill(TextureBrush.new(t)); "
       "[[0, 0], [1, 0], [0, 1], [1, 1], [2, 2], [7, 5]].map { |x, y| qm_at(b, x, y) }",
       "[[255, 255, 0, 0], [255, 0, 255, 0], [255, 0, 0, 255], [255, 255, 255, 255], [255, 255, 0, 0], "
       "[255, 255, 255, 255]]"},
      {"[TextureBrush.new(nil), TextureBrush.new(Pen.new), TextureBrush.new(Bitmap.new).class]",
       "[nil, nil, TextureBrush]"},
      {"Marshal.dump(TextureBrush.new(Bitmap.new))", "<raised TypeError>"},
      {"class MyBitmap < Bitmap; end; [MyBitmap.new(1).class, TextureBrush.new(MyBitmap.new(1))]", "[MyBitmap, nil]"},
  });
}

TEST_F(RubyView, TextIsPlacedWrappedAndTabbedByItsArguments) {
  // 80 by 40 pixels, wide enough for these short texts to stay on one line.
  const std::string v = "b = Bitmap.new(10, 5); v = b.view; ";
  // Positions are checked as ranges, because the exact glyph edges depend on the font and on
  // antialiasing. Colour checks look at strongly covered pixels. Four units are 32 pixels wide, so
  // 'Hi Hi Hi Hi' wraps there and reaches below 20, while at a point it stays on one line and ends
  // above 14. Without a format the tab lands at 4 * 10 = 40 pixels, and with a stop of 2 units at
  // 2 * 8 = 16.
  ExpectCases({
      // Black, at the top left, 1.25 grid units (10 pixels) high.
      {(v + "v.drawString('Hi'); x = qm_box(b); [x[0] <= 3, x[1] <= 4, x[3] <= 14, x[3] - x[1] >= 5, "
            "qm_px(b).all? { |c| (c >> 24) < 128 || (c & 0xFFFFFF) == 0 }]"),
       "[true, true, true, true, true]"},
      {(v + "v.drawString(:Hi); qm_count(b) > 0"), "true"},
      {(v + "v.drawString('Hi', Font.new('Arial', 1.25, 0)); qm_count(b) > 0"), "true"},
      {(v + "v.drawString(Color.new(255, 0, 0), 'Hi'); qm_px(b).select { |c| (c >> 24) >= 200 }.all? { |c| (c >> 16 & 0xFF) >= 240 && (c & 0xFFFF) == 0 }"),
       "true"},
      {(v + "v.drawString('red', 'Hi'); qm_px(b).select { |c| (c >> 24) >= 200 }.all? { |c| (c >> 16 & 0xFF) >= 240 && (c & 0xFFFF) == 0 }"),
       "true"},
      {(v + "v.drawString('Hi', nil, nil, 'x'); v.drawString(''); v.drawString; qm_count(b)"), "0"},
      {(v + "v.drawString('Hi', nil, nil, [2, 2]); qm_box(b)[0] >= 16"), "true"},
      // Wrapped to the view's width, but not at a point.
      {"b = Bitmap.new(4, 10); b.view.drawString('Hi Hi Hi Hi'); c = Bitmap.new(4, 10); "
       "c.view.drawString('Hi Hi Hi Hi', nil, nil, [0, 0]); [qm_box(b)[3] > 20, qm_box(c)[3] < 14]",
       "[true, true]"},
      // Tab stops: four font sizes (40 pixels) without a format; 2 grid units with one.
      {(v + "v.drawString(\"\\tX\"); x = qm_box(b)[0]; x >= 39 && x <= 44"), "true"},
      {(v + "f = StringFormat.new; f.setTabStops([2]); v.drawString(\"\\tX\", nil, f); x = qm_box(b)[0]; "
            "x >= 15 && x <= 20"),
       "true"},
      {(v + "v.drawString('Hi', Font.new('Arial', 2.5, 0)); qm_box(b)[3] > 14"), "true"},
  });
}

TEST_F(RubyView, MeasuringTextNeedsAFontAndAFormat) {
  // f and s are complete here, so each nil below comes from the one argument that was left out or
  // is of the wrong kind.
  const std::string v = "v = Bitmap.new(10, 5).view; f = Font.new('Arial', 1.25, 0); s = StringFormat.new; ";
  // A missing font, format or usable place gives nil, but leaving the place out altogether raises
  // ArgumentError. At a point the size is measured while the character and line counts stay 0;
  // with a rectangle they are 2 and 1. Sizes are in grid units, so a font of 1.25 gives a height
  // between 1 and 2.5.
  ExpectCases({
      {(v + "v.measureString('Hi', f, nil, [0, 0, 10, 5])"), "nil"},
      {(v + "v.measureString('Hi', nil, s, [0, 0, 10, 5])"), "nil"},
      {(v + "v.measureString('Hi', f, s, 'x')"), "nil"},
      {(v + "m = v.measureString('Hi', f, s, [0, 0]); [m['chars'], m['lines'], m['width'] > 0.5, m['bounds'].size]"),
       "[0, 0, true, 4]"},
      {(v + "m = v.measureString('Hi', f, s, [0, 0, 10, 5]); [m['chars'], m['lines'], m['height'] > 1, "
            "m['height'] < 2.5]"),
       "[2, 1, true, true]"},
      {(v + "v.measureString('Hi', f, s)"), "<raised ArgumentError>"},
  });
}

TEST_F(RubyView, ClipsNestAndNeverReachBeyondTheBaseArea) {
  const std::string v = "b = Bitmap.new(10, 5); v = b.view; ";
  // Filling the whole view makes the painted count equal to the clip's area. The union adds a
  // separate square of 16 * 16 pixels, 1024 + 256 = 1280, and the exclusion removes the same
  // amount, 1024 - 256 = 768. Mode names are read without regard to case. setClip(nil) and
  // resetClip both return to the view's whole area, whereas combineClip with nil or a text leaves
  // the clip as it is.
  ExpectCases({
      {(v + "v.setClip([0, 0, 4, 4]); v.fill('red'); [qm_count(b), qm_box(b), v.getClip]"),
       "[1024, [0, 0, 32, 32], [0.0, 0.0, 4.0, 4.0]]"},
      {(v + "v.setClip([0, 0, 4, 4]); v.setClip(nil); v.fill('red'); [qm_count(b), v.getClip]"),
       "[3200, [0.0, 0.0, 10.0, 5.0]]"},
      {(v + "v.setClip([0, 0, 4, 4]); v.combineClip([4, 0, 2, 2], 'union'); v.fill('red'); qm_count(b)"),
       "1280"},
      {(v + "v.setClip([0, 0, 4, 4]); v.combineClip([2, 2, 4, 4], 'Intersect'); v.fill('red'); qm_box(b)"),
       "[16, 16, 32, 32]"},
      {(v + "v.setClip([0, 0, 4, 4]); v.combineClip([0, 0, 2, 2], 'exclude'); v.fill('red'); qm_count(b)"),
       "768"},
      {(v + "v.setClip([[0, 0], [4, 0], [4, 4], [0, 4]]); v.fill('red'); qm_count(b)"), "1024"},
      {(v + "p = GraphicsPath.new; p.addRectangle([1, 1, 2, 2]); v.setClip(p); v.fill('red'); qm_box(b)"),
       "[8, 8, 24, 24]"},
      {(v + "v.setClip([0, 0, 4, 4]); v.combineClip(nil, 'union'); v.combineClip('x', ''); v.fill('red'); "
            "qm_count(b)"),
       "1024"},
      {(v + "v.setClip([0, 0, 4, 4]); v.resetClip; v.fill('red'); qm_count(b)"), "3200"},
      {(v + "v.setClip"), "<raised ArgumentError>"},
      {(v + "v.combineClip([0, 0, 1, 1])"), "<raised ArgumentError>"},
      {(v + "v.resetClip(1)"), "<raised ArgumentError>"},
  });
}

// A draw call's view is given an area; neither a clip nor a transform of the script
// gets past it.
TEST_F(RubyView, ADrawCallsBaseClipHoldsWhateverTheScriptDoes) {
  Canvas(80, 40);
  // Half of the canvas, 40 * 40 = 1600 pixels. It has to be set before GetClip, because the region
  // read there becomes the limit handed to the view.
  graphics->SetClip(RectF{0, 0, 40, 40});
  Region base;
  graphics->GetClip(&base);
  Matrix transform;
  graphics->GetTransform(&transform);
  ASSERT_TRUE(OnInterpreter([&] {
    VALUE view = qm::ruby::NewDrawCallView(graphics.get(), 8.0f, PointF{}, 10, 5, &base, &transform);
    SetGlobal("$call", view);
    // The script asks for the whole 80 by 40 view and still paints just the 1600 pixels of the
    // base area.
    Eval("$call.setClip([0, 0, 10, 5]); $call.fill('red')");
    EXPECT_EQ(PaintedCount(), 1600);
    graphics->Clear(0);
    // The clip is joined while the view is turned by 45 degrees and used after the turn is undone,
    // so a limit applied in the script's coordinates would end up in the wrong place.
    Eval("$call.rotateTransform(45, [5, 2.5]); $call.combineClip([0, 0, 10, 5], 'union'); "
         "$call.resetTransform; $call.fill('red')");
    EXPECT_EQ(PaintedCount(), 1600);
    graphics->Clear(0);
    // nil takes away the script's own clip, not the base area.
    Eval("$call.setClip(nil); $call.drawRectangle('red', [0, 0, 10, 5])");
    EXPECT_EQ(PaintedCount(), 1600);
    // The view was given the addresses of base and transform, which are locals of this test, so it
    // is ended before they go out of scope.
    qm::ruby::EndDrawCallView(view);
    Eval("$call = nil");
  }));
}

TEST_F(RubyView, TransformsArePrependedAndReturnWhatTheyReplace) {
  // A square bitmap of 80 by 80 pixels leaves room for the turned and enlarged shapes.
  const std::string v = "b = Bitmap.new(10, 10); v = b.view; ";
  // The quarter turn about [4, 4] takes x 4 to 6, y 4 to 5 to x 3 to 4, y 4 to 6, in pixels [24,
  // 32, 32, 48]. Scaling by 2 and 3 about the same point stretches one unit to x 32 to 48 and y 32
  // to 56. A single number serves both axes, centres may come as an array or as two numbers, and
  // successive translations add up. The methods return the transform that was in force before the
  // call, which setTransform can put back.
  ExpectCases({
      {(v + "t = v.rotateTransform(90, [4, 4]); v.drawRectangle('red', [4, 4, 2, 1]); [t.class, qm_box(b)]"),
       "[Transform, [24, 32, 32, 48]]"},
      {(v + "v.rotateTransform(90, 4, 4); v.drawRectangle('red', [4, 4, 2, 1]); qm_box(b)"),
       "[24, 32, 32, 48]"},
      {(v + "v.scaleTransform(2, 3, 4, 4); v.drawRectangle('red', [4, 4, 1, 1]); qm_box(b)"),
       "[32, 32, 48, 56]"},
      {(v + "v.scaleTransform(2, [4, 4]); v.drawRectangle('red', [4, 4, 1, 1]); qm_box(b)"),
       "[32, 32, 48, 48]"},
      {(v + "v.scaleTransform([2, 3]); v.drawRectangle('red', [1, 1, 1, 1]); qm_box(b)"), "[16, 24, 32, 48]"},
      {(v + "v.scaleTransform(2); v.drawRectangle('red', [1, 1, 1, 1]); qm_box(b)"), "[16, 16, 32, 32]"},
      {(v + "v.translateTransform(5); v.drawRectangle('red', [0, 0, 1, 1]); qm_box(b)"), "[40, 40, 48, 48]"},
      {(v + "v.translateTransform([1, 2]); v.translateTransform(1, 0); v.drawRectangle('red', [0, 0, 1, 1]); qm_box(b)"),
       "[16, 16, 24, 24]"},
      // What a transform method returns puts the view back.
      {(v + "t = v.translateTransform(5); v.setTransform(t); v.drawRectangle('red', [0, 0, 1, 1]); qm_box(b)"),
       "[0, 0, 8, 8]"},
      {(v + "v.translateTransform(5); g = v.getTransform; v.resetTransform; v.setTransform(g); "
            "v.drawRectangle('red', [0, 0, 1, 1]); qm_box(b)"),
       "[40, 40, 48, 48]"},
      {(v + "v.translateTransform(5); v.setTransform(Transform.new); v.setTransform(5); "
            "v.drawRectangle('red', [0, 0, 1, 1]); qm_box(b)"),
       "[0, 0, 8, 8]"},
      {(v + "[v.rotateTransform.class, v.scaleTransform.class, v.translateTransform.class]"),
       "[Transform, Transform, Transform]"},
      {(v + "v.getTransform(1)"), "<raised ArgumentError>"},
      {(v + "v.setTransform"), "<raised ArgumentError>"},
  });
}

TEST_F(RubyView, RenderingModesSwitchByName) {
  const std::string v = "v = Bitmap.new(2).view; ";
  // Each setter returns the mode it replaces, so a list of results runs one step behind its
  // arguments: 'cleartype' returns the starting 4, and the 5 it set comes back from the next call.
  // An unknown text hint such as 'what' leads to 4. Smoothing and text are linked: after smoothing
  // 'off' the replaced text hint is 0, and after 'on' it is 4 again. The interpolation mode is
  // read back by name, whether it was set by name or by number.
  ExpectCases({
      {(v + "[v.setSmoothingMode(nil), v.setSmoothingMode('off'), v.setSmoothingMode('on'), "
            "v.setTextRenderingHint('aa')]"),
       "[1, 1, 0, 4]"},
      {(v + "v.setSmoothingMode('off'); v.setTextRenderingHint('aa')"), "0"},
      {(v + "[v.setTextRenderingHint('cleartype'), v.setTextRenderingHint('SBPP'), v.setTextRenderingHint('3'), "
            "v.setTextRenderingHint('default'), v.setTextRenderingHint('what'), v.setTextRenderingHint('')]"),
       "[4, 5, 2, 3, 0, 4]"},
      {(v + "v.setInterpolationMode('HQBicubic'); v.getInterpolationMode"), "\"hqbicubic\""},
      // The library keeps low quality and the default as bilinear, high quality as
      // high-quality bicubic.
      {(v + "%w[bilinear bicubic nearest hqbilinear 7 6 5 low high x].map { |m| v.setInterpolationMode(m); "
            "v.getInterpolationMode }"),
       "[\"bilinear\", \"bicubic\", \"nearest\", \"hqbilinear\", \"hqbicubic\", \"hqbilinear\", \"nearest\", "
       "\"bilinear\", \"hqbicubic\", \"bilinear\"]"},
      {(v + "v.setSmoothingMode"), "<raised ArgumentError>"},
      {(v + "v.getInterpolationMode(1)"), "<raised ArgumentError>"},
  });
}

TEST_F(RubyView, BitmapSizesAndPixels) {
  // One number makes a square, and a third sets the pixels per unit: (10, 5, 1) is 10 by 5 pixels
  // and [10, 5, 16] is 160 by 80. Sizes below one pixel become 1. A text that holds a number
  // counts as a size, 2.5 * 8 = 20, and a path without a file gives a single pixel. width(16)
  // divides 80 pixels by 16; a step of 0 or less gives the pixel count itself. Reading outside the
  // bitmap gives opaque black, unlike an unpainted pixel inside, which is transparent.
  ExpectCases({
      {"Bitmap.new.sizePixels", "[1, 1]"},
      {"Bitmap.new(10).sizePixels", "[80, 80]"},
      {"Bitmap.new(10, 5).sizePixels", "[80, 40]"},
      {"Bitmap.new([10, 5, 16]).sizePixels", "[160, 80]"},
      {"Bitmap.new(-3, 2).sizePixels", "[1, 16]"},
      {"Bitmap.new(10, 5, 1).sizePixels", "[10, 5]"},
      {"Bitmap.new('/no/such/file.png').sizePixels", "[1, 1]"},
      {"Bitmap.new('2.5').sizePixels", "[20, 20]"},
      {"b = Bitmap.new(10); [b.width, b.width(16), b.width(0), b.widthPixels, b.height(-1), b.size(4)]",
       "[10.0, 5.0, 80.0, 80, 80.0, [20.0, 20.0]]"},
      {"b = Bitmap.new(2); [b.getPixel(-1, 0).getARGB, b.getPixel(0, 99).getARGB, b.getPixel(0, 0).getARGB]",
       "[[255, 0, 0, 0], [255, 0, 0, 0], [0, 0, 0, 0]]"},
      {"b = Bitmap.new(2); [b.getPixel([1, 2, 3]), b.getPixel(1), b.getPixel, b.getPixel(1, 2, 3)]",
       "[nil, nil, nil, nil]"},
      {"b = Bitmap.new(2); b.setPixel(1, 2, 'red'); b.setPixel([3, 4], Color.new(1, 2, 3, 4)); "
       "b.setPixel(99, 0, 'red'); b.setPixel([1], 'red'); [b.getPixel(1, 2).getARGB, b.getPixel([3, 4]).getARGB]",
       "[[255, 255, 0, 0], [1, 2, 3, 4]]"},
      {"b = Bitmap.new(2); b.setPixel(0, 0, 'red'); c = b.dup; b.setPixel(0, 0, 'blue'); "
       "[c.class, c.getPixel(0, 0).getARGB]",
       "[Bitmap, [255, 255, 0, 0]]"},
      {"Bitmap.new(100000, 100000).widthPixels", "nil"},
  });
}

// A file that exists but is no picture gives an object without an image, on which
// every method does nothing.
TEST_F(RubyView, ABitmapWithoutAnImageDoesNothing) {
  // mkdtemp writes the real name over the X characters, so this has to be a writable array and not
  // a pointer to a literal.
  char folder[] = "/tmp/qm_rubyview_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string junk = std::string(folder) + "/junk.png";
  // The stream is a temporary and closes at the end of the statement, so the text is on disk
  // before a script opens the file.
  std::ofstream(junk) << "not a picture";
  QuietStderr quiet;
  // save reports false and _dump gives an empty text, while the other calls give nil. The copy
  // made with dup has no image either.
  ExpectCases({
      {("b = Bitmap.new('" + junk + "'); [b.width, b.widthPixels, b.size, b.view, b.lock, b.getPixel(0, 0), "
                                    "b.setPixel(0, 0, 'red'), b.save('" + junk + ".png'), b._dump(0), b.dup.width, "
                                    "TextureBrush.new(b)]"),
       "[nil, nil, nil, nil, nil, nil, nil, false, \"\", nil, nil]"},
  });
  // rmdir removes empty folders only, so the file has to go first.
  std::remove(junk.c_str());
  rmdir(folder);
}

TEST_F(RubyView, SavedFilesTakeTheirEncoderFromTheExtensionOrTheFormat) {
  char folder[] = "/tmp/qm_rubyview_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string f = folder;
  // Returns the first four bytes, which identify the format whatever the name says. A file that is
  // missing or shorter makes the read fail and gives "<missing>".
  auto magic = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(4, '\0');
    in.read(head.data(), 4);
    return in ? head : std::string("<missing>");
  };
  // A format argument outranks the extension, so t.png holds a TIFF, and it may be written with a
  // dot and in capitals. Without either the file becomes a PNG. An empty or absent path returns
  // false.
  ExpectCases({
      {("b = Bitmap.new(2); b.view.fill('red'); [b.save('" + f + "/x.jpg'), b.save('" + f + "/plain'), b.save('" + f +
        "/t.png', 'tiff'), b.save('" + f + "/b', '.BMP'), b.save(''), b.save]"),
       "[true, true, true, true, false, false]"},
      {("Bitmap.new('" + f + "/plain').getPixel(3, 3).getARGB"), "[255, 255, 0, 0]"},
      {("Bitmap.new('" + f + "/t.png').sizePixels"), "[16, 16]"},
  });
  EXPECT_EQ(magic(f + "/x.jpg").substr(0, 3), "\xFF\xD8\xFF");
  EXPECT_EQ(magic(f + "/plain"), "\x89PNG");
  // Both byte orders of TIFF are accepted. The length of 4 is given because the literals contain a
  // zero byte, at which a plain string conversion would stop.
  EXPECT_TRUE(magic(f + "/t.png") == std::string("II*\0", 4) || magic(f + "/t.png") == std::string("MM\0*", 4));
  EXPECT_EQ(magic(f + "/b").substr(0, 2), "BM");
  for (const char* name : {"/x.jpg", "/plain", "/t.png", "/b"}) std::remove((f + name).c_str());
  rmdir(folder);
}

TEST_F(RubyView, MarshalKeepsPicturesAsPngTextOrPoolReferences) {
  // The dump is lower-case hexadecimal, two digits per byte, hence the even length. _load creates
  // an object of the class it is called on, so a subclass gets its own kind back. Positions
  // outside the pool, incomplete hex and arguments that are no text give nil instead of raising.
  ExpectCases({
      {"b = Bitmap.new(2, 1); b.setPixel(3, 0, Color.new(200, 1, 2, 3)); t = Marshal.dump(b); c = Marshal.load(t); "
       "[c.class, qm_px(c) == qm_px(b), b._dump(0).size.even?, b._dump(0) =~ /\\A[0-9a-f]+\\z/ ? true : false]",
       "[Bitmap, true, true, true]"},
      {"class MyBitmap < Bitmap; end; MyBitmap._load(Bitmap.new._dump(0)).class", "MyBitmap"},
      {"[Bitmap._load('00999'), Bitmap._load('0099 '), Bitmap._load(''), Bitmap._load('abc'), Bitmap._load('0x5'), "
       "Bitmap._load('zz'), Bitmap._load('8950'), Bitmap._load(5)]",
       "[nil, nil, nil, nil, nil, nil, nil, nil]"},
  });
  // A header that declares a picture of 100000 by 100000 pixels is refused before
  // anything of that size is made.
  const BYTE header[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                         0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 6, 0, 0, 0, 0x12, 0x34, 0x56, 0x78};
  std::string hex;
  // The upper half of each byte is written first, so 0x89 becomes "89", the order _load expects.
  for (BYTE b : header) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
  QuietStderr quiet;
  EXPECT_EQ(Ruby("Bitmap._load('" + hex + "')"), "nil");
}

TEST_F(RubyView, PoolBitmapsMarshalAsTheirPositions) {
  InstallTypeDefRows();
  SetRunMode(RUNMODE_VST3);
  auto engine = std::make_unique<CSynth>();
  // The owner ties a script run to this engine, and through it to the pool that positions refer
  // to.
  qm::test::ProbeInst owner{(uint16_t)1110, nullptr, nullptr, engine.get()};
  // Picture i has a red value of 10 * i, so each pool entry can be recognised by its single pixel.
  for (int i = 0; i < 13; ++i) {
    auto* picture = new Gdiplus::Bitmap(1, 1);
    picture->SetPixel(0, 0, 0xFF000000u | (DWORD)(i * 10) << 16);
    engine->GetBitmapPool().AddBitmap(picture);
  }
  ASSERT_EQ(engine->GetBitmapPool().GetCount(), 13);
  std::string dumps;
  // Posted with the owner, unlike the OnInterpreter calls elsewhere in these tests, so that the
  // dump and load code finds this engine's pool.
  ASSERT_TRUE(CRubyThread::Instance().Post(new CRubyThreadEventCustom(&owner, "Test", [&] {
    // The bitmaps are made anew and match a pool entry by their pixels alone. Red 50 is found at
    // position 5 and dumps as "005"; red 120 is at 12 and dumps as "0012 ", with a closing space
    // after two digits. Red 130 has no entry, so its picture is written out in full. Loading works
    // the other way round: '0012 ' gives red 120, and '0013 ' lies past the last position and
    // gives nil.
    VALUE v = Eval("[5, 12, 13].map { |i| b = Bitmap.new(0.125); b.setPixel(0, 0, Color.new(255, i * 10, 0, 0)); "
                   "b._dump(0) } + [Bitmap._load('0012 ').getPixel(0, 0).getARGB, Bitmap._load('005').class, "
                   "Bitmap._load('0013 ')]");
    dumps = qm::ruby::RubyValueToString(qm::ruby::Call(v, "inspect")).str();
  }, false)));
  EXPECT_EQ(dumps.substr(0, 24), "[\"005\", \"0012 \", \"89504e") << dumps;
  EXPECT_NE(dumps.find("[255, 120, 0, 0], Bitmap, nil]"), std::string::npos) << dumps;
  // With references switched off the same red 50 has to be written as a picture, so its dump is
  // longer than the three characters of "005".
  qm::ruby::SetBitmapPoolReferencesAllowed(false);
  ASSERT_TRUE(CRubyThread::Instance().Post(new CRubyThreadEventCustom(&owner, "Test", [&] {
    VALUE v = Eval("b = Bitmap.new(0.125); b.setPixel(0, 0, Color.new(255, 50, 0, 0)); b._dump(0).size > 3");
    dumps = qm::ruby::RubyValueToString(qm::ruby::Call(v, "inspect")).str();
  }, false)));
  // The switch isn't tied to this engine, so it is turned on again for the tests that run
  // afterwards.
  qm::ruby::SetBitmapPoolReferencesAllowed(true);
  EXPECT_EQ(dumps, "true");
}

TEST_F(RubyView, LocksReadAndWriteThePixelsUntilUnlocked) {
  // 0.5 by 0.25 units are 4 by 2 pixels of 4 bytes, 32 in all, in the order blue, green, red,
  // alpha. So [0, 0, 255, 255] is opaque red, and an alpha of 511 keeps its low byte, 255. A short
  // array changes the leading bytes and leaves the rest, a long one is cut off at the last pixel,
  // and a text changes nothing. After unlocking, the data object reports zeros, and both writing
  // to it and unlocking again return nil.
  ExpectCases({
      {"b = Bitmap.new(0.5, 0.25); d = b.lock; [d.width, d.height, d.bpp, d.toArray.size, d.toArray.uniq]",
       "[4, 2, 4, 32, [0]]"},
      {"b = Bitmap.new(0.5, 0.25); d = b.lock; d.fromArray([0, 0, 255, 255, 255, 0, 0, 511]); b.unlock(d); "
       "[b.getPixel(0, 0).getARGB, b.getPixel(1, 0).getARGB, b.getPixel(2, 0).getARGB]",
       "[[255, 255, 0, 0], [255, 0, 0, 255], [0, 0, 0, 0]]"},
      {"b = Bitmap.new(0.5, 0.25); d = b.lock; b.unlock(d); [d.width, d.height, d.bpp, d.pixels, d.toArray, "
       "d.fromArray([1, 2, 3]), b.unlock(d)]",
       "[0, 0, 0, 0, [], nil, nil]"},
      // A second lock is refused and describes nothing; another bitmap's data unlocks nothing.
      {"b = Bitmap.new(0.5); d = b.lock; e = b.lock; c = Bitmap.new(0.5); f = c.lock; c.unlock(d); "
       "[e.width, e.toArray.size, d.width, b.unlock(Pen.new), b.unlock(d), d.width]",
       "[0, 0, 4, nil, nil, 0]"},
      {"Bitmap.new.unlock(5)", "<raised TypeError>"},
      {"b = Bitmap.new(0.5); d = b.lock; d.fromArray('x'); d.fromArray(Array.new(1000, 7)); b.unlock(d); "
       "b.getPixel(3, 3).getARGB",
       "[7, 7, 7, 7]"},
      {"BitmapData.new", "<raised TypeError>"},
  });
  // The address is the pixels' own, in full.
  ASSERT_TRUE(OnInterpreter([&] {
    // The globals keep the bitmap and its lock alive while C++ reads through the bare address,
    // which the garbage collector knows nothing about.
    VALUE pair = Eval("$b = Bitmap.new(0.5); $b.setPixel(0, 0, Color.new(1, 2, 3, 4)); $d = $b.lock; "
                      "[$d.pixels, $d.toArray[0, 4]]");
    const uintptr_t address = (uintptr_t)Rb().rb_num2ulong(Rb().rb_ary_entry(pair, 0));
    EXPECT_GT(address, (uintptr_t)0xFFFFFFFFu) << "a 64-bit process's heap lies above 4 GiB";
    const BYTE* pixels = reinterpret_cast<const BYTE*>(address);
    // Color.new(1, 2, 3, 4) is alpha, red, green, blue, and memory holds them in reverse, so the
    // first byte is the blue 4 and the fourth is the alpha 1.
    EXPECT_EQ((int)pixels[0], 4);
    EXPECT_EQ((int)pixels[3], 1);
    // Unlocked first, since the address is valid just for the length of the lock; the globals are
    // dropped after that.
    Eval("$b.unlock($d); $b = $d = nil");
  }));
}

TEST_F(RubyView, BrokenMarshalTextsAndArrayLengthsStayInsideTheirMemory) {
  QuietStderr quiet;
  std::string seed;
  ASSERT_TRUE(OnInterpreter([&] {
    // A real dump serves as the starting point, so that many altered texts stay close enough to a
    // valid one to get past the first checks.
    seed = qm::ruby::RubyStringBytes(Eval("b = Bitmap.new(0.5); b.setPixel(1, 1, 'red'); b._dump(0)"));
  }));
  // A fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 random(65);
  int loaded = 0, raised = 0;
  ASSERT_TRUE(OnInterpreter([&] {
    // One bitmap of 4 by 2 pixels, 32 bytes, is locked and unlocked in every round. $fuzz keeps it
    // from being collected while C++ holds its VALUE.
    VALUE bitmap = Eval("$fuzz = Bitmap.new(0.5, 0.25)");
    for (int i = 0; i < 3000; ++i) {
      // Every third round starts from a short text in the form of a pool position, the others from
      // the full picture.
      std::string text = i % 3 == 0 ? "00" + std::to_string(random() % 40) : seed;
      // Zero to three edits: replace a character, cut the text short, insert an arbitrary byte or
      // append zeros. Rounds without an edit leave the seed valid, so some pictures do load.
      // Cutting can empty the text, which is why the replacement checks for that first.
      for (int edits = (int)(random() % 4); edits > 0; --edits) {
        switch (random() % 4) {
          case 0: if (!text.empty()) text[random() % text.size()] = "0123456789abcdefxz "[random() % 19]; break;
          case 1: text.resize(random() % (text.size() + 1)); break;
          case 2: text.insert(random() % (text.size() + 1), 1, (char)random()); break;
          default: text += std::string(random() % 9, '0'); break;
        }
      }
      // Built with an explicit length, because an inserted byte may be zero.
      VALUE argument = qm::ruby::NewRubyString(text.data(), text.size());
      int state = 0;
      VALUE klass = Eval("Bitmap");
      VALUE object = qm::ruby::ProtectedCall(klass, "_load", 1, &argument, &state);
      if (!state && object != qm::kQnil) {
        ++loaded;
        // A loaded object is also asked for its size, so that an image that was accepted but can't
        // be used would show up.
        qm::ruby::ProtectedCall(object, "sizePixels", 0, nullptr, &state);
      }
      // A lock written with an array of any length.
      VALUE data = qm::ruby::ProtectedCall(bitmap, "lock", 0, nullptr, &state);
      VALUE values = Rb().rb_ary_new();
      // Up to 69 values are written where the bitmap holds 32 bytes, so the arrays come out both
      // too short and too long, with values above 255 among them.
      for (int n = (int)(random() % 70); n > 0; --n) Rb().rb_ary_push(values, qm::ruby::FixnumFrom((long)random() % 300));
      if (!state) qm::ruby::ProtectedCall(data, "fromArray", 1, &values, &state);
      if (!state) qm::ruby::ProtectedCall(bitmap, "unlock", 1, &data, &state);
      // The same data object is written once more after the unlock, when it must no longer reach
      // the bitmap's memory.
      if (!state) qm::ruby::ProtectedCall(data, "fromArray", 1, &values, &state);
      // Each call of the lock sequence runs only while state is 0, so the first failure is what
      // remains here. The pending Ruby error is cleared so that it doesn't carry over into the
      // next round.
      if (state) {
        ++raised;
        Rb().rb_set_errinfo(qm::kQnil);
      }
    }
    Eval("$fuzz = nil");
  }));
  EXPECT_GT(loaded, 0);
  EXPECT_EQ(raised, 0);
}

TEST_F(RubyView, BitmapPinsCrossAsBitmapObjects) {
  // The test owns the pool entry. The script value below borrows its address, so the entry has to
  // outlive the block on the interpreter.
  auto entry = std::make_unique<CPoolBitmap>(new Gdiplus::Bitmap(3, 2));
  entry->GetDrawing()->SetPixel(1, 1, 0xFF00FF00u);
  ASSERT_TRUE(OnInterpreter([&] {
    qm::ruby::CScriptValue value;
    value.SetPointer(CT_BITMAP, entry.get());
    // Going out, the engine's picture becomes an ordinary Bitmap object with the same 3 by 2
    // pixels.
    VALUE object = value.ToRubyValue();
    EXPECT_STREQ(Rb().rb_obj_classname(object), "Bitmap");
    EXPECT_EQ(qm::ruby::RubyValueToString(qm::ruby::Call(qm::ruby::Call(object, "sizePixels"), "inspect")).str(), "[3, 2]");
    qm::ruby::ScriptObjectReader read = qm::ruby::GetScriptObjectReader(CT_BITMAP);
    ASSERT_NE(read, nullptr);
    std::shared_ptr<const void> back = read(object);
    ASSERT_NE(back, nullptr);
    // The reader returns a pointer without a type, so the cast has to name the type that belongs
    // to CT_BITMAP, a CPoolBitmap.
    const auto* pooled = static_cast<const CPoolBitmap*>(back.get());
    EXPECT_EQ(pooled->m_pixelWidth, 3);
    // Coming back, a Bitmap itself is accepted; an object of a subclass is refused just as a
    // texture brush refuses it, and so is a number.
    EXPECT_EQ(read(Eval("class MyBitmap < Bitmap; end; MyBitmap.new")), nullptr);
    EXPECT_EQ(read(Eval("5")), nullptr);
  }));
}

}  // namespace
