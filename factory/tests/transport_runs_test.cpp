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

#include "asm/CCompiledCode.h"
#include "engine/modules/CInstCustom.h"
#include "engine/root/CHostConnections.h"
#include "engine/root/CMonoSoundProcess.h"
#include "engine/root/CPlayState.h"
#include "engine/root/CPlaybackValues.h"
#include "engine/root/CSynth.h"
#include "stream/CAudioOutputProcessing.h"
#include "stream/CInstStreamCode.h"
#include "stream/CInstStreamVstOutput.h"
#include "tools/SynthPatch.h"

namespace {

using namespace qm::bench;

constexpr int kBlock = 256, kBlocks = 60, kRate = 48000;
constexpr int kPpqPositionId = 467, kTempoId = 470, kAsmCodeId = 22;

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

// The runs' trace against the per-sample step's: it sounds, and every sample and
// transport value is the same, bit for bit.
void ExpectSameAsSampleBySample(const Trace& want, const Trace& got) {
  float peak = 0;
  for (float v : want.samples) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.0f) << "it makes no sound";
  const size_t first = FirstDifference(want.samples, got.samples);
  EXPECT_EQ(first, want.samples.size()) << "first differing sample " << first;
  EXPECT_EQ(want.transport, got.transport);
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
    ExpectSameAsSampleBySample(want, got);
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

// Stream code that reads the frame position in the block's header, as the engine's own
// sample position template does, keeps the per-sample step without any position
// stream: each sample sees its own frame, as sample by sample. (Run whole, every
// sample of a block would see the block's first frame.)
TEST(TransportRuns, CodeThatNamesTheFramePositionSoundsAsSampleBySample) {
  struct Row {
    const char* name;
    PatchStage stage;
    const char* code;  // its first input is linked to the host's first input
  };
  const Row rows[] = {
      {"the named operand, on its own", PatchStage::Empty,
       "streamin in0;streamout out0;movaps xmm0,_FRAME_POS_OFFSET;movaps out0,xmm0;"},
      {"a plain displacement, on its own", PatchStage::Empty,
       "streamin in0;streamout out0;movaps xmm0,[rbp+4160];movaps out0,xmm0;"},
      {"the named operand, scaled beside a saw", PatchStage::Oscillator,
       "streamin in0;streamout out0;float k=0.0001;movaps xmm0,_FRAME_POS_OFFSET;mulps xmm0,k;"
       "addps xmm0,in0;movaps out0,xmm0;"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The same engine twice, the reference with an unlinked position stream more.
    std::unique_ptr<CSynth> engines[2] = {BuildSynthPatch(row.stage), BuildSynthPatch(row.stage)};
    for (std::unique_ptr<CSynth>& engine : engines) {
      CInstCustom* root = engine->GetRootModule();
      auto* code = static_cast<CInstStreamCode*>(AddComponent(root, kAsmCodeId));
      code->SetSourceText(CString(row.code));
      code->Recompile();
      ASSERT_TRUE(code->GetCode() && !code->GetCode()->m_error) << "the code does not compile";
      // Its first output is the text; the stream output follows. It feeds the second
      // output channel (beside the saw, where the patch has one) or both.
      LinkPins(root, dynamic_cast<CInst*>(engine->GetVstInput()), 0, code, 0);
      CInst* output = engine->GetVstOutput()->GetPinComponent();
      LinkPins(root, code, 1, output, 1);
      if (row.stage == PatchStage::Empty) LinkPins(root, code, 1, output, 0);
      engine->RebuildSound();
    }
    CSynth& runs = *engines[0];
    CSynth& steps = *engines[1];
    AddComponent(steps.GetRootModule(), kPpqPositionId);
    ASSERT_FALSE(runs.GetPlaybackValues()->HasPositionReaders());
    ASSERT_TRUE(steps.GetPlaybackValues()->HasPositionReaders());
    const Trace want = Play(steps), got = Play(runs);
    ExpectSameAsSampleBySample(want, got);
  }
}

}  // namespace
