#include "engine/root/CTimedEventQueue.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/ErrorBoundary.h"
#include "engine/host/AudioPins.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/CInst.h"
#include "engine/root/AudioThreadScope.h"
#include "engine/root/CSynth.h"
#include "engine/EngineHooks.h"
#include "engine/root/TimedEventPool.h"
#include "engine/root/TimedEvents.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace {

// Heap order: the earlier due time first, then the earlier posting. Sequence numbers
// compare across the counter's wrap.
bool PostedBefore(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b) < 0; }
bool FiresBefore(const CTimedEventBase* a, const CTimedEventBase* b) {
  if (a->m_dueTime != b->m_dueTime) return a->m_dueTime < b->m_dueTime;
  return PostedBefore(a->m_sequence, b->m_sequence);
}
// The standard heap keeps its greatest element on top; "greater" is "fires later".
struct FiresLater {
  bool operator()(const CTimedEventBase* a, const CTimedEventBase* b) const { return FiresBefore(b, a); }
};

constexpr uint32_t kIdleAfterMs = 1000;

}  // namespace

// Counts what one dispatch call fires. From the first event past the limit in a call
// on, a script owner is switched off (once per owner and call), so a script that keeps
// posting for the current time is stopped while its events still all fire. Other
// owners cannot be switched off: the events fired at one block position (no sample
// rendered in between) are capped at the limit for them, and the rest wait for the
// next dispatch, so a component that re-posts at the current time cannot hold the
// dispatching thread (or the audio thread) for ever.
class CTimedEventQueue::CDispatchCounter {
 public:
  explicit CDispatchCounter(const CTimedEventQueue& queue) : m_limit(queue.m_eventLimit) {}

  void NewPosition() { m_atPosition = 0; }

  // Whether the event may fire now; false leaves it for the next dispatch.
  bool Admit(const CTimedEventBase* event) {
    if (m_atPosition < m_limit || IsScriptComponent(event->m_queuedOwner)) return true;
    if (!m_reported) {
      m_reported = true;
      const CInst* owner = event->m_queuedOwner;
      DebugPrintf("Timed events: more than %d events due at one time for a component of type %d; "
                  "the rest wait for the next dispatch\n",
                  m_limit, owner ? owner->GetTypeId() : 0);
    }
    return false;
  }

  void Fired(CInst* owner) {
    ++m_atPosition;
    if (++m_total <= m_limit || !IsScriptComponent(owner)) return;
    if (std::find(m_switchedOff.begin(), m_switchedOff.end(), owner) != m_switchedOff.end()) return;
    m_switchedOff.push_back(owner);
    if (IScriptHost* host = GetScriptHost()) host->SetInterpreterOff(owner, true, true);
  }

 private:
  const int m_limit;
  int m_total = 0;
  int m_atPosition = 0;
  bool m_reported = false;
  std::vector<CInst*> m_switchedOff;
};

CTimedEventQueue::CTimedEventQueue(CSynth* engine) : m_lastBlockTime(timeGetTime()), m_engine(engine) {
  KeepRoomForABlock();
  // Equal to the last block time, so the first idle tick counts from construction.
  m_lastIdleTick.store(m_lastBlockTime.load());
  m_timerId = timeSetEvent(10, 0, &CTimedEventQueue::TimerProc, (DWORD_PTR)this, TIME_PERIODIC);
  if (m_timerId) qm::SetMmTimerNeed(m_timerId, &CTimedEventQueue::IdleTickHasWork, this);
}

bool CTimedEventQueue::IdleTickHasWork(void* queue) {
  auto* self = static_cast<CTimedEventQueue*>(queue);
  return !self->m_idleSleeps.load() || self->m_audioCount.load() > 0;
}

void CTimedEventQueue::WriteClock(double t, uint32_t lastIdleTick) {
  const uint32_t sequence = m_clockSequence.load(std::memory_order_relaxed);
  m_clockSequence.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  m_clock.store(t, std::memory_order_relaxed);
  m_lastIdleTick.store(lastIdleTick, std::memory_order_relaxed);
  m_clockSequence.store(sequence + 2, std::memory_order_release);
}

