// The paint tool: kinds made, copied, scaled to a view, parsed, stored and read back.
#include "drawing/CPaintTool.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "drawing/PictureRecords.h"
#include "drawing/tests/DrawFixture.h"

using namespace Gdiplus;

namespace qm::test {
namespace {

// Records are read with this version unless a test passes an older one.
constexpr int kVersion = 175;

// Returns the record as bytes, which the tests also use to compare two paint tools field by field.
std::vector<BYTE> Saved(const CPaintTool& tool) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  tool.Save(ar);
  return file.Data();
}

// Reading must consume the whole record, so each test that loads through here also checks its
// length. A leftover is reported without stopping the test.
CPaintTool Loaded(const std::vector<BYTE>& bytes, int version = kVersion) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  CPaintTool tool;
  tool.Load(ar, version);
  EXPECT_EQ(ar.Remaining(), 0u);
  return tool;
}

// The caller owns the image. Its left pixel is red and its right one blue, so a drawn pixel tells
// which part of the texture it came from.
Bitmap* TwoPixelImage() {
  auto* image = new Bitmap(2, 1, PixelFormat32bppARGB);
  image->SetPixel(0, 0, 0xFFFF0000u);
  image->SetPixel(1, 0, 0xFF0000FFu);
  return image;
}

class PaintTool : public DrawFixture {
 protected:
  // One paint tool of each kind.
  std::vector<CPaintTool> EveryKind() {
    // The index of each slot is also its kind number, which the round trip relies on. Slot 0 is
    // left as constructed, the empty kind.
    std::vector<CPaintTool> tools(7);
    auto* pen = new Pen(0xFF112233u, 2.5f);
    pen->SetDashStyle(DashStyleDot);
    tools[1].SetPen(pen);
    tools[2].SetSolidBrush(0x80445566u);
    // The values differ from one another, so two fields swapped in saving or loading would change
    // the result.
    auto* linear = new CPtLinearGradientBrush(RectF{1, 2, 30, 40}, 0xFF0000FFu, 0xFFFFFF00u, 33.0f);
    linear->SetWrapMode(WrapModeTileFlipX);
    tools[3].SetBrush(linear, CPaintTool::LinearGradient);
    const PointF points[] = {{0, 0}, {20, 0}, {20, 20}, {0, 20}};
    auto* radial = new CPtPathGradientBrush(points, 4, WrapModeClamp);
    ARGB surround[] = {0xFF010101u, 0xFF020202u, 0xFF030303u, 0xFF040404u};
    // The count is passed by address because the library may change it, so it has to be a
    // variable.
    int n = 4;
    radial->SetSurroundColors(surround, &n);
    radial->SetCenterColor(0xFFABCDEFu);
    radial->SetCenterPoint(PointF{7, 8});
    tools[4].SetBrush(radial, CPaintTool::PathGradient);
    tools[5].SetBrush(new HatchBrush(31, 0xFF00FF00u, 0xFF000080u), CPaintTool::Hatch);
    // The image is freed when this function returns while the brush lives on in the vector, so the
    // brush must not depend on it.
    std::unique_ptr<Bitmap> image(TwoPixelImage());
    tools[6].SetBrush(new TextureBrush(image.get(), WrapModeTileFlipY), CPaintTool::Texture);
    return tools;
  }
};

TEST_F(PaintTool, EveryKindRoundTrips) {
  std::vector<CPaintTool> tools = EveryKind();
  for (int kind = 0; kind <= 6; ++kind) {
    SCOPED_TRACE(kind);
    const std::vector<BYTE> first = Saved(tools[(size_t)kind]);
    CPaintTool back = Loaded(first);
    EXPECT_EQ(back.GetKind(), kind);
    // Saving what was loaded must give the same bytes, and so must saving a copy.
    EXPECT_EQ(Saved(back), first);
    CPaintTool copy(back);
    EXPECT_EQ(Saved(copy), first);
  }
  // Equal bytes would not reveal a field that is never saved, so some values are also checked
  // against those that were set.
  CPaintTool pen = Loaded(Saved(tools[1]));
  ASSERT_NE(pen.GetPen(), nullptr);
  EXPECT_EQ(pen.GetPen()->GetWidth(), 2.5f);
  EXPECT_EQ(pen.GetPen()->GetDashStyle(), DashStyleDot);
  EXPECT_EQ(pen.GetColour(), 0xFF112233u);
  EXPECT_EQ(Loaded(Saved(tools[2])).GetColour(), 0x80445566u);
}

