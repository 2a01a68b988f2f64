// Completing a line's highlight ranges, and the code editor's state as its owner
// gives and takes it.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "editor/CMultiLineEditor.h"
#include "editor/HighlightRanges.h"

namespace {

using Triple = std::tuple<int, int, int>;

std::vector<Triple> Complete(std::vector<Triple> ranges, int n) {
  HighlightLine line;
  for (auto [first, last, kind] : ranges) line.push_back(new HighlightRange{first, last, kind, -1});
  CompleteHighlightRanges(line, n);
  std::vector<Triple> result;
  for (const HighlightRange* r : line) {
    EXPECT_EQ(r->background, -1);
    result.emplace_back(r->start, r->end, r->colour);
  }
  DeleteHighlightRanges(line);
  EXPECT_TRUE(line.empty());
  return result;
}

TEST(HighlightRanges, GapsAreFilledWithTheDefaultKindInOrder) {
  struct Row {
    const char* name;
    std::vector<Triple> ranges;
    int n;
    std::vector<Triple> expected;
  } rows[] = {
      {"one range inside", {{2, 4, 3}}, 10, {{0, 1, -1}, {2, 4, 3}, {5, 9, -1}}},
      {"empty line", {}, 4, {{0, 3, -1}}},
      {"empty line of no length", {}, 0, {}},
      {"unsorted and touching", {{3, 5, 2}, {0, 2, 1}}, 6, {{0, 2, 1}, {3, 5, 2}}},
      {"gap between", {{6, 7, 1}, {0, 1, 2}}, 8, {{0, 1, 2}, {2, 5, -1}, {6, 7, 1}}},
      {"overlap kept", {{0, 5, 1}, {2, 3, 2}}, 7, {{0, 5, 1}, {2, 3, 2}, {4, 6, -1}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Complete(row.ranges, row.n), row.expected);
  }
}

class NoOwner : public IMultiLineEditorOwner {
  CString GetSnippetFolderName() override { return "Test"; }
};

TEST(MultiLineEditor, HoldsTheStateItIsGivenAndScrollsWithinTheText) {
  NoOwner owner;
  CMultiLineEditor editor(&owner);
  CMultiLineStateData state;
  state.text = "a\nb\nc";
  state.lineFlags[1] = 7;
  editor.SetState(state);
  EXPECT_EQ(editor.GetLineCount(), 3);
  editor.ScrollToLine(10);
  EXPECT_EQ(editor.GetFirstVisibleLine(), 2);
  editor.InsertText("x");
  CMultiLineStateData back;
  editor.GetState(back);
  EXPECT_EQ(back.text, CString("xa\nb\nc"));
  EXPECT_EQ(back.lineFlags.at(1), 7);
  EXPECT_EQ(back.firstVisibleLine, 2);
}

}  // namespace
