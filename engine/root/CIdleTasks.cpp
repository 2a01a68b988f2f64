/*
 * Runs registered tasks under one lock and drops those whose Run returns true. Each change of the
 * list ends in CountBusy, which publishes the number that HasTasks reads without the lock.
 * WorkArrived raises that number without taking the lock.
 */
#include "engine/root/CIdleTasks.h"

#include <algorithm>

#include "engine/root/UiWake.h"

void CIdleTasks::Add(IIdleTask* task) {
  {
    CSingleLock lock(&m_mutex);
    m_tasks.push_back(task);
    CountBusy();
  }
  // Woken after the lock is released, so the woken thread does not wait for it.
  if (m_wake) m_wake->Wake();
}

void CIdleTasks::Remove(IIdleTask* task) {
  CSingleLock lock(&m_mutex);
  std::erase(m_tasks, task);
  CountBusy();
}

void CIdleTasks::RunAll() {
  CSingleLock lock(&m_mutex);
  std::erase_if(m_tasks, [](IIdleTask* task) { return task->Run(); });
  CountBusy();
}

void CIdleTasks::CountBusy() {
  const uint32_t arrivals = m_arrivals.load();
  size_t busy = 0;
  for (IIdleTask* task : m_tasks)
    if (task->HasWork()) ++busy;
  m_busy.store(busy);
  // Work that arrived while the tasks were asked is not lost.
  if (m_arrivals.load() != arrivals && busy == 0) m_busy.store(1);
}

void CIdleTasks::WorkArrived() {
  m_arrivals.fetch_add(1);
  m_busy.store(std::max<size_t>(m_busy.load(), 1));
  if (m_wake) m_wake->Wake();
}

size_t CIdleTasks::Count() {
  CSingleLock lock(&m_mutex);
  return m_tasks.size();
}
