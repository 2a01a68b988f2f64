// The stream code component in the archive: stored code used only when the file is
// of this version and target, the plug-in form without text, the rewrite of old
// stage statements, the per-line flags of each version and truncated data.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "asm/CCompiledCode.h"
#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/TypeDefRows.h"
#include "platform/archive.h"
#include "stream/CInstStreamCode.h"
#include "stream/tests/StreamTestKit.h"

using namespace qm::test;

namespace {

// GoogleTest runs a registered environment's SetUp once, before the first test of the whole
// program, so the rows are in place before any test builds a component from a bare type id such as
// 22.
class WithTypeRows : public ::testing::Environment {
 public:
  void SetUp() override { InstallTypeDefRows(); }
};
// The constant exists only for its initialiser, which registers the environment during static
// initialisation, before the tests start. GoogleTest takes ownership of the pointer, so nothing
// here deletes it.
const auto* const kTypeRows = ::testing::AddGlobalTestEnvironment(new WithTypeRows);

// The component is handed to the module's contents and has no source text yet. Callers either give
// it text and call Recompile, or fill it through Load.
CInstStreamCode* NewCode(Bench& bench, int typeId = 22) {
  const float at[2] = {0, 0};
  auto* code = new CInstStreamCode(typeId, bench.module, at);
  bench.module->GetContents()->AddComponent(code);
  return code;
}

// The bytes are taken while the archive is still open, so the helper relies on each write reaching
// the memory file at once. An archive that held data back would need a flush before the return.
std::vector<BYTE> Save(CInstStreamCode* code) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  code->SaveData(ar);
  return file.Data();
}

// The version is an argument and not part of the bytes, which lets a test read one saved block as
// two different file versions. Exceptions from LoadData pass through to the caller.
void Load(CInstStreamCode* code, const std::vector<BYTE>& bytes, int version) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  code->LoadData(ar, version);
}

// The old form: no stored code, the text, the size, the pin counts, the ignored
// text and byte, no second code, and for 144..152 a flag count of `flags`.
std::vector<BYTE> OldForm(const char* text, int version, int flagCount = 0) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  ar << (BYTE)0;
  WriteArchiveString(ar, CString(text));
  ar << 20.0f << 18.0f << (BYTE)0 << (BYTE)0;
  WriteArchiveString(ar, CString("ignored"));
  ar << (BYTE)0;
  if (version >= 86) ar << (BYTE)0;
  // Version 112 ends before this count; version 150 has it. Each flag is a single int here, four
  // bytes, against the eight bytes per flag that the current form takes.
  if (version >= 144) {
    ar << flagCount;
    for (int i = 0; i < flagCount; ++i) ar << 5;
  }
  return file.Data();
}

// The two texts differ in their declared inputs, one against two, so GetInputCount tells whether a
// loaded component took the stored code or compiled the text. Keep the counts different when
// editing them.
const char* kStored = "streamin a; streamout c; movaps xmm0,a; movaps c,xmm0;";
const char* kLater = "streamin a; streamin b; streamout c; movaps xmm0,a; movaps c,xmm0;";

TEST(StreamCodeArchive, CurrentFilesUseStoredCodeOlderOnesCompileTheirText) {
  Bench bench;
  CInstStreamCode* code = NewCode(bench);
  code->SetSourceText(CString(kStored));
  code->Recompile();
  // The text now differs from the code: a component that compiles shows two inputs.
  code->GetState().text = CString(kLater);
  // There is no Recompile after the text was swapped, so the block holds one-input code beside a
  // two-input text.
  const std::vector<BYTE> bytes = Save(code);

  CInstStreamCode* same = NewCode(bench);
  Load(same, bytes, GetFileFormatVersion());
  EXPECT_EQ(same->GetInputCount(), 1) << "stored code used";
  EXPECT_EQ(same->GetState().text, CString(kLater));

  // The same bytes are read one version lower, which works only while both versions share a
  // layout. If a new version changes the layout, this half needs bytes written in the older form.
  CInstStreamCode* older = NewCode(bench);
  Load(older, bytes, GetFileFormatVersion() - 1);
  EXPECT_EQ(older->GetInputCount(), 2) << "compiled from the text";
}

