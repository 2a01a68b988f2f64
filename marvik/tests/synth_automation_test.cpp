// The example synthesiser under a host's automation: a parameter's jump in one block,
// and random values of every parameter every 32 samples, keep a held note's peak
// near the louder of the steady levels around it and below full scale, at the
// common sample rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "asm/WaveTables.h"
#include "marvik/CMarvikPlugin.h"
#include "marvik/tests/PluginTestKit.h"
#include "tools/ExampleSchematic.h"
#include "tools/Vst3Host.h"

namespace {

using namespace vst3;
using qm::tools::CEventList;

constexpr int kBlock = 32;
constexpr int kNote = 45;  // A2: a saw rich in harmonics for the filter to shape
const char* const kParameters[] = {"Cutoff", "Resonance", "Attack", "Release", "Volume"};
constexpr int kParameterCount = 5;
constexpr int kResonance = 1;

class SynthAutomation : public qm::test::MarvikPluginTest {
 protected:
  void SetUp() override {
    qm::test::MarvikPluginTest::SetUp();
    InstallWaveTables();
  }

  // The example at `rate`, active, its parameters' ids by name.
  void Start(int rate) {
    qm::test::InstallSchematic(qm::test::PluginHeader("Automation"), BuildExampleSchematic());
    m_plugin = new CMarvikPlugin;
    ASSERT_EQ(m_plugin->initialize(nullptr), kResultOk);
    ProcessSetup setup{kRealtime, kSample32, 512, (double)rate};
    ASSERT_EQ(m_plugin->setupProcessing(&setup), kResultOk);
    ASSERT_EQ(m_plugin->setActive(1), kResultOk);
    m_rate = rate;
    for (int n = 0; n < kParameterCount; ++n) m_ids[n] = ~0u;
    for (int32 i = 0; i < m_plugin->getParameterCount(); ++i) {
      ParameterInfo info{};
      ASSERT_EQ(m_plugin->getParameterInfo(i, &info), kResultOk);
      for (int n = 0; n < kParameterCount; ++n)
        if (qm::tools::ToUtf8(info.title) == kParameters[n]) m_ids[n] = info.id;
    }
    for (int n = 0; n < kParameterCount; ++n) ASSERT_NE(m_ids[n], ~0u) << kParameters[n];
  }

  // One block of kBlock frames whose first frame takes `values` (a parameter at a
  // negative value stays as it is); the block's peak.
  float Block(const float (&values)[kParameterCount], std::vector<Event> events = {}) {
    qm::test::CParameterChanges changes;
    for (int n = 0; n < kParameterCount; ++n)
      if (values[n] >= 0)
        changes.queues.push_back(std::make_unique<qm::test::CPointQueue>(
            m_ids[n], std::vector<std::pair<int32, double>>{{0, (double)values[n]}}));
    CEventList in;
    in.events = std::move(events);
    std::vector<float> left(kBlock), right(kBlock);
    EXPECT_EQ(qm::test::ProcessStereo(m_plugin, left.data(), right.data(), kBlock, &in, &changes), kResultOk);
    float peak = 0;
    for (int i = 0; i < kBlock; ++i) {
      if (!std::isfinite(left[(size_t)i]) || !std::isfinite(right[(size_t)i])) return INFINITY;
      peak = std::max({peak, std::fabs(left[(size_t)i]), std::fabs(right[(size_t)i])});
    }
    return peak;
  }
  // The peak over `seconds` with the parameters as they are.
  float Hold(double seconds) {
    const float keep[kParameterCount] = {-1, -1, -1, -1, -1};
    float peak = 0;
    for (int b = 0; b < (int)(seconds * m_rate / kBlock); ++b) peak = std::max(peak, Block(keep));
    return peak;
  }
  // The note held with the parameters at `values`, settled; its steady peak.
  float Settle(const float (&values)[kParameterCount]) {
    Block(values);
    Hold(0.25);
    return Hold(0.1);
  }
  void NoteOn() {
    const float keep[kParameterCount] = {-1, -1, -1, -1, -1};
    Block(keep, {qm::test::NoteEvent(true, 0, kNote)});
  }

  int m_rate = 48000;
  ParamID m_ids[kParameterCount];
};

// Each parameter jumps from one end to the other in one block, the others at their
// middle with the resonance at either end.
TEST_F(SynthAutomation, AOneBlockJumpOfAParameterStaysNearTheSteadyLevels) {
  for (int rate : {44100, 48000, 96000}) {
    SCOPED_TRACE(rate);
    Start(rate);
    NoteOn();
    for (int n = 0; n < kParameterCount; ++n)
      for (float resonance : {0.0f, 1.0f})
        for (float from : {0.0f, 1.0f}) {
          if (n == kResonance && resonance != 0.0f) continue;  // its own jump: one row a direction
          const float to = 1.0f - from;
          SCOPED_TRACE(std::string(kParameters[n]) + " from " + std::to_string(from) + ", resonance " +
                       std::to_string(resonance));
          float before[kParameterCount] = {0.5f, resonance, 0.05f, 0.1f, 0.7f};
          before[n] = from;
          const float steadyBefore = Settle(before);
          float after[kParameterCount] = {-1, -1, -1, -1, -1};
          after[n] = to;
          float peak = Block(after);
          peak = std::max(peak, Hold(0.25));
          const float steadyAfter = Hold(0.1);
          const float louder = std::max(steadyBefore, steadyAfter);
          ASSERT_GT(louder, 1e-3f) << "the note does not sound";
          EXPECT_LT(peak, 1.0f);
          EXPECT_LE(peak, 2.0f * louder) << "steady " << steadyBefore << " then " << steadyAfter;
        }
  }
}

// Random values of every parameter every 32 samples for five seconds.
TEST_F(SynthAutomation, RandomValuesEvery32SamplesStayNearTheLoudestSteadyLevel) {
  for (int rate : {44100, 48000, 96000}) {
    SCOPED_TRACE(rate);
    Start(rate);
    NoteOn();
    float loudest = 0;
    for (float cutoff : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
      for (float resonance : {0.0f, 0.5f, 1.0f}) {
        const float values[kParameterCount] = {cutoff, resonance, 0.0f, 0.0f, 1.0f};
        loudest = std::max(loudest, Settle(values));
      }
    ASSERT_GT(loudest, 0.01f);
    std::mt19937 random(0x87e18a);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    float peak = 0;
    for (int b = 0; b < 5 * rate / kBlock; ++b) {
      float values[kParameterCount];
      for (float& v : values) v = value(random);
      peak = std::max(peak, Block(values));
    }
    EXPECT_LT(peak, 1.0f);
    EXPECT_LE(peak, 2.0f * loudest);
  }
}

}  // namespace
