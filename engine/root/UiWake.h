// How work for the user-interface side wakes the thread that serves it. That thread
// may sleep while its timers have nothing to do (their needs answer false); whoever
// gives it work (the audio thread included) marks the work and then calls Wake, which
// neither locks nor waits. Without a waker (nothing sleeps) Wake does nothing.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/timers.h"

class CUiWake {
 public:
  // On the serving thread, when it starts to serve: its waker from now on. The waker
  // given before stays alive until the next change, so a Wake that read it a moment
  // ago is still safe.
  void SetWaker(std::shared_ptr<qm::CLoopWaker> waker) {
    if (!waker) return;
    std::lock_guard<std::mutex> lock(m_keptMutex);
    if (waker == m_current) return;
    m_waker.store(waker.get(), std::memory_order_release);
    m_retired = std::exchange(m_current, std::move(waker));
  }
  // When the serving thread stops serving and nothing gives it work any more: no
  // waker is kept.
  void Clear() {
    std::lock_guard<std::mutex> lock(m_keptMutex);
    m_waker.store(nullptr, std::memory_order_release);
    m_current.reset();
    m_retired.reset();
  }
  // Any thread.
  void Wake() const {
    if (const qm::CLoopWaker* waker = m_waker.load(std::memory_order_acquire)) waker->Wake();
  }

 private:
  std::mutex m_keptMutex;
  std::shared_ptr<qm::CLoopWaker> m_current, m_retired;
  std::atomic<const qm::CLoopWaker*> m_waker{nullptr};
};
