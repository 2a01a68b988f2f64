// Waits that end at a time on the installed clock, shared by the window-timer queues
// and the multimedia-timer thread. With a manual clock such a wait sleeps until the
// clock is advanced or replaced, so tests never sleep for real.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/clock.h"

namespace qm::detail {

constexpr uint64_t kNever = UINT64_MAX;

// Told (on the advancing thread) whenever the installed clock is advanced by hand or
// replaced. The callback takes the waiter's own lock to notify, so a waiter must never
// add or remove itself while holding that lock.
class IClockWaiter {
 public:
  virtual void OnClockChanged() = 0;

 protected:
  ~IClockWaiter() = default;
};
void AddClockWaiter(IClockWaiter* waiter);
// Returns once no callback to waiter is running.
void RemoveClockWaiter(IClockWaiter* waiter);
void NotifyClockChanged();

// Waits on cv (lock held by the caller) until pred() holds or the installed clock
// reaches deadlineNs; returns pred(). The waiter must be registered with
// AddClockWaiter for a manual clock to wake it.
template <class Pred>
bool WaitUntilNs(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadlineNs,
                 Pred pred) {
  for (;;) {
    if (pred()) return true;
    uint64_t now = MonotonicNs();
    if (now >= deadlineNs) return false;
    if (deadlineNs == kNever || ClockIsManual())
      cv.wait(lock);
    else
      cv.wait_for(lock, std::chrono::nanoseconds(deadlineNs - now));
  }
}

}  // namespace qm::detail
