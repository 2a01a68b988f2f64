// How work for the user-interface side wakes the thread that serves it. That thread
// may sleep while its timers have nothing to do (their needs answer false); whoever
// gives it work (the audio thread included) marks the work and then calls Wake, which
// neither locks nor waits. Without a waker (nothing sleeps) Wake does nothing.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/timers.h"

class CUiWake {
 public:
  // On the serving thread, when it starts to serve: its waker from now on. Wakers
  // given before stay alive with this object, so a Wake that read one a moment ago is
  // still safe.
  void SetWaker(std::shared_ptr<qm::CLoopWaker> waker) {
    if (!waker) return;
    std::lock_guard<std::mutex> lock(m_keptMutex);
    m_waker.store(waker.get(), std::memory_order_release);
    for (const auto& kept : m_kept)
      if (kept == waker) return;
    m_kept.push_back(std::move(waker));
  }
  // Any thread.
  void Wake() const {
    if (const qm::CLoopWaker* waker = m_waker.load(std::memory_order_acquire)) waker->Wake();
  }

 private:
  std::mutex m_keptMutex;
  std::vector<std::shared_ptr<qm::CLoopWaker>> m_kept;
  std::atomic<const qm::CLoopWaker*> m_waker{nullptr};
};
