// Loads the VST 3 library the way a host does, after the packer has appended a
// payload to a copy of it. The probe build of the library exports a few extra
// functions through which the test looks at its state.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/CPluginHeader.h"
#include "app/PluginClassId.h"
#include "app/tests/storage_test_util.h"

namespace {

using namespace qm::test;  // the storage test kit: scratch folders, whole-file reads, child programs

struct Library {
  void* handle = nullptr;
  bool (*moduleEntry)(void*) = nullptr;
  bool (*moduleExit)() = nullptr;
  bool (*initDll)() = nullptr;
  bool (*exitDll)() = nullptr;
  int (*runMode)() = nullptr;
  int (*header)(void*, int) = nullptr;
  int (*tempFolder)(char*, int) = nullptr;
  long (*schematicSize)() = nullptr;
  void (*fillTables)() = nullptr;
  int (*tablesFilled)() = nullptr;
  int (*tablesFreed)() = nullptr;

  explicit Library(const std::string& path) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    Bind(moduleEntry, "ModuleEntry");
    Bind(moduleExit, "ModuleExit");
    Bind(initDll, "InitDll");
    Bind(exitDll, "ExitDll");
    Bind(runMode, "QmProbeRunMode");
    Bind(header, "QmProbeHeader");
    Bind(tempFolder, "QmProbeTempFolder");
    Bind(schematicSize, "QmProbeSchematicSize");
    Bind(fillTables, "QmProbeFillTables");
    Bind(tablesFilled, "QmProbeTablesFilled");
    Bind(tablesFreed, "QmProbeTablesFreed");
  }
  // The library stays loaded (it is never unloaded); the handle is released.
  ~Library() {
    if (handle) dlclose(handle);
  }
  template <class F>
  void Bind(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(handle, name));
  }
  std::vector<BYTE> Header() const {
    std::vector<BYTE> out(4096);
    int n = header(out.data(), (int)out.size());
    out.resize(n < 0 ? 0 : (size_t)n);
    return out;
  }
  std::string TempFolder() const {
    char buf[4096];
    return tempFolder(buf, sizeof buf) > 0 ? std::string(buf) : std::string();
  }
};

std::vector<BYTE> HeaderBytes(const CPluginHeader& h) {
  CMemFile mem;
  CArchive ar(&mem, CArchive::store);
  WritePluginHeader(ar, h);
  return mem.Data();
}

class MarvikTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library's temporary folders and cache files land in the scratch folder.
    m_tmp = m_dir / "tmp";
    std::filesystem::create_directory(m_tmp);
    m_savedTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", m_tmp.c_str(), 1);
    setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    WriteAll(m_dir / "cert", Bytes("certificate"));
    // The packer takes only a schematic that loads.
    ASSERT_EQ(RunProgram(QM_EXAMPLE_TOOL, {"--pass-through", m_dir / "body"}), 0);
    m_expected.m_formatVersion = 175;
    m_expected.m_vst3Target = true;
    m_expected.m_target64 = true;
    m_expected.m_name = "Probe Synth";
    m_expected.m_vendor = "Tovarin";
    m_expected.m_version = 0x10203;
    m_expected.m_kind = 4;
    m_expected.m_editorResizable = true;
    // Packed without --class-id: the id comes from the vendor and the name.
    m_expected.m_classId = DerivePluginClassId(m_expected.m_vendor, m_expected.m_name);
  }
  void TearDown() override {
    if (m_savedTmp.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", m_savedTmp.c_str(), 1);
  }

  std::string Pack(const std::string& runtime, const std::string& name, bool plain) {
    std::string out = m_dir / name;
    std::vector<std::string> args = {"--name", "Probe Synth", "--vendor", "Tovarin", "--version", "66051",
                                     "--sub-category", "Fx|Dynamics", "--resizable", "--schematic", m_dir / "body",
                                     "--cert", m_dir / "cert", runtime, out};
    if (plain) args.insert(args.begin(), "--plain");
    EXPECT_EQ(RunProgram(QM_PACK_TOOL, args), 0);
    return out;
  }

  ScratchFolder m_dir;
  std::string m_tmp;
  std::string m_savedTmp;
  CPluginHeader m_expected;
};

