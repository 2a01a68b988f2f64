// MIDI turned into a live note list, and note filters splitting the notes of their
// input into tagged derived lists: the notes, ids and texts a consumer reads, and
// the requests and synth events that tell it of changes.
#include <gtest/gtest.h>

#include "components/media/midi/CInstMidiToNotes.h"
#include "components/media/midi/CInstNotesFilter.h"
#include "components/media/midi/tests/NoteTestKit.h"

namespace qm::miditest {
namespace {

// One MIDI source feeds the converter, two boolean sources drive its replace inputs 1 and 2, and
// the sink on output 0 logs the requests it gets. Removals arrive by another path, as synth
// events, so they are recorded separately.
class MidiToNotes : public MidiBench {
 protected:
  MidiToNotes() {
    notes = Make<CInstMidiToNotes>(694);
    src = AddSource();
    replaceSame = AddSource();
    replaceSustained = AddSource();
    sink = AddSink();
    Link(src, kOutMidi, notes, 0);
    Link(replaceSame, kOutBool, notes, 1);
    Link(replaceSustained, kOutBool, notes, 2);
    Link(notes, 0, sink, kInNotes);
  }
  const std::vector<CQmNote*>& List() { return notes->GetList().GetNotes(); }

  CInstMidiToNotes* notes;
  Source* src;
  Source* replaceSame;
  Source* replaceSustained;
  Sink* sink;
  // Built before the constructor body runs, so it is already recording when the converter is made
  // and linked.
  SynthRecorder removed{Engine(), {kSynthGroupNoteRemoved}};
};

// An added note is announced by a request on the output, a removed one only by a synth event
// carrying its id. A consumer that keeps notes has to follow both.
TEST_F(MidiToNotes, NoteOnMakesANoteAndNoteOffRemovesIt) {
  src->Send(Msg({0x90, 60, 100}));
  ASSERT_EQ(List().size(), 1u);
  const CQmNote& n = *List()[0];
  EXPECT_NE(n.id, 0u);
  EXPECT_EQ(n.channel, 0);
  EXPECT_FLOAT_EQ(n.pitch, 60.0f);
  EXPECT_FLOAT_EQ(n.velocity, 100.0f / 127.0f);
  EXPECT_FALSE(n.sustained);
  for (float tag : n.tags) EXPECT_EQ(tag, 0.0f);
  EXPECT_EQ(sink->requests, (std::vector<int>{kRequestNotesChanged}));
  // Copied because the note-off takes the note that n refers to out of the list.
  const uint32_t id = n.id;

  src->Send(Msg({0x80, 60, 0}));
  EXPECT_TRUE(List().empty());
  EXPECT_EQ(removed.removedIds, (std::vector<uint32_t>{id}));
  EXPECT_EQ(sink->requests.size(), 1u) << "a removal alone sends no change request";
}

// A note released under the pedal stays listed with its sustained flag set, and no removal event
// is sent until the pedal of its own channel comes up.
TEST_F(MidiToNotes, SustainPedalHoldsReleasedNotes) {
  src->Send(Msg({0x90, 60, 100}));
  src->Send(Msg({0xB0, 64, 127}));
  // A note-on with velocity 0 counts as a note-off.
  src->Send(Msg({0x90, 60, 0}));
  ASSERT_EQ(List().size(), 1u);
  EXPECT_TRUE(List()[0]->sustained);
  EXPECT_EQ(sink->requests.size(), 2u) << "marking a note sustained is a change";
  EXPECT_EQ(removed.Count(kSynthGroupNoteRemoved), 0);
  src->Send(Msg({0xB1, 64, 0}));
  EXPECT_EQ(List().size(), 1u) << "another channel's pedal";
  src->Send(Msg({0xB0, 64, 0}));
  EXPECT_TRUE(List().empty());
  EXPECT_EQ(removed.Count(kSynthGroupNoteRemoved), 1);
}

// Strikes one pitch twice without a note-off in between, so the first note is still held at the
// second strike. Either flag can make the second strike replace the first note: input 1 by itself,
// or input 2 while the pedal is down. Otherwise both notes stay listed.
TEST_F(MidiToNotes, ReplacingTheSameNote) {
  struct Row {
    const char* name;
    bool replaceSame;
    bool pedal;
    bool replaceSustained;
    size_t notes;
  };
  const Row rows[] = {
      {"replace on", true, false, false, 1},
      {"replace off", false, false, false, 2},
      {"pedal down and replace sustained on", false, true, true, 1},
      {"pedal down and replace sustained off", false, true, false, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one converter, so the notes of the previous row must go first. The pedal is
    // then sent in both positions, because its state would otherwise carry over as well.
    src->Send(Msg({0xB0, 123, 0}));
    src->Send(Msg({0xB0, 64, (BYTE)(row.pedal ? 127 : 0)}));
    replaceSame->boolValue = row.replaceSame;
    replaceSustained->boolValue = row.replaceSustained;
    src->Send(Msg({0x90, 60, 100}));
    // Index 0 is the first strike only because the list was emptied above.
    const uint32_t first = List()[0]->id;
    src->Send(Msg({0x90, 60, 90}));
    ASSERT_EQ(List().size(), row.notes);
    // Replacing does not reuse the old note's id: the newest entry has its own id whether one or
    // two notes are left.
    EXPECT_NE(List().back()->id, first);
    EXPECT_FLOAT_EQ(List().back()->velocity, 90.0f / 127.0f);
  }
}

// Controller 123 arrives on channel 5, yet the notes on channels 0 and 1 both go, each with its
// own removal event. The trigger method empties the list in the same way without any MIDI.
TEST_F(MidiToNotes, AllNotesOffEmptiesTheList) {
  src->Send(Msg({0x90, 60, 100}));
  src->Send(Msg({0x91, 61, 100}));
  src->Send(Msg({0xB5, 123, 0}));
  EXPECT_TRUE(List().empty());
  EXPECT_EQ(removed.Count(kSynthGroupNoteRemoved), 2);
  src->Send(Msg({0x90, 62, 100}));
  notes->L2R_MidiAllNotesOff(0, 0);
  EXPECT_TRUE(List().empty());
}

// The note-off for pitch 61 matches no note but still uses up an id: the first note has a, the
// release a + 1 and the next note a + 2. Ids therefore rise but need not be consecutive.
TEST_F(MidiToNotes, IdsGrowAndAReleaseTakesOneToo) {
  src->Send(Msg({0x90, 60, 100}));
  const uint32_t a = List()[0]->id;
  src->Send(Msg({0x80, 61, 0}));
  src->Send(Msg({0x90, 62, 100}));
  EXPECT_EQ(List()[1]->id, a + 2);
}

TEST_F(MidiToNotes, ListText) {
  EXPECT_EQ(notes->R2L_GetString(0, 0), CString(""));
  src->Send(Msg({0x90, 60, 127}));
  const uint32_t id = List()[0]->id;
  CString expected;
  expected.Format("id=%u ch=0 pitch=60.00 velocity=1.00 sustained=no tags=", id);
  // Builds the 16 tag values with commas between them and none at either end.
  for (int i = 0; i < 16; ++i) expected += i ? ",0.00" : "0.00";
  EXPECT_EQ(notes->R2L_GetString(0, 0), expected);
  src->Send(Msg({0xB0, 64, 127}));
  src->Send(Msg({0x93, 61, 127}));
  // The pedal is down on channel 0, so this release leaves the note listed as sustained, and the
  // text has two lines to separate.
  src->Send(Msg({0x80, 60, 0}));
  const CString text = notes->R2L_GetString(0, 0);
  EXPECT_NE(text.Find("sustained=yes tags="), -1);
  EXPECT_NE(text.Find("\r\nid="), -1);
  EXPECT_NE(text.Find(" ch=3 pitch=61.00 "), -1);
}

// A consumer pulls the list through its own input. The entry it gets leads to the converter's own
// list, not to a copy, so later changes show through it.
TEST_F(MidiToNotes, CollectedThroughItsNotesOutput) {
  src->Send(Msg({0x90, 60, 100}));
  CRequestList request;
  sink->GetInput(kInNotes)->R2L_Request(Engine()->NextStamp(), kRequestNoteLists, request);
  ASSERT_EQ(request.size(), 1u);
  EXPECT_EQ(ListOfRequestEntry<CQmNoteList>(request[0]), &notes->GetList());
}

// The two arrays pair up by index into ranges: range 0 is 0 to 59 and range 1 is 60 to 128.
// Matching notes go to output 0 and the rest to output 1, each with its own sink. The tag source
// is created but left unlinked, so a test that wants the range index written has to link it to
// input 3.
class NotesFilter : public MidiBench {
 protected:
  NotesFilter() {
    provider = m_bench->Add<NoteProvider>(kSourceId);
    filter = Make<CInstNotesFilterByPitch>(705);
    lows = AddSource();
    highs = AddSource();
    tag = AddSource();
    Link(provider, kOutNotes, filter, 0);
    Link(lows, kOutArray, filter, 1);
    Link(highs, kOutArray, filter, 2);
    inRange = AddSink();
    outOfRange = AddSink();
    Link(filter, 0, inRange, kInNotes);
    Link(filter, 1, outOfRange, kInNotes);
    lows->SetArray({0, 60});
    highs->SetArray({59, 128});
  }
  const std::vector<CQmNote*>& A() { return filter->GetInRange().GetNotes(); }
  const std::vector<CQmNote*>& B() { return filter->GetOutOfRange().GetNotes(); }

  NoteProvider* provider;
  CInstNotesFilterByPitch* filter;
  Source* lows;
  Source* highs;
  Source* tag;
  Sink* inRange;
  Sink* outOfRange;
  SynthRecorder removed{Engine(), {kSynthGroupNoteRemoved}};
};

// Pitch 64 lies in range 1, and input 3 selects tag 2, so the derived note gets tags[2] = 1. It is
// a separate note with its own id.
TEST_F(NotesFilter, NoteInASecondRangeIsTaggedWithItsIndex) {
  tag->intValue = 2;
  Link(tag, kOutInt, filter, 3);
  CQmNote* note = provider->AddNote(0, 64, 0.5f);
  provider->Changed();
  ASSERT_EQ(A().size(), 1u);
  EXPECT_TRUE(B().empty());
  const CQmNote& d = *A()[0];
  EXPECT_NE(d.id, note->id);
  EXPECT_FLOAT_EQ(d.pitch, 64);
  EXPECT_FLOAT_EQ(d.velocity, 0.5f);
  EXPECT_EQ(d.tags[2], 1.0f);
  EXPECT_EQ(inRange->requests, (std::vector<int>{kRequestNotesChanged}));
  // The second output announces the change too, although its list stayed empty.
  EXPECT_EQ(outOfRange->requests, (std::vector<int>{kRequestNotesChanged}));
  provider->Changed();
  EXPECT_EQ(A().size(), 1u) << "a note with a derived note is not filtered again";
  EXPECT_EQ(inRange->requests.size(), 1u) << "nothing changed";
}

// The note matches range 1, but with input 3 unlinked that index is stored in no tag.
TEST_F(NotesFilter, WithoutATagNothingIsWritten) {
  provider->AddNote(0, 64, 0.5f);
  provider->Changed();
  ASSERT_EQ(A().size(), 1u);
  for (float t : A()[0]->tags) EXPECT_EQ(t, 0.0f);
}

// With input 6 true, pitch 64 matches both 60 to 128 and 62 to 70, and each match gives a derived
// note whose tag 0 names its range.
TEST_F(NotesFilter, SeveralRangesGiveOneDerivedNotePerMatch) {
  Source* several = AddSource();
  several->boolValue = true;
  Link(several, kOutBool, filter, 6);
  Link(tag, kOutInt, filter, 3);
  lows->SetArray({0, 60, 62});
  highs->SetArray({59, 128, 70});
  provider->AddNote(0, 64, 0.5f);
  provider->Changed();
  ASSERT_EQ(A().size(), 2u);
  EXPECT_EQ(A()[0]->tags[0], 2.0f) << "the highest range index first";
  EXPECT_EQ(A()[1]->tags[0], 1.0f);
}

TEST_F(NotesFilter, NoMatchGoesToTheSecondList) {
  lows->SetArray({10});
  highs->SetArray({20});
  provider->AddNote(0, 64, 0.5f);
  provider->Changed();
  EXPECT_TRUE(A().empty());
  ASSERT_EQ(B().size(), 1u);
}

// Input 5 selects the tag that holds a note's range index, and only that range is tested. All
// three notes have pitch 64, so the tag alone decides: 1.7 becomes range 1 and passes, range 0
// ends at 59, and range 9 does not exist.
TEST_F(NotesFilter, RangeIndexFromATag) {
  Source* rangeTag = AddSource();
  rangeTag->intValue = 5;
  Link(rangeTag, kOutInt, filter, 5);
  CQmNote* inSecond = provider->AddNote(0, 64, 0.5f);
  inSecond->tags[5] = 1.7f;  // truncated to range 1
  CQmNote* wrongRange = provider->AddNote(0, 64, 0.5f);
  wrongRange->tags[5] = 0;
  CQmNote* noRange = provider->AddNote(0, 64, 0.5f);
  noRange->tags[5] = 9;
  provider->Changed();
  ASSERT_EQ(A().size(), 1u);
  EXPECT_EQ(B().size(), 2u);
}

// Tag 0 belongs to the filter here, so the input note's 9 must not overwrite the range index 1.
// Velocity and tag 3 are carried over to the existing derived note, and this counts as one more
// change.
TEST_F(NotesFilter, ChangesReachTheDerivedNoteExceptTheWrittenTag) {
  Link(tag, kOutInt, filter, 3);
  CQmNote* note = provider->AddNote(0, 64, 0.5f);
  provider->Changed();
  note->velocity = 0.75f;
  note->tags[0] = 9;
  note->tags[3] = 4;
  provider->Changed();
  ASSERT_EQ(A().size(), 1u);
  EXPECT_FLOAT_EQ(A()[0]->velocity, 0.75f);
  EXPECT_EQ(A()[0]->tags[0], 1.0f);
  EXPECT_EQ(A()[0]->tags[3], 4.0f);
  EXPECT_EQ(inRange->requests.size(), 2u);
}

TEST_F(NotesFilter, RemovedInputNoteTakesItsDerivedNoteAlong) {
  CQmNote* note = provider->AddNote(0, 64, 0.5f);
  // Pitch 200 is above both ranges, which puts a note in the second list that the removal must
  // leave alone.
  provider->AddNote(0, 200, 0.5f);
  provider->Changed();
  ASSERT_EQ(A().size(), 1u);
  ASSERT_EQ(B().size(), 1u);
  const uint32_t derived = A()[0]->id;
  const int collectedBefore = provider->collected;
  removed.removedIds.clear();
  provider->list.Remove(note);
  EXPECT_TRUE(A().empty());
  EXPECT_EQ(B().size(), 1u);
  // Entry 0 is the removal of the input note itself; the derived note follows as entry 1.
  EXPECT_EQ(removed.removedIds[1], derived);
  EXPECT_EQ(provider->collected - collectedBefore, 1)
      << "the filter's own removal does not start another refilter";
}

TEST_F(NotesFilter, DerivedListsAreCollectedAndWrittenAsText) {
  provider->AddNote(2, 64, 1.0f);
  provider->Changed();
  CRequestList request;
  inRange->GetInput(kInNotes)->R2L_Request(Engine()->NextStamp(), kRequestNoteLists, request);
  ASSERT_EQ(request.size(), 1u);
  EXPECT_EQ(ListOfRequestEntry<CQmNoteList>(request[0]), &filter->GetInRange());
  EXPECT_NE(filter->R2L_GetString(0, 0).Find("ch=2 pitch=64.00 velocity=1.00"), -1);
  EXPECT_EQ(filter->R2L_GetString(0, 1), CString(""));
}

// Detaching sends a removal event for each derived note, so consumers can drop them. The provider
// keeps its own notes, which is why attaching again fills both lists anew.
TEST_F(NotesFilter, DetachClearsBothListsAndStopsListening) {
  provider->AddNote(0, 64, 0.5f);
  provider->AddNote(0, 200, 0.5f);
  provider->Changed();
  removed.removedIds.clear();
  filter->Detach(nullptr);
  EXPECT_TRUE(A().empty());
  EXPECT_TRUE(B().empty());
  EXPECT_EQ(removed.removedIds.size(), 2u);
  const int collected = provider->collected;
  // A filter that was still listening would collect from the provider again here.
  Engine()->BroadcastSynthEvent(2, nullptr);
  EXPECT_EQ(provider->collected, collected);
  filter->Attach(nullptr);
  EXPECT_EQ(A().size(), 1u);
  EXPECT_EQ(B().size(), 1u);
}

// One note separates the three kinds: channel 15 and velocity 1.0 lie on the upper ends of their
// default ranges, while pitch 200 is outside the ranges of the fixture's filter.
TEST_F(NotesFilter, KindsReadTheirKeyAndDefaultRange) {
  auto* byVelocity = Make<CInstNotesFilterByVelocity>(706);
  auto* byChannel = Make<CInstNotesFilterByChannel>(707);
  Link(provider, kOutNotes, byVelocity, 0);
  Link(provider, kOutNotes, byChannel, 0);
  byVelocity->Initialise();
  byChannel->Initialise();
  provider->AddNote(15, 200, 1.0f);
  provider->Changed();
  EXPECT_EQ(byVelocity->GetInRange().GetNotes().size(), 1u);
  EXPECT_EQ(byChannel->GetInRange().GetNotes().size(), 1u);
  EXPECT_EQ(B().size(), 1u) << "pitch 200 lies beyond the pitch ranges";
}

// Both ends belong to the range, so 3 to 3 passes channel 3 and 4 to 15 does not.
TEST_F(NotesFilter, ByChannelTestsTheChannelInclusively) {
  struct Row {
    const char* name;
    bool ranged;
    float low, high;
    bool passes;
  };
  const Row rows[] = {
      {"unlinked ranges: 0 to 15", false, 0, 0, true},
      {"exactly 3 to 3", true, 3, 3, true},
      {"4 to 15", true, 4, 15, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a new provider and filter, so no note or range of an earlier row can affect
    // its count.
    auto* notes = m_bench->Add<NoteProvider>(kSourceId);
    auto* byChannel = Make<CInstNotesFilterByChannel>(707);
    Link(notes, kOutNotes, byChannel, 0);
    if (row.ranged) {
      Source* low = AddSource();
      Source* high = AddSource();
      Link(low, kOutArray, byChannel, 1);
      Link(high, kOutArray, byChannel, 2);
      low->SetArray({row.low});
      high->SetArray({row.high});
    }
    byChannel->Initialise();
    notes->AddNote(3, 60, 0.5f);
    notes->Changed();
    EXPECT_EQ(byChannel->GetInRange().GetNotes().size(), row.passes ? 1u : 0u);
  }
}

// The second low bound, 60, has no partner in the high array. Its range still counts, with 128 as
// the upper end, so pitch 100 passes.
TEST_F(NotesFilter, AShorterHighArrayUsesTheFullPitchRange) {
  highs->SetArray({59});
  provider->AddNote(0, 100, 0.5f);
  provider->Changed();
  EXPECT_EQ(A().size(), 1u) << "the second range is 60 to 128";
}

// Both default ends pass, 0.0 and 1.0, and 1.5 does not, which leaves two notes.
TEST_F(NotesFilter, ByVelocityDefaultsToZeroToOne) {
  auto* byVelocity = Make<CInstNotesFilterByVelocity>(706);
  Link(provider, kOutNotes, byVelocity, 0);
  byVelocity->Initialise();
  provider->AddNote(0, 60, 0.0f);
  provider->AddNote(0, 61, 1.0f);
  provider->AddNote(0, 62, 1.5f);
  provider->Changed();
  EXPECT_EQ(byVelocity->GetInRange().GetNotes().size(), 2u);
}

}  // namespace
}  // namespace qm::miditest
