// Timed events as they are delivered: text events through outputs with several links,
// value events for script and non-script outputs, the host play state's Value output
// and MIDI arriving at a value input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/root/CPlayState.h"
#include "engine/tests/EngineRootStandIns.h"

using namespace qm::test;

namespace {

// Outputs of the probe: 0 String, 1 Float, 2 Value, 3 Midi; inputs: 0 String,
// 1 Float, 2 Midi, 3 Value. The script stand-in: outputs 0 Float, 1 Value.
enum { kOutString = 0, kOutFloat = 1, kOutValue = 2, kOutMidi = 3 };
enum { kInString = 0, kInFloat = 1, kInMidi = 2, kInValue = 3 };

void Idle(RootBench& b, uint32_t ms) {
  b.clock.Advance(ms);
  b.mm.Pump();
}

}  // namespace

TEST(TimedEvents, StringEventReachesEveryLinkWithItsOwnText) {
  RootBench b;
  auto* source = b.Add<CEventProbe>(kProbeId);
  std::vector<CEventProbe*> sinks;
  for (int k = 0; k < 3; ++k) {
    sinks.push_back(b.Add<CEventProbe>(kProbeId));
    b.Link(source, kOutString, sinks.back(), kInString);
  }
  auto* event = new CTimedEventString(nullptr);
  event->m_targetConnector = source->GetOutput(kOutString);
  event->SetText("posted text");
  b.engine->ScheduleEvent(event);
  Idle(b, 10);
  for (CEventProbe* sink : sinks) {
    ASSERT_EQ(sink->Count("event"), 1);
    EXPECT_EQ(sink->seen[0].text, "posted text");  // each receiver rewrites it; the next sees the original
    EXPECT_EQ(sink->seen[0].kind, TEK_STRING);
    EXPECT_EQ(sink->seen[0].pin, kInString);
  }
}

