// Drawing in the schematic, in pixels off-screen: striped outlines of components in
// error, a module's face in the plug-in modes and in the authoring mode, and fitting
// a component into a rectangle.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "catalogue/CInstTypeDef.h"
#include "catalogue/PrimitiveGraphics.h"
#include "drawing/GdiplusLibrary.h"
#include "engine/gui/CStripedPen.h"
#include "engine/gui/DrawItemCaption.h"
#include "engine/gui/SchematicStyle.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/modules/ModulePinLabels.h"
#include "factory/tests/ModuleTestKit.h"
#include "engine/wireless/CInstWirelessIn.h"
#include "engine/wireless/CInstWirelessOut.h"
#include "platform/gdiplus.h"

using namespace qm::test;

namespace {

// SetUp gives the first a body rectangle, the second a View input and the third a Boolean output.
enum : int { kBodyId = 753, kPanelViewId = 754, kBooleanSourceId = 755 };

// A component whose error state is a plain switch. It either draws through the base class or just
// notes the zoom and position it was given.
class ErringProbe : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  bool HasError() override { return erring; }
  void DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override {
    drawnZoom = zoom;
    drawnAt = position;
    // Leaves after noting the arguments, so a test of the arithmetic needs no pixels.
    if (recordOnly) return;
    CInst::DrawAt(g, position, zoom, clip, flags);
  }
  bool erring = true;
  bool recordOnly = false;
  float drawnZoom = 0;
  CPointF drawnAt;
};

// Floods the clip it receives with one opaque colour, so the number of green pixels measures how
// much of the panel was let through.
class FillingView : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  void L2R_Draw(int, GpGraphics* g, const CPointF&, float, const CRectF* clip, DWORD, int) override {
    Gdiplus::Graphics graphics(g);
    Gdiplus::SolidBrush brush(0xFF00FF00u);
    // Without a clip it fills more than the 200 x 200 canvas, so drawing that escapes its panel
    // cannot go unnoticed.
    const CRectF a = clip ? *clip : CRectF{0, 0, 1000, 1000};
    graphics.FillRectangle(&brush, Gdiplus::RectF{a.x, a.y, a.w, a.h});
  }
};

class SchematicDrawing : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    // GDI+ has to run before the bitmap and graphics below are made.
    StartupGdiplus();
    ASSERT_TRUE(IsGdiplusStarted());
    CInstTypeDef* def = MakeTypeDef(kBodyId, {}, {});
    // In grid squares. At zoom 8 the body is 72 x 88 pixels, which the outline and fitting tests
    // count on.
    def->body = CRectF{0, 0, 9, 11};
    MakeTypeDef(kPanelViewId, {CT_VIEW}, {});
    MakeTypeDef(kBooleanSourceId, {}, {{CT_BOOLEAN}});
    engine = std::make_unique<CSynth>();
    canvas = std::make_unique<Gdiplus::Bitmap>(200, 200, Gdiplus::PixelFormat32bppARGB);
    graphics = std::make_unique<Gdiplus::Graphics>(canvas.get());
    // Transparent zero marks an untouched pixel, so counting colour 0 tells how much was left
    // alone.
    graphics->Clear(0);
  }
  void TearDown() override {
    // The graphics draws on the canvas and goes before it.
    graphics.reset();
    canvas.reset();
    engine.reset();
    // The run mode outlives the fixture, so a test that switched to authoring must not pass it on.
    SetRunMode(RUNMODE_VST3);
    ModuleTest::TearDown();
  }
  // Counts the pixels of each exact colour. Smoothed edges produce mixed colours that are counted
  // under their own values, which is why many tests ask for a lower bound instead of an exact
  // number.
  std::map<Gdiplus::ARGB, int> Colours() const {
    std::map<Gdiplus::ARGB, int> count;
    for (int y = 0; y < (int)canvas->GetHeight(); ++y)
      for (int x = 0; x < (int)canvas->GetWidth(); ++x) {
        Gdiplus::ARGB c = 0;
        canvas->GetPixel(x, y, &c);
        ++count[c];
      }
    return count;
  }
  // A module at (4, 2) showing a properties panel whose view fills what it is asked to
  // draw in green.
  CInstCustom* MakePanelModule() {
    CInstCustom* module = Make<CInstCustom>(1, engine->GetRootModule(), 4, 2);
    auto* gui = Make<CInstModuleGui>(CInstModuleGui::kPropertiesId, module);
    auto* view = new FillingView(kPanelViewId, module, nullptr);
    module->GetContents()->AddComponent(view);
    Connect(module, gui, 0, view, 0);
    // Set by hand, because adding a properties GUI does not make it the face shown.
    module->m_currentGui = gui;
    // Done before anything draws the panel or reads its inner area.
    gui->ApplyEdgeAnchors();
    return module;
  }
  std::unique_ptr<CSynth> engine;
  std::unique_ptr<Gdiplus::Bitmap> canvas;
  std::unique_ptr<Gdiplus::Graphics> graphics;
};

}  // namespace

TEST_F(SchematicDrawing, AStripedPenShowsBothColours) {
  Gdiplus::Graphics g(canvas.get());
  CStripedPen pen(0xFFFFFF00u, 0xFFFF0000u, 1.0f, 20);
  ASSERT_NE(pen.Get(), nullptr);
  EXPECT_EQ(pen.GetLastStatus(), Gdiplus::Ok);
  // The line crosses the full 200 pixels of the canvas, which leaves ample room for more than 100
  // pixels of each stripe.
  g.DrawLine(pen.Get(), 0, 50, 200, 50);
  const auto colours = Colours();
  EXPECT_GT(colours.count(0xFFFF0000u) ? colours.at(0xFFFF0000u) : 0, 100);
  EXPECT_GT(colours.count(0xFFFFFF00u) ? colours.at(0xFFFFFF00u) : 0, 100);
}

