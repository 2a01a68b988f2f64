// The stream code component's editing: the line parser marking the line where the
// code stops parsing (and the component's error state), the edit cycle with and
// without compiling as the user types (one undoable data change per finished edit,
// none for an unchanged text), the body's wheel scrolling and scroll triangles read
// from bitmap pixels, and what the component answers its editors.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/AppSettings.h"
#include "catalogue/CInstTypeDef.h"
#include "catalogue/TypeDefRows.h"
#include "drawing/DrawingHooks.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/actions/SchematicActions.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "stream/CInstStreamCode.h"
#include "stream/tests/StreamTestKit.h"
#include "window/CSchematicWnd.h"

using namespace qm::test;

namespace {

// The rows are installed once for the run, while the fixture below calls FreeTypeDefTable before
// each test. The rows therefore have to outlast that call, or later tests could not build their
// components.
class WithTypeRows : public ::testing::Environment {
 public:
  void SetUp() override { InstallTypeDefRows(); }
};
const auto* const kTypeRows = ::testing::AddGlobalTestEnvironment(new WithTypeRows);

// Stands in for the window's undo history. Each group is applied as it arrives and then kept, so
// an edit has taken effect by the time AddGroup returns, and a test can count the groups and look
// into them.
class RecordingHistory : public IActionHistory {
 public:
  bool AddGroup(CActionList& group) override {
    ApplyActionGroup(group, 0);
    groups.push_back(std::move(group));
    return true;
  }
  // Needs at least one recorded group, since back() on an empty vector is undefined. The group
  // stays in the list, so a second call would apply the same undo again.
  void UndoLast() { ApplyActionGroup(groups.back(), 1); }
  std::vector<CActionList> groups;
};

// Every theme entry its own opaque colour.
CStyleValue NumberedStyle(int entry) { return {0xFF000000u | (uint32_t)entry * 0x010307u, 1}; }

// Both texts end with a line break, which the parser counts as starting one more, empty line: the
// three statements here give four parsed lines.
const char* kOneInput = "streamin a;\r\nstreamout b;\r\nb = a;\r\n";
const char* kTwoInputs = "streamin a;\r\nstreamin c;\r\nstreamout b;\r\nb = a + c;\r\n";

class StreamCodeEditing : public ::testing::Test {
 protected:
  // Runs once for the whole suite, before the first fixture is built, because the canvases below
  // create GDI+ objects.
  static void SetUpTestSuite() { StartupGdiplus(); }
  void SetUp() override {
    // The mode has to be set before the table is freed, so that the descriptors built afterwards
    // are made under it. The fixture's members already exist by now.
    SetRunMode(RUNMODE_AUTHORING);
    // Descriptors made in the authoring mode carry the body's drawing elements.
    FreeTypeDefTable();
    GetAppSettings().m_compileAsYouType = false;
  }
  // Members are destroyed in reverse order: history, then window, then bench. The window lets go
  // of the history and the engine here, while all three still exist. The setting is shared by the
  // whole process, and the typing test ends with it switched on.
  void TearDown() override {
    window.SetActionHistory(nullptr);
    window.UnbindEngine();
    GetAppSettings().m_compileAsYouType = false;
  }
  // The text goes in through SetData, the same entry that a finished edit uses in the tests below,
  // and the pins are ready on return. The record is a local, so it is valid only during that call.
  CInstStreamCode* Add(int typeId, const char* text, float x = 0, float y = 0) {
    const float at[2] = {x, y};
    auto* code = new CInstStreamCode(typeId, bench.module, at);
    bench.module->GetContents()->AddComponent(code);
    CMultiLineStateRecord record;
    record.state.text = text;
    code->SetData(&record);
    return code;
  }
  // Apart from the text the state keeps its defaults, including the scroll position.
  CMultiLineStateData State(const char* text) {
    CMultiLineStateData state;
    state.text = text;
    return state;
  }
  Bench bench;
  CSchematicWnd window;
  RecordingHistory history;
};

TEST_F(StreamCodeEditing, TheParserMarksTheErrorLineAndTheComponent) {
  CInstStreamCode* code = Add(154, kOneInput);
  // Lines count from 0 and -1 means no error. One component serves all rows, and a correct text
  // follows each faulty one, so the rows also prove that an earlier error is cleared.
  struct Row {
    const char* text;
    int errorLine;
  } rows[] = {
      {"streamin a;\r\nstreamout b;\r\nb = = a;\r\n", 2},
      {kOneInput, -1},
      {"streamin a;\r\n)\r\n", 1},
      {"", -1},
  };
  for (const Row& row : rows) {
    CMultiLineEditor& view = code->GetBodyView();
    view.SetState(State(row.text));
    view.Recolour();
    EXPECT_EQ(view.GetErrorLine(), row.errorLine) << row.text;
    EXPECT_EQ(code->HasError(), row.errorLine >= 0) << row.text;
  }
  // The colours come by line: "streamin" on line 0 has a token kind.
  CMultiLineEditor& view = code->GetBodyView();
  view.SetState(State(kOneInput));
  view.Recolour();
  ASSERT_EQ(view.GetParsedLines().size(), 4u);
  HighlightLine first = view.GetLineHighlights(0);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first[0]->start, 0);
  EXPECT_GE(first[0]->colour, 0);
  // The ranges are raw pointers that the caller has to free.
  DeleteHighlightRanges(first);
}

