// The library's entry and exit, run in this process over files that carry a
// payload (the library itself is loaded and tested separately).
#include <gtest/gtest.h>
#include <link.h>

#include "drawing/CBitmapPool.h"
#include "app/CPayloadContainer.h"
#include "app/CSchematicZip.h"
#include "app/ModuleEntry.h"
#include "components/devices/sdk/CSdkModuleList.h"
#include "ruby/CRubyThread.h"
#include "ruby/CRubyThreadEvent.h"
#include "app/tests/alloc_probe.h"
#include "base/RunMode.h"
#include "app/tests/storage_test_util.h"
#include "asm/WaveTableLink.h"
#include "asm/WaveTables.h"
#include "catalogue/CInstTypeDef.h"
#include "catalogue/ConnectorTypes.h"
#include "components/media/midi/MidiDevices.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/CMultiLineEditor.h"
#include "engine/EngineHooks.h"
#include "engine/root/SyncEvents.h"
#include "platform/gdiplus.h"
#include "platform/log.h"
#include "platform/midi_fake.h"
#include "platform/msgbox.h"

namespace {

using qm::test::Bytes;
using qm::test::ScratchFolder;
using qm::test::WriteAll;

// One entry for Pack to write. The role and kind numbers go into the payload unchanged, so tests
// can also build payloads that the entry must refuse.
struct Entry {
  std::string name;
  int role;
  int kind;
  std::vector<BYTE> bytes;
};

// Builds the bytes of a schematic, a plug-in header followed by a body, either packed or plain.
// The body's length comes from strlen, so it ends at the first zero character.
std::vector<BYTE> SchematicStream(const CPluginHeader& h, bool zip, const char* rest = "schematic body") {
  CMemFile out;
  if (zip) {
    CSchematicZip z(&out, false, 5);
    WritePluginHeader(z.Archive(), h);
    z.Archive().Write(rest, (UINT)strlen(rest));
    // Closing completes the ZIP with its directory, so it has to happen before the data is taken
    // from the memory file.
    z.Close();
  } else {
    // The archive buffers what is written and flushes it when it is destroyed at the end of this
    // branch, before out.Data() is read.
    CArchive ar(&out, CArchive::store);
    WritePluginHeader(ar, h);
    ar.Write(rest, (UINT)strlen(rest));
  }
  return out.Data();
}

// Runs the entry and exit inside the test process. What they install is global, so the fixture
// sets a known run mode beforehand and ends each test with an exit, even one that stopped halfway.
class ModuleEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A successful entry switches the mode to VST3, so it is set back here and again after the
    // test.
    SetRunMode(RUNMODE_AUTHORING);
    WriteAll(m_dir / "runtime.so", Bytes("runtime image"));
    // The header is filled with values of its own so that comparing it after an entry shows that
    // it was really read from the payload.
    m_header.m_name = "Entry Test";
    m_header.m_vendor = "Quillmere";
    m_header.m_version = 3;
    m_header.m_vst3Target = true;
    m_header.m_classId.Data1 = 0xABCD;
  }
  void TearDown() override {
    // Some tests have already called the exit by now, so a second call in a row has to be
    // harmless.
    MarvikExitDll();
    SetTypeDefBuilder(nullptr);
    SetWaveTableResolver(nullptr);
    SetRunMode(RUNMODE_AUTHORING);
  }

  // Writes a payload behind the pretend runtime and returns its path. The default name is
  // overwritten by each call, so tests that need several payloads at once pass different names.
  CString Pack(const std::vector<Entry>& entries, const char* name = "packed.so") {
    std::vector<std::unique_ptr<CMemFile>> files;
    CPayloadContainer writer(CString((m_dir / "runtime.so").c_str()), CString(m_dir.Path()));
    for (const Entry& e : entries) {
      // The writer receives plain pointers to these files. Holding them through unique_ptr keeps
      // their addresses fixed while the vector grows, and they live until the payload has been
      // appended.
      files.push_back(std::make_unique<CMemFile>(e.bytes.data(), e.bytes.size()));
      writer.AddMemoryEntry(CString(e.name.c_str()), e.role, e.kind, files.back().get());
    }
    CString path((m_dir / name).c_str());
    EXPECT_EQ(writer.AppendToFile(path), 0);
    return path;
  }

  ScratchFolder m_dir;
  CPluginHeader m_header;
  qm::LogRecorder m_log;
  qm::MessageBoxRecorder m_boxes;
};

