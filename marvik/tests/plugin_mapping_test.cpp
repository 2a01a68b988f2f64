// What the plug-in maps for the host: process modes to the engine's offline flag,
// program-change values to programs, MIDI controllers to the parameters it lists.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "engine/root/CPlaybackValues.h"
#include "engine/root/CSynth.h"
#include "marvik/CMarvikPlugin.h"
#include "marvik/tests/PluginTestKit.h"
#include "tools/ExampleSchematic.h"

namespace {

using namespace vst3;

// Programs hold one stored value each; the live value is what the panel shows and
// edits, and selecting a program brings the stored value back.
class StoredPrograms : public IMarvikPresets {
 public:
  explicit StoredPrograms(int count) : stored((size_t)count, 0.25f) {}
  void BuildParameterTable() override {}
  int GetProgramCount() override { return (int)stored.size(); }
  int GetCurrentProgram() override { return current; }
  CString GetProgramName(int p) override { return FormatString("Program %d", p + 1); }
  void SelectProgram(int p) override {
    current = p;
    live = stored[(size_t)p];
    ++selections;
  }
  int GetParameterCount() override { return 1; }
  CString GetParameterName(int) override { return "Level"; }
  CString GetParameterUnits(int) override { return ""; }
  int GetParameterKind(int) override { return 0; }
  float GetParameterValue(int) override { return live; }
  void SetParameterValue(int, float v) override { live = v; }
  std::vector<BYTE> GetChunk() override { return {}; }
  bool SetChunk(const BYTE*, int) override { return false; }

