// An exported program offline: the tone example through its own output device, the
// synthesiser through its module's pins with a standard MIDI file, a damaged file,
// and what the export writes beside the program; started with audio and no server for
// its module's pins, the synthesiser says that it has no audio device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
  // A PNG icon is copied as it is (a picture that decodes: the runtime's own).
  const std::vector<uint8_t> png = ReadAll(fs::path(QM_RUNNEL_TEMPLATE).parent_path().parent_path() / "emblet.png");
  ASSERT_GT(png.size(), 8u);
  WriteAll(m_dir / "icon.png", png);
  const std::string program = ExportExampleProgram(m_dir, "--tone", "My Tone", {"--icon", m_dir / "icon.png", "--offline-devices"});
  ASSERT_FALSE(program.empty());
  EXPECT_TRUE(fs::status(program).permissions() == (fs::status(program).permissions() | fs::perms::owner_exec));
  EXPECT_EQ(ReadAll(program + ".png"), png);
  EXPECT_EQ(ReadText(program + ".desktop"), "[Desktop Entry]\nType=Application\nName=My Tone\nExec=\"" + program +
                                                "\"\nIcon=" + program + ".png\nTerminal=false\n");
}

// issue 124: the program's offline render overwrote its MIDI input with the WAV, and
// a folder given as the MIDI file said "out of memory". As the offline player has
// them: refused with a message and a status, nothing written, every input unchanged.
TEST_F(ProgramOffline, TheRenderNeverWritesWhatItReadsAndReadsOnlyFiles) {
  const std::string program = ExportExampleProgram(m_dir, "--tone", "Tone", {"--offline-devices"});
  ASSERT_FALSE(program.empty());
  const std::string midi = m_dir / "chord.mid";
  ASSERT_EQ(RunTool(QM_PLAY_TOOL, {"--save-chord", midi, "--seconds", "1"}).status, 0);
  const std::vector<std::string> inputs = {program, midi};
  auto contents = [&] {
    std::vector<std::vector<uint8_t>> all;
    for (const std::string& input : inputs) all.push_back(ReadAll(input));
    return all;
  };
  const auto before = contents();
  const std::string wav = m_dir / "out.wav";
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* message;
  } rows[] = {
      {"the MIDI file as the output", {"--offline", midi, "--seconds", "1", "--midi", midi}, 2, "itself; nothing written"},
      {"the program as the output", {"--offline", program, "--seconds", "1"}, 2, "itself; nothing written"},
      {"a folder as the MIDI file", {"--offline", wav, "--seconds", "1", "--midi", m_dir.Path()}, 1, "not a file"},
      {"no MIDI file there", {"--offline", wav, "--seconds", "1", "--midi", m_dir / "none.mid"}, 1, "no such file"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const CToolRun run = RunTool(program, r.arguments);
    EXPECT_EQ(run.status, r.status) << run.output;
    EXPECT_NE(run.output.find(r.message), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("out of memory"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(wav));
  }
  EXPECT_EQ(contents(), before) << "an input changed";
}

// The most memory a run of the program took, in kilobytes; -1 when it failed.
long PeakMemoryOf(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const bool started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!started) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

// issue 124: the render was held in memory until the end (8.4 GB for 11 200 s) and its
// header took a 32-bit size. Written block by block, a minute takes no more memory
// than five seconds, and the file holds every frame.
TEST_F(ProgramOffline, ALongRenderTakesNoMoreMemoryThanAShortOne) {
  const std::string program = ExportExampleProgram(m_dir, "--tone", "Tone", {"--offline-devices"});
  ASSERT_FALSE(program.empty());
  const long shortRun = PeakMemoryOf(program, {"--offline", m_dir / "short.wav", "--seconds", "5"});
  const long longRun = PeakMemoryOf(program, {"--offline", m_dir / "long.wav", "--seconds", "60"});
  ASSERT_GT(shortRun, 0);
  ASSERT_GT(longRun, 0);
  // A minute of 48 kHz stereo float is 23 MB; held in memory it would show.
  EXPECT_LT(longRun - shortRun, 6 * 1024) << shortRun << " kB against " << longRun << " kB";
  EXPECT_EQ(fs::file_size(m_dir / "long.wav"), 58u + 60u * 48000u * 2u * 4u);
}

}  // namespace
