// What an export carries: SDK modules of real test modules (one per export kind) in a
// schematic, Ruby library trees and certificate bundles made in scratch folders, the
// loaded-only mode through the real interpreter, and the finished payload read back
// (whole and damaged), also while another thread renders the schematic.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "app/CMemoryModuleLoader.h"
#include "app/CPayloadContainer.h"
#include "app/ExportPayload.h"
#include "base/AppSettings.h"
#include "cmake/MissingDependency.h"
#include "components/devices/sdk/CInstSdk.h"
#include "components/devices/sdk/CSdkModuleList.h"
#include "components/green/logic/tests/LogicTestKit.h"
#include "platform/tests/ScratchFiles.h"
#include "platform/msgbox.h"
#include "ruby/CRubyThread.h"
#include "ruby/RubyScriptHost.h"
#include "ruby/tests/RubyTestKit.h"

namespace qm::logictest {
namespace {

using qm::test::ReadAll;
using qm::test::WriteAll;

// The copy has no terminating zero, so its size equals the number of characters that are compared
// with the stored bytes later.
std::vector<BYTE> Bytes(const std::string& text) { return std::vector<BYTE>(text.begin(), text.end()); }

// The literal is split after \x7f because the E that follows is a hex digit and would be taken
// into the escape. The result is 20 bytes long, which is the offset where the damage test expects
// the payload to begin.
const std::vector<BYTE> kRuntime = Bytes("\x7f" "ELF pretend runtime");
const std::vector<BYTE> kSchematic = Bytes("schematic archive bytes");

// One entry as the payload stores it, its bytes unscrambled.
struct Entry {
  // The name is kept as stored, so folders inside it are separated by backslashes, as in
  // RubyInc\qmset.rb.
  std::string name;
  // The roles seen in these tests are 0 for the schematic, 1 for an SDK module carried in memory,
  // 2 for an SDK module carried as a file, 3 for a Ruby file and 4 for the certificate bundle.
  int role;
  // One of the PAYLOAD_KIND values. It tells whether the reader keeps the bytes in memory or
  // writes them out as a file.
  int kind;
  std::vector<BYTE> bytes;
  // The defaulted comparison takes in the bytes as well, so one EXPECT_EQ on entries checks name,
  // role, kind and content together.
  bool operator==(const Entry&) const = default;
};
// Prints the byte count in place of the bytes, since a failed comparison would otherwise dump
// whole modules into the log.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << "{" << e.name << ", role " << e.role << ", kind " << e.kind << ", " << e.bytes.size() << " bytes}";
}

// The entries of a payload in the order they were queued.
std::vector<Entry> ReadBack(const std::string& path) {
  // The checks here are EXPECT and not ASSERT because a function that returns a value cannot use
  // ASSERT. After a failed open or table read the function still runs on and returns what it has.
  CFile in;
  EXPECT_TRUE(in.Open(path.c_str(), CFile::modeRead));
  CPayloadContainer table;
  std::vector<CPayloadEntry> stored;
  EXPECT_TRUE(table.ReadEntryTable(in, stored));
  std::vector<Entry> result;
  // The table comes with the entry queued last at its front, so walking it backwards restores
  // queue order. Finish relies on this when it takes the first element for the schematic.
  for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
    std::vector<BYTE> bytes(it->m_size);
    in.Seek(it->m_offset, CFile::begin);
    // The buffer is cut to the count really read. A short read then shows up as a size difference
    // instead of hiding behind the zeros the vector was filled with.
    bytes.resize(CPayloadContainer::ReadUnscrambled(in, bytes.data(), it->m_size));
    result.push_back({it->m_name.str(), it->m_role, it->m_kind, std::move(bytes)});
  }
  return result;
}

std::vector<std::string> Names(const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const Entry& e : entries) names.push_back(e.name);
  return names;
}

