// Voice lists and the note feeder: how many voices a list holds, which voice a
// note takes, stealing, stacking and returning, updates and cuts, as a poly
// section downstream of the Voices link sees them.
#include <gtest/gtest.h>

#include "components/media/midi/CInstMidiToNotes.h"
#include "components/media/midi/VoiceComponents.h"
#include "components/media/midi/tests/NoteTestKit.h"
#include "engine/root/AudioThreadScope.h"
#include "engine/root/TimedEvents.h"
#include "platform/log.h"

namespace qm::miditest {
namespace {

// Stands where the poly section will: on each change it collects the voice lists,
// starts the voices in state 0 and ends the released ones, as a section whose
// lanes stop at once would, and keeps what it saw.
class VoicesConsumer : public Sink {
 public:
  using Sink::Sink;
  void L2R_Request(int stamp, int kind, CRequestList& list, int in) override {
    Sink::L2R_Request(stamp, kind, list, in);
    if (kind != kRequestVoicesChanged || in != kInVoices) return;
    CRequestList lists;
    GetInput(kInVoices)->R2L_Request(NextStamp(), kRequestVoiceLists, lists);
    for (CInst* e : lists) {
      CQmVoiceList* l = ListOfRequestEntry<CQmVoiceList>(e);
      for (CQmVoice* v : l->GetVoices()) {
        if (v->noteId != 0 && v->state == CQmVoice::kStart) {
          ++v->procs;
          ++started;
          l->m_owner->OnVoiceStarted(l->m_index, v);
        } else if (v->noteId != 0 && v->state == CQmVoice::kReleased && endReleased) {
          // Every lane of the voice stops.
          while (v->procs > 0) {
            --v->procs;
            ++ended;
            l->m_owner->OnVoiceEnded(l->m_index, v);
          }
        }
      }
    }
  }
  int Changes() const {
    int n = 0;
    for (int k : requests) n += k == kRequestVoicesChanged;
    return n;
  }
  int started = 0;
  int ended = 0;
  bool endReleased = false;
};

class Voices : public MidiBench {
 protected:
  Voices() {
    voices = Make<CInstVoices>(696);
    count = AddSource();
    stackLimit = AddSource();
    flags[0] = AddSource();
    flags[1] = AddSource();
    flags[2] = AddSource();
    Link(count, kOutInt, voices, 0);
    for (int i = 0; i < 3; ++i) Link(flags[i], kOutBool, voices, 2 + i);
    provider = m_bench->Add<NoteProvider>(kSourceId);
    feeder = Make<CInstVoicesAddNotes>(695);
    Link(voices, 0, feeder, 0);
    Link(provider, kOutNotes, feeder, 1);
    poly = m_bench->Add<VoicesConsumer>(kSinkId);
    Link(feeder, 0, poly, kInVoices);
  }
  const std::vector<CQmVoice*>& List() { return voices->GetList().GetVoices(); }
  void SetCount(int n) { count->SetInt(n); }
  CQmNote* Play(float pitch, float velocity = 0.5f) {
    CQmNote* n = provider->AddNote(0, pitch, velocity);
    provider->Changed();
    return n;
  }

