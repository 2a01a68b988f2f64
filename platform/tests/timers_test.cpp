#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/thread_event.h"
#include "platform/dropped_messages.h"
#include "platform/timers.h"

namespace {

// What the procedures saw, in order: (window, message, wParam).
struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  friend bool operator==(const Seen&, const Seen&) = default;
};
std::vector<Seen> g_seen;

void TimerA(HWND hwnd, UINT message, UINT_PTR id, DWORD) { g_seen.push_back({hwnd, message, 0xA}); }
void TimerB(HWND hwnd, UINT message, UINT_PTR id, DWORD) { g_seen.push_back({hwnd, message, 0xB}); }

LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  g_seen.push_back({hwnd, message, wParam});
  return (LRESULT)lParam + 1;
}

class UiLoop : public ::testing::Test {
 protected:
  void SetUp() override { g_seen.clear(); }
  void TearDown() override {
    for (UINT_PTR id : m_threadTimers) KillTimer(nullptr, id);
    for (HWND w : m_windows) DestroyWindow(w);
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  UINT_PTR ThreadTimer(UINT_PTR id, UINT ms, TIMERPROC proc) {
    UINT_PTR got = SetTimer(nullptr, id, ms, proc);
    m_threadTimers.push_back(got);
    return got;
  }
  HWND Window() {
    HWND w = qm::CreateWindowHandle(RecordingProc);
    m_windows.push_back(w);
    return w;
  }
  int Fires(uint32_t advanceMs) {
    g_seen.clear();
    m_clock.Advance(advanceMs);
    return m_loop.Pump();
  }

  qm::CFakeClock m_clock{1000};
  qm::CUiLoop m_loop;
  std::vector<UINT_PTR> m_threadTimers;
  std::vector<HWND> m_windows;
};

TEST_F(UiLoop, ThreadTimerFiresPerPeriodAndCollapsesMissedPeriods) {
  struct Row {
    const char* name;
    UINT period;
    std::vector<std::pair<uint32_t, int>> steps;  // advance, expected fires
  } rows[] = {
      {"on time", 10, {{9, 0}, {1, 1}, {10, 1}, {0, 0}}},
      {"late pump fires once and rearms from then", 10, {{35, 1}, {9, 0}, {1, 1}}},
      {"period below the minimum is clamped", 1, {{5, 0}, {5, 1}}},
      {"long period", 1000, {{999, 0}, {1, 1}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UINT_PTR id = ThreadTimer(0, row.period, TimerA);
    ASSERT_NE(id, 0u);
    int i = 0;
    for (auto [advance, fires] : row.steps) {
      SCOPED_TRACE(i++);
      EXPECT_EQ(Fires(advance), fires);
      EXPECT_EQ((int)g_seen.size(), fires);
      for (const Seen& s : g_seen) EXPECT_EQ(s, (Seen{nullptr, WM_TIMER, 0xA}));
    }
    EXPECT_TRUE(KillTimer(nullptr, id));
  }
}

TEST_F(UiLoop, ThreadTimerIdsReplaceKillAndNeverCollide) {
  UINT_PTR a = ThreadTimer(0, 10, TimerA);
  UINT_PTR b = ThreadTimer(0, 10, TimerA);
  ASSERT_NE(a, 0u);
  EXPECT_NE(a, b);
  // Same id: replaced in place, with the new procedure and period, timed from now.
  m_clock.Advance(5);
  EXPECT_EQ(SetTimer(nullptr, a, 20, TimerB), a);
  EXPECT_TRUE(KillTimer(nullptr, b));
  EXPECT_EQ(Fires(15), 0);
  EXPECT_EQ(Fires(5), 1);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{nullptr, WM_TIMER, 0xB}}));
  // An id that names no timer of this thread is ignored.
  UINT_PTR fresh = ThreadTimer(a + 1000, 10, TimerA);
  EXPECT_NE(fresh, a + 1000);
  EXPECT_NE(fresh, 0u);
  // Killed: no more calls, and a second kill fails.
  EXPECT_TRUE(KillTimer(nullptr, a));
  EXPECT_FALSE(KillTimer(nullptr, a));
  EXPECT_TRUE(KillTimer(nullptr, fresh));
  EXPECT_EQ(Fires(100), 0);
}