TEST_F(SchematicDrawing, AnErringComponentsOutlineShowsBothStripeColours) {
  // Comes before the entries are read: outside the authoring mode both would answer the same
  // black.
  SetRunMode(RUNMODE_AUTHORING);
  const CStyleValue first = GetSchematicStyle(STYLE_ERROR_OUTLINE_1), second = GetSchematicStyle(STYLE_ERROR_OUTLINE_2);
  ASSERT_NE(first.colour, second.colour);
  auto* probe = new ErringProbe(kBodyId, engine->GetRootModule(), nullptr);
  engine->GetRootModule()->GetContents()->AddComponent(probe);
  probe->Draw(graphics->Native(), 8, nullptr, 0);
  auto colours = Colours();
  EXPECT_GT(colours[first.colour], 20);
  EXPECT_GT(colours[second.colour], 20);
  // Inset: nothing outside the body.
  Gdiplus::ARGB outside = 1;
  // The body ends at 9 x 8 = 72 pixels, so x = 73 lies just past it. The variable starts at 1 so
  // that a failed read cannot pass for an empty pixel.
  canvas->GetPixel(9 * 8 + 1, 5, &outside);
  EXPECT_EQ(outside, 0u);

  graphics->Clear(0);
  // The same component drawn again without the error, so the stripes can be put down to the error
  // alone.
  probe->erring = false;
  probe->Draw(graphics->Native(), 8, nullptr, 0);
  colours = Colours();
  EXPECT_EQ(colours[first.colour] + colours[second.colour], 0);
}

// Three sources answer in turn: plain defaults (opaque black, size 0) in plug-in mode, the
// built-in theme in authoring mode, and an installed hook, which goes before the theme.
TEST_F(SchematicDrawing, TheThemeAnswersFreshEntriesOutsideTheAuthoringMode) {
  SetRunMode(RUNMODE_VST3);
  for (int entry : {84, 98, 99, 264, 265, 700, 789}) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(GetSchematicStyle(entry).colour, 0xFF000000u);
    EXPECT_EQ(GetSchematicStyle(entry).size, 0.0f);
  }
  SetRunMode(RUNMODE_AUTHORING);
  EXPECT_GT(GetSchematicStyle(STYLE_PRIMITIVE_OUTLINE_SIZE).size, 0.0f);
  EXPECT_NE(GetSchematicStyle(STYLE_LINK_ERROR).colour, GetSchematicStyle(STYLE_LINK_DRAGGING).colour);
  // The window layer's tables, once installed, answer instead.
  SetSchematicStyleHook([](int entry) { return CStyleValue{0xFF123456u, (float)entry}; });
  EXPECT_EQ(GetSchematicStyle(789).colour, 0xFF123456u);
  EXPECT_EQ(GetSchematicStyle(777).size, 777.0f);
  // The hook is global and would otherwise answer the tests that follow.
  SetSchematicStyleHook(nullptr);
}

// The zoom is the smaller of the two ratios: 90 / 9 = 10 across and 55 / 11 = 5 down give 5, so
// the whole body fits.
TEST_F(SchematicDrawing, DrawFittedScalesTheBodyIntoTheRectangle) {
  auto* probe = new ErringProbe(kBodyId, engine->GetRootModule(), nullptr);
  engine->GetRootModule()->GetContents()->AddComponent(probe);
  probe->recordOnly = true;
  probe->DrawFitted(graphics->Native(), CRectF{0, 0, 90, 55}, 0);
  EXPECT_EQ(probe->drawnZoom, 5.0f);
  // The body takes just 45 of the 90 pixels in width, yet it starts at the rectangle's corner and
  // is not centred.
  EXPECT_EQ(probe->drawnAt, (CPointF{0, 0}));
}

