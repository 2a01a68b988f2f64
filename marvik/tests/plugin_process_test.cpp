// The plug-in's audio side in this process: the block split at event offsets,
// controllers and transport into the engine, buses and channel buffers a host
// may get wrong, and the example synthesiser playing a chord.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/ModuleEntry.h"
#include "asm/WaveTables.h"
#include "engine/root/CSynth.h"
#include "marvik/CMarvikPlugin.h"
#include "marvik/tests/PluginTestKit.h"
#include "tools/ExampleSchematic.h"
#include "tools/PayloadPacker.h"
#include "tools/Vst3Host.h"

namespace {

using namespace vst3;
using qm::tools::CEventList;

class PluginProcess : public qm::test::MarvikPluginTest {
 protected:
  void SetUp() override {
    qm::test::MarvikPluginTest::SetUp();
    InstallWaveTables();
  }
  CMarvikPlugin* MakeFrom(const std::vector<BYTE>& schematic) {
    const CPluginHeader header = qm::test::PluginHeader("Process");
    qm::test::InstallSchematic(header, schematic);
    m_plugin = new CMarvikPlugin;
    EXPECT_EQ(m_plugin->initialize(nullptr), kResultOk);
    return m_plugin;
  }
};

Event NoteOn(int32 offset, int pitch, float velocity) {
  Event e{};
  e.type = Event::kNoteOnEvent;
  e.sampleOffset = offset;
  e.noteOn = {0, (int16)pitch, 0.0f, velocity, 0, -1};
  return e;
}

Event NoteOff(int32 offset, int pitch) {
  Event e{};
  e.type = Event::kNoteOffEvent;
  e.sampleOffset = offset;
  e.noteOff = {0, (int16)pitch, 0.0f, -1, 0.0f};
  return e;
}

// One block of 256 stereo frames into `left` and `right`.
void ProcessBlock(CMarvikPlugin* p, std::vector<float>& left, std::vector<float>& right, CEventList& in) {
  EXPECT_EQ(qm::test::ProcessStereo(p, left.data(), right.data(), 256, &in), kResultOk);
}

// Renders `blocks` blocks of 256 stereo frames; returns the peak of each block.
std::vector<float> Render(CMarvikPlugin* p, int blocks, std::vector<std::vector<Event>> events = {}) {
  std::vector<float> peaks;
  std::vector<float> left(256), right(256);
  for (int b = 0; b < blocks; ++b) {
    CEventList in;
    if (b < (int)events.size()) in.events = events[(size_t)b];
    ProcessBlock(p, left, right, in);
    float peak = 0;
    for (int i = 0; i < 256; ++i) peak = std::max({peak, std::fabs(left[(size_t)i]), std::fabs(right[(size_t)i])});
    peaks.push_back(peak);
  }
  return peaks;
}

TEST_F(PluginProcess, TheExampleSynthesiserSoundsWhileTheChordHolds) {
  CMarvikPlugin* p = MakeFrom(BuildExampleSchematic());
  ProcessSetup setup{kOffline, kSample32, 256, 48000};
  p->setupProcessing(&setup);
  p->setActive(1);
  std::vector<std::vector<Event>> events(40);
  events[4] = {NoteOn(10, 57, 0.8f), NoteOn(10, 60, 0.8f), NoteOn(10, 64, 0.8f)};
  events[30] = {NoteOff(0, 57), NoteOff(0, 60), NoteOff(0, 64)};
  const std::vector<float> peaks = Render(p, 40, events);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(peaks[(size_t)b], 0.0f) << b;
  for (int b = 8; b < 30; ++b) EXPECT_GT(peaks[(size_t)b], 0.01f) << b;
  // The notes fade out over 30 ms (six blocks) after their release.
  for (int b = 37; b < 40; ++b) EXPECT_LT(peaks[(size_t)b], 1e-4f) << b;
}

// The pitch of the left channel over `blocks` blocks of 256 frames at `rate`: rising
// zero crossings, each placed between its two samples.
double MeasurePitch(CMarvikPlugin* p, int blocks, double rate) {
  std::vector<float> left(256), right(256);
  double first = -1, last = -1, previous = 0;
  int crossings = 0;
  long at = 0;
  for (int b = 0; b < blocks; ++b) {
    CEventList none;
    ProcessBlock(p, left, right, none);
    for (float v : left) {
      if (at > 0 && previous < 0 && v >= 0) {
        const double t = (double)(at - 1) + previous / (previous - (double)v);
        if (first < 0) first = t;
        last = t;
        ++crossings;
      }
      previous = v;
      ++at;
    }
  }
  return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

// Issue 121: a note held while the host moved from 48 to 96 kHz (deactivate, set up,
// activate) played an octave up; struck again it was right. It keeps its pitch.
TEST_F(PluginProcess, AHeldNoteKeepsItsPitchAcrossASampleRateChange) {
  CMarvikPlugin* p = MakeFrom(BuildExampleSchematic());
  ProcessSetup setup{kOffline, kSample32, 256, 48000};
  p->setupProcessing(&setup);
  p->setActive(1);
  Render(p, 2, {{NoteOn(0, 57, 0.8f)}});
  const double at48 = MeasurePitch(p, 40, 48000);
  EXPECT_NEAR(at48, 220.0, 0.5);
  p->setActive(0);
  setup.sampleRate = 96000;
  p->setupProcessing(&setup);
  p->setActive(1);
  Render(p, 2);
  EXPECT_NEAR(MeasurePitch(p, 80, 96000), at48, 0.5);
}

// Issue 121: notes sent in the engine's first block played at full loudness from
// their second sample, while the same notes a block later rose through the attack:
// the voices' settings bridged from the main process read a made-up value until the
// main process first ran. Both rise from silence alike now: each of the first
// samples within an attack step of the note a block later.
TEST_F(PluginProcess, NotesInTheFirstBlockRiseThroughTheAttackAsLaterOnes) {
  auto noteSamples = [&](int silentBlocks) {
    CMarvikPlugin* p = MakeFrom(BuildExampleSchematic());
    ProcessSetup setup{kOffline, kSample32, 256, 48000};
    p->setupProcessing(&setup);
    p->setActive(1);
    std::vector<float> left(256), right(256);
    for (int b = 0; b < silentBlocks; ++b) {
      CEventList none;
      ProcessBlock(p, left, right, none);
    }
    CEventList chord;
    chord.events = {NoteOn(0, 57, 0.8f), NoteOn(0, 64, 0.8f)};
    ProcessBlock(p, left, right, chord);
    p->terminate();
    static_cast<IComponent*>(p)->release();
    m_plugin = nullptr;
    return left;
  };
  const std::vector<float> first = noteSamples(0), later = noteSamples(1);
  float laterPeak = 0;
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(first[(size_t)i], later[(size_t)i], 1e-3f);
    laterPeak = std::max(laterPeak, std::fabs(later[(size_t)i]));
  }
  EXPECT_GT(laterPeak, 0.001f) << "the notes sound";
  EXPECT_LT(std::fabs(later[1]), 0.1f * laterPeak) << "they rise from silence";
}

}  // namespace

