// Module GUI components made by their real type ids: the inner area inside the box,
// the record, the cached panel picture (pixels, off-screen), the mouse and the
// requests that come up the panel's view chain.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/AppSettings.h"
#include "drawing/GdiplusLibrary.h"
#include "engine/gui/CGuiItemList.h"
#include "engine/gui/CProgressTracker.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/modules/CInstModuleGui.h"
#include "factory/tests/ModuleTestKit.h"
#include "engine/tests/RecordingWindow.h"
#include "platform/gdiplus.h"

using namespace qm::test;

namespace {

// Type ids without a component type of their own.
enum : int { kViewId = 750, kSwitchId = 751, kParentViewId = 752 };

// A view component: fills what it is asked to draw with its colour.
class ViewPainter : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  // With no clip the brush covers a 1000 by 1000 area from the origin, far larger than the
  // pictures drawn here, so the view fills its whole target. The share narrows the fill from the
  // right only, which lets a view below stay visible beside this one. The base call comes last and
  // gets the same stamp, clip and input, so the probe's own handling still runs.
  void L2R_Draw(int stamp, GpGraphics* g, const CPointF&, float, const CRectF* clip, DWORD, int in) override {
    ++draws;
    Gdiplus::Graphics graphics(g);
    Gdiplus::SolidBrush brush(colour);
    const CRectF area = clip ? *clip : CRectF{0, 0, 1000, 1000};
    graphics.FillRectangle(&brush, Gdiplus::RectF{area.x, area.y, area.w * share, area.h});
    ProbeInst::L2R_Draw(stamp, g, CPointF{}, 0, clip, 0, in);
  }
  Gdiplus::ARGB colour = 0xFFFF0000;
  float share = 1;  // the part of the width it fills, from the left
  int draws = 0;
};

// Fixture with one engine and one module at a time. Gui() must run before View() or Probe(),
// because both put their component into the module that the member currently points to.
class ModuleGui : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    // The ids need a descriptor before a probe is built on them: the view type has one View input,
    // the switch type has no input and one Boolean output.
    MakeTypeDef(kViewId, {CT_VIEW}, {});
    MakeTypeDef(kSwitchId, {}, {PinSpec{CT_BOOLEAN, 6}});
    // Made after the catalogue is installed: the root module reads the descriptors.
    owned = std::make_unique<CSynth>();
  }
  void TearDown() override {
    // The engine goes before the base class takes its setup down, the reverse of the order in
    // SetUp.
    owned.reset();
    ModuleTest::TearDown();
  }
  // A module in the engine's root module and its GUI.
  CInstModuleGui* Gui(int typeId = CInstModuleGui::kFrontPanelId) {
    // Each call makes another module at (10, 4) in the root and points the member at it. Modules
    // from earlier calls stay in the root, so loops over rows get a fresh module and GUI without
    // clearing anything.
    module = Make<CInstCustom>(1, engine().GetRootModule(), 10, 4);
    return Make<CInstModuleGui>(typeId, module);
  }
  template <class T = ProbeInst>
  T* View(CInstModuleGui* gui) {
    // Links output 0 of the GUI to input 0 of a new view. The order of these calls is the order of
    // the links, and so the order of drawing: a view made later paints over one made earlier.
    T* view = Probe<T>(kViewId);
    Connect(module, gui, 0, view, 0);
    return view;
  }
  // A test component on an id without a factory, added to the module.
  template <class T = ProbeInst>
  T* Probe(int typeId) {
    // The probe is handed to the module's contents and the tests here never delete it. The null
    // last argument is used because these ids have no factory of their own.
    auto* probe = new T((uint16_t)typeId, module, nullptr);
    module->GetContents()->AddComponent(probe);
    return probe;
  }
  CSynth& engine() { return *owned; }
  std::unique_ptr<CSynth> owned;
  CInstCustom* module = nullptr;
};

CRectF Inner(CInstModuleGui* gui) { return gui->GetInnerArea(); }

}  // namespace

