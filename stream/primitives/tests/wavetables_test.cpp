// The band-limited oscillators and the table reader: the wave each frequency
// chooses, the phase and its sync per lane, interpolation against a double model,
// and the reader's table shape and its holding without a usable memory. Then what
// every oscillator and the example's table-reading primitives make of values that
// are not numbers, infinite, huge or denormal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <xmmintrin.h>
#include <vector>

#include "asm/WaveTableLink.h"
#include "stream/primitives/Filters.h"
#include "stream/primitives/PhaseAndPitch.h"
#include "stream/primitives/Wavetables.h"
#include "stream/primitives/tests/PrimitiveTestKit.h"

using namespace qm::test;

namespace {

// Drives stream components through a PrimitiveRig and compares their four lanes with table
// entries, with small models of the phase, or just with the demand to be finite. Each test creates
// a component, attaches sources and a sink, rebuilds, writes the source lanes and calls Run, which
// advances the sound by one sample unless a count is given. Phase and sync live on between runs,
// so a model has to be stepped once per rendered sample. The reader tests take the processor's own
// reciprocal estimate from here, because its error can decide which wave is chosen.
float Rcp(float f) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(f))); }

// The address comes back untyped, so the name and T have to agree: the callers pair the names
// starting with d with double and the others with float.
template <class T>
const T* Table(const char* name) {
  return static_cast<const T*>(GetWaveTableAddress(name));
}

CInst* MakeOsc(PrimitiveRig& rig, bool saw, bool isDouble) {
  if (saw) return isDouble ? (CInst*)rig.Make<CInstStreamOscSawDouble>(1149) : (CInst*)rig.Make<CInstStreamOscSaw>(27);
  return isDouble ? (CInst*)rig.Make<CInstStreamOscTriangleDouble>(1150)
                  : (CInst*)rig.Make<CInstStreamOscTriangle>(165);
}

// With the phase at 0 and an offset of a quarter, the first sample is entry 512 of
// the chosen wave exactly.
TEST(WavetableOscillators, FrequencyChoosesTheWave) {
  // wave is the index of the 2048-entry wave that the frequency must select in the table.
  struct Row {
    const char* name;
    float frequency;
    int wave;
  };
  // The wave is the truncated reciprocal: 1 / 0.75 = 1.33 gives 1 and 1 / 1.01 = 0.99 gives 0.
  // Zero has an infinite reciprocal, which is limited to 1023, and -0.5 gives -2, whose low ten
  // bits are 1022.
  const Row rows[] = {{"zero", 0.0f, 1023}, {"0.75", 0.75f, 1}, {"0.5001", 0.5001f, 1},
                      {"1.01", 1.01f, 0},   {"-0.5", -0.5f, 1022}, {"0.01", 0.01f, 99}};
  for (bool saw : {true, false})
    for (bool isDouble : {false, true}) {
      SCOPED_TRACE(std::string(saw ? "saw" : "triangle") + (isDouble ? " double" : " float"));
      PrimitiveRig rig;
      CInst* osc = MakeOsc(rig, saw, isDouble);
      const int kind = isDouble ? kDoubleSourceId : kFloatSourceId;
      Lanes& freq = rig.Source(osc, 0, kind);
      Lanes& offset = rig.Source(osc, 1, kind);
      Lanes& out = rig.Sink(osc, 0, isDouble);
      const float* ft = Table<float>(saw ? "sawtooth" : "triangle");
      const double* dt = Table<double>(saw ? "dsawtooth" : "dtriangle");
      for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Entry 512 is the right answer only from phase 0, so every row needs a fresh start; a row
        // at 0.75 would otherwise hand a phase of 0.375 to the next.
        rig.Rebuild();
        for (int k = 0; k < 4; ++k) {
          if (isDouble) {
            freq.d[k] = r.frequency;
            offset.d[k] = 0.25;
          } else {
            freq.f()[k] = r.frequency;
            offset.f()[k] = 0.25f;
          }
        }
        rig.Run();
        // A quarter of 2048 is 512 with no remainder, so interpolation adds nothing and the
        // comparison can be exact.
        const double expected = isDouble ? dt[r.wave * 2048 + 512] : ft[r.wave * 2048 + 512];
        EXPECT_EQ(isDouble ? out.d[2] : out.f()[2], expected);
      }
    }
}

