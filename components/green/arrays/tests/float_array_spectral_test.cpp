// FFT, inverse FFT, magnitude and phase, normalisation and resampling of float arrays.
#include <cmath>
#include <numbers>

#include "components/green/arrays/FloatArraySpectral.h"
#include "components/green/memory/tests/MemTestKit.h"

namespace qm::test {
namespace {

// Fixture for the spectral components. Ids 1195 to 1198 (FFT, inverse FFT, to magnitude and phase,
// and back) share one shape: two arrays in, two arrays out, computed by a trigger on pin 2.
class SpectralTest : public MemTest {
 protected:
  // A pair component with its two array sources.
  struct Pair {
    CInst* c;
    ValueSource* first;
    ValueSource* second;
    ProbeInst* rec;
  };
  // The sources stay reachable through the result, so a test can swap their arrays and trigger
  // again.
  Pair MakePair(int id, std::vector<float> a, std::vector<float> b) {
    Pair p{MakeComponent(id), nullptr, nullptr, nullptr};
    p.first = FloatsTo(p.c, 0, std::move(a));
    p.second = FloatsTo(p.c, 1, std::move(b));
    p.rec = Recorder(p.c);
    return p;
  }
  static void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, float tolerance = 1e-5f) {
    // A failed ASSERT leaves only this helper, which keeps the loop from reading past the shorter
    // vector; the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << i;
  }
};

// The forward transform divides by the length and the inverse does not: an impulse of 1 over four
// points gives 0.25 in each bin, and the inverse adds 4 * 0.25 back to 1.
TEST_F(SpectralTest, FftOfAnImpulseAndBack) {
  Pair fft = MakePair(1195, {1, 0, 0, 0}, {});
  Trigger(fft.c, 2);
  EXPECT_EQ(Fired(fft.rec), (std::vector<int>{0, 1}));
  ExpectNear(Elements(fft.c->R2L_GetFloatArray(Stamp(), 0)), {0.25f, 0.25f, 0.25f, 0.25f});
  ExpectNear(Elements(fft.c->R2L_GetFloatArray(Stamp(), 1)), {0, 0, 0, 0});
  CInst* ifft = MakeComponent(1196);
  bench->Link(fft.c, 0, ifft, 0, false);
  bench->Link(fft.c, 1, ifft, 1, false);
  Trigger(ifft, 2);
  ExpectNear(Elements(ifft->R2L_GetFloatArray(Stamp(), 0)), {1, 0, 0, 0});
}

// Of six elements the first four are transformed, to their mean 1 and three zeros; 7 and 8 are
// copied as they are. The empty imaginary input counts as zeros.
TEST_F(SpectralTest, FftPassesElementsPastThePowerOfTwoThrough) {
  Pair fft = MakePair(1195, {1, 1, 1, 1, 7, 8}, {});
  Trigger(fft.c, 2);
  ExpectNear(Elements(fft.c->R2L_GetFloatArray(Stamp(), 0)), {1, 0, 0, 0, 7, 8});
  ExpectNear(Elements(fft.c->R2L_GetFloatArray(Stamp(), 1)), {0, 0, 0, 0, 0, 0});
}

// With nothing on either input, the FFT keeps its old result and stays silent, while the magnitude
// component empties its outputs and fires both.
TEST_F(SpectralTest, EmptyInputsKeepTheFftOutputsButEmptyMagnitudes) {
  Pair fft = MakePair(1195, {2, 0}, {});
  Trigger(fft.c, 2);
  // Fired also empties the recorder, so this call discards the first run's events.
  Fired(fft.rec);
  fft.first->floats = std::vector<float>();
  Trigger(fft.c, 2);
  EXPECT_TRUE(Fired(fft.rec).empty());
  ExpectNear(Elements(fft.c->R2L_GetFloatArray(Stamp(), 0)), {1, 1});
  Trigger(fft.c, 0);  // only input 2 computes
  EXPECT_TRUE(Fired(fft.rec).empty());

  Pair mag = MakePair(1197, {3}, {4});
  Trigger(mag.c, 2);
  mag.first->floats = std::vector<float>();
  // One source now gives an empty array and the other none at all; both mean no data.
  mag.second->floats.reset();
  Trigger(mag.c, 2);
  EXPECT_EQ(Fired(mag.rec), (std::vector<int>{0, 1, 0, 1}));
  EXPECT_TRUE(Elements(mag.c->R2L_GetFloatArray(Stamp(), 0)).empty());
}

// Magnitude is the root of re^2 + im^2 and phase is atan2(im, re). The shorter array is filled
// with zeros: a lone -1 has phase atan2(0, -1) = pi, and re {0, 0} with im {1} gives magnitudes
// {1, 0}.
TEST_F(SpectralTest, MagnitudeAndPhaseBothWays) {
  const struct {
    const char* name;
    std::vector<float> re, im, mag, phase;
  } rows[] = {{"3, 4", {3}, {4}, {5}, {(float)std::atan2(4.0, 3.0)}},
              {"-1 alone", {-1}, {}, {1}, {(float)std::numbers::pi}},
              {"padded", {0, 0}, {1}, {1, 0}, {(float)(std::numbers::pi / 2), 0}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Pair to = MakePair(1197, row.re, row.im);
    Trigger(to.c, 2);
    ExpectNear(Elements(to.c->R2L_GetFloatArray(Stamp(), 0)), row.mag);
    ExpectNear(Elements(to.c->R2L_GetFloatArray(Stamp(), 1)), row.phase);
    Pair from = MakePair(1198, row.mag, row.phase);
    Trigger(from.c, 2);
    std::vector<float> re = row.re, im = row.im;
    // The way back returns arrays of full length, so the expected ones are padded with zeros to
    // match.
    re.resize(row.mag.size()), im.resize(row.mag.size());
    ExpectNear(Elements(from.c->R2L_GetFloatArray(Stamp(), 0)), re);
    ExpectNear(Elements(from.c->R2L_GetFloatArray(Stamp(), 1)), im);
  }
}

// Both outputs are saved at the end of the record, each as a 32-bit count followed by its floats,
// so a loaded component shows them without a new trigger.
TEST_F(SpectralTest, PairOutputsAreStoredAndShownAgain) {
  Pair fft = MakePair(1195, {1, 0}, {});
  Trigger(fft.c, 2);
  const Bytes saved = SaveRecord(fft.c);
  const Bytes data = Writer().i32(2).f32(0.5f).f32(0.5f).i32(2).f32(0).f32(0).bytes;
  EXPECT_EQ(Bytes(saved.end() - (long)data.size(), saved.end()), data);
  auto loaded = ReadRecord(saved, 200, bench->module);
  EXPECT_EQ(Elements(loaded->R2L_GetFloatArray(Stamp(), 0)), (std::vector<float>{0.5f, 0.5f}));
  try {
    // The count promises far more floats than the record holds; loading must end in an end-of-file
    // archive error.
    ReadRecord(RecordHead(1195, 200).i32(0x7FFFFFFF).bytes, 200, bench->module);
    ADD_FAILURE() << "no archive error";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
  }
}

// The divisor is the largest absolute value: {0.5, -2, 1} is divided by 2 and keeps its signs. A
// peak of zero leaves the zeros as they are.
TEST_F(SpectralTest, NormScalesToAPeakOfOne) {
  const struct {
    const char* name;
    std::vector<float> in, out;
  } rows[] = {{"mixed", {0.5f, -2, 1}, {0.25f, -1, 0.5f}}, {"zeros", {0, 0}, {0, 0}}, {"empty", {}, {}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto* c = MakeComponent(195);
    FloatsTo(c, 0, row.in);
    ProbeInst* rec = Recorder(c);
    const int stamp = Stamp();
    c->L2R_TriggerId(stamp, 0);
    c->L2R_TriggerId(stamp, 0);  // once per stamp
    EXPECT_EQ(Fired(rec), std::vector<int>{0});
    EXPECT_EQ(Elements(c->R2L_GetFloatArray(Stamp(), 0)), row.out);
  }
}

// A version 102 record carries the result. Version 101 has none, so Initialise computes it from
// the input, here {4, -2} / 4, without firing.
TEST_F(SpectralTest, NormLoadsItsResultOrRecomputesOldRecords) {
  auto loaded = ReadRecord(RecordHead(195, 102).i32(1).f32(0.75f).bytes, 102, bench->module);
  EXPECT_EQ(Elements(loaded->R2L_GetFloatArray(Stamp(), 0)), std::vector<float>{0.75f});
  auto old = ReadRecord(RecordHead(195, 101).bytes, 101, bench->module);
  // The source must be linked before Initialise, which reads it.
  FloatsTo(old.get(), 0, {4, -2});
  ProbeInst* rec = Recorder(old.get());
  old->Initialise();
  EXPECT_EQ(Elements(old->R2L_GetFloatArray(Stamp(), 0)), (std::vector<float>{1, -0.5f}));
  EXPECT_TRUE(Fired(rec).empty());
}

// One resampling case; sent tells whether the output trigger is expected to fire.
struct ResampleRow {
  const char* name;
  std::vector<float> source;
  int length, mode;
  bool wrap;
  std::vector<float> expected;
  bool sent;
};

// Unwrapped, the ends map onto each other with step (n - 1) / (length - 1); wrapped, the step is n
// / length. Two samples to three: positions 0, 0.5, 1, or 0, 0.667, 1.333, where the last lies
// between 10 and the wrapped 0 and gives 6.667. Nearest rounds halves up. Cubic at 0.5 with the
// first sample repeated is (-0 + 9 * 0 + 9 * 1 - 2) / 16 = 0.4375.
TEST_F(SpectralTest, ResampleModes) {
  const ResampleRow rows[] = {
      {"linear", {0, 10}, 3, 1, false, {0, 5, 10}, true},
      {"linear wrapped", {0, 10}, 3, 1, true, {0, 6.6666667f, 6.6666667f}, true},
      {"nearest", {0, 10, 20}, 5, 0, false, {0, 10, 10, 20, 20}, true},
      {"cubic, ends repeated", {0, 1, 2, 3}, 7, 2, false, {0, 0.4375f, 1, 1.5f, 2, 2.5625f, 3}, true},
      {"cubic wrapped stays finite", {0, 1, 0, -1}, 8, 2, true, {0, 0.625f, 1, 0.625f, 0, -0.625f, -1, -0.625f}, true},
      {"length 1", {4, 5}, 1, 1, false, {4}, true},
      {"length 0", {4, 5}, 0, 1, false, {}, false},
      {"mode clamped", {0, 10}, 3, 9, false, {0, 5, 10}, true},
      {"length past the array limit", {1}, 0x7FFFFFFF, 1, false, {}, false},
  };
  for (const ResampleRow& row : rows) {
    SCOPED_TRACE(row.name);
    auto* c = MakeComponent(529);
    FloatsTo(c, 0, row.source);
    IntTo(c, 1, row.length);
    IntTo(c, 2, row.mode);
    BoolTo(c, 3, row.wrap);
    ProbeInst* rec = Recorder(c);
    Trigger(c, 0);
    // A length of 0 or one past the limit produces an empty array and no trigger.
    EXPECT_EQ(Fired(rec).size(), row.sent ? 1u : 0u);
    ExpectNear(Elements(c->R2L_GetFloatArray(Stamp(), 0)), row.expected, 1e-4f);
  }
}

// A trigger on the length or mode pin resamples only if the value differs from the one last used;
// a trigger on the source pin computes without that test.
TEST_F(SpectralTest, ResampleActsOnChangedSettingsOnly) {
  auto* c = MakeComponent(529);
  ValueSource* src = FloatsTo(c, 0, {0, 10});
  ProbeInst* length = IntTo(c, 1, 3);
  ProbeInst* mode = IntTo(c, 2, 1);
  ProbeInst* rec = Recorder(c);
  Trigger(c, 0);
  Trigger(c, 2);  // mode unchanged
  Trigger(c, 1);  // length unchanged
  EXPECT_EQ(Fired(rec), std::vector<int>{0});
  mode->intValue = 0;
  Trigger(c, 2);
  EXPECT_EQ(Fired(rec), std::vector<int>{0});
  length->intValue = 2;
  Trigger(c, 1);
  // Nearest mode with two points lands on positions 0 and 1, the source samples themselves.
  EXPECT_EQ(Elements(c->R2L_GetFloatArray(Stamp(), 0)), (std::vector<float>{0, 10}));
  src->floats.reset();
  Fired(rec);
  // A source without an array empties the output but sends nothing on.
  Trigger(c, 0);
  EXPECT_TRUE(Fired(rec).empty());
  EXPECT_TRUE(Elements(c->R2L_GetFloatArray(Stamp(), 0)).empty());
}

}  // namespace
}  // namespace qm::test
