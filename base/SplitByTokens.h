// The string splitter of preset, style-sheet, font and string-array code.
#pragma once
#include <vector>

#include "platform/CString.h"

// Splits text at any of the separators (the earliest match wins, and on equal
// positions the first in the list). Pieces are trimmed of white space. With
// skipEmpty an empty piece survives only between two occurrences of the same
// separator; with keepSeparators each separator found follows its piece.
void SplitByTokens(const CString& text, std::vector<CString>& result, const std::vector<CString>& separators,
                   bool skipEmpty, bool keepSeparators);
