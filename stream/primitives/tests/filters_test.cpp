// The biquad and its coefficients against a double model, the ring and one-sample
// delays (also in a feedback loop), the hop-wise ramps and the slew limiter.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/root/CSynth.h"
#include "stream/CAudioOutputProcessing.h"
#include "stream/primitives/Filters.h"
#include "stream/primitives/tests/PrimitiveTestKit.h"

using namespace qm::test;

namespace {

constexpr double kPi = 3.141592653589793;

// Reference coefficients with the cutoff in units of half the sample rate and a feedback part that
// is subtracted. For cutoff 0.25 and q 0.707, k is 0.4142 and n is 0.5690, which gives b0 =
// 0.0976, b1 = 0.1953, a1 = -0.9428 and a2 = 0.3333. q must not be 0 here.
struct LowPass {
  double b0, b1, b2, a1, a2;
  LowPass(double cutoff, double q) {
    const double k = std::tan(kPi * cutoff / 2), n = 1 / (1 + k / q + k * k);
    b0 = b2 = k * k * n;
    b1 = 2 * b0;
    a1 = 2 * (k * k - 1) * n;
    a2 = (1 - k / q + k * k) * n;
  }
};

// Signal source, then coefficients from the calculator into the biquad.
struct FilterRig {
  explicit FilterRig(bool isDouble = false) : isDouble(isDouble) {
    const int kind = isDouble ? kDoubleSourceId : kFloatSourceId;
    coefs = isDouble ? (CInst*)rig.Make<CInstStreamBiquadCoefsDouble>(1158) : (CInst*)rig.Make<CInstStreamBiquadCoefs>(41);
    biquad = isDouble ? (CInst*)rig.Make<CInstStreamBiquadDouble>(1157) : (CInst*)rig.Make<CInstStreamBiquad>(40);
    // The rig keeps its lanes in a deque that only grows at the end, so these pointers and the
    // addresses patched into the code stay valid as more sources and sinks are added.
    signal = &rig.Source(biquad, 0, kind);
    cutoff = &rig.Source(coefs, 0, kind);
    q = &rig.Source(coefs, 1, kind);
    // Biquad input 0 is the signal, so coefficient n goes to input n + 1, in the order b0, b1, b2,
    // a1, a2.
    for (int n = 0; n < 5; ++n) rig.bench.Link(coefs, n, biquad, n + 1);
    out = &rig.Sink(biquad, 0, isDouble);
    for (int n = 0; n < 5; ++n) coef[n] = &rig.Sink(coefs, n, isDouble);
  }
  // Float and double lanes share the same storage, so the access has to follow the rig's kind;
  // writing doubles for a float source would feed it halves of doubles.
  void Set(Lanes* l, double v) {
    for (int k = 0; k < 4; ++k) {
      if (isDouble) l->d[k] = v;
      else l->f()[k] = (float)v;
    }
  }
  double Lane(Lanes* l, int k) { return isDouble ? l->d[k] : l->f()[k]; }
  bool isDouble;
  PrimitiveRig rig;
  CInst *coefs, *biquad;
  Lanes *signal, *cutoff, *q, *out;
  Lanes* coef[5];
};

// The coefficients match the bilinear low-pass within the approximate reciprocal's
// error (exactly in double), and the filter's impulse response matches a double
// direct form II run on the coefficients the calculator gave.
TEST(Biquad, ImpulseResponseOfTheLowPassMatchesADoubleModel) {
  for (bool isDouble : {false, true}) {
    SCOPED_TRACE(isDouble ? "double" : "float");
    FilterRig f(isDouble);
    f.rig.Rebuild();
    f.Set(f.cutoff, 0.25);
    f.Set(f.q, 0.707);
    const LowPass exact(0.25, 0.707);
    const double want[5] = {exact.b0, exact.b1, exact.b2, exact.a1, exact.a2};
    double d1 = 0, d2 = 0;
    for (int n = 0; n < 200; ++n) {
      const double x = n == 0 ? 1.0 : 0.0;
      f.Set(f.signal, x);
      f.rig.Run();
      double c[5];
      for (int i = 0; i < 5; ++i) {
        c[i] = f.Lane(f.coef[i], 3);
        if (n == 0) {
          // The float bound is relative: twice 1.5 * 2^-12, about 7.3e-4, so b0 = 0.0976 may be
          // off by about 7.1e-5. The inputs stay constant, so comparing at the first sample is
          // enough.
          ASSERT_NEAR(c[i], want[i], (isDouble ? 1e-12 : 1.5 * std::ldexp(1.0, -12)) * 2 * std::fabs(want[i])) << i;
        }
      }
      // Running the model on the coefficients just read keeps the reciprocal's error out of this
      // comparison, which is why the bound can be as tight as 1e-6. With both states at 0 the
      // first output is b0; the second is b1 - a1 * b0, about 0.287.
      const double w = x - c[3] * d1 - c[4] * d2;
      const double y = c[0] * w + c[1] * d1 + c[2] * d2;
      // d2 has to take the old d1 before w replaces it.
      d2 = d1;
      d1 = w;
      ASSERT_NEAR(f.Lane(f.out, 3), y, isDouble ? 1e-12 : 1e-6) << n;
    }
  }
}

TEST(BiquadCoefficients, ChangeOnlyEveryFourthSampleAndClampTheCutoff) {
  FilterRig f;
  f.rig.Rebuild();
  f.Set(f.q, 0.707);
  f.Set(f.cutoff, 0.25);
  f.rig.Run();  // counter 0: computed
  const float first = f.coef[0]->f()[0];
  // Changed right after the sample that computed, so samples 1 to 3 must still show the old
  // coefficients and sample 4 the new ones.
  f.Set(f.cutoff, 0.5);
  for (int n = 1; n < 4; ++n) {
    f.rig.Run();
    EXPECT_EQ(f.coef[0]->f()[0], first) << n;
  }
  f.rig.Run();  // counter 4
  EXPECT_NE(f.coef[0]->f()[0], first);

  struct Row {
    const char* name;
    float cutoff, same;
  };
  // Each cutoff outside the range must give exactly the coefficients of the limit in `same`; both
  // go through the same arithmetic once clamped, so the comparison needs no tolerance.
  const Row rows[] = {{"below", 0.001f, 0.01f}, {"negative", -3.0f, 0.01f}, {"above", 2.0f, 0.997f}, {"at 1", 1.0f, 0.997f}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    float got[5], expected[5];
    f.Set(f.cutoff, r.cutoff);
    // Samples 0 to 4 have run, so these are 5 to 8 and end on the computation at 8. Each later run
    // of four ends on one as well, so the sinks hold the coefficients of the cutoff just set.
    f.rig.Run(4);
    for (int n = 0; n < 5; ++n) got[n] = f.coef[n]->f()[1];
    f.Set(f.cutoff, r.same);
    f.rig.Run(4);
    for (int n = 0; n < 5; ++n) expected[n] = f.coef[n]->f()[1];
    for (int n = 0; n < 5; ++n) EXPECT_EQ(got[n], expected[n]) << n;
  }
}

TEST(Biquad, QOfZeroNeverLeavesANaNInTheOutput) {
  for (bool isDouble : {false, true}) {
    SCOPED_TRACE(isDouble ? "double" : "float");
    FilterRig f(isDouble);
    f.rig.Rebuild();
    f.Set(f.cutoff, 0.25);
    // In the formula of LowPass a q of 0 makes k / q infinite and n 0, and a2 becomes infinity
    // times 0, which is a NaN.
    f.Set(f.q, 0.0);
    f.Set(f.signal, 1.0);
    for (int n = 0; n < 64; ++n) {
      f.rig.Run();
      ASSERT_FALSE(std::isnan(f.Lane(f.out, 0))) << n;
      for (int c = 0; c < 5; ++c) ASSERT_FALSE(std::isnan(f.Lane(f.coef[c], 2))) << n << " coefficient " << c;
    }
    // A NaN that had entered the filter's state would feed back into every later sample, so a
    // finite output after a valid q shows that the state stayed usable.
    f.Set(f.q, 0.707);
    f.rig.Run(8);
    EXPECT_TRUE(std::isfinite(f.Lane(f.out, 0)));
  }
}

struct DelayRig {
  explicit DelayRig(bool isDouble = false) : isDouble(isDouble) {
    delay = isDouble ? rig.Make<CInstStreamDelayDouble>(1141) : rig.Make<CInstStreamDelay>(77);
    in = &rig.Source(delay, 0, isDouble ? kDoubleSourceId : kFloatSourceId);
    time = rig.Green(delay, 1, kGreenIntId);
    out = &rig.Sink(delay, 0, isDouble);
  }
  // The time is stored before the trigger on input 1, so that the delay finds the new value if it
  // asks for it while handling the trigger.
  void SetTime(int samples) {
    time->intValue = samples;
    delay->L2R_TriggerId(rig.Engine()->NextStamp(), 1);
  }
  // The sample index at which input sample 0 (a 1 among 0s) comes out.
  int Latency(int limit) {
    // Renders one sample per pass, so n is the sample index, and gives -1 when the 1 does not come
    // out within the limit. The exact comparison works because a delay passes values on unchanged.
    for (int n = 0; n < limit; ++n) {
      for (int k = 0; k < 4; ++k) {
        if (isDouble) in->d[k] = n == 0 ? 1.0 : 0.0;
        else in->f()[k] = n == 0 ? 1.0f : 0.0f;
      }
      rig.Run();
      if ((isDouble ? out->d[2] : out->f()[2]) == 1.0) return n;
    }
    return -1;
  }
  bool isDouble;
  PrimitiveRig rig;
  CInstStreamDelay* delay;
  Lanes *in, *out;
  ProbeInst* time;
};

TEST(Delay, OutputsTheInputOneSampleLaterThanItsClampedTime) {
  struct Row {
    const char* name;
    int time, latency, bytes;
  };
  // `bytes` counts places of four lanes, which the check multiplies by 16 for float or 32 for
  // double: time 10 gives 160 or 320. A latency of -1 marks the row whose delay is too long to
  // measure within 64 samples.
  const Row rows[] = {{"10", 10, 11, 10}, {"0 acts as 1", 0, 2, 1}, {"negative acts as 1", -7, 2, 1},
                      {"300000 acts as 262143", 300000, -1, 262143}};
  for (bool isDouble : {false, true})
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.name) + (isDouble ? " double" : ""));
      DelayRig d(isDouble);
      d.rig.Rebuild();
      d.SetTime(r.time);
      EXPECT_EQ(d.delay->GetDelayBytes(), r.bytes * (isDouble ? 32 : 16));
      if (r.latency > 0) {
        EXPECT_EQ(d.Latency(64), r.latency);
      }
    }
}

