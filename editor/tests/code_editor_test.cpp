// The code editor without a display: its snippet menu walked from a temporary tree,
// the snippet, default-code and file commands (a scripted chooser, message boxes
// recorded), the once-per-process snippet copy by run mode, the error line mark, the
// parser's colours and the windowless drawing (margin, markers, line colours, the
// back buffer and the theme generation) read back from bitmap pixels.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/RunMode.h"
#include "drawing/DrawingHooks.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/CModalDialog.h"
#include "editor/CMultiLineEditor.h"
#include "platform/menus.h"
#include "platform/msgbox.h"

namespace {

namespace fs = std::filesystem;

class CScratch {
 public:
  CScratch() {
    char name[] = "/tmp/qm-code-editor-XXXXXX";
    m_path = mkdtemp(name) ? name : "";
  }
  ~CScratch() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }
  void Write(const std::string& name, const std::string& text) const {
    fs::create_directories(fs::path(*this / name).parent_path());
    std::ofstream(*this / name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string m_path;
};

// UI colours and token colours that differ from each other in every form.
Gdiplus::ARGB UiFill(int index) { return 0xFF000000u | (uint32_t)(0x10 + index * 0x0B) << 16 | 0x3040u; }
Gdiplus::ARGB UiText(int index) { return 0xFF000000u | (uint32_t)(0x20 + index * 0x07) << 8 | 0x90u; }

class CTestOwner : public IMultiLineEditorOwner {
 public:
  CString GetSnippetFolderName() override { return "Dsp"; }
  float GetEditorScale() override { return scale; }
  Gdiplus::ARGB GetEditorColour(int index, int flag) override { return flag ? UiFill(index) : UiText(index); }
  Gdiplus::ARGB GetSyntaxColour(int kind, int flag) override {
    if (kind != 3) return 0xFFFFFFu;
    return flag ? 0xFF00C000u : 0xFFFF0000u;
  }
  CMultiLineEditorParser* GetCodeParser() override { return parser; }
  void OnTextChanged() override { ++changes; }
  float scale = 32;
  int changes = 0;
  CMultiLineEditorParser* parser = nullptr;
};

// Gives columns 0 and 1 of every line the token kind 3.
class CFirstTwoParser : public CMultiLineEditorParser {
 public:
  void Parse(CMultiLineEditor& editor, std::vector<HighlightLine>& lines) override {
    ++calls;
    for (int i = 0; i < editor.GetLineCount(); ++i) {
      HighlightLine line;
      line.push_back(new HighlightRange{0, 1, 3, -1});
      FillHighlightGaps(line, editor.GetLineText(i).GetLength());
      lines.push_back(line);
    }
  }
  int calls = 0;
};

class CodeEditor : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartupGdiplus(); }
  void SetUp() override {
    SetRunMode(RUNMODE_VST3);
    CMultiLineEditor::SetSnippetRoots(CString((scratch / "user").c_str()), CString((scratch / "install").c_str()),
                                      true);
  }
  void TearDown() override {
    CModalDialog::SetScript(nullptr);
    SetTextFileChooser(nullptr);
    CMultiLineEditor::SetSnippetRoots(CString(), CString(), false);
    SetRunMode(RUNMODE_AUTHORING);
  }
  CMultiLineStateData State(const char* text) {
    CMultiLineStateData state;
    state.text = text;
    return state;
  }
  CScratch scratch;
  CTestOwner owner;
};

