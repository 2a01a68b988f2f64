// Program and bank files: the bytes the save component writes, loading them back as a
// program change, and the files a load refuses without changing a stored value:
// damaged headers, foreign ids and versions, lengths beyond the file, truncations and
// mutations.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "components/media/presets/PresetFiles.h"
#include "components/media/presets/tests/PresetTestKit.h"

using namespace qm::test;

namespace {

using L = CInstPresetLoad;
using S = CInstPresetSave;

// A folder of its own per test, removed with everything in it.
class Scratch {
 public:
  // mkdtemp replaces the X characters in place, so it gets the string's own writable buffer;
  // m_path takes the pattern only once the folder exists.
  Scratch() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/qm-preset-files-XXXXXX";
    if (mkdtemp(pattern.data())) m_path = pattern;
  }
  // The error_code overload reports a failed removal through ec instead of throwing, which a
  // destructor must not do.
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  // Only joins text and creates nothing: folders inside a name, as in "deep/er/bank.fxb", have to
  // come from the save under test.
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// A file that cannot be opened gives empty bytes rather than an error, so a comparison with a
// non-empty expected file still fails.
Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncating matters because tests reuse one path: without it a shorter file would keep the tail
// of the longer one before it. The stream closes on return, so a load that follows sees all the
// bytes.
void WriteAll(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

// Big-endian hand-made header fields.
Writer& Be32(Writer& w, uint32_t v) { return w.u8((int)(v >> 24)).u8((int)(v >> 16) & 0xFF).u8((int)(v >> 8) & 0xFF).u8((int)v & 0xFF); }
// Writes exactly four characters with neither length nor terminator, so a shorter id must arrive
// padded, as "abc " does.
Writer& Tag(Writer& w, const char* tag) {
  for (int i = 0; i < 4; ++i) w.u8(tag[i]);
  return w;
}

// Builds save and load components around a rig and drives them through probes: a test sets the
// input probes, triggers the component and reads from the sink which outputs fired.
class PresetFiles : public PresetRigTest {
 protected:
  struct Saving {
    S* save;
    ProbeInst *path, *names, *programFile, *id, *version, *sink;
  };
  struct Loading {
    L* load;
    ProbeInst *path, *options, *programFile, *id, *lowest, *highest, *sink;
  };
  // The id has three characters on purpose, so the files show it padded to four with a space.
  // Version 3 lies within the range 2 to 4 that Loader accepts, so a plain save can be loaded
  // without changing any input.
  Saving Saver(const Rig& r) {
    Saving s;
    s.save = Make<S>(1164, root);
    Share(r, s.save);
    s.path = Feed(s.save, S::IN_PATH);
    s.names = Feed(s.save, S::IN_NAMES);
    s.programFile = Feed(s.save, S::IN_PROGRAM_FILE);
    s.id = Feed(s.save, S::IN_FILE_ID);
    s.version = Feed(s.save, S::IN_VERSION);
    s.sink = Watch(s.save, {1, 2});
    s.id->stringValue = "abc";
    s.version->intValue = 3;
    return s;
  }
  // Saves; true when output 1 (saved) fired alone.
  static bool Save(Saving& s, const std::string& path, bool programFile, const char* names = "") {
    s.path->stringValue = path.c_str();
    s.programFile->boolValue = programFile;
    s.names->stringValue = names;
    // Old calls are dropped before the trigger, not after it, so the sink holds this save's
    // outputs alone and a test can still look at them once Save has returned.
    s.sink->calls.clear();
    s.save->L2R_TriggerId(0, S::IN_SAVE);
    const std::vector<int> fired = Fired(s.sink);
    // Checked for failing saves too: a save must answer with exactly one output, whichever it is.
    EXPECT_EQ(fired.size(), 1u);
    return fired == std::vector<int>{1};
  }
  // A load that succeeds fires 1, 4, 5, 2 and a refused one fires 1, 3; the tests below tell the
  // two apart by these lists.
  Loading Loader(const Rig& r) {
    Loading l;
    l.load = Make<L>(1163, root);
    Share(r, l.load);
    l.path = Feed(l.load, L::IN_PATH);
    l.options = Feed(l.load, L::IN_OPTIONS);
    l.programFile = Feed(l.load, L::IN_PROGRAM_FILE);
    l.id = Feed(l.load, L::IN_FILE_ID);
    l.lowest = Feed(l.load, L::IN_LOWEST);
    l.highest = Feed(l.load, L::IN_HIGHEST);
    l.sink = Watch(l.load, {1, 2, 3, 4, 5});
    l.id->stringValue = "abc";
    l.lowest->intValue = 2;
    l.highest->intValue = 4;
    return l;
  }
  // Loads; the outputs fired, in order.
  static std::vector<int> Load(Loading& l, const std::string& path, bool programFile) {
    l.path->stringValue = path.c_str();
    l.programFile->boolValue = programFile;
    l.sink->calls.clear();
    l.load->L2R_TriggerId(0, L::IN_LOAD);
    return Fired(l.sink);
  }
  // One float at 0.5 in its one program.
  Rig HalfRig() {
    Rig r = FloatRig(1);
    r.f->SetParameterValue(0, 0.5f);
    return r;
  }
  // The test framework builds a new fixture object for each test, so no test sees another's files.
  Scratch scratch;
};

// The state chunk of HalfRig's current program under a program name, version 3.
Bytes HalfChunk(const char* name) {
  // The integers are little-endian, unlike those of the file header, so byte 3 is the lowest byte
  // of the version and the block's tag starts at byte 7. Tests below patch bytes at these two
  // offsets.
  Writer w;
  w.u8('/').u8('C').u8('/').i32(3);
  Tag(w, "QmCc").i32(2).i32(1).i32(0).str(name).i32(1).i32(0).f32(0.5f);
  return w.bytes;
}

// Builds the expected file independently of the save component. The header takes 60 bytes: tag at
// 0, size at 4, "FPCh" at 8, format version at 12, id at 16, version at 20, count at 24, name at
// 28, chunk length at 56. The size field leaves out itself and the tag before it, hence 60 - 8 =
// 52 plus the chunk.
Bytes ProgramFile(const char* id, uint32_t version, const char* name, const Bytes& chunk) {
  Writer w;
  Be32(Tag(w, "CcnK"), (uint32_t)chunk.size() + 52);
  // Reads from the inside out: the innermost call writes first, giving tag, format version 1, id,
  // version and a count of 1.
  Be32(Be32(Tag(Be32(Tag(w, "FPCh"), 1), id), version), 1);
  Bytes field(28, 0);
  // At most 27 bytes are copied into the 28 zeros, so the field keeps a closing zero however long
  // the name is.
  std::memcpy(field.data(), name, std::min<size_t>(std::strlen(name), 27));
  w.raw(field);
  Be32(w, (uint32_t)chunk.size()).raw(chunk);
  return w.bytes;
}

TEST_F(PresetFiles, TheProgramFileBytes) {
  struct Row {
    const char* names;
    const char* written;  // the name in the header and the chunk
  } rows[] = {
      {"", "Program"},
      {"  Lead  ", "Lead"},
      {"0123456789012345678901234567890123456789", "0123456789012345678901234567890123456789"},
  };
  Rig r = HalfRig();
  Saving s = Saver(r);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.names);
    ASSERT_TRUE(Save(s, scratch / "one.fxp", true, row.names));
    // The same name goes in twice, once for the header, where ProgramFile cuts it, and once for
    // the chunk, which stores it with its length.
    const Bytes expected = ProgramFile("abc ", 3, row.written, HalfChunk(row.written));
    EXPECT_EQ(ReadAll(scratch / "one.fxp"), expected);
    // The header's name is cut to 27 bytes and zero-filled; the chunk keeps it whole.
    EXPECT_EQ(expected[28 + 27], 0);
  }
  // A negative version is written as 0; a longer id is cut to 4 characters.
  s.version->intValue = -5;
  // Both inputs are out of range at once: -5 must come out as 0 and "abcdefg" as "abcd".
  s.id->stringValue = "abcdefg";
  ASSERT_TRUE(Save(s, scratch / "two.fxp", true));
  Bytes chunk = HalfChunk("Program");
  // Turns the chunk's version from 3 to 0, since the save writes the corrected version into the
  // chunk as well as the header.
  chunk[3] = 0;
  EXPECT_EQ(ReadAll(scratch / "two.fxp"), ProgramFile("abcd", 0, "Program", chunk));
}

