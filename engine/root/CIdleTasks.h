// Work that the window's 20 ms timer runs for an engine until the work reports
// itself done. The sequencer transport keeps its media reserves filled through one.
#pragma once
#include <atomic>
#include <vector>

#include "platform/sync.h"

class CUiWake;

class IIdleTask {
 public:
  virtual ~IIdleTask() = default;
  // True when the task is finished and leaves the list.
  virtual bool Run() = 0;
};

class CIdleTasks {
 public:
  // A task added wakes the thread that runs them (when it sleeps).
  explicit CIdleTasks(const CUiWake* wake = nullptr) : m_wake(wake) {}
  void Add(IIdleTask* task);
  // The task is not run again once this returns.
  void Remove(IIdleTask* task);
  void RunAll();
  size_t Count();
  // Without the lock: whether tasks wait (for a timer's need).
  bool HasTasks() const { return m_count.load() > 0; }

 private:
  const CUiWake* m_wake;
  CCriticalSection m_mutex;
  std::vector<IIdleTask*> m_tasks;  // not owned
  std::atomic<size_t> m_count{0};   // m_tasks.size(), kept under the lock
};
