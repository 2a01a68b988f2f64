// The module list over real modules: payload bytes before files, one entry per name,
// the opcodes of loading and unloading, the pins built from the records, and module
// names and files from outside that must never load anything.
#include <gtest/gtest.h>

#include "catalogue/CInstTypeDef.h"
#include "components/devices/tests/SdkTestKit.h"

namespace qm::sdktest {
namespace {

using SdkModuleList = SdkListTest;

// Drives the process-wide module list with real modules placed as files in the fixture's folder or
// embedded as bytes, and reads from the recorder which module ran and which opcodes it got. A
// successful Find loads a module and sends it 0, 2 and 3; unloading sends 1. An empty recorder
// therefore proves that no test module was even started, which the tests of bad names and damaged
// files rely on. The last test leaves the list out and drives a single CSdkModule by hand.
TEST_F(SdkModuleList, PayloadCopyWinsAndEachNameLoadsOnce) {
  // The file and the embedded copy share the name but report under different names of their own,
  // so the recorder tells which of them was loaded.
  PlaceFile(QM_SDK_VALUES_FILE, "gain");
  ASSERT_TRUE(Embed(QM_SDK_VALUES_EMBEDDED, "gain"));
  EXPECT_FALSE(Embed(QM_SDK_VALUES_FILE, "gain")) << "a name already held is refused";
  CSdkModuleList& list = CSdkModuleList::Instance();
  CSdkModuleEntry* entry = list.Find("gain");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(Calls().Opcodes("values_embedded"), (std::vector<int>{0, 2, 3}));
  EXPECT_TRUE(Calls().Opcodes("values_file").empty());
  EXPECT_TRUE(entry->GetLibrary()->IsFromMemory());
  // The same entry comes back, so callers asking for one name share one loaded module.
  EXPECT_EQ(list.Find("gain"), entry);
  EXPECT_EQ(Calls().Opcodes().size(), 3u) << "the second Find loads nothing";
  EXPECT_EQ(CString(entry->GetInfo()->title), CString("values_embedded"));
  EXPECT_EQ(entry->GetTypeDef()->typeId, 700);
  EXPECT_EQ(entry->GetTypeDef()->label, CString("values_embedded"));
  EXPECT_EQ(entry->GetTypeDef()->flags, (uint32_t)TDF_TOOLBOX_SDK);
}

TEST_F(SdkModuleList, FileBesideThePluginLoadsFromDisk) {
  PlaceFile(QM_SDK_VALUES_FILE, "gain");
  CSdkModuleEntry* entry = CSdkModuleList::Instance().Find("gain");
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->GetLibrary()->IsFromMemory());
  EXPECT_EQ(entry->GetName(), CString("gain")) << "named relative to the list's folder";
  // A file goes through the same opcodes as an embedded copy; only the source of the image
  // differs.
  EXPECT_EQ(Calls().Opcodes("values_file"), (std::vector<int>{0, 2, 3}));
}

TEST_F(SdkModuleList, RefusedPinsUnloadAgainAfterTheProbe) {
  ASSERT_TRUE(Embed(QM_SDK_BAD_PINS, "bad"));
  EXPECT_EQ(CSdkModuleList::Instance().Find("bad"), nullptr);
  // The pins can be judged only after the module has answered the probe, so the refusal comes
  // late, and the closing 1 balances the opening 0.
  EXPECT_EQ(Calls().Opcodes(), (std::vector<int>{0, 2, 3, 1}));
  EXPECT_EQ(CSdkModuleList::Instance().GetEntryCount(), 0u);
}

TEST_F(SdkModuleList, PinsComeFromTheConnectorRecords) {
  ASSERT_TRUE(Embed(QM_SDK_VALUES_EMBEDDED, "values"));
  CSdkModuleEntry* entry = CSdkModuleList::Instance().Find("values");
  ASSERT_NE(entry, nullptr);
  const CInstTypeDef* def = entry->GetTypeDef();
  ASSERT_EQ(def->inputs.size(), 13u);
  ASSERT_EQ(def->outputs.size(), 13u);
  // "In" with an empty help text: no caption, and the name is the help.
  EXPECT_EQ(def->inputs[0]->caption, CString(""));
  // The second input shows the other case: with a help text present, the short name "F" becomes
  // the caption and the help "float" becomes the name.
  EXPECT_EQ(def->inputs[0]->name, CString("In"));
  EXPECT_EQ(def->inputs[1]->caption, CString("F"));
  EXPECT_EQ(def->inputs[1]->name, CString("float"));
  EXPECT_EQ(def->inputs[7]->GetType(), CT_BITMAP);
  EXPECT_EQ(def->outputs[12]->GetType(), CT_TRIGGER);
  EXPECT_TRUE(entry->IsInputFlagged(0));
  EXPECT_FALSE(entry->IsInputFlagged(1));
  // An index past the last pin answers false instead of reading beyond the list.
  EXPECT_FALSE(entry->IsInputFlagged(99));
  EXPECT_EQ(entry->GetStreamInputCount(), 0);

  ASSERT_TRUE(Embed(QM_SDK_STREAM, "stream"));
  ASSERT_TRUE(Embed(QM_SDK_LISTEN, "listen"));
  CSdkModuleEntry* stream = CSdkModuleList::Instance().Find("stream");
  CSdkModuleEntry* listen = CSdkModuleList::Instance().Find("listen");
  ASSERT_TRUE(stream && listen);
  // The stream module has a stream pin on each side, the listening one on its input side only; the
  // two counts are kept apart.
  EXPECT_EQ(stream->GetStreamInputCount(), 1);
  EXPECT_EQ(stream->GetStreamOutputCount(), 1);
  EXPECT_EQ(listen->GetStreamInputCount(), 1);
  EXPECT_EQ(listen->GetStreamOutputCount(), 0);
}

TEST_F(SdkModuleList, NamesThatAreNotPlainNamesLoadNothing) {
  // Each of these would reach a loadable module if it were taken as a path.
  qm::test::ScratchFolder outside("qm-sdk-outside");
  // A module that loads well under a plain name, so a null answer below is due to the name and not
  // to the file.
  qm::test::WriteAll(outside / "x.qm64", qm::test::ReadAll(QM_SDK_VALUES_FILE));
  std::filesystem::create_directories(m_folder / "a");
  PlaceFile(QM_SDK_VALUES_FILE, "a/b");
  // Leads from the list's folder to the outside one when both scratch folders share a parent.
  const std::string up = "../" + std::filesystem::path(outside.Path()).filename().string() + "/x";
  const std::string absolute = outside / "x";
  // Covers climbing out, absolute paths, subfolders with either separator, the two dot names and
  // the empty name.
  for (const std::string& name : {up, absolute, std::string("a/b"), std::string("a\\b"), std::string(".."),
                                   std::string("."), std::string(""), std::string("/opt/x"), std::string("../x")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CSdkModuleList::Instance().Find(name.c_str()), nullptr);
    // Kind 0 means that no location was found, so the name is turned down before any file is
    // opened.
    EXPECT_EQ(CSdkModuleList::Instance().ResolveModuleFile(name.c_str()).kind, 0);
  }
  EXPECT_TRUE(Calls().Calls().empty()) << "nothing was loaded";
}

TEST_F(SdkModuleList, DamagedOrForeignFilesAreRefused) {
  // Real module bytes, from which two cases take only the first 2000 or 64: they begin like a
  // module but lack the rest of the image.
  std::vector<uint8_t> module = qm::test::ReadAll(QM_SDK_VALUES_FILE);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"text", std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o'})},
      {"truncated", std::vector<uint8_t>(module.begin(), module.begin() + 2000)},
      {"headers", std::vector<uint8_t>(module.begin(), module.begin() + 64)},
      {"foreign", qm::test::ReadAll(QM_FAKE_DEVICE_LIBRARY)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qm::test::WriteAll(m_folder / (std::string(c.name) + ".qm64"), c.bytes);
    EXPECT_EQ(CSdkModuleList::Instance().Find(c.name), nullptr);
    std::vector<BYTE> bytes(c.bytes.begin(), c.bytes.end());
    // Adding the bytes succeeds even though they are no module: they are judged only when Find
    // tries to load them. The "-p" keeps this name apart from the file of the same case.
    ASSERT_TRUE(CSdkModuleList::Instance().AddEmbeddedModule(CString(c.name) + "-p.qm64", std::move(bytes)));
    EXPECT_EQ(CSdkModuleList::Instance().Find(CString(c.name) + "-p"), nullptr);
  }
  EXPECT_TRUE(Calls().Calls().empty());
}

TEST_F(SdkModuleList, UnloadSendsOpcodeOneAndKeepsThePayloadBytes) {
  ASSERT_TRUE(Embed(QM_SDK_VALUES_EMBEDDED, "gain"));
  ASSERT_NE(CSdkModuleList::Instance().Find("gain"), nullptr);
  // Unloading empties the entries, so an entry pointer from an earlier Find must not be used after
  // it; the module has to be looked up again.
  UnloadSdkModules();
  EXPECT_EQ(Calls().Opcodes(), (std::vector<int>{0, 2, 3, 1}));
  EXPECT_EQ(CSdkModuleList::Instance().GetEntryCount(), 0u);
  ASSERT_NE(CSdkModuleList::Instance().Find("gain"), nullptr) << "the payload module loads again";
  // The second load repeats the whole sequence 0, 2, 3 after the 1 of the unload.
  EXPECT_EQ(Calls().Opcodes(), (std::vector<int>{0, 2, 3, 1, 0, 2, 3}));
}

TEST_F(SdkModuleList, ReadWholeFileModeLoadsTheFileFromMemory) {
  PlaceFile(QM_SDK_VALUES_FILE, "whole");
  struct Row {
    const char* name;
    bool readWhole;
    bool loads;
    bool fromMemory;
  } rows[] = {
      {"whole", true, true, true},
      {"whole", false, true, false},
      {"missing", true, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + (r.readWhole ? " read whole" : " from disk"));
    CSdkModuleLocation location;
    // Kind 1 with a path is a module file on disk, filled in here without asking the list.
    location.kind = 1;
    location.path = CString((m_folder / (std::string(r.name) + kSdkModuleExtension)).c_str());
    CSdkModule module(location);
    module.SetReadWholeFile(r.readWhole);
    EXPECT_EQ(module.Load(), r.loads);
    // A load that failed is not from memory either, even with the read-whole mode set.
    EXPECT_EQ(module.IsFromMemory(), r.fromMemory);
    EXPECT_FALSE(module.HoldsFileBytes()) << "the bytes read go once the image is loaded";
    // The missing file has no entry point to ask for, so its row ends here.
    if (!r.loads) continue;
    auto main = reinterpret_cast<QmSdkMainFunc>(module.GetProc("QmSdkMain"));
    ASSERT_NE(main, nullptr);
    // Load and Unload send no opcodes themselves; the test sends 0 and 1 by hand.
    EXPECT_NE(main(0, nullptr), 0);
    module.Unload();
    EXPECT_FALSE(module.IsLoaded());
    EXPECT_TRUE(module.Load()) << "the file is read again for a second load";
    // The address from the first load is stale once the module was unloaded, so it is fetched
    // anew.
    main = reinterpret_cast<QmSdkMainFunc>(module.GetProc("QmSdkMain"));
    ASSERT_NE(main, nullptr);
    EXPECT_NE(main(1, nullptr), 0);
  }
  // Two rows get this far, each sending 0 after its first load and 1 after its second.
  EXPECT_EQ(Calls().Opcodes("values_file"), (std::vector<int>{0, 1, 0, 1}));
}

}  // namespace
}  // namespace qm::sdktest
