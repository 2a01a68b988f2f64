/*
 * Events live as shared objects in a table behind one mutex, and a handle is just the number that
 * looks one up. Each event call takes a reference under the table lock, drops that lock, then
 * works under the event's own mutex, so a long wait never blocks calls on other handles. Thread
 * ids come from a counter, and SleepEx alone follows the installed clock when that clock is
 * manual.
 */
#include "platform/thread_event.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/detail/clock_wait.h"

namespace {

class CEventObject {
 public:
  CEventObject(bool manualReset, bool signalled) : m_manual(manualReset), m_signalled(signalled) {}

  void Set() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = true;
    if (m_manual)
      m_cv.notify_all();
    else
      m_cv.notify_one();
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = false;
  }
  bool Wait(DWORD ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto ready = [this] { return m_signalled; };
    // The predicate is tested before blocking and after each wake-up, so an event already
    // signalled returns at once, spurious wake-ups are absorbed, and 0 ms merely polls. INFINITE
    // has its own branch because it means no deadline, not 4294967295 ms.
    bool got = ms == INFINITE ? (m_cv.wait(lock, ready), true)
                              : m_cv.wait_for(lock, std::chrono::milliseconds(ms), ready);
    // The signal is consumed under the lock that saw it, so one Set lets one waiter through. Two
    // Sets with no wait between them also release only one, since the flag does not count.
    if (got && !m_manual) m_signalled = false;
    return got;
  }

 private:
  const bool m_manual;
  bool m_signalled;
  std::mutex m_mutex;
  std::condition_variable m_cv;
};

// Handles are numbers that are never reused, so a stale or doubly closed handle
// fails cleanly instead of reaching another object. A waiter holds its own reference.
struct CHandleTable {
  std::mutex mutex;
  uintptr_t next = 0x100;
  std::unordered_map<uintptr_t, std::shared_ptr<CEventObject>> events;
};
CHandleTable& Handles() {
  static CHandleTable* table = new CHandleTable;  // leaked: handles may outlive static destructors
  return *table;
}

std::shared_ptr<CEventObject> FindEvent(HANDLE h) {
  CHandleTable& t = Handles();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.events.find((uintptr_t)h);
  return it == t.events.end() ? nullptr : it->second;
}

std::atomic<DWORD> g_nextThreadId{1};

}  // namespace

HANDLE CreateEvent(void*, BOOL manualReset, BOOL initialState, LPCSTR name) {
  if (name) return nullptr;
  CHandleTable& t = Handles();
  std::lock_guard<std::mutex> lock(t.mutex);
  // The first handles are 0x100, 0x104 and 0x108; starting above 0 keeps them distinct from the
  // null that reports failure.
  uintptr_t id = t.next;
  t.next += 4;
  t.events.emplace(id, std::make_shared<CEventObject>(manualReset != FALSE, initialState != FALSE));
  return (HANDLE)id;
}

BOOL SetEvent(HANDLE event) {
  auto e = FindEvent(event);
  if (!e) return FALSE;
  e->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto e = FindEvent(event);
  if (!e) return FALSE;
  e->Reset();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto e = FindEvent(handle);
  if (!e) return WAIT_FAILED;
  return e->Wait(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<CEventObject> e;  // destroyed after the table lock is released
  CHandleTable& t = Handles();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.events.find((uintptr_t)handle);
  if (it == t.events.end()) return FALSE;
  e = std::move(it->second);
  t.events.erase(it);
  return TRUE;
}

DWORD GetCurrentThreadId() {
  // The initializer runs once per thread, at its first call, so ids follow the order of asking: 1,
  // then 2. Relaxed order is enough because only uniqueness matters.
  thread_local DWORD id = g_nextThreadId.fetch_add(1, std::memory_order_relaxed);
  return id;
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {
// One sleeper's wake-up: the clock's advances notify it under its own lock.
class CClockSleeper final : public qm::detail::IClockWaiter {
 public:
  void OnClockChanged() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_changed.notify_all();
  }
  std::mutex m_mutex;
  std::condition_variable m_changed;
};
}  // namespace

DWORD SleepEx(DWORD milliseconds, BOOL) {
  if (!qm::ClockIsManual()) {
    Sleep(milliseconds);
    return 0;
  }
  CClockSleeper sleeper;
  // Registered before the deadline is computed, so an advance made after that point notifies this
  // sleeper. It lives on the stack and must be removed before the function returns.
  qm::detail::AddClockWaiter(&sleeper);
  // Widened before multiplying: 5000 ms is 5000000000 ns, which no longer fits in 32 bits.
  const uint64_t deadline = qm::MonotonicNs() + (uint64_t)milliseconds * 1000000u;
  {
    std::unique_lock<std::mutex> lock(sleeper.m_mutex);
    qm::detail::WaitUntilNs(sleeper.m_changed, lock, deadline, [] { return false; });
  }
  qm::detail::RemoveClockWaiter(&sleeper);
  return 0;
}

void GetSystemInfo(SYSTEM_INFO* info) {
  if (!info) return;
  long pageSize = sysconf(_SC_PAGESIZE);
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  info->wProcessorArchitecture = 9;
  // sysconf answers -1 on failure, hence the fallbacks of 4096 bytes here and one processor below.
  info->dwPageSize = pageSize > 0 ? (DWORD)pageSize : 4096;
  // Addresses handed out by mmap are page-aligned; there is no coarser reservation unit.
  info->dwAllocationGranularity = info->dwPageSize;
  info->dwNumberOfProcessors = processors > 0 ? (DWORD)processors : 1;
}