TEST(Delay, ATimeChangeSilencesUntilTheRingRefills) {
  DelayRig d;
  d.rig.Rebuild();
  d.SetTime(4);
  for (int k = 0; k < 4; ++k) d.in->f()[k] = 1.0f;
  d.rig.Run(20);
  EXPECT_EQ(d.out->f()[0], 1.0f);
  d.SetTime(8);
  // A time of 8 delays by 9 samples, so samples 0 to 8 are silent and the next one is 1. Ones left
  // over from the old time would show up earlier.
  for (int n = 0; n < 9; ++n) {
    d.rig.Run();
    EXPECT_EQ(d.out->f()[0], 0.0f) << n;
  }
  d.rig.Run();
  EXPECT_EQ(d.out->f()[0], 1.0f);
}

// A load of values renews the process from the last walk's plan without walking the
// delay, and the ring starts silent again as after a rebuild: once the ring has gone
// round, its first places hold samples that the restarted counter would read.
TEST(Delay, ARenewalSilencesTheRingAsARebuildDoes) {
  constexpr int kTime = 4;
  for (bool renewal : {false, true}) {
    SCOPED_TRACE(renewal ? "renewal" : "rebuild");
    DelayRig d;
    d.rig.Rebuild();
    d.SetTime(kTime);
    for (int k = 0; k < 4; ++k) d.in->f()[k] = 1.0f;
    d.rig.Run(CInstStreamDelay::kFrames + 100);
    EXPECT_EQ(d.out->f()[0], 1.0f);
    CSynth* engine = d.rig.Engine();
    // The count proves that the renewal replayed the plan; without it a fallback to a full walk
    // would pass the silence checks unnoticed.
    const int replays = GetInitPlanReplayCount();
    if (renewal) {
      engine->BeginBulkChange(true, false, false);
      engine->EndBulkChange(true, false, false, true);
      EXPECT_EQ(GetInitPlanReplayCount(), replays + 1) << "the renewal walked the graph";
    } else {
      engine->RebuildSound();
    }
    // That is kTime + 1 = 5 silent samples, the delay's full latency; the input stays at 1, so the
    // sixth sample is the first to sound.
    for (int n = 0; n <= kTime; ++n) {
      d.rig.Run();
      EXPECT_EQ(d.out->f()[0], 0.0f) << "sample " << n;
    }
    d.rig.Run();
    EXPECT_EQ(d.out->f()[0], 1.0f);
  }
}

