/*
 * Reads and writes preset values as table text. Each reader takes a view of the unread text by
 * reference and shortens it by what it used, so that view is the only state and calls must follow
 * the order of columns and lines. The writers append the layout the readers expect. For array
 * rows, a peek at a copy of the view decides whether a row is there before its numbers are taken.
 */
#include "components/media/presets/detail/PresetTableText.h"

#include <cctype>
#include <string>

#include "base/TextHelpers.h"
#include "engine/detail/TextNumbers.h"

namespace qm::presets::detail {

namespace {

constexpr std::string_view kIntChars = "0123456789+-";
constexpr std::string_view kFloatChars = "0123456789+-eE.";

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsIn(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

void SkipBlanksAndTabs(TableText& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  text.remove_prefix(i);
}

// Blanks, TABs and the run of number characters after them, taken off the text.
std::string TakeNumberToken(TableText& text, std::string_view chars) {
  SkipBlanksAndTabs(text);
  size_t n = 0;
  while (n < text.size() && IsIn(text[n], chars)) ++n;
  std::string token(text.substr(0, n));
  text.remove_prefix(n);
  return token;
}

// Whether the next line (after white space) is an element row of a float array:
// its first cell is a number and its Type column is empty.
bool NextIsElementRow(TableText text) {
  TrimTableText(text);
  size_t i = 0;
  while (i < text.size() && IsIn(text[i], kIntChars)) ++i;
  if (i == 0) return false;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size() || IsLineEnd(text[i])) return true;
  if (text[i] != '\t') return false;
  ++i;
  while (i < text.size() && text[i] == ' ') ++i;
  // After 3 and a TAB, another TAB means an element row, while a word in that place means a row of
  // something else.
  return i == text.size() || text[i] == '\t' || IsLineEnd(text[i]);
}

}  // namespace

void TakeTableCell(TableText& text, CString& out, const CString& def) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const bool separated = i < text.size() && text[i] == '\t';
  if (separated) ++i;
  text.remove_prefix(i);
  size_t n = 0;
  while (n < text.size() && text[n] != '\t' && !IsLineEnd(text[n])) ++n;
  if (n == 0 && !separated) {
    out = def;
    return;
  }
  out = CString(text.substr(0, n));
  text.remove_prefix(n);
  // Unescaping waits until the cell is cut, so an escaped TAB or line end inside a value cannot
  // end the cell early.
  UnescapeControlChars(out);
}

void TakeTableLine(TableText& text, CString& out, const CString& def) {
  size_t n = 0;
  while (n < text.size() && !IsLineEnd(text[n])) ++n;
  // "abc" without a line end gives the default and is dropped; "abc" before CR LF gives "abc" and
  // leaves the CR LF for the caller to trim.
  if (n == text.size()) {
    out = def;
    text = TableText();
    return;
  }
  if (n == 0) {
    out = def;
    return;
  }
  out = CString(text.substr(0, n));
  text.remove_prefix(n);
}

void ReadIntToken(TableText& text, int& out, int def) {
  const std::string token = TakeNumberToken(text, kIntChars);
  out = token.empty() ? def : qm::detail::AtoiC(token.c_str());
}

void ReadFloatToken(TableText& text, float& out, float def) {
  const std::string token = TakeNumberToken(text, kFloatChars);
  out = token.empty() ? def : qm::detail::ToFloat(qm::detail::AtofC(token.c_str()));
}

void ReadBoolToken(TableText& text, bool& out, bool def) {
  // The float characters keep "0.5" in one token, which is true; the integer characters would stop
  // at the point and read 0.
  const std::string token = TakeNumberToken(text, kFloatChars);
  out = token.empty() ? def : qm::detail::AtofC(token.c_str()) > 0.0;
}

void TrimTableText(TableText& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace((unsigned char)text[i])) ++i;
  text.remove_prefix(i);
}

bool TakeTableKeyword(TableText& text, std::string_view keyword) {
  if (text.size() < keyword.size()) return false;
  for (size_t i = 0; i < keyword.size(); ++i)
    if (std::tolower((unsigned char)text[i]) != std::tolower((unsigned char)keyword[i])) return false;
  text.remove_prefix(keyword.size());
  return true;
}

void AppendFloatText(CString& text, float value) { text += FormatString("%.6f", (double)value); }

void AppendBoolText(CString& text, bool value) { text += value ? '1' : '0'; }

void AppendEscapedText(CString& text, const CString& value) {
  CString escaped = value;
  EscapeControlChars(escaped);
  text += escaped;
}

void AppendArrayRows(CString& text, const std::vector<const std::vector<float>*>& arrays, size_t elements,
                     float def) {
  text += FormatString("(%d)", (int)elements);
  for (size_t e = 0; e < elements; ++e) {
    // The first row for 0.5 is 1, TAB, TAB, 0.500000: the gap between the TABs is the empty Type
    // column by which NextIsElementRow knows the row.
    text += FormatString("\r\n%d\t", (int)e + 1);
    for (const std::vector<float>* a : arrays) {
      text += '\t';
      AppendFloatText(text, e < a->size() ? (*a)[e] : def);
    }
  }
}

bool ReadArrayRows(TableText& text, const std::vector<std::vector<float>*>& arrays, size_t elements, float def) {
  SkipBlanksAndTabs(text);
  if (text.empty() || text[0] != '(') return false;
  text.remove_prefix(1);
  int rows = 0;
  ReadIntToken(text, rows, 0);
  if (text.empty() || text[0] != ')') return false;
  text.remove_prefix(1);
  CString rest;
  TakeTableLine(text, rest, CString());
  // The count comes from the text: rows are read only while they are there, so a
  // large count neither allocates nor reads into the next component's row.
  for (size_t e = 0; e < elements; ++e) {
    const bool present = rows > 0 && NextIsElementRow(text);
    if (present) {
      --rows;
      TrimTableText(text);
      int number = 0;
      // The number is read only to get past it: rows fill elements by position, so rows numbered 3
      // and 1 go to elements 0 and 1.
      ReadIntToken(text, number, 0);
    } else {
      // One missing row ends the reading, so the later elements take the default and the loop for
      // surplus rows does not start.
      rows = 0;
    }
    for (std::vector<float>* a : arrays) {
      float v = def;
      // Read even when this array has no element e, since each array has its own column and
      // skipping one would shift the next array's values.
      if (present) ReadFloatToken(text, v, def);
      if (e < a->size()) (*a)[e] = v;
    }
    if (present) TakeTableLine(text, rest, CString());
  }
  // Rows beyond the component's elements are passed over, so that the next row of
  // the table is read as a row.
  for (; rows > 0 && NextIsElementRow(text); --rows) {
    TrimTableText(text);
    TakeTableLine(text, rest, CString());
  }
  return true;
}

}  // namespace qm::presets::detail
