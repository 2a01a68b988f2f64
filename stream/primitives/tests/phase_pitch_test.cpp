// Table functions, the sine oscillator, ramp, counter, impulse and the note-to-
// frequency converters, each rendered in a plug-in engine and read lane by lane.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "stream/primitives/PhaseAndPitch.h"
#include "stream/primitives/tests/PrimitiveTestKit.h"

using namespace qm::test;

namespace {

constexpr double kTwoPi = 6.283185307179586;

TEST(TableFunctions, ReadSineCosineAndTangentOfAnyPhase) {
  struct Row {
    const char* name;
    int typeId;
    bool isDouble;
    double (*expected)(double);
  };
  const Row rows[] = {
      {"sin", 42, false, [](double p) { return std::sin(kTwoPi * p); }},
      {"cos", 43, false, [](double p) { return std::cos(kTwoPi * p); }},
      {"tan", 44, false, [](double p) { return std::tan(kTwoPi * p); }},
      {"sin double", 1145, true, [](double p) { return std::sin(kTwoPi * p); }},
      {"cos double", 1146, true, [](double p) { return std::cos(kTwoPi * p); }},
      {"tan double", 1147, true, [](double p) { return std::tan(kTwoPi * p); }},
  };
  // Phases are in cycles. The set has a negative one and one above a full turn, which must wrap to
  // the same place: -0.3 and 2.7 both mean 0.7, where the sine is about -0.951.
  const double phases[4] = {0.125, -0.3, 2.7, 0.05};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PrimitiveRig rig;
    CInst* f = r.typeId == 42   ? (CInst*)rig.Make<CInstStreamSin1>(42)
               : r.typeId == 43 ? (CInst*)rig.Make<CInstStreamCos1>(43)
               : r.typeId == 44 ? (CInst*)rig.Make<CInstStreamTan1>(44)
               : r.typeId == 1145 ? (CInst*)rig.Make<CInstStreamSin1Double>(1145)
               : r.typeId == 1146 ? (CInst*)rig.Make<CInstStreamCos1Double>(1146)
                                  : (CInst*)rig.Make<CInstStreamTan1Double>(1147);
    Lanes& in = rig.Source(f, 0, r.isDouble ? kDoubleSourceId : kFloatSourceId);
    Lanes& out = rig.Sink(f, 0, r.isDouble);
    rig.Rebuild();
    for (int k = 0; k < 4; ++k) {
      if (r.isDouble) in.d[k] = phases[k];
      else in.f()[k] = (float)phases[k];
    }
    rig.Run();
    for (int k = 0; k < 4; ++k) {
      const double got = r.isDouble ? out.d[k] : out.f()[k];
      // The tolerance is absolute up to a magnitude of 1 and relative above it, since the tangent
      // grows: at 0.7 cycles it is about 3.08, which allows about 6e-4.
      EXPECT_NEAR(got, r.expected(phases[k]), 2e-4 * std::max(1.0, std::fabs(r.expected(phases[k])))) << "lane " << k;
    }
  }
}

TEST(TableFunctions, HugePhaseReadsEntryZeroAndTanAtAQuarterIsLargeButFinite) {
  PrimitiveRig rig;
  auto* sin = rig.Make<CInstStreamSin1>(42);
  auto* tan = rig.Make<CInstStreamTan1>(44);
  rig.FloatSource(sin, 0, 1.0e6f);
  // A quarter cycle is a pole of the tangent, so there is no exact value to compare with. The
  // table must give something large that is still finite.
  rig.FloatSource(tan, 0, 0.25f);
  Lanes& s = rig.Sink(sin, 0);
  Lanes& t = rig.Sink(tan, 0);
  rig.Rebuild();
  rig.Run();
  EXPECT_EQ(s.f()[0], 0.0f);
  EXPECT_TRUE(std::isfinite(t.f()[0]));
  EXPECT_GT(std::fabs(t.f()[0]), 1.0e4f);
}

// The float oscillator's own steps, in double precision.
struct PhaseModel {
  double ramp = 0;
  // The previous sample's sync. Comparing it with the present one makes a reset happen on the
  // rising edge alone, not for as long as the sync stays high.
  bool last = false;
  // Returns the phase before advancing, so a sample with a rising sync is put out at phase 0 plus
  // the offset. Frequency 1 is half a cycle per sample, hence the factor 0.5: 0.01 advances by
  // 0.005. The offset is added to the result and does not build up in ramp.
  double Step(double frequency, double offset, bool sync) {
    const double p = sync && !last ? 0.0 : ramp;
    last = sync;
    double next = p + frequency * 0.5;
    // Truncation keeps the sign, so a negative frequency runs from 0 towards -1 and wraps there,
    // instead of being moved into 0 to 1.
    ramp = next - std::trunc(next);
    return p + offset;
  }
};

