// The SVG component and its reader: drawings written by the tests, read into shapes,
// fitted per axis into bitmaps of any size, loaded from files (missing, damaged or
// too long ones included), stored in the schematic, and damaged texts read safely.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "components/gui/svg/CInstSvg.h"
#include "components/gui/svg/SvgDocument.h"
#include "components/gui/tests/GuiTestKit.h"
#include "platform/archive.h"
#include "platform/log.h"

using namespace qm::test;
using namespace Gdiplus;

namespace {

// The tests work at two levels. ParseSvg is called directly and its sizes, colours and path points
// are compared with values worked out by hand; then CInstSvg sits in a module, loads a file named
// by its string input on a trigger and draws a bitmap when its output is asked for. The Svg
// fixture supplies a temporary folder and a probe on the three trigger outputs, where a good load
// fires outputs 0 and 1 and a missing file fires output 2. Stored data is built byte by byte, so
// the archive layout is fixed by the tests as well. The last test sends randomly damaged text
// through both levels.
enum : int { kSvg = 1185, kTriggersId = 799 };

// The result is null when the text gives no drawing, as for another root element or a tag cut off
// in the middle.
std::unique_ptr<CSvgImage> Parse(const std::string& text) { return ParseSvg(text.data(), text.size()); }

// Nothing is escaped: attributes and body go in as they are and must already be valid markup.
std::string Drawing(const std::string& attributes, const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" " + attributes + ">" + body + "</svg>";
}

// Lengths convert at 96 pixels to the inch, so 1in, 72pt, 2.54cm and 25.4mm all give 96. Without
// width and height the viewBox supplies the size; where both are present, width and height win, as
// 60 x 40 does over a 30 x 20 box.
TEST(SvgReader, SizeAndViewBoxGiveThePixelSize) {
  struct Row {
    const char* attributes;
    float w, h;
  } const rows[] = {
      {"width=\"100\" height=\"50\"", 100, 50},
      {"width=\"1in\" height=\"72pt\"", 96, 96},
      {"viewBox=\"0 0 30 20\"", 30, 20},
      {"width=\"60\" height=\"40\" viewBox=\"0 0 30 20\"", 60, 40},
      {"width=\"2.54cm\" height=\"25.4mm\"", 96, 96},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.attributes);
    auto image = Parse(Drawing(row.attributes, "<rect width=\"1\" height=\"1\"/>"));
    ASSERT_NE(image, nullptr);
    EXPECT_FLOAT_EQ(image->width, row.w);
    EXPECT_FLOAT_EQ(image->height, row.h);
  }
  // The viewBox is scaled into the size: a unit square at (10, 10) of a 30 x 20 box
  // drawn 60 x 40 ends at (22, 22).
  auto image = Parse(Drawing("width=\"60\" height=\"40\" viewBox=\"0 0 30 20\"", "<rect x=\"10\" y=\"10\" width=\"1\" height=\"1\"/>"));
  ASSERT_EQ(image->shapes.size(), 1u);
  // The scale is 60 / 30 = 2 across and 40 / 20 = 2 down, so the corner at 10 lands on 20. The
  // outline is closed, which makes its last point the first one again: 20, not 22.
  EXPECT_FLOAT_EQ(image->shapes[0].paths[0].points[0].x, 20);
  EXPECT_FLOAT_EQ(image->shapes[0].paths[0].points.back().y, 20);
  EXPECT_EQ(Parse("<html/>"), nullptr);
  EXPECT_EQ(Parse("<svg"), nullptr);
}

