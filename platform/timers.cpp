#include "platform/timers.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/check.h"
#include "platform/clock.h"
#include "platform/dropped_messages.h"
#include "platform/detail/clock_wait.h"
#include "platform/thread_event.h"

namespace {

constexpr size_t kMaxPosted = 10000;
constexpr uint64_t kNoLimit = UINT64_MAX;

struct CTimer {
  HWND hwnd;        // null for a thread timer
  UINT_PTR id;
  UINT elapseMs;
  TIMERPROC proc;
  uint64_t dueNs;
  uint64_t order;   // breaks ties between equal due times
};

struct CPosted {
  MSG msg;
  uint64_t seq;
};

// A timer's need (SetTimerNeed), kept apart from the timer so that it outlives a
// SetTimer/KillTimer of the same id.
struct CNeed {
  HWND hwnd;
  UINT_PTR id;
  qm::TimerNeed need;
  void* context;
};

// One thread's queue. Posted messages arrive from any thread; timers are changed by
// the owning thread (and dropped by ForgetWindowHandle from any thread), under the
// same lock, so that dispatch checks are simple.
struct CQueue {
  explicit CQueue(DWORD thread) : threadId(thread) {}
  const DWORD threadId;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<CPosted> posted;
  uint64_t nextSeq = 0;
  std::vector<CTimer> timers;
  uint64_t nextTimerOrder = 0;
  std::vector<CNeed> needs;
  std::shared_ptr<qm::CLoopWaker> waker;  // made when the thread first asks for it
  uint64_t generation = 0;  // bumped by every change a waiting GetMessage must see
  bool dead = false;        // the thread has ended

  void Changed() {
    ++generation;
    cv.notify_all();
    if (waker) waker->Wake();
  }
  // Whether the timer has nothing to do now (its need answers false). Queue locked.
  bool Idle(const CTimer& t) const {
    for (const CNeed& n : needs)
      if (n.hwnd == t.hwnd && n.id == t.id) return !n.need(n.context);
    return false;
  }
};

struct CWindow {
  WNDPROC proc;
  LONG_PTR userData;
  std::shared_ptr<CQueue> queue;
  bool destroying = false;
};

struct CFilter {
  HWND hwnd;
  UINT min, max;

  bool PassesId(UINT message) const {
    return (min == 0 && max == 0) || (message >= min && message <= max);
  }
  bool PassesWindow(HWND h) const {
    if (hwnd == nullptr) return true;
    if (hwnd == HWND_THREAD_ONLY) return h == nullptr;
    return h == hwnd;
  }
  bool Passes(const MSG& m) const {
    return m.message == WM_QUIT || (PassesWindow(m.hwnd) && PassesId(m.message));
  }
};

// Lock order: the registry's mutex before any queue's mutex, never the reverse.
class CRegistry final : public qm::detail::IClockWaiter {
 public:
  CRegistry() { qm::detail::AddClockWaiter(this); }

  std::mutex mutex;
  std::unordered_map<DWORD, std::shared_ptr<CQueue>> queues;
  std::unordered_map<HWND, CWindow> windows;
  uintptr_t nextHwnd = 0x1000;

  void OnClockChanged() override {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& [id, q] : queues) {
      std::lock_guard<std::mutex> qlock(q->mutex);
      q->cv.notify_all();
      if (q->waker) q->waker->Wake();
    }
  }
};

CRegistry& Registry() {
  static CRegistry* registry = new CRegistry;  // leaked: thread exits may come after static destructors
  return *registry;
}

std::atomic<UINT_PTR> g_nextThreadTimerId{1};

struct CDropHandlers {
  std::mutex mutex;
  std::vector<DroppedMessageHandler> handlers;
};
CDropHandlers& DropHandlers() {
  static CDropHandlers* handlers = new CDropHandlers;  // leaked: thread exits may come after static destructors
  return *handlers;
}

// Hands messages that no procedure will see to the handlers; no lock held.
void NotifyDropped(const std::vector<MSG>& dropped) {
  if (dropped.empty()) return;
  std::vector<DroppedMessageHandler> handlers;
  {
    CDropHandlers& d = DropHandlers();
    std::lock_guard<std::mutex> lock(d.mutex);
    handlers = d.handlers;
  }
  for (const MSG& m : dropped)
    for (DroppedMessageHandler handler : handlers) handler(m);
}