// The float steps: the phase as the code keeps it (in float), the wave from 1 / f,
// and the interpolation in double.
struct OscModel {
  // The phase in cycles for the next sample. It keeps the sign of the frequency, so it stays
  // between -1 and 1.
  float ramp = 0;
  // The sync of the previous sample, needed to tell a rising edge from a sync that is held.
  bool last = false;
  // Gives one output sample and moves the phase on, so calling it twice for a sample would put the
  // model ahead of the oscillator.
  double Step(const float* table, float frequency, float offset, bool sync) {
    // Only the change from low to high restarts the phase; while sync stays high the phase runs
    // on.
    const float p = sync && !last ? 0.0f : ramp;
    last = sync;
    // A sample advances the phase by half the frequency: 0.2 moves it by 0.1 cycle, or 204.8 table
    // entries.
    const float next = p + frequency * 0.5f;
    ramp = next - std::trunc(next);
    // The limit comes before the conversion because an infinite reciprocal has no integer value.
    // The mask brings a negative result back into the 1024 waves.
    const int wave = ((int)std::trunc(std::fmin(1.0f / frequency, 1023.0f))) & 1023;
    const float pos = (p + offset) * 2048.0f;
    // Rounds to the nearest entry, not down, so the remainder below can be negative: position 0.6
    // gives entry 1 and a remainder of -0.4.
    const long i = std::lrint(pos);
    // The mask makes the last entry's neighbour the first one of the same wave, and turns entry -1
    // of a backward phase into 2047.
    const double s1 = table[wave * 2048 + (i & 2047)], s2 = table[wave * 2048 + ((i + 1) & 2047)];
    // With frequency 0.013 and no offset the second sample lies at 0.0065 * 2048 = 13.312, so it
    // is entry 13 plus 0.312 of the step to entry 14.
    return s1 + (s2 - s1) * ((double)pos - (double)i);
  }
};

TEST(WavetableOscillators, MatchADoubleModelAndRestartOneLaneOnARisingSync) {
  for (bool saw : {true, false}) {
    SCOPED_TRACE(saw ? "saw" : "triangle");
    PrimitiveRig rig;
    CInst* osc = MakeOsc(rig, saw, false);
    Lanes& freq = rig.Source(osc, 0);
    Lanes& offset = rig.Source(osc, 1);
    Lanes& sync = rig.Source(osc, 2, kBoolSourceId);
    Lanes& out = rig.Sink(osc, 0);
    rig.Rebuild();
    // The lanes differ in speed, offset and direction, so a phase or wave shared between lanes
    // would show; lane 2 runs backwards.
    const float f[4] = {0.013f, 0.0031f, -0.02f, 0.2f};
    const float o[4] = {0.0f, 0.1f, 0.0f, 0.6f};
    for (int k = 0; k < 4; ++k) {
      freq.f()[k] = f[k];
      offset.f()[k] = o[k];
    }
    const float* table = Table<float>(saw ? "sawtooth" : "triangle");
    OscModel model[4];
    for (int n = 0; n < 300; ++n) {
      // There is one rising edge, at sample 100. The hundred high samples after it check that a
      // held sync does not keep the phase at 0.
      const bool high = n >= 100 && n < 200;
      const uint32_t mask = high ? 0xffffffffu : 0;
      // All bits set is a NaN when seen as a float, so the mask is copied as bytes. Lane 1 alone
      // is written, and the others must run on undisturbed.
      std::memcpy(&sync.f()[1], &mask, 4);
      rig.Run();
      // Step changes the model, which works here because the assertion evaluates its arguments
      // once.
      for (int k = 0; k < 4; ++k)
        ASSERT_NEAR(out.f()[k], model[k].Step(table, f[k], o[k], k == 1 && high), 1e-4)
            << "sample " << n << " lane " << k;
    }
  }
}

TEST(WavetableOscillators, DoubleOscillatorsFollowTheSameStepsInDouble) {
  PrimitiveRig rig;
  CInst* osc = MakeOsc(rig, true, true);
  Lanes& freq = rig.DoubleSource(osc, 0, 0.0123);
  rig.DoubleSource(osc, 1, 0.0);
  Lanes& out = rig.Sink(osc, 0, true);
  (void)freq;
  rig.Rebuild();
  const double* table = Table<double>("dsawtooth");
  // 1 / 0.0123 is 81.3, so wave 81 is read throughout.
  const int wave = (int)(1.0 / 0.0123);
  double ramp = 0;
  for (int n = 0; n < 200; ++n) {
    rig.Run();
    const double pos = ramp * 2048;
    const long i = std::lrint(pos);
    const double s1 = table[wave * 2048 + (i & 2047)], s2 = table[wave * 2048 + ((i + 1) & 2047)];
    // The bound of 1e-12 is far below float precision, so a phase or an interpolation done in
    // float would fail.
    ASSERT_NEAR(out.d[3], s1 + (s2 - s1) * (pos - (double)i), 1e-12) << n;
    // The phase moves after the comparison, since the first sample is taken at 0. At 0.00615 per
    // sample the 200 samples pass the end of the cycle once.
    ramp += 0.0123 * 0.5;
    ramp -= std::trunc(ramp);
  }
}

