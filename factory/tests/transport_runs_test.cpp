// While the host's transport plays, the main process runs a block's samples as one run
// unless compiled code reads the position that moves within it: the samples and the
// transport's values that follow are the same, bit for bit, as when every sample runs
// on its own. The sample-by-sample reference is the same engine with one unlinked
// position reader more, which changes no code but keeps the per-sample step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/root/CHostConnections.h"
#include "engine/root/CMonoSoundProcess.h"
#include "engine/root/CPlayState.h"
#include "engine/root/CPlaybackValues.h"
#include "engine/root/CSynth.h"
#include "stream/CAudioOutputProcessing.h"
#include "stream/CInstStreamVstOutput.h"
#include "tools/SynthPatch.h"

namespace {

using namespace qm::bench;

constexpr int kBlock = 256, kBlocks = 60, kRate = 48000;
constexpr int kPpqPositionId = 467, kTempoId = 470;

// Whatever the host and the engine may read after a block: both output channels, the
// position, the bar start, the frame position in the block's header and the host's
// sample position.
struct Trace {
  std::vector<float> samples;
  std::vector<double> transport;
};

// Plays the patch with the transport running: the tempo changes every ten blocks and
// the host loops back every 25.
Trace Play(CSynth& engine, bool poly = false) {
  Trace trace;
  std::vector<float> in[kInputChannels], out[kOutputChannels];
  float* inputs[kInputChannels];
  float* outputs[kOutputChannels];
  for (int c = 0; c < kInputChannels; ++c) {
    in[c].assign(kBlock, 0.0f);
    inputs[c] = in[c].data();
  }
  for (int c = 0; c < kOutputChannels; ++c) {
    out[c].assign(kBlock, 0.0f);
    outputs[c] = out[c].data();
  }
  CPlaybackValues* values = engine.GetPlaybackValues();
  engine.GetPlayState()->SetPlaying(true);
  values->SetHostPlaying(true);
  values->SetHostTimeSigNumerator(3);
  values->SetHostPpqPosition(7.25);
  for (int b = 0; b < kBlocks; ++b) {
    if (b % 10 == 0) {
      const double tempo = 90.0 + 7.5 * b;
      values->SetHostTempo(tempo);
      engine.SetBeatsPerSample(tempo / 60.0 / kRate);
    }
    if (b % 25 == 24) {
      values->SetHostPpqPosition(7.25);
      engine.GetHostConnections().m_hostSamplePosition.store(0);
    }
    for (int n = 0; n < kBlock; ++n) {
      const int t = b * kBlock + n;
      in[0][(size_t)n] = poly ? 1.0f / 16 : 0.002f + 0.0004f * (float)(t / 301 % 25);
      in[1][(size_t)n] = 0.08f;
      in[2][(size_t)n] = 0.7f;
    }
    engine.ProcessBlock(inputs, outputs, 0, kBlock, 1);
    for (auto& c : out) trace.samples.insert(trace.samples.end(), c.begin(), c.end());
    float frame;
    std::memcpy(&frame, engine.GetMainSoundProcess()->GetData() + CAudioOutputProcessing::kFramePosOffset,
                sizeof frame);
    trace.transport.insert(trace.transport.end(),
                           {values->GetValue(kPlaybackPpqPosition), values->GetValue(kPlaybackBarStart),
                            (double)values->GetFloatValue(kPlaybackPpqPosition),
                            (double)values->GetFloatValue(kPlaybackBarStart), (double)frame,
                            (double)engine.GetHostConnections().m_hostSamplePosition.load()});
  }
  return trace;
}

size_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return i;
  return a.size() == b.size() ? a.size() : std::min(a.size(), b.size());
}

TEST(TransportRuns, PlayingSoundsAsSampleBySample) {
  const PatchStage stages[] = {PatchStage::Oscillator, PatchStage::Filtered, PatchStage::PolySynth,
                               PatchStage::PolyEnvelope};
  for (const PatchStage stage : stages) {
    SCOPED_TRACE((int)stage);
    // The same engine twice, each with one more component that no link reaches: a
    // tempo stream, which reads nothing that moves within a block, and a position
    // stream, which keeps the per-sample step.
    std::unique_ptr<CSynth> runs = BuildSynthPatch(stage), steps = BuildSynthPatch(stage);
    AddComponent(runs->GetRootModule(), kTempoId);
    AddComponent(steps->GetRootModule(), kPpqPositionId);
    ASSERT_FALSE(runs->GetPlaybackValues()->HasPositionReaders());
    ASSERT_TRUE(steps->GetPlaybackValues()->HasPositionReaders());
    const Trace want = Play(*steps, IsPoly(stage)), got = Play(*runs, IsPoly(stage));
    float peak = 0;
    for (float v : want.samples) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.0f) << "the patch makes no sound";
    const size_t first = FirstDifference(want.samples, got.samples);
    EXPECT_EQ(first, want.samples.size()) << "first differing sample " << first;
    EXPECT_EQ(want.transport, got.transport);
  }
}

// A position reader that the sound reaches sees each sample's own position: the
// output steps by the beats per sample within every block.
TEST(TransportRuns, APositionReaderSeesEverySamplesPosition) {
  std::unique_ptr<CSynth> engine = BuildSynthPatch(PatchStage::Empty);
  CInst* ppq = AddComponent(engine->GetRootModule(), kPpqPositionId);
  CInst* output = engine->GetVstOutput()->GetPinComponent();
  LinkPins(engine->GetRootModule(), ppq, 0, output, 0);
  engine->RebuildSound();
  const Trace trace = Play(*engine);
  for (int b = 1; b < kBlocks; ++b) {
    if (b % 25 == 24) continue;  // the loop's jump back
    const float* left = trace.samples.data() + (size_t)b * kOutputChannels * kBlock;
    SCOPED_TRACE(b);
    for (int n = 1; n < kBlock; ++n) ASSERT_GT(left[n], left[n - 1]) << n;
  }
}

}  // namespace