TEST_F(ModuleGui, NewGuisHaveTheirOuterSizeAndInnerArea) {
  CInstModuleGui* front = Gui();
  EXPECT_EQ(front->m_outerWidth, 6);
  EXPECT_EQ(front->m_outerHeight, 3);
  // The frame takes 1 unit on the left, 1 on top, 3 on the right and 1 at the bottom: 6 - 1 - 3 =
  // 2 wide and 3 - 1 - 1 = 1 high. The tests below use the same margins.
  EXPECT_EQ(Inner(front), (CRectF{1, 1, 2, 1}));
  EXPECT_EQ(module->GetCurrentGui(), front);
  EXPECT_EQ(module->GetBoxWidth(), 6);
  // Making a second GUI does not change the module's face; the properties GUI only starts with its
  // own, larger outer size.
  CInstModuleGui* properties = Make<CInstModuleGui>(CInstModuleGui::kPropertiesId, module);
  EXPECT_EQ(properties->m_outerWidth, 20);
  EXPECT_EQ(properties->m_outerHeight, 8);
  EXPECT_EQ(properties->GetTypeId(), 1192);
  EXPECT_TRUE(properties->IsPropertiesGui());
  EXPECT_TRUE(properties->IsFramed());
}

TEST_F(ModuleGui, AnchoredEdgesFollowTheBoxAndTheFrame) {
  CInstModuleGui* gui = Gui();
  gui->m_outerWidth = 10;
  gui->m_outerHeight = 6;
  gui->ApplyEdgeAnchors();
  // Both far edges keep their margins: 10 - 1 - 3 = 6 wide and 6 - 1 - 1 = 4 high.
  EXPECT_EQ(Inner(gui), (CRectF{1, 1, 6, 4}));
  auto* frameless = Probe(kSwitchId);
  frameless->boolValue = true;
  // Input 2 of the GUI carries the frameless switch. The new value is taken over when the input is
  // triggered, so the test sends the trigger itself after changing boolValue.
  Connect(module, frameless, 0, gui, 2);
  gui->L2R_TriggerId(gui->NextStamp(), 2);
  EXPECT_TRUE(gui->m_frameless);
  // Without a frame the area is as large as the outer size, 10 by 6, and starts one unit left of
  // the module's position.
  EXPECT_EQ(Inner(gui), (CRectF{-1, 0, 10, 6}));
  // The module resizes its box through the GUI, and the anchors follow.
  frameless->boolValue = false;
  // Brings the frame back before the resize, so that the margins count again in the check below.
  gui->L2R_TriggerId(gui->NextStamp(), 2);
  module->Resize(CPointF{14, 8});
  // Resize takes off the two units left of the position, so 14 becomes an outer width of 12. The
  // area is then 12 - 4 = 8 wide and 8 - 2 = 6 high.
  EXPECT_EQ(gui->m_outerWidth, 12);
  EXPECT_EQ(Inner(gui), (CRectF{1, 1, 8, 6}));
}

