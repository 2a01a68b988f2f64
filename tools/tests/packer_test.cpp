/*
 * Runs the packer executable as a child process on real and damaged inputs, then judges it by its
 * exit status, its stderr text and the files it leaves. The tests work in scratch folders of their
 * own, most of them filled by WriteInputs with the two runtimes and a schematic that loads. What
 * was packed is read back through CPayloadContainer, and HeaderOf turns a block's bytes into a
 * CPluginHeader to compare field by field or whole. RunProgram serves where the exit status is
 * enough, RunPacker where the message counts too. An output path that already exists is refused
 * without --overwrite, so the tests either use a fresh output name for each pack or pass that
 * option.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/CPayloadContainer.h"
#include "app/CSchematicZip.h"
#include "app/PluginClassId.h"
#include "app/tests/storage_test_util.h"
#include "tools/ExampleSchematic.h"
#include "tools/PayloadPacker.h"

namespace {

using namespace qm::test;  // the storage test kit: scratch folders, whole-file reads, child programs

// Reads only the header record at the front of a mod.qms entry and leaves the schematic after it
// unread. It is handed both zipped and plain entries, so ReadSchematicStream has to cope with
// either form.
CPluginHeader HeaderOf(const std::vector<BYTE>& entry) {
  CMemFile stream(entry.data(), entry.size());
  CPluginHeader h;
  ReadSchematicStream(stream, [&](CArchive& ar) { ReadPluginHeader(ar, h); });
  return h;
}

// The header of the plug-in library at `path`.
CPluginHeader PackedHeader(const std::string& path) {
  // A library that cannot be read, or that carries no block, gives a default-constructed header
  // and no test failure here. Callers that need to tell the two apart must check the packer's exit
  // status first. The order of the || matters: Blocks() is looked at only after a successful read,
  // and Blocks()[0] only when there is one.
  CPayloadContainer reader;
  ScratchFolder target;
  if (!reader.Read(CString(path.c_str()), CString(target.Path().c_str())) || reader.Blocks().empty())
    return CPluginHeader();
  return HeaderOf(reader.Blocks()[0].bytes);
}

// The built runtimes and a schematic that loads, where the packer's checks want them.
void WriteInputs(const ScratchFolder& dir) {
  // copy_file throws when its target exists, so this can be called just once per folder. The names
  // matter to the tests: rt.so is the VST 3 runtime and vst2.so the VST 2 one, and the packer
  // refuses either in the other's place.
  std::filesystem::copy_file(QM_MARVIK_LIBRARY, dir / "rt.so");
  std::filesystem::copy_file(QM_CORVEL_LIBRARY, dir / "vst2.so");
  WriteAll(dir / "schematic.bin", BuildPassThroughSchematic());
}

TEST(Packer, CommandLineBuildsTheHeaderAndEntries) {
  ScratchFolder dir;
  WriteInputs(dir);
  WriteAll(dir / "cert", Bytes("pem"));
  // The zipped form comes first and the plain one second, because both go to the same out.so and
  // only the second run carries --overwrite.
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain" : "zip");
    std::vector<std::string> args = {
        "--name", "Packed", "--vendor", "V", "--version", "258", "--class-id",
        "00112233445566778899AABBCCDDEEFF", "--colour", "102030", "--editor", "320x240.5",
        "--no-wavetable-cache", "--schematic", dir / "schematic.bin", "--cert", dir / "cert",
        "--file", "RubyInc\\a.rb=" + (dir / "cert"), dir / "rt.so", dir / "out.so"};
    // The second form is packed over the first.
    if (plain) args.insert(args.begin(), {"--plain", "--overwrite"});
    ASSERT_EQ(RunProgram(QM_PACK_TOOL, args), 0);

    CPayloadContainer reader;
    ScratchFolder target;
    // Reading does two things: the schematic entry stays in memory as a block, while the --cert
    // and --file payloads are written into the target folder. That is why exactly one block is
    // expected although three things were packed.
    ASSERT_TRUE(reader.Read(CString((dir / "out.so").c_str()), CString(target.Path().c_str())));
    ASSERT_EQ(reader.Blocks().size(), 1u);
    const CPayloadBlock& block = reader.Blocks()[0];
    EXPECT_EQ(block.name, CString("mod.qms"));
    EXPECT_EQ(block.role, 0);
    // A zip file starts with the letters PK, so the zipped entry must show them and the plain one
    // must not.
    EXPECT_EQ(block.bytes[0] == 'P' && block.bytes[1] == 'K', !plain);

    CPluginHeader expected;
    expected.m_formatVersion = 175;
    expected.m_vst3Target = true;
    expected.m_target64 = true;
    expected.m_name = "Packed";
    expected.m_vendor = "V";
    expected.m_version = 258;
    const BYTE id[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                         0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    // The id is compared as raw bytes in the order of the text, not as GUID fields. The text
    // 00112233... must be stored as 00 11 22 33, which a little-endian machine reads back as a
    // Data1 of 0x33221100.
    std::memcpy(&expected.m_classId, id, 16);
    // The six digits of --colour fill the low three bytes and the packer sets the top byte to FF,
    // so 102030 becomes 0xFF102030.
    expected.m_backgroundColour = 0xFF102030u;
    expected.m_editorWidth = 320.0f;
    // 240.5 has an exact float value, so the fraction given to --editor can be compared for
    // equality.
    expected.m_editorHeight = 240.5f;
    expected.m_waveTableCache = false;
    EXPECT_EQ(HeaderOf(block.bytes), expected);
    // The whole entry: the header record, then the schematic archive.
    const std::vector<BYTE> plainEntry = BuildSchematicEntry(expected, ReadAll(dir / "schematic.bin"), false, 5);
    std::vector<BYTE> unpacked = block.bytes;
    if (!plain) {
      CMemFile stream(block.bytes.data(), block.bytes.size());
      CSchematicZip zip(&stream, true, 5);
      // The buffer is one byte longer than the entry expected, so an entry that is too long is
      // noticed: with 1000 bytes expected, a longer one fills 1001 and the comparison fails. The
      // resize then cuts the buffer to what was really read, which shows an entry that is too
      // short.
      unpacked.assign(plainEntry.size() + 1, 0);
      unpacked.resize(zip.Archive().Read(unpacked.data(), (UINT)unpacked.size()));
      zip.Close();
    }
    EXPECT_EQ(unpacked, plainEntry);
    EXPECT_EQ(ReadAll(target / "cert.pem"), Bytes("pem"));
    // The payload was named with a backslash, RubyInc\a.rb, and comes out as a file in a RubyInc
    // folder.
    EXPECT_EQ(ReadAll(target / "RubyInc/a.rb"), Bytes("pem"));
  }
}

TEST(Packer, CommandLineFailures) {
  ScratchFolder dir;
  WriteAll(dir / "rt.so", Bytes("runtime"));
  struct Row {
    const char* name;
    std::vector<std::string> args;
  };
  const Row rows[] = {
      {"no output", {dir / "rt.so"}},
      {"missing runtime", {dir / "absent.so", dir / "out.so"}},
      {"unknown option", {"--frobnicate", dir / "rt.so", dir / "out.so"}},
      {"bad number", {"--version", "12x", dir / "rt.so", dir / "out.so"}},
      {"bad level", {"--level", "10", dir / "rt.so", dir / "out.so"}},
      {"bad class id", {"--class-id", "0011", dir / "rt.so", dir / "out.so"}},
      {"unreadable file", {"--file", "a=" + (dir / "absent"), dir / "rt.so", dir / "out.so"}},
      {"missing value", {dir / "rt.so", dir / "out.so", "--name"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_NE(RunProgram(QM_PACK_TOOL, row.args), 0);
    // The rows share one output name, so this also makes sure that the next row starts without an
    // out.so.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.so"));
  }
}

// Runs the packer and returns its exit status and what it printed on stderr.
std::pair<int, std::string> RunPacker(const ScratchFolder& dir, const std::vector<std::string>& args) {
  // argv only borrows the strings' memory, so args must stay alive and unchanged until the spawn.
  // posix_spawn takes non-const pointers, hence the casts, and finds the end of the list by the
  // closing null.
  std::vector<char*> argv = {const_cast<char*>(QM_PACK_TOOL)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string errors = dir / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 of the child goes to a file that is truncated at each run, so a loop over rows
  // never sees the message of an earlier row.
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  int status = -1;
  // The wait happens only if the spawn gave a pid; a failed spawn leaves status at -1. A normal
  // exit is decoded, so that exit code 1, which Linux reports as 256, is returned as 1. A child
  // ended by a signal leaves the raw wait status.
  if (posix_spawn(&pid, QM_PACK_TOOL, &actions, nullptr, argv.data(), environ) == 0 &&
      waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    status = WEXITSTATUS(status);
  posix_spawn_file_actions_destroy(&actions);
  // Read only after the wait, when the child has finished writing.
  std::vector<BYTE> text = ReadAll(errors);
  return {status, std::string(text.begin(), text.end())};
}

TEST(Packer, BundleOutputsGetTheirFolders) {
  ScratchFolder dir;
  WriteInputs(dir);
  struct Row {
    const char* name;
    std::string output;
    std::string library;
  };
  // None of these folders exist beforehand, so the packer has to create them. The library is named
  // after the bundle folder and not after --name: every row packs the name Demo, yet the second
  // must produce Two.so.
  const Row rows[] = {
      {"bundle folder", dir / "export/Demo Synth.vst3", dir / "export/Demo Synth.vst3/Contents/x86_64-linux/Demo Synth.so"},
      {"bundle folder with slash", dir / "b/Two.vst3/", dir / "b/Two.vst3/Contents/x86_64-linux/Two.so"},
      {"library inside a bundle", dir / "c/Three.vst3/Contents/x86_64-linux/Three.so",
       dir / "c/Three.vst3/Contents/x86_64-linux/Three.so"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(RunProgram(QM_PACK_TOOL, {"--name", "Demo", dir / "rt.so", row.output}), 0);
    CPayloadContainer reader;
    ScratchFolder target;
    ASSERT_TRUE(reader.Read(CString(row.library.c_str()), CString(target.Path().c_str())));
    // No schematic is given here, and the library still carries one block, which holds the header.
    ASSERT_EQ(reader.Blocks().size(), 1u);
    EXPECT_EQ(HeaderOf(reader.Blocks()[0].bytes).m_name, CString("Demo"));
  }
}

TEST(Packer, FailuresNameThePathAndWhy) {
  ScratchFolder dir;
  WriteInputs(dir);
  // One folder serves two rows, as a schematic that cannot be read and as an output that cannot be
  // written.
  std::filesystem::create_directory(dir / "folder.qms");
  WriteAll(dir / "kept.so", Bytes("earlier pack"));
  // Neither bundle exists on disk. The expected message holds the outer path in resolved form, and
  // weakly_canonical is used for it because canonical throws on a path that does not exist.
  const std::string inner = dir / "outer.vst3/Contents/x86_64-linux/Inner.vst3";
  const std::string innerLibrary = inner + "/Contents/x86_64-linux/Inner.so";
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  const Row rows[] = {
      // issue 124: the export kept an existing target unless --overwrite; the packer
      // wrote over it without a word. One rule for both now.
      {"output exists", {dir / "rt.so", dir / "kept.so"},
       (dir / "kept.so") + " exists; not overwritten (--overwrite replaces it), nothing written"},
      {"bundle inside a bundle", {dir / "rt.so", inner},
       "cannot write " + innerLibrary + ": its bundle would lie inside the bundle " +
           std::filesystem::weakly_canonical(dir / "outer.vst3").string()},
      {"missing runtime", {dir / "absent.so", dir / "out.so"},
       "cannot read the runtime (the built plug-in library) " + (dir / "absent.so") + ": No such file or directory"},
      {"missing schematic", {"--schematic", dir / "absent.qms", dir / "rt.so", dir / "out.so"},
       "cannot read the schematic archive " + (dir / "absent.qms") + ": No such file or directory"},
      {"schematic is a folder", {"--schematic", dir / "folder.qms", dir / "rt.so", dir / "out.so"},
       "cannot read the schematic archive " + (dir / "folder.qms") + ": it is a folder"},
      {"missing payload file", {"--cert", dir / "absent.pem", dir / "rt.so", dir / "out.so"},
       "cannot read the payload file " + (dir / "absent.pem") + ": No such file or directory"},
      {"output folder missing", {dir / "rt.so", dir / "none/out.so"},
       "cannot write " + (dir / "none/out.so") + ": its folder " + (dir / "none") + " does not exist"},
      {"output is a folder", {dir / "rt.so", dir / "folder.qms"},
       "cannot write " + (dir / "folder.qms") + ": it is a folder"},
      {"VST 2 without a four-character id", {"--vst2", "--unique-id", "abc", dir / "rt.so", dir / "out.so"},
       "a VST 2 plug-in (--vst2) needs a four-character --unique-id, not abc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto [status, errors] = RunPacker(dir, row.args);
    EXPECT_EQ(status, 1);
    // The whole of stderr is compared, so an extra warning or a second line fails the row as well.
    EXPECT_EQ(errors, "qm_pack: " + row.message + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.so"));
  }
  // Checked after the loop, since the rows that were refused must have left the existing file's
  // bytes alone and made no folders for the inner bundle.
  EXPECT_EQ(ReadAll(dir / "kept.so"), Bytes("earlier pack"));
  EXPECT_FALSE(std::filesystem::exists(inner));
  // Asked for, the overwrite is done.
  EXPECT_EQ(RunPacker(dir, {"--overwrite", dir / "rt.so", dir / "kept.so"}).first, 0);
  EXPECT_NE(ReadAll(dir / "kept.so"), Bytes("earlier pack"));
}

// Hosts know a VST 3 plug-in by its class id: one packed without an id gets one
// derived from its vendor and name, the same each time it is packed; an all-zero id
// is refused.
TEST(Packer, ClassIdsAreDerivedStableAndNeverZero) {
  ScratchFolder dir;
  WriteInputs(dir);
  // Vendor, schematic and runtime stay the same between calls, so only the name can make the ids
  // differ. Each call needs its own output name, as --overwrite is not passed.
  auto pack = [&](const std::string& name, const std::string& out) {
    return RunPacker(dir, {"--vendor", "Quillmere", "--name", name, "--schematic", dir / "schematic.bin", dir / "rt.so",
                           dir / out});
  };
  ASSERT_EQ(pack("Example", "a.so").first, 0);
  ASSERT_EQ(pack("Example Gain", "b.so").first, 0);
  ASSERT_EQ(pack("Example", "c.so").first, 0);
  const GUID a = PackedHeader(dir / "a.so").m_classId, b = PackedHeader(dir / "b.so").m_classId,
             again = PackedHeader(dir / "c.so").m_classId;
  EXPECT_FALSE(IsNullClassId(a));
  EXPECT_FALSE(IsNullClassId(b));
  EXPECT_NE(a, b);
  EXPECT_EQ(a, again);
  // Ties the packed id to the function itself, called with the vendor first and the name second. A
  // change to the derivation would still pass here, yet give plug-ins packed without an id a new
  // identity in hosts.
  EXPECT_EQ(a, DerivePluginClassId("Quillmere", "Example"));

  auto [status, errors] = RunPacker(dir, {"--class-id", "00000000000000000000000000000000", "--name", "Zero",
                                          dir / "rt.so", dir / "zero.so"});
  EXPECT_EQ(status, 1);
  // Only the start of the message is fixed; what follows it may be reworded.
  EXPECT_NE(errors.find("qm_pack: --class-id 00000000000000000000000000000000 is no class id"), std::string::npos)
      << errors;
  EXPECT_FALSE(std::filesystem::exists(dir / "zero.so"));
}

// The kind byte: VST 2 hosts read it as the instrument flag, VST 3 hosts as the index
// of the sub-category they file the plug-in under.
TEST(Packer, InstrumentsAreFiledAsInstruments) {
  ScratchFolder dir;
  WriteInputs(dir);
  struct Row {
    const char* name;
    std::vector<std::string> options;
    int kind;
  } rows[] = {
      {"VST 3 effect", {}, 0},
      {"VST 3 instrument", {"--kind", "1"}, 19},
      {"VST 3 synth", {"--kind", "1", "--sub-category", "Instrument|Synth"}, 24},
      {"VST 3 sub-category in any case", {"--sub-category", "fx|delay"}, 2},
      {"VST 3 sub-category by index", {"--sub-category", "25"}, 25},
      {"VST 2 instrument", {"--vst2", "--unique-id", "QmEx", "--kind", "1"}, 1},
      {"VST 2 effect", {"--vst2", "--unique-id", "QmEx"}, 0},
      {"VST 2 synth by sub-category", {"--vst2", "--unique-id", "QmEx", "--sub-category", "Instrument|Synth"}, 1},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Looks at the first option only, so a VST 2 row must begin with --vst2 or it is packed with
    // the wrong runtime.
    const bool vst2 = row.options.size() > 0 && row.options[0] == "--vst2";
    const std::string out = dir / ("kind" + std::to_string(n++) + ".so");
    std::vector<std::string> args = row.options;
    args.insert(args.end(), {"--name", "Kind", dir / (vst2 ? "vst2.so" : "rt.so"), out});
    auto [status, errors] = RunPacker(dir, args);
    // Stops here on failure, because PackedHeader would answer with a default header for a library
    // that was not written.
    ASSERT_EQ(status, 0) << errors;
    // The same options give different numbers by format: --kind 1 alone is stored as 19 for VST 3
    // and as 1 for VST 2, and Instrument|Synth as 24 and 1.
    EXPECT_EQ(PackedHeader(out).m_kind, row.kind);
  }
  EXPECT_EQ(RunPacker(dir, {"--sub-category", "Fx|Nothing", dir / "rt.so", dir / "bad.so"}).first, 1);
}

// Damaged or mismatched inputs are refused with a message before anything is
// written, and the inputs stay as they were.
TEST(Packer, DamagedOrMismatchedInputsAreRefused) {
  ScratchFolder dir;
  WriteInputs(dir);
  WriteAll(dir / "text.so", Bytes("#!/bin/sh\necho not a library\n"));
  const std::vector<BYTE> runtime = ReadAll(dir / "rt.so");
  // The first half keeps the ELF header intact, so this file gets past the check that stops
  // text.so and fails on what the header points to.
  WriteAll(dir / "half.so", std::vector<BYTE>(runtime.begin(), runtime.begin() + runtime.size() / 2));
  std::vector<BYTE> random(4000);
  uint32_t state = 20261217;
  // A fixed seed gives the same bytes on every run. The arithmetic wraps modulo 2^32, and the top
  // byte is taken because the low bits of such a generator repeat after short periods.
  for (BYTE& b : random) b = (BYTE)((state = state * 1664525u + 1013904223u) >> 24);
  WriteAll(dir / "random.bin", random);
  const std::vector<BYTE> schematic = ReadAll(dir / "schematic.bin");
  WriteAll(dir / "cut.bin", std::vector<BYTE>(schematic.begin(), schematic.end() - 6));
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string output;
    std::string message;  // a part of what is printed
  } rows[] = {
      {"a text file as runtime", {dir / "text.so"}, dir / "out.so", "not an ELF file"},
      {"a truncated runtime", {dir / "half.so"}, dir / "out.so", "reaches past the end of the file"},
      {"a VST 2 runtime in a bundle", {dir / "vst2.so"}, dir / "Out.vst3", "a VST 2 runtime (pack it with --vst2)"},
      {"a VST 3 runtime as VST 2", {"--vst2", "--unique-id", "QmEx", dir / "rt.so"}, dir / "out.so",
       "a VST 3 runtime (pack it without --vst2)"},
      {"a schematic of random bytes", {"--schematic", dir / "random.bin", dir / "rt.so"}, dir / "out.so",
       "cannot use the schematic archive " + (dir / "random.bin") + ": it does not load"},
      {"a truncated schematic", {"--schematic", dir / "cut.bin", dir / "rt.so"}, dir / "out.so",
       "cannot use the schematic archive " + (dir / "cut.bin") + ": it does not load"},
      {"the runtime as output", {dir / "rt.so"}, dir / "rt.so", "it is the runtime itself"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = row.args;
    // The output is the last argument on the command line; it is kept apart in the row so that it
    // can be looked for afterwards.
    args.push_back(row.output);
    auto [status, errors] = RunPacker(dir, args);
    EXPECT_EQ(status, 1);
    // With a start position of 0, rfind can match only at the very beginning, so this tests for a
    // prefix.
    EXPECT_EQ(errors.rfind("qm_pack: ", 0), 0u) << errors;
    EXPECT_NE(errors.find(row.message), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    // In the last row the output is the runtime, which exists and must go on existing; its bytes
    // are compared after the loop instead.
    if (row.output != dir / "rt.so") {
      EXPECT_FALSE(std::filesystem::exists(row.output));
    }
  }
  EXPECT_EQ(ReadAll(dir / "rt.so"), runtime);
  EXPECT_EQ(ReadAll(dir / "schematic.bin"), schematic);
}

TEST(Packer, HelpExplainsTheInputsWithAnExample) {
  ScratchFolder dir;
  const std::string out = dir / "help.txt";
  // Only stdout is redirected, so the help has to be printed there and not on stderr. The single
  // quotes keep the shell from splitting paths that contain spaces.
  ASSERT_EQ(std::system(("'" + std::string(QM_PACK_TOOL) + "' --help > '" + out + "'").c_str()), 0);
  std::vector<BYTE> bytes = ReadAll(out);
  const std::string help(bytes.begin(), bytes.end());
  // Each part is searched for on its own, so the order of the help may change, but no part may be
  // broken across lines.
  for (const char* part : {"RUNTIME  the built plug-in library", "schematic archive", "NAME.vst3/Contents/x86_64-linux/",
                           "Example", "build/marvik/marvik.vst3/Contents/x86_64-linux/marvik.so", "--kind N",
                           "--sub-category TEXT", "Instrument|Synth", "derived from the vendor and the name"})
    EXPECT_NE(help.find(part), std::string::npos) << part;
}

}  // namespace
