// The plug-in host's audio pins: samples in, through the schematic and out in
// replace and accumulate mode, channel limits, summed links, the mono rule of the
// output, and the aux-channel and delay-compensation components of the shells.
#include <gtest/gtest.h>

#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "engine/host/IVstPlugin.h"
#include "engine/root/CHostConnections.h"
#include "engine/root/CPlayState.h"
#include "engine/root/CPlaybackValues.h"
#include "engine/tests/CountingAllocator.h"
#include "stream/PluginShellComponents.h"
#include "stream/tests/StreamTestKit.h"

using namespace qm::test;

namespace {

using Channels = std::vector<std::vector<float>>;

// Sample i of channel ch is scale * (i + 1) + 1000 * ch, so channel 2 starts at 2001. No sample is
// 0, and with fewer than 1000 samples at scale 1 no value occurs in two channels, so silence or a
// swapped channel shows.
Channels Ramp(int channels, int count, float scale = 1.0f) {
  Channels c((size_t)channels, std::vector<float>((size_t)count));
  for (int ch = 0; ch < channels; ++ch)
    for (int i = 0; i < count; ++i) c[(size_t)ch][(size_t)i] = scale * (float)(i + 1) + 1000.0f * (float)ch;
  return c;
}

Channels Filled(int channels, int count, float value) {
  return Channels((size_t)channels, std::vector<float>((size_t)count, value));
}

// Every way a block renders writes the same samples: guarded (authoring) or not,
// the transport stepping per sample (playing) or not, and a host channel without a
// buffer skipped while the others are written.
TEST(HostPins, RampPassesThroughInReplaceAndAccumulateMode) {
  struct Row {
    const char* name;
    int mode;
    // What the host's buffer holds beforehand: mode 1 must overwrite it and mode 0 must add to it.
    float before;
    int runMode;
    bool playing;
  };
  const Row rows[] = {{"replace", 1, 7.0f, RUNMODE_VST3, false},
                      {"accumulate", 0, 0.5f, RUNMODE_VST3, false},
                      {"replace, playing", 1, 7.0f, RUNMODE_VST3, true},
                      {"accumulate, playing", 0, 0.5f, RUNMODE_VST3, true},
                      {"replace, authoring", 1, 7.0f, RUNMODE_AUTHORING, false},
                      {"accumulate, authoring, playing", 0, 0.5f, RUNMODE_AUTHORING, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The bench sets the run mode before it creates its engine and restores the old one after the
    // engine is gone.
    PluginBench b(r.runMode);
    b.Input(3);
    b.Output(3);
    for (int c = 0; c < 3; ++c) b.bench.Link(b.input, c, b.output, c);
    b.Rebuild();
    ASSERT_TRUE(b.output->IsCodeBuilt());
    b.Engine()->GetPlayState()->SetPlaying(r.playing);
    Channels in = Ramp(3, 512);
    Channels out = Filled(3, 512, r.before);
    float* inputs[] = {in[0].data(), in[1].data(), in[2].data()};
    // The middle channel has no buffer. Skipping it must not shift channel 2 into its place.
    float* outputs[] = {out[0].data(), nullptr, out[2].data()};
    b.Engine()->ProcessBlock(inputs, outputs, 0, 512, r.mode);
    // The sums are small whole numbers or halves, which float holds exactly, so equality is fair
    // in accumulate mode too.
    for (int ch : {0, 2})
      for (int i = 0; i < 512; ++i)
        ASSERT_EQ(out[(size_t)ch][(size_t)i], in[(size_t)ch][(size_t)i] + (r.mode == 0 ? r.before : 0.0f))
            << "channel " << ch << " sample " << i;
    EXPECT_EQ(out[1], std::vector<float>(512, r.before));
    EXPECT_EQ(b.output->GetSampleCounter(), 512);
    // The host position moves with the samples only while playing, whereas the output's own
    // counter above moves in both cases.
    EXPECT_EQ(b.Engine()->GetHostConnections().m_hostSamplePosition.load(), r.playing ? 512 : 0);
  }
}

// The audio thread's share: input copy, rendering, output writes and the playback
// values never call the allocator.
TEST(HostPins, BlocksAndPlaybackValuesAllocateNothing) {
  PluginBench b;
  b.Input(2);
  b.Output(2);
  b.bench.Link(b.input, 0, b.output, 0);
  b.bench.Link(b.input, 1, b.output, 1);
  b.Rebuild();
  Channels in = Ramp(2, 256);
  Channels out = Filled(2, 256, 0.0f);
  float* inputs[] = {in[0].data(), in[1].data()};
  float* outputs[] = {out[0].data(), out[1].data()};
  CPlaybackValues& values = *b.Engine()->GetPlaybackValues();
  b.Engine()->SetBeatsPerSample(1.0 / 24000.0);
  size_t calls = 0;
  {
    // Counting starts after the rebuild and the buffers, which may allocate, and the total is
    // taken out of the scope so that the assertion itself is not counted.
    qm::test::CCountAllocations count;
    for (int block = 0; block < 4; ++block) {
      values.SetHostTempo(100.0 + block);
      values.SetHostPlaying(block % 2 == 0);
      values.SetHostPpqPosition(4.0 * block);
      values.NotifyPlaybackInfoListeners();
      // The mode alternates from block to block, so both ways of writing the output are covered.
      b.Engine()->ProcessBlock(inputs, outputs, 0, 256, block % 2);
    }
    calls = count.Calls();
  }
  EXPECT_EQ(calls, 0u);
}

TEST(HostPins, BlockOfNoSamplesCopiesNothing) {
  PluginBench b;
  b.Input(1);
  b.Output(1);
  b.bench.Link(b.input, 0, b.output, 0);
  b.Rebuild();
  Channels in = Ramp(1, 4);
  Channels out = Filled(1, 4, 0.0f);
  // Renders samples 1 and 2 and leaves 2 in the input's slot.
  b.Block(in, out, 0, 2, 1);
  // The input's last copy stays in its slot while a block of none copies nothing.
  float* inputs[] = {in[0].data()};
  float* outputs[] = {out[0].data()};
  // A count of 0 at position 2 means that the 3 and 4 waiting in the host's buffer must not be
  // picked up.
  b.input->SetInputBuffers(inputs, 2, 0);
  b.output->SetRenderTarget(outputs, 1);
  // Rendering directly, without ProcessBlock, lets the output ask for two samples while the input
  // has none. Both repeat the 2.
  b.output->RenderSamples(2, 2, 1);
  EXPECT_EQ(out[0], (std::vector<float>{1, 2, 2, 2}));
}

// Issue 18: the input's test let the code read the sample after the block's last
// one; a host buffer of exactly the block's length must never be read past.
TEST(HostPins, NeverReadsPastTheBlock) {
  PluginBench b;
  b.Input(1);
  b.Output(1);
  b.bench.Link(b.input, 0, b.output, 0);
  b.Rebuild();
  // An allocation of exactly three floats, so that a memory checker can notice a read of a fourth.
  auto exact = std::make_unique<float[]>(3);
  for (int i = 0; i < 3; ++i) exact[(size_t)i] = (float)(i + 1);
  float* inputs[] = {exact.get()};
  std::vector<float> out(5, -1.0f);
  float* outputs[] = {out.data()};
  // The input is told of three samples, while the output is asked for five below.
  b.input->SetInputBuffers(inputs, 0, 3);
  b.output->SetRenderTarget(outputs, 1);
  // More samples rendered than the block holds: the rest repeat the last one.
  b.output->RenderSamples(0, 5, 1);
  EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 3, 3}));
}

