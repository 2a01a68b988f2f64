// State and program loads in a playing plug-in: a chunk whose values leave the sound's
// code as it is builds no code buffer, the audio thread takes nothing from the
// allocator while chunks load beside it, and the samples around every load are those
// of builds that renew every buffer. Its own program: it replaces the process's
// allocator with the counting one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "asm/WaveTables.h"
#include "base/RunMode.h"
#include "engine/ComponentFactory.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "engine/tests/CountingAllocator.h"
#include "marvik/CMarvikPlugin.h"
#include "marvik/tests/PluginTestKit.h"
#include "stream/CAudioOutputProcessing.h"
#include "tools/ExampleSchematic.h"
#include "tools/SynthPatch.h"
#include "tools/Vst3Host.h"

namespace {

using namespace vst3;
using qm::tools::CEventList;
using qm::tools::CMemoryStream;

constexpr int kFrames = 256;

using qm::test::NoteEvent;

std::vector<uint8_t> State(CMarvikPlugin* p) {
  CMemoryStream stream;
  EXPECT_EQ(static_cast<IComponent*>(p)->getState(&stream), kResultOk);
  return stream.Bytes();
}

bool Load(CMarvikPlugin* p, const std::vector<uint8_t>& state) {
  CMemoryStream stream(state);
  return static_cast<IComponent*>(p)->setState(&stream) == kResultOk;
}

// The host's buffers, made before any block so that a block allocates nothing.
struct Buffers {
  std::vector<float> inL = std::vector<float>(kFrames), inR = std::vector<float>(kFrames),
                     outL = std::vector<float>(kFrames), outR = std::vector<float>(kFrames);
};

// One block: the host's input a slow sine on both channels, the events given; the
// output channels appended to `samples`.
void Block(CMarvikPlugin* p, Buffers& io, int b, CEventList& events, std::vector<float>* samples) {
  for (int n = 0; n < kFrames; ++n)
    io.inL[(size_t)n] = io.inR[(size_t)n] = 0.25f * std::sin(0.01f * (float)(b * kFrames + n));
  float* ins[] = {io.inL.data(), io.inR.data()};
  float* outs[] = {io.outL.data(), io.outR.data()};
  AudioBusBuffers in{2, 0, {ins}}, out{2, 0, {outs}};
  ProcessData data{};
  data.numSamples = kFrames;
  data.numInputs = p->GetEngine()->GetVstInput() ? 1 : 0;
  data.inputs = &in;
  data.numOutputs = 1;
  data.outputs = &out;
  data.inputEvents = &events;
  EXPECT_EQ(p->process(&data), kResultOk);
  if (!samples) return;
  samples->insert(samples->end(), io.outL.begin(), io.outL.end());
  samples->insert(samples->end(), io.outR.begin(), io.outR.end());
}

class ProgramChange : public qm::test::MarvikPluginTest {
 protected:
  void SetUp() override {
    qm::test::MarvikPluginTest::SetUp();
    InstallWaveTables();
  }
  void TearDown() override {
    SetKeepSameCode(true);
    qm::test::MarvikPluginTest::TearDown();
  }
  // `parameters`, `programs`: how many the header declares.
  CMarvikPlugin* Make(const std::vector<BYTE>& schematic, int parameters = 0, int programs = 1) {
    Drop();
    CPluginHeader header = qm::test::PluginHeader("Programs");
    header.m_programCount = (WORD)programs;
    header.m_parameterCount = (WORD)parameters;
    qm::test::InstallSchematic(header, schematic);
    m_plugin = new CMarvikPlugin;
    EXPECT_EQ(m_plugin->initialize(nullptr), kResultOk);
    ProcessSetup setup{kOffline, kSample32, kFrames, 48000};
    m_plugin->setupProcessing(&setup);
    m_plugin->setActive(1);
    return m_plugin;
  }
  void Drop() {
    if (!m_plugin) return;
    m_plugin->terminate();
    static_cast<IComponent*>(m_plugin)->release();
    m_plugin = nullptr;
  }
};

struct Example {
  const char* name;
  std::vector<BYTE> (*schematic)();
  bool notes;  // the synthesiser: notes held across the loads
  int parameters;
  int programs = 1;  // more than one: the host also changes programs between the loads
};

// The gain effect with more in its data for a renewal to write: its "Gain" value, which
// the loads change, also joins each channel's stream into the scale (an input that
// mixes a constant with a stream), and the right channel also reaches its scale
// through a ring delay (a component whose own walk clears its ring) whose input mixes
// the channel and the value as well.
std::vector<BYTE> BuildGainWithMixedInputs() {
  constexpr int kMulType = 20, kDelayType = 77;
  const int runMode = GetRunMode();
  SetRunMode(RUNMODE_VST3);
  PrepareExampleBuild();
  std::vector<BYTE> bytes;
  {
    CSynth engine;
    CInstCustom& module = AddGainEffect(*engine.GetRootModule());
    std::vector<CInst*> scales;
    for (CInst* child : module.GetContents()->m_children)
      if (child->GetTypeId() == kMulType) scales.push_back(child);
    EXPECT_EQ(scales.size(), 2u) << "the gain effect's scales";
    if (scales.size() == 2) {
      CInst* knob = scales[0]->GetInput(1)->m_links.at(0)->GetSource()->GetOwner();
      CInst* channelR = scales[1]->GetInput(0)->m_links.at(0)->GetSource()->GetOwner();
      for (CInst* scale : scales) module.LinkPins(knob, 0, scale, 0);
      const float at[2] = {8, 6};
      CInst* delay = CreateComponent(kDelayType, &module, at);
      module.GetContents()->AddComponent(delay);
      module.LinkPins(channelR, 0, delay, 0);
      module.LinkPins(knob, 0, delay, 0);
      module.LinkPins(delay, 0, scales[1], 0);
    }
    bytes = SaveModuleSchematic(module);
  }
  SetRunMode(runMode);
  return bytes;
}

// The synthesiser with a preset manager and a value (see SynthPatch.h), the gain
// effect, whose preset value scales the sound, the same with mixed inputs and a delay,
// and the shipped synthesiser, whose four programs set its five knobs.
const Example kExamples[] = {{"synth", qm::bench::BuildExampleSynthWithPresets, true, 1},
                             {"gain", BuildGainEffectSchematic, false, 1},
                             {"gain with mixed inputs", BuildGainWithMixedInputs, false, 1},
                             {"shipped synth", BuildExampleSchematic, true, 5, 4}};

// The program-change parameter the plug-in lists for the host's program list (0 for
// none) and its normalised value of `program`.
ParamID ProgramParameter(CMarvikPlugin* p, int32 program, ParamValue* value) {
  for (int32 i = 0; i < p->getParameterCount(); ++i) {
    ParameterInfo info{};
    if (p->getParameterInfo(i, &info) != kResultOk || !(info.flags & ParameterInfo::kIsProgramChange)) continue;
    *value = info.stepCount > 0 ? (ParamValue)program / info.stepCount : 0.0;
    return info.id;
  }
  ADD_FAILURE() << "no program-change parameter";
  return 0;
}

// The host chooses a program from the plug-in's program list, as hosts do: through
// the program-change parameter on the controller's side.
void SelectProgram(CMarvikPlugin* p, int32 program) {
  ParamValue value = 0;
  const ParamID id = ProgramParameter(p, program, &value);
  EXPECT_EQ(p->setParamNormalized(id, value), kResultTrue);
  EXPECT_EQ(p->getParamNormalized(id), value);
}

// The chunks the loads take in turn: the state as made and, where the plug-in has
// programs, the state of its last program; where it has a single one and a
// parameter, the state with the first parameter moved.
std::vector<std::vector<uint8_t>> Chunks(CMarvikPlugin* p, const Example& example) {
  std::vector<std::vector<uint8_t>> chunks{State(p)};
  if (example.programs > 1) {
    SelectProgram(p, example.programs - 1);
    chunks.push_back(State(p));
    EXPECT_NE(chunks[1], chunks[0]) << "the last program's state is the first's";
    EXPECT_TRUE(Load(p, chunks[0]));
  } else if (p->getParameterCount() > 0) {
    ParameterInfo info{};
    EXPECT_EQ(p->getParameterInfo(0, &info), kResultOk);
    EXPECT_EQ(p->setParamNormalized(info.id, 0.3), kResultOk);
    chunks.push_back(State(p));
    EXPECT_TRUE(Load(p, chunks[0]));
  }
  return chunks;
}

// Blocks with a load of the next chunk before every fourth; where the plug-in has
// programs, every other of these loads is the host's choice of the next program
// instead: the samples of every block.
// Without `loads`, the same blocks with none.
std::vector<float> PlayWithLoads(CMarvikPlugin* p, const Example& example, int* builds = nullptr, bool loads = true) {
  const std::vector<std::vector<uint8_t>> chunks = Chunks(p, example);
  std::vector<float> samples;
  Buffers io;
  const int before = GetCodeBufferBuildCount();
  for (int b = 0; b < 48; ++b) {
    const int load = b / 4;
    if (loads && b % 4 == 3 && example.programs > 1 && load % 2 == 1) {
      SelectProgram(p, (load / 2 + 1) % example.programs);
    } else if (loads && b % 4 == 3) {
      EXPECT_TRUE(Load(p, chunks[(size_t)(example.programs > 1 ? load / 2 : load) % chunks.size()]));
    }
    CEventList events;
    if (example.notes && b == 1) events.events = {NoteEvent(true, 10, 57), NoteEvent(true, 30, 64)};
    if (example.notes && b == 20) events.events = {NoteEvent(false, 0, 57), NoteEvent(true, 100, 60)};
    Block(p, io, b, events, &samples);
  }
  if (builds) *builds = GetCodeBufferBuildCount() - before;
  return samples;
}

TEST_F(ProgramChange, ChunkLoadsSoundAsLoadsThatRebuildEverything) {
  for (const Example& example : kExamples) {
    SCOPED_TRACE(example.name);
    SetKeepSameCode(false);
    int renewed = 0, kept = 0;
    const std::vector<float> want =
        PlayWithLoads(Make(example.schematic(), example.parameters, example.programs), example, &renewed);
    SetKeepSameCode(true);
    const int replays = GetInitPlanReplayCount();
    const std::vector<float> got =
        PlayWithLoads(Make(example.schematic(), example.parameters, example.programs), example, &kept);
    Drop();
    // The loads renewed the process from the last walk's plan, not by walking again.
    EXPECT_GT(GetInitPlanReplayCount(), replays) << "no load renewed from the plan";
    float peak = 0;
    for (float v : want) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f) << "the example makes no sound";
    ASSERT_EQ(want.size(), got.size());
    size_t first = want.size();
    for (size_t i = 0; i < want.size() && first == want.size(); ++i)
      if (std::memcmp(&want[i], &got[i], sizeof(float)) != 0) first = i;
    EXPECT_EQ(first, want.size()) << "first differing sample " << first << " (block "
                                  << first / (2 * kFrames) << ")";
    EXPECT_GT(renewed, 0) << "the loads rebuild nothing even when told to renew";
    if (example.programs > 1) {
      // The programs' values reach the sound.
      const std::vector<float> none =
          PlayWithLoads(Make(example.schematic(), example.parameters, example.programs), example, nullptr, false);
      Drop();
      EXPECT_NE(none, want) << "the loads and program changes leave the sound as it was";
    }
    // The examples' parameters and programs are values in the sound's data: no load
    // and no program change changes their code.
    EXPECT_EQ(kept, 0) << "code buffers built by 12 chunk loads and program changes";
  }
}