// The module carries both things that the authoring mode marks, an error and a sync id. The
// plug-in must show neither.
TEST_F(SchematicDrawing, InAPluginAModuleInErrorWithASyncIdShowsOnlyItsCurrentGui) {
  struct Row {
    const char* name;
    int runMode;
    bool outline;
  };
  const Row rows[] = {{"plug-in", RUNMODE_VST3, false}, {"authoring", RUNMODE_AUTHORING, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetRunMode(row.runMode);
    graphics->Clear(0);
    // Each row adds a module at the same place, but just the one drawn here reaches the canvas.
    CInstCustom* module = MakePanelModule();
    module->SetSyncId(3);
    module->MarkError();
    module->DrawAt(graphics->Native(), CPointF{4, 2}, 8, nullptr, 0);
    auto colours = Colours();
    // The panel: inner area 16 x 6 grid units at zoom 8 (properties panels are framed).
    const int panel = 16 * 8 * 6 * 8;
    const int striped = colours[GetSchematicStyle(STYLE_ERROR_OUTLINE_1).colour] +
                        colours[GetSchematicStyle(STYLE_ERROR_OUTLINE_2).colour];
    if (row.outline) {
      // The wide error badge (13 x 2 squares in the box's lower-left corner) covers
      // the panel's bottom square row where they meet: at most 12 x 1 squares of it.
      EXPECT_LE(colours[0xFF00FF00u], panel);
      // The panel has 128 x 48 = 6144 pixels, and the badge may hide at most 96 x 8 = 768 of them.
      EXPECT_GE(colours[0xFF00FF00u], panel - 12 * 8 * 1 * 8);
      EXPECT_GT(colours[GetSchematicStyle(STYLE_ERROR_BADGE_BACKGROUND).colour], 0);
      EXPECT_GT(striped, 20);
    } else {
      EXPECT_EQ(colours[0xFF00FF00u], panel);
      // Green and untouched pixels together make up the whole canvas, so a single stray pixel of
      // another colour fails the test.
      EXPECT_EQ(colours[0xFF00FF00u] + colours[0u], 200 * 200) << "nothing but the panel";
    }
  }
}

// The first part draws a module with an error and a sync id but no GUI; the second draws a panel
// through clips that cover half of it or miss it.
TEST_F(SchematicDrawing, InAPluginAModuleWithoutGuiDrawsNothingAndItsPanelOnlyInsideTheClip) {
  SetRunMode(RUNMODE_VST3);
  CInstCustom* bare = Make<CInstCustom>(1, engine->GetRootModule(), 4, 2);
  bare->m_width = 20;
  bare->SetSyncId(5);
  bare->MarkError();
  bare->DrawAt(graphics->Native(), CPointF{4, 2}, 8, nullptr, 0);
  EXPECT_EQ(Colours()[0u], 200 * 200) << "no GUI: nothing at all";

  CInstCustom* module = MakePanelModule();
  const CRectF a = static_cast<CInstModuleGui*>(module->m_currentGui)->GetInnerArea();
  // The inner area is relative to the module, so the module's position (4, 2) is added before
  // scaling to pixels. The clips below are pixels too.
  const CRectF panel{(4 + a.x) * 8, (2 + a.y) * 8, a.w * 8, a.h * 8};
  // An empty panel would let the rows that expect no green pass for nothing.
  ASSERT_GT(panel.w, 0.0f);
  struct Row {
    const char* name;
    CRectF clip;
    int green;
  };
  const Row rows[] = {
      {"the left half", {panel.x, panel.y, panel.w / 2, panel.h}, (int)(panel.w / 2 * panel.h)},
      {"beside the panel", {panel.x + panel.w + 8, panel.y, 16, 16}, 0},
      {"above and left of it", {0, 0, panel.x - 1, panel.y - 1}, 0},
  };
  // The view fills whatever clip it gets, so the left half must give exactly half the panel's
  // area. The other two clips stop short of the panel by 8 pixels on the right and by 1 pixel
  // above and to the left, and must give none.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    graphics->Clear(0);
    module->DrawAt(graphics->Native(), CPointF{4, 2}, 8, &r.clip, 0);
    auto colours = Colours();
    EXPECT_EQ(colours[0xFF00FF00u], r.green);
    EXPECT_EQ(colours[0xFF00FF00u] + colours[0u], 200 * 200) << "nothing but the panel";
  }
}

// Draws the input before and after an output of the same label and type exists in the surrounding
// module, and expects the symbol to swap its colour completely.
TEST_F(SchematicDrawing, AWirelessInputDrawsItsSymbolActiveWhileItHasMatches) {
  SetRunMode(RUNMODE_AUTHORING);
  CInstCustom* root = engine->GetRootModule();
  CInstCustom* inner = Make<CInstCustom>(1, root, 2, 2);
  auto* input = Make<CInstWirelessIn>(402, inner, 4, 2);
  input->m_label = "A";
  const CStyleValue idle = GetSchematicStyle(STYLE_WIRELESS_SYMBOL), active = GetSchematicStyle(STYLE_WIRELESS_SYMBOL_ACTIVE);
  // With equal colours the counts below could not tell the two states apart.
  ASSERT_NE(idle.colour, active.colour);
  input->DrawBody(graphics->Native(), CPointF{4, 2}, 8, nullptr, 0);
  auto colours = Colours();
  EXPECT_GT(colours[idle.colour], 5);
  EXPECT_EQ(colours[active.colour], 0);

  auto* output = Make<CInstWirelessOut>(401, root, 10, 2);
  output->m_label = "A";
  // Takes over the input's own type, so that label and type both agree.
  output->SetInputType(0, input->GetOutput(0)->GetType());
  // Matching is asked for once label and type are both in place.
  output->Rematch();
  // Without a match the active colour could not be expected, so the test stops here.
  ASSERT_FALSE(input->GetMatchedOutputs()->empty());
  graphics->Clear(0);
  input->DrawBody(graphics->Native(), CPointF{4, 2}, 8, nullptr, 0);
  colours = Colours();
  EXPECT_GT(colours[active.colour], 5);
  EXPECT_EQ(colours[idle.colour], 0);
  graphics->Clear(0);
  // The sending end shows the same active state.
  output->DrawBody(graphics->Native(), CPointF{10, 2}, 8, nullptr, 0);
  EXPECT_GT(Colours()[active.colour], 5);
}

TEST_F(SchematicDrawing, ACaptionSitsOnATabAndIsCentredWhenWiderThanItsItem) {
  SetRunMode(RUNMODE_AUTHORING);
  const Gdiplus::ARGB tab = GetSchematicStyle(STYLE_CAPTION_BACKGROUND).colour;
  DrawItemCaption(graphics->Native(), "", CPointF{2, 2}, 6, 8);
  EXPECT_EQ(Colours()[tab], 0) << "nothing for an empty text";

  // Tab pixels left of x: a narrow caption starts at the anchor, a wide one reaches
  // left of it.
  auto leftmostTab = [&]() {
    // Goes column by column, so the first hit lies in the leftmost column with a tab pixel. The
    // answer is -1 when there is none.
    for (int x = 0; x < (int)canvas->GetWidth(); ++x)
      for (int y = 0; y < (int)canvas->GetHeight(); ++y) {
        Gdiplus::ARGB c = 0;
        canvas->GetPixel(x, y, &c);
        if (c == tab) return x;
      }
    return -1;
  };
  // The anchor x = 5 lies at pixel 40, and the item is 20 x 8 = 160 pixels wide, ample for the
  // short text.
  DrawItemCaption(graphics->Native(), "Gain", CPointF{5, 5}, 20, 8);
  EXPECT_GT(Colours()[tab], 20);
  const int narrow = leftmostTab();
  // Two pixels of tolerance at the tab's left edge.
  EXPECT_GE(narrow, 40 - 2);
  graphics->Clear(0);
  // The item is now just 16 pixels wide. Centring the longer text over it pushes the tab past the
  // anchor, by more than 8 pixels.
  DrawItemCaption(graphics->Native(), "A much longer caption", CPointF{5, 5}, 2, 8);
  EXPECT_LT(leftmostTab(), 40 - 8);
}