TEST_F(PaintTool, OlderRecordsArePens) {
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    // Records of this age carry no kind: they are width, colour and dash style, and always load as
    // a pen.
    ar << 3.0f << (int)0xFF00FF00 << 1;
  }
  CPaintTool tool = Loaded(file.Data(), 166);
  EXPECT_EQ(tool.GetKind(), CPaintTool::Pen);
  EXPECT_EQ(tool.GetPen()->GetWidth(), 3.0f);
  EXPECT_EQ(tool.GetColour(), 0xFF00FF00u);
}

TEST_F(PaintTool, MoreSurroundColoursThanPointsAreDropped) {
  CMemFile file;
  {
    // The inner block ends the archive before the file's bytes are read.
    CArchive ar(&file, CArchive::store);
    ar << (int)CPaintTool::PathGradient << (BYTE)0 << 4;
    for (float v : {0.f, 0.f, 10.f, 0.f, 10.f, 10.f, 0.f, 10.f}) ar << v;
    // Six colours follow only four points. They must still be read, or the fields after them would
    // be taken from the wrong place.
    ar << 6;
    for (int i = 0; i < 6; ++i) ar << (int)(0xFF101010 + i);
    ar << (int)0xFFFFFFFF << 0.f << 0.f << 5.f << 5.f;
  }
  CPaintTool tool = Loaded(file.Data());
  ASSERT_EQ(tool.GetKind(), CPaintTool::PathGradient);
  auto* brush = static_cast<PathGradientBrush*>(tool.GetBrush());
  int n = brush->GetSurroundColorCount();
  // The vector holds at least one element, so its data pointer stays usable if the brush reports
  // no colours.
  std::vector<ARGB> colours((size_t)std::max(n, 1));
  brush->GetSurroundColors(colours.data(), &n);
  // The mask removes the last hex digit, the one in which the six stored colours differ. A single
  // comparison therefore rules out each of them: the whole set is dropped, not just the two extra
  // ones.
  for (int i = 0; i < n; ++i) EXPECT_NE(colours[(size_t)i] & 0xFFFFFFF0u, 0xFF101010u);
  // A point count below 1 ends the record with an empty paint tool.
  CMemFile empty;
  {
    CArchive ar(&empty, CArchive::store);
    ar << (int)CPaintTool::PathGradient << (BYTE)0 << 0;
  }
  EXPECT_EQ(Loaded(empty.Data()).GetKind(), CPaintTool::None);
}

TEST_F(PaintTool, TextureRecordWithoutImage) {
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    // The record has the texture kind, a 0 where an image would be announced, and a 3. The kind
    // survives without a brush, the scaled brush is null, and saving must give back the same
    // bytes, the 3 included.
    ar << (int)CPaintTool::Texture << 0 << 3;
  }
  CPaintTool tool = Loaded(file.Data());
  EXPECT_EQ(tool.GetKind(), CPaintTool::Texture);
  EXPECT_EQ(tool.GetBrush(), nullptr);
  EXPECT_EQ(tool.GetScaledBrush(PointF{}, 8), nullptr);
  EXPECT_EQ(Saved(tool), file.Data());
}

TEST_F(PaintTool, ViewPensAndBrushes) {
  std::vector<CPaintTool> tools = EveryKind();
  // A solid brush yields no pen, but a pen does yield a brush: a solid one in the pen's colour.
  EXPECT_EQ(tools[2].GetScaledPen(PointF{}, 8), nullptr);
  Brush* fromPen = tools[1].GetScaledBrush(PointF{}, 8);
  ASSERT_NE(fromPen, nullptr);
  // The type has to be certain before the cast below.
  ASSERT_EQ(fromPen->GetType(), BrushTypeSolidColor);
  ARGB c = 0;
  static_cast<SolidBrush*>(fromPen)->GetColor(&c);
  EXPECT_EQ(c, 0xFF112233u);
  Pen* scaled = tools[1].GetScaledPen(PointF{}, 8);
  ASSERT_NE(scaled, nullptr);
  // The view scale multiplies the width: 2.5 times 8 is 20.
  EXPECT_EQ(scaled->GetWidth(), 20.0f);
  EXPECT_EQ(tools[0].GetScaledBrush(PointF{}, 8), nullptr);
  EXPECT_EQ(tools[0].GetScaledPen(PointF{}, 8), nullptr);
}

