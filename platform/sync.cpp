#include "platform/sync.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/check.h"
#include "platform/thread_words.h"

namespace qm::locks {
namespace {

// The thread's own id: read from the thread's control block, which the C library
// makes with the thread (no thread-local of ours, no allocator call).
uintptr_t ThisThread() { return (uintptr_t)pthread_self(); }

// One row per ranked lock alive: its rank and the thread that holds it (0: none).
// Rows are claimed and given back by the locks' construction and destruction; the
// checks read rows only, never the locks, so a lock going on another thread is never
// read after it went.
struct Row {
  std::atomic<const void*> lock{nullptr};
  std::atomic<int> rank{0};
  std::atomic<uintptr_t> holder{0};
};

Row g_rows[kRankedLockRows];
std::atomic<int> g_rowsInUse{0};  // rows at and above it have never been taken

template <class Visit>
bool AnyHeldByThisThread(Visit visit) {
  const uintptr_t self = ThisThread();
  const int used = g_rowsInUse.load(std::memory_order_acquire);
  for (int i = 0; i < used; ++i)
    if (g_rows[i].holder.load(std::memory_order_acquire) == self && visit(i)) return true;
  return false;
}

// Work left for the engine mutex's release, by thread. The threads that left some are
// marked (platform/thread_words.h), so that a thread that left none (the audio
// thread) learns so without a lock; the list itself is under a mutex of its own.
constinit CThreadWords g_hasWorkLeft;

struct CLeftWork {
  uintptr_t thread;
  std::function<void()> work;
};

std::mutex& WorkMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<CLeftWork>& WorkLeft() {
  static std::vector<CLeftWork> work;
  return work;
}

}  // namespace

int Register(const CCriticalSection* lock, ELockRank rank) {
  for (int i = 0; i < kRankedLockRows; ++i) {
    const void* free = nullptr;
    if (!g_rows[i].lock.compare_exchange_strong(free, lock, std::memory_order_acq_rel)) continue;
    g_rows[i].holder.store(0, std::memory_order_relaxed);
    g_rows[i].rank.store((int)rank, std::memory_order_release);
    int used = g_rowsInUse.load(std::memory_order_relaxed);
    while (used < i + 1 && !g_rowsInUse.compare_exchange_weak(used, i + 1, std::memory_order_acq_rel)) {
    }
    return i;
  }
  return -1;
}

void Unregister(int row) {
  if (row < 0 || row >= kRankedLockRows) return;
  g_rows[row].holder.store(0, std::memory_order_relaxed);
  g_rows[row].rank.store(0, std::memory_order_relaxed);
  g_rows[row].lock.store(nullptr, std::memory_order_release);
}

void SetHolder(int row, bool held) {
  g_rows[row].holder.store(held ? ThisThread() : 0, std::memory_order_release);
}

void Taking(int row, ELockRank rank) {
  // Taking a lock held already is fine: the critical section is recursive.
  if (g_rows[row].holder.load(std::memory_order_acquire) == ThisThread()) return;
  AnyHeldByThisThread([&](int i) {
    if (g_rows[i].rank.load(std::memory_order_acquire) < (int)rank) return false;
    QM_CHECK(false, "a lock is taken against the lock ranks (platform/sync.h)");
    return true;
  });
}

bool IsRankHeld(ELockRank rank) {
  return AnyHeldByThisThread([&](int i) { return g_rows[i].rank.load(std::memory_order_acquire) == (int)rank; });
}

void RunWhenEngineReleased(std::function<void()> work) {
  if (!work) return;
  if (!IsRankHeld(ELockRank::kEngine)) {
    work();
    return;
  }
  std::lock_guard<std::mutex> lock(WorkMutex());
  g_hasWorkLeft.Set(1);
  WorkLeft().push_back({ThisThread(), std::move(work)});
}

void RunEngineReleaseWork() {
  if (g_hasWorkLeft.Get() == 0) return;
  const uintptr_t self = ThisThread();
  // Nor under the window's lock, which ranks above the engine mutex the work may take.
  if (IsRankHeld(ELockRank::kEngine) || IsRankHeld(ELockRank::kWindow)) return;
  // Work may leave more (or take the mutex and let it go again): each round takes
  // what is there when it starts.
  for (;;) {
    std::vector<std::function<void()>> mine;
    {
      std::lock_guard<std::mutex> lock(WorkMutex());
      std::vector<CLeftWork>& left = WorkLeft();
      for (auto it = left.begin(); it != left.end();) {
        if (it->thread != self) {
          ++it;
          continue;
        }
        mine.push_back(std::move(it->work));
        it = left.erase(it);
      }
      g_hasWorkLeft.Set(0);
    }
    if (mine.empty()) return;
    for (std::function<void()>& w : mine) w();
  }
}

}  // namespace qm::locks