TEST_F(MarvikTest, BundleExportsOnlyTheEntryPoints) {
  const std::string path = QM_MARVIK_LIBRARY;
  EXPECT_NE(path.find("marvik.vst3/Contents/x86_64-linux/marvik.so"), std::string::npos) << path;
  FILE* p = popen(("nm -D --defined-only '" + path + "' 2>/dev/null").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> exported;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    char type;
    char name[400];
    if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && type != 'A') exported.insert(name);
  }
  pclose(p);
  EXPECT_EQ(exported, (std::set<std::string>{"ExitDll", "GetPluginFactory", "InitDll", "ModuleEntry", "ModuleExit"}));
}

TEST_F(MarvikTest, EntryReadsPackedHeaderAndExitReleasesEverything) {
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain" : "zip");
    Library lib(Pack(QM_MARVIK_PROBE, plain ? "plain.so" : "zip.so", plain));
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    ASSERT_NE(lib.runMode, nullptr);
    EXPECT_EQ(lib.runMode(), 0);
    for (int cycle = 0; cycle < 2; ++cycle) {
      SCOPED_TRACE(cycle);
      ASSERT_TRUE(lib.moduleEntry(nullptr));
      EXPECT_EQ(lib.runMode(), 3);
      EXPECT_EQ(lib.Header(), HeaderBytes(m_expected));
      EXPECT_GT(lib.schematicSize(), 0);
      std::string folder = lib.TempFolder();
      ASSERT_FALSE(folder.empty());
      EXPECT_EQ(folder.rfind(m_tmp, 0), 0u) << folder;
      EXPECT_EQ(ReadAll(folder + "/cert.pem"), Bytes("certificate"));
      lib.fillTables();
      EXPECT_TRUE(lib.tablesFilled());

      ASSERT_TRUE(lib.moduleExit());
      EXPECT_FALSE(std::filesystem::exists(folder));
      EXPECT_TRUE(lib.tablesFreed());
      EXPECT_EQ(lib.schematicSize(), -1);
      EXPECT_EQ(qm::test::CountEntries(m_tmp), 0u);
    }
    // The other pair of names does the same.
    ASSERT_TRUE(lib.initDll());
    EXPECT_EQ(lib.Header(), HeaderBytes(m_expected));
    ASSERT_TRUE(lib.exitDll());
    EXPECT_EQ(qm::test::CountEntries(m_tmp), 0u);
  }
}

// Two users of the module in one process (a host's scanner and its engine, or the
// same plug-in opened twice) enter it twice: the first exit leaves it working for the
// other, the last one releases it.
TEST_F(MarvikTest, NestedEntriesReleaseAtTheLastExit) {
  Library lib(Pack(QM_MARVIK_PROBE, "nested.so", false));
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  ASSERT_TRUE(lib.moduleEntry(nullptr));
  ASSERT_TRUE(lib.initDll());
  const std::string folder = lib.TempFolder();
  lib.fillTables();
  ASSERT_TRUE(lib.moduleExit());
  EXPECT_TRUE(lib.tablesFilled());
  EXPECT_FALSE(lib.tablesFreed());
  EXPECT_GT(lib.schematicSize(), 0);
  EXPECT_TRUE(std::filesystem::exists(folder));
  ASSERT_TRUE(lib.exitDll());
  EXPECT_TRUE(lib.tablesFreed());
  EXPECT_EQ(lib.schematicSize(), -1);
  EXPECT_EQ(qm::test::CountEntries(m_tmp), 0u);
}

TEST_F(MarvikTest, MissingOrCorruptPayloadFailsAndTheProcessLives) {
  std::vector<BYTE> packed = ReadAll(Pack(QM_MARVIK_PROBE, "good.so", false));
  ASSERT_GT(packed.size(), 8u);
  std::vector<BYTE> hugeCount = packed;
  hugeCount[hugeCount.size() - 5] = 0x7F;  // entry count far beyond the table
  std::vector<BYTE> badTable = packed;
  badTable[badTable.size() - 16] ^= 0xFF;  // the last record's name length
  std::vector<BYTE> cut(packed.begin(), packed.end() - 1);
  struct Row {
    const char* name;
    std::vector<BYTE> bytes;
  };
  const Row rows[] = {
      {"no payload", ReadAll(QM_MARVIK_PROBE)},
      {"huge count", hugeCount},
      {"bad table", badTable},
      {"trailer cut", cut},
  };
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = m_dir / ("bad" + std::to_string(index++) + ".so");
    WriteAll(path, row.bytes);
    Library lib(path);
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    EXPECT_FALSE(lib.moduleEntry(nullptr));
    EXPECT_EQ(lib.schematicSize(), -1);
    EXPECT_TRUE(lib.TempFolder().empty());
    EXPECT_EQ(qm::test::CountEntries(m_tmp), 0u);
    EXPECT_TRUE(lib.moduleExit());
  }
}

