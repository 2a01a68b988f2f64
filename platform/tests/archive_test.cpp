/*
 * Checks the bytes CArchive writes and reads over CMemFile, and the cause each misuse raises.
 * Store yields the bytes a string leaves, which are compared with literal prefixes and then fed to
 * a loading archive. One test writes through CFile to a device instead, to see a refused write
 * reported.
 */
#include <gtest/gtest.h>

#include "platform/archive.h"

namespace {

// The bytes are taken while the archive is still open, so this relies on operator<< reaching the
// file without a close.
std::vector<BYTE> Store(const CString& s) {
  CMemFile f;
  CArchive ar(&f, CArchive::store);
  ar << s;
  return f.Data();
}

TEST(ArchiveString, PrefixFormsRoundTrip) {
  // Lengths up to 254 take one byte; 0xFF then leads to a 16-bit length, and 0xFF 0xFFFF to a
  // 32-bit one. 65534 needs the long form because 0xFFFE marks a wide string. 70000 is 0x00011170,
  // stored low byte first as 70 11 01 00.
  struct Row {
    int length;
    std::vector<BYTE> prefix;
  } rows[] = {
      {0, {0x00}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {65533, {0xFF, 0xFD, 0xFF}},
      {65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.length);
    CString s('x', row.length);
    std::vector<BYTE> bytes = Store(s);
    ASSERT_EQ(bytes.size(), row.prefix.size() + (size_t)row.length);
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + (long)row.prefix.size()), row.prefix);
    CMemFile in(bytes.data(), bytes.size());
    CArchive ar(&in, CArchive::load);
    CString back;
    ar >> back;
    EXPECT_EQ(back, s);
  }
}

TEST(ArchiveString, WideStringReadsAsEightBit) {
  // 0xFF 0xFFFE marker, length 3, then UTF-16 "a", U+00E9, U+20AC.
  const BYTE data[] = {0xFF, 0xFE, 0xFF, 0x03, 'a', 0, 0xE9, 0, 0xAC, 0x20};
  CMemFile in(data, sizeof data);
  CArchive ar(&in, CArchive::load);
  CString s;
  ar >> s;
  // U+00E9 keeps its value, while U+20AC becomes 0x80, its place in code page 1252.
  EXPECT_EQ(s, CString("a\xE9\x80"));
}

TEST(Archive, ErrorsCarryTheirCause) {
  const BYTE data[] = {1, 2, 3};
  CMemFile in(data, sizeof data);
  CArchive load(&in, CArchive::load);
  int v = 0;
  try {
    // An int needs four bytes and only three are there.
    load >> v;
    FAIL() << "read past end";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
  }
  try {
    load << 5;
    FAIL() << "write to loading archive";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::readOnly);
  }
  CMemFile out;
  CArchive store(&out, CArchive::store);
  try {
    store >> v;
    FAIL() << "read from storing archive";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::writeOnly);
  }
}

// A full disk takes buffered bytes at the close: the close must say so, not the next reader.
TEST(Archive, AWriteThatTheDiskRefusesFailsAtTheLatestWhenTheFileCloses) {
  CFile file;
  ASSERT_TRUE(file.Open("/dev/full", CFile::modeWrite | CFile::typeBinary));
  const BYTE bytes[64] = {};
  // Buffering decides whether the write or the close throws, so one flag covers both.
  bool refused = false;
  try {
    file.Write(bytes, sizeof bytes);
    file.Close();
  } catch (const CFileException&) {
    refused = true;
  }
  EXPECT_TRUE(refused);
}

TEST(ArchiveString, HugeLengthIsRefusedBeforeAllocating) {
  const BYTE data[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'};
  CMemFile in(data, sizeof data);
  CArchive ar(&in, CArchive::load);
  CString s;
  EXPECT_THROW(ar >> s, CArchiveException);
}

TEST(Archive, ScalarsAreLittleEndian) {
  CMemFile f;
  CArchive ar(&f, CArchive::store);
  ar << (WORD)0x1234 << (int)-2 << 1.5f;
  // 1.5f is 0x3FC00000, hence 00 00 C0 3F at the end.
  const std::vector<BYTE> expected = {0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xC0, 0x3F};
  EXPECT_EQ(f.Data(), expected);
}

}  // namespace