TEST_F(StreamCodeEditing, AFinishedEditIsOneUndoableChange) {
  // The window must be bound to the engine and hold the history before the edit ends, as this is
  // how the component's change reaches RecordingHistory.
  window.BindEngine(bench.engine.get());
  window.SetActionHistory(&history);
  CInstStreamCode* code = Add(154, kOneInput);
  ASSERT_EQ(code->GetInputCount(), 1);
  // Closing without a change records nothing.
  code->OnEditEnd(code->GetState(), code->GetState());
  EXPECT_TRUE(history.groups.empty());

  // This is a copy, taken before the edit, because the component's own state changes along the way
  // and OnEditEnd needs both ends of the edit.
  const CMultiLineStateData before = code->GetState();
  const CMultiLineStateData after = State(kTwoInputs);
  code->GetEditor().SetState(after);
  code->OnTextChanged();
  code->OnEditEnd(before, after);
  ASSERT_EQ(history.groups.size(), 1u);
  EXPECT_STREQ(history.groups[0][0]->GetName(), "Change Data");
  // Compiling while typing is off in this test, so the second input appears only through the
  // change that OnEditEnd records and the history applies.
  EXPECT_EQ(code->GetInputCount(), 2);
  EXPECT_EQ(code->GetBodyView().GetText(), CString(kTwoInputs));
  history.UndoLast();
  EXPECT_EQ(code->GetState().text, CString(kOneInput));
  EXPECT_EQ(code->GetInputCount(), 1);
}

TEST_F(StreamCodeEditing, PinsFollowTypingOnlyWhenCompilingAsYouType) {
  struct Row {
    bool compileAsYouType;
    int inputsWhileTyping;
  } rows[] = {{false, 1}, {true, 2}};
  for (const Row& row : rows) {
    GetAppSettings().m_compileAsYouType = row.compileAsYouType;
    CInstStreamCode* code = Add(154, kOneInput);
    ProbeInst* listener = bench.Add(1198);
    (void)listener;
    const CString assembled = code->R2L_GetString(bench.engine->NextStamp(), 0);
    code->GetEditor().SetState(State(kTwoInputs));
    code->OnTextChanged();
    EXPECT_EQ(code->GetInputCount(), row.inputsWhileTyping) << row.compileAsYouType;
    // Output 0 gives the new code's assembler text either way.
    EXPECT_NE(code->R2L_GetString(bench.engine->NextStamp(), 0), assembled);
    // SetData completes the edit directly, without a history, and both settings have to arrive at
    // the same two inputs.
    CMultiLineStateRecord record;
    record.state = State(kTwoInputs);
    code->SetData(&record);
    EXPECT_EQ(code->GetInputCount(), 2);
  }
}

// The bitmap has to be declared before the graphics object, which is constructed on it and must be
// destroyed first. Clearing to 0 leaves transparent pixels, which can never equal one of the
// opaque NumberedStyle colours.
struct CCanvas {
  CCanvas(int w, int h) : bitmap(w, h, Gdiplus::PixelFormat32bppARGB), graphics(&bitmap) { graphics.Clear(0); }
  Gdiplus::ARGB At(float x, float y) {
    Gdiplus::ARGB c = 0;
    bitmap.GetPixel((int)x, (int)y, &c);
    return c;
  }
  Gdiplus::Bitmap bitmap;
  Gdiplus::Graphics graphics;
};