double CTimedEventQueue::ClockAt(uint32_t now) const {
  double clock;
  uint32_t lastIdleTick;
  for (;;) {
    const uint32_t before = m_clockSequence.load(std::memory_order_acquire);
    clock = m_clock.load(std::memory_order_relaxed);
    lastIdleTick = m_lastIdleTick.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (!(before & 1) && m_clockSequence.load(std::memory_order_relaxed) == before) break;
  }
  // As the idle dispatch moves it: not while blocks come, else by the milliseconds
  // since the later of the last idle dispatch and the last block.
  const uint32_t lastBlock = m_lastBlockTime.load(std::memory_order_acquire);
  if (IsAudioRunning() && now - lastBlock < kIdleAfterMs) return clock;
  const uint32_t since = (int32_t)(lastIdleTick - lastBlock) < 0 ? lastBlock : lastIdleTick;
  return clock + (double)(uint32_t)(now - since) * 0.001;
}

void CTimedEventQueue::KeepIdleClock(uint32_t now) {
  if (!m_idleSleeps.load()) return;
  const double clock = ClockAt(now);
  if (clock != m_clock.load(std::memory_order_relaxed)) WriteClock(clock, now);
}

void CTimedEventQueue::StartPluginBlock() {
  KeepIdleClock(timeGetTime());
  SetAudioRunning(true);
}

double CTimedEventQueue::GetClock() const {
  if (!m_idleSleeps.load(std::memory_order_acquire)) return m_clock.load(std::memory_order_acquire);
  return ClockAt(timeGetTime());
}

CTimedEventQueue::~CTimedEventQueue() {
  Stop();
  // The kill waits for a running callback; the callback only ever try-locks, so
  // this cannot deadlock whatever the caller holds. Afterwards no callback can reach
  // the freed queue (waiting a bounded time and going on regardless could).
  if (m_timerId) timeKillEvent(m_timerId);
  m_timerId = 0;
  Clear();
}

void CTimedEventQueue::KeepRoomForABlock() {
  qm::engine::CTimedEventPool::Reserve();
  CSingleLock lock(&m_queueMutex);
  for (Heap* heap : {&m_audioHeap, &m_guiHeap})
    if (heap->capacity() - heap->size() < qm::engine::CTimedEventPool::kBlockReserve)
      heap->reserve(heap->size() + 2 * qm::engine::CTimedEventPool::kBlockReserve);
}

void CTimedEventQueue::Insert(Heap& heap, CTimedEventBase* event) {
  heap.push_back(event);
  std::push_heap(heap.begin(), heap.end(), FiresLater());
  StoreCounts();
}

void CTimedEventQueue::StoreCounts() {
  m_audioCount.store(m_audioHeap.size());
  m_guiCount.store(m_guiHeap.size());
}

bool CTimedEventQueue::HasUiWork() const {
  // Queued events keep the user-interface side turning: their firing, the redraws
  // they cause and the event store the audio side takes from.
  return m_guiCount.load() > 0 || m_audioCount.load() > 0 ||
         qm::engine::CTimedEventPool::FreeCount() < qm::engine::CTimedEventPool::kBlockReserve;
}

CTimedEventBase* CTimedEventQueue::PopDue(Heap& heap, double limit, bool strict) {
  CSingleLock lock(&m_queueMutex);
  if (heap.empty()) return nullptr;
  const double due = heap.front()->m_dueTime;
  if (strict ? !(due < limit) : !(due <= limit)) return nullptr;
  std::pop_heap(heap.begin(), heap.end(), FiresLater());
  CTimedEventBase* event = heap.back();
  heap.pop_back();
  StoreCounts();
  return event;
}

void CTimedEventQueue::Post(CTimedEventBase* event) { PostTo(m_audioHeap, event); }

void CTimedEventQueue::PostToGui(CTimedEventBase* event) { PostTo(m_guiHeap, event); }

void CTimedEventQueue::PostTo(Heap& heap, CTimedEventBase* event) {
  if (!event) return;
  event->m_queuedOwner = event->FindOwner();
  if (auto* trigger = dynamic_cast<CTimedEventTrigger*>(event); trigger && trigger->m_targetInput)
    event->m_queuedInputOwner = trigger->m_targetInput->GetOwner();
  bool first;
  {
    CSingleLock lock(&m_queueMutex);
    first = heap.empty();
    Insert(heap, event);
  }
  // The user-interface side turns while events wait; a sleeping one wakes, and so
  // does the idle timer for the first audio-time event.
  if (first) {
    m_engine->GetUiWake().Wake();
    if (&heap == &m_audioHeap && m_idleSleeps.load()) qm::WakeMmTimers();
  }
}

CTimedEventQueue::Heap CTimedEventQueue::TakeInFiringOrder(Heap& heap) {
  Heap events;
  events.reserve(heap.size());
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), FiresLater());
    events.push_back(heap.back());
    heap.pop_back();
  }
  return events;
}

