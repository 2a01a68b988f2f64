// Window timers and the per-thread message queue, in the windowing system's shapes:
// SetTimer/KillTimer with and without a window, posted messages with filtered peeks,
// dispatch to window procedures, and CUiLoop, which a host run loop, our own UI
// thread or a test drives with Pump. Timers run on the installed clock (clock.h).
#pragma once
#include <cstddef>
#include <functional>
#include <memory>

#include "platform/types.h"

struct HWND__;
typedef HWND__* HWND;
typedef UINT_PTR WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t LONG_PTR;

typedef LRESULT (*WNDPROC)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
typedef void (*TIMERPROC)(HWND hwnd, UINT message, UINT_PTR timerId, DWORD time);

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;  // timeGetTime when posted (WM_TIMER: when retrieved)
};

enum : UINT {
  WM_NULL = 0x0000,
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_SIZE = 0x0005,
  WM_PAINT = 0x000F,
  WM_ERASEBKGND = 0x0014,
  WM_QUIT = 0x0012,
  WM_NOTIFY = 0x004E,
  WM_NCDESTROY = 0x0082,
  WM_COMMAND = 0x0111,
  WM_SYSCOMMAND = 0x0112,
  WM_TIMER = 0x0113,
  WM_USER = 0x0400,
  WM_APP = 0x8000,
};
enum : UINT { PM_NOREMOVE = 0x0000, PM_REMOVE = 0x0001, PM_NOYIELD = 0x0002 };
enum : UINT { USER_TIMER_MINIMUM = 10, USER_TIMER_MAXIMUM = 0x7FFFFFFF };
enum : int { GWLP_WNDPROC = -4, GWLP_USERDATA = -21 };
// As a PeekMessage/GetMessage filter: only messages posted to the thread itself.
inline const HWND HWND_THREAD_ONLY = reinterpret_cast<HWND>(intptr_t{-1});

// Timers belong to the calling thread (or to the window's thread, which must be the
// caller). Without a window: an id that names an existing timer of the thread is
// replaced and returned, any other id gets a new process-unique id. With a window:
// the window's timer of that id is replaced or created and the id is returned (id 0
// returns 1 but is still killed as 0). The period is clamped to [USER_TIMER_MINIMUM,
// USER_TIMER_MAXIMUM]. A due timer yields one WM_TIMER (wParam id, lParam the
// procedure) after all matching posted messages and is rearmed from the moment it is
// taken, so periods missed by a busy thread collapse into one. 0 on failure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR idEvent);

// Posting works from any thread. A null window posts to the calling thread. FALSE for
// a window that does not exist, a thread without a queue, or a full queue (10000).
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure now, on the calling thread (the window's); 0 for a
// window that does not exist.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// The calling thread's queue. hwnd null: every message of the thread; HWND_THREAD_ONLY:
// thread messages; a window: that window's. min and max both 0: every message id, else
// min..max inclusive. WM_QUIT passes every filter. Posted messages come in posting
// order, timers after them.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Waits for a matching message; 0 for WM_QUIT, -1 for a window that does not exist.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
// WM_TIMER with a procedure calls it when that timer still exists; messages for a
// window go to its procedure; thread messages go nowhere.
LRESULT DispatchMessage(const MSG* msg);

// Destroys a window of the calling thread: its procedure receives WM_DESTROY and
// WM_NCDESTROY, then its timers and queued messages are dropped.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// GWLP_WNDPROC or GWLP_USERDATA; Set returns the previous value.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);

namespace qm {

// Wakes a user-interface loop that sleeps in CUiLoop::WaitForWork. Wake works from
// any thread, the audio thread included: it neither locks nor waits (it counts up an
// event counter that the sleeping loop polls).
class CLoopWaker {
 public:
  CLoopWaker();
  ~CLoopWaker();
  CLoopWaker(const CLoopWaker&) = delete;
  CLoopWaker& operator=(const CLoopWaker&) = delete;
  void Wake() const;
  // Takes the wakes so far; the loop does this before it looks for work.
  void Drain() const;
  int Fd() const { return m_fd; }

 private:
  int m_fd;
};
// The calling thread's waker: its queue's, made on first use, kept while held.
std::shared_ptr<CLoopWaker> ThreadWaker();

// Whether a timer has work: called on the timer's thread with the queue locked, so it
// reads flags only and takes no lock.
using TimerNeed = bool (*)(void* context);
// On the timer's thread: while need(context) answers false, the timer of window hwnd
// with that id (a thread timer: hwnd null) has nothing to do. It is not dispatched and
// does not end a WaitForWork, but keeps its period: once need answers true it fires
// when due, as it would have. Whoever gives it work makes need answer true and then
// wakes the thread (ThreadWaker of that thread). The need is kept across SetTimer and
// KillTimer of the id; it goes with the window, or with a null need.
BOOL SetTimerNeed(HWND hwnd, UINT_PTR id, TimerNeed need, void* context);

// A window handle of the calling thread whose messages go to proc. The window
// system creates one per native window; message-only windows use it as it is.
HWND CreateWindowHandle(WNDPROC proc, LONG_PTR userData = 0);
// From any thread: ends a window handle without calling its procedure, for a window
// torn down where DestroyWindow cannot reach it (another thread owns the handle).
// The handle stops being a window, and its timers, their needs and its queued
// messages leave its thread's queue before this returns, so that thread calls
// nothing of the window any more. FALSE for a handle that is not a window, or one
// already on its way out through DestroyWindow (which drops them itself).
BOOL ForgetWindowHandle(HWND hwnd);

// The message loop of the thread that creates it (it creates that thread's queue, so
// other threads can post to the thread from then on). Not a loop of its own: it runs
// when driven, from the host's run loop, from a UI thread of ours, or by a test.
class CUiLoop {
 public:
  CUiLoop();
  CUiLoop(const CUiLoop&) = delete;
  CUiLoop& operator=(const CUiLoop&) = delete;

  // On the owning thread: dispatches the messages that were posted before the call,
  // in order, then the WM_TIMER of every timer due at the call, earliest first. What is
  // posted or falls due meanwhile waits for the next Pump, so a handler that re-posts
  // or a timer that outlasts its period cannot hold the caller. Returns the count.
  int Pump();
  // On the owning thread: whether Pump would dispatch anything now (a posted message,
  // or a timer due whose need does not answer false); one lock and at most one clock
  // read, so an idle turn can end here.
  bool HasWork() const;
  // On the owning thread: sleeps until there is work, for Pump or for the caller: a
  // message posted to the thread, a timer due (one whose need answers false
  // excepted), one of fds readable, the thread's waker woken or the installed clock
  // changed; at most timeoutMs (real time) when not negative. Returns at once when a
  // posted message or a due timer waits already, or when hasWork (asked after the
  // waker's earlier wakes are taken) answers true: the caller's own work, which
  // whoever adds it announces with the waker.
  void WaitForWork(const int* fds, size_t count, const std::function<bool()>& hasWork = {}, int timeoutMs = -1);
  DWORD ThreadId() const { return m_threadId; }

 private:
  DWORD m_threadId;
};

}  // namespace qm