TEST_F(PresetFiles, TheBankFileBytes) {
  Rig r = FloatRig(2);
  r.f->SetParameterValue(0, 0.5f);
  Saving s = Saver(r);
  // Three names for two programs: the blanks after the commas are trimmed and the surplus "C"
  // appears nowhere in the file.
  ASSERT_TRUE(Save(s, scratch / "bank.fxb", false, "A, B, C"));
  Writer chunk;
  chunk.u8('/').u8('C').u8('/').i32(3);
  Tag(chunk, "QmCa").i32(2).i32(2).i32(0).str("A").str("B").i32(1).i32(0).i32(2).f32(0.5f).f32(0.0f);
  Writer w;
  // A bank header takes 160 bytes, because 128 zero bytes stand where a program file has its
  // 28-byte name. Without the first 8 bytes that leaves 152 plus the chunk.
  Be32(Tag(w, "CcnK"), (uint32_t)chunk.bytes.size() + 152);
  Be32(Be32(Tag(Be32(Tag(w, "FBCh"), 1), "abc "), 3), 2);
  w.raw(Bytes(128, 0));
  Be32(w, (uint32_t)chunk.bytes.size()).raw(chunk.bytes);
  EXPECT_EQ(ReadAll(scratch / "bank.fxb"), w.bytes);
}