TEST_F(ModuleGui, SetInnerAreaRoundsHalvesToEvenThenClamps) {
  struct Row {
    const char* name;
    CRectF asked, expected;
  };
  // The box is 20 by 10. Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. An area
  // from -3 to 5 keeps its right edge and loses what lies left of 1, leaving a width of 4. An area
  // past the far edges keeps its size and moves: x becomes 20 - 3 - 4 = 13 and y becomes 10 - 1 -
  // 4 = 5.
  const Row rows[] = {
      {"halves to even", {2.5f, 3.5f, 4.5f, 1.5f}, {2, 4, 4, 2}},
      {"width 0 becomes 1", {2, 2, 0, 0}, {2, 2, 1, 1}},
      {"left of the frame shrinks", {-3, 0, 8, 3}, {1, 1, 4, 2}},
      {"past the right edge moves back", {15, 7, 4, 4}, {13, 5, 4, 4}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CInstModuleGui* gui = Gui();
    gui->m_outerWidth = 20;
    gui->m_outerHeight = 10;
    gui->SetInnerArea(row.asked, true);
    EXPECT_EQ(Inner(gui), row.expected);
  }
}

TEST_F(ModuleGui, AnAllAnchorFramelessRecordReloadsItsArea) {
  Writer record;
  // Four floats and three bytes, with no inner area among them: with these anchors the area is
  // worked out from the outer size of 10 by 6. The check that nothing remains in the archive
  // proves that the loader does not look for four more floats.
  record.f32(3).f32(4).f32(10).f32(6).u8(0).u8(0x1F).u8(1);
  CInstModuleGui* gui = Gui();
  {
    CMemFile file(record.bytes.data(), record.bytes.size());
    CArchive ar(&file, CArchive::load);
    gui->LoadData(ar, 175);
    EXPECT_EQ(ar.Remaining(), 0u);
  }
  EXPECT_TRUE(gui->m_frameless);
  EXPECT_EQ(Inner(gui), (CRectF{-1, 0, 10, 6}));
  // Saved framed-ness comes from input 2, which has no link here: framed, no inner area.
  CMemFile out;
  {
    // The archive lives in its own block so that it is finished before the bytes of the file are
    // counted.
    CArchive ar(&out, CArchive::store);
    gui->SaveData(ar);
  }
  EXPECT_EQ(out.Data().size(), record.bytes.size());
}

// issue 97: a module whose GUI record leaves no room inside the frame (an outer
// height of 2 holds no unit below the top margin) was clamped differently on every
// load, so one of its inner-area values flipped between 1 and 0 on every save.
// Records of this shape, with relative areas, stretch edges and odd scroll values,
// are written the same from the first save on.
TEST_F(ModuleGui, DamagedRecordsSettleOnTheFirstSave) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    const char* name;
    float outerWidth, outerHeight;
    CRectF inner;
    uint8_t anchors, stretch;
    bool relative;
    float scroll, zoom;
  };
  // The rows mix sizes below the frame's margins, NaN, infinity, negative zero and values far out
  // of range with different anchor and stretch bits, since each of these can take another path
  // through clamping.
  const Row rows[] = {
      {"the finding: no room below the top margin", 6, 2, {1, 1, 1, 1}, 0, 0xF, true, 1e30f, 3},
      {"no room either way", 2, 2, {1, 1, 1, 1}, 0, 0, true, -1e30f, 0.5f},
      {"inner area past every margin", 8, 5, {-40, 90, 300, 2}, 0x5, 0xA, true, nan, 1},
      {"anchored edges in a box too small", 3, 2, {1, 1, 2, 1}, 0x6, 0x3, false, inf, -2},
      {"all anchors and a huge box", 32767, 32767, {1, 1, 1, 1}, 0xF, 0xF, true, -0.0f, 1e-30f},
      {"damaged sizes", nan, 1e30f, {nan, nan, nan, nan}, 0x9, 0, true, 7.5f, nan},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CInstModuleGui* gui = Gui();
    gui->m_outerWidth = row.outerWidth;
    gui->m_outerHeight = row.outerHeight;
    // The fields are set directly because SetInnerArea would round and clamp the values, and the
    // damage would never reach the record.
    gui->m_innerX = row.inner.x;
    gui->m_innerY = row.inner.y;
    gui->m_innerWidth = row.inner.w;
    gui->m_innerHeight = row.inner.h;
    gui->m_anchors.SetBits(row.anchors);
    gui->m_stretch.SetBits(row.stretch);
    if (row.relative) gui->m_relativeArea = std::make_unique<CRectF>(CRectF{-3.5f, 1e20f, 1, 1});
    module->m_scrollX = row.scroll;
    // The vertical scroll takes the opposite sign, so one row tries both signs of a bad value.
    module->m_scrollY = -row.scroll;
    module->m_zoom = row.zoom;
    // The first save comes from the fields set by hand, each later one from a module read back
    // from the save before it. The first load may still correct the damage, so the comparison
    // starts with saves[1], and from there on the bytes must not change.
    std::vector<Bytes> saves{SaveRecord(module)};
    for (int i = 0; i < 3; ++i) {
      std::unique_ptr<CInst> loaded = ReadRecord(saves.back(), 175, engine().GetRootModule());
      // Stops the test here, since the next line uses the loaded module.
      ASSERT_NE(loaded, nullptr);
      saves.push_back(SaveRecord(loaded.get()));
    }
    EXPECT_EQ(saves[2], saves[1]) << "the second save";
    EXPECT_EQ(saves[3], saves[2]) << "the third save";
  }
}

