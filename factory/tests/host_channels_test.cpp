// The shell's mapping of plug-in module pins onto host channels with the real
// factory table: the host audio input and output are made by their type ids when
// the schematic has none, and every further pin adds a channel to the same ones.
#include <gtest/gtest.h>

#include "factory/tests/ModuleTestKit.h"
#include "stream/CInstStreamVstInput.h"
#include "stream/CInstStreamVstOutput.h"

using namespace qm::test;

namespace {

TEST_F(ModuleTest, HostChannelComponentsAreMadeWhenMissing) {
  CSynth engine;
  CInstCustom* root = engine.GetRootModule();
  auto* module = Make<CInstCustom>(1, root, 20, 4);
  for (int i = 0; i < 2; ++i) {
    Make<CInstAllIn>(138, module, 0, 2.0f * (float)i)->SetOutputType(0, CT_MONO);
    Make<CInstAllOut>(139, module, 30, 2.0f * (float)i)->SetInputType(0, CT_MONO);
  }
  ASSERT_EQ(engine.GetVstInput(), nullptr);
  ASSERT_EQ(engine.GetVstOutput(), nullptr);
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(engine.CreateAudioInPin(module->GetInput(i), i ? "R" : "L"), nullptr);
    ASSERT_NE(engine.CreateAudioOutPin(module->GetOutput(i), i ? "R" : "L"), nullptr);
  }
  auto* input = dynamic_cast<CInstStreamVstInput*>(engine.GetVstInput());
  auto* output = dynamic_cast<CInstStreamVstOutput*>(engine.GetVstOutput());
  ASSERT_NE(input, nullptr);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(input->GetParent(), root);
  EXPECT_EQ(input->GetOutputCount(), 2);
  EXPECT_EQ(output->GetInputCount(), 2);
  EXPECT_EQ(output->GetInput(1)->GetLabel(), CString("R"));
  EXPECT_EQ(module->GetInput(1)->GetLinkCount(), 1);
  EXPECT_EQ(input->m_x, 1);
  EXPECT_EQ(input->m_y, 10);
  EXPECT_EQ(output->m_x, 200);
  EXPECT_EQ(output->m_y, 10);
  EXPECT_EQ(engine.GetAudioInCount(), 2);
  EXPECT_EQ(engine.GetAudioOutName(1), CString("R"));
  EXPECT_EQ(engine.GetAudioOutName(2), CString("Out3"));
}

}  // namespace
