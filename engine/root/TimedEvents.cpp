#include "engine/root/TimedEvents.h"

#include <atomic>
#include <optional>

#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/CInst.h"
#include "engine/root/CSynth.h"
#include "engine/EngineHooks.h"
#include "engine/root/TimedEventPool.h"

namespace {
// One process-wide posting order; events are created on many threads.
std::atomic<uint32_t> g_sequence{0};
}  // namespace


// Every kind of the engine core fits a slot of the pool.
static_assert(sizeof(CTimedEventString) <= qm::engine::CTimedEventPool::kSlotSize);
static_assert(sizeof(CTimedEventMIDI) <= qm::engine::CTimedEventPool::kSlotSize);
static_assert(sizeof(CTimedEventTrigger) <= qm::engine::CTimedEventPool::kSlotSize);
static_assert(sizeof(CTimedEventValue) <= qm::engine::CTimedEventPool::kSlotSize);

void* CTimedEventBase::operator new(size_t size) noexcept { return qm::engine::CTimedEventPool::Allocate(size); }
void CTimedEventBase::operator delete(void* p, size_t size) { qm::engine::CTimedEventPool::Release(p, size); }

bool IsScriptComponent(const CInst* inst) { return inst && inst->GetTypeId() == kScriptComponentTypeId; }

CTimedEventBase::CTimedEventBase(CInst* target, double dueTime)
    : m_sequence((int32_t)g_sequence.fetch_add(1, std::memory_order_relaxed)), m_dueTime(dueTime), m_target(target) {}

CInst* CTimedEventBase::FindOwner() const {
  return m_targetConnector ? m_targetConnector->GetOwner() : m_target;
}

void CTimedEventBase::Fire() {
  // MIDI from the host or a device: what it changes redraws at the next tick.
  std::optional<CMidiInProgress> midi;
  if (GetKind() == TEK_MIDI) midi.emplace();
  if (m_targetConnector)
    m_targetConnector->T_Event(this);
  else if (m_target)
    m_target->T_Event(this, m_tag);
}

void CTimedEventValue::Fire() {
  if (m_targetConnector) {
    CInst* owner = m_targetConnector->GetOwner();
    if (m_targetConnector->GetType() == CT_VALUE) {
      // A Value output delivers on the dispatching thread; a script's output also
      // keeps the value.
      if (IsScriptComponent(owner))
        if (IScriptHost* host = GetScriptHost()) host->PostSetOutValue(owner, m_value, m_outIndex, m_keptValueId);
      CTimedEventBase::Fire();
      return;
    }
    // Any other output sends on the user-interface side, with a fresh stamp there.
    CSynth* engine = owner ? owner->GetEngine() : nullptr;
    if (!engine) return;
    auto* trigger = new CTimedEventTrigger();
    if (!trigger) return;
    trigger->m_dueTime = m_dueTime;
    trigger->m_targetConnector = m_targetConnector;
    trigger->m_value = m_value;
    trigger->m_keptValueId = m_keptValueId;
    trigger->m_scriptFlag = 1;
    engine->ScheduleGuiEvent(trigger);
    return;
  }
  CTimedEventBase::Fire();
  if (m_target && m_keptValueId)
    if (IScriptHost* host = GetScriptHost()) host->ReleaseKeptValue(m_target, m_keptValueId);
}

void CTimedEventTrigger::Fire() {
  if (m_targetConnector) {
    CInst* owner = m_targetConnector->GetOwner();
    // Only a script's output has an interpreter to store the value.
    if (IsScriptComponent(owner))
      if (IScriptHost* host = GetScriptHost())
        host->PostSetOutValue(owner, m_value, m_targetConnector->GetIndex(), m_keptValueId);
    m_targetConnector->L2R_TriggerId(owner ? owner->NextStamp() : m_targetConnector->NextStamp());
  } else if (m_targetInput) {
    m_targetInput->L2R_TriggerId(m_targetInput->NextStamp());
  } else if (m_target) {
    m_target->T_Event(this, m_tag);
  }
}

void DeleteTimedEvent(CTimedEventBase* event, bool deleteHere) {
  if (!event) return;
  // Its interpreter values may only be released on the interpreter thread.
  if (event->m_scriptFlag && !deleteHere)
    if (IScriptHost* host = GetScriptHost(); host && host->PostDeleteEvent(event)) return;
  delete event;
}
