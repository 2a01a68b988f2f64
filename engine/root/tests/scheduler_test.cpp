// The scheduler inside host blocks, in the idle timer and on the user-interface
// side: sample-accurate splitting, order, muted and unbuilt blocks, the idle
// takeover, the event limit and removal.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/root/CPlayState.h"
#include "engine/tests/EngineRootStandIns.h"
#include "platform/check.h"
#include "platform/log.h"
#include "platform/tests/ShippedChecks.h"
#include "platform/timers.h"

using namespace qm::test;

namespace {

// The render calls and events in the order they happened; runs of single-sample
// renders are collapsed to "1 x n".
std::vector<std::string> Collapse(const std::vector<std::string>& trace) {
  std::vector<std::string> out;
  int singles = 0;
  auto flush = [&] {
    if (singles) out.push_back("1 x " + std::to_string(singles));
    singles = 0;
  };
  for (const std::string& t : trace) {
    if (t.rfind("render ", 0) == 0 && t.size() > 2 && t.compare(t.size() - 2, 2, "+1") == 0) {
      ++singles;
      continue;
    }
    flush();
    out.push_back(t);
  }
  flush();
  return out;
}

// An event that tells the probe's trace its name when it fires.
CTimedEventString* Named(CEventProbe* target, double due, const char* name) {
  auto* e = new CTimedEventString(target);
  e->m_dueTime = due;
  e->SetText(name);
  return e;
}

// Moves the scheduler clock to t by the idle timer (no block has run yet).
void IdleTo(RootBench& b, uint32_t ms) {
  b.clock.Advance(ms);
  b.mm.Pump();
}

}  // namespace

