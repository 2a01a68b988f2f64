// The signal analyser: sample counts, runs that start from initial values, the
// empty voice header, green values in the block, outputs before the first run, and
// graphs too large for its buffers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/TypeDefRows.h"
#include "platform/msgbox.h"
#include "stream/endpoints/CInstSignalAnalyser.h"
#include "stream/tests/StreamTestKit.h"

using namespace qm::test;

namespace {

// Installs the type rows once, before the first test runs.
class WithTypeRows : public ::testing::Environment {
 public:
  void SetUp() override { InstallTypeDefRows(); }
};
// The test framework takes ownership of the environment, so it is not deleted here. The constant
// exists only so that registration happens during static initialisation.
const auto* const kTypeRows = ::testing::AddGlobalTestEnvironment(new WithTypeRows);

constexpr int kSourceId = 1195;  // one Stream out
constexpr int kFilterId = 1194;  // one Stream in, one Stream out
constexpr int kIntId = 1193;     // one Int out
constexpr int kFloatId = 1192;   // one Float out

// The accumulator starts at 0 and is stepped before it is output, so sample n has the value n,
// counted from 1. A value thus tells how many steps the run has made.
const char* kRamp =
    "streamout out0; float acc=0; float one=1; movaps xmm0,acc; addps xmm0,one; movaps acc,xmm0; movaps out0,xmm0;";

// Wires the ramp to the analyser's input 0 and the sample count to input 1, while input 2 starts a
// run. Output 0 gives the values, output 1 the listing and output 2 the cycles.
struct AnalyserBench {
  explicit AnalyserBench(const char* key, const char* text, int samples) {
    // The types are defined before instances with their ids are added.
    MakeTypeDef(kSourceId, {}, {{CT_STREAM}});
    MakeTypeDef(kIntId, {}, {{CT_INT}});
    source = AddTemplate(bench, kSourceId, key, text);
    count = bench.Add(kIntId);
    count->intValue = samples;
    analyser = bench.Add<CInstSignalAnalyser>(145);
    bench.Link(source, 0, analyser, 0);
    bench.Link(count, 0, analyser, 1);
  }
  // Returns a copy, so a result kept from one run is not changed by the next.
  std::vector<float> Values() { return *analyser->R2L_GetFloatArray(1, 0); }
  std::vector<float> Cycles() { return *analyser->R2L_GetFloatArray(1, 2); }
  void Trigger() { analyser->L2R_TriggerId(analyser->NextStamp(), 2); }
  Bench bench;
  TemplateStream* source;
  ProbeInst* count;
  CInstSignalAnalyser* analyser;
};

TEST(SignalAnalyser, RunsNSamplesAndAtLeastOne) {
  struct Row {
    int requested;
    size_t run;
  };
  // Requests below one still run a single sample.
  for (const Row& r : {Row{0, 1}, Row{-4, 1}, Row{1000, 1000}}) {
    SCOPED_TRACE(r.requested);
    AnalyserBench b("test.analyser.ramp", kRamp, r.requested);
    b.Trigger();
    EXPECT_EQ(b.Values().size(), r.run);
    EXPECT_EQ(b.Cycles().size(), r.run);
    EXPECT_EQ(b.analyser->GetSampleCount(), (int)r.run);
    EXPECT_EQ(b.Values()[0], 1.0f);
    // The last ramp value equals the number of steps, so a skipped or extra step would show here.
    EXPECT_EQ(b.Values().back(), (float)r.run);
  }
}

TEST(SignalAnalyser, EveryRunStartsFromInitialValues) {
  AnalyserBench b("test.analyser.ramp", kRamp, 16);
  b.Trigger();
  const std::vector<float> first = b.Values();
  b.Trigger();
  // Had the accumulator kept its value, the second run would begin at 17 instead of 1.
  EXPECT_EQ(b.Values(), first);
}

TEST(SignalAnalyser, TheVoiceHeaderIsEmpty) {
  AnalyserBench b("test.analyser.gate",
                  "streamout out0; movaps xmm0,_CHANNEL_GATE_OFFSET; addps xmm0,_CHANNEL_NOTE_ID_OFFSET;"
                  "movaps out0,xmm0;",
                  4);
  b.Trigger();
  // Gate and note id are added in the template, so one output value covers both header fields.
  for (float v : b.Values()) EXPECT_EQ(v, 0.0f);
}

TEST(SignalAnalyser, AGreenValueLinkedInIsInTheBlock) {
  AnalyserBench b("test.analyser.ramp", kRamp, 4);
  MakeTypeDef(kFilterId, {CT_STREAM}, {{CT_STREAM}});
  MakeTypeDef(kFloatId, {}, {{CT_FLOAT}});
  ProbeInst* green = b.bench.Add(kFloatId);
  green->floatValue = 0.25f;
  TemplateStream* pass =
      AddTemplate(b.bench, kFilterId, "test.analyser.pass", "streamin in0; streamout out0; movaps xmm0,in0; movaps out0,xmm0;");
  b.bench.Link(green, 0, pass, 0);
  // This is a second link into input 0, beside the ramp's.
  b.bench.Link(pass, 0, b.analyser, 0);
  b.Trigger();
  // The analysed input sums the ramp and the passed green value.
  const std::vector<float> values = b.Values();
  // Index 0 holds ramp value 1, so the sums are 1.25, 2.25, 3.25 and 4.25, which floats hold
  // exactly.
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], (float)(i + 1) + 0.25f) << i;
}

TEST(SignalAnalyser, NothingBeforeTheFirstRun) {
  AnalyserBench b("test.analyser.ramp", kRamp, 4);
  EXPECT_TRUE(b.Values().empty());
  EXPECT_TRUE(b.Cycles().empty());
  EXPECT_EQ(b.analyser->R2L_GetString(1, 1), CString(""));
  b.Trigger();
  const std::string listing = b.analyser->R2L_GetString(1, 1).GetString();
  // Searching backwards from position 0 can match only at the very start, so this tests the
  // prefix.
  EXPECT_EQ(listing.rfind("***** Init ***** \r\n", 0), 0u);
  EXPECT_NE(listing.find("\r\n***** Sample Rate ***** \r\n"), std::string::npos);
}

TEST(SignalAnalyser, GraphsBeyondTheBuffersAreRefused) {
  struct Row {
    const char* name;
    int instructions;  // of 3 bytes each
    bool runs;
    size_t warnings;
  };
  // The filler alone takes 93000 and 123000 bytes. Both rows warn once, but only the smaller one
  // runs.
  const Row rows[] = {{"warned but run", 31000, true, 1}, {"refused", 41000, false, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string text = "streamout out0; float one=1;";
    // The filler writes only xmm1, so it adds size without changing the output.
    for (int i = 0; i < r.instructions; ++i) text += "movaps xmm1,xmm0;";
    text += "movaps xmm0,one; movaps out0,xmm0;";
    // The row's name is also the template key, so the two texts do not share one.
    AnalyserBench b(r.name, text.c_str(), 2);
    // Set up before the trigger, so that it records the warnings of the run.
    qm::MessageBoxRecorder boxes;
    b.Trigger();
    EXPECT_EQ(b.analyser->IsCompiled(), r.runs);
    EXPECT_EQ(boxes.Texts().size(), r.warnings);
    EXPECT_EQ(b.Values().size(), r.runs ? 2u : 0u);
    // The size is reported for the refused graph as well.
    EXPECT_GT(b.analyser->GetMainSize(), 90000);
  }
}

}  // namespace
