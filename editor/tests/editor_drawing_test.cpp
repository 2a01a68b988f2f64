// The editor's drawing of the module shown, probed pixel by pixel on GDI+ bitmaps under
// a test theme of distinct colours: the grid and its tile cache, the border past the
// schematic's square, the plug-in view, the passes over the contents, the selection's
// marks, the two walk markers, the action tab's list, geometry and buttons, and one
// whole picture against a stored image. Text is checked by region only: its pixels
// come from the font engine.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/AppSettings.h"
#include "base/ConnectorCodes.h"
#include "catalogue/TypeDefRows.h"
#include "drawing/DrawText.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/CSchematicEditor.h"
#include "editor/core/CMeasuringGraphics.h"
#include "editor/tests/EditorTestKit.h"
#include "editor/drawing/EditorStyles.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/wireless/CInstWirelessIn.h"
#include "engine/wireless/CInstWirelessOut.h"
#include "factory/tests/ModuleTestKit.h"

namespace {

using namespace qm::test;

// The type id of each Item that Add() makes. SetUp registers it with one float input and one float
// output, so it must be registered before the first Add(); the label and link tests rely on
// exactly those two pins.
enum : int { kPlainItem = 782 };

// ---- the test theme ----

struct CTestTheme {
  // Indexed by the ES_ style entries. Both arrays must have the same length, because TestStyle
  // checks an index against colours alone and then reads both.
  uint32_t colours[128] = {};
  float sizes[128] = {};
};
// A global, because the style hook is a plain function pointer and cannot carry a fixture. It
// outlives each test, so SetUp must call ResetTheme() or one test's colours would leak into the
// next.
CTestTheme g_theme;

// The hook that SetUp installs. It reads the theme at the moment of the call, so a test can change
// g_theme between two draws without installing the hook again. An index outside the arrays gives a
// default style instead of reading past them.
CStyleValue TestStyle(int entry) {
  if (entry < 0 || entry >= (int)std::size(g_theme.colours)) return {};
  return {g_theme.colours[entry], g_theme.sizes[entry]};
}

// Every entry its own opaque colour; the probed ones easy to read in a failure.
void ResetTheme() {
  for (int i = 0; i < (int)std::size(g_theme.colours); ++i) {
    // Red and green rise with the index while blue falls, so no two entries are alike. Entry 2 is
    // 0xFF1282EE. Index 127 takes green to exactly 0xFF; a larger array would carry into the red
    // byte and break the pattern.
    g_theme.colours[i] = 0xFF000000u | (uint32_t)(0x10 + i) << 16 | (uint32_t)(0x80 + i) << 8 | (uint32_t)(0xF0 - i);
    g_theme.sizes[i] = 0;
  }
  g_theme.colours[ES_GRID_BACKGROUND] = 0xFFFFFFFFu;
  g_theme.colours[ES_GRID_MAJOR] = 0xFF0000FFu;
  g_theme.colours[ES_GRID_MINOR] = 0xFF00FF00u;
  g_theme.colours[ES_GRID_END] = 0xFFFF0000u;
  g_theme.colours[ES_NON_GRID_BACKGROUND] = 0xFF808080u;
  // These entries are probed by exact value, so no two may share a colour. The hover icon is one
  // step of blue short of white, so that counting its pixels never picks up the pure white grid
  // background.
  const struct {
    int entry;
    uint32_t colour;
  } marks[] = {
      {ES_SELECTION_BACKGROUND, 0xFFFFE080u},      {ES_SELECTION_BORDER, 0xFFE08000u},
      {ES_SELECTION_AREA_BORDER, 0xFFC000C0u},     {ES_SELECTION_RESIZE_HANDLE, 0xFF804000u},
      {ES_SELECTION_FLASH_BACKGROUND, 0xFFFF8080u}, {ES_SELECTION_FLASH_BORDER, 0xFFC00000u},
      {ES_SELECTION_FLASH_RESIZE_HANDLE, 0xFF600000u}, {ES_PANEL_BACKGROUND, 0xFFD0D0D0u},
      {ES_BUTTON_ICON, 0xFF202020u},               {ES_BUTTON_HOVER_BACKGROUND, 0xFF4060FFu},
      {ES_BUTTON_HOVER_ICON, 0xFFFFFFFEu},         {ES_BUTTON_ACTIVE_BACKGROUND, 0xFF40A040u},
      {ES_BUTTON_ACTIVE_ICON, 0xFFFFFF00u},
  };
  // Runs after the loop that fills the whole theme; before it, these colours would be overwritten.
  for (const auto& m : marks) g_theme.colours[m.entry] = m.colour;
  g_theme.sizes[ES_SELECTION_SIZE] = 0.25f;
  g_theme.sizes[ES_SELECTION_RESIZE_HANDLE_SIZE] = 0.5f;
  g_theme.sizes[ES_SELECTION_AREA_SIZE] = 0.25f;
  g_theme.sizes[ES_PANEL_BORDER_SIZE] = 0.125f;
  // The three marker styles are blocks with the same layout, so the marker tests can address them
  // by offset: base is the circle's fill, base + 2 the caption pill and base + 4 the caption's
  // text.
  for (int base : {ES_FOLLOW_WIRELESS, ES_FOLLOW_SYNC, ES_FOLLOW_SYNC_ERROR}) {
    // In grid units: at zoom 8 a size of 0.25 is 2 pixels, which is why the marker tests step 0.25
    // * z inwards from the circle's edge before they probe its fill.
    g_theme.sizes[base + 5] = 0.25f;
    g_theme.sizes[base + 6] = 0.125f;
  }
  g_theme.sizes[ES_LONG_LABEL_CORNER] = 0.5f;
  g_theme.sizes[ES_LONG_LABEL_BORDER_SIZE] = 0.1f;
}

// Unlike TestStyle this has no range check, so pass valid ES_ entries only. It gives the colour of
// now, so a value kept across a theme change goes stale.
uint32_t Colour(int entry) { return g_theme.colours[entry]; }

// ---- fixtures ----

// A component that paints its body (grid units, at zoom 1) inset by half a unit in
// one colour, so the highlight shows around it, and notes the flags of every
// pass over it.
class Item : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  // Uses body alone, not the position given to the constructor, so a test can resize or move an
  // item by writing to body. The result is scaled by the zoom but not scrolled; View() adds the
  // scroll.
  CRectF GetRect(float zoom) override { return {body.x * zoom, body.y * zoom, body.w * zoom, body.h * zoom}; }
  bool IsResizable() override { return resizable; }
  void Draw(GpGraphics* g, float zoom, const CRectF*, int flags) override {
    // Noted before any painting, so the order of the entries is the order of the passes.
    passes.push_back(flags);
    Gdiplus::Graphics graphics(g);
    Gdiplus::SolidBrush fill(paint);
    // Half a grid unit on each side. At zoom 8 an item of 6 x 4 units at (4, 4) covers x 32 to 80
    // but paints only 36 to 76, which leaves a 4-pixel rim where the highlight can be probed 2
    // pixels in.
    const float q = zoom / 2;
    graphics.FillRectangle(&fill, body.x * zoom + q, body.y * zoom + q, body.w * zoom - 2 * q, body.h * zoom - 2 * q);
  }
  // Goes into the same list as the full draws, so the expected lists count pins-only passes too,
  // in the order they happen.
  void DrawPinsOnly(GpGraphics*, float, const CRectF*, int flags) override { passes.push_back(flags); }
  CRectF body;
  uint32_t paint = 0xFF303030u;
  bool resizable = false;
  // Grows with every draw and is never emptied here; a test that compares it must clear it first.
  std::vector<int> passes;
};