TEST_F(StreamCodeEditing, TheWheelScrollsThreeLinesAndTheTrianglesShowWhatIsHidden) {
  SetSchematicStyleHook(&NumberedStyle);
  bench.module->m_zoom = 10;
  std::string text;
  // Twelve lines with a break and one without make 13 in all.
  for (int i = 0; i < 12; ++i) text += "// line\r\n";
  text += "// last";
  CInstStreamCode* code = Add(22, text.c_str());
  code->Resize(CPointF{24, 10});  // 20 by 8 units: 80 pixels hold 5 lines of 15
  auto draw = [&](CCanvas& canvas) {
    code->DrawAt(canvas.graphics.Native(), CPointF{0, 0}, 10, nullptr, 0);
  };
  // A positive delta turns the wheel up, a negative one down. The result is the event's taken
  // mark, which shows whether the component claimed the event.
  auto wheel = [&](float delta) {
    CGuiMouseEvent event(delta > 0 ? CGuiMouseEvent::WheelUp : CGuiMouseEvent::WheelDown, 5, 5, 10);
    event.wheelDelta = delta;
    code->OnMouse(event);
    return event.taken;
  };
  CCanvas first(300, 120);
  draw(first);
  ASSERT_EQ(code->GetBodyView().GetVisibleLineCount(), 5);
  // The triangles sit in the text area's right end (x = 20.5 units from its left edge).
  const float upX = (1 + 0.5f + 20 - 1 - 0.8f + 0.4f) * 10, upY = (0.5f + 0.6f) * 10;
  // At 10 pixels per unit the probes lie near (201, 11) for the upper triangle and (201, 69) for
  // the lower one, both well inside the 300 by 120 canvas.
  const float downY = (0.5f + 8 - 1 - 0.8f + 0.2f) * 10;
  // Entry 207 colours the lower triangle and 206 the upper one. With the first line on top nothing
  // is hidden above, so only the lower one is drawn.
  EXPECT_EQ(first.At(upX, downY), NumberedStyle(207).colour);
  EXPECT_NE(first.At(upX, upY), NumberedStyle(206).colour);

  EXPECT_EQ(wheel(1), 1);  // at line 0: nothing changes, the event is taken
  EXPECT_EQ(code->GetBodyView().GetFirstVisibleLine(), 0);
  EXPECT_EQ(wheel(-1), 1);
  EXPECT_EQ(code->GetBodyView().GetFirstVisibleLine(), 3);
  // The scroll position is kept in the component's state as well as in the view.
  EXPECT_EQ(code->GetState().firstVisibleLine, 3);
  CCanvas middle(300, 120);
  draw(middle);
  EXPECT_EQ(middle.At(upX, upY), NumberedStyle(206).colour);
  EXPECT_EQ(middle.At(upX, downY), NumberedStyle(207).colour);
  wheel(-1);
  wheel(-1);
  EXPECT_EQ(code->GetBodyView().GetFirstVisibleLine(), 13 - 5);  // the last line shows
  CCanvas last(300, 120);
  draw(last);
  EXPECT_EQ(last.At(upX, upY), NumberedStyle(206).colour);
  EXPECT_NE(last.At(upX, downY), NumberedStyle(207).colour);
  SetSchematicStyleHook(nullptr);
}

TEST_F(StreamCodeEditing, WhatTheComponentAnswersItsEditors) {
  bench.module->m_zoom = 10;
  CInstStreamCode* dsp = Add(154, "");
  CInstStreamCode* assembler = Add(22, "", 3, 4);
  SetSchematicStyleHook(&NumberedStyle);
  EXPECT_EQ(dsp->GetSnippetFolderName(), CString("Dsp"));
  EXPECT_EQ(assembler->GetSnippetFolderName(), CString("Asm"));
  EXPECT_EQ(dsp->GetEditorScale(), 20);
  // The expected entries fit consecutive blocks, with flag 1 choosing the second half of each. Dsp
  // editor colours start at 380 and 396, dsp tokens at 412 and 438, assembler editor colours at
  // 464 and 480, assembler tokens at 496 and 531. So dsp token 25 with flag 1 is 438 + 25 = 463.
  struct Row {
    CInstStreamCode* code;
    int index, flag, entry;
    bool token;
  } rows[] = {
      {dsp, 0, 0, 380, false}, {dsp, 9, 1, 405, false}, {assembler, 2, 0, 466, false}, {assembler, 15, 1, 495, false},
      {dsp, 3, 0, 415, true},  {dsp, 25, 1, 463, true}, {assembler, 34, 0, 530, true}, {assembler, 0, 1, 531, true},
  };
  for (const Row& row : rows) {
    const Gdiplus::ARGB colour =
        row.token ? row.code->GetSyntaxColour(row.index, row.flag) : row.code->GetEditorColour(row.index, row.flag);
    EXPECT_EQ(colour, NumberedStyle(row.entry).colour) << row.entry;
  }
  // Indexes 26 and 35 are one past the last token kind of each language. The fallback white has no
  // alpha, so it cannot be mistaken for a style entry.
  EXPECT_EQ(dsp->GetSyntaxColour(26, 0), 0xFFFFFFu);
  EXPECT_EQ(assembler->GetSyntaxColour(35, 1), 0xFFFFFFu);
  SetSchematicStyleHook(nullptr);
  // The text area: (x + 1, y) by (w, h) units, rounded pixels.
  const Gdiplus::Rect rect = assembler->GetTextRect(CPointF{3, 4}, 10, CPointF{5, 7});
  // The third argument is taken off after scaling: (3 + 1) * 10 - 5 = 35 across and 4 * 10 - 7 =
  // 33 down.
  EXPECT_EQ(rect.X, 35);
  EXPECT_EQ(rect.Y, 33);
  EXPECT_EQ(rect.Width, (int)(10 * assembler->GetTextWidth()));
  // Points are relative to the component, which itself sits at (3, 4). The left edge at x = 1 and
  // the top at y = 0 belong to the text area; the bottom edge at GetTextHeight does not.
  CGraphicsObj* hit = assembler->HitTest(CPointF{1, 0});
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(static_cast<CCodeBodyHit*>(hit)->cursor, 1);
  EXPECT_EQ(assembler->HitTest(CPointF{0.9f, 1}), nullptr);
  EXPECT_EQ(assembler->HitTest(CPointF{2, assembler->GetTextHeight()}), nullptr);
  // A null record changes nothing.
  dsp->SetData(nullptr);
  EXPECT_TRUE(dsp->GetState().text.IsEmpty());
}

}  // namespace
