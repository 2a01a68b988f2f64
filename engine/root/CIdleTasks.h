// Work that the window's 20 ms timer runs for an engine until the work reports
// itself done. The sequencer transport keeps its media reserves filled through one.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/sync.h"

class CUiWake;

class IIdleTask {
 public:
  virtual ~IIdleTask() = default;
  // True when the task is finished and leaves the list.
  virtual bool Run() = 0;
  // Whether a run would do anything now; read without locks, on any thread. A task
  // that gets work after answering false says so with CIdleTasks::WorkArrived.
  virtual bool HasWork() const { return true; }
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
  // Without the lock: whether a task has work (the need of the timer that runs them).
  bool HasTasks() const { return m_busy.load() > 0; }
  // Any thread, the audio thread too: a task has work again; the thread that runs
  // the tasks wakes.
  void WorkArrived();

 private:
  // Under the lock: how many tasks have work, and what arrived meanwhile.
  void CountBusy();

  const CUiWake* m_wake;
  CCriticalSection m_mutex;
  std::vector<IIdleTask*> m_tasks;  // not owned
  std::atomic<size_t> m_busy{0};       // tasks that have work, counted under the lock
  std::atomic<uint32_t> m_arrivals{0};  // WorkArrived calls
};