TEST(Scheduler, BlockIsSplitAtDueEvents) {
  const double dt = 1.0 / 48000.0;
  struct Row {
    const char* name;
    std::vector<std::pair<double, const char*>> events;  // due in samples after 1.0, name
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"event at +10.5 samples", {{10.5, "A"}}, {"1 x 11", "event A", "render 11+53"}},
      {"equal due times in posting order", {{3, "A"}, {3, "B"}, {3, "C"}},
       {"1 x 3", "event A", "event B", "event C", "render 3+61"}},
      {"due before the block fires before sample 0", {{-100, "old"}, {0, "now"}},
       {"event old", "event now", "render 0+64"}},
      {"due exactly at the block's end fires after its last sample", {{64, "end"}}, {"1 x 64", "event end"}},
      {"due after the block waits", {{64.5, "later"}}, {"render 0+64"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RootBench b(48000.0f);
    std::vector<std::string> trace;
    auto* out = b.Add<CPluginOutputStandIn>(kOutputId);
    auto* probe = b.Add<CEventProbe>(kProbeId);
    out->trace = probe->trace = &trace;
    IdleTo(b, 1000);
    ASSERT_EQ(b.engine->GetSchedulerTime(), 1.0);
    for (auto& [samples, name] : row.events) {
      // "At the block's end" means the block's own end time, summed as the block does.
      const double due = samples == 64 ? 1.0 + 64 * dt : 1.0 + samples / 48000.0;
      b.engine->ScheduleEvent(Named(probe, due, name));
    }
    b.Block(64);
    EXPECT_EQ(Collapse(trace), row.expected);
    EXPECT_EQ(out->Rendered(), 64);
    EXPECT_EQ(b.engine->GetSchedulerTime(), 1.0 + 64 * dt);
  }
}

TEST(Scheduler, EventPostedByAFiredEventFiresInTheSameBlockWhenDue) {
  RootBench b(48000.0f);
  std::vector<std::string> trace;
  auto* out = b.Add<CPluginOutputStandIn>(kOutputId);
  auto* probe = b.Add<CEventProbe>(kProbeId);
  out->trace = probe->trace = &trace;
  probe->onEvent = [&](CTimedEventBase* e, int) {
    if (probe->Count("event") == 1) {
      // Timed from the firing event's own due time: 20 samples on.
      b.engine->ScheduleEvent(Named(probe, b.engine->GetSchedulerTime() + 20.0 / 48000.0, "second"));
      b.engine->ScheduleEvent(Named(probe, b.engine->GetSchedulerTime() + 1.0, "next second"));
    }
  };
  b.engine->ScheduleEvent(Named(probe, 10.5 / 48000.0, "first"));
  b.Block(64);
  EXPECT_EQ(Collapse(trace), (std::vector<std::string>{"1 x 11", "event first", "1 x 20", "event second", "render 31+33"}));
  EXPECT_EQ(b.Scheduler().GetAudioEventCount(), 1u);
}

TEST(Scheduler, MutedUnbuiltAndOutputlessBlocks) {
  struct Row {
    const char* name;
    bool withOutput, active;
    int mute;
    float expectedSample;  // every sample of both channels
  };
  const Row rows[] = {
      {"rendering", true, true, 0, -2},  // -2: rendered (checked apart)
      {"muted: zeroed, nothing fires", true, true, 1, 0.0f},
      {"sound not built: zeroed, nothing fires", true, false, 0, 0.0f},
      {"no output component: buffers untouched, nothing fires", false, true, 0, -1.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RootBench b(48000.0f);
    CPluginOutputStandIn* out = row.withOutput ? b.Add<CPluginOutputStandIn>(kOutputId) : nullptr;
    if (out) out->active = row.active;
    b.engine->GetSoundState().m_muteCount = row.mute;
    auto* probe = b.Add<CEventProbe>(kProbeId);
    b.engine->ScheduleEvent(Named(probe, 0.0, "due"));
    b.Block(16);
    const bool renders = row.expectedSample == -2;
    EXPECT_EQ(probe->Count("event"), renders ? 1 : 0);
    EXPECT_EQ(b.Scheduler().IsAudioRunning(), renders);
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < 16; ++k)
        if (renders)
          EXPECT_GT(b.buffers[c][k], 0.0f);
        else
          EXPECT_EQ(b.buffers[c][k], row.expectedSample);
  }
}

TEST(Scheduler, AccumulatingModeAddsToTheHostBuffers) {
  RootBench b(48000.0f);
  auto* out = b.Add<CPluginOutputStandIn>(kOutputId);
  b.Block(4, 0);
  EXPECT_EQ(out->mode, 0);
  EXPECT_EQ(b.buffers[0], (std::vector<float>{0, 1, 2, 3}));  // -1 + counter 1..4
}

TEST(Scheduler, IdleTimerTakesOverAfterASecondWithoutBlocks) {
  RootBench b(48000.0f);
  b.Add<CPluginOutputStandIn>(kOutputId);
  auto* probe = b.Add<CEventProbe>(kProbeId);
  b.Block(480);  // 10 ms of audio: clock 0.01, audio running
  const double afterBlock = b.engine->GetSchedulerTime();
  b.engine->ScheduleEvent(Named(probe, afterBlock + 0.5, "half a second on"));

  // Blocks stopped: within the second nothing moves.
  IdleTo(b, 990);
  EXPECT_EQ(b.engine->GetSchedulerTime(), afterBlock);
  EXPECT_EQ(probe->Count("event"), 0);

  // Past the second the timer runs the clock by wall-clock time from the last block.
  IdleTo(b, 20);
  EXPECT_DOUBLE_EQ(b.engine->GetSchedulerTime(), afterBlock + 1.010);
  ASSERT_EQ(probe->Count("event"), 1);
  EXPECT_DOUBLE_EQ(probe->seen[0].clock, afterBlock + 0.5);
  IdleTo(b, 10);
  EXPECT_DOUBLE_EQ(b.engine->GetSchedulerTime(), afterBlock + 1.020);

  // Blocks are back: the timer leaves the clock to them again.
  b.Block(480);
  const double resumed = b.engine->GetSchedulerTime();
  b.engine->ScheduleEvent(Named(probe, resumed + 0.001, "not by the timer"));
  IdleTo(b, 500);
  EXPECT_EQ(b.engine->GetSchedulerTime(), resumed);
  EXPECT_EQ(probe->Count("event"), 1);
}

TEST(Scheduler, IdleTimerWaitsForABlockInProgress) {
  RootBench b(48000.0f);
  auto* probe = b.Add<CEventProbe>(kProbeId);
  b.engine->ScheduleEvent(Named(probe, 0.0, "due"));
  // Another thread renders a block: the tick is skipped, not run alongside it.
  std::atomic<bool> held{false}, release{false};
  std::thread audio([&] {
    CSingleLock lock(&GetGlobalEngineMutex());
    held = true;
    while (!release) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  IdleTo(b, 10);
  EXPECT_EQ(probe->Count("event"), 0);
  release = true;
  audio.join();
  IdleTo(b, 10);
  EXPECT_EQ(probe->Count("event"), 1);
  EXPECT_DOUBLE_EQ(b.engine->GetSchedulerTime(), 0.02);  // the skipped tick is caught up
}

TEST(Scheduler, ScriptPostingForTheCurrentTimeIsSwitchedOffOnceAndAllItsEventsFire) {
  RootBench b(48000.0f);
  CScriptHostRecorder script;
  b.Add<CPluginOutputStandIn>(kOutputId);
  auto* owner = b.Add<CScriptStandIn>(kScriptId);
  for (int k = 0; k < 20000; ++k) {
    auto* e = new CTimedEventBase(owner, b.engine->GetSchedulerTime());
    e->m_scriptFlag = 1;
    b.engine->ScheduleEvent(e);
  }
  b.Block(64);
  EXPECT_EQ(owner->Count("event"), 20000);
  EXPECT_EQ(script.switchedOff, std::vector<CInst*>{owner});
  // Script events are freed by the interpreter.
  EXPECT_EQ(script.RunInterpreter(), 20000);
}

TEST(Scheduler, ComponentThatKeepsRepostingCannotHoldTheBlock) {
  RootBench b(48000.0f);
  qm::LogRecorder log;
  auto* out = b.Add<CPluginOutputStandIn>(kOutputId);
  auto* probe = b.Add<CEventProbe>(kProbeId);
  probe->onEvent = [&](CTimedEventBase*, int) {
    b.engine->ScheduleEvent(new CTimedEventBase(probe, b.engine->GetSchedulerTime()));
  };
  b.engine->ScheduleEvent(new CTimedEventBase(probe, 0.0));
  b.Block(64);
  EXPECT_EQ(probe->Count("event"), b.Scheduler().GetEventLimit());
  EXPECT_EQ(out->Rendered(), 64);
  EXPECT_EQ(log.Count("Timed events: more than 10000 events due at one time"), 1);
  // The rest waits for the next block, which is capped the same way.
  EXPECT_EQ(b.Scheduler().GetAudioEventCount(), 1u);
  b.Block(64);
  EXPECT_EQ(probe->Count("event"), 2 * b.Scheduler().GetEventLimit());
  probe->onEvent = nullptr;
}

TEST(Scheduler, RemoveEventsForKeepsTheListedKinds) {
  RootBench b(48000.0f);
  CScriptHostRecorder script;
  auto* owner = b.Add<CScriptStandIn>(kScriptId);
  auto* other = b.Add<CEventProbe>(kProbeId);
  auto post = [&](CTimedEventBase* e, bool gui, bool scriptEvent) {
    e->m_dueTime = 5.0;
    e->m_scriptFlag = scriptEvent;
    gui ? b.engine->ScheduleGuiEvent(e) : b.engine->ScheduleEvent(e);
  };
  post(new CTimedEventMIDI(owner), false, false);
  post(new CTimedEventString(owner), false, true);
  auto* toOutput = new CTimedEventValue(nullptr);
  toOutput->m_targetConnector = owner->GetOutput(0);
  post(toOutput, false, true);
  post(new CTimedEventMIDI(owner), true, false);
  post(new CTimedEventBase(owner, 0), true, true);
  post(new CTimedEventString(other), false, false);

  b.engine->RemoveEventsFor(owner, false, {TEK_MIDI});
  EXPECT_EQ(b.Scheduler().GetAudioEventCount(), 2u);  // its MIDI event and the other's
  EXPECT_EQ(b.Scheduler().GetGuiEventCount(), 1u);    // its MIDI event
  // The script's events go to the interpreter for deletion, none is deleted here.
  EXPECT_EQ(script.deleteRequests.size(), 3u);
  EXPECT_EQ(script.RunInterpreter(), 3);
}

// Issue 16 notes this on purpose: a trigger aimed at one of a component's inputs
// belongs to that component too, so that it never reaches a freed input.
TEST(Scheduler, RemovingAComponentsEventsAlsoRemovesTriggersAimedAtItsInputs) {
  RootBench b(48000.0f);
  b.Add<CPluginOutputStandIn>(kOutputId);
  auto* removed = b.Add<CEventProbe>(kProbeId);
  auto* other = b.Add<CEventProbe>(kProbeId);
  auto trigger = [](CEventProbe* target, int in) {
    auto* t = new CTimedEventTrigger();
    t->m_targetInput = target->GetInput(in);
    return t;
  };
  b.engine->ScheduleEvent(trigger(removed, 1));
  b.engine->ScheduleGuiEvent(trigger(removed, 0));
  b.engine->ScheduleEvent(trigger(other, 1));
  b.engine->ScheduleGuiEvent(trigger(other, 0));
  b.engine->RemoveEventsFor(removed, false, {});
  EXPECT_EQ(b.Scheduler().GetAudioEventCount(), 1u);
  EXPECT_EQ(b.Scheduler().GetGuiEventCount(), 1u);
  // Kept kinds stay kept for such triggers as for any event.
  b.engine->ScheduleEvent(trigger(removed, 1));
  b.engine->RemoveEventsFor(removed, false, {TEK_TRIGGER});
  EXPECT_EQ(b.Scheduler().GetAudioEventCount(), 2u);
  b.engine->RemoveEventsFor(removed, false, {});
  b.Block(16);
  EXPECT_EQ(removed->Count("trigger"), 0);
  EXPECT_EQ(other->Count("trigger"), 1);
}

TEST(Scheduler, EventsOfADeletedComponentAreDropped) {
  RootBench b(48000.0f);
  b.Add<CPluginOutputStandIn>(kOutputId);
  auto* probe = b.Add<CEventProbe>(kProbeId);
  auto* viaOutput = new CTimedEventString(nullptr);
  viaOutput->m_targetConnector = probe->GetOutput(0);
  b.engine->ScheduleEvent(viaOutput);
  b.engine->ScheduleEvent(new CTimedEventBase(probe, 0));
  auto& children = b.engine->GetRootModule()->GetContents()->m_children;
  std::erase(children, probe);
  delete probe;
  EXPECT_EQ(b.Scheduler().GetAudioEventCount(), 0u);
  b.Block(16);  // nothing left to reach the freed component
}

TEST(Scheduler, GuiEventsFireOnlyOnceTheClockHasPassedThem) {
  RootBench b(48000.0f);
  auto* probe = b.Add<CEventProbe>(kProbeId);
  IdleTo(b, 100);
  const double now = b.engine->GetSchedulerTime();
  b.engine->ScheduleGuiEvent(Named(probe, now, "due now"));
  b.engine->ScheduleGuiEvent(Named(probe, now - 0.05, "overdue"));
  b.engine->DispatchGuiEvents();
  ASSERT_EQ(probe->Count("event"), 1);
  EXPECT_EQ(probe->seen[0].text, "overdue");
  IdleTo(b, 10);
  b.engine->DispatchGuiEvents();
  EXPECT_EQ(probe->Count("event"), 2);
}

// An event whose handler fails a check ends alone (the shipped libraries' way; test
// programs abort): one log line, and the events after it fire, on the idle timer's
// thread as on the user-interface side.
TEST(Scheduler, AnEventThatFailsACheckEndsAloneAndTheNextOnesFire) {
  qm::test::CShippedChecks shipped;
  qm::LogRecorder log;
  RootBench b(48000.0f);
  auto* probe = b.Add<CEventProbe>(kProbeId);
  int fails = 0;
  probe->onEvent = [&](CTimedEventBase*, int) {
    if (probe->seen.back().text == "fail") ++fails;
    QM_CHECK(probe->seen.back().text != "fail", "an event handler that fails its check");
  };
  b.engine->ScheduleEvent(Named(probe, 0.005, "fail"));
  b.engine->ScheduleEvent(Named(probe, 0.008, "next"));
  IdleTo(b, 10);
  ASSERT_EQ(probe->Count("event"), 2);
  EXPECT_EQ(probe->seen[1].text, "next");
  const double now = b.engine->GetSchedulerTime();
  b.engine->ScheduleGuiEvent(Named(probe, now - 0.002, "fail"));
  b.engine->ScheduleGuiEvent(Named(probe, now - 0.001, "after it"));
  b.engine->DispatchGuiEvents();
  ASSERT_EQ(probe->Count("event"), 4);
  EXPECT_EQ(probe->seen[3].text, "after it");
  EXPECT_EQ(fails, 2);
  EXPECT_EQ(log.Count("check failed: an event handler that fails its check"), 2);
  EXPECT_EQ(log.Lines().size(), 2u);
  // The scheduler goes on.
  b.engine->ScheduleEvent(Named(probe, b.engine->GetSchedulerTime() + 0.005, "later"));
  IdleTo(b, 10);
  EXPECT_EQ(probe->Count("event"), 5);
}

// With nothing queued the idle timer sleeps (its callback is not run) while the
// clock still runs by wall-clock time; an event posted then wakes it and fires when
// due, after which it sleeps again.
TEST(Scheduler, IdleTimerSleepsWhileNothingIsQueuedAndAPostedEventStillFiresOnTime) {
  RootBench b(48000.0f);
  b.Add<CPluginOutputStandIn>(kOutputId);
  auto* probe = b.Add<CEventProbe>(kProbeId);
  IdleTo(b, 10);
  EXPECT_TRUE(b.Scheduler().IsIdleTimerAsleep());
  for (int i = 0; i < 10; ++i) {
    b.clock.Advance(10);
    EXPECT_EQ(b.mm.Pump(), 0);
  }
  EXPECT_DOUBLE_EQ(b.engine->GetSchedulerTime(), 0.11);
  b.engine->ScheduleEvent(Named(probe, b.engine->GetSchedulerTime() + 0.05, "in 50 ms"));
  b.clock.Advance(10);
  EXPECT_EQ(b.mm.Pump(), 1);
  EXPECT_FALSE(b.Scheduler().IsIdleTimerAsleep());
  EXPECT_EQ(probe->Count("event"), 0);
  for (int i = 0; i < 4; ++i) {
    b.clock.Advance(10);
    EXPECT_EQ(b.mm.Pump(), 1);
  }
  ASSERT_EQ(probe->Count("event"), 1);
  EXPECT_DOUBLE_EQ(probe->seen[0].clock, 0.16);
  EXPECT_TRUE(b.Scheduler().IsIdleTimerAsleep());
  // A block after the quiet spell goes on from the clock that was shown meanwhile.
  b.clock.Advance(100);
  const double shown = b.engine->GetSchedulerTime();
  EXPECT_DOUBLE_EQ(shown, 0.26);
  b.Block(480);
  EXPECT_DOUBLE_EQ(b.engine->GetSchedulerTime(), shown + 0.01);
}

// The window's 10 ms tick has work only while something waits for it; whoever gives
// it work wakes the thread that serves the window (it may sleep meanwhile).
TEST(Scheduler, TheWindowTickHasWorkOnlyWhileSomethingWaitsAndWorkWakesTheServingThread) {
  RootBench b(48000.0f);
  auto* probe = b.Add<CEventProbe>(kProbeId);
  const std::shared_ptr<qm::CLoopWaker> waker = qm::ThreadWaker();
  b.engine->GetUiWake().SetWaker(waker);
  const auto woken = [&] {
    pollfd fd{waker->Fd(), POLLIN, 0};
    const bool readable = poll(&fd, 1, 0) == 1;
    waker->Drain();
    return readable;
  };
  struct Task : IIdleTask {
    bool Run() override { return true; }
  } task;
  const struct Row {
    const char* name;
    std::function<void()> give;  // gives the tick work
    std::function<void()> take;  // what the tick (or the user-interface side) does
    std::function<bool()> hasWork;
  } rows[] = {
      {"an event for the user-interface side",
       [&] { b.engine->ScheduleGuiEvent(Named(probe, b.engine->GetSchedulerTime() + 1, "later")); },
       [&] { b.engine->RemoveEventsFor(probe, true, {}); }, [&] { return b.engine->UiTickHasWork(); }},
      {"a request for the next tick", [&] { b.engine->WantUiTick(); }, [&] { b.engine->DispatchGuiEvents(); },
       [&] { return b.engine->UiTickHasWork(); }},
      {"an idle task", [&] { b.engine->GetIdleTasks().Add(&task); }, [&] { b.engine->RunIdleTasks(); },
       [&] { return b.engine->HasIdleTasks(); }},
  };
  b.engine->DispatchGuiEvents();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    woken();
    EXPECT_FALSE(row.hasWork());
    row.give();
    EXPECT_TRUE(row.hasWork());
    EXPECT_TRUE(woken());
    row.take();
    EXPECT_FALSE(row.hasWork());
  }
}

TEST(Scheduler, DestructionStopsTheSchedulerFirstAndFreesPendingEvents) {
  CScriptHostRecorder script;
  std::vector<std::string> order;
  struct Tracked : CTimedEventBase {
    Tracked(std::vector<std::string>* o) : CTimedEventBase(nullptr, 100.0), order(o) {}
    ~Tracked() override { order->push_back("event freed"); }
    std::vector<std::string>* order;
  };
  {
    TransportLog transport;
    RootBench b(48000.0f);
    b.engine->ScheduleEvent(new Tracked(&order));
    b.engine->ScheduleGuiEvent(new Tracked(&order));
    auto* scripted = new Tracked(&order);
    scripted->m_scriptFlag = 1;
    b.engine->ScheduleEvent(scripted);
    b.engine.reset();
    // The idle timer is gone with the scheduler: pumping reaches nothing.
    b.clock.Advance(2000);
    EXPECT_EQ(b.mm.Pump(), 0);
    EXPECT_EQ(transport.log.back(), "transport deleted");
  }
  EXPECT_EQ(order, (std::vector<std::string>{"event freed", "event freed"}));
  EXPECT_EQ(script.RunInterpreter(), 1);
}
