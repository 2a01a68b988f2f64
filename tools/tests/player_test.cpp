// The offline player and the example schematic: the example packs into a bundle
// whose plug-in passes the player's tone through, sample for sample, and the player
// writes what it produced as a WAV file that reads back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

#include "app/CPluginHeader.h"
#include "tools/COfflinePlayer.h"
#include "tools/ExampleSchematic.h"
#include "tools/PayloadPacker.h"
#include "tools/tests/PluginTestKit.h"
#include "tools/tests/SoundCheck.h"
#include "tools/tests/ToolRun.h"
#include "platform/sndfile_flat.h"
#include "platform/tests/ScratchFiles.h"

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

// issue 124: the WAV writer put a 32-bit size in the header whatever the length, so a
// render past 4 GiB read back as a few seconds. Past what a RIFF file holds the
// header is RF64's; a sparse file of that length reads back with every frame.
TEST(OfflinePlayer, AWavHeaderPastFourGibReadsBackWithItsFullLength) {
  const qm::SndFileApi* sndfile = qm::GetSndFileApi();
  ASSERT_NE(sndfile, nullptr);
  qm::test::ScratchFolder folder;
  const struct {
    const char* name;
    uint64_t frames;
    const char* id;
  } rows[] = {{"the longest RIFF file", (0xFFFFFFFFull - 50) / 8, "RIFF"},
              {"one frame more", (0xFFFFFFFFull - 50) / 8 + 1, "RF64"},
              {"a day at 48 kHz", 86400ull * 48000, "RF64"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> header = qm::WavHeader(2, 48000, row.frames);
    ASSERT_EQ(std::memcmp(header.data(), row.id, 4), 0);
    const std::string path = folder / "long.wav";
    qm::test::WriteAll(path, header);
    fs::resize_file(path, header.size() + row.frames * 8);  // sparse: no data written
    SF_INFO info = {};
    SNDFILE* file = sndfile->open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ((uint64_t)info.frames, row.frames);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 48000);
    sndfile->close(file);
    fs::remove(path);
  }
  // A stream that expects such a length writes RF64 from the start; ended early, its
  // header holds what was written.
  qm::CWavFileStream stream;
  std::string error;
  const std::string path = folder / "stream.wav";
  ASSERT_TRUE(stream.Open(path, 2, 48000, 86400ull * 48000, error)) << error;
  const std::vector<float> block(2 * 100, 0.25f);
  ASSERT_TRUE(stream.Write(block.data(), 100, error)) << error;
  ASSERT_TRUE(stream.Finish(error)) << error;
  SF_INFO info = {};
  SNDFILE* file = sndfile->open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(info.frames, 100);
  float first[2] = {};
  EXPECT_EQ(sndfile->read_float(file, first, 2), 2);
  EXPECT_EQ(first[1], 0.25f);
  sndfile->close(file);
  EXPECT_EQ(std::memcmp(qm::test::ReadAll(path).data(), "RF64", 4), 0);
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
  // voices faded out (30 ms after the release).
  EXPECT_EQ(qm::tools::MeasureLevels(outA, 0, 12000).peak, 0.0);
  const qm::tools::CLevels held = qm::tools::MeasureLevels(outA, 12800, 36000);
  EXPECT_GT(qm::tools::CLevels::Decibels(held.peak), -30.0);
  EXPECT_LT(qm::tools::CLevels::Decibels(held.peak), 0.0);
  for (int i = 12800; i < 36000; ++i)
    ASSERT_EQ(outA.samples[(size_t)i * 2], outA.samples[(size_t)i * 2 + 1]) << "both channels carry the sum, frame " << i;
  EXPECT_LT(qm::tools::MeasureLevels(outA, 38400, 48000).peak, 1e-5);
}

std::string PackVst2(const std::string& folder, const std::vector<BYTE>& schematic, const std::string& name,
                     int parameters);

// The largest step between neighbouring samples of the first channel from `from` to
// `to`.
float LargestStep(const qm::tools::CRenderedAudio& audio, int from, int to) {
  float largest = 0;
  for (int i = std::max(from, 1); i < to; ++i)
    largest = std::max(largest, std::fabs(audio.samples[(size_t)i * audio.channels] -
                                          audio.samples[(size_t)(i - 1) * audio.channels]));
  return largest;
}

