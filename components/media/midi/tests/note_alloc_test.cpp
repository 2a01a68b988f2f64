// Notes and voices on the audio thread: once warmed up, a note-on and its
// note-off through MIDI to notes, a note filter and the note feeder into a voice
// list take nothing from the allocator. Its own program: it counts every
// allocation of the process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "components/media/midi/CInstMidiToNotes.h"
#include "components/media/midi/CInstNotesFilter.h"
#include "components/media/midi/VoiceComponents.h"
#include "components/media/midi/tests/NoteTestKit.h"

// The sanitizers bring allocators of their own; there the test does not run.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QM_COUNTS_ALLOCATIONS 0
#else
#define QM_COUNTS_ALLOCATIONS 1
#endif

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

#if QM_COUNTS_ALLOCATIONS
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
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
  const long warm = g_allocations.load();
  play();
  EXPECT_GT(g_allocations.load() - warm, 0) << "the counter sees the first notes";
  play();
  ASSERT_EQ(voices->GetList().GetVoices()[2]->pitch, 67.0f);
  const long before = g_allocations.load();
  play();
  EXPECT_EQ(g_allocations.load() - before, 0);
  EXPECT_EQ(feeder->GetAssignmentCount(), 0u);
}

}  // namespace
}  // namespace qm::miditest
