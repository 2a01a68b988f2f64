// Text forms of colours, pen, brush and text settings, and cursor names.
#include "drawing/GraphicsKeywords.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(ParseColorName, Table) {
  struct Row { const char* text; DWORD colour; };
  // One number is a grey and two are alpha and grey, so "64, 255" gives 0x40FFFFFF. Three are red,
  // green and blue; four put alpha first, so "1,2,3,4" gives 0x01020304. Pieces are clamped to 0
  // to 255: "300,-5,0" is plain red. A leading t halves the opacity, as in "tred", but
  // "transparent" is matched as a name of its own. Three hex digits are doubled, so "#f80" becomes
  // FF8800. Text that fits no form gives opaque black.
  const Row rows[] = {
      {"Red", 0xFFFF0000}, {"( Red )", 0xFFFF0000}, {"( red )", 0xFFFF0000}, {"red", 0xFFFF0000},
      {"tred", 0x80FF0000}, {"ttblue", 0x800000FF}, {"tteal", 0xFF000000}, {"transparent", 0x00FFFFFF},
      {"ttransparent", 0xFF000000}, {"cyan", 0xFF00FFFF}, {"aqua", 0xFF00FFFF}, {"magenta", 0xFFFF00FF},
      {"#f80", 0xFFFF8800}, {"0x80ff0000", 0x80FF0000}, {"#12345", 0xFF000000}, {"#00ff00", 0xFF00FF00},
      {"128", 0xFF808080}, {"64, 255", 0x40FFFFFF}, {"255:0:0", 0xFFFF0000}, {"255,0,0", 0xFFFF0000},
      {"300,-5,0", 0xFFFF0000}, {"1,2,3,4", 0x01020304}, {"1,2,3,4,5", 0xFF000000}, {"", 0xFF000000},
      {"   ", 0xFF000000},
      // issue 17: decimal pieces beyond the integer range saturate rather than wrap
      {"999999999999999999999999999999", 0xFFFFFFFF}, {"-999999999999999999999999999999", 0xFF000000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ParseColorName(row.text), row.colour);
  }
}

TEST(KeywordParsers, Table) {
  // The function pointer lets parsers with the same signature share one table; the name serves the
  // failure message.
  struct Row { const char* name; int (*parse)(const CString&); const char* text; int value; };
  // Font styles and string flags combine by bits: "Bold Italic" is 1 + 2 = 3, "strike,underline"
  // is 8 + 4 = 12, and "nowrap, lineLimit" is 4096 + 8192 = 12288. The other settings take a
  // single keyword or number. Numbers past the last valid one fall back to 0, as with hatch 53 and
  // cursor 24.
  const Row rows[] = {
      {"dash cap", ParseDashCap, "Round", 2}, {"dash cap", ParseDashCap, "3", 3}, {"dash cap", ParseDashCap, "x", 0},
      {"dash style", ParseDashStyle, "dashdot", 3}, {"dash style", ParseDashStyle, "4", 4},
      {"dash style", ParseDashStyle, "", 0},
      {"font style", ParseFontStyle, "Bold Italic", 3}, {"font style", ParseFontStyle, "6", 6},
      {"font style", ParseFontStyle, "strike,underline", 12},
      {"hatch", ParseHatchStyle, "31", 31}, {"hatch", ParseHatchStyle, "21", 21},
      {"hatch", ParseHatchStyle, "LargeGrid", 4}, {"hatch", ParseHatchStyle, "upwarddiagonal", 3},
      {"hatch", ParseHatchStyle, "soliddiamond", 52}, {"hatch", ParseHatchStyle, "horizontal", 0},
      {"hatch", ParseHatchStyle, "53", 0},
      {"line cap", ParseLineCap, "arrowanchor", 20}, {"line cap", ParseLineCap, "240", 240},
      {"line cap", ParseLineCap, "custom", 255}, {"line cap", ParseLineCap, "flat", 0},
      {"line join", ParseLineJoin, "miterclipped", 3}, {"pen alignment", ParsePenAlignment, "Inset", 1},
      {"string flags", ParseStringFormatFlags, "nowrap, lineLimit", 12288},
      {"string flags", ParseStringFormatFlags, "r2l vert noclip", 0x4003},
      {"wrap mode", ParseWrapMode, "4", 4}, {"wrap mode", ParseWrapMode, "flipxy", 3},
      {"cursor", ParseCursorName, "24", 0}, {"cursor", ParseCursorName, "SizeAll", 17},
      {"cursor", ParseCursorName, "23", 23}, {"cursor", ParseCursorName, "ibeam", 1},
      {"cursor", ParseCursorName, "resizeeswn", 16}, {"cursor", ParseCursorName, "nosuch", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " '" + row.text + "'");
    EXPECT_EQ(row.parse(row.text), row.value);
  }
}

