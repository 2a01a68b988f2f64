// The plug-in's face on a real preset manager: programs, parameters and a state
// chunk that round-trips, and no face for a component that is not a manager.
#include <gtest/gtest.h>

#include "components/media/presets/CInstPresetManager.h"
#include "components/media/presets/PresetValues.h"
#include "factory/tests/ModuleTestKit.h"
#include "marvik/CMarvikPlugin.h"

using namespace qm::test;

TEST(MarvikPresets, TheFaceServesTheManagersProgramsParametersAndState) {
  SetRunMode(RUNMODE_VST3);
  InitCatalogue();
  CSynth engine;
  CInstCustom* root = engine.GetRootModule();
  auto* manager = Make<CInstPresetManager>(190, root);
  auto* f = Make<CInstPresetFloat>(189, root);
  Connect(root, manager, 0, f, 0);
  EXPECT_EQ(MakeMarvikPresets(f), nullptr);
  std::unique_ptr<IMarvikPresets> presets = MakeMarvikPresets(manager);
  ASSERT_NE(presets, nullptr);
  presets->BuildParameterTable();
  EXPECT_EQ(presets->GetProgramCount(), 1);
  EXPECT_EQ(presets->GetProgramName(0), CString("Program 1"));
  ASSERT_EQ(presets->GetParameterCount(), 1);
  EXPECT_EQ(presets->GetParameterName(0), CString("Param0"));
  presets->SetParameterValue(0, 0.5f);
  const std::vector<BYTE> chunk = presets->GetChunk();
  presets->SetParameterValue(0, 0.25f);
  EXPECT_TRUE(presets->SetChunk(chunk.data(), (int)chunk.size()));
  EXPECT_FLOAT_EQ(presets->GetParameterValue(0), 0.5f);
  EXPECT_FALSE(presets->SetChunk(chunk.data(), 5));
  EXPECT_FALSE(presets->SetChunk(chunk.data(), -1));
}
