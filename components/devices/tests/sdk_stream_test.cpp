// The SDK component in the sound: what the module's rings hold at each block end,
// its output heard one block later, a module that only listens, a module without
// stream pins, and deletion while another thread renders.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "catalogue/TypeDefRows.h"
#include "components/devices/sdk/CInstSdk.h"
#include "components/devices/tests/SdkTestKit.h"
#include "platform/sync.h"
#include "stream/tests/StreamTestKit.h"

namespace qm::sdktest {
namespace {

// Places the SDK component in a plugin bench that renders sound, and looks at both ends of the
// module's work: the ring it is shown at each block end and the samples the host gets back. SetUp
// embeds the modules, Add creates a component, and Rebuild must follow each change of components
// or links before Block renders. WatchRings hooks the recorder and copies each ring into m_rings.
// The last test renders on a second thread while the component is removed.
class SdkStream : public SdkListTest {
 protected:
  void SetUp() override {
    SdkListTest::SetUp();
    InstallTypeDefRows();
    for (const char* name : {"stream", "listen", "values"}) {
      const char* built = std::string(name) == "stream" ? QM_SDK_STREAM
                          : std::string(name) == "listen" ? QM_SDK_LISTEN
                                                          : QM_SDK_VALUES_EMBEDDED;
      ASSERT_TRUE(Embed(built, name));
    }
  }
  void TearDown() override {
    // The bench goes first, so its components are gone before the base fixture tears down.
    m_plugin.reset();
    SdkListTest::TearDown();
  }
  CInstSdk* Add(const char* module) {
    const float at[2] = {0, 0};
    auto* sdk = new CInstSdk(700, m_plugin->bench.module, at);
    m_plugin->bench.module->GetContents()->AddComponent(sdk);
    sdk->SetModule(CSdkModuleList::Instance().Find(module));
    EXPECT_TRUE(sdk->CreateInstance(nullptr, 0));
    return sdk;
  }
  // The stream module between the host's input and output, in the built sound.
  CInstSdk* AddBetweenHostPins() {
    m_plugin->Input(1);
    m_plugin->Output(1);
    CInstSdk* sdk = Add("stream");
    m_plugin->bench.Link(m_plugin->input, 0, sdk, 0);
    m_plugin->bench.Link(sdk, 0, m_plugin->output, 0);
    // The rebuild comes last, so the sound includes the component and both links.
    m_plugin->Rebuild();
    return sdk;
  }
  // Each block end: the floats the module found in its input ring.
  void WatchRings() {
    Calls().onCall = [this](const Call& c, const void* ring) {
      if (c.opcode != QMSDK_PROCESS_BLOCK) return;
      const float* floats = static_cast<const float*>(ring);
      // The code of a block call is the number of floats in the ring. They are copied because the
      // pointer is read only during the call.
      m_rings.emplace_back(floats, floats + c.code);
    };
  }
  std::vector<float> Block(const std::vector<float>& input) {
    // The output starts at -1, so a block that leaves it untouched cannot pass for silence.
    std::vector<std::vector<float>> in{input}, out{std::vector<float>(input.size(), -1.0f)};
    m_plugin->Block(in, out, 0, (int)input.size(), 1);
    return out[0];
  }

