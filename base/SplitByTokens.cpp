#include "base/SplitByTokens.h"

void SplitByTokens(const CString& text, std::vector<CString>& result, const std::vector<CString>& separators,
                   bool skipEmpty, bool keepSeparators) {
  if (text.IsEmpty()) return;
  int pos = 0;
  int previous = -1;  // list index of the previous separator found
  for (;;) {
    int found = -1, at = text.GetLength();
    for (int s = 0; s < (int)separators.size(); ++s) {
      if (separators[(size_t)s].IsEmpty()) continue;  // an empty separator would match forever
      const int hit = text.Find(separators[(size_t)s], pos);
      if (hit >= 0 && (found < 0 || hit < at)) {
        found = s;
        at = hit;
      }
    }
    CString piece = text.Mid(pos, at - pos);
    if (!(skipEmpty && piece.IsEmpty() && found != previous)) result.push_back(piece.Trim());
    if (found < 0) return;
    if (keepSeparators) result.push_back(separators[(size_t)found]);
    previous = found;
    pos = at + separators[(size_t)found].GetLength();
  }
}
