/*
 * Replaces the program's global operator new and delete with malloc and free, and records the
 * largest size asked for while a LargestAllocation exists. The constructor clears the record
 * before it turns watching on, and the destructor turns it off. Both are process-wide, so other
 * threads' allocations count too and two probes must not overlap.
 */
#include "app/tests/alloc_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<int> g_watching{0};
std::atomic<size_t> g_largest{0};

void* Allocate(size_t n) {
  if (g_watching.load(std::memory_order_relaxed)) {
    size_t seen = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once another thread has stored a size at
    // least as large.
    while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
    }
  }
  // malloc(0) may return null, which would pass for a failure, so zero asks for one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

// Every plain and non-throwing form is replaced together, so that whatever this
// program allocates is released by the matching replacement.
void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace qm::test {
LargestAllocation::LargestAllocation() {
  g_largest.store(0);
  g_watching.store(1);
}
LargestAllocation::~LargestAllocation() { g_watching.store(0); }
size_t LargestAllocation::Bytes() const { return g_largest.load(); }
}  // namespace qm::test