namespace {

struct Piece {
  int first, count;
  bool operator==(const Piece&) const = default;
};

void RecordPiece(void* context, int first, int count) {
  static_cast<std::vector<Piece>*>(context)->push_back({first, count});
}

// A plug-in whose MIDI input feeds its MIDI output and whose audio passes through:
// what the engine received comes back as the host's output events.
class EchoPlugin : public PluginProcess {
 protected:
  CMarvikPlugin* MakeEcho() {
    CMarvikPlugin* p = MakeFrom(qm::test::SchematicStream({{CT_STREAM, "L"}, {CT_STREAM, "R"}, {CT_MIDI, "In"}},
                                                          {{CT_STREAM, "L"}, {CT_STREAM, "R"}, {CT_MIDI, "Out"}}, true));
    p->SetPieceHook(RecordPiece, &pieces);
    return p;
  }
  // One block of `frames` with the given events; the host's output events.
  std::vector<Event> Block(CMarvikPlugin* p, int frames, std::vector<Event> events, ProcessContext* context = nullptr) {
    CEventList in, out;
    in.events = std::move(events);
    std::vector<float> l((size_t)frames, 0.5f), r((size_t)frames, 0.25f);
    outL.assign((size_t)frames, -1.0f);
    outR.assign((size_t)frames, -1.0f);
    float* ins[] = {l.data(), r.data()};
    float* outs[] = {outL.data(), outR.data()};
    AudioBusBuffers inBus{2, 0, {ins}}, outBus{2, 0, {outs}};
    ProcessData data{};
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputEvents = &in;
    data.outputEvents = &out;
    data.processContext = context;
    EXPECT_EQ(p->process(&data), kResultOk);
    return out.events;
  }
  std::vector<Piece> pieces;
  std::vector<float> outL, outR;
};

TEST_F(EchoPlugin, TheBlockSplitsAtEventOffsetsAndOffsetsBeyondItAreClamped) {
  CMarvikPlugin* p = MakeEcho();
  p->setActive(1);
  ProcessContext playing{};
  playing.state = ProcessContext::kPlaying;
  playing.sampleRate = 44100;
  Block(p, 64, {}, &playing);
  pieces.clear();
  std::vector<Event> out = Block(p, 64, {NoteOn(10, 60, 0.5f), NoteOn(10, 64, 1.0f), NoteOn(40, 67, 0.0f)});
  EXPECT_EQ(pieces, (std::vector<Piece>{{0, 10}, {10, 30}, {40, 24}}));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].type, Event::kNoteOnEvent);
  EXPECT_EQ(out[1].noteOn.pitch, 64);
  EXPECT_EQ(out[2].type, Event::kNoteOffEvent) << "velocity 0 is a note-off";
  EXPECT_EQ(outL, std::vector<float>(64, 0.5f));
  EXPECT_EQ(outR, std::vector<float>(64, 0.25f));

  // Offsets at or past the end, and negative ones, stay inside the block.
  pieces.clear();
  out = Block(p, 64, {NoteOn(-5, 50, 0.5f), NoteOn(64, 51, 0.5f), NoteOn(1000, 52, 0.5f)});
  EXPECT_EQ(pieces, (std::vector<Piece>{{0, 64}}));
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(outL, std::vector<float>(64, 0.5f));
  // The two at the end take effect there, as the next block starts.
  EXPECT_EQ(Block(p, 64, {}).size(), 2u);
}