// One payload with a schematic, two file entries and a memory module goes through entry and exit,
// first with a packed and then with a plain schematic. The second round also shows that an exit
// leaves the state ready for another entry.
TEST_F(ModuleEntryTest, EntryReadsZipAndPlainPayloadsAlike) {
  EXPECT_EQ(GetRunMode(), RUNMODE_AUTHORING);
  for (bool zip : {true, false}) {
    SCOPED_TRACE(zip ? "zip" : "plain");
    std::vector<BYTE> schematic = SchematicStream(m_header, zip);
    CString path = Pack({{"mod.qms", 0, PAYLOAD_KIND_MEMORY, schematic},
                         {"cert.pem", 4, PAYLOAD_KIND_FILE, Bytes("certificate")},
                         {"RubyInc\\lib\\x.rb", 3, PAYLOAD_KIND_FILE, Bytes("ruby")},
                         {"gain.qm64", 1, PAYLOAD_KIND_MEMORY, Bytes("module bytes")}});
    // The module's content here is plain text and no real library, so a successful entry shows
    // that modules are stored without being loaded.
    ASSERT_TRUE(MarvikInitDll(path));
    CMarvikApp& app = GetMarvikApp();
    EXPECT_EQ(GetRunMode(), RUNMODE_VST3);
    EXPECT_EQ(GetModulePath(), path);
    EXPECT_EQ(app.m_header, m_header);
    ASSERT_NE(app.m_schematicFile, nullptr);
    // The stream is held in the form in which it was stored, so a packed schematic remains packed
    // after the entry.
    EXPECT_EQ(app.m_schematicFile->Data(), schematic);
    // Reading the header moved the position, so it has to be put back to the start for whoever
    // loads the whole schematic later.
    EXPECT_EQ(app.m_schematicFile->GetPosition(), 0u);

    std::string folder = app.m_tempFolder.str();
    // With an empty folder name the paths below would point to the root of the file system.
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(qm::test::ReadAll(folder + "/cert.pem"), Bytes("certificate"));
    EXPECT_EQ(qm::test::ReadAll(folder + "/RubyInc/lib/x.rb"), Bytes("ruby"));
    // The interpreter thread and the module list must both use the folder into which this entry
    // unpacked its files.
    EXPECT_EQ(CRubyThread::Instance().GetFolder(), app.m_tempFolder);
    EXPECT_TRUE(CRubyThread::Instance().IsRunning());
    EXPECT_EQ(CSdkModuleList::Instance().GetEmbeddedModule("gain.qm64"), Bytes("module bytes"));
    EXPECT_EQ(CSdkModuleList::Instance().GetTempFolder(), app.m_tempFolder);
    EXPECT_TRUE(IsGdiplusStarted());

    EXPECT_TRUE(MarvikExitDll());
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(app.m_schematicFile, nullptr);
  }
}

