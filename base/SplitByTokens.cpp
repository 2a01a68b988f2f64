#include "base/SplitByTokens.h"

void SplitByTokens(const CString& text, std::vector<CString>& result, const std::vector<CString>& separators,
                   bool skipEmpty, bool keepSeparators) {
  if (text.IsEmpty()) return;
  int pos = 0;
  int previous = -1;  // list index of the previous separator found
  // Where each separator occurs next (or -1: nowhere more), searched again only once
  // the split has passed it: a separator that the text never holds (a "\r\n" in a
  // file of "\n" line ends) is searched for once, not once per piece, and the split
  // stays linear in the text.
  std::vector<int> next(separators.size(), -2);
  for (;;) {
    int found = -1, at = text.GetLength();
    for (int s = 0; s < (int)separators.size(); ++s) {
      if (separators[(size_t)s].IsEmpty()) continue;  // an empty separator would match forever
      int& hit = next[(size_t)s];
      if (hit == -2 || (hit >= 0 && hit < pos)) hit = text.Find(separators[(size_t)s], pos);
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
