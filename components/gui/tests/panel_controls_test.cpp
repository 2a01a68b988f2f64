// Front-panel controls in the VST 3 run mode on a virtual X display of the test's own,
// driven through XTest as a user would and read back from the server's pixels: a knob
// (a mouse area, a drag accumulator and a bar whose width follows its value, redrawn
// through an invalidate at the window's tick), the endless drag of the hidden
// pointer, the pointer hidden and shown again where it was, key components taking
// keys from the host's window or leaving them to it, and the key test of a held
// mouse button.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "components/gui/keys/KeyComponents.h"
#include "components/gui/mouse/MouseAreas.h"
#include "components/gui/mouse/MouseDrags.h"
#include "components/gui/redraw/RedrawComponents.h"
#include "components/gui/windowctl/WindowControls.h"
#include "drawing/CPaintTool.h"
#include "drawing/GdiplusLibrary.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/root/CWindowState.h"
#include "factory/tests/AddTestComponent.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/clock.h"
#include "platform/gdiplus.h"
#include "platform/keyboard.h"
#include "platform/timers.h"
#include "window/CSchematicWnd.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"
#include "window/tests/SchematicWindowKit.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace qm::test;

enum : int { kValuesId = 780, kBarId = 781 };
constexpr float kZoom = 8;
// Without a background-colour component the panel is white.
constexpr Gdiplus::ARGB kBar = 0xFF20C040u, kBackground = 0xFFFFFFFFu;

// The panel's fixed values: the mouse area, the bar's paint, the drag's cursor name,
// its sensitivity, the key settings and the key test's text.
class Values : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  CRectF* R2L_GetArea(int, int out) override { return out == 0 ? &area : nullptr; }
  CPaintTool* R2L_GetPaintTool(int, int out) override { return out == 1 ? &paint : nullptr; }
  CString R2L_GetString(int, int out) override { return out == 2 ? cursor : text; }
  CPointF R2L_GetPoint(int, int) override { return sensitivity; }
  bool R2L_GetBoolean(int, int out) override { return out == 5 ? restore : enabled; }
  CRectF area{0, 0, 20, 4};
  CPaintTool paint;
  CString cursor;
  CString text;
  CPointF sensitivity{0.05f, 0.05f};
  bool enabled = true;
  bool restore = true;
};

// The bar's area: as wide as the knob's value says, of the panel's 20 squares.
class BarArea : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  CRectF* R2L_GetArea(int stamp, int) override {
    const CPointF value = GetInput(0)->R2L_GetPoint(stamp);
    bar = CRectF{0, 0, value.x * 20, 2};
    return &bar;
  }
  CRectF bar;
};

