// The small drawing utilities: the background colour the engine finds (none, the
// first depth first), its stored form; the text measurer's empty text and its one
// measurement per stamp; the render quality the smoothing view sets for the chain
// below it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "components/gui/CInstBackgroundColor.h"
#include "components/gui/SmallDrawingUtilities.h"
#include "drawing/DrawGuards.h"
#include "drawing/GdiplusLibrary.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/archive.h"
#include "platform/gdiplus.h"
#include "window/CSchematicWnd.h"

using namespace qm::test;

namespace {

// SetUp registers the first two with MakeTypeDef for the probe classes below; the other three are
// handed to Make together with the component class under test.
enum : int { kSourceId = 780, kRecorderId = 781, kBackgroundId = 1055, kMeasureId = 1015, kSmoothId = 224 };

// Answers a text and an area.
class TextSource : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  // Answers a pointer to its own member, the same for whichever output is asked.
  CRectF* R2L_GetArea(int, int) override { return &area; }
  CRectF area{0, 0, 100, 20};
};

// Records the render quality it is drawn with.
class QualityRecorder : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  // The modes are copied out during the draw, because the smoothing view puts the graphics back
  // before its own draw returns.
  void L2R_Draw(int, GpGraphics* g, const CPointF&, float, const CRectF*, DWORD, int) override {
    Gdiplus::Graphics graphics(g);
    smoothing = graphics.GetSmoothingMode();
    text = graphics.GetTextRenderingHint();
  }
  Gdiplus::SmoothingMode smoothing = Gdiplus::SmoothingModeDefault;
  Gdiplus::TextRenderingHint text = Gdiplus::TextRenderingHintSystemDefault;
};

class DrawingUtilities : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    StartupGdiplus();
    // The order of the outputs is what the Connect calls count on: 0 is the text, 1 the area, 2
    // the boolean.
    MakeTypeDef(kSourceId, {}, {{CT_STRING}, {CT_AREA}, {CT_BOOLEAN}});
    MakeTypeDef(kRecorderId, {CT_VIEW}, {});
    engine = std::make_unique<CSynth>();
  }
  // The colour is passed with its alpha byte, which the storage test relies on.
  CInstBackgroundColor* Background(CInstCustom* module, DWORD colour) {
    auto* c = Make<CInstBackgroundColor>(kBackgroundId, module);
    c->SetColour(colour);
    return c;
  }
  std::unique_ptr<CSynth> engine;
};

// The inner module is made before the root's own colour. A walk that goes down first therefore
// meets 0xFF112233, while one that finished the root's level first would answer 0xFF445566.
TEST_F(DrawingUtilities, TheEngineFindsNoneOrTheFirstBackgroundColourDepthFirst) {
  CInstCustom* root = engine->GetRootModule();
  engine->FindBackgroundColor();
  // All ones means that none was found; opaque white has the same value.
  EXPECT_EQ(engine->GetWindowState().m_backgroundColour, 0xFFFFFFFFu);
  CInstCustom* inner = Make<CInstCustom>(1, root);
  Background(inner, 0xFF112233u);
  Background(root, 0xFF445566u);
  engine->FindBackgroundColor();
  EXPECT_EQ(engine->GetWindowState().m_backgroundColour, 0xFF112233u);
}

TEST_F(DrawingUtilities, AStoredBackgroundColourLoadsOpaqueAndAShortRecordRaisesTheArchiveError) {
  CInstBackgroundColor* colour = Background(engine->GetRootModule(), 0x80A0B0C0u);
  CMemFile stored;
  {
    // The inner block ends the storing archive before the bytes are read back.
    CArchive ar(&stored, CArchive::store);
    colour->SaveData(ar);
    ar.Flush();
  }
  // Three bytes are kept, red, green and blue; the alpha 0x80 is dropped.
  ASSERT_EQ(stored.Data(), (std::vector<BYTE>{0xA0, 0xB0, 0xC0}));
  CMemFile whole(stored.Data().data(), stored.Data().size());
  CArchive in(&whole, CArchive::load);
  // Loading goes into the component that was saved. Its alpha turning from 0x80 to 0xFF shows that
  // the load really wrote the colour.
  colour->LoadData(in, 175);
  EXPECT_EQ(colour->GetBackgroundColour(), 0xFFA0B0C0u);
  // Two of the three bytes, so the record runs out at the last one.
  CMemFile cut(stored.Data().data(), 2);
  CArchive shortIn(&cut, CArchive::load);
  EXPECT_ANY_THROW(colour->LoadData(shortIn, 175));
}