// The chord's notes fade out when they are let go: no step in the 20 ms after the
// note-off is larger than the steps of the sounding chord (a voice cut off at once
// would jump from its level to silence).
TEST(OfflinePlayer, TheChordEndsWithoutAClick) {
  Folder folder;
  qm::tools::CPlayOptions options;
  options.seconds = 1.0;
  options.blockSize = 512;
  options.toneHz = 0;
  options.midi = qm::tools::ChordPhrase(options.sampleRate, 0.25, 0.75);
  qm::tools::CRenderedAudio audio;
  std::string error;
  ASSERT_TRUE(qm::tools::PlayBundleOffline(PackExample(folder.path, BuildExampleSchematic(), "Synth"), options, audio,
                                           error))
      << error;
  const int on = 12000, off = 36000, window = 960;  // 20 ms at 48 kHz
  const float sounding = LargestStep(audio, on + window, off);
  ASSERT_GT(sounding, 0.0f);
  EXPECT_LE(LargestStep(audio, off, off + window), sounding);
  // The notes start without a jump too, and still sound a little after the note-off.
  EXPECT_LE(LargestStep(audio, on, on + 48), sounding);
  EXPECT_GT(qm::tools::MeasureLevels(audio, off + 240, off + 480).peak, 1e-4);
}

// Inserted on a track, the gain example passes the sound at full level.
TEST(OfflinePlayer, TheGainExampleStartsAtFullLevel) {
  Folder folder;
  qm::tools::CPlayOptions options;
  options.seconds = 0.2;
  qm::tools::CRenderedAudio audio;
  std::string error;
  ASSERT_TRUE(qm::tools::PlayBundleOffline(PackExample(folder.path, BuildGainEffectSchematic(), "Gain"), options,
                                           audio, error))
      << error;
  EXPECT_NEAR(qm::tools::CLevels::Decibels(qm::tools::MeasureLevels(audio, 4800).rms),
              20 * std::log10(0.5 / std::sqrt(2.0)), 0.1);
}