class PanelControls : public SchematicWindowTest {
 protected:
  void SetUp() override {
    SchematicWindowTest::SetUp();
    if (!Ready()) return;
    MakeTypeDef(kValuesId, {}, {{CT_AREA}, {CT_PAINTTOOL}, {CT_STRING}, {CT_POINT}, {CT_BOOLEAN}, {CT_BOOLEAN},
                                {CT_STRING}});
    MakeTypeDef(kBarId, {CT_POINT}, {{CT_AREA}});
    m_engine = std::make_unique<CSynth>();
    m_engine->GetRootModule()->m_zoom = kZoom;
    m_module = Make<CInstCustom>(1, m_engine->GetRootModule(), 0, 0);
    m_gui = Make<CInstModuleGui>(CInstModuleGui::kFrontPanelId, m_module);
    m_values = Add<Values>(kValuesId);
    m_values->paint.SetSolidBrush(kBar);
    // Frameless: the panel's view starts at the window's corner.
    m_values->enabled = true;
    Connect(m_module, m_values, 4, m_gui, 2);
    const CRectF area = m_gui->GetArea();
    m_gui->SetArea(false, CRectF{area.x, area.y, 20, 4});
    m_window = std::make_unique<CSchematicWnd>();
  }
  void TearDown() override {
    if (m_window) {
      m_window->Destroy();
      m_window->UnbindEngine();
    }
    m_window.reset();
    m_engine.reset();
    ResetKeyStates();
    X11HostTest::TearDown();
  }
  template <class T>
  T* Add(int typeId) {
    return AddTestComponent<T>(m_module, typeId);
  }
  // The knob: area, accumulator, and the bar drawn through an invalidate that the
  // accumulator's value triggers.
  CInstMouseDragAccu* Knob() {
    auto* area = Make<CInstMouseRectArea>(394, m_module);
    Connect(m_module, m_gui, 0, area, 0);
    Connect(m_module, m_values, 0, area, 1);
    auto* knob = Make<CInstMouseDragAccu>(397, m_module);
    Connect(m_module, area, 0, knob, 0);
    Connect(m_module, m_values, 2, knob, 1);
    auto* invalidate = Make<CInstDrawInvalidate>(132, m_module);
    Connect(m_module, m_gui, 0, invalidate, 0);
    Connect(m_module, knob, 1, invalidate, 1);
    auto* rect = Make<CInst>(219, m_module);
    Connect(m_module, invalidate, 0, rect, 0);
    auto* bar = Add<BarArea>(kBarId);
    Connect(m_module, knob, 1, bar, 0);
    Connect(m_module, bar, 0, rect, 1);
    Connect(m_module, m_values, 1, rect, 2);
    knob->SetValue(CPointF{0.5f, 0.5f});
    return knob;
  }
  void Open() {
    m_engine->SetEditorOpen(true);
    m_window->BindEngine(m_engine.get());
    m_window->PlacePanelAtCorner(m_module);
    ASSERT_TRUE(m_window->Create(200, 40));
    m_window->AttachToHost(m_host);
    Pump();
  }
  void Pump() {
    for (int round = 0; round < 2; ++round) {
      XSync(m_x, False);
      m_window->DispatchEvents();
    }
  }
  void Tick() {
    m_clock.Advance(CSchematicWnd::kTickMs);
    m_loop.Pump();
    Pump();
  }
  void MoveTo(int x, int y) {
    XTestFakeMotionEvent(m_x, 0, x, y, CurrentTime);
    Pump();
  }
  void Button(unsigned button, bool down) {
    XTestFakeButtonEvent(m_x, button, down, CurrentTime);
    Pump();
  }
  void Key(KeySym sym, bool down) {
    XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), down, CurrentTime);
    Pump();
  }
  Gdiplus::ARGB Pixel(int x, int y) { return PixelOf(m_window->GetWindowId(), x, y); }

  qm::CFakeClock m_clock;
  qm::CUiLoop m_loop;
  std::unique_ptr<CSynth> m_engine;
  std::unique_ptr<CSchematicWnd> m_window;
  CInstCustom* m_module = nullptr;
  CInstModuleGui* m_gui = nullptr;
  Values* m_values = nullptr;
};

TEST_F(PanelControls, AKnobDraggedEightyPixelsRightFillsItsBarAtTheNextTick) {
  if (!Ready()) return;
  CInstMouseDragAccu* knob = Knob();
  Open();
  Tick();
  // The bar shows half: 10 of 20 squares, 80 pixels.
  EXPECT_EQ(Pixel(40, 4), kBar);
  EXPECT_EQ(Pixel(120, 4), kBackground);
  MoveTo(20, 20);
  Button(1, true);
  EXPECT_TRUE(knob->IsDragging());
  MoveTo(100, 20);  // 80 pixels: 10 squares
  EXPECT_EQ(knob->GetValue().x, 1.0f);
  EXPECT_NEAR(knob->GetValue().y, 0.5f, 1e-6);
  Tick();
  EXPECT_EQ(Pixel(120, 4), kBar);
  EXPECT_EQ(Pixel(158, 4), kBar) << "the full bar";
  MoveTo(60, 20);  // 40 pixels back
  EXPECT_NEAR(knob->GetValue().x, 0.75f, 1e-6);
  Button(1, false);
  EXPECT_FALSE(knob->IsDragging());
  Tick();
  EXPECT_EQ(Pixel(110, 4), kBar);
  EXPECT_EQ(Pixel(130, 4), kBackground);
  EXPECT_EQ(knob->R2L_GetPoint(0, 2).x, 0.75f) << "the value at the end";
}

