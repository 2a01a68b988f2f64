// Several instances of the example synthesiser's library in one process, as a host
// makes them for several tracks: the library stays loaded (a first instance holds it)
// and each later instance, made after the one before it is gone or while another
// plays on a second thread, renders the chord sample for sample as the first did.
// Instances share the library's globals but not their sound: nothing one instance
// builds may carry another instance's addresses or state.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/OfflineAudio.h"
#include "platform/tests/ScratchFiles.h"
#include "tools/COfflinePlayer.h"
#include "tools/tests/RenderedChord.h"
#include "tools/tests/ToolRun.h"

namespace {

using qm::test::ExpectChordSounds;
using qm::test::RunTool;

constexpr double kRate = 48000.0;
constexpr double kSeconds = 0.4;
constexpr int kBlock = 512;
constexpr int kInstances = 4;

class PluginInstances : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_folder = new qm::test::ScratchFolder("qm-plugin-instances");
    const std::string document = *s_folder / "synth.qms";
    const qm::test::CToolRun written = RunTool(QM_EXAMPLE_TOOL, {"--document", document});
    ASSERT_EQ(written.status, 0) << written.output;
    const qm::test::CToolRun exported =
        RunTool(QM_EXPORT_TOOL, {"--vst3", "--vst2", "--name", "Instances", "--vendor", "Quillmere",
                                 "--unique-id", "QmIn", "--kind", "1", "--folder", s_folder->Path(),
                                 "--ruby-libraries", "none", document});
    ASSERT_EQ(exported.status, 0) << exported.output;
  }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
  }

  // The host sets every parameter of each instance to the same values before its
  // first block (its track's automation, a preset), or leaves them at their defaults.
  static qm::tools::CPlayOptions Options(bool set, double seconds = kSeconds) {
    qm::tools::CPlayOptions options;
    if (set) options.parameters = {{0, 0.6f}, {1, 0.3f}, {2, 0.02f}, {3, 0.2f}, {4, 0.8f}};
    options.sampleRate = kRate;
    options.blockSize = kBlock;
    options.seconds = seconds;
    options.toneHz = 0;
    // The chord starts with the first block, as a host's first play does.
    options.midi = qm::ChordPhrase(kRate, 0.0, 0.25);
    return options;
  }

  static qm::CRenderedAudio Play(const std::string& plugin, bool set) { return Play(plugin, Options(set)); }
  static qm::CRenderedAudio Play(const std::string& plugin, const qm::tools::CPlayOptions& options) {
    qm::CRenderedAudio out;
    std::string error;
    EXPECT_TRUE(qm::tools::PlayBundleOffline(plugin, options, out, error)) << error;
    return out;
  }
  // Instances between the others whose host first turns every parameter to an end
  // (the volume down, the filter shut; then all up, at another rate and block size),
  // and back to the values the others take where they take set ones.
  static void PlayAtTheEnds(const std::string& plugin, bool set) {
    for (float end : {0.0f, 1.0f}) {
      qm::tools::CPlayOptions options = Options(set);
      for (int i = 0; i < 5; ++i) options.parameters.insert(options.parameters.begin(), {i, end});
      if (end > 0) {
        options.sampleRate = 96000.0;
        options.blockSize = 64;
      }
      (void)Play(plugin, options);
    }
  }

  struct Form {
    const char* name;
    std::string path;
    bool set;
  };
  static std::vector<Form> Forms() {
    const std::string vst3 = *s_folder / "Instances.vst3", vst2 = *s_folder / "Instances.so";
    return {{"VST 3 bundle, defaults", vst3, false}, {"VST 2 library, defaults", vst2, false},
            {"VST 3 bundle, parameters set", vst3, true}, {"VST 2 library, parameters set", vst2, true}};
  }

  static qm::test::ScratchFolder* s_folder;
};

qm::test::ScratchFolder* PluginInstances::s_folder = nullptr;


// How many of `later`'s first samples differ from `first`'s.
size_t Differing(const qm::CRenderedAudio& first, const qm::CRenderedAudio& later) {
  EXPECT_EQ(later.channels, first.channels);
  EXPECT_GE(later.samples.size(), first.samples.size());
  if (later.channels != first.channels || later.samples.size() < first.samples.size()) return first.samples.size();
  size_t differing = 0;
  for (size_t i = 0; i < first.samples.size(); ++i) differing += first.samples[i] == later.samples[i] ? 0 : 1;
  return differing;
}

