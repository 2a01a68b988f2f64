/*
 * Checks that timeSetEvent and timeKillEvent fire, order, refuse and end timers properly in two
 * modes. While a CMmTimerHandDriven lives, due callbacks run inside Pump on the test thread, so
 * Record can append to a plain global vector that the test reads afterwards. Without one, a timer
 * thread runs them, and ThreadProbe carries events and atomics between that thread and the test.
 * Both modes take the time from a CFakeClock, which is set up before a timer is armed and then
 * advanced to make it due.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/mmtimer.h"
#include "platform/thread_event.h"

namespace {

struct Call {
  UINT id;
  DWORD_PTR user;
  DWORD at;
};
std::vector<Call> g_calls;  // hand-driven tests run callbacks on the test thread

void Record(UINT id, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2) {
  EXPECT_EQ(msg, 0u);
  EXPECT_EQ(dw1, 0u);
  EXPECT_EQ(dw2, 0u);
  g_calls.push_back({id, user, timeGetTime()});
}

class MmTimerHand : public ::testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }
  // Declared before m_hand, so the fake clock is in place first and is destroyed last.
  qm::CFakeClock m_clock{1000};
  qm::CMmTimerHandDriven m_hand;
};

TEST_F(MmTimerHand, PeriodicTimerKeepsItsPhaseWithoutBursts) {
  UINT id = timeSetEvent(10, 0, Record, 77, TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
  ASSERT_NE(id, 0u);
  // A late call restarts the period from the pump that made it. At 1055 the due time 1030 has
  // passed, and the next call comes at 1065, not at 1060 as the old steps of ten would give.
  struct Row {
    uint32_t advance;
    int calls;
  } rows[] = {
      {9, 0},   // 1009
      {1, 1},   // 1010: due
      {0, 0},   // nothing new at the same instant
      {10, 1},  // 1020
      {35, 1},  // 1055: three periods late, one call, next due 1065
      {9, 0},   // 1064
      {1, 1},   // 1065
  };
  int i = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(i++);
    g_calls.clear();
    m_clock.Advance(row.advance);
    EXPECT_EQ(m_hand.Pump(), row.calls);
    ASSERT_EQ((int)g_calls.size(), row.calls);
    for (const Call& c : g_calls) {
      EXPECT_EQ(c.id, id);
      EXPECT_EQ(c.user, 77u);
    }
  }
  EXPECT_EQ(timeKillEvent(id), (MMRESULT)TIMERR_NOERROR);
  m_clock.Advance(100);
  EXPECT_EQ(m_hand.Pump(), 0);
  EXPECT_EQ(timeKillEvent(id), (MMRESULT)MMSYSERR_INVALPARAM);
}

TEST_F(MmTimerHand, OneShotFiresOnceAndIsGone) {
  UINT id = timeSetEvent(25, 1, Record, 0, TIME_ONESHOT);
  ASSERT_NE(id, 0u);
  m_clock.Advance(24);
  EXPECT_EQ(m_hand.Pump(), 0);
  // Far past the due time of 1025, yet a one-shot still gives a single call and then drops its id,
  // so the kill below fails.
  m_clock.Advance(100);
  EXPECT_EQ(m_hand.Pump(), 1);
  m_clock.Advance(100);
  EXPECT_EQ(m_hand.Pump(), 0);
  EXPECT_EQ(timeKillEvent(id), (MMRESULT)MMSYSERR_INVALPARAM);
}

TEST_F(MmTimerHand, RejectsWhatItCannotDo) {
  // Each row spoils one argument and keeps the others valid, so a refusal can only come from that
  // one.
  struct Row {
    const char* name;
    UINT delay;
    LPTIMECALLBACK callback;
    UINT flags;
  } rows[] = {
      {"zero delay", 0, Record, TIME_PERIODIC},
      {"delay past the maximum", 1000001, Record, TIME_PERIODIC},
      {"no callback", 10, nullptr, TIME_PERIODIC},
      {"event-set kind", 10, Record, TIME_PERIODIC | 0x0010},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(timeSetEvent(row.delay, 0, row.callback, 0, row.flags), 0u);
  }
  // 0 is what a failed timeSetEvent returns, so it must never match a timer.
  EXPECT_EQ(timeKillEvent(0), (MMRESULT)MMSYSERR_INVALPARAM);
}

TEST_F(MmTimerHand, DueTimersFireEarliestFirstThenInCreationOrder) {
  // Created first but due last, at 1030 against 1020 for the others, so creation order alone would
  // give 3, 1, 2.
  UINT late = timeSetEvent(30, 0, Record, 3, TIME_PERIODIC);
  UINT first = timeSetEvent(20, 0, Record, 1, TIME_PERIODIC);
  UINT second = timeSetEvent(20, 0, Record, 2, TIME_PERIODIC);
  m_clock.Advance(30);
  EXPECT_EQ(m_hand.Pump(), 3);
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[0].user, 1u);
  EXPECT_EQ(g_calls[1].user, 2u);
  EXPECT_EQ(g_calls[2].user, 3u);
  for (UINT id : {late, first, second}) timeKillEvent(id);
}

UINT g_victim = 0;
int g_selfKills = 0;
void KillSelfAndVictim(UINT id, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  ++g_selfKills;
  // The kill has to return although this very callback is still running; waiting for it here would
  // never end.
  EXPECT_EQ(timeKillEvent(id), (MMRESULT)TIMERR_NOERROR);
  EXPECT_EQ(timeKillEvent(g_victim), (MMRESULT)TIMERR_NOERROR);
}

TEST_F(MmTimerHand, CallbackKillsItselfAndAnotherDueTimer) {
  g_selfKills = 0;
  // Both timers are due at 1010, so the killer must be created first to run first.
  UINT killer = timeSetEvent(10, 0, KillSelfAndVictim, 0, TIME_PERIODIC);
  g_victim = timeSetEvent(10, 0, Record, 0, TIME_PERIODIC);
  ASSERT_NE(killer, 0u);
  m_clock.Advance(10);
  EXPECT_EQ(m_hand.Pump(), 1);  // the victim was due too, but is gone before its turn
  m_clock.Advance(50);
  EXPECT_EQ(m_hand.Pump(), 0);
  EXPECT_EQ(g_selfKills, 1);
  EXPECT_TRUE(g_calls.empty());
}

// Threaded mode: the fake clock wakes the timer thread, so nothing here sleeps.
struct ThreadProbe {
  // Resets itself, so each wait on it takes one signal; the two events below stay as they are set.
  // `release` starts set, which lets Probe run through unless a test resets it.
  HANDLE fired = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE entered = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  std::atomic<DWORD> thread{0};
  std::atomic<int> calls{0};
  std::atomic<bool> finished{false};
  // The timer must be killed before its probe goes, or Probe would use closed handles.
  ~ThreadProbe() {
    CloseHandle(fired);
    CloseHandle(entered);
    CloseHandle(release);
  }
};

void Probe(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* p = (ThreadProbe*)user;
  p->thread = GetCurrentThreadId();
  SetEvent(p->entered);
  WaitForSingleObject(p->release, INFINITE);
  // Counted before `fired` is set, so a test woken by it sees this call.
  p->calls.fetch_add(1);
  p->finished = true;
  SetEvent(p->fired);
}

TEST(MmTimerThread, CallbacksRunOnTheTimerThread) {
  qm::CFakeClock clock(1000);
  ThreadProbe probe;
  UINT id = timeSetEvent(10, 0, Probe, (DWORD_PTR)&probe, TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  for (int i = 1; i <= 3; ++i) {
    clock.Advance(10);
    // Waiting before the next advance keeps the three periods from merging into one late call.
    ASSERT_EQ(WaitForSingleObject(probe.fired, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(probe.calls.load(), i);
  }
  EXPECT_NE(probe.thread.load(), GetCurrentThreadId());
  EXPECT_EQ(timeKillEvent(id), (MMRESULT)TIMERR_NOERROR);
}

TEST(MmTimerThread, KillWaitsForARunningCallback) {
  qm::CFakeClock clock(1000);
  ThreadProbe probe;
  ResetEvent(probe.release);
  UINT id = timeSetEvent(10, 0, Probe, (DWORD_PTR)&probe, TIME_PERIODIC);
  clock.Advance(10);
  // From here the callback is known to be running, held at `release`.
  ASSERT_EQ(WaitForSingleObject(probe.entered, INFINITE), WAIT_OBJECT_0);
  std::atomic<bool> finishedAtReturn{false};
  // The kill needs a thread of its own, because it may block until the callback ends and this
  // thread has yet to release it.
  std::thread killer([&] {
    EXPECT_EQ(timeKillEvent(id), (MMRESULT)TIMERR_NOERROR);
    finishedAtReturn = probe.finished.load();
  });
  SetEvent(probe.release);
  killer.join();
  EXPECT_TRUE(finishedAtReturn.load());
  EXPECT_EQ(probe.calls.load(), 1);
}

TEST(MmTimerThread, HandDrivenModeTakesOverFromTheThread) {
  qm::CFakeClock clock(1000);
  ThreadProbe probe;
  UINT id = timeSetEvent(10, 0, Probe, (DWORD_PTR)&probe, TIME_PERIODIC);
  {
    qm::CMmTimerHandDriven hand;
    clock.Advance(10);
    EXPECT_EQ(hand.Pump(), 1);
    EXPECT_EQ(probe.thread.load(), GetCurrentThreadId());
    // Takes the signal of the pumped call, so that the wait below can only end through the timer
    // thread's call.
    EXPECT_EQ(WaitForSingleObject(probe.fired, 0), WAIT_OBJECT_0);
  }
  clock.Advance(10);
  ASSERT_EQ(WaitForSingleObject(probe.fired, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(timeKillEvent(id), (MMRESULT)TIMERR_NOERROR);
  EXPECT_EQ(probe.calls.load(), 2);
  EXPECT_NE(probe.thread.load(), GetCurrentThreadId());
}

}  // namespace