// A module that paints its box in the plug-in view.
class PaintedModule : public CInstCustom {
 public:
  // The array made by Position() lives only until the base constructor returns, so the pointer
  // given to the base is good for that call and no longer.
  PaintedModule(CInstCustom* parent, float x, float y, uint32_t colour)
      : CInstCustom(1, parent, Position(x, y).data()), m_colour(colour) {}
  void Draw(GpGraphics* g, float zoom, const CRectF*, int) override {
    Gdiplus::Graphics graphics(g);
    Gdiplus::SolidBrush fill(m_colour);
    const CRectF r = GetRect(zoom);
    graphics.FillRectangle(&fill, r.x, r.y, r.w, r.h);
  }

 private:
  // Static because it runs while the base's arguments are being worked out, before there is an
  // object on which a member function could be called.
  static std::array<float, 2> Position(float x, float y) { return {x, y}; }
  uint32_t m_colour;
};

// Stands in for the window around the editor. It answers what drawing needs to ask (a measuring
// graphics, the hovered button, the edit layers), ignores the redraw requests, and keeps one log
// that its layers write to, so that a test can check the order of calls.
class HoverOwner : public ISchematicEditorOwner {
 public:
  CRectF GetEditorClientRect() override { return {0, 0, 400, 300}; }
  Gdiplus::Graphics* GetMeasuringGraphics() override {
    // Made on first use and then kept, so the editor and the tests' own text measuring share one
    // graphics and their widths can be compared.
    if (!measuring) measuring = std::make_unique<CMeasuringGraphics>();
    return measuring->Get();
  }
  void RedrawAll() override {}
  void RedrawViewRect(const CRectF&) override {}
  void RebuildBackBuffer() override {}
  void ResetGuiEditLayer() override {}
  // A position in the action tab counted from 0, not an action id; -1 means the mouse is over no
  // button.
  int GetHoveredActionButton() override { return hovered; }
  IGuiEditLayer* GetGuiEditLayer() override { return windowLayer.get(); }
  // Hands over a new layer that the caller has to delete. The edit panel test sees that deletion
  // as "made gone" in the log.
  IGuiEditLayer* MakeGuiEditLayer() override { return new Layer("made", &log); }

  // An edit layer that notes what is asked of it.
  class Layer : public IGuiEditLayer {
   public:
    Layer(const char* name, std::vector<std::string>* log) : m_name(name), m_log(log) {}
    // Writes to the log as it dies, so the log has to outlive every layer.
    ~Layer() override { m_log->push_back(m_name + " gone"); }
    CInst* GetModule() const override { return module; }
    void SetModule(CInst* m) override {
      module = m;
      m_log->push_back(m_name + " set");
    }
    void Draw(Gdiplus::Graphics*) override { m_log->push_back(m_name + " drawn"); }
    // Public so that a test can put a layer on a module without the "set" entry that SetModule
    // would add to the log.
    CInst* module = nullptr;

   private:
    std::string m_name;
    std::vector<std::string>* m_log;
  };

  std::unique_ptr<CMeasuringGraphics> measuring;
  int hovered = -1;
  std::vector<std::string> log;
  // Declared after log on purpose: members are destroyed in reverse order, so a layer still held
  // here writes its "gone" entry while the log exists.
  std::unique_ptr<Layer> windowLayer;
};

// A picture to draw into and probe.
struct CCanvas {
  // Cleared to transparent black, so a pixel that nothing painted reads 0, which no opaque theme
  // colour equals.
  CCanvas(int w, int h) : bitmap(w, h, Gdiplus::PixelFormat32bppARGB), graphics(&bitmap) { graphics.Clear(0); }
  uint32_t At(float x, float y) const {
    Gdiplus::ARGB c = 0;
    // Coordinates are cut to whole pixels, so 12.5 reads pixel 12.
    bitmap.GetPixel((int)x, (int)y, &c);
    return c;
  }
  // Pixels of the colour inside a rectangle.
  int Count(uint32_t colour, const CRectF& r) const {
    // Left and top are rounded down, right and bottom up, so a pixel that is only partly covered
    // counts as well: x 10.5 with width 4 takes columns 10 to 14. The rectangle is clipped to the
    // bitmap, and one wholly outside gives 0.
    int n = 0;
    for (int y = std::max(0, (int)r.y); y < std::min(Height(), (int)std::ceil(r.y + r.h)); ++y)
      for (int x = std::max(0, (int)r.x); x < std::min(Width(), (int)std::ceil(r.x + r.w)); ++x) n += At(x, y) == colour;
    return n;
  }
  int Width() const { return (int)bitmap.GetWidth(); }
  int Height() const { return (int)bitmap.GetHeight(); }
  CRectF All() const { return {0, 0, (float)Width(), (float)Height()}; }
  // Must stay ahead of graphics: members are built in the order declared, and graphics draws into
  // this bitmap.
  Gdiplus::Bitmap bitmap;
  Gdiplus::Graphics graphics;
};

class EditorDrawing : public ModuleTest {
 protected:
  // Runs once for each suite, before its first fixture is built, and so again for WalkMarkers,
  // which inherits it. GDI+ has to be up before any test makes a bitmap or a brush.
  static void SetUpTestSuite() {
    StartupGdiplus();
    InstallTypeDefRows();
  }
  // Settings, theme and hooks are global, so each test sets them afresh. The type is registered
  // before any Item can be made, and the zoom comes last because it is written to the module the
  // engine shows.
  void SetUp() override {
    ModuleTest::SetUp();
    GetAppSettings() = CAppSettings();
    SetRunMode(RUNMODE_AUTHORING);
    ResetTheme();
    SetSchematicStyleHook(&TestStyle);
    SetItemCaptionFont(&ArialTestFont);
    MakeTypeDef(kPlainItem, {CT_FLOAT}, {PinSpec{CT_FLOAT, 6}});
    m_engine = std::make_unique<CSynth>();
    m_editor.SetEngine(m_engine.get());
    SetZoom(8);
  }
  // The editor lets go of the engine before the engine is destroyed, so it never holds a dead
  // pointer. The hooks are cleared here and not in the tests, since a failed ASSERT leaves a test
  // early and would skip its own clean-up.
  void TearDown() override {
    m_editor.SetEngine(nullptr);
    m_engine.reset();
    SetExeRuntimeTest(nullptr);
    SetItemCaptionFont(nullptr);
    SetSchematicStyleHook(nullptr);
    GetAppSettings() = CAppSettings();
    ModuleTest::TearDown();
  }
  CInstCustom* Root() { return m_engine->GetRootModule(); }
  CInstCustom* Shown() { return m_engine->GetCurrentModule(); }
  // Zoom and scroll belong to the module shown, not to the editor. After SetCurrentModule() a test
  // has to set the zoom again, as the wireless walk does.
  void SetZoom(float z) { Shown()->m_zoom = z; }
  // In pixels, not grid units: an origin of (3, 0) moves the picture 3 pixels to the left whatever
  // the zoom.
  void SetOrigin(float x, float y) {
    Shown()->m_scrollX = x;
    Shown()->m_scrollY = y;
  }
  Item* Add(float x, float y, float w = 6, float h = 4, CInstCustom* module = nullptr) {
    module = module ? module : Shown();
    const float at[2] = {x, y};
    auto* item = new Item(kPlainItem, module, at);
    // The position is given twice, to the constructor and here, because Item::GetRect reads only
    // body. Without this line the item would have no size.
    item->body = {x, y, w, h};
    module->GetContents()->AddComponent(item);
    return item;
  }
  // Adds to the selection instead of replacing it, so two calls select two items. Call
  // ClearSelection() first to get a selection of one.
  CSchematicItemRef* Select(CInst* item) { return m_editor.SetSelected(CSchematicItemRef(item), true); }
  // The view rectangle of an item in window pixels.
  CRectF View(CInst* item) { return m_editor.RectToView(CSchematicItemRef(item).GetRect(m_editor.GetViewScale())); }
  std::vector<int> Actions() { return m_editor.GetAvailableActions(); }
  // Where the text drawn in an entry's colour lies: the pixels that change when only
  // that colour changes (the font engine smooths text, so its pixels are mixtures).
  struct CTextRegion {
    int pixels = 0;
    CRectF bounds;
  };
  // Draws the same view twice, with the entry black and then white, and takes each pixel that
  // differs. Anything else painted in that entry's colour would count too, so it suits entries
  // used for text alone. The selection and the state being drawn must be set before the call; the
  // theme is put back afterwards.
  CTextRegion TextOf(int entry, const CRectF& view, bool showLabels = false) {
    const uint32_t saved = g_theme.colours[entry];
    CCanvas dark((int)view.w, (int)view.h), light((int)view.w, (int)view.h);
    g_theme.colours[entry] = 0xFF000000u;
    m_editor.DrawWithSelection(&dark.graphics, view, showLabels);
    g_theme.colours[entry] = 0xFFFFFFFFu;
    m_editor.DrawWithSelection(&light.graphics, view, showLabels);
    g_theme.colours[entry] = saved;
    CTextRegion region;
    // Starts inside out, so the first differing pixel sets all four sides. A single pixel at (10,
    // 20) ends as x 10, y 20, width 1, height 1.
    float left = view.w, top = view.h, right = 0, bottom = 0;
    for (int y = 0; y < (int)view.h; ++y)
      for (int x = 0; x < (int)view.w; ++x) {
        if (dark.At((float)x, (float)y) == light.At((float)x, (float)y)) continue;
        ++region.pixels;
        left = std::min(left, (float)x);
        top = std::min(top, (float)y);
        right = std::max(right, (float)x + 1);
        bottom = std::max(bottom, (float)y + 1);
      }
    // With no differing pixel the sides are still inside out and would give a negative size, so
    // the bounds stay zero and callers look at pixels first.
    if (region.pixels) region.bounds = {left, top, right - left, bottom - top};
    return region;
  }
  // Touching edges count as inside.
  static bool Inside(const CRectF& inner, const CRectF& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
  }