// An opacity of 0.5 gives alpha 0x80, and 50% of a colour channel gives 0x80 too. A style entry
// beats the attribute of the same name, so green wins over red. A group's scale also widens the
// stroke: 1 times 2 is 2. A gradient is reduced to the colour of its first stop, and a reference
// to an unknown id means no fill instead of the default black.
TEST(SvgReader, PaintsOpacitiesAndStylesBecomeColours) {
  struct Row {
    const char* shape;
    bool hasFill;
    ARGB fill;
    bool hasStroke;
    ARGB stroke;
    float strokeWidth;
  } const rows[] = {
      {"<rect width=\"2\" height=\"2\"/>", true, 0xFF000000u, false, 0, 1},
      {"<rect width=\"2\" height=\"2\" fill=\"#f00\"/>", true, 0xFFFF0000u, false, 0, 1},
      {"<rect width=\"2\" height=\"2\" fill=\"#00ff80\" stroke=\"blue\" stroke-width=\"3\"/>", true, 0xFF00FF80u, true, 0xFF0000FFu, 3},
      {"<rect width=\"2\" height=\"2\" fill=\"rgb(255, 0, 50%)\" opacity=\"0.5\"/>", true, 0x80FF0080u, false, 0, 1},
      {"<rect width=\"2\" height=\"2\" fill=\"none\" stroke=\"red\"/>", false, 0, true, 0xFFFF0000u, 1},
      {"<rect width=\"2\" height=\"2\" style=\"fill: green; stroke: #123456; stroke-opacity: 0.5\" fill=\"red\"/>", true, 0xFF008000u, true, 0x80123456u, 1},
      {"<g fill=\"yellow\" transform=\"scale(2)\"><rect width=\"2\" height=\"2\" stroke=\"black\"/></g>", true, 0xFFFFFF00u, true, 0xFF000000u, 2},
      {"<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#0000ff\"/><stop offset=\"1\" stop-color=\"red\"/></linearGradient></defs>"
       "<rect width=\"2\" height=\"2\" fill=\"url(#g)\"/>", true, 0xFF0000FFu, false, 0, 1},
      {"<rect width=\"2\" height=\"2\" fill=\"url(#missing)\"/>", false, 0, false, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shape);
    auto image = Parse(Drawing("width=\"10\" height=\"10\"", row.shape));
    ASSERT_NE(image, nullptr);
    // Groups and gradient definitions add no shape of their own, and a rectangle left with neither
    // fill nor stroke is still listed.
    ASSERT_EQ(image->shapes.size(), 1u);
    const CSvgShape& s = image->shapes[0];
    EXPECT_EQ(s.hasFill, row.hasFill);
    // The colour in the table means something only when the paint is present, so it is compared
    // only then.
    if (row.hasFill) {
      EXPECT_EQ(s.fill, row.fill);
    }
    EXPECT_EQ(s.hasStroke, row.hasStroke);
    if (row.hasStroke) {
      EXPECT_EQ(s.stroke, row.stroke);
      EXPECT_FLOAT_EQ(s.strokeWidth, row.strokeWidth);
    }
  }
}

TEST(SvgReader, HiddenShapesAreMarkedAndUndisplayedOnesLeftOut) {
  auto image = Parse(Drawing("width=\"10\" height=\"10\"",
                             "<rect width=\"1\" height=\"1\" visibility=\"hidden\"/>"
                             "<g display=\"none\"><rect width=\"1\" height=\"1\"/></g>"
                             "<g style=\"visibility:hidden\"><rect width=\"1\" height=\"1\" visibility=\"visible\"/></g>"
                             "<circle r=\"2\" cx=\"3\" cy=\"3\"/>"));
  ASSERT_NE(image, nullptr);
  // The three are the hidden rectangle, the one inside the hidden group and the circle. Display
  // none drops a whole group, while a hidden group can still hold a child that makes itself
  // visible.
  ASSERT_EQ(image->shapes.size(), 3u);
  EXPECT_FALSE(image->shapes[0].visible);
  EXPECT_TRUE(image->shapes[1].visible);
  EXPECT_TRUE(image->shapes[2].visible);
}

// The last point of the first path of a path element.
CPointF EndOf(const std::string& d) {
  auto image = Parse(Drawing("width=\"100\" height=\"100\"", "<path d=\"" + d + "\"/>"));
  // No row of the table below ends at (-1, -1), so a path that fails to read fails its row instead
  // of crashing the test.
  if (!image || image->shapes.empty()) return CPointF{-1, -1};
  return image->shapes[0].paths.back().points.back();
}