TEST_F(SchematicDrawing, AModuleWithoutGuiFillsItsBoxInTheAuthoringModeOnly) {
  struct Row {
    const char* name;
    int runMode;
    bool filled;
  };
  const Row rows[] = {
      {"plug-in: nothing", RUNMODE_VST3, false},
      {"authoring", RUNMODE_AUTHORING, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetRunMode(row.runMode);
    // Read after the mode is set, since the answer depends on it. In plug-in mode it is opaque
    // black, which still differs from an untouched pixel.
    const CStyleValue body = GetSchematicStyle(STYLE_MODULE_NO_GUI_BACKGROUND);
    ASSERT_NE(body.colour, 0u);
    graphics->Clear(0);
    CInstCustom* module = Make<CInstCustom>(1, engine->GetRootModule(), 4, 2);
    module->DrawAt(graphics->Native(), CPointF{4, 2}, 8, nullptr, 0);
    // The box is measured in whole squares, so fractions are dropped before the sample points are
    // worked out.
    const float w = std::trunc(module->GetBoxWidth()), h = std::trunc(module->GetBoxHeight());
    // The box starts one square left of the position; its corners are rounded.
    const std::pair<float, float> inside[] = {{3 + w / 2, 2 + h / 2}, {3.1f, 2 + h / 2}, {3 + w / 2, 2.1f}};
    // The centre and two points just inside the left and top edges. 3.1 x 8 and 2.1 x 8 truncate
    // to 24 and 16, the first column and row of the box.
    for (auto [x, y] : inside) {
      Gdiplus::ARGB c = 0;
      canvas->GetPixel((int)(x * 8), (int)(y * 8), &c);
      EXPECT_EQ(c == body.colour, row.filled) << x << "," << y;
    }
    Gdiplus::ARGB outside = 0;
    // One pixel to the right of the box, at about half its height.
    canvas->GetPixel((int)((3 + w) * 8) + 1, (int)(2 + h / 2) * 8, &outside);
    EXPECT_NE(outside, body.colour) << "the fill stays in the box";
    if (!row.filled) {
      EXPECT_EQ(Colours()[0u], 200 * 200);
    }
  }
}

// Both rows have a framed GUI and sample the box beside the panel. The kind of GUI decides which
// theme entry colours it.
TEST_F(SchematicDrawing, AModulesBoxBehindItsFaceTakesTheColourOfItsGuisKind) {
  SetRunMode(RUNMODE_AUTHORING);
  struct Row {
    const char* name;
    int guiId;
    int entry;
  };
  const Row rows[] = {
      {"properties panel", CInstModuleGui::kPropertiesId, STYLE_MODULE_PROPERTIES_BACKGROUND},
      {"framed front panel: around the panel only", CInstModuleGui::kFrontPanelId, STYLE_MODULE_GUI_BACKGROUND},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    graphics->Clear(0);
    CInstCustom* module = Make<CInstCustom>(1, engine->GetRootModule(), 4, 2);
    auto* gui = Make<CInstModuleGui>(row.guiId, module);
    module->m_currentGui = gui;
    gui->ApplyEdgeAnchors();
    // Without a frame there would be no strip of the box to sample beside the panel.
    ASSERT_TRUE(gui->IsFramed());
    module->DrawAt(graphics->Native(), CPointF{4, 2}, 8, nullptr, 0);
    const CStyleValue colour = GetSchematicStyle(row.entry);
    // Relative to the module at x = 4. The sample (3.5 + a.x) x 8 - 4 comes to (3 + a.x) x 8, one
    // square left of the panel's edge.
    const CRectF a = gui->GetInnerArea();
    Gdiplus::ARGB frame = 0, panel = 0;
    // Left of the panel, in the box (which starts one square left of the position).
    canvas->GetPixel((int)((3.5f + a.x) * 8) - 4, (int)((2 + a.y + a.h / 2) * 8), &frame);
    canvas->GetPixel((int)((4 + a.x + a.w / 2) * 8), (int)((2 + a.y + a.h / 2) * 8), &panel);
    EXPECT_EQ(frame, colour.colour);
    if (row.guiId == CInstModuleGui::kFrontPanelId) {
      EXPECT_EQ(panel, 0u) << "the panel's area is left to the panel";
    }
  }
}

// Goes through three states: no sending output, an output that nobody hears, and one matched by an
// input in a sibling module.
TEST_F(SchematicDrawing, AModuleSendingOutOfItselfShowsTheWirelessIconActiveWhileHeard) {
  SetRunMode(RUNMODE_AUTHORING);
  const CStyleValue idle = GetSchematicStyle(STYLE_MODULE_WIRELESS_ICON),
                    active = GetSchematicStyle(STYLE_MODULE_WIRELESS_ICON_ACTIVE);
  ASSERT_NE(idle.colour, active.colour);
  CInstCustom* outer = Make<CInstCustom>(1, engine->GetRootModule(), 2, 2);
  // The module needs a parent below the root and a sibling there, because that is where its output
  // is heard.
  CInstCustom* module = Make<CInstCustom>(1, outer, 4, 2);
  CInstCustom* sibling = Make<CInstCustom>(1, outer, 20, 2);
  auto draw = [&] {
    graphics->Clear(0);
    module->DrawAt(graphics->Native(), CPointF{4, 2}, 8, nullptr, 0);
    return Colours();
  };
  auto colours = draw();
  EXPECT_EQ(colours[idle.colour] + colours[active.colour], 0) << "nothing sent out";

  // Type 419 sends out of the module that contains it, unlike the 401 outputs used in the other
  // tests.
  auto* out = Make<CInstWirelessOut>(419, module, 2, 2);
  ASSERT_NE(out, nullptr);
  out->m_label = "A";
  // The output has a label but no match yet, so the icon appears in its idle colour.
  colours = draw();
  EXPECT_GT(colours[idle.colour], 5);
  EXPECT_EQ(colours[active.colour], 0);

  // An output sending out of its module is heard in the module's siblings.
  auto* input = Make<CInstWirelessIn>(402, sibling, 4, 2);
  input->m_label = "A";
  input->SetOutputType(0, CT_INT);
  out->SetInputType(0, CT_INT);
  // Both ends carry the same label and type by now, so this call can pair them.
  out->Rematch();
  ASSERT_FALSE(out->GetMatchedInputs()->empty());
  colours = draw();
  EXPECT_GT(colours[active.colour], 5);
  EXPECT_EQ(colours[idle.colour], 0);
}

// The symbol appears in each row, even while the panel is hidden; state and setting just choose
// its look. A shown panel gets the pin look when it is pinned or when automatic closing is off.
TEST_F(SchematicDrawing, AModuleWithAPropertiesPanelShowsItsPropertySymbolInTheLookOfItsState) {
  SetRunMode(RUNMODE_AUTHORING);
  struct Row {
    const char* name;
    bool shown, pinned, autoClose;
    int look;
  };
  const Row rows[] = {
      {"panel not shown", false, false, true, STYLE_MODULE_PROPERTY_SYMBOL},
      {"shown, closes by itself", true, false, true, STYLE_MODULE_PROPERTY_SYMBOL_CLOSE},
      {"shown, kept open by the setting", true, false, false, STYLE_MODULE_PROPERTY_SYMBOL_PIN},
      {"shown, pinned", true, true, true, STYLE_MODULE_PROPERTY_SYMBOL_PIN},
  };
  // The setting is shared by the whole process and is put back at the end.
  const bool autoClose = GetAppSettings().m_autoCloseProperties;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GetAppSettings().m_autoCloseProperties = row.autoClose;
    graphics->Clear(0);
    CInstCustom* module = Make<CInstCustom>(1, engine->GetRootModule(), 4, 2);
    auto* gui = Make<CInstModuleGui>(CInstModuleGui::kPropertiesId, module);
    // The GUI exists in each row; whether it is the current one makes the panel shown or not.
    module->m_currentGui = row.shown ? gui : nullptr;
    module->m_pinPropertySymbol = row.pinned;
    module->DrawAt(graphics->Native(), CPointF{4, 2}, 8, nullptr, 0);
    auto colours = Colours();
    // Tests all three looks, so the expected one must be there and the other two absent.
    for (int look : {STYLE_MODULE_PROPERTY_SYMBOL, STYLE_MODULE_PROPERTY_SYMBOL_PIN, STYLE_MODULE_PROPERTY_SYMBOL_CLOSE}) {
      const int background = colours[GetSchematicStyle(look).colour];
      if (look == row.look)
        EXPECT_GT(background, 20) << look;
      else
        EXPECT_EQ(background, 0) << look;
    }
  }
  GetAppSettings().m_autoCloseProperties = autoClose;
}

