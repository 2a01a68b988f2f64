/*
 * Checks the event and thread calls: what a wait sees under manual and automatic reset, how
 * closed, null and named handles are refused, how many waiters a signal lets through, and that
 * thread ids are distinct. The reset rules are walked through on one thread as a table of steps.
 * Where several threads take part, extra events and joins put them in order instead of delays, so
 * the outcome does not hang on timing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "platform/thread_event.h"

namespace {

enum Op { Wait0, Set, Reset };

TEST(ThreadEvent, ZeroTimeoutWaitsFollowTheResetMode) {
  struct Row {
    const char* name;
    BOOL manual;
    BOOL initial;
    std::vector<std::pair<Op, DWORD>> steps;  // for Wait0: the expected result
  } rows[] = {
      {"manual starts set, stays set", TRUE, TRUE, {{Wait0, WAIT_OBJECT_0}, {Wait0, WAIT_OBJECT_0}}},
      {"manual starts clear", TRUE, FALSE, {{Wait0, WAIT_TIMEOUT}, {Set, 0}, {Wait0, WAIT_OBJECT_0}}},
      {"manual reset clears", TRUE, TRUE, {{Reset, 0}, {Wait0, WAIT_TIMEOUT}}},
      {"auto consumed by one wait", FALSE, TRUE, {{Wait0, WAIT_OBJECT_0}, {Wait0, WAIT_TIMEOUT}}},
      {"auto set twice is one signal", FALSE, FALSE,
       {{Set, 0}, {Set, 0}, {Wait0, WAIT_OBJECT_0}, {Wait0, WAIT_TIMEOUT}}},
      {"auto reset before wait", FALSE, FALSE, {{Set, 0}, {Reset, 0}, {Wait0, WAIT_TIMEOUT}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HANDLE h = CreateEvent(nullptr, row.manual, row.initial, nullptr);
    ASSERT_NE(h, nullptr);
    int i = 0;
    for (auto [op, expected] : row.steps) {
      SCOPED_TRACE(i++);
      if (op == Wait0) {
        // A wait that succeeds on an auto-reset event also clears it. Two sets in a row therefore
        // give one WAIT_OBJECT_0 and then WAIT_TIMEOUT.
        EXPECT_EQ(WaitForSingleObject(h, 0), expected);
      } else if (op == Set) {
        EXPECT_TRUE(SetEvent(h));
      } else {
        EXPECT_TRUE(ResetEvent(h));
      }
    }
    EXPECT_TRUE(CloseHandle(h));
  }
}

TEST(ThreadEvent, StaleAndNamedHandlesFailCleanly) {
  EXPECT_EQ(CreateEvent(nullptr, TRUE, FALSE, "named"), nullptr);
  HANDLE h = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_FALSE(SetEvent(h));
  EXPECT_FALSE(ResetEvent(h));
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
  // Must fail at once despite INFINITE, or the test would hang.
  EXPECT_EQ(WaitForSingleObject(nullptr, INFINITE), WAIT_FAILED);
  // A new event never takes over the closed handle's value.
  HANDLE next = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  EXPECT_NE(next, h);
  // The new event is set, so a reused handle value would give WAIT_OBJECT_0 here.
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
  CloseHandle(next);
}

TEST(ThreadEvent, ManualResetReleasesEveryWaiterAutoResetOne) {
  HANDLE manual = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE autoEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  std::atomic<int> passed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      EXPECT_EQ(WaitForSingleObject(manual, INFINITE), WAIT_OBJECT_0);
      EXPECT_EQ(WaitForSingleObject(autoEvent, INFINITE), WAIT_OBJECT_0);
      passed.fetch_add(1);
      SetEvent(done);
    });
  // One set is enough for all four threads, including those that reach the wait later, because the
  // event stays set.
  SetEvent(manual);
  // Each auto-reset signal lets exactly one waiter through.
  for (int i = 1; i <= 4; ++i) {
    SetEvent(autoEvent);
    // Without this wait, two sets could merge into one signal and leave a thread blocked for good.
    // `passed` is raised before `done` is set, so it equals i here.
    ASSERT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(passed.load(), i);
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);
  CloseHandle(manual);
  CloseHandle(autoEvent);
  CloseHandle(done);
}

TEST(ThreadEvent, CloseWhileAnotherThreadWaits) {
  HANDLE h = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::thread waiter([&] {
    // Only tells that the wait is about to start. The close may come before or after it, so the
    // result of the wait is left unchecked; it just has to return.
    SetEvent(ready);
    WaitForSingleObject(h, INFINITE);
  });
  WaitForSingleObject(ready, INFINITE);
  SetEvent(h);
  EXPECT_TRUE(CloseHandle(h));
  waiter.join();
  CloseHandle(ready);
}

TEST(ThreadInfo, ThreadIdsAreStableAndDistinct) {
  DWORD mine = GetCurrentThreadId();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(GetCurrentThreadId(), mine);
  std::vector<DWORD> ids(4);
  std::vector<std::thread> threads;
  // The vector has its full size already and each thread writes its own slot, so no lock is
  // needed; the joins come before the reading. A thread may end before the next starts, and the
  // ids must differ even then.
  for (size_t i = 0; i < ids.size(); ++i) threads.emplace_back([&ids, i] { ids[i] = GetCurrentThreadId(); });
  for (auto& t : threads) t.join();
  std::set<DWORD> unique(ids.begin(), ids.end());
  unique.insert(mine);
  EXPECT_EQ(unique.size(), ids.size() + 1);
}

TEST(ThreadInfo, SystemInfo) {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);
  EXPECT_GE(info.dwPageSize, 4096u);
  // Zero only for a power of two: 4096 & 4095 is 0, while 6144 & 6143 is 4096.
  EXPECT_EQ(info.dwPageSize & (info.dwPageSize - 1), 0u);
  Sleep(0);  // yields; must return
}

}  // namespace