TEST_F(UiLoop, WindowTimersAreKeyedByWindowAndId) {
  HWND w1 = Window(), w2 = Window();
  EXPECT_EQ(SetTimer(w1, 101, 10, nullptr), 101u);
  EXPECT_EQ(SetTimer(w2, 101, 30, nullptr), 101u);
  EXPECT_EQ(Fires(10), 1);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{w1, WM_TIMER, 101}}));
  // Replacing w1's timer leaves w2's alone.
  EXPECT_EQ(SetTimer(w1, 101, 50, TimerA), 101u);
  EXPECT_EQ(Fires(20), 1);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{w2, WM_TIMER, 101}}));
  EXPECT_EQ(Fires(30), 2);  // w1 at +50 through TimerA, w2 at +30 from its last firing
  EXPECT_EQ(g_seen, (std::vector<Seen>{{w2, WM_TIMER, 101}, {w1, WM_TIMER, 0xA}}));
  EXPECT_TRUE(KillTimer(w1, 101));
  EXPECT_FALSE(KillTimer(w1, 101));
  EXPECT_FALSE(KillTimer(nullptr, 101));  // a window timer is not a thread timer
  EXPECT_EQ(Fires(30), 1);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{w2, WM_TIMER, 101}}));
  // Destroying the window ends its timers.
  g_seen.clear();
  EXPECT_TRUE(DestroyWindow(w2));
  EXPECT_EQ(g_seen, (std::vector<Seen>{{w2, WM_DESTROY, 0}, {w2, WM_NCDESTROY, 0}}));
  EXPECT_FALSE(IsWindow(w2));
  EXPECT_FALSE(DestroyWindow(w2));
  EXPECT_EQ(SetTimer(w2, 5, 10, nullptr), 0u);
  EXPECT_EQ(Fires(100), 0);
}

