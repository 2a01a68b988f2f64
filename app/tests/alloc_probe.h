// Watches the largest single heap allocation made through operator new while a
// probe lives, so that tests can show a reader never sizes a buffer from
// unchecked input.
#pragma once
#include <cstddef>

namespace qm::test {
class LargestAllocation {
 public:
  LargestAllocation();
  ~LargestAllocation();
  size_t Bytes() const;
};
}  // namespace qm::test