TEST(SineOscillator, FollowsFrequencyOffsetAndRisingSyncPerLane) {
  for (bool isDouble : {false, true}) {
    SCOPED_TRACE(isDouble ? "double" : "float");
    PrimitiveRig rig;
    CInst* osc = isDouble ? (CInst*)rig.Make<CInstStreamOscSineDouble>(1148) : (CInst*)rig.Make<CInstStreamOscSine>(33);
    const int kind = isDouble ? kDoubleSourceId : kFloatSourceId;
    Lanes& freq = rig.Source(osc, 0, kind);
    Lanes& offset = rig.Source(osc, 1, kind);
    Lanes& sync = rig.Source(osc, 2, kBoolSourceId);
    Lanes& out = rig.Sink(osc, 0, isDouble);
    rig.Rebuild();
    // The lanes cover different cases: a slow tone, a standing phase held at the sine's peak by
    // its offset of 0.25, a negative frequency, and a faster tone that is synced.
    const double f[4] = {0.01, 0.0, -0.02, 0.3};
    const double o[4] = {0.0, 0.25, 0.1, 0.0};
    PhaseModel model[4];
    for (int n = 0; n < 64; ++n) {
      for (int k = 0; k < 4; ++k) {
        if (isDouble) {
          freq.d[k] = f[k];
          offset.d[k] = o[k];
        } else {
          freq.f()[k] = (float)f[k];
          offset.f()[k] = (float)o[k];
        }
      }
      // Lane 3's sync rises at 20 and stays high: one reset only.
      const bool high = n >= 20;
      uint32_t mask = high ? 0xffffffffu : 0;
      std::memcpy(&sync.f()[3], &mask, 4);
      rig.Run();
      for (int k = 0; k < 4; ++k) {
        // Step changes the model, so it has to be called exactly once per lane and sample, in time
        // with the rendering.
        const double expected = std::sin(kTwoPi * model[k].Step(f[k], o[k], k == 3 && high));
        const double got = isDouble ? out.d[k] : out.f()[k];
        ASSERT_NEAR(got, expected, 5e-4) << "sample " << n << " lane " << k;
      }
    }
  }
}

TEST(Ramp, CountsHalfTheFrequencyWrapsAtOneAndRestartsOnARisingReset) {
  PrimitiveRig rig;
  auto* ramp = rig.Make<CInstStreamRamp>(32);
  Lanes& freq = rig.FloatSource(ramp, 0, 0.5f);
  Lanes& reset = rig.Source(ramp, 1, kBoolSourceId);
  Lanes& out = rig.Sink(ramp, 0);
  rig.Rebuild();
  const float expected[] = {0.0f, 0.25f, 0.5f, 0.75f, 0.0f, 0.25f};
  for (float e : expected) {
    rig.Run();
    EXPECT_FLOAT_EQ(out.f()[0], e);
  }
  uint32_t on = 0xffffffffu;
  // Only lane 1 is reset. Lane 0 goes on from 0.25 to 0.5, which shows that the edge is detected
  // for each lane separately.
  std::memcpy(&reset.f()[1], &on, 4);
  rig.Run();
  EXPECT_FLOAT_EQ(out.f()[1], 0.0f);
  EXPECT_FLOAT_EQ(out.f()[0], 0.5f);
  rig.Run();  // still high: no second reset
  EXPECT_FLOAT_EQ(out.f()[1], 0.25f);
  for (int k = 0; k < 4; ++k) freq.f()[k] = 2.0f;
  // The count put out here was still advanced by the old step of 0.25. From now on the step is 1,
  // which wraps back to the same place, so this value is the one to hold.
  rig.Run();
  const float held = out.f()[0];
  rig.Run(3);
  EXPECT_FLOAT_EQ(out.f()[0], held);  // a whole step per sample comes back to the same count
}

