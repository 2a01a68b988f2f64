// Notes and voices on the audio thread: from the first note on, note-ons and their
// note-offs through MIDI to notes, a note filter and the note feeder into a voice
// list take nothing from the allocator. Its own program: it replaces the
// process's allocator with the counting one.
#include <gtest/gtest.h>

#include "components/media/midi/CInstMidiToNotes.h"
#include "components/media/midi/CInstNotesFilter.h"
#include "components/media/midi/VoiceComponents.h"
#include "components/media/midi/tests/NoteTestKit.h"
#include "engine/tests/CountingAllocator.h"

namespace qm::miditest {
namespace {

class NoteAllocations : public MidiBench {};

// From the first note of a fresh chain: as many notes as the voice list has voices
// start and end three times over without an allocator call.
TEST_F(NoteAllocations, FirstNotesUpToTheVoiceCountAllocateNothing) {
  if (!QM_COUNTS_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under a sanitizer";
  {
    qm::test::CCountAllocations control;
    std::vector<int> one(1);
    ASSERT_EQ(control.Calls(), 1u) << "the counter sees an allocation";
  }
  auto* notes = Make<CInstMidiToNotes>(694);
  auto* filter = Make<CInstNotesFilterByPitch>(705);
  auto* voices = Make<CInstVoices>(696);
  auto* feeder = Make<CInstVoicesAddNotes>(695);
  Source* midi = AddSource();
  Link(midi, kOutMidi, notes, 0);
  Link(notes, 0, filter, 0);
  Link(filter, 0, feeder, 1);
  Link(voices, 0, feeder, 0);
  filter->Initialise();
  voices->Initialise();
  const size_t count = voices->GetList().GetVoices().size();
  ASSERT_GE(count, 16u);
  std::vector<CMidiMessage> on, off;
  for (size_t n = 0; n < count; ++n) {
    on.push_back(Msg({0x90, (BYTE)(40 + n), 100}));
    off.push_back(Msg({0x80, (BYTE)(40 + n), 0}));
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    size_t started = 0, ended = 0;
    {
      qm::test::CCountAllocations calls;
      for (const CMidiMessage& m : on) midi->Send(m);
      started = calls.Calls();
    }
    EXPECT_EQ(voices->GetList().GetVoices().back()->pitch, (float)(40 + count - 1));
    {
      qm::test::CCountAllocations calls;
      for (const CMidiMessage& m : off) midi->Send(m);
      ended = calls.Calls();
    }
    EXPECT_EQ(started, 0u);
    EXPECT_EQ(ended, 0u);
  }
  EXPECT_EQ(feeder->GetAssignmentCount(), 0u);
}

// Issue 121: past the records made in advance every note-on allocated, so a pedal
// held through many strikes (or note-ons without note-offs) grew the list and the
// audio thread's work without bound. A list now never holds more notes than its
// records: with all in use, a note-on lets the oldest sustained note go (the one the
// pedal has held longest, the least heard), else the oldest note. Input 3 unlinked
// here: every strike under the pedal adds a note.
TEST_F(NoteAllocations, FullListLetsTheOldestSustainedNoteGoAndAllocatesNothing) {
  if (!QM_COUNTS_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under a sanitizer";
  struct Row {
    const char* name;
    bool pedal;  // strikes under the pedal, each let go at once: sustained notes
  };
  constexpr size_t kPool = CQmNoteList::kPoolSize, kStrikes = kPool + 40;
  // Under the pedal the held note outlives every sustained one; without it the
  // note-ons pile up and the oldest goes, the held note first.
  for (const Row& row : {Row{"under the pedal", true}, Row{"held", false}}) {
    SCOPED_TRACE(row.name);
    auto* notes = Make<CInstMidiToNotes>(694);
    auto* voices = Make<CInstVoices>(696);
    auto* feeder = Make<CInstVoicesAddNotes>(695);
    Source* midi = AddSource();
    Link(midi, kOutMidi, notes, 0);
    Link(notes, 0, feeder, 1);
    Link(voices, 0, feeder, 0);
    voices->Initialise();
    const CMidiMessage held = Msg({0x90, 30, 100}), on = Msg({0x90, 60, 100}), off = Msg({0x80, 60, 0});
    const CMidiMessage pedal = Msg({0xB0, 64, (BYTE)(row.pedal ? 127 : 0)});
    size_t calls = 0, most = 0;
    {
      qm::test::CCountAllocations count;
      midi->Send(pedal);
      midi->Send(held);
      for (size_t n = 0; n < kStrikes; ++n) {
        midi->Send(on);
        if (row.pedal) midi->Send(off);
        most = std::max(most, notes->GetList().GetNotes().size());
      }
      calls = count.Calls();
    }
    EXPECT_EQ(calls, 0u);
    EXPECT_EQ(most, kPool);
    const auto& listed = notes->GetList().GetNotes();
    ASSERT_EQ(listed.size(), kPool);
    EXPECT_EQ(listed.front()->pitch == 30.0f, row.pedal) << "the held note stays while sustained notes can go";
    // What is left of the strikes are the newest, one id apart per strike (a
    // note-off takes an id too).
    const uint32_t step = row.pedal ? 2 : 1;
    const size_t first = row.pedal ? 1 : 0;
    EXPECT_EQ((listed.back()->id - listed[first]->id) / step, kPool - 1 - first);
    EXPECT_EQ(listed.back()->sustained, row.pedal);
    midi->Send(Msg({0xB0, 123, 0}));
  }
}

}  // namespace
}  // namespace qm::miditest
