/*
 * Checks the binary form of CPluginHeader as written by WritePluginHeader and read by
 * ReadPluginHeader through a CArchive over a memory file. One test fixes the default record byte
 * by byte, and others patch single bytes at known offsets, so a change in field order or width
 * breaks them. The rest covers round trips and the two kinds of failure: a thrown int 42 for a
 * wrong mark, and a CArchiveException for a record cut short or an archive opened in the wrong
 * direction.
 */
#include <gtest/gtest.h>

#include "app/CPluginHeader.h"

namespace {

std::vector<BYTE> Write(const CPluginHeader& h) {
  CMemFile mem;
  CArchive ar(&mem, CArchive::store);
  WritePluginHeader(ar, h);
  return mem.Data();
}

CPluginHeader Read(const std::vector<BYTE>& bytes) {
  CMemFile mem(bytes.data(), bytes.size());
  CArchive ar(&mem, CArchive::load);
  CPluginHeader h;
  h.m_name = "stale";  // every field must be overwritten
  h.m_zoom = -1;
  ReadPluginHeader(ar, h);
  // Reached only if nothing was thrown. Stopping early or reading too far would misplace whatever
  // follows the header in a stream.
  EXPECT_EQ(mem.GetPosition(), bytes.size()) << "a reader consumes exactly the record";
  return h;
}

// Every value differs from its default, so a field missing from the stream would come back as the
// default and break the comparison. The numbers with several different bytes also reveal a swapped
// byte order, and the floats are exactly representable, so they compare equal after the trip.
CPluginHeader FullHeader() {
  CPluginHeader h;
  h.m_formatVersion = 175;
  h.m_vst3Target = true;
  h.m_target64 = true;
  h.m_moduleCount = 12;
  h.m_backgroundColour = 0xFF112233u;
  h.m_zoom = 6.5f;
  h.m_codeBufferSize = 123456;
  h.m_scriptTimeout = 2500;
  h.m_waveTableCache = false;
  h.m_editorResizable = true;
  h.m_editorWidth = 640.0f;
  h.m_editorHeight = 480.5f;
  h.m_kind = 200;
  h.m_uniqueId = "abcd";
  // Too long for a one-byte length, which holds at most 254, so the string needs the longer
  // prefix.
  h.m_name = CString('n', 300);
  h.m_vendor = "Vendor";
  h.m_email = "a@b.c";
  h.m_webAddress = "https://example.invalid";
  h.m_version = 0x01020304;
  h.m_classId = GUID{0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}};
  h.m_programCount = 3;
  h.m_parameterCount = 17;
  return h;
}

// Numbers are stored lowest byte first: 500000 is 0x0007A120 and appears as 20 A1 07 00. Writing
// and reading are each checked against the same fixed bytes, so a matching mistake in both cannot
// hide as it could in a round trip.
TEST(PluginHeader, DefaultsHaveThisExactStreamForm) {
  const std::vector<BYTE> expected = {
      'Q', 'm', 'P', 'g', 0, 0,        // magic, format version
      0, 0, 0,                         // targets and reserved
      0, 0, 0, 0,                      // module count
      0xFF, 0xFF, 0xFF, 0,             // red, green, blue, zero
      0, 0, 0, 0x41,                   // zoom 8.0
      0x20, 0xA1, 0x07, 0,             // code buffer 500000
      0x40, 0x1F, 0, 0,                // time-out 8000
      1, 0,                            // cache on, not resizable
      0, 0, 0x7A, 0x44, 0, 0, 0x48, 0x44,  // 1000.0, 800.0
      0, 0,                            // empty unique id, kind
      0, 0, 0, 0,                      // name, vendor, e-mail, web address
      0, 0, 0, 0,                      // version
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // class id
      0, 0, 0, 0};                     // program and parameter counts
  EXPECT_EQ(Write(CPluginHeader()), expected);
  EXPECT_EQ(Read(expected), CPluginHeader());
}

