/*
 * Builds and tears down an engine's module tree, hands out propagation stamps and runs the queue
 * of user-interface events. ScheduleGuiEvent adds an event, DispatchGuiEvents takes out the due
 * ones one at a time, and ForgetInsts drops those that concern a departing component. The queue is
 * touched only under m_guiEventsMutex, while the destructor deletes the tree under the
 * process-wide engine mutex.
 */
#include "engine/CSynth.h"

#include <algorithm>
#include <atomic>

#include "engine/CConnectorIn.h"
#include "engine/CConnectorOut.h"
#include "engine/CInst.h"
#include "engine/CInstCustom.h"
#include "engine/TimedEvents.h"

namespace {
std::atomic<RecordDataChangeFn> g_recordDataChange{nullptr};

bool EventConcerns(CTimedEventBase* e, CInst* inst) {
  if (e->GetTarget() == inst) return true;
  if (e->m_targetConnector && e->m_targetConnector->GetOwner() == inst) return true;
  auto* trigger = dynamic_cast<CTimedEventTrigger*>(e);
  return trigger && trigger->m_targetInput && trigger->m_targetInput->GetOwner() == inst;
}

// Posting order of two sequence numbers, across the counter's wrap.
bool PostedBefore(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b) < 0; }
}  // namespace

CCriticalSection& GetGlobalEngineMutex() {
  static CCriticalSection mutex;
  return mutex;
}

void SetRecordDataChangeHook(RecordDataChangeFn fn) { g_recordDataChange.store(fn); }
RecordDataChangeFn GetRecordDataChangeHook() { return g_recordDataChange.load(); }

CSynth::CSynth() {
  const float position[2] = {10.0f, 10.0f};
  m_rootModule = new CInstCustom(1, nullptr, position, this);
  m_currentModule = m_rootModule;
}

CSynth::~CSynth() {
  // Set before the tree goes down, so that code run by the deletions already gets true from
  // IsClosing.
  m_closing.store(true, std::memory_order_release);
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    delete m_rootModule;
    m_rootModule = nullptr;
    m_currentModule = nullptr;
  }
  // Emptied after the tree, so that events posted while components were being deleted are freed
  // too.
  CSingleLock lock(&m_guiEventsMutex);
  for (CTimedEventBase* event : m_guiEvents) delete event;
  m_guiEvents.clear();
}

int CSynth::NextStamp() {
  // fetch_add returns the old value, hence the + 1: a fresh engine's first stamp is 1, and a
  // counter at 4294967295 gives 0.
  return (int)(m_stampCounter.fetch_add(1, std::memory_order_relaxed) + 1);
}

void CSynth::InitInstsAfterLoad() {
  // By index: an Initialise may add to the list.
  for (size_t i = 0; i < m_initAfterLoad.size(); ++i) m_initAfterLoad[i]->Initialise();
}

void CSynth::ForgetInsts(CInst* inst) {
  if (m_mouseTargetGui == inst) m_mouseTargetGui = nullptr;
  // Events for a component that is gone must not reach it.
  CSingleLock lock(&m_guiEventsMutex);
  // The predicate runs once per element, so each matching event is deleted once and its pointer
  // then leaves the list.
  std::erase_if(m_guiEvents, [inst](CTimedEventBase* e) {
    if (!EventConcerns(e, inst)) return false;
    delete e;
    return true;
  });
}

void CSynth::InvalidateViewArea(CInst*, const CRectF*, bool) {}

void CSynth::ScheduleGuiEvent(CTimedEventBase* event) {
  if (!event) return;
  CSingleLock lock(&m_guiEventsMutex);
  m_guiEvents.push_back(event);
}

size_t CSynth::PendingGuiEventCount() const {
  CSingleLock lock(&m_guiEventsMutex);
  return m_guiEvents.size();
}

void CSynth::DispatchGuiEvents() {
  for (;;) {
    CTimedEventBase* due = nullptr;
    {
      CSingleLock lock(&m_guiEventsMutex);
      auto best = m_guiEvents.end();
      for (auto it = m_guiEvents.begin(); it != m_guiEvents.end(); ++it) {
        if ((*it)->m_dueTime > m_schedulerTime) continue;
        // With the time at 5 and events (due 3, sequence 8), (due 3, sequence 7) and (due 9,
        // sequence 1), sequence 7 fires first, then 8, and the third stays.
        if (best == m_guiEvents.end() || (*it)->m_dueTime < (*best)->m_dueTime ||
            ((*it)->m_dueTime == (*best)->m_dueTime && PostedBefore((*it)->m_sequence, (*best)->m_sequence)))
          best = it;
      }
      if (best == m_guiEvents.end()) return;
      due = *best;
      // Taken out before it fires, so a ForgetInsts call from the handler cannot delete the event
      // that is running.
      m_guiEvents.erase(best);
    }
    // Fired outside the lock: a handler may post further events.
    due->Fire();
    delete due;
  }
}
