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
#include "tools/tests/PluginTestKit.h"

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

std::string PackExample(const std::string& folder, const std::vector<BYTE>& schematic = BuildPassThroughSchematic(),
                        const std::string& name = "Example") {
  const std::string bundle = folder + "/" + name + ".vst3";
  CPluginPackRequest request;
  request.runtimePath = QM_MARVIK_LIBRARY;
  request.outputPath = CString((bundle + "/Contents/x86_64-linux/" + name + ".so").c_str());
  fs::create_directories(bundle + "/Contents/x86_64-linux");
  request.header.m_name = "Example";
  request.header.m_vst3Target = true;
  request.header.m_classId.Data1 = 0xE0A1;
  request.schematic = schematic;
  EXPECT_EQ(PackPluginPayload(request), PACK_OK);
  return bundle;
}

TEST(OfflinePlayer, APluginWithARubyComponentPlaysOnAMachineWithoutRuby) {
  Folder folder;
  InitCatalogue();
  const std::vector<qm::test::PluginPin> pins = {{CT_STREAM, "L"}, {CT_STREAM, "R"}};
  const std::string bundle =
      PackExample(folder.path, qm::test::SchematicWithRecord(qm::test::ModuleRecord(pins, pins, true, {1110})));
  const std::string wav = folder.path + "/out.wav";
  const std::string command = std::string("QM_RUBY_LIBRARY=/nonexistent/libruby-3.1.so.3.1 '") + QM_PLAY_TOOL +
                              "' --seconds 0.1 '" + bundle + "' '" + wav + "' 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) output += buffer;
  EXPECT_EQ(pclose(p), 0) << output;
  size_t said = 0;
  for (size_t at = output.find("Ruby disabled"); at != std::string::npos; at = output.find("Ruby disabled", at + 1))
    ++said;
  EXPECT_EQ(said, 1u) << output;
  EXPECT_GT(fs::file_size(wav), 44u);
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

// The README's example: the synthesiser plays the built-in chord. Two copies of the
// bundle, loaded side by side in this process, render the same samples.
TEST(OfflinePlayer, TheExampleSynthesiserPlaysTheChordAndTwoBundlesRenderAlike) {
  Folder folder;
  const std::vector<BYTE> synth = BuildExampleSchematic();
  const std::string first = PackExample(folder.path, synth, "SynthA");
  const std::string second = PackExample(folder.path, synth, "SynthB");
  qm::tools::CPlayOptions options;
  options.seconds = 1.0;
  options.blockSize = 256;
  options.toneHz = 0;
  options.midi = qm::tools::ChordPhrase(options.sampleRate, 0.25, 0.75);
  qm::tools::COfflinePlayer a, b;
  std::string error;
  ASSERT_TRUE(a.Open(first, options, error)) << error;
  ASSERT_TRUE(b.Open(second, options, error)) << error;
  qm::tools::CRenderedAudio outA, outB;
  for (int done = 0; done < 48000; done += 256) {
    const int n = std::min(256, 48000 - done);
    ASSERT_TRUE(a.RenderBlock(n, outA, error)) << error;
    ASSERT_TRUE(b.RenderBlock(n, outB, error)) << error;
  }
  ASSERT_EQ(outA.channels, 2);
  ASSERT_EQ(outA.Frames(), 48000);
  EXPECT_EQ(outA.samples, outB.samples);
  // Silence before the chord; a stereo signal while it holds; silence again once the
  // voices ended (no envelope: they end with the block of the release).
  EXPECT_EQ(qm::tools::MeasureLevels(outA, 0, 12000).peak, 0.0);
  const qm::tools::CLevels held = qm::tools::MeasureLevels(outA, 12800, 36000);
  EXPECT_GT(qm::tools::CLevels::Decibels(held.peak), -30.0);
  EXPECT_LT(qm::tools::CLevels::Decibels(held.peak), 0.0);
  for (int i = 12800; i < 36000; ++i)
    ASSERT_EQ(outA.samples[(size_t)i * 2], outA.samples[(size_t)i * 2 + 1]) << "both channels carry the sum, frame " << i;
  EXPECT_LT(qm::tools::MeasureLevels(outA, 36600, 48000).peak, 1e-5);
}

TEST(OfflinePlayer, AStandardMidiFileBecomesTimedMessages) {
  Folder folder;
  // Format 0, 96 ticks per quarter, tempo 60 bpm: note on at 0, note off after one
  // quarter (one second) in running status, then the end of the track.
  const unsigned char file[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                'M', 'T', 'r', 'k', 0, 0, 0, 18,
                                0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,
                                0x00, 0x91, 60, 100,
                                0x60, 60, 0,
                                0x00, 0xFF, 0x2F, 0x00};
  const std::string path = folder.path + "/phrase.mid";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(file, 1, sizeof file, f);
  std::fclose(f);
  std::vector<qm::tools::CTimedMidi> midi;
  std::string error;
  ASSERT_TRUE(qm::tools::ReadMidiFile(path, 48000, midi, error)) << error;
  ASSERT_EQ(midi.size(), 2u);
  EXPECT_EQ(midi[0].frame, 0);
  EXPECT_EQ(midi[0].status, 0x91);
  EXPECT_EQ(midi[1].frame, 48000);
  EXPECT_EQ(midi[1].status, 0x91);
  EXPECT_EQ(midi[1].data2, 0);
  // Cut short, the file still reads as far as it goes; not a MIDI file is refused.
  f = std::fopen(path.c_str(), "wb");
  std::fwrite(file, 1, sizeof file - 6, f);
  std::fclose(f);
  EXPECT_TRUE(qm::tools::ReadMidiFile(path, 48000, midi, error));
  EXPECT_EQ(midi.size(), 1u);
  EXPECT_FALSE(qm::tools::ReadMidiFile(QM_PLAY_TOOL, 48000, midi, error));
  EXPECT_NE(error.find("not a standard MIDI file"), std::string::npos) << error;
}

std::string PackVst2(const std::string& folder, const std::vector<BYTE>& schematic, const std::string& name,
                     int parameters) {
  CPluginPackRequest request;
  request.runtimePath = QM_CORVEL_LIBRARY;
  const std::string path = folder + "/" + name + ".so";
  request.outputPath = CString(path.c_str());
  request.header.m_name = name.c_str();
  request.header.m_uniqueId = "QmTs";
  request.header.m_programCount = (WORD)(parameters ? 1 : 0);
  request.header.m_parameterCount = (WORD)parameters;
  request.schematic = schematic;
  EXPECT_EQ(PackPluginPayload(request), PACK_OK);
  return path;
}

// The player renders VST 2 libraries too: the synthesiser as its VST 3 bundle does,
// and the gain effect at the level its parameter sets.
TEST(OfflinePlayer, Vst2LibrariesRenderAsTheirBundlesDo) {
  Folder folder;
  qm::tools::CPlayOptions options;
  options.seconds = 0.5;
  options.blockSize = 256;
  options.toneHz = 0;
  options.midi = qm::tools::ChordPhrase(options.sampleRate, 0.1, 0.4);
  const std::vector<BYTE> synth = BuildExampleSchematic();
  qm::tools::CRenderedAudio vst3, vst2;
  std::string error;
  ASSERT_TRUE(qm::tools::PlayBundleOffline(PackExample(folder.path, synth, "Synth3"), options, vst3, error)) << error;
  ASSERT_TRUE(qm::tools::PlayBundleOffline(PackVst2(folder.path, synth, "Synth2", 0), options, vst2, error)) << error;
  EXPECT_EQ(vst2.channels, 2);
  EXPECT_EQ(vst2.samples, vst3.samples);

  const std::string gain = PackVst2(folder.path, BuildGainEffectSchematic(), "Gain", 1);
  options.midi.clear();
  options.toneHz = 440;
  double levels[2];
  const float settings[2] = {1.0f, 0.5f};
  for (int k = 0; k < 2; ++k) {
    options.parameters = {{0, settings[k]}};
    qm::tools::CRenderedAudio audio;
    ASSERT_TRUE(qm::tools::PlayBundleOffline(gain, options, audio, error)) << error;
    levels[k] = qm::tools::CLevels::Decibels(qm::tools::MeasureLevels(audio, 4800).rms);
  }
  EXPECT_NEAR(levels[0], 20 * std::log10(0.5 / std::sqrt(2.0)), 0.1) << "the tone as it went in";
  EXPECT_NEAR(levels[0] - levels[1], 6.02, 0.1);
}

TEST(OfflinePlayer, ABundleThatDoesNotLoadIsNamed) {
  qm::tools::CRenderedAudio audio;
  std::string error;
  EXPECT_FALSE(qm::tools::PlayBundleOffline("/nonexistent/None.vst3", {}, audio, error));
  EXPECT_NE(error.find("/nonexistent/None.vst3/Contents/x86_64-linux/None.so"), std::string::npos) << error;
}

}  // namespace
