// Multimedia timers: periodic and one-shot callbacks on one timer thread of the
// process, timed by the installed clock. Tests put them in hand-driven mode and fire
// the due callbacks on their own thread.
#pragma once
#include "platform/types.h"

typedef UINT MMRESULT;
typedef uintptr_t DWORD_PTR;
typedef void (*LPTIMECALLBACK)(UINT timerId, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);

enum : UINT {
  TIME_ONESHOT = 0x0000,
  TIME_PERIODIC = 0x0001,
  TIME_CALLBACK_FUNCTION = 0x0000,
  TIME_KILL_SYNCHRONOUS = 0x0100,  // accepted; every kill is synchronous here
};
enum : MMRESULT {
  TIMERR_NOERROR = 0,
  MMSYSERR_INVALPARAM = 11,
};

// Starts a timer of delay ms (1 to 1000000; resolution is ignored) whose callback
// receives (id, 0, user, 0, 0). Returns its id, or 0 on failure. Callbacks of all
// timers run one at a time. A periodic timer that falls behind fires once and keeps
// its phase; it does not fire a burst to catch up.
MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);
// Stops a timer. When it returns, the timer's callback is not running and will not
// run again, except when called from that very callback (which then finishes its
// run). So it must not be called while holding a lock that the callback takes.
// MMSYSERR_INVALPARAM for an unknown id (also a one-shot timer that has fired).
MMRESULT timeKillEvent(UINT timerId);

namespace qm {

// Whether a timer has work; called on the timer thread (or a hand-driven pump) under
// the timers' lock, so it reads flags only and takes no lock.
using MmTimerNeed = bool (*)(void* context);
// While need(context) answers false the timer neither fires nor wakes the timer
// thread; it fires as soon as it is due and need answers true. Whoever gives it work
// calls WakeMmTimers. A null need: the timer always fires. FALSE for an unknown id.
BOOL SetMmTimerNeed(MMRESULT timerId, MmTimerNeed need, void* context);
// Any thread, the audio thread too (neither locks nor waits): the timer thread looks
// at the needs again.
void WakeMmTimers();

// While one lives, the timer thread fires nothing; Pump fires the timers that are due
// on the installed clock on the calling thread, each at most once, in order of due
// time. Construction waits for a callback that is running on the timer thread.
class CMmTimerHandDriven {
 public:
  CMmTimerHandDriven();
  ~CMmTimerHandDriven();
  CMmTimerHandDriven(const CMmTimerHandDriven&) = delete;
  CMmTimerHandDriven& operator=(const CMmTimerHandDriven&) = delete;
  // Returns the number of callbacks made.
  int Pump();
};

}  // namespace qm
