// Our one-entry ZIP files, checked against an independent ZIP library in both
// directions, and the size limit that keeps a small file from costing the host
// gigabytes.
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>

#include "app/CPluginHeader.h"
#include "app/CSchematicZip.h"
#include "app/detail/ZipCodec.h"
#include "app/tests/alloc_probe.h"
#include "app/tests/storage_test_util.h"

namespace {

using qm::detail::kZipEntryLimit;
using qm::detail::ReadFirstZipEntry;
using qm::detail::WriteSingleEntryZip;
using qm::detail::ZipReadStatus;
using qm::test::Bytes;

// Every fifth byte is random and the rest follow a cycle of 13 letters, so the data shrinks but
// not to almost nothing: 20000 bytes hold 4000 random ones, which keeps offset 200 of the packed
// file inside the data. The fixed seed makes calls with the same size return the same bytes.
std::vector<BYTE> Sample(size_t size) {
  std::vector<BYTE> bytes(size);
  std::mt19937 rng(11);
  for (size_t i = 0; i < size; ++i) bytes[i] = (BYTE)(i % 5 ? 'a' + i % 13 : rng());
  return bytes;
}

// The only entry of a ZIP as the independent library reads it, checking the whole
// file; ok is false when it cannot.
struct LibzipEntry {
  std::string name;
  std::vector<BYTE> bytes;
  bool ok = false;
};

// Opens the bytes from memory with ZIP_CHECKCONS, which adds stricter consistency checks on the
// archive's structure. The result is ok only if there is exactly one entry and a read delivers its
// full declared size; for an empty entry that is a read of 0 bytes.
LibzipEntry ReadWithLibzip(const std::vector<BYTE>& zipBytes) {
  LibzipEntry entry;
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &err);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err) : nullptr;
  if (za) {
    zip_stat_t st;
    if (zip_get_num_entries(za, 0) == 1 && zip_stat_index(za, 0, 0, &st) == 0) {
      entry.name = st.name;
      entry.bytes.resize(st.size);
      zip_file_t* f = zip_fopen_index(za, 0, 0);
      entry.ok = f && zip_fread(f, entry.bytes.data(), st.size) == (zip_int64_t)st.size;
      if (f) zip_fclose(f);
    }
    // An opened archive owns the source, so discarding it frees both. Only when opening failed
    // does the source still belong to this function, hence the separate branch below.
    zip_discard(za);
  } else if (src) {
    zip_source_free(src);
  }
  zip_error_fini(&err);
  return entry;
}

// Makes a one-entry archive with the library, stored or deflated at level 9. The entry's name
// differs from the one our writer is given, so reading it back also shows that the name does not
// matter.
std::vector<BYTE> WriteWithLibzip(const std::vector<BYTE>& plain, bool store) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_t* za = zip_open_from_source(target, ZIP_TRUNCATE, &err);
  // The extra reference lets the buffer outlive zip_close, which writes the archive into it; it is
  // given back by zip_source_free below.
  zip_source_keep(target);
  zip_source_t* s = zip_source_buffer(za, plain.data(), plain.size(), 0);
  zip_int64_t index = zip_file_add(za, "any name.bin", s, 0);
  zip_set_file_compression(za, (zip_uint64_t)index, store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
  zip_close(za);
  zip_source_open(target);
  zip_source_seek(target, 0, SEEK_END);
  std::vector<BYTE> out((size_t)zip_source_tell(target));
  zip_source_seek(target, 0, SEEK_SET);
  zip_source_read(target, out.data(), out.size());
  zip_source_close(target);
  zip_source_free(target);
  zip_error_fini(&err);
  return out;
}

// A raw deflate stream of `mebibytes` MiB of zeros, made from one flushed 1 MiB
// segment repeated, so that a stream far beyond the limit costs the test little.
std::vector<BYTE> ZeroDeflateStream(size_t mebibytes) {
  std::vector<BYTE> zeros(1 << 20, 0), segment(1 << 16);
  z_stream zs{};
  // Negative window bits select raw deflate without the zlib header and trailer, the form a ZIP
  // entry holds.
  deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  zs.next_in = zeros.data();
  zs.avail_in = (uInt)zeros.size();
  zs.next_out = segment.data();
  zs.avail_out = (uInt)segment.size();
  deflate(&zs, Z_FULL_FLUSH);  // byte-aligned and independent of what came before
  // avail_out is the unused tail of the 64 KiB buffer, so what remains is the compressed segment
  // alone.
  segment.resize(segment.size() - zs.avail_out);
  deflateEnd(&zs);
  std::vector<BYTE> stream;
  // The flush did not mark a final block, so an inflater runs on from one copy into the next until
  // the empty block added last.
  for (size_t i = 0; i < mebibytes; ++i) stream.insert(stream.end(), segment.begin(), segment.end());
  stream.insert(stream.end(), {0x03, 0x00});  // an empty final block
  return stream;
}

