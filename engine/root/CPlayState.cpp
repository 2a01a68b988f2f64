/*
 * Passes the host's play and stop changes on to the registered components. A real change marks
 * each component and schedules a value event for its output, while ResetAll calls the components
 * directly. The list is only touched under the global engine mutex, so no other thread can alter
 * it during a loop.
 */
#include "engine/root/CPlayState.h"

#include <algorithm>

#include "engine/pins/CConnectorOut.h"
#include "engine/CInst.h"
#include "engine/root/CSynth.h"
#include "engine/root/EngineListeners.h"
#include "engine/root/TimedEvents.h"

void CPlayState::Register(IPlayStateComponent* component) {
  CSingleLock lock(&GetGlobalEngineMutex());
  if (std::find(m_components.begin(), m_components.end(), component) == m_components.end())
    m_components.push_back(component);
}

void CPlayState::Unregister(IPlayStateComponent* component) {
  CSingleLock lock(&GetGlobalEngineMutex());
  std::erase(m_components, component);
}

void CPlayState::SetPlaying(bool playing) {
  CSingleLock lock(&GetGlobalEngineMutex());
  // Repeating the current state posts no events and leaves m_allSoundOffDone as it is.
  if (playing == m_playing.load()) return;
  m_playing.store(playing);
  m_allSoundOffDone.store(false);
  for (IPlayStateComponent* component : m_components) {
    component->MarkPlayStateChanged();
    CInst* inst = component->GetPlayStateInst();
    CSynth* engine = inst ? inst->GetEngine() : nullptr;
    CConnectorOut* valueOutput = inst ? inst->GetOutput(1) : nullptr;
    // A component without an instance, engine or second output has still been marked changed; it
    // just gets no event.
    if (!engine || !valueOutput) continue;
    // Delivered by the next dispatch, on the dispatching thread (a Value output).
    auto* event = new CTimedEventValue(nullptr);
    if (!event) continue;
    event->m_targetConnector = valueOutput;
    event->m_value = playing ? qm::kQtrue : qm::kQfalse;
    event->m_dueTime = engine->GetSchedulerTime();
    engine->ScheduleEvent(event);
  }
}

void CPlayState::ResetAll() {
  CSingleLock lock(&GetGlobalEngineMutex());
  for (IPlayStateComponent* component : m_components) component->OnPlayStateChanged();
}
