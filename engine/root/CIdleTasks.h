// Work that the window's 20 ms timer runs for an engine until the work reports
// itself done. The sequencer transport keeps its media reserves filled through one.
#pragma once
#include <vector>

#include "platform/sync.h"

class IIdleTask {
 public:
  virtual ~IIdleTask() = default;
  // True when the task is finished and leaves the list.
  virtual bool Run() = 0;
};

class CIdleTasks {
 public:
  void Add(IIdleTask* task);
  // The task is not run again once this returns.
  void Remove(IIdleTask* task);
  void RunAll();
  size_t Count();

 private:
  CCriticalSection m_mutex;
  std::vector<IIdleTask*> m_tasks;  // not owned
};