  std::unique_ptr<CSynth> m_engine;
  HoverOwner m_owner;
  // Declared after m_owner because it is built with that address, and so it is also destroyed
  // before the owner.
  CSchematicEditor m_editor{&m_owner};
};

// ---- grid and background ----

TEST_F(EditorDrawing, GridTileOfZoomEightRepeatsEveryFortyPixelsAndFollowsTheScroll) {
  CCanvas canvas(200, 100);
  m_editor.DrawItemsInRect(&canvas.graphics, canvas.All(), 0);
  const uint32_t major = Colour(ES_GRID_MAJOR), minor = Colour(ES_GRID_MINOR), back = Colour(ES_GRID_BACKGROUND);
  // Along a row between horizontal lines: a major line every 40 pixels, minor every 8.
  struct Probe {
    float x;
    uint32_t colour;
  };
  // At zoom 8 a grid unit is 8 pixels and every fifth line is major, hence 40. The row and the
  // column probed at 4 lie halfway between the lines at 0 and 8, so only the crossing lines are
  // met.
  const Probe row[] = {{0, major},  {4, back},   {8, minor},   {16, minor}, {32, minor},
                       {39, back},  {40, major}, {48, minor},  {80, major}, {120, major}};
  for (const Probe& p : row) EXPECT_EQ(canvas.At(p.x, 4), p.colour) << "x " << p.x;
  // Down a column the same.
  for (const Probe& p : row) {
    // The canvas is only 100 pixels high, so the last probe, at 120, is left out.
    if (p.x < 100) {
      EXPECT_EQ(canvas.At(4, p.x), p.colour) << "y " << p.x;
    }
  }
  EXPECT_EQ(m_editor.GetGridTileBuildCount(), 1);

  // Scrolled right by 3 pixels the pattern moves 3 pixels left.
  SetOrigin(3, 0);
  CCanvas scrolled(200, 100);
  m_editor.DrawItemsInRect(&scrolled.graphics, scrolled.All(), 0);
  for (const Probe& p : row) {
    // Probes that the scroll has pushed off the left edge are skipped: x 0 would be read at -3.
    if (p.x >= 3) {
      EXPECT_EQ(scrolled.At(p.x - 3, 4), p.colour) << "x " << p.x - 3;
    }
  }
  // Pixel 197 shows 197 + 3 = 200, the fifth repeat of 40; pixel 199 shows 202, which lies between
  // the lines at 200 and 208.
  EXPECT_EQ(scrolled.At(197, 4), major) << "the pattern continues past the first tiles";
  EXPECT_EQ(scrolled.At(199, 4), back);
  EXPECT_EQ(m_editor.GetGridTileBuildCount(), 1) << "scrolling reuses the tile";
}

