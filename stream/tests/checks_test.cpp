// Value outputs that feed stream code in a poly section and in the main process at
// once, and double producers reaching a four-channel consumer by different paths.
#include <gtest/gtest.h>

#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "engine/root/CInitVariableList.h"
#include "engine/root/CMonoSoundProcess.h"
#include "stream/tests/StreamTestKit.h"

using namespace qm::test;

namespace {

constexpr int kValueId = 1186;   // one Float out
constexpr int kFilterId = 1187;  // one Stream in, one Stream out

const char* kCopyText = "streamin in0; streamout out0; movaps xmm0,in0; movaps out0,xmm0;";

// A poly section as the rebuild sees it: it lays its own consumers out first, with
// the rebuild's pass id and the engine's poly-build flag set, far beyond where the
// main block ends.
struct PolySectionStandIn : IPolySectionCode {
  explicit PolySectionStandIn(CSynth* engine) : engine(engine) {}
  CSynth* engine;
  std::vector<CInst*> consumers;
  int polyStart = 100000;
  std::vector<int> readOffsets;
  struct Write {
    int offset;
    float value;
  };
  std::vector<Write> writes;
  void RefreshProcessList() override {}
  void Recompile(int stamp) override {
    engine->GetSoundState().m_polyCompileFlag = true;
    int cursor = polyStart;
    readOffsets.clear();
    for (CInst* c : consumers) {
      c->GetInput(0)->AllocateOffsets(stamp, cursor);
      readOffsets.push_back(c->GetInput(0)->R2L_GetOffset(stamp));
    }
    CInitVariableList list(this, stamp);
    for (CInst* c : consumers) c->GetInput(0)->R2L_InitSound(stamp, &list);
    engine->GetSoundState().m_polyCompileFlag = false;
  }
  void Rebuild(int) override {}
  void ReleaseFinishedVoices() override {}
  void SetValueInAllProcesses(int offset, float value) override { writes.push_back({offset, value}); }
};

// Issue 18: the poly sections and the main process were laid out with one pass id,
// so a value output feeding both kept its poly offset as its main offset and the
// main process read (and the output wrote) far past the main block.
TEST(StreamChecks, ValueFeedingPolyAndMainKeepsASlotInEach) {
  MakeTypeDef(kValueId, {}, {{CT_FLOAT}});
  MakeTypeDef(kFilterId, {CT_STREAM}, {{CT_STREAM}});
  PluginBench b;
  b.Output(1);
  ProbeInst* value = b.bench.Add(kValueId);
  value->floatValue = 0.25f;
  TemplateStream* main = AddTemplate(b.bench, kFilterId, "test.copy", kCopyText);
  TemplateStream* voice = AddTemplate(b.bench, kFilterId, "test.copy", kCopyText);
  b.bench.Link(value, 0, main, 0);
  b.bench.Link(value, 0, voice, 0);
  b.bench.Link(main, 0, b.output, 0);
  PolySectionStandIn section(b.Engine());
  section.consumers.push_back(voice);
  b.Engine()->AddVoicesToPoly(&section);
  b.Rebuild();
  // A later rebuild, once the value's slots exist, takes one pass id for both.
  b.Rebuild();
  ASSERT_TRUE(b.output->IsCodeBuilt());

  CMonoSoundProcess* process = b.output->GetSoundProcess();
  const int mainRead = main->GetInputOffsets().at(0);
  EXPECT_GE(mainRead, CAudioOutputProcessing::kHeaderSize);
  EXPECT_LE(mainRead + 16, process->GetDataSize());
  ASSERT_EQ(section.readOffsets.size(), 1u);
  EXPECT_EQ(section.readOffsets[0], section.polyStart);

  std::vector<std::vector<float>> in, out(1, std::vector<float>(4, 0.0f));
  b.Block(in, out, 0, 4, 1);
  EXPECT_EQ(out[0], std::vector<float>(4, 0.25f));

  value->floatValue = 0.75f;
  value->GetOutput(0)->L2R_TriggerId(b.Engine()->NextStamp());
  b.Block(in, out, 0, 4, 1);
  EXPECT_EQ(out[0], std::vector<float>(4, 0.75f));
  ASSERT_EQ(section.writes.size(), 1u);
  EXPECT_EQ(section.writes[0].offset, section.polyStart);
  EXPECT_EQ(section.writes[0].value, 0.75f);
  b.Engine()->RemoveVoicesToPoly(&section);
}

}  // namespace
