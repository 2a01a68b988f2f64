#include "platform/mmtimer.h"

#include <poll.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include "platform/detail/clock_wait.h"
#include "platform/timers.h"
#include "platform/turn_boundary.h"

namespace {

constexpr UINT kMaxDelayMs = 1000000;

struct CMmTimer {
  UINT delayMs;
  bool periodic;
  LPTIMECALLBACK callback;
  DWORD_PTR user;
  uint64_t dueNs;
  uint64_t order;  // creation order; breaks ties between equal due times
  qm::MmTimerNeed need = nullptr;
  void* needContext = nullptr;

  bool Idle() const { return need && !need(needContext); }
};

// One process-wide service: the timer table, the timer thread and the hand-driven
// count. Callbacks run with the table unlocked, one at a time.
class CMmTimerService final : public qm::detail::IClockWaiter {
 public:
  CMmTimerService() { qm::detail::AddClockWaiter(this); }

  MMRESULT Set(UINT delay, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
    if (delay < 1 || delay > kMaxDelayMs || !callback) return 0;
    if (flags & ~(UINT)(TIME_PERIODIC | TIME_KILL_SYNCHRONOUS)) return 0;  // event-handle kinds: not offered
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_shutdown) return 0;
    if (!m_thread.joinable()) m_thread = std::thread([this] { ThreadMain(); });
    UINT id = m_nextId;
    while (id == 0 || m_timers.count(id)) ++id;
    m_nextId = id + 1;
    m_timers[id] = CMmTimer{delay, (flags & TIME_PERIODIC) != 0, callback, user,
                            qm::MonotonicNs() + (uint64_t)delay * 1000000u, m_nextOrder++};
    Changed();
    return id;
  }

