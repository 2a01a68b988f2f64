// Biquad response curves and band-limited wave tables.
#include <cmath>
#include <numbers>

#include "components/green/arrays/BiquadWaveTables.h"
#include "components/green/memory/tests/MemTestKit.h"

namespace qm::test {
namespace {

// Fixture for the two curve components, 356 (response) and 357 (phase), which are driven through
// probes on their input pins and read back from output 0.
class CurvesTest : public MemTest {
 protected:
  // b, a, first, end, points, rate, then the flags.
  CInst* Curve(int id, std::vector<float> coefficients, float first, float end, int points, float rate,
               std::vector<bool> flags) {
    // Pins 0 to 5 take the coefficients, b first and then a, so the vector must hold at least six
    // values.
    CInst* c = MakeComponent(id);
    for (int i = 0; i < 6; ++i) FloatTo(c, i, coefficients[(size_t)i]);
    FloatTo(c, 6, first);
    FloatTo(c, 7, end);
    IntTo(c, 8, points);
    FloatTo(c, 9, rate);
    // Flags begin at pin 10. For 356 the first selects decibels and the second the logarithmic
    // grid; 357 gets a single flag.
    for (size_t k = 0; k < flags.size(); ++k) BoolTo(c, 10 + (int)k, flags[k]);
    return c;
  }
};

// With b = a = (1, 0, 0) the response is 1 at any frequency: ratio 1, or 0 in decibels. The phase
// is atan2(R, S) with the real part first, so atan2(1, 0) = pi/2 stands for no phase shift.
TEST_F(CurvesTest, IdentityFilterIsFlat) {
  CInst* linear = Curve(356, {1, 0, 0, 1, 0, 0}, 100, 10000, 5, 44100, {false, false});
  CInst* db = Curve(356, {1, 0, 0, 1, 0, 0}, 100, 10000, 5, 44100, {true, true});
  CInst* phase = Curve(357, {1, 0, 0, 1, 0, 0}, 100, 10000, 5, 44100, {false});
  EXPECT_EQ(Elements(linear->R2L_GetFloatArray(Stamp(), 0)), std::vector<float>(5, 1.0f));
  EXPECT_EQ(Elements(db->R2L_GetFloatArray(Stamp(), 0)), std::vector<float>(5, 0.0f));
  EXPECT_EQ(Elements(phase->R2L_GetFloatArray(Stamp(), 0)), std::vector<float>(5, (float)(std::numbers::pi / 2)));
}

// The span is divided by the number of points, not by points - 1, so the end is left out. Linear:
// 22050 / 4 = 5512.5 Hz a step, last point 16537.5. Logarithmic: the factor is (1000 / 10)^(1/2) =
// 10, giving 10 and 100.
TEST_F(CurvesTest, GridNeverReachesTheEndFrequency) {
  // b = (1, 1, 0): |B|^2 = 2 + 2 cos w shows the frequency of each point.
  const struct {
    const char* name;
    float first, end;
    int points;
    bool log;
    std::vector<double> hz;
  } rows[] = {{"linear", 0, 22050, 4, false, {0, 5512.5, 11025, 16537.5}},
              {"logarithmic", 10, 1000, 2, true, {10, 100}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CInst* c = Curve(356, {1, 1, 0, 1, 0, 0}, row.first, row.end, row.points, 44100, {false, row.log});
    const std::vector<float> v = Elements(c->R2L_GetFloatArray(Stamp(), 0));
    ASSERT_EQ(v.size(), row.hz.size());
    // For example, 11025 Hz at a rate of 44100 is w = pi/2, where the expected value is 2 + 2 * 0
    // = 2; at 0 Hz it is 4.
    for (size_t i = 0; i < v.size(); ++i)
      EXPECT_NEAR(v[i], 2 + 2 * std::cos(row.hz[i] * 2 * std::numbers::pi / 44100), 1e-5) << i;
  }
}

// Two points from 0 to 22050 fall on 0 and 11025 Hz. At the second, the power is 0.5^2 + 0.5^2 =
// 0.5.
TEST_F(CurvesTest, PowerRatioAndPhaseOfALowPass) {
  // A one-zero filter at the Nyquist: b = (0.5, 0.5, 0).
  CInst* freq = Curve(356, {0.5f, 0.5f, 0, 1, 0, 0}, 0, 22050, 2, 44100, {false, false});
  CInst* phase = Curve(357, {0.5f, 0.5f, 0, 1, 0, 0}, 0, 22050, 2, 44100, {false});
  const auto v = Elements(freq->R2L_GetFloatArray(Stamp(), 0));
  ASSERT_EQ(v.size(), 2u);
  EXPECT_NEAR(v[0], 1.0f, 1e-6);
  EXPECT_NEAR(v[1], 0.5f, 1e-6);  // the power ratio, not its root (0.7071)
  const auto p = Elements(phase->R2L_GetFloatArray(Stamp(), 0));
  // At a quarter of the rate H = 0.5 - 0.5j: R = 0.5, S = 0.5, atan2(R, S) = pi/4.
  EXPECT_NEAR(p[1], std::numbers::pi / 4, 1e-6);
}

// A curve is kept for the stamp it was computed with: a changed input shows only when a pull
// brings a new stamp.
TEST_F(CurvesTest, CurvesRecomputeOncePerStampAndPassTriggersOn) {
  CInst* c = Curve(356, {1, 0, 0, 1, 0, 0}, 0, 100, 3, 44100, {false, false});
  // Curve() does not hand out its probes, so the one behind the points pin is found by following
  // the pin's link back to its owner.
  ProbeInst* points = static_cast<ProbeInst*>(c->GetInput(8)->GetLinks()[0]->GetSource()->GetOwner());
  const int stamp = Stamp();
  EXPECT_EQ(Elements(c->R2L_GetFloatArray(stamp, 0)).size(), 3u);
  // The count is now 1, but the pull below reuses the stamp and must still return the three old
  // points.
  points->intValue = 1;
  EXPECT_EQ(Elements(c->R2L_GetFloatArray(stamp, 0)).size(), 3u);
  EXPECT_EQ(Elements(c->R2L_GetFloatArray(Stamp(), 0)).size(), 1u);
  points->intValue = 0;
  EXPECT_TRUE(Elements(c->R2L_GetFloatArray(Stamp(), 0)).empty());
  EXPECT_FALSE(c->IsInputLinked(0));
  ProbeInst* rec = Recorder(c);
  // A trigger on coefficient pin 4 must reach the recorder once and with its stamp unchanged.
  const int s = Stamp();
  c->L2R_TriggerId(s, 4);
  EXPECT_EQ(Stamps(rec), std::vector<int>{s});
}

// Fixture for component 1178, which turns one cycle into a block of wave tables. Pins 0 to 2 take
// the cycle, the DC flag and the harmonic limits; a trigger on pin 3 builds the block that output
// 0 hands out.
class CreateWaveTableTest : public MemTest {
 protected:
  struct Table {
    CInst* c;
    ValueSource* source;
    ProbeInst* dc;
    ValueSource* limits;
  };
  // The returned pointers let a test change a source between two triggers.
  Table Make(std::vector<float> cycle, bool keepDc, std::optional<std::vector<int>> limits) {
    Table t{MakeComponent(1178), nullptr, nullptr, nullptr};
    t.source = FloatsTo(t.c, 0, std::move(cycle));
    t.dc = BoolTo(t.c, 1, keepDc);
    t.limits = IntsTo(t.c, 2, {});
    // Assigned after linking so that a linked source can also deliver no array at all (nullopt),
    // which is a different input from an empty one.
    t.limits->ints = std::move(limits);
    return t;
  }
};

// The table length n is the largest power of two within the cycle: 1000 gives 512, 20000 gives
// 16384. There is one table for each limit, or n / 2 tables when the limits are absent or empty.
TEST_F(CreateWaveTableTest, SizesFollowTheCycleAndTheLimits) {
  const struct {
    const char* name;
    int samples;
    std::optional<std::vector<int>> limits;
    int n, tables;
  } rows[] = {{"1000 samples", 1000, std::nullopt, 512, 256},
              {"20000 samples, two limits", 20000, std::vector<int>{1, 2}, 16384, 2},
              {"empty limits", 8, std::vector<int>{}, 8, 4},
              {"2 samples", 2, std::nullopt, 2, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Table t = Make(std::vector<float>((size_t)row.samples, 0.25f), true, row.limits);
    Trigger(t.c, 3);
    const MemBuffer* b = t.c->R2L_GetMem(Stamp(), 0);
    ASSERT_NE(b, nullptr);
    // Samples are 4-byte floats: 1000 samples give 512 * 256 * 4 = 524288 bytes.
    EXPECT_EQ(b->m_byteLength, row.n * row.tables * 4);
    EXPECT_EQ(b->m_channels, 1);
    EXPECT_EQ((uintptr_t)b->m_samples % 16, 0u);
  }
}

// A limit is the highest harmonic its table keeps. With DC dropped, limit 0 leaves silence, limit
// 1 the fundamental and limit 3 the whole cycle without its mean.
TEST_F(CreateWaveTableTest, LimitsCutTheHarmonics) {
  // DC 1, fundamental cos, third harmonic 0.5 cos.
  const int n = 64;
  std::vector<float> cycle(n);
  auto harmonic = [&](int h, int i) { return std::cos(2 * std::numbers::pi * h * i / n); };
  for (int i = 0; i < n; ++i) cycle[(size_t)i] = (float)(1 + harmonic(1, i) + 0.5 * harmonic(3, i));
  Table t = Make(cycle, false, std::vector<int>{0, 1, 3});
  Trigger(t.c, 3);
  const MemBuffer* b = t.c->R2L_GetMem(Stamp(), 0);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->m_byteLength, 3 * n * 4);
  // Tables lie one after another, so sample i of table k is at k * n + i.
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(b->m_samples[i], 0, 1e-5) << i;
    EXPECT_NEAR(b->m_samples[n + i], harmonic(1, i), 1e-5) << i;
    EXPECT_NEAR(b->m_samples[2 * n + i], harmonic(1, i) + 0.5 * harmonic(3, i), 1e-5) << i;
  }
  // Without limits: table 0 the mean, table 1 the fundamental.
  Table all = Make(cycle, true, std::nullopt);
  Trigger(all.c, 3);
  b = all.c->R2L_GetMem(Stamp(), 0);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(b->m_samples[i], 1, 1e-5) << i;
    EXPECT_NEAR(b->m_samples[n + i], 1 + harmonic(1, i), 1e-5) << i;
  }
}

// A rebuild of equal size writes into the existing block, so readers' pointers stay valid; another
// size brings a new block and a release notice to the reader.
TEST_F(CreateWaveTableTest, RebuildKeepsAnEqualBlockAndReplacesAnother) {
  Table t = Make(std::vector<float>(16, 1.0f), true, std::nullopt);
  StandInReader* reader = Reader(t.c, 0);
  ProbeInst* rec = Recorder(t.c);
  Trigger(t.c, 3);
  MemBuffer* first = t.c->R2L_GetMem(Stamp(), 0);
  t.source->floats = std::vector<float>(16, 2.0f);
  Trigger(t.c, 3);
  EXPECT_EQ(t.c->R2L_GetMem(Stamp(), 0), first);
  EXPECT_NEAR(first->m_samples[0], 2.0f, 1e-6);
  EXPECT_EQ(Fired(rec), (std::vector<int>{0, 1, 0, 1}));
  // Clearing leaves only the replacement's own events for the comparison below.
  reader->log.clear();
  t.source->floats = std::vector<float>(32, 1.0f);
  Trigger(t.c, 3);
  EXPECT_NE(t.c->R2L_GetMem(Stamp(), 0), first);
  EXPECT_EQ(Fired(rec), (std::vector<int>{0, 1}));
  EXPECT_EQ(reader->log, (std::vector<std::string>{"pull", "released"}));
  // One sample is too short for a table: the block becomes null, yet both outputs still fire.
  t.source->floats = std::vector<float>{1.0f};
  Trigger(t.c, 3);
  EXPECT_EQ(t.c->R2L_GetMem(Stamp(), 0), nullptr);
  EXPECT_EQ(Fired(rec), (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace qm::test