TEST(HostPins, OnlySixtyFourInputChannelsAreCopied) {
  PluginBench b;
  b.Input(70);
  b.Output(70);
  for (int c = 0; c < 70; ++c) b.bench.Link(b.input, c, b.output, c);
  b.Rebuild();
  // The output keeps all 70 links; the limit belongs to the input.
  EXPECT_EQ(b.output->GetInputCount(), 70);
  Channels in = Ramp(70, 8);
  Channels out = Filled(70, 8, 9.0f);
  b.Block(in, out, 0, 8, 1);
  EXPECT_EQ(b.input->GetChannelCount(), 64);
  for (int c = 0; c < 70; ++c) {
    SCOPED_TRACE(c);
    // Channels from 64 on must become 0 and not keep the 9 they were filled with, so they are
    // still rendered.
    EXPECT_EQ(out[(size_t)c][7], c < 64 ? in[(size_t)c][7] : 0.0f);
  }
}

TEST(HostPins, TwoLinksIntoOneOutputAreSummed) {
  PluginBench b;
  b.Input(2);
  b.Output(1);
  b.bench.Link(b.input, 0, b.output, 0);
  b.bench.Link(b.input, 1, b.output, 0);
  b.Rebuild();
  Channels in = Ramp(2, 16);
  Channels out = Filled(1, 16, 0.0f);
  b.Block(in, out, 0, 16, 1);
  // The first sample is 1 + 1001 = 1002.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[0][(size_t)i], in[0][(size_t)i] + in[1][(size_t)i]) << i;
}