  MMRESULT Kill(UINT id) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return MMSYSERR_INVALPARAM;
    m_timers.erase(it);
    Changed();
    // From its own callback the kill cannot wait for that callback to end.
    if (m_runningOn != std::this_thread::get_id())
      m_cv.wait(lock, [&] { return m_running != id; });
    return TIMERR_NOERROR;
  }

  BOOL SetNeed(UINT id, qm::MmTimerNeed need, void* context) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_timers.find(id);
    if (it == m_timers.end()) return FALSE;
    it->second.need = need;
    it->second.needContext = context;
    Changed();
    return TRUE;
  }

  void Wake() { m_waker.Wake(); }

  void BeginHandDriven() {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_handDriven;
    m_cv.wait(lock, [&] { return m_running == 0 || m_runningOn == std::this_thread::get_id(); });
    Changed();
  }

  void EndHandDriven() {
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_handDriven;
    Changed();
  }

  int Pump() {
    std::unique_lock<std::mutex> lock(m_mutex);
    uint64_t now = qm::MonotonicNs();
    int fired = 0;
    while (FireOneDue(lock, now)) ++fired;
    return fired;
  }

  void Shutdown() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_shutdown = true;
      Changed();
    }
    if (m_thread.joinable()) m_thread.join();
    qm::detail::RemoveClockWaiter(this);
  }

  void OnClockChanged() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cv.notify_all();
    m_waker.Wake();
  }

 private:
  // Called with the lock held.
  void Changed() {
    ++m_generation;
    m_cv.notify_all();
    m_waker.Wake();
  }

  // The thread sleeps on the waker, so that WakeMmTimers needs no lock: until the
  // earliest due timer that has work, a change of the table or the clock, or a wake.
  // The clock is read only under the lock: a clock being swapped out (a test's) waits
  // for the read in OnClockChanged, so it may go once the swap returns.
  void ThreadMain() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_shutdown) {
      const uint64_t now = qm::MonotonicNs();
      if (m_handDriven == 0 && FireOneDue(lock, now)) continue;
      uint64_t deadline = qm::detail::kNever;
      if (m_handDriven == 0)
        for (const auto& [id, t] : m_timers)
          if (!t.Idle()) deadline = std::min(deadline, t.dueNs);
      const bool manual = qm::ClockIsManual();
      lock.unlock();
      if (deadline > now) {
        const bool timed = deadline != qm::detail::kNever && !manual;
        timespec span{};
        if (timed) {
          const uint64_t wait = deadline - now;
          span.tv_sec = (time_t)std::min<uint64_t>(wait / 1000000000u, INT_MAX);
          span.tv_nsec = (long)(wait % 1000000000u);
        }
        pollfd fd{m_waker.Fd(), POLLIN, 0};
        (void)ppoll(&fd, 1, timed ? &span : nullptr, nullptr);
      }
      // What the wakes so far announced is looked at under the lock below.
      m_waker.Drain();
      lock.lock();
    }
  }

  // Fires the timer that is due earliest at limitNs, if any. The lock is held on entry
  // and exit and released around the callback.
  bool FireOneDue(std::unique_lock<std::mutex>& lock, uint64_t limitNs) {
    const std::thread::id self = std::this_thread::get_id();
    while (m_running != 0) {
      if (m_runningOn == self) return false;  // no nested firing from inside a callback
      m_cv.wait(lock);
    }
    auto best = m_timers.end();
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
      const CMmTimer& t = it->second;
      if (t.dueNs > limitNs || t.Idle()) continue;
      if (best == m_timers.end() || t.dueNs < best->second.dueNs ||
          (t.dueNs == best->second.dueNs && t.order < best->second.order))
        best = it;
    }
    if (best == m_timers.end()) return false;
    const UINT id = best->first;
    const LPTIMECALLBACK callback = best->second.callback;
    const DWORD_PTR user = best->second.user;
    if (best->second.periodic) {
      CMmTimer& t = best->second;
      const uint64_t period = (uint64_t)t.delayMs * 1000000u;
      const uint64_t now = qm::MonotonicNs();
      t.dueNs += period;
      if (t.dueNs <= now) t.dueNs = now + period;
    } else {
      m_timers.erase(best);
    }
    m_running = id;
    m_runningOn = self;
    lock.unlock();
    // A callback that fails ends only its own firing: the timer thread goes on.
    (void)qm::CatchTurn("Multimedia timer", [&] { callback(id, 0, user, 0, 0); });
    lock.lock();
    m_running = 0;
    m_runningOn = std::thread::id();
    m_cv.notify_all();
    return true;
  }

  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::map<UINT, CMmTimer> m_timers;
  UINT m_nextId = 1;
  uint64_t m_nextOrder = 0;
  uint64_t m_generation = 0;
  int m_handDriven = 0;
  bool m_shutdown = false;
  UINT m_running = 0;              // the timer whose callback runs now, 0 for none
  std::thread::id m_runningOn;     // the thread that runs it
  std::thread m_thread;
  qm::CLoopWaker m_waker;
};

CMmTimerService* g_service = nullptr;

CMmTimerService& Service() {
  // Leaked: timers may be killed from other files' static destructors. A local static
  // rather than std::call_once, whose every call touches thread-locals (the audio
  // thread wakes the timers).
  static CMmTimerService* const service = g_service = new CMmTimerService;
  return *service;
}

// Stops and joins the timer thread when the library goes away, so that no thread
// runs our code after an unload.
struct CThreadReaper {
  ~CThreadReaper() {
    if (g_service) g_service->Shutdown();
  }
} g_reaper;

}  // namespace

MMRESULT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
  return Service().Set(delay, callback, user, flags);
}

MMRESULT timeKillEvent(UINT timerId) { return Service().Kill(timerId); }

namespace qm {

BOOL SetMmTimerNeed(MMRESULT timerId, MmTimerNeed need, void* context) { return Service().SetNeed(timerId, need, context); }

void WakeMmTimers() { Service().Wake(); }

CMmTimerHandDriven::CMmTimerHandDriven() { Service().BeginHandDriven(); }
CMmTimerHandDriven::~CMmTimerHandDriven() { Service().EndHandDriven(); }
int CMmTimerHandDriven::Pump() { return Service().Pump(); }

}  // namespace qm
