// qm_export end to end: the example documents exported as a VST 3 bundle and a VST 2
// library that the offline player renders, needing only the C library; and the
// command's refusals, each with its message, a non-zero status and no file written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/tests/ScratchFiles.h"

namespace {

namespace fs = std::filesystem;

struct CRun {
  int status = -1;
  std::string output;  // standard output and standard error
};

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

CRun RunTool(const std::string& program, const std::vector<std::string>& arguments) {
  std::string command = Quote(program);
  for (const std::string& a : arguments) command += " " + Quote(a);
  command += " 2>&1";
  CRun run;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return run;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) run.output += buffer;
  const int raw = pclose(p);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

std::vector<std::string> Needed(const std::string& library) {
  std::vector<std::string> names;
  const CRun run = RunTool("readelf", {"-d", library});
  size_t at = 0;
  while ((at = run.output.find("Shared library: [", at)) != std::string::npos) {
    at += 17;
    names.push_back(run.output.substr(at, run.output.find(']', at) - at));
  }
  return names;
}

// The peak level the player prints, in dBFS; a large negative number for silence.
double PeakOf(const std::string& output) {
  const size_t at = output.find("peak ");
  if (at == std::string::npos) return -1000;
  return std::stod(output.substr(at + 5));
}

class ExportCommand : public ::testing::Test {
 protected:
  ExportCommand() {
    EXPECT_EQ(RunTool(QM_EXAMPLE_TOOL, {"--document", m_dir / "synth.qms"}).status, 0);
  }
  CRun Export(std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"--folder", m_dir / "out", "--ruby-libraries", "none", m_dir / "synth.qms"});
    return RunTool(QM_EXPORT_TOOL, arguments);
  }
  qm::test::ScratchFolder m_dir{"qm-export-command"};
};

TEST_F(ExportCommand, TheSynthesiserExportsAsBothPluginKindsThatPlayTheChord) {
  const CRun run = Export({"--vst3", "--vst2", "--name", "Example", "--vendor", "Quillmere", "--unique-id", "QmEx",
                           "--kind", "1", "--sub-category", "Instrument|Synth"});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string bundle = m_dir / "out/Example.vst3";
  const std::string vst3 = bundle + "/Contents/x86_64-linux/Example.so", vst2 = m_dir / "out/Example.so";
  EXPECT_EQ(run.output, vst3 + "\n" + vst2 + "\n");
  std::vector<std::vector<uint8_t>> rendered;
  for (const std::string& plugin : {bundle, vst2}) {
    SCOPED_TRACE(plugin);
    const std::string wav = plugin + ".wav";
    const CRun play = RunTool(QM_PLAY_TOOL, {"--seconds", "1", plugin, wav});
    ASSERT_EQ(play.status, 0) << play.output;
    EXPECT_GT(PeakOf(play.output), -30.0) << play.output;
    EXPECT_LT(PeakOf(play.output), 0.0) << play.output;
    rendered.push_back(qm::test::ReadAll(wav));
  }
  EXPECT_EQ(rendered[0], rendered[1]) << "both kinds render the same chord";
  for (const std::string& library : {vst3, vst2})
    EXPECT_EQ(Needed(library), (std::vector<std::string>{"libm.so.6", "libc.so.6", "ld-linux-x86-64.so.2"})) << library;
}

TEST_F(ExportCommand, RefusalsStopTheCommandWithAMessageAndNoFile) {
  fs::create_directories(m_dir / "out");
  qm::test::WriteText(m_dir / "out/Kept.so", "earlier export");
  qm::test::WriteAll(m_dir / "cut.qms", [&] {
    std::vector<uint8_t> bytes = qm::test::ReadAll(m_dir / "synth.qms");
    bytes.resize(bytes.size() / 2);
    return bytes;
  }());
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;
    std::vector<const char*> absent;
  } rows[] = {
      // Refusing one overwrite stops the whole command: the bundle is not written either.
      {"overwrite refused", {"--vst3", "--vst2", "--name", "Kept", "--unique-id", "QmKp", "--keep-existing"},
       "not overwritten", {"out/Kept.vst3"}},
      {"32-bit target", {"--vst3", "--name", "Old", "--x86"}, "Couldn't create VST3 Plugin!", {"out/Old.vst3"}},
      {"32-bit vst2", {"--vst2", "--name", "Old", "--unique-id", "QmOl", "--x86"}, "Couldn't create VST Plugin!",
       {"out/Old.so"}},
      {"no such module", {"--vst3", "--name", "None", "--module", "Nothing Here"}, "no module", {"out/None.vst3"}},
      {"no unique id", {"--vst2", "--name", "NoId"}, "four-character", {"out/NoId.so"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const CRun run = Export(r.arguments);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find(r.message), std::string::npos) << run.output;
    for (const char* path : r.absent) EXPECT_FALSE(fs::exists(m_dir / path)) << path;
  }
  EXPECT_EQ(qm::test::ReadText(m_dir / "out/Kept.so"), "earlier export");
  // A damaged document: the reader's error, caught at the command's boundary.
  const CRun damaged = RunTool(QM_EXPORT_TOOL, {"--vst3", "--name", "Damaged", "--folder", m_dir / "out", m_dir / "cut.qms"});
  EXPECT_NE(damaged.status, 0);
  EXPECT_NE(damaged.output.find("qm_export: "), std::string::npos) << damaged.output;
  EXPECT_FALSE(fs::exists(m_dir / "out/Damaged.vst3"));
}

}  // namespace
