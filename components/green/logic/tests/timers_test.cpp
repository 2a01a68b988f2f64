// Timers with the test pumping the user-interface loop on a fake clock: the custom
// timer's start, interval and stop; the float slide's steps; stray ticks; the shared
// tickers' order, sharing and locks.
#include <gtest/gtest.h>

#include <thread>

#include "components/green/logic/Timers.h"
#include "components/green/logic/tests/LogicTestKit.h"
#include "platform/msgbox.h"

namespace qm::logictest {
namespace {

class Timers : public LogicBench {
 protected:
  // Moves the clock on and lets the due timers fire.
  void Run(uint32_t ms, uint32_t every = 5) {
    // Small steps rather than one jump: Run(300) pumps sixty times, so a 100 ms timer gets its
    // three ticks one by one.
    for (uint32_t t = 0; t < ms; t += every) {
      m_bench->clock.Advance(every);
      m_bench->loop.Pump();
    }
  }
};

bool LockedElsewhere(CCriticalSection& mutex) {
  bool got = false;
  // The question needs another thread: a critical section lets its owner in again, so TryLock from
  // the ticking thread would succeed even while the lock is held. The join comes before got is
  // read.
  std::thread t([&] {
    got = mutex.TryLock();
    if (got) mutex.Unlock();
  });
  t.join();
  return !got;
}

TEST_F(Timers, CustomTimerStartsWithAnIntervalAboveZero) {
  auto* timer = Make<CInstCustomTimer>(327);
  Source* interval = AddSource();
  Link(interval, kOutInt, timer, 0);
  Sink* sink = AddSink();
  Link(timer, 0, sink, 0);
  // Input 1 starts and input 2 stops. With interval 0 the timer counts as active but does not
  // tick.
  timer->L2R_TriggerId(1, 1);
  EXPECT_TRUE(timer->IsActive());
  Run(300);
  EXPECT_EQ(sink->Count(0), 0) << "interval 0 is silent";
  interval->i = 100;
  interval->Fire(kOutInt);
  Run(300);
  EXPECT_EQ(sink->Count(0), 3) << "a new interval while active starts it at once";
  EXPECT_NE(sink->stamps[0], sink->stamps[1]);
  timer->L2R_TriggerId(1, 2);
  Run(300);
  EXPECT_EQ(sink->Count(0), 3);
  interval->Fire(kOutInt);
  Run(300);
  EXPECT_EQ(sink->Count(0), 3) << "stopped: a new interval does not start it";
  EXPECT_FALSE(timer->IsInputLinked(0));
}

TEST_F(Timers, FloatSlideStepsToItsTargetAndStops) {
  // Both signs must give the same values: the direction comes from the target, and only the size
  // of the step counts.
  for (float step : {0.3f, -0.3f}) {
    SCOPED_TRACE(step);
    auto* slide = Make<CInstFloatSlide>(328);
    Source* target = AddSource();
    Source* interval = AddSource();
    Source* size = AddSource();
    interval->i = 10;
    size->f = step;
    Link(target, kOutFloat, slide, 0);
    Link(interval, kOutInt, slide, 1);
    Link(size, kOutFloat, slide, 2);
    slide->Initialise();
    Sink* sink = AddSink();
    std::vector<float> values;
    // Read inside the trigger, so each entry is the value at that step.
    sink->onTrigger = [&](int stamp, int) { values.push_back(slide->R2L_GetFloat(stamp, 0)); };
    Link(slide, 0, sink, 0);
    target->f = 1.0f;
    target->Fire(kOutFloat);
    EXPECT_TRUE(slide->IsRunning());
    // Ten intervals for four steps, so a slide that ran on would add values.
    Run(100, 10);
    float v = 0;
    std::vector<float> expected;
    // Added up in float because the comparison is exact: about 0.3, 0.6 and 0.9. A fourth step
    // would pass the target, so the slide ends on 1.0 itself.
    for (int k = 0; k < 3; ++k) expected.push_back(v += 0.3f);
    expected.push_back(1.0f);
    EXPECT_EQ(values, expected);
    EXPECT_FALSE(slide->IsRunning());
  }
}

TEST_F(Timers, FloatSlideSetWhileIdleSendsNothing) {
  auto* slide = Make<CInstFloatSlide>(328);
  Source* set = AddSource();
  set->f = 0.25f;
  Link(set, kOutFloat, slide, 3);
  Sink* sink = AddSink();
  Link(slide, 0, sink, 0);
  set->Fire(kOutFloat);
  // Input 3 sets the value directly: a pull sees it at once, with no run and no trigger.
  EXPECT_EQ(slide->R2L_GetFloat(0, 0), 0.25f);
  EXPECT_FALSE(slide->IsRunning());
  Run(100);
  EXPECT_TRUE(sink->triggers.empty());
}

TEST_F(Timers, AStrayTickIsReportedAndChangesNothing) {
  qm::MessageBoxRecorder boxes;
  auto* slide = Make<CInstFloatSlide>(328);
  auto* timer = Make<CInstCustomTimer>(327);
  Sink* sink = AddSink();
  Link(slide, 0, sink, 0);
  Link(timer, 0, sink, 1);
  // Called by hand while nothing has been started, like a tick that arrives after a stop.
  slide->OnTimer(nullptr);
  timer->OnTimer(nullptr);
  ASSERT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(boxes.Boxes()[0].text, "Error: Timer trigger when inactive");
  EXPECT_TRUE(sink->triggers.empty());
}

TEST_F(Timers, TickersOfOnePeriodShareOneTimerInCreationOrder) {
  auto* first = Make<CInstTicker25>(459);
  const UINT_PTR shared = IWindowsTicker<25>::GetTimerId();
  auto* second = Make<CInstTicker25>(459);
  EXPECT_EQ(IWindowsTicker<25>::GetTimerId(), shared);
  Sink* sink = AddSink();
  Link(first, 0, sink, 0);
  Link(second, 0, sink, 1);
  Run(25, 25);
  EXPECT_EQ(sink->triggers, (std::vector<int>{0, 1}));
  sink->Clear();
  // The shared timer has to outlive its first user: two more periods still reach the second.
  Delete(first);
  Run(50, 25);
  EXPECT_EQ(sink->triggers, (std::vector<int>{1, 1}));
  auto* forty = Make<CInstTicker40>(181);
  Link(forty, 0, sink, 2);
  sink->Clear();
  Run(40, 40);
  EXPECT_EQ(sink->Count(2), 1);
  forty->OnAboutToClose();
  Run(80, 40);
  EXPECT_EQ(sink->Count(2), 1) << "a closing plug-in stops its tickers";
}

TEST_F(Timers, EachTickerRunsUnderItsOwnEnginesLock) {
  auto other = std::make_unique<CSynth>();
  const float at[2] = {0, 0};
  auto* mine = Make<CInstTicker25>(459);
  auto* theirs = new CInstTicker25(459, other->GetRootModule(), at);
  other->GetRootModule()->GetContents()->AddComponent(theirs);
  Sink* sink = AddSink();
  auto* otherSink = new Sink(kSinkId, other->GetRootModule(), at);
  other->GetRootModule()->GetContents()->AddComponent(otherSink);
  test::Connect(Root(), mine, 0, sink, 0, false);
  test::Connect(other->GetRootModule(), theirs, 0, otherSink, 0, false);
  // Set only inside a tick, so true also shows that both tickers fired in the one 25 ms step, each
  // with its own engine's lock held.
  bool mineLocked = false, theirsLocked = false;
  sink->onTrigger = [&](int, int) { mineLocked = LockedElsewhere(Engine()->GetWindowState().m_windowMutex); };
  otherSink->onTrigger = [&](int, int) { theirsLocked = LockedElsewhere(other->GetWindowState().m_windowMutex); };
  Run(25, 25);
  EXPECT_TRUE(mineLocked);
  EXPECT_TRUE(theirsLocked);
  other.reset();
}

TEST_F(Timers, ATickerWithoutAnEngineNeverTicks) {
  const float at[2] = {0, 0};
  CInstTicker40 lonely(181, nullptr, at);
  EXPECT_EQ(lonely.GetEngine(), nullptr);
  // The timer belongs to the period, not to the instance, so not running means that no 40 ms
  // ticker got registered.
  EXPECT_FALSE(IWindowsTicker<40>::IsTimerRunning());
}

}  // namespace
}  // namespace qm::logictest
