#include "engine/root/CIdleTasks.h"

#include <algorithm>

#include "engine/root/UiWake.h"

void CIdleTasks::Add(IIdleTask* task) {
  {
    CSingleLock lock(&m_mutex);
    m_tasks.push_back(task);
    m_count.store(m_tasks.size());
  }
  if (m_wake) m_wake->Wake();
}

void CIdleTasks::Remove(IIdleTask* task) {
  CSingleLock lock(&m_mutex);
  std::erase(m_tasks, task);
  m_count.store(m_tasks.size());
}

void CIdleTasks::RunAll() {
  CSingleLock lock(&m_mutex);
  std::erase_if(m_tasks, [](IIdleTask* task) { return task->Run(); });
  m_count.store(m_tasks.size());
}

size_t CIdleTasks::Count() {
  CSingleLock lock(&m_mutex);
  return m_tasks.size();
}