TEST_F(CodeEditor, SnippetMenuWalksTheTreeAndLeavesOutTheDefault) {
  scratch.Write("user/Snippets/Dsp/a.txt", "A");
  scratch.Write("user/Snippets/Dsp/{default}.txt", "D");
  scratch.Write("user/Snippets/Dsp/sub/b.txt", "B-TEXT");
  scratch.Write("user/Snippets/Dsp/empty/readme.md", "not a snippet");
  CMultiLineEditor editor(&owner);
  HMENU menu = editor.BuildSnippetMenu();
  ASSERT_EQ(GetMenuItemCount(menu), 6);
  EXPECT_EQ(GetMenuItemID(menu, 0), 61200u);
  EXPECT_EQ(GetMenuItemText(menu, 0), "a.txt");
  HMENU sub = GetSubMenu(menu, 1);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(GetMenuItemText(menu, 1), "sub");
  ASSERT_EQ(GetMenuItemCount(sub), 1);
  EXPECT_EQ(GetMenuItemID(sub, 0), 61201u);
  EXPECT_EQ(GetMenuItemText(sub, 0), "b.txt");
  EXPECT_TRUE(GetMenuState(menu, 2, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_EQ(GetMenuItemID(menu, 3), 61000u);
  EXPECT_EQ(GetMenuItemID(menu, 4), 61001u);
  EXPECT_EQ(GetMenuItemID(menu, 5), 61002u);
  ASSERT_EQ(editor.GetSnippetFiles().size(), 2u);

  // The snippet replaces the selection and stays selected, the caret at its end.
  editor.SetState(State("hello world"));
  editor.SetSelection(0, 5);
  EXPECT_TRUE(editor.OnCommand(61201));
  EXPECT_EQ(editor.GetText(), CString("B-TEXT world"));
  int start = -1, end = -1;
  editor.GetSelection(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 6);
  EXPECT_FALSE(editor.OnCommand(61202));
  EXPECT_FALSE(editor.OnCommand(60999));
  DestroyMenu(menu);

  // The context menu: snippets, a separator, the file commands and a separator on top
  // of the edit commands.
  HMENU context = editor.BuildContextMenu();
  HMENU first = GetSubMenu(context, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(GetSubMenu(first, 0), nullptr);
  EXPECT_TRUE(GetMenuState(first, 1, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_EQ(GetMenuItemID(first, 2), 61003u);
  EXPECT_EQ(GetMenuItemID(first, 3), 61004u);
  EXPECT_TRUE(GetMenuState(first, 4, MF_BYPOSITION) & MF_SEPARATOR);
  DestroyMenu(context);
}

TEST_F(CodeEditor, FindSelectsTheNextMatchRoundTheEnd) {
  // "alpha Beta alphabet" then "beta alpha": offsets 0, 6, 11 and 21, 26.
  const char* text = "alpha Beta alphabet\r\nbeta alpha";
  struct Row {
    const char* what;
    bool matchCase, wholeWord, up;
    int selStart, selEnd;
    int found;  // start of the selected match; -1: none, the selection unchanged
  } rows[] = {
      {"alpha", false, false, false, 0, 0, 0},     {"alpha", false, false, false, 0, 5, 11},
      {"alpha", false, true, false, 0, 5, 26},     {"alpha", false, true, false, 26, 31, 0},
      {"beta", false, false, false, 0, 0, 6},      {"beta", true, false, false, 0, 0, 21},
      {"BETA", true, false, false, 0, 0, -1},      {"alpha", false, false, true, 11, 16, 0},
      {"alpha", false, false, true, 0, 5, 26},     {"", false, false, false, 3, 3, -1},
      {"bet", false, true, false, 0, 0, -1},       {"alphabet", false, true, true, 31, 31, 11},
  };
  CMultiLineEditor editor(&owner);
  for (const Row& r : rows) {
    editor.SetState(State(text));
    editor.SetSelection(r.selStart, r.selEnd);
    CTextSearch search{r.what, r.matchCase, r.wholeWord, r.up};
    EXPECT_EQ(editor.FindText(search), r.found >= 0) << r.what << " from " << r.selStart;
    int start = 0, end = 0;
    editor.GetSelection(start, end);
    if (r.found >= 0) {
      EXPECT_EQ(start, r.found) << r.what << " from " << r.selStart;
      EXPECT_EQ(end, r.found + (int)strlen(r.what));
    } else {
      EXPECT_EQ(start, r.selStart);
      EXPECT_EQ(end, r.selEnd);
    }
  }
  // F3 and Shift+F3 repeat the last search that found something or not.
  editor.SetState(State(text));
  editor.FindText(CTextSearch{"alpha", false, true, false});
  ASSERT_TRUE(editor.OnEditorKey(0x72, false, false));
  EXPECT_EQ(editor.GetCaret(), 31);
  ASSERT_TRUE(editor.OnEditorKey(0x72, true, false));
  EXPECT_EQ(editor.GetCaret(), 5);
  // A match below the lines shown scrolls to it.
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += "line\r\n";
  editor.SetState(State((lines + "needle").c_str()));
  EXPECT_TRUE(editor.FindText(CTextSearch{"needle"}));
  EXPECT_EQ(editor.GetFirstVisibleLine(), 40);
}

TEST_F(CodeEditor, ReplaceOneByOneOrAllAtOnce) {
  CMultiLineEditor editor(&owner);
  editor.SetState(State("a cat, a Cat, a catalogue"));
  const CTextSearch cat{"cat", false, true, false};
  // Not on a match yet: the first is only selected; then each Replace takes the
  // selected one and goes on.
  EXPECT_TRUE(editor.ReplaceNext(cat, "dog"));
  EXPECT_EQ(editor.GetText(), CString("a cat, a Cat, a catalogue"));
  EXPECT_TRUE(editor.ReplaceNext(cat, "dog"));
  EXPECT_EQ(editor.GetText(), CString("a dog, a Cat, a catalogue"));
  int start = 0, end = 0;
  editor.GetSelection(start, end);
  EXPECT_EQ(start, 9);
  EXPECT_FALSE(editor.ReplaceNext(cat, "dog"));
  EXPECT_EQ(editor.GetText(), CString("a dog, a dog, a catalogue"));

  editor.SetState(State("x cat cat catalogue"));
  editor.SetSelection(8, 8);
  EXPECT_EQ(editor.ReplaceAll(CTextSearch{"cat", true, false, false}, "ox"), 3);
  EXPECT_EQ(editor.GetText(), CString("x ox ox oxalogue"));
  EXPECT_EQ(editor.GetCaret(), 8);
  EXPECT_EQ(editor.ReplaceAll(CTextSearch{"zebra"}, "ox"), 0);
  EXPECT_EQ(editor.ReplaceAll(CTextSearch{"ox", true, true, false}, ""), 2);
  EXPECT_EQ(editor.GetText(), CString("x   oxalogue"));
}

TEST_F(CodeEditor, GoToLineAndBookmarks) {
  CMultiLineEditor editor(&owner);
  editor.SetState(State("l0\r\nl1\r\nl2\r\nl3\r\nl4"));
  struct Go {
    int line, caret;
  } goes[] = {{2, 8}, {0, 0}, {-5, 0}, {99, 16}};
  for (const Go& g : goes) {
    editor.GoToLine(g.line);
    EXPECT_EQ(editor.GetCaret(), g.caret) << g.line;
  }
  // Numbered bookmarks stand on one line each; Ctrl+Shift+digit sets, Ctrl+digit goes.
  editor.GoToLine(1);
  ASSERT_TRUE(editor.OnEditorKey('3', true, true));
  EXPECT_EQ(editor.GetLineMarks(1), kLineMarkBookmark0 << 3);
  editor.GoToLine(3);
  editor.OnEditorKey('3', true, true);
  EXPECT_EQ(editor.GetLineMarks(1), 0u);
  EXPECT_EQ(editor.GetLineMarks(3), kLineMarkBookmark0 << 3);
  editor.GoToLine(0);
  EXPECT_TRUE(editor.OnEditorKey('3', false, true));
  EXPECT_EQ(editor.LineOfOffset(editor.GetCaret()), 3);
  EXPECT_FALSE(editor.GoToBookmark(4));
  editor.OnEditorKey('3', true, true);  // off again
  EXPECT_EQ(editor.GetLineMarks(3), 0u);
  // The unnumbered bookmark: Ctrl+F2 on lines 1 and 3, F2 onwards round the end,
  // Shift+F2 back, Ctrl+Shift+F2 clears them but leaves the error mark.
  editor.MarkErrorLine(3);
  for (int line : {1, 3}) {
    editor.GoToLine(line);
    editor.OnEditorKey(0x71, false, true);
  }
  EXPECT_EQ(editor.GetLineMarks(3), kLineMarkBookmark | kLineMarkError);
  struct Step {
    bool shift;
    int line;
  } steps[] = {{false, 1}, {false, 3}, {false, 1}, {true, 3}, {true, 1}};
  editor.GoToLine(4);
  for (const Step& s : steps) {
    editor.OnEditorKey(0x71, s.shift, false);
    EXPECT_EQ(editor.LineOfOffset(editor.GetCaret()), s.line);
  }
  editor.OnEditorKey(0x71, true, true);
  EXPECT_EQ(editor.GetLineMarks(1), 0u);
  EXPECT_EQ(editor.GetLineMarks(3), (uint32_t)kLineMarkError);
  EXPECT_FALSE(editor.GoToNextBookmark(false));
  EXPECT_FALSE(editor.OnEditorKey('F', true, true));
  EXPECT_FALSE(editor.OnEditorKey('Q', false, true));
}

TEST_F(CodeEditor, TheDialogsFindReplaceAndGoToLine) {
  qm::MessageBoxRecorder boxes;
  CMultiLineEditor editor(&owner);
  editor.SetState(State("one two\r\nTwo three\r\nfour two"));
  // Find starts from the selection within a line; Match case leaves "Two" out.
  editor.SetSelection(4, 7);
  std::vector<std::string> started;
  CModalDialog::SetScript([&](CModalDialog& d) {
    started.push_back(d.GetDlgItemText(kSearchWhatField).str());
    EXPECT_EQ(d.GetFocusField(), kSearchWhatField);
    d.Click(kSearchMatchCaseCheck);
    return IDOK;
  });
  ASSERT_TRUE(editor.OnEditorKey('F', false, true));
  EXPECT_EQ(started, std::vector<std::string>{"two"});
  int start = 0, end = 0;
  editor.GetSelection(start, end);
  EXPECT_EQ(start, 25);
  EXPECT_TRUE(CMultiLineEditor::GetLastSearch().matchCase);
  EXPECT_TRUE(boxes.Texts().empty());
  // Nothing found: the user hears of it; Cancel finds nothing.
  CModalDialog::SetScript([](CModalDialog& d) {
    d.Type(kSearchWhatField, "five");
    return IDOK;
  });
  editor.ShowFindDialog();
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], "Cannot find the string 'five'.");
  CModalDialog::SetScript([](CModalDialog& d) {
    d.Type(kSearchWhatField, "one");
    return IDCANCEL;
  });
  editor.ShowFindDialog();
  editor.GetSelection(start, end);
  EXPECT_EQ(start, 25);

  // Replace stays open: Find Next, Replace, then Replace All for the rest.
  std::vector<int> carets;
  CModalDialog::SetScript([&](CModalDialog& d) {
    d.Type(kSearchWhatField, "two");
    d.Type(kReplaceWithField, "2");
    // The options of the last search to start with.
    EXPECT_TRUE(d.IsDlgButtonChecked(kSearchMatchCaseCheck));
    d.Click(kSearchMatchCaseCheck);
    d.Click(kReplaceFindNextButton);
    carets.push_back(editor.GetCaret());
    d.Click(kReplaceButton);
    carets.push_back(editor.GetCaret());
    d.Click(kReplaceAllButton);
    EXPECT_FALSE(d.IsEnded());
    return IDCANCEL;
  });
  editor.SetSelection(0, 0);
  ASSERT_TRUE(editor.OnEditorKey('H', false, true));
  EXPECT_EQ(carets, (std::vector<int>{7, 10}));
  EXPECT_EQ(editor.GetText(), CString("one 2\r\n2 three\r\nfour 2"));

  // Go to line: the field starts at the caret's line; beyond the text goes to its last.
  struct Go {
    const char* typed;
    int line;
  } goes[] = {{"2", 1}, {"1", 0}, {"40", 2}, {"x", 0}};
  for (const Go& g : goes) {
    CModalDialog::SetScript([&](CModalDialog& d) {
      d.Type(kGoToLineField, g.typed);
      return IDOK;
    });
    ASSERT_TRUE(editor.OnEditorKey('G', false, true));
    EXPECT_EQ(editor.LineOfOffset(editor.GetCaret()), g.line) << g.typed;
  }
  CModalDialog::SetScript([&](CModalDialog& d) {
    started.push_back(d.GetDlgItemText(kGoToLineField).str());
    return IDCANCEL;
  });
  editor.GoToLine(2);
  editor.ShowGoToLineDialog();
  EXPECT_EQ(started.back(), "3");
  EXPECT_FALSE(editor.IsDialogOpen());
}

TEST_F(CodeEditor, SetDefaultWritesTheSelectionAndSaysSo) {
  qm::MessageBoxRecorder boxes;
  CMultiLineEditor editor(&owner);
  editor.SetState(State("keep this part only"));
  editor.SetSelection(5, 9);
  EXPECT_TRUE(editor.OnCommand(kEditorSetDefault));
  EXPECT_EQ(scratch.Read("user/Snippets/Dsp/{default}.txt"), "this");
  EXPECT_EQ(editor.LoadDefaultCode(), CString("this"));
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], "The default code has been updated");
}

TEST_F(CodeEditor, FilesLoadAndSaveThroughTheChooser) {
  scratch.Write("in.txt", "line one\r\nline two");
  std::string nul("ab\0cd", 5);
  scratch.Write("nul.txt", nul);
  {
    std::ofstream big(scratch / "big.txt", std::ios::binary);
  }
  fs::resize_file(scratch / "big.txt", 100u * 1024 * 1024);
  CString next;
  std::vector<CTextFileChoice> asked;
  SetTextFileChooser([&](const CTextFileChoice& choice, CString& chosen) {
    asked.push_back(choice);
    chosen = next;
    return !next.IsEmpty();
  });
  CMultiLineEditor editor(&owner);
  editor.SetState(State("old text"));
  editor.SetSelection(2, 5);
  next = CString((scratch / "in.txt").c_str());
  EXPECT_TRUE(editor.OnCommand(kEditorLoadFile));
  EXPECT_EQ(editor.GetText(), CString("line one\r\nline two"));
  int start = -1, end = -1;
  editor.GetSelection(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, CString("Load File"));
  EXPECT_FALSE(asked[0].save);

  // Saving creates the missing folders; a name without extension takes ".txt".
  next = CString((scratch / "deep/er/out").c_str());
  EXPECT_TRUE(editor.SaveFile());
  EXPECT_EQ(scratch.Read("deep/er/out.txt"), "line one\r\nline two");
  EXPECT_EQ(asked.back().title, CString("Save File"));

  // Odd files load or are refused, and the text survives a refusal.
  EXPECT_TRUE(editor.InsertTextFile(CString((scratch / "nul.txt").c_str()), true));
  EXPECT_FALSE(editor.InsertTextFile(CString((scratch / "big.txt").c_str()), true));
  EXPECT_FALSE(editor.InsertTextFile(CString((scratch / "missing.txt").c_str()), true));
  const CString kept = editor.GetText();
  next = CString();
  EXPECT_FALSE(editor.LoadFile());
  EXPECT_EQ(editor.GetText(), kept);

  // The snippet save starts in the snippet folder with its own title and name.
  next = CString((scratch / "user/Snippets/Dsp/mine.txt").c_str());
  EXPECT_TRUE(editor.SaveSnippet());
  EXPECT_EQ(asked.back().title, CString("Save Code Snippet"));
  EXPECT_EQ(asked.back().fileName, CString("New Snippet"));
  EXPECT_TRUE(fs::exists(scratch / "user/Snippets/Dsp/mine.txt"));
}

TEST_F(CodeEditor, TheSnippetTreeIsCopiedOnlyInTheAuthoringMode) {
  scratch.Write("install/Snippets/Dsp/{default}.txt", "installed");
  scratch.Write("install/Snippets/Ruby/x.txt", "x");
  scratch.Write("user/Snippets/Ruby/x.txt", "mine");
  struct Row {
    int runMode;
    bool copied;
  } rows[] = {{RUNMODE_VST3, false}, {RUNMODE_VST2, false}, {RUNMODE_AUTHORING, true}};
  for (const Row& row : rows) {
    SetRunMode(row.runMode);
    CMultiLineEditor::SetSnippetRoots(CString((scratch / "user").c_str()), CString((scratch / "install").c_str()),
                                      true);
    CMultiLineEditor editor(&owner);
    EXPECT_EQ(fs::exists(scratch / "user/Snippets/Dsp/{default}.txt"), row.copied) << row.runMode;
  }
  // Never overwriting what the user has.
  EXPECT_EQ(scratch.Read("user/Snippets/Ruby/x.txt"), "mine");
}

TEST_F(CodeEditor, ParserColoursAndTheErrorLine) {
  CFirstTwoParser parser;
  owner.parser = &parser;
  CMultiLineEditor editor(&owner);
  editor.SetState(State("abc\r\ndef\r\n\r\nxyz"));
  editor.Recolour();
  EXPECT_EQ(parser.calls, 1);
  HighlightLine line = editor.GetLineHighlights(1);
  ASSERT_GE(line.size(), 2u);
  EXPECT_EQ(line[0]->start, 0);
  EXPECT_EQ(line[0]->end, 1);
  EXPECT_EQ(line[0]->colour, 3);
  EXPECT_EQ(line[1]->colour, -1);
  DeleteHighlightRanges(line);
  // An empty line has no ranges.
  HighlightLine empty = editor.GetLineHighlights(2);
  EXPECT_TRUE(empty.empty());

  EXPECT_EQ(editor.LineOfOffset(6), 1);
  EXPECT_EQ(editor.LineOfOffset(100), -1);
  editor.MarkErrorLine(1);
  editor.MarkErrorLine(3);
  EXPECT_EQ(editor.GetErrorLine(), 3);
  EXPECT_EQ(editor.GetLineMarks(1), 0u);
  editor.ClearErrorLine();
  EXPECT_EQ(editor.GetErrorLine(), -1);
  EXPECT_TRUE(editor.GetState().lineFlags.empty());
}

struct CCanvas {
  CCanvas(int w, int h) : bitmap(w, h, Gdiplus::PixelFormat32bppARGB), graphics(&bitmap) { graphics.Clear(0); }
  Gdiplus::ARGB At(int x, int y) {
    Gdiplus::ARGB c = 0;
    bitmap.GetPixel(x, y, &c);
    return c;
  }
  Gdiplus::Bitmap bitmap;
  Gdiplus::Graphics graphics;
};

TEST_F(CodeEditor, WindowlessDrawingShowsMarginMarkersAndLineColours) {
  CFirstTwoParser parser;
  owner.parser = &parser;
  CMultiLineEditor editor(&owner);
  CMultiLineStateData state = State("ab\r\nplain\r\nc");
  state.lineFlags[0] = (int)(kLineMarkError | (kLineMarkBookmark0 << 2));
  state.lineFlags[1] = (int)kLineMarkBookmark;
  editor.SetState(state);
  editor.Recolour();
  const float line = editor.GetLineHeight();  // 24 pixels at scale 32
  ASSERT_EQ(line, 24);
  // Wide: more than 40 font sizes of 16 pixels.
  CCanvas wide(700, 5 * 24);
  editor.Draw(wide.graphics.Native(), Gdiplus::Rect{0, 0, 700, 5 * 24});
  EXPECT_TRUE(editor.HadMargin());
  EXPECT_EQ(editor.GetVisibleLineCount(), 5);
  EXPECT_FALSE(editor.HasMoreBelow());
  // Row 0: the error mark wins over bookmark 2: marker circle in UI colour 9, the line
  // in line colour 11; row 1: a bare circle in the bookmark colour 6, line colour 14.
  EXPECT_EQ(wide.At(4, 12), UiFill(9));
  EXPECT_EQ(wide.At(690, 12), UiFill(11));
  EXPECT_EQ(wide.At(4, 24 + 12), UiFill(6));
  EXPECT_EQ(wide.At(12, 24 + 12), UiFill(6));  // no digit in the middle
  EXPECT_EQ(wide.At(690, 24 + 12), UiFill(14));
  // Row 2 is plain; row 4 lies below the text and still has its margin.
  EXPECT_EQ(wide.At(690, 48 + 12), UiFill(0));
  EXPECT_EQ(wide.At(2, 96 + 2), UiFill(1));
  // The parser's kind 3 on the first two columns of row 2 ("c" only has one).
  bool tokenFill = false;
  for (int x = 60; x < 140 && !tokenFill; ++x) tokenFill = wide.At(x, 48 + 2) == 0xFF00C000u;
  EXPECT_TRUE(tokenFill);

  // Narrow: no margin.
  CCanvas narrow(600, 5 * 24);
  editor.InvalidateBackBuffer();
  editor.Draw(narrow.graphics.Native(), Gdiplus::Rect{0, 0, 600, 5 * 24});
  EXPECT_FALSE(editor.HadMargin());
  EXPECT_EQ(narrow.At(300, 12), UiFill(11));
  EXPECT_EQ(narrow.At(300, 24 + 12), UiFill(14));

  // The picture is kept until the theme moves on.
  const int painted = editor.GetPaintCount();
  editor.Draw(narrow.graphics.Native(), Gdiplus::Rect{0, 0, 600, 5 * 24});
  EXPECT_EQ(editor.GetPaintCount(), painted);
  BumpThemeGeneration();
  editor.Draw(narrow.graphics.Native(), Gdiplus::Rect{0, 0, 600, 5 * 24});
  EXPECT_EQ(editor.GetPaintCount(), painted + 1);

  // Two rows only: the text continues below.
  CCanvas low(600, 2 * 24);
  editor.Draw(low.graphics.Native(), Gdiplus::Rect{0, 0, 600, 2 * 24});
  EXPECT_TRUE(editor.HasMoreBelow());
}

}  // namespace
