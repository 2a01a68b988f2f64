/*
 * Tests CPayloadContainer from both sides. Most tests let the writer append entries to a small
 * fake runtime file with AppendToFile and then load the result with Read, while the refusal tests
 * build the trailing table by hand with RawPayload so that it can hold values the writer does not
 * produce. Loaded entries end up in three places, which the tests check separately: memory blocks
 * in Blocks(), module handles in Modules(), and files on disk under the target folder. Entries
 * come back in the reverse of the order in which they were added. Every fixture test starts with
 * its own scratch folder holding runtime.so and an empty target folder.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "app/CPayloadContainer.h"
#include "app/tests/alloc_probe.h"
#include "app/tests/storage_test_util.h"

namespace {

using qm::test::Bytes;
using qm::test::ReadAll;
using qm::test::ScratchFolder;
using qm::test::WriteAll;

// The literal is split after \x7f because a hex escape takes as many hex digits as follow it, and
// the E of ELF would otherwise become part of the number.
const std::vector<BYTE> kRuntime = Bytes("\x7f" "ELF pretend runtime image, unchanged by the payload");

// Marks a record whose stored name length should be the true one. INT32_MIN serves as the marker
// so that rows can still store other wrong lengths, such as -2 or 0x7FFFFFFF.
constexpr int32_t kRealLength = INT32_MIN;

// A hand-made table record, for payloads that the writer would never produce.
struct RawRecord {
  int32_t kind;
  uint32_t offset;
  uint32_t size;
  std::string name;
  int32_t role;
  // Comes last with a default, so a brace list may stop after the role and still get a correct
  // length.
  int32_t nameLength = kRealLength;
};

// Appends the value with its lowest byte first, whatever the host's byte order: 300 becomes 2C 01
// 00 00.
void Put32(std::vector<BYTE>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back((BYTE)(v >> (8 * i)));
}

// Lays out runtime, data, table, count and the four-byte mark, in that order. A record takes 20
// bytes plus its name, so "ok.txt" needs 26. The data goes in exactly as given, without
// scrambling, and record offsets count from the start of the whole file, which is why callers add
// kRuntime.size().
std::vector<BYTE> RawPayload(const std::vector<BYTE>& data, const std::vector<RawRecord>& records,
                             int32_t count) {
  std::vector<BYTE> out = kRuntime;
  out.insert(out.end(), data.begin(), data.end());
  for (const RawRecord& r : records) {
    Put32(out, (uint32_t)r.kind);
    Put32(out, r.offset);
    Put32(out, r.size);
    out.insert(out.end(), r.name.begin(), r.name.end());
    // The length is stored after the name, so a reader working back from the end of the file meets
    // it before the text it measures. A false length changes only this number; the name bytes
    // written stay the same.
    Put32(out, (uint32_t)(r.nameLength == kRealLength ? (int32_t)r.name.size() : r.nameLength));
    Put32(out, (uint32_t)r.role);
  }
  // The count is passed in rather than taken from records.size(), so a test can claim more records
  // than there are, or a negative number.
  Put32(out, (uint32_t)count);
  out.insert(out.end(), {'V', 'R', 'Q', 'X'});
  return out;
}

class PayloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteAll(m_dir / "runtime.so", kRuntime);
    // The target sits directly inside the scratch folder, so a name that climbs one level out of
    // it lands in m_dir, where a test can look for it.
    m_target = m_dir / "target";
    std::filesystem::create_directory(m_target);
  }
  ScratchFolder m_dir;
  std::string m_target;
};

// Uses one entry on disk between two in memory, so the reversed order shows in the table as C,
// file, A, and in Blocks() as C, A.
TEST_F(PayloadTest, EntriesRoundTripInReverseOrderWithNestedFolders) {
  const std::vector<BYTE> a = Bytes("schematic bytes \x01\x02\x80\xff");
  const std::vector<BYTE> b = Bytes("puts 'hello'\n# ruby library file\n");
  const std::vector<BYTE> c = Bytes("component module bytes");
  WriteAll(m_dir / "f.rb", b);

  CMemFile memA, memC;
  memA.Write(a.data(), (UINT)a.size());
  memC.Write(c.data(), (UINT)c.size());
  CPayloadContainer writer(CString((m_dir / "runtime.so").c_str()), CString(m_dir.Path()));
  ASSERT_TRUE(writer.AddMemoryEntry("A", 0, PAYLOAD_KIND_MEMORY, &memA));
  ASSERT_TRUE(writer.AddFileEntry("RubyInc\\x\\y\\f.rb", 3, PAYLOAD_KIND_FILE, CString((m_dir / "f.rb").c_str())));
  ASSERT_TRUE(writer.AddMemoryEntry("C", 1, PAYLOAD_KIND_MEMORY, &memC));
  const std::string packed = m_dir / "packed.so";
  ASSERT_EQ(writer.AppendToFile(CString(packed.c_str())), 0);
  // The writer's working file in the folder given to its constructor must be gone once
  // AppendToFile has succeeded.
  EXPECT_FALSE(std::filesystem::exists(m_dir / "tempdll.dll"));

  std::vector<BYTE> file = ReadAll(packed);
  ASSERT_GT(file.size(), kRuntime.size());
  // The original runtime must remain an untouched prefix of the packed file, with the payload only
  // added behind it.
  EXPECT_TRUE(std::equal(kRuntime.begin(), kRuntime.end(), file.begin()));

  CFile in;
  ASSERT_TRUE(in.Open(packed.c_str(), CFile::modeRead));
  CPayloadContainer table;
  std::vector<CPayloadEntry> entries;
  // ReadEntryTable yields the records without loading their data, which gives the test the stored
  // offset and size it needs to look at the raw bytes.
  ASSERT_TRUE(table.ReadEntryTable(in, entries));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].m_name, CString("C"));
  EXPECT_EQ(entries[1].m_name, CString("RubyInc\\x\\y\\f.rb"));
  EXPECT_EQ(entries[2].m_name, CString("A"));
  // The data as stored is scrambled: not the plain bytes at the entry's offset.
  const CPayloadEntry& storedA = entries[2];
  ASSERT_EQ(storedA.m_size, a.size());
  EXPECT_NE(0, std::memcmp(file.data() + storedA.m_offset, a.data(), a.size()));
  in.Close();

  CPayloadContainer reader;
  ASSERT_TRUE(reader.Read(CString(packed.c_str()), CString(m_target.c_str())));
  // Two blocks, not three: the file entry goes to disk and leaves nothing in Blocks().
  ASSERT_EQ(reader.Blocks().size(), 2u);
  EXPECT_EQ(reader.Blocks()[0].name, CString("C"));
  EXPECT_EQ(reader.Blocks()[0].role, 1);
  EXPECT_EQ(reader.Blocks()[0].bytes, c);
  EXPECT_EQ(reader.Blocks()[1].name, CString("A"));
  EXPECT_EQ(reader.Blocks()[1].role, 0);
  EXPECT_EQ(reader.Blocks()[1].bytes, a);
  // Backslashes in the stored name separate folders, and the reader creates the missing ones
  // itself.
  EXPECT_TRUE(std::filesystem::is_directory(m_target + "/RubyInc/x/y"));
  EXPECT_EQ(ReadAll(m_target + "/RubyInc/x/y/f.rb"), b);
}

TEST_F(PayloadTest, ScramblerChangesBytesAndUndoesItself) {
  // Covers each byte value once, so the round trip proves that unscrambling reverses scrambling
  // for all 256 of them.
  std::vector<BYTE> all(256);
  for (int i = 0; i < 256; ++i) all[i] = (BYTE)i;
  std::vector<BYTE> work = all;
  ScramblePayloadBytes(work.data(), work.size());
  int changed = 0;
  for (size_t i = 0; i < work.size(); ++i) changed += work[i] != all[i];
  // Only 0x00 and 0xFF (and a few rotation-invariant patterns) may stay as they are.
  EXPECT_GT(changed, 240);
  UnscramblePayloadBytes(work.data(), work.size());
  EXPECT_EQ(work, all);
}

TEST_F(PayloadTest, EmptyNameAndEmptyBlocks) {
  CMemFile named, empty;
  named.Write("x", 1);
  CPayloadContainer writer(CString((m_dir / "runtime.so").c_str()), CString(m_dir.Path()));
  writer.AddMemoryEntry("", 0, PAYLOAD_KIND_MEMORY, &named);
  writer.AddMemoryEntry("zero", 0, PAYLOAD_KIND_MEMORY, &empty);
  // A null memory file is refused at once with false. The two entries already added stay in the
  // writer, and the payload is still written.
  EXPECT_FALSE(writer.AddMemoryEntry("null", 0, PAYLOAD_KIND_MEMORY, nullptr));
  ASSERT_EQ(writer.AppendToFile(CString((m_dir / "p.so").c_str())), 0);
  CPayloadContainer reader;
  ASSERT_TRUE(reader.Read(CString((m_dir / "p.so").c_str()), CString(m_target.c_str())));
  ASSERT_EQ(reader.Blocks().size(), 1u);  // the empty block is dropped
  EXPECT_EQ(reader.Blocks()[0].name, CString(""));
  EXPECT_EQ(reader.Blocks()[0].bytes, Bytes("x"));
}

// Pins the result codes of AppendToFile: 0 in the other tests for success, 1 when there are no
// entries, and 2 when the runtime cannot be read or the destination cannot be created.
TEST_F(PayloadTest, WriterResults) {
  CMemFile mem;
  mem.Write("x", 1);
  CPayloadContainer none(CString((m_dir / "runtime.so").c_str()), CString(m_dir.Path()));
  EXPECT_EQ(none.AppendToFile(CString((m_dir / "out.so").c_str())), 1);
  // With nothing to append, the destination must not even be created.
  EXPECT_FALSE(std::filesystem::exists(m_dir / "out.so"));

  CPayloadContainer noSource(CString((m_dir / "missing.so").c_str()), CString(m_dir.Path()));
  noSource.AddMemoryEntry("x", 0, PAYLOAD_KIND_MEMORY, &mem);
  EXPECT_EQ(noSource.AppendToFile(CString((m_dir / "out.so").c_str())), 2);

  CPayloadContainer badDest(CString((m_dir / "runtime.so").c_str()), CString(m_dir.Path()));
  badDest.AddMemoryEntry("x", 0, PAYLOAD_KIND_MEMORY, &mem);
  EXPECT_EQ(badDest.AppendToFile(CString((m_dir / "no/such/folder/out.so").c_str())), 2);
  // The working file must also be removed when the destination fails.
  EXPECT_FALSE(std::filesystem::exists(m_dir / "tempdll.dll"));

  CPayloadContainer files(CString((m_dir / "runtime.so").c_str()), CString(m_dir.Path()));
  // A missing source file is reported when it is added, before any output is written.
  EXPECT_FALSE(files.AddFileEntry("x", 3, PAYLOAD_KIND_FILE, CString((m_dir / "missing.txt").c_str())));
}

// A file without a payload is an ordinary case and gives false, not the exception used for a
// damaged table. An exception here would fail the test. The rows include files too short to hold
// both count and mark, and the last check a file that does not exist.
TEST_F(PayloadTest, NoPayloadReadsFalse) {
  struct Row {
    const char* name;
    std::vector<BYTE> bytes;
  };
  std::vector<BYTE> zeroCount = RawPayload({}, {}, 0);
  std::vector<BYTE> negativeCount = RawPayload({}, {}, -5);
  const Row rows[] = {
      {"plain runtime without trailer", kRuntime},
      {"count 0", zeroCount},
      {"negative count", negativeCount},
      {"magic only", Bytes("VRQX")},
      {"empty file", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteAll(m_dir / "p.so", row.bytes);
    CPayloadContainer reader;
    EXPECT_FALSE(reader.Read(CString((m_dir / "p.so").c_str()), CString(m_target.c_str())));
  }
  CPayloadContainer reader;
  EXPECT_FALSE(reader.Read(CString((m_dir / "absent.so").c_str()), CString(m_target.c_str())));
}

// Each row pairs one valid record with one bad one and expects the whole payload to be refused
// with nothing loaded, written or allocated at the claimed size.
TEST_F(PayloadTest, CorruptTablesAreRefusedBeforeAnythingLoads) {
  const std::vector<BYTE> data = Bytes("0123456789abcdef");
  const uint32_t at = (uint32_t)kRuntime.size();
  // A good file entry listed first (read last) would be written if the reader
  // loaded entries before checking them all.
  const RawRecord good{PAYLOAD_KIND_FILE, at, 4, "ok.txt", 3};
  struct Row {
    const char* name;
    RawRecord bad;
    // Two is the true number of records, the good one and the bad one. Only the rows that test the
    // count itself override it.
    int32_t count = 2;
  };
  // The size rows also guard against wrapped sums: in 32 bits, at + 0xFFFFFFFF comes out as at -
  // 1, which would look like an end inside the file. The embedded NUL row passes an explicit
  // length of 5, since the text would otherwise stop after "ok". In the overlap rows the good
  // record owns bytes at to at + 3, so a module starting at at + 2 shares two of them.
  const Row rows[] = {
      {"parent folder", {PAYLOAD_KIND_FILE, at, 4, "..\\escape.txt", 3}},
      {"parent folder inside", {PAYLOAD_KIND_FILE, at, 4, "a\\..\\..\\escape.txt", 3}},
      {"parent folder with slashes", {PAYLOAD_KIND_FILE, at, 4, "a/../../escape.txt", 3}},
      {"absolute", {PAYLOAD_KIND_FILE, at, 4, "/tmp/escape.txt", 3}},
      {"absolute backslash", {PAYLOAD_KIND_FILE, at, 4, "\\escape.txt", 3}},
      {"drive letter", {PAYLOAD_KIND_FILE, at, 4, "C:\\escape.txt", 3}},
      {"drive relative", {PAYLOAD_KIND_FILE, at, 4, "C:escape.txt", 3}},
      {"empty file name", {PAYLOAD_KIND_FILE, at, 4, "", 3}},
      {"embedded NUL", {PAYLOAD_KIND_FILE, at, 4, std::string("ok\0..", 5), 3}},
      {"size beyond the file", {PAYLOAD_KIND_MEMORY, at, 0x7FFFFFF0u, "big", 0}},
      {"size near 4 GiB", {PAYLOAD_KIND_MEMORY, at, 0xFFFFFFFFu, "big", 0}},
      {"offset beyond the file", {PAYLOAD_KIND_MEMORY, 0xFFFFFF00u, 4, "far", 0}},
      {"data inside the table", {PAYLOAD_KIND_MEMORY, at + 10, 100, "overlap", 0}},
      {"name length beyond the file", {PAYLOAD_KIND_MEMORY, at, 4, "n", 0, 0x7FFFFFFF}},
      {"negative name length", {PAYLOAD_KIND_MEMORY, at, 4, "n", 0, -2}},
      {"module size beyond the file", {PAYLOAD_KIND_MODULE, at, 0x40000000u, "m", 0}},
      {"count beyond the table", {PAYLOAD_KIND_MEMORY, at, 4, "n", 0}, 0x7FFFFFFF},
      {"count one more than the records", {PAYLOAD_KIND_MEMORY, at, 4, "n", 0}, 3},
      {"two records sharing one block", {PAYLOAD_KIND_MEMORY, at, 4, "twin", 0}},
      {"a file sharing the block", {PAYLOAD_KIND_FILE, at, 4, "twin.txt", 3}},
      {"a module overlapping the block", {PAYLOAD_KIND_MODULE, at + 2, 4, "m", 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteAll(m_dir / "p.so", RawPayload(data, {good, row.bad}, row.count));
    CPayloadContainer reader;
    qm::test::LargestAllocation largest;
    try {
      (void)reader.Read(CString((m_dir / "p.so").c_str()), CString(m_target.c_str()));
      // Returning at all is the failure here, whether with true or false, so the result is
      // ignored.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "File corrupted!");
    }
    // Some rows claim sizes up to 4 GiB, so this limit shows that the claims are checked before a
    // buffer is sized from them.
    EXPECT_LT(largest.Bytes(), 64u * 1024u);
    // Zero entries means that even the valid ok.txt was not written.
    EXPECT_EQ(qm::test::CountEntries(m_target), 0u);
    // This is where "..\escape.txt" would arrive, one level above the target.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "escape.txt"));
    EXPECT_TRUE(reader.Blocks().empty());
  }
}

TEST_F(PayloadTest, WriterPayloadsWithSeveralEntriesOfEachKindLoad) {
  const std::vector<BYTE> image = ReadAll(QM_FIXTURE_MODULE);
  ASSERT_FALSE(image.empty());
  WriteAll(m_dir / "module.so", image);
  // The writer is handed raw pointers, so the memory files are held by unique_ptr: their addresses
  // stay fixed while the vector grows, and they live past AppendToFile.
  std::vector<std::unique_ptr<CMemFile>> blocks;
  CPayloadContainer writer(CString((m_dir / "runtime.so").c_str()), CString(m_dir.Path()));
  for (int i = 0; i < 3; ++i) {
    std::string text = "block " + std::to_string(i);
    blocks.push_back(std::make_unique<CMemFile>((const BYTE*)text.data(), text.size()));
    writer.AddMemoryEntry(CString(("b" + std::to_string(i)).c_str()), 1, PAYLOAD_KIND_MEMORY, blocks.back().get());
    WriteAll(m_dir / ("f" + std::to_string(i)), Bytes("file " + std::to_string(i)));
    ASSERT_TRUE(writer.AddFileEntry(CString(("f" + std::to_string(i)).c_str()), 3, PAYLOAD_KIND_FILE,
                                    CString((m_dir / ("f" + std::to_string(i))).c_str())));
    ASSERT_TRUE(writer.AddFileEntry(CString(("m" + std::to_string(i)).c_str()), 0, PAYLOAD_KIND_MODULE,
                                    CString((m_dir / "module.so").c_str())));
  }
  blocks.push_back(std::make_unique<CMemFile>());  // an empty entry among the others
  writer.AddMemoryEntry("empty", 1, PAYLOAD_KIND_MEMORY, blocks.back().get());
  ASSERT_EQ(writer.AppendToFile(CString((m_dir / "p.so").c_str())), 0);

  CPayloadContainer reader;
  ASSERT_TRUE(reader.Read(CString((m_dir / "p.so").c_str()), CString(m_target.c_str())));
  ASSERT_EQ(reader.Blocks().size(), 3u);
  // The last non-empty block added comes first, and the empty one added after it has been dropped.
  EXPECT_EQ(reader.Blocks()[0].bytes, Bytes("block 2"));
  ASSERT_EQ(reader.Modules().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ReadAll(m_target + "/f" + std::to_string(i)), Bytes("file " + std::to_string(i)));
    EXPECT_NE(reader.Modules()[(size_t)i].handle, nullptr);
    // The test releases each module handle itself after checking it.
    FreeDllFromMemory(reader.Modules()[(size_t)i].handle);
  }
}

// The path check must not refuse harmless names: "..x" merely begins with two dots, and a "." part
// adds nothing, so the second name resolves to lib/..x/y.rb. Its kind, 7, is still written out as
// a file.
TEST_F(PayloadTest, SafeNamesLoad) {
  const std::vector<BYTE> data = Bytes("abcdefgh");
  const uint32_t at = (uint32_t)kRuntime.size();
  WriteAll(m_dir / "p.so", RawPayload(data,
                                      {{PAYLOAD_KIND_FILE, at, 4, "cert.pem", 4},
                                       {7, at + 4, 4, "lib/..x/.\\y.rb", 3}},
                                      2));
  CPayloadContainer reader;
  ASSERT_TRUE(reader.Read(CString((m_dir / "p.so").c_str()), CString(m_target.c_str())));
  std::vector<BYTE> expect1(data.begin(), data.begin() + 4), expect2(data.begin() + 4, data.end());
  // RawPayload stored the data plain, yet the reader unscrambles file entries regardless, so the
  // expected content is the unscrambled form. Each entry is processed separately, in its own four
  // bytes.
  UnscramblePayloadBytes(expect1.data(), 4);
  UnscramblePayloadBytes(expect2.data(), 4);
  EXPECT_EQ(ReadAll(m_target + "/cert.pem"), expect1);
  EXPECT_EQ(ReadAll(m_target + "/lib/..x/y.rb"), expect2);
}

TEST_F(PayloadTest, ModuleImagesAreStoredPlainAndLoad) {
  const std::vector<BYTE> image = ReadAll(QM_FIXTURE_MODULE);
  ASSERT_FALSE(image.empty());
  WriteAll(m_dir / "module.so", image);
  CPayloadContainer writer(CString((m_dir / "runtime.so").c_str()), CString(m_dir.Path()));
  ASSERT_TRUE(writer.AddFileEntry("fixture", 0, PAYLOAD_KIND_MODULE, CString((m_dir / "module.so").c_str())));
  ASSERT_EQ(writer.AppendToFile(CString((m_dir / "p.so").c_str())), 0);

  std::vector<BYTE> file = ReadAll(m_dir / "p.so");
  ASSERT_GE(file.size(), kRuntime.size() + image.size());
  // The image is the first entry, so it begins right behind the runtime, byte for byte as it was
  // on disk.
  EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin() + (long)kRuntime.size()));

  CPayloadContainer reader;
  ASSERT_TRUE(reader.Read(CString((m_dir / "p.so").c_str()), CString(m_target.c_str())));
  ASSERT_EQ(reader.Modules().size(), 1u);
  HMEMORYMODULE handle = reader.Modules()[0].handle;
  ASSERT_NE(handle, nullptr);
  auto add = reinterpret_cast<int (*)(int, int)>(GetDllProcFromMemory(handle, "QmFixtureAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 40), 42);
  // Must follow the last call through add, because the function's code belongs to the loaded
  // module.
  FreeDllFromMemory(handle);
}

TEST_F(PayloadTest, PathTextsInTheSystemCodePageReachTheirUtf8Names) {
  // "\xE9" is 'é' in the 8-bit path texts; the file system sees UTF-8.
  std::filesystem::create_directory(m_dir / "r\xC3\xA9");
  WriteAll(m_dir / "r\xC3\xA9/runtime.so", kRuntime);
  WriteAll(m_dir / "caf\xC3\xA9.txt", Bytes("data"));
  CString dir(m_dir.Path().c_str());
  CMemFile mem;
  mem.Write("m", 1);
  // The writer's paths mix backslashes with the 8-bit character, so both the separator and the
  // text need converting: E9 becomes C3 A9 on disk.
  CPayloadContainer writer(dir + "\\r\xE9\\runtime.so", dir);
  ASSERT_TRUE(writer.AddFileEntry("sub\xE9\\caf\xE9.txt", 3, PAYLOAD_KIND_FILE, dir + "\\caf\xE9.txt"));
  ASSERT_TRUE(writer.AddMemoryEntry("m", 0, PAYLOAD_KIND_MEMORY, &mem));
  ASSERT_EQ(writer.AppendToFile(dir + "\\out\xE9.so"), 0);
  ASSERT_TRUE(std::filesystem::exists(m_dir / "out\xC3\xA9.so"));
  CPayloadContainer reader;
  // The target folder "t\xE9" does not exist yet, so the reader has to create it under its UTF-8
  // name as well.
  ASSERT_TRUE(reader.Read(dir + "\\out\xE9.so", CString(m_target.c_str()) + "\\t\xE9"));
  EXPECT_EQ(ReadAll(m_target + "/t\xC3\xA9/sub\xC3\xA9/caf\xC3\xA9.txt"), Bytes("data"));
}

}  // namespace