  std::unique_ptr<qm::test::PluginBench> m_plugin = std::make_unique<qm::test::PluginBench>();
  // One entry per block end, in order; an entry is empty for a module without stream inputs.
  std::vector<std::vector<float>> m_rings;
};

TEST_F(SdkStream, TheModuleSeesEachBlockAndIsHeardOneBlockLater) {
  AddBetweenHostPins();
  WatchRings();
  const std::vector<float> first = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<float> second = {11, 12, 13, 14, 15, 16, 17, 18};
  EXPECT_EQ(Block(first), std::vector<float>(8, 0.0f)) << "nothing written yet";
  ASSERT_EQ(m_rings.size(), 1u);
  // Eight samples of four lanes make 32 floats, and the single input channel appears in all four
  // lanes.
  ASSERT_EQ(m_rings[0].size(), 32u) << "four lanes per sample";
  for (size_t n = 0; n < 8; ++n)
    for (size_t lane = 0; lane < 4; ++lane) EXPECT_EQ(m_rings[0][4 * n + lane], first[n]) << n << " " << lane;
  const std::vector<float> heard = Block(second);
  // The module adds 1000 to what it read, so the first sample heard is 1 + 1000 = 1001, taken from
  // the previous block.
  for (size_t n = 0; n < 8; ++n) EXPECT_EQ(heard[n], first[n] + 1000.0f) << n;
  ASSERT_EQ(m_rings.size(), 2u);
  EXPECT_EQ(m_rings[1][0], 11.0f) << "the position starts again at 0 after each block";
}

TEST_F(SdkStream, AModuleThatOnlyListensIsStillCompiledIn) {
  m_plugin->Input(1);
  m_plugin->Output(1);
  CInstSdk* sdk = Add("listen");
  m_plugin->bench.Link(m_plugin->input, 0, sdk, 0);
  // The output pin stays unlinked, so nothing the host hears depends on the module, and it must be
  // kept in the sound all the same.
  m_plugin->Rebuild();
  WatchRings();
  Block({0.5f, 0.25f, 0.125f});
  ASSERT_EQ(m_rings.size(), 1u);
  ASSERT_EQ(m_rings[0].size(), 12u);
  EXPECT_EQ(m_rings[0][0], 0.5f);
  // Three samples make 12 floats; the third sample starts at 2 * 4 = 8.
  EXPECT_EQ(m_rings[0][8], 0.125f);
}

TEST_F(SdkStream, AModuleWithoutStreamPinsHasEmptyOffsetLists) {
  m_plugin->Output(1);
  CInstSdk* sdk = Add("values");
  m_plugin->Rebuild();
  int cursor = 0;
  sdk->R2L_AllocateOffsets(12345, cursor, 0);
  // A list for no pins is a single 0, not an empty vector.
  EXPECT_EQ(sdk->GetInputOffsetList(), std::vector<int32_t>{0});
  EXPECT_EQ(sdk->GetOutputOffsetList(), std::vector<int32_t>{0});
  WatchRings();
  Block({1, 2});
  ASSERT_EQ(m_rings.size(), 1u) << "the block end still reaches the module";
  EXPECT_TRUE(m_rings[0].empty());
}

TEST_F(SdkStream, DeletingTheComponentWhileAnotherThreadRendersIsClean) {
  CInstSdk* sdk = AddBetweenHostPins();
  std::atomic<int> blocks{0};
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<std::vector<float>> in{std::vector<float>(64, 0.5f)}, out{std::vector<float>(64)};
    while (!stop) {
      m_plugin->Block(in, out, 0, 64, 1);
      // Counted after the block is finished, so the waits below are for completed blocks.
      ++blocks;
    }
  });
  while (blocks < 5) std::this_thread::yield();
  {
    // The structure change of an edit: under the engine mutex, the sound rebuilt.
    CSingleLock lock(&GetGlobalEngineMutex());
    // Removal, deletion and rebuild stay under one lock; releasing it before the rebuild would let
    // a block run a sound that still refers to the deleted component.
    m_plugin->bench.module->GetContents()->RemoveComponent(sdk);
    delete sdk;
    m_plugin->Rebuild();
  }
  // Five further blocks show that rendering goes on after the deletion.
  const int after = blocks;
  while (blocks < after + 5) std::this_thread::yield();
  stop = true;
  // The thread uses this test's locals by reference, so it must have ended before they go.
  audio.join();
  // Exactly one destroy call: the deletion releases the instance, and the rebuild does not do so
  // again.
  EXPECT_EQ(Calls().Codes(QMSDK_DESTROY).size(), 1u);
}

}  // namespace
}  // namespace qm::sdktest
