// The Ruby component on a front panel: the script's draw through a View (pixels read
// back from an off-screen rendering), the view traffic passed through the component
// and the mouse callbacks, driven through the engine's routing.
#include <gtest/gtest.h>

#include "drawing/GraphicsKeywords.h"
#include "engine/gui/CGuiItemList.h"
#include "engine/links/CLink.h"
#include "ruby/tests/RubyPanelKit.h"

namespace {

using namespace qm::test;
using namespace Gdiplus;

constexpr ARGB kRed = 0xFFFF0000;

class RubyPanel : public RubyPanelTest {};

TEST_F(RubyPanel, TheScriptDrawsThroughTheModulePanelAtItsZoom) {
  const float at[2] = {0, 0};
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
  EXPECT_EQ(At(0, 0), kRed);
  EXPECT_EQ(At(31, 31), kRed);
  EXPECT_NE(At(32, 31), kRed);
  EXPECT_NE(At(31, 32), kRed);
  EXPECT_EQ(CountOf(kRed), 32 * 32);
}

TEST_F(RubyPanel, TheDrawLeavesTheGraphicsAsItWasAndAKeptViewDrawsNothing) {
  WireView();
  ruby->SetCode(
      "def draw(i, v)\n@kept = v\nv.setSmoothingMode('none')\nv.setTextRenderingHint('singleBitPerPixel')\n"
      "v.setClip([0, 0, 3, 3])\nv.rotateTransform(10)\n"
      "v.drawRectangle(Brush.new(Color.new(255, 0, 0)), [0, 0, 2, 2])\nend");
  Canvas(80, 80);
  graphics->TranslateTransform(3, 4);
  graphics->SetClip(RectF{1, 1, 60, 50});
  graphics->SetSmoothingMode(SmoothingModeAntiAlias);
  graphics->SetTextRenderingHint(TextRenderingHintAntiAlias);
  Draw();
  EXPECT_EQ(ruby->GetErrorText(), CString());
  EXPECT_GT(CountOf(kRed), 0);
  EXPECT_EQ(graphics->GetSmoothingMode(), SmoothingModeAntiAlias);
  EXPECT_EQ(graphics->GetTextRenderingHint(), TextRenderingHintAntiAlias);
  Matrix m;
  graphics->GetTransform(&m);
  REAL e[6] = {};
  m.GetElements(e);
  EXPECT_EQ(std::vector<REAL>(e, e + 6), (std::vector<REAL>{1, 0, 0, 1, 3, 4}));
  Region clip;
  graphics->GetClip(&clip);
  RectF bounds;
  clip.GetBounds(graphics->Native(), &bounds);
  EXPECT_EQ(bounds.X, 1);
  EXPECT_EQ(bounds.Y, 1);
  EXPECT_EQ(bounds.Width, 60);
  EXPECT_EQ(bounds.Height, 50);

  // The view the script kept: its graphics went with the draw call.
  graphics->Clear(0);
  EXPECT_EQ(ScriptText(ruby, "@kept.drawRectangle(Brush.new(Color.new(255, 0, 0)), [0, 0, 4, 4])"), CString("nil"));
  EXPECT_EQ(CountOf(kRed), 0);
}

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
    const bool viewArea = ruby->R2L_GetViewArea(ruby->NextStamp(), 0) == &source->area;
    return std::vector<int>{(int)source->redrawAreas.size(), source->attaches, source->detaches, source->upRequests,
                            sink->Count("request"), sink->guiItemAsks, sink->areaChanges, sink->Count("mouse"),
                            viewArea};
  };
  EXPECT_EQ(pass(), (std::vector<int>{2, 1, 1, 1, 1, 1, 1, 1, 1}));
  // A request of another kind stops at the component.
  CRequestList other;
  ruby->R2L_Request(ruby->NextStamp(), 3, other, 0);
  EXPECT_EQ(source->upRequests, 1);

  ASSERT_EQ(ScriptText(ruby, "setViewPassthrough(0, false); getViewPassthrough(0)"), CString("false"));
  EXPECT_EQ(pass(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ScriptText(ruby, "setViewPassthrough('out', true); getViewPassthrough('out')"), CString("true"));
  EXPECT_EQ(pass(), (std::vector<int>{2, 1, 1, 1, 1, 1, 1, 1, 1}));
  // The mask has 64 bits: output 64 never passes, whatever is asked.
  EXPECT_EQ(ScriptText(ruby, "setViewPassthrough(64, true); [getViewPassthrough(64), getViewPassthrough(-1)]"),
            CString("[false, false]"));
  EXPECT_FALSE(ruby->IsViewPassthrough(64));
  ruby->SetViewPassthrough(64, true);
  EXPECT_FALSE(ruby->IsViewPassthrough(64));
}

