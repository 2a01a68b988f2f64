// The Ruby component on a front panel: the script's draw through a View (pixels read
// back from an off-screen rendering), the view traffic passed through the component
// and the mouse callbacks, driven through the engine's routing.
#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/PrimitiveGraphics.h"
#include "drawing/GraphicsKeywords.h"
#include "engine/EngineHooks.h"
#include "engine/gui/SchematicStyle.h"
#include "engine/root/CWindowState.h"
#include "engine/gui/CGuiItemList.h"
#include "engine/links/CLink.h"
#include "ruby/tests/RubyPanelKit.h"
#include "window/ThemeTables.h"

namespace {

using namespace qm::test;
using namespace Gdiplus;

// Alpha sits in the top byte, so this is opaque red: the value the scripts' Color.new(255, 0, 0)
// leaves in a fully covered pixel. Reads compare for equality, so a blended edge pixel does not
// count as red.
constexpr ARGB kRed = 0xFFFF0000;

// Adds nothing to the base fixture; it gives these tests a suite of their own beside RubyBody and
// RubyDialogs, which extend the same base with their own set-up.
class RubyPanel : public RubyPanelTest {};

TEST_F(RubyPanel, TheScriptDrawsThroughTheModulePanelAtItsZoom) {
  const float at[2] = {0, 0};
  // A real module panel feeds the View input here, not the recording ViewSource, so DrawPanel
  // exercises the whole route from the panel down to the script's draw.
  auto* gui = new CInstModuleGui(CInstModuleGui::kFrontPanelId, bench.module, at, true);
  bench.module->GetContents()->AddComponent(gui);
  gui->m_innerWidth = 10;
  gui->m_innerHeight = 10;
  AddRubyInput(ruby, CT_VIEW);
  bench.Link(gui, 0, ruby, 0);
  ruby->SetCode("def draw(i, v)\nv.drawRectangle(Brush.new(Color.new(255, 0, 0)), [0, 0, 4, 4])\nend");
  Canvas(80, 80);
  gui->DrawPanel(CPointF{0, 0}, graphics->Native(), 8, nullptr, CInstModuleGui::kRedrawFlag);
  EXPECT_EQ(ruby->GetErrorText(), CString());
  // A square of 4 units at zoom 8 is 32 pixels wide, so it fills pixels 0 to 31 on both axes and
  // 32 is the first one outside. The total of 32 * 32 then rules out red anywhere else on the
  // canvas.
  EXPECT_EQ(At(0, 0), kRed);
  EXPECT_EQ(At(31, 31), kRed);
  EXPECT_NE(At(32, 31), kRed);
  EXPECT_NE(At(31, 32), kRed);
  EXPECT_EQ(CountOf(kRed), 32 * 32);
}

TEST_F(RubyPanel, TheDrawLeavesTheGraphicsAsItWasAndAKeptViewDrawsNothing) {
  WireView();
  // The script changes the smoothing, the text hint, the clip and the transform and restores none
  // of them, so whatever is found intact afterwards was put back by the host side. It also stores
  // the view in @kept for the second half of the test.
  ruby->SetCode(
      "def draw(i, v)\n@kept = v\nv.setSmoothingMode('none')\nv.setTextRenderingHint('singleBitPerPixel')\n"
      "v.setClip([0, 0, 3, 3])\nv.rotateTransform(10)\n"
      "v.drawRectangle(Brush.new(Color.new(255, 0, 0)), [0, 0, 2, 2])\nend");
  Canvas(80, 80);
  // The state set here differs from the graphics' defaults, so a draw that merely reset everything
  // would fail the checks below just as one that leaked the script's settings would.
  graphics->TranslateTransform(3, 4);
  graphics->SetClip(RectF{1, 1, 60, 50});
  graphics->SetSmoothingMode(SmoothingModeAntiAlias);
  graphics->SetTextRenderingHint(TextRenderingHintAntiAlias);
  Draw();
  EXPECT_EQ(ruby->GetErrorText(), CString());
  // Shows that the script really drew; otherwise an untouched state would prove nothing.
  EXPECT_GT(CountOf(kRed), 0);
  EXPECT_EQ(graphics->GetSmoothingMode(), SmoothingModeAntiAlias);
  EXPECT_EQ(graphics->GetTextRenderingHint(), TextRenderingHintAntiAlias);
  Matrix m;
  graphics->GetTransform(&m);
  REAL e[6] = {};
  m.GetElements(e);
  // The elements are the two matrix rows followed by the offsets: no scaling or rotation, moved by
  // (3, 4). A leftover of rotateTransform(10) would show in the first four.
  EXPECT_EQ(std::vector<REAL>(e, e + 6), (std::vector<REAL>{1, 0, 0, 1, 3, 4}));
  Region clip;
  graphics->GetClip(&clip);
  RectF bounds;
  // The bounds are read in world units under the same translation that was in force when the clip
  // was set, so the rectangle has to come back with the numbers it was given.
  clip.GetBounds(graphics->Native(), &bounds);
  EXPECT_EQ(bounds.X, 1);
  EXPECT_EQ(bounds.Y, 1);
  EXPECT_EQ(bounds.Width, 60);
  EXPECT_EQ(bounds.Height, 50);

  // The view the script kept: its graphics went with the draw call.
  graphics->Clear(0);
  EXPECT_EQ(ScriptText(ruby, "@kept.drawRectangle(Brush.new(Color.new(255, 0, 0)), [0, 0, 4, 4])"), CString("nil"));
  // The canvas was cleared after the first draw, so any red counted here could come only from the
  // call on the kept view.
  EXPECT_EQ(CountOf(kRed), 0);
}

// The arguments follow the number of parameters the script declares: one gets the view, two get
// the input and the view. With none declared the call fails with an argument error before the body
// runs, so @log stays empty, yet the draw still reaches the sink.
TEST_F(RubyPanel, DrawByArityAndThePassThroughOfTheDraw) {
  WireView();
  struct Row {
    const char* name;
    const char* code;
    const char* log;    // what the script saw
    bool error;         // an argument error was reported
  } rows[] = {
      {"no draw", "@log = []", "[]", false},
      {"draw(v)", "@log = []\ndef draw(v)\n@log << v.class.name\nend", "[\"View\"]", false},
      {"draw(i, v)", "@log = []\ndef draw(i, v)\n@log << [i.index, i.name, v.class.name]\nend",
       "[[0, \"view\", \"View\"]]", false},
      {"draw()", "@log = []\ndef draw\n@log << 1\nend", "[]", true},
  };
  Canvas(80, 80);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one component and one sink, so old errors and recorded calls have to go first
    // or a row would be judged by its predecessor.
    ruby->ClearErrors();
    ruby->SetCode(row.code);
    sink->calls.clear();
    Draw();
    EXPECT_EQ(ScriptText(ruby, "@log"), CString(row.log));
    EXPECT_EQ(ruby->GetErrorText().Find("wrong number of arguments") >= 0, row.error) << ruby->GetErrorText().str();
    EXPECT_EQ(sink->Count("draw"), 1) << "the draw goes on through the View output";
  }
}