TEST(HostPins, UnlinkedOutputRendersZeros) {
  PluginBench b;
  b.Output(2);
  b.Rebuild();
  ASSERT_TRUE(b.output->IsCodeBuilt());
  // There is no input component either, so the engine gets an empty list of input channels.
  Channels in;
  Channels out = Filled(2, 32, 5.0f);
  b.Block(in, out, 0, 32, 1);
  for (auto& c : out) EXPECT_EQ(c, std::vector<float>(32, 0.0f));
}

TEST(HostPins, GraphLinkedIntoTheOutputTurnsMono) {
  MakeTypeDef(1195, {CT_STREAM, CT_STREAMBOOLEAN}, {{CT_STREAM}, {CT_STREAMDOUBLE}});
  PluginBench b;
  b.Output(1);
  TemplateStream* poly = AddTemplate(b.bench, 1195, "test.polymorphic", "streamin in0; streamout out0; cdq;");
  // A single link from output 0 turns all four pins, the unlinked ones included. Each keeps its
  // kind: double stays double and boolean stays boolean. This happens on linking, without a
  // rebuild.
  b.bench.Link(poly, 0, b.output, 0);
  EXPECT_EQ(poly->GetOutput(0)->GetType(), CT_MONO);
  EXPECT_EQ(poly->GetOutput(1)->GetType(), CT_MONODOUBLE);
  EXPECT_EQ(poly->GetInput(0)->GetType(), CT_MONO);
  EXPECT_EQ(poly->GetInput(1)->GetType(), CT_MONOBOOLEAN);
}

TEST(HostPins, ComponentsRegisterWithTheirEngine) {
  PluginBench b;
  b.Input(1);
  b.Output(1);
  EXPECT_EQ(b.Engine()->GetVstInput(), b.input);
  EXPECT_EQ(b.Engine()->GetVstOutput(), b.output);
  EXPECT_EQ(b.Engine()->GetMainOutput(), static_cast<IAudioOutputProcessing*>(b.output));
  // Detaching must clear the engine's pointers, which would otherwise still name components that
  // have left.
  b.output->Detach(nullptr);
  b.input->Detach(nullptr);
  EXPECT_EQ(b.Engine()->GetVstInput(), nullptr);
  EXPECT_EQ(b.Engine()->GetVstOutput(), nullptr);
  b.output->Attach(nullptr);
  EXPECT_EQ(b.Engine()->GetVstOutput(), b.output);
  // Without an engine nothing registers and the output takes no channels.
  Bench loose(false);
  const float at[2] = {0, 0};
  // Lives on the stack and is not added to the module, since only its refusal to add a channel
  // matters.
  CInstStreamVstOutput orphan(332, loose.module, at);
  EXPECT_EQ(orphan.AddChannel(), nullptr);
}

// ---- the shells' components ----

constexpr int kAuxId = 1094;
constexpr int kDelayId = 453;
constexpr int kIntSourceId = 1196;

// Defines the pin layouts before any component is added, as the links made by the tests rely on
// those pins.
struct ShellBench {
  ShellBench() {
    MakeTypeDef(kAuxId, {CT_INT, CT_INT}, {{CT_INTARRAY}, {CT_INTARRAY}});
    MakeTypeDef(kDelayId, {CT_INT}, {});
    MakeTypeDef(kIntSourceId, {}, {{CT_INT}});
  }
  Bench bench;
  template <class T>
  T* Add(int id) {
    const float at[2] = {0, 0};
    auto* inst = new T(id, bench.module, at);
    bench.module->GetContents()->AddComponent(inst);
    return inst;
  }
};

// Gives -1 for a missing array, so an expected count of 0 demands an array that exists and is
// empty.
int Size(const IntArrayRef& a) { return a ? (int)a->size() : -1; }