TEST_F(PresetFiles, ABankLoadsIntoAFreshCopy) {
  Rig source = FullRig(3);
  // The edit goes into program 2 and the selection then moves to 1, so the bank must carry both a
  // value outside the current program and a current program other than 0.
  source.manager->SelectProgram(2, true, true);
  source.manager->SetParameterValue(0, 0.95f);
  source.manager->SelectProgram(1, true, true);
  Saving s = Saver(source);
  ASSERT_TRUE(Save(s, scratch / "deep/er/bank.fxb", false, "P0,P1,P2"));
  const Bytes wanted = State(source);

  Rig copy = FullRig(3);
  // Makes the copy differ from the source before the load, so equal states at the end can only
  // come from the file.
  copy.manager->SetParameterValue(0, 0.33f);
  Loading l = Loader(copy);
  // The file's version is 3 as well, which shows that the upper bound is inclusive.
  l.highest->intValue = 3;
  EXPECT_EQ(Load(l, scratch / "deep/er/bank.fxb", false), (std::vector<int>{1, 4, 5, 2}));
  EXPECT_EQ(l.load->GetVersionRead(), 3);
  EXPECT_EQ(l.load->R2L_GetInt(0, L::OUT_BANK_PROGRAM), 1);
  EXPECT_EQ(l.load->R2L_GetString(0, L::OUT_NAMES), CString("P0\r\nP1\r\nP2"));
  // The manager's names stay; the components reloaded their own current program.
  EXPECT_EQ(copy.manager->GetProgramName(0), CString("P0"));
  // The load does not move the copy's selection: program 0 stays current and the live value
  // follows what the file stored there. Only selecting the bank's program below makes the two
  // states equal.
  EXPECT_FLOAT_EQ(copy.f->GetLive(), copy.f->GetStored(0));
  copy.manager->SelectProgram(l.load->GetBankProgram(), true, true);
  EXPECT_EQ(State(copy), wanted);
}

