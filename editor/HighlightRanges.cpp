#include "editor/HighlightRanges.h"

#include <algorithm>

namespace {

HighlightRange* Filler(int first, int last) { return new HighlightRange{first, last, -1, -1}; }

}  // namespace

void CompleteHighlightRanges(HighlightLine& line, int n) {
  std::stable_sort(line.begin(), line.end(),
                   [](const HighlightRange* a, const HighlightRange* b) { return a->start < b->start; });
  HighlightLine completed;
  completed.reserve(line.size() * 2 + 1);
  int next = 0;
  for (HighlightRange* range : line) {
    if (range->start > next) completed.push_back(Filler(next, range->start - 1));
    completed.push_back(range);
    next = range->end + 1;
  }
  if (next < n) completed.push_back(Filler(next, n - 1));
  line.swap(completed);
}

void DeleteHighlightRanges(HighlightLine& line) {
  for (HighlightRange* range : line) delete range;
  line.clear();
}