TEST_F(EditorDrawing, GridTileIsRebuiltOnlyForAnotherZoomOrGridColour) {
  struct Row {
    const char* name;
    float zoom, scroll;
    uint32_t background, major, minor;
    int builds;
  };
  const uint32_t b = 0xFFFFFFFFu, j = 0xFF0000FFu, n = 0xFF00FF00u;
  // The rows build on each other: builds is the running total for one editor, so a row moved or
  // added changes the numbers after it. The background row leaves the total at 2, yet the new
  // background must still show. Going back to zoom 8 builds again, so an earlier tile is not kept.
  const Row rows[] = {
      {"first draw", 8, 0, b, j, n, 1},
      {"same again", 8, 0, b, j, n, 1},
      {"zoom 10", 10, 0, b, j, n, 2},
      {"scrolled", 10, 17, b, j, n, 2},
      {"background colour", 10, 17, 0xFFFFFFF0u, j, n, 2},
      {"major colour", 10, 17, 0xFFFFFFF0u, 0xFF000080u, n, 3},
      {"minor colour", 10, 17, 0xFFFFFFF0u, 0xFF000080u, 0xFF008000u, 4},
      {"zoom back to 8", 8, 17, 0xFFFFFFF0u, 0xFF000080u, 0xFF008000u, 5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetZoom(r.zoom);
    SetOrigin(r.scroll, 0);
    g_theme.colours[ES_GRID_BACKGROUND] = r.background;
    g_theme.colours[ES_GRID_MAJOR] = r.major;
    g_theme.colours[ES_GRID_MINOR] = r.minor;
    CCanvas canvas(120, 60);
    m_editor.DrawItemsInRect(&canvas.graphics, canvas.All(), 0);
    EXPECT_EQ(m_editor.GetGridTileBuildCount(), r.builds);
    // The first major line right of the origin, in the colours of now.
    const float major = 5 * r.zoom - std::fmod(r.scroll, 5 * r.zoom);
    EXPECT_EQ(canvas.At(major, 3), r.major);
    EXPECT_EQ(canvas.At(major + r.zoom, 3), r.minor);
    EXPECT_EQ(canvas.At(major + 2, 3), r.background);
  }
}

TEST_F(EditorDrawing, PastTheSquareTheOutsideColourAndTheBorderShow) {
  // At zoom 8 this is 1.5 * 8 + 4 = 16 pixels, so the border runs from 100 to 116. The probes at
  // 115 and 117 stand one pixel either side of its end.
  const float z = 8, w = 1.5f * z + 4;  // the border's width
  // The square's right edge lies 100 pixels into the view.
  SetOrigin(1024 * z - 100, 0);
  CCanvas edge(200, 100);
  m_editor.DrawItemsInRect(&edge.graphics, edge.All(), 0);
  EXPECT_EQ(edge.At(50, 50), Colour(ES_GRID_BACKGROUND));
  EXPECT_EQ(edge.At(101, 50), Colour(ES_GRID_END));
  EXPECT_EQ(edge.At(100 + w - 1, 50), Colour(ES_GRID_END));
  EXPECT_EQ(edge.At(100 + w + 1, 50), Colour(ES_NON_GRID_BACKGROUND));
  EXPECT_EQ(edge.At(190, 90), Colour(ES_NON_GRID_BACKGROUND));

  // The same below the square.
  SetOrigin(0, 1024 * z - 50);
  CCanvas bottom(100, 100);
  m_editor.DrawItemsInRect(&bottom.graphics, bottom.All(), 0);
  EXPECT_EQ(bottom.At(50, 51), Colour(ES_GRID_END));
  // The bottom edge lies at 50, so the border ends at 66 and this probes row 68.
  EXPECT_EQ(bottom.At(50, 50 + w + 2), Colour(ES_NON_GRID_BACKGROUND));

  // Well inside the square neither shows.
  SetOrigin(400, 400);
  CCanvas inside(200, 100);
  m_editor.DrawItemsInRect(&inside.graphics, inside.All(), 0);
  EXPECT_EQ(inside.Count(Colour(ES_NON_GRID_BACKGROUND), inside.All()), 0);
  EXPECT_EQ(inside.Count(Colour(ES_GRID_END), inside.All()), 0);
}

TEST_F(EditorDrawing, PluginViewShowsTheBackgroundAndOnlyTheModuleAtTheOrigin) {
  // Only this run mode is changed here; SetUp puts authoring mode back for the next test.
  SetRunMode(RUNMODE_VST3);
  m_engine->GetWindowState().m_backgroundColour = 0xFF336699u;
  CCanvas empty(160, 80);
  m_editor.DrawItemsInRect(&empty.graphics, empty.All(), 0);
  EXPECT_EQ(empty.Count(0xFF336699u, empty.All()), 160 * 80) << "no module: the plain colour";

  auto* front = new PaintedModule(Root(), 2, 0, 0xFFAA0000u);  // its box starts at x 0
  Root()->GetContents()->AddComponent(front);
  // At zoom 8 its position is 112 pixels across, well within the 160 of the canvas, so it would be
  // seen if it were drawn.
  auto* other = new PaintedModule(Root(), 14, 0, 0xFF00AA00u);
  Root()->GetContents()->AddComponent(other);
  CCanvas canvas(160, 80);
  m_editor.DrawItemsInRect(&canvas.graphics, canvas.All(), 0);
  EXPECT_EQ(canvas.At(4, 4), 0xFFAA0000u);
  EXPECT_EQ(canvas.Count(0xFF00AA00u, canvas.All()), 0) << "only the module at the origin";
  EXPECT_EQ(canvas.At(150, 70), 0xFF336699u);
  for (uint32_t grid : {Colour(ES_GRID_MAJOR), Colour(ES_GRID_MINOR), Colour(ES_GRID_BACKGROUND)})
    EXPECT_EQ(canvas.Count(grid, canvas.All()), 0);

  // Without an engine the view is white.
  CSchematicEditor alone;
  CCanvas white(20, 20);
  alone.DrawItemsInRect(&white.graphics, white.All(), 0);
  EXPECT_EQ(white.Count(0xFFFFFFFFu, white.All()), 400);
}

// ---- the passes over the contents ----

TEST_F(EditorDrawing, EachOperationPassesItsFlagsAndLeavesTheSelectionToTheMarks) {
  Item* plain = Add(2, 2);
  Item* chosen = Add(20, 2);
  struct Row {
    const char* name;
    bool linksOnTop;
    // A plain function pointer, so the lambdas in the rows cannot capture anything; what they need
    // comes as arguments or through s_view.
    void (*draw)(CSchematicEditor& e, Gdiplus::Graphics* g, CInst* chosen);
    std::vector<int> plain, chosen;
  };
  const CRectF view{0, 0, 300, 200};
  // Static so that the lambdas can use it without a capture.
  static CRectF s_view;
  s_view = view;
  // Flags expected for each pass. In the passes over the whole contents, links on top adds 64 (17
  // becomes 81, 1 becomes 65) and drawing afresh adds 256 (17 becomes 273). A selected item is
  // skipped by those passes and drawn twice by the marks, first with 49. Only the drawing at the
  // zero origin treats both items alike.
  const Row rows[] = {
      {"full render", false, [](auto& e, auto* g, auto*) { e.DrawItemsInRect(g, s_view, 0); }, {17}, {}},
      {"full render, panels afresh", false, [](auto& e, auto* g, auto*) { e.DrawItemsInRect(g, s_view, 1); }, {273}, {}},
      {"links on top", true, [](auto& e, auto* g, auto*) { e.DrawItemsInRect(g, s_view, 0); }, {81}, {}},
      {"links on top, afresh", true, [](auto& e, auto* g, auto*) { e.DrawItemsInRect(g, s_view, 1); }, {337}, {}},
      {"selection marks", false,
       [](auto& e, auto* g, auto*) { e.DrawSelectionMarks(g, s_view, false, false, true, 0); }, {}, {49, 145}},
      {"selection marks, extra", false,
       [](auto& e, auto* g, auto*) { e.DrawSelectionMarks(g, s_view, false, false, true, 1); }, {}, {49, 401}},
      {"with selection", false, [](auto& e, auto* g, auto*) { e.DrawWithSelection(g, s_view, true); }, {1}, {49, 145}},
      {"with selection, links on top", true,
       [](auto& e, auto* g, auto*) { e.DrawWithSelection(g, s_view, true); }, {65}, {49, 145}},
      {"single unselected item", false,
       [](auto& e, auto* g, auto*) {
         // The first child is the unselected item, because it was added first. The selected one
         // still gets its two passes in this row.
         e.DrawSingleItem(g, s_view, CSchematicItemRef(e.GetEngine()->GetCurrentModule()->GetContents()->m_children[0]));
       },
       {257}, {49, 401}},
      {"single selected item", false,
       [](auto& e, auto* g, CInst* c) { e.DrawSingleItem(g, s_view, CSchematicItemRef(c)); }, {}, {49, 401}},
      {"at the zero origin", false, [](auto& e, auto* g, auto*) { e.DrawAtZeroOrigin(g, s_view); }, {1}, {1}},
      {"only the listed items", false,
       [](auto& e, auto* g, CInst* c) { e.DrawItems(g, {CSchematicItemRef(c)}, 0); }, {}, {17}},
  };
  // Selected once for all rows, so no drawing call may change the selection.
  Select(chosen);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    GetAppSettings().m_linksOnTop = r.linksOnTop;
    // Emptied for each row, since the items keep adding to their lists across draws.
    plain->passes.clear();
    chosen->passes.clear();
    CCanvas canvas(300, 200);
    r.draw(m_editor, &canvas.graphics, chosen);
    EXPECT_EQ(plain->passes, r.plain);
    EXPECT_EQ(chosen->passes, r.chosen);
  }
}

// ---- selection marks ----

