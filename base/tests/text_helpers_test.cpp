/*
 * Runs small tables of cases through the text helpers: code page lookup and conversion, GUID text,
 * splitting, joining, searching, removing and escaping. SCOPED_TRACE labels the row at hand, so a
 * failed expectation tells which input caused it. The cases also fix how in-out arguments behave:
 * SplitString and JoinStrings add to what is already there, while SplitAtFirst and a failed
 * GuidFromString overwrite it. No test relies on another's result.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/TextHelpers.h"

namespace {

TEST(CodePageNames, TableHoldsItsRowsAndFirstRowWins) {
  EXPECT_EQ(qm::detail::kCodePageNameCount, 139);
  // A multiset keeps repeated names, so the counts below can show that two names have two rows
  // each.
  std::multiset<std::string> names;
  for (int i = 0; i < qm::detail::kCodePageNameCount; ++i) {
    std::string n = qm::detail::kCodePageNames[i].name;
    names.insert(n);
    // Table names hold no capitals, yet IBM037 and unicodeFFFE below must be found, so the lookup
    // has to ignore the case of the caller's text.
    for (char c : n) EXPECT_FALSE(c >= 'A' && c <= 'Z') << n;
    EXPECT_GT(qm::detail::kCodePageNames[i].codePage, 0) << n;
  }
  EXPECT_EQ(names.count("euc-jp"), 2u);
  EXPECT_EQ(names.count("iso-2022-jp"), 2u);

  struct Row {
    const char* name;
    int expected;
  } rows[] = {
      {"  UTF-8 ", 65001}, {"IBM037", 37},         {"euc-jp", 20932},       {"iso-2022-jp", 50220},
      {"latin1", -1},      {"windows-1252", 1252}, {"x-iscii-pa", 57011},   {"x-cp50227", 50227},
      {"ibm00858", 858},   {"x-mac-ce", 10029},    {"ibm00924", 20924},     {"iso-8859-15", 28605},
      {"", -1},            {"utf 8", -1},          {"\tKOI8-U\r\n", 21866}, {"unicodeFFFE", 1201},
  };
  // White space around a name is ignored but inside it counts: "  UTF-8 " gives 65001, "utf 8"
  // gives -1. A name without a row, such as latin1, gives -1 as well.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(CodePageFromName(r.name), r.expected);
  }
}

TEST(CodePageConversion, ConvertsThroughTheTableOfIconvNames) {
  struct Row {
    const char* name;
    std::string text;
    UINT from, to;
    // A std::string with an explicit length of 4, because the UTF-16 result has zero bytes at
    // which a plain literal would end.
    std::string expected;
  } rows[] = {
      {"ascii stays", "plain", 0, 65001, "plain"},
      {"cp1252 e-acute to utf-8", "\xE9", 1252, 65001, "\xC3\xA9"},
      {"utf-8 euro to cp1252", "\xE2\x82\xAC", 65001, 1252, "\x80"},
      {"shift-jis to utf-8", "\x93\xFA\x96\x7B", 932, 65001, "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"koi8-r to cp1251", "\xC1", 20866, 1251, "\xE0"},
      {"utf-8 to utf-16", "A\xC3\xA9", 65001, 1200, std::string("A\0\xE9\0", 4)},
      {"unmappable becomes ?", "\xE6\x97\xA5", 65001, 1252, "?"},
      {"malformed utf-8 becomes U+FFFD", "a\xFF" "b", 65001, 65001, "a\xEF\xBF\xBD" "b"},
      {"iso-2022-jp returns to ascii at the end", "\xE6\x97\xA5", 65001, 50220, "\x1B$BF|\x1B(B"},
      {"ebcdic", "A", 65001, 37, "\xC1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The result is compared through str() so that bytes after a zero count too.
    EXPECT_EQ(ConvertCodePage(r.text.c_str(), r.from, r.to).str(), r.expected);
  }
  // A null text converts to an empty one.
  EXPECT_EQ(ConvertCodePage(nullptr, 0, 65001), CString());
  EXPECT_EQ(AnsiToUtf8IfNeeded("abc"), CString("abc"));
  // A lone E9 is not valid UTF-8, so it is converted to C3 A9; the ASCII text above comes back
  // unchanged.
  EXPECT_EQ(AnsiToUtf8IfNeeded("caf\xE9").str(), "caf\xC3\xA9");
  EXPECT_EQ(AnsiToUtf8IfNeeded(nullptr), CString());
}

TEST(CodePageConversion, RefusesCodePagesItCannotConvert) {
  for (UINT cp : {12345u, 720u, 57002u}) {
    SCOPED_TRACE(cp);
    try {
      ConvertCodePage("x", cp, 65001);
      // Reached only if the call returned; the failure is recorded and the loop goes on to the
      // next code page.
      ADD_FAILURE() << "no exception";
    } catch (const COleException& e) {
      // This is E_INVALIDARG, negative as a signed 32-bit value, hence the cast before comparing.
      EXPECT_EQ((unsigned)e.m_sc, 0x80070057u);
    }
    EXPECT_THROW(ConvertCodePage("x", 65001, cp), COleException);
  }
}

TEST(CodePageConversion, EveryIconvNameExistsHere) {
  // A missing converter module would turn a listed code page into an exception.
  for (int i = 0; i < qm::detail::kCodePageNameCount; ++i) {
    int cp = qm::detail::kCodePageNames[i].codePage;
    // Code pages without an iconv name are passed over. The others are tried in both directions,
    // as a working converter one way does not prove the other.
    if (!qm::detail::IconvNameOfCodePage((UINT)cp)) continue;
    SCOPED_TRACE(qm::detail::kCodePageNames[i].name);
    EXPECT_NO_THROW(ConvertCodePage("A", 65001, (UINT)cp));
    EXPECT_NO_THROW(ConvertCodePage("A", (UINT)cp, 65001));
  }
}

TEST(Guid, TextFormRoundTripsAndRejectsOtherTexts) {
  // The last eight bytes span two groups of the text: 01 23 forms the fourth, the other six the
  // fifth.
  GUID g{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  EXPECT_EQ(GuidToString(g), CString("{01234567-89AB-CDEF-0123-456789ABCDEF}"));
  GUID back{};
  // Lower-case digits are accepted, though GuidToString writes capitals.
  EXPECT_TRUE(GuidFromString("{01234567-89ab-cdef-0123-456789abcdef}", back));
  EXPECT_EQ(back, g);
  EXPECT_EQ(GuidToString(GUID{}), CString("{00000000-0000-0000-0000-000000000000}"));

  // After the first two, each text breaks the form in one place: no braces, a digit short, a G, a
  // space behind the brace, a plus for a dash.
  const char* bad[] = {"not a guid", "", "01234567-89AB-CDEF-0123-456789ABCDEF",
                       "{01234567-89AB-CDEF-0123-456789ABCDE}", "{0123456G-89AB-CDEF-0123-456789ABCDEF}",
                       "{01234567-89AB-CDEF-0123-456789ABCDEF} ", "{01234567+89AB-CDEF-0123-456789ABCDEF}"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // Starts non-zero, so the check below proves that a failed parse clears the output.
    GUID out = g;
    EXPECT_FALSE(GuidFromString(text, out));
    EXPECT_EQ(out, GUID{});
  }
}

TEST(Split, PiecesAreTrimmedAndEmptyOnesKept) {
  struct Row {
    const char* name;
    const char* text;
    const char* sep;
    // With joinLines a line end separates too, and one right behind a separator adds no empty
    // piece: "a,\r\nb\r\nc" gives a, b, c. With trimRight "a;b;\r\n" counts as "a;b;" and gives a,
    // b and an empty piece.
    bool trimRight, joinLines;
    std::vector<std::string> expected;
  } rows[] = {
      {"inner empty", "a, b,,c", ",", false, false, {"a", "b", "", "c"}},
      {"trailing separator", "a,b,", ",", false, false, {"a", "b", ""}},
      {"empty text", "", ",", false, false, {}},
      {"blank text", "  \r\n ", ",", true, false, {}},
      {"one piece", " x ", ";", false, false, {"x"}},
      {"line ends join", "a,\r\nb\r\nc", ",", false, true, {"a", "b", "c"}},
      {"line ends kept apart", "a\r\nb", ",", false, false, {"a\r\nb"}},
      {"crlf separator untouched", "a\r\nb,\r\nc", "\r\n", false, true, {"a", "b,", "c"}},
      {"trim right first drops the last line end", "a;b;\r\n", ";", true, true, {"a", "b", ""}},
      {"longer separator", "1::2::3", "::", false, false, {"1", "2", "3"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The entry already present must survive, since pieces are appended; hence the + 1 below.
    std::vector<CString> pieces{"kept"};
    SplitString(r.text, pieces, r.sep, r.trimRight, r.joinLines);
    // An ASSERT, because the loop below would index past the end if pieces were missing.
    ASSERT_EQ(pieces.size(), r.expected.size() + 1);
    EXPECT_EQ(pieces[0], CString("kept"));
    for (size_t i = 0; i < r.expected.size(); ++i) EXPECT_EQ(pieces[i + 1].str(), r.expected[i]);
  }
}

TEST(Split, CutTokenAndSplitAtFirst) {
  struct Row {
    const char* text;
    const char* sep;
    const char* head;
    const char* tail;
  } rows[] = {
      {"12:34", ":", "12", "34"}, {"1234", ":", "1234", ""}, {":x", ":", "", "x"},
      {"a:b:c", ":", "a", "b:c"}, {"", ":", "", ""},         {"abc", "", "abc", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    CString source = r.text;
    // CutToken returns the head and leaves the tail in source. Only the first separator cuts:
    // "a:b:c" gives "a" and "b:c". With no match or an empty separator the whole text is the head.
    EXPECT_EQ(CutToken(source, r.sep), CString(r.head));
    EXPECT_EQ(source, CString(r.tail));
    // Preset so that an output left untouched would be noticed.
    CString head = "old", tail = "old";
    SplitAtFirst(r.text, r.sep, head, tail);
    EXPECT_EQ(head, CString(r.head));
    EXPECT_EQ(tail, CString(r.tail));
  }
}

TEST(Join, SeparatorGoesBetweenAppendedItemsOnly) {
  std::vector<CString> items{"", "a", "", "b"};
  struct Row {
    const char* start;
    bool skip;
    const char* expected;
  } rows[] = {{"", false, ",a,,b"}, {"", true, "a,b"}, {"x", true, "xa,b"}, {"x", false, "x,a,,b"}};
  // The start text gets no separator of its own: "x" with empty items skipped gives "xa,b".
  // Unskipped, the empty first item adds nothing and the next brings its comma, giving "x,a,,b".
  for (const Row& r : rows) {
    SCOPED_TRACE(r.expected);
    CString result = r.start;
    JoinStrings(items, result, ",", r.skip);
    EXPECT_EQ(result, CString(r.expected));
  }
}

TEST(Search, FindLastStartsWithAndTrailingBackslash) {
  // Matches may overlap: the last "aa" in "aaa" starts at 1.
  EXPECT_EQ(FindLast("aa", "aaa"), 1);
  EXPECT_EQ(FindLast("b", "abcb"), 3);
  EXPECT_EQ(FindLast("z", "abc"), -1);
  EXPECT_EQ(FindLast("", "abc"), -1);

  struct Row {
    const char* text;
    const char* prefix;
    // An empty prefix matches nothing, not even an empty text.
    bool exact, noCase;
  } rows[] = {{"abc", "", false, false},   {"abc", "ab", true, true}, {"abc", "AB", false, true},
              {"ab", "abc", false, false}, {"", "", false, false},    {"abc", "abc", true, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.text) + "|" + r.prefix);
    EXPECT_EQ(StartsWith(r.text, r.prefix), r.exact);
    EXPECT_EQ(StartsWithNoCase(r.text, r.prefix), r.noCase);
  }

  EXPECT_EQ(AddTrailingBackslash(""), CString(""));
  EXPECT_EQ(AddTrailingBackslash("C:\\dir"), CString("C:\\dir\\"));
  EXPECT_EQ(AddTrailingBackslash("C:\\dir\\"), CString("C:\\dir\\"));
  // A closing forward slash also counts as an ending, so no backslash is added.
  EXPECT_EQ(AddTrailingBackslash("/tmp/"), CString("/tmp/"));
}

TEST(Remove, CharsAndDelimitedSpans) {
  CString t = "a:b*c?";
  RemoveChars(t, ":*?");
  EXPECT_EQ(t, CString("abc"));

  struct Row {
    const char* name;
    const char* text;
    const char* start;
    const char* end;
    bool keepEnd;
    // -1 sets no limit, and 0 removes nothing.
    int maxCount;
    const char* expected;
    int count;
  } rows[] = {
      {"unterminated runs to the end", "a/*b*/c/*d", "/*", "*/", false, -1, "ac", 2},
      {"keep end", "x<a>y<b>z", "<", ">", true, -1, "x>y>z", 2},
      {"limited", "x<a>y<b>z", "<", ">", false, 1, "xy<b>z", 1},
      {"zero removes nothing", "x<a>", "<", ">", false, 0, "x<a>", 0},
      {"end searched behind the start marker", "a/*/b*/c", "/*", "*/", false, -1, "ac", 1},
      {"empty start marker removes nothing", "abc", "", ">", false, -1, "abc", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CString text = r.text;
    EXPECT_EQ(RemoveDelimited(text, r.start, r.end, r.keepEnd, r.maxCount), r.count);
    EXPECT_EQ(text, CString(r.expected));
  }

  std::vector<DelimiterRule> rules{{"/*", "*/", false}, {"//", "\n", false}};
  struct AllRow {
    int maxCount;
    const char* expected;
    int count;
  } allRows[] = {{-1, "abcd", 3}, {3, "abcd", 3}, {2, "abc//3\nd", 2}, {1, "ab/*2*/c//3\nd", 1}};
  for (const AllRow& r : allRows) {
    SCOPED_TRACE(r.maxCount);
    CString text = "a/*1*/b/*2*/c//3\nd";
    EXPECT_EQ(RemoveAllDelimited(text, rules, r.maxCount), r.count);
    EXPECT_EQ(text, CString(r.expected));
  }
}