TEST_F(RubyPanel, ViewTrafficPassesOnlyThroughViewOutputsWhoseBitIsSet) {
  WireView();
  ruby->SetCode("1");
  // Sends each kind of view traffic through the component and returns what arrived at either end.
  // R2L calls are counted at the source, L2R calls at the sink. The counters are zeroed first, so
  // runs can be compared directly. The first number is 2 when all passes, because the whole redraw
  // and the area redraw both land in redrawAreas.
  auto pass = [&] {
    source->redrawAreas.clear();
    source->attaches = source->detaches = source->upRequests = 0;
    sink->calls.clear();
    sink->areaChanges = sink->guiItemAsks = 0;
    const int stamp = ruby->NextStamp();
    CRequestList up, down;
    CGuiItemList items;
    const CRectF area{1, 2, 3, 4};
    ruby->R2L_Redraw(stamp, 0);
    ruby->R2L_RedrawArea(ruby->NextStamp(), &area, 0);
    ruby->R2L_AttachView(ruby->NextStamp(), nullptr, 0);
    ruby->R2L_DetachView(ruby->NextStamp(), 0);
    ruby->R2L_Request(ruby->NextStamp(), 2, up, 0);
    ruby->L2R_Request(ruby->NextStamp(), 3, down, 0);
    ruby->L2R_GetGuiItems(ruby->NextStamp(), items, 0);
    ruby->L2R_ViewAreaChanged(ruby->NextStamp(), 0);
    Mouse(CGuiMouseEvent::LeftDown, 1, 1);
    // Compares addresses, not values: the query has to return the source's own rectangle.
    const bool viewArea = ruby->R2L_GetViewArea(ruby->NextStamp(), 0) == &source->area;
    return std::vector<int>{(int)source->redrawAreas.size(), source->attaches, source->detaches, source->upRequests,
                            sink->Count("request"), sink->guiItemAsks, sink->areaChanges, sink->Count("mouse"),
                            viewArea};
  };
  // The script has not called setViewPassthrough yet, so this is the state a wired component
  // starts from: everything passes.
  EXPECT_EQ(pass(), (std::vector<int>{2, 1, 1, 1, 1, 1, 1, 1, 1}));
  // A request of another kind stops at the component.
  CRequestList other;
  // Kind 3 travelled down in pass(), but upwards only kind 2 went through. The counter still holds
  // the 1 left by the last pass, so staying at 1 means this request did not arrive.
  ruby->R2L_Request(ruby->NextStamp(), 3, other, 0);
  EXPECT_EQ(source->upRequests, 1);

  // The whole mask bit is off for the next pass, which is why this is an ASSERT: without it the
  // row of zeros would be meaningless. The output can be given by index, as here, or by name, as
  // in the call that switches it on again.
  ASSERT_EQ(ScriptText(ruby, "setViewPassthrough(0, false); getViewPassthrough(0)"), CString("false"));
  EXPECT_EQ(pass(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ScriptText(ruby, "setViewPassthrough('out', true); getViewPassthrough('out')"), CString("true"));
  EXPECT_EQ(pass(), (std::vector<int>{2, 1, 1, 1, 1, 1, 1, 1, 1}));
  // The mask has 64 bits: output 64 never passes, whatever is asked.
  EXPECT_EQ(ScriptText(ruby, "setViewPassthrough(64, true); [getViewPassthrough(64), getViewPassthrough(-1)]"),
            CString("[false, false]"));
  // Shifting a 64-bit value by 64 is undefined in C++, so an index of 64 must never be used as a
  // bit number. The C++ accessors are checked as well as the script's methods, since either can be
  // called with any index.
  EXPECT_FALSE(ruby->IsViewPassthrough(64));
  ruby->SetViewPassthrough(64, true);
  EXPECT_FALSE(ruby->IsViewPassthrough(64));
}

TEST_F(RubyPanel, AViewOutputPastTheMaskNeverPasses) {
  AddRubyInput(ruby, CT_VIEW);
  source = bench.Add<ViewSource>(ViewSource::kTypeId, -10, 0);
  bench.Link(source, 0, ruby, 0);
  // Adding 65 outputs gives the indices up to 64, and 64 is the first one without a bit in the
  // mask. The sink hangs on that output, so both directions are tested there: a redraw going up
  // and a draw going down.
  for (int i = 0; i < 65; ++i) AddRubyOutput(ruby, CT_VIEW);
  sink = bench.Add<ViewSink>(ViewSink::kTypeId, 60, 10);
  bench.Link(ruby, 64, sink, 0);
  ruby->SetCode("1");
  // Cleared after the linking and SetCode, so that only the redraw sent next can fill it.
  source->redrawAreas.clear();
  ruby->R2L_Redraw(ruby->NextStamp(), 64);
  EXPECT_TRUE(source->redrawAreas.empty());
  Canvas(8, 8);
  sink->calls.clear();
  Draw();
  EXPECT_EQ(sink->Count("draw"), 0);
}

TEST_F(RubyPanel, MouseCallbacksFollowTheRoutingRules) {
  WireView();
  // The nine callbacks made in the loop share the shape (i, x, y) and return true, which marks the
  // event as taken. The wheel callbacks return the log array, which Ruby also treats as true, yet
  // the wheel rows expect the event not to be taken.
  constexpr const char* kLogAll =
      "@log = []\n"
      "%w[mouseLDown mouseLUp mouseLUpCaptured mouseMove mouseMoveCaptured mouseRDown mouseRUp mouseLDouble "
      "mouseRDouble].each { |m| define_singleton_method(m) { |i, x, y| @log << [m, x, y]; true } }\n"
      "def mouseWheel(i, x, y, d) @log << ['mouseWheel', x, y, d] end\n"
      "def mouseWheelCaptured(i, x, y, d) @log << ['mouseWheelCaptured', x, y, d] end\n"
      "def mouseEnter(i) @log << ['mouseEnter'] end\n"
      "def mouseLeave(i) @log << ['mouseLeave'] end\n";
  // The kinds are numbered in the order kLogAll defines the callbacks: 0 is mouseLDown, 4
  // mouseMoveCaptured, 9 mouseWheel. Plain events need isInMousePoint to claim the point, while
  // captured ones arrive even when it answers false or is not defined. An answer of 0 counts as no
  // claim here, although Ruby itself treats 0 as true. mouseEnter depends on the view alone, so it
  // comes without any claim.
  struct Row {
    const char* name;
    const char* inPoint;  // the body of isInMousePoint, or none
    int kind;
    float x, y, delta;
    const char* log;
    bool taken;
  } rows[] = {
      {"press without isInMousePoint", nullptr, 0, 1, 1, 0, "[]", false},
      {"move without isInMousePoint", nullptr, 3, 1, 1, 0, "[[\"mouseEnter\"]]", false},
      {"captured move without isInMousePoint", nullptr, 4, 1, 1, 0, "[[\"mouseMoveCaptured\", 1.0, 1.0]]", true},
      {"captured move outside", "false", 4, 20, 20, 0, "[[\"mouseMoveCaptured\", 20.0, 20.0]]", true},
      {"capture ended", "false", 2, 1, 2, 0, "[[\"mouseLUpCaptured\", 1.0, 2.0]]", true},
      {"press inside", "true", 0, 1, 2, 0, "[[\"mouseLDown\", 1.0, 2.0]]", true},
      {"claimed by a number", "1", 5, 1, 2, 0, "[[\"mouseRDown\", 1.0, 2.0]]", true},
      {"not claimed by 0", "0", 5, 1, 2, 0, "[]", false},
      {"double click", "true", 7, 3, 3, 0, "[[\"mouseLDouble\", 3.0, 3.0]]", true},
      {"wheel: the delta fourth", "true", 9, 1, 2, 120, "[[\"mouseWheel\", 1.0, 2.0, 120.0]]", false},
      {"captured wheel", "false", 10, 1, 2, -120, "[[\"mouseWheelCaptured\", 1.0, 2.0, -120.0]]", false},
      {"move in", "true", 3, 1, 1, 0, "[[\"mouseEnter\"], [\"mouseMove\", 1.0, 1.0]]", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CString code = kLogAll;
    if (row.inPoint) code += CString("def isInMousePoint(i, x, y) ") + row.inPoint + " end\n";
    ruby->SetCode(code);
    // Every row starts with the pointer outside the view.
    Mouse(CGuiMouseEvent::CapturedMove, -5, -5);
    // The captured move just sent is logged too, so the log is emptied before the event under
    // test.
    ScriptText(ruby, "@log.clear");
    const CGuiMouseEvent event = Mouse(row.kind, row.x, row.y, row.delta);
    EXPECT_EQ(ScriptText(ruby, "@log"), CString(row.log));
    EXPECT_EQ(event.taken != 0, row.taken);
    EXPECT_EQ(ruby->GetErrorText(), CString());
  }
  // A captured move neither enters nor leaves.
  ruby->SetCode(CString(kLogAll) + "def isInMousePoint(i, x, y) true end\n");
  Mouse(CGuiMouseEvent::CapturedMove, -5, -5);
  Mouse(CGuiMouseEvent::CapturedMove, 5, 5);
  Mouse(CGuiMouseEvent::CapturedMove, -5, -5);
  // The three moves cross the edge of the view in both directions. uniq folds their entries into
  // one name, so a mouseEnter or mouseLeave would show up as a second one.
  EXPECT_EQ(ScriptText(ruby, "@log.map(&:first).uniq"), CString("[\"mouseMoveCaptured\"]"));
}

TEST_F(RubyPanel, DraggedFilesOverAndOutAndDropped) {
  WireView();
  ruby->SetCode(
      "@log = []\ndef mouseDragOver(i, x, y, f) @log << ['over', f]; true end\n"
      "def mouseDragLeave(i, x, y, f) @log << ['leave']; false end\n"
      "def mouseDrop(i, x, y, f) @log << ['drop', x, f]; 1 end\n");
  // Sends one file event at height 1 and zoom 8 and tells whether the script took it. The files
  // default to none, as for the moves that leave the view.
  auto send = [&](int kind, float x, std::vector<CString> files = {}) {
    CGuiMouseEvent event(kind, x, 1, 8);
    event.fileNames = std::move(files);
    ruby->L2R_Mouse(ruby->NextStamp(), event, 0);
    return event.taken != 0;
  };
  EXPECT_TRUE(send(CGuiMouseEvent::DragOver, 1, {"a.wav"}));
  // Leaving is reported once: the move to 50 goes out of the view and calls mouseDragLeave, while
  // the one to 60 starts outside already and logs nothing.
  EXPECT_FALSE(send(CGuiMouseEvent::DragOver, 50));
  EXPECT_FALSE(send(CGuiMouseEvent::DragOver, 60));
  EXPECT_EQ(ScriptText(ruby, "@log"), CString("[[\"over\", [\"a.wav\"]], [\"leave\"]]"));
  ScriptText(ruby, "@log.clear");
  EXPECT_FALSE(send(CGuiMouseEvent::Drop, 50, {"b.wav"})) << "outside the view";
  // The script's mouseDrop returns 1, which counts as taken just like true. The log below holds
  // this drop alone, so the one outside the view never reached the script.
  EXPECT_TRUE(send(CGuiMouseEvent::Drop, 2, {"b.wav", "c.wav"}));
  EXPECT_EQ(ScriptText(ruby, "@log"), CString("[[\"drop\", 2.0, [\"b.wav\", \"c.wav\"]]]"));
}

// The order of precedence: if the sink's link carries the capture, the sink answers even though
// the script claims the point. Otherwise a claim by the script wins, and without a claim the
// question falls to the sink.
TEST_F(RubyPanel, ThePositionQueryAsksDownstreamThenTheScript) {
  WireView();
  CMousePositionInfo below;
  below.m_cursor = 7;
  sink->hitAnswer = &below;
  struct Row {
    const char* name;
    const char* code;
    bool chain;       // the sink's link carries the capture
    int cursor;       // -100: the sink's answer; -200: none
    const char* tip;
  } rows[] = {
      {"no script claim: the sink", "1", false, -100, ""},
      {"script claims with a cursor name",
       "def isInMousePoint(i, x, y) true end\ndef mouseCursor(i, x, y) 'hidden' end\n"
       "def mouseTooltip(i, x, y) 'tip' end",
       false, ParseCursorName("hidden"), "tip"},
      {"a cursor code", "def isInMousePoint(i, x, y) true end\ndef mouseCursor(i, x, y) 3 end", false, 3, ""},
      {"the capture path answers", "def isInMousePoint(i, x, y) true end", true, -100, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ruby->SetCode(row.code);
    // Set for each row, false as well as true, so that the flag of one row does not carry over to
    // the next.
    sink->GetInput(0)->GetLinks()[0]->m_viewChain = row.chain;
    CMousePositionInfo* info = ruby->L2R_GetMousePositionInfo(ruby->NextStamp(), CPointF{1, 1}, 0);
    if (row.cursor == -100) {
      // The same address, not just the same cursor: the sink's answer is handed on as it is.
      EXPECT_EQ(info, &below);
      continue;
    }
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->m_cursor, row.cursor);
    EXPECT_EQ(info->m_text, CString(row.tip));
  }
}

TEST_F(RubyPanel, ViewSizeReachesTheScriptThenPassesOn) {
  WireView();
  // The change notice carries no rectangle of its own. The numbers the script receives are those
  // of the source's area, so the area has to be in place before the notice is sent.
  source->area = CRectF{1, 2, 30, 40};
  ruby->SetCode("@log = []\ndef viewSize(i, x, y, w, h) @log << [i.index, x, y, w, h] end");
  ruby->L2R_ViewAreaChanged(ruby->NextStamp(), 0);
  EXPECT_EQ(ScriptText(ruby, "@log"), CString("[[0, 1.0, 2.0, 30.0, 40.0]]"));
  EXPECT_EQ(sink->areaChanges, 1);
}


// ---- the script's panel methods ----

TEST_F(RubyPanel, RedrawGoesUpTheViewChainForTheWholeViewOrAnArea) {
  WireView();
  ruby->SetCode(kRunHelper);
  // An area needs four numbers; with two, the call falls back to the whole view. nil in place of
  // the input still reaches the linked view, whereas an unknown name or an index without an input
  // redraws nothing.
  struct Row {
    const char* call;
    std::vector<CRectF> redraws;  // an empty rectangle for the whole view
  } rows[] = {
      {"redraw", {CRectF{}}},
      {"redraw(0, [10, 10, 20, 20])", {CRectF{10, 10, 20, 20}}},
      {"redraw(0, [10, 10])", {CRectF{}}},
      {"redraw('view')", {CRectF{}}},
      {"redraw(nil, [1, 2, 3, 4])", {CRectF{1, 2, 3, 4}}},
      {"redraw('nothing')", {}},
      {"redraw(3)", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    source->redrawAreas.clear();
    Run(row.call);
    // Has to be an ASSERT: the loop below indexes redrawAreas by the length of the expected list.
    ASSERT_EQ(source->redrawAreas.size(), row.redraws.size());
    for (size_t i = 0; i < row.redraws.size(); ++i) {
      EXPECT_EQ(source->redrawAreas[i].x, row.redraws[i].x);
      EXPECT_EQ(source->redrawAreas[i].y, row.redraws[i].y);
      EXPECT_EQ(source->redrawAreas[i].w, row.redraws[i].w);
      EXPECT_EQ(source->redrawAreas[i].h, row.redraws[i].h);
    }
  }
}

TEST_F(RubyPanel, TheMouseCaptureChangesOnlyOnTheUserInterfaceSide) {
  WireView();
  ruby->SetCode(kRunHelper);
  CWindowState& window = bench.engine->GetWindowState();
  // The script's call changes nothing the user-interface thread reads; the event
  // it defers does, once it fires.
  qm::ruby::CScriptValue code;
  // Called through CallMethod, not Run, so that the window state can be examined between the
  // script's call and the firing of the deferred event, which Pass then allows.
  code.SetString("captureMouse('nothing')");
  ruby->CallMethod("qmRun", 1, &code);
  EXPECT_EQ(window.m_mouseCaptureHolder, nullptr);
  EXPECT_TRUE(window.m_mouseCaptureComponents.empty());
  Pass(20);
  // The holder is set although the named input does not exist; only the notice up the view chain
  // depends on finding an input.
  EXPECT_EQ(window.m_mouseCaptureHolder, ruby);
  EXPECT_EQ(source->attaches, 0) << "no input of that name: nothing goes up the chain";
  Run("captureMouse");
  EXPECT_EQ(source->attaches, 1);
  EXPECT_EQ(window.m_mouseCaptureComponents.size(), 2u);
  // Releasing clears the holder and sends one detach up the chain, but takes only one of the two
  // entries off the component list.
  Run("releaseMouse(0)");
  EXPECT_EQ(window.m_mouseCaptureHolder, nullptr);
  EXPECT_EQ(source->detaches, 1);
  EXPECT_EQ(window.m_mouseCaptureComponents.size(), 1u);
}

TEST_F(RubyPanel, ViewSizeAndVisibilityReachTheModulePanels) {
  const float at[2] = {0, 0};
  auto* gui = new CInstModuleGui(CInstModuleGui::kFrontPanelId, bench.module, at, true);
  bench.module->GetContents()->AddComponent(gui);
  AddRubyInput(ruby, CT_VIEW);
  // Stays without a link on purpose: calls that name it must find no panel to ask or to change.
  AddRubyInput(ruby, CT_VIEW, "loose");
  bench.Link(gui, 0, ruby, 0);
  ruby->SetCode(kRunHelper);
  EXPECT_EQ(Run("getViewSize('loose')"), CString("nil")) << "an unlinked View input";
  EXPECT_EQ(Run("getViewPos(5)"), CString("nil"));
  EXPECT_NE(Run("getViewSize"), CString("nil"));
  // Two numbers set the size and keep the position, four set both. One or three numbers, or an
  // input without a link, change nothing.
  struct Row {
    const char* call;
    CRectF expected;
  } rows[] = {
      {"setViewSize([200, 100])", {5, 6, 200, 100}},
      {"setViewSize(0, [200, 100])", {5, 6, 200, 100}},
      {"setViewSize([0, 0, 200, 100])", {0, 0, 200, 100}},
      {"setViewSize([200])", {5, 6, 10, 10}},
      {"setViewSize([200, 100, 5])", {5, 6, 10, 10}},
      {"setViewSize('loose', [200, 100])", {5, 6, 10, 10}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    // Each row starts from the same rectangle, so a refused call shows as exactly {5, 6, 10, 10},
    // while [200, 100] gives {5, 6, 200, 100}.
    gui->SetArea(false, CRectF{5, 6, 10, 10});
    Run(row.call);
    const CRectF area = gui->GetArea();
    EXPECT_EQ(area.x, row.expected.x);
    EXPECT_EQ(area.y, row.expected.y);
    EXPECT_EQ(area.w, row.expected.w);
    EXPECT_EQ(area.h, row.expected.h);
  }
  Run("setShowInParent(1)");
  EXPECT_TRUE(gui->m_showInParent);
  Run("setShowInParent(false)");
  EXPECT_FALSE(gui->m_showInParent);
  // The flag is false at this point, so finding it true shows that this second method name works
  // too, with the input given first.
  Run("showInParent(0, true)");
  EXPECT_TRUE(gui->m_showInParent);
}

// ---- the body in the schematic ----

class RubyBody : public RubyPanelTest {
 protected:
  // The schematic's theme is read in the authoring run mode only.
  void SetUp() override {
    RubyPanelTest::SetUp();
    // The mode has to be switched before the tables are reloaded, because the reload reads the
    // theme according to the mode in force.
    SetRunMode(RUNMODE_AUTHORING);
    InstallThemeTables();
    ReloadThemeTables();
  }
  void TearDown() override {
    // The run mode and the tables are not part of the fixture. Both are put back so that later
    // tests in the same process do not run with the authoring theme.
    SetRunMode(RUNMODE_VST3);
    ReloadThemeTables();
  }
  // Takes the expected colour from the loaded theme by the name's position in the style list, so
  // the tests do not depend on particular colour values. The name must be in the list; otherwise
  // the index lies one past its end.
  static ARGB Named(const char* name) {
    const std::vector<CString>& names = SchematicStyleNames();
    const int entry = (int)(std::find(names.begin(), names.end(), CString(name)) - names.begin());
    return GetSchematicStyle(entry).colour;
  }
  // Adds the given number of pins on both sides. The number decides the layout: 1 leaves room for
  // the output pane, 13 does not.
  void Pins(int count) {
    for (int i = 0; i < count; ++i) {
      AddRubyInput(ruby, CT_FLOAT);
      AddRubyOutput(ruby, CT_FLOAT);
    }
  }
  // The body drawn at (0, 0) at zoom 8 on a canvas with room for the grippers.
  void Render() {
    Canvas(400, 240);
    ruby->DrawBody(graphics->Native(), CPointF{0, 0}, 8, nullptr, 0);
    ruby->DrawConnectors(graphics->Native(), CPointF{0, 0}, 8, false, nullptr, 0);
  }
  // Gives 0 for a miss, the value the rows use for a point outside all parts. The cast relies on
  // HitTest of this component returning nothing but CRubyBodyHit objects.
  int HitCode(float x, float y) {
    CGraphicsObj* hit = ruby->HitTest(CPointF{x, y});
    return hit ? static_cast<CRubyBodyHit*>(hit)->code : 0;
  }
};

TEST_F(RubyBody, A40By25BodyLaysOutItsPartsAndHitCodes) {
  Pins(1);
  // The pixel positions below are worked out for exactly this size, so another layout has to end
  // the test here. The pane height of 6 includes the splitter: 25 - 6 = 19 units of code view,
  // then 0.5 and 5.5.
  ASSERT_EQ(ruby->GetWidth(), 40);
  ASSERT_EQ(ruby->GetHeight(), 25);
  ASSERT_EQ(ruby->GetOutputPaneHeight(), 6);
  Render();
  // Code view 19 units (152 pixels), splitter 0.5 (4 pixels), output pane 5.5 (44).
  const ARGB code = Named("ColorRubyCodeBackground"), splitter = Named("ColorRubyPrimitiveEnabledSplitterBackground"),
             pane = Named("ColorRubyPrimitiveEnabledPaneBackground"),
             onOff = Named("ColorRubyPrimitiveEnabledOnOffButtonBackground");
  // The reads sit on both sides of each border. 19 * 8 = 152 is the first splitter row and 19.5 *
  // 8 = 156 the first pane row, so 151 must still be code and 155 still splitter. Sideways the
  // body starts one unit in, at pixel 8.
  EXPECT_EQ(At(9, 1), code);
  EXPECT_EQ(At(326, 151), code);
  EXPECT_EQ(At(9, 152), splitter);
  EXPECT_EQ(At(9, 155), splitter);
  EXPECT_EQ(At(9, 156), pane);
  EXPECT_EQ(At(250, 199), pane);
  // The switch: 3 x 2 units at the bottom right, (38, 23) to (41, 25).
  EXPECT_EQ(At(327, 199), onOff);
  EXPECT_EQ(At(305, 199), onOff);
  EXPECT_EQ(At(327, 185), onOff);
  EXPECT_EQ(At(303, 199), pane);
  EXPECT_EQ(At(327, 183), pane);
  EXPECT_EQ(At(7, 100), 0u) << "nothing left of the code view";
  // The input gripper at (-0.5, 2.25) lies partly left of the canvas; the output
  // gripper at (41.5, 2.25).
  EXPECT_EQ(At(336, 23), Named("ColorRubyPrimitiveEnabledConnectorGripperBackground"));

  // As the rows show, 1 is the code view, 2 the output pane, 3 the switch, 7 a gripper, 9 the
  // splitter and 0 nothing. A height of 19.2 falls in the splitter, which spans only 19 to 19.5.
  struct Row {
    float x, y;
    int code;
  } rows[] = {
      {39.5f, 24.5f, 3}, {5, 5, 1}, {1, 0, 1}, {5, 19.2f, 9}, {0, 2.5f, 7}, {42, 2.5f, 7}, {5, 22, 2},
      {-3, -3, 0},       {5, 30, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.x << ", " << row.y);
    EXPECT_EQ(HitCode(row.x, row.y), row.code);
  }
  HitCode(5, 22);
  CGraphicsObj* hit = ruby->HitTest(CPointF{5, 22});
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(static_cast<CRubyBodyHit*>(hit)->text, CString("Right click to copy messages to clipboard."));
}

TEST_F(RubyBody, WithoutRoomForThePaneOnlyTheCodeViewIsDrawn) {
  Pins(13);
  ASSERT_EQ(ruby->GetOutputPaneHeight(), 0);
  Render();
  const ARGB code = Named("ColorRubyCodeBackground");
  // The body's height in pixels: h - 1 is its last row and h + 1 lies just below it.
  const float h = ruby->GetHeight() * 8;
  EXPECT_EQ(At(9, (int)h - 1), code);
  EXPECT_EQ(At(327, (int)h - 1), code) << "no switch";
  EXPECT_EQ(At(9, (int)h + 1), 0u) << "no pane below";
  EXPECT_NE(At(336, 23), Named("ColorRubyPrimitiveEnabledConnectorGripperBackground")) << "no gripper";
  EXPECT_EQ(HitCode(5, ruby->GetHeight() + 0.5f), 0);
  EXPECT_EQ(HitCode(42, 2.5f), 0);
  // Half a unit from the bottom right corner is where the smaller body has its switch, with code
  // 3; here the same spot belongs to the code view.
  EXPECT_EQ(HitCode(39.5f, ruby->GetHeight() - 0.5f), 1) << "the code view reaches the bottom";
}

TEST_F(RubyBody, SwitchedOffTheBodyTakesTheDisabledLookAndFrameStyle5) {
  Pins(1);
  ruby->SetCode("1");
  // Counts the label's pixels: those inside the switch, 304 to 327 by 184 to 199, that differ from
  // its bottom right pixel, which is plain background. It renders the body afresh, so it reflects
  // the state at the time of the call.
  auto onPixels = [&] {
    Render();
    int text = 0;
    for (int y = 184; y < 200; ++y)
      for (int x = 304; x < 328; ++x) text += At(x, y) != At(327, 199);
    return text;
  };
  auto* frame = dynamic_cast<CGOEditPrimitiveBackground*>(ruby->m_typeDef->FindGuiElement(GO_EDIT_BACKGROUND));
  ASSERT_NE(frame, nullptr);
  Canvas(400, 240);
  ruby->DrawAt(graphics->Native(), CPointF{0, 0}, 8, nullptr, 0);
  EXPECT_EQ(frame->GetStyle(), 4);
  // Must be taken before the interpreter is switched off, as the later count is compared with it.
  const int on = onPixels();
  ruby->SetInterpreterOff(true, false);
  Canvas(400, 240);
  ruby->DrawAt(graphics->Native(), CPointF{0, 0}, 8, nullptr, 0);
  EXPECT_EQ(frame->GetStyle(), 5);
  const CRectF rect = frame->GetRect();
  EXPECT_EQ(rect.w, 42);
  EXPECT_FLOAT_EQ(rect.h, 25.8f);
  // This renders the body again, so the three colours checked next are read from that canvas and
  // not from the DrawAt above.
  const int off = onPixels();
  EXPECT_EQ(At(9, 156), Named("ColorRubyPrimitiveDisabledPaneBackground"));
  EXPECT_EQ(At(9, 153), Named("ColorRubyPrimitiveDisabledSplitterBackground"));
  EXPECT_EQ(At(327, 199), Named("ColorRubyPrimitiveDisabledOnOffButtonBackground"));
  // "OFF" covers more of the switch than "ON".
  EXPECT_GT(on, 0);
  EXPECT_GT(off, on);
}

// ---- drop lists and edit boxes ----

class RubyDialogs : public RubyPanelTest {
 protected:
  void SetUp() override {
    RubyPanelTest::SetUp();
    WireView();
    // Needs WireView to have created the source. Menus the script asks for then go to the
    // recording parent instead of a real window.
    source->parent = &parent;
    ruby->SetCode(
        "@log = []\n"
        "def dropListFinished(id, index, name) @log << [id, index, name] end\n"
        "def dropListCanceled(*a) @log << a end\n"
        "def editChanged(id, text) @log << ['changed', id, text] end\n"
        "def editFinished(id, text) @log << ['finished', id, text] end\n" +
        CString(kRunHelper));
  }
  // Plays the user's part: it is given the finished menu, and its answer stands for the command
  // chosen, 63000 plus the item's index, or 0 for a menu that was dismissed.
  RecordingParent parent;
};

TEST_F(RubyDialogs, ADropListShowsItsItemsWithTheCheckedOneAndAnswersTheChoice) {
  std::vector<UINT> states;
  int count = 0;
  // The states are copied while the menu is at hand, since its handle need not be valid once Run
  // has returned.
  parent.onMenu = [&](HMENU menu) {
    count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) states.push_back(GetMenuState(menu, (UINT)i, MF_BYPOSITION));
  };
  // 63001 - 63000 = 1, so the script should hear index 1 and the name "b".
  parent.answer = 63001;
  EXPECT_EQ(Run("createDropList(0, 1, [5, 5], 'a,b,c', 1)"), CString("true"));
  // Guards the reads of states[0] to states[2] below.
  ASSERT_EQ(count, 3);
  EXPECT_FALSE(states[0] & MF_CHECKED);
  EXPECT_TRUE(states[1] & MF_CHECKED);
  EXPECT_FALSE(states[2] & MF_CHECKED);
  // The point (5, 5) in pixels of zoom 8.
  ASSERT_EQ(parent.points.size(), 1u);
  EXPECT_EQ(parent.points[0].X, 40);
  EXPECT_EQ(parent.points[0].Y, 40);
  EXPECT_EQ(ScriptText(ruby, "@log"), CString("[[1, 1, \"b\"]]"));
}

TEST_F(RubyDialogs, SubMenusColumnsGreyItemsAndCancel) {
  // The index reported is not the place in the string: D is the sixth entry of the sub-menu row
  // but answers as 2. A dismissed list calls dropListCanceled with the id alone.
  struct Row {
    const char* name;
    const char* call;
    int answer;
    const char* log;
  } rows[] = {
      {"a sub-menu", "createDropList(0, 1, [5, 5], 'A,<<,B,C,>>,D')", 63002, "[[1, 2, \"D\"]]"},
      {"dismissed", "createDropList(0, 1, [5, 5], 'a,b')", 0, "[[1]]"},
      {"another id", "createDropList(0, 9, [5, 5], 'a,b')", 63000, "[[9, 0, \"a\"]]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptText(ruby, "@log.clear");
    parent.answer = row.answer;
    EXPECT_EQ(Run(row.call), CString("true"));
    EXPECT_EQ(ScriptText(ruby, "@log"), CString(row.log));
  }
  // Which entries start a column, and which are grey.
  std::vector<int> breaks, grey;
  // Two calls share these vectors, so each menu clears them before filling them.
  parent.onMenu = [&](HMENU menu) {
    breaks.clear();
    grey.clear();
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      const UINT state = GetMenuState(menu, (UINT)i, MF_BYPOSITION);
      if (state & MF_MENUBARBREAK) breaks.push_back(i);
      if (state & MF_GRAYED) grey.push_back(i);
    }
  };
  parent.answer = 0;
  // With 5 items to a column, the twelve items break before positions 5 and 10. The -1 stands
  // where the checked index goes, and the last argument lists the grey items.
  Run("createDropList(0, 1, [0, 0], (1..12).to_a.join(','), -1, '5', [0, 11])");
  EXPECT_EQ(breaks, (std::vector<int>{5, 10}));
  EXPECT_EQ(grey, (std::vector<int>{0, 11}));
  // 'Scroll' in place of a number starts no columns at all, and a single grey item can be given
  // without an array.
  Run("createDropList(0, 1, [0, 0], (1..12).to_a.join(','), -1, 'Scroll', 3)");
  EXPECT_EQ(breaks, (std::vector<int>{}));
  EXPECT_EQ(grey, (std::vector<int>{3}));
}

TEST_F(RubyDialogs, BadArgumentsQueueNothing) {
  // Each call breaks one rule: a missing or too short rectangle, an input that does not exist,
  // missing items, or a plain number where a point belongs. The script gets false back, and the
  // parent is never asked to show anything.
  const char* calls[] = {
      "createEdit(0, 7)",
      "createEdit(5, 7, [0, 0, 100, 20])",
      "createEdit(0, 7, [0, 0])",
      "createDropList(0, 1, [5, 5])",
      "createDropList('nothing', 1, [5, 5], 'a')",
      "createDropList(0, 1, 5, 'a')",
  };
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    EXPECT_EQ(Run(call), CString("false"));
  }
  EXPECT_TRUE(parent.points.empty());
}

TEST_F(RubyDialogs, AComponentRetiredWhileItsListIsOpenHearsNothing) {
  // An item is chosen, not cancelled, so there is a real answer to deliver to a component that is
  // gone by then.
  parent.answer = 63000;
  // Runs in the middle of Run, while the list is open. The component is taken out of the module
  // before it is deleted, and the code that opened the list must not touch it afterwards.
  parent.onMenu = [&](HMENU) {
    bench.module->GetContents()->RemoveComponent(ruby);
    DeleteComponent(ruby);
  };
  Run("createDropList(0, 1, [5, 5], 'a,b')");
  // The pointer dangles from here on; clearing it keeps the fixture from using the deleted
  // component.
  ruby = nullptr;
  EXPECT_EQ(parent.points.size(), 1u);
}

}  // namespace
