/*
 * Heap calls are tallied per thread by putting counting wrappers in front of the C allocator.
 * Constructing a CCountAllocations clears the thread's tallies and switches counting on, and each
 * wrapper then passes through Count() before handing over to the C library. The operators new and
 * delete add nothing themselves, because they reach the heap through the wrapped malloc,
 * aligned_alloc and free. In a sanitizer build the wrappers are left out and two hooks call
 * Count() instead.
 */
#include "engine/tests/CountingAllocator.h"

#include <cstdlib>
#include <new>

// Every way into the heap is counted: operator new and delete reach the C allocator,
// and the C allocator's entries (malloc, calloc, realloc, aligned_alloc,
// posix_memalign, memalign, valloc and free) are counted where they are entered. A
// sanitizer owns the C allocator itself and calls its allocation hooks instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QM_COUNT_THROUGH_SANITIZER_HOOKS 1
// The sanitizer run-time's entry (its header is not always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#endif

namespace {

// The state belongs to the thread, not to a CCountAllocations object, so a count must be opened,
// read and closed on the same thread, one at a time.
thread_local bool t_counting = false;
thread_local size_t t_calls = 0;
thread_local size_t t_watched = 0;
thread_local bool (*t_during)() = nullptr;

// The predicate runs inside the allocator call while counting is still on, so it must not allocate
// or free: that would enter Count() again without end.
inline void Count() {
  if (!t_counting) return;
  ++t_calls;
  if (t_during && t_during()) ++t_watched;
}

}  // namespace

namespace qm::test {

CCountAllocations::CCountAllocations() {
  t_calls = 0;
  t_watched = 0;
  t_during = nullptr;
  t_counting = true;
}
CCountAllocations::~CCountAllocations() {
  t_counting = false;
  t_during = nullptr;
}
size_t CCountAllocations::Calls() const { return t_calls; }
void CCountAllocations::Watch(bool (*during)()) { t_during = during; }
size_t CCountAllocations::CallsWatched() const { return t_watched; }

}  // namespace qm::test

#ifdef QM_COUNT_THROUGH_SANITIZER_HOOKS

namespace {
void OnMalloc(const volatile void*, size_t) { Count(); }
void OnFree(const volatile void*) { Count(); }
// The initialiser is there for its side effect, installing the hooks during static initialisation.
const int g_hooks = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
}  // namespace

#else

// The C library's own entries, which the replacements below hand over to.
extern "C" {
// Calling malloc or free by their plain names from the wrappers would recurse into the wrappers.
void* __libc_malloc(size_t size) noexcept;
void* __libc_calloc(size_t count, size_t size) noexcept;
void* __libc_realloc(void* p, size_t size) noexcept;
void* __libc_memalign(size_t alignment, size_t size) noexcept;
void* __libc_valloc(size_t size) noexcept;
void __libc_free(void* p) noexcept;

void* malloc(size_t size) noexcept {
  Count();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
  Count();
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) noexcept {
  Count();
  return __libc_realloc(p, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
  Count();
  return __libc_memalign(alignment, size);
}
void* memalign(size_t alignment, size_t size) noexcept {
  Count();
  return __libc_memalign(alignment, size);
}
void* valloc(size_t size) noexcept {
  Count();
  return __libc_valloc(size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  Count();
  // A power of two shares no bit with its predecessor: 16 & 15 is 0, while 24 & 23 is 16 and is
  // refused. The call has been counted by then, refused or not.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
  void* p = __libc_memalign(alignment, size);
  // A null result for size 0 is no failure; on a real one *out stays untouched.
  if (!p && size) return 12;  // ENOMEM
  *out = p;
  return 0;
}
void free(void* p) noexcept {
  // Freeing null does no heap work and is not counted, which also covers deleting a null pointer.
  if (!p) return;
  Count();
  __libc_free(p);
}
}  // extern "C"

namespace {

// Counted once, inside the C allocator.
void* Allocate(size_t size, size_t alignment) {
  // malloc(0) may return null, which would be mistaken for exhaustion below.
  if (size == 0) size = 1;
  // Plain new passes alignment 0 and so takes malloc. The aligned path rounds the size up to a
  // multiple of the alignment: 100 bytes at 64 become 128.
  void* p = alignment > alignof(std::max_align_t)
                ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                : std::malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}

// Memory from malloc and aligned_alloc is released alike, so the delete forms can ignore size and
// alignment.
void Free(void* p) { std::free(p); }

}  // namespace

void* operator new(size_t size) { return Allocate(size, 0); }
void* operator new[](size_t size) { return Allocate(size, 0); }
void* operator new(size_t size, std::align_val_t a) { return Allocate(size, (size_t)a); }
void* operator new[](size_t size, std::align_val_t a) { return Allocate(size, (size_t)a); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  // The exception has to be caught here, since leaving a noexcept function would terminate the
  // program.
  try {
    return Allocate(size, 0);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, 0);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, size_t) noexcept { Free(p); }
void operator delete[](void* p, size_t) noexcept { Free(p); }
void operator delete(void* p, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }

#endif