// The icon depends on how many modules in the engine carry the id, and on the module's own wish to
// hide it.
TEST_F(SchematicDrawing, ModulesSharingASyncIdShowTheSyncIconUnlessTheyHideIt) {
  SetRunMode(RUNMODE_AUTHORING);
  const Gdiplus::ARGB icon = GetSchematicStyle(STYLE_MODULE_SYNC_ICON).colour;
  CInstCustom* module = Make<CInstCustom>(1, engine->GetRootModule(), 4, 2);
  auto draw = [&] {
    graphics->Clear(0);
    module->DrawAt(graphics->Native(), CPointF{4, 2}, 8, nullptr, 0);
    return Colours()[icon];
  };
  module->SetSyncId(3);
  EXPECT_EQ(draw(), 0) << "alone with its id";
  // Never drawn itself; it raises the count for id 3 to two.
  CInstCustom* twin = Make<CInstCustom>(1, engine->GetRootModule(), 20, 2);
  twin->SetSyncId(3);
  ASSERT_EQ(engine->GetSyncCount(3), 2);
  EXPECT_GT(draw(), 10);
  // The count is still two, so the flag alone removes the icon.
  module->m_hideSyncIcon = true;
  EXPECT_EQ(draw(), 0);
}

// One pixel per character, so that rooms and cuts can be counted.
float CharWidths(const CString& text) { return (float)text.GetLength(); }