// Takes the posted messages that pass the test out of the queue. Queue locked.
template <class Test>
std::vector<MSG> TakePosted(CQueue& q, Test test) {
  std::vector<MSG> taken;
  std::erase_if(q.posted, [&](const CPosted& p) {
    if (!test(p.msg)) return false;
    taken.push_back(p.msg);
    return true;
  });
  return taken;
}

// Drops the thread's queue and windows when the thread ends, as the system does.
struct CThreadQueue {
  std::shared_ptr<CQueue> queue;
  ~CThreadQueue() {
    if (!queue) return;
    std::vector<MSG> dropped;
    {
      CRegistry& r = Registry();
      std::lock_guard<std::mutex> lock(r.mutex);
      r.queues.erase(queue->threadId);
      for (auto it = r.windows.begin(); it != r.windows.end();)
        it = it->second.queue == queue ? r.windows.erase(it) : std::next(it);
      std::lock_guard<std::mutex> qlock(queue->mutex);
      queue->dead = true;
      dropped = TakePosted(*queue, [](const MSG&) { return true; });
      queue->timers.clear();
    }
    NotifyDropped(dropped);
  }
};
thread_local CThreadQueue t_queue;

const std::shared_ptr<CQueue>& CurrentQueue() {
  if (!t_queue.queue) {
    auto q = std::make_shared<CQueue>(GetCurrentThreadId());
    CRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.queues[q->threadId] = q;
    t_queue.queue = std::move(q);
  }
  return t_queue.queue;
}

std::shared_ptr<CQueue> QueueOfWindow(HWND hwnd) {
  CRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.windows.find(hwnd);
  return it == r.windows.end() ? nullptr : it->second.queue;
}

// A window of the calling thread, or null.
std::shared_ptr<CQueue> OwnQueueOfWindow(HWND hwnd) {
  auto q = QueueOfWindow(hwnd);
  return q && q == CurrentQueue() ? q : nullptr;
}

bool Post(CQueue& q, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> lock(q.mutex);
  if (q.dead || q.posted.size() >= kMaxPosted) return false;
  q.posted.push_back({MSG{hwnd, message, wParam, lParam, timeGetTime()}, q.nextSeq++});
  q.Changed();
  return true;
}

CTimer* FindTimer(CQueue& q, HWND hwnd, UINT_PTR id) {
  for (CTimer& t : q.timers)
    if (t.hwnd == hwnd && t.id == id) return &t;
  return nullptr;
}

// The earliest timer due by limitNs that passes filter and has work, or null. Queue
// locked.
CTimer* DueTimer(CQueue& q, const CFilter& filter, uint64_t limitNs) {
  if (!filter.PassesId(WM_TIMER)) return nullptr;
  CTimer* best = nullptr;
  for (CTimer& t : q.timers) {
    if (t.dueNs > limitNs || !filter.PassesWindow(t.hwnd) || q.Idle(t)) continue;
    if (!best || t.dueNs < best->dueNs || (t.dueNs == best->dueNs && t.order < best->order)) best = &t;
  }
  return best;
}

// Takes the next message for filter: posted messages with a sequence below seqLimit
// first, then a timer due by limitNs. Queue locked.
bool Retrieve(CQueue& q, const CFilter& filter, bool remove, uint64_t seqLimit, uint64_t limitNs, MSG* out) {
  for (auto it = q.posted.begin(); it != q.posted.end() && it->seq < seqLimit; ++it) {
    if (!filter.Passes(it->msg)) continue;
    *out = it->msg;
    if (remove) q.posted.erase(it);
    return true;
  }
  if (CTimer* t = DueTimer(q, filter, limitNs)) {
    *out = MSG{t->hwnd, WM_TIMER, t->id, (LPARAM)t->proc, timeGetTime()};
    // Rearmed from now: periods missed while the thread was busy collapse into one.
    if (remove) t->dueNs = qm::MonotonicNs() + (uint64_t)t->elapseMs * 1000000u;
    return true;
  }
  return false;
}

// Drops a window's timers, their needs and its posted messages, which it returns.
// Queue locked.
std::vector<MSG> DropWindowWork(CQueue& q, HWND hwnd) {
  std::erase_if(q.timers, [&](const CTimer& t) { return t.hwnd == hwnd; });
  std::erase_if(q.needs, [&](const CNeed& n) { return n.hwnd == hwnd; });
  std::vector<MSG> dropped = TakePosted(q, [&](const MSG& m) { return m.hwnd == hwnd; });
  q.Changed();
  return dropped;
}

