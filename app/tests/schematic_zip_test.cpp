/*
 * Checks the schematic ZIP container through its public calls: what is written through the
 * container's archive must come back byte for byte, from memory streams and from files.
 * PackToStream and UnpackStream make the round trip, and MakeZip uses the ZIP library to build
 * archives the container did not write. Unreadable input must show itself as an end of file at the
 * first read, and a call in the wrong direction as an exception. Writers are closed before their
 * output is looked at.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdio>
#include <random>

#include "app/CPluginHeader.h"
#include "app/CSchematicZip.h"
#include "app/tests/storage_test_util.h"
#include "cmake/MissingDependency.h"

namespace {

using qm::test::Bytes;
using qm::test::ReadAll;
using qm::test::ScratchFolder;
using qm::test::WriteAll;

// The fixed seed gives the same 50000 bytes on every run. Of each full 97 bytes, 60 are letters in
// a cycle of 7 and 37 are random, so level 5 can shrink the data, yet the packed form stays long
// enough for offset 200 to lie within it.
std::vector<BYTE> SampleArchive() {
  std::vector<BYTE> bytes;
  std::mt19937 rng(7);
  for (int i = 0; i < 50000; ++i) bytes.push_back((BYTE)(i % 97 < 60 ? 'a' + i % 7 : rng()));
  return bytes;
}

std::vector<BYTE> PackToStream(const std::vector<BYTE>& plain, int level) {
  CMemFile stream;
  stream.Write("lead", 4);  // packing starts at the stream's current position
  CSchematicZip zip(&stream, false, level);
  zip.Archive().Write(plain.data(), (UINT)plain.size());
  // The destructor would run only after the return value is built, so the container is closed by
  // hand before the stream's bytes are copied.
  zip.Close();
  return std::vector<BYTE>(stream.Data().begin() + 4, stream.Data().end());
}

std::vector<BYTE> UnpackStream(const std::vector<BYTE>& packed) {
  CMemFile stream(packed.data(), packed.size());
  CSchematicZip zip(&stream, true, 5);
  std::vector<BYTE> out;
  BYTE buf[4096];
  // A Read of 0 bytes ends the loop, so an empty archive gives an empty vector.
  for (UINT n; (n = zip.Archive().Read(buf, sizeof buf)) != 0;) out.insert(out.end(), buf, buf + n);
  zip.Close();
  return out;
}

// A ZIP made directly with the ZIP library, with the given entries in order.
std::vector<BYTE> MakeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_t* za = zip_open_from_source(target, ZIP_TRUNCATE, &err);
  // zip_close gives up the archive's hold on the source; this extra reference keeps the buffer
  // readable afterwards, and each return path below frees it once.
  zip_source_keep(target);
  for (const auto& [name, text] : entries) {
    // The last argument 0 leaves the text with the caller and nothing is copied, so entries must
    // stay alive until zip_close has read it.
    zip_source_t* s = zip_source_buffer(za, text.data(), text.size(), 0);
    zip_file_add(za, name.c_str(), s, 0);
  }
  zip_close(za);
  if (entries.empty()) {
    // The library writes nothing for an archive without entries: an end record alone.
    zip_source_free(target);
    zip_error_fini(&err);
    std::vector<BYTE> end = {'P', 'K', 5, 6};
    // An end record without a comment is 22 bytes long, and zeros after its 4-byte signature
    // declare no entries.
    end.resize(22, 0);
    return end;
  }
  zip_source_open(target);
  // The position at the end gives the size; the source must then go back to 0, or the read would
  // find nothing.
  zip_source_seek(target, 0, SEEK_END);
  zip_int64_t size = zip_source_tell(target);
  zip_source_seek(target, 0, SEEK_SET);
  std::vector<BYTE> out((size_t)size);
  zip_source_read(target, out.data(), (zip_uint64_t)size);
  zip_source_close(target);
  zip_source_free(target);
  zip_error_fini(&err);
  return out;
}

TEST(SchematicZip, LevelsFiveAndZeroReadBackEqual) {
  const std::vector<BYTE> plain = SampleArchive();
  std::vector<BYTE> packed5 = PackToStream(plain, 5);
  std::vector<BYTE> packed0 = PackToStream(plain, 0);
  ASSERT_GE(packed5.size(), 2u);
  EXPECT_EQ(packed5[0], 'P');
  EXPECT_EQ(packed5[1], 'K');
  EXPECT_LT(packed5.size(), plain.size());
  EXPECT_GT(packed0.size(), plain.size());  // stored, not compressed
  EXPECT_EQ(UnpackStream(packed5), plain);
  EXPECT_EQ(UnpackStream(packed0), plain);
  // Empty input must still make an archive that opens and yields no bytes.
  EXPECT_TRUE(UnpackStream(PackToStream({}, 5)).empty());
}

TEST(SchematicZip, UnzipListsExactlyTheSchematicEntry) {
  if (std::system("command -v unzip >/dev/null 2>&1") != 0) QM_MISSING << "unzip not installed";
  ScratchFolder dir;
  CSchematicZip zip;
  zip.OpenFile(CString((dir / "s.zip").c_str()), false, 5);
  WritePluginHeader(zip.Archive(), CPluginHeader());
  zip.Close();
  // With -Z1 unzip prints one entry name per line, so comparing the whole output also rules out a
  // second entry.
  std::string command = "unzip -Z1 '" + (dir / "s.zip") + "'";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string listing;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) listing += buf;
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(listing, "schematic.vrm\n");
  command = "unzip -t -q '" + (dir / "s.zip") + "' >/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(SchematicZip, FirstEntryIsReadWhateverItsName) {
  // The second entry has the usual name, so a lookup by name would return "second" and fail here.
  EXPECT_EQ(UnpackStream(MakeZip({{"other.bin", "first"}, {"schematic.vrm", "second"}})), Bytes("first"));
}

TEST(SchematicZip, UnreadableZipReportsEndOfFileAtFirstRead) {
  std::vector<BYTE> valid = PackToStream(SampleArchive(), 5);
  std::vector<BYTE> badCrc = valid;
  badCrc[200] ^= 0x55;  // inside the compressed data
  struct Row {
    const char* name;
    std::vector<BYTE> bytes;
  };
  const Row rows[] = {
      {"PK and garbage", Bytes("PK\x03\x04 this is not a zip at all")},
      {"just PK", Bytes("PK")},
      {"truncated", std::vector<BYTE>(valid.begin(), valid.begin() + (long)valid.size() / 2)},
      {"damaged data", badCrc},
      {"no entries", MakeZip({})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CMemFile stream(row.bytes.data(), row.bytes.size());
    // The constructor stands outside the try block: an unreadable ZIP must open without throwing
    // and fail only when it is read.
    CSchematicZip zip(&stream, true, 5);
    BYTE b;
    try {
      zip.Archive() >> b;
      ADD_FAILURE() << "read a byte";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
    zip.Close();
  }
}

TEST(SchematicZip, WrongDirectionThrows) {
  CMemFile stream;
  CSchematicZip writer(&stream, false, 5);
  BYTE b;
  EXPECT_THROW(writer.Archive() >> b, CArchiveException);
  writer.Close();
  std::vector<BYTE> packed = PackToStream(Bytes("x"), 5);
  CMemFile in(packed.data(), packed.size());
  CSchematicZip reader(&in, true, 5);
  EXPECT_THROW(reader.Archive() << (BYTE)1, CArchiveException);
  reader.Close();
}

TEST(SchematicZip, PathModeWithNonAsciiName) {
  ScratchFolder dir;
  // "schéma.zip" in the system's 8-bit code page reaches the file system as UTF-8.
  CString path = CString(dir.Path().c_str()) + "\\sch\xE9ma.zip";
  const std::vector<BYTE> plain = SampleArchive();
  CSchematicZip writer;
  writer.OpenFile(path, false, 5);
  writer.Archive().Write(plain.data(), (UINT)plain.size());
  writer.Close();
  // Byte E9 of the path must arrive as the two bytes C3 A9, and the backslash as a folder
  // separator, or nothing is found under this name.
  EXPECT_TRUE(std::filesystem::exists(dir / "sch\xC3\xA9ma.zip"));
  CSchematicZip reader;
  reader.OpenFile(path, true, 5);
  std::vector<BYTE> out(plain.size());
  reader.Archive().ReadExact(out.data(), (UINT)out.size());
  EXPECT_EQ(out, plain);
  BYTE extra;
  // ReadExact has used up the 50000 bytes, so one more read must report the end by returning 0.
  EXPECT_EQ(reader.Archive().Read(&extra, 1), 0u);
  reader.Close();
}

TEST(SchematicZip, StreamOpensPlainOrPackedAlike) {
  CPluginHeader h;
  h.m_name = "Same";
  h.m_version = 9;
  CMemFile plain;
  {
    CArchive ar(&plain, CArchive::store);
    WritePluginHeader(ar, h);
  }
  CMemFile packed;
  {
    CSchematicZip zip(&packed, false, 5);
    WritePluginHeader(zip.Archive(), h);
    zip.Close();
  }
  for (CMemFile* stream : {&plain, &packed}) {
    stream->Seek(3, CFile::begin);  // the reader rewinds
    CPluginHeader back;
    // One callback serves both streams, so the function itself has to tell packed from plain and
    // hand over an archive of the inner bytes.
    ReadSchematicStream(*stream, [&](CArchive& ar) { ReadPluginHeader(ar, back); });
    EXPECT_EQ(back, h);
  }
}

}  // namespace