// A text fits when it is strictly narrower than the limit; otherwise characters are dropped until
// the rest and the two dots fit. For "abcdef" at 6, "abcd.." measures 6 and is refused, while
// "abc.." measures 5 and is taken. If not even one character and the dots fit, nothing is shown.
TEST_F(SchematicDrawing, PinLabelsAreCutWithTwoDotsToTheirRoom) {
  struct Row {
    const char* name;
    const char* text;
    float limit;
    const char* expected;
  };
  const Row rows[] = {
      {"narrower than the limit", "abcde", 5.5f, "abcde"},
      {"reaching the limit", "abcdef", 6, "abc.."},
      {"one character more", "abcdefg", 6.5f, "abcd.."},
      {"room for one character and the dots", "abcdef", 3.5f, "a.."},
      {"no room for one character and the dots", "abcdef", 3, ""},
      {"empty", "", 0, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(qm::engine::CutToFit(r.text, r.limit, CharWidths), CString(r.expected));
  }
}

// Pins are paired by row: the first input shares its row with the output, and the other two have a
// row to themselves, hence more room. With one pixel per character the cuts can be counted
// exactly.
TEST_F(SchematicDrawing, PinLabelRowsShareTheBoxWidth) {
  CInstCustom* module = Make<CInstCustom>(1, engine->GetRootModule(), 4, 2);
  Make<CInstAllIn>(3, module, 2, 2);
  Make<CInstAllIn>(3, module, 2, 4);
  Make<CInstAllIn>(3, module, 2, 6);
  Make<CInstAllOut>(5, module, 20, 2);
  // Turns the components inside into pins of the module; the labels below need those pins.
  module->UpdatePinOrder();
  ASSERT_EQ(module->GetInputCount(), 3);
  ASSERT_EQ(module->GetOutputCount(), 1);
  // Zoom 10, width 6: a row without output has (6 - 1.5) x 10 = 45 pixels and cuts
  // at 45 - 6.5; beside an output label the input has (6 - 2.5) x 10 = 35 and cuts at 36.
  module->GetInput(0)->SetLabel(CString('i', 40));
  module->GetOutput(0)->SetLabel("out");
  module->GetInput(1)->SetLabel(CString('j', 38));  // 38 fits below 38.5 exactly
  module->GetInput(2)->SetLabel(CString('k', 39));  // one more: cut
  const auto rows = qm::engine::LayoutPinLabels(*module, 2, 6, 10, CharWidths);
  ASSERT_EQ(rows.size(), 3u);
  // 33 characters and two dots make 35, the longest that stays below 36.
  EXPECT_EQ(rows[0].input, CString('i', 33) + "..");
  // The output takes the rest of the row: 45 - 35 = 10, cut at 11 beside an input.
  EXPECT_EQ(rows[0].output, CString("out"));
  // The first row starts 1.2 squares below the box's top: (2 + 1.2) x 10 = 32 pixels.
  EXPECT_FLOAT_EQ(rows[0].top, (2 + 1.2f) * 10);
  EXPECT_EQ(rows[1].input, CString('j', 38));
  EXPECT_EQ(rows[1].output, CString());
  // 36 characters and two dots make 38, just below 38.5.
  EXPECT_EQ(rows[2].input, CString('k', 36) + "..");
  // Rows are two squares apart, so the third lies 4 squares lower, at pixel 72.
  EXPECT_FLOAT_EQ(rows[2].top, (2 + 1.2f + 4) * 10);

  // A label never named shows as none; a box narrower than 2 shows no rows.
  module->GetInput(0)->SetLabel("<0>");
  EXPECT_EQ(qm::engine::LayoutPinLabels(*module, 2, 6, 10, CharWidths)[0].input, CString());
  // The width of 1.5 lies below that bound although the module still has its pins.
  EXPECT_TRUE(qm::engine::LayoutPinLabels(*module, 2, 1.5f, 10, CharWidths).empty());
}

TEST_F(SchematicDrawing, AModuleWithoutGuiDrawsItsPinLabelsOnTabs) {
  SetRunMode(RUNMODE_AUTHORING);
  CInstCustom* module = Make<CInstCustom>(1, engine->GetRootModule(), 4, 2);
  Make<CInstAllIn>(3, module, 2, 2);
  Make<CInstAllOut>(5, module, 20, 2);
  // The pins must exist before they can be given labels.
  module->UpdatePinOrder();
  module->m_width = 12;
  module->GetInput(0)->SetLabel("in");
  module->GetOutput(0)->SetLabel("out");
  module->DrawAt(graphics->Native(), CPointF{4, 2}, 8, nullptr, 0);
  auto colours = Colours();
  EXPECT_GT(colours[GetSchematicStyle(STYLE_MODULE_INPUT_LABEL_BACKGROUND).colour], 8);
  EXPECT_GT(colours[GetSchematicStyle(STYLE_MODULE_OUTPUT_LABEL_BACKGROUND).colour], 8);
  // The input's tab starts 0.7 squares into the box, on the first row.
  Gdiplus::ARGB c = 0;
  // The tab begins at 3.7 x 8 = 29.6 and the row at 3.2 x 8 = 25.6. The sample truncates to (30,
  // 26), the first pixel wholly inside both.
  canvas->GetPixel((int)((3 + 0.8f) * 8), (int)((2 + 1.3f) * 8), &c);
  EXPECT_EQ(c, GetSchematicStyle(STYLE_MODULE_INPUT_LABEL_BACKGROUND).colour);
}

// The rows sit on both sides of the limit: a width of 14 still gets the narrow badge, 15 the wide
// one. A shared sync id shows where the icon goes beside the badge.
TEST_F(SchematicDrawing, AModuleInErrorShowsABadgeWideWithTextFromFifteenSquares) {
  SetRunMode(RUNMODE_AUTHORING);
  const Gdiplus::ARGB badge = GetSchematicStyle(STYLE_ERROR_BADGE_BACKGROUND).colour;
  const Gdiplus::ARGB icon = GetSchematicStyle(STYLE_MODULE_SYNC_ICON).colour;
  struct Row {
    const char* name;
    int width;
    int minBadge, maxBadge;  // pixels of the badge's fill at zoom 8
  };
  // The narrow badge is 2.25 x 2 squares, the wide one 13 x 2, less corners,
  // border, text and the outline over them.
  const Row rows[] = {{"narrow", 14, 60, 18 * 16}, {"wide", 15, 500, 104 * 16}};
  // Placed far away and never drawn. It makes the id shared, so the module under test shows its
  // sync icon.
  CInstCustom* twin = Make<CInstCustom>(1, engine->GetRootModule(), 60, 60);
  twin->SetSyncId(4);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    graphics->Clear(0);
    CInstCustom* module = Make<CInstCustom>(1, engine->GetRootModule(), 4, 2);
    module->m_width = r.width;
    module->SetSyncId(4);
    module->DrawAt(graphics->Native(), CPointF{4, 2}, 8, nullptr, 0);
    EXPECT_EQ(Colours()[badge], 0) << "no error, no badge";
    module->MarkError();
    module->DrawAt(graphics->Native(), CPointF{4, 2}, 8, nullptr, 0);
    auto colours = Colours();
    // The upper bounds are the full areas: 18 x 16 = 288 pixels for the narrow badge and 104 x 16
    // = 1664 for the wide one. The wide row's lower bound of 500 is more than a narrow badge could
    // fill.
    EXPECT_GE(colours[badge], r.minBadge);
    EXPECT_LE(colours[badge], r.maxBadge);
    // Inside the badge near its top-left corner, clear of the outline and the text.
    Gdiplus::ARGB c = 0;
    // The box is 3 squares high from y = 2, so the badge, 2 squares high, starts at square 3. The
    // sample is pixel (34, 27), within the narrow badge's 18 pixels of width as well.
    canvas->GetPixel((3 * 8) + 10, (2 + 3 - 2) * 8 + 3, &c);
    EXPECT_EQ(c, badge);
    // The sync icon moves right of the badge, where it stays whole.
    EXPECT_GT(colours[icon], 10);
    // Gives the id back, so that the next row again has exactly two modules sharing it.
    module->SetSyncId(0);
  }
}

