// The example synthesiser's module entered, played and left, then entered and played
// again in one process, as plug-in validators and hosts that scan before they play do
// (entry, instance, render, exit, entry, instance, render): in the VST 3 bundle and the
// VST 2 library through the in-tree host, and in the program runtime in this process.
// The second life renders what the first did, sample for sample.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/OfflineAudio.h"
#include "platform/tests/ScratchFiles.h"
#include "runnel/CProgramRuntime.h"
#include "tools/COfflinePlayer.h"
#include "tools/tests/RenderedChord.h"
#include "tools/tests/ToolRun.h"

namespace {

using qm::test::ExpectChordSounds;
using qm::test::RunTool;

constexpr double kRate = 48000.0;
constexpr double kSeconds = 0.5;

// The synthesiser exported once for every case: a VST 3 bundle, a VST 2 library and a
// program, all of the same document.
class ModuleReentry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = new qm::test::ScratchFolder("qm-module-reentry");
    const std::string document = *s_folder / "synth.qms";
    const qm::test::CToolRun written = RunTool(QM_EXAMPLE_TOOL, {"--document", document});
    ASSERT_EQ(written.status, 0) << written.output;
    const qm::test::CToolRun exported =
        RunTool(QM_EXPORT_TOOL, {"--vst3", "--vst2", "--program", "--name", "Reentry", "--vendor", "Quillmere",
                                 "--unique-id", "QmRe", "--kind", "1", "--folder", s_folder->Path(),
                                 "--ruby-libraries", "none", document});
    ASSERT_EQ(exported.status, 0) << exported.output;
  }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
  }

  static std::vector<qm::CTimedMidi> Chord() { return qm::ChordPhrase(kRate, 0.05, 0.3); }

  // One life of a plug-in: the player loads the library (its module entry), makes the
  // instance, renders and closes, which releases the instance and leaves the module.
  static qm::CRenderedAudio PlayPlugin(const std::string& plugin) {
    qm::tools::CPlayOptions options;
    options.sampleRate = kRate;
    options.blockSize = 512;
    options.seconds = kSeconds;
    options.toneHz = 0;
    options.midi = Chord();
    qm::CRenderedAudio out;
    std::string error;
    EXPECT_TRUE(qm::tools::PlayBundleOffline(plugin, options, out, error)) << error;
    return out;
  }

  // One life of the program runtime: entry, engine, render, engine gone, exit.
  static qm::CRenderedAudio RunProgram(const std::string& program) {
    qm::CRenderedAudio out;
    if (!CProgramRuntime::Enter(CString(program.c_str()))) {
      ADD_FAILURE() << "the program's entry failed";
      return out;
    }
    {
      CProgramRuntime runtime;
      runtime.UseOfflineDrivers(kRate, 256);
      runtime.Load();
      std::string error;
      EXPECT_TRUE(runtime.RenderOffline(kSeconds, Chord(), out, error)) << error;
    }
    CProgramRuntime::Exit();
    return out;
  }

  static qm::test::ScratchFolder* s_folder;
};

qm::test::ScratchFolder* ModuleReentry::s_folder = nullptr;

TEST_F(ModuleReentry, EachFormRendersTheSameSamplesAfterItsModuleWasLeftAndEnteredAgain) {
  struct Row {
    const char* name;
    std::string path;
    bool program;
  };
  const Row rows[] = {
      {"VST 3 bundle", *s_folder / "Reentry.vst3", false},
      {"VST 2 library", *s_folder / "Reentry.so", false},
      {"program runtime", *s_folder / "Reentry", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const qm::CRenderedAudio first = row.program ? RunProgram(row.path) : PlayPlugin(row.path);
    ExpectChordSounds(first);
    // A third life as well: pluginval enters twice before it plays.
    for (int life = 2; life <= 3; ++life) {
      SCOPED_TRACE(life);
      const qm::CRenderedAudio again = row.program ? RunProgram(row.path) : PlayPlugin(row.path);
      ASSERT_EQ(again.channels, first.channels);
      ASSERT_EQ(again.samples.size(), first.samples.size());
      size_t differing = 0;
      for (size_t i = 0; i < first.samples.size(); ++i)
        differing += first.samples[i] == again.samples[i] ? 0 : 1;
      EXPECT_EQ(differing, 0u) << "of " << first.samples.size() << " samples";
    }
  }
}

}  // namespace
