// The redraw components on the shared 10 ms ticker, with the test pumping the
// user-interface loop on a fake clock: immediate and deferred invalidates, the area
// invalidate's bounding rectangle, the limiter's one-now-one-at-the-tick, drops
// while loading or with a plug-in's editor closed, the loading flag and the ticker
// list; the deferral flag set from a second thread.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/RunMode.h"
#include "components/gui/redraw/RedrawComponents.h"
#include "components/gui/tests/GuiTestKit.h"
#include "engine/root/CSynth.h"
#include "platform/clock.h"
#include "platform/timers.h"

using namespace qm::test;

namespace {

// Each test drives a component by triggers and counts what comes out at a probe: redraw components
// hang under a RedrawProbe that receives the requests travelling back up the view link, while the
// limiter feeds a Counter. Time moves only in Tick, so a deferred request shows up there.
// CDeferring raises the global MidiInProgressFlag that makes the components wait. The expected
// counts are running totals within a test, so a new step inserted in the middle shifts the numbers
// after it.
enum : int { kViewSourceId = 794, kTriggerSinkId = 795 };

// The top of a view chain: records the redraw requests that reach it, and whether
// the window lock was held by the caller.
class RedrawProbe : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  void R2L_Redraw(int, int) override {
    ++redraws;
    locked = Held();
  }
  void R2L_RedrawArea(int, const CRectF* area, int) override {
    // A null area is stored as an empty rectangle, so the number of entries still equals the
    // number of requests.
    areas.push_back(area ? *area : CRectF{});
    locked = Held();
  }
  // The attempt runs on a second thread because a critical section lets its owner enter again:
  // tried on the calling thread, it would succeed even while that thread holds the lock. The join
  // must come before the result is read.
  bool Held() {
    CCriticalSection& mutex = GetEngine()->GetWindowState().m_windowMutex;
    bool free = false;
    std::thread t([&] {
      free = mutex.TryLock();
      if (free) mutex.Unlock();
    });
    t.join();
    return !free;
  }
  int redraws = 0;
  bool locked = false;
  std::vector<CRectF> areas;
};

class Counter : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  void L2R_TriggerId(int, int) override { ++count; }
  std::atomic<int> count{0};
};

// Sets the deferral flag for its scope, as MIDI delivery does.
class CDeferring {
 public:
  // The exchange hands back the old value, so a nested scope puts back true and only the outermost
  // one clears the flag.
  CDeferring() : m_previous(MidiInProgressFlag.exchange(true)) {}
  ~CDeferring() { MidiInProgressFlag.store(m_previous); }

 private:
  bool m_previous;
};

class RedrawComponents : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    MakeTypeDef(kViewSourceId, {}, {{CT_VIEW}});
    MakeTypeDef(kTriggerSinkId, {CT_TRIGGER}, {});
    top = Add<RedrawProbe>(kViewSourceId);
    // Deferred redraws are dropped while the editor is closed, so the tests start with it open.
    engine->SetEditorOpen(true);
  }
  void TearDown() override {
    // The flag is global and outlives the fixture; left set, it would defer the triggers of the
    // next test.
    MidiInProgressFlag.store(false);
    GuiTest::TearDown();
  }
  // The link runs from the probe's output to the component's input 0, and the redraw requests
  // travel it backwards to the probe.
  template <class T>
  T* Under(int typeId) {
    T* c = Component<T>(typeId);
    Link(top, 0, c, 0);
    return c;
  }
  void Tick() {
    // The clock must move before the pump, which otherwise finds no timer due.
    clock.Advance(10);
    loop.Pump();
  }
  void Trigger(CInst* c, int in, int times = 1) {
    for (int i = 0; i < times; ++i) c->L2R_TriggerId(engine->NextStamp(), in);
  }
  qm::CFakeClock clock;
  qm::CUiLoop loop;
  RedrawProbe* top = nullptr;
};

TEST_F(RedrawComponents, AnInvalidateRedrawsAtOnceUnlessTheFlagDefersItToOneTick) {
  auto* invalidate = Under<CInstDrawInvalidate>(132);
  Trigger(invalidate, 1, 3);
  EXPECT_EQ(top->redraws, 3) << "flag clear: each trigger redraws";
  EXPECT_TRUE(top->locked) << "under the engine's window lock";
  {
    CDeferring midi;
    Trigger(invalidate, 1, 10);
  }
  EXPECT_EQ(top->redraws, 3);
  Tick();
  EXPECT_EQ(top->redraws, 4) << "ten deferred triggers: one redraw at the tick";
  Tick();
  EXPECT_EQ(top->redraws, 4);
}