// A purgeable module is outlined in its own stripes, unless an error outline takes
// the place.
TEST_F(SchematicDrawing, APurgeableModuleIsOutlinedInItsStripesUnlessInError) {
  SetRunMode(RUNMODE_AUTHORING);
  const Gdiplus::ARGB stripe = GetSchematicStyle(STYLE_PURGEABLE_OUTLINE_1).colour;
  const Gdiplus::ARGB ground = GetSchematicStyle(STYLE_PURGEABLE_OUTLINE_2).colour;
  const Gdiplus::ARGB error = GetSchematicStyle(STYLE_ERROR_OUTLINE_1).colour;
  CInstCustom* module = Make<CInstCustom>(1, engine->GetRootModule(), 4, 2);
  auto draw = [&] {
    graphics->Clear(0);
    module->DrawAt(graphics->Native(), CPointF{4, 2}, 8, nullptr, 0);
    return Colours();
  };
  auto colours = draw();
  EXPECT_EQ(colours[stripe] + colours[ground], 0) << "not purgeable";
  // The flag alone brings the outline; the module is otherwise the one just drawn without it.
  module->m_purgeable = true;
  colours = draw();
  EXPECT_GT(colours[stripe], 10);
  EXPECT_GT(colours[ground], 10);
  module->MarkError();
  colours = draw();
  // The flag is still set, so the error outline replaces these stripes and is not drawn beside
  // them.
  EXPECT_EQ(colours[stripe] + colours[ground], 0);
  EXPECT_GT(colours[error], 10);
}