// The rows cover the grammar's shortcuts as well as the commands. Further pairs after M are lines,
// and further pairs after L repeat it. Arc flags are single digits that may touch, so "00" is two
// flags. Numbers may start with a dot, carry an exponent or be split by a minus sign alone.
// Relative commands count from the current point: after c ends at (3, 4), s with 2 2 ends at (5,
// 6). Z returns to the start of the path.
TEST(SvgReader, EveryPathCommandEndsWhereItShould) {
  struct Row {
    const char* d;
    float x, y;
  } const rows[] = {
      {"M1 2 L 5 6", 5, 6},
      {"M1 2 l4 4", 5, 6},
      {"M1 2 H9", 9, 2},
      {"M1 2 h-1 v3", 0, 5},
      {"M0 0 C1 1 2 2 3 4", 3, 4},
      {"M0 0 c1 1 2 2 3 4 s1 1 2 2", 5, 6},
      {"M0 0 Q5 5 10 0 T20 0", 20, 0},
      {"M0 0 q5 5 10 0 t10 0", 20, 0},
      {"M0,0 A10 10 0 0 1 20 0", 20, 0},
      {"M0 0 a5 5 0 1 0 10 0", 10, 0},
      {"M0 0 a5,5 0 00 10,0", 10, 0},
      {"M10 10 L20 10 20 20 Z", 10, 10},
      {"M0 0 1 1 2 2", 2, 2},
      {"M1e1 .5L-1.5e-1 2", -0.15f, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.d);
    const CPointF end = EndOf(row.d);
    EXPECT_NEAR(end.x, row.x, 1e-4);
    EXPECT_NEAR(end.y, row.y, 1e-4);
  }
  // A half circle of radius 10 from (0, 0) to (20, 0), drawn the negative way round,
  // passes through (10, 10) where its two quarter-turn segments meet.
  auto image = Parse(Drawing("width=\"100\" height=\"100\"", "<path d=\"M0 0 A10 10 0 0 0 20 0\"/>"));
  ASSERT_NE(image, nullptr);
  const std::vector<CPointF>& arc = image->shapes[0].paths[0].points;
  // One start point and three points for each of the two cubic segments make seven, so index 3 is
  // the joint between the segments.
  ASSERT_EQ(arc.size(), 7u);
  EXPECT_NEAR(arc[3].x, 10, 1e-4);
  EXPECT_NEAR(arc[3].y, 10, 1e-4);
  EXPECT_NEAR(arc[1].x, 0, 1e-4);  // the first control on the tangent at the start
  // A cubic for a quarter circle has its control points at 4/3 of tan(22.5 degrees) = 0.5522847
  // radii along the tangents, here about 5.52.
  EXPECT_NEAR(arc[1].y, 10 * 0.5522847f, 1e-3);
  // Paths hold a start point followed by whole cubic segments, so the count less one must divide
  // by three.
  EXPECT_EQ((image->shapes[0].paths[0].points.size() - 1) % 3, 0u);
}

class Svg : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    MakeTypeDef(kTriggersId, {CT_TRIGGER, CT_TRIGGER, CT_TRIGGER}, {});
    triggers = Add<ProbeInst>(kTriggersId);
    svg = dynamic_cast<CInstSvg*>(Component(kSvg));
    ASSERT_NE(svg, nullptr);
    Feed(svg, CInstSvg::IN_PATH, S_STRING);
    for (int out = 0; out < 3; ++out) Link(svg, out, triggers, out);
    // Calls recorded while the pins were linked are dropped, so that Fired counts only what a test
    // causes.
    triggers->calls.clear();
    // The process id keeps test runs going on side by side out of each other's folder.
    folder = ::testing::TempDir() + "qm_svg_" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  }
  void TearDown() override {
    // An EXPECT and not an ASSERT, which would return here and skip the base class's clean-up.
    EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
    GuiTest::TearDown();
  }
  // Binary mode keeps the bytes exact, and the unnamed stream closes at the end of its statement,
  // so the file is complete when the path is returned.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The path has to be in the source before the trigger, because the component fetches it through
  // the link while handling the load.
  void LoadFile(const std::string& path) {
    source->strings[S_STRING] = path.c_str();
    svg->L2R_TriggerId(engine->NextStamp(), CInstSvg::IN_LOAD);
  }
  int Fired(int out) const {
    int n = 0;
    for (const auto& call : triggers->calls) n += std::string(call.what) == "trigger" && call.pin == out;
    return n;
  }
  // Asks under a fresh stamp; a component without a drawing gives null, which is passed on as a
  // null picture.
  Bitmap* Picture() {
    CPoolBitmap* value = svg->R2L_GetBitmap(engine->NextStamp(), 0);
    return value ? value->GetDrawing() : nullptr;
  }
  // Each mode gets a source of its own: a source holds one string at this output, and the
  // fixture's own source already uses it for the file path.
  void Modes(const char* h, const char* v) {
    auto* modes = Add<GuiSource>(kGuiSourceId);
    modes->strings[S_STRING] = h;
    auto* vertical = Add<GuiSource>(kGuiSourceId);
    vertical->strings[S_STRING] = v;
    Link(modes, S_STRING, svg, CInstSvg::IN_HMODE);
    Link(vertical, S_STRING, svg, CInstSvg::IN_VMODE);
  }
  void Size(float w, float h) {
    Feed(svg, CInstSvg::IN_WIDTH, S_FLOAT);
    Feed(svg, CInstSvg::IN_HEIGHT, S_FLOAT2);
    source->floats[S_FLOAT] = w;
    source->floats[S_FLOAT2] = h;
  }
  ProbeInst* triggers = nullptr;
  CInstSvg* svg = nullptr;
  std::string folder;
};