TEST_F(RedrawComponents, AnImmediateInvalidateRedrawsEachTriggerButNeverWaitsForTheWindowWhileDeferring) {
  auto* invalidate = Under<CInstDrawInvalidate>(132);
  Feed(invalidate, 2, S_BOOL);
  source->boolValue = true;
  // This trigger announces the new value on pin 2 and redraws nothing itself: the total of 2 below
  // comes from the two triggers on pin 1.
  Trigger(invalidate, 2);
  Trigger(invalidate, 1, 2);
  EXPECT_EQ(top->redraws, 2);
  {
    CDeferring midi;
    Trigger(invalidate, 1, 5);
  }
  EXPECT_EQ(top->redraws, 2);
  Tick();
  EXPECT_EQ(top->redraws, 3);
}

TEST_F(RedrawComponents, TheAreaInvalidateRedrawsTheBoundsOfTheFirstAndTheLastArea) {
  auto* invalidate = Under<CInstDrawInvalidateArea>(131);
  Feed(invalidate, 1, S_AREA);
  source->areas[S_AREA] = CRectF{1, 1, 2, 2};
  Trigger(invalidate, 2);
  ASSERT_EQ(top->areas.size(), 1u);
  EXPECT_EQ(top->areas[0].x, 1);
  {
    CDeferring midi;
    Trigger(invalidate, 2);
    source->areas[S_AREA] = CRectF{10, 0, 1, 1};
    Trigger(invalidate, 2, 5);
    // The source changes without a trigger, so this area can only be picked up when the tick reads
    // the input.
    source->areas[S_AREA] = CRectF{6, 5, 1, 1};
  }
  EXPECT_EQ(top->areas.size(), 1u);
  Tick();
  ASSERT_EQ(top->areas.size(), 2u);
  const CRectF r = top->areas[1];
  // The first area spans 1 to 3 on both axes, the last one 6 to 7 across and 5 to 6 down; their
  // bounds are x 1 to 7 and y 1 to 6. The area at (10, 0) between them is not merged, or the right
  // edge would be 11 and the top 0.
  EXPECT_EQ(r.x, 1);
  EXPECT_EQ(r.y, 1);
  EXPECT_EQ(r.w, 6);
  EXPECT_EQ(r.h, 5);
}

TEST_F(RedrawComponents, TheLimiterPassesOneAtOnceAndMergesTheRestOfTheTick) {
  auto* limiter = Component<CInstRedrawLimiter>(478);
  auto* sink = Add<Counter>(kTriggerSinkId);
  Link(limiter, 0, sink, 0);
  sink->count = 0;  // what linking sent
  Trigger(limiter, 0);
  EXPECT_EQ(sink->count, 1);
  Tick();
  EXPECT_EQ(sink->count, 1) << "a single trigger passes once";
  Tick();
  Trigger(limiter, 0, 3);
  EXPECT_EQ(sink->count, 2);
  Tick();
  EXPECT_EQ(sink->count, 3) << "of three: the first at once, one at the tick";
  Tick();
  engine->GetPresetState().SetProgramChanging(true);
  Trigger(limiter, 0, 4);
  engine->GetPresetState().SetProgramChanging(false);
  EXPECT_EQ(sink->count, 7) << "during a program change every trigger passes";
  {
    CDeferring midi;
    // Unlike the burst of three above, not even the first of these passes at once.
    Trigger(limiter, 0, 3);
  }
  EXPECT_EQ(sink->count, 7);
  Tick();
  EXPECT_EQ(sink->count, 8) << "deferred: all wait for the tick";
}

