// The string list a schematic stores after its version word, plain and ZIP-packed.
#include "app/SchematicStringList.h"

#include <gtest/gtest.h>

#include "app/CSchematicZip.h"
#include "app/tests/storage_test_util.h"
#include "platform/archive.h"
#include "platform/tests/ArchiveTestKit.h"

namespace qm::test {
namespace {

// Writes the version, the count 2, then "a" with 2 and "b" with 1 and 7, which read back as "a,2"
// and "b,1,7". The last string stands for data after the list, which must not show up in the
// result.
std::vector<BYTE> ListOf(short version) {
  return Stored([&](CArchive& ar) {
    ar << version << 2 << CString("a") << 2 << CString("b") << 1 << 7 << CString("rest of the schematic");
  });
}

TEST(SchematicStringList, VersionDecidesWhetherThereIsAList) {
  ScratchFolder folder;
  struct Row { short version; size_t entries; };
  // The boundary is 136, and adding 5000 does not move it: 135 and 5135 give no entries, 136 and
  // 5136 give two. The bytes after the version are the same in each row, so the version alone
  // decides.
  for (const Row& row : {Row{5135, 0}, Row{135, 0}, Row{136, 2}, Row{5136, 2}}) {
    SCOPED_TRACE(row.version);
    WriteAll(folder / "s.qm", ListOf(row.version));
    const std::vector<CString> list = ReadSchematicStringList(CString((folder / "s.qm").c_str()));
    ASSERT_EQ(list.size(), row.entries);
    if (row.entries) {
      EXPECT_EQ(list[0], CString("a,2"));
      EXPECT_EQ(list[1], CString("b,1,7"));
    }
  }
}

TEST(SchematicStringList, PackedSchematicReadsThroughItsContainer) {
  ScratchFolder folder;
  const std::string path = folder / "packed.qm";
  {
    CSchematicZip zip;
    zip.OpenFile(CString(path.c_str()), false, 5);
    const std::vector<BYTE> bytes = ListOf(136);
    zip.Archive().Write(bytes.data(), (UINT)bytes.size());
    // Closed inside the block, so the file is complete before it is opened again for reading.
    zip.Close();
  }
  const std::vector<CString> list = ReadSchematicStringList(CString(path.c_str()));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1], CString("b,1,7"));
}

TEST(SchematicStringList, MissingFileIsEmptyAndTruncatedOneRaises) {
  ScratchFolder folder;
  EXPECT_TRUE(ReadSchematicStringList(CString((folder / "none.qm").c_str())).empty());
  std::vector<BYTE> bytes = ListOf(136);
  // The last string takes 22 bytes, a length byte and 21 characters, so the other 8 removed are
  // the numbers 1 and 7 of "b".
  bytes.resize(bytes.size() - 30);  // cuts into the second entry
  WriteAll(folder / "cut.qm", bytes);
  EXPECT_THROW(ReadSchematicStringList(CString((folder / "cut.qm").c_str())), CArchiveException);
  // issue 23: a count far beyond the file is refused before anything is allocated.
  WriteAll(folder / "huge.qm", Stored([](CArchive& ar) { ar << (short)136 << 0x7FFFFFFF; }));
  EXPECT_THROW(ReadSchematicStringList(CString((folder / "huge.qm").c_str())), CArchiveException);
}

}  // namespace
}  // namespace qm::test
