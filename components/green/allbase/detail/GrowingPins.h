// The one limit of every growing row of pins (array builder and split, routers,
// buses) and the check on the pin counts they store.
#pragma once
#include <stdexcept>

#include "platform/archive.h"

namespace qm::green::detail {

// A growing row never holds more pins than this.
constexpr int kGrowingPinLimit = 4096;

// A stored count of pins beyond the row's first, checked before any pin is made: a
// negative count, or one that would take the row past the limit, cannot come from
// a real file and raises "File corrupted!".
inline void CheckStoredPinCount(long long count) {
  if (count < 0 || count >= kGrowingPinLimit) throw std::runtime_error("File corrupted!");
}

// Reads a stored i32 pin count and checks it as above.
inline int ReadPinCount(CArchive& ar) {
  int count = 0;
  ar >> count;
  CheckStoredPinCount(count);
  return count;
}

}  // namespace qm::green::detail
