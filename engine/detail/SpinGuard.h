// A short lock the audio thread may take: held only for a pointer copy or a free-list
// step, so a waiter yields instead of sleeping on a mutex.
#pragma once
#include <atomic>
#include <thread>

namespace qm::detail {

class SpinGuard {
 public:
  explicit SpinGuard(std::atomic_flag& flag) : m_flag(flag) {
    while (m_flag.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  ~SpinGuard() { m_flag.clear(std::memory_order_release); }
  SpinGuard(const SpinGuard&) = delete;
  SpinGuard& operator=(const SpinGuard&) = delete;

 private:
  std::atomic_flag& m_flag;
};

}  // namespace qm::detail
