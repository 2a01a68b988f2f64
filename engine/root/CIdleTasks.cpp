#include "engine/root/CIdleTasks.h"

#include <algorithm>

void CIdleTasks::Add(IIdleTask* task) {
  CSingleLock lock(&m_mutex);
  m_tasks.push_back(task);
}

void CIdleTasks::Remove(IIdleTask* task) {
  CSingleLock lock(&m_mutex);
  std::erase(m_tasks, task);
}

void CIdleTasks::RunAll() {
  CSingleLock lock(&m_mutex);
  std::erase_if(m_tasks, [](IIdleTask* task) { return task->Run(); });
}

size_t CIdleTasks::Count() {
  CSingleLock lock(&m_mutex);
  return m_tasks.size();
}