// Each round takes up every kind of resource, namely drawing, bitmaps, MIDI devices and
// interpreter events, and leaves them open for the exit to release. The second round shows that
// what the first exit removed is installed again.
TEST_F(ModuleEntryTest, ExitReleasesEverythingAndTheCycleRepeats) {
  CString path = Pack({{"mod.qms", 0, PAYLOAD_KIND_MEMORY, SchematicStream(m_header, true)}});
  // Taken before the first entry because another test in this process may have started the
  // interpreter already.
  const int rubyStarts = CRubyThread::Instance().GetStartCount();
  qm::CFakeMidiBackend midi({{"In"}}, {{"Out"}});
  // The fake stands in for real devices, so opening works on a machine without MIDI. It lives on
  // this function's stack and is therefore uninstalled before the test returns.
  SetMidiDeviceBackend(&midi);
  struct : IMIDIInReceiver {
    void ReceiveMidi(unsigned, const CMidiMessage&) override {}
    void ReceiveMidiError(unsigned, const CMidiMessage&) override {}
  } receiver;
  // Holds the table's address from the first round for comparison with the second.
  const void* cosine = nullptr;
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_TRUE(MarvikInitDll(path));
    EXPECT_EQ(GetMarvikApp().m_header, m_header);
    // A copy of the path, since the exit clears the folder and the check that it is gone comes
    // afterwards.
    std::string folder = GetMarvikApp().m_tempFolder.str();
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // The table pointer is kept across the exit: the table itself stays where it is while its rows
    // are cleared.
    CInstTypeDef** types = GetTypeDefTable();
    ASSERT_NE(types[1199], nullptr);  // the catalogue's rows are installed by the entry
    CGOConnectorSymbol** symbols = GetConnectorSymbolTable();
    ASSERT_NE(symbols[CT_FLOAT], nullptr);
    ASSERT_NE(GetWaveTableAddress("cosine"), nullptr);
    EXPECT_TRUE(AnyWaveTableBuilt());
    // Code built before an exit holds the tables' addresses and may run after the next
    // entry: every entry finds them where the first one built them.
    if (cycle == 0) cosine = GetWaveTableAddress("cosine");
    EXPECT_EQ(GetWaveTableAddress("cosine"), cosine);
    EXPECT_TRUE(IsGdiplusStarted());
    {
      // Drawing works after every start, not only the first.
      Gdiplus::Bitmap bitmap(2, 2);
      // These objects live in an inner block so that they are destroyed before the exit stops the
      // drawing library.
      Gdiplus::Graphics graphics(&bitmap);
      EXPECT_EQ(graphics.Clear(0xFF00FF00u), Gdiplus::Ok);
      Gdiplus::ARGB pixel = 0;
      bitmap.GetPixel(1, 1, &pixel);
      // Opaque green, read back from a corner to prove that the clear reached the bitmap's memory.
      EXPECT_EQ(pixel, 0xFF00FF00u);
      // A bitmap is left in the global pool on purpose, so that the exit has something to empty.
      ASSERT_NE(GetGlobalBitmapPool().AddBitmap(bitmap.Clone()), nullptr);
      // Text holds fonts in the drawing library's caches across the exit below, which
      // must not finalise them from under it (that aborted the process).
      Gdiplus::FontFamily family(u"Arial");
      Gdiplus::Font font(&family, 10);
      Gdiplus::SolidBrush brush(0xFF000000u);
      EXPECT_EQ(graphics.DrawString(u"Text", 4, &font, Gdiplus::RectF(0, 0, 2, 2), nullptr, &brush), Gdiplus::Ok);
    }
    // Both devices stay open, as closing them is the exit's task.
    ASSERT_TRUE(OpenMidiInDevice(&receiver, 0));
    ASSERT_TRUE(OpenMidiOutDevice(0));
    bool ran = false;
    // The event writes to a local variable that is read on the next line, so Post must not return
    // before the event has run.
    EXPECT_TRUE(CRubyThread::Instance().Post(new CRubyThreadEventCustom(nullptr, "probe", [&] { ran = true; }, false)));
    EXPECT_TRUE(ran);

    ASSERT_TRUE(MarvikExitDll());
    // After the exit an event must be refused. Accepting it would leave it waiting for a thread
    // that no longer takes any.
    EXPECT_FALSE(CRubyThread::Instance().Post(new CRubyThreadEventCustom(nullptr, "probe", [] {}, false)));
    EXPECT_EQ(GetGlobalBitmapPool().GetCount(), 0) << "the global pool is emptied before the drawing library stops";
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(types[1199], nullptr);
    EXPECT_EQ(symbols[CT_FLOAT], nullptr);
    EXPECT_TRUE(AnyWaveTableBuilt()) << "the wave tables outlive the exit";
    EXPECT_FALSE(CRubyThread::Instance().IsRunning());
    EXPECT_FALSE(IsGdiplusStarted());
    EXPECT_EQ(CSdkModuleList::Instance().GetEmbeddedModuleCount(), 0u);
    EXPECT_FALSE(HasMidiInDevice(0));
    EXPECT_FALSE(HasMidiOutDevice(0));
    // Asks the backend as well: the exit must have closed the device itself, not just forgotten
    // its own record of it.
    EXPECT_FALSE(midi.IsInputOpen(0));
  }
  // The fake is destroyed at the end of this function, so the global pointer to it is cleared
  // first.
  SetMidiDeviceBackend(nullptr);
  // The interpreter starts once per process: later entries take it up again.
  EXPECT_LE(CRubyThread::Instance().GetStartCount() - rubyStarts, 1);
  EXPECT_LE(CRubyThread::Instance().GetStartCount(), 1);
}