TEST_F(UiLoop, FilteredPeekTakesPostedMessagesInOrderThenTimers) {
  struct Row {
    const char* name;
    int filterWindow;  // -1 thread only, 0 any, 1 w1, 2 w2
    UINT min, max;
    std::vector<std::pair<int, UINT>> expected;  // window index (0 thread), message
  } rows[] = {
      {"everything", 0, 0, 0,
       {{1, WM_USER + 1}, {0, WM_USER + 2}, {2, WM_COMMAND}, {1, WM_USER + 3}, {0, WM_TIMER}, {1, WM_TIMER}}},
      {"one window", 1, 0, 0, {{1, WM_USER + 1}, {1, WM_USER + 3}, {1, WM_TIMER}}},
      {"thread only", -1, 0, 0, {{0, WM_USER + 2}, {0, WM_TIMER}}},
      {"ids up to WM_TIMER", 0, 0, WM_TIMER, {{2, WM_COMMAND}, {0, WM_TIMER}, {1, WM_TIMER}}},
      {"user range", 0, WM_USER, WM_USER + 2, {{1, WM_USER + 1}, {0, WM_USER + 2}}},
      {"window and range", 1, WM_USER + 2, WM_APP, {{1, WM_USER + 3}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HWND w[3] = {nullptr, Window(), Window()};
    UINT_PTR threadTimer = ThreadTimer(0, 10, TimerA);
    SetTimer(w[1], 7, 20, nullptr);
    m_clock.Advance(5);
    ASSERT_TRUE(PostMessage(w[1], WM_USER + 1, 1, 0));
    ASSERT_TRUE(PostMessage(nullptr, WM_USER + 2, 2, 0));
    ASSERT_TRUE(PostMessage(w[2], WM_COMMAND, 3, 0));
    ASSERT_TRUE(PostThreadMessage(GetCurrentThreadId(), WM_USER + 3, 4, 0));  // thread message, no window
    // Rewrite the last one as a window message for w1: post it again properly.
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, HWND_THREAD_ONLY, WM_USER + 3, WM_USER + 3, PM_REMOVE));
    ASSERT_TRUE(PostMessage(w[1], WM_USER + 3, 4, 0));
    m_clock.Advance(20);  // both timers due; the thread timer was due first
    HWND filter = row.filterWindow < 0 ? HWND_THREAD_ONLY : w[row.filterWindow];
    std::vector<std::pair<int, UINT>> got;
    while (got.size() < 10 && PeekMessage(&m, filter, row.min, row.max, PM_REMOVE)) {
      int index = m.hwnd == w[1] ? 1 : m.hwnd == w[2] ? 2 : 0;
      got.push_back({index, m.message});
    }
    EXPECT_EQ(got, row.expected);
    KillTimer(nullptr, threadTimer);
    DestroyWindow(w[1]);
    DestroyWindow(w[2]);
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
}

TEST_F(UiLoop, PeekWithoutRemovingLeavesTheMessage) {
  HWND w = Window();
  ASSERT_TRUE(PostMessage(w, WM_USER, 1, 2));
  UINT_PTR id = ThreadTimer(0, 10, TimerA);
  MSG m{};
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, (UINT)WM_USER);
  }
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, w);
  EXPECT_EQ(m.wParam, 1u);
  EXPECT_EQ(m.lParam, 2);
  EXPECT_EQ(m.time, timeGetTime());
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
  // A due timer peeked without removing stays due.
  m_clock.Advance(10);
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, (UINT)WM_TIMER);
  EXPECT_EQ(m.wParam, id);
  EXPECT_EQ(m.lParam, (LPARAM)TimerA);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(UiLoop, QuitPassesEveryFilter) {
  HWND w = Window();
  PostQuitMessage(3);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, w, WM_USER, WM_USER, PM_REMOVE));
  EXPECT_EQ(m.message, (UINT)WM_QUIT);
  EXPECT_EQ(m.wParam, 3u);
  PostQuitMessage(0);
  EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 0);
}

TEST_F(UiLoop, DispatchReachesTheWindowProcedure) {
  HWND w = Window();
  MSG m{w, WM_USER + 5, 9, 41, 0};
  EXPECT_EQ(DispatchMessage(&m), 42);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{w, WM_USER + 5, 9}}));
  // Thread messages and unknown windows go nowhere.
  g_seen.clear();
  MSG thread{nullptr, WM_USER, 0, 0, 0};
  EXPECT_EQ(DispatchMessage(&thread), 0);
  DestroyWindow(w);
  g_seen.clear();
  EXPECT_EQ(DispatchMessage(&m), 0);
  EXPECT_TRUE(g_seen.empty());
  // A subclassed window gets the new procedure; user data stays with the window.
  HWND v = Window();
  EXPECT_EQ(SetWindowLongPtr(v, GWLP_USERDATA, 1234), 0);
  EXPECT_EQ(GetWindowLongPtr(v, GWLP_USERDATA), 1234);
  auto other = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 7; };
  EXPECT_EQ(SetWindowLongPtr(v, GWLP_WNDPROC, (LONG_PTR)(WNDPROC)other), (LONG_PTR)RecordingProc);
  MSG mv{v, WM_USER, 0, 0, 0};
  EXPECT_EQ(DispatchMessage(&mv), 7);
}

TEST_F(UiLoop, TimerMessageOfAKilledTimerIsDropped) {
  UINT_PTR id = ThreadTimer(0, 10, TimerA);
  m_clock.Advance(10);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_TRUE(KillTimer(nullptr, id));
  DispatchMessage(&m);
  EXPECT_TRUE(g_seen.empty());
  // A forged WM_TIMER naming a procedure no timer has is dropped too.
  MSG forged{nullptr, WM_TIMER, 12345, (LPARAM)TimerB, 0};
  DispatchMessage(&forged);
  EXPECT_TRUE(g_seen.empty());
}

