/*
 * A thread looks for its own id among the claimed rows and falls back to its thread-local word
 * only if it spilled. Setting a nonzero word claims a row by compare-and-swap; setting 0 gives the
 * row back.
 */
#include "platform/thread_words.h"

#include <pthread.h>

namespace qm {
namespace {

uintptr_t Self() { return (uintptr_t)pthread_self(); }

struct CSpill {
  const void* table = nullptr;
  uintptr_t word = 0;
};

}  // namespace

int CThreadWords::Find(uintptr_t self) const {
  const int used = m_rowsInUse.load(std::memory_order_acquire);
  for (int i = 0; i < used; ++i)
    if (m_threads[i].load(std::memory_order_acquire) == self) return i;
  return -1;
}

uintptr_t& CThreadWords::Spill(const CThreadWords* table) {
  // Only a thread that found every row taken comes here; one table at a time per thread.
  thread_local CSpill spill;
  if (spill.table != table) spill = {table, 0};
  return spill.word;
}

uintptr_t CThreadWords::Get() const {
  const int row = Find(Self());
  if (row >= 0) return m_words[row];
  if (m_spilled.load(std::memory_order_acquire) == 0) return 0;
  return Spill(this);
}

void CThreadWords::Set(uintptr_t value) {
  const uintptr_t self = Self();
  const int row = Find(self);
  if (row >= 0) {
    m_words[row] = value;
    // The id is cleared last, because from then on another thread may claim the row and write its
    // word.
    if (value == 0) m_threads[row].store(0, std::memory_order_release);
    return;
  }
  // A thread that has spilled stays there until it sets 0, even if a row comes free.
  if (m_spilled.load(std::memory_order_acquire) > 0) {
    uintptr_t& spilled = Spill(this);
    if (spilled != 0) {
      spilled = value;
      if (value == 0) m_spilled.fetch_sub(1, std::memory_order_acq_rel);
      return;
    }
  }
  if (value == 0) return;
  for (int i = 0; i < kRows; ++i) {
    uintptr_t free = 0;
    if (!m_threads[i].compare_exchange_strong(free, self, std::memory_order_acq_rel)) continue;
    m_words[i] = value;
    int used = m_rowsInUse.load(std::memory_order_relaxed);
    // Raises the scan bound to cover row i and never lowers it: claiming row 5 turns 3 into 6 but
    // leaves 9 alone.
    while (used < i + 1 && !m_rowsInUse.compare_exchange_weak(used, i + 1, std::memory_order_acq_rel)) {
    }
    return;
  }
  m_spilled.fetch_add(1, std::memory_order_acq_rel);
  Spill(this) = value;
}

}  // namespace qm
