// Links drawn in the schematic, in pixels off-screen: the colour by state, the arrow
// at the target, the order marks of a pin's later links, and the link colours of
// the connector types.
#include <gtest/gtest.h>

#include <map>

#include "base/RunMode.h"
#include "drawing/ColourMath.h"
#include "engine/gui/LinkColours.h"
#include "engine/gui/SchematicStyle.h"
#include "engine/tests/EngineTestKit.h"
#include "platform/gdiplus.h"

using namespace qm::test;

namespace {

enum : int { kFromId = 760, kToId = 761 };

// Holds a float source at the origin and a float target 20 units to its right, plus a 240 by 80
// pixel canvas. At zoom 8 the canvas shows 30 by 10 units.
class LinkDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRunMode(RUNMODE_AUTHORING);
    MakeTypeDef(kFromId, {}, {PinSpec{CT_FLOAT, 6}});
    MakeTypeDef(kToId, {CT_FLOAT}, {});
    from = bench.Add(kFromId, 0, 0);
    to = bench.Add(kToId, 20, 0);
    canvas = std::make_unique<Gdiplus::Bitmap>(240, 80, Gdiplus::PixelFormat32bppARGB);
    graphics = std::make_unique<Gdiplus::Graphics>(canvas.get());
    // Starts from fully transparent pixels, so a drawn colour cannot be mistaken for background.
    graphics->Clear(0);
  }
  // The run mode is global and would carry over into the next test.
  void TearDown() override { SetRunMode(RUNMODE_VST3); }
  void Draw(CLink* link, bool dragging = false, const CPointF* dragPoint = nullptr) {
    CLink::DrawContext dc;
    dc.graphics = graphics->Native();
    // The pixel boxes in the tests are worked out for this zoom and must change with it.
    dc.zoom = 8;
    dc.dragging = dragging;
    dc.dragPoint = dragPoint;
    link->Draw(dc);
  }
  Gdiplus::ARGB At(int x, int y) const {
    Gdiplus::ARGB c = 0;
    canvas->GetPixel(x, y, &c);
    return c;
  }
  int Count(Gdiplus::ARGB colour, int x0, int x1, int y0, int y1) const {
    // Both ends of the ranges are included and the colour must match exactly. Blended edge pixels
    // do not count, so the tests ask whether a colour occurs, not how often.
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += At(x, y) == colour;
    return n;
  }

  Bench bench;
  ProbeInst* from = nullptr;
  ProbeInst* to = nullptr;
  std::unique_ptr<Gdiplus::Bitmap> canvas;
  std::unique_ptr<Gdiplus::Graphics> graphics;
};

}  // namespace

// Source pin at (6, 3), target pin at (20, 3): pixels (48, 24) to (160, 24) at zoom 8.
TEST_F(LinkDrawing, AFrozenLinkDrawsInTheErrorColourAndTheArrowReachesTheTarget) {
  CLink* link = bench.Link(from, 0, to, 0);
  // The flag is set directly, which spares the test from running a trigger loop to freeze the
  // link.
  link->m_triggerFrozen = true;
  Draw(link);
  const Gdiplus::ARGB error = GetSchematicStyle(STYLE_LINK_ERROR).colour;
  EXPECT_GT(Count(error, 60, 120, 20, 28), 0) << "the line";
  EXPECT_EQ(Count(error, 40, 50, 0, 79), 0) << "stops short of the source pin";
  // The arrow: drawn between the excluded discs, its head ending 1.25 units (10
  // pixels) before the target; the head's antialiased tip may touch the next pixels.
  EXPECT_GT(Count(error, 135, 150, 18, 30), 0);
  // The head ends at 160 - 10 = 150. The box starts at 154, which leaves a few pixels for the soft
  // tip.
  EXPECT_EQ(Count(error, 154, 239, 0, 79), 0);
}

