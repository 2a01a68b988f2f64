// Progress of a schematic load or save. Components loading and saving themselves
// stop when the user cancels; the dialog side arrives with the export tools.
#pragma once
#include <atomic>

class CProgressTracker {
 public:
  bool IsCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
  void Cancel() { m_cancelled.store(true, std::memory_order_relaxed); }

 private:
  std::atomic<bool> m_cancelled{false};
};