TEST(TimedEvents, ValueEventsByTheirTarget) {
  struct Row {
    const char* name;
    bool script;      // owner of the target output is the script component
    int output;       // -1: no target connector, the event goes to the component
    int linkedInput;  // where the output is linked
    // expectations
    int setOutValues;       // requests to the interpreter at the first dispatch
    bool deliveredAtOnce;   // the linked input sees the event in the dispatching call
    bool triggerOnUiSide;   // the linked input is triggered by the next user-interface dispatch
    bool keptValueReleased;
  };
  const Row rows[] = {
      {"script Float output: stored and sent on the user-interface side", true, 0, kInFloat, 0, false, true, false},
      {"script Value output: stored, delivered at once", true, 1, kInValue, 1, true, false, false},
      {"non-script Value output: delivered at once, nothing for the interpreter", false, kOutValue, kInValue, 0, true,
       false, false},
      {"no target connector: to the component, kept value released", true, -1, -1, 0, true, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RootBench b;
    CScriptHostRecorder script;
    CEventProbe* owner = row.script ? b.Add<CScriptStandIn>(kScriptId) : b.Add<CEventProbe>(kProbeId);
    auto* sink = b.Add<CEventProbe>(kProbeId);
    if (row.output >= 0) b.Link(owner, row.output, sink, row.linkedInput);
    Idle(b, 100);
    const double due = b.engine->GetSchedulerTime() + 0.005;

    auto* event = new CTimedEventValue(row.output >= 0 ? nullptr : owner);
    if (row.output >= 0) event->m_targetConnector = owner->GetOutput(row.output);
    event->m_value = 0x1234567890ABCDEFull;  // a full 64-bit interpreter value
    event->m_outIndex = row.output;
    event->m_keptValueId = 7;
    event->m_scriptFlag = 1;
    event->m_dueTime = due;
    b.engine->ScheduleEvent(event);

    Idle(b, 10);  // the event fires on the timer's dispatch
    CEventProbe* receiver = row.output >= 0 ? sink : owner;
    EXPECT_EQ(receiver->Count("event"), row.deliveredAtOnce ? 1 : 0);
    EXPECT_EQ((int)script.setOuts.size(), row.setOutValues);
    if (row.setOutValues) {
      EXPECT_EQ(script.setOuts[0].value, 0x1234567890ABCDEFull);
      EXPECT_EQ(script.setOuts[0].keptId, 7);
    }
    EXPECT_EQ(script.released.size(), row.keptValueReleased ? 1u : 0u);
    EXPECT_EQ(b.Scheduler().GetGuiEventCount(), row.triggerOnUiSide ? 1u : 0u);

    const int stampBefore = b.engine->GetStampCounter();
    b.engine->DispatchGuiEvents();
    EXPECT_EQ(sink->Count("trigger"), row.triggerOnUiSide ? 1 : 0);
    if (row.triggerOnUiSide) {
      EXPECT_GT(sink->seen.back().stamp, stampBefore);  // a new wave on the user-interface side
      ASSERT_EQ(script.setOuts.size(), 1u);              // the interpreter stores the value first
      EXPECT_EQ(script.setOuts[0].value, 0x1234567890ABCDEFull);
      EXPECT_EQ(script.setOuts[0].outIndex, 0);
    }
    // Script events end on the interpreter thread: the value event, and the trigger.
    EXPECT_EQ(script.RunInterpreter(), row.triggerOnUiSide ? 2 : 1);
  }
}

TEST(TimedEvents, ValueTriggerWaitsForTheClockToPassItsDueTime) {
  RootBench b;
  CScriptHostRecorder script;
  b.Add<CPluginOutputStandIn>(kOutputId);
  auto* owner = b.Add<CScriptStandIn>(kScriptId);
  auto* sink = b.Add<CEventProbe>(kProbeId);
  b.Link(owner, 0, sink, kInFloat);
  // Due exactly at the end of the first block.
  auto* event = new CTimedEventValue(nullptr);
  event->m_targetConnector = owner->GetOutput(0);
  event->m_dueTime = 64 * (1.0 / 48000.0);
  b.engine->ScheduleEvent(event);
  b.Block(64);
  b.engine->DispatchGuiEvents();
  EXPECT_EQ(sink->Count("trigger"), 0);  // due exactly at the clock: waits
  b.Block(64);
  b.engine->DispatchGuiEvents();
  EXPECT_EQ(sink->Count("trigger"), 1);
  script.RunInterpreter();
}

TEST(TimedEvents, PlayStateValueOutputIsDeliveredByTheNextDispatch) {
  RootBench b;
  CScriptHostRecorder script;
  b.Add<CPluginOutputStandIn>(kOutputId);
  auto* player = b.Add<CPlayStateStandIn>(kPlayStateId);
  auto* sink = b.Add<CEventProbe>(kProbeId);
  b.Link(player, 1, sink, kInValue);
  b.engine->GetPlayState()->Register(player);
  b.engine->GetPlayState()->SetPlaying(true);
  b.engine->GetPlayState()->SetPlaying(true);  // no change: nothing more
  EXPECT_EQ(player->changedMarks, 1);
  b.Block(16);
  ASSERT_EQ(sink->Count("event"), 1);
  EXPECT_EQ(sink->seen[0].kind, TEK_VALUE);
  EXPECT_EQ(sink->seen[0].clock, 0.0);  // before the first sample
  EXPECT_TRUE(script.setOuts.empty());
  EXPECT_EQ(b.Scheduler().GetGuiEventCount(), 0u);
  b.engine->GetPlayState()->Unregister(player);
}

TEST(TimedEvents, MidiIntoAFloatInputArrivesAsAUserInterfaceTrigger) {
  RootBench b;
  auto* source = b.Add<CEventProbe>(kProbeId);
  auto* sink = b.Add<CEventProbe>(kProbeId);
  b.Link(source, kOutMidi, sink, kInFloat);
  auto* midi = new CTimedEventMIDI(nullptr);
  midi->m_message = CMidiMessage::FromShortMessage(0x90, 60, 100);
  midi->m_targetConnector = source->GetOutput(kOutMidi);
  b.engine->ScheduleEvent(midi);
  Idle(b, 10);
  EXPECT_EQ(sink->Count("event"), 0);
  EXPECT_EQ(sink->Count("midi"), 0);
  EXPECT_EQ(sink->Count("trigger"), 0);
  EXPECT_EQ(b.Scheduler().GetGuiEventCount(), 1u);
  b.engine->DispatchGuiEvents();
  ASSERT_EQ(sink->Count("trigger"), 1);
  EXPECT_EQ(sink->seen[0].pin, kInFloat);
}

TEST(TimedEvents, EventWithoutTargetIsDroppedAndSequenceNumbersFollowPostingOrder) {
  RootBench b;
  auto* a = new CTimedEventBase(nullptr, 0.0);
  auto* c = new CTimedEventBase(nullptr, 0.0);
  EXPECT_LT(a->m_sequence, c->m_sequence);
  b.engine->ScheduleEvent(a);
  b.engine->ScheduleEvent(c);
  Idle(b, 10);
  EXPECT_EQ(b.Scheduler().GetAudioEventCount(), 0u);
}