// A file that exists but that no one can open (as root too): a bound Unix socket.
void MakeUnopenable(const std::string& path) {
  // Opening a socket's file with open() fails whatever the permissions are, which a file with mode
  // 000 would not do for root.
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // The ASSERT lines leave this helper alone and not the calling test, which goes on with the
  // failure recorded.
  ASSERT_GE(s, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, so that the terminating zero written by strcpy still fits into sun_path.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  // It is bind that creates the file in the folder. Closing the descriptor afterwards leaves the
  // file in place, so nothing listens but the name stays.
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(s);
}

// Scratch folder, three SDK modules, a pretend runtime and a writer for the export tests. A test
// adds components to the bench's schematic, lets the export functions queue entries on m_writer,
// and calls Finish to append and read back the result. The module list is shared by the whole
// process, so the fixture resets it before and after each test.
class ExportPayload : public LogicBench {
 protected:
  ExportPayload() {
    InstallSdkModuleLoader();
    // Modules left in the list by an earlier test would be found in place of the copies made
    // below, so the list is cleared before the new folder is set.
    Reset();
    std::filesystem::create_directories(m_dir / "mods");
    // The list looks for module files in this folder. A test that resets the list and wants the
    // files found again sets the folder again, as the row loop below does.
    CSdkModuleList::Instance().SetTempFolder((m_dir / "mods").c_str());
    for (const auto& [name, built] : {std::pair{"kind0", QM_SDK_EXPORT_KIND0}, std::pair{"kind1", QM_SDK_EXPORT_KIND1},
                                      std::pair{"kind2", QM_SDK_EXPORT_KIND2}})
      std::filesystem::copy_file(built, m_dir / ("mods/" + std::string(name) + ".qm64"));
    WriteAll(m_dir / "runtime.so", kRuntime);
    // The schematic's content is arbitrary text: the payload code exercised here stores it without
    // parsing it.
    m_schematic.Write(kSchematic.data(), (UINT)kSchematic.size());
    NewWriter();
  }
  // The schematic goes first because its components hold entries of the module list, and Reset
  // unloads those modules. Leaving the bench to the base class would be too late, since base
  // destructors run after this body.
  ~ExportPayload() override {
    m_bench.reset();
    Reset();
  }
  // Clears both sources a module can come from: those already loaded and those embedded as bytes.
  // Call it when no component refers to a module any more.
  static void Reset() {
    UnloadSdkModules();
    CSdkModuleList::Instance().ForgetEmbeddedModules();
  }
  // Adds one SDK component to the schematic. A null name gives a component that has no module,
  // which the export has to pass over without a message.
  CInstSdk* AddSdk(const char* module) {
    auto* sdk = Make<CInstSdk>(kSdkComponentTypeId);
    if (module) {
      CSdkModuleEntry* entry = CSdkModuleList::Instance().Find(module);
      // A name that is not found fails the test here but still reaches SetModule as null, because
      // the function must return a component.
      EXPECT_NE(entry, nullptr) << module;
      sdk->SetModule(entry);
    }
    return sdk;
  }
  // A writer over the runtime with the schematic queued first, as the export does.
  void NewWriter() {
    // A new writer starts with an empty queue, so rows of a table do not see each other's entries.
    // The schematic is queued here because Finish expects it in first place.
    m_writer = std::make_unique<CPayloadContainer>(CString((m_dir / "runtime.so").c_str()), CString(m_dir.Path()));
    EXPECT_TRUE(m_writer->AddMemoryEntry("mod.qms", 0, PAYLOAD_KIND_MEMORY, &m_schematic));
  }
  // Reads from the disk at the time of the call, so tests that delete a module file fetch its
  // bytes beforehand.
  std::vector<BYTE> Module(const char* name) { return ReadAll(m_dir / ("mods/" + std::string(name) + ".qm64")); }
  // Appends the queued payload and reads it back without the schematic entry.
  std::vector<Entry> Finish() {
    // AppendToFile gives 0 on success.
    EXPECT_EQ(m_writer->AppendToFile(CString(Packed().c_str())), 0);
    std::vector<Entry> entries = ReadBack(Packed());
    EXPECT_FALSE(entries.empty());
    // Without this return, front() and erase() below would work on an empty vector.
    if (entries.empty()) return entries;
    // Each read-back checks the schematic entry on the way, so the callers compare just what their
    // own calls have queued.
    EXPECT_EQ(entries.front(), (Entry{"mod.qms", 0, PAYLOAD_KIND_MEMORY, kSchematic}));
    entries.erase(entries.begin());
    return entries;
  }
  // Every writer of a test appends to this same path, so the expected lists also require that no
  // entries of an earlier row remain in the file.
  std::string Packed() const { return m_dir / "packed.so"; }
  // A Ruby installation: library and architecture folders with ".rb" files among
  // others, and a certificate bundle.
  CRubyPayloadSources MakeRubyTree() {
    // The folder lib/empty holds no file and must leave no trace in the payload.
    for (const char* folder : {"lib/qmnet/http", "lib/empty", "arch/enc"}) std::filesystem::create_directories(m_dir / folder);
    // README and the two .so files are there to be left out. Each file's text contains its own
    // path, so two files whose contents were swapped would not compare equal.
    for (const char* file : {"lib/qmset.rb", "lib/qmnet/http/request.rb", "lib/README", "lib/ext.so", "arch/rbconfig.rb",
                             "arch/enc/utf_16.so"})
      WriteAll(m_dir / file, Bytes(std::string("# contents of ") + file + "\n"));
    WriteAll(m_dir / "cert.pem", Bytes("-----BEGIN CERTIFICATE-----"));
    return {(m_dir / "lib").c_str(), (m_dir / "arch").c_str(), (m_dir / "cert.pem").c_str()};
  }

  // Declared before the other members and thus destroyed after them, so the folder outlives the
  // writer that works with files in it.
  qm::test::ScratchFolder m_dir{"qm-export"};
  // Declared before m_writer, which is given a pointer to it, so that it is destroyed after the
  // writer.
  CMemFile m_schematic;
  std::unique_ptr<CPayloadContainer> m_writer;
  // Records message boxes instead of showing them. Tests read the texts to check what the user
  // would be told, or that nothing is said.
  qm::MessageBoxRecorder m_boxes;
};

// The extension is chosen by the target, not by what the path carries: delay.qm64 becomes
// delay.qm32 for a 32-bit target. The last dot counts as an extension's start when it lies behind
// the last separator, slash or backslash. In /plugins/mods.v2/delay it lies before it, so .qm64 is
// appended; cutting at that dot would give /plugins/mods.qm64. An empty path stays empty and gets
// no extension.
TEST(SdkModulePayloadFile, OnlyTheFileNamesExtensionIsReplaced) {
  struct Row {
    const char* name;
    const char* path;
    bool x64;
    const char* expected;
  } const rows[] = {
      {"module file", "/plugins/mods/delay.qm64", true, "/plugins/mods/delay.qm64"},
      {"32-bit target", "/plugins/mods/delay.qm64", false, "/plugins/mods/delay.qm32"},
      {"two dots in the file name", "/plugins/delay.v2.qm64", true, "/plugins/delay.v2.qm64"},
      // issue 72: a dot in a folder name cut the folder.
      {"issue 72: dotted folder, no extension", "/plugins/mods.v2/delay", true, "/plugins/mods.v2/delay.qm64"},
      {"dotted folder with backslashes", "C:\\mods.v2\\delay", false, "C:\\mods.v2\\delay.qm32"},
      {"no path", "", true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SdkModulePayloadFile(row.path, row.x64), CString(row.expected));
  }
}

// Kind 0 travels as a memory entry, kind 1 as a file entry, and kind 2 is not carried but named in
// the message even though its file exists. In the third row the components are kind2, kind0 and
// kind1 with kind1's file deleted: kind0 is queued, and the message lists kind2.qm64 and then
// kind1.qm64, in component order. Using kind0 twice queues it twice, as nothing merges equal
// modules.
TEST_F(ExportPayload, SdkModulesGoOncePerComponentByTheirExportKind) {
  const std::string lead = kMissingSdkModulesMessage;
  struct Row {
    const char* name;
    std::vector<const char*> components;  // module names; null: a component without one
    std::vector<const char*> deleted;     // module files removed after loading
    bool x64;
    std::vector<std::tuple<const char*, int, int, const char*>> entries;  // name, role, kind, file's module
    const char* missing;  // after the lead-in; null: no message
  } const rows[] = {
      {"kind 0 used twice, 64-bit", {"kind0", "kind0"}, {}, true,
       {{"kind0.qm64", 1, PAYLOAD_KIND_MEMORY, "kind0"}, {"kind0.qm64", 1, PAYLOAD_KIND_MEMORY, "kind0"}}, nullptr},
      {"kind 1", {"kind1"}, {}, true, {{"kind1.qm64", 2, PAYLOAD_KIND_FILE, "kind1"}}, nullptr},
      {"kind 2 and a deleted file", {"kind2", "kind0", "kind1"}, {"kind1"}, true,
       {{"kind0.qm64", 1, PAYLOAD_KIND_MEMORY, "kind0"}}, "kind2.qm64\nkind1.qm64"},
      {"32-bit target without .qm32 files", {"kind0"}, {}, false, {}, "kind0.qm32"},
      {"a component without a module", {nullptr, "kind1"}, {}, true, {{"kind1.qm64", 2, PAYLOAD_KIND_FILE, "kind1"}},
       nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const char* module : row.components) AddSdk(module);
    // Read before any deletion, since these bytes serve twice: as the expected content of the
    // entries and to put the files back at the end of the row.
    std::map<std::string, std::vector<BYTE>> files = {{"kind0", Module("kind0")}, {"kind1", Module("kind1")}};
    // The module is already set on its component at this point, so the export meets a component
    // whose module is known but whose file is gone.
    for (const char* module : row.deleted) std::filesystem::remove(m_dir / ("mods/" + std::string(module) + ".qm64"));

    // For a 32-bit target the file is looked for under the .qm32 name. The folder has none, so
    // that row expects an empty payload and kind0.qm32 in the message.
    EmbedSdkModules(Root(), *m_writer, row.x64);
    std::vector<Entry> expected;
    for (const auto& [name, role, kind, module] : row.entries) expected.push_back({name, role, kind, files[module]});
    EXPECT_EQ(Finish(), expected);
    std::vector<std::string> texts = m_boxes.Texts();
    if (row.missing) {
      // The vector has one element, so several absent modules must be gathered into a single box
      // with one name per line.
      EXPECT_EQ(texts, std::vector<std::string>{lead + row.missing});
    } else {
      // The streamed part of an EXPECT is evaluated on failure alone, so front() is not reached
      // while the vector is empty.
      EXPECT_TRUE(texts.empty()) << texts.front();
    }

    // Afresh: a new schematic, the deleted files back, no boxes.
    // The old engine goes first: each bench puts back the clock it found.
    m_bench.reset();
    m_bench = std::make_unique<qm::test::RootBench>(44100.0f);
    // Follows the replacement of the bench for the same reason as in the destructor: components
    // must be gone before their modules are unloaded.
    Reset();
    for (const auto& [module, bytes] : files) WriteAll(m_dir / ("mods/" + module + ".qm64"), bytes);
    CSdkModuleList::Instance().SetTempFolder((m_dir / "mods").c_str());
    m_boxes.Clear();
    // Leaves the fixture as the constructor does, so the next row starts from the same state.
    NewWriter();
  }
}

// The library folder's files are stored below RubyInc and the architecture folder's below
// RubyBin64 or RubyBin32, depending on the target. The target changes nothing else: both rows read
// the same source folders.
TEST_F(ExportPayload, AllLibrariesModeCarriesRbFilesThenTheCertificates) {
  const CRubyPayloadSources sources = MakeRubyTree();
  // The name ends in .rb, so the search finds it, but it cannot be read. It has to be left out
  // while the files around it are still carried.
  MakeUnopenable(m_dir / "lib/socket.rb");
  struct Row {
    const char* name;
    bool x64;
    bool withCertificates;
    std::vector<std::string> libraries;  // in any order
    bool certificates;
  } const rows[] = {
      {"64-bit", true, true, {"RubyInc\\qmset.rb", "RubyInc\\qmnet\\http\\request.rb", "RubyBin64\\rbconfig.rb"}, true},
      {"32-bit", false, true, {"RubyInc\\qmset.rb", "RubyInc\\qmnet\\http\\request.rb", "RubyBin32\\rbconfig.rb"}, true},
      {"no certificate bundle", true, false,
       {"RubyInc\\qmset.rb", "RubyInc\\qmnet\\http\\request.rb", "RubyBin64\\rbconfig.rb"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CRubyPayloadSources from = sources;
    // Names a bundle that does not exist. The export then goes without the certificate entry and
    // shows no message.
    if (!row.withCertificates) from.certificateFile = (m_dir / "missing.pem").c_str();
    NewWriter();
    // Passing false asks for the files found in the folders, so this works without a running
    // interpreter.
    EmbedRubyLibraries(*m_writer, false, row.x64, from);
    std::vector<Entry> entries = Finish();

    // An ASSERT, because the indexing and the calls to back() below depend on this count.
    ASSERT_EQ(entries.size(), row.libraries.size() + (row.certificates ? 1 : 0));
    std::vector<std::string> names = Names(entries);
    // The number of Ruby entries, which is also the index of the certificate entry when there is
    // one.
    const size_t libraries = row.libraries.size();
    // The library folder's files come before the architecture folder's.
    EXPECT_EQ(names[libraries - 1].rfind("RubyBin", 0), 0u) << names[libraries - 1];
    // Sorted before the comparison because a folder's files are queued in the order the file
    // system lists them, which is not fixed.
    std::vector<std::string> got(names.begin(), names.begin() + (long)libraries);
    std::vector<std::string> want = row.libraries;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    for (size_t i = 0; i < libraries; ++i) {
      EXPECT_EQ(entries[i].role, 3);
      EXPECT_EQ(entries[i].kind, PAYLOAD_KIND_FILE);
    }
    EXPECT_EQ(entries[0].bytes.empty(), false);
    if (row.certificates) {
      EXPECT_EQ(entries.back(), (Entry{"cert.pem", 4, PAYLOAD_KIND_FILE, ReadAll(m_dir / "cert.pem")}));
    }
    // Neither the unreadable file nor the absent bundle may raise a message box.
    EXPECT_TRUE(m_boxes.Texts().empty());
  }
}

// In the loaded-only mode an entry is named by its path relative to a load path, with backslashes
// and without the RubyInc or RubyBin folder. With lib/qmnet listed before lib,
// lib/qmnet/http/request.rb becomes http\request.rb, although lib holds it too. The load path that
// lacks the last letter of lib matches the text of the file's path but not a whole folder name, so
// it does not count. Features that cannot be placed, opened or carried are dropped without an
// entry.
TEST_F(ExportPayload, LoadedFeaturesGoUnderTheFirstLoadPathThatHoldsThem) {
  MakeRubyTree();
  MakeUnopenable(m_dir / "lib/socket.rb");
  const std::string lib = m_dir / "lib";
  struct Row {
    const char* name;
    std::vector<std::string> features;
    std::vector<std::string> loadPaths;
    std::vector<std::string> expected;
  } const rows[] = {
      {"forward slashes below a forward-slash load path", {lib + "/qmnet/http/request.rb"}, {lib}, {"qmnet\\http\\request.rb"}},
      {"load path with a trailing slash", {lib + "/qmset.rb"}, {lib + "/"}, {"qmset.rb"}},
      {"first load path in list order wins", {lib + "/qmnet/http/request.rb"}, {lib + "/qmnet", lib},
       {"http\\request.rb"}},
      {"compiled extension", {lib + "/ext.so"}, {lib}, {}},
      {"missing file", {lib + "/gone.rb"}, {lib}, {}},
      {"under no load path", {lib + "/qmset.rb"}, {m_dir / "arch"}, {}},
      {"a folder name is no prefix of another", {lib + "/qmset.rb"}, {lib.substr(0, lib.size() - 1)}, {}},
      {"unopenable file", {lib + "/socket.rb"}, {lib}, {}},
      {"dotted segments fold", {lib + "/qmnet/../qmset.rb"}, {lib}, {"qmset.rb"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<CString> features, loadPaths;
    for (const std::string& f : row.features) features.emplace_back(f.c_str());
    for (const std::string& p : row.loadPaths) loadPaths.emplace_back(p.c_str());
    NewWriter();
    // Features and load paths are passed in as plain lists, so the naming rules can be checked
    // without an interpreter.
    QueueLoadedRubyFeatures(*m_writer, features, loadPaths);
    std::vector<Entry> entries = Finish();
    EXPECT_EQ(Names(entries), row.expected);
    for (const Entry& e : entries) EXPECT_EQ(e.role, 3);
  }
}

// The export's choice by Ruby-library mode, with the interpreter's own answers.
class ExportRubyModes : public ExportPayload {
 protected:
  ExportRubyModes() {
    InstallRubyScriptHost();
    CRubyThread::Instance().Start();
    m_certificates = MakeRubyTree().certificateFile;
    // SSL_CERT_FILE is the variable by which OpenSSL lets the default bundle be replaced. The
    // export's own search for the certificates is expected to come up with this file.
    setenv("SSL_CERT_FILE", m_certificates.str().c_str(), 1);
  }
  ~ExportRubyModes() override {
    unsetenv("SSL_CERT_FILE");
    // The settings are shared by the whole process, and the test below switches this one per row.
    GetAppSettings().m_rubyInterpreterOn = m_wasOn;
  }
  // Initialised before the constructor's body runs, so it holds the value from before the test
  // changed anything.
  bool m_wasOn = GetAppSettings().m_rubyInterpreterOn;
  CString m_certificates;
};

// A mode below RUBY_LIBRARIES_ALL carries neither Ruby files nor certificates. Mode 17 carries the
// loaded features followed by the certificates, and with the interpreter switched off the
// certificates alone.
TEST_F(ExportRubyModes, ModeDecidesWhatGoes) {
  if (!CRubyThread::Instance().IsRunning()) QM_MISSING << "no Ruby interpreter";
  const std::string lib = m_dir / "lib";
  // The script has to run on the interpreter's own thread, so it is handed over instead of being
  // called directly.
  ASSERT_TRUE(qm::test::OnInterpreter([&] {
    // unshift puts the scratch folder in front of all other load paths, so names are formed
    // relative to it. The order of the two require calls is the load order that the rows expect.
    qm::test::Eval(("$LOAD_PATH.unshift('" + lib + "'); require 'qmset'; require 'qmnet/http/request'").c_str());
  }));
  const Entry certificates{"cert.pem", 4, PAYLOAD_KIND_FILE, ReadAll(m_certificates.str())};
  struct Row {
    const char* name;
    int mode;
    bool interpreterOn;
    std::vector<std::string> libraries;  // among the loaded features, in load order
  } const rows[] = {
      {"mode 15", 15, true, {}},
      {"mode 17 with the interpreter on", 17, true, {"qmset.rb", "qmnet\\http\\request.rb"}},
      {"mode 17 with the interpreter off", 17, false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The setting decides, not the thread: the interpreter keeps running in the row that has it
    // switched off, and its features still must not be carried.
    GetAppSettings().m_rubyInterpreterOn = row.interpreterOn;
    NewWriter();
    EmbedExportPayload(Root(), *m_writer, false, row.mode, true);
    if (row.mode < RUBY_LIBRARIES_ALL) {
      ASSERT_EQ(m_writer->AppendToFile(CString(Packed().c_str())), 0);
      // The schematic must be the sole entry, so even the certificates stay away in this mode.
      EXPECT_EQ(Names(ReadBack(Packed())), std::vector<std::string>{"mod.qms"});
      continue;
    }
    std::vector<Entry> entries = Finish();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), certificates);
    // With the certificates taken off the end, what remains must be Ruby files.
    entries.pop_back();
    // The interpreter loaded libraries of its own as well; ours come in load order.
    std::vector<std::string> ours;
    for (const Entry& e : entries) {
      EXPECT_EQ(e.role, 3) << e;
      // Compiled extensions are among the loaded features but must not be carried.
      EXPECT_EQ(e.name.find(".so"), std::string::npos) << e;
      // rfind with position 0 tests for a prefix. The two scratch libraries are picked out by
      // their common start, qm.
      if (e.name.rfind("qm", 0) == 0) ours.push_back(e.name);
    }
    EXPECT_EQ(ours, row.libraries);
    if (!row.interpreterOn) {
      // Here it is the whole list that must be empty, not just the part that belongs to the
      // scratch libraries.
      EXPECT_TRUE(entries.empty());
    }
  }
  // The interpreter's own folders, asked while it runs.
  GetAppSettings().m_rubyInterpreterOn = true;
  const CRubyPayloadSources sources = GetRubyPayloadSources(true);
  EXPECT_FALSE(sources.libraryFolder.IsEmpty());
  EXPECT_FALSE(sources.architectureFolder.IsEmpty());
  EXPECT_EQ(sources.certificateFile, m_certificates);
}

// Takes one payload through its whole life: queued, appended, unpacked into a fresh folder and
// loaded from memory. Then the same bytes are damaged at many places and read again.
TEST_F(ExportPayload, AFinishedExportReadsBackAndItsDamageIsRefused) {
  const CRubyPayloadSources sources = MakeRubyTree();
  AddSdk("kind0");
  AddSdk("kind1");
  EmbedSdkModules(Root(), *m_writer, true);
  EmbedRubyLibraries(*m_writer, false, true, sources);
  ASSERT_EQ(m_writer->AppendToFile(CString(Packed().c_str())), 0);
  const std::vector<BYTE> packed = ReadAll(Packed());

  // The module list takes the memory entries as the plug-in's entry does, and the
  // module loads from them.
  m_bench.reset();
  // Without this the later lookup of kind0 could be answered by the module that AddSdk had loaded
  // from its file.
  Reset();
  const std::string target = m_dir / "target";
  std::filesystem::create_directory(target);
  CPayloadContainer reader;
  // Read sorts by kind: file entries are written below the target folder, memory entries are kept
  // in Blocks.
  ASSERT_TRUE(reader.Read(CString(Packed().c_str()), CString(target.c_str())));
  // The two blocks are kind0 and the schematic. Entries are handled in reverse of their queue
  // order, so kind0 comes first although the schematic was queued before it.
  ASSERT_EQ(reader.Blocks().size(), 2u);
  EXPECT_EQ(reader.Blocks()[0].name, CString("kind0.qm64"));
  EXPECT_EQ(reader.Blocks()[0].bytes, Module("kind0"));
  EXPECT_EQ(ReadAll(target + "/kind1.qm64"), Module("kind1"));
  // The backslashes of the stored names have become folders on the disk.
  EXPECT_EQ(ReadAll(target + "/RubyInc/qmnet/http/request.rb"), ReadAll(m_dir / "lib/qmnet/http/request.rb"));
  EXPECT_EQ(ReadAll(target + "/RubyBin64/rbconfig.rb"), ReadAll(m_dir / "arch/rbconfig.rb"));
  EXPECT_EQ(ReadAll(target + "/cert.pem"), ReadAll(m_dir / "cert.pem"));
  // With the file gone, the embedded bytes are the one source left from which kind0 can be loaded.
  std::filesystem::remove(m_dir / "mods/kind0.qm64");
  // The bytes are moved out of the block, so the comparison with the module file has to come
  // before this line.
  ASSERT_TRUE(CSdkModuleList::Instance().AddEmbeddedModule("kind0.qm64", std::move(reader.Blocks()[0].bytes)));
  CSdkModuleEntry* loaded = CSdkModuleList::Instance().Find("kind0");
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->GetLibrary()->IsFromMemory());

  // Cut short or overwritten anywhere in the payload: an error, never a crash.
  const size_t start = kRuntime.size();
  // About 41 places spread over the payload. With 8200 payload bytes the step is 200 and the cuts
  // lie at 20, 220 and so on. The lower bound of 1 matters for a payload under 41 bytes, where the
  // division gives 0 and the loop would not end.
  for (size_t cut = start; cut < packed.size(); cut += std::max<size_t>(1, (packed.size() - start) / 41)) {
    for (bool truncate : {true, false}) {
      SCOPED_TRACE(testing::Message() << (truncate ? "cut at " : "overwritten at ") << cut);
      // Each round starts from the intact bytes, so damage does not add up.
      std::vector<BYTE> damaged = packed;
      if (truncate)
        damaged.resize(cut);
      else
        for (size_t i = cut; i < std::min(cut + 8, damaged.size()); ++i) damaged[i] ^= 0xA5;
      // For an overwrite, up to 8 bytes are XORed with a non-zero mask. That changes every byte it
      // touches, whatever its value was, and the bound keeps it inside the file.
      WriteAll(m_dir / "damaged.so", damaged);
      const std::string out = m_dir / "damaged";
      // Files unpacked by the round before would otherwise still lie in the folder.
      std::filesystem::remove_all(out);
      std::filesystem::create_directory(out);
      // Three outcomes pass: a normal return with either value, a file exception, or a
      // runtime_error with exactly this text. An exception of another type leaves the test body
      // and is reported as a failure.
      try {
        CPayloadContainer again;
        (void)again.Read(CString((m_dir / "damaged.so").c_str()), CString(out.c_str()));
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "File corrupted!");
      } catch (const CFileException&) {
      }
    }
  }
}

// The export reads the schematic's components while the render thread keeps processing blocks on
// the same bench.
TEST_F(ExportPayload, ExportRunsWhileAnotherThreadRenders) {
  const CRubyPayloadSources sources = MakeRubyTree();
  for (const char* module : {"kind0", "kind1", "kind0"}) AddSdk(module);
  // Atomic because one thread writes it while the other polls it.
  std::atomic<bool> stop{false};
  std::thread render([&] {
    while (!stop.load()) m_bench->Block(64);
  });
  EmbedSdkModules(Root(), *m_writer, true);
  EmbedRubyLibraries(*m_writer, false, true, sources);
  // The result is stored and checked after the join. An ASSERT that returned here would destroy a
  // joinable thread, and that ends the process through std::terminate.
  const int appended = m_writer->AppendToFile(CString(Packed().c_str()));
  stop = true;
  render.join();
  ASSERT_EQ(appended, 0);
  // One schematic, three modules as kind0 is used twice, three Ruby files and the certificates: 8
  // entries.
  EXPECT_EQ(ReadBack(Packed()).size(), 1u + 3u + 3u + 1u);
}

}  // namespace
}  // namespace qm::logictest