// Overwrites four bytes with the value in little-endian order, as ZIP fields are stored:
// 0x01020304 becomes 04 03 02 01. The vector must already reach to at + 4.
void Patch32(std::vector<BYTE>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = (BYTE)(v >> (8 * i));
}

// A one-entry ZIP around a given deflate stream, declaring `declared` inflated bytes.
std::vector<BYTE> ZipAround(const std::vector<BYTE>& deflated, uint32_t declared) {
  std::vector<BYTE> zip;
  // This small ZIP only lends its headers. Its checksum stays that of "x", so the result suits
  // tests of refusal, not of reading back.
  EXPECT_TRUE(WriteSingleEntryZip("schematic.vrm", Bytes("x").data(), 1, 5, zip));
  // Our writer's layout: local header (30 + name), data, directory (46 + name), end record.
  const size_t name = 13, oldData = zip.size() - 30 - name - 46 - name - 22;
  // The directory moves to 43 plus the new data size. The old tail copied behind it is 81 bytes:
  // 59 of directory entry with its name and 22 of end record.
  const size_t dir = 30 + name + deflated.size();
  std::vector<BYTE> out(dir + zip.size() - (30 + name + oldData));
  std::copy(zip.begin(), zip.begin() + 30 + name, out.begin());
  std::copy(deflated.begin(), deflated.end(), out.begin() + 30 + name);
  std::copy(zip.begin() + (long)(30 + name + oldData), zip.end(), out.begin() + (long)dir);
  // Both sizes are kept twice, at 18 and 22 in the local header and at 20 and 24 in the directory
  // entry; both places are patched so that they agree.
  for (size_t header : {size_t(0), dir}) {
    const size_t sizes = header == 0 ? 18 : 20;  // packed size, then inflated size
    Patch32(out, header + sizes, (uint32_t)deflated.size());
    Patch32(out, header + sizes + 4, declared);
  }
  // The directory's offset is at byte 16 of the 22-byte end record, which is 6 bytes before the
  // end of the file.
  Patch32(out, out.size() - 6, (uint32_t)dir);
  return out;
}

TEST(ZipCodec, OurFilesAndTheLibrarysReadEachOther) {
  // The sizes cover no data, a single byte, and a length that no longer fits in 16 bits.
  for (size_t size : {size_t(0), size_t(1), size_t(70000)}) {
    const std::vector<BYTE> plain = Sample(size);
    for (int level : {0, 1, 5, 9}) {
      SCOPED_TRACE("size " + std::to_string(size) + " level " + std::to_string(level));
      std::vector<BYTE> zip;
      ASSERT_TRUE(WriteSingleEntryZip("schematic.vrm", plain.data(), plain.size(), level, zip));
      LibzipEntry other = ReadWithLibzip(zip);
      EXPECT_TRUE(other.ok);
      EXPECT_EQ(other.name, "schematic.vrm");
      EXPECT_EQ(other.bytes, plain);
      std::vector<BYTE> back;
      EXPECT_EQ(ReadFirstZipEntry(zip.data(), zip.size(), back).status, ZipReadStatus::Ok);
      EXPECT_EQ(back, plain);
    }
    for (bool store : {true, false}) {
      SCOPED_TRACE(store ? "library stored" : "library deflated");
      std::vector<BYTE> zip = WriteWithLibzip(plain, store), back;
      EXPECT_EQ(ReadFirstZipEntry(zip.data(), zip.size(), back).status, ZipReadStatus::Ok);
      EXPECT_EQ(back, plain);
    }
  }
}

// Two calls with equal name, data and level must agree in every byte, so nothing that varies from
// call to call may go into the headers.
TEST(ZipCodec, SamePlainBytesPackToTheSameFile) {
  const std::vector<BYTE> plain = Sample(5000);
  std::vector<BYTE> a, b;
  ASSERT_TRUE(WriteSingleEntryZip("schematic.vrm", plain.data(), plain.size(), 5, a));
  ASSERT_TRUE(WriteSingleEntryZip("schematic.vrm", plain.data(), plain.size(), 5, b));
  EXPECT_EQ(a, b);
}

TEST(ZipCodec, PrefixInflatesOnlyTheStart) {
  const std::vector<BYTE> plain = Sample(300000);
  std::vector<BYTE> zip, out;
  ASSERT_TRUE(WriteSingleEntryZip("schematic.vrm", plain.data(), plain.size(), 5, zip));
  // The probe is created after packing, so the large buffers used to build the ZIP do not count
  // against the reader.
  qm::test::LargestAllocation largest;
  auto r = ReadFirstZipEntry(zip.data(), zip.size(), out, 1000);
  // The bound is far below the 300000 bytes of the entry, so inflating it whole into one buffer
  // and cutting it down afterwards would fail.
  EXPECT_LT(largest.Bytes(), 70000u);
  EXPECT_EQ(r.status, ZipReadStatus::Ok);
  // entrySize reports the whole entry, 300000, although only 1000 bytes are delivered.
  EXPECT_EQ(r.entrySize, plain.size());
  EXPECT_EQ(out, std::vector<BYTE>(plain.begin(), plain.begin() + 1000));
}