  CInstVoices* voices;
  Source* count;
  Source* stackLimit;
  Source* flags[3];  // return to stacked notes, restart stolen, restart on return
  NoteProvider* provider;
  CInstVoicesAddNotes* feeder;
  VoicesConsumer* poly;
  SynthRecorder ended{Engine(), {kSynthGroupVoiceEnded}};
};

TEST_F(Voices, CountFollowsItsInput) {
  auto* alone = Make<CInstVoices>(696);
  alone->Initialise();
  EXPECT_EQ(alone->GetList().GetVoices().size(), 32u) << "unlinked: 32 voices";
  SetCount(32);
  ASSERT_EQ(List().size(), 32u);
  const uint32_t firstId = List()[0]->id;
  EXPECT_NE(firstId, 0u);
  EXPECT_EQ(List()[1]->id, firstId + 1);
  const int changes = poly->Changes();
  SetCount(2);
  EXPECT_EQ(List().size(), 2u);
  EXPECT_EQ(ended.Count(kSynthGroupVoiceEnded), 30);
  EXPECT_EQ(poly->Changes(), changes) << "removals send only their group 4 events";
  EXPECT_EQ(List()[0]->id, firstId);
  SetCount(-4);
  EXPECT_TRUE(List().empty());
}

// Issue 121: each voice reserved stack room for the whole limit, so a limit of 10^6
// took 2.7 GB for 32 voices and a larger one threw out of the component's trigger. A
// stack never holds more notes than a note list has records: the limit is taken as
// that much, told once in the log, and nothing is thrown.
TEST_F(Voices, LargeStackLimitIsClampedOnceInTheLogAndNothingThrows) {
  const int limits[] = {1000000, 100000000, 2147483647};
  Link(stackLimit, kOutInt, voices, 1);
  for (int limit : limits) {
    SCOPED_TRACE(limit);
    qm::LogRecorder log;
    SetCount(0);
    stackLimit->intValue = limit;
    EXPECT_NO_THROW(SetCount(32));
    ASSERT_EQ(List().size(), 32u);
    for (const CQmVoice* v : List()) EXPECT_LE(v->stack.capacity(), (size_t)CInstVoices::kMaxStackLimit);
    EXPECT_NO_THROW(stackLimit->SetInt(limit));
    EXPECT_EQ(log.Count("stack limit"), 1);
  }
  // The clamped limit still lets voices stack, up to its bound.
  SetCount(1);
  for (int n = 0; n < 3; ++n) Play(40.0f + (float)n);
  EXPECT_EQ(List()[0]->stack.size(), 2u);
}

// Issue 121: a count raised on the audio thread (the host's automation) is handed to the
// user-interface side in a timed event, and with the event pool's reserve run dry the
// audio thread got no event and the raise was lost: the voices stayed as they were.
TEST_F(Voices, ACountRaisedOnTheAudioThreadWithTheEventPoolDryIsStillTaken) {
  SetCount(4);
  ASSERT_EQ(List().size(), 4u);
  std::vector<CTimedEventTrigger*> taken;
  {
    qm::engine::CAudioThreadScope audio;
    // The audio thread takes every free slot: the next event it asks for is refused.
    while (auto* event = new CTimedEventTrigger) taken.push_back(event);
    count->intValue = 32;
    voices->L2R_TriggerId(Engine()->NextStamp(), 0);
  }
  for (CTimedEventTrigger* event : taken) delete event;
  EXPECT_EQ(List().size(), 4u) << "the audio thread makes no voices";
  Gui();
  EXPECT_EQ(List().size(), 32u) << "the raise was lost";
  // And a later raise in the same way is taken too.
  SetCount(4);
  {
    qm::engine::CAudioThreadScope audio;
    taken.clear();
    while (auto* event = new CTimedEventTrigger) taken.push_back(event);
    count->intValue = 16;
    voices->L2R_TriggerId(Engine()->NextStamp(), 0);
  }
  for (CTimedEventTrigger* event : taken) delete event;
  Gui();
  EXPECT_EQ(List().size(), 16u) << "the second raise was lost";
}

TEST_F(Voices, FreeVoicesFirstThenStealTheOldestAndReturn) {
  SetCount(2);
  flags[0]->boolValue = true;  // return to stacked notes
  CQmNote* a = Play(60);
  CQmNote* b = Play(62);
  const uint32_t aId = a->id, bId = b->id;
  ASSERT_EQ(List()[0]->noteId, aId);
  ASSERT_EQ(List()[1]->noteId, bId);
  EXPECT_EQ(List()[0]->state, CQmVoice::kPlaying);
  EXPECT_EQ(poly->started, 2);

  CQmNote* c = Play(64);
  EXPECT_EQ(List()[0]->noteId, c->id) << "equal stacks: the voice with the oldest note";
  ASSERT_EQ(List()[0]->stack.size(), 1u);
  EXPECT_EQ(List()[0]->stack[0].noteId, aId);
  EXPECT_EQ(List()[0]->state, CQmVoice::kPlaying) << "a playing voice goes on without a restart";
  EXPECT_EQ(feeder->GetAssignmentCount(), 3u);

  provider->list.Remove(c);
  EXPECT_EQ(List()[0]->noteId, aId) << "back to the stacked note";
  EXPECT_FLOAT_EQ(List()[0]->pitch, 60);
  EXPECT_TRUE(List()[0]->stack.empty());
}

TEST_F(Voices, FewestStackedNotesComeBeforeTheOldestNote) {
  SetCount(2);
  Play(60);
  Play(62);
  Play(64);  // voice 0 now stacks one note
  CQmNote* d = Play(65);
  EXPECT_EQ(List()[1]->noteId, d->id);
  EXPECT_EQ(List()[1]->stack.size(), 1u);
}

TEST_F(Voices, StackLimitZeroNeverStealsOrReturns) {
  Link(stackLimit, kOutInt, voices, 1);
  stackLimit->SetInt(0);
  SetCount(1);
  flags[0]->boolValue = true;
  poly->endReleased = true;
  CQmNote* a = Play(60);
  CQmNote* b = Play(62);
  EXPECT_EQ(List()[0]->noteId, a->id);
  EXPECT_TRUE(List()[0]->stack.empty());
  EXPECT_EQ(feeder->GetAssignmentCount(), 1u) << "the second note waits unassigned";
  provider->list.Remove(a);
  EXPECT_EQ(List()[0]->noteId, b->id) << "the voice, once ended, takes the waiting note";
}

TEST_F(Voices, ReleasedVoiceIsStolenFirstAndEndsThroughThePolySection) {
  SetCount(2);
  CQmNote* a = Play(60);
  Play(62);
  const uint32_t aId = a->id;
  provider->list.Remove(a);
  EXPECT_EQ(List()[0]->state, CQmVoice::kReleased);
  EXPECT_EQ(List()[0]->noteId, aId) << "released, not free, until its lanes stop";
  CQmNote* c = Play(64);
  EXPECT_EQ(List()[0]->noteId, c->id);
  EXPECT_TRUE(List()[0]->stack.empty()) << "a released note is not stacked";
  EXPECT_EQ(List()[0]->state, CQmVoice::kPlaying);

  poly->endReleased = true;
  const int before = ended.Count(kSynthGroupVoiceEnded);
  provider->list.Remove(c);
  EXPECT_EQ(List()[0]->noteId, 0u);
  EXPECT_EQ(ended.Count(kSynthGroupVoiceEnded), before + 1);
}

TEST_F(Voices, ChangedNoteReachesItsVoiceOnce) {
  SetCount(2);
  CQmNote* a = Play(60, 0.5f);
  const int changes = poly->Changes();
  provider->Changed();
  EXPECT_EQ(poly->Changes(), changes) << "an unchanged note is not announced";
  a->velocity = 0.9f;
  provider->Changed();
  EXPECT_EQ(poly->Changes(), changes + 1);
  EXPECT_FLOAT_EQ(List()[0]->velocity, 0.9f);
}

TEST_F(Voices, DetachingTheFeederCutsItsVoices) {
  SetCount(4);
  Play(60);
  Play(62);
  feeder->Detach(nullptr);
  for (CQmVoice* v : List()) EXPECT_EQ(v->noteId, 0u);
  EXPECT_EQ(feeder->GetAssignmentCount(), 0u);
}

TEST_F(Voices, FeederPassesRequestsAndTextThrough) {
  SetCount(2);
  Play(60, 1.0f);
  CRequestList lists;
  poly->GetInput(kInVoices)->R2L_Request(Engine()->NextStamp(), kRequestVoiceLists, lists);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(ListOfRequestEntry<CQmVoiceList>(lists[0]), &voices->GetList());
  CString expected = "pitch=60.00 vel=1.00 procs=1 state=1 tags=";
  for (int i = 0; i < 16; ++i) expected += i ? ",0.00" : "0.00";
  EXPECT_EQ(voices->R2L_GetString(0, 0), expected);
  EXPECT_EQ(feeder->R2L_GetString(0, 0), expected);
}

TEST_F(Voices, DeletedVoiceListIsNotCalledAgain) {
  SetCount(2);
  Play(60);
  Delete(voices);
  provider->Changed();
  EXPECT_EQ(feeder->GetAssignmentCount(), 0u);
}

TEST_F(Voices, MidiToVoicesEndToEnd) {
  SetCount(3);
  auto* notes = Make<CInstMidiToNotes>(694);
  Source* midi = AddSource();
  Link(midi, kOutMidi, notes, 0);
  Link(notes, 0, feeder, 1);
  midi->Send(Msg({0x90, 60, 127}));
  midi->Send(Msg({0x90, 67, 127}));
  EXPECT_FLOAT_EQ(List()[0]->pitch, 60);
  EXPECT_FLOAT_EQ(List()[1]->pitch, 67);
  midi->Send(Msg({0x80, 60, 0}));
  EXPECT_EQ(List()[0]->state, CQmVoice::kReleased);
}

}  // namespace
}  // namespace qm::miditest