TEST_F(RubyPanel, AViewOutputPastTheMaskNeverPasses) {
  AddRubyInput(ruby, CT_VIEW);
  source = bench.Add<ViewSource>(ViewSource::kTypeId, -10, 0);
  bench.Link(source, 0, ruby, 0);
  for (int i = 0; i < 65; ++i) AddRubyOutput(ruby, CT_VIEW);
  sink = bench.Add<ViewSink>(ViewSink::kTypeId, 60, 10);
  bench.Link(ruby, 64, sink, 0);
  ruby->SetCode("1");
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
  constexpr const char* kLogAll =
      "@log = []\n"
      "%w[mouseLDown mouseLUp mouseLUpCaptured mouseMove mouseMoveCaptured mouseRDown mouseRUp mouseLDouble "
      "mouseRDouble].each { |m| define_singleton_method(m) { |i, x, y| @log << [m, x, y]; true } }\n"
      "def mouseWheel(i, x, y, d) @log << ['mouseWheel', x, y, d] end\n"
      "def mouseWheelCaptured(i, x, y, d) @log << ['mouseWheelCaptured', x, y, d] end\n"
      "def mouseEnter(i) @log << ['mouseEnter'] end\n"
      "def mouseLeave(i) @log << ['mouseLeave'] end\n";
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
  EXPECT_EQ(ScriptText(ruby, "@log.map(&:first).uniq"), CString("[\"mouseMoveCaptured\"]"));
}

TEST_F(RubyPanel, DraggedFilesOverAndOutAndDropped) {
  WireView();
  ruby->SetCode(
      "@log = []\ndef mouseDragOver(i, x, y, f) @log << ['over', f]; true end\n"
      "def mouseDragLeave(i, x, y, f) @log << ['leave']; false end\n"
      "def mouseDrop(i, x, y, f) @log << ['drop', x, f]; 1 end\n");
  auto send = [&](int kind, float x, std::vector<CString> files = {}) {
    CGuiMouseEvent event(kind, x, 1, 8);
    event.fileNames = std::move(files);
    ruby->L2R_Mouse(ruby->NextStamp(), event, 0);
    return event.taken != 0;
  };
  EXPECT_TRUE(send(CGuiMouseEvent::DragOver, 1, {"a.wav"}));
  EXPECT_FALSE(send(CGuiMouseEvent::DragOver, 50));
  EXPECT_FALSE(send(CGuiMouseEvent::DragOver, 60));
  EXPECT_EQ(ScriptText(ruby, "@log"), CString("[[\"over\", [\"a.wav\"]], [\"leave\"]]"));
  ScriptText(ruby, "@log.clear");
  EXPECT_FALSE(send(CGuiMouseEvent::Drop, 50, {"b.wav"})) << "outside the view";
  EXPECT_TRUE(send(CGuiMouseEvent::Drop, 2, {"b.wav", "c.wav"}));
  EXPECT_EQ(ScriptText(ruby, "@log"), CString("[[\"drop\", 2.0, [\"b.wav\", \"c.wav\"]]]"));
}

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
    sink->GetInput(0)->GetLinks()[0]->m_viewChain = row.chain;
    CMousePositionInfo* info = ruby->L2R_GetMousePositionInfo(ruby->NextStamp(), CPointF{1, 1}, 0);
    if (row.cursor == -100) {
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
  source->area = CRectF{1, 2, 30, 40};
  ruby->SetCode("@log = []\ndef viewSize(i, x, y, w, h) @log << [i.index, x, y, w, h] end");
  ruby->L2R_ViewAreaChanged(ruby->NextStamp(), 0);
  EXPECT_EQ(ScriptText(ruby, "@log"), CString("[[0, 1.0, 2.0, 30.0, 40.0]]"));
  EXPECT_EQ(sink->areaChanges, 1);
}

}  // namespace