TEST(PluginHeader, FullRecordRoundTripsWithLongNamePrefix) {
  const CPluginHeader h = FullHeader();
  std::vector<BYTE> bytes = Write(h);
  // 39 fixed bytes, the unique id record (1 + 4), the kind byte; then the name's
  // record with its longer prefix.
  ASSERT_GT(bytes.size(), 48u);
  // Byte 39 is the length of "abcd", its text fills 40 to 43, and the kind follows at 44. The name
  // then starts with FF and a 16-bit length, 2C 01 for 300, so its text begins at 48.
  EXPECT_EQ(bytes[39], 4);
  EXPECT_EQ(bytes[44], 200);
  EXPECT_EQ(bytes[45], 0xFF);
  EXPECT_EQ(bytes[46], 300 & 0xFF);
  EXPECT_EQ(bytes[47], 300 >> 8);
  EXPECT_EQ(Read(bytes), h);
}

// The stream has no room for alpha: the colour is stored as red, green, blue and a zero byte, and
// reading makes it opaque. 0x80112233 therefore returns as 0xFF112233.
TEST(PluginHeader, ColourAlphaAndFlagBytes) {
  CPluginHeader h;
  h.m_backgroundColour = 0x80112233u;
  std::vector<BYTE> bytes = Write(h);
  EXPECT_EQ(bytes[13], 0x11);
  EXPECT_EQ(bytes[14], 0x22);
  EXPECT_EQ(bytes[15], 0x33);
  EXPECT_EQ(bytes[16], 0x00);
  EXPECT_EQ(Read(bytes).m_backgroundColour, 0xFF112233u);

  bytes[6] = 200;   // VST 3 target
  bytes[29] = 200;  // wave-table cache
  bytes[16] = 0x77; // the colour's fourth byte is ignored
  CPluginHeader back = Read(bytes);
  EXPECT_TRUE(back.m_vst3Target);
  EXPECT_TRUE(back.m_waveTableCache);
  EXPECT_EQ(back.m_backgroundColour, 0xFF112233u);
  std::vector<BYTE> again = Write(back);
  // Any non-zero flag byte reads as true, and writing it again gives 1, so the 200 does not
  // survive.
  EXPECT_EQ(again[6], 1);
  EXPECT_EQ(again[29], 1);
}

TEST(PluginHeader, BadMagicThrows42AndReadsNothingMore) {
  struct Row {
    const char* name;
    std::vector<BYTE> bytes;
  };
  std::vector<BYTE> upper = Write(CPluginHeader());
  // One letter in the wrong case is enough to refuse the mark.
  upper[3] = 'G';
  const Row rows[] = {
      {"QmPG", upper},
      {"three bytes", {'Q', 'm', 'P'}},
      {"empty", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CMemFile mem(row.bytes.data(), row.bytes.size());
    CArchive ar(&mem, CArchive::load);
    CPluginHeader h;
    try {
      ReadPluginHeader(ar, h);
      ADD_FAILURE() << "accepted";
    } catch (int code) {
      EXPECT_EQ(code, 42);
    }
    // No more than the four bytes of the mark may be consumed, and the header must keep its
    // defaults. Input shorter than the mark counts as a wrong mark too, not as an early end of
    // file.
    EXPECT_LE(mem.GetPosition(), 4u);
    EXPECT_EQ(h, CPluginHeader());
  }
}

TEST(PluginHeader, ShortRecordAndWrongDirection) {
  std::vector<BYTE> bytes = Write(FullHeader());
  // The cuts fall within different fields: 5 leaves one byte of the format version, 20 leaves
  // three of the four zoom bytes, 50 leaves two characters of the name, and the last drops only
  // the final byte.
  for (size_t cut : {5ul, 20ul, 50ul, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    std::vector<BYTE> part(bytes.begin(), bytes.begin() + (long)cut);
    try {
      Read(part);
      ADD_FAILURE() << "accepted";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
  }
  CMemFile mem;
  // An archive opened for loading must make the writer throw instead of silently storing nothing.
  CArchive loading(&mem, CArchive::load);
  try {
    WritePluginHeader(loading, CPluginHeader());
    ADD_FAILURE();
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::readOnly);
  }
}

}  // namespace