TEST_F(PresetFiles, AProgramFileLoadsIntoTheCurrentProgram) {
  Rig source = HalfRig();
  Saving s = Saver(source);
  ASSERT_TRUE(Save(s, scratch / "p.fxp", true, "Lead"));
  Rig r = FloatRig(3);
  // Program 2 is current and the file comes from a rig with a single program, so the value must
  // land in program 2 whatever its place in the source; program 0 keeps its 0.0.
  r.manager->SelectProgram(2, true, true);
  Loading l = Loader(r);
  EXPECT_EQ(Load(l, scratch / "p.fxp", true), (std::vector<int>{1, 4, 5, 2}));
  EXPECT_FLOAT_EQ(r.f->GetStored(2), 0.5f);
  EXPECT_FLOAT_EQ(r.f->GetStored(0), 0.0f);
  EXPECT_FLOAT_EQ(r.f->GetLive(), 0.5f);
  EXPECT_EQ(l.load->GetNamesText(), CString("Lead"));
  EXPECT_EQ(l.load->GetBankProgram(), 0);  // a program file leaves the bank's program
  // Backslashes in the path work as folder separators.
  ASSERT_TRUE(Save(s, scratch / "win\\style\\p.fxp", true, "Lead"));
  EXPECT_EQ(ReadAll(scratch / "win/style/p.fxp"), ReadAll(scratch / "p.fxp"));
}

