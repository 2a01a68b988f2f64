// Window timers and shared tickers on the user-interface thread. Components and
// small tool windows that need periodic work there own a timer record: a windowless
// thread timer whose messages one process-wide map routes to the record's owner.
// Components that only need a fixed beat subscribe to the shared ticker of 10, 25,
// 40 or 100 ms, so that all subscribers of one period share one system timer.
#pragma once
#include <vector>

#include "platform/sync.h"
#include "platform/timers.h"

class CSynth;

// The engine's window lock as the user-interface side takes it around a wave that may
// reach components (a timer's tick, the window's input and drawing): the global engine
// mutex first, then the engine's window mutex, in the order of the lock ranks, so
// that the wave may reach components that take the engine mutex (a stream-to-green
// snapshot, a preset value). Nothing is taken without an engine.
class CEngineWindowLock {
 public:
  explicit CEngineWindowLock(CSynth* engine);
  CEngineWindowLock(const CEngineWindowLock&) = delete;
  CEngineWindowLock& operator=(const CEngineWindowLock&) = delete;

 private:
  CSingleLock m_engine;
  CSingleLock m_window;
};
class IWindowsTimer;

// One timer: its owner and the system timer id (0 while stopped).
struct CTimerRecord {
  IWindowsTimer* m_owner = nullptr;
  UINT_PTR m_id = 0;
};

class IWindowsTimer {
 public:
  /* 0 */ virtual ~IWindowsTimer() = default;
  /* 1 */ virtual void OnTimer(CTimerRecord* record) = 0;

  // Starts a windowless thread timer of the calling thread for the record and
  // enters it into the map.
  static void StartTimer(CTimerRecord* record, UINT milliseconds, IWindowsTimer* owner);
  // Removes the record's id from the map and kills the system timer.
  static void StopTimer(CTimerRecord* record);
};

// The timer procedure of every record's timer. Ignores the call while a schematic
// is loading; kills a timer that belongs to no record.
void TimerDispatch(HWND hwnd, UINT message, UINT_PTR id, DWORD time);

// A subscriber to the shared ticker of period N. Subscriptions are made and ended on
// the user-interface thread; the tick comes there, under the subscriber's engine's
// window mutex.
template <int N>
class IWindowsTicker {
  static_assert(N == 10 || N == 25 || N == 40 || N == 100, "the shared tickers are 10, 25, 40 and 100 ms");

 public:
  /* 0 */ virtual ~IWindowsTicker() { Unregister(this); }
  /* 1 */ virtual void OnTick() = 0;

  // Subscribes (again, when already subscribed: it then ticks once per entry). A
  // null engine subscribes nothing.
  static void Register(IWindowsTicker* subscriber, CSynth* engine);
  // Removes every entry of the subscriber; the last one stops the shared timer.
  static void Unregister(IWindowsTicker* subscriber);
  void Start(CSynth* engine) { Register(this, engine); }
  void Stop() { Unregister(this); }
  // Any thread (the audio thread too): a subscriber that ticks on demand has work for
  // the next tick; the thread that serves the ticker wakes.
  static void WantTick();

  CSynth* GetTickerEngine() const { return m_tickerEngine; }
  // Whether the shared timer of this period runs (for tests and diagnostics).
  static bool IsTimerRunning();
  static UINT_PTR GetTimerId();

  class CentralTicker;

 protected:
  // From now on the shared timer runs for this subscriber only when WantTick asked
  // for it (its tick has nothing to do otherwise); the other subscribers keep it
  // running on every period.
  void TickOnDemand();

 private:
  CSynth* m_tickerEngine = nullptr;
  bool m_onDemand = false;
};

extern template class IWindowsTicker<10>;
extern template class IWindowsTicker<25>;
extern template class IWindowsTicker<40>;
extern template class IWindowsTicker<100>;

// At library exit: stops the shared tickers and every timer left in the map.
void ShutdownWindowTimers();