TEST_F(EchoPlugin, AllSoundOffGoesOnceIntoTheEngineAfterActivationWhileStopped) {
  CMarvikPlugin* p = MakeEcho();
  ProcessContext stopped{};
  stopped.sampleRate = 44100;
  auto allSoundOff = [](const std::vector<Event>& events) {
    int n = 0;
    for (const Event& e : events)
      n += e.type == Event::kLegacyMIDICCOutEvent && e.midiCCOut.controlNumber == 120 && e.midiCCOut.value == 0;
    return n;
  };
  p->setActive(1);
  EXPECT_EQ(allSoundOff(Block(p, 32, {}, &stopped)), 1);
  EXPECT_EQ(allSoundOff(Block(p, 32, {}, &stopped)), 0);
  ProcessContext playing = stopped;
  playing.state = ProcessContext::kPlaying;
  p->setActive(1);
  EXPECT_EQ(allSoundOff(Block(p, 32, {}, &playing)), 0);
}

TEST_F(EchoPlugin, ChannelsTheHostLeavesOutAreSilentScratch) {
  CMarvikPlugin* p = MakeEcho();
  p->setActive(1);
  struct Row {
    const char* name;
    int32 inChannels, outChannels;
    bool nullPointers;
    int frames;
  };
  const Row rows[] = {
      {"one of two channels each way", 1, 1, false, 64},
      {"no channels at all", 0, 0, false, 64},
      {"null channel pointers", 2, 2, true, 64},
      {"longer than the scratch buffer", 1, 1, false, 3000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<float> l((size_t)row.frames, 0.5f), out((size_t)row.frames, -1.0f);
    float* ins[] = {row.nullPointers ? nullptr : l.data(), nullptr};
    float* outs[] = {row.nullPointers ? nullptr : out.data(), nullptr};
    AudioBusBuffers inBus{row.inChannels, 0, {ins}}, outBus{row.outChannels, 0, {outs}};
    CEventList events;
    events.events = {NoteOn(row.frames / 2, 60, 0.5f)};
    ProcessData data{};
    data.numSamples = row.frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputEvents = &events;
    ASSERT_EQ(p->process(&data), kResultOk);
    if (row.outChannels >= 1 && !row.nullPointers) {
      EXPECT_EQ(out, std::vector<float>((size_t)row.frames, 0.5f)) << "the given channel is played in full";
    }
  }
}

TEST_F(EchoPlugin, ArrangementsAreConfirmedNotChangedAndOnly32BitSamplesAreProcessed) {
  CMarvikPlugin* p = MakeEcho();
  uint64 stereo[] = {kSpeakerStereo}, mono[] = {kSpeakerMono};
  EXPECT_EQ(p->setBusArrangements(stereo, 1, stereo, 1), kResultTrue);
  EXPECT_EQ(p->setBusArrangements(mono, 1, stereo, 1), kResultFalse);
  EXPECT_EQ(p->setBusArrangements(stereo, 1, stereo, 0), kResultFalse);
  EXPECT_EQ(p->canProcessSampleSize(kSample32), kResultTrue);
  EXPECT_EQ(p->canProcessSampleSize(kSample64), kResultFalse);
}

TEST_F(PluginProcess, MoreThanSixtyFourChannelsAreNeverConfirmed) {
  std::vector<qm::test::PluginPin> outputs(66, {CT_STREAM, "C"});
  CMarvikPlugin* p = MakeFrom(qm::test::SchematicStream({}, outputs));
  std::vector<uint64> stereo(33, kSpeakerStereo);
  ASSERT_EQ(p->getBusCount(kAudio, kOutput), 33);
  EXPECT_EQ(p->setBusArrangements(nullptr, 0, stereo.data(), 33), kResultFalse);
}

TEST_F(EchoPlugin, HiddenControllerParametersReachTheEngineAsControlChanges) {
  CMarvikPlugin* p = MakeEcho();
  p->setActive(1);
  ProcessContext playing{};
  playing.state = ProcessContext::kPlaying;
  playing.sampleRate = 44100;
  Block(p, 32, {}, &playing);
  struct Row {
    const char* name;
    std::vector<std::pair<int32, double>> points;
    int value;
  };
  // Only a queue's last point counts.
  const Row rows[] = {{"half", {{0, 0.5}}, 0x40},
                      {"full scale is limited", {{0, 1.0}}, 0x7F},
                      {"the last point counts", {{0, 0.9}, {1, 0.1}, {2, 0.5}}, 0x40}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qm::test::CParameterChanges changes;
    changes.queues.push_back(std::make_unique<qm::test::CPointQueue>(0x200000 + 3 * 130 + 7, row.points));
    CEventList in, out;
    std::vector<float> l(32), r(32);
    float* outs[] = {l.data(), r.data()};
    AudioBusBuffers outBus{2, 0, {outs}};
    ProcessData data{};
    data.numSamples = 32;
    data.numOutputs = 1;
    data.outputs = &outBus;
    data.inputEvents = &in;
    data.outputEvents = &out;
    data.inputParameterChanges = &changes;
    data.processContext = &playing;
    ASSERT_EQ(p->process(&data), kResultOk);
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0].type, Event::kLegacyMIDICCOutEvent);
    EXPECT_EQ(out.events[0].midiCCOut.channel, 3);
    EXPECT_EQ(out.events[0].midiCCOut.controlNumber, 7);
    EXPECT_EQ(out.events[0].midiCCOut.value, row.value);
  }
}

}  // namespace