struct ReaderRig {
  ReaderRig() {
    reader = rig.Make<CInstStreamTableRead>(1184);
    memory = rig.Memory(reader, 0);
    freq = &rig.FloatSource(reader, 1, 0.01f);
    rig.FloatSource(reader, 2, 0.0f);
    out = &rig.Sink(reader, 0);
  }
  // Hands the samples over as a memory, with the size in bytes, and tells the reader that input 0
  // changed. The tests ask for the wave count right afterwards, without a rebuild, so the reader
  // must take its shape during this call.
  void Serve(std::vector<float>& samples) {
    memory->mem = std::make_unique<MemBuffer>(samples.data(), (int32_t)(samples.size() * 4), 1);
    reader->L2R_LinkChanged(rig.Engine()->NextStamp(), 0);
  }
  PrimitiveRig rig;
  CInstStreamTableRead* reader;
  MemSource* memory;
  Lanes* freq;
  Lanes* out;
};

TEST(TableReader, TakesItsShapeFromTheMemoryAndInterpolatesWithinAWave) {
  ReaderRig r;
  // Two million entries make 1024 waves of 2048, and 2048 is 1 shifted left by 11.
  std::vector<float> table(2 * 1024 * 1024);
  // Each entry holds its own index, so an output value tells which wave and entry were read. The
  // largest index is below 2 to the 24th, so float holds them all exactly.
  for (size_t i = 0; i < table.size(); ++i) table[i] = (float)i;
  r.Serve(table);
  EXPECT_EQ(r.reader->GetWaveCount(), 1024);
  EXPECT_EQ(r.reader->GetWaveShift(), 11);
  r.rig.Rebuild();
  // Taking off a half before rounding to nearest acts as truncation here: an estimate of 99.98
  // becomes 99.48 and then 99. An exact division could land on the other side of the whole number.
  const int wave = (int)std::lrint(std::fmin(Rcp(0.01f), 1023.0f) - 0.5f) & 1023;
  double ramp = 0;
  for (int n = 0; n < 50; ++n) {
    r.rig.Run();
    const double pos = ramp * 2048;
    const long i = std::lrint(pos);
    const double lower = table[(size_t)(wave * 2048 + (i & 2047))];
    const double upper = table[(size_t)(wave * 2048 + ((i + 1) & 2047))];
    // The expected point lies half an entry beyond the one in the oscillator model: at position
    // 10.24 it is entry 10 plus 0.74. Near 200000 neighbouring floats are 1/64 apart, hence the
    // wide bound.
    ASSERT_NEAR(r.out->f()[0], lower + (upper - lower) * (pos - (double)i + 0.5), 0.05) << n;
    ramp += 0.005;
  }
}

TEST(TableReader, HoldsWithoutMemoryOrWithLessThanOneWave) {
  struct Row {
    const char* name;
    size_t floats;  // 0: no memory at all
  };
  const Row rows[] = {{"no memory", 0}, {"one float", 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReaderRig r;
    std::vector<float> samples(row.floats, 5.0f);
    if (row.floats) r.Serve(samples);
    EXPECT_EQ(r.reader->GetWaveCount(), 0);
    r.rig.Rebuild();
    // Neither row can produce -1, so zeros afterwards show that the run wrote the lanes.
    for (int k = 0; k < 4; ++k) r.out->f()[k] = -1.0f;
    r.rig.Run(20);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r.out->f()[k], 0.0f) << k;  // the slot's initial 0
  }
}

}  // namespace