TEST(StreamCodeArchive, StoredCodeOfTheOtherTargetIsCompiledAgain) {
  Bench bench;
  CInstStreamCode* code = NewCode(bench);
  code->SetSourceText(CString(kStored));
  code->Recompile();
  code->GetState().text = CString(kLater);
  // The target is a global, so it is switched only around Save and put back before anything is
  // loaded or compiled, here or in a later test.
  g_codeTarget = kTargetX86;
  const std::vector<BYTE> bytes = Save(code);
  g_codeTarget = kBuildTarget;
  EXPECT_EQ(code->GetCode()->m_target, kBuildTarget) << "the own code stays";
  CInstStreamCode* loaded = NewCode(bench);
  Load(loaded, bytes, GetFileFormatVersion());
  // The stored code has one input. Two inputs show that it was passed over and the text compiled
  // for the current target.
  EXPECT_EQ(loaded->GetInputCount(), 2);
  EXPECT_EQ(loaded->GetCode()->m_target, kBuildTarget);
}

TEST(StreamCodeArchive, PluginFormCarriesNoTextOrFlags) {
  Bench bench;
  CInstStreamCode* code = NewCode(bench);
  code->SetSourceText(CString(kStored));
  code->Recompile();
  code->GetState().lineFlags = {{1, 4}, {3, 8}};
  const std::vector<BYTE> full = Save(code);
  // The switch belongs to the engine's load state and governs loading as well as saving, so it
  // stays on until the plug-in bytes have been read back.
  bench.engine->GetLoadState().m_pluginArchive = true;
  const std::vector<BYTE> plugin = Save(code);
  // The difference is the string's length byte, its 54 characters, the four-byte flag count and
  // two flags of eight bytes: 1 + 54 + 4 + 16 = 75.
  EXPECT_EQ(full.size() - plugin.size(), 1 + std::string(kStored).size() + 4 + 8 * 2);

  CInstStreamCode* loaded = NewCode(bench);
  Load(loaded, plugin, GetFileFormatVersion());
  // With no text in the bytes, the one input can only come from the stored code.
  EXPECT_EQ(loaded->GetInputCount(), 1);
  EXPECT_EQ(loaded->GetWorkText(), CString(""));
  bench.engine->GetLoadState().m_pluginArchive = false;
}

