// Watches the largest single request any code in the process makes to the C heap
// (malloc, calloc, realloc) while a probe lives, the drawing library and its codecs
// included: the test program that links LargestMalloc.cpp replaces those three
// functions with ones that note the size and forward to the C library's own. The
// sanitizer builds keep their own allocator, so there the probe sees nothing and
// says so.
#pragma once
#include <cstddef>

namespace qm::test {

class CLargestMalloc {
 public:
  CLargestMalloc();
  ~CLargestMalloc();
  CLargestMalloc(const CLargestMalloc&) = delete;
  CLargestMalloc& operator=(const CLargestMalloc&) = delete;
  size_t Bytes() const;
  // False in the sanitizer builds, where no request is seen.
  static bool Watching();
};

}  // namespace qm::test