TEST_F(ModuleGui, DamagedSizesLoadAndDrawNothing) {
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), 1e30f, std::numeric_limits<float>::infinity()};
  // GDI+ has to be running before the bitmap and the graphics below are made.
  StartupGdiplus();
  ASSERT_TRUE(IsGdiplusStarted());
  for (float size : bad) {
    SCOPED_TRACE(size);
    Writer record;
    // The bad number stands in the outer size and again in the size of the inner area. This record
    // has no anchor bits, so here the four floats of the area do follow the two flag bytes.
    record.f32(0).f32(0).f32(size).f32(size).u8(0).u8(0).f32(1).f32(1).f32(size).f32(size).u8(1);
    CInstModuleGui* gui = Gui();
    auto* view = View<ViewPainter>(gui);
    CMemFile file(record.bytes.data(), record.bytes.size());
    CArchive ar(&file, CArchive::load);
    gui->LoadData(ar, 175);
    // Works the box out again from the loaded size, which is where a NaN or an infinity would
    // spread into the module's width.
    module->UpdatePinOrder();
    EXPECT_TRUE(std::isfinite(module->GetBoxWidth()));
    Gdiplus::Bitmap canvas(16, 16, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(&canvas);
    gui->DrawPanel(CPointF{0, 0}, graphics.Native(), 8, nullptr, 0);
    // No cache and no call to the view: a panel of unusable size must give up before it asks for a
    // bitmap.
    EXPECT_EQ(gui->GetCache(), nullptr);
    EXPECT_EQ(view->draws, 0);
  }
}

// ---- drawing ----

class ModuleGuiDrawing : public ModuleGui {
 protected:
  void SetUp() override {
    ModuleGui::SetUp();
    StartupGdiplus();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test draws without GDI+.
    ASSERT_TRUE(IsGdiplusStarted());
  }
  static Gdiplus::ARGB At(Gdiplus::Bitmap* b, int x, int y) {
    Gdiplus::ARGB c = 0;
    b->GetPixel(x, y, &c);
    return c;
  }
};