// A timer procedure that posts, sets and kills from inside the pump.
UINT_PTR g_selfId = 0;
HWND g_postTo = nullptr;
void ReentrantTimer(HWND, UINT, UINT_PTR id, DWORD) {
  g_seen.push_back({nullptr, WM_TIMER, 0xC});
  PostMessage(g_postTo, WM_USER + 9, 0, 0);
  KillTimer(nullptr, id);
  g_selfId = SetTimer(nullptr, 0, 10, TimerA);
}

TEST_F(UiLoop, PumpLeavesWhatHandlersAddForTheNextPump) {
  g_postTo = Window();
  ThreadTimer(0, 10, ReentrantTimer);
  ASSERT_TRUE(PostMessage(g_postTo, WM_USER + 1, 0, 0));
  EXPECT_EQ(Fires(10), 2);  // the posted message, then the timer
  EXPECT_EQ(g_seen, (std::vector<Seen>{{g_postTo, WM_USER + 1, 0}, {nullptr, WM_TIMER, 0xC}}));
  m_threadTimers.push_back(g_selfId);
  EXPECT_EQ(Fires(0), 1);  // what the timer posted
  EXPECT_EQ(g_seen, (std::vector<Seen>{{g_postTo, WM_USER + 9, 0}}));
  EXPECT_EQ(Fires(10), 1);  // the timer it set in its place
  EXPECT_EQ(g_seen, (std::vector<Seen>{{nullptr, WM_TIMER, 0xA}}));
}

TEST_F(UiLoop, PostingFailsForGoneTargetsAndAFullQueue) {
  EXPECT_FALSE(PostMessage((HWND)(intptr_t)0x7777, WM_USER, 0, 0));
  EXPECT_FALSE(PostThreadMessage(0xFFFFFF, WM_USER, 0, 0));
  DWORD ended = 0;
  HWND orphan = nullptr;
  std::thread([&] {
    qm::CUiLoop loop;
    ended = loop.ThreadId();
    orphan = qm::CreateWindowHandle(RecordingProc);
    EXPECT_TRUE(PostThreadMessage(ended, WM_USER, 0, 0));
  }).join();
  EXPECT_FALSE(PostThreadMessage(ended, WM_USER, 0, 0));
  EXPECT_FALSE(PostMessage(orphan, WM_USER, 0, 0));
  EXPECT_FALSE(IsWindow(orphan));
  int accepted = 0;
  while (accepted < 20000 && PostMessage(nullptr, WM_USER, 0, 0)) ++accepted;
  EXPECT_EQ(accepted, 10000);
}

std::vector<Seen> g_dropped;
void RecordDropped(const MSG& m) { g_dropped.push_back({m.hwnd, m.message, m.wParam}); }

TEST_F(UiLoop, PostedMessagesNobodySeesGoToTheDropHandlers) {
  g_dropped.clear();
  AddDroppedMessageHandler(&RecordDropped);
  AddDroppedMessageHandler(&RecordDropped);  // once only
  // Queued for a window that is then destroyed.
  HWND gone = qm::CreateWindowHandle(RecordingProc);
  ASSERT_TRUE(PostMessage(gone, WM_USER, 1, 0));
  ASSERT_TRUE(DestroyWindow(gone));
  EXPECT_EQ(g_dropped, (std::vector<Seen>{{gone, WM_USER, 1}}));
  // Taken from the queue, then its window went before the dispatch.
  HWND late = qm::CreateWindowHandle(RecordingProc);
  ASSERT_TRUE(PostMessage(late, WM_USER, 2, 0));
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, late, 0, 0, PM_REMOVE));
  ASSERT_TRUE(DestroyWindow(late));
  g_seen.clear();
  DispatchMessage(&m);
  EXPECT_TRUE(g_seen.empty());
  // Queued on a thread that ends.
  std::thread([] {
    qm::CUiLoop loop;
    HWND orphan = qm::CreateWindowHandle(RecordingProc);
    EXPECT_TRUE(PostMessage(orphan, WM_USER, 3, 0));
  }).join();
  ASSERT_EQ(g_dropped.size(), 3u);
  EXPECT_EQ(g_dropped[1], (Seen{late, WM_USER, 2}));
  EXPECT_EQ(g_dropped[2].wParam, 3u);
  // What a procedure saw is no drop.
  HWND kept = Window();
  ASSERT_TRUE(PostMessage(kept, WM_USER, 4, 0));
  EXPECT_EQ(Fires(0), 1);
  EXPECT_EQ(g_dropped.size(), 3u);
}

