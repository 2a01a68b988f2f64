// A word of state per thread for a stretch of its work (the innermost record of a
// walk, a flag while it notifies), kept in a table of rows keyed by the thread's id
// rather than in a thread-local: a plug-in library that a host opens with dlopen gets
// its block of thread-locals from the allocator at a thread's first touch of one, and
// an audio thread's first touch would be its first block (see platform/sync.h). A
// thread holds a row only while its word is not 0; a thread that finds every row taken
// keeps its word in a thread-local after all.
#pragma once
#include <atomic>
#include <cstdint>

namespace qm {

class CThreadWords {
 public:
  static constexpr int kRows = 64;
  constexpr CThreadWords() = default;
  CThreadWords(const CThreadWords&) = delete;
  CThreadWords& operator=(const CThreadWords&) = delete;

  // This thread's word; 0 when it set none.
  uintptr_t Get() const;
  void Set(uintptr_t value);

 private:
  int Find(uintptr_t self) const;
  // The word of a thread beyond the rows (one thread-local for every table).
  static uintptr_t& Spill(const CThreadWords* table);

  std::atomic<uintptr_t> m_threads[kRows] = {};
  uintptr_t m_words[kRows] = {};  // each written only by the thread of its row
  std::atomic<int> m_rowsInUse{0};
  std::atomic<int> m_spilled{0};  // threads whose word lives in the thread-local
};

}  // namespace qm