TEST_F(EditorDrawing, TwoSelectedItemsGetTheDashedAreaAndTheTabBelowThem) {
  Item* a = Add(4, 4);
  Item* b = Add(16, 8);
  Select(a);
  Select(b);
  CCanvas canvas(300, 200);
  m_editor.DrawWithSelection(&canvas.graphics, canvas.All(), true);
  const float z = 8;
  // The items span 4 to 22 units across and 4 to 12 down, so the area is x 32, y 32, width 144,
  // height 64 in pixels.
  const CRectF area{4 * z, 4 * z, 18 * z, 8 * z};  // both items' boxes
  const uint32_t dash = Colour(ES_SELECTION_AREA_BORDER);
  // The dashed stroke runs along the area's top edge with gaps.
  const int along = canvas.Count(dash, {area.x + 3 * z, area.y - 2, area.w - 6 * z, 4});
  EXPECT_GT(along, 10);
  EXPECT_LT(along, (int)(area.w - 6 * z) * 4) << "dashed, not solid";
  // Three buttons (Delete, Make Module, Link Selected) hang below the area.
  EXPECT_EQ(m_editor.GetAvailableActions(), (std::vector<int>{0, 3, 4}));
  for (int i = 0; i < 3; ++i) {
    const CRectF button = m_editor.GetActionButtonRect(i, nullptr);
    // One pixel in from the button's left side and halfway down, clear of the icon, so only the
    // panel shows.
    EXPECT_EQ(canvas.At(button.x + 1, button.y + z), Colour(ES_PANEL_BACKGROUND)) << "button " << i;
    EXPECT_GT(canvas.Count(Colour(ES_BUTTON_ICON), button), 0) << "its icon, button " << i;
  }
  // The frame around each item, the highlight around its paint.
  // (Where an item's edge is the area's, the dashed stroke lies over its frame.)
  for (Item* item : {a, b}) {
    const CRectF r = View(item);
    // Each item is probed on an edge that lies inside the area: the first at its bottom, the
    // second at its top, both at y 64. Their other horizontal edges coincide with the area's and
    // carry the dashes.
    EXPECT_EQ(canvas.At(r.x + r.w / 2, item == a ? r.y + r.h : r.y), Colour(ES_SELECTION_BORDER));
    EXPECT_EQ(canvas.At(r.x + r.w / 2, item == a ? r.y + r.h - 2 : r.y + 2), Colour(ES_SELECTION_BACKGROUND));
  }
  EXPECT_EQ(canvas.Count(Colour(ES_SELECTION_RESIZE_HANDLE), canvas.All()), 0) << "no handle for several";
}

TEST_F(EditorDrawing, OneResizableItemGetsTheHandleAndTheFlashMarkChangesTheColours) {
  Item* item = Add(4, 4, 10, 6);
  item->resizable = true;
  Select(item);
  CCanvas canvas(300, 200);
  m_editor.DrawWithSelection(&canvas.graphics, canvas.All(), true);
  const CRectF r = View(item);
  // The last 3 units in both directions: the item covers x 32 to 112 and y 32 to 80, so this box
  // starts at (88, 56).
  const CRectF corner{r.x + r.w - 3 * 8, r.y + r.h - 3 * 8, 3 * 8, 3 * 8};
  EXPECT_GT(canvas.Count(Colour(ES_SELECTION_RESIZE_HANDLE), corner), 10);
  EXPECT_EQ(canvas.Count(Colour(ES_SELECTION_AREA_BORDER), canvas.All()), 0) << "one item: no dashed area";
  // Two pixels in from the left edge, in the rim that the item leaves unpainted.
  EXPECT_EQ(canvas.At(r.x + 2, r.y + r.h / 2), Colour(ES_SELECTION_BACKGROUND));

  // Selecting an item that is already selected returns its entry in the selection, and the flag on
  // that entry is what turns on the flash colours.
  m_editor.SetSelected(CSchematicItemRef(item), true)->SetFlag(true);
  CCanvas flashing(300, 200);
  m_editor.DrawWithSelection(&flashing.graphics, flashing.All(), true);
  EXPECT_EQ(flashing.At(r.x + 2, r.y + r.h / 2), Colour(ES_SELECTION_FLASH_BACKGROUND));
  EXPECT_EQ(flashing.At(r.x + r.w / 2, r.y), Colour(ES_SELECTION_FLASH_BORDER));
  EXPECT_GT(flashing.Count(Colour(ES_SELECTION_FLASH_RESIZE_HANDLE), corner), 10);
  EXPECT_EQ(flashing.Count(Colour(ES_SELECTION_RESIZE_HANDLE), corner), 0);
}

TEST_F(EditorDrawing, SynchronisedModulesShowTheirCountBadge) {
  auto* synced = Make<CInstCustom>(1, Shown(), 4, 4);
  synced->m_width = 12;
  auto* lone = Make<CInstCustom>(1, Shown(), 24, 4);
  lone->m_width = 12;
  CInstCustom* copies[2] = {Make<CInstCustom>(1, Shown(), 4, 20), Make<CInstCustom>(1, Shown(), 24, 20)};
  // Three modules share one id and the fourth has none, so the count is 3 for the first and the
  // lone module is the case without a badge.
  for (CInstCustom* m : {synced, copies[0], copies[1]}) m->SetSyncId(7);
  ASSERT_EQ(synced->GetSyncCount(), 3);
  const float z = 8;
  const CRectF view{0, 0, 300, 250};
  for (CInstCustom* module : {synced, lone}) {
    SCOPED_TRACE(module == synced ? "three copies" : "no copies");
    // Cleared on each turn because Select() adds, and each module is to be looked at alone.
    m_editor.ClearSelection(false);
    Select(module);
    const CTextRegion text = TextOf(ES_MODULE_SYNC_COUNT, view);
    if (module == lone) {
      EXPECT_EQ(text.pixels, 0) << "no copies, no badge";
      continue;
    }
    // "x3 " at the bottom left of the box right of the 3-unit inset, in the badge's colour.
    const CRectF r = View(module);
    EXPECT_GT(text.pixels, 10);
    // The badge has to lie in the lower half of the box, starting 3 units (24 pixels) from its
    // left side; one pixel is allowed below for smoothed edges.
    EXPECT_TRUE(Inside(text.bounds, {r.x + 3 * z, r.y + r.h / 2, r.w - 3 * z, r.h / 2 + 1}))
        << text.bounds.x << "," << text.bounds.y << " " << text.bounds.w << "x" << text.bounds.h;
    EXPECT_LT(text.bounds.w, 4 * z) << "three characters of size z";
  }
}

TEST_F(EditorDrawing, ASingleItemShowsItsConnectorLabelsAwayFromItsPins) {
  const float z = 8;
  Item* item = Add(14, 4, 6, 8);
  item->GetInput(0)->SetLabel("Gain");
  item->GetOutput(0)->SetLabel("Level");
  Item* other = Add(30, 20);
  Select(item);
  const uint32_t back = Colour(ES_LONG_LABEL_BACKGROUND);
  const CRectF view{0, 0, 300, 200};
  // Connector 0 is the input and 1 the output: the two asserts that follow depend on this order
  // and check it by the side each label lies on.
  const CRectF input = m_editor.RectToView(m_editor.GetConnectorLabelRect(CSchematicItemRef(item), 0));
  const CRectF output = m_editor.RectToView(m_editor.GetConnectorLabelRect(CSchematicItemRef(item), 1));
  ASSERT_LT(input.x + input.w, View(item).x) << "an input's label lies left of the item";
  ASSERT_GT(output.x, View(item).x + View(item).w);
  CCanvas canvas(300, 200);
  m_editor.DrawWithSelection(&canvas.graphics, view, true);
  for (const CRectF& box : {input, output}) {
    // A third of the box is enough, as the border, the rounded corners and the text take the rest.
    EXPECT_GT(canvas.Count(back, box), (int)(box.w * box.h) / 3);
    EXPECT_EQ(canvas.At(box.x + box.w / 2, box.y), Colour(ES_LONG_LABEL_BORDER));
  }
  // The rounded corners are on the side away from the pin.
  EXPECT_NE(canvas.At(input.x, input.y), Colour(ES_LONG_LABEL_BORDER));
  // The right edge itself lies outside the rectangle, so the last column is at width - 1.
  EXPECT_EQ(canvas.At(input.x + input.w - 1, input.y), Colour(ES_LONG_LABEL_BORDER));
  EXPECT_NE(canvas.At(output.x + output.w - 1, output.y), Colour(ES_LONG_LABEL_BORDER));
  EXPECT_EQ(canvas.At(output.x + 1, output.y), Colour(ES_LONG_LABEL_BORDER));
  const CTextRegion text = TextOf(ES_LONG_LABEL_TEXT, view, true);
  EXPECT_GT(text.pixels, 20);
  // Both labels are written in the same entry's colour, so the changed pixels span from the
  // input's label to the output's, and one box around both is tested, with one unit to spare in
  // height.
  EXPECT_TRUE(Inside(text.bounds, {input.x, input.y, output.x + output.w - input.x, input.h + z}));

  // Without show labels, or with two items selected, there are none.
  CCanvas hidden(300, 200);
  m_editor.DrawWithSelection(&hidden.graphics, view, false);
  EXPECT_EQ(hidden.Count(back, view), 0);
  // Adds a second item to the selection, and that alone takes the labels away.
  Select(other);
  CCanvas two(300, 200);
  m_editor.DrawWithSelection(&two.graphics, view, true);
  EXPECT_EQ(two.Count(back, view), 0);
}

