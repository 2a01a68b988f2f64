// The colouring of one line of the code editor: a list of owned highlight ranges
// (first and last character, token kind, background), as the parsers append them.
#pragma once
#include <vector>

#include "asm/AsmColouring.h"

// A line's ranges, owned by the list's holder.
using HighlightLine = std::vector<HighlightRange*>;

// Sorts the line's ranges by first character and fills every gap with a range of
// kind -1, so that the editor draws characters 0 to n - 1 in order: before each
// range that starts past the next expected character, and after the last one up to
// n - 1. Overlapping ranges stay as they are.
void CompleteHighlightRanges(HighlightLine& line, int n);
// Deletes every range of the line and empties it.
void DeleteHighlightRanges(HighlightLine& line);
