// Runs a function on a thread of its own with a stack of the given size, as a host
// may give the thread that loads a plug-in, and waits for it. ThreadSanitizer keeps
// its own state of each thread (most of a megabyte) at the top of the thread's stack:
// there the thread gets that much more.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <functional>

namespace qm::test {

inline bool RunWithStackOf(size_t bytes, const std::function<void()>& fn) {
#if defined(__SANITIZE_THREAD__)
  bytes += size_t{1} << 20;
#endif
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  const bool started = pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)) == 0;
  pthread_attr_destroy(&attr);
  return started && pthread_join(thread, nullptr) == 0;
}

}  // namespace qm::test