TEST_F(RedrawComponents, DeferredRedrawsAreDroppedWithTheEditorClosedOrWhileLoading) {
  auto* invalidate = Under<CInstDrawInvalidate>(132);
  engine->SetEditorOpen(false);
  {
    CDeferring midi;
    Trigger(invalidate, 1);
  }
  Tick();
  EXPECT_EQ(top->redraws, 0);
  EXPECT_FALSE(invalidate->IsPending()) << "the tick clears it all the same";
  engine->SetEditorOpen(true);
  engine->GetLoadState().m_loadingFlag.store(true);
  // The deferral flag is clear here, so this is the immediate path: it too gives no redraw while
  // loading.
  Trigger(invalidate, 1);
  EXPECT_EQ(top->redraws, 0) << "requests while loading are dropped";
  engine->GetLoadState().m_loadingFlag.store(false);
  // The stand-alone program draws without an editor.
  SetRunMode(RUNMODE_PROGRAM);
  engine->SetEditorOpen(false);
  {
    CDeferring midi;
    Trigger(invalidate, 1);
  }
  Tick();
  EXPECT_EQ(top->redraws, 1);
}

TEST_F(RedrawComponents, RedrawsSuspendedReadsTheLoadingState) {
  auto* suspended = Component<CInstRedrawsSuspended>(477);
  EXPECT_FALSE(suspended->R2L_GetBoolean(0, 0));
  engine->GetLoadState().m_loadingFlag.store(true);
  EXPECT_TRUE(suspended->R2L_GetBoolean(0, 0));
  engine->GetLoadState().m_loadingFlag.store(false);
}

TEST_F(RedrawComponents, DetachAndAttachLeaveOneTickerEntryAndTheLastRemovalStopsTheTimer) {
  ASSERT_FALSE(IWindowsTicker<10>::IsTimerRunning());
  auto* limiter = Component<CInstRedrawLimiter>(478);
  auto* sink = Add<Counter>(kTriggerSinkId);
  Link(limiter, 0, sink, 0);
  sink->count = 0;  // what linking sent
  EXPECT_TRUE(IWindowsTicker<10>::IsTimerRunning());
  limiter->Detach(nullptr);
  EXPECT_FALSE(IWindowsTicker<10>::IsTimerRunning()) << "the last removal ends the central ticker";
  limiter->Attach(nullptr);
  EXPECT_TRUE(IWindowsTicker<10>::IsTimerRunning());
  // Another subscriber of the same period ticks once per 10 ms beside it.
  int ticks = 0;
  struct Spy : IWindowsTicker<10> {
    int* n;
    void OnTick() override { ++*n; }
  } spy;
  spy.n = &ticks;
  IWindowsTicker<10>::Register(&spy, engine.get());
  Trigger(limiter, 0, 2);
  Tick();
  EXPECT_EQ(sink->count, 2) << "one entry: the merged trigger is sent once";
  EXPECT_EQ(ticks, 1);
  // The list holds a pointer to this local object, so it has to leave before the scope ends; the
  // last check also needs the list empty.
  IWindowsTicker<10>::Unregister(&spy);
  module->GetContents()->RemoveComponent(limiter);
  delete limiter;
  EXPECT_FALSE(IWindowsTicker<10>::IsTimerRunning());
}

// The deferral flag from a thread that delivers MIDI, as the race checker sees it.
TEST_F(RedrawComponents, TriggersFromAMidiThreadOnlyMarkAndTheTickRedraws) {
  auto* invalidate = Under<CInstDrawInvalidate>(132);
  auto* area = Under<CInstDrawInvalidateArea>(131);
  Feed(area, 1, S_AREA);
  source->areas[S_AREA] = CRectF{0, 0, 1, 1};
  std::atomic<bool> done{false};
  std::thread midi([&] {
    // The scope is renewed for each round, so the flag keeps rising and falling while the main
    // thread ticks.
    for (int i = 0; i < 200; ++i) {
      CDeferring delivering;
      invalidate->L2R_TriggerId(1000 + i, 1);
      area->L2R_TriggerId(1000 + i, 2);
    }
    done.store(true);
  });
  while (!done.load()) Tick();
  midi.join();
  // A request marked after the loop's last tick is still pending here; this tick delivers it.
  Tick();
  EXPECT_GE(top->redraws, 1);
  // Each tick merges what is pending, so 200 triggers give at most 200 redraws. The area
  // component's requests are recorded in the areas list and do not count here.
  EXPECT_LE(top->redraws, 200);
  EXPECT_FALSE(invalidate->IsPending());
}

}  // namespace