TEST_F(MarvikTest, ShippedLibraryEntersWithAPayloadAndRefusesWithout) {
  {
    Library bare(QM_MARVIK_LIBRARY);
    ASSERT_NE(bare.handle, nullptr) << dlerror();
    EXPECT_EQ(bare.runMode, nullptr);  // no probe in the shipped library
    EXPECT_FALSE(bare.moduleEntry(nullptr));
    EXPECT_FALSE(bare.initDll());
    EXPECT_TRUE(bare.moduleExit());
  }
  Library packed(Pack(QM_MARVIK_LIBRARY, "shipped.so", false));
  ASSERT_NE(packed.handle, nullptr) << dlerror();
  EXPECT_TRUE(packed.moduleEntry(nullptr));
  EXPECT_EQ(qm::test::CountEntries(m_tmp), 2u);  // its folder and the certificate
  EXPECT_TRUE(packed.moduleExit());
  EXPECT_EQ(qm::test::CountEntries(m_tmp), 0u);
}

// The lines a command prints.
std::vector<std::string> OutputLines(const std::string& command) {
  std::vector<std::string> lines;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return lines;
  char line[1024];
  while (fgets(line, sizeof line, p)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    lines.push_back(text);
  }
  pclose(p);
  return lines;
}

// The names a library's dynamic section lists as NEEDED.
std::set<std::string> NeededLibraries(const std::string& path) {
  std::set<std::string> needed;
  for (const std::string& line : OutputLines("readelf -d '" + path + "'")) {
    size_t open = line.find("(NEEDED)");
    size_t from = line.find('[');
    size_t to = line.rfind(']');
    if (open != std::string::npos && from != std::string::npos && to > from)
      needed.insert(line.substr(from + 1, to - from - 1));
  }
  return needed;
}

// Section names of an ELF file.
std::set<std::string> SectionNames(const std::string& path) {
  std::set<std::string> names;
  for (const std::string& line : OutputLines("readelf -S -W '" + path + "'")) {
    size_t close = line.find(']');
    if (line.find('[') == std::string::npos || close == std::string::npos) continue;
    std::string rest = line.substr(close + 1);
    size_t start = rest.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    names.insert(rest.substr(start, rest.find(' ', start) - start));
  }
  return names;
}

// The highest GLIBC_2.N version that a library's dynamic symbols ask for, as N.
int HighestGlibcMinor(const std::string& path) {
  int highest = -1;
  for (const std::string& line : OutputLines("objdump -T '" + path + "'")) {
    for (size_t at = line.find("GLIBC_2."); at != std::string::npos; at = line.find("GLIBC_2.", at + 1)) {
      int minor = std::atoi(line.c_str() + at + 8);
      highest = std::max(highest, minor);
    }
  }
  return highest;
}