TEST_F(PanelControls, TheHiddenPointerIsPutBackAtThePressAndTheValueRunsOn) {
  if (!Ready()) return;
  CInstMouseDragAccu* knob = Knob();
  m_values->cursor = "hidden";
  m_values->sensitivity = CPointF{0.001f, 0.001f};
  auto* sensitivity = m_values;
  Connect(m_module, sensitivity, 3, knob, 3);
  Open();
  MoveTo(40, 16);
  Button(1, true);
  // Inside the work area shrunk by 5 pixels nothing happens to the pointer.
  MoveTo(600, 16);
  EXPECT_EQ(PointerPosition(), (std::pair<int, int>{600, 16}));
  const float before = knob->GetValue().x;
  EXPECT_NEAR(before, 0.5f + 560 * 0.125f * 0.001f, 1e-5);
  // 636 lies in the last 5 pixels of the 640-pixel screen.
  MoveTo(636, 16);
  EXPECT_EQ(PointerPosition(), (std::pair<int, int>{40, 16})) << "back at the press";
  const float atEdge = knob->GetValue().x;
  EXPECT_NEAR(atEdge, 0.5f + 596 * 0.125f * 0.001f, 1e-5);
  Pump();
  EXPECT_EQ(knob->GetValue().x, atEdge) << "the warp's own move was dropped";
  MoveTo(120, 16);
  EXPECT_NEAR(knob->GetValue().x, atEdge + 80 * 0.125f * 0.001f, 1e-5) << "the value runs on from the edge";
  Button(1, false);
}

TEST_F(PanelControls, APointerHiddenWithRestoreComesBackWhereItWas) {
  if (!Ready()) return;
  auto* pointer = Make<CInstShowCursor>(329, m_module);
  Connect(m_module, m_values, 4, pointer, 0);
  Connect(m_module, m_values, 5, pointer, 1);
  Open();
  const int shown = GetCursorDisplayCount();
  MoveTo(30, 12);
  m_values->enabled = false;  // hide
  pointer->L2R_TriggerId(m_engine->NextStamp(), 0);
  EXPECT_EQ(GetCursorDisplayCount(), shown - 1);
  MoveTo(300, 200);
  m_values->enabled = true;  // show
  pointer->L2R_TriggerId(m_engine->NextStamp(), 0);
  EXPECT_EQ(GetCursorDisplayCount(), shown);
  EXPECT_EQ(PointerPosition(), (std::pair<int, int>{30, 12}));
}

TEST_F(PanelControls, AnEnabledKeyDownKeepsTheKeyADisabledOneLeavesItToTheHost) {
  if (!Ready()) return;
  auto* keys = Make<CInstKeyDown>(210, m_module);
  Connect(m_module, m_values, 4, keys, 0);
  Open();
  XSelectInput(m_x, m_host, KeyPressMask | KeyReleaseMask);
  m_window->SetFocus();
  ASSERT_TRUE(FocusArrives(m_window->GetWindowId(), [this] { Pump(); }));
  Key(XK_a, true);
  Key(XK_a, false);
  EXPECT_EQ(keys->R2L_GetInt(0, 0), 'A');
  EXPECT_TRUE(HostKeys().empty());
  m_values->enabled = false;
  keys->L2R_TriggerId(m_engine->NextStamp(), 0);
  Key(XK_b, true);
  Key(XK_b, false);
  EXPECT_EQ(HostKeys(), (std::vector<unsigned>{XKeysymToKeycode(m_x, XK_b)}));
  EXPECT_EQ(keys->R2L_GetInt(0, 0), 'A');
}

TEST_F(PanelControls, TheKeyTestSeesAHeldMouseButton) {
  if (!Ready()) return;
  auto* test = Make<CInstIsKeyPressed>(253, m_module);
  Connect(m_module, m_values, 6, test, 0);
  m_values->text = "1";
  Open();
  MoveTo(20, 20);
  EXPECT_FALSE(test->R2L_GetBoolean(m_engine->NextStamp(), 0));
  Button(1, true);
  EXPECT_TRUE(test->R2L_GetBoolean(m_engine->NextStamp(), 0));
  Button(1, false);
  EXPECT_FALSE(test->R2L_GetBoolean(m_engine->NextStamp(), 0));
}

}  // namespace