// A 100 x 50 drawing goes into 200 x 200. With fit across and aspect down, the scale is 200 / 100
// = 2 for both, the height becomes 100 and (200 - 100) / 2 = 50 centres it. With aspect across and
// fit down, the scale is 200 / 50 = 4, the width becomes 400 and the offset (200 - 400) / 2 = -100
// cuts both sides evenly. With no axis fitted the scale stays 1 and the drawing is centred, and
// empty modes act the same.
TEST_F(Svg, ModesFitFollowOrCentreEachAxis) {
  struct Row {
    const char *h, *v;
    float sx, sy, tx, ty;
  } const rows[] = {
      {"fit", "aspect", 2, 2, 0, 50},
      {"aspect", "fit", 4, 4, -100, 0},
      {"FIT", "Aspect", 2, 2, 0, 50},
      {"aspect", "aspect", 1, 1, 50, 75},
      {"", "", 1, 1, 50, 75},
      {"fit", "fit", 2, 4, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.h) + "/" + row.v);
    CString h = row.h, v = row.v;
    // The modes are lowered here before the direct call; the mixed-case "Fit" sent through the
    // pins further down leaves that to the component.
    h.MakeLower();
    v.MakeLower();
    const CInstSvg::Fit fit = CInstSvg::FitDrawing(100, 50, 200, 200, h, v);
    EXPECT_FLOAT_EQ(fit.sx, row.sx);
    EXPECT_FLOAT_EQ(fit.sy, row.sy);
    EXPECT_FLOAT_EQ(fit.tx, row.tx);
    EXPECT_FLOAT_EQ(fit.ty, row.ty);
    // Strokes take the mean of the two scales: fitted on both axes, (2 + 4) / 2 = 3.
    EXPECT_FLOAT_EQ(fit.strokeScale, (row.sx + row.sy) / 2);
  }
  // Through the pins: the bitmap has the requested size.
  LoadFile(Write("a.svg", Drawing("width=\"100\" height=\"50\"", "<rect width=\"100\" height=\"50\" fill=\"red\"/>")));
  Size(200, 200);
  Modes("Fit", "aspect");
  Bitmap* picture = Picture();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->GetWidth(), 200u);
  EXPECT_EQ(picture->GetHeight(), 200u);
  EXPECT_FLOAT_EQ(svg->LastFit().ty, 50);
  ARGB c = 0;
  // The drawing covers rows 50 to 150, so row 100 is red and row 20 lies in the transparent band
  // above it.
  picture->GetPixel(100, 100, &c);
  EXPECT_EQ(c, 0xFFFF0000u);
  picture->GetPixel(100, 20, &c);
  EXPECT_EQ(c >> 24, 0u);
  // Half a pixel wide still makes a pixel.
  source->floats[S_FLOAT] = 0.5f;
  // A picture has already been drawn, so the new width is announced by a trigger on its pin.
  svg->L2R_TriggerId(engine->NextStamp(), CInstSvg::IN_WIDTH);
  picture = Picture();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->GetWidth(), 1u);
}

