#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

TEST(Clock, FakeClockDrivesEveryTimeSource) {
  LARGE_INTEGER frequency{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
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

}  // namespace
