/*
 * Serves all time queries from one replaceable clock, held in an atomic pointer that any thread
 * may read. SetClock and the fake clock change the time first and then call NotifyClockChanged,
 * which calls each registered waiter so that it can look at the new time.
 */
#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/detail/clock_wait.h"

namespace {

class CSystemClock final : public qm::IClock {
 public:
  uint64_t Nanoseconds() const override {
    return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

CSystemClock g_systemClock;
// Never null: SetClock puts the system clock in place of a null argument, so readers need no
// check.
std::atomic<qm::IClock*> g_clock{&g_systemClock};

// Leaked on purpose: waiters may unregister from static destructors of other files.
struct CWaiterList {
  std::mutex mutex;
  std::vector<qm::detail::IClockWaiter*> waiters;
};
CWaiterList& Waiters() {
  // Created on first use, so a waiter may register during static initialisation whatever the order
  // of the files.
  static CWaiterList* list = new CWaiterList;
  return *list;
}

}  // namespace

// The cast keeps the low 32 bits: 4294967296 ms reads as 0.
DWORD timeGetTime() { return (DWORD)(qm::MonotonicNs() / 1000000u); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return FALSE;
  count->QuadPart = (LONGLONG)qm::MonotonicNs();
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  frequency->QuadPart = 1000000000;
  return TRUE;
}

namespace qm {

uint64_t MonotonicNs() { return g_clock.load(std::memory_order_acquire)->Nanoseconds(); }

bool ClockIsManual() { return g_clock.load(std::memory_order_acquire)->IsManual(); }

IClock* SetClock(IClock* clock) {
  IClock* previous = g_clock.exchange(clock ? clock : &g_systemClock, std::memory_order_acq_rel);
  detail::NotifyClockChanged();
  // The system clock is reported as null, which SetClock accepts as the request to restore it, so
  // the result can be passed straight back.
  return previous == &g_systemClock ? nullptr : previous;
}

int64_t IClock::WallNanoseconds() const {
  return (int64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t WallClockNs() { return g_clock.load(std::memory_order_acquire)->WallNanoseconds(); }

int64_t WallClockSeconds() {
  const int64_t ns = WallClockNs();
  // Rounds down for times before 1970 as well, where plain division would round towards zero:
  // -1500000000 ns gives -2, not -1.
  return ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
}

CFakeClock::CFakeClock(uint64_t startMs)
    : m_ns(startMs * 1000000u), m_wallOffset(1700000000LL * 1000000000LL - (int64_t)(startMs * 1000000u)) {
  // Installed last, once time and offset are set, because waiters woken by this call may read them
  // at once.
  m_previous = SetClock(this);
}

int64_t CFakeClock::WallNanoseconds() const {
  return m_wallOffset.load(std::memory_order_acquire) + (int64_t)m_ns.load(std::memory_order_acquire);
}

void CFakeClock::SetWallNanoseconds(int64_t ns) {
  // Only the offset changes; the monotonic time stays put and no waiter is woken.
  m_wallOffset.store(ns - (int64_t)m_ns.load(std::memory_order_acquire), std::memory_order_release);
}

CFakeClock::~CFakeClock() {
  // Restore only when still installed: a later fake clock restores us itself.
  IClock* expected = this;
  if (g_clock.compare_exchange_strong(expected, m_previous ? m_previous : &g_systemClock))
    detail::NotifyClockChanged();
}

uint64_t CFakeClock::Nanoseconds() const { return m_ns.load(std::memory_order_acquire); }

// Widened before multiplying: 5000 ms is 5000000000 ns, too much for 32 bits.
void CFakeClock::Advance(uint32_t ms) { AdvanceNs((uint64_t)ms * 1000000u); }

void CFakeClock::AdvanceNs(uint64_t ns) {
  m_ns.fetch_add(ns, std::memory_order_acq_rel);
  detail::NotifyClockChanged();
}

namespace detail {

void AddClockWaiter(IClockWaiter* waiter) {
  CWaiterList& list = Waiters();
  std::lock_guard<std::mutex> lock(list.mutex);
  list.waiters.push_back(waiter);
}

void RemoveClockWaiter(IClockWaiter* waiter) {
  CWaiterList& list = Waiters();
  std::lock_guard<std::mutex> lock(list.mutex);
  list.waiters.erase(std::remove(list.waiters.begin(), list.waiters.end(), waiter), list.waiters.end());
}

void NotifyClockChanged() {
  // The list lock is held across the callbacks so that a waiter that has removed
  // itself is never called afterwards.
  CWaiterList& list = Waiters();
  std::lock_guard<std::mutex> lock(list.mutex);
  // The mutex is not recursive, so a callback must not add or remove waiters, or set or advance a
  // clock, on this thread.
  for (IClockWaiter* w : list.waiters) w->OnClockChanged();
}

}  // namespace detail
}  // namespace qm
