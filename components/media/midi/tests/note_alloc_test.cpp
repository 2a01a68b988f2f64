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

}  // namespace
}  // namespace qm::miditest