TEST_F(EditorDrawing, GrayOutCoversThePrimitivesOfASeveralSelection) {
  Item* a = Add(4, 4);
  Item* b = Add(16, 4);
  auto* module = Make<CInstCustom>(1, Shown(), 30, 4);
  Select(a);
  Select(b);
  Select(module);
  const uint32_t gray = Colour(ES_GRAY_OUT_PRIMITIVE);
  for (bool grayOut : {false, true}) {
    SCOPED_TRACE(grayOut ? "gray-out" : "plain");
    CCanvas canvas(400, 200);
    // Draws the background and the unselected contents first; the marks then paint the selected
    // items over it.
    m_editor.DrawItemsInRect(&canvas.graphics, canvas.All(), 0);
    m_editor.DrawSelectionMarks(&canvas.graphics, canvas.All(), false, grayOut, false, 0);
    for (Item* item : {a, b}) {
      const CRectF r = View(item);
      // The centre is covered by the item's own paint in the plain case and by the gray in the
      // other, so one pixel tells them apart.
      EXPECT_EQ(canvas.At(r.x + r.w / 2, r.y + r.h / 2), grayOut ? gray : item->paint);
      // Gray-out leaves a primitive without its highlight.
      EXPECT_EQ(canvas.Count(Colour(ES_SELECTION_BACKGROUND), r) > 0, !grayOut);
    }
    EXPECT_EQ(canvas.Count(gray, View(module)), 0) << "modules are not grayed out";
  }
}