TEST_F(UiLoop, WindowsOfAnotherThreadAreNotOurs) {
  HWND mine = Window();
  std::thread([&] {
    EXPECT_EQ(SetTimer(mine, 1, 10, nullptr), 0u);
    EXPECT_FALSE(KillTimer(mine, 1));
    EXPECT_FALSE(DestroyWindow(mine));
    EXPECT_TRUE(PostMessage(mine, WM_USER, 5, 0));  // posting is what other threads may do
  }).join();
  EXPECT_EQ(Fires(0), 1);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{mine, WM_USER, 5}}));
}

// Another thread ends a window of ours that it cannot destroy: the handle, its timers,
// their needs and its queued messages go at once, without a call of its procedure, and
// the next pump asks and dispatches nothing of it.
int g_forgottenNeedAsks = 0;
bool CountedNeed(void*) {
  ++g_forgottenNeedAsks;
  return true;
}

TEST_F(UiLoop, AWindowForgottenOnAnotherThreadLeavesNothingInItsThreadsQueue) {
  g_dropped.clear();
  AddDroppedMessageHandler(&RecordDropped);
  HWND gone = qm::CreateWindowHandle(RecordingProc);
  ASSERT_EQ(SetTimer(gone, 7, 10, nullptr), 7u);
  ASSERT_TRUE(qm::SetTimerNeed(gone, 7, &CountedNeed, nullptr));
  ASSERT_TRUE(PostMessage(gone, WM_USER, 6, 0));
  HWND kept = Window();
  ASSERT_EQ(SetTimer(kept, 7, 10, nullptr), 7u);
  std::thread([&] {
    EXPECT_FALSE(DestroyWindow(gone));
    EXPECT_TRUE(qm::ForgetWindowHandle(gone));
    EXPECT_FALSE(qm::ForgetWindowHandle(gone));
  }).join();
  EXPECT_FALSE(IsWindow(gone));
  EXPECT_TRUE(g_seen.empty()) << "no procedure call";
  EXPECT_EQ(g_dropped, (std::vector<Seen>{{gone, WM_USER, 6}}));
  g_forgottenNeedAsks = 0;
  EXPECT_EQ(Fires(10), 1);
  EXPECT_EQ(g_forgottenNeedAsks, 0);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{kept, WM_TIMER, 7}}));
  EXPECT_FALSE(qm::ForgetWindowHandle(nullptr));
}

// Under ThreadSanitizer: workers post to the UI thread while it waits and pumps; every
// message arrives once, each worker's in its posting order.
std::vector<std::pair<WPARAM, LPARAM>> g_arrived;
LRESULT CollectProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) g_arrived.push_back({wParam, lParam});
  return 0;
}

constexpr int kWorkers = 4, kEach = 500;

void ExpectInWorkerOrder(const std::vector<std::pair<WPARAM, LPARAM>>& got, int first, int step) {
  std::vector<int> next(kWorkers, first);
  for (auto [t, i] : got) {
    ASSERT_LT(t, (WPARAM)kWorkers);
    EXPECT_EQ(i, next[t]);
    next[t] += step;
  }
}

