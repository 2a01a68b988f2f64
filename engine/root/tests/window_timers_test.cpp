// Window timers and the shared tickers: sharing one system timer per period,
// duplicate subscriptions, loading, stale timer messages, and the fan-out holding
// each subscriber's own engine's window mutex.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/RunMode.h"
#include "engine/root/WindowTimers.h"
#include "engine/tests/EngineRootStandIns.h"

using namespace qm::test;

namespace {

template <int N>
struct Ticker : IWindowsTicker<N> {
  int ticks = 0;
  std::function<void()> onTick;
  void OnTick() override {
    ++ticks;
    if (onTick) onTick();
  }
};

struct Owner : IWindowsTimer {
  int fired = 0;
  void OnTimer(CTimerRecord*) override { ++fired; }
};

bool TryLockElsewhere(CCriticalSection& mutex) {
  bool got = false;
  std::thread t([&] {
    got = mutex.TryLock();
    if (got) mutex.Unlock();
  });
  t.join();
  return got;
}

}  // namespace

TEST(WindowTimers, SubscribersOfOnePeriodShareOneSystemTimer) {
  RootBench b;
  Ticker<25> first, second, third;
  first.Start(b.engine.get());
  const UINT_PTR shared = IWindowsTicker<25>::GetTimerId();
  ASSERT_NE(shared, 0u);
  second.Start(b.engine.get());
  EXPECT_EQ(IWindowsTicker<25>::GetTimerId(), shared);
  b.clock.Advance(25);
  b.loop.Pump();
  EXPECT_EQ(first.ticks, 1);
  EXPECT_EQ(second.ticks, 1);
  first.Stop();
  EXPECT_TRUE(IWindowsTicker<25>::IsTimerRunning());
  second.Stop();
  EXPECT_FALSE(IWindowsTicker<25>::IsTimerRunning());
  b.clock.Advance(25);
  b.loop.Pump();
  EXPECT_EQ(first.ticks + second.ticks, 2);
  third.Start(b.engine.get());
  EXPECT_TRUE(IWindowsTicker<25>::IsTimerRunning());
  third.Stop();
}

TEST(WindowTimers, DuplicateSubscriptionTicksTwiceAndLeavesAtOnce) {
  RootBench b;
  Ticker<40> ticker;
  IWindowsTicker<40>::Register(&ticker, b.engine.get());
  IWindowsTicker<40>::Register(&ticker, b.engine.get());
  b.clock.Advance(40);
  b.loop.Pump();
  EXPECT_EQ(ticker.ticks, 2);
  IWindowsTicker<40>::Unregister(&ticker);
  EXPECT_FALSE(IWindowsTicker<40>::IsTimerRunning());
  // Without an engine nothing is subscribed.
  IWindowsTicker<40>::Register(&ticker, nullptr);
  EXPECT_FALSE(IWindowsTicker<40>::IsTimerRunning());
}

TEST(WindowTimers, NoTicksWhileASchematicLoads) {
  RootBench b;
  Ticker<10> ticker;
  Owner owner;
  CTimerRecord record;
  IWindowsTimer::StartTimer(&record, 50, &owner);
  ticker.Start(b.engine.get());
  LoadingInProgressFlag = true;
  b.clock.Advance(50);
  b.loop.Pump();
  LoadingInProgressFlag = false;
  EXPECT_EQ(ticker.ticks, 0);
  EXPECT_EQ(owner.fired, 0);  // dropped, not deferred
  b.clock.Advance(50);
  b.loop.Pump();
  EXPECT_EQ(ticker.ticks, 1);
  EXPECT_EQ(owner.fired, 1);
  ticker.Stop();
  IWindowsTimer::StopTimer(&record);
}

TEST(WindowTimers, TickEndingOtherSubscriptionsIsSafe) {
  RootBench b;
  auto* victim = new Ticker<100>;
  Ticker<100> killer;
  killer.onTick = [&] {
    delete victim;  // its destructor unsubscribes it
    victim = nullptr;
  };
  killer.Start(b.engine.get());
  victim->Start(b.engine.get());
  b.clock.Advance(100);
  b.loop.Pump();
  EXPECT_EQ(killer.ticks, 1);
  EXPECT_EQ(victim, nullptr);
  killer.Stop();
}

TEST(WindowTimers, FanOutHoldsEachSubscribersOwnEngineMutex) {
  RootBench b;
  CSynth other;
  Ticker<10> mine, theirs;
  std::vector<std::pair<bool, bool>> seen;  // (own window mutex free elsewhere, other's free elsewhere)
  mine.onTick = [&] {
    seen.push_back({TryLockElsewhere(b.engine->GetWindowState().m_windowMutex), TryLockElsewhere(other.GetWindowState().m_windowMutex)});
  };
  theirs.onTick = [&] {
    seen.push_back({TryLockElsewhere(other.GetWindowState().m_windowMutex), TryLockElsewhere(b.engine->GetWindowState().m_windowMutex)});
  };
  mine.Start(b.engine.get());
  theirs.Start(&other);
  b.clock.Advance(10);
  b.loop.Pump();
  EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{false, true}, {false, true}}));
  mine.Stop();
  theirs.Stop();
}

// A tick's wave may reach components that take the global engine mutex (a meter's
// stream-to-green snapshot, a preset value): the fan-out holds it already, taken
// before the window mutex as the lock ranks order them.
TEST(WindowTimers, ATickMayTakeTheEngineMutexUnderItsWindowMutex) {
  RootBench b;
  Ticker<25> ticker;
  bool engineHeldElsewhere = false;
  ticker.onTick = [&] {
    CSingleLock lock(&GetGlobalEngineMutex());
    engineHeldElsewhere = !TryLockElsewhere(GetGlobalEngineMutex());
  };
  ticker.Start(b.engine.get());
  b.clock.Advance(25);
  b.loop.Pump();
  EXPECT_EQ(ticker.ticks, 1);
  EXPECT_TRUE(engineHeldElsewhere);
  ticker.Stop();
}

TEST(WindowTimers, StoppedRecordsMessageIsKilledWithoutEffect) {
  RootBench b;
  Owner owner;
  CTimerRecord record;
  IWindowsTimer::StartTimer(&record, 10, &owner);
  const UINT_PTR id = record.m_id;
  ASSERT_NE(id, 0u);
  b.clock.Advance(10);
  b.loop.Pump();
  EXPECT_EQ(owner.fired, 1);
  // A timer message whose record is gone: the dispatch kills the system timer.
  IWindowsTimer::StopTimer(&record);
  EXPECT_EQ(record.m_id, 0u);
  UINT_PTR stray = SetTimer(nullptr, 0, 10, &TimerDispatch);
  b.clock.Advance(10);
  EXPECT_EQ(b.loop.Pump(), 1);
  b.clock.Advance(10);
  EXPECT_EQ(b.loop.Pump(), 0);  // killed by the first dispatch
  EXPECT_FALSE(KillTimer(nullptr, stray));
  EXPECT_EQ(owner.fired, 1);
}
