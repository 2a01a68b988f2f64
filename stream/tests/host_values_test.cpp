// The host's transport as streams: positions that step per sample while playing,
// the playing mask, time signature changes at the next block, and the frame
// position of the component's own engine, 0 without a main process.
#include <gtest/gtest.h>

#include <memory>

#include "engine/root/CPlayState.h"
#include "engine/root/CPlaybackValues.h"
#include "stream/HostValueStreams.h"
#include "stream/endpoints/CInstSignalAnalyser.h"
#include "stream/primitives/tests/PrimitiveTestKit.h"

using namespace qm::test;

namespace {

void Transport(PrimitiveRig& rig, bool playing, double ppq, double num = 4, double den = 4) {
  CPlaybackValues& v = *rig.Engine()->GetPlaybackValues();
  v.SetHostTempo(120.0);
  v.SetHostTimeSigNumerator(num);
  v.SetHostTimeSigDenominator(den);
  v.SetHostPpqPosition(ppq);
  v.SetHostPlaying(playing);
  v.NotifyPlaybackInfoListeners();
  rig.Engine()->GetPlayState()->SetPlaying(playing);
}

TEST(HostValueStreams, PpqStepsPerSampleWhilePlayingAndPlayingIsAMask) {
  PrimitiveRig rig;
  rig.Engine()->SetSampleRate(44100.0f, true);
  rig.Engine()->SetBeatsPerSample(120.0 / 60.0 / 44100.0);
  auto* ppq = rig.Make<CInstStreamPPQPosDouble>(1153);
  auto* ppqFloat = rig.Make<CInstStreamPPQPos>(467);
  auto* playing = rig.Make<CInstStreamIsPlaying>(1142);
  auto* tempo = rig.Make<CInstStreamTempoDouble>(1156);
  Lanes& p = rig.Sink(ppq, 0, true);
  Lanes& pf = rig.Sink(ppqFloat, 0);
  Lanes& on = rig.BoolSink(playing, 0);
  Lanes& t = rig.Sink(tempo, 0, true);
  rig.Rebuild();
  Transport(rig, true, 8.0);
  rig.Run();
  EXPECT_EQ(t.d[3], 120.0);
  EXPECT_EQ(p.d[0], 8.0);  // the first sample shows the host's position
  uint32_t mask;
  std::memcpy(&mask, &on.f()[2], 4);
  EXPECT_EQ(mask, 0xffffffffu);
  double last = p.d[0];
  for (int n = 0; n < 10; ++n) {
    rig.Run();
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(p.d[k] - last, 1.0 / 22050.0, 1e-12) << n;
    EXPECT_EQ(pf.f()[1], (float)p.d[1]);
    last = p.d[0];
  }
  Transport(rig, false, 8.0);
  rig.Run();
  std::memcpy(&mask, &on.f()[0], 4);
  EXPECT_EQ(mask, 0u);
}

TEST(HostValueStreams, TimeSignatureChangeArrivesAtTheNextBlock) {
  for (bool isDouble : {false, true}) {
    SCOPED_TRACE(isDouble ? "double" : "float");
    PrimitiveRig rig;
    CInst* sig = isDouble ? (CInst*)rig.Make<CInstStreamTimeSignatureDouble>(1155)
                          : (CInst*)rig.Make<CInstStreamTimeSignature>(469);
    Lanes& num = rig.Sink(sig, 0, isDouble);
    Lanes& den = rig.Sink(sig, 1, isDouble);
    rig.Rebuild();
    Transport(rig, false, 0.0, 4, 4);
    rig.Run(4);
    EXPECT_EQ(isDouble ? num.d[0] : num.f()[0], 4.0);
    Transport(rig, false, 0.0, 6, 8);
    rig.Run(4);
    EXPECT_EQ(isDouble ? num.d[3] : num.f()[3], 6.0);
    EXPECT_EQ(isDouble ? den.d[3] : den.f()[3], 8.0);
  }
}

TEST(HostValueStreams, SamplePositionIsZeroWithoutAProcessAndSurvivesAnotherEngine) {
  // Made before any process exists: reads 0 until its engine builds one.
  auto other = std::make_unique<PrimitiveRig>();
  PrimitiveRig rig;
  auto* pos = rig.Make<CInstStreamSamplePos>(180);
  auto* posDouble = rig.Make<CInstStreamSamplePosDouble>(1152);
  auto* otherPos = other->Make<CInstStreamSamplePos>(180);
  other->Sink(otherPos, 0);
  Lanes& p = rig.Sink(pos, 0);
  Lanes& pd = rig.Sink(posDouble, 0, true);
  rig.Rebuild();
  other->Rebuild();
  rig.Engine()->SetBeatsPerSample(1.0 / 24000.0);
  Transport(rig, true, 0.0);
  other->Run(3);
  other.reset();  // the other engine and its process end
  rig.Run(5);
  const float first = p.f()[0];
  rig.Run();
  EXPECT_EQ(p.f()[0] - first, 1.0f);
  EXPECT_EQ(pd.d[2], (double)p.f()[2]);

  PrimitiveRig empty;
  const float at[2] = {0, 0};
  CInstStreamSamplePos lone(180, empty.bench.module, at);
  ASSERT_NE(lone.GetCode(), nullptr);
}

// The host output goes while a signal analyser still holds a sample position: the
// position no longer names the freed process's block, and the analyser reads 0.
TEST(HostValueStreams, SamplePositionReadsZeroOnceItsMainOutputGoes) {
  PrimitiveRig rig;
  auto* pos = rig.Make<CInstStreamSamplePos>(180);
  rig.bench.Link(pos, 0, rig.output, 0);
  auto* analyser = rig.bench.Add<CInstSignalAnalyser>(145);
  rig.bench.Link(pos, 0, analyser, 0);
  rig.Rebuild();
  rig.Engine()->SetBeatsPerSample(1.0 / 24000.0);
  Transport(rig, true, 0.0);
  rig.Run(64);
  analyser->L2R_TriggerId(analyser->NextStamp(), 2);
  ASSERT_EQ(analyser->R2L_GetFloatArray(1, 0)->size(), 1u);
  EXPECT_EQ((*analyser->R2L_GetFloatArray(1, 0))[0], 64.0f);
  rig.bench.module->GetContents()->RemoveComponent(rig.output);
  delete rig.output;
  rig.output = nullptr;
  analyser->L2R_TriggerId(analyser->NextStamp(), 2);
  ASSERT_EQ(analyser->R2L_GetFloatArray(1, 0)->size(), 1u);
  EXPECT_EQ((*analyser->R2L_GetFloatArray(1, 0))[0], 0.0f);
}

}  // namespace
