// The scheduler of one engine: two min-heaps of timed events ordered by due time,
// then posting order. Audio blocks fire the audio-time events sample-accurately
// (render up to the sample at which the next event is due, fire it, go on); the
// schematic window's 10 ms timer fires the user-interface-time events once the clock
// has passed them; and a 10 ms multimedia timer fires the audio-time events by
// wall-clock time when no block has come for a second. While no audio-time event
// waits, that timer sleeps: the clock then runs by wall-clock time as the timer would
// have moved it, read on demand, and a posted event wakes the timer.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/mmtimer.h"
#include "platform/sync.h"

class CInst;
class CSynth;
class CTimedEventBase;
class IAudioOutputProcessing;

class CTimedEventQueue {
 public:
  explicit CTimedEventQueue(CSynth* engine);
  // Stops, kills the timer (no callback runs afterwards) and deletes queued events.
  ~CTimedEventQueue();
  CTimedEventQueue(const CTimedEventQueue&) = delete;
  CTimedEventQueue& operator=(const CTimedEventQueue&) = delete;

  // Any thread, also from inside a fired event. The queue owns the event from now on.
  void Post(CTimedEventBase* event);
  void PostToGui(CTimedEventBase* event);
  // Deletes every queued event without firing it.
  void Clear();
  // From now on nothing is dispatched.
  void Stop();
  bool IsStopped() const { return m_stop.load(std::memory_order_acquire); }

  // A plug-in block, with the global engine mutex held: renders count samples at
  // offset, firing every audio-time event due by the block's end in between.
  void ProcessPluginBlock(float** outputs, int offset, int count, int mode);
  // The stand-alone variants, with the global engine mutex held. The output is
  // rendered by the driver output's processing, or zeroed when muted or not built.
  void ProcessDriverBlock(float** outputs, int count, int channels);
  void ProcessDirectSoundBlock(int16_t* buffer, int count);

  // The multimedia-timer callback (user: the queue).
  static void TimerProc(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
  // The schematic window's 10 ms timer, on the user-interface thread.
  void DispatchGuiEvents();

  // Deletes the queued events aimed at the component or at one of its outputs,
  // except those whose kind is listed in keepKinds.
  void RemoveEventsFor(CInst* component, bool deleteHere, const std::vector<int>& keepKinds);

  // The scheduler time in seconds; read without a lock.
  double GetClock() const;
  // Whether the idle timer sleeps (no audio-time event waits); for tests.
  bool IsIdleTimerAsleep() const { return m_idleSleeps.load(); }
  void SetAudioRunning(bool running) { m_audioRunning.store(running, std::memory_order_release); }
  // A plug-in block is about to run (global engine mutex held): the clock is kept as
  // it stood (while the idle timer slept it ran by wall-clock time), then the
  // audio-running flag is set.
  void StartPluginBlock();
  bool IsAudioRunning() const { return m_audioRunning.load(std::memory_order_acquire); }
  size_t GetAudioEventCount() const;
  size_t GetGuiEventCount() const;
  // Without a lock: whether events wait for the user-interface side to fire them or
  // to keep room for them.
  bool HasUiWork() const;
  int GetEventLimit() const { return m_eventLimit; }

 private:
  class CDispatchCounter;
  using Heap = std::vector<CTimedEventBase*>;

  // User-interface side: free event slots and heap room for at least a block's
  // worth of postings, so that the audio thread never grows either.
  void KeepRoomForABlock();
  void Insert(Heap& heap, CTimedEventBase* event);
  // The heaps' sizes for readers without the lock; under the queue mutex.
  void StoreCounts();
  void PostTo(Heap& heap, CTimedEventBase* event);
  // Empties the heap; its events come out in firing order. Under the queue mutex.
  static Heap TakeInFiringOrder(Heap& heap);
  // Fires and deletes a popped event, with the clock at its due time when asked.
  // An event the counter holds back goes back to the heap: false, and the caller
  // stops dispatching.
  bool FireCounted(Heap& heap, CTimedEventBase* event, CDispatchCounter& counter, bool setClock);
  // Removes and returns the top when its due time is at most limit (strictly below
  // with strict), else null; under the queue mutex.
  CTimedEventBase* PopDue(Heap& heap, double limit, bool strict);
  void OnIdleTick();
  // Fires every audio-time event due by limit; the idle dispatch.
  void FireDueAudioEvents(double limit);
  // The block loop shared by the three block kinds: render(first, n, single) renders
  // one sample before an event (single) or the rest of the block.
  template <class Render>
  void RunBlock(int count, Render render);
  // The clock and the last idle dispatch are written together under the global engine
  // mutex, and read together without a lock (a sequence count).
  void SetClock(double t) { WriteClock(t, m_lastIdleTick.load(std::memory_order_relaxed)); }
  // While the idle timer sleeps: the clock as it stands now becomes the stored one.
  void KeepIdleClock(uint32_t now);
  void WriteClock(double t, uint32_t lastIdleTick);
  // The clock that the idle timer would show at now (milliseconds).
  double ClockAt(uint32_t now) const;
  // The idle timer's need: an audio-time event waits, or it has not gone to sleep.
  static bool IdleTickHasWork(void* queue);

  std::atomic<uint32_t> m_lastBlockTime;   // timeGetTime at the start of the last block
  std::atomic<uint32_t> m_lastIdleTick{0}; // of the last idle dispatch
  std::atomic<uint32_t> m_clockSequence{0};  // odd while the clock is written
  std::atomic<bool> m_idleSleeps{false};   // the idle timer sleeps; the clock runs by wall time
  std::atomic<bool> m_audioRunning{false};
  std::atomic<bool> m_stop{false};
  std::atomic<double> m_clock{0.0};
  Heap m_audioHeap;
  Heap m_guiHeap;
  std::atomic<size_t> m_audioCount{0};
  std::atomic<size_t> m_guiCount{0};
  int m_eventLimit = 10000;
  CSynth* m_engine;
  UINT m_timerId = 0;
  mutable CCriticalSection m_queueMutex;   // both heaps; never held while an event fires
};
