// The Ruby component as its code editors' owner and on its body, without a display:
// the callback templates and their menu, the script's own colouring through parse
// (also while the interpreter is off, and a parse that raises), the end of an edit
// as one undoable change of the schematic window, and the body's mouse handling
// (switch, splitter, pin grippers, wheel) in one table of gestures.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "catalogue/CInstTypeDef.h"
#include "drawing/DrawingHooks.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/actions/SchematicActions.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "platform/menus.h"
#include "ruby/runtime/ScriptCallbacks.h"
#include "ruby/tests/RubyComponentKit.h"
#include "window/CSchematicWnd.h"

namespace {

using namespace qm::test;

class RecordingHistory : public IActionHistory {
 public:
  bool AddGroup(CActionList& group) override {
    ApplyActionGroup(group, 0);
    groups.push_back(std::move(group));
    return true;
  }
  void UndoLast() { ApplyActionGroup(groups.back(), 1); }
  std::vector<CActionList> groups;
};

CStyleValue NumberedStyle(int entry) { return {0xFF000000u | (uint32_t)entry * 0x010307u, 1}; }

int CallbackIndex(const char* name) {
  const auto& callbacks = qm::ruby::GetScriptCallbacks();
  for (size_t i = 0; i < callbacks.size(); ++i)
    if (callbacks[i].method == name) return (int)i;
  return -1;
}

class RubyCodeEditing : public ::testing::Test {
 protected:
  RubyCodeEditing() {
    SetRunMode(RUNMODE_VST3);
    GetAppSettings() = CAppSettings();
  }
  ~RubyCodeEditing() override {
    window.SetActionHistory(nullptr);
    window.UnbindEngine();
    SetSchematicStyleHook(nullptr);
  }
  CGuiMouseEvent Event(int kind, float x, float y, float delta = 0) {
    CGuiMouseEvent event(kind, x, y, 8);
    event.wheelDelta = delta;
    return event;
  }
  RubyBench bench;
  CSchematicWnd window;
  RecordingHistory history;
};

TEST_F(RubyCodeEditing, CallbackTemplatesAndTheirMenu) {
  CInstRubyEdit* ruby = bench.AddRuby();
  ASSERT_EQ(qm::ruby::GetScriptCallbacks().size(), 33u);
  CMultiLineEditor& editor = ruby->GetEditor();
  CMultiLineStateData state;
  state.text = "ab";
  editor.SetState(state);
  editor.SetSelection(1, 1);
  EXPECT_TRUE(ruby->InsertCallbackTemplate(61100 + CallbackIndex("event")));
  EXPECT_EQ(editor.GetText(), CString("adef event(i, v, t)\r\n\t\r\nend\r\nb"));
  editor.SetState(CMultiLineStateData{});
  EXPECT_TRUE(editor.OnCommand(61100 + CallbackIndex("init")));
  EXPECT_EQ(editor.GetText(), CString("def init\r\n\t\r\nend\r\n"));
  EXPECT_FALSE(ruby->InsertCallbackTemplate(61099));
  EXPECT_FALSE(ruby->InsertCallbackTemplate(61100 + 33));

  // Item 1 of the first sub-menu decides whether a separator goes in.
  struct Row {
    bool separatorAtOne;
    int count;
  } rows[] = {{false, 4}, {true, 4}};
  for (const Row& row : rows) {
    HMENU root = CreatePopupMenu();
    HMENU first = CreatePopupMenu();
    AppendMenu(first, MF_STRING, 1, "one");
    AppendMenu(first, row.separatorAtOne ? MF_SEPARATOR : MF_STRING, 2, "two");
    AppendMenu(first, MF_STRING, 3, "three");
    AppendMenu(root, MF_POPUP, (UINT_PTR)first, "Edit");
    ruby->AddContextMenuItems(root);
    ASSERT_EQ(GetMenuItemCount(first), row.count + (row.separatorAtOne ? 0 : 1) - 0) << row.separatorAtOne;
    HMENU templates = GetSubMenu(first, 0);
    ASSERT_NE(templates, nullptr);
    ASSERT_EQ(GetMenuItemCount(templates), 33);
    for (int n = 0; n < 33; ++n) {
      EXPECT_EQ(GetMenuItemID(templates, n), (UINT)(61100 + n));
      EXPECT_EQ(CString(GetMenuItemText(templates, n).c_str()), qm::ruby::GetScriptCallbacks()[(size_t)n].method);
    }
    // The separator follows the templates, put in or found there.
    EXPECT_TRUE(GetMenuState(first, row.separatorAtOne ? 2 : 1, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_EQ(GetMenuItemText(first, row.separatorAtOne ? 1 : 2), "one");
    DestroyMenu(root);
  }
}

TEST_F(RubyCodeEditing, TheScriptColoursItsCodeAlsoWhileSwitchedOff) {
  SetSchematicStyleHook(&NumberedStyle);
  CInstRubyEdit* ruby = bench.AddRuby();
  ruby->SetCode(
      "def parse(t, f)\n"
      "  t.each_line { |l| f.newLine; f.addSection(0, 2, :keyword); f.endLine(l.chomp.length) }\n"
      "end\n"
      "x = 1");
  EXPECT_EQ(ruby->GetSyntaxColour(3, 0), NumberedStyle(601).colour);
  EXPECT_EQ(ruby->GetSyntaxColour(3, 1), NumberedStyle(621).colour);
  EXPECT_EQ(ruby->GetSyntaxColour(20, 0), 0xFFFFFFu);
  EXPECT_EQ(ruby->GetEditorColour(4, 1), NumberedStyle(566 + 16 + 4).colour);
  for (const bool off : {false, true}) {
    ruby->SetInterpreterOff(off, false);
    CMultiLineEditor& view = ruby->GetCodeView();
    view.Refresh();
    ASSERT_EQ(view.GetParsedLines().size(), 4u) << off;
    HighlightLine line = view.GetLineHighlights(1);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line[0]->start, 0);
    EXPECT_EQ(line[0]->end, 2);
    EXPECT_EQ(line[0]->colour, 3);
    DeleteHighlightRanges(line);
  }
  ruby->SetInterpreterOff(false, false);

  // A parse that raises colours nothing and reports once.
  ruby->SetCode("def parse(t, f)\n  f.newLine\n  raise 'no colours'\nend\n1");
  ruby->GetCodeView().Refresh();
  ruby->GetCodeView().Refresh();
  EXPECT_TRUE(ruby->GetCodeView().GetParsedLines().empty() ||
              ruby->GetCodeView().GetParsedLines()[0].empty());
  const std::string error = ruby->GetErrorText().str();
  EXPECT_NE(error.find("(in method 'parse')"), std::string::npos) << error;
  EXPECT_EQ(error.find("(in method 'parse')"), error.rfind("(in method 'parse')")) << error;
}

// A parse that outlives its poster's wait (authoring, a negative "Ruby timeout") goes on
// filling its own list on the interpreter thread; the editor takes no ranges from it.
TEST_F(RubyCodeEditing, AParseThatOutlivesItsWaitGivesTheEditorNoRanges) {
  CInstRubyEdit* ruby = bench.AddRuby();
  ruby->SetCode(
      "def parse(t, f)\n"
      "  t0 = Time.now\n"
      "  while Time.now - t0 < 0.4 do f.newLine; f.addSection(0, 1, :keyword); f.endLine(1) end\n"
      "end\n"
      "x = 1");
  SetRunMode(RUNMODE_AUTHORING);
  GetAppSettings().m_rubyTimeout = -20;
  std::vector<HighlightLine> lines;
  ruby->ParseCode("x = 1", lines);
  EXPECT_TRUE(lines.empty()) << lines.size();
  // The parse ends by itself; nothing it made reaches the editor.
  for (int i = 0; i < 400 && CRubyThread::Instance().HasRequestFor(ruby); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(CRubyThread::Instance().HasRequestFor(ruby));
  EXPECT_TRUE(lines.empty()) << lines.size();
  SetRunMode(RUNMODE_VST3);
  GetAppSettings() = CAppSettings();
}

TEST_F(RubyCodeEditing, AFinishedEditIsOneUndoableChangeThatRunsTheCode) {
  window.BindEngine(bench.engine.get());
  window.SetActionHistory(&history);
  CInstRubyEdit* ruby = bench.AddRuby();
  ruby->SetCode("@v = 1");
  const CMultiLineStateData before = ruby->GetCodeState();
  // Closing without a change records nothing.
  ruby->OnEditEnd(before, before);
  EXPECT_TRUE(history.groups.empty());

  CMultiLineStateData after = before;
  after.text = "@v = 2";
  ruby->GetEditor().SetState(after);
  ruby->OnTextChanged();
  EXPECT_EQ(ScriptText(ruby, "@v"), CString("2"));
  ruby->OnEditEnd(before, after);
  ASSERT_EQ(history.groups.size(), 1u);
  EXPECT_STREQ(history.groups[0][0]->GetName(), "Change Data");
  EXPECT_EQ(ruby->GetCodeView().GetText(), CString("@v = 2"));
  history.UndoLast();
  EXPECT_EQ(ruby->GetCodeState().text, CString("@v = 1"));
  EXPECT_EQ(ScriptText(ruby, "@v"), CString("1"));
  // A null record changes nothing.
  ruby->SetData(nullptr);
  EXPECT_EQ(ruby->GetCodeState().text, CString("@v = 1"));

  // A component that left the schematic records nothing when its editor closes.
  bench.module->GetContents()->RemoveComponent(ruby);
  DeleteComponent(ruby);
  ASSERT_TRUE(ruby->IsRetired());
  ruby->OnEditEnd(before, after);
  EXPECT_EQ(history.groups.size(), 1u);
}

TEST_F(RubyCodeEditing, TheBodyAnswersTheMouse) {
  window.BindEngine(bench.engine.get());
  window.SetActionHistory(&history);
  CInstRubyEdit* ruby = bench.AddRuby(2, 3);
  RemoveRubyPins(ruby);
  std::string code;
  for (int i = 0; i < 29; ++i) code += "x = " + std::to_string(i) + "\r\n";
  code += "1";
  ruby->SetCode(CString(code.c_str()));
  ASSERT_EQ(ruby->GetWidth(), 40);
  ASSERT_EQ(ruby->GetHeight(), 25);
  ruby->SetOutputPaneHeights(6, 3);
  // Pane 6 units: code from y 3 to 22 (12 lines of 12 pixels at zoom 8), splitter at
  // 22, the switch in the lower right corner.
  auto send = [&](int kind, float x, float y, float delta = 0) {
    CGuiMouseEvent event = Event(kind, x, y, delta);
    ruby->OnMouse(event);
    return (int)event.taken;
  };
  // The switch: off without a message, and on again.
  EXPECT_EQ(send(CGuiMouseEvent::LeftDown, 41.5f, 27.5f), 1);
  EXPECT_TRUE(ruby->IsInterpreterOff());
  EXPECT_TRUE(ruby->GetErrorText().IsEmpty());
  send(CGuiMouseEvent::LeftDown, 41.5f, 27.5f);
  EXPECT_FALSE(ruby->IsInterpreterOff());

  // The wheel over the code: three lines a notch, within the text.
  struct Wheel {
    float delta;
    int first;
  } wheels[] = {{1, 0}, {-1, 3}, {-10, 30 - 12}, {2, 30 - 12 - 6}};
  for (const Wheel& w : wheels) {
    EXPECT_EQ(send(CGuiMouseEvent::WheelDown, 10, 5, w.delta), 1);
    EXPECT_EQ(ruby->GetCodeView().GetFirstVisibleLine(), w.first) << w.delta;
    EXPECT_EQ(ruby->GetCodeState().firstVisibleLine, w.first);
  }

  // The splitter: dragged to 10 units, below the bottom (0.5), back to 10.
  EXPECT_EQ(send(CGuiMouseEvent::LeftDown, 10, 22.1f), 1);
  send(CGuiMouseEvent::CapturedMove, 10, 3 + 25 - 10);
  EXPECT_EQ(ruby->GetOutputPaneSetting(), 10);
  send(CGuiMouseEvent::CapturedMove, 10, 40);
  EXPECT_EQ(ruby->GetOutputPaneSetting(), 0.5f);
  send(CGuiMouseEvent::CapturedMove, 10, 3 + 25 - 10);
  EXPECT_EQ(send(CGuiMouseEvent::CaptureEnd, 10, 18), 1);
  EXPECT_EQ(ruby->GetSecondPaneHeight(), 0.5f);
  // A capture end the component does not hold changes nothing.
  ruby->SetOutputPaneHeights(10, 3);
  EXPECT_EQ(send(CGuiMouseEvent::CaptureEnd, 10, 18), 0);
  EXPECT_EQ(ruby->GetSecondPaneHeight(), 3);
  // A double click exchanges the two heights while the content fits.
  send(CGuiMouseEvent::LeftDoubleClick, 10, 18.2f);
  EXPECT_EQ(ruby->GetOutputPaneSetting(), 3);
  EXPECT_EQ(ruby->GetSecondPaneHeight(), 10);
  send(CGuiMouseEvent::LeftDoubleClick, 10, 25.2f);
  EXPECT_EQ(ruby->GetOutputPaneSetting(), 10);

  // The input gripper: +2 units adds an input, -2 removes the last, never below none,
  // each through the window's "*Add" and "*Delete" pin commands (authoring mode only).
  SetRunMode(RUNMODE_AUTHORING);
  struct Drag {
    float y;  // relative to where the drag started
    int inputs;
  } drags[] = {{2, 1}, {2, 1}, {4, 2}, {2, 1}, {0, 0}, {-3, 0}};
  const float gripY = 3 + 0.5f;  // no inputs: the gripper's middle below row 0
  EXPECT_EQ(send(CGuiMouseEvent::LeftDown, 2, gripY), 1);
  for (const Drag& d : drags) {
    send(CGuiMouseEvent::CapturedMove, 2, gripY + d.y);
    EXPECT_EQ(ruby->GetInputCount(), d.inputs) << d.y;
  }
  send(CGuiMouseEvent::CaptureEnd, 2, gripY);
  EXPECT_EQ(history.groups.size(), 4u);
  // The output gripper at the right edge adds outputs the same way.
  const float outX = 2 + 40 + 1.5f + 0.5f;
  EXPECT_EQ(send(CGuiMouseEvent::LeftDown, outX, gripY), 1);
  send(CGuiMouseEvent::CapturedMove, outX, gripY + 2);
  send(CGuiMouseEvent::CaptureEnd, outX, gripY + 2);
  EXPECT_EQ(ruby->GetOutputCount(), 1);
  EXPECT_EQ(ruby->GetInputCount(), 0);
  // Outside the authoring mode the window takes no pin commands.
  SetRunMode(RUNMODE_VST3);
  EXPECT_EQ(send(CGuiMouseEvent::LeftDown, 2, gripY), 1);
  send(CGuiMouseEvent::CapturedMove, 2, gripY + 2);
  send(CGuiMouseEvent::CaptureEnd, 2, gripY + 2);
  EXPECT_EQ(ruby->GetInputCount(), 0);
  EXPECT_EQ(history.groups.size(), 5u);

  // A right click into the pane is taken, with or without text to copy.
  EXPECT_EQ(send(CGuiMouseEvent::RightDown, 10, 25), 1);
  EXPECT_EQ(send(CGuiMouseEvent::RightDown, 10, 10), 0);
}

TEST_F(RubyCodeEditing, AnOutputPaneTallerThanItsRoomScrollsAndFits) {
  StartupGdiplus();
  CInstRubyEdit* ruby = bench.AddRuby(2, 3);
  RemoveRubyPins(ruby);
  ruby->SetConsoleLineLimit(100);
  for (int i = 0; i < 40; ++i) ruby->AppendConsoleText(CString(("line " + std::to_string(i) + "\r\n").c_str()));
  Gdiplus::Bitmap bitmap(400, 300, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics graphics(&bitmap);
  ruby->DrawBody(graphics.Native(), CPointF{2, 3}, 8, nullptr, 1);
  ASSERT_NE(ruby->GetOutputPaneBitmap(), nullptr);
  auto send = [&](int kind, float x, float y, float delta = 0) {
    CGuiMouseEvent event = Event(kind, x, y, delta);
    ruby->OnMouse(event);
    return (int)event.taken;
  };
  // The wheel over the pane: 3 x 1.525 units a notch, within 0 and the maximum.
  EXPECT_EQ(send(CGuiMouseEvent::WheelDown, 10, 26, -1), 1);
  EXPECT_FLOAT_EQ(ruby->GetOutputPaneScroll(), 3 * 1.525f);
  EXPECT_EQ(send(CGuiMouseEvent::WheelUp, 10, 26, 5), 1);
  EXPECT_EQ(ruby->GetOutputPaneScroll(), 0);
  // A double click on the splitter makes the pane as tall as its content.
  const float before = ruby->GetOutputPaneSetting();
  EXPECT_EQ(send(CGuiMouseEvent::LeftDoubleClick, 10, 3 + 25 - before + 0.2f), 1);
  EXPECT_GT(ruby->GetOutputPaneSetting(), before);
}

TEST_F(RubyCodeEditing, ResizeKeepsRoomForThePins) {
  CInstRubyEdit* ruby = bench.AddRuby();
  RemoveRubyPins(ruby);
  for (int i = 0; i < 3; ++i) AddRubyInput(ruby, CT_FLOAT);
  AddRubyOutput(ruby, CT_FLOAT);
  EXPECT_TRUE(ruby->Resize(CPointF{3, 1}));
  EXPECT_EQ(ruby->GetWidth(), 1);
  EXPECT_EQ(ruby->GetHeight(), 6);
  EXPECT_EQ(ruby->GetOutput(0)->m_xOffset, 1 + 2);
  EXPECT_FALSE(ruby->Resize(CPointF{3, 1}));
  EXPECT_TRUE(ruby->Resize(CPointF{10, 20}));
  EXPECT_EQ(ruby->GetWidth(), 6);
  EXPECT_EQ(ruby->GetHeight(), 18);
}

}  // namespace
