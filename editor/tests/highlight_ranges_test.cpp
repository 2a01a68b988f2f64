// The highlight range list operations (gap filling, merging, slicing), the view's
// selection and cursor-word ranges, the line colours by marks, and the code
// editor's state as its owner gives and takes it.
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "editor/CMultiLineEditor.h"
#include "editor/HighlightRanges.h"

namespace {

using Triple = std::tuple<int, int, int>;

// Runs the gap filling on a line of n columns and returns plain tuples, so that expected lists can
// be compared by value. The ranges are heap objects held by raw pointers, and they are freed here
// before returning.
std::vector<Triple> Complete(std::vector<Triple> ranges, int n) {
  HighlightLine line;
  for (auto [first, last, kind] : ranges) line.push_back(new HighlightRange{first, last, kind, -1});
  FillHighlightGaps(line, n);
  std::vector<Triple> result;
  for (const HighlightRange* r : line) {
    // Holds for the fillers as well as the given ranges: filling a gap must not bring in a
    // background.
    EXPECT_EQ(r->background, -1);
    result.emplace_back(r->start, r->end, r->colour);
  }
  DeleteHighlightRanges(line);
  // Deleting also empties the list, so no dangling pointers stay behind in it.
  EXPECT_TRUE(line.empty());
  return result;
}

// Both ends of a range are inclusive: {2, 4} in a line of 10 leaves the gaps 0..1 and 5..9. The
// list comes back sorted by start, and a line of length 0 gets no filler instead of one running
// from 0 to -1. In the overlap row the tail filler starts after the last range in order, at 4,
// although the first range reaches to 5.
TEST(HighlightRanges, GapsAreFilledWithTheDefaultKindInOrder) {
  struct Row {
    const char* name;
    std::vector<Triple> ranges;
    int n;
    std::vector<Triple> expected;
  } rows[] = {
      {"one range inside", {{2, 4, 3}}, 10, {{0, 1, -1}, {2, 4, 3}, {5, 9, -1}}},
      {"empty line", {}, 4, {{0, 3, -1}}},
      {"empty line of five", {}, 5, {{0, 4, -1}}},
      {"two ranges in twelve", {{7, 9, 2}, {3, 4, 1}}, 12, {{0, 2, -1}, {3, 4, 1}, {5, 6, -1}, {7, 9, 2}, {10, 11, -1}}},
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

using Quad = std::tuple<int, int, int, int>;

// The third value lands in the range's `colour` field and the fourth in `background`, whatever the
// bindings are called. The caller must free the list through Take or DeleteHighlightRanges.
HighlightLine Make(const std::vector<Quad>& ranges) {
  HighlightLine line;
  for (auto [first, last, kind, colour] : ranges) line.push_back(new HighlightRange{first, last, kind, colour});
  return line;
}

// Reads the list and frees it in one go, so a list can be checked once; it is empty afterwards and
// the variable can be assigned again without a leak.
std::vector<Quad> Take(HighlightLine& line) {
  std::vector<Quad> result;
  for (const HighlightRange* r : line) result.emplace_back(r->start, r->end, r->colour, r->background);
  DeleteHighlightRanges(line);
  return result;
}

TEST(HighlightRanges, MergeTakesTheFieldsTheModeNames) {
  // This list: a selection (UI colour 4) over columns 2..5 of a 10-column line;
  // the second list: token kinds 7 at 0..3 (with a colour 9 the merge may ignore)
  // and kind 8 at 8..9.
  const std::vector<Quad> selection = {{0, 1, -1, -1}, {2, 5, -1, 4}, {6, 9, -1, -1}};
  // The 9 on the first token shows which mode is at work: it must vanish when kinds alone are
  // merged and replace the selection's 4 when colours are.
  const std::vector<Quad> tokens = {{0, 3, 7, 9}, {8, 9, 8, -1}};
  // With kinds alone, token 0..3 is cut at column 2 because the selection's colour 4 starts there.
  // With colours alone the 9 covers 0..3, so the pieces 0..1 and 2..3 become equal and are joined,
  // while the -1 of the token at 8..9 overwrites nothing. In the span row, columns 2..4 of the
  // token list land on columns 0..2 of this one, which leaves kind 7 on 0..1.
  struct Row {
    const char* name;
    int start, end, mode;
    std::vector<Quad> expected;
  } rows[] = {
      {"kinds only keep the selection colour", 0, 9, kMergeKinds,
       {{0, 1, 7, -1}, {2, 3, 7, 4}, {4, 5, -1, 4}, {6, 7, -1, -1}, {8, 9, 8, -1}}},
      {"colours only", 0, 9, kMergeColours,
       {{0, 3, -1, 9}, {4, 5, -1, 4}, {6, 9, -1, -1}}},
      {"both", 0, 9, kMergeKinds | kMergeColours,
       {{0, 3, 7, 9}, {4, 5, -1, 4}, {6, 7, -1, -1}, {8, 9, 8, -1}}},
      {"span shifts the second list", 2, 4, kMergeKinds,
       {{0, 1, 7, -1}, {2, 5, -1, 4}, {6, 9, -1, -1}}},
      {"end before start changes nothing", 5, 4, kMergeKinds | kMergeColours, selection},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both lists are built anew for each row, as the merge changes the first and Take frees it.
    HighlightLine line = Make(selection), other = Make(tokens);
    MergeHighlightRanges(line, other, row.start, row.end, row.mode);
    EXPECT_EQ(Take(line), row.expected);
    // The merge leaves the second list to its caller, who still has to free it.
    DeleteHighlightRanges(other);
  }
}

TEST(HighlightRanges, SliceOverlayCopyAndIndexedAccess) {
  HighlightLine whole = Make({{0, 4, 1, -1}, {5, 5, 2, -1}, {9, 12, 3, 6}});
  // Columns are counted from the slice's start: 4 becomes 0 and 5 becomes 1. The hole 6..8 comes
  // back as a filler at 2..4, and 9..12 is cut at 10, giving 5..6. The source list stays whole and
  // is copied below.
  HighlightLine slice = SliceHighlightRanges(whole, 4, 10);
  EXPECT_EQ(Take(slice), (std::vector<Quad>{{0, 0, 1, -1}, {1, 1, 2, -1}, {2, 4, -1, -1}, {5, 6, 3, 6}}));

  HighlightLine view = Make({{0, 2, -1, 3}});
  HighlightLine parser = Make({{1, 5, 4, 8}});
  // The result reaches past the end of the first list: 3..5 is new and has kind 4. The parser's
  // background 8 is dropped because the mode names kinds alone, so column 0 and columns 1..2 keep
  // their 3.
  OverlayHighlightRanges(view, parser, kMergeKinds);
  EXPECT_EQ(Take(view), (std::vector<Quad>{{0, 0, -1, 3}, {1, 2, 4, 3}, {3, 5, 4, -1}}));
  DeleteHighlightRanges(parser);

  HighlightLine copy = CopyHighlightRanges(whole);
  ASSERT_EQ(copy.size(), whole.size());
  // Different pointers mean a deep copy; both lists are deleted at the end, and shared ranges
  // would be freed twice.
  EXPECT_NE(copy[0], whole[0]);
  const HighlightRange third = GetHighlightRange(copy, 2);
  EXPECT_EQ(Quad(third.start, third.end, third.colour, third.background), Quad(9, 12, 3, 6));
  for (int outside : {-1, 3}) {
    // An index outside the list answers a range with -1 in all four fields, so callers needn't
    // check bounds first.
    const HighlightRange none = GetHighlightRange(copy, outside);
    EXPECT_EQ(Quad(none.start, none.end, none.colour, none.background), Quad(-1, -1, -1, -1));
  }
  // Null is accepted and adds nothing.
  AppendHighlightRange(copy, nullptr);
  EXPECT_EQ(copy.size(), 3u);
  const HighlightRange extra{13, 14, 5, -1};
  // `extra` is a local, so the list has to hold a copy of it; the delete below would otherwise
  // free stack memory.
  AppendHighlightRange(copy, &extra);
  EXPECT_EQ(GetHighlightRange(copy, 3).end, 14);
  DeleteHighlightRanges(copy);
  DeleteHighlightRanges(whole);
}

TEST(HighlightRanges, CursorWordMarksOnlyWholeWordOccurrences) {
  // Cursor inside the first "gain": colour 3 there, colour 5 on the whole word
  // "gain" later, nothing on "gains" or "again".
  const CString text = "gain = gains * again + gain;";
  const CHighlightSpan word = CursorWordSpan(text, 4, 2);
  EXPECT_EQ(word.text, CString("gain"));
  HighlightLine line = CollectLineRanges(text, 4, word);
  EXPECT_EQ(Take(line), (std::vector<Quad>{{0, 3, -1, 3}, {4, 22, -1, -1}, {23, 26, -1, 5}, {27, 27, -1, -1}}));

  // The same word on another line: only its occurrences, no cursor mark.
  line = CollectLineRanges("x_gain gain", 7, word);
  EXPECT_EQ(Take(line), (std::vector<Quad>{{0, 6, -1, -1}, {7, 10, -1, 5}}));

  // No word at the cursor: no span, the line is one none range.
  const CHighlightSpan none = CursorWordSpan("a  b", 0, 2);
  EXPECT_TRUE(none.IsEmpty());
  line = CollectLineRanges("a  b", 0, none);
  EXPECT_EQ(Take(line), (std::vector<Quad>{{0, 3, -1, -1}}));
  // An empty line gives no range at all, even with a word to look for.
  EXPECT_TRUE(CollectLineRanges("", 0, word).empty());
}

TEST(HighlightRanges, SelectionMarksItsLinesAndEveryOccurrence) {
  // A one-line selection of "ab" matches inside words too (colour 5), and an
  // occurrence overlapping the selection itself is dropped.
  CHighlightSpan selection;
  selection.firstLine = selection.lastLine = 0;
  selection.firstColumn = 1;
  // The span's last column is exclusive while ranges end inclusively: columns 1 to 3 become the
  // range 1..2.
  selection.lastColumn = 3;
  selection.colour = 4;
  selection.text = "ab";
  HighlightLine line = CollectLineRanges("aabab", 0, selection);
  EXPECT_EQ(Take(line), (std::vector<Quad>{{0, 0, -1, -1}, {1, 2, -1, 4}, {3, 4, -1, 5}}));
  line = CollectLineRanges("xabx", 1, selection);
  EXPECT_EQ(Take(line), (std::vector<Quad>{{0, 0, -1, -1}, {1, 2, -1, 5}, {3, 3, -1, -1}}));

  // A selection over lines 1..3: the tail of line 1, all of line 2, the head of
  // line 3, and no occurrence search.
  CHighlightSpan multi;
  multi.firstLine = 1;
  multi.firstColumn = 2;
  multi.lastLine = 3;
  multi.lastColumn = 1;
  multi.colour = 4;
  struct Row {
    int line;
    std::vector<Quad> expected;
  } rows[] = {
      {0, {{0, 3, -1, -1}}},
      {1, {{0, 1, -1, -1}, {2, 3, -1, 4}}},
      {2, {{0, 3, -1, 4}}},
      {3, {{0, 0, -1, 4}, {1, 3, -1, -1}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    line = CollectLineRanges("abcd", row.line, multi);
    EXPECT_EQ(Take(line), row.expected);
  }
}

TEST(HighlightRanges, LineColoursFollowTheFirstMarkGroupThatIsSet) {
  // UI colour i answers 0xFF0000ii in the fill form and 0xFF0100ii in the text form;
  // index 14 answers no colour (alpha 0), so its lines fall back to the normal colours.
  const UiColourQuery colour = [](int index, int form) -> uint32_t {
    if (index == 14) return 0xFFFFFF;
    return 0xFF000000u | (form == 0 ? 0x10000u : 0u) | (uint32_t)index;
  };
  // The lowest group of bits wins: bits 0-7 take UI colour 11, 8-15 take 12, 16-20 take 13,
  // bookmarks 15 and bit 31 takes 14. A mark also wins over the active cursor line, which by
  // itself takes 10 and changes just the background. Lines below the text ignore their marks. A
  // marker value with alpha 0 means that none is coloured.
  struct Row {
    const char* name;
    uint32_t marks;
    bool inside, activeCursor;
    uint32_t background, marker, text;
  } rows[] = {
      {"error mark and bookmark 2", 0x1u | (1u << 23), true, false, 0xFF00000Bu, 0xFF00000Bu, 0xFF01000Bu},
      {"bits 8-15", 1u << 9, true, true, 0xFF00000Cu, 0xFF00000Cu, 0xFF01000Cu},
      {"bits 16-20", 1u << 20, true, false, 0xFF00000Du, 0xFF00000Du, 0xFF01000Du},
      {"numbered bookmark", 1u << 21, true, false, 0xFF00000Fu, 0xFF00000Fu, 0xFF01000Fu},
      {"bit 31 without colour", 1u << 31, true, false, 0xFF000000u, 0xFFFFFFu, 0xFF010000u},
      {"active cursor line", 0, true, true, 0xFF00000Au, 0xFFFFFFu, 0xFF010000u},
      {"plain line", 0, true, false, 0xFF000000u, 0xFFFFFFu, 0xFF010000u},
      {"below the text", 0x1u, false, false, 0xFF000000u, 0xFFFFFFu, 0xFF010000u},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CLineColours c = QueryLineColours(row.marks, row.inside, row.activeCursor, colour);
    EXPECT_EQ(c.background, row.background);
    EXPECT_EQ(c.markerBackground, row.marker);
    EXPECT_EQ(c.text, row.text);
  }
}

TEST(HighlightRanges, MarginMarkerAndLineNumber) {
  // Bookmark n sits in bit 21 + n, so bit 23 shows "2" and bit 28 stands for 7. The severity
  // groups are tried from the low bits up, and just the first one set decides both colour and
  // text; -1 means no marker.
  struct Row {
    const char* name;
    uint32_t marks;
    int colour;
    const char* text;
  } rows[] = {
      {"no marks", 0, -1, ""},
      {"bookmark 2", 1u << 23, 6, "2"},
      {"bookmarks 4 and 7 show the lowest", (1u << 25) | (1u << 28), 6, "4"},
      {"bit 31 alone is a circle without digit", 1u << 31, 6, ""},
      {"bit 31 hides the digit", (1u << 31) | (1u << 21), 6, ""},
      {"error mark and bookmark 2", 0x1u | (1u << 23), 9, "!"},
      {"bits 16-20", 1u << 16, 7, "?"},
      {"bits 8-15 over 16-20", (1u << 8) | (1u << 16), 8, "?"},
      {"bits 0-7 over all", 0x80u | (1u << 8) | (1u << 31), 9, "!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CLineMarker marker = ChooseLineMarker(row.marks);
    EXPECT_EQ(marker.colour, row.colour);
    EXPECT_EQ(marker.text, CString(row.text));
  }
  // Lines are counted from 0 but shown from 1. The second argument is a minimum width: 0 is padded
  // to "001", while 1233 becomes "1234" and isn't cut to two digits.
  EXPECT_EQ(FormatLineNumber(0, 3), CString("001"));
  EXPECT_EQ(FormatLineNumber(41, 2), CString("42"));
  EXPECT_EQ(FormatLineNumber(1233, 2), CString("1234"));
}

TEST(HighlightRanges, RunColoursBlendTokenThenUiColourByAlpha) {
  // Token kind 1 answers opaque red fill and a text colour without alpha; UI colour 4
  // answers opaque blue fill and opaque white text; the rest answer no colour.
  const UiColourQuery token = [](int kind, int form) -> uint32_t {
    if (kind == 1) return form == 1 ? 0xFFFF0000u : 0x0012345u;
    return 0xFFFFFF;
  };
  const UiColourQuery ui = [](int index, int form) -> uint32_t {
    if (index == 4) return form == 1 ? 0xFF0000FFu : 0xFFFFFFFFu;
    return 0xFFFFFF;
  };
  // Alpha 0 in both base colours, so the opaque results show that blending sets the alpha itself.
  const CRunColours base{0x00101010u, 0x00202020u};
  // The token colour is blended first and the UI colour over it, each weighted by its own alpha.
  // Alpha 255 replaces what was there: red, then blue. Alpha 0 leaves it, which is why the unknown
  // kind 9 keeps the base and why kind 1 keeps the base text.
  struct Row {
    const char* name;
    HighlightRange range;
    uint32_t background, text;
  } rows[] = {
      {"none range keeps the colours, made opaque", {0, 1, -1, -1}, 0xFF101010u, 0xFF202020u},
      {"token fill replaces, its transparent text does not", {0, 1, 1, -1}, 0xFFFF0000u, 0xFF202020u},
      {"UI colour goes over the token", {0, 1, 1, 4}, 0xFF0000FFu, 0xFFFFFFFFu},
      {"unknown kind changes nothing", {0, 1, 9, -1}, 0xFF101010u, 0xFF202020u},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CRunColours c = BlendRunColours(base, row.range, token, ui);
    EXPECT_EQ(c.background, row.background);
    EXPECT_EQ(c.text, row.text);
  }
}

class NoOwner : public IMultiLineEditorOwner {
  // This override is enough to make the class instantiable; the editor under test needs nothing
  // more from its owner here.
  CString GetSnippetFolderName() override { return "Test"; }
};

TEST(MultiLineEditor, HoldsTheStateItIsGivenAndScrollsWithinTheText) {
  // Declared before the editor, which keeps a pointer to it, so it is destroyed after the editor.
  NoOwner owner;
  CMultiLineEditor editor(&owner);
  CMultiLineStateData state;
  state.text = "a\nb\nc";
  // Flags are keyed by line index counted from 0, so this is the line "b".
  state.lineFlags[1] = 7;
  editor.SetState(state);
  EXPECT_EQ(editor.GetLineCount(), 3);
  // Past the end, the scroll stops at the last line: 10 becomes 2 in a text of three lines.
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
