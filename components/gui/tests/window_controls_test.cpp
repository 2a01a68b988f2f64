// The window control components without a display: the pointer's display counter
// kept balanced, zoom and full-screen requests only in the authoring mode and only to
// a main frame, the listeners' outputs, and the superseded module GUIs' pins.
#include <gtest/gtest.h>

#include <vector>

#include "components/gui/tests/GuiTestKit.h"
#include "components/gui/windowctl/WindowControls.h"
#include "base/RunMode.h"
#include "engine/host/IProgramFrame.h"
#include "engine/root/CSynth.h"
#include "platform/timers.h"
#include "window/CSchematicWnd.h"

using namespace qm::test;

namespace {

enum : int { kWinSinkId = 798 };

class WinSink : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  void L2R_TriggerId(int, int in) override { fired.push_back(in); }
  std::vector<int> fired;
};

struct Request {
  WPARAM id;
  float zoom;
};
// Global because FrameProc is a plain function and has no fixture to reach; SetUp empties it for
// each test.
std::vector<Request> g_requests;

LRESULT FrameProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    // The lParam is read as a CZoomRequest for the zoom ID only. Other requests get -1, which
    // cannot be mistaken for a zoom that was raised to 0.
    const float zoom = wParam == kZoomRequestId ? reinterpret_cast<const CZoomRequest*>(lParam)->zoom : -1.0f;
    g_requests.push_back({wParam, zoom});
  }
  return 0;
}

class WindowControls : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    MakeTypeDef(kWinSinkId, {CT_TRIGGER, CT_TRIGGER, CT_TRIGGER}, {});
    sink = Add<WinSink>(kWinSinkId);
    g_requests.clear();
  }
  // Needed even though the tests tidy up themselves: a failed ASSERT leaves the test at once, with
  // the engine still pointing at a window on the ended stack frame.
  void TearDown() override {
    SetMainFrameWindow(nullptr);
    engine->GetWindowState().m_schematicWnd = nullptr;
    GuiTest::TearDown();
  }
  WinSink* sink = nullptr;
  qm::CUiLoop loop;
};

TEST_F(WindowControls, HidesAndShowsKeepTheDisplayCounterBalanced) {
  // Everything below is compared with this starting count, so the test does not depend on what the
  // counter held before.
  const int before = GetCursorDisplayCount();
  auto* pointer = Component<CInstShowCursor>(329);
  Feed(pointer, 0, S_BOOL);
  source->boolValue = false;
  pointer->L2R_TriggerId(engine->NextStamp(), 0);
  pointer->L2R_TriggerId(engine->NextStamp(), 0);
  EXPECT_EQ(GetCursorDisplayCount(), before - 1) << "two hides hide once";
  EXPECT_FALSE(CInstShowCursor::IsPointerShown());
  source->boolValue = true;
  pointer->L2R_TriggerId(engine->NextStamp(), 0);
  pointer->L2R_TriggerId(engine->NextStamp(), 0);
  EXPECT_EQ(GetCursorDisplayCount(), before) << "one show makes it visible again";
  EXPECT_TRUE(CInstShowCursor::IsPointerShown());
  // Unlinked, a trigger shows a hidden pointer and otherwise hides it.
  auto* bare = Component<CInstShowCursor>(329);
  bare->L2R_TriggerId(engine->NextStamp(), 0);
  EXPECT_EQ(GetCursorDisplayCount(), before - 1);
  bare->L2R_TriggerId(engine->NextStamp(), 0);
  EXPECT_EQ(GetCursorDisplayCount(), before);
  bare->L2R_TriggerId(engine->NextStamp(), 1);
  EXPECT_EQ(GetCursorDisplayCount(), before) << "input 1 does nothing";
}

TEST_F(WindowControls, ZoomAndFullScreenAskOnlyTheAuthoringModesMainFrame) {
  auto* zoom = Component<CInstZoom>(688);
  auto* full = Component<CInstFullScreen>(485);
  Feed(zoom, 0, S_FLOAT);
  source->floats[S_FLOAT] = 1.5f;
  const HWND frame = qm::CreateWindowHandle(&FrameProc);
  SetMainFrameWindow(frame);
  CSchematicWnd window;
  // Set together with the main frame, so that the run mode is the only thing that holds the
  // requests back in the first half.
  engine->GetWindowState().m_schematicWnd = &window;
  zoom->L2R_TriggerId(engine->NextStamp(), 1);
  full->L2R_TriggerId(engine->NextStamp(), 0);
  EXPECT_TRUE(g_requests.empty()) << "the plug-in run modes send nothing";
  EXPECT_EQ(zoom->R2L_GetFloat(0, 0), 0);
  EXPECT_FALSE(full->R2L_GetBoolean(0, 0));

  SetRunMode(RUNMODE_AUTHORING);
  zoom->L2R_TriggerId(engine->NextStamp(), 0);
  EXPECT_TRUE(g_requests.empty()) << "only input 1 applies";
  zoom->L2R_TriggerId(engine->NextStamp(), 1);
  source->floats[S_FLOAT] = -2;
  zoom->L2R_TriggerId(engine->NextStamp(), 1);
  full->L2R_TriggerId(engine->NextStamp(), 0);
  ASSERT_EQ(g_requests.size(), 3u);
  EXPECT_EQ(g_requests[0].id, (WPARAM)kZoomRequestId);
  EXPECT_EQ(g_requests[0].zoom, 1.5f);
  EXPECT_EQ(g_requests[1].zoom, 0.0f) << "a zoom not above 0 becomes 0";
  EXPECT_EQ(g_requests[2].id, (WPARAM)kFullScreenRequestId);
  // The main frame is still set, so the missing engine window alone stops the request.
  engine->GetWindowState().m_schematicWnd = nullptr;
  full->L2R_TriggerId(engine->NextStamp(), 0);
  EXPECT_EQ(g_requests.size(), 3u) << "no window of the engine, no request";
  DestroyWindow(frame);

  // The engine's notifications fire output 0.
  Link(zoom, 0, sink, 0);
  Link(full, 0, sink, 1);
  // Drops anything the linking fired, so only the two notifications are compared.
  sink->fired.clear();
  zoom->OnZoom(2);
  full->OnFullScreen(true);
  EXPECT_EQ(sink->fired, (std::vector<int>{0, 1}));
}