UINT ClampElapse(UINT ms) {
  if (ms < USER_TIMER_MINIMUM) return USER_TIMER_MINIMUM;
  if (ms > USER_TIMER_MAXIMUM) return USER_TIMER_MAXIMUM;
  return ms;
}

void Arm(CQueue& q, CTimer& t, UINT elapseMs, TIMERPROC proc) {
  t.elapseMs = elapseMs;
  t.proc = proc;
  t.dueNs = qm::MonotonicNs() + (uint64_t)elapseMs * 1000000u;
  t.order = q.nextTimerOrder++;
  q.Changed();
}

}  // namespace

UINT_PTR SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapseMs, TIMERPROC proc) {
  elapseMs = ClampElapse(elapseMs);
  std::shared_ptr<CQueue> q = hwnd ? OwnQueueOfWindow(hwnd) : CurrentQueue();
  if (!q) return 0;
  std::lock_guard<std::mutex> lock(q->mutex);
  if (CTimer* t = (hwnd || idEvent) ? FindTimer(*q, hwnd, idEvent) : nullptr) {
    Arm(*q, *t, elapseMs, proc);
    return hwnd && idEvent == 0 ? 1 : idEvent;
  }
  UINT_PTR id = idEvent;
  if (!hwnd) {
    // Process-unique, so that a process-wide map can key thread timers by id.
    do id = g_nextThreadTimerId.fetch_add(1, std::memory_order_relaxed);
    while (id == 0);
  }
  q->timers.push_back(CTimer{hwnd, id, 0, nullptr, 0, 0});
  Arm(*q, q->timers.back(), elapseMs, proc);
  return hwnd && id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR idEvent) {
  std::shared_ptr<CQueue> q = hwnd ? OwnQueueOfWindow(hwnd) : CurrentQueue();
  if (!q) return FALSE;
  std::lock_guard<std::mutex> lock(q->mutex);
  for (auto it = q->timers.begin(); it != q->timers.end(); ++it) {
    if (it->hwnd == hwnd && it->id == idEvent) {
      q->timers.erase(it);
      q->Changed();
      return TRUE;
    }
  }
  return FALSE;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<CQueue> q = hwnd ? QueueOfWindow(hwnd) : CurrentQueue();
  return q && Post(*q, hwnd, message, wParam, lParam) ? TRUE : FALSE;
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<CQueue> q;
  {
    CRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.queues.find(threadId);
    if (it != r.queues.end()) q = it->second;
  }
  return q && Post(*q, nullptr, message, wParam, lParam) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode) { Post(*CurrentQueue(), nullptr, WM_QUIT, (WPARAM)exitCode, 0); }

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!msg) return FALSE;
  if (hwnd && hwnd != HWND_THREAD_ONLY && !IsWindow(hwnd)) return FALSE;
  CQueue& q = *CurrentQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  return Retrieve(q, CFilter{hwnd, filterMin, filterMax}, (removeFlags & PM_REMOVE) != 0, kNoLimit,
                  qm::MonotonicNs(), msg)
             ? TRUE
             : FALSE;
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg) return -1;
  if (hwnd && hwnd != HWND_THREAD_ONLY && !IsWindow(hwnd)) return -1;
  const CFilter filter{hwnd, filterMin, filterMax};
  CQueue& q = *CurrentQueue();
  std::unique_lock<std::mutex> lock(q.mutex);
  for (;;) {
    if (Retrieve(q, filter, true, kNoLimit, qm::MonotonicNs(), msg)) return msg->message == WM_QUIT ? 0 : 1;
    uint64_t deadline = qm::detail::kNever;
    if (CTimer* t = DueTimer(q, filter, qm::detail::kNever)) deadline = t->dueNs;
    // A timer without work may get some from a thread that only wakes the waker: this
    // wait looks again at its next period.
    const uint64_t now = qm::MonotonicNs();
    for (const CTimer& t : q.timers)
      if (filter.PassesId(WM_TIMER) && filter.PassesWindow(t.hwnd) && q.Idle(t)) {
        const uint64_t period = (uint64_t)t.elapseMs * 1000000u;
        const uint64_t next = t.dueNs > now ? t.dueNs : now + period - (now - t.dueNs) % period;
        deadline = std::min(deadline, next);
      }
    uint64_t generation = q.generation;
    qm::detail::WaitUntilNs(q.cv, lock, deadline, [&] { return q.generation != generation; });
  }
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    TIMERPROC proc = nullptr;
    {
      // Only a live timer's own procedure is called: a WM_TIMER retrieved before its
      // timer was killed or replaced is dropped.
      CQueue& q = *CurrentQueue();
      std::lock_guard<std::mutex> lock(q.mutex);
      CTimer* t = FindTimer(q, msg->hwnd, msg->wParam);
      if (t && (LPARAM)t->proc == msg->lParam) proc = t->proc;
    }
    if (proc) proc(msg->hwnd, WM_TIMER, msg->wParam, timeGetTime());
    return 0;
  }
  if (!msg->hwnd) return 0;
  if (!IsWindow(msg->hwnd)) {
    // Posted before its window went (from another thread): nobody will see it.
    NotifyDropped({*msg});
    return 0;
  }
  return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void AddDroppedMessageHandler(DroppedMessageHandler handler) {
  if (!handler) return;
  CDropHandlers& d = DropHandlers();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (std::find(d.handlers.begin(), d.handlers.end(), handler) == d.handlers.end()) d.handlers.push_back(handler);
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    CRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.windows.find(hwnd);
    if (it != r.windows.end() && it->second.queue == t_queue.queue) proc = it->second.proc;
  }
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

