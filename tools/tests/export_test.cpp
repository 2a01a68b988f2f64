// qm_export end to end: the example documents exported as a VST 3 bundle and a VST 2
// library that the offline player renders, needing only the C library; and the
// command's refusals, each with its message, a non-zero status and no file written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cmake/MissingDependency.h"
#include "platform/tests/ScratchFiles.h"
#include "stream/audio/tests/WaitUntil.h"
#include "tools/tests/ToolRun.h"

namespace {

namespace fs = std::filesystem;

using qm::test::RunTool;
using CRun = qm::test::CToolRun;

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
    EXPECT_GT(qm::test::PrintedPeak(play.output), -30.0) << play.output;
    EXPECT_LT(qm::test::PrintedPeak(play.output), 0.0) << play.output;
    rendered.push_back(qm::test::ReadAll(wav));
  }
  EXPECT_EQ(rendered[0], rendered[1]) << "both kinds render the same chord";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // (A sanitizer build's libraries need the sanitizer's run-time besides.)
  for (const std::string& library : {vst3, vst2})
    EXPECT_EQ(Needed(library), (std::vector<std::string>{"libm.so.6", "libc.so.6", "ld-linux-x86-64.so.2"})) << library;
#endif
#ifdef QM_EXPORTS_CARRY_BRIDGE
  for (const std::string& library : {vst3, vst2})
    EXPECT_TRUE(fs::is_regular_file(fs::path(library).parent_path() / "libqm_cvbridge.so")) << library;
#endif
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