void CTimedEventQueue::Clear() {
  Heap events;
  {
    CSingleLock lock(&m_queueMutex);
    for (Heap* heap : {&m_audioHeap, &m_guiHeap}) {
      Heap taken = TakeInFiringOrder(*heap);
      events.insert(events.end(), taken.begin(), taken.end());
    }
    StoreCounts();
  }
  for (CTimedEventBase* event : events) DeleteTimedEvent(event, false);
}

void CTimedEventQueue::Stop() {
  CSingleLock lock(&m_queueMutex);
  m_stop.store(true, std::memory_order_release);
}

size_t CTimedEventQueue::GetAudioEventCount() const {
  CSingleLock lock(&m_queueMutex);
  return m_audioHeap.size();
}

size_t CTimedEventQueue::GetGuiEventCount() const {
  CSingleLock lock(&m_queueMutex);
  return m_guiHeap.size();
}

template <class Render>
void CTimedEventQueue::RunBlock(int count, Render render) {
  const qm::engine::CAudioThreadScope audio;
  const uint32_t now = timeGetTime();
  // While the idle timer sleeps the clock runs by wall-clock time; the block goes on
  // from where it stands now.
  KeepIdleClock(now);
  m_lastBlockTime.store(now, std::memory_order_release);
  const double dt = 1.0 / (double)m_engine->GetSampleRate();
  const double start = GetClock();
  const double end = start + count * dt;
  int i = 0;
  double t = start;  // the time of sample i, summed step by step
  CDispatchCounter counter(*this);
  while (CTimedEventBase* event = PopDue(m_audioHeap, end, false)) {
    const int before = i;
    while (i < count && t < event->m_dueTime) {
      render(i, 1, true);
      ++i;
      t += dt;
    }
    if (i != before) counter.NewPosition();
    if (!FireCounted(m_audioHeap, event, counter, true)) break;
  }
  render(i, count - i, false);
  SetClock(end);
  m_engine->PolySectionsBlockDone();
}

void CTimedEventQueue::ProcessPluginBlock(float** outputs, int offset, int count, int mode) {
  if (IsStopped()) return;
  CSynth* engine = m_engine;
  RunBlock(count, [&](int first, int n, bool single) {
    if (single) {
      // Muted while events of this block fire: the single steps are skipped.
      if (engine->GetMuteCount() == 0) engine->RunSamples(outputs, offset + first, 1, mode);
    } else if (n > 0) {
      engine->RunSamples(outputs, offset + first, n, mode);
    }
  });
}

void CTimedEventQueue::ProcessDriverBlock(float** outputs, int count, int channels) {
  IAudioDriverHost* host = GetAudioDriverHost();
  IAsioOutput* output = host ? host->GetRecordedAsioOutput() : nullptr;
  IAudioOutputProcessing* processing = output ? output->GetOutputProcessing() : nullptr;
  const bool rendering = !IsStopped() && m_engine->GetMuteCount() == 0 && processing && processing->IsCodeBuilt();
  if (!rendering && outputs && count > 0)
    for (int c = 0; c < channels; ++c)
      if (outputs[c]) std::memset(outputs[c], 0, sizeof(float) * (size_t)count);
  if (IsStopped()) return;
  RunBlock(count, [&](int first, int n, bool single) {
    if (!rendering) return;
    // The rest is rendered also when no sample remains, as the driver expects.
    processing->RenderSamples(first, single ? 1 : n, channels);
  });
  if (rendering) output->SendOutput(outputs, channels, count);
}

void CTimedEventQueue::ProcessDirectSoundBlock(int16_t* buffer, int count) {
  IDirectSoundOutput* output = m_engine->GetDirectSoundOutput();
  IAudioOutputProcessing* processing = output ? output->GetOutputProcessing() : nullptr;
  const bool rendering = !IsStopped() && m_engine->GetMuteCount() == 0 && processing && processing->IsCodeBuilt();
  if (!rendering && buffer && count > 0) std::memset(buffer, 0, (size_t)count * 4);
  if (IsStopped()) return;
  RunBlock(count, [&](int first, int n, bool single) {
    if (!rendering) return;
    if (single)
      processing->RenderSamples(first, 1, 2);
    else if (n > 0)
      processing->RenderSamples(first, n, 2);
  });
  if (rendering) output->SendOutput(buffer, count);
}