#if QM_PLUGIN_SELF_CONTAINED
TEST_F(MarvikTest, ShippedLibraryNeedsOnlyTheCLibrary) {
  // What a user's machine has without any of our build dependencies.
  const std::set<std::string> cLibrary = {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2"};
  const std::string packed = Pack(QM_MARVIK_LIBRARY, "shipped.so", false);
  for (const std::string& path : {std::string(QM_MARVIK_LIBRARY), packed, std::string(QM_MARVIK_PROBE)}) {
    SCOPED_TRACE(path);
    std::set<std::string> needed = NeededLibraries(path);
    ASSERT_FALSE(needed.empty()) << "readelf printed no dynamic section";
    for (const std::string& name : needed) EXPECT_TRUE(cLibrary.count(name)) << name;
    // The oldest C library the README promises: 2.35.
    EXPECT_GE(HighestGlibcMinor(path), 0);
    EXPECT_LE(HighestGlibcMinor(path), 35);
  }
  // The packed copy still enters and reports its header.
  Library lib(packed);
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  EXPECT_TRUE(lib.moduleEntry(nullptr));
  EXPECT_TRUE(lib.moduleExit());
  Library probe(Pack(QM_MARVIK_PROBE, "probe.so", false));
  ASSERT_NE(probe.handle, nullptr) << dlerror();
  ASSERT_TRUE(probe.moduleEntry(nullptr));
  EXPECT_EQ(probe.Header(), HeaderBytes(m_expected));
  EXPECT_TRUE(probe.moduleExit());
}
#endif

TEST_F(MarvikTest, PluginLibrariesLeaveTheInterpreterToRunTime) {
  // The interpreter is opened at run time: no symbol of it may bind at load time.
  for (const std::string path : {QM_MARVIK_LIBRARY, QM_CORVEL_LIBRARY}) {
    SCOPED_TRACE(path);
    std::vector<std::string> undefined = OutputLines("nm -D --undefined-only '" + path + "'");
    ASSERT_FALSE(undefined.empty());
    for (const std::string& line : undefined) {
      const std::string name = line.substr(line.find_last_of(' ') + 1);
      EXPECT_NE(name.rfind("rb_", 0), 0u) << name;
      EXPECT_NE(name.rfind("ruby_", 0), 0u) << name;
    }
  }
}

// The first note on an audio thread that never called the plug-in before: the
// library, opened with dlopen, plays that block without an allocator call (the C
// library gives a thread the plug-in's thread-locals from the allocator at its first
// touch of one). The host of its own counts, VST 3 and VST 2.
TEST_F(MarvikTest, TheFirstNoteOnANewAudioThreadCallsNoAllocator) {
  if (!QM_PLUGIN_SELF_CONTAINED) GTEST_SKIP() << "the sanitizer's allocator is not counted";
  ASSERT_EQ(RunProgram(QM_EXAMPLE_TOOL, {m_dir / "synth"}), 0);
  struct Row {
    const char* name;
    const char* flag;
    std::vector<std::string> pack;
  };
  const Row rows[] = {
      {"VST 3", "--vst3",
       {"--name", "First Note", "--schematic", m_dir / "synth", QM_MARVIK_LIBRARY, m_dir / "FirstNote.vst3"}},
      {"VST 2", "--vst2",
       {"--vst2", "--unique-id", "QmFn", "--name", "First Note", "--schematic", m_dir / "synth", QM_CORVEL_LIBRARY,
        m_dir / "FirstNote.so"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(RunProgram(QM_PACK_TOOL, row.pack), 0);
    EXPECT_EQ(RunProgram(QM_FIRST_NOTE_HOST, {row.flag, row.pack.back()}), 0);
  }
}

TEST_F(MarvikTest, ReadmeExampleMakesABundleThatEnters) {
  // The README's pack command, with the scratch folder in place of build/export.
  const std::string bundle = m_dir / "export/DemoSynth.vst3";
  ASSERT_EQ(RunProgram(QM_PACK_TOOL, {"--name", "Demo Synth", "--vendor", "Me", "--version", "1",
                                      QM_MARVIK_LIBRARY, bundle}),
            0);
  Library lib(bundle + "/Contents/x86_64-linux/DemoSynth.so");
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  EXPECT_TRUE(lib.moduleEntry(nullptr));
  EXPECT_TRUE(lib.moduleExit());
}

TEST_F(MarvikTest, ShippedLibraryIsStrippedWithItsDebugInformationBeside) {
  const std::string library = QM_MARVIK_LIBRARY;
  for (const std::string& path : {library, Pack(QM_MARVIK_LIBRARY, "shipped.so", false)}) {
    SCOPED_TRACE(path);
    std::set<std::string> sections = SectionNames(path);
    ASSERT_TRUE(sections.count(".dynsym"));
    EXPECT_FALSE(sections.count(".symtab"));
    EXPECT_FALSE(sections.count(".debug_info"));
    EXPECT_TRUE(sections.count(".gnu_debuglink"));
  }
  EXPECT_TRUE(SectionNames(library + ".debug").count(".debug_info"));
  bool linksToIt = false;
  for (const std::string& line : OutputLines("readelf -p .gnu_debuglink '" + library + "'"))
    linksToIt = linksToIt || line.find("marvik.so.debug") != std::string::npos;
  EXPECT_TRUE(linksToIt);
}

}  // namespace