// Listing this folder opens a descriptor too. Each count includes it in the same way, so
// comparisons between counts hold.
size_t OpenDescriptorCount() { return qm::test::CountEntries("/proc/self/fd"); }

// Counts the shared objects mapped into the process, the program itself included.
size_t LoadedObjectCount() {
  size_t n = 0;
  // The comma expression counts and then yields 0, because any other value would stop the walk
  // after the first object.
  dl_iterate_phdr([](dl_phdr_info*, size_t, void* count) { return ++*(size_t*)count, 0; }, &n);
  return n;
}

// Two entries carry the same image, and both must count as separate loaded objects. Descriptors
// and objects are compared with the values from before the first round, so even a single leftover
// per round is noticed.
TEST_F(ModuleEntryTest, ModuleImagesStayLoadedUntilTheExitAndCyclesLeaveNothing) {
  const std::vector<BYTE> image = qm::test::ReadAll(QM_FIXTURE_MODULE);
  ASSERT_FALSE(image.empty());
  CString path = Pack({{"mod.qms", 0, PAYLOAD_KIND_MEMORY, SchematicStream(m_header, true)},
                       {"fixture.so", 0, PAYLOAD_KIND_MODULE, image},
                       {"again.so", 0, PAYLOAD_KIND_MODULE, image}});
  // The drawing library, once the first entry has loaded it, stays for the process.
  ASSERT_NE(Gdiplus::GetFlatApi(), nullptr);
  // So does the interpreter with its libraries, once started.
  CRubyThread::Instance().Start();
  // Both counts are taken after the drawing library and the interpreter are in place, as those
  // stay loaded and would otherwise look like leftovers.
  const size_t descriptors = OpenDescriptorCount();
  const size_t objects = LoadedObjectCount();
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_TRUE(MarvikInitDll(path));
    EXPECT_EQ(GetMarvikApp().m_moduleImages.size(), 2u);
    EXPECT_EQ(LoadedObjectCount(), objects + 2);
    ASSERT_TRUE(MarvikExitDll());
    EXPECT_TRUE(GetMarvikApp().m_moduleImages.empty());
    EXPECT_EQ(LoadedObjectCount(), objects);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
  }
  // A failed entry frees the images it had loaded.
  CString failing = Pack({{"fixture.so", 0, PAYLOAD_KIND_MODULE, image}}, "noschematic.so");
  EXPECT_FALSE(MarvikInitDll(failing));
  EXPECT_TRUE(GetMarvikApp().m_moduleImages.empty());
  EXPECT_EQ(LoadedObjectCount(), objects);
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// The header is needed at entry, the body is not. The check works by size: unpacking the body at
// once would need a block of at least 16 MiB, and the largest allocation must stay below 4 MiB.
TEST_F(ModuleEntryTest, EntryInflatesOnlyTheHeaderOfAPackedSchematic) {
  const std::string body(16 << 20, 'x');  // packs to about 16 KiB
  CPluginHeader longNamed = m_header;
  longNamed.m_name = CString(std::string(100000, 'n').c_str());  // runs past the first step
  // The second header has a name of 100000 characters, so it must be unpacked in more than one
  // step and still compare equal.
  for (const CPluginHeader& h : {m_header, longNamed}) {
    CString path = Pack({{"mod.qms", 0, PAYLOAD_KIND_MEMORY, SchematicStream(h, true, body.c_str())}});
    // Created after Pack, so the large buffers used to build the payload are not counted.
    qm::test::LargestAllocation largest;
    ASSERT_TRUE(MarvikInitDll(path));
    EXPECT_LT(largest.Bytes(), 4u << 20);
    EXPECT_EQ(GetMarvikApp().m_header, h);
    // Ends the round before the next one writes its payload to the same path.
    MarvikExitDll();
  }
}

// Nine hooks are cleared, and the list of missing ones must have the same count. A new hook
// therefore needs a line here and a larger number below.
TEST_F(ModuleEntryTest, EntryInstallsEveryServiceThePluginNeeds) {
  SetComponentFactoryBuilder(nullptr);
  SetTypeDefBuilder(nullptr);
  SetWaveTableResolver(nullptr);
  RemoveSyncEventPump();
  SetMidiDeviceHost(nullptr);
  SetAudioDriverHost(nullptr);
  SetScriptHost(nullptr);
  SetSeqTransportFactory(nullptr);
  SetTextFileChooser(nullptr);
  // Checked before the entry as well, to prove that the empty list afterwards is the entry's work
  // and not left over from another test.
  EXPECT_EQ(ListMissingEntryHooks().size(), 9u);
  ASSERT_TRUE(MarvikInitDll(Pack({{"mod.qms", 0, PAYLOAD_KIND_MEMORY, SchematicStream(m_header, true)}})));
  EXPECT_TRUE(ListMissingEntryHooks().empty());
}

