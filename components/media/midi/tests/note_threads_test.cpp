// Notes and voices from two threads at once: MIDI arriving on one thread (as on the
// audio thread) while the user-interface thread reads the list texts and changes
// the voice count. Everything shared is touched under the engine mutex; this
// program also runs under the thread sanitizer.
#include <gtest/gtest.h>

#include <thread>

#include "components/media/midi/CInstMidiToNotes.h"
#include "components/media/midi/CInstNotesFilter.h"
#include "components/media/midi/VoiceComponents.h"
#include "components/media/midi/tests/NoteTestKit.h"

namespace qm::miditest {
namespace {

class NoteThreads : public MidiBench {};

TEST_F(NoteThreads, MidiAndUserInterfaceSideTogether) {
  auto* notes = Make<CInstMidiToNotes>(694);
  auto* filter = Make<CInstNotesFilterByPitch>(705);
  auto* voices = Make<CInstVoices>(696);
  auto* feeder = Make<CInstVoicesAddNotes>(695);
  Source* midi = AddSource();
  Source* count = AddSource();
  Link(midi, kOutMidi, notes, 0);
  Link(notes, 0, filter, 0);
  Link(filter, 0, feeder, 1);
  Link(voices, 0, feeder, 0);
  Link(count, kOutInt, voices, 0);
  count->intValue = 4;
  filter->Initialise();
  voices->Initialise();

  std::thread audio([&] {
    for (int round = 0; round < 200; ++round) {
      const int pitch = 40 + round % 24;
      midi->Send(Msg({0x90, (uint8_t)pitch, 100}));
      midi->Send(Msg({0x90, (uint8_t)(pitch + 3), 100}));
      midi->Send(Msg({0x80, (uint8_t)pitch, 0}));
      if (round % 10 == 9) midi->Send(Msg({0xB0, 123, 0}));
    }
    midi->Send(Msg({0xB0, 123, 0}));
  });
  for (int round = 0; round < 200; ++round) {
    (void)notes->R2L_GetString(0, 0);
    (void)filter->R2L_GetString(0, 0);
    (void)voices->R2L_GetString(0, 0);
    if (round % 20 == 0) {
      CSingleLock lock(&GetGlobalEngineMutex());
      count->intValue = 2 + round % 5;
      voices->L2R_TriggerId(Engine()->NextStamp(), 0);
    }
  }
  audio.join();
  EXPECT_TRUE(notes->GetList().GetNotes().empty());
  EXPECT_TRUE(filter->GetInRange().GetNotes().empty());
  EXPECT_EQ(feeder->GetAssignmentCount(), 0u);
}

}  // namespace
}  // namespace qm::miditest
