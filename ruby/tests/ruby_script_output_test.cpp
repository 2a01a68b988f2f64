// Running a Ruby component's code: results, errors with their lines, callback flags,
// the console and the watch list, and the output pane built from them.
#include <gtest/gtest.h>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "cmake/MissingDependency.h"
#include "drawing/GdiplusLibrary.h"
#include "platform/gdiplus.h"
#include "ruby/tests/RubyComponentKit.h"

namespace {

using namespace qm::test;

// Each test gets one Ruby component on a bench of its own and drives it by SetCode, then reads the
// texts and flags the run left behind. Run mode and settings are global, so they are set to known
// values before the component is added.
class RubyScriptOutput : public ::testing::Test {
 protected:
  RubyScriptOutput() {
    SetRunMode(RUNMODE_VST3);
    GetAppSettings() = CAppSettings();
    ruby = bench.AddRuby();
  }
  RubyBench bench;
  CInstRubyEdit* ruby = nullptr;
};

TEST_F(RubyScriptOutput, ARunShowsTheLastValueAndCallsInitOnce) {
  ruby->SetCode("def init\n@inits = (@inits || 0) + 1\nend\ndef draw(i, v)\nend\n2");
  EXPECT_EQ(ruby->GetResultText(), CString("2"));
  // The instance variable counts the calls: 1 means that init ran once for this run. The result
  // stays 2, the value of the last top-level expression, not what init returned.
  EXPECT_EQ(ScriptText(ruby, "@inits"), CString("1"));
  EXPECT_TRUE(ruby->HasCallback(RUBY_CALLBACK_INIT));
  EXPECT_TRUE(ruby->HasCallback(RUBY_CALLBACK_DRAW));
  EXPECT_FALSE(ruby->HasCallback(RUBY_CALLBACK_EVENT));
  ruby->SetCode("def init\nend\n3");
  EXPECT_FALSE(ruby->HasCallback(RUBY_CALLBACK_DRAW));  // the method went with the new run
  EXPECT_EQ(ruby->GetResultText(), CString("3"));
}

TEST_F(RubyScriptOutput, ErrorsCarryTheirLineAndTheirMethod) {
  // The two expectations are the beginning and the end of the message, so the wording that Ruby
  // puts between them is left open.
  struct Row {
    const char* name;
    const char* code;
    const char* expectedStart;
    const char* expectedEnd;
  } rows[] = {
      {"syntax error on line 3", "a = 1\nb = 2\nc = )\n", "Line 3: ", ""},
      {"name error without the object", "x = 1\nno_such_thing_here", "Line 2: undefined local variable or method",
       "no_such_thing_here'"},
      {"init", "def init\n  raise ArgumentError, 'no'\nend\n5", "Line 2: no", " (in method 'init')"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ruby->SetCode(row.code);
    const CString error = ruby->GetErrorText();
    EXPECT_EQ(error.Left((int)strlen(row.expectedStart)), CString(row.expectedStart)) << error.str();
    // An empty expected end compares an empty string with an empty string, so that row checks the
    // beginning alone.
    EXPECT_EQ(error.Right((int)strlen(row.expectedEnd)), CString(row.expectedEnd)) << error.str();
    // Ruby may describe the receiver in a name error; the component's class must not appear in
    // what the user reads.
    EXPECT_EQ(error.Find("RubyEdit"), -1) << error.str();
    // In the init row the top level had already produced 5, yet a failing init leaves no result to
    // show.
    EXPECT_TRUE(ruby->GetResultText().IsEmpty());
    EXPECT_EQ(ruby->GetOutputPaneText(), error);
    EXPECT_TRUE(bench.module->HasError());
  }
}

TEST_F(RubyScriptOutput, ASyntaxErrorSetsNoFlagAndKeepsTheLastGoodCode) {
  AddRubyInput(ruby, CT_FLOAT);
  // The first run sets @runs to 1. The code that follows does not parse, so none of it runs and
  // the count stays there until the event.
  ruby->SetCode("def ready\nend\n@runs = (@runs || 0) + 1");
  ruby->SetCode("def init\nend\n@runs = )");
  EXPECT_EQ(ruby->GetErrorText().Left(8), CString("Line 3: "));
  EXPECT_FALSE(ruby->HasCallback(RUBY_CALLBACK_INIT));
  EXPECT_FALSE(ruby->HasCallback(RUBY_CALLBACK_READY));
  ruby->CallEvent(1, FloatValue(1), 0);  // runs the code again: the last good Proc
  EXPECT_EQ(ScriptText(ruby, "@runs"), CString("2"));
  EXPECT_EQ(ruby->GetResultText(), CString("2"));
}

TEST_F(RubyScriptOutput, LongTextsAreCut) {
  const CString longText(std::string(20001, 'x'));
  // 20000 characters are kept and five are added for the line end and the dots, which makes 20005.
  // A text of exactly 20000 passes unchanged.
  EXPECT_EQ(LimitDisplayText(longText).GetLength(), 20005);
  EXPECT_EQ(LimitDisplayText(longText).Right(5), CString("\r\n..."));
  EXPECT_EQ(LimitDisplayText(longText.Left(20000)), longText.Left(20000));
  ruby->SetCode("'y' * 30000");
  EXPECT_EQ(ruby->GetResultText().Right(5), CString("\r\n..."));
}

TEST_F(RubyScriptOutput, TheConsoleKeepsItsLastLines) {
  // The limit counts ended lines, and an open last line comes on top: with limit 2, "a\nb\nc"
  // keeps a and b as ended lines and c as the open one. A limit of 0 drops every ended line.
  struct Row {
    const char* name;
    const char* text;
    int limit;
    const char* expected;
  } rows[] = {
      {"three ended lines", "a\nb\nc\n", 2, "b\r\nc\r\n"},
      {"three lines, the last open", "a\nb\nc", 2, "a\r\nb\r\nc"},
      {"mixed line ends", "a\nb\r\n", 10, "a\r\nb\r\n"},
      {"no lines at all", "a\n", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ruby->ClearConsole();
    // Going through 10 first gives each row the same starting limit. The row's own limit is in
    // force before the text arrives, so the cut happens while appending.
    ruby->SetConsoleLineLimit(10);
    ruby->SetConsoleLineLimit(row.limit);
    ruby->AppendConsoleText(row.text);
    EXPECT_EQ(ruby->GetConsoleText(), CString(row.expected));
  }
  ruby->ClearConsole();
  ruby->SetConsoleLineLimit(10);
  ruby->AppendConsoleText("1\n2\n3\n4\n");
  ruby->SetConsoleLineLimit(20);
  EXPECT_EQ(ruby->GetConsoleText(), CString("1\r\n2\r\n3\r\n4\r\n"));
  // Lowering the limit cuts text that is already there, from four lines to the last two, whereas
  // raising it to 20 changed nothing.
  ruby->SetConsoleLineLimit(2);
  EXPECT_EQ(ruby->GetConsoleText(), CString("3\r\n4\r\n"));
}

TEST_F(RubyScriptOutput, ThePaneShowsTheErrorAloneElseWatchesResultAndConsole) {
  ruby->SetCode("7");
  // The watches are set out of order to show that the pane sorts them by name. The empty name
  // comes first and is shown as "Quick Watch".
  ruby->SetWatch("b", "2");
  ruby->SetWatch("", "true");
  ruby->SetWatch("a", "1");
  ruby->AppendConsoleText("hello\n");
  EXPECT_EQ(ruby->GetOutputPaneText(), CString("Quick Watch: true\r\na: 1\r\nb: 2\r\n\r\n7\r\n\r\nhello\r\n"));
  ruby->SetError("Line 1: broken", 0);
  EXPECT_EQ(ruby->GetOutputPaneText(), CString("Line 1: broken"));
  ruby->ClearErrors();
  // Clearing the error brings back the watches and the console, but not the 7: the result was lost
  // when the error was set.
  EXPECT_EQ(ruby->GetOutputPaneText(), CString("Quick Watch: true\r\na: 1\r\nb: 2\r\n\r\nhello\r\n"));
}

TEST_F(RubyScriptOutput, ThePaneIsRenderedOnceUntilSomethingChanges) {
  StartupGdiplus();
  if (!IsGdiplusStarted()) QM_MISSING << "no drawing library";
  Gdiplus::Bitmap surface(200, 100);
  Gdiplus::Graphics g(&surface);
  ruby->SetCode("");
  // With no result, watch or console text there is nothing to lay out, so no bitmap is made.
  ruby->RenderOutputPane(&g, 8, 320);
  EXPECT_TRUE(ruby->IsOutputPaneEmpty());
  EXPECT_EQ(ruby->GetOutputPaneBitmap(), nullptr);
  ruby->AppendConsoleText("line\n");
  ruby->RenderOutputPane(&g, 8, 320);
  const Gdiplus::Bitmap* first = ruby->GetOutputPaneBitmap();
  if (!first) QM_MISSING << "no drawing library";
  EXPECT_FALSE(ruby->IsOutputPaneEmpty());
  ruby->RenderOutputPane(&g, 8, 320);
  // The same pointer means that the second call reused the bitmap instead of rendering again.
  EXPECT_EQ(ruby->GetOutputPaneBitmap(), first);
  ruby->RenderOutputPane(&g, 16, 320);  // another zoom lays out again
  // Only its presence is checked, because a new bitmap may be given the address of one just freed.
  EXPECT_NE(ruby->GetOutputPaneBitmap(), nullptr);
}

}  // namespace
