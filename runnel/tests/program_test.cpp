// An exported program offline: the tone example through its own output device, the
// synthesiser through its module's pins with a standard MIDI file, a damaged file,
// and what the export writes beside the program; started with audio and no server for
// its module's pins, the synthesiser says that it has no audio device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runnel/tests/ProgramTestKit.h"

namespace {

namespace fs = std::filesystem;
using namespace qm::test;

class ProgramOffline : public ::testing::Test {
 protected:
  ScratchFolder m_dir{"qm-program"};
};

TEST_F(ProgramOffline, TheToneExamplePlaysThroughItsOwnDevice) {
  const std::string program = ExportExampleProgram(m_dir, "--tone", "Tone", {"--offline-devices"});
  ASSERT_FALSE(program.empty());
  const CToolRun run = RunTool(program, {"--offline", m_dir / "tone.wav", "--seconds", "3"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_GT(PrintedPeak(run.output), -30.0) << run.output;
  EXPECT_LT(PrintedPeak(run.output), 0.0) << run.output;
  // 3 s of 48 kHz stereo float after a 58-byte header.
  EXPECT_EQ(fs::file_size(m_dir / "tone.wav"), 58u + 3u * 48000u * 2u * 4u);
}

TEST_F(ProgramOffline, TheSynthesiserPlaysTheChordOfAMidiFile) {
  const std::string program = ExportExampleProgram(m_dir, "", "Synth");
  ASSERT_FALSE(program.empty());
  // The offline player's chord, from 0.25 s to 2.5 s.
  ASSERT_EQ(RunTool(QM_PLAY_TOOL, {"--save-chord", m_dir / "chord.mid", "--seconds", "3"}).status, 0);
  const CToolRun chord = RunTool(program, {"--offline", m_dir / "chord.wav", "--seconds", "3", "--midi", m_dir / "chord.mid"});
  ASSERT_EQ(chord.status, 0) << chord.output;
  EXPECT_GT(PrintedPeak(chord.output), -30.0) << chord.output;
  EXPECT_LT(PrintedPeak(chord.output), 0.0) << chord.output;
  // Without notes the synthesiser is silent.
  const CToolRun quiet = RunTool(program, {"--offline", m_dir / "quiet.wav", "--seconds", "1"});
  ASSERT_EQ(quiet.status, 0) << quiet.output;
  EXPECT_EQ(PrintedPeak(quiet.output), -1000) << quiet.output;
}

TEST_F(ProgramOffline, ASynthesiserStartedWithAudioAndNoServerSaysItHasNoAudioDevice) {
  const std::string program = ExportExampleProgram(m_dir, "", "Synth", {"--start-audio"});
  ASSERT_FALSE(program.empty());
  // No server, headless: the program plays for a moment and ends.
  CNoJackServer noServer;
  struct Headless {
    Headless() {
      if (const char* d = std::getenv("DISPLAY")) display = d;
      unsetenv("DISPLAY");
    }
    ~Headless() {
      if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    }
    std::string display;
  } headless;
  const CToolRun run = RunTool(program, {"--seconds", "0.5"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("no audio device"), std::string::npos) << run.output;
}

TEST_F(ProgramOffline, ADamagedProgramSaysFileCorrupted) {
  const std::string program = ExportExampleProgram(m_dir, "--tone", "Tone", {"--offline-devices"});
  ASSERT_FALSE(program.empty());
  // Only the payload is cut: the runtime in front of it stays whole.
  const uintmax_t payload = fs::file_size(program) - fs::file_size(QM_RUNNEL_TEMPLATE);
  ASSERT_GT(payload, 200u);
  struct Row {
    const char* name;
    uintmax_t cut;  // bytes taken off the end
  } rows[] = {{"trailer cut", 3}, {"table cut", 100}, {"entry cut", payload / 2}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string copy = m_dir / "damaged";
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    fs::resize_file(copy, fs::file_size(copy) - r.cut);
    const CToolRun run = RunTool(copy, {"--offline", m_dir / "damaged.wav", "--seconds", "1"});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("File corrupted!"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(m_dir / "damaged.wav"));
  }
}

TEST_F(ProgramOffline, TheExportWritesTheIconAndTheDesktopFileBesideTheProgram) {
  // A PNG icon is copied as it is.
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 'i', 'c', 'o', 'n'};
  WriteAll(m_dir / "icon.png", png);
  const std::string program = ExportExampleProgram(m_dir, "--tone", "My Tone", {"--icon", m_dir / "icon.png", "--offline-devices"});
  ASSERT_FALSE(program.empty());
  EXPECT_TRUE(fs::status(program).permissions() == (fs::status(program).permissions() | fs::perms::owner_exec));
  EXPECT_EQ(ReadAll(program + ".png"), png);
  EXPECT_EQ(ReadText(program + ".desktop"), "[Desktop Entry]\nType=Application\nName=My Tone\nExec=\"" + program +
                                                "\"\nIcon=" + program + ".png\nTerminal=false\n");
}

}  // namespace