TEST(KeywordParsers, TextForms) {
  EXPECT_EQ(FontStyleToText(3), CString("bold, italic"));
  // The value 16 has none of the four named style bits, so the number itself is written. A dash
  // style without a name becomes "solid" instead.
  EXPECT_EQ(FontStyleToText(16), CString("16"));
  EXPECT_EQ(FontStyleToText(0), CString(""));
  EXPECT_EQ(FontStyleToText(15), CString("bold, italic, underline, strike"));
  EXPECT_EQ(DashStyleToText(3), CString("dashdot"));
  EXPECT_EQ(DashStyleToText(9), CString("solid"));
}

TEST(KeywordParsers, TextAlignmentDependsOnTheAxis) {
  // The flag selects the vertical axis. A word that belongs to the other axis gives 0, the same as
  // near.
  EXPECT_EQ(ParseTextAlignment("bottom", true), 2);
  EXPECT_EQ(ParseTextAlignment("bottom", false), 0);
  EXPECT_EQ(ParseTextAlignment("right", false), 2);
  EXPECT_EQ(ParseTextAlignment("right", true), 0);
  EXPECT_EQ(ParseTextAlignment("Centre", true), 1);
}

// The keyword tables hold what they say: 141 colours, 55 hatch keywords over styles
// 1 to 52, a cursor for each of the 24 codes; no name twice.
TEST(KeywordTables, Invariants) {
  struct Named { std::string name; DWORD value; };
  // The macro turns each entry of the data file into one initialiser, so the test reads the file's
  // entries directly, not through the parser.
  const Named colours[] = {
#define NAMED_COLOUR(name, value) {name, value},
#include "drawing/data/named_colours.def"
#undef NAMED_COLOUR
  };
  std::set<std::string> names;
  for (const Named& c : colours) {
    // The second member of insert's result is false when the name was already present, which
    // exposes a duplicate.
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_EQ(ParseColorName(c.name.c_str()), c.value) << c.name;
    EXPECT_EQ(c.value >> 24, c.name == "transparent" ? 0u : 0xFFu) << c.name;
  }
  EXPECT_EQ(names.size(), 141u);

  struct Hatch { std::string name; int style; };
  const Hatch hatches[] = {
#define HATCH_STYLE(name, style) {name, style},
#include "drawing/data/hatch_styles.def"
#undef HATCH_STYLE
  };
  std::set<int> styles;
  names.clear();
  for (const Hatch& h : hatches) {
    EXPECT_TRUE(names.insert(h.name).second) << h.name;
    styles.insert(h.style);
    EXPECT_EQ(ParseHatchStyle(h.name.c_str()), h.style) << h.name;
  }
  // With 55 names and 52 styles, some names are synonyms. 52 distinct whole numbers between 1 and
  // 52 leave no gap.
  EXPECT_EQ(names.size(), 55u);
  EXPECT_EQ(styles.size(), 52u);
  EXPECT_EQ(*styles.begin(), 1);
  EXPECT_EQ(*styles.rbegin(), 52);

  std::set<int> codes;
// These macros expand to statements, not list elements, so the data file is included inside the
// function body, after the set they fill.
#define CURSOR_CODE(code, resource) \
  codes.insert(code);               \
  EXPECT_TRUE((resource >= 5001 && resource <= 5025) || resource >= 32000);
#define CURSOR_NAME(name, code) EXPECT_EQ(ParseCursorName(name), code) << name;
#include "drawing/data/cursors.def"
#undef CURSOR_NAME
#undef CURSOR_CODE
  EXPECT_EQ(codes.size(), 24u);
}

TEST(CursorNames, CodesShowTheirCursors) {
  // The parsed code goes straight into the lookup, so the name table and the code table are
  // checked together.
  EXPECT_EQ(CursorResourceFromCode(ParseCursorName("SizeAll")), 32646);
  EXPECT_EQ(CursorResourceFromCode(0), 5011);
  EXPECT_EQ(CursorResourceFromCode(14), 5019);
  // Codes outside the table, above or below, show the same cursor as code 0.
  EXPECT_EQ(CursorResourceFromCode(99), 5011);
  EXPECT_EQ(CursorResourceFromCode(-1), 5011);
}

}  // namespace
