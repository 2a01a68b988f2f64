// Stored-module entries: the module file written and read back, old and damaged files,
// copies placed on the grid, the picture of the module's bodies and unloading.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "base/FolderTree.h"
#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/toolbox/CToolboxModule.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/root/CSynth.h"
#include "factory/tests/ModuleTestKit.h"

namespace {

using qm::test::Bytes;
using qm::test::Make;
using qm::test::Writer;

// Type codes handed to Make for the two connector primitives. SetUp builds one module input and
// two module outputs from them.
constexpr int kModuleIn = 138, kModuleOut = 139;

// HOME must be set, because a std::string can't be built from a null pointer. An existing folder
// is no error for create_directories, and nothing here empties it, so files of earlier runs stay
// until a test writes the same name again.
std::string ScratchFolder() {
  const std::string folder = std::string(std::getenv("HOME")) + "/toolbox-module";
  std::filesystem::create_directories(folder);
  return folder;
}

// ASSERT_NE needs a void function and leaves only this helper when it fails; the calling test
// carries on and then fails at its own Load.
void WriteBytes(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

CModuleLocation At(const std::string& path) { return CModuleLocation(MODULE_FOLDER_PATH, CString(path.c_str())); }

// Each test gets a fresh engine and a module with a float input, an int output and a string
// output. Entries under test are made from that module or read from files in m_folder, so a count
// of three connectors, one in and two out, recurs in the expectations.
class ToolboxModule : public qm::test::ModuleTest {
 protected:
  // Runs once, before the first SetUp of the suite, so that GDI+ is started by the time a test
  // renders a Gdiplus::Bitmap.
  static void SetUpTestSuite() { StartupGdiplus(); }
  void SetUp() override {
    // Overriding SetUp replaces the base version, so the base fixture is prepared only by this
    // explicit call.
    ModuleTest::SetUp();
    SetRunMode(0);
    m_folder = ScratchFolder();
    m_engine = std::make_unique<CSynth>();
    m_module = Make<CInstCustom>(1, m_engine->GetRootModule(), 12, 7);
    // Seen from inside the module, an input primitive hands its value on, so its type is set on
    // its output pin; the module outputs below take a value in and are typed on their input pin.
    Make(kModuleIn, m_module, 2, 2)->SetOutputType(0, CT_FLOAT);
    Make(kModuleOut, m_module, 10, 2)->SetInputType(0, CT_INT);
    Make(kModuleOut, m_module, 10, 4)->SetInputType(0, CT_STRING);
    m_module->UpdatePinOrder();
  }
  // A file written from an entry made of the fixture module.
  std::string SaveFixture(const char* name, const std::vector<CString>& tags) {
    CToolboxModule entry(name, m_module);
    // The facts are gathered before saving because the header stores them: connector types, front
    // panel flag and size are written ahead of the module's record.
    entry.GatherInfo(true);
    entry.SetTags(tags);
    const std::string path = m_folder + "/" + name + ".zqd";
    // EXPECT and not ASSERT, since this helper returns a string and a failing ASSERT would have to
    // return void.
    EXPECT_TRUE(entry.Save(At(path)));
    return path;
  }

  // Owns the engine whose root module m_module is made in. m_module is a plain pointer that the
  // fixture doesn't delete.
  std::unique_ptr<CSynth> m_engine;
  CInstCustom* m_module = nullptr;
  std::string m_folder;
};

TEST_F(ToolboxModule, AFileReadBackGivesTheFactsItWasWrittenWith) {
  CToolboxModule entry("Filter Bank", m_module);
  entry.GatherInfo(true);
  entry.SetTags({"Synth", "FX"});
  const std::vector<int> types = entry.GetConnectorTypes();
  ASSERT_EQ(types.size(), 3u) << "one input and two outputs";
  const std::string path = m_folder + "/bank.zqd";
  ASSERT_TRUE(entry.Save(At(path)));
  EXPECT_EQ(entry.GetLocation().GetFullPath(), CString(path.c_str())) << "the written file is the entry's";

  // The bytes: every header field in order, then the module's own record.
  const Bytes record = qm::test::SaveRecord(entry.GetModule());
  // Spelled out by hand rather than read back, so that a writer and a reader sharing the same
  // mistake can't agree with each other unnoticed.
  Writer expected;
  // After the version and name come a byte count of 0, so no bytes follow it, and the connector
  // count of 3 with its codes. The later fields are a flag, the tool-tip text, the old single tag,
  // a 16-bit field, the front panel flag, width and height, and the tag count of 2 with its tags.
  expected.u16(175).str("Filter Bank").i32(0).i32(3);
  for (int t : types) expected.i32(t);
  expected.u8(1).str("").str("").u16(0).u8(0).f32(entry.GetWidth(1)).f32(entry.GetHeight(1)).i32(2).str("Synth").str(
      "FX");
  expected.raw(record);
  EXPECT_EQ(entry.SaveToBytes(), expected.bytes);

  CToolboxModule read;
  uint16_t version = 0;
  // False as second argument reads the whole file and builds the module, while true asks for the
  // header alone. The file's version comes back through the third argument.
  ASSERT_TRUE(read.Load(At(path), false, version));
  EXPECT_EQ(version, 175);
  EXPECT_EQ(read.GetName(), CString("Filter Bank"));
  EXPECT_EQ(read.GetConnectorTypes(), types);
  EXPECT_FALSE(read.HasFrontPanel());
  EXPECT_FLOAT_EQ(read.GetWidth(1), entry.GetWidth(1));
  EXPECT_FLOAT_EQ(read.GetHeight(2), entry.GetHeight(2));
  EXPECT_EQ(read.GetTags(), (std::vector<CString>{"Synth", "FX"}));
  ASSERT_TRUE(read.IsLoaded());
  // These counts come from the rebuilt module and not from the header's type list, so they show
  // that the record after the header was read as well.
  EXPECT_EQ(read.GetModule()->GetInputCount(), 1);
  EXPECT_EQ(read.GetModule()->GetOutputCount(), 2);

  // Tags come from the file only on the entry's first load.
  read.SetTags({"Mine"});
  ASSERT_TRUE(read.Load(At(path), true, version));
  EXPECT_EQ(read.GetTags(), std::vector<CString>{"Mine"});
}

TEST_F(ToolboxModule, HeaderFieldsOfEveryVersionAreReadAsThatVersionWroteThem) {
  // One record of the current version ends every file below, whatever version its header claims.
  // Only the header differs from row to row.
  const Bytes record = qm::test::SaveRecord(m_module);
  struct Row {
    int version;
    Bytes header;  // after the version
    int type;      // the connector code read back
    // The row for 145 stores an empty name, which reads back as "Unnamed Module".
    const char* name;
    std::vector<CString> tags;
    bool frontPanel;
  };
  // The number after the name is a byte count, followed by that many bytes to step over. Version
  // 125 has 2 and two nines, version 99 has 3 and three nines; a reader that ignored the count
  // would take the nines for part of the connector count. In the row for 145 the stored code 7
  // becomes 6, while 175 keeps its 7.
  const Row rows[] = {
      // Below 146 codes above 5 step down; below 156 two more bytes follow the flag; the
      // old single tag counts only before the tag list (130); no reserved field below 100.
      {145, Writer().str("").i32(0).i32(1).i32(7).u8(1).u16(0).str("tip").str("Old").u16(0).u8(1).f32(4).f32(6).i32(1).str(
                "New").bytes,
       6, "Unnamed Module", {"New"}, true},
      {125, Writer().str("Older").i32(2).u8(9).u8(9).i32(1).i32(3).u8(1).u16(0).str("tip").str("Old").u16(0).u8(1).f32(
                4).f32(6).bytes,
       3, "Older", {"Old"}, true},
      {99, Writer().str("Ninety").i32(3).u8(9).u8(9).u8(9).i32(1).i32(2).u8(1).u16(0).str("tip").str("").bytes, 2,
       "Ninety", {}, false},
      {110, Writer().str("Mid").i32(0).i32(1).i32(3).u8(1).u16(0).str("tip").str("T").u8(0).bytes, 3, "Mid", {"T"},
       false},
      {175, Writer().str("New").i32(0).i32(1).i32(7).u8(1).str("tip").str("").u16(0).u8(1).f32(4).f32(6).i32(1).str(
                "A").bytes,
       7, "New", {"A"}, true},
  };
  for (const Row& row : rows) {
    const std::string path = m_folder + "/v" + std::to_string(row.version) + ".zqd";
    WriteBytes(path, Writer().u16(row.version).raw(row.header).raw(record).bytes);
    CToolboxModule entry;
    uint16_t version = 0;
    ASSERT_TRUE(entry.Load(At(path), true, version)) << row.version;
    EXPECT_EQ(version, row.version);
    EXPECT_EQ(entry.GetName(), CString(row.name)) << row.version;
    EXPECT_EQ(entry.GetTags(), row.tags) << row.version;
    // A header-only read of an entry that never gathered its facts loads the module
    // too (the record here is of the current version, so only that row surely reads
    // it); the facts then come from the module, so read the header again.
    if (row.version == 175) {
      EXPECT_TRUE(entry.IsLoaded());
    }
    if (entry.IsLoaded()) {
      ASSERT_TRUE(entry.Load(At(path), true, version));
    }
    // The module in the record has three connectors, so a size of 1 proves that the facts now come
    // from the row's header and not from the module.
    ASSERT_EQ(entry.GetConnectorTypes().size(), 1u) << row.version;
    EXPECT_EQ(entry.GetConnectorTypes()[0], row.type) << row.version;
    EXPECT_EQ(entry.GetToolTipText(), CString("tip")) << row.version;
    EXPECT_EQ(entry.HasFrontPanel(), row.frontPanel) << row.version;
  }
}

TEST_F(ToolboxModule, VersionsOutsideTheReadableRangeFailOnceAndForAll) {
  const Bytes record = qm::test::SaveRecord(m_module);
  // 176 is one above the version that Save writes, and 77 lies below the readable versions.
  for (int bad : {77, 176}) {
    const std::string path = m_folder + "/bad" + std::to_string(bad) + ".zqd";
    WriteBytes(path, Writer().u16(bad).str("X").i32(0).i32(0).u8(1).raw(record).bytes);
    CToolboxModule entry;
    uint16_t version = 0;
    EXPECT_FALSE(entry.Load(At(path), false, version)) << bad;
    EXPECT_TRUE(entry.HasLoadFailed());
    EXPECT_FALSE(entry.IsLoaded());
    // Never opened again: even a good file at the same place is refused.
    const std::string good = SaveFixture("good", {});
    // The path differs from the one that failed, so the refusal is remembered by the entry and
    // doesn't depend on the file.
    EXPECT_FALSE(entry.Load(At(good), false, version)) << bad;
    // Without a module there is nothing to draw. False means that no new picture was made, which
    // is also the answer when an existing one is reused.
    EXPECT_FALSE(entry.RenderPicture(100, 50));
  }
}

TEST_F(ToolboxModule, AnItemFileHasNoHeaderToReadAlone) {
  const std::string path = m_folder + "/item.zqe";
  // An item file has a 32-bit value, the version and the module's record, but no name, connector
  // list or tags. A header-only read therefore has nothing to return and fails.
  WriteBytes(path, Writer().i32(0).u16(175).raw(qm::test::SaveRecord(m_module)).bytes);
  CToolboxModule headerOnly;
  uint16_t version = 0;
  EXPECT_FALSE(headerOnly.Load(At(path), true, version));
  // A fresh entry for the second attempt, because a failed load can bar an entry from loading
  // again, as the version test shows.
  CToolboxModule whole;
  ASSERT_TRUE(whole.Load(At(path), false, version));
  EXPECT_EQ(version, 175);
  EXPECT_TRUE(whole.IsLoaded());
  // The file lists no connectors, so these three must have been gathered from the loaded module.
  EXPECT_EQ(whole.GetConnectorTypes().size(), 3u);
  CToolboxModule missing;
  EXPECT_FALSE(missing.Load(At(m_folder + "/none.zqd"), false, version));
  EXPECT_FALSE(missing.Load(CModuleLocation(), false, version));
}

TEST_F(ToolboxModule, DamagedFilesLoadAsFalseOrAsAModule) {
  const std::string path = SaveFixture("fuzz", {"Synth"});
  CToolboxModule good;
  uint16_t version = 0;
  ASSERT_TRUE(good.Load(At(path), false, version));
  const Bytes bytes = good.SaveToBytes();
  // Damage may hit a harmless byte, so both results are accepted. What must hold is that LoadFrom
  // returns at all and that its answer agrees with IsLoaded: no module may be left behind after
  // false, and none may be lacking after true.
  auto loadsSafely = [&](const Bytes& damaged) {
    CMemFile file(damaged.data(), damaged.size());
    CToolboxModule entry;
    uint16_t v = 0;
    if (entry.LoadFrom(file, false, false, v)) {
      EXPECT_TRUE(entry.IsLoaded());
    } else {
      EXPECT_FALSE(entry.IsLoaded());
    }
  };
  // Cuts the file at each length from 0 to one byte short of whole, so the end of the data falls
  // once inside every field.
  for (size_t n = 0; n < bytes.size(); ++n) loadsSafely(Bytes(bytes.begin(), bytes.begin() + (long)n));
  // The fixed seed makes each run damage the same bytes, so a failure can be repeated.
  std::mt19937 random(85);
#if defined(__SANITIZE_ADDRESS__)
  // Instrumented code runs much slower, so fewer rounds are made under the address sanitizer.
  const int kMutations = 2000;
#else
  const int kMutations = 10000;
#endif
  for (int i = 0; i < kMutations; ++i) {
    Bytes damaged = bytes;
    // One to four writes. Two may hit the same place, or a write may repeat the old value, so a
    // round can leave the file intact.
    const int changes = 1 + (int)(random() % 4);
    for (int c = 0; c < changes; ++c) damaged[random() % damaged.size()] = (BYTE)random();
    loadsSafely(damaged);
  }
}

TEST_F(ToolboxModule, CopiesLandOnTheNearestGridSquareWithoutEdgeAnchors) {
  m_module->EnableFrontPanelWiring();
  CInstModuleGui* gui = m_module->GetFrontPanelGuiInst();
  ASSERT_NE(gui, nullptr);
  // 15 is 1 + 2 + 4 + 8, the four bits tested on the copy below. They are set before the entry is
  // made, so that its prototype starts from a module that has them.
  gui->SetEdgeFlags(false, 15, true);
  CToolboxModule entry("Placed", m_module);
  ASSERT_TRUE(entry.IsLoaded());
  EXPECT_EQ(entry.GetModule()->GetX(), 0) << "the prototype sits at the origin";
  EXPECT_EQ(entry.GetModule()->GetY(), 0);
  CInstCustom* target = Make<CInstCustom>(1, m_engine->GetRootModule(), 40, 40);
  const int before = target->GetContents()->GetChildCount();
  // The position is given in pixels and the last argument is the grid size: 37 / 8 = 4.6 lands on
  // square 5 and 21 / 8 = 2.6 on square 3. Plain integer division would give 4 and 2.
  CInstCustom* copy = entry.Instantiate(target, 37, 21, 8);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(target->GetContents()->GetChildCount(), before + 1);
  EXPECT_EQ(copy->GetX(), 5);
  EXPECT_EQ(copy->GetY(), 3);
  CInstModuleGui* copied = copy->GetFrontPanelGuiInst();
  ASSERT_NE(copied, nullptr);
  for (uint8_t bit : {1, 2, 4, 8}) EXPECT_FALSE(copied->HasEdgeFlag(bit)) << (int)bit;
  EXPECT_FALSE(m_engine->IsLoading()) << "the loading mark is given back";
  EXPECT_EQ(entry.Instantiate(nullptr, 0, 0, 8), nullptr);
}

TEST_F(ToolboxModule, ThePictureIsRenderedOncePerSizeAndAnEntryInUseKeepsItsModule) {
  CToolboxModule entry("Picture", m_module);
  EXPECT_TRUE(entry.RenderPicture(100, 50));
  Gdiplus::Bitmap* picture = entry.GetPicture();
  ASSERT_NE(picture, nullptr);
  // The bitmap is ten pixels larger each way than the size asked for: 100 x 50 gives 110 x 60, and
  // 80 x 40 below gives a width of 90.
  EXPECT_EQ(picture->GetWidth(), 110u);
  EXPECT_EQ(picture->GetHeight(), 60u);
  EXPECT_FALSE(entry.RenderPicture(100, 50)) << "the same size reuses the picture";
  EXPECT_EQ(entry.GetPicture(), picture);
  EXPECT_TRUE(entry.RenderPicture(80, 40));
  // Fetched anew, since rendering at another size may replace the bitmap that the earlier pointer
  // refers to.
  EXPECT_EQ(entry.GetPicture()->GetWidth(), 90u);
  // Both switches are static and so shared by every instance; left off after a rendering, they
  // would change later drawing elsewhere.
  EXPECT_TRUE(CInst::s_drawConnectors.load()) << "the switches come back on";
  EXPECT_TRUE(CInst::s_drawLabels.load());

  entry.SetInUse(true);
  // Unload does nothing while the entry is marked as in use; the same call drops the module once
  // the mark is cleared.
  entry.Unload();
  EXPECT_TRUE(entry.IsLoaded());
  entry.SetInUse(false);
  entry.Unload();
  EXPECT_FALSE(entry.IsLoaded());
}

TEST_F(ToolboxModule, AnUnloadedEntryLoadsItsModuleAgainFromItsFile) {
  const std::string path = SaveFixture("again", {});
  CToolboxModule entry;
  uint16_t version = 0;
  ASSERT_TRUE(entry.Load(At(path), false, version));
  entry.Unload();
  ASSERT_FALSE(entry.IsLoaded());
  // The entry has no module now but still knows its file, so Instantiate loads it first. The two
  // outputs checked below show that the copy has the saved contents.
  CInstCustom* copy = entry.Instantiate(m_engine->GetRootModule(), 16, 16, 8);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetOutputCount(), 2);
}

}  // namespace
