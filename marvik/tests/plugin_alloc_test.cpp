// The audio thread of a fresh plug-in takes nothing from the allocator: from the
// first note of the example synthesiser onwards, as many notes as its voice list has
// voices start, sound, end and start again inside `process` without an allocator
// call. Its own program: it replaces the process's allocator with the counting one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "asm/WaveTables.h"
#include "components/media/midi/CInstMidiToNotes.h"
#include "components/media/midi/VoiceComponents.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/tests/CountingAllocator.h"
#include "marvik/CMarvikPlugin.h"
#include "marvik/tests/PluginTestKit.h"
#include "stream/poly/CInstVoicesToPoly.h"
#include "stream/poly/CPolyProcessList.h"
#include "tools/ExampleSchematic.h"
#include "tools/tests/VoiceCountSchematic.h"
#include "tools/Vst3Host.h"

namespace {

using namespace vst3;
using qm::tools::CEventList;

constexpr int kFrames = 256, kVoiceListType = 696, kMidiToNotesType = 694, kPolySectionType = 704;

using qm::test::NoteEvent;

class PluginAllocations : public qm::test::MarvikPluginTest {
 protected:
  // The example synthesiser (or another schematic, built after the wave tables are
  // in, whose addresses its code takes), active at 48 kHz.
  void StartExample(std::vector<BYTE> (*build)() = BuildExampleSchematic) {
    InstallWaveTables();
    qm::test::InstallSchematic(qm::test::PluginHeader("Allocations"), build());
    m_plugin = new CMarvikPlugin;
    ASSERT_EQ(m_plugin->initialize(nullptr), kResultOk);
    ProcessSetup setup{kOffline, kSample32, kFrames, 48000};
    m_plugin->setupProcessing(&setup);
    m_plugin->setActive(1);
  }
  // One block of the events (and parameter changes) given into `left` and `right`,
  // which the test makes before the count opens.
  tresult Process(CEventList& events, IParameterChanges* changes = nullptr) {
    return qm::test::ProcessStereo(m_plugin, left.data(), right.data(), kFrames, &events, changes);
  }
  CInst* FindOne(int type) {
    std::vector<CInst*> found;
    m_plugin->GetEngine()->GetRootModule()->GetContents()->FindComponentsByType(found, type, 4);
    return found.size() == 1 ? found[0] : nullptr;
  }
  std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
};

TEST_F(PluginAllocations, FirstNotesUpToTheVoiceCountAllocateNothingInProcess) {
  if (!QM_COUNTS_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under a sanitizer";
  ASSERT_NO_FATAL_FAILURE(StartExample());
  CInst* voiceList = FindOne(kVoiceListType);
  ASSERT_TRUE(voiceList);
  const CQmVoiceList& list = static_cast<CInstVoices*>(voiceList)->GetList();
  const int voices = (int)list.GetVoices().size();
  ASSERT_GE(voices, 16);
  auto playing = [&] {
    int n = 0;
    for (const CQmVoice* v : list.GetVoices()) n += v->noteId != 0;
    return n;
  };

  // A note for every voice over the first blocks, all let go, then all again. The
  // events and buffers are made before the count opens.
  constexpr size_t kBlocks = 60, kHeld = 10, kReleased = 32, kAgain = 50;
  std::vector<CEventList> events(kBlocks);
  for (int n = 0; n < voices; ++n) {
    events[(size_t)n % 8].events.push_back(NoteEvent(true, 7 * n, 40 + n));
    events[20 + (size_t)n % 4].events.push_back(NoteEvent(false, 5 * n, 40 + n));
    events[40 + (size_t)n % 4].events.push_back(NoteEvent(true, 3 * n, 60 + n));
  }
  std::vector<size_t> calls(kBlocks);
  std::vector<int> voicesPlaying(kBlocks);
  float peak = 0;
  {
    qm::test::CCountAllocations control;
    std::vector<int> one(1);
    ASSERT_EQ(control.Calls(), 1u) << "the counter sees an allocation";
  }
  for (size_t b = 0; b < kBlocks; ++b) {
    {
      qm::test::CCountAllocations count;
      EXPECT_EQ(Process(events[b]), kResultOk);
      calls[b] = count.Calls();
    }
    voicesPlaying[b] = playing();
    if (b == kHeld)
      for (float v : left) peak = std::max(peak, std::fabs(v));
  }
  for (size_t b = 0; b < kBlocks; ++b) EXPECT_EQ(calls[b], 0u) << "block " << b;
  EXPECT_EQ(voicesPlaying[kHeld], voices);
  EXPECT_EQ(voicesPlaying[kReleased], 0);
  EXPECT_EQ(voicesPlaying[kAgain], voices);
  EXPECT_GT(peak, 0.01f) << "the notes sound";
}

// Issue 121: with the sustain pedal down, every note-on for a pitch already sustained
// appended a note; past the records made in advance each note-on allocated on the
// audio thread, and every block cost more than the one before. The example now lets
// a key struck again under the pedal replace its sustained note, as a keyboard does:
// the pedal held through fifty strikes of a sixteen-note chord (one every 40 ms, each
// let go after 20 ms) allocates nothing and the list stays at the chord.
TEST_F(PluginAllocations, ChordStruckAgainUnderThePedalAllocatesNothingAndTheNotesStayBounded) {
  if (!QM_COUNTS_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under a sanitizer";
  ASSERT_NO_FATAL_FAILURE(StartExample());
  auto* notes = static_cast<CInstMidiToNotes*>(FindOne(kMidiToNotesType));
  ASSERT_TRUE(notes);
  ParamID pedal = 0;
  ASSERT_EQ(m_plugin->getMidiControllerAssignment(0, 0, 64, &pedal), kResultTrue);
  qm::test::CParameterChanges pedalDown;
  pedalDown.queues.push_back(
      std::make_unique<qm::test::CPointQueue>(pedal, std::vector<std::pair<int32, double>>{{0, 1.0}}));

  constexpr int kStrikes = 50, kChord = 16, kEvery = 8, kLetGo = 4;  // blocks of 256 frames at 48 kHz
  constexpr size_t kBlocks = kStrikes * kEvery + kEvery;
  std::vector<CEventList> events(kBlocks);
  for (int strike = 0; strike < kStrikes; ++strike)
    for (int n = 0; n < kChord; ++n) {
      events[(size_t)(strike * kEvery + 1)].events.push_back(NoteEvent(true, 3 * n, 48 + n));
      events[(size_t)(strike * kEvery + 1 + kLetGo)].events.push_back(NoteEvent(false, 3 * n, 48 + n));
    }
  std::vector<size_t> calls(kBlocks);
  size_t mostNotes = 0;
  float peak = 0;
  for (size_t b = 0; b < kBlocks; ++b) {
    {
      qm::test::CCountAllocations count;
      EXPECT_EQ(Process(events[b], b == 0 ? &pedalDown : nullptr), kResultOk);
      calls[b] = count.Calls();
    }
    mostNotes = std::max(mostNotes, notes->GetList().GetNotes().size());
    for (float v : left) peak = std::max(peak, std::fabs(v));
  }
  for (size_t b = 0; b < kBlocks; ++b) EXPECT_EQ(calls[b], 0u) << "block " << b;
  EXPECT_EQ(mostNotes, (size_t)kChord);
  EXPECT_EQ(notes->GetList().GetNotes().size(), (size_t)kChord) << "the pedal holds the last chord";
  EXPECT_GT(peak, 0.01f) << "the notes sound";
}

// Issue 121: a voice count raised by the host's automation arrives in `process`; the
// voices and their processes were made there, on the audio thread. They are made on
// the user-interface side now: the block that raises the count allocates nothing,
// and once that side has run, every one of as many notes as voices sounds in a
// process of its own, none refused.
TEST_F(PluginAllocations, AVoiceCountRaisedByAutomationIsTakenOnTheUserInterfaceSide) {
  if (!QM_COUNTS_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under a sanitizer";
  ASSERT_NO_FATAL_FAILURE(StartExample(qm::test::CountOnVolumeSchematic));
  auto* voices = static_cast<CInstVoices*>(FindOne(kVoiceListType));
  auto* section = static_cast<CInstVoicesToPoly*>(FindOne(kPolySectionType));
  ASSERT_TRUE(voices && section);
  ParamID volume = ~0u;
  for (int32 i = 0; i < m_plugin->getParameterCount(); ++i) {
    ParameterInfo info{};
    ASSERT_EQ(m_plugin->getParameterInfo(i, &info), kResultOk);
    if (qm::tools::ToUtf8(info.title) == "Volume") volume = info.id;
  }
  ASSERT_NE(volume, ~0u);
  qm::test::CParameterChanges half, full;
  half.queues.push_back(std::make_unique<qm::test::CPointQueue>(volume, std::vector<std::pair<int32, double>>{{0, 0.5}}));
  full.queues.push_back(std::make_unique<qm::test::CPointQueue>(volume, std::vector<std::pair<int32, double>>{{0, 1.0}}));
  CEventList none, chord, again;
  constexpr int kVoices = 32;
  for (int n = 0; n < kVoices; ++n) chord.events.push_back(NoteEvent(true, n, 40 + n));
  EXPECT_EQ(Process(none, &half), kResultOk);
  m_plugin->GetEngine()->DispatchGuiEvents();
  ASSERT_EQ(voices->GetList().GetVoices().size(), 4u) << "the count follows the volume";
  EXPECT_EQ(Process(none), kResultOk);
  size_t calls = 0;
  {
    qm::test::CCountAllocations count;
    EXPECT_EQ(Process(none, &full), kResultOk);
    calls = count.Calls();
  }
  EXPECT_EQ(calls, 0u) << "the raise allocates nothing in process";
  m_plugin->GetEngine()->DispatchGuiEvents();
  ASSERT_EQ(voices->GetList().GetVoices().size(), (size_t)kVoices);
  {
    qm::test::CCountAllocations count;
    EXPECT_EQ(Process(chord), kResultOk);
    EXPECT_EQ(Process(none), kResultOk);
    calls = count.Calls();
  }
  EXPECT_EQ(calls, 0u) << "the notes allocate nothing";
  int sounding = 0;
  for (CPolyVoiceProcess* p : section->GetProcessList().GetProcesses())
    for (const CQmVoice* v : p->m_voices) sounding += v && v->noteId != 0;
  int holding = 0;
  for (const CQmVoice* v : voices->GetList().GetVoices()) holding += v->noteId != 0;
  EXPECT_EQ(holding, kVoices);
  EXPECT_EQ(sounding, kVoices) << "every held note in a process";
  EXPECT_EQ(section->GetProcessList().GetRefusedVoices(), 0);
}

}  // namespace
