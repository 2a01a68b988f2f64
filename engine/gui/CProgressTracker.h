// Progress of an export: the steps of writing a plug-in or program, shown on an
// optional progress bar while the window stays responsive. The engine names its
// active tracker, so that module loading and saving can advance it and component
// loading and saving stop once the user cancels.
#pragma once
#include <atomic>
#include <cstdint>

class CSynth;

// The bar that shows the progress; the export dialog's control, a recorder in tests.
class IProgressBar {
 public:
  virtual ~IProgressBar() = default;
  virtual void SetRange(int low, int high) = 0;
  virtual void SetPos(int position) = 0;
};

class CProgressTracker {
 public:
  // Becomes the engine's active tracker (engine may be null).
  CProgressTracker(CSynth* engine, int total);
  ~CProgressTracker();
  CProgressTracker(const CProgressTracker&) = delete;
  CProgressTracker& operator=(const CProgressTracker&) = delete;

  // Clears the engine's tracker when it is still this one.
  void Detach();
  void SetControl(IProgressBar* bar);
  void Step(int n);
  void Finish();
  void UpdateControl();

  bool IsCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
  void Cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
  int GetCurrent() const { return m_current; }
  int GetTotal() const { return m_total; }

 private:
  // Lets the window's non-input messages through, so that it repaints during a save.
  static void PumpWindowMessages();

  int32_t m_current = 0;
  int32_t m_total;
  int32_t m_step;  // steps per percent; 0 below 100 steps
  std::atomic<bool> m_cancelled{false};
  CSynth* m_engine;
  IProgressBar* m_control = nullptr;
};