TEST(Escape, ControlCharsRoundTrip) {
  struct Row {
    std::string plain, escaped;
    // The expected return value of both directions: whether the text was altered.
    bool changes;
  } rows[] = {
      {"a\tb\r\nc", "a\\tb\\r\\nc", true},
      {"back\\n", "back\\\\n", true},  // a backslash and 'n' stay two characters
      {"plain", "plain", false},
      {"\\", "\\\\", true},
      {"", "", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.escaped);
    CString t = r.plain;
    EXPECT_EQ(EscapeControlChars(t), r.changes);
    EXPECT_EQ(t.str(), r.escaped);
    EXPECT_EQ(UnescapeControlChars(t), r.changes);
    EXPECT_EQ(t.str(), r.plain);
  }
  CString other = "a\\qb\\";
  // An unknown escape and a lone backslash at the end stay as they are, and the result reports no
  // change.
  EXPECT_FALSE(UnescapeControlChars(other));
  EXPECT_EQ(other, CString("a\\qb\\"));
  // Every byte value survives the round trip.
  std::string all;
  // Runs from 1 to 255; zero is not among the values.
  for (int c = 1; c < 256; ++c) all += (char)c;
  // Adds backslashes followed by letters, which must not turn into a tab or line feed on the way
  // back.
  all += "\\\\t\\n";
  CString t = all;
  EscapeControlChars(t);
  UnescapeControlChars(t);
  EXPECT_EQ(t.str(), all);
}

}  // namespace