TEST(ZipCodec, EntriesBeyondTheLimitAreRefusedBeforeTheirMemoryIsTaken) {
  // 1025 MiB of zeros in about 1 MiB of ZIP.
  const std::vector<BYTE> bomb = ZeroDeflateStream(1025);
  struct Row {
    const char* name;
    uint32_t declared;
    ZipReadStatus expected;
    size_t maxAllocation;
  };
  // The first two rows must be refused on the declared size alone, within 64 KiB. The last
  // declares 1 MiB, so a buffer of that size is allowed, plus 128 KiB of working room, but the
  // buffer may not grow with the stream.
  const Row rows[] = {
      {"declared beyond the limit", (uint32_t)(kZipEntryLimit + 1), ZipReadStatus::TooLarge, 64 * 1024},
      {"declared far beyond the limit", 0xFFFFFFF0u, ZipReadStatus::TooLarge, 64 * 1024},
      {"declares less than it inflates", 1 << 20, ZipReadStatus::Unreadable, (1 << 20) + (128 << 10)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<BYTE> zip = ZipAround(bomb, row.declared);
    std::vector<BYTE> out;
    qm::test::LargestAllocation largest;
    EXPECT_EQ(ReadFirstZipEntry(zip.data(), zip.size(), out).status, row.expected);
    EXPECT_LT(largest.Bytes(), row.maxAllocation);
    EXPECT_TRUE(out.empty());
  }
  // The container refuses such a schematic as corrupt, whether read whole or in part.
  const std::vector<BYTE> zip = ZipAround(bomb, (uint32_t)(kZipEntryLimit + 1));
  CMemFile stream(zip.data(), zip.size());
  try {
    // Unlike a damaged ZIP, which opens and then reads as ended, an entry declared too large is
    // refused by the constructor.
    CSchematicZip container(&stream, true, 5);
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "File corrupted!");
  }
  CPluginHeader header;
  // The header needs only the start of the entry, but a partial read must not get round the limit
  // either.
  EXPECT_THROW(ReadSchematicStreamStart(stream, [&](CArchive& ar) { ReadPluginHeader(ar, header); }),
               std::runtime_error);
}

TEST(ZipCodec, DamagedFilesReadAsNothing) {
  const std::vector<BYTE> plain = Sample(20000);
  std::vector<BYTE> good;
  ASSERT_TRUE(WriteSingleEntryZip("schematic.vrm", plain.data(), plain.size(), 5, good));
  std::vector<BYTE> stored;
  ASSERT_TRUE(WriteSingleEntryZip("schematic.vrm", plain.data(), plain.size(), 0, stored));
  // Takes the bytes by value, so each row alters its own copy and the originals stay intact.
  auto with = [](std::vector<BYTE> bytes, size_t at, BYTE value) {
    bytes[at] = value;
    return bytes;
  };
  // Counted from the end: 22 bytes of end record, before it 46 bytes of directory entry and the
  // 13-byte name.
  const size_t end = good.size() - 22, dir = end - 46 - 13;
  struct Row {
    const char* name;
    std::vector<BYTE> bytes;
  };
  // The patches after the damaged data change only the directory or the end record, so the reader
  // must take those seriously even where the local header is still right. One short means 20000,
  // or 0x4E20, becoming 0x4E1F. A 0x7F in the top byte of an offset or size makes it at least
  // 0x7F000000, far past the file. Damage to stored data leaves nothing for an inflater to trip
  // over, so only the checksum can reveal it.
  const Row rows[] = {
      {"empty", {}},
      {"end record only, no entries", [] {
         std::vector<BYTE> end = {'P', 'K', 5, 6};
         end.resize(22, 0);
         return end;
       }()},
      {"cut in half", std::vector<BYTE>(good.begin(), good.begin() + (long)good.size() / 2)},
      {"damaged data", with(good, 200, good[200] ^ 0x55)},
      {"damaged stored data", with(stored, 100, stored[100] ^ 0x55)},
      {"wrong checksum", with(good, dir + 16, good[dir + 16] ^ 1)},
      {"inflated size one short", with(good, dir + 24, good[dir + 24] - 1)},
      {"encrypted", with(good, dir + 8, 1)},
      {"unknown method", with(good, dir + 10, 12)},
      {"directory beyond the file", with(good, end + 19, 0x7F)},
      {"local header beyond the file", with(good, dir + 45, 0x7F)},
      {"packed size beyond the file", with(good, dir + 23, 0x7F)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starting with three bytes in the output proves that a failed read clears it.
    std::vector<BYTE> out = {1, 2, 3};
    EXPECT_EQ(ReadFirstZipEntry(row.bytes.data(), row.bytes.size(), out).status, ZipReadStatus::Unreadable);
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
