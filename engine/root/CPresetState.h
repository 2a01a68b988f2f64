// Engine-root state of program changes and host values: the per-engine flag that
// a program selection raises (redraw-limiting components pass triggers straight on
// while it is set) and the process-wide mark of a host value being applied.
#pragma once
#include <atomic>

class CPresetState {
 public:
  CPresetState() = default;
  CPresetState(const CPresetState&) = delete;
  CPresetState& operator=(const CPresetState&) = delete;

  bool IsProgramChanging() const { return m_programChange.load(std::memory_order_acquire); }
  // Answers the previous state, so that a nested selection can put it back.
  bool SetProgramChanging(bool changing) { return m_programChange.exchange(changing, std::memory_order_acq_rel); }

  // Host values may arrive for several instances on several host threads at once,
  // so the process-wide mark is a depth: it reads as set while any is being applied.
  static void BeginHostValue() { s_hostValueDepth.fetch_add(1, std::memory_order_acq_rel); }
  static void EndHostValue() { s_hostValueDepth.fetch_sub(1, std::memory_order_acq_rel); }
  static bool IsHostValueInProgress() { return s_hostValueDepth.load(std::memory_order_acquire) > 0; }

 private:
  std::atomic<bool> m_programChange{false};
  static std::atomic<int> s_hostValueDepth;
};

// Marks a host value for as long as it lives.
class CHostValueScope {
 public:
  CHostValueScope() { CPresetState::BeginHostValue(); }
  ~CHostValueScope() { CPresetState::EndHostValue(); }
  CHostValueScope(const CHostValueScope&) = delete;
  CHostValueScope& operator=(const CHostValueScope&) = delete;
};