// A load whose values leave the code as it is walks no component to build code: its
// process is renewed with the code it has. A load after a change that asked for a
// rebuild while held back still builds.
TEST_F(ProgramChange, AChunkOfValuesBuildsNoCode) {
  for (const Example& example : kExamples) {
    SCOPED_TRACE(example.name);
    CMarvikPlugin* p = Make(example.schematic(), example.parameters, example.programs);
    const std::vector<std::vector<uint8_t>> chunks = Chunks(p, example);
    const int walks = GetMainCodeWalkCount();
    for (const std::vector<uint8_t>& chunk : chunks) EXPECT_TRUE(Load(p, chunk));
    if (example.programs > 1) SelectProgram(p, 1);
    EXPECT_EQ(GetMainCodeWalkCount(), walks) << "code walks of value-only loads";
    CSynth* engine = p->GetEngine();
    engine->BeginBulkChange(true, false, false);
    engine->RebuildSound();  // held back
    engine->EndBulkChange(true, false, false, true);
    EXPECT_EQ(GetMainCodeWalkCount(), walks + 1) << "a held-back rebuild at the change's end";
    Drop();
  }
}

// The audio thread plays the synthesiser while another thread loads chunks: no block
// calls the allocator.
TEST_F(ProgramChange, TheAudioThreadAllocatesNothingWhileChunksLoad) {
  if (!QM_COUNTS_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under a sanitizer";
  CMarvikPlugin* p = Make(qm::bench::BuildExampleSynthWithPresets(), 1);
  const std::vector<uint8_t> chunk = State(p);
  Buffers io;
  CEventList chord, none;
  chord.events = {NoteEvent(true, 0, 57), NoteEvent(true, 0, 61), NoteEvent(true, 0, 64)};
  Block(p, io, 0, chord, nullptr);
  std::atomic<bool> done{false};
  std::atomic<int> loads{0};
  std::thread loader([&] {
    for (int i = 0; i < 20; ++i) {
      EXPECT_TRUE(Load(p, chunk));
      loads.fetch_add(1);
    }
    done.store(true);
  });
  size_t calls = 0;
  int blocks = 0;
  for (int b = 1; !done.load() || blocks < 20; ++b, ++blocks) {
    qm::test::CCountAllocations count;
    Block(p, io, b, none, nullptr);
    calls += count.Calls();
  }
  loader.join();
  EXPECT_EQ(loads.load(), 20);
  EXPECT_EQ(calls, 0u) << "allocator calls in " << blocks << " blocks";
}

// Issue 121: a program change stops the voices (the preset manager's default), and
// the note held through it was cut from one sample to the next: a click. The seam is
// smoothed now: in the 10 ms after the change no step between samples is larger than
// the largest while the note sounded, and the stopped note stays stopped.
TEST_F(ProgramChange, StoppedVoicesEndWithoutAStepLargerThanTheirOwn) {
  CMarvikPlugin* p = Make(BuildExampleSchematic(), 5, 4);
  Buffers io;
  CEventList note, none;
  note.events = {NoteEvent(true, 0, 64)};
  std::vector<float> sounding, after;
  Block(p, io, 0, note, nullptr);
  for (int b = 1; b < 20; ++b) Block(p, io, b, none, b < 8 ? nullptr : &sounding);
  SelectProgram(p, 1);
  for (int b = 20; b < 40; ++b) Block(p, io, b, none, &after);
  // Each block appends its left channel, then its right.
  auto largestStep = [](const std::vector<float>& samples, float last, size_t count) {
    float step = 0;
    for (size_t i = 0; i < count && i < kFrames * (samples.size() / (2 * kFrames)); ++i) {
      const float v = samples[i / kFrames * 2 * kFrames + i % kFrames];
      step = std::max(step, std::fabs(v - last));
      last = v;
    }
    return step;
  };
  const size_t heard = sounding.size() / 2;
  const float last = sounding[sounding.size() - kFrames - 1];  // the left channel's last sample
  const float before = largestStep(sounding, sounding[0], heard);
  ASSERT_GT(before, 0.0f);
  float peak = 0;
  for (float v : sounding) peak = std::max(peak, std::fabs(v));
  ASSERT_GT(peak, 0.005f) << "the note sounds";
  ASSERT_GT(std::fabs(last), before) << "the note ends at a sample a cut would click from";
  EXPECT_LE(largestStep(after, last, 480), before);
  float tail = 0;
  for (size_t i = after.size() - 4 * kFrames; i < after.size(); ++i) tail = std::max(tail, std::fabs(after[i]));
  EXPECT_LT(tail, 1e-6f) << "the stopped note sounds again";
}

}  // namespace