// Exports that would destroy what they were given, or write a program that cannot
// play, stop with a message and a non-zero status, write nothing and leave every
// input as it was. A tool without a window asks nobody: a target that exists is kept
// unless --overwrite says otherwise.
TEST_F(ExportCommand, ExportsThatWouldLoseInputsOrSoundWriteNothing) {
  const std::string out = m_dir / "out";
  fs::create_directories(out);
  ASSERT_EQ(RunTool(QM_EXAMPLE_TOOL, {"--tone", "--document", m_dir / "tone.qms"}).status, 0);
  fs::copy_file(m_dir / "synth.qms", out + "/Named.so");  // documents named like a VST 2 and a VST 3 target
  const std::string inside = out + "/Inside.vst3/Contents/x86_64-linux/Inside.so";
  fs::create_directories(fs::path(inside).parent_path());
  fs::copy_file(m_dir / "synth.qms", inside);
  qm::test::WriteText(out + "/Kept.so", "earlier export");
  qm::test::WriteText(m_dir / "picture.png", "not a picture");
  qm::test::WriteAll(m_dir / "signature.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
  qm::test::WriteText(m_dir / "notes.txt", "a text file, not a document");
  const std::string bundleFolder = out + "/Host.vst3/Contents/x86_64-linux";
  fs::create_directories(bundleFolder);
  const std::vector<std::string> inputs = {m_dir / "synth.qms", m_dir / "tone.qms", out + "/Named.so", inside,
                                           out + "/Kept.so", m_dir / "picture.png", m_dir / "signature.png",
                                           m_dir / "notes.txt"};
  // No JACK server of that name: the tone's low-latency device cannot open.
  const std::string noServer = "JACK_DEFAULT_SERVER=qm-export-test-no-server";
  const std::vector<std::string> common = {"--ruby-libraries", "none", "--folder", out};
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* message;
    std::vector<std::string> absent;
  } rows[] = {
      {"program named like its document", {"--program", "--name", "synth.qms", "--folder", m_dir.Path(), "--overwrite",
       m_dir / "synth.qms"}, 1, "would overwrite the input", {}},
      {"vst2 target is the document", {"--vst2", "--name", "Named", "--unique-id", "QmNm", "--overwrite",
       out + "/Named.so"}, 1, "would overwrite the input", {out + "/Named.vst3", out + "/libqm_cvbridge.so"}},
      {"vst3 target is the document", {"--vst3", "--name", "Inside", "--overwrite", inside}, 1,
       "would overwrite the input", {out + "/libqm_cvbridge.so"}},
      {"existing target kept by default", {"--vst3", "--vst2", "--name", "Kept", "--unique-id", "QmKp", m_dir / "synth.qms"},
       1, "not overwritten (--overwrite replaces it)", {out + "/Kept.vst3"}},
      {"icon not a picture", {"--program", "--name", "Iconic", "--icon", m_dir / "picture.png", m_dir / "synth.qms"}, 1,
       "--icon", {out + "/Iconic", out + "/Iconic.desktop", out + "/Iconic.png", out + "/libqm_cvbridge.so"}},
      {"icon missing", {"--program", "--name", "Iconic", "--icon", m_dir / "none.png", m_dir / "synth.qms"}, 1,
       "cannot be read", {out + "/Iconic", out + "/Iconic.desktop", out + "/libqm_cvbridge.so"}},
      {"icon a folder", {"--program", "--name", "Iconic", "--icon", m_dir.Path(), m_dir / "synth.qms"}, 1,
       "cannot be read", {out + "/Iconic", out + "/Iconic.desktop", out + "/libqm_cvbridge.so"}},
      // issue 124: only the PNG signature was copied as the icon, which no desktop shows.
      {"icon only a PNG signature", {"--program", "--name", "Iconic", "--icon", m_dir / "signature.png",
       m_dir / "synth.qms"}, 1, "does not decode", {out + "/Iconic", out + "/Iconic.desktop", out + "/Iconic.png"}},
      // issue 124: a file that is no document said "archive exception: end of file", twice.
      {"not a document", {"--vst3", "--name", "Notes", m_dir / "notes.txt"}, 1, "is not a document, or a damaged one",
       {out + "/Notes.vst3"}},
      // issue 124: a folder inside a bundle nested the new bundle inside that one.
      {"folder inside a bundle", {"--vst3", "--name", "Nested", "--folder", bundleFolder, m_dir / "synth.qms"}, 1,
       "lies inside the bundle", {bundleFolder + "/Nested.vst3"}},
      {"audio device missing", {"--program", "--name", "Tone", "--start-audio", m_dir / "tone.qms"}, 1,
       "\"JACK\" could not be opened", {out + "/Tone", out + "/Tone.desktop", out + "/libqm_cvbridge.so"}},
  };
  auto sums = [&] {
    std::vector<std::vector<uint8_t>> bytes;
    for (const std::string& input : inputs) bytes.push_back(qm::test::ReadAll(input));
    return bytes;
  };
  const auto before = sums();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> arguments = {noServer, QM_EXPORT_TOOL};
    arguments.insert(arguments.end(), common.begin(), common.end());
    arguments.insert(arguments.end(), r.arguments.begin(), r.arguments.end());
    const CRun run = RunTool("/usr/bin/env", arguments);
    EXPECT_EQ(run.status, r.status) << run.output;
    EXPECT_NE(run.output.find("qm_export: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(r.message), std::string::npos) << run.output;
    for (const std::string& path : r.absent) EXPECT_FALSE(fs::exists(path)) << path;
    // Each refusal is said once.
    const size_t said = run.output.find(r.message);
    EXPECT_EQ(run.output.find(r.message, said + 1), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("qm_export failed"), std::string::npos) << run.output;
    // libjack's complaints that no server runs are not repeated: one line says it.
    EXPECT_EQ(run.output.find("JACK: Cannot connect to server"), std::string::npos) << run.output;
    // libjack speaks only through our log.
    EXPECT_EQ(run.output.find("\nCannot connect to server"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.rfind("Cannot connect to server", 0), std::string::npos) << run.output;
  }
  EXPECT_EQ(sums(), before) << "an input changed";

  // Accepted by name, the lost device is still said; a program export says nothing
  // about packing, which nobody asked for.
  const CRun accepted = RunTool("/usr/bin/env", {noServer, QM_EXPORT_TOOL, "--ruby-libraries", "none", "--folder", out,
                                                 "--program", "--name", "Tone", "--start-audio",
                                                 "--drop-missing-devices", m_dir / "tone.qms"});
  EXPECT_EQ(accepted.status, 0) << accepted.output;
  EXPECT_NE(accepted.output.find("dropped: the low-latency (ASIO) output's device \"JACK\""), std::string::npos)
      << accepted.output;
  EXPECT_EQ(accepted.output.find("pack"), std::string::npos) << accepted.output;
  // issue 124: libjack's own lines and the driver's box said nothing a Linux user could
  // act on; the missing server is said in this platform's words, once.
  const size_t said = accepted.output.find("JACK: no JACK server is running");
  EXPECT_NE(said, std::string::npos) << accepted.output;
  EXPECT_EQ(accepted.output.find("JACK: no JACK server is running", said + 1), std::string::npos) << accepted.output;
  EXPECT_EQ(accepted.output.find("JACK: Cannot connect to server"), std::string::npos) << accepted.output;
  EXPECT_TRUE(fs::exists(out + "/Tone"));
}

TEST_F(ExportCommand, LaunchStartsTheHostProgramWithThePluginOrSaysItIsMissing) {
  // The host program sits in the installation's folder: the build's, above the tools.
  const fs::path stagel = fs::path(QM_EXPORT_TOOL).parent_path().parent_path() / "stagel";
  ASSERT_FALSE(fs::exists(stagel)) << "left over from an earlier run: " << stagel;
  const std::string record = m_dir / "stagel-arguments";
  setenv("QM_FAKE_STAGEL_RECORD", record.c_str(), 1);
  const CRun missing = Export({"--vst3", "--name", "Launched", "--launch"});
  EXPECT_EQ(missing.status, 0) << missing.output;
  EXPECT_NE(missing.output.find("no host program at"), std::string::npos) << missing.output;

  // A fake host program that records its arguments, one a line.
  qm::test::WriteText(stagel.string(), "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$QM_FAKE_STAGEL_RECORD.part\"\n"
                                       "mv \"$QM_FAKE_STAGEL_RECORD.part\" \"$QM_FAKE_STAGEL_RECORD\"\n");
  fs::permissions(stagel, fs::perms::owner_all);
  const CRun launched = Export({"--vst3", "--name", "Launched", "--launch", "--overwrite"});
  const bool recorded = qm::test::WaitUntil([&] { return fs::exists(record); });
  fs::remove(stagel);
  unsetenv("QM_FAKE_STAGEL_RECORD");
  EXPECT_EQ(launched.status, 0) << launched.output;
  ASSERT_TRUE(recorded) << "the host program was not started";
  EXPECT_EQ(qm::test::ReadText(record), m_dir / "out/Launched.vst3/Contents/x86_64-linux/Launched.so\n");
}

// Ardour (a Debian test dependency) indexes VST 3 bundles with a scanner program of its
// own, which loads the library, asks its factory and writes what it found to a cache.
std::string ArdourScanner() {
  for (const fs::path& folder : {fs::path("/usr/lib"), fs::path("/usr/lib/x86_64-linux-gnu")}) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
      if (entry.path().filename().string().rfind("ardour", 0) == 0 && fs::exists(entry.path() / "ardour-vst3-scanner"))
        return (entry.path() / "ardour-vst3-scanner").string();
  }
  return std::string();
}

TEST_F(ExportCommand, ArdoursScannerListsTheExportedBundle) {
  const std::string scanner = ArdourScanner();
  if (scanner.empty()) QM_MISSING << "Ardour is not installed";
  const CRun run = Export({"--vst3", "--name", "Scanned Synth", "--vendor", "Quillmere", "--kind", "1",
                           "--sub-category", "Instrument|Synth"});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string bundle = m_dir / "out/Scanned Synth.vst3";
  // Its libraries beside it; its cache and the plug-in's files in the scratch folder.
  const CRun scan = RunTool("env", {"LD_LIBRARY_PATH=" + fs::path(scanner).parent_path().string(), "HOME=" + m_dir.Path(),
                                    "XDG_CACHE_HOME=" + (m_dir / "cache"), "XDG_CONFIG_HOME=" + (m_dir / "config"),
                                    "XDG_DATA_HOME=" + (m_dir / "data"), scanner, "--force", "--verbose", bundle});
  EXPECT_EQ(scan.status, 0) << scan.output;
  EXPECT_NE(scan.output.find("Found Plugin: Scanned Synth"), std::string::npos) << scan.output;
  for (const char* attribute : {"name=\"Scanned Synth\"", "vendor=\"Quillmere\"", "category=\"Instrument|Synth\"",
                                "n_outputs=\"2\"", "n_midi_inputs=\"1\""})
    EXPECT_NE(scan.output.find(attribute), std::string::npos) << attribute << "\n" << scan.output;
}

}  // namespace