TEST_F(DrawingUtilities, MeasuringAnEmptyTextGivesZeroAndOneStampMeasuresOnce) {
  CSchematicWnd window;  // the engine measures only while it has a window
  window.BindEngine(engine.get());
  CInstCustom* root = engine->GetRootModule();
  auto* source = new TextSource(kSourceId, root, nullptr);
  root->GetContents()->AddComponent(source);
  auto* measure = Make<CInstMeasureText>(kMeasureId, root);
  // Input 0 of the measurer takes the text and input 1 the area.
  Connect(root, source, 0, measure, 0);
  Connect(root, source, 1, measure, 1);

  // No text has been set yet; the answer must still be a rectangle, not null.
  const CRectF* empty = measure->R2L_GetArea(engine->NextStamp(), 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(*empty, (CRectF{}));
  source->stringValue = "Quillmere";
  const int stamp = engine->NextStamp();
  // Taken after the empty query, so whatever that one added to the count does not matter. Both
  // calls below share one stamp, and the second must not raise the count.
  const int before = measure->GetMeasureCount();
  // Copied by value: two pointers to one rectangle would make the comparison below true whatever
  // the second call did.
  const CRectF first = *measure->R2L_GetArea(stamp, 0);
  const CRectF second = *measure->R2L_GetArea(stamp, 0);
  EXPECT_EQ(measure->GetMeasureCount(), before + 1);
  EXPECT_EQ(first, second);
  // Keeps two equal but empty results from passing.
  EXPECT_GT(first.w, 0.0f);
  // The window is a local and goes before the fixture's engine, so the two are parted first.
  window.UnbindEngine();
}

TEST_F(DrawingUtilities, SmoothWithoutATextInputGivesSmoothShapesAndAntialiasedTextOrSharpShapesAndClearType) {
  CInstCustom* root = engine->GetRootModule();
  auto* source = new TextSource(kSourceId, root, nullptr);
  root->GetContents()->AddComponent(source);
  auto* smooth = Make<CInstSmooth>(kSmoothId, root);
  auto* recorder = new QualityRecorder(kRecorderId, root, nullptr);
  root->GetContents()->AddComponent(recorder);
  // Only the boolean on input 1 is linked. The draw then runs from the smoothing view's output 0
  // to the recorder.
  Connect(root, source, 2, smooth, 1);
  Connect(root, smooth, 0, recorder, 0);
  // What the render guard's two settings read back as.
  Gdiplus::Bitmap canvas(4, 4, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics graphics(&canvas);
  struct Row {
    bool smooth;
    Gdiplus::SmoothingMode shapes;
    Gdiplus::TextRenderingHint text;
  };
  // Only the first field is given; the loop fills in the other two through its reference.
  Row rows[2] = {{true}, {false}};
  for (Row& row : rows) {
    // A new guard for each row, restored at the end, so the second row starts from the same state
    // as the first.
    CRenderHintGuard guard;
    if (row.smooth)
      guard.SetSmooth(&graphics, false);  // antialiased text
    else
      guard.SetSharp(&graphics, true);  // ClearType text
    row.shapes = graphics.GetSmoothingMode();
    row.text = graphics.GetTextRenderingHint();
    guard.Restore();
  }
  // If the two settings read back alike, the checks on the recorder could not tell them apart.
  ASSERT_NE(rows[0].shapes, rows[1].shapes);
  ASSERT_NE(rows[0].text, rows[1].text);
  const Gdiplus::SmoothingMode before = graphics.GetSmoothingMode();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.smooth);
    source->boolValue = row.smooth;
    smooth->L2R_Draw(engine->NextStamp(), graphics.Native(), CPointF{}, 8, nullptr, 0, 0);
    EXPECT_EQ(recorder->smoothing, row.shapes);
    EXPECT_EQ(recorder->text, row.text);
    // The recorder has seen the changed mode by now; the same graphics must read as it did before
    // the draw.
    EXPECT_EQ(graphics.GetSmoothingMode(), before) << "restored afterwards";
  }
}

}  // namespace