TEST_F(PresetFiles, RefusedFilesChangeNothing) {
  // The chunk's version is the plug-in's own, which a host's chunk may always have;
  // a file has no such exception.
  plugin.version = 3;
  Rig source = FullRig(3);
  source.manager->SetParameterValue(0, 0.77f);
  Saving s = Saver(source);
  ASSERT_TRUE(Save(s, scratch / "good.fxb", false));
  ASSERT_TRUE(Save(s, scratch / "good.fxp", true));
  const Bytes bank = ReadAll(scratch / "good.fxb");
  const Bytes program = ReadAll(scratch / "good.fxp");
  // Works on a copy and overwrites bytes without changing the length, so the good files stay
  // intact for the next row.
  auto changed = [](Bytes b, size_t at, std::vector<BYTE> bytes) {
    std::copy(bytes.begin(), bytes.end(), b.begin() + (long)at);
    return b;
  };
  // The defaults accept the good files, so a row states only what departs from them. "Chunk header
  // number below" raises the header's version at byte 20 to 4, inside the range 4 to 9, while the
  // chunk still says 3: both numbers are checked. Bytes 156 and 56 hold the chunk length in a bank
  // and in a program file, and 160 + 7 is the block's tag inside a bank's chunk.
  struct Row {
    const char* name;
    Bytes file;  // empty: no file at all
    bool programFile;
    const char* id = "abc";
    int lowest = 2, highest = 4;
  } rows[] = {
      {"missing file", {}, false},
      {"program header short", Bytes(program.begin(), program.begin() + 59), true},
      {"bank header short", Bytes(bank.begin(), bank.begin() + 159), false},
      {"chunk magic", changed(bank, 0, {'C', 'c', 'n', 'k'}), false},
      {"bank as program", bank, true},
      {"program as bank", program, false},
      {"format version 2", changed(bank, 12, {0, 0, 0, 2}), false},
      {"another id", bank, false, "abd"},
      {"id of 4 where 3 was written", bank, false, "abc_"},
      {"version above", bank, false, "abc", 0, 2},
      {"version below", bank, false, "abc", 4, 9},
      {"chunk header number below", changed(bank, 20, {0, 0, 0, 4}), false, "abc", 4, 9},
      {"chunk length beyond the file", changed(bank, 156, {0, 0, 0x10, 0}), false},
      {"negative chunk length", changed(bank, 156, {0xFF, 0xFF, 0xFF, 0xF0}), false},
      {"huge chunk length", changed(program, 56, {0x7F, 0xFF, 0xFF, 0xFF}), true},
      {"block refused", changed(bank, 160 + 7, {'Q', 'm', 'C', 'c'}), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rig r = FullRig(3);
    Loading l = Loader(r);
    l.id->stringValue = row.id;
    l.lowest->intValue = row.lowest;
    l.highest->intValue = row.highest;
    const std::string path = scratch / "bad";
    // Clears the file of the row before, so that a row with empty bytes really has no file at the
    // path.
    std::filesystem::remove(path);
    if (!row.file.empty()) WriteAll(path, row.file);
    const Bytes before = State(r);
    EXPECT_EQ(Load(l, path, row.programFile), (std::vector<int>{1, 3}));
    EXPECT_EQ(State(r), before);
    EXPECT_EQ(l.load->GetVersionRead(), 0);
  }
  // The same files load with the right inputs.
  Rig r = FullRig(3);
  Loading l = Loader(r);
  EXPECT_EQ(Load(l, scratch / "good.fxb", false), (std::vector<int>{1, 4, 5, 2}));
  EXPECT_EQ(Load(l, scratch / "good.fxp", true), (std::vector<int>{1, 4, 5, 2}));
}

TEST_F(PresetFiles, EveryTruncationAndMutationOfABankIsSafe) {
  Rig source = FullRig(3);
  source.manager->SelectProgram(2, true, true);
  source.manager->SetParameterValue(0, 0.95f);
  Saving s = Saver(source);
  ASSERT_TRUE(Save(s, scratch / "good.fxb", false));
  const Bytes good = ReadAll(scratch / "good.fxb");
  Rig r = FullRig(3);
  Loading l = Loader(r);
  const std::string path = scratch / "cut.fxb";
  // Taken once for the whole loop, since no cut file may change the state: lengths run from 0 to
  // one byte less than the full file, and each must be refused.
  const Bytes before = State(r);
  for (size_t length = 0; length < good.size(); ++length) {
    SCOPED_TRACE(length);
    WriteAll(path, Bytes(good.begin(), good.begin() + (long)length));
    ASSERT_EQ(Load(l, path, false), (std::vector<int>{1, 3}));
    ASSERT_EQ(State(r), before);
  }
  // The fixed seed gives the same mutations on each run, so a failing round number can be
  // reproduced.
  std::mt19937 random(20261217);
  int refused = 0;
  for (int round = 0; round < 400; ++round) {
    const Bytes file = MutatedCopy(good, random);
    WriteAll(path, file);
    // Taken anew each round, because a mutated file may still be accepted and then change the
    // values that the next round starts from.
    const Bytes was = State(r);
    const std::vector<int> fired = Load(l, path, false);
    if (fired.back() == 3) {
      ++refused;
      ASSERT_EQ(State(r), was) << "round " << round;
    }
  }
  // Guards the test itself: if nearly all mutations were accepted, the comparison above would
  // hardly ever run.
  EXPECT_GT(refused, 100);
}

TEST_F(PresetFiles, ALoadIsAProgramChange) {
  Rig source = HalfRig();
  Saving s = Saver(source);
  ASSERT_TRUE(Save(s, scratch / "b.fxb", false));
  for (int options : kOptionValues) {
    SCOPED_TRACE(options);
    // The new rig's value starts at 0.0, so a live value of 0.5 after the load proves that the
    // file was read under each option value.
    Rig r = FloatRig(1);
    Loading l = Loader(r);
    l.options->intValue = options;
    // A bank's values are read with the components' defaults at hand.
    ExpectShapedBy(options, WatchProgramChange(l.sink, Feed(r.f, PV_IN_DEFAULT), [&] {
      EXPECT_EQ(Load(l, scratch / "b.fxb", false), (std::vector<int>{1, 4, 5, 2}));
    }));
    EXPECT_FLOAT_EQ(r.f->GetLive(), 0.5f);
  }
}

TEST_F(PresetFiles, ASaveThatCannotOpenItsFileFails) {
  Rig r = HalfRig();
  Saving s = Saver(r);
  // A folder in the way of the file, a file in the way of a folder, no path at all.
  std::filesystem::create_directories(scratch / "taken.fxp");
  // "plain" is an ordinary file, so the folder needed for "plain/x.fxp" cannot be created.
  WriteAll(scratch / "plain", {1});
  for (const std::string& path : {scratch / "taken.fxp", scratch / "plain/x.fxp", std::string()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(Save(s, path, true));
    // Save returns false for any answer other than output 1; this pins it to output 2, using the
    // calls Save left in the sink.
    EXPECT_EQ(Fired(s.sink), (std::vector<int>{2}));
  }
}

}  // namespace