// An instance that stays open all along holds the library, as a host's first track
// does; the instances after it come and go one at a time.
TEST_F(PluginInstances, InstancesMadeInARowRenderTheFirstOnesSamples) {
  for (const Form& form : Forms()) {
    SCOPED_TRACE(form.name);
    qm::tools::COfflinePlayer holder;
    std::string error;
    ASSERT_TRUE(holder.Open(form.path, Options(form.set), error)) << error;
    const qm::CRenderedAudio first = Play(form.path, form.set);
    ExpectChordSounds(first);
    for (int n = 2; n <= kInstances; ++n) {
      SCOPED_TRACE(n);
      if (n == 3) PlayAtTheEnds(form.path, form.set);
      const qm::CRenderedAudio later = Play(form.path, form.set);
      EXPECT_EQ(Differing(first, later), 0u) << "of " << first.samples.size() << " samples";
    }
    holder.Close();
  }
}

// One instance plays on a second thread, block after block, while the test makes
// instances one after another on its own: each renders what a lone instance renders,
// and so does the one playing.
TEST_F(PluginInstances, InstancesMadeWhileAnotherPlaysOnASecondThreadRenderTheSameSamples) {
  for (const Form& form : Forms()) {
    SCOPED_TRACE(form.name);
    const qm::CRenderedAudio first = Play(form.path, form.set);
    ExpectChordSounds(first);

    qm::tools::COfflinePlayer playing;
    std::string error;
    const double longSeconds = 60.0;
    ASSERT_TRUE(playing.Open(form.path, Options(form.set, longSeconds), error)) << error;
    std::atomic<bool> stop{false};
    qm::CRenderedAudio played;
    played.channels = playing.OutputChannels();
    played.sampleRate = kRate;
    std::string playError;
    bool playedWell = true;
    std::thread player([&] {
      const long long total = std::llround(longSeconds * kRate), least = first.Frames();
      for (long long done = 0; done < total && (done < least || !stop.load()); done += kBlock)
        if (!playing.RenderBlock(kBlock, played, playError)) {
          playedWell = false;
          return;
        }
    });
    for (int n = 2; n <= kInstances; ++n) {
      SCOPED_TRACE(n);
      const qm::CRenderedAudio later = Play(form.path, form.set);
      EXPECT_EQ(Differing(first, later), 0u) << "of " << first.samples.size() << " samples";
    }
    stop = true;
    player.join();
    EXPECT_TRUE(playedWell) << playError;
    playing.Close();
    // The playing instance's own first blocks, while the others were made.
    EXPECT_EQ(Differing(first, played), 0u) << "of " << first.samples.size() << " samples of the playing one";
  }
}

// Instances open at the same time, as tracks of one song, each rendered a block in
// turn: each renders what a lone instance renders.
TEST_F(PluginInstances, InstancesOpenTogetherRenderTheSameSamples) {
  for (const Form& form : Forms()) {
    SCOPED_TRACE(form.name);
    const qm::CRenderedAudio first = Play(form.path, form.set);
    ExpectChordSounds(first);
    std::vector<std::unique_ptr<qm::tools::COfflinePlayer>> players;
    std::vector<qm::CRenderedAudio> rendered(kInstances);
    std::string error;
    for (int n = 0; n < kInstances; ++n) {
      players.push_back(std::make_unique<qm::tools::COfflinePlayer>());
      ASSERT_TRUE(players.back()->Open(form.path, Options(form.set), error)) << error;
      rendered[(size_t)n].channels = players.back()->OutputChannels();
      rendered[(size_t)n].sampleRate = kRate;
    }
    for (int done = 0; done < first.Frames(); done += kBlock)
      for (int n = 0; n < kInstances; ++n)
        ASSERT_TRUE(players[(size_t)n]->RenderBlock((int)std::min<long long>(kBlock, first.Frames() - done), rendered[(size_t)n], error))
            << error;
    for (int n = 0; n < kInstances; ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(Differing(first, rendered[(size_t)n]), 0u) << "of " << first.samples.size() << " samples";
    }
  }
}

}  // namespace
