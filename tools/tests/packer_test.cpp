#include <gtest/gtest.h>

#include <cstring>

#include "app/CPayloadContainer.h"
#include "app/CSchematicZip.h"
#include "app/tests/storage_test_util.h"
#include "tools/PayloadPacker.h"

namespace {

using qm::test::Bytes;
using qm::test::ReadAll;
using qm::test::RunProgram;
using qm::test::ScratchFolder;
using qm::test::WriteAll;

CPluginHeader HeaderOf(const std::vector<BYTE>& entry) {
  CMemFile stream(entry.data(), entry.size());
  CPluginHeader h;
  ReadSchematicStream(stream, [&](CArchive& ar) { ReadPluginHeader(ar, h); });
  return h;
}

TEST(Packer, CommandLineBuildsTheHeaderAndEntries) {
  ScratchFolder dir;
  WriteAll(dir / "rt.so", Bytes("runtime"));
  WriteAll(dir / "schematic.bin", Bytes("archive body"));
  WriteAll(dir / "cert", Bytes("pem"));
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain" : "zip");
    std::vector<std::string> args = {
        "--name", "Packed", "--vendor", "V", "--version", "258", "--class-id",
        "00112233445566778899AABBCCDDEEFF", "--colour", "102030", "--editor", "320x240.5",
        "--no-wavetable-cache", "--schematic", dir / "schematic.bin", "--cert", dir / "cert",
        "--file", "RubyInc\\a.rb=" + (dir / "cert"), dir / "rt.so", dir / "out.so"};
    if (plain) args.insert(args.begin(), "--plain");
    ASSERT_EQ(RunProgram(QM_PACK_TOOL, args), 0);

    CPayloadContainer reader;
    ScratchFolder target;
    ASSERT_TRUE(reader.Read(CString((dir / "out.so").c_str()), CString(target.Path().c_str())));
    ASSERT_EQ(reader.Blocks().size(), 1u);
    const CPayloadBlock& block = reader.Blocks()[0];
    EXPECT_EQ(block.name, CString("mod.qms"));
    EXPECT_EQ(block.role, 0);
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
    std::memcpy(&expected.m_classId, id, 16);
    expected.m_backgroundColour = 0xFF102030u;
    expected.m_editorWidth = 320.0f;
    expected.m_editorHeight = 240.5f;
    expected.m_waveTableCache = false;
    EXPECT_EQ(HeaderOf(block.bytes), expected);
    // The whole entry: the header record, then the schematic archive.
    const std::vector<BYTE> plainEntry = BuildSchematicEntry(expected, Bytes("archive body"), false, 5);
    std::vector<BYTE> unpacked = block.bytes;
    if (!plain) {
      CMemFile stream(block.bytes.data(), block.bytes.size());
      CSchematicZip zip(&stream, true, 5);
      unpacked.assign(plainEntry.size() + 1, 0);
      unpacked.resize(zip.Archive().Read(unpacked.data(), (UINT)unpacked.size()));
      zip.Close();
    }
    EXPECT_EQ(unpacked, plainEntry);
    EXPECT_EQ(ReadAll(target / "cert.pem"), Bytes("pem"));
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
    EXPECT_FALSE(std::filesystem::exists(dir / "out.so"));
  }
}

}  // namespace