// y = x + y delayed: the loop closes through the delay and renders.
TEST(Delay, FeedbackLoopsThroughEitherDelayRender) {
  for (bool ring : {false, true}) {
    SCOPED_TRACE(ring ? "ring delay" : "one-sample delay");
    PrimitiveRig rig;
    TemplateStream* mix = rig.Mix();
    CInst* delay = ring ? (CInst*)rig.Make<CInstStreamDelay>(77) : (CInst*)rig.Make<CInstStreamDelaySample>(30);
    ProbeInst* time = ring ? rig.Green(delay, 1, kGreenIntId) : nullptr;
    rig.FloatSource(mix, 0, 1.0f);
    rig.bench.Link(mix, 0, delay, 0);
    rig.bench.Link(delay, 0, mix, 1);
    Lanes& out = rig.Sink(mix, 0);
    rig.Rebuild();
    ASSERT_TRUE(rig.output->IsCodeBuilt());
    if (time) {
      time->intValue = 1;
      delay->L2R_TriggerId(rig.Engine()->NextStamp(), 1);
    }
    // The loop computes y[n] = 1 + y[n - d], with y = 0 before the start. The one-sample delay has
    // d = 1 and climbs by 1 each sample; the ring has d = 2, so each value appears twice.
    std::vector<float> got;
    for (int n = 0; n < 6; ++n) {
      rig.Run();
      got.push_back(out.f()[0]);
    }
    // The ring delay of 1 hears its input two samples late.
    const std::vector<float> expected =
        ring ? std::vector<float>{1, 1, 2, 2, 3, 3} : std::vector<float>{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(got, expected);
  }
}

TEST(Dezip, TimeZeroTakesFortyMillisecondsPlusAtMostOneHop) {
  PrimitiveRig rig;
  rig.Engine()->SetSampleRate(48000.0f, true);
  auto* dezip = rig.Make<CInstStreamDezip>(535);
  Lanes& target = rig.FloatSource(dezip, 0, 0.0f);
  rig.Green(dezip, 1, kGreenFloatId);  // 0 ms
  Lanes& out = rig.Sink(dezip, 0);
  dezip->Initialise();
  rig.Rebuild();
  // Lets the output settle at 0 before the target moves, so `reached` counts samples from the
  // change alone.
  rig.Run(128);
  for (int k = 0; k < 4; ++k) target.f()[k] = 1.0f;
  int reached = -1;
  for (int n = 0; n < 4000 && reached < 0; ++n) {
    rig.Run();
    if (out.f()[0] >= 1.0f - 1e-6f) reached = n + 1;
  }
  // Forty milliseconds at 48000 Hz are 1920 samples, or 15 hops of 128.
  EXPECT_GE(reached, 1920);
  EXPECT_LE(reached, 1920 + 128 + 128);
  // A reset jumps to a new target at the next hop.
  for (int k = 0; k < 4; ++k) target.f()[k] = -2.0f;
  dezip->L2R_TriggerId(rig.Engine()->NextStamp(), 2);
  rig.Run(256);
  EXPECT_EQ(out.f()[0], -2.0f);
}

TEST(Glide, TimeZeroJumpsAtTheNextHop) {
  PrimitiveRig rig;
  auto* glide = rig.Make<CInstStreamGlide>(533);
  Lanes& target = rig.FloatSource(glide, 0, 0.0f);
  rig.FloatSource(glide, 1, 0.0f);
  Lanes& out = rig.Sink(glide, 0);
  rig.Rebuild();
  rig.Run(10);
  for (int k = 0; k < 4; ++k) target.f()[k] = 3.0f;
  rig.Run(100);  // samples 10 .. 109: no hop
  EXPECT_EQ(out.f()[0], 0.0f);
  rig.Run(19);  // sample 128 is the hop
  EXPECT_EQ(out.f()[0], 3.0f);
}

TEST(FloatDezip, StepsTowardTheTargetAndJumpsOnReset) {
  PrimitiveRig rig;
  rig.Engine()->SetSampleRate(1000.0f, true);
  auto* dezip = rig.Make<CInstStreamFloatDezip>(594);
  ProbeInst* target = rig.Green(dezip, 0, kGreenFloatId);
  ProbeInst* time = rig.Green(dezip, 1, kGreenFloatId);
  Lanes& out = rig.Sink(dezip, 0);
  time->floatValue = 10.0f;  // 10 samples for a change of 1
  // Runs after the sample rate and the time are set, as the step per sample depends on both.
  dezip->Initialise();
  rig.Rebuild();
  rig.Run();
  EXPECT_EQ(out.f()[0], 0.0f);
  target->floatValue = 1.0f;
  dezip->L2R_TriggerId(rig.Engine()->NextStamp(), 0);
  // At 1000 Hz, 10 ms are 10 samples, so the step is 0.1 and five samples reach 0.5. The ten
  // samples after that are more than the ramp needs, so the output must stop at exactly 1.
  rig.Run(5);
  EXPECT_NEAR(out.f()[0], 0.5f, 1e-6f);
  rig.Run(10);
  EXPECT_EQ(out.f()[0], 1.0f);
  target->floatValue = -4.0f;
  dezip->L2R_TriggerId(rig.Engine()->NextStamp(), 0);
  // Without this reset the output would still be on its way from 1 after one sample, at about 0.9
  // with a step of 0.1.
  dezip->L2R_TriggerId(rig.Engine()->NextStamp(), 2);
  rig.Run();
  EXPECT_EQ(out.f()[3], -4.0f);
}

}  // namespace

