#include "platform/sync.h"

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

}  // namespace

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
