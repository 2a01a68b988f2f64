// Counts the allocator calls one thread makes while asked to: the test program that
// links CountingAllocator.cpp counts operator new and delete and the C allocator's
// entries (malloc, calloc, realloc, aligned_alloc, posix_memalign, free and the rest).
// Only the thread that opened the count is counted.
#pragma once
#include <cstddef>

// The sanitizers bring allocators of their own: there the count sees nothing.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QM_COUNTS_ALLOCATIONS 0
#else
#define QM_COUNTS_ALLOCATIONS 1
#endif

namespace qm::test {

class CCountAllocations {
 public:
  CCountAllocations();
  ~CCountAllocations();
  CCountAllocations(const CCountAllocations&) = delete;
  CCountAllocations& operator=(const CCountAllocations&) = delete;
  // Allocations and frees on this thread since the count opened.
  size_t Calls() const;
  // Of those, the calls made while `during` answered true (asked at each call).
  void Watch(bool (*during)());
  size_t CallsWatched() const;
};

}  // namespace qm::test