BOOL DestroyWindow(HWND hwnd) {
  std::shared_ptr<CQueue> q = CurrentQueue();
  CRegistry& r = Registry();
  auto procFor = [&](bool startDestroying) -> WNDPROC {
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.windows.find(hwnd);
    if (it == r.windows.end() || it->second.queue != q) return nullptr;
    if (startDestroying) {
      if (it->second.destroying) return nullptr;  // already on its way out
      it->second.destroying = true;
    }
    return it->second.proc;
  };
  WNDPROC proc = procFor(true);
  if (!proc) return FALSE;
  proc(hwnd, WM_DESTROY, 0, 0);
  if ((proc = procFor(false))) proc(hwnd, WM_NCDESTROY, 0, 0);
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    r.windows.erase(hwnd);
  }
  std::vector<MSG> dropped;
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    dropped = DropWindowWork(*q, hwnd);
  }
  NotifyDropped(dropped);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  if (!hwnd) return FALSE;
  CRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.windows.count(hwnd) ? TRUE : FALSE;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  CRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.windows.find(hwnd);
  if (it == r.windows.end()) return 0;
  if (index == GWLP_WNDPROC) return (LONG_PTR)it->second.proc;
  if (index == GWLP_USERDATA) return it->second.userData;
  return 0;
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  CRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.windows.find(hwnd);
  if (it == r.windows.end()) return 0;
  LONG_PTR previous = 0;
  if (index == GWLP_WNDPROC && value) {
    previous = (LONG_PTR)it->second.proc;
    it->second.proc = (WNDPROC)value;
  } else if (index == GWLP_USERDATA) {
    previous = it->second.userData;
    it->second.userData = value;
  }
  return previous;
}

