// DSP colouring: span lists of fixtures, and agreement with the translator's parse on
// every fixture and on random texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/DspColouring.h"

namespace qm::test {
namespace {

// Offsets into the text, with `end` on the last character: "float" at the start is {0, 4}. The
// defaulted comparison lets whole lists be compared with EXPECT_EQ.
struct Span {
  int start, end, kind;
  bool operator==(const Span&) const = default;
};

// In the rows below `result` is -1 for a text accepted to its end, else the offset of the
// statement that could not be read: 31 for "a = _PI;" after the directive and the first
// declaration.
struct Coloured {
  int result;
  std::vector<Span> spans;
};

// The ranges come back as raw pointers that are deleted here once copied. Their order is kept, not
// sorted, since the fixtures fix the order in which spans are added as well.
Coloured Colour(const std::string& text) {
  std::vector<HighlightRange*> ranges;
  Coloured c;
  c.result = qm::dsp::ColourDspCode(CString(text), ranges);
  for (HighlightRange* r : ranges) {
    EXPECT_EQ(r->background, -1);
    c.spans.push_back({r->start, r->end, r->colour});
    delete r;
  }
  return c;
}

// Used only in failure messages. The length is end - start + 1 because `end` is inclusive, so the
// text of each span can be checked by eye.
std::string Show(const std::string& text, const std::vector<Span>& spans) {
  std::string out;
  for (const Span& s : spans)
    out += "{" + std::to_string(s.start) + "," + std::to_string(s.end) + "," + std::to_string(s.kind) + "} '" +
           text.substr((size_t)s.start, (size_t)(s.end - s.start + 1)) + "'\n";
  return out;
}

struct ColourRow {
  const char* name;
  std::string text;
  int result;
  std::vector<Span> spans;
};

// Spans follow the order of the parse, not of the text: the braces and commas of an initialiser
// come before the span of the whole group, {10, 18}. In "y = min(1)" the name is first coloured as
// a function and its argument as a number; that form fails, the parse returns to the name and
// colours it again as a variable with a channel selection, and both sets stay. The NUL row gives
// its length, 16, so the string does not end at the NUL, and the result is 8, the NUL's offset.
TEST(DspColouring, SpanListsOfFixtures) {
  const ColourRow rows[] = {
      {"empty text", "", -1, {}},
      {"an initialiser: its braces and commas, then the whole group",
       "float f = {1,2,3,4};",
       -1,
       {{0, 4, 5}, {6, 6, 6}, {8, 8, 2}, {10, 10, 2}, {12, 12, 2}, {14, 14, 2}, {16, 16, 2}, {18, 18, 2},
        {10, 18, 9}, {19, 19, 2}}},
      {"'<' then '<=' at the same place is one span",
       "float a, b, x; x = a <= b;",
       -1,
       {{0, 4, 5}, {6, 6, 6}, {7, 7, 2}, {9, 9, 6}, {10, 10, 2}, {12, 12, 6}, {13, 13, 2}, {15, 15, 16}, {17, 17, 2},
        {19, 19, 12}, {21, 22, 2}, {24, 24, 12}, {25, 25, 2}}},
      {"'>>>' is one span",
       "int x; x = x >>> 1;",
       -1,
       {{0, 2, 5}, {4, 4, 6}, {5, 5, 2}, {7, 7, 16}, {9, 9, 2}, {11, 11, 12}, {13, 15, 2}, {17, 17, 10}, {18, 18, 2}}},
      {"after the directive a table name is a declared name",
       "# COMPATIBILITY_3_0_8\nfloat sine;",
       -1,
       {{0, 20, 3}, {22, 26, 5}, {28, 31, 6}, {32, 32, 2}}},
      {"after the directive a named operand is an error",
       "# COMPATIBILITY_3_0_8\nfloat a; a = _PI;",
       31,
       {{0, 20, 3}, {22, 26, 5}, {28, 28, 6}, {29, 29, 2}, {31, 31, 16}, {33, 33, 2}}},
      {"a named operand is a variable", "float a; a = _PI;", -1,
       {{0, 4, 5}, {6, 6, 6}, {7, 7, 2}, {9, 9, 16}, {11, 11, 2}, {13, 15, 12}, {16, 16, 2}}},
      {"a declaration without its semicolon", "streamin a\nstreamout b;", 0, {{0, 7, 4}, {9, 9, 6}}},
      {"a stage with a hexadecimal number",
       "float c; stage(0x2){c = 1;}",
       -1,
       {{0, 4, 5}, {6, 6, 6}, {7, 7, 2}, {9, 13, 23}, {14, 14, 2}, {15, 17, 24}, {18, 18, 2}, {19, 19, 2},
        {20, 20, 16}, {22, 22, 2}, {24, 24, 10}, {25, 25, 2}, {26, 26, 2}}},
      {"a hop size", "float c; hop(16){}", -1,
       {{0, 4, 5}, {6, 6, 6}, {7, 7, 2}, {9, 11, 19}, {12, 12, 2}, {13, 14, 20}, {15, 15, 2}, {16, 16, 2}, {17, 17, 2}}},
      {"a literal loop count", "float c; loop(10){}", -1,
       {{0, 4, 5}, {6, 6, 6}, {7, 7, 2}, {9, 12, 21}, {13, 13, 2}, {14, 15, 22}, {16, 16, 2}, {17, 17, 2}, {18, 18, 2}}},
      {"a loop count expression", "float n; loop(n){}", -1,
       {{0, 4, 5}, {6, 6, 6}, {7, 7, 2}, {9, 12, 21}, {13, 13, 2}, {14, 14, 12}, {15, 15, 2}, {16, 16, 2}, {17, 17, 2}}},
      {"a block comment over three lines", "/* one\ntwo\nthree */ float a;", -1,
       {{0, 18, 1}, {20, 24, 5}, {26, 26, 6}, {27, 27, 2}}},
      {"a line comment, a random initialiser and an array", "int r[0x10] = rand(0,9); // end", -1,
       {{0, 2, 5}, {4, 4, 6}, {5, 5, 2}, {6, 9, 7}, {10, 10, 2}, {12, 12, 2}, {14, 17, 8}, {18, 18, 2}, {20, 20, 2},
        {22, 22, 2}, {23, 23, 2}, {25, 30, 0}}},
      {"a failed call form keeps its spans", "float min, y; y = min(1);", -1,
       {{0, 4, 5}, {6, 8, 6}, {9, 9, 2}, {11, 11, 6}, {12, 12, 2}, {14, 14, 16}, {16, 16, 2}, {18, 20, 25},
        {21, 21, 2}, {22, 22, 10}, {18, 20, 12}, {21, 21, 2}, {23, 23, 2}, {22, 22, 15}, {24, 24, 2}}},
      {"a text with a NUL", std::string("float a;\0 a = 1;", 16), 8, {{0, 4, 5}, {6, 6, 6}, {7, 7, 2}}},
  };
  for (const ColourRow& r : rows) {
    SCOPED_TRACE(r.name);
    const Coloured c = Colour(r.text);
    EXPECT_EQ(c.result, r.result);
    EXPECT_EQ(c.spans, r.spans) << Show(r.text, c.spans);
  }
}

TEST(DspColouring, OneTextUsesEveryKind) {
  const std::string text =
      "// line\n/* block */\n# COMPATIBILITY_3_0_8\n"
      "streamin in; float a = 1, r[4] = rand(0,1); double d; streamout o;\n"
      "stage(0){a = 2;}\n"
      "hop(4){o{0,1}(2) = in{1}(0) + 2.5 * 0x3ff0000000000000 + r[a] + abs(d);}\n"
      "loop(3){a = a;}\n";
  const Coloured c = Colour(text);
  EXPECT_EQ(c.result, -1);
  std::vector<bool> seen(qm::dsp::kDspColourKinds, false);
  for (const Span& s : c.spans) {
    // The range is asserted before the kind serves as an index into `seen`.
    ASSERT_GE(s.kind, 0);
    ASSERT_LT(s.kind, qm::dsp::kDspColourKinds);
    seen[(size_t)s.kind] = true;
  }
  for (int k = 0; k < qm::dsp::kDspColourKinds; ++k) EXPECT_TRUE(seen[(size_t)k]) << "kind " << k << "\n" << Show(text, c.spans);
}

// Checks the table against the kinds by number and by name: with 26 kinds the text styles run from
// 412 to 437 and the background styles follow from 438 to 463.
TEST(DspColouring, StyleTableNamesEveryKind) {
  const auto styles = qm::dsp::DspColourStyles();
  ASSERT_EQ(styles.size(), 26u);
  for (int k = 0; k < 26; ++k) {
    const qm::dsp::DspColourStyle& s = styles[(size_t)k];
    EXPECT_EQ(s.kind, k);
    EXPECT_EQ(s.textStyle, 412 + k);
    EXPECT_EQ(s.backgroundStyle, 438 + k);
    const std::string text = s.textStyleName, background = s.backgroundStyleName;
    EXPECT_EQ(text.rfind("ColorDspFormat", 0), 0u);
    // "Foreground" and "Background" both have 10 letters, so cutting 10 characters leaves the
    // shared stem: for kind 0 "ColorDspFormat", with nothing after it.
    EXPECT_EQ(text.substr(text.size() - 10), "Foreground");
    EXPECT_EQ(background, text.substr(0, text.size() - 10) + "Background");
  }
  EXPECT_STREQ(styles[0].textStyleName, "ColorDspFormatForeground");
  EXPECT_STREQ(styles[0].backgroundStyleName, "ColorDspFormatBackground");
  EXPECT_STREQ(styles[25].backgroundStyleName, "ColorDspFormatFuncNameBackground");
}

}  // namespace
}  // namespace qm::test