// A library cut short is answered with a message and exit status 1: the player
// never lets the dynamic linker map segments with nothing behind them.
TEST(OfflinePlayer, TruncatedLibrariesAreRefusedWithAMessage) {
  Folder folder;
  const std::string bundle = PackExample(folder.path, BuildPassThroughSchematic(), "Cut");
  const std::string vst2 = PackVst2(folder.path, BuildPassThroughSchematic(), "Cut2", 0);
  for (const std::string& library : {bundle + "/Contents/x86_64-linux/Cut.so", vst2}) {
    const uintmax_t size = fs::file_size(library);
    fs::resize_file(library, size / 2);
  }
  for (const std::string& plugin : {bundle, vst2}) {
    SCOPED_TRACE(plugin);
    const std::string errors = folder.path + "/stderr.txt";
    const int status = std::system(("'" + std::string(QM_PLAY_TOOL) + "' --seconds 0.1 '" + plugin + "' '" +
                                    folder.path + "/out.wav' >/dev/null 2>'" + errors + "'")
                                       .c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in(errors);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("qm_play: "), std::string::npos) << text;
    EXPECT_NE(text.find("reaches past the end of the file"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(folder.path + "/out.wav"));
  }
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
  // A file cut short (its track claims more bytes than are left) is refused whole, as
  // the sequencer refuses it; so is a file that is not a MIDI file.
  f = std::fopen(path.c_str(), "wb");
  std::fwrite(file, 1, sizeof file - 6, f);
  std::fclose(f);
  EXPECT_FALSE(qm::tools::ReadMidiFile(path, 48000, midi, error));
  EXPECT_NE(error.find("not a standard MIDI file"), std::string::npos) << error;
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

// The players run the transport as hosts do: stopped for the first block, then
// playing. An all sound off (the plug-in's own on its first stopped block, a CC 120
// between notes, a transport stop and start) once left the synthesiser mute for
// good; every note after each of them sounds at its pitch and ends with its release.
TEST(OfflinePlayer, NotesAfterAnAllSoundOffOrATransportStopSoundInBothFormats) {
  Folder folder;
  const std::vector<BYTE> synth = BuildExampleSchematic();
  qm::tools::CPlayOptions options;
  options.seconds = 2.0;
  options.blockSize = 256;
  options.toneHz = 0;
  struct Note {
    int pitch;
    double on, off;
  };
  const Note notes[] = {{57, 0.1, 0.45}, {64, 0.7, 1.05}, {69, 1.4, 1.75}};
  auto frame = [&](double seconds) { return std::llround(seconds * options.sampleRate); };
  for (const Note& n : notes) {
    options.midi.push_back({frame(n.on), 0x90, (uint8_t)n.pitch, 100});
    options.midi.push_back({frame(n.off), 0x80, (uint8_t)n.pitch, 0});
  }
  options.midi.push_back({frame(0.6), 0xB0, 120, 0});  // all sound off between the first two notes
  options.transport.push_back({frame(1.2), false});    // and a stop and start between the last two
  options.transport.push_back({frame(1.3), true});
  const std::string plugins[] = {PackExample(folder.path, synth, "Synth3"), PackVst2(folder.path, synth, "Synth2", 0)};
  for (const std::string& plugin : plugins) {
    SCOPED_TRACE(plugin);
    qm::tools::CRenderedAudio audio;
    std::string error;
    ASSERT_TRUE(qm::tools::PlayBundleOffline(plugin, options, audio, error)) << error;
    const qm::test::CSound sound{audio.channels, audio.sampleRate, audio.samples};
    for (const Note& n : notes) {
      SCOPED_TRACE(n.pitch);
      EXPECT_GT(qm::test::PeakOf(sound, n.on + 0.05, n.off), 0.01) << "the note is silent";
      EXPECT_NEAR(qm::test::PitchOf(sound, n.on + 0.05, n.off), qm::test::NoteHz(n.pitch), 0.5);
      EXPECT_LT(qm::test::PeakOf(sound, n.off + 0.1, n.off + 0.2), 1e-5) << "still sounding after its release";
    }
  }
}

// The player's output never lands on what it reads: the plug-in's library (mapped
// while it plays: writing it killed the player with SIGBUS), a file inside its
// bundle, or the MIDI file it plays. Each is refused with a message and status 2,
// nothing written and every input unchanged.
TEST(OfflinePlayer, OutputsOnThePluginOrItsInputsAreRefused) {
  Folder folder;
  const std::string bundle = PackExample(folder.path, BuildPassThroughSchematic(), "Own");
  const std::string inner = bundle + "/Contents/x86_64-linux/Own.so";
  const std::string vst2 = PackVst2(folder.path, BuildGainEffectSchematic(), "Own2", 1);
  const std::string midi = folder.path + "/phrase.mid";
  std::string error;
  ASSERT_TRUE(qm::tools::WriteMidiFile(midi, qm::tools::ChordPhrase(48000, 0.0, 0.05), 48000, error)) << error;
  const std::vector<std::string> inputs = {inner, vst2, midi};
  auto contents = [&] {
    std::vector<std::string> all;
    for (const std::string& input : inputs) {
      std::ifstream in(input, std::ios::binary);
      all.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  };
  const auto before = contents();
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
    std::string absent;
  } rows[] = {
      {"the bundle's library", {bundle, inner}, "inside the plug-in's bundle", ""},
      {"the library named directly", {inner, inner}, "itself", ""},
      {"inside the bundle", {bundle, bundle + "/Contents/out.wav"}, "inside the plug-in's bundle", bundle + "/Contents/out.wav"},
      {"inside the bundle, library named", {inner, bundle + "/out.wav"}, "inside the plug-in's bundle", bundle + "/out.wav"},
      {"the VST 2 library", {vst2, vst2}, "itself", ""},
      {"the MIDI file", {"--midi", midi, vst2, midi}, "itself", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> arguments = {"--seconds", "0.1"};
    arguments.insert(arguments.end(), r.arguments.begin(), r.arguments.end());
    const qm::test::CToolRun run = qm::test::RunTool(QM_PLAY_TOOL, arguments);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("qm_play: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(r.message), std::string::npos) << run.output;
    if (!r.absent.empty()) {
      EXPECT_FALSE(fs::exists(r.absent));
    }
  }
  EXPECT_EQ(contents(), before) << "an input changed";
}

// A plug-in named without a folder is the file in the working folder: the dynamic
// linker would search its library path for such a name.
TEST(OfflinePlayer, APluginNamedWithoutAFolderIsTheOneHere) {
  Folder folder;
  PackVst2(folder.path, BuildGainEffectSchematic(), "Example Gain", 1);
  const qm::test::CToolRun run = qm::test::RunTool(
      "/bin/sh", {"-c", "cd " + qm::test::ShellQuote(folder.path) + " && " + qm::test::ShellQuote(QM_PLAY_TOOL) +
                            " --seconds 0.1 'Example Gain.so' out.wav"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_GT(fs::file_size(folder.path + "/out.wav"), 44u) << run.output;
}

TEST(OfflinePlayer, ABundleThatDoesNotLoadIsNamed) {
  qm::tools::CRenderedAudio audio;
  std::string error;
  EXPECT_FALSE(qm::tools::PlayBundleOffline("/nonexistent/None.vst3", {}, audio, error));
  EXPECT_NE(error.find("/nonexistent/None.vst3/Contents/x86_64-linux/None.so"), std::string::npos) << error;
}

}  // namespace
