/*
 * Combines the highlight ranges of a line and works out the colours to draw it in. The lists hold
 * owning raw pointers, so whoever receives a list has to free it with DeleteHighlightRanges.
 * CollectLineRanges builds the view's own list and closes its gaps with FillHighlightGaps, while
 * overlaying and slicing both go through the per-column table of MergeHighlightRanges.
 * QueryLineColours and BlendRunColours keep no state: they ask the passed query and go by the
 * alpha byte of its answer.
 */
#include "editor/HighlightRanges.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "drawing/ColourMath.h"

namespace {

// The alpha byte is zero, so HasAlpha rejects this value and QueryLineColours falls back to the
// default colours.
constexpr uint32_t kNoColour = 0xFFFFFF;

HighlightRange* NoneRange(int first, int last) { return new HighlightRange{first, last, -1, -1}; }

bool IsWordChar(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

bool HasAlpha(uint32_t colour) { return (colour >> 24) != 0; }

int LargestLast(const HighlightLine& line) {
  int largest = -1;
  for (const HighlightRange* r : line) largest = std::max(largest, r->end);
  return largest;
}

}  // namespace

HighlightLine CopyHighlightRanges(const HighlightLine& line) {
  HighlightLine copy;
  copy.reserve(line.size());
  for (const HighlightRange* r : line) copy.push_back(new HighlightRange(*r));
  return copy;
}

void DeleteHighlightRanges(HighlightLine& line) {
  for (HighlightRange* range : line) delete range;
  line.clear();
}

void AppendHighlightRange(HighlightLine& line, const HighlightRange* range) {
  if (range) line.push_back(new HighlightRange(*range));
}

HighlightRange GetHighlightRange(const HighlightLine& line, int index) {
  if (index < 0 || index >= (int)line.size()) return HighlightRange{-1, -1, -1, -1};
  return *line[index];
}

void FillHighlightGaps(HighlightLine& line, int n) {
  // A stable sort keeps ranges with the same first column in the order they were appended.
  std::stable_sort(line.begin(), line.end(),
                   [](const HighlightRange* a, const HighlightRange* b) { return a->start < b->start; });
  HighlightLine completed;
  completed.reserve(line.size() * 2 + 1);
  int next = 0;
  // With n = 10 and one range 3..5, the result is none 0..2, the range, none 6..9.
  for (HighlightRange* range : line) {
    if (range->start > next) completed.push_back(NoneRange(next, range->start - 1));
    completed.push_back(range);
    next = range->end + 1;
  }
  if (next < n) completed.push_back(NoneRange(next, n - 1));
  // The pointers now belong to the new list; the old vector is dropped without deleting the
  // ranges.
  line.swap(completed);
}

// Paints both lists into a table with one (kind, UI colour) cell per column and reads the runs
// back. With 0..4 of kind 2 in the line and 3..6 of UI colour 5 laid over it by kMergeColours for
// columns 0..6, the result is 0..2 (2, -1), 3..4 (2, 5) and 5..6 (-1, 5).
void MergeHighlightRanges(HighlightLine& line, const HighlightLine& other, int start, int end, int mode) {
  if (end < start) return;
  const int count = std::max(end - start + 1, LargestLast(line) + 1);
  std::vector<std::pair<int, int>> table((size_t)count, {-1, -1});
  auto write = [&](int first, int last, auto&& set) {
    first = std::max(first, 0);
    last = std::min(last, count - 1);
    for (int c = first; c <= last; ++c) set(table[(size_t)c]);
  };
  for (const HighlightRange* r : line)
    write(r->start, r->end, [r](std::pair<int, int>& cell) { cell = {r->colour, r->background}; });
  // Later ranges overwrite earlier ones, and a field of -1 is written like any other, so a none
  // range of the second list clears the fields that mode selects.
  for (const HighlightRange* r : other) {
    const int first = std::max(r->start, start), last = std::min(r->end, end);
    if (last < first) continue;
    write(first - start, last - start, [r, mode](std::pair<int, int>& cell) {
      if (mode & kMergeKinds) cell.first = r->colour;
      if (mode & kMergeColours) cell.second = r->background;
    });
  }
  DeleteHighlightRanges(line);
  for (int c = 0; c < count;) {
    int e = c;
    while (e + 1 < count && table[(size_t)e + 1] == table[(size_t)c]) ++e;
    line.push_back(new HighlightRange{c, e, table[(size_t)c].first, table[(size_t)c].second});
    c = e + 1;
  }
}

// The end is kept at 0 or more: an empty second list gives -1, and the merge would return without
// rebuilding the line.
void OverlayHighlightRanges(HighlightLine& line, const HighlightLine& other, int mode) {
  MergeHighlightRanges(line, other, 0, std::max(LargestLast(other), 0), mode);
}

// The merge starts from an empty list, so the table is exactly end - start + 1 cells wide: a range
// 12..20 cut to 10..14 gives none 0..1 and the range at 2..4.
HighlightLine SliceHighlightRanges(const HighlightLine& line, int start, int end) {
  HighlightLine slice;
  MergeHighlightRanges(slice, line, start, end, kMergeKinds | kMergeColours);
  return slice;
}

CHighlightSpan CursorWordSpan(const CString& lineText, int line, int column) {
  const char* s = lineText.GetString();
  const int length = (int)std::strlen(s);
  CHighlightSpan span;
  column = std::clamp(column, 0, length);
  // Growing both ways also finds a word that ends right before the cursor: in "mov eax" column 3
  // gives "mov" (0 to 3) and column 4 gives "eax" (4 to 7).
  int from = column, to = column;
  while (from > 0 && IsWordChar(s[from - 1])) --from;
  while (to < length && IsWordChar(s[to])) ++to;
  if (to <= from) return span;
  span.firstLine = span.lastLine = line;
  span.firstColumn = from;
  span.lastColumn = to;
  span.colour = 3;
  span.wholeWords = true;
  span.text = CString(s + from, to - from);
  return span;
}

HighlightLine CollectLineRanges(const CString& lineText, int line, const CHighlightSpan& span) {
  HighlightLine ranges;
  const char* s = lineText.GetString();
  const int length = (int)std::strlen(s);
  if (length == 0) return ranges;
  int keptFirst = -1, keptLast = -1;
  if (!span.IsEmpty() && line >= span.firstLine && line <= span.lastLine) {
    const int from = line == span.firstLine ? span.firstColumn : 0;
    const int to = std::min(line == span.lastLine ? span.lastColumn : length, length);
    if (to > from) {
      ranges.push_back(new HighlightRange{from, to - 1, -1, span.colour});
      keptFirst = from;
      keptLast = to - 1;
    }
  }
  const char* text = span.text.GetString();
  const int textLength = (int)std::strlen(text);
  if (!span.IsEmpty() && span.firstLine == span.lastLine && textLength > 0) {
    // Occurrences that touch the span are skipped, as it has its own range. In "ab ab ab" with the
    // span on columns 3 to 5, p = 0 gives 0..1, p = 3 meets the span and jumps to 5, and p = 6
    // gives 6..7.
    for (int p = 0; length - p >= textLength;) {
      if (std::strncmp(s + p, text, (size_t)textLength) != 0 ||
          (span.wholeWords && ((p > 0 && IsWordChar(s[p - 1])) ||
                               (p + textLength < length && IsWordChar(s[p + textLength]))))) {
        ++p;
        continue;
      }
      const int last = p + textLength - 1;
      if (keptFirst >= 0 && p <= keptLast && last >= keptFirst) {
        p = keptLast + 1;
        continue;
      }
      ranges.push_back(new HighlightRange{p, last, -1, 5});
      p = last + 1;
    }
  }
  FillHighlightGaps(ranges, length);
  return ranges;
}

// The tests run from the low bits up, except that bit 31 goes before bits 21 to 30; marks
// 0x00200100 give 12, not 15.
int LineMarkColourIndex(uint32_t marks) {
  if (marks & 0x000000FFu) return 11;
  if (marks & 0x0000FF00u) return 12;
  if (marks & 0x001F0000u) return 13;
  if (marks & 0x80000000u) return 14;
  if (marks & 0x7FE00000u) return 15;
  return -1;
}

CLineColours QueryLineColours(uint32_t marks, bool insideText, bool activeCursorLine, const UiColourQuery& colour) {
  const int index = insideText ? LineMarkColourIndex(marks) : -1;
  const uint32_t markFill = index >= 0 ? colour(index, 1) : kNoColour;
  const uint32_t markText = index >= 0 ? colour(index, 0) : kNoColour;
  CLineColours result{markFill, markFill, markText};
  if (!HasAlpha(result.background)) result.background = colour(activeCursorLine ? 10 : 0, 1);
  if (!HasAlpha(result.text)) result.text = colour(0, 0);
  return result;
}

CRunColours BlendRunColours(CRunColours base, const HighlightRange& range, const UiColourQuery& token,
                            const UiColourQuery& ui) {
  // Blending starts from an opaque base; a fill of alpha 0x80 then moves it by 128/255, about half
  // way.
  base.background |= 0xFF000000u;
  base.text |= 0xFF000000u;
  auto blend = [&base](const UiColourQuery& query, int index) {
    const uint32_t fill = query(index, 1), text = query(index, 0);
    base.background = LerpColor(base.background, fill, (float)(fill >> 24) / 255.0f);
    base.text = LerpColor(base.text, text, (float)(text >> 24) / 255.0f);
  };
  if (range.colour >= 0) blend(token, range.colour);
  if (range.background >= 0) blend(ui, range.background);
  return base;
}

CLineMarker ChooseLineMarker(uint32_t marks) {
  CLineMarker marker;
  // Bits 21 to 30 stand for the digits 0 to 9, so bit 24 shows "3"; the lowest set one wins, and
  // bit 31 leaves the text empty.
  if (marks & 0xFFE00000u) {
    marker.colour = 6;
    if (!(marks & 0x80000000u))
      for (int i = 0; i < 10; ++i)
        if (marks & (1u << (21 + i))) {
          marker.text = CString(std::to_string(i).c_str());
          break;
        }
  }
  if (marks & 0x001F0000u) marker = {7, "?"};
  if (marks & 0x0000FF00u) marker = {8, "?"};
  if (marks & 0x000000FFu) marker = {9, "!"};
  return marker;
}

CString FormatLineNumber(int line, int digits) {
  char format[16], text[32];
  std::snprintf(format, sizeof format, "%%0%dd", std::clamp(digits, 0, 20));
  std::snprintf(text, sizeof text, format, line + 1);
  return CString(text);
}