TEST(StreamCodeArchive, OldTextsAreUpgradedByVersion) {
  const std::string line = "# COMPATIBILITY_3_0_8 // remove this line and check for errors\r\n";
  struct Row {
    const char* name;
    int version;
    bool dsp;
    const char* text;
    std::string expected;
    // Tells only whether a stage statement was changed. The row "asm 138" gets the compatibility
    // line in front and still expects false.
    bool rewritten;
  };
  // Only stage 1 becomes stage 2; stages 0 and 3 and the longer name stagex stay. For assembler
  // the rows fix the last version that gets the line at 138, while the stage rewrite applies at
  // 112 and no longer at 138.
  const Row rows[] = {
      {"asm 112", 112, false, "stage1;\r\nmovaps xmm0,a;\r\nstage 1 ;\r\n", line + "stage2;\r\nmovaps xmm0,a;\r\nstage2;\r\n", true},
      {"asm 112 other stage", 112, false, "stage0;\r\nstage 3;", line + "stage0;\r\nstage 3;", false},
      {"dsp 112", 112, true, "stage ( 1 ) ;\r\nstagex(1);", line + "stage(2) ;\r\nstagex(1);", true},
      {"asm 138", 138, false, "stage1;", line + "stage1;", false},
      {"asm 139", 139, false, "stage1;", "stage1;", false},
      {"dsp 153", 153, true, "stage(1);", "stage(1);", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CString text(r.text);
    // The text is changed in place, so the return value has to be checked together with the text
    // afterwards.
    EXPECT_EQ(CInstStreamCode::UpgradeCodeText(text, r.version, r.dsp), r.rewritten);
    EXPECT_EQ(std::string(text.GetString()), r.expected);
  }
}

TEST(StreamCodeArchive, OldFormLoadsUpgradeTheTextAndMarkTheEngine) {
  Bench bench;
  CInstStreamCode* code = NewCode(bench);
  Load(code, OldForm("stage1;\r\n", 112), 112);
  // "stage2;" and its line break are 9 characters, so a first match at size - 9 means that the
  // rewritten statement occurs once and ends the text.
  EXPECT_EQ(std::string(code->GetState().text.GetString()).find("stage2;"), std::string(code->GetState().text.GetString()).size() - 9);
  EXPECT_EQ(bench.engine->GetLoadState().m_codeUpgraded, 1);
  EXPECT_FALSE(code->GetCode()->m_error);
}

TEST(StreamCodeArchive, LineFlagsOfEachVersion) {
  struct Row {
    const char* name;
    int version;
    int count;
    size_t expected;
  };
  // The component starts with two flags; version 150 with count 0 keeps them,
  // 160 with count 0 empties them.
  const Row rows[] = {{"150 count 0", 150, 0, 2}, {"150 count 3", 150, 3, 3}, {"160 count 0", 160, 0, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new bench for each row keeps one row's load state away from the next.
    Bench bench;
    CInstStreamCode* code = NewCode(bench);
    code->GetState().lineFlags = {{7, 1}, {9, 2}};
    std::vector<BYTE> bytes;
    if (r.version < 154) {
      bytes = OldForm("", r.version, r.count);
    } else {
      // In this layout the size and pin counts come first, then the text, the flag count and the
      // stored-code byte. No flag entries are written, so the branch suits only a count of 0.
      CMemFile file;
      CArchive ar(&file, CArchive::store);
      ar << 20.0f << 18.0f << (BYTE)0 << (BYTE)0;
      WriteArchiveString(ar, CString(""));
      ar << r.count << (BYTE)0;
      bytes = file.Data();
    }
    Load(code, bytes, r.version);
    EXPECT_EQ(code->GetState().lineFlags.size(), r.expected);
  }
}

// A prefix that stops inside the stored code object may instead be refused by the
// code object's own bound checks ("File corrupted!"): a clear error either way.
TEST(StreamCodeArchive, EveryTruncatedPrefixIsRefused) {
  Bench bench;
  CInstStreamCode* code = NewCode(bench);
  code->SetSourceText(CString(kStored));
  code->Recompile();
  code->GetState().lineFlags = {{1, 4}};
  const std::vector<BYTE> full = Save(code);
  // The code object is the last thing in the saved block. Saving it alone gives its length, and
  // the full size less that length is where it starts.
  CMemFile codeFile;
  CArchive codeAr(&codeFile, CArchive::store);
  code->GetCode()->Save(codeAr);
  const size_t codeStart = full.size() - codeFile.Data().size();
  const std::vector<BYTE> old = OldForm("stage1;", 150, 2);
  struct Row {
    const char* name;
    const std::vector<BYTE>* bytes;
    int version;
    size_t codeStart;
  };
  // The old block holds no code object, so its codeStart is its full size. No prefix reaches that,
  // and a "File corrupted!" error fails the check for this row.
  const Row rows[] = {{"current", &full, GetFileFormatVersion(), codeStart}, {"old", &old, 150, old.size()}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    for (size_t n = 0; n < r.bytes->size(); ++n) {
      // Each prefix gets a new component, because a load that throws midway may leave its target
      // partly filled.
      CInstStreamCode* loaded = NewCode(bench);
      std::vector<BYTE> prefix(r.bytes->begin(), r.bytes->begin() + (long)n);
      try {
        Load(loaded, prefix, r.version);
        ADD_FAILURE() << "prefix " << n << " loaded";
      } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile) << n;
      } catch (const std::runtime_error& e) {
        // A bound-check error is accepted only once the cut lies at or beyond the start of the
        // code object. An earlier cut must show up as the end of the file.
        EXPECT_GE(n, r.codeStart) << e.what();
        EXPECT_STREQ(e.what(), "File corrupted!") << n;
      }
    }
  }
}

}  // namespace
