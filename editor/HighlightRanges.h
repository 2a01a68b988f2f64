// The colouring of one line of the code editor: a list of owned highlight ranges
// (first and last column, token kind in `colour`, UI colour index in `background`),
// as the parsers append them and the view adds its selection and word marks, and
// the operations that combine such lists for drawing.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "asm/AsmColouring.h"
#include "platform/CString.h"

// A line's ranges, owned by the list's holder.
using HighlightLine = std::vector<HighlightRange*>;

// Mode bits of MergeHighlightRanges: which fields of the second list are taken.
enum : int { kMergeKinds = 1, kMergeColours = 2 };

// A new list with a copy of every range, in order.
HighlightLine CopyHighlightRanges(const HighlightLine& line);
// Deletes every range of the line and empties it.
void DeleteHighlightRanges(HighlightLine& line);
// Adds a copy of the range at the end; nothing for a missing range.
void AppendHighlightRange(HighlightLine& line, const HighlightRange* range);
// A copy of the range at the index; all fields -1 for an index outside the list.
HighlightRange GetHighlightRange(const HighlightLine& line, int index);
// Sorts the line's ranges by first column and fills every gap with a range of
// kind -1, so that the editor draws columns 0 to n - 1 in order: before each range
// that starts past the next expected column, and after the last one up to n - 1.
// Overlapping ranges stay as they are.
void FillHighlightGaps(HighlightLine& line, int n);
// Lays the second list's ranges, clipped to columns start..end and shifted so that
// start becomes column 0, over this list's columns, taking their kinds (kMergeKinds)
// and/or UI colours (kMergeColours), then rebuilds this list as one range per run
// of equal (kind, colour) from column 0, none runs included. Nothing changes when
// end < start.
void MergeHighlightRanges(HighlightLine& line, const HighlightLine& other, int start, int end, int mode);
// MergeHighlightRanges over columns 0 to the second list's largest last column.
void OverlayHighlightRanges(HighlightLine& line, const HighlightLine& other, int mode);
// The ranges of columns start..end of the list as a new gapless list whose column 0
// is column start: how a parser's whole-text ranges are cut into line lists.
HighlightLine SliceHighlightRanges(const HighlightLine& line, int start, int end);

// The view's highlighted span: the selection (UI colour 4) or the word around the
// cursor (UI colour 3). Lines are 0-based, the end column is excluded. `text` is the
// span's text when it lies within one line; its other occurrences get UI colour 5.
struct CHighlightSpan {
  int firstLine = 0;
  int firstColumn = 0;
  int lastLine = 0;
  int lastColumn = 0;
  int colour = -1;
  bool wholeWords = false;  // occurrences count only as whole words (the cursor word)
  CString text;
  bool IsEmpty() const { return colour < 0 || (firstLine == lastLine && lastColumn <= firstColumn); }
};

// The word of letters, digits and "_" around the column of the line, as the span
// of the cursor word; an empty span when the cursor touches no word.
CHighlightSpan CursorWordSpan(const CString& lineText, int line, int column);
// The view's own ranges for a line: the span's part on the line, the other
// occurrences of a one-line span's text, and none ranges up to the line's length.
// A line without text gets an empty list.
HighlightLine CollectLineRanges(const CString& lineText, int line, const CHighlightSpan& span);

// Line colours by the line's marks: the first group that has a set bit decides.
struct CLineColours {
  uint32_t background;
  uint32_t markerBackground;
  uint32_t text;
};
// Answers a UI colour of an index in a form (1 fill, 0 text); alpha 0 is no colour.
using UiColourQuery = std::function<uint32_t(int index, int form)>;
// UI colour index of the line colours for the marks, -1 for none.
int LineMarkColourIndex(uint32_t marks);
// `activeCursorLine` is true for the cursor line while the view is active; a line
// outside the text passes `insideText` false and takes no mark colours.
CLineColours QueryLineColours(uint32_t marks, bool insideText, bool activeCursorLine, const UiColourQuery& colour);

// The colours of one run: the device context's colours (made opaque), blended with
// the token colour of the range's kind, then with the UI colour of its index, each
// by that colour's alpha.
struct CRunColours {
  uint32_t background;
  uint32_t text;
};
CRunColours BlendRunColours(CRunColours base, const HighlightRange& range, const UiColourQuery& token,
                            const UiColourQuery& ui);

// The margin marker of a line's marks: UI colour -1 for none. A numbered bookmark
// shows its digit, bit 31 a bare circle; the mark groups override bookmarks, the
// lowest group winning ("!" for bits 0-7, "?" for 8-15 and 16-20).
struct CLineMarker {
  int colour = -1;
  CString text;
};
CLineMarker ChooseLineMarker(uint32_t marks);
// The margin's line number of a 0-based line, zero-padded to the digit count.
CString FormatLineNumber(int line, int digits);
