// Notes and voices on the audio thread: once warmed up, a note-on and its
// note-off through MIDI to notes, a note filter and the note feeder into a voice
// list take nothing from the allocator. Its own program: it replaces the
// process's allocator with the counting one.
#include <gtest/gtest.h>


#include "components/media/midi/CInstMidiToNotes.h"
#include "components/media/midi/CInstNotesFilter.h"
#include "components/media/midi/VoiceComponents.h"
#include "components/media/midi/tests/NoteTestKit.h"
#include "engine/tests/CountingAllocator.h"

// The sanitizers bring allocators of their own; there the test does not run.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QM_COUNTS_ALLOCATIONS 0
#else
#define QM_COUNTS_ALLOCATIONS 1
#endif

namespace qm::miditest {
namespace {

class NoteAllocations : public MidiBench {};

TEST_F(NoteAllocations, WarmNoteOnAndOffAllocateNothing) {
  if (!QM_COUNTS_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under a sanitizer";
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
  const CMidiMessage on[3] = {Msg({0x90, 60, 100}), Msg({0x90, 64, 100}), Msg({0x90, 67, 100})};
  const CMidiMessage off[3] = {Msg({0x80, 60, 0}), Msg({0x80, 64, 0}), Msg({0x80, 67, 0})};
  auto play = [&] {
    for (const CMidiMessage& m : on) midi->Send(m);
    for (const CMidiMessage& m : off) midi->Send(m);
  };
  {
    qm::test::CCountAllocations warm;
    play();
    EXPECT_GT(warm.Calls(), 0u) << "the counter sees the first notes";
  }
  play();
  ASSERT_EQ(voices->GetList().GetVoices()[2]->pitch, 67.0f);
  qm::test::CCountAllocations warmed;
  play();
  EXPECT_EQ(warmed.Calls(), 0u);
  EXPECT_EQ(feeder->GetAssignmentCount(), 0u);
}

}  // namespace
}  // namespace qm::miditest