// A program's frame serves zoom and full screen itself, in the program run mode only.
TEST_F(WindowControls, AProgramsFrameTakesZoomAndFullScreen) {
  // Notes a full-screen call as -1. Zooms below 0 arrive as 0, so the two kinds of call stay apart
  // in one list.
  struct Frame : IProgramFrame {
    void ToggleFullScreen() override { calls.push_back(-1.0f); }
    void SetZoom(float zoom) override { calls.push_back(zoom); }
    std::vector<float> calls;
  } frame;
  auto* zoom = Component<CInstZoom>(688);
  auto* full = Component<CInstFullScreen>(485);
  Feed(zoom, 0, S_FLOAT);
  engine->GetHostConnections().m_programFrame = &frame;
  const HWND mainFrame = qm::CreateWindowHandle(&FrameProc);
  // A main frame is present as well, to show that requests go to the program's frame instead of
  // it.
  SetMainFrameWindow(mainFrame);
  struct Row {
    int mode;
    float zoom;
    std::vector<float> calls;
  } rows[] = {
      {RUNMODE_PROGRAM, 12.0f, {12.0f, -1.0f}},
      {RUNMODE_PROGRAM, -3.0f, {0.0f, -1.0f}},  // a zoom not above 0 becomes 0
      {RUNMODE_VST3, 12.0f, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    SetRunMode(row.mode);
    frame.calls.clear();
    source->floats[S_FLOAT] = row.zoom;
    zoom->L2R_TriggerId(engine->NextStamp(), 1);
    full->L2R_TriggerId(engine->NextStamp(), 0);
    EXPECT_EQ(frame.calls, row.calls);
  }
  EXPECT_TRUE(g_requests.empty()) << "nothing goes to a main frame";
  SetRunMode(RUNMODE_VST3);
  // Frame is a local, so the engine must let go of it before the test returns.
  engine->GetHostConnections().m_programFrame = nullptr;
  DestroyWindow(mainFrame);
}

TEST_F(WindowControls, SupersededGuisMoveSilentlyAndReportTheirSizeOnNotification) {
  auto* inner = Make<CInstCustom>(1, module);
  // One class serves both type IDs; the ID decides which kind the component is.
  for (int id : {16, 400}) {
    SCOPED_TRACE(id);
    auto* gui = Make<CInstModuleGuiSupersed>(id, inner);
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(gui->IsPropertiesGui(), id == 400);
    Feed(gui, 1, S_FLOAT);
    Feed(gui, 2, S_FLOAT2);
    Link(gui, 1, sink, 1);
    Link(gui, 2, sink, 2);
    source->floats[S_FLOAT] = 7;
    source->floats[S_FLOAT2] = 9;
    sink->fired.clear();
    gui->L2R_TriggerId(engine->NextStamp(), 1);
    gui->L2R_TriggerId(engine->NextStamp(), 2);
    EXPECT_EQ(gui->GetArea().x, 7);
    EXPECT_EQ(gui->GetArea().y, 9);
    EXPECT_TRUE(sink->fired.empty()) << "moving fires nothing";
    gui->SetInnerArea(CRectF{1, 1, 4, 2}, false);
    EXPECT_TRUE(sink->fired.empty());
    // The same area as before, yet both outputs fire: the second argument decides, not a change in
    // size.
    gui->SetInnerArea(CRectF{1, 1, 4, 2}, true);
    EXPECT_EQ(sink->fired, (std::vector<int>{1, 2}));
    EXPECT_EQ(gui->R2L_GetFloat(0, 1), gui->GetInnerArea().w);
    EXPECT_EQ(gui->R2L_GetFloat(0, 2), gui->GetInnerArea().h);
    engine->GetLoadState().m_loadingFlag.store(true);
    sink->fired.clear();
    // The width does change here and notification is asked for, so the silence comes from the
    // loading flag alone.
    gui->SetInnerArea(CRectF{1, 1, 3, 2}, true);
    EXPECT_TRUE(sink->fired.empty()) << "not while loading";
    // Cleared so that the next ID in the loop does not start out as loading.
    engine->GetLoadState().m_loadingFlag.store(false);
  }
}

TEST_F(WindowControls, TheFrontPanelKindsFrameFollowsInput3TheOtherIsAlwaysFramed) {
  auto* inner = Make<CInstCustom>(1, module);
  auto* panel = Make<CInstModuleGuiSupersed>(16, inner);
  auto* properties = Make<CInstModuleGuiSupersed>(400, inner);
  // Input 3 is still unlinked here, and a panel without it is framed.
  EXPECT_TRUE(panel->IsFramed());
  Feed(panel, 3, S_BOOL);
  Feed(properties, 3, S_BOOL);
  // One source value reaches input 3 of both kinds: it takes the frame off the panel, while on the
  // properties kind it switches hovering on and leaves the frame alone.
  source->boolValue = true;
  EXPECT_FALSE(panel->IsFramed());
  EXPECT_TRUE(properties->IsFramed());
  EXPECT_TRUE(properties->IsHoverEnabled()) << "input 3 is the properties kind's hover switch";
  EXPECT_FALSE(panel->IsHoverEnabled()) << "the front panel's is input 4";
}

}  // namespace
