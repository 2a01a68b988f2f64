// The offline player and the example schematic: the example packs into a bundle
// whose plug-in passes the player's tone through, sample for sample, and the player
// writes what it produced as a WAV file that reads back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/CPluginHeader.h"
#include "tools/COfflinePlayer.h"
#include "tools/ExampleSchematic.h"
#include "tools/PayloadPacker.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "qm-player-test-XXXXXX").string();
    path = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string path;
};

std::string PackExample(const std::string& folder) {
  const std::string bundle = folder + "/Example.vst3";
  CPluginPackRequest request;
  request.runtimePath = QM_MARVIK_LIBRARY;
  request.outputPath = CString((bundle + "/Contents/x86_64-linux/Example.so").c_str());
  fs::create_directories(bundle + "/Contents/x86_64-linux");
  request.header.m_name = "Example";
  request.header.m_vst3Target = true;
  request.header.m_classId.Data1 = 0xE0A1;
  request.schematic = BuildExampleSchematic();
  EXPECT_EQ(PackPluginPayload(request), PACK_OK);
  return bundle;
}

TEST(OfflinePlayer, PlaysTheExampleIntoAWavFile) {
  Folder folder;
  const std::string bundle = PackExample(folder.path);
  qm::tools::CPlayOptions options;
  options.seconds = 0.1;
  options.blockSize = 300;  // the last block is short
  qm::tools::CRenderedAudio audio;
  std::string error;
  ASSERT_TRUE(qm::tools::PlayBundleOffline(bundle, options, audio, error)) << error;
  EXPECT_EQ(audio.channels, 2);
  EXPECT_EQ(audio.Frames(), 4800);
  // The example passes its inputs through: the tone comes back to the sample.
  const double step = 2.0 * M_PI * options.toneHz / options.sampleRate;
  for (int i = 0; i < audio.Frames(); ++i) {
    const float expected = 0.5f * (float)std::sin(step * i);
    ASSERT_NEAR(audio.samples[(size_t)i * 2], expected, 1e-6f) << "frame " << i;
    ASSERT_NEAR(audio.samples[(size_t)i * 2 + 1], expected, 1e-6f) << "frame " << i;
  }

  const std::string wav = folder.path + "/out.wav";
  ASSERT_TRUE(qm::tools::WriteWavFile(wav, audio, error)) << error;
  std::vector<unsigned char> bytes(fs::file_size(wav));
  FILE* f = std::fopen(wav.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
  auto u32 = [&](size_t at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | (uint32_t)bytes[at + 3] << 24; };
  EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
  EXPECT_EQ(u32(4), bytes.size() - 8);
  EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(bytes[20], 3);   // float samples
  EXPECT_EQ(bytes[22], 2);   // channels
  EXPECT_EQ(u32(24), 48000u);
  EXPECT_EQ(u32(46), 4800u);  // frames in the fact chunk
  EXPECT_EQ(std::memcmp(bytes.data() + 50, "data", 4), 0);
  EXPECT_EQ(u32(54), 4800u * 2 * 4);
}

TEST(OfflinePlayer, ABundleThatDoesNotLoadIsNamed) {
  qm::tools::CRenderedAudio audio;
  std::string error;
  EXPECT_FALSE(qm::tools::PlayBundleOffline("/nonexistent/None.vst3", {}, audio, error));
  EXPECT_NE(error.find("/nonexistent/None.vst3/Contents/x86_64-linux/None.so"), std::string::npos) << error;
}

}  // namespace
