// The authoring view in a real window on a virtual X display of the test's own,
// driven through XTest as a user would: a press on an item and a drag move it as one
// undoable step, a release that snaps back to the press records nothing, a band swept
// leftwards selects what it touches, an item deleted mid-drag ends the drag, and a
// right press during a move makes the proposed links at once.
#include <gtest/gtest.h>

#include <memory>

#include "base/AppSettings.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/actions/CActionHistory.h"
#include "editor/items/CSchematicItemRef.h"
#include "engine/modules/CModuleContents.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/keyboard.h"
#include "window/CSchematicWnd.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"
#include "window/tests/SchematicWindowKit.h"
#include <X11/extensions/XTest.h>

namespace {

using namespace qm::test;

enum : int { kPlain = 795 };
constexpr float kZoom = 8;

// How often the items were drawn: panning with a picture draws none of them.
int g_itemDraws = 0;

class DrawCountingProbe : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  void DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override {
    ++g_itemDraws;
    ProbeInst::DrawAt(g, position, zoom, clip, flags);
  }
};

CInst* MakeProbe(int typeId, CInstCustom* parent, const float* at) {
  return new DrawCountingProbe((uint16_t)typeId, parent, at);
}

class AuthoringDrag : public SchematicWindowTest {
 protected:
  void SetUp() override {
    SchematicWindowTest::SetUp();
    if (!Ready()) return;
    SetRunMode(RUNMODE_AUTHORING);
    MakeTypeDef(kPlain, {CT_FLOAT}, {PinSpec{CT_FLOAT, 6}});
    m_factories = GetComponentFactoryTable();
    m_saved = m_factories[kPlain];
    m_factories[kPlain] = &MakeProbe;
    m_engine = std::make_unique<CSynth>();
    m_engine->GetRootModule()->m_zoom = kZoom;
    m_a = Make(kPlain, m_engine->GetRootModule(), 10, 10);
    m_b = Make(kPlain, m_engine->GetRootModule(), 30, 10);
    m_window = std::make_unique<CSchematicWnd>();
    m_window->BindEngine(m_engine.get());
    ASSERT_TRUE(m_window->CreateEx(EX11WindowKind::Child, m_host, 0, 0, 400, 300));
    m_window->Show(true);
    Pump();
  }
  void TearDown() override {
    if (m_window) {
      m_window->Destroy();
      m_window->UnbindEngine();
    }
    m_window.reset();
    m_engine.reset();
    if (m_factories) m_factories[kPlain] = m_saved;
    ResetKeyStates();
    SetRunMode(RUNMODE_VST3);
    X11HostTest::TearDown();
  }
  void Pump() {
    for (int round = 0; round < 2; ++round) {
      XSync(m_x, False);
      m_window->DispatchEvents();
    }
  }
  // The host window sits at the screen's corner and ours at the host's: screen pixels
  // are client pixels.
  void MoveTo(float x, float y) {
    XTestFakeMotionEvent(m_x, 0, (int)x, (int)y, CurrentTime);
    Pump();
  }
  void Button(bool down, unsigned button = 1) {
    XTestFakeButtonEvent(m_x, button, down, CurrentTime);
    Pump();
  }
  // A quarter into a grid square, in client pixels.
  static float Px(float squares) { return squares * kZoom + kZoom / 4; }
  CPointF Pos(CInst* item) { return {(float)item->GetX(), (float)item->GetY()}; }
  CActionHistory& History() { return *m_window->GetOwnHistory(); }

  std::unique_ptr<CSynth> m_engine;
  std::unique_ptr<CSchematicWnd> m_window;
  CInst *m_a = nullptr, *m_b = nullptr;
  ComponentFactory* m_factories = nullptr;
  ComponentFactory m_saved = nullptr;
};

TEST_F(AuthoringDrag, DraggingAnItemIsOneUndoableMove) {
  ASSERT_NE(m_window->GetOwnHistory(), nullptr);
  MoveTo(Px(11), Px(12));
  Button(true);
  EXPECT_EQ(m_window->GetAuthoringView().GetState(), kStateMovingItems);
  for (int k = 1; k <= 5; ++k) MoveTo(Px(11 + k), Px(12 + (k > 2 ? 2 : k)));
  EXPECT_EQ(Pos(m_a), (CPointF{15, 12})) << "the items follow the pointer";
  Button(false);
  EXPECT_EQ(m_window->GetAuthoringView().GetState(), kStateIdle);
  EXPECT_EQ(Pos(m_a), (CPointF{15, 12}));
  EXPECT_EQ(Pos(m_b), (CPointF{30, 10}));
  EXPECT_EQ(History().GetDoneCount(), 1u);
  EXPECT_STREQ(History().GetUndoName(), "Move Items");
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Pos(m_a), (CPointF{10, 10}));
}