TEST(UiLoopThreads, CrossThreadPostsArriveOnceAndInOrder) {
  g_arrived.clear();
  qm::CUiLoop loop;
  HWND w = qm::CreateWindowHandle(CollectProc);
  std::vector<std::thread> workers;
  for (int t = 0; t < kWorkers; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Alternate the two ways in; a full queue is retried.
        while (!(i % 2 ? PostMessage(w, WM_USER, (WPARAM)t, i)
                       : PostThreadMessage(loop.ThreadId(), WM_USER + 1, (WPARAM)t, i)))
          std::this_thread::yield();
      }
    });
  std::vector<std::pair<WPARAM, LPARAM>> threadMsgs;
  MSG m;
  // GetMessage blocks until something is posted: no polling, no sleeping.
  while (g_arrived.size() + threadMsgs.size() < (size_t)kWorkers * kEach) {
    ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), 1);
    if (m.message == WM_USER + 1) threadMsgs.push_back({m.wParam, m.lParam});
    DispatchMessage(&m);
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(loop.Pump(), 0);
  EXPECT_EQ(g_arrived.size(), threadMsgs.size());
  ExpectInWorkerOrder(g_arrived, 1, 2);
  ExpectInWorkerOrder(threadMsgs, 0, 2);
  DestroyWindow(w);
}

TEST(UiLoopThreads, PumpDrainsWhatWorkersPosted) {
  g_arrived.clear();
  qm::CUiLoop loop;
  HWND w = qm::CreateWindowHandle(CollectProc);
  std::vector<std::thread> workers;
  for (int t = 0; t < kWorkers; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        while (!PostMessage(w, WM_USER, (WPARAM)t, i)) std::this_thread::yield();
    });
  MSG m;
  while (g_arrived.size() < (size_t)kWorkers * kEach) {
    ASSERT_EQ(GetMessage(&m, w, 0, 0), 1);  // wait for one, then pump the rest
    DispatchMessage(&m);
    loop.Pump();
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(g_arrived.size(), (size_t)kWorkers * kEach);
  ExpectInWorkerOrder(g_arrived, 0, 1);
  DestroyWindow(w);
}

TEST(UiLoopThreads, GetMessageWakesWhenTheFakeClockReachesATimer) {
  qm::CFakeClock clock(1000);
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  UINT_PTR id = 0;
  MSG m{};
  std::thread ui([&] {
    qm::CUiLoop loop;
    id = SetTimer(nullptr, 0, 50, nullptr);
    SetEvent(ready);
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 1);
    KillTimer(nullptr, id);
  });
  WaitForSingleObject(ready, INFINITE);
  clock.Advance(50);
  ui.join();
  EXPECT_EQ(m.message, (UINT)WM_TIMER);
  EXPECT_EQ(m.wParam, id);
  CloseHandle(ready);
}

// A timer whose need answers false is neither dispatched nor a reason to wake; it
// keeps its period and fires as soon as it is due and has work again. The need stays
// across SetTimer and goes with its window.
std::atomic<bool> g_needed{false};
bool Needed(void*) { return g_needed.load(); }

TEST_F(UiLoop, ATimerWithoutWorkIsSkippedAndFiresWhenDueOnceItHasWork) {
  HWND w = Window();
  ASSERT_EQ(SetTimer(w, 101, 10, nullptr), 101u);
  UINT_PTR thread = ThreadTimer(0, 10, TimerA);
  ASSERT_TRUE(qm::SetTimerNeed(w, 101, &Needed, nullptr));
  ASSERT_TRUE(qm::SetTimerNeed(nullptr, thread, &Needed, nullptr));
  g_needed = false;
  EXPECT_EQ(Fires(10), 0);
  EXPECT_EQ(Fires(30), 0);
  g_needed = true;
  EXPECT_EQ(Fires(0), 2);  // overdue and wanted: now
  EXPECT_EQ(Fires(9), 0);
  EXPECT_EQ(Fires(1), 2);  // then on its period
  // Set again, the timer keeps its need; with a null need it always fires.
  g_needed = false;
  ASSERT_EQ(SetTimer(w, 101, 10, nullptr), 101u);
  EXPECT_EQ(Fires(10), 0);
  ASSERT_TRUE(qm::SetTimerNeed(nullptr, thread, nullptr, nullptr));
  EXPECT_EQ(Fires(0), 1);
  EXPECT_EQ(g_seen, (std::vector<Seen>{{nullptr, WM_TIMER, 0xA}}));
}