TEST_F(LinkDrawing, ADraggedLinkDrawsInTheDraggingColourToTheDragPoint) {
  CLink* link = bench.Link(from, 0, to, 0);
  link->m_triggerFrozen = true;  // dragging wins over the frozen colour
  const CPointF drag{200, 60};
  Draw(link, true, &drag);
  const Gdiplus::ARGB dragging = GetSchematicStyle(STYLE_LINK_DRAGGING).colour;
  // The box lies below row 24, where both pins are, so a line drawn to the target and not to the
  // drag point would leave it empty.
  EXPECT_GT(Count(dragging, 150, 190, 40, 60), 0);
  // Searches the whole canvas, so neither line nor arrow may still use the frozen colour.
  EXPECT_EQ(Count(GetSchematicStyle(STYLE_LINK_ERROR).colour, 0, 239, 0, 79), 0);
}

TEST_F(LinkDrawing, AnOutputsSecondLinkDrawsOneOrderMark) {
  auto* other = bench.Add(kToId, 20, 6);
  CLink* first = bench.Link(from, 0, to, 0);
  CLink* second = bench.Link(from, 0, other, 0);
  const Gdiplus::ARGB mark = GetSchematicStyle(STYLE_LINK_ORDER_COLOUR).colour;
  // If the two colours were equal, the line itself would count as a mark and the checks below
  // would prove nothing.
  ASSERT_NE(mark, GetConnectorLinkColour(CT_FLOAT, 0));
  Draw(first);
  EXPECT_EQ(Count(mark, 40, 80, 0, 79), 0) << "the first link has no mark";
  graphics->Clear(0);
  // The mark is expected near x = 48 + 1.2 * 8 + 1, about 59, inside the box from 55 to 70.
  Draw(second);
  // One mark, starting 1.2 units plus a pixel out from the source pin.
  EXPECT_GT(Count(mark, 55, 70, 15, 35), 0);
}

TEST(LinkColours, BlendBetweenTheLinkColourAndItsHighlightOrContrast) {
  SetRunMode(RUNMODE_AUTHORING);
  const uint32_t link = GetSchematicStyle(641).colour;
  EXPECT_EQ(GetConnectorLinkColour(CT_FLOAT, 0.5f), LerpColor(link, GetSchematicStyle(641 + 46).colour, 0.5f));
  EXPECT_EQ(GetConnectorLinkColour(CT_FLOAT, 0), link);
  // The blend factor is clamped to 0..1: -1 gives the plain link colour and 2 the full highlight.
  EXPECT_EQ(GetConnectorLinkColour(CT_FLOAT, -1), link);
  EXPECT_EQ(GetConnectorLinkColour(CT_FLOAT, 2), GetSchematicStyle(641 + 46).colour);
  EXPECT_EQ(GetConnectorLinkColourAlt(CT_FLOAT, 2), GetSchematicStyle(641 + 92).colour);
  EXPECT_EQ(GetConnectorLinkColour(0, 0), 0u) << "no symbol, no colour";
  EXPECT_EQ(GetConnectorLinkColour(41, 0.5f), 0u);
  // This test has no fixture to reset the mode. Failed EXPECT checks do not leave the function, so
  // this line is still reached.
  SetRunMode(RUNMODE_VST3);
}

TEST_F(LinkDrawing, AModulesContentsDrawTheirLinksOnlyInTheAuthoringMode) {
  bench.Link(from, 0, to, 0);
  // Read once while the mode is still authoring, before the rows start to switch it.
  const Gdiplus::ARGB colour = GetConnectorLinkColour(CT_FLOAT, 0);
  // leaveOutSource puts the source component on the leave-out list. The last two rows show that
  // the list hides the link only together with flag 0x10.
  struct Row {
    const char* name;
    int runMode;
    int flags;
    bool leaveOutSource;
    bool drawn;
  };
  const Row rows[] = {
      {"authoring", RUNMODE_AUTHORING, 0, false, true},
      {"plug-in", RUNMODE_VST3, 0, false, false},
      {"no links", RUNMODE_AUTHORING, 0x80, false, false},
      {"filtered: the source is left out", RUNMODE_AUTHORING, 0x10, true, false},
      {"left out without the filter", RUNMODE_AUTHORING, 0, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetRunMode(row.runMode);
    graphics->Clear(0);
    std::vector<CInst*> leaveOut;
    if (row.leaveOutSource) leaveOut.push_back(from);
    bench.module->GetContents()->DrawContents(graphics->Native(), 8, nullptr, row.flags, {}, leaveOut);
    EXPECT_EQ(Count(colour, 60, 120, 20, 28) > 0, row.drawn);
  }
}