TEST(ShellComponents, AuxCountsAndFlags) {
  struct Row {
    const char* name;
    int inputs, outputs;
    int inputCount, outputCount;
  };
  // Negative counts are treated as 0 and must not reach the size of an array.
  const Row rows[] = {{"negative", -3, -3, 0, 0}, {"stereo pairs", 2, 4, 2, 4}, {"none", 0, 0, 0, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ShellBench s;
    auto* aux = s.Add<CInstVst3AuxChannels>(kAuxId);
    ProbeInst* in = s.bench.Add(kIntSourceId);
    ProbeInst* out = s.bench.Add(kIntSourceId);
    in->intValue = r.inputs;
    out->intValue = r.outputs;
    s.bench.Link(in, 0, aux, 0);
    s.bench.Link(out, 0, aux, 1);
    // The counts are in place before this call, so the flags can be sized from them.
    aux->Initialise();
    EXPECT_EQ(aux->GetAuxInputCount(), r.inputCount);
    EXPECT_EQ(aux->GetAuxOutputCount(), r.outputCount);
    EXPECT_EQ(Size(aux->R2L_GetIntArray(1, 0)), r.inputCount);
    EXPECT_EQ(Size(aux->R2L_GetIntArray(1, 1)), r.outputCount);
    // Beyond the flags nothing happens.
    aux->SetChannelActive(true, r.outputCount, true);
    // The index used was one past the last flag, and the array must not grow to hold it.
    EXPECT_EQ(Size(aux->R2L_GetIntArray(1, 1)), r.outputCount);
  }
}

TEST(ShellComponents, ActivatedChannelsAreFlaggedAndAnnounced) {
  ShellBench s;
  auto* aux = s.Add<CInstVst3AuxChannels>(kAuxId);
  ProbeInst* counts = s.bench.Add(kIntSourceId);
  ProbeInst* listener = s.bench.Add(MakeTypeDef(1197, {CT_INTARRAY}, {})->typeId);
  counts->intValue = 2;
  s.bench.Link(counts, 0, aux, 1);
  s.bench.Link(aux, 1, listener, 0);
  aux->Initialise();
  // Holds on to the array handed out before the change, to be compared once the flag is set.
  IntArrayRef before = aux->R2L_GetIntArray(1, 1);
  const int triggers = listener->Count("trigger");
  // The first argument selects the output side, so the change appears in array 1 and its listener
  // gets one trigger.
  aux->SetChannelActive(true, 1, true);
  EXPECT_EQ(*aux->R2L_GetIntArray(1, 1), (std::vector<int>{0, 1}));
  EXPECT_EQ(listener->Count("trigger"), triggers + 1);
  // A reader keeps the array it was given.
  EXPECT_EQ(*before, (std::vector<int>{0, 0}));
  // The count changes by a trigger on its input; new flags start clear.
  counts->intValue = 3;
  aux->L2R_TriggerId(s.bench.engine->NextStamp(), 1);
  // Growing from two to three channels keeps the flag already set on channel 1.
  EXPECT_EQ(*aux->R2L_GetIntArray(1, 1), (std::vector<int>{0, 1, 0}));
}

struct LatencyPlugin : IVstPlugin {
  std::vector<int> latencies;
  // Keeps each reported value, so the test can tell no report from one report or a repeated one.
  void SetLatency(int samples) override { latencies.push_back(samples); }
};

TEST(ShellComponents, DelayCompensationIsPulledUntilATriggerFixesIt) {
  for (int mode : {RUNMODE_AUTHORING, RUNMODE_PROGRAM, RUNMODE_VST2, RUNMODE_VST3}) {
    SCOPED_TRACE(mode);
    // Declared before the bench, so the mode is set when the engine is created and restored after
    // it is destroyed.
    RunModeScope runMode(mode);
    ShellBench s;
    LatencyPlugin plugin;
    s.bench.engine->GetHostConnections().m_plugin = &plugin;
    auto* delay = s.Add<CInstVSTDelayCompensation>(kDelayId);
    ProbeInst* source = s.bench.Add(kIntSourceId);
    // Linked as a loaded schematic links it: no trigger yet.
    s.bench.Link(source, 0, delay, 0, false);
    // The value changes without a trigger, so the component has to pull it on every request.
    source->intValue = 128;
    EXPECT_EQ(delay->GetDelaySamples(), 128);
    source->intValue = 256;
    EXPECT_EQ(delay->GetDelaySamples(), 256);
    EXPECT_FALSE(delay->IsFixed());
    // Drops whatever was reported while linking and pulling, so that only the trigger's report is
    // compared.
    plugin.latencies.clear();
    delay->L2R_TriggerId(s.bench.engine->NextStamp(), 0);
    EXPECT_TRUE(delay->IsFixed());
    // After the trigger the 256 it found is kept, and a new source value no longer counts.
    source->intValue = 512;
    EXPECT_EQ(delay->GetDelaySamples(), 256);
    // In authoring mode the plug-in is told nothing; the other three modes report 256 exactly
    // once.
    EXPECT_EQ(plugin.latencies, mode == RUNMODE_AUTHORING ? std::vector<int>{} : std::vector<int>{256});
    // The engine holds a plain pointer to a local that is destroyed before the bench, so it has to
    // be cleared first.
    s.bench.engine->GetHostConnections().m_plugin = nullptr;
  }
}

}  // namespace
