/*
 * Runs SplitByTokens over a table of texts, separator lists and the two flags, and compares the
 * complete list of pieces, so that order, empty pieces and kept separators all count.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/SplitByTokens.h"

namespace {

TEST(SplitByTokens, Cases) {
  // The leftmost match is taken, and list order matters only when two separators match at the same
  // position. So <> is found whole in x<>y>z though > is listed first, while in a,,b the single
  // comma wins over the double one.
  struct Row {
    const char* name;
    const char* text;
    std::vector<CString> separators;
    bool skipEmpty, keepSeparators;
    std::vector<CString> expected;
  } rows[] = {
      {"skip empty", "a, b,,c", {",", " "}, true, false, {"a", "b", "", "c"}},
      {"keep empty", "a, b,,c", {",", " "}, false, false, {"a", "", "b", "", "c"}},
      {"keep separators", "a;b", {";"}, false, true, {"a", ";", "b"}},
      {"trailing separator", "a,", {","}, false, false, {"a", ""}},
      {"trailing separator skipped", "a,", {","}, true, false, {"a"}},
      {"white space piece", "a, ,b", {","}, false, false, {"a", "", "b"}},
      {"earlier match wins", "x<>y>z", {">", "<>"}, false, false, {"x", "y", "z"}},
      {"first in the list on a tie", "a,,b", {",", ",,"}, false, false, {"a", "", "b"}},
      {"empty text", "", {","}, false, false, {}},
      {"a later separator's match inside the one taken", "a<>b>c", {"<>", ">"}, false, true,
       {"a", "<>", "b", ">", "c"}},
      {"line ends of both kinds", "a\r\nb\nc\r\n", {"\r\n", "\n"}, false, false, {"a", "b", "c", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<CString> result;
    SplitByTokens(row.text, result, row.separators, row.skipEmpty, row.keepSeparators);
    EXPECT_EQ(result, row.expected);
  }
}

}  // namespace