TEST_F(ModuleGuiDrawing, ViewsDrawIntoACacheOfThePanelsPixelSizeLaterLinksOnTop) {
  CInstModuleGui* gui = Gui();
  // Fractions are set past SetInnerArea, which would round them. At zoom 8 the panel is 2.5 * 8 =
  // 20 by 1.25 * 8 = 10 pixels, so the cache size shows that the fraction is kept until the
  // scaling.
  gui->m_innerWidth = 2.5f;
  gui->m_innerHeight = 1.25f;
  auto* under = View<ViewPainter>(gui);
  auto* over = View<ViewPainter>(gui);
  over->colour = 0xFF0000FF;
  over->share = 0.5f;
  Gdiplus::Bitmap canvas(40, 20, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics graphics(&canvas);
  gui->DrawPanel(CPointF{1, 1}, graphics.Native(), 8, nullptr, 0);
  ASSERT_NE(gui->GetCache(), nullptr);
  EXPECT_EQ(gui->GetCache()->GetWidth(), 20u);
  EXPECT_EQ(gui->GetCache()->GetHeight(), 10u);
  // The upper view fills the left half, pixels 0 to 9, in blue. Pixel 2 is therefore blue, and at
  // pixel 15 the red view below shows.
  EXPECT_EQ(At(gui->GetCache(), 2, 5), 0xFF0000FFu);
  EXPECT_EQ(At(gui->GetCache(), 15, 5), 0xFFFF0000u);
  // Shown at (8, 8) on the canvas.
  EXPECT_EQ(At(&canvas, 10, 10), 0xFF0000FFu);
  EXPECT_EQ(At(&canvas, 25, 10), 0xFFFF0000u);
  // The offset (1, 1) times zoom 8 puts the picture at (8, 8), so (4, 4) lies outside it and stays
  // untouched, which reads as 0.
  EXPECT_EQ(At(&canvas, 4, 4), 0u);

  gui->DrawPanel(CPointF{1, 1}, graphics.Native(), 8, nullptr, 0);
  EXPECT_EQ(under->draws, 1) << "the cache is reused";
  gui->DrawPanel(CPointF{1, 1}, graphics.Native(), 8, nullptr, CInstModuleGui::kRedrawFlag);
  EXPECT_EQ(under->draws, 2) << "a fresh picture was asked for";
  // A clip together with the redraw flag still leads to one call of the view, not to a reuse of
  // the picture.
  const CRectF clip{4, 2, 4, 4};
  gui->DrawPanel(CPointF{1, 1}, graphics.Native(), 8, &clip, CInstModuleGui::kRedrawFlag);
  EXPECT_EQ(under->draws, 3);
}

TEST_F(ModuleGuiDrawing, InAPluginOnlyPanelsOfModulesInTheModuleShownKeepACache) {
  SetRunMode(RUNMODE_VST3);
  CInstModuleGui* top = Gui();
  View<ViewPainter>(top);
  CInstCustom* outer = module;
  // The member now points to a module nested in the first one, so the next View() call lands in
  // the nested module. Its panel is one level below the modules that sit directly in the root.
  module = Make<CInstCustom>(1, outer, 4, 4);
  CInstModuleGui* deep = Make<CInstModuleGui>(CInstModuleGui::kFrontPanelId, module);
  View<ViewPainter>(deep);
  Gdiplus::Bitmap canvas(40, 20, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics graphics(&canvas);
  top->DrawPanel(CPointF{0, 0}, graphics.Native(), 8, nullptr, 0);
  deep->DrawPanel(CPointF{0, 0}, graphics.Native(), 8, nullptr, 0);
  EXPECT_NE(top->GetCache(), nullptr);
  EXPECT_EQ(deep->GetCache(), nullptr);
  EXPECT_EQ(At(&canvas, 10, 4), 0xFFFF0000u) << "drawn all the same";
}

// ---- mouse and requests ----

TEST_F(ModuleGui, MouseEventsReachThePanelInsideItsArea) {
  CInstModuleGui* gui = Gui();
  auto* view = View(gui);
  // Only the address matters: it is a unique non-null value to recognise in the answer, and it is
  // never read as a CMousePositionInfo.
  static int answer = 0;
  view->hitAnswer = reinterpret_cast<CMousePositionInfo*>(&answer);
  const float w = gui->m_innerWidth;
  struct Row {
    const char* name;
    int kind;
    float x, y;
    bool passed;
  };
  // For button events the panel's left edge is inside and its right edge is outside: x equal to
  // the width is refused. A hover move inside is held back while hover is off, and a drag over
  // event is passed wherever it points.
  const Row rows[] = {
      {"inside", CGuiMouseEvent::LeftDown, 0, 0, true},
      {"on the right edge", CGuiMouseEvent::LeftDown, w, 0, false},
      {"left of the panel", CGuiMouseEvent::LeftUp, -0.5f, 0, false},
      {"hover without hover switch", CGuiMouseEvent::Move, 0.5f, 0.5f, false},
      {"drag over outside", 12, 50, 50, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    view->calls.clear();
    CGuiMouseEvent event(row.kind, row.x + gui->m_viewX, row.y + gui->m_viewY, 8);
    gui->L2R_Mouse(gui->NextStamp(), event, 0);
    EXPECT_EQ(view->Count("mouse"), row.passed ? 1 : 0);
    EXPECT_EQ(event.x, row.x) << "the point is put back";
  }
  // Position queries take the edges too.
  EXPECT_EQ(gui->L2R_GetMousePositionInfo(gui->NextStamp(), CPointF{w, 0}, 0), view->hitAnswer);
  // Here the right edge itself still counts, unlike for the button events above; a tenth of a unit
  // further gives null.
  EXPECT_EQ(gui->L2R_GetMousePositionInfo(gui->NextStamp(), CPointF{w + 0.1f, 0}, 0), nullptr);
}

TEST_F(ModuleGui, HoverMovesPassOnlyWhileHoverIsEnabled) {
  CInstModuleGui* gui = Gui();
  auto* view = View(gui);
  // The module is at (10, 4) and its panel starts at (1, 1) inside it, so this point is (0.5, 0.5)
  // on the panel. It is well inside, which leaves the hover setting as the one thing that decides.
  CGuiMouseEvent hover(CGuiMouseEvent::Move, 11.5f, 5.5f, 8);
  gui->OnMouse(hover);
  EXPECT_EQ(view->Count("mouse"), 0);
  // The GUI becomes the mouse target even when the move is not passed to its views.
  EXPECT_EQ(engine().GetWindowState().m_mouseTargetGui, gui);
  gui->m_hoverDefault = true;
  gui->OnMouse(hover);
  EXPECT_EQ(view->Count("mouse"), 1);
  auto* off = Probe(kSwitchId);
  // Input 1 is the hover switch. Once it is linked, its value replaces m_hoverDefault, which is
  // still true here.
  Connect(module, off, 0, gui, 1);
  gui->OnMouse(hover);
  EXPECT_EQ(view->Count("mouse"), 1) << "a linked hover switch reading false wins";
}

TEST_F(ModuleGui, CapturedMovesGoToTheCaptureLink) {
  CInstModuleGui* gui = Gui();
  auto* first = View(gui);
  auto* capturer = View(gui);
  CLink* link = capturer->GetInput(0)->GetLinks()[0];
  link->R2L_AttachView(gui->NextStamp());  // as the capturing component asks
  EXPECT_EQ(gui->m_captureLink, link);
  // The point is far outside the panel: captured moves skip the area test and go to the capturing
  // link alone. After the detach the same event must not reach the former capturer.
  CGuiMouseEvent moved(CGuiMouseEvent::CapturedMove, 100, 100, 8);
  gui->L2R_Mouse(gui->NextStamp(), moved, 0);
  EXPECT_EQ(capturer->Count("mouse"), 1);
  EXPECT_EQ(first->Count("mouse"), 0);
  link->R2L_DetachView(gui->NextStamp());
  EXPECT_EQ(gui->m_captureLink, nullptr);
  gui->L2R_Mouse(gui->NextStamp(), moved, 0);
  EXPECT_EQ(capturer->Count("mouse"), 1);
}

TEST_F(ModuleGui, FindingModuleGuisStopsAtTheFirst) {
  CInstModuleGui* gui = Gui();
  auto* parentView = Probe(kSwitchId);
  (void)parentView;
  CRequestList list;
  gui->R2L_Request(gui->NextStamp(), 2, list, 0);
  // The GUI puts itself into the list and passes the request no further up.
  EXPECT_EQ(list, CRequestList{gui});
}

TEST_F(ModuleGui, WindowAreasScaleByTheParentsZoomMinusItsScroll) {
  RecordingWindow window;
  // The engine only holds a handle to this local window. It has to be cleared before the test
  // ends, because the window is destroyed before TearDown destroys the engine.
  engine().GetWindowState().m_schematicWnd = window.Handle();
  CInstModuleGui* gui = Gui();
  CInstCustom* shown = engine().GetRootModule();
  shown->m_zoom = 4;
  shown->m_scrollX = 10;
  shown->m_scrollY = 2;
  const CRectF r{1, 2, 3, 4};
  CSchematicControlArea* area = gui->R2L_GetWndArea(gui->NextStamp(), &r, 1.5f, 0);
  ASSERT_NE(area, nullptr);
  // Module at (10, 4), inner area at (1, 1).
  EXPECT_EQ(area->GetRect(), (CRectF{(10 + 1 + 1) * 4 - 10.0f, (4 + 2 + 1) * 4 - 2.0f, 12, 16}));
  EXPECT_EQ(area->GetScale(), 1.5f);
  EXPECT_EQ(area->GetOwner(), gui);
  // The GUI's module sits in the root. With the module itself as the one shown, its own box is not
  // on screen, so no area can be given.
  engine().GetWindowState().m_currentModule = module;
  EXPECT_EQ(gui->R2L_GetWndArea(gui->NextStamp(), &r, 1.5f, 0), nullptr) << "not in the module shown";
  engine().GetWindowState().m_currentModule = shown;
  engine().GetWindowState().m_schematicWnd = nullptr;
}

TEST_F(ModuleGui, RedrawRequestsOfThePanelRecordTheModulesArea) {
  RecordingWindow window;
  engine().GetWindowState().m_schematicWnd = window.Handle();
  CInstModuleGui* gui = Gui();
  gui->m_outerWidth = 10;
  gui->m_outerHeight = 6;
  gui->ApplyEdgeAnchors();
  // The area is 6 wide, so a request 20 wide from x = 1 is cut to 5. At zoom 8 this gives left (10
  // + 2) * 8 = 96 and right 96 + 5 * 8 = 136.
  const CRectF r{1, 1, 20, 1};
  gui->R2L_RedrawArea(gui->NextStamp(), &r, 0);
  engine().FlushRedraws();
  // (2, 2, 5, 1) of the module at (10, 4), zoom 8.
  EXPECT_EQ(window.redraws, (std::vector<RecordingWindow::Redraw>{{"rect", module, 96, 48, 136, 56}}));
  engine().GetWindowState().m_schematicWnd = nullptr;
}

TEST_F(ModuleGui, SetAreaMovesThePanelInItsParentViewAndTheOuterSizeFollows) {
  CInstModuleGui* gui = Gui();
  // The area of a new panel is already at (0, 0) with size 2 by 1, so the same values report no
  // change.
  EXPECT_FALSE(gui->SetArea(true, CRectF{0, 0, 2, 1})) << "nothing changed";
  EXPECT_TRUE(gui->SetArea(true, CRectF{2, 3, 4, 5}));
  EXPECT_EQ(gui->GetArea(), (CRectF{2, 3, 4, 5}));
  // Only the size of the area counts for the box: the margins are added to 4 and 5, while the
  // position (2, 3) applies to the parent view alone.
  EXPECT_EQ(gui->m_outerWidth, 1 + 4 + 3);
  EXPECT_EQ(gui->m_outerHeight, 1 + 5 + 1);
  EXPECT_EQ(module->GetBoxWidth(), 8);
}

TEST_F(ModuleGui, TheGuiItemsOfAComponentAreTheUnionOfTheirAreas) {
  MakeTypeDef(kParentViewId, {}, {PinSpec{CT_VIEW, 6}});
  CInstModuleGui* gui = Gui();
  auto* parentView = Probe(kParentViewId);
  EXPECT_EQ(parentView->GetGuiItemsBounds(), (CRectF{0, 0, 0, 0}));
  CGuiItemList items;
  EXPECT_FALSE(gui->CollectGuiItems(items));

  Connect(module, parentView, 0, gui, 0);
  CInstModuleGui* second = Make<CInstModuleGui>(CInstModuleGui::kFrontPanelId, module);
  Connect(module, parentView, 0, second, 0);
  gui->SetArea(true, CRectF{2, 3, 4, 5});
  second->SetArea(true, CRectF{10, 1, 2, 2});
  // The areas reach from 2 to 6 and 10 to 12 across, and from 3 to 8 and 1 to 3 down. Together
  // that is 2 to 12 and 1 to 8, so the union is 10 wide and 7 high.
  EXPECT_EQ(parentView->GetGuiItemsBounds(), (CRectF{2, 1, 10, 7}));
  std::vector<CRectF> rects;
  parentView->CollectGuiItemRects(rects);
  EXPECT_EQ(rects, (std::vector<CRectF>{{2, 3, 4, 5}, {10, 1, 2, 2}}));
  EXPECT_TRUE(parentView->HasGuiItem(second));
  // The link stays in place; the flag alone takes the GUI out of its parent's items.
  second->m_showInParent = false;
  EXPECT_FALSE(parentView->HasGuiItem(second));
}

// ---- switching the face ----

TEST_F(ModuleGui, ShowPropertiesGrowsTheBoxInStepsAndTwiceRestoresTheFace) {
  RecordingWindow window;
  engine().GetWindowState().m_schematicWnd = window.Handle();
  CInstModuleGui* front = Gui();
  CInstModuleGui* properties = Make<CInstModuleGui>(CInstModuleGui::kPropertiesId, module);
  ASSERT_EQ(module->GetCurrentGui(), front);
  std::vector<std::pair<int, int>> sizes;
  // Takes down the box size each time the area with links is asked for, which makes every
  // animation step visible to the test.
  window.onViewToClient = [&](bool withLinks) {
    if (withLinks) sizes.emplace_back((int)module->GetBoxWidth(), (int)module->GetBoxHeight());
  };
  GetAppSettings().m_animateModules = true;
  GetAppSettings().m_moduleAnimationSpeed = 3;
  module->ShowProperties();
  EXPECT_EQ(module->GetCurrentGui(), properties);
  // The width grows first, by 3 a step and at the end only by the 2 that are left, then the height
  // does the same. The first entry is the size before any step, hence one redraw fewer than sizes.
  const std::vector<std::pair<int, int>> growing = {{6, 3}, {9, 3}, {12, 3}, {15, 3}, {18, 3}, {20, 3}, {20, 6}, {20, 8}};
  EXPECT_EQ(sizes, growing);
  EXPECT_EQ(Inner(properties), (CRectF{1, 1, 16, 6}));
  EXPECT_EQ(window.redraws.size(), growing.size() - 1) << "one redraw per step";

  sizes.clear();
  module->ShowProperties();
  EXPECT_EQ(module->GetCurrentGui(), front);
  // The way back also changes the width before the height, and its last steps are cut to land
  // exactly on 6 and 3.
  const std::vector<std::pair<int, int>> shrinking = {{20, 8}, {17, 8}, {14, 8}, {11, 8}, {8, 8}, {6, 8}, {6, 5}, {6, 3}};
  EXPECT_EQ(sizes, shrinking);
  engine().GetWindowState().m_schematicWnd = nullptr;
}

TEST_F(ModuleGui, WithoutAnimationTheFaceSwitchesAtOnceAndTheChangeIsRedrawnOnce) {
  RecordingWindow window;
  engine().GetWindowState().m_schematicWnd = window.Handle();
  window.selectionWithLinks = {10.4f, 20.6f, 30, 40};
  CInstModuleGui* front = Gui();
  CInstModuleGui* properties = Make<CInstModuleGui>(CInstModuleGui::kPropertiesId, module);
  GetAppSettings().m_animateModules = false;
  module->ShowProperties();
  EXPECT_EQ(module->GetCurrentGui(), properties);
  EXPECT_EQ(module->GetBoxWidth(), 20);
  // Grown by half the zoom, 4 pixels.
  EXPECT_EQ(window.redraws, (std::vector<RecordingWindow::Redraw>{{"client", nullptr, 6, 17, 44, 65}}));
  module->ShowFrontPanel();
  EXPECT_EQ(module->GetCurrentGui(), nullptr) << "properties shown with the front panel on: the plain box";
  module->ShowFrontPanel();
  EXPECT_EQ(module->GetCurrentGui(), front);
  module->ShowFrontPanel();
  EXPECT_EQ(module->GetCurrentGui(), nullptr);
  // The settings are shared beyond this test, so the animation is switched on again.
  GetAppSettings().m_animateModules = true;
  engine().GetWindowState().m_schematicWnd = nullptr;
}

// ---- export progress ----

TEST_F(ModuleGui, ModulesAdvanceTheEnginesTrackerAsTheyAreWrittenAndRead) {
  CInstCustom* outer = Make<CInstCustom>(1, engine().GetRootModule(), 10, 4);
  Make<CInstCustom>(1, outer, 2, 2);
  Make<CInstCustom>(1, outer, 12, 2);
  Bytes saved;
  {
    // The tracker counts for the engine while it lives, so each block has its own and starts from
    // zero. The 3 steps are the outer module and the two modules in it.
    CProgressTracker tracker(&engine(), 100);
    saved = SaveRecord(outer);
    EXPECT_EQ(tracker.GetCurrent(), 3) << "one step a module";
  }
  {
    CProgressTracker tracker(&engine(), 100);
    std::unique_ptr<CInst> loaded = ReadRecord(saved, 175, engine().GetRootModule());
    EXPECT_EQ(tracker.GetCurrent(), 3);
  }
  CProgressTracker cancelled(&engine(), 100);
  cancelled.Cancel();
  // A cancelled tracker takes no more steps, although the module is written as before.
  SaveRecord(outer);
  EXPECT_EQ(cancelled.GetCurrent(), 0);
}
