/*
 * Checks that the time calls follow a CFakeClock while one lives and the real clock once none
 * does. Only Advance and AdvanceNs move a fake clock, so expected times are exact, except where a
 * second thread sleeps on it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "platform/thread_event.h"

namespace {

TEST(Clock, FakeClockDrivesEveryTimeSource) {
  LARGE_INTEGER frequency{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  // A tick is one nanosecond, so the 250 ms and 400000 ns below add up to 250400000.
  EXPECT_EQ(frequency.QuadPart, 1000000000);

  qm::CFakeClock clock(5000);
  LARGE_INTEGER before{}, after{};
  EXPECT_EQ(timeGetTime(), 5000u);
  QueryPerformanceCounter(&before);
  clock.Advance(250);
  clock.AdvanceNs(400000);  // below a millisecond: counter moves, milliseconds do not
  QueryPerformanceCounter(&after);
  EXPECT_EQ(timeGetTime(), 5250u);
  EXPECT_EQ(after.QuadPart - before.QuadPart, 250400000);
}

TEST(Clock, MillisecondsWrapLikeTheSystemCounter) {
  // Starts at 0xFFFFFFFA; ten more is 0x100000004, which leaves 4 in 32 bits.
  qm::CFakeClock clock(0xFFFFFFFFull - 5);
  DWORD start = timeGetTime();
  clock.Advance(10);
  EXPECT_EQ(timeGetTime(), 4u);
  EXPECT_EQ((DWORD)(timeGetTime() - start), 10u);  // unsigned differences survive the wrap
}

TEST(Clock, NestedFakeClocksRestoreInTurn) {
  EXPECT_FALSE(qm::ClockIsManual());
  {
    qm::CFakeClock outer(1000);
    {
      qm::CFakeClock inner(9000);
      EXPECT_EQ(timeGetTime(), 9000u);
    }
    EXPECT_EQ(timeGetTime(), 1000u);
    EXPECT_TRUE(qm::ClockIsManual());
  }
  EXPECT_FALSE(qm::ClockIsManual());
  uint64_t a = qm::MonotonicNs(), b = qm::MonotonicNs();
  EXPECT_LE(a, b);
}

TEST(Clock, SleepExOnAFakeClockEndsOnlyWhenTheClockReachesItsEnd) {
  qm::CFakeClock clock(1000);
  std::atomic<bool> woke{false};
  std::atomic<DWORD> slept{0};
  // The sleeper may read its start after the clock has already moved, so a single advance of 150
  // could leave it asleep; the loop steps on until it wakes.
  std::thread sleeper([&] {
    const DWORD start = timeGetTime();
    SleepEx(150, TRUE);
    slept = timeGetTime() - start;
    woke = true;
  });
  // Millisecond steps until it wakes: it must not wake before its 150 ms have passed.
  while (!woke.load()) {
    clock.Advance(1);
    std::this_thread::yield();
  }
  sleeper.join();
  EXPECT_GE(slept.load(), 150u);
}

}  // namespace
