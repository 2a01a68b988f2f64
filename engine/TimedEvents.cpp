/*
 * Numbers events as they are built and, on firing, delivers each to the first destination set;
 * with none set, firing does nothing.
 */
#include "engine/TimedEvents.h"

#include <atomic>

#include "engine/CConnectorIn.h"
#include "engine/CConnectorOut.h"
#include "engine/CInst.h"

namespace {
std::atomic<uint32_t> g_sequence{0};
std::atomic<ScriptValueMidiFn> g_scriptValueMidi{nullptr};
}  // namespace

void SetScriptValueMidiHook(ScriptValueMidiFn fn) { g_scriptValueMidi.store(fn); }
ScriptValueMidiFn GetScriptValueMidiHook() { return g_scriptValueMidi.load(); }

// Relaxed order suffices: the atomic increment alone makes the numbers distinct, until the 32-bit
// counter wraps.
CTimedEventBase::CTimedEventBase(CInst* target, double dueTime)
    : m_sequence((int32_t)g_sequence.fetch_add(1, std::memory_order_relaxed)), m_dueTime(dueTime), m_target(target) {}

void CTimedEventBase::Fire() {
  if (m_targetConnector)
    m_targetConnector->T_Event(this);
  else if (m_target)
    m_target->T_Event(this, m_tag);
}

// A target input ranks between output and component; pins get a trigger under their own next
// stamp, not the event.
void CTimedEventTrigger::Fire() {
  if (m_targetConnector) {
    // A script output's value is stored by the interpreter first; that request
    // joins when the script layer exists.
    m_targetConnector->L2R_TriggerId(m_targetConnector->NextStamp());
  } else if (m_targetInput) {
    m_targetInput->L2R_TriggerId(m_targetInput->NextStamp());
  } else if (m_target) {
    m_target->T_Event(this, m_tag);
  }
}