namespace qm {

HWND CreateWindowHandle(WNDPROC proc, LONG_PTR userData) {
  if (!proc) return nullptr;
  std::shared_ptr<CQueue> q = CurrentQueue();
  CRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Never reused, so a stale handle cannot reach a newer window.
  HWND hwnd = (HWND)r.nextHwnd;
  r.nextHwnd += 8;
  r.windows.emplace(hwnd, CWindow{proc, userData, std::move(q)});
  return hwnd;
}

BOOL ForgetWindowHandle(HWND hwnd) {
  std::vector<MSG> dropped;
  {
    CRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.windows.find(hwnd);
    if (it == r.windows.end() || it->second.destroying) return FALSE;
    const std::shared_ptr<CQueue> q = it->second.queue;
    r.windows.erase(it);
    // Under both locks: the owning thread asks a need only with its queue locked, so
    // once this returns no need of the window runs or starts.
    std::lock_guard<std::mutex> qlock(q->mutex);
    dropped = DropWindowWork(*q, hwnd);
  }
  NotifyDropped(dropped);
  return TRUE;
}

BOOL SetTimerNeed(HWND hwnd, UINT_PTR id, TimerNeed need, void* context) {
  std::shared_ptr<CQueue> q = hwnd ? OwnQueueOfWindow(hwnd) : CurrentQueue();
  if (!q) return FALSE;
  std::lock_guard<std::mutex> lock(q->mutex);
  std::erase_if(q->needs, [&](const CNeed& n) { return n.hwnd == hwnd && n.id == id; });
  if (need) q->needs.push_back(CNeed{hwnd, id, need, context});
  q->Changed();
  return TRUE;
}

CLoopWaker::CLoopWaker() : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CLoopWaker::~CLoopWaker() {
  if (m_fd >= 0) close(m_fd);
}

void CLoopWaker::Wake() const {
  const uint64_t one = 1;
  // A full counter already wakes the loop; nothing else can go wrong worth telling.
  if (m_fd >= 0) (void)!write(m_fd, &one, sizeof one);
}

void CLoopWaker::Drain() const {
  uint64_t count = 0;
  if (m_fd >= 0) (void)!read(m_fd, &count, sizeof count);
}

std::shared_ptr<CLoopWaker> ThreadWaker() {
  const std::shared_ptr<CQueue>& q = CurrentQueue();
  std::lock_guard<std::mutex> lock(q->mutex);
  if (!q->waker) q->waker = std::make_shared<CLoopWaker>();
  return q->waker;
}

CUiLoop::CUiLoop() : m_threadId(GetCurrentThreadId()) { CurrentQueue(); }

namespace {
// Whether a Pump at `now` finds something to dispatch. Queue locked.
bool HasWorkAt(CQueue& q, uint64_t now) {
  return !q.posted.empty() || (!q.timers.empty() && DueTimer(q, CFilter{nullptr, 0, 0}, now));
}
}  // namespace

bool CUiLoop::HasWork() const {
  QM_CHECK(GetCurrentThreadId() == m_threadId, "a UI loop is asked by the thread that owns it");
  CQueue& q = *CurrentQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  if (!q.posted.empty()) return true;
  return !q.timers.empty() && DueTimer(q, CFilter{nullptr, 0, 0}, MonotonicNs());
}

int CUiLoop::Pump() {
  QM_CHECK(GetCurrentThreadId() == m_threadId, "a UI loop is pumped by the thread that owns it");
  CQueue& q = *CurrentQueue();
  uint64_t seqLimit;
  uint64_t now;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    seqLimit = q.nextSeq;
    now = MonotonicNs();
    // The turn that finds nothing ends under this one lock.
    if (!HasWorkAt(q, now)) return 0;
  }
  const CFilter all{nullptr, 0, 0};
  int dispatched = 0;
  for (;;) {
    MSG msg;
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      if (!Retrieve(q, all, true, seqLimit, now, &msg)) break;
    }
    DispatchMessage(&msg);
    ++dispatched;
  }
  return dispatched;
}

void CUiLoop::WaitForWork(const int* fds, size_t count, const std::function<bool()>& hasWork, int timeoutMs) {
  QM_CHECK(GetCurrentThreadId() == m_threadId, "a UI loop waits on the thread that owns it");
  const std::shared_ptr<CLoopWaker> waker = ThreadWaker();
  // Wakes from now on end the poll below; what came before is looked at here.
  waker->Drain();
  if (hasWork && hasWork()) return;
  CQueue& q = *CurrentQueue();
  uint64_t deadline = detail::kNever;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (!q.posted.empty()) return;
    for (const CTimer& t : q.timers)
      if (!q.Idle(t)) deadline = std::min(deadline, t.dueNs);
  }
  const uint64_t now = MonotonicNs();
  if (deadline <= now) return;
  // A manual clock moves by hand and wakes the waker when it does.
  const bool timed = deadline != detail::kNever && !ClockIsManual();
  uint64_t waitNs = timed ? deadline - now : UINT64_MAX;
  if (timeoutMs >= 0) waitNs = std::min(waitNs, (uint64_t)timeoutMs * 1000000u);
  timespec span{};
  if (waitNs != UINT64_MAX) {
    span.tv_sec = (time_t)std::min<uint64_t>(waitNs / 1000000000u, INT_MAX);
    span.tv_nsec = (long)(waitNs % 1000000000u);
  }
  std::vector<pollfd> polled;
  polled.reserve(count + 1);
  polled.push_back(pollfd{waker->Fd(), POLLIN, 0});
  for (size_t i = 0; i < count; ++i)
    if (fds[i] >= 0) polled.push_back(pollfd{fds[i], POLLIN, 0});
  // An interrupted wait ends early: the caller looks for work and comes back.
  (void)ppoll(polled.data(), polled.size(), waitNs == UINT64_MAX ? nullptr : &span, nullptr);
}

}  // namespace qm
