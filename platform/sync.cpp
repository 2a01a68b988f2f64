#include "platform/sync.h"

#include <vector>

#include "platform/check.h"

namespace qm::locks {
namespace {

// The ranked locks a thread holds, in the order taken; a fixed table, so that the
// audio thread's bookkeeping never allocates.
struct CHeldLocks {
  static constexpr int kCapacity = 16;
  const void* lock[kCapacity];
  ELockRank rank[kCapacity];
  int depth[kCapacity];
  int count = 0;

  int Find(const void* l) const {
    for (int i = 0; i < count; ++i)
      if (lock[i] == l) return i;
    return -1;
  }
};

thread_local CHeldLocks t_held;

// Set before the list is first touched: threads that leave nothing (the audio
// thread) never make the list, whose first use may allocate (a function's own, so
// that no other thread-local of this file makes it).
thread_local bool t_anyWork = false;
std::vector<std::function<void()>>& WorkLeft() {
  thread_local std::vector<std::function<void()>> work;
  return work;
}

}  // namespace

void RunWhenEngineReleased(std::function<void()> work) {
  if (!work) return;
  if (!IsRankHeld(ELockRank::kEngine)) {
    work();
    return;
  }
  t_anyWork = true;
  WorkLeft().push_back(std::move(work));
}

void RunEngineReleaseWork() {
  // Nor under the window's lock, which ranks above the engine mutex the work may take.
  if (!t_anyWork || IsRankHeld(ELockRank::kEngine) || IsRankHeld(ELockRank::kWindow)) return;
  // Work may leave more (or take the mutex and let it go again): each round takes
  // what is there when it starts.
  while (t_anyWork) {
    t_anyWork = false;
    std::vector<std::function<void()>> work;
    work.swap(WorkLeft());
    for (std::function<void()>& w : work) w();
  }
}

void Taking(const void* lock, ELockRank rank) {
  const CHeldLocks& held = t_held;
  if (held.Find(lock) >= 0) return;
  for (int i = 0; i < held.count; ++i) {
    if ((int)held.rank[i] < (int)rank) continue;
    QM_CHECK(false, "a lock is taken against the lock ranks (platform/sync.h)");
  }
}

void Taken(const void* lock, ELockRank rank) {
  CHeldLocks& held = t_held;
  const int at = held.Find(lock);
  if (at >= 0) {
    ++held.depth[at];
    return;
  }
  // The lock is already taken: past the table's end it goes unrecorded rather than
  // failing a call that holds it.
  if (held.count >= CHeldLocks::kCapacity) return;
  held.lock[held.count] = lock;
  held.rank[held.count] = rank;
  held.depth[held.count] = 1;
  ++held.count;
}

void Released(const void* lock, ELockRank) {
  CHeldLocks& held = t_held;
  const int at = held.Find(lock);
  if (at < 0 || --held.depth[at] > 0) return;
  for (int i = at + 1; i < held.count; ++i) {
    held.lock[i - 1] = held.lock[i];
    held.rank[i - 1] = held.rank[i];
    held.depth[i - 1] = held.depth[i];
  }
  --held.count;
}

bool IsRankHeld(ELockRank rank) {
  const CHeldLocks& held = t_held;
  for (int i = 0; i < held.count; ++i)
    if (held.rank[i] == rank) return true;
  return false;
}

}  // namespace qm::locks