TEST_F(EditorDrawing, EditPanelsAreDrawnByALayerOfTheirOwnOrTheWindowsLayer) {
  auto* module = Make<CInstCustom>(1, Shown(), 6, 4);
  auto* plain = Make<CInstCustom>(1, Shown(), 20, 4);
  Select(module);
  struct Row {
    const char* name;
    bool editPanel;
    bool windowLayerOnModule;
    std::vector<std::string> log;
  };
  // The expected calls in order. When the window's layer is on another module, the editor asks the
  // owner for one, draws with it and deletes it. When it is already on the module, that layer is
  // used and kept, and nothing is made.
  const Row rows[] = {
      {"edit panel off", false, false, {}},
      {"edit panel on", true, false, {"made set", "made drawn", "made gone"}},
      {"the window's layer on it", true, true, {"window set", "window drawn"}},
      {"the window's layer, panel off", false, true, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    module->m_editPanelOn = row.editPanel;
    m_owner.windowLayer = std::make_unique<HoverOwner::Layer>("window", &m_owner.log);
    // Set directly, so that the only "window set" in the log is the editor's own call.
    m_owner.windowLayer->module = row.windowLayerOnModule ? module : plain;
    // Has to come after the new layer is in place: the reset at the end of the previous row has
    // left a "window gone" entry behind.
    m_owner.log.clear();
    CCanvas canvas(300, 200);
    m_editor.DrawWithSelection(&canvas.graphics, canvas.All(), false);
    EXPECT_EQ(m_owner.log, row.log);
    m_owner.windowLayer.reset();
  }
}

// ---- markers ----

class WalkMarkers : public EditorDrawing {
 protected:
  template <class T>
  T* Wireless(int id, CInstCustom* parent, const char* label, float x, float y) {
    // Adds the wireless module to its parent before the label is set, so a caller has to finish
    // the labels and pin types and then call Rematch().
    const float at[2] = {x, y};
    T* w = static_cast<T*>(T::Create(id, parent, at));
    parent->GetContents()->AddComponent(w);
    w->m_label = label;
    return w;
  }
  // The caption pill: the widest run of its colour on the rows below the circle.
  static float PillWidth(const CCanvas& canvas, uint32_t colour, float cx, float from, float to) {
    int widest = 0;
    for (int y = (int)from; y < (int)to && y < canvas.Height(); ++y) {
      int left = (int)cx, right = (int)cx;
      if (canvas.At(cx, (float)y) != colour) continue;
      while (left > 0 && canvas.At((float)left - 1, (float)y) == colour) --left;
      while (right < canvas.Width() - 1 && canvas.At((float)right + 1, (float)y) == colour) ++right;
      widest = std::max(widest, right - left + 1);
    }
    return (float)widest;
  }
  float TextWidth(const char* text, int) {
    // The font follows the current view scale, so call this at the same zoom the picture was drawn
    // with.
    const std::unique_ptr<Gdiplus::Font> font = MakeEditorFont(16, 1.1f * m_editor.GetViewScale());
    return MeasureText(m_owner.GetMeasuringGraphics(), text, font.get(), 1000).Width;
  }
};

TEST_F(WalkMarkers, WirelessWalkCirclesThePartnerShownWithItsPlaceOrTheSource) {
  const float z = 8;
  CInstCustom* modules[3];
  CInstWirelessIn* inputs[3];
  // One receiver in each of three modules, all with the same label, so the source has three
  // partners and the second lies in a module other than the source's.
  for (int k = 0; k < 3; ++k) {
    modules[k] = Make<CInstCustom>(1, Root(), 10 + 12 * (float)k, 30);
    inputs[k] = Wireless<CInstWirelessInStatic>(402, modules[k], "A", 10, 10);
    inputs[k]->SetOutputType(0, CT_INT);
  }
  auto* source = Wireless<CInstWirelessOutStaticInt>(401, Root(), "A", 10, 10);
  source->SetInputType(0, CT_INT);
  // Comes after every label and pin type is set, since the partner count asserted next depends on
  // them.
  source->Rematch();
  int total = 0;
  // The index counts from 1, so the second receiver gives 2, the same number as in the caption "2
  // OF 3".
  ASSERT_EQ(CSchematicItemRef(source).GetWirelessPartnerIndex(CSchematicItemRef(inputs[1]), &total), 2);
  ASSERT_EQ(total, 3);
  CWindowState& walk = m_engine->GetWindowState();
  walk.m_walkStart = source;
  walk.m_walkPartner = inputs[1];
  m_engine->SetCurrentModule(modules[1]);
  SetZoom(z);

  const uint32_t fill = Colour(ES_FOLLOW_WIRELESS), pill = Colour(ES_FOLLOW_WIRELESS + 2);
  struct Row {
    const char* name;
    CInstCustom* shown;
    CInst* partner;
    const char* caption;
  };
  // The caption depends on where the walk stands: at a partner it gives the place and the total,
  // and when the partner is the start itself it says "SOURCE".
  const Row rows[] = {
      {"second partner", modules[1], inputs[1], "2 OF 3"},
      {"back at the source", Root(), source, "SOURCE"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_engine->SetCurrentModule(row.shown);
    // Needed after each change of the module shown, because each module has its own zoom.
    SetZoom(z);
    m_editor.ClearSelection(false);
    walk.m_walkPartner = row.partner;
    CCanvas canvas(400, 300);
    m_editor.DrawWithSelection(&canvas.graphics, canvas.All(), false);
    // The selection was cleared before the draw, so the item found here can only have been
    // selected by the drawing.
    ASSERT_EQ(m_editor.GetSelectedPointers(), std::vector<CInst*>{row.partner}) << "the walk selects its item";
    const CRectF r = View(row.partner);
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    // Half the longer side plus 5 units, so the circle clears the item whatever its shape.
    const float radius = std::max(r.w, r.h) / 2 + 5 * z;
    // Past the circle's stroke of 0.25 * 8 = 2 pixels and 2 more, to be clear of smoothed edges.
    // The probe in the next line stands 3 pixels outside for the same reason.
    EXPECT_EQ(canvas.At(cx - radius + 0.25f * z + 2, cy), fill) << "inside the circle's left edge";
    EXPECT_NE(canvas.At(cx - radius - 3, cy), fill) << "outside it";
    EXPECT_EQ(canvas.At(cx, cy - radius + 0.25f * z + 2), fill);
    // The caption pill around the circle's bottom is as wide as its text and 2z.
    const float width = PillWidth(canvas, pill, cx, cy + radius - 3 * z, cy + radius + 2 * z);
    // The pill leaves 2 units, 16 pixels, beyond the measured text. Three pixels of slack allow
    // for smoothed ends.
    EXPECT_NEAR(width, TextWidth(row.caption, 16) + 2 * z, 3.0f);
    const CTextRegion caption = TextOf(ES_FOLLOW_WIRELESS + 4, canvas.All());
    EXPECT_GT(caption.pixels, 10);
    EXPECT_TRUE(Inside(caption.bounds, {cx - width / 2, cy + radius - 3 * z, width, 5 * z}));
    EXPECT_NEAR(caption.bounds.x + caption.bounds.w / 2, cx, 2.0f) << "centred under the circle";
  }

  // Without a partner there is no marker.
  walk.m_walkPartner = nullptr;
  walk.m_walkStart = nullptr;
  m_engine->SetCurrentModule(modules[1]);
  m_editor.ClearSelection(false);
  Select(inputs[1]);
  CCanvas none(400, 300);
  m_editor.DrawWithSelection(&none.graphics, none.All(), false);
  EXPECT_EQ(none.Count(fill, none.All()), 0);
}

TEST_F(WalkMarkers, SyncCycleShowsTheCopyAndTurnsToTheErrorLookOutOfSync) {
  const float z = 8;
  auto* copy = Make<CInstCustom>(1, Root(), 16, 12);
  CWindowState& cycle = m_engine->GetWindowState();
  cycle.m_syncCurrent = copy;
  cycle.m_syncStart = copy;
  // Counts from 0, while the caption counts from 1: index 0 of 3 reads "1 OF 3".
  cycle.m_syncIndex = 0;
  cycle.m_syncCount = 3;
  Select(copy);
  const CRectF r = View(copy);
  const float cx = r.x + r.w / 2, cy = r.y + r.h / 2, radius = std::max(r.w, r.h) / 2 + 5 * z;
  for (bool outOfSync : {false, true}) {
    SCOPED_TRACE(outOfSync ? "out of sync" : "in sync");
    cycle.m_syncOutOfSync = outOfSync;
    // The same offsets work for either look, so one set of checks serves both, and the other
    // look's fill must not appear at all.
    const int base = outOfSync ? ES_FOLLOW_SYNC_ERROR : ES_FOLLOW_SYNC;
    const int other = outOfSync ? ES_FOLLOW_SYNC : ES_FOLLOW_SYNC_ERROR;
    CCanvas canvas(400, 300);
    m_editor.DrawWithSelection(&canvas.graphics, canvas.All(), false);
    EXPECT_EQ(canvas.At(cx - radius + 0.25f * z + 2, cy), Colour(base));
    EXPECT_EQ(canvas.Count(Colour(other), canvas.All()), 0);
    EXPECT_GT(canvas.Count(Colour(base + 2), {cx - 4 * z, cy + radius - 3 * z, 8 * z, 4 * z}), 10) << "the caption";
    const CTextRegion caption = TextOf(base + 4, canvas.All());
    EXPECT_GT(caption.pixels, 10);
    EXPECT_TRUE(Inside(caption.bounds, {cx - 4 * z, cy + radius - 3 * z, 8 * z, 4 * z})) << "\"1 OF 3\"";
    // The message has an entry of its own outside the two blocks, so it can be told apart from the
    // caption.
    const CTextRegion message = TextOf(ES_FOLLOW_SYNC_ERROR_MESSAGE, canvas.All());
    if (!outOfSync) {
      EXPECT_EQ(message.pixels, 0);
      continue;
    }
    // "OUT OF SYNC", centred below the circle and its caption.
    EXPECT_GT(message.pixels, 20);
    EXPECT_GT(message.bounds.y, cy + radius);
    EXPECT_NEAR(message.bounds.x + message.bounds.w / 2, cx, 2.0f);
    EXPECT_GT(message.bounds.w, caption.bounds.w) << "a longer text than the caption";
  }
}

// ---- the action tab ----

TEST_F(EditorDrawing, ActionsOfferedFollowTheSelection) {
  // Static so that the captureless lambda given as the hook can read it; each row then switches
  // the answer without installing the hook again.
  static bool s_runtime = false;
  SetExeRuntimeTest([] { return s_runtime; });
  // A module with stream pins only, a GUI record, a front panel and a property panel.
  auto* module = Make<CInstCustom>(1, Shown(), 40, 4);
  Make<CInstAllIn>(138, module);
  Make<CInstAllOut>(139, module);
  module->UpdatePinOrder();
  CSchematicItemRef handle(module);
  // Both pins are given stream types here, the condition that the last of the asserts below
  // confirms.
  ASSERT_TRUE(handle.SetPinType(0, CT_MONO));
  ASSERT_TRUE(handle.SetPinType(1, CT_MIDI));
  // The built-in panels: a front-panel GUI the module can show and a property panel
  // it can get.
  module->EnableFrontPanelWiring();
  module->EnablePropertiesWiring();
  // These asserts check the set-up itself, so that a module lacking a panel fails here and not as
  // a puzzling difference in the action lists.
  ASSERT_TRUE(handle.HasFrontPanelGuis());
  ASSERT_TRUE(handle.IsModuleWithGui());
  ASSERT_TRUE(handle.CanShowFrontPanel());
  ASSERT_TRUE(handle.CanEnablePropertyPanel());
  ASSERT_TRUE(handle.ModulePinsAllStreamLike());
  Item* a = Add(2, 2);
  Item* b = Add(2, 12);
  struct Row {
    const char* name;
    std::vector<CInst*> selection;
    bool runtime;
    std::vector<int> actions;
  };
  // Ids in the order of the tab. Without the runtime only 12 is missing. A second selected item
  // takes away 1 and brings in 4, and an empty selection still offers 0.
  const Row rows[] = {
      {"nothing", {}, false, {0}},
      {"one primitive", {a}, false, {0, 1, 3}},
      {"two primitives", {a, b}, false, {0, 3, 4}},
      {"the stream module, with the runtime", {module}, true, {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {"the stream module, no runtime", {module}, false, {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 13}},
      {"the module and a primitive", {module, a}, true, {0, 3, 4, 5, 9, 10}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    s_runtime = row.runtime;
    m_editor.ClearSelection(false);
    for (CInst* item : row.selection) Select(item);
    EXPECT_EQ(Actions(), row.actions);
    EXPECT_EQ(m_editor.GetActionCount(), (int)row.actions.size());
    for (size_t i = 0; i < row.actions.size(); ++i) EXPECT_EQ(m_editor.GetActionAt((int)i), row.actions[i]);
    // One past the end has to answer -1, so callers can ask for a position without checking the
    // count first.
    EXPECT_EQ(m_editor.GetActionAt((int)row.actions.size()), -1);
  }
}

TEST_F(EditorDrawing, ActionNamesAndDescriptionIds) {
  struct Row {
    int action;
    const char* name;
    int stringId;
  };
  // Valid ids run from 0 to 13. The last two rows are the nearest ids outside that range, which
  // give an empty name and string id 0.
  const Row rows[] = {{0, "Delete", 10059},          {1, "Set Name", 10064},       {4, "Link Selected", 10043},
                      {11, "Create VST/VSTi", 10042}, {12, "Create Standalone", 10041}, {13, "Focus Mode", 10083},
                      {14, "", 0},                    {-1, "", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.action);
    EXPECT_STREQ(CSchematicEditor::GetEditorActionName(row.action), row.name);
    EXPECT_EQ(CSchematicEditor::GetEditorActionStringId(row.action), row.stringId);
  }
}

TEST_F(EditorDrawing, ButtonsSitBelowTheAreaAndAnswerPoints) {
  const float z = 8;
  Item* item = Add(5, 5, 20, 6);
  Select(item);
  const CRectF a = View(item);
  // One primitive: three buttons, the tab 8.5 units wide.
  ASSERT_EQ(m_editor.GetActionCount(), 3);
  // The item's view rectangle is x 40, y 40, 160 x 48, so the buttons start at x 44, 60 and 76,
  // each 16 pixels square, at y 89. All values are exact in a float, so the rectangles can be
  // compared for equality.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(m_editor.GetActionButtonRect(i, nullptr),
              (CRectF{a.x + (float)i * 2 * z + z / 2, a.y + a.h + 1, 2 * z, 2 * z}));
  const CRectF given{10, 20, 30, 40};
  // A rectangle passed in replaces the selection's area: 10 + 32 + 4 = 46 across and 20 + 40 + 1 =
  // 61 down.
  EXPECT_EQ(m_editor.GetActionButtonRect(2, &given), (CRectF{10 + 4 * z + z / 2, 61, 2 * z, 2 * z}));
  struct Row {
    const char* name;
    CPointF point;
    int button;
  };
  // Left and top edges belong to a button, right and bottom do not: (44, 89) hits the first one,
  // while y 105, just 16 below the top, hits none. The last button ends at x 92, so 93 is past it.
  const Row rows[] = {
      {"first button", {a.x + z / 2 + 1, a.y + a.h + 2}, 0},
      {"its top-left corner", {a.x + z / 2, a.y + a.h + 1}, 0},
      {"second button", {a.x + 2.5f * z + 3, a.y + a.h + z}, 1},
      {"third button", {a.x + 4.5f * z + 3, a.y + a.h + z}, 2},
      {"past the last button", {a.x + 6.5f * z + 1, a.y + a.h + z}, -1},
      {"just below the tab", {a.x + z, a.y + a.h + 1 + 2 * z}, -1},
      {"on the item", {a.x + z, a.y + a.h - 1}, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(m_editor.GetActionButtonAt(row.point), row.button);
  }
  // An area without width answers none.
  item->body.w = 0;
  EXPECT_EQ(m_editor.GetActionButtonAt({a.x + z / 2 + 1, a.y + a.h + 2}), -1);
}

TEST_F(EditorDrawing, HoveredAndActiveButtonsAreFilled) {
  const float z = 8;
  auto* module = Make<CInstCustom>(1, Shown(), 6, 4);
  module->m_width = 30;
  module->EnablePropertiesWiring();  // a property panel: "Enable Property" shows active
  ASSERT_TRUE(CSchematicItemRef(module).HasPropertyPanel());
  Select(module);
  const std::vector<int> actions = Actions();
  // The hover index and the button rectangles go by position, so the action's id has to be turned
  // into its place in the list first.
  const auto at = std::find(actions.begin(), actions.end(), 6);
  ASSERT_NE(at, actions.end()) << "Enable Property is offered";
  const int property = (int)(at - actions.begin());
  // The button's corner, outside the icon's box.
  const auto corner = [&](int position) {
    const CRectF b = m_editor.GetActionButtonRect(position, nullptr);
    return CPointF{b.x + 2, b.y + 2 * z - 3};
  };
  m_owner.hovered = 0;
  CCanvas canvas(400, 200);
  m_editor.DrawWithSelection(&canvas.graphics, canvas.All(), false);
  EXPECT_EQ(canvas.At(corner(0).x, corner(0).y), Colour(ES_BUTTON_HOVER_BACKGROUND));
  EXPECT_GT(canvas.Count(Colour(ES_BUTTON_HOVER_ICON), m_editor.GetActionButtonRect(0, nullptr)), 0);
  EXPECT_EQ(canvas.At(corner(property).x, corner(property).y), Colour(ES_BUTTON_ACTIVE_BACKGROUND));
  EXPECT_GT(canvas.Count(Colour(ES_BUTTON_ACTIVE_ICON), m_editor.GetActionButtonRect(property, nullptr)), 0);
  EXPECT_EQ(canvas.At(corner(1).x, corner(1).y), Colour(ES_PANEL_BACKGROUND)) << "neither hovered nor active";

  // The hovered state wins over the active one.
  m_owner.hovered = property;
  CCanvas hovered(400, 200);
  m_editor.DrawWithSelection(&hovered.graphics, hovered.All(), false);
  EXPECT_EQ(hovered.At(corner(property).x, corner(property).y), Colour(ES_BUTTON_HOVER_BACKGROUND));
  EXPECT_EQ(hovered.At(corner(0).x, corner(0).y), Colour(ES_PANEL_BACKGROUND));
}

// ---- a whole picture ----

std::vector<BYTE> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, not an error; the caller has to check for
  // that.
  return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(EditorDrawing, SelectionPictureMatchesTheStoredImage) {
  SetZoom(10);
  SetOrigin(20, 10);
  // Two items are selected and the third is not, with links from the first to the second and on to
  // the third, so the picture holds a link inside the selection and one that leaves it.
  Item* a = Add(4, 4, 8, 5);
  a->paint = 0xFF806040u;
  Item* b = Add(16, 9, 6, 6);
  b->paint = 0xFF406080u;
  Item* c = Add(28, 3, 6, 4);
  c->paint = 0xFF204020u;
  Connect(Shown(), a, 0, b, 0);
  Connect(Shown(), b, 0, c, 0);
  Select(a);
  Select(b);
  CCanvas canvas(400, 300);
  m_editor.DrawWithSelection(&canvas.graphics, canvas.All(), true);

  const std::string path = std::string(QM_EDITOR_TEST_DATA) + "/selection_zoom10.png";
  // With this variable set, the picture just drawn replaces the stored one before the comparison.
  // PNG loses nothing, so that run compares the drawing with itself; look at the new image before
  // keeping it.
  if (std::getenv("QM_WRITE_EDITOR_IMAGES")) {
    GUID png{};
    // GetEncoderClsid reports a missing encoder by a negative result.
    ASSERT_GE(GetEncoderClsid("image/png", &png), 0);
    std::vector<BYTE> bytes;
    ASSERT_EQ(canvas.bitmap.Save(bytes, &png), Gdiplus::Ok);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when it is read back below.
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
  }
  const std::vector<BYTE> stored = ReadBytes(path);
  ASSERT_FALSE(stored.empty()) << path;
  Gdiplus::Bitmap expected(stored.data(), stored.size());
  ASSERT_EQ(expected.GetLastStatus(), Gdiplus::Ok);
  ASSERT_EQ((int)expected.GetWidth(), 400);
  ASSERT_EQ((int)expected.GetHeight(), 300);
  // Edges may be smoothed a little differently; the shapes and colours may not move.
  constexpr int kTolerance = 48;
  int off = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) {
      Gdiplus::ARGB want = 0;
      expected.GetPixel(x, y, &want);
      const uint32_t got = canvas.At((float)x, (float)y);
      // Goes through blue, green, red and alpha. The break after the first channel that is off
      // makes each pixel count once.
      for (int shift : {0, 8, 16, 24})
        if (std::abs((int)((got >> shift) & 0xFF) - (int)((want >> shift) & 0xFF)) > kTolerance) {
          // Only the first five are reported one by one; the rest are still counted, and the total
          // is checked at the end.
          if (++off <= 5) ADD_FAILURE() << "pixel " << x << "," << y << std::hex << ": " << got << " not " << want;
          break;
        }
    }
  EXPECT_EQ(off, 0);
}

}  // namespace