namespace {

TEST(Envelope, StartsAtOneHoldsAtThreeAndFinishesAtFive) {
  PrimitiveRig rig;
  auto* envelope = rig.Make<CInstStreamEnvelope>(481);
  Lanes& finished = rig.Source(envelope, 0, kBoolSourceId);
  Lanes& stage = rig.Sink(envelope, 0);
  rig.Rebuild();
  ASSERT_NE(envelope->GetEnvelopeRecord(), nullptr);
  EXPECT_GE(envelope->GetEnvelopeRecord()->stageOffset, 0);
  EXPECT_GE(envelope->GetEnvelopeRecord()->fastReleaseOffset, 0);
  rig.Run();
  EXPECT_EQ(stage.f()[0], 1.0f);
  rig.Run(3);
  EXPECT_EQ(stage.f()[0], 3.0f);
  const uint32_t on = 0xffffffffu;
  // A true lane is a mask of all ones, which is a NaN when seen as a float, so its bits are copied
  // in. Only lane 2 is set: it must go on to 5 while lane 1 holds at 3.
  std::memcpy(&finished.f()[2], &on, 4);
  rig.Run(2);
  EXPECT_EQ(stage.f()[2], 5.0f);
  EXPECT_EQ(stage.f()[1], 3.0f);
}

TEST(Envelope, WithoutAnEngineItHandsNoVoiceRecord) {
  // Declared before the envelope, so the module it is built on is destroyed after it.
  Bench loose(false);
  const float at[2] = {0, 0};
  CInstStreamEnvelope envelope(481, loose.module, at);
  EXPECT_EQ(envelope.GetEnvelopeRecord(), nullptr);
}

}  // namespace