namespace {

// The reciprocal of 1e-40 overflows a float, and doubling 3e38 does too. NaN comes with both
// signs, and 0 stands among them as a divisor.
const float kHostileValues[] = {NAN,     INFINITY, -INFINITY, 1e30f, -1e30f, 1e-40f, -1e-40f, 0.0f,
                                -NAN,    3e38f,    -3e38f};

std::string Describe(float v) { return std::to_string(v); }

// The oscillators, each with its frequency on input 0.
struct OscillatorRow {
  const char* name;
  int typeId;
  bool isDouble;
  CInst* (*make)(PrimitiveRig&);
};
// Gives all component classes the same function signature, so that a table row can hold a pointer
// to its maker.
template <class T, int Id>
CInst* MakeOne(PrimitiveRig& rig) {
  return rig.Make<T>(Id);
}
const OscillatorRow kOscillators[] = {
    {"saw", 27, false, &MakeOne<CInstStreamOscSaw, 27>},
    {"saw double", 1149, true, &MakeOne<CInstStreamOscSawDouble, 1149>},
    {"triangle", 165, false, &MakeOne<CInstStreamOscTriangle, 165>},
    {"triangle double", 1150, true, &MakeOne<CInstStreamOscTriangleDouble, 1150>},
    {"sine", 33, false, &MakeOne<CInstStreamOscSine, 33>},
    {"sine double", 1148, true, &MakeOne<CInstStreamOscSineDouble, 1148>},
    {"ramp", 32, false, &MakeOne<CInstStreamRamp, 32>},
};

// One frequency sample that is not a number (or infinite, or huge) leaves nothing in
// the oscillator's state: it stays finite and sounds again with the next valid one.
TEST(Oscillators, OneBadFrequencySampleLeavesTheOscillatorSounding) {
  for (const OscillatorRow& row : kOscillators)
    for (float bad : kHostileValues) {
      SCOPED_TRACE(std::string(row.name) + " at " + Describe(bad));
      PrimitiveRig rig;
      CInst* osc = row.make(rig);
      Lanes& freq = rig.Source(osc, 0, row.isDouble ? kDoubleSourceId : kFloatSourceId);
      Lanes& out = rig.Sink(osc, 0, row.isDouble);
      rig.Rebuild();
      auto set = [&](float f) {
        for (int k = 0; k < 4; ++k) {
          if (row.isDouble) freq.d[k] = (double)f;
          else freq.f()[k] = f;
        }
      };
      auto value = [&](int k) { return row.isDouble ? out.d[k] : (double)out.f()[k]; };
      set(0.01f);
      // Gets the phase moving first, so the bad value meets a state in use and not a fresh one.
      rig.Run(16);
      set(bad);
      // Exactly one sample sees the bad value. Its own output is not checked here, only what
      // follows.
      rig.Run();
      set(0.01f);
      double lowest = INFINITY, highest = -INFINITY;
      // At 0.01 the table oscillators modelled above move 0.005 cycle per sample, so 200 samples
      // cover one whole cycle.
      for (int n = 0; n < 200; ++n) {
        rig.Run();
        for (int k = 0; k < 4; ++k) ASSERT_TRUE(std::isfinite(value(k))) << "sample " << n << " lane " << k;
        lowest = std::min(lowest, value(0));
        highest = std::max(highest, value(0));
      }
      // A phase stuck at one place would still give finite values, so the swing of lane 0 is
      // checked as well.
      EXPECT_GT(highest - lowest, 0.5) << "silent after the bad sample";
    }
}

// Every primitive of the example that reads a built-in table (the saw, the biquad's
// coefficients; the sine of the tone example) gives finite samples whatever one
// of its inputs holds, the others at usual values, and after it.
TEST(ExamplePrimitives, EveryInputValueGivesFiniteSamples) {
  struct Row {
    const char* name;
    CInst* (*make)(PrimitiveRig&);
    int inputs;
    int outputs;
    float usual[2];
  };
  const Row rows[] = {
      {"saw", &MakeOne<CInstStreamOscSaw, 27>, 2, 1, {0.01f, 0.0f}},
      {"coefficients", &MakeOne<CInstStreamBiquadCoefs, 41>, 2, 5, {0.25f, 0.707f}},
      {"sine", &MakeOne<CInstStreamOscSine, 33>, 2, 1, {0.01f, 0.0f}},
  };
  for (const Row& row : rows)
    for (int in = 0; in < row.inputs; ++in)
      for (float bad : kHostileValues) {
        SCOPED_TRACE(std::string(row.name) + " input " + std::to_string(in) + " at " + Describe(bad));
        PrimitiveRig rig;
        CInst* inst = row.make(rig);
        Lanes* inputs[2];
        for (int i = 0; i < row.inputs; ++i) inputs[i] = &rig.FloatSource(inst, i, row.usual[i]);
        Lanes* outputs[5];
        for (int o = 0; o < row.outputs; ++o) outputs[o] = &rig.Sink(inst, o);
        rig.Rebuild();
        for (int n = 0; n < 64; ++n) {
          // Samples 8 to 31 carry the bad value, with usual ones before and after. Unlike the
          // oscillator test above, this one also checks the output while the bad value is present.
          const bool hostile = n >= 8 && n < 32;
          for (int k = 0; k < 4; ++k) inputs[in]->f()[k] = hostile ? bad : row.usual[in];
          rig.Run();
          for (int o = 0; o < row.outputs; ++o)
            for (int k = 0; k < 4; ++k)
              ASSERT_TRUE(std::isfinite(outputs[o]->f()[k])) << "sample " << n << " output " << o << " lane " << k;
        }
      }
}

}  // namespace