// The library filters textures, so a pixel is judged by its main colour.
bool Mostly(ARGB c, ARGB expected) {
  // Each of the four channels may differ by up to 32. Red and blue differ by 255 in two channels,
  // so they cannot be confused. The casts to int come before the subtraction because unsigned
  // values would wrap.
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs((int)(c >> shift & 0xFF) - (int)(expected >> shift & 0xFF)) > 0x20) return false;
  return true;
}

TEST_F(PaintTool, TexturesFollowTheViewScale) {
  std::unique_ptr<Bitmap> image(TwoPixelImage());
  CPaintTool brush;
  brush.SetBrush(new TextureBrush(image.get(), WrapModeTile), CPaintTool::Texture);
  Canvas(4, 1);
  // At scale 8 the brush still lays one texture pixel on each canvas pixel, so red and blue
  // alternate and red returns at x = 2.
  graphics->FillRectangle(brush.GetScaledBrush(PointF{}, 8), RectF{0, 0, 4, 1});
  EXPECT_TRUE(Mostly(At(0, 0), 0xFFFF0000u));
  EXPECT_TRUE(Mostly(At(1, 0), 0xFF0000FFu));
  EXPECT_TRUE(Mostly(At(2, 0), 0xFFFF0000u));

  TextureBrush fill(image.get(), WrapModeTile);
  CPaintTool pen;
  pen.SetPen(new Pen(&fill, 1.0f));
  Pen* view = pen.GetScaledPen(PointF{}, 8);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetWidth(), 8.0f);
  // A textured pen does grow with the scale: each texture pixel is 8 wide. So x = 3 falls in the
  // red 0 to 7, x = 12 in the blue 8 to 15, and x = 20 in the repeated red 16 to 23.
  Canvas(32, 8);
  graphics->DrawLine(view, 0, 4, 32, 4);
  EXPECT_TRUE(Mostly(At(3, 4), 0xFFFF0000u));
  EXPECT_TRUE(Mostly(At(12, 4), 0xFF0000FFu));
  EXPECT_TRUE(Mostly(At(20, 4), 0xFFFF0000u));
}

TEST_F(PaintTool, ParseTextForms) {
  struct Row { const char* text; int kind; ARGB colour; float width; DashStyle dash; };
  // A width after the colour makes a pen; a colour alone makes a brush. "255,0,0" is read wholly
  // as a colour, so a numeric colour needs parentheses before a width can follow. The dash may be
  // a word or a number, and an unknown word gives a solid line. Width and dash are not compared
  // for brush rows.
  const Row rows[] = {
      {"red", CPaintTool::Brush, 0xFFFF0000u, 0, DashStyleSolid},
      {"red,2,dash", CPaintTool::Pen, 0xFFFF0000u, 2, DashStyleDash},
      {"#ff0000,1.5", CPaintTool::Pen, 0xFFFF0000u, 1.5f, DashStyleSolid},
      {"(255,0,0),3", CPaintTool::Pen, 0xFFFF0000u, 3, DashStyleSolid},
      {"255,0,0", CPaintTool::Brush, 0xFFFF0000u, 0, DashStyleSolid},
      {" Blue , 4 , 3 ", CPaintTool::Pen, 0xFF0000FFu, 4, DashStyleDashDot},
      {"red,2,zigzag", CPaintTool::Pen, 0xFFFF0000u, 2, DashStyleSolid},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::unique_ptr<CPaintTool> tool(ParsePaintTool(row.text));
    EXPECT_EQ(tool->GetKind(), row.kind);
    EXPECT_EQ(tool->GetColour(), row.colour);
    if (row.kind == CPaintTool::Pen) {
      EXPECT_EQ(tool->GetPen()->GetWidth(), row.width);
      EXPECT_EQ(tool->GetPen()->GetDashStyle(), row.dash);
    }
  }
}