TEST_F(ModuleEntryTest, FailedEntryLogsWhatWasThrown) {
  std::vector<BYTE> badMagic = SchematicStream(m_header, false);
  // A plain stream begins with the header itself, so byte 3 belongs to its magic. In a packed one
  // it would belong to the ZIP signature.
  badMagic[3] = 'G';
  m_log.Clear();
  EXPECT_FALSE(MarvikInitDll(Pack({{"mod.qms", 0, PAYLOAD_KIND_MEMORY, badMagic}}, "magic.so")));
  // Here the thrown value is a number, while the runtime without a payload below throws an
  // exception with a text. The log must tell both.
  EXPECT_EQ(m_log.Count("Module entry failed: error code 42"), 1);
  m_log.Clear();
  EXPECT_FALSE(MarvikInitDll(CString((m_dir / "runtime.so").c_str())));
  EXPECT_EQ(m_log.Count("Module entry failed: File corrupted!"), 1);
}

// Each row stops the entry at a different point, and the same state is required every time: header
// unchanged, no schematic, no folder, interpreter and drawing library stopped, one message box.
TEST_F(ModuleEntryTest, FailedEntryReturnsFalseAndLeavesNothing) {
  std::vector<BYTE> goodSchematic = SchematicStream(m_header, true);
  std::vector<BYTE> badMagic = SchematicStream(m_header, false);
  badMagic[3] = 'G';
  std::vector<BYTE> shortHeader(SchematicStream(m_header, false));
  // The first 20 bytes, so the stream ends within the header.
  shortHeader.resize(20);
  // A packed schematic whose directory claims an entry beyond the 1 GiB limit.
  std::vector<BYTE> oversized = goodSchematic;
  // Counted back from the end: 22 bytes for the end record, 46 for the fixed part of the directory
  // entry and 13 for the entry's name give the start of that entry. The unpacked size lies 24
  // bytes into it. This holds as long as the entry has no extra field and no comment.
  const size_t inflatedSizeField = oversized.size() - 22 - 46 - 13 + 24;
  // The field is little-endian, so 0x40 in its highest byte stands for 0x40000000, exactly 1 GiB.
  // The 1 in the lowest byte takes it past the limit.
  oversized[inflatedSizeField + 3] = 0x40;
  oversized[inflatedSizeField] = 1;
  struct Row {
    const char* name;
    CString path;
  };
  // All payloads are written before the loop begins, so each needs a file name of its own.
  const std::vector<Row> rows = {
      {"no payload", CString((m_dir / "runtime.so").c_str())},
      {"missing file", CString((m_dir / "absent.so").c_str())},
      {"no schematic entry", Pack({{"cert.pem", 4, PAYLOAD_KIND_FILE, Bytes("c")},
                                   {"x.qm64", 1, PAYLOAD_KIND_MEMORY, Bytes("m")}},
                                  "noschematic.so")},
      {"header without magic", Pack({{"mod.qms", 0, PAYLOAD_KIND_MEMORY, badMagic}}, "magic.so")},
      {"header cut short", Pack({{"mod.qms", 0, PAYLOAD_KIND_MEMORY, shortHeader}}, "short.so")},
      {"PK and garbage", Pack({{"mod.qms", 0, PAYLOAD_KIND_MEMORY, Bytes("PK garbage")}}, "pk.so")},
      {"ZIP entry beyond the size limit", Pack({{"mod.qms", 0, PAYLOAD_KIND_MEMORY, oversized}}, "big.so")},
      {"unsafe file name", Pack({{"mod.qms", 0, PAYLOAD_KIND_MEMORY, goodSchematic},
                                 {"..\\..\\escape.txt", 4, PAYLOAD_KIND_FILE, Bytes("x")}},
                                "unsafe.so")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_boxes.Clear();
    CMarvikApp& app = GetMarvikApp();
    // A copy, because the application object is the same one that the entry works on.
    const CPluginHeader before = app.m_header;
    EXPECT_FALSE(MarvikInitDll(row.path));
    EXPECT_EQ(app.m_header, before);
    EXPECT_EQ(app.m_schematicFile, nullptr);
    EXPECT_TRUE(app.m_tempFolder.IsEmpty());
    EXPECT_FALSE(CRubyThread::Instance().IsRunning());
    EXPECT_FALSE(IsGdiplusStarted());
    // Comparing the whole list requires exactly one box with the same text for every cause.
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"File corrupted!"});
  }
  // That payload has a valid schematic, so it is the name leading out of the folder that makes the
  // entry fail, and the file must not have been written.
  EXPECT_FALSE(std::filesystem::exists(m_dir / "escape.txt"));
  // The library still works afterwards.
  CString good = Pack({{"mod.qms", 0, PAYLOAD_KIND_MEMORY, goodSchematic}}, "good.so");
  // A failed entry must not block later ones.
  EXPECT_TRUE(MarvikInitDll(good));
  EXPECT_EQ(GetMarvikApp().m_header, m_header);
}