// The installed fake clock, with its reads counted.
class CountingClock : public qm::IClock {
 public:
  explicit CountingClock(const qm::IClock& under) : m_under(under) { m_previous = qm::SetClock(this); }
  ~CountingClock() override { qm::SetClock(m_previous); }
  uint64_t Nanoseconds() const override {
    ++reads;
    return m_under.Nanoseconds();
  }
  bool IsManual() const override { return true; }
  mutable int reads = 0;

 private:
  const qm::IClock& m_under;
  qm::IClock* m_previous = nullptr;
};

// What a host's idle turn asks before it takes any lock of ours: a posted message or a
// due timer with work is work; a timer not due, or due without work, is not. A thread
// without timers answers without reading the clock, and a Pump that finds nothing
// reads it once.
TEST_F(UiLoop, HasWorkAnswersForPostsAndDueTimersWithWorkAndAnIdlePumpReadsTheClockOnce) {
  {
    CountingClock counting(m_clock);
    EXPECT_FALSE(m_loop.HasWork());
    EXPECT_EQ(counting.reads, 0);
    EXPECT_EQ(m_loop.Pump(), 0);
    EXPECT_LE(counting.reads, 1);
  }
  ASSERT_TRUE(PostMessage(nullptr, WM_USER, 1, 0));
  EXPECT_TRUE(m_loop.HasWork());
  EXPECT_EQ(m_loop.Pump(), 1);
  EXPECT_FALSE(m_loop.HasWork());
  UINT_PTR thread = ThreadTimer(0, 10, TimerA);
  EXPECT_FALSE(m_loop.HasWork()) << "not due";
  m_clock.Advance(10);
  EXPECT_TRUE(m_loop.HasWork());
  ASSERT_TRUE(qm::SetTimerNeed(nullptr, thread, &Needed, nullptr));
  g_needed = false;
  EXPECT_FALSE(m_loop.HasWork()) << "due without work";
  {
    CountingClock counting(m_clock);
    EXPECT_EQ(m_loop.Pump(), 0);
    EXPECT_EQ(counting.reads, 1);
  }
  g_needed = true;
  EXPECT_TRUE(m_loop.HasWork());
  EXPECT_EQ(m_loop.Pump(), 1);
  EXPECT_FALSE(m_loop.HasWork());
  ASSERT_TRUE(qm::SetTimerNeed(nullptr, thread, nullptr, nullptr));
}

TEST_F(UiLoop, WaitForWorkEndsForAPostADueTimerInputOrAWakeButNotForATimerWithoutWork) {
  MSG m;
  // Posted already, or a timer with work due: no wait at all.
  ASSERT_TRUE(PostMessage(nullptr, WM_USER, 0, 0));
  m_loop.WaitForWork(nullptr, 0);
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  UINT_PTR id = ThreadTimer(0, 10, TimerA);
  m_clock.Advance(10);
  m_loop.WaitForWork(nullptr, 0);
  // The caller's own work, asked after the earlier wakes were taken.
  qm::ThreadWaker()->Wake();
  bool asked = false;
  ASSERT_TRUE(qm::SetTimerNeed(nullptr, id, &Needed, nullptr));
  g_needed = false;
  m_loop.WaitForWork(nullptr, 0, [&] { return asked = true; });
  EXPECT_TRUE(asked);
  // Input on a descriptor.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
  m_loop.WaitForWork(&pipeFds[0], 1);
  close(pipeFds[0]);
  close(pipeFds[1]);
  // The timer without work is due, yet only the wake from another thread ends the wait.
  std::atomic<bool> woken{false};
  std::shared_ptr<qm::CLoopWaker> waker = qm::ThreadWaker();
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    woken = true;
    waker->Wake();
  });
  m_loop.WaitForWork(nullptr, 0);
  EXPECT_TRUE(woken.load());
  other.join();
  EXPECT_EQ(Fires(0), 0);
}

}  // namespace