TEST_F(Svg, ARedFilledRectAndABlueStrokedCircleShowTheirColours) {
  LoadFile(Write("shapes.svg", Drawing("width=\"40\" height=\"20\"",
                                       "<rect x=\"2\" y=\"2\" width=\"12\" height=\"12\" fill=\"red\"/>"
                                       "<circle cx=\"30\" cy=\"10\" r=\"6\" fill=\"none\" stroke=\"#0000ff\" stroke-width=\"2\"/>")));
  EXPECT_EQ(Fired(1), 1);
  EXPECT_EQ(Fired(0), 1);
  Bitmap* picture = Picture();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->GetWidth(), 40u);
  ARGB c = 0;
  picture->GetPixel(8, 8, &c);
  EXPECT_EQ(c, 0xFFFF0000u);
  // The stroke is 2 wide around radius 6, so on this row the ring runs from x = 35 to 37. The
  // colour is checked exactly, but the alpha only to be above half, since a smoothed edge may not
  // be fully opaque.
  picture->GetPixel(36, 10, &c);  // on the ring
  EXPECT_EQ(c & 0x00FFFFFFu, 0x0000FFu);
  EXPECT_GT(c >> 24, 128u);
  picture->GetPixel(30, 10, &c);  // inside: not filled
  EXPECT_EQ(c >> 24, 0u);
}

TEST_F(Svg, AMissingOrBrokenFileKeepsTheOldDrawing) {
  LoadFile(Write("good.svg", Drawing("width=\"8\" height=\"8\"", "<rect width=\"8\" height=\"8\" fill=\"blue\"/>")));
  ASSERT_NE(Picture(), nullptr);
  // The length of the kept text shows below that no refused file replaced it, even in part.
  const size_t length = svg->TextLength();
  triggers->calls.clear();
  LoadFile(folder + "/missing.svg");
  EXPECT_EQ(Fired(2), 1);
  EXPECT_EQ(Fired(1), 0);
  LoadFile(Write("broken.svg", "<svg width=\"3\""));
  LoadFile(Write("sizeless.svg", "<svg/>"));
  LoadFile(Write("empty.svg", ""));
  LoadFile(folder);  // a folder is no file
  EXPECT_EQ(Fired(1), 0);
  // The missing file gave the first of these, so just one of the four loads after it fires output
  // 2. The others fire neither output 1 nor output 2: a file that can be read but gives no drawing
  // is passed over without a trigger.
  EXPECT_EQ(Fired(2), 2);
  EXPECT_EQ(svg->TextLength(), length);
  ASSERT_NE(Picture(), nullptr);
  EXPECT_EQ(Picture()->GetWidth(), 8u);
}

TEST_F(Svg, AFileOverOneMebibyteIsCutBeforeParsing) {
  std::string text = Drawing("width=\"4\" height=\"4\"", "<rect width=\"4\" height=\"4\"/>");
  // The padding comes after the drawing, so the cut removes only spaces and the rest still parses.
  text += std::string(CInstSvg::kMaxFileBytes, ' ');
  LoadFile(Write("long.svg", text));
  EXPECT_EQ(Fired(1), 1);
  // The kept text is the limit plus its terminating zero.
  EXPECT_EQ(svg->TextLength(), CInstSvg::kMaxFileBytes + 1);
}

// Builds the stored form: a four-byte length, lowest byte first, then the text. A text of 300
// bytes starts with 2C 01 00 00. No zero is added, so the caller decides whether the text ends
// with one.
std::vector<BYTE> StoredText(const std::vector<BYTE>& text) {
  std::vector<BYTE> bytes;
  const int n = (int)text.size();
  for (int i = 0; i < 4; ++i) bytes.push_back((BYTE)(n >> (8 * i)));
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

// The archive sees exactly these bytes, and an exception from reading past their end goes through
// to the caller.
void LoadStored(CInst* c, const std::vector<BYTE>& bytes) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  c->LoadData(ar, 200);
}