TEST_F(PaintTool, SelfAssignmentKeepsTheValue) {
  std::vector<CPaintTool> tools = EveryKind();
  const std::vector<BYTE> before = Saved(tools[3]);
  // A gradient is used because it holds a brush object: an assignment that released the old brush
  // before copying would lose it here.
  CPaintTool& same = tools[3];
  tools[3] = same;
  EXPECT_EQ(Saved(tools[3]), before);
}

// Script values as the script layer would answer for them: 1 nil, 2 a wrapped pen,
// 3 a wrapped hatch brush, anything else an integer colour.
class FakeScript : public IScriptPaintValues {
 public:
  FakeScript() : m_pen(0xFF123456u, 3), m_hatch(5, 0xFF00FF00u, 0xFF000000u) {}
  Value Nil() const override { return 1; }
  bool IsNil(Value v) const override { return v == 1; }
  const char* ClassName(Value v) const override { return v == 2 ? "Pen" : v == 3 ? "HatchBrush" : "Integer"; }
  // The pointer leads to a member of this object, so the paint tool has to make its own copy.
  const Pen* WrappedPen(Value) const override { return &m_pen; }
  const Brush* WrappedBrush(Value) const override { return &m_hatch; }
  DWORD ToColour(Value v) const override { return (DWORD)v; }
  // The wrapper takes over the pen it is given, so it deletes it. It notes the class name and
  // returns a fixed value that the test can recognise; brushes are treated alike with 101.
  Value WrapPen(const char* className, Pen* pen) const override {
    wrapped = className;
    delete pen;
    return 100;
  }
  Value WrapBrush(const char* className, Brush* brush) const override {
    wrapped = className;
    delete brush;
    return 101;
  }
  // Mutable because the wrapping methods are const in the interface.
  mutable std::string wrapped;

 private:
  Pen m_pen;
  HatchBrush m_hatch;
};

TEST_F(PaintTool, ScriptValuesInAndOut) {
  FakeScript script;
  InstallScriptPaintValues(&script);
  CPaintTool tool;
  tool.SetFromRuby(2);
  EXPECT_EQ(tool.GetKind(), CPaintTool::Pen);
  EXPECT_EQ(tool.GetColour(), 0xFF123456u);
  EXPECT_EQ(tool.ToRuby(), 100u);
  EXPECT_EQ(script.wrapped, "Pen");
  tool.SetFromRuby(3);
  EXPECT_EQ(tool.GetKind(), CPaintTool::Hatch);
  EXPECT_EQ(tool.ToRuby(), 101u);
  EXPECT_EQ(script.wrapped, "HatchBrush");
  // This value is none of 1, 2 or 3, so the fake calls it an integer and it is used directly as a
  // colour.
  tool.SetFromRuby(0xFF00FF00u);
  EXPECT_EQ(tool.GetKind(), CPaintTool::Brush);
  EXPECT_EQ(tool.GetColour(), 0xFF00FF00u);
  tool.SetFromRuby(1);
  EXPECT_EQ(tool.GetKind(), CPaintTool::None);
  EXPECT_EQ(tool.ToRuby(), 1u);
  // The installed object is local to this test, so the pointer must be withdrawn before it goes
  // out of scope.
  InstallScriptPaintValues(nullptr);
}

TEST_F(PaintTool, WrongDirectionRaisesTheArchiveException) {
  CPaintTool tool;
  tool.SetSolidBrush(0xFF000000u);
  CMemFile file;
  // Save needs a storing archive and Load a loading one. The mismatch must raise the exception in
  // both directions.
  CArchive loading(&file, CArchive::load);
  EXPECT_THROW(tool.Save(loading), CArchiveException);
  CArchive storing(&file, CArchive::store);
  EXPECT_THROW(tool.Load(storing, kVersion), CArchiveException);
}

}  // namespace
}  // namespace qm::test
