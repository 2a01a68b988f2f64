#include "platform/tests/LargestMalloc.h"

#include <atomic>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QM_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QM_SANITIZED_HEAP 1
#endif
#endif

namespace {
std::atomic<int> g_watching{0};
std::atomic<size_t> g_largest{0};

void Note(size_t n) {
  if (!g_watching.load(std::memory_order_relaxed)) return;
  size_t seen = g_largest.load(std::memory_order_relaxed);
  while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
  }
}
}  // namespace

#ifndef QM_SANITIZED_HEAP
// The C library's own entry points, which its malloc family calls in turn; the
// memory they hand out is the same heap, so every free goes back the same way.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);

void* malloc(size_t size) {
  Note(size);
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  size_t total = 0;
  Note(__builtin_mul_overflow(count, size, &total) ? (size_t)-1 : total);
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
  Note(size);
  return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
}
#endif

namespace qm::test {
CLargestMalloc::CLargestMalloc() {
  g_largest.store(0);
  g_watching.store(1);
}
CLargestMalloc::~CLargestMalloc() { g_watching.store(0); }
size_t CLargestMalloc::Bytes() const { return g_largest.load(); }
bool CLargestMalloc::Watching() {
#ifdef QM_SANITIZED_HEAP
  return false;
#else
  return true;
#endif
}
}  // namespace qm::test
