// What the routing components draw on their bodies: the selection line of the
// routers, the route lines of the matrix, the option rows and the empty-list text.
#include <gtest/gtest.h>

#include <memory>

#include "base/RunMode.h"
#include "components/green/routing/Buses.h"
#include "components/green/routing/CInstModMatrix.h"
#include "components/green/routing/CInstMultiplexer.h"
#include "components/green/routing/OptionSelectors.h"
#include "components/green/routing/tests/RoutingTestKit.h"
#include "drawing/GdiplusLibrary.h"
#include "engine/gui/SchematicStyle.h"
#include "platform/gdiplus.h"

namespace qm::test {
namespace {

// Each test paints a component on a transparent 240 by 240 bitmap through the graphics' native
// handle and then counts pixels. The checks therefore prove that something, or a given style
// colour, was drawn, but not where.
class BodyDrawing : public RoutingTest {
 protected:
  void SetUp() override {
    RoutingTest::SetUp();
    SetRunMode(RUNMODE_AUTHORING);  // the engine's own theme defaults
    StartupGdiplus();
    ASSERT_TRUE(IsGdiplusStarted());
    canvas = std::make_unique<Gdiplus::Bitmap>(240, 240, Gdiplus::PixelFormat32bppARGB);
    graphics = std::make_unique<Gdiplus::Graphics>(canvas.get());
    // Colour 0 is fully transparent, and Painted takes it as untouched, so the canvas has to start
    // from it.
    graphics->Clear(0);
  }
  void TearDown() override {
    // The graphics draws into the bitmap, so it is released before the bitmap it refers to.
    graphics.reset();
    canvas.reset();
    RoutingTest::TearDown();
  }
  int Painted() const {
    int n = 0;
    for (int y = 0; y < (int)canvas->GetHeight(); ++y)
      for (int x = 0; x < (int)canvas->GetWidth(); ++x) {
        Gdiplus::ARGB c = 0;
        canvas->GetPixel(x, y, &c);
        // Any non-zero ARGB value counts, so opaque black (0xFF000000) is paint too.
        n += c != 0;
      }
    return n;
  }
  int Count(Gdiplus::ARGB colour) const {
    int n = 0;
    for (int y = 0; y < (int)canvas->GetHeight(); ++y)
      for (int x = 0; x < (int)canvas->GetWidth(); ++x) {
        Gdiplus::ARGB c = 0;
        canvas->GetPixel(x, y, &c);
        // The match is exact: an edge pixel blended with the background is not counted.
        n += c == colour;
      }
    return n;
  }
  std::unique_ptr<Gdiplus::Bitmap> canvas;
  std::unique_ptr<Gdiplus::Graphics> graphics;
};

TEST_F(BodyDrawing, RoutersDrawTheirLines) {
  auto* mux = Component<CInstMultiplexer>(149);
  mux->DrawBody(graphics->Native(), CPointF{1, 1}, 10, nullptr, 0);
  EXPECT_GT(Painted(), 0);
  // Wipes the multiplexer's pixels, so the next count belongs to the matrix.
  graphics->Clear(0);
  auto* matrix = Component<CInstModMatrix>(541);
  for (int i = 0; i < 2; ++i) Link(Probe<StreamProbe>(kStreamSource), 0, matrix, i + 1);
  Link(matrix, 0, Probe<StreamProbe>(kStreamSink), 0);
  // The pairs read input, output: inputs 0 and 1 both go to output 0, which gives the body two
  // routes to show.
  matrix->ParseRoutes("0,0,1,0");
  matrix->DrawBody(graphics->Native(), CPointF{1, 1}, 10, nullptr, 0);
  EXPECT_GT(Painted(), 0);
}

TEST_F(BodyDrawing, OptionRowsUseTheSelectedStyle) {
  auto* selector = Component<CInstIndexSelector>(408);
  ProbeInst* options = Probe(kValueSource);
  options->stringValue = "first,second";
  Link(options, kOutString, selector, 0);
  selector->Initialise();
  selector->DrawBody(graphics->Native(), CPointF{1, 1}, 8, nullptr, 0);
  // Two rows with one selected must show both colours: the selected row's style lies 6 after the
  // plain row's.
  EXPECT_GT(Count(GetSchematicStyle(STYLE_OPTION_ROWS + 6).colour), 0) << "row 0 is selected";
  EXPECT_GT(Count(GetSchematicStyle(STYLE_OPTION_ROWS).colour), 0);
}

TEST_F(BodyDrawing, AnEmptyListDrawsItsText) {
  auto* settings = Component<CInstXSettings>(167);
  settings->DrawAt(graphics->Native(), CPointF{1, 1}, 8, nullptr, 0);
  auto* selector = Component<CInstIndexSelector>(408);
  // Removes what the settings component painted, so the count below comes from the selector, which
  // has no options linked.
  graphics->Clear(0);
  selector->DrawBody(graphics->Native(), CPointF{1, 1}, 8, nullptr, 0);
  EXPECT_GT(Painted(), 0) << "the empty-list text";
}

TEST_F(BodyDrawing, BusPinsShowTheirMemberNames) {
  auto* create = Component<CInstBusCreate>(134);
  ProbeInst* names = Probe(kValueSource);
  names->stringValue = "left,right";
  Link(names, kOutString, create, 0);
  create->Initialise();
  create->Resize(CPointF{12, 0});
  create->DrawBody(graphics->Native(), CPointF{1, 1}, 8, nullptr, 0);
  EXPECT_GT(Painted(), 0);
}

}  // namespace
}  // namespace qm::test