TEST(Counter, CountsSamplesSurvivesRebuildsAndResetsOnTrigger) {
  for (bool isDouble : {false, true}) {
    SCOPED_TRACE(isDouble ? "double" : "float");
    PrimitiveRig rig;
    CInst* counter = isDouble ? (CInst*)rig.Make<CInstStreamCounterDouble>(1144) : (CInst*)rig.Make<CInstStreamCounter>(343);
    Lanes& out = rig.Sink(counter, 0, isDouble);
    auto lane = [&](int k) { return isDouble ? out.d[k] : (double)out.f()[k]; };
    rig.Rebuild();
    for (int n = 0; n < 5; ++n) {
      rig.Run();
      EXPECT_EQ(lane(0), n);
      EXPECT_EQ(lane(3), n);
    }
    // Rebuilding must not lose the count: samples 0 to 4 came before it and the next one is 5. The
    // trigger on input 0 is what takes it back to 0.
    rig.Rebuild();
    rig.Run();
    EXPECT_EQ(lane(2), 5);
    counter->L2R_TriggerId(1, 0);
    rig.Run();
    EXPECT_EQ(lane(1), 0);
  }
}

TEST(Impulse, OneOnTheFirstSampleAfterInitialisationOnly) {
  PrimitiveRig rig;
  auto* impulse = rig.Make<CInstStreamImpulse>(36);
  Lanes& out = rig.Sink(impulse, 0);
  rig.Rebuild();
  rig.Run();
  EXPECT_EQ(out.f()[0], 1.0f);
  EXPECT_EQ(out.f()[3], 1.0f);
  rig.Run(10);
  EXPECT_EQ(out.f()[0], 0.0f);
  // Unlike the counter, the impulse starts afresh with a rebuild and gives its single 1 again.
  rig.Rebuild();
  rig.Run();
  EXPECT_EQ(out.f()[2], 1.0f);
}

TEST(PitchToFrequency, NotesGiveFrequenciesOfTheirOwnEnginesRate) {
  // Two engines run side by side at different rates, so a converter that used a rate shared
  // between them would fail on one side.
  PrimitiveRig a, b;
  a.Engine()->SetSampleRate(44100.0f, true);
  b.Engine()->SetSampleRate(48000.0f, true);
  auto* fa = a.Make<CInstStreamPitchToFreq>(35);
  auto* da = a.Make<CInstStreamPitchToFreqDouble>(1151);
  auto* fb = b.Make<CInstStreamPitchToFreq>(35);
  Lanes& na = a.Source(fa, 0);
  Lanes& nd = a.Source(da, 0, kDoubleSourceId);
  Lanes& nb = b.Source(fb, 0);
  Lanes& oa = a.Sink(fa, 0);
  Lanes& od = a.Sink(da, 0, true);
  Lanes& ob = b.Sink(fb, 0);
  a.Rebuild();
  b.Rebuild();
  // Note 69 is 440 Hz, and the output is a fraction of half the sample rate, so it becomes 880 /
  // 44100. Note 81 is an octave up and 57 an octave down. Note 60 lies three semitones above 57,
  // which is the 440 * 2^(3/12) expected below.
  const float notes[4] = {69, 81, 57, 60};
  for (int k = 0; k < 4; ++k) {
    na.f()[k] = nb.f()[k] = notes[k];
    nd.d[k] = notes[k];
  }
  a.Run();
  b.Run();
  EXPECT_EQ(oa.f()[0], 880.0f / 44100.0f);
  EXPECT_NEAR(oa.f()[1] / (2 * 880.0 / 44100.0), 1.0, 5e-6);
  EXPECT_EQ(ob.f()[0], 880.0f / 48000.0f);
  EXPECT_NEAR(ob.f()[1] / (2 * 880.0 / 48000.0), 1.0, 5e-6);
  EXPECT_DOUBLE_EQ(od.d[2], 440.0 / 44100.0);
  EXPECT_NEAR(od.d[0], 880.0 / 44100.0, 1e-9);
  EXPECT_NEAR(od.d[3], 440.0 * std::pow(2.0, 3.0 / 12.0) / 44100.0, 1e-9);
  // A rate change reaches the converter at once.
  b.Engine()->SetSampleRate(96000.0f, true);
  // There is no rebuild after the rate change, so the code already built has to pick up the new
  // rate. The other engine keeps 44100.
  b.Run();
  EXPECT_EQ(ob.f()[0], 880.0f / 96000.0f);
  EXPECT_EQ(oa.f()[0], 880.0f / 44100.0f);
}

}  // namespace