  std::vector<float> stored;
  float live = 0.25f;
  int current = 0;
  int selections = 0;
};

class PluginMapping : public qm::test::MarvikPluginTest {
 protected:
  CMarvikPlugin* Make(const std::vector<BYTE>& schematic) {
    qm::test::InstallSchematic(qm::test::PluginHeader("Mapping"), schematic);
    m_plugin = new CMarvikPlugin;
    return m_plugin;
  }
};

TEST_F(PluginMapping, TheOfflineFlagFollowsTheProcessModeAndOnly32BitSetUpsAreTaken) {
  CMarvikPlugin* p = Make(qm::test::SchematicStream({{CT_STREAM, "In"}}, {{CT_STREAM, "Out"}}));
  CPlaybackValues* values = p->GetEngine()->GetPlaybackValues();
  struct Row {
    int32 mode;
    int32 size;
    bool offline;
    tresult result;
    float rate;  // the engine's rate afterwards: a refused set-up keeps the last one
  } rows[] = {
      {kRealtime, kSample32, false, kResultOk, 48000}, {kPrefetch, kSample32, false, kResultOk, 48000},
      {kOffline, kSample32, true, kResultOk, 48000},   {kRealtime, kSample64, false, kResultFalse, 44100},
      {kPrefetch, kSample64, false, kResultFalse, 44100}, {kOffline, kSample64, true, kResultFalse, 44100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << row.mode << ", size " << row.size);
    ProcessSetup base{kRealtime, kSample32, 512, 44100.0};
    ASSERT_EQ(p->setupProcessing(&base), kResultOk);
    values->SetHostOffline(!row.offline);
    ProcessSetup setup{row.mode, row.size, 512, row.size == kSample32 ? 48000.0 : 96000.0};
    EXPECT_EQ(p->setupProcessing(&setup), row.result);
    EXPECT_EQ(values->GetFlag(kPlaybackOffline), row.offline);
    EXPECT_EQ(p->GetEngine()->GetSampleRate(), row.rate);
  }
}

TEST_F(PluginMapping, ProgramChangeValuesSelectProgramsAsAListMapsThem) {
  const double values[] = {-0.5, 0.0, 0.49, 0.5, 1.0, 1.5};
  struct Row {
    int programs;
    int expected[6];  // the program each value selects
  } rows[] = {{1, {0, 0, 0, 0, 0, 0}}, {2, {0, 0, 0, 1, 1, 1}}, {3, {0, 0, 1, 1, 2, 2}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.programs << " programs");
    Make(qm::test::SchematicStream({}, {}));
    auto owned = std::make_unique<StoredPrograms>(row.programs);
    StoredPrograms* presets = owned.get();
    m_plugin->AttachPresets(std::move(owned));
    ASSERT_EQ(m_plugin->initialize(nullptr), kResultOk);
    ParameterInfo info{};
    ASSERT_EQ(m_plugin->getParameterInfo(0, &info), kResultOk);
    EXPECT_EQ(info.flags, 0x8009) << "can automate, list, program change";

    for (size_t i = 0; i < std::size(values); ++i) {
      SCOPED_TRACE(testing::Message() << "value " << values[i]);
      const int before = presets->current;
      const int selections = presets->selections;
      presets->live = 0.75f;  // an edit on the panel, not stored in a program
      EXPECT_EQ(m_plugin->setParamNormalized(0, values[i]), kResultTrue);
      EXPECT_EQ(presets->current, row.expected[i]);
      EXPECT_EQ(m_plugin->normalizedParamToPlain(0, values[i]), row.expected[i]);
      if (row.expected[i] == before) {
        EXPECT_EQ(presets->selections, selections) << "the current program is not selected again";
        EXPECT_EQ(presets->live, 0.75f) << "the panel's edit stays";
      } else {
        EXPECT_EQ(presets->live, 0.25f);
      }
    }
    m_plugin->terminate();
    static_cast<IComponent*>(m_plugin)->release();
    m_plugin = nullptr;
  }
}

// The host turns controllers into parameter changes through the mapping: every id
// it answers must be one the plug-in lists, and a plug-in without an event input
// neither answers nor lists controller parameters.
TEST_F(PluginMapping, ControllerAssignmentsNameListedParametersOnly) {
  struct Row {
    const char* name;
    std::vector<BYTE> schematic;
    bool mapped;
  } rows[] = {{"synth", BuildExampleSchematic(), true},
              {"gain", BuildGainEffectSchematic(), false},
              {"no MIDI pins", qm::test::SchematicStream({{CT_STREAM, "In"}}, {{CT_STREAM, "Out"}}), false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CMarvikPlugin* p = Make(row.schematic);
    ASSERT_EQ(p->initialize(nullptr), kResultOk);
    EXPECT_EQ(p->getBusCount(kEvent, kInput), row.mapped ? 1 : 0);
    std::set<ParamID> listed;
    int hidden = 0;
    for (int32 i = 0; i < p->getParameterCount(); ++i) {
      ParameterInfo info{};
      ASSERT_EQ(p->getParameterInfo(i, &info), kResultOk);
      listed.insert(info.id);
      if (info.flags & ParameterInfo::kIsHidden) ++hidden;
    }
    EXPECT_EQ(hidden, row.mapped ? 16 * 130 : 0);
    int answered = 0;
    for (int16 channel = 0; channel < 16; ++channel)
      for (int16 controller = 0; controller < 130; ++controller) {
        ParamID id = 0;
        if (p->getMidiControllerAssignment(0, channel, controller, &id) != kResultTrue) continue;
        ++answered;
        ASSERT_TRUE(listed.count(id)) << "channel " << channel << ", controller " << controller << ": id " << id;
      }
    EXPECT_EQ(answered, row.mapped ? 16 * 130 : 0);
    // The host's own further numbers (130: program change) and channels beyond 16
    // name no controller parameter.
    ParamID id = 0;
    EXPECT_EQ(p->getMidiControllerAssignment(0, 0, 130, &id), kResultFalse);
    EXPECT_EQ(p->getMidiControllerAssignment(0, 16, 0, &id), kResultFalse);
    EXPECT_EQ(p->getMidiControllerAssignment(0, -1, 7, &id), kResultFalse);
    p->terminate();
    static_cast<IComponent*>(p)->release();
    m_plugin = nullptr;
  }
}

// Inserted on a track, the gain example passes the sound unchanged: its parameter
// starts at 1.0, which the host also gets as the default, and its state stores it.
TEST_F(PluginMapping, TheGainExampleStartsAtFullLevelAndStoresIt) {
  CMarvikPlugin* p = Make(BuildGainEffectSchematic());
  ASSERT_EQ(p->initialize(nullptr), kResultOk);
  ParameterInfo info{};
  ASSERT_EQ(p->getParameterInfo(1, &info), kResultOk);
  ASSERT_EQ(info.id, 0x100000u);
  EXPECT_EQ(info.defaultNormalizedValue, 1.0);
  EXPECT_EQ(p->getParamNormalized(0x100000), 1.0);
  qm::tools::CMemoryStream saved;
  ASSERT_EQ(p->GetComponentState(&saved), kResultOk);
  p->terminate();
  static_cast<IComponent*>(p)->release();

  // A second instance whose program is turned down takes the first one's state back.
  p = Make(BuildGainEffectSchematic());
  ASSERT_EQ(p->initialize(nullptr), kResultOk);
  qm::test::CParameterChanges changes;
  changes.queues.push_back(
      std::make_unique<qm::test::CPointQueue>(0x100000, std::vector<std::pair<int32, double>>{{0, 0.25}}));
  ProcessData data{};
  data.inputParameterChanges = &changes;
  ASSERT_EQ(p->process(&data), kResultOk);
  EXPECT_EQ(p->getParamNormalized(0x100000), 0.25);
  qm::tools::CMemoryStream restore(saved.Bytes());
  ASSERT_EQ(p->SetComponentState(&restore), kResultOk);
  EXPECT_EQ(p->getParamNormalized(0x100000), 1.0);
}

}  // namespace