TEST_F(Svg, TheTextIsStoredWithItsZeroAndDamagedTextsAreRefused) {
  const std::string drawing = Drawing("width=\"6\" height=\"3\"", "<rect width=\"6\" height=\"3\"/>");
  LoadFile(Write("s.svg", drawing));
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    svg->SaveData(ar);
    // The archive buffers its output, so it has to be flushed before the file's bytes are
    // compared.
    ar.Flush();
  }
  std::vector<BYTE> text(drawing.begin(), drawing.end());
  text.push_back(0);
  EXPECT_EQ(file.Data(), StoredText(text));
  // This component has no path linked, so its picture can come only from the stored text.
  auto* other = dynamic_cast<CInstSvg*>(Component(kSvg));
  LoadStored(other, file.Data());
  CPoolBitmap* value = other->R2L_GetBitmap(engine->NextStamp(), 0);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->GetDrawing()->GetWidth(), 6u);

  // Without its terminating zero: refused, nothing drawn.
  qm::LogRecorder log;
  text.pop_back();
  LoadStored(other, StoredText(text));
  // The component held a good drawing from the load above. A refused stored text clears it, unlike
  // a failed file load, which keeps the old one.
  EXPECT_EQ(other->TextLength(), 0u);
  EXPECT_EQ(other->R2L_GetBitmap(engine->NextStamp(), 0), nullptr);
  EXPECT_EQ(log.Count("SVG"), 1);
  // A length beyond the archive.
  std::vector<BYTE> beyond = StoredText({'<', 0});
  // The length bytes 02 00 00 00 become 02 10 00 00, which announces 4098 bytes where two follow.
  beyond[1] = 0x10;
  EXPECT_THROW(LoadStored(other, beyond), CArchiveException);
  // All bits set reads as -1 or as over four thousand million, depending on the sign; either way
  // the load must end in the exception.
  EXPECT_THROW(LoadStored(other, {0xFF, 0xFF, 0xFF, 0xFF}), CArchiveException);
}

// Damaged drawings, parsed and rendered: nothing may read outside its text (the
// sanitizer builds check), whatever the bytes.
TEST_F(Svg, MutatedTextsReadAndRenderSafely) {
  const std::string seed = Drawing(
      "width=\"30\" height=\"20\" viewBox=\"0 0 15 10\"",
      "<g transform=\"rotate(10 5 5) translate(1,2)\" style=\"fill:#abc;stroke:rgb(1,2,3)\">"
      "<path d=\"M1 1 L5 5 Q 6 6 7 1 T9 9 A3 2 30 1 1 12 4 C1 2 3 4 5 6 S 7 8 9 9 z m1 1 h2 v2 H1 V0\"/>"
      "<polygon points=\"1,1 5,1 3 4\"/><polyline points=\"0 0 1 2 3\"/><line x1=\"0\" y1=\"0\" x2=\"4\" y2=\"9\"/>"
      "<ellipse cx=\"5\" cy=\"5\" rx=\"2\" ry=\"1\"/><rect x=\"1\" y=\"1\" width=\"3\" height=\"3\" rx=\"1\"/></g>");
  // The undamaged seed has to parse, or every round would exercise little more than the reader's
  // early refusal.
  ASSERT_NE(Parse(seed), nullptr);
#if defined(__SANITIZE_ADDRESS__)
  // The address sanitizer slows each round, so fewer are run.
  const int rounds = 300;
#else
  const int rounds = 1500;
#endif
  // The seed is fixed and the generator's sequence is set by the standard, so a failing round
  // comes back on the next run.
  std::mt19937 random(54);
  const char alphabet[] = "<>/=\"' -.,0123456789eEMmLlHhVvCcSsQqTtAaZz#()%;:";
  for (int round = 0; round < rounds; ++round) {
    std::string text = seed;
    const int edits = 1 + (int)(random() % 8);
    // Deletions can use up the whole text, and the remainder by a size of zero below would be
    // undefined.
    for (int i = 0; i < edits && !text.empty(); ++i) {
      const size_t at = random() % text.size();
      switch (random() % 3) {
        // The size less one leaves out the literal's own terminating zero.
        case 0: text[at] = alphabet[random() % (sizeof alphabet - 1)]; break;
        case 1: text.erase(at, 1 + random() % 4); break;
        default: text.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]); break;
      }
    }
    // Exactly the text's bytes, without a zero after them.
    std::vector<char> exact(text.begin(), text.end());
    // The result may well be null and is not checked: the point is only that reading stays within
    // these bytes.
    auto image = ParseSvg(exact.data(), exact.size());
    // Stored as the component keeps it, and drawn.
    std::vector<BYTE> stored(text.begin(), text.end());
    // Without this zero the component would refuse the text before reading it as a drawing.
    stored.push_back(0);
    auto* c = dynamic_cast<CInstSvg*>(Component(kSvg));
    LoadStored(c, StoredText(stored));
    c->R2L_GetBitmap(engine->NextStamp(), 0);
    // The component leaves the module before it is deleted, so the module keeps no pointer to it
    // for the next round.
    module->GetContents()->RemoveComponent(c);
    delete c;
  }
}

}  // namespace