TEST_F(AuthoringDrag, ARightPressDuringAMoveMakesTheProposedLinksAtOnce) {
  CAppSettings& settings = GetAppSettings();
  const CAppSettings saved = settings;
  settings.m_enableAutoLink = true;
  settings.m_autoComplete = false;  // no countdown: only the right press makes them
  settings.m_autoLinkProximity = 20;
  MoveTo(Px(11), Px(12));
  Button(true);
  MoveTo(Px(20), Px(12));
  MoveTo(Px(22), Px(12));
  ASSERT_EQ(m_window->GetAuthoringView().GetState(), kStateMovingItems);
  ASSERT_FALSE(m_window->GetAuthoringHost().GetAutoLinkPlan().links.empty());
  EXPECT_EQ(m_b->GetInput(0)->GetLinkCount(), 0);
  Button(true, 3);
  EXPECT_EQ(m_b->GetInput(0)->GetLinkCount(), 1);
  EXPECT_FALSE(m_window->GetAuthoringHost().GetAutoLinkPlan().active);
  EXPECT_EQ(m_window->GetAuthoringView().GetState(), kStateMovingItems);  // the move goes on
  Button(false, 3);
  Button(false);
  EXPECT_EQ(m_window->GetAuthoringView().GetState(), kStateIdle);
  EXPECT_EQ(m_b->GetInput(0)->GetLinkCount(), 1);
  settings = saved;
}

TEST_F(AuthoringDrag, ADragBackToThePressRecordsNothing) {
  MoveTo(Px(11), Px(12));
  Button(true);
  MoveTo(Px(16), Px(12));
  MoveTo(Px(11) + 1, Px(12) - 1);
  Button(false);
  EXPECT_EQ(Pos(m_a), (CPointF{10, 10}));
  EXPECT_EQ(History().GetDoneCount(), 0u);
}

TEST_F(AuthoringDrag, ABandSweptLeftwardsSelectsWhatItTouches) {
  MoveTo(Px(33), Px(30));
  Button(true);
  EXPECT_EQ(m_window->GetAuthoringView().GetState(), kStateRubberBand);
  MoveTo(Px(20), Px(25));
  MoveTo(Px(14), Px(14));
  Button(false);
  EXPECT_EQ(m_window->GetEditor().GetSelectedPointers(), (std::vector<CInst*>{m_a, m_b}));
  EXPECT_EQ(History().GetDoneCount(), 0u);
}

TEST_F(AuthoringDrag, AnItemDeletedMidDragEndsTheDrag) {
  MoveTo(Px(11), Px(12));
  Button(true);
  MoveTo(Px(14), Px(12));
  m_engine->GetRootModule()->GetContents()->RemoveComponent(m_a);
  delete m_a;
  m_a = nullptr;
  MoveTo(Px(16), Px(12));
  Button(false);
  EXPECT_EQ(m_window->GetAuthoringView().GetState(), kStateIdle);
  EXPECT_EQ(History().GetDoneCount(), 0u);
  EXPECT_EQ(Pos(m_b), (CPointF{30, 10}));
}

TEST_F(AuthoringDrag, TheMiddleButtonPansAPictureAtZoom4AndRendersEachMoveAtZoom5) {
  struct Case {
    float zoom;
    bool rendersEachMove;
  };
  for (const Case& c : {Case{4, false}, Case{5, true}}) {
    SCOPED_TRACE(c.zoom);
    m_window->GetEditor().ZoomAt({0, 0}, c.zoom);
    m_window->RedrawAll(0);
    MoveTo(200, 150);
    Button(true, 2);
    EXPECT_EQ(m_window->GetAuthoringView().GetState(), kStatePanning);
    const int before = g_itemDraws;
    for (int k = 1; k <= 4; ++k) MoveTo(200 - 10 * k, 150 - 5 * k);
    EXPECT_EQ(m_window->GetEditor().GetViewOrigin(), (CPointF{40, 20}));
    if (c.rendersEachMove)
      EXPECT_GE(g_itemDraws - before, 4 * 2) << "both items drawn at each move";
    else
      EXPECT_EQ(g_itemDraws, before) << "the picture is shifted";
    Button(false, 2);
    EXPECT_EQ(m_window->GetAuthoringView().GetState(), kStateIdle);
    EXPECT_EQ(m_window->GetEditor().GetViewOrigin(), (CPointF{40, 20}));
    EXPECT_FALSE(m_window->GetAuthoringView().HasPanImage());
  }
  EXPECT_EQ(History().GetDoneCount(), 0u);
}

}  // namespace