// The four entries are handled as newer, older, second, first. A later schematic replaces the one
// before it, so the one written first remains. For modules it is the other way round: a name
// already known is refused, so newer is kept and older is dropped.
TEST_F(ModuleEntryTest, LastHandledSchematicWinsAndKnownModulesAreRefused) {
  CPluginHeader first = m_header, second = m_header;
  first.m_name = "written first";
  second.m_name = "written second";
  // Entries are handled in the reverse of their writing order.
  CString path = Pack({{"mod.qms", 0, PAYLOAD_KIND_MEMORY, SchematicStream(first, false)},
                       {"mod.qms", 0, PAYLOAD_KIND_MEMORY, SchematicStream(second, true)},
                       {"dup.qm64", 1, PAYLOAD_KIND_MEMORY, Bytes("older")},
                       {"dup.qm64", 1, PAYLOAD_KIND_MEMORY, Bytes("newer")}});
  ASSERT_TRUE(MarvikInitDll(path));
  EXPECT_EQ(GetMarvikApp().m_header.m_name, CString("written first"));
  EXPECT_EQ(CSdkModuleList::Instance().GetEmbeddedModule("dup.qm64"), Bytes("newer"));
  EXPECT_EQ(CSdkModuleList::Instance().GetEmbeddedModuleCount(), 1u);
}

// Calling the entry again without an exit replaces the header but not the module: a.qm64 is
// already known and keeps its first bytes.
TEST_F(ModuleEntryTest, SecondEntryWithoutExitRepeatsTheSteps) {
  CPluginHeader other = m_header;
  other.m_name = "second";
  CString first = Pack({{"mod.qms", 0, PAYLOAD_KIND_MEMORY, SchematicStream(m_header, true)},
                        {"a.qm64", 1, PAYLOAD_KIND_MEMORY, Bytes("first bytes")}},
                       "first.so");
  CString second = Pack({{"mod.qms", 0, PAYLOAD_KIND_MEMORY, SchematicStream(other, false)},
                         {"a.qm64", 1, PAYLOAD_KIND_MEMORY, Bytes("second bytes")}},
                        "second.so");
  CString noSchematic = Pack({{"a.qm64", 1, PAYLOAD_KIND_MEMORY, Bytes("x")}}, "none.so");
  // Other tests may have started the interpreter, so the count is compared with its earlier value
  // and with the limit of one start per process.
  const int starts = CRubyThread::Instance().GetStartCount();
  ASSERT_TRUE(MarvikInitDll(first));
  ASSERT_TRUE(MarvikInitDll(second));
  EXPECT_EQ(GetMarvikApp().m_header, other);
  EXPECT_EQ(CSdkModuleList::Instance().GetEmbeddedModule("a.qm64"), Bytes("first bytes"));
  EXPECT_LE(CRubyThread::Instance().GetStartCount(), 1);
  EXPECT_GE(CRubyThread::Instance().GetStartCount(), starts);
  // A payload without a schematic fails even though an earlier one is still held.
  EXPECT_FALSE(MarvikInitDll(noSchematic));
  // The schematic of the entry before must be let go as well, or the caller could go on with one
  // that does not belong to this payload.
  EXPECT_EQ(GetMarvikApp().m_schematicFile, nullptr);
}

}  // namespace
