#include "engine/root/AudioThreadScope.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace qm::engine {
namespace {

// A row holds the id of a thread inside a scope (0: free) and how deep it is; only
// that thread changes its depth, and it frees the row as its outermost scope ends.
struct Row {
  std::atomic<uintptr_t> thread{0};
  int depth = 0;
};

Row g_rows[CAudioThreadScope::kMaxThreads];
std::atomic<int> g_rowsInUse{0};  // rows at and above it have never been taken
std::atomic<int> g_unmarked{0};   // scopes open beyond the table

uintptr_t Self() { return (uintptr_t)pthread_self(); }

int FindRow(uintptr_t self) {
  const int used = g_rowsInUse.load(std::memory_order_acquire);
  for (int i = 0; i < used; ++i)
    if (g_rows[i].thread.load(std::memory_order_acquire) == self) return i;
  return -1;
}

}  // namespace

CAudioThreadScope::CAudioThreadScope() {
  const uintptr_t self = Self();
  m_slot = FindRow(self);
  if (m_slot >= 0) {
    ++g_rows[m_slot].depth;
    return;
  }
  for (int i = 0; i < kMaxThreads; ++i) {
    uintptr_t free = 0;
    if (!g_rows[i].thread.compare_exchange_strong(free, self, std::memory_order_acq_rel)) continue;
    g_rows[i].depth = 1;
    int used = g_rowsInUse.load(std::memory_order_relaxed);
    while (used < i + 1 && !g_rowsInUse.compare_exchange_weak(used, i + 1, std::memory_order_acq_rel)) {
    }
    m_slot = i;
    return;
  }
  g_unmarked.fetch_add(1, std::memory_order_acq_rel);
}

CAudioThreadScope::~CAudioThreadScope() {
  if (m_slot < 0) {
    g_unmarked.fetch_sub(1, std::memory_order_acq_rel);
    return;
  }
  if (--g_rows[m_slot].depth == 0) g_rows[m_slot].thread.store(0, std::memory_order_release);
}

bool IsInAudioThreadScope() {
  return FindRow(Self()) >= 0 || g_unmarked.load(std::memory_order_acquire) > 0;
}

}  // namespace qm::engine
