// The text components pulled through their outputs with the catalogue's pins: what
// each answers for given inputs, that triggers pass on unchanged, and that a code
// page the conversion refuses gives an empty text rather than an exception.
#include <gtest/gtest.h>

#include "components/green/text/TextComponents.h"
#include "components/green/text/tests/TextTestKit.h"

namespace qm::texttest {
namespace {

using Texts = std::vector<CString>;

// Each helper asks with a stamp newly taken from the component's NextStamp, so a value changed in
// a source between two pulls cannot be hidden by an answer kept for the earlier stamp.
class TextComponents : public TextBench {
 protected:
  CString Pull(CInst* c, int out = 0) { return c->GetOutput(out)->R2L_GetString(c->NextStamp()); }
  int PullInt(CInst* c) { return c->GetOutput(0)->R2L_GetInt(c->NextStamp()); }
  // Items turns a null array into an empty list, so an expected Texts{} accepts both "no array"
  // and "an array without elements". A test that must tell them apart has to ask the output
  // itself.
  Texts PullArray(CInst* c, int out = 0) { return Items(c->GetOutput(out)->R2L_GetStringArray(c->NextStamp())); }
};

// The expected position counts from 0, and -1 stands for not found.
struct FindRow {
  const char* name;
  const char* text;
  const char* what;
  bool caseSensitive;
  bool last;
  int expected;
};

// In "abcb" the text "b" stands at 1 and 3, so the last flag decides between them. For "aa" in
// "aaa" the last position is 1, although that match overlaps the one at 0: a search that stepped
// over whole matches would answer 0. An empty search text counts as not found, not as a match at
// 0.
TEST_F(TextComponents, FindGivesFirstOrLastPosition) {
  const FindRow rows[] = {
      {"first", "abcb", "b", true, false, 1},
      {"last", "abcb", "b", true, true, 3},
      {"overlapping last", "aaa", "aa", true, true, 1},
      {"case sensitive", "abc", "B", true, false, -1},
      {"case insensitive", "abc", "B", false, false, 1},
      {"empty what", "abc", "", true, false, -1},
      {"absent", "abc", "x", false, true, -1},
  };
  for (const FindRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A new component with its own four sources for each row, so no answer can depend on the row
    // before.
    auto* find = Make<CInstStringFind>(435);
    FeedString(find, 0, row.text);
    FeedString(find, 1, row.what);
    FeedBool(find, 2, row.caseSensitive);
    FeedBool(find, 3, row.last);
    EXPECT_EQ(PullInt(find), row.expected);
  }
}

TEST_F(TextComponents, ArrayFindComparesWholeElements) {
  auto* find = Make<CInstStringArrayFind>(493);
  // Pulled before any input is linked, so the component has to cope with a missing array and a
  // missing search text at once.
  EXPECT_EQ(PullInt(find), -1) << "no array";
  Source* items = FeedArray(find, 0, {"x", "Y", "x"});
  Source* what = FeedString(find, 1, "x");
  Source* caseSensitive = FeedBool(find, 2, true);
  Source* last = FeedBool(find, 3, false);
  EXPECT_EQ(PullInt(find), 0);
  last->boolValue = true;
  EXPECT_EQ(PullInt(find), 2);
  // Case still matters here, so "y" does not match the "Y" at index 1; the same search finds it
  // once the flag below is cleared.
  what->text = "y";
  EXPECT_EQ(PullInt(find), -1);
  caseSensitive->boolValue = false;
  EXPECT_EQ(PullInt(find), 1);
  // The source hands its array over through LendArray, so a comparison that folded case in place
  // could reach back into the source. Checked after the case-insensitive pull, where that would
  // show.
  EXPECT_EQ(items->array[1], CString("Y")) << "the producer's elements stay as they are";
}

struct ReplaceRow {
  const char* name;
  const char* text;
  const char* find;
  const char* with;
  bool firstOnly;
  const char* expected;
};

// The search goes on behind each replaced match. "aaa" with "aa" replaced by "x" therefore uses up
// the first two characters and leaves the third, giving "xa". Replacing "a" by "aa" in "aa" gives
// four characters; scanning the inserted text again would never end. An empty search text changes
// nothing.
TEST_F(TextComponents, ReplaceEveryOrFirstOccurrence) {
  const ReplaceRow rows[] = {
      {"all", "banana", "a", "b", false, "bbnbnb"},
      {"first only", "banana", "a", "b", true, "bbnana"},
      {"same", "banana", "a", "a", false, "banana"},
      {"empty text", "", "a", "b", false, ""},
      {"empty find", "banana", "", "b", false, "banana"},
      {"no overlaps", "aaa", "aa", "x", false, "xa"},
      {"grows without looping", "aa", "a", "aa", false, "aaaa"},
      {"case sensitive", "Aa", "a", "b", false, "Ab"},
  };
  for (const ReplaceRow& row : rows) {
    SCOPED_TRACE(row.name);
    auto* replace = Make<CInstStringReplace>(684);
    FeedString(replace, 0, row.text);
    FeedString(replace, 1, row.find);
    FeedString(replace, 2, row.with);
    FeedBool(replace, 3, row.firstOnly);
    EXPECT_EQ(Pull(replace), CString(row.expected));
  }
}

// Shared by two tests: a is the position, and b is the character count that the substring test
// feeds. The override test leaves b at 0 and does not use it.
struct CutRow {
  const char* name;
  const char* text;
  int a;
  int b;
  const char* expected;
};

// "XYZ" is written over the text from the position on, and what would run past the end is dropped:
// at 3 in "hello" there is room for X and Y, giving "helXY". A negative position leaves the text
// as it is; clamping it to 0 would give "XYZlo" instead.
TEST_F(TextComponents, OverrideKeepsTheLength) {
  const CutRow rows[] = {
      {"inside", "hello", 3, 0, "helXY"},
      {"at the end", "hello", 5, 0, "hello"},
      {"negative", "hello", -1, 0, "hello"},
      {"start", "hello", 0, 0, "XYZlo"},
  };
  for (const CutRow& row : rows) {
    SCOPED_TRACE(row.name);
    auto* over = Make<CInstStringOverride>(437);
    FeedString(over, 0, row.text);
    FeedInt(over, 1, row.a);
    FeedString(over, 2, "XYZ");
    EXPECT_EQ(Pull(over), CString(row.expected));
  }
}

// The two components treat a position out of range differently. The substring answers an empty
// text for a negative start and shortens a count that is too long: from 1, a count of 10 yields
// the 4 characters left. The split clamps its position to the text, so 9 puts all of "hello" in
// the head and -1 puts all of it in the tail.
TEST_F(TextComponents, SubStringAndSplit) {
  const CutRow subRows[] = {
      {"long count", "hello", 1, 10, "ello"},
      {"past the end", "hello", 5, 1, ""},
      {"negative start", "hello", -1, 2, ""},
      {"zero count", "hello", 1, 0, ""},
      {"middle", "hello", 1, 3, "ell"},
  };
  for (const CutRow& row : subRows) {
    SCOPED_TRACE(row.name);
    auto* sub = Make<CInstStringSubStr>(433);
    FeedString(sub, 0, row.text);
    FeedInt(sub, 1, row.a);
    FeedInt(sub, 2, row.b);
    EXPECT_EQ(Pull(sub), CString(row.expected));
  }
  struct SplitRow {
    int at;
    const char* head;
    const char* tail;
  };
  for (const SplitRow& row : {SplitRow{2, "he", "llo"}, SplitRow{9, "hello", ""}, SplitRow{-1, "", "hello"},
                              SplitRow{0, "", "hello"}}) {
    SCOPED_TRACE(row.at);
    auto* split = Make<CInstStringSplit>(436);
    FeedString(split, 0, "hello");
    FeedInt(split, 1, row.at);
    // Both halves come from the same component, and head plus tail must give back the whole text
    // for each position.
    EXPECT_EQ(Pull(split, 0), CString(row.head));
    EXPECT_EQ(Pull(split, 1), CString(row.tail));
  }
}

// The count is clamped to the array's length: of three elements, 5 puts all in the head, and -3
// acts like 0 and puts all in the tail. One component serves all the counts, so each pull must
// follow the source's present value.
TEST_F(TextComponents, ArraySplitCopiesHeadAndTail) {
  auto* split = Make<CInstStringArraySplit>(494);
  // Asked directly, because PullArray would turn the null result into an empty list and hide the
  // difference.
  EXPECT_EQ(split->GetOutput(0)->R2L_GetStringArray(1), nullptr) << "no array, no result";
  FeedArray(split, 0, {"a", "b", "c"});
  Source* count = FeedInt(split, 1, 0);
  EXPECT_EQ(PullArray(split, 0), Texts{});
  EXPECT_EQ(PullArray(split, 1), (Texts{"a", "b", "c"}));
  count->intValue = 5;
  EXPECT_EQ(PullArray(split, 0), (Texts{"a", "b", "c"}));
  EXPECT_EQ(PullArray(split, 1), Texts{});
  count->intValue = 1;
  EXPECT_EQ(PullArray(split, 0), (Texts{"a"}));
  EXPECT_EQ(PullArray(split, 1), (Texts{"b", "c"}));
  count->intValue = -3;
  EXPECT_EQ(PullArray(split, 1), (Texts{"a", "b", "c"}));
}

// The first component puts the elements together with nothing between them. The second adds a
// separator but leaves out empty elements, so "a", "" and "b" joined by "," give "a,b" and not
// "a,,b".
TEST_F(TextComponents, JoinAndSplitArrays) {
  auto* concat = Make<CInstStringArrayToString>(441);
  EXPECT_EQ(Pull(concat), CString());
  FeedArray(concat, 0, {"a", "", "b"});
  EXPECT_EQ(Pull(concat), CString("ab"));

  auto* join = Make<CInstStringArrayToString2>(573);
  EXPECT_EQ(Pull(join), CString());
  FeedArray(join, 0, {"a", "", "b"});
  FeedString(join, 1, ",");
  EXPECT_EQ(Pull(join), CString("a,b"));

  // One element per character, blanks included. An empty text gives no elements, unlike the
  // separator split, which answers one empty element when its separator is empty too.
  auto* chars = Make<CInstStringToStringArray>(438);
  EXPECT_EQ(PullArray(chars), Texts{});
  Source* text = FeedString(chars, 0, "ab c");
  EXPECT_EQ(PullArray(chars), (Texts{"a", "b", " ", "c"}));
  text->text = "";
  EXPECT_EQ(PullArray(chars), Texts{});
}

// A chunk of 0 means that the pieces are not cut further.
struct SplitTextRow {
  const char* name;
  const char* text;
  const char* separator;
  int chunk;
  std::vector<CString> expected;
};

// Separators are applied first, and each piece is then cut into chunks by itself: "abc,de" with
// chunk 2 gives "ab", "c", "de", never a chunk across the comma. Empty pieces at the start and end
// of ",a,,b," are dropped while the one in the middle stays.
TEST_F(TextComponents, SplitTextBySeparatorAndChunks) {
  const SplitTextRow rows[] = {
      {"trimmed pieces", " a ; b ", ";", 0, {"a", "b"}},
      {"empty between separators", ",a,,b,", ",", 0, {"a", "", "b"}},
      {"chunks", "abcde", "", 2, {"ab", "cd", "e"}},
      {"empty text without separator", "", "", 0, {""}},
      {"empty text with separator", "", ",", 0, {}},
      {"long separator", "1<>2<>3", "<>", 0, {"1", "2", "3"}},
      {"pieces chunked", "abc,de", ",", 2, {"ab", "c", "de"}},
      {"chunk as long as the piece", "abc", "", 3, {"abc"}},
  };
  for (const SplitTextRow& row : rows) {
    SCOPED_TRACE(row.name);
    auto* split = Make<CInstStringToStringArray2>(572);
    FeedString(split, 0, row.text);
    FeedString(split, 1, row.separator);
    FeedInt(split, 2, row.chunk);
    EXPECT_EQ(PullArray(split), row.expected);
  }
}

// The blank piece between the two separators must leave no trace after trimming and joining:
// "a+b", not "a++b" or "a+ +b".
TEST_F(TextComponents, SplitThenJoinThroughALink) {
  auto* split = Make<CInstStringToStringArray2>(572);
  auto* join = Make<CInstStringArrayToString2>(573);
  FeedString(split, 0, " a ; ; b ");
  FeedString(split, 1, ";");
  Link(split, 0, join, 0);
  FeedString(join, 1, "+");
  EXPECT_EQ(Pull(join), CString("a+b"));
}

// Selectors 1 to 3 each pick a single character; 0 and 7, which lie outside that range, both give
// the line end of two characters.
TEST_F(TextComponents, SpecialCharacters) {
  struct Row {
    int selector;
    const char* text;
  };
  for (const Row& row : {Row{1, "\n"}, Row{2, "\r"}, Row{3, "\t"}, Row{0, "\r\n"}, Row{7, "\r\n"}}) {
    SCOPED_TRACE(row.selector);
    auto* special = Make<CInstStringSpecialCharacters>(249);
    FeedInt(special, 0, row.selector);
    EXPECT_EQ(Pull(special), CString(row.text));
  }
}

struct CharsetRow {
  const char* name;
  const char* text;
  const char* from;
  const char* to;
  const char* expected;
};

// A page may be given by name, in either case and with blanks around it, or by number; 65001 is
// UTF-8. The byte E9 is one accented letter in page 1252 and becomes the two bytes C3 A9. When
// both pages come to the same one, the result is empty rather than a copy of the text, even if one
// is a name and the other a number. A name that cannot be read falls back to the default page,
// whereas a number without a page gives an empty text.
TEST_F(TextComponents, CharsetConvertsThroughTheCodePages) {
  const CharsetRow rows[] = {
      {"1252 to utf-8", "caf\xE9", "windows-1252", "utf-8", "caf\xC3\xA9"},
      {"utf-8 to 1252", "caf\xC3\xA9", " UTF-8 ", "Windows-1252", "caf\xE9"},
      {"default page by empty name", "\xE9", "", "65001", "\xC3\xA9"},
      {"numbers", "\xE9", "1252", "65001", "\xC3\xA9"},
      {"equal by name and number", "abc", "utf-8", "65001", ""},
      {"equal names", "abc", "utf-8", "utf-8", ""},
      {"empty text", "", "utf-8", "windows-1252", ""},
      {"unreadable name is the default page", "\xE9", "no-such-page", "utf-8", "\xC3\xA9"},
      {"unreadable name equals the default page", "abc", "no-such-page", "0", ""},
      {"unknown number", "abc", "99999", "utf-8", ""},
      {"unknown target", "abc", "utf-8", "-7", ""},
  };
  for (const CharsetRow& row : rows) {
    SCOPED_TRACE(row.name);
    auto* charset = Make<CInstStringCharset>(685);
    FeedString(charset, 0, row.text);
    FeedString(charset, 1, row.from);
    FeedString(charset, 2, row.to);
    EXPECT_EQ(Pull(charset), CString(row.expected));
  }
}

TEST_F(TextComponents, TriggersPassOnUnchanged) {
  auto* split = Make<CInstStringSplit>(436);
  Source* text = FeedString(split, 0, "hello");
  Sink* sink = Watch(split, {0, 1});
  text->FireOn(kOutString);
  // Watch links output 0 to sink input 0 and output 1 to input 1, so this order is the order in
  // which the outputs fired.
  EXPECT_EQ(sink->triggers, (std::vector<int>{0, 1})) << "head, then tail";
  EXPECT_EQ(sink->stamps[0], sink->stamps[1]);

  auto* find = Make<CInstStringFind>(435);
  // A text source on the flag input is enough here, since the test uses its trigger and never
  // pulls a value.
  Source* trigger = FeedString(find, 3, "");
  Sink* one = Watch(find, {0});
  trigger->FireOn(kOutString);
  EXPECT_EQ(one->Count(), 1);
}

}  // namespace
}  // namespace qm::texttest
