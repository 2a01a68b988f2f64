// The cells, lines and number tokens of a preset text table, and the writers of its
// values. Tables are edited by people in text editors and spreadsheets, so the
// readers take what they can and give defaults for what is missing; numbers are
// written and read in the C locale whatever locale the host set.
#pragma once
#include <string_view>
#include <vector>

#include "platform/CString.h"

namespace qm::presets::detail {

// The unread rest of a table: readers take from its front.
using TableText = std::string_view;

// The next cell of a line, unescaped. Blanks and one TAB (the separator) in front of
// it are dropped; the cell ends before the next TAB, CR or LF and is not trimmed. A
// cell after a separator is taken as written, even when empty or starting with
// blanks, so that every text keeps its column and its blanks; with no separator
// before a line end or the end of the text the result is the default and nothing
// is taken.
void TakeTableCell(TableText& text, CString& out, const CString& def);
// The rest of the line before its CR or LF; the default, with nothing taken, when the
// text starts with a line end; the default, with the text emptied, when no line end
// follows.
void TakeTableLine(TableText& text, CString& out, const CString& def);
// After blanks and TABs (not line ends), the run of number characters (digits, '+'
// and '-', for floats and booleans also 'e', 'E' and '.'), read as atoi or atof do;
// an empty run gives the default. A boolean is true when its number is above 0.
void ReadIntToken(TableText& text, int& out, int def);
void ReadFloatToken(TableText& text, float& out, float def);
void ReadBoolToken(TableText& text, bool& out, bool def);
// White space, line ends included, off the front.
void TrimTableText(TableText& text);
// Takes the keyword off the front when the text starts with it (any case).
bool TakeTableKeyword(TableText& text, std::string_view keyword);

// "%.6f", "1" or "0", and a text with its backslashes, TABs, CRs and LFs escaped.
void AppendFloatText(CString& text, float value);
void AppendBoolText(CString& text, bool value);
void AppendEscapedText(CString& text, const CString& value);

// The rows of a float array: "(M)" and, per element, a line break, the element
// number counting from 1, an empty Type column and one value per array (a missing
// value as the default).
void AppendArrayRows(CString& text, const std::vector<const std::vector<float>*>& arrays, size_t elements,
                     float def);
// Reads "(M')" and the element rows that follow into the given elements of each
// array; elements without a row take the default. Only rows that are there are read
// (a row starts with its element number and has an empty Type column), however
// large M' is; rows beyond the elements are passed over. False when "(" or ")" is
// missing.
[[nodiscard]] bool ReadArrayRows(TableText& text, const std::vector<std::vector<float>*>& arrays, size_t elements,
                                 float def);

}  // namespace qm::presets::detail
