#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "base/RunMode.h"
#include "engine/root/TimedEvents.h"
#include "engine/tests/CountingAllocator.h"
#include "engine/tests/EngineTestKit.h"
#include "platform/clock.h"
#include "platform/mmtimer.h"

using namespace qm::test;

namespace {

constexpr int kTriggerId = 770;  // Trigger in, Trigger out
constexpr int kMonoId = 771;     // Mono in, Mono out
constexpr int kFloatId = 772;    // Float in, Float out
constexpr int kPresetId = 773;   // Preset in, Preset out
constexpr int kBusId = 774;      // Bus in, Bus out
constexpr int kViewId = 775;     // View in, View out
constexpr int kMidiId = 776;     // Float, View and Midi in

struct FanOut {
  explicit FanOut(int links) {
    MakeTypeDef(kTriggerId, {CT_TRIGGER}, {{CT_TRIGGER}});
    source = bench.Add(kTriggerId);
    for (int i = 0; i < links; ++i) {
      ProbeInst* t = bench.Add(kTriggerId);
      t->order = &order;
      t->onTrigger = [this, t](int, int) { inFanOut.push_back(t->InFanOutSend()); };
      targets.push_back(t);
      bench.Link(source, 0, t, 0, false);
    }
  }
  Bench bench;
  ProbeInst* source;
  std::vector<ProbeInst*> targets;
  std::vector<ProbeInst*> order;
  std::vector<bool> inFanOut;
};

TEST(TriggerPush, GoesInLinkOrderWithTheFanOutFlag) {
  FanOut three(3);
  three.source->GetOutput(0)->L2R_TriggerId(three.source->NextStamp());
  EXPECT_EQ(three.order, three.targets);
  EXPECT_EQ(three.inFanOut, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(three.bench.engine->GetSoundState().m_fanOutDepth, 0);
  EXPECT_EQ(three.source->GetOutput(0)->GetTriggerCount(), 1u);

  FanOut one(1);
  one.source->GetOutput(0)->L2R_TriggerId(one.source->NextStamp());
  EXPECT_EQ(one.inFanOut, std::vector<bool>{false});
}

TEST(TriggerPush, ReceiversMayChangeTheLinksDuringTheWalk) {
  FanOut three(3);
  CLink* second = three.source->GetOutput(0)->GetLink(1);
  // The first receiver removes the second link and adds a new one.
  three.targets[0]->onTrigger = [&](int, int) {
    second->Detach(false);
    second->Destroy();
    three.bench.Link(three.source, 0, three.bench.Add(kTriggerId), 0, false);
  };
  three.source->GetOutput(0)->L2R_TriggerId(three.source->NextStamp());
  EXPECT_EQ(three.order, (std::vector<ProbeInst*>{three.targets[0], three.targets[2]}));
  EXPECT_EQ(three.bench.engine->GetSoundState().m_fanOutDepth, 0);
  EXPECT_EQ(three.source->GetOutput(0)->GetLinkCount(), 3);
}

// A receiver in the middle of a wide fan-out removes a link it has passed and one
// still ahead: every link the pin still holds is reached once, in order.
TEST(TriggerPush, ReceiversMayRemoveLinksBehindAndAheadOfTheWalk) {
  FanOut many(20);
  CConnectorOut* pin = many.source->GetOutput(0);
  CLink* behind = pin->GetLink(2);
  CLink* ahead = pin->GetLink(12);
  many.targets[5]->onTrigger = [&](int, int) {
    for (CLink* link : {behind, ahead}) {
      link->Detach(false);
      link->Destroy();
    }
  };
  pin->L2R_TriggerId(many.source->NextStamp());
  std::vector<ProbeInst*> want = many.targets;
  want.erase(want.begin() + 12);
  EXPECT_EQ(many.order, want);
  EXPECT_EQ(pin->GetLinkCount(), 18);
}

TEST(TriggerPush, MidiReachesValueInputsAsATrigger) {
  MakeTypeDef(kMidiId, {CT_FLOAT, CT_VIEW, CT_MIDI}, {{CT_MIDI}});
  qm::CFakeClock clock;  // the scheduler's idle timer, driven by hand
  qm::CMmTimerHandDriven mm;
  Bench bench;
  ProbeInst* source = bench.Add(kMidiId);
  ProbeInst* sink = bench.Add(kMidiId);
  for (int i = 0; i < 3; ++i) bench.Link(source, 0, sink, i, false);
  source->GetOutput(0)->L2R_Midi(5, CMidiMessage::FromShortMessage(0x90, 60, 1));
  ASSERT_EQ(sink->Count("trigger"), 1);
  EXPECT_EQ(sink->calls[0].pin, 0);  // the Float input
  ASSERT_EQ(sink->Count("midi"), 1);
  EXPECT_EQ(sink->calls[1].pin, 2);  // the Midi input
}

TEST(TriggerPush, TimedMidiAtAValueInputTriggersOnTheUserInterfaceSide) {
  MakeTypeDef(kMidiId, {CT_FLOAT, CT_VIEW, CT_MIDI}, {{CT_MIDI}});
  qm::CFakeClock clock;  // the scheduler's idle timer, driven by hand
  qm::CMmTimerHandDriven mm;
  Bench bench;
  ProbeInst* source = bench.Add(kMidiId);
  ProbeInst* sink = bench.Add(kMidiId);
  bench.Link(source, 0, sink, 0, false);
  auto* event = new CTimedEventMIDI(nullptr);
  event->m_message = CMidiMessage::FromShortMessage(0x90, 60, 1);
  event->m_targetConnector = source->GetOutput(0);
  event->Fire();
  delete event;
  EXPECT_EQ(sink->Count("trigger"), 0);
  EXPECT_EQ(bench.engine->PendingGuiEventCount(), 1u);
  // User-interface events fire once the scheduler clock has passed their time.
  clock.Advance(10);
  mm.Pump();
  bench.engine->DispatchGuiEvents();
  EXPECT_EQ(sink->Count("trigger"), 1);
}

TEST(TriggerPush, QueuedMidiArrivesLaterWithInput99) {
  MakeTypeDef(kMidiId, {CT_FLOAT, CT_VIEW, CT_MIDI}, {{CT_MIDI}});
  qm::CFakeClock clock;
  qm::CMmTimerHandDriven mm;
  Bench bench;
  ProbeInst* inst = bench.Add(kMidiId);
  inst->midiQueued = true;
  inst->ReceiveMidi(CMidiMessage::FromShortMessage(0x90, 60, 1), 2);
  EXPECT_EQ(inst->Count("midi"), 0);
  clock.Advance(10);
  mm.Pump();
  bench.engine->DispatchGuiEvents();
  ASSERT_EQ(inst->Count("midi"), 1);
  EXPECT_EQ(inst->calls[0].pin, 99);
}

struct TextEvent : CTimedEventBase {
  TextEvent() : CTimedEventBase(nullptr, 0) {}
  int prepared = 0, released = 0;
  void PrepareText() override { ++prepared; }
  void ReleaseText() override { ++released; }
};

TEST(TriggerPush, TimedEventThroughSeveralLinksRestoresItsPayloadPerLink) {
  MakeTypeDef(kMidiId, {CT_FLOAT, CT_VIEW, CT_MIDI}, {{CT_MIDI}});
  qm::CFakeClock clock;  // the scheduler's idle timer, driven by hand
  qm::CMmTimerHandDriven mm;
  Bench bench;
  ProbeInst* source = bench.Add(kMidiId);
  for (int i = 0; i < 3; ++i) bench.Link(source, 0, bench.Add(kMidiId), 2, false);
  TextEvent event;
  source->GetOutput(0)->T_Event(&event);
  EXPECT_EQ(event.prepared, 1);
  EXPECT_EQ(event.released, 3);
}

// ---- requests ----

struct Cycle {
  explicit Cycle(int typeId, int type) {
    MakeTypeDef(typeId, {type}, {{type}});
    a = bench.Add(typeId);
    b = bench.Add(typeId);
    a->forwardRequests = b->forwardRequests = true;
    ab = bench.Link(a, 0, b, 0, false);
    ba = bench.Link(b, 0, a, 0, false);
  }
  Bench bench;
  ProbeInst *a, *b;
  CLink *ab, *ba;
};

TEST(Requests, KindZeroCrossesAStreamCycleOncePerStamp) {
  Cycle cycle(kMonoId, CT_MONO);
  // A third component feeds b from outside the cycle.
  ProbeInst* c = cycle.bench.Add(kMonoId);
  cycle.bench.Link(c, 0, cycle.b, 0, false);
  CRequestList list;
  const int stamp = cycle.a->NextStamp();
  cycle.a->GetOutput(0)->L2R_Request(stamp, 0, list);
  EXPECT_EQ(list, (CRequestList{cycle.b, cycle.a}));
  // It also spreads back up the links it did not come along, once each.
  EXPECT_EQ(c->Count("requestBack"), 1);
  EXPECT_EQ(cycle.a->Count("requestBack"), 0);
  cycle.a->GetOutput(0)->L2R_Request(stamp, 0, list);
  EXPECT_EQ(list.size(), 2u);
  cycle.a->GetOutput(0)->L2R_Request(cycle.a->NextStamp(), 0, list);
  EXPECT_EQ(list.size(), 4u);
}

TEST(Requests, KindsStopAtPinsThatDoNotCarryThem) {
  struct Row {
    const char* name;
    int typeId, type, kind;
    size_t reached;
  } rows[] = {
      {"preset request at Float pins", kFloatId, CT_FLOAT, 1, 0},
      {"preset request at Preset pins", kPresetId, CT_PRESET, 1, 1},
      {"stream request at Float pins", kFloatId, CT_FLOAT, 0, 0},
      {"any-pin request at Float pins", kFloatId, CT_FLOAT, 3, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Cycle cycle(row.typeId, row.type);
    cycle.a->forwardRequests = cycle.b->forwardRequests = false;
    CRequestList list;
    cycle.a->GetOutput(0)->L2R_Request(cycle.a->NextStamp(), row.kind, list);
    EXPECT_EQ(list.size(), row.reached);
  }
}

TEST(Requests, BusRequestsPassOncePerNameAndStamp) {
  MakeTypeDef(kBusId, {CT_BUS}, {{CT_BUS}});
  Bench bench;
  ProbeInst* a = bench.Add(kBusId);
  ProbeInst* b = bench.Add(kBusId);
  bench.Link(a, 0, b, 0, false);
  CRequestList list;
  CConnectorOut* out = a->GetOutput(0);
  out->L2R_BusRequest("x", 7, 1, list);
  out->L2R_BusRequest("x", 7, 1, list);
  out->L2R_BusRequest("y", 7, 1, list);
  out->L2R_BusRequest("x", 8, 1, list);
  EXPECT_EQ(b->Count("busRequest"), 3);
}

// ---- the view chain ----

struct ViewFan {
  ViewFan() {
    MakeTypeDef(kViewId, {CT_VIEW}, {{CT_VIEW}});
    gui = bench.Add(kViewId);
    for (ProbeInst*& t : targets) {
      t = bench.Add(kViewId);
      t->order = &order;
      bench.Link(gui, 0, t, 0, false);
    }
  }
  void Mouse(int kind) {
    CGuiMouseEvent event(kind, 1, 1, 8);
    gui->GetOutput(0)->L2R_Mouse(gui->NextStamp(), event);
  }
  Bench bench;
  ProbeInst* gui;
  ProbeInst* targets[2];
  std::vector<ProbeInst*> order;
};

TEST(ViewChain, MouseGoesLastLinkFirstAndStopsWhenTaken) {
  ViewFan fan;
  fan.Mouse(CGuiMouseEvent::LeftDown);
  EXPECT_EQ(fan.order, (std::vector<ProbeInst*>{fan.targets[1], fan.targets[0]}));
  fan.order.clear();
  fan.targets[1]->stopMouse = true;
  fan.Mouse(CGuiMouseEvent::LeftDown);
  EXPECT_EQ(fan.order, std::vector<ProbeInst*>{fan.targets[1]});
}

TEST(ViewChain, CapturedMovesFollowTheAttachedPathOnly) {
  ViewFan fan;
  fan.targets[0]->GetInput(0)->R2L_AttachView(fan.gui->NextStamp());
  EXPECT_EQ(fan.gui->Count("attachView"), 1);
  fan.Mouse(CGuiMouseEvent::CapturedMove);
  fan.Mouse(CGuiMouseEvent::CaptureEnd);
  EXPECT_EQ(fan.order, (std::vector<ProbeInst*>{fan.targets[0], fan.targets[0]}));
  fan.order.clear();
  fan.Mouse(CGuiMouseEvent::LeftDown);  // clears the marks it passes
  fan.Mouse(CGuiMouseEvent::CapturedMove);
  EXPECT_EQ(fan.order, (std::vector<ProbeInst*>{fan.targets[1], fan.targets[0]}));

  fan.targets[1]->GetInput(0)->R2L_AttachView(fan.gui->NextStamp());
  fan.targets[1]->GetInput(0)->DetachView(fan.gui->NextStamp());
  fan.order.clear();
  fan.Mouse(CGuiMouseEvent::CapturedMove);
  EXPECT_TRUE(fan.order.empty());
}

TEST(ViewChain, HitTestPrefersTheCapturePathEvenWhenItAnswersNothing) {
  int a = 0, b = 0;
  auto* first = reinterpret_cast<CMousePositionInfo*>(&a);
  auto* second = reinterpret_cast<CMousePositionInfo*>(&b);
  struct Row {
    const char* name;
    CMousePositionInfo *answer0, *answer1;
    int attached;  // target whose link carries the view chain, -1 none
    CMousePositionInfo* expected;
  } rows[] = {
      {"last non-null answer met first wins", first, second, -1, second},
      {"a null last answer gives way", first, nullptr, -1, first},
      {"the marked link answers null", first, nullptr, 1, nullptr},
      {"the marked first link wins", first, second, 0, first},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ViewFan fan;
    fan.targets[0]->hitAnswer = row.answer0;
    fan.targets[1]->hitAnswer = row.answer1;
    if (row.attached >= 0) fan.targets[row.attached]->GetInput(0)->R2L_AttachView(1);
    EXPECT_EQ(fan.gui->GetOutput(0)->L2R_GetMousePositionInfo(2, CPointF{1, 1}), row.expected);
  }
}

TEST(ViewChain, DrawingGoesFirstLinkFirst) {
  ViewFan fan;
  fan.gui->GetOutput(0)->L2R_Draw(1, nullptr, CPointF{}, 8, nullptr, 0);
  EXPECT_EQ(fan.order, (std::vector<ProbeInst*>{fan.targets[0], fan.targets[1]}));
}

}  // namespace

// ---- walks over a pin's links ----

namespace {

// A MIDI receiver that neither allocates nor records: counts what arrives and,
// when asked, runs a hook as the last thing it does.
struct MidiSink : ProbeInst {
  using ProbeInst::ProbeInst;
  void L2R_Midi(int, const CMidiMessage&, int) override {
    ++midi;
    if (hook && *hook) (*hook)(this);
  }
  void T_Event(CTimedEventBase*, int) override { ++events; }
  int midi = 0;
  int events = 0;
  std::function<void(MidiSink*)>* hook = nullptr;
};

struct MidiFanOut {
  MidiFanOut(Bench& bench, int links) {
    MakeTypeDef(kMidiId, {CT_FLOAT, CT_VIEW, CT_MIDI}, {{CT_MIDI}});
    source = bench.Add(kMidiId);
    for (int i = 0; i < links; ++i) {
      MidiSink* sink = bench.Add<MidiSink>(kMidiId);
      sink->hook = &hook;
      sinks.push_back(sink);
      bench.Link(source, 0, sink, 2, false);
    }
  }
  CConnectorOut* Pin() const { return source->GetOutput(0); }
  int Reached() const {
    int n = 0;
    for (MidiSink* sink : sinks) n += sink->midi;
    return n;
  }
  ProbeInst* source;
  std::vector<MidiSink*> sinks;
  std::function<void(MidiSink*)> hook;
};

}  // namespace

// A MIDI push or a timed event fanning out to many receivers runs on the audio
// thread: walking the links must not copy them to the heap.
TEST(LinkWalk, WideFanOutsAllocateNothing) {
  qm::CFakeClock clock;
  qm::CMmTimerHandDriven mm;
  Bench bench;
  MidiFanOut fan(bench, 20);
  const CMidiMessage note = CMidiMessage::FromShortMessage(0x90, 60, 1);
  CTimedEventMIDI event(nullptr);
  event.m_message = note;
  // The first pass may set up what the editor keeps of the pins' MIDI.
  fan.Pin()->L2R_Midi(1, note);
  fan.Pin()->T_Event(&event);
  size_t calls;
  size_t eventCalls;
  {
    CCountAllocations count;
    fan.Pin()->L2R_Midi(2, note);
    calls = count.Calls();
  }
  {
    CCountAllocations count;
    fan.Pin()->T_Event(&event);
    eventCalls = count.Calls();
  }
  EXPECT_EQ(eventCalls, 0u);
  EXPECT_EQ(calls, 0u);
  EXPECT_EQ(fan.Reached(), 40);
  for (MidiSink* sink : fan.sinks) EXPECT_EQ(sink->events, 2);
}

// Receivers change the links of the pin that is pushing to them: the walk reaches
// the links the pin held when it began, in order, less those that left meanwhile.
TEST(LinkWalk, ReceiversChangingThePinsLinksKeepTheWalksOrder) {
  struct Case {
    const char* name;
    int links;
    int actor;  // the receiver that acts, on its first call
    std::function<void(FanOut&, std::vector<CLink*>&)> act;
    std::vector<int> reached;  // receivers reached, by their link's first place
  };
  auto detach = [](std::vector<CLink*>& links, std::initializer_list<int> places) {
    for (int p : places) links[(size_t)p]->Detach(false);
  };
  const Case cases[] = {
      {"removes one behind and one ahead", 12, 4,
       [&](FanOut&, std::vector<CLink*>& l) { detach(l, {1, 9}); },
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11}},
      {"removes its own link", 12, 3, [&](FanOut&, std::vector<CLink*>& l) { detach(l, {3}); },
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"removes every link ahead", 12, 2,
       [&](FanOut&, std::vector<CLink*>& l) { detach(l, {3, 4, 5, 6, 7, 8, 9, 10, 11}); },
       {0, 1, 2}},
      {"adds links, which are not reached", 12, 0,
       [](FanOut& f, std::vector<CLink*>&) {
         for (int i = 0; i < 3; ++i) f.bench.Link(f.source, 0, f.bench.Add(kTriggerId), 0, false);
       },
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"removes a link ahead and puts it back", 12, 5,
       [](FanOut&, std::vector<CLink*>& l) {
         l[8]->Detach(false);
         l[8]->Attach(false);
       },
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"removes one ahead of a short list", 3, 0, [&](FanOut&, std::vector<CLink*>& l) { detach(l, {1}); },
       {0, 2}},
      // A nested push on the same pin removes a link both walks still have ahead.
      {"pushes again and removes a link within", 12, 1,
       [](FanOut& f, std::vector<CLink*>& l) {
         f.targets[3]->onTrigger = [&l, done = false](int, int) mutable {
           if (!std::exchange(done, true)) l[6]->Detach(false);
         };
         f.source->GetOutput(0)->L2R_TriggerId(f.source->NextStamp());
       },
       {0, 1, 0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 2, 3, 4, 5, 7, 8, 9, 10, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FanOut fan(c.links);
    CConnectorOut* pin = fan.source->GetOutput(0);
    std::vector<CLink*> links = pin->GetLinks();
    ProbeInst* actor = fan.targets[(size_t)c.actor];
    actor->onTrigger = [&, done = false](int, int) mutable {
      if (!std::exchange(done, true)) c.act(fan, links);
    };
    pin->L2R_TriggerId(fan.source->NextStamp());
    std::vector<int> reached;
    for (ProbeInst* t : fan.order) {
      auto at = std::find(fan.targets.begin(), fan.targets.end(), t);
      ASSERT_NE(at, fan.targets.end());
      reached.push_back((int)(at - fan.targets.begin()));
    }
    EXPECT_EQ(reached, c.reached);
    EXPECT_EQ(fan.bench.engine->GetSoundState().m_fanOutDepth, 0);
    for (CLink* link : links)  // the links taken out are the test's to free
      if (!std::count(pin->GetLinks().begin(), pin->GetLinks().end(), link)) link->Destroy();
  }
}

// A receiver deletes the component whose pin is pushing to it, or the module
// holding that component: the walk ends without touching the pin again.
TEST(LinkWalk, AReceiverMayDeleteThePushingPin) {
  const CMidiMessage note = CMidiMessage::FromShortMessage(0x90, 60, 1);
  for (int links : {3, 12}) {
    SCOPED_TRACE(links);
    {
      Bench bench;
      MidiFanOut fan(bench, links);
      fan.hook = [&](MidiSink*) {
        fan.hook = nullptr;
        bench.module->GetContents()->RemoveComponent(fan.source);
        delete fan.source;
      };
      fan.Pin()->L2R_Midi(1, note);
      EXPECT_EQ(fan.Reached(), 1);
    }
    {
      Bench bench(false);
      MidiFanOut fan(bench, links);
      fan.hook = [&](MidiSink*) { bench.owned.reset(); };
      fan.Pin()->L2R_Midi(1, note);
      EXPECT_FALSE(bench.owned);
    }
  }
}
