// The cells, lines and number tokens of a preset text table and the writers of its
// values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "components/media/presets/detail/PresetTableText.h"

using namespace qm::presets::detail;

namespace {

// Holds both what a take call returned and the text it left, since the next take in a row of cells
// starts exactly where this one stopped.
struct Taken {
  std::string value;
  std::string rest;
};

// The take call gets the text by reference and moves its start forward. It runs in a statement of
// its own first, so that the rest copied afterwards shows what was left unread.
template <class Take>
Taken TakeFrom(const char* source, Take take) {
  TableText text = source;
  std::string value = take(text);
  return {value, std::string(text)};
}

TEST(PresetTableText, CellsAndLines) {
  auto cell = [](TableText& t) {
    CString out;
    TakeTableCell(t, out, "def");
    return out.str();
  };
  auto line = [](TableText& t) {
    CString out;
    TakeTableLine(t, out, "def");
    return out.str();
  };
  // A take in the cell form eats at most one leading separator. For "\t\tx\r\n" it drops the first
  // tab, finds an empty cell before the second and leaves "\tx\r\n", so an empty cell still counts
  // as a column. A line end is left in place by both forms, and gives the default only when no
  // separator came before it.
  struct Row {
    const char* name;
    bool isCell;
    const char* text;
    const char* value;
    const char* rest;
  } rows[] = {
      {"cell at line start", true, "Gain\tFloat", "Gain", "\tFloat"},
      {"blanks in front", true, "  Gain\tFloat", "Gain", "\tFloat"},
      {"after its separator", true, "\tFloat\t0.5", "Float", "\t0.5"},
      {"blanks before the separator", true, "  \tA\tB", "A", "\tB"},
      {"blanks after it are the cell's", true, "\t  A\tB", "  A", "\tB"},
      {"not trimmed on the right", true, "\tA  \tB", "A  ", "\tB"},
      {"empty cell keeps its column", true, "\t\tx\r\n", "", "\tx\r\n"},
      {"empty last cell", true, "\t\r\n", "", "\r\n"},
      {"line end first: default", true, "\r\nnext", "def", "\r\nnext"},
      {"blanks then line end: default", true, "  \nnext", "def", "\nnext"},
      {"to the end of the text", true, "\tlast", "last", ""},
      {"empty text: default", true, "", "def", ""},
      {"unescaped", true, "\ta\\tb\\\\n\\r\tc", "a\tb\\n\r", "\tc"},
      {"line", false, "rest of it\r\nnext", "rest of it", "\r\nnext"},
      {"line end first", false, "\nnext", "def", "\nnext"},
      {"no line end: default, emptied", false, "tail", "def", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Taken t = row.isCell ? TakeFrom(row.text, cell) : TakeFrom(row.text, line);
    EXPECT_EQ(t.value, row.value);
    EXPECT_EQ(t.rest, row.rest);
  }
}

TEST(PresetTableText, NumberTokens) {
  // An int token ends at the first character that is no digit: "-3.9" gives -3 and leaves ".9".
  // Too many digits clamp to 2147483647 and are all consumed, and text with no number gives the
  // default -1.
  struct Row {
    const char* text;
    char kind;  // 'i', 'f' or 'b'
    double value;
    const char* rest;
  } rows[] = {
      {" \t42\tx", 'i', 42, "\tx"},
      {"+7", 'i', 7, ""},
      {"-3.9", 'i', -3, ".9"},
      {"--5", 'i', 0, ""},
      {"99999999999", 'i', 2147483647, ""},
      {"x", 'i', -1, "x"},
      {"\r\n5", 'i', -1, "\r\n5"},
      {"\t0.25\t1", 'f', 0.25, "\t1"},
      {"1.5e2x", 'f', 150, "x"},
      {"  k", 'f', -1, "k"},  // blanks then a letter: the default, not 0
      {"", 'f', -1, ""},
      {".5", 'f', 0.5, ""},
      {"1e39", 'f', HUGE_VAL, ""},
      {"0.1", 'b', 1, ""},
      {"0", 'b', 0, ""},
      {"-1", 'b', 0, ""},
      {"\t", 'b', 1, ""},  // the default (true)
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    TableText text = row.text;
    double value;
    if (row.kind == 'i') {
      int v;
      ReadIntToken(text, v, -1);
      value = v;
    } else if (row.kind == 'f') {
      float v;
      ReadFloatToken(text, v, -1.0f);
      value = v;
    } else {
      bool v;
      ReadBoolToken(text, v, true);
      // A bool is read as a number above zero, so 0.1 turns true and -1 false.
      value = v ? 1 : 0;
    }
    // 1e39 is beyond the largest float, about 3.4e38, and must come out as infinity. The other
    // rows are compared as floats because that is the precision the float reader delivers.
    if (row.value == HUGE_VAL)
      EXPECT_TRUE(std::isinf(value));
    else
      EXPECT_FLOAT_EQ((float)value, (float)row.value);
    EXPECT_EQ(std::string(text), row.rest);
  }
}

TEST(PresetTableText, KeywordsAnyCase) {
  TableText text = "preset TABLE format with x";
  // The longer keyword matches up to "with " and then fails. It must not consume that part, or the
  // shorter keyword on the next line would no longer find its start.
  EXPECT_FALSE(TakeTableKeyword(text, "Preset Table Format with Ordering"));
  EXPECT_TRUE(TakeTableKeyword(text, "Preset Table Format"));
  EXPECT_EQ(std::string(text), " with x");
  TrimTableText(text);
  EXPECT_EQ(std::string(text), "with x");
}

// (The process locale's part is in the table tests, which make a comma-decimal locale.)
TEST(PresetTableText, Writers) {
  CString text;
  AppendFloatText(text, 0.5f);
  text += '\t';
  AppendFloatText(text, -1234.125f);
  text += '\t';
  // The two bools are appended without a separator, which is why the expected text has "10" in one
  // cell.
  AppendBoolText(text, true);
  AppendBoolText(text, false);
  text += '\t';
  AppendEscapedText(text, "a\tb\\c\r\n");
  EXPECT_EQ(text, CString("0.500000\t-1234.125000\t10\ta\\tb\\\\c\\r\\n"));
}

TEST(PresetTableText, ArrayRows) {
  std::vector<float> a = {1, 2, 3}, b = {4, 5};
  CString text;
  // The second list has only two elements, so its third row takes the fallback 9. Row numbers
  // start at 1, and no line end follows the last row.
  AppendArrayRows(text, {&a, &b}, 3, 9.0f);
  EXPECT_EQ(text, CString("(3)\r\n1\t\t1.000000\t4.000000\r\n2\t\t2.000000\t5.000000\r\n3\t\t3.000000\t9.000000"));

  // Elements that no row supplies are expected to be 7, the default passed to the reader. Rows
  // past the third element are still consumed, so that the next component's row comes first in the
  // rest.
  struct Row {
    const char* name;
    const char* text;
    bool ok;
    std::vector<float> a, b;
    const char* rest;
  } rows[] = {
      {"all rows", "(3)\r\n1\t\t0.1\t0.2\r\n2\t\t0.3\t0.4\r\n3\t\t0.5\t0.6\r\nNext\tFloat", true, {0.1f, 0.3f, 0.5f},
       {0.2f, 0.4f}, "\r\nNext\tFloat"},
      {"fewer rows than elements", "(1)\r\n1\t\t0.1\r\nNext\tFloat", true, {0.1f, 7, 7}, {7, 7}, "\r\nNext\tFloat"},
      // The count says more rows than there are: the next component's row is left alone.
      {"a count beyond the rows", "(99999999)\r\n1\t\t0.1\t0.2\r\n7\tFloat\t1", true, {0.1f, 7, 7}, {0.2f, 7},
       "\r\n7\tFloat\t1"},
      {"rows beyond the elements", "(4)\r\n1\t\t1\r\n2\t\t2\r\n3\t\t3\r\n4\t\t4\r\nNext\tFloat", true, {1, 2, 3},
       {7, 7}, "\r\nNext\tFloat"},
      {"count of 0", "(0)\r\n1\t\t1\r\n", true, {7, 7, 7}, {7, 7}, "\r\n1\t\t1\r\n"},
      {"no parenthesis", "3)\r\n", false, {0, 0, 0}, {0, 0}, nullptr},
      {"no closing parenthesis", "(3\r\n", false, {0, 0, 0}, {0, 0}, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The lists start at 0, so an expected 7 proves that the reader wrote the default there and
    // did not just leave the element alone.
    std::vector<float> x(3, 0.0f), y(2, 0.0f);
    TableText in = row.text;
    ASSERT_EQ(ReadArrayRows(in, {&x, &y}, 3, 7.0f), row.ok);
    // Refused rows have a null rest, which must not reach the string comparison below.
    if (!row.ok) continue;
    EXPECT_EQ(x, row.a);
    EXPECT_EQ(y, row.b);
    EXPECT_EQ(std::string(in), row.rest);
  }
}

}  // namespace