bool CTimedEventQueue::FireCounted(Heap& heap, CTimedEventBase* event, CDispatchCounter& counter, bool setClock) {
  if (!counter.Admit(event)) {
    CSingleLock lock(&m_queueMutex);
    Insert(heap, event);
    return false;
  }
  // While an audio-time event fires the clock holds its due time, so that an event
  // posted from it with a delay is timed from that instant.
  if (setClock) SetClock(event->m_dueTime);
  CInst* owner = event->m_queuedOwner;
  // What one event's handler throws (a failed check) ends only that event: it is
  // deleted as a fired one, and the events after it fire.
  (void)CatchAtBoundary("Timed event", [&] { event->Fire(); });
  counter.Fired(owner);
  DeleteTimedEvent(event, false);
  return true;
}

void CTimedEventQueue::TimerProc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  // The timer's thread is ours: a tick that fails ends alone, the next one comes.
  (void)CatchAtBoundary("Scheduler tick", [&] { reinterpret_cast<CTimedEventQueue*>(user)->OnIdleTick(); });
}

void CTimedEventQueue::OnIdleTick() {
  if (IsStopped()) return;
  // Idle dispatch runs event handlers on the timer thread: it must not overlap a
  // block (global engine mutex) nor a handler on the user-interface side (its
  // mutex). It only tries the locks: a busy tick is skipped, and the next one
  // catches up by wall-clock time. Never blocking here also lets the scheduler's
  // destructor kill this timer whatever locks its caller holds.
  std::unique_lock<CCriticalSection> ui(GetUiSideMutex(), std::try_to_lock);
  if (!ui.owns_lock()) return;
  std::unique_lock<CCriticalSection> audio(GetGlobalEngineMutex(), std::try_to_lock);
  if (!audio.owns_lock() || IsStopped()) return;
  const uint32_t now = timeGetTime();
  const uint32_t lastBlock = m_lastBlockTime.load(std::memory_order_acquire);
  // With nothing queued the timer sleeps until an audio-time event is posted (or the
  // next block): the clock goes on by wall-clock time as these ticks would move it.
  const auto sleepWhenEmpty = [&] { m_idleSleeps.store(m_audioCount.load() == 0); };
  if (IsAudioRunning() && now - lastBlock < kIdleAfterMs) {  // blocks are dispatching
    sleepWhenEmpty();
    return;
  }
  const double x = ClockAt(now);
  WriteClock(x, now);
  m_idleSleeps.store(false);
  FireDueAudioEvents(x);
  SetClock(x);
  sleepWhenEmpty();
}

void CTimedEventQueue::FireDueAudioEvents(double limit) {
  CDispatchCounter counter(*this);
  while (CTimedEventBase* event = PopDue(m_audioHeap, limit, false))
    if (!FireCounted(m_audioHeap, event, counter, true)) break;
}

void CTimedEventQueue::DispatchGuiEvents() {
  if (!IsStopped()) {
    // The user-interface side grows what the audio thread will take from.
    KeepRoomForABlock();
    CSingleLock ui(&GetUiSideMutex());
    // The clock stands still here: everything this call fires is one position.
    CDispatchCounter counter(*this);
    // Strictly below the clock: an event due exactly now waits until the audio (or
    // idle) clock has moved past it.
    while (CTimedEventBase* event = PopDue(m_guiHeap, GetClock(), true))
      if (!FireCounted(m_guiHeap, event, counter, false)) break;
  }
  m_engine->FlushRedraws();
}

void CTimedEventQueue::RemoveEventsFor(CInst* component, bool deleteHere, const std::vector<int>& keepKinds) {
  if (!component) return;
  Heap removed;
  {
    CSingleLock lock(&m_queueMutex);
    for (Heap* heap : {&m_audioHeap, &m_guiHeap}) {
      Heap kept;
      kept.reserve(heap->size());
      // In heap order, so that removed script events reach the interpreter in order.
      for (CTimedEventBase* event : TakeInFiringOrder(*heap)) {
        const bool matches = event->m_target == component || event->m_queuedOwner == component ||
                             event->m_queuedInputOwner == component;
        const bool keep = std::find(keepKinds.begin(), keepKinds.end(), event->GetKind()) != keepKinds.end();
        (matches && !keep ? removed : kept).push_back(event);
      }
      for (CTimedEventBase* event : kept) Insert(*heap, event);
    }
    StoreCounts();
  }
  // Deleted outside the queue mutex: a script event's deletion posts a request.
  for (CTimedEventBase* event : removed) DeleteTimedEvent(event, deleteHere);
}