// The dashed outline needs three things at once: no frame, nothing linked to the panel, and a
// width of at least 3. Each later row breaks just one of them.
TEST_F(SchematicDrawing, AFramelessPanelThatNothingDrawsIntoIsOutlinedDashed) {
  SetRunMode(RUNMODE_AUTHORING);
  const Gdiplus::ARGB outline = GetSchematicStyle(STYLE_MODULE_EMPTY_GUI_NO_BORDER_OUTLINE).colour;
  struct Row {
    const char* name;
    bool frameless, viewLinked;
    int width;
    bool outlined;
  };
  const Row rows[] = {
      {"frameless, nothing linked", true, false, 6, true},
      {"framed", false, false, 6, false},
      {"a view linked", true, true, 6, false},
      {"narrower than 3", true, false, 2, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    graphics->Clear(0);
    CInstCustom* module = Make<CInstCustom>(1, engine->GetRootModule(), 4, 2);
    auto* gui = Make<CInstModuleGui>(CInstModuleGui::kFrontPanelId, module);
    auto* noFrame = new ProbeInst(kBooleanSourceId, module, nullptr);
    // The source feeds the GUI's input 2, where true switches the frame off.
    noFrame->boolValue = r.frameless;
    module->GetContents()->AddComponent(noFrame);
    Connect(module, noFrame, 0, gui, 2);
    if (r.viewLinked) {
      auto* view = new FillingView(kPanelViewId, module, nullptr);
      module->GetContents()->AddComponent(view);
      Connect(module, gui, 0, view, 0);
    }
    gui->m_outerWidth = (float)r.width;
    module->m_currentGui = gui;
    // Confirms that the Boolean reached the GUI before any pixels are judged.
    ASSERT_EQ(gui->IsFramed(), !r.frameless);
    // At zoom 16 the pen is two pixels wide, its gaps two pixels long (a gap of one
    // pixel closes in aliased lines).
    module->DrawAt(graphics->Native(), CPointF{4, 2}, 16, nullptr, 0);
    // Along the box's top edge (y = 2 squares), between the rounded corners.
    std::string edge;
    // Leaves out one square at each end for the corners. For width 6 this scans pixels 64 to 127;
    // for width 2 the range is empty, and the count over the whole canvas decides.
    for (int x = 3 * 16 + 16; x < (3 + r.width) * 16 - 16; ++x) {
      Gdiplus::ARGB c = 0;
      canvas->GetPixel(x, 2 * 16, &c);
      // Smoothed: a dash's ends may be partly covered.
      edge += (c & 0xFFFFFFu) == (outline & 0xFFFFFFu) && (c >> 24) >= 0xC0 ? '#' : '.';
    }
    if (r.outlined) {
      // Dashes of four pen widths and gaps of one.
      EXPECT_NE(edge.find("#######"), std::string::npos) << edge;
      EXPECT_NE(edge.find(".."), std::string::npos) << edge;
      // A dash of 8 pixels and a gap of 2 repeat every 10, so ten in a row would mean that a gap
      // had closed. Asking for just seven above allows for a dash's faint ends.
      EXPECT_EQ(edge.find("##########"), std::string::npos) << edge;
    } else {
      EXPECT_EQ(edge.find('#'), std::string::npos) << edge;
      EXPECT_EQ(Colours()[outline], 0);
    }
  }
}

namespace {
// A distinct opaque colour per theme entry; the body corner of FloatPrimitiveCorner.
CStyleValue EntryColours(int entry) {
  // The entry number sits above the lowest byte, so each entry used here gets its own colour and
  // can be recognised on the canvas: 129 is 0x81 and gives 0xFF008122.
  return CStyleValue{0xFF000000u | (uint32_t)entry << 8 | 0x22u, entry == 133 ? 0.5f : 0.0f};
}
uint32_t EntryColour(int entry) { return EntryColours(entry).colour; }
}  // namespace

// Builds the same descriptor in both modes. The authoring mode must show body, title and labels,
// the plug-in none of them, while the pin symbols appear in both.
TEST_F(SchematicDrawing, APrimitiveShowsItsLookInTheAuthoringModeAndItsPinSymbolsEverywhere) {
  enum : int { kLookId = 756 };
  // Replaces the theme in both modes; without it the plug-in mode would answer black for each
  // entry.
  SetSchematicStyleHook(&EntryColours);
  for (const int mode : {RUNMODE_AUTHORING, RUNMODE_VST3}) {
    SCOPED_TRACE(mode);
    // Set before the descriptor is built, because the builder calls below look at the mode.
    SetRunMode(mode);
    // A standard look as the descriptor builders make it: title, body, two labelled
    // inputs and a labelled output; outside the authoring mode they make pins only.
    CInstTypeDef* def = NewTypeDef(GetTypeDefTable(), kLookId);
    def->AddStdBackgroundAndTitle("Look", 0);
    def->AddInputWithLabel(1, CT_FLOAT, "in", "In", 0);
    def->AddInputWithLabel(2, CT_STRING, "text", "Text", 0);
    def->AddOutputWithLabel(1, CT_INT, "out", "Out", 0);
    CMeasuringContext measuring;
    // Runs after the last pin is added and before a component of this type is made and drawn.
    LayoutTypeDef(&measuring, def);
    int lookObjects = 0;
    for (CGraphicsObj* g : def->guiElements)
      lookObjects += g->GetTypeId() >= GO_STD_BACKGROUND && g->GetTypeId() <= GO_STD_TITLE;
    {
      // The engine lives for one mode only, so its component is gone before the id is registered
      // again.
      CSynth synth;
      const float at[2] = {4, 2};
      auto* inst = new ProbeInst(kLookId, synth.GetRootModule(), at);
      synth.GetRootModule()->GetContents()->AddComponent(inst);
      graphics->Clear(0);
      inst->DrawAt(graphics->Native(), CPointF{4, 2}, 8, nullptr, 0);
      const std::map<Gdiplus::ARGB, int> colours = Colours();
      auto shown = [&](int entry) { return colours.count(EntryColour(entry)) > 0; };
      const bool authoring = mode == RUNMODE_AUTHORING;
      // Body, title and three pin labels make five.
      EXPECT_EQ(lookObjects, authoring ? 5 : 0);
      EXPECT_EQ(shown(129), authoring) << "the body";
      EXPECT_EQ(shown(147), authoring) << "the title bar";
      EXPECT_EQ(shown(134), authoring) << "the input labels";
      EXPECT_EQ(shown(136), authoring) << "the output label";
      // Each pin's symbol has its border on the circle's left edge.
      auto borderAt = [&](CConnectorBase* pin) {
        // The position is in squares. A sample 0.9 squares left of the centre, rounded to the
        // nearest pixel, lands on the border.
        const CPointF p = pin->GetPosition();
        Gdiplus::ARGB c = 0;
        canvas->GetPixel((int)std::lround((p.x - 0.9f) * 8), (int)std::lround(p.y * 8), &c);
        return c;
      };
      ASSERT_EQ(inst->GetInputCount(), 2);
      ASSERT_EQ(inst->GetOutputCount(), 1);
      // The expected colour comes from each pin's own symbol, so pins of different types may have
      // different borders.
      for (int i = 0; i < inst->GetInputCount(); ++i)
        EXPECT_EQ(borderAt(inst->GetInput(i)), EntryColour(inst->GetInput(i)->GetSymbol()->GetColourId(CGOConnectorSymbol::kBorder)))
            << "input " << i;
      EXPECT_EQ(borderAt(inst->GetOutput(0)), EntryColour(inst->GetOutput(0)->GetSymbol()->GetColourId(CGOConnectorSymbol::kBorder)));
    }
  }
  SetRunMode(RUNMODE_VST3);
  // Takes the hook out again, since the colours it gives would reach the tests that follow.
  SetSchematicStyleHook(nullptr);
}
