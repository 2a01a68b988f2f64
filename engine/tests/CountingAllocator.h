// Counts the allocator calls one thread makes while asked to: the test program that
// links CountingAllocator.cpp replaces the global operator new and delete with
// counting ones. Only the thread that opened the count is counted.
#pragma once
#include <cstddef>

namespace qm::test {

class CCountAllocations {
 public:
  CCountAllocations();
  ~CCountAllocations();
  CCountAllocations(const CCountAllocations&) = delete;
  CCountAllocations& operator=(const CCountAllocations&) = delete;
  // Allocations and frees on this thread since the count opened.
  size_t Calls() const;
};

}  // namespace qm::test
