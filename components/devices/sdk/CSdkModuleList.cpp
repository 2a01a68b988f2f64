/*
 * Finds, loads and describes external modules by name, and keeps each one that loaded as an entry
 * until everything is unloaded. A lookup goes from the list to bytes embedded under that name or
 * else to a file, then builds a library object and an entry around it, and the entry calls the
 * module's single entry function to learn its title and pins. Entries, embedded bytes and the
 * temporary folder share one recursive mutex, because locked functions call each other. Libraries
 * made from embedded bytes only point at them, so entries must go before the bytes do.
 */
#include "components/devices/sdk/CSdkModuleList.h"

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "base/Paths.h"
#include "base/Files.h"
#include "base/RunMode.h"
#include "base/SystemFolders.h"
#include "catalogue/CInstTypeDef.h"
#include "catalogue/ConnectorTypes.h"
#include "components/devices/DeviceHooks.h"
#include "platform/elf_check.h"
#include "platform/log.h"
#include "window/GuiFonts.h"

namespace {

// Not owned here. GetProc and Unload fetch it afresh for a handle that load produced, so the same
// loader must stay installed for as long as a module loaded from memory exists.
std::atomic<const SdkMemoryLoader*> g_memoryLoader{nullptr};

// A fixed-size text field of a module record, read up to its first zero or its end.
CString FieldText(const char* field, size_t size) { return CString(field, (int)strnlen(field, size)); }

// The text after `folder` + separator when `path` lies inside it (case-blind, either
// separator); empty otherwise.
CString RelativeToFolder(const CString& path, const CString& folder) {
  // With folder "/tmp/qm" the base becomes "/tmp/qm/", 8 characters, so "/tmp/qm/fx/echo" gives
  // "fx/echo". The added separator keeps "/tmp/qm2/echo" from counting as inside. A path equal to
  // the folder gives an empty result.
  if (folder.IsEmpty()) return CString();
  CString base = ToOsPath(folder);
  if (base.GetLength() && base[base.GetLength() - 1] != '/') base += '/';
  const CString full = ToOsPath(path);
  if (full.GetLength() <= base.GetLength() || full.Left(base.GetLength()).CompareNoCase(base) != 0) return CString();
  return path.Mid(base.GetLength());
}

// The whole file at an operating-system path; false when it does not open or cannot
// be read to its end.
bool ReadFileBytes(const std::string& path, std::vector<BYTE>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Adds a backslash only where the folder does not already end in a separator of either kind; an
// empty folder yields the bare name, not a path from the root.
CString JoinPath(const CString& folder, const CString& name) {
  CString path = folder;
  if (path.GetLength() && path[path.GetLength() - 1] != '\\' && path[path.GetLength() - 1] != '/') path += '\\';
  return path + name;
}

}  // namespace

void SetSdkMemoryLoader(const SdkMemoryLoader* loader) { g_memoryLoader.store(loader); }
const SdkMemoryLoader* GetSdkMemoryLoader() { return g_memoryLoader.load(); }

// ---- the library ----

CString CSdkModuleLocation::GetFullPath() const {
  // Kind 0 means no location, and kind 1 carries a complete path. Other kinds name a known folder,
  // which CModuleLocation puts in front of the stored file name.
  if (kind == 0) return CString();
  if (kind == 1) return path;
  return CModuleLocation(kind, path).GetFullPath();
}

// The bytes are borrowed, not copied: the caller must keep the vector alive and at the same
// address until Load has used it.
std::unique_ptr<CSdkModule> CSdkModule::FromBytes(const std::vector<BYTE>* bytes) {
  std::unique_ptr<CSdkModule> module(new CSdkModule());
  module->m_bytes = bytes;
  return module;
}

// Tries the sources in a fixed order: borrowed bytes, then the file read whole into memory, then
// the file through the dynamic linker. Calling it again once a handle exists changes nothing and
// returns true.
bool CSdkModule::Load() {
  if (m_handle) return true;
  if (m_bytes) return LoadImage(*m_bytes);
  const std::string path = OsPathOf(m_location.GetFullPath());
  if (path.empty()) return false;
  if (m_readWholeFile) {
    if (!ReadFileBytes(path, m_fileBytes)) {
      DebugPrintf("SDK module %s could not be read\n", path.c_str());
      m_fileBytes.clear();
      return false;
    }
    const bool loaded = LoadImage(m_fileBytes);
    // Swapping with an empty vector gives the memory back, which clear() need not do; the image is
    // not kept after the load attempt.
    std::vector<BYTE>().swap(m_fileBytes);
    return loaded;
  }
  // A damaged or foreign file is refused before the dynamic linker maps it.
  const std::string why = qm::CheckElfFile(path);
  if (!why.empty()) {
    DebugPrintf("SDK module %s refused: %s\n", path.c_str(), why.c_str());
    return false;
  }
  // RTLD_NOW makes an unresolved symbol fail here instead of at a later call into the module.
  // RTLD_LOCAL keeps each module's symbols to itself, which matters because they all export the
  // same entry name.
  m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m_handle) {
    const char* error = dlerror();
    DebugPrintf("SDK module %s could not be loaded: %s\n", path.c_str(), error ? error : "unknown error");
  }
  return m_handle != nullptr;
}

bool CSdkModule::LoadImage(const std::vector<BYTE>& image) {
  const SdkMemoryLoader* loader = GetSdkMemoryLoader();
  if (!loader) {
    DebugPrintf("SDK module: no in-memory loader for a module image\n");
    return false;
  }
  // The loader checks the image before the dynamic linker sees it.
  m_handle = loader->load(image.data(), image.size());
  // Records which loader owns the handle. GetProc and Unload choose by this flag, since a handle
  // from the memory loader means nothing to dlsym or dlclose.
  m_fromMemory = m_handle != nullptr;
  if (!m_handle) DebugPrintf("SDK module: the module image could not be loaded\n");
  return m_handle != nullptr;
}

void* CSdkModule::GetProc(const char* name) const {
  if (!m_handle) return nullptr;
  if (m_fromMemory) {
    const SdkMemoryLoader* loader = GetSdkMemoryLoader();
    return loader ? loader->getProc(m_handle, name) : nullptr;
  }
  return dlsym(m_handle, name);
}

void CSdkModule::Unload() {
  if (!m_handle) return;
  if (m_fromMemory) {
    if (const SdkMemoryLoader* loader = GetSdkMemoryLoader()) loader->unload(m_handle);
  } else {
    dlclose(m_handle);
  }
  m_handle = nullptr;
  m_fromMemory = false;
}

// ---- one module ----

CSdkModuleEntry::CSdkModuleEntry(const CString& name, std::unique_ptr<CSdkModule> library)
    : m_name(name), m_library(std::move(library)) {}

CSdkModuleEntry::~CSdkModuleEntry() { Free(); }

// False covers both a missing entry point and a module that answered zero, so after Free has
// cleared m_main a call simply fails.
bool CSdkModuleEntry::Call(int32_t opcode, void* data) const { return m_main && m_main(opcode, data) != 0; }

// Each step needs the one before: load, entry point, probe, description, pin tables, type
// definition. A false return can leave the entry half built; AddInitialised then destroys it, and
// Free undoes what was reached.
bool CSdkModuleEntry::Initialise() {
  if (!m_library || !m_library->Load()) return false;
  m_main = reinterpret_cast<QmSdkMainFunc>(m_library->GetProc("QmSdkMain"));
  if (!m_main) {
    DebugPrintf("SDK module %s: no entry point QmSdkMain\n", m_name.GetString());
    return false;
  }
  if (!Call(QMSDK_PROBE, nullptr)) return false;
  // Set straight after the probe succeeds, so a failure in any later step still sends the module
  // its unload call, while a module that refused the probe gets none.
  m_initialised = true;
  m_info = std::make_unique<QmSdkInfo>();
  std::memset(m_info.get(), 0, sizeof(QmSdkInfo));
  if (!Call(QMSDK_DESCRIBE, m_info.get())) return false;

  const CString title = FieldText(m_info->title, sizeof m_info->title);
  m_typeDef = std::make_unique<CInstTypeDef>((uint16_t)700);
  m_typeDef->label = title;
  m_typeDef->flags = TDF_TOOLBOX_SDK;
  m_typeDef->AddStdBackgroundAndTitle(title, 0);

  // The counts come from the module: a count no schematic could use is refused
  // rather than allocated.
  constexpr uint32_t kMaxPins = 1024;
  // Checked before the vectors below are sized from these numbers: 1024 pins on a side pass, 1025
  // are refused.
  if (m_info->inputCount > kMaxPins || m_info->outputCount > kMaxPins) {
    DebugPrintf("SDK module %s: %u inputs and %u outputs refused\n", m_name.GetString(), m_info->inputCount,
                m_info->outputCount);
    return false;
  }
  std::vector<QmSdkConnector> inputs(m_info->inputCount), outputs(m_info->outputCount);
  if (!inputs.empty()) std::memset(inputs.data(), 0, inputs.size() * sizeof(QmSdkConnector));
  if (!outputs.empty()) std::memset(outputs.data(), 0, outputs.size() * sizeof(QmSdkConnector));
  // The module writes its pin records straight into these vectors, which hold exactly as many as
  // it announced; a side without pins is passed as null.
  QmSdkPinTables tables{inputs.empty() ? nullptr : inputs.data(), outputs.empty() ? nullptr : outputs.data()};
  if (!Call(QMSDK_DESCRIBE_PINS, &tables)) return false;

  try {
    // Sized before the pins are added, because addPins writes the flags by index.
    m_inputFlags.assign(inputs.size(), false);
    auto addPins = [&](std::vector<QmSdkConnector>& records, bool input) {
      int& streams = input ? m_streamInputs : m_streamOutputs;
      for (size_t i = 0; i < records.size(); ++i) {
        const QmSdkConnector& r = records[i];
        if (IsConnectorTypeInClass(r.type, CC_STREAM)) ++streams;
        CString name = FieldText(r.name, sizeof r.name);
        CString help = FieldText(r.help, sizeof r.help);
        // Without a help text the name becomes the help and the pin goes unnamed.
        if (help.IsEmpty()) std::swap(name, help);
        if (input) {
          m_inputFlags[i] = r.linked != 0;
          // Pin numbers start at 1 while records and flags start at 0, so record 0 becomes pin 1
          // and its flag is m_inputFlags[0].
          m_typeDef->AddInputWithLabel((int)i + 1, r.type, name, help, 0);
        } else {
          m_typeDef->AddOutputWithLabel((int)i + 1, r.type, name, help, 0);
        }
      }
    };
    addPins(inputs, true);
    addPins(outputs, false);
  } catch (const CString& why) {
    // A connector type without a symbol: the module describes pins this host lacks.
    DebugPrintf("SDK module %s: %s\n", m_name.GetString(), why.GetString());
    return false;
  }
  // Layout needs a measuring context and is done only when authoring; in other run modes the type
  // definition stays without it.
  if (GetRunMode() == RUNMODE_AUTHORING) {
    const CMeasuringContext context;
    LayoutTypeDef(&context, m_typeDef.get());
  }
  return true;
}

// The order matters: the unload call needs the library still mapped, and m_main is cleared before
// the mapping goes so that no later Call can jump into it. A second run finds nothing to do. The
// library object is dropped too, so a freed entry cannot be initialised again.
void CSdkModuleEntry::Free() {
  if (m_initialised) Call(QMSDK_UNLOAD, nullptr);
  m_initialised = false;
  m_main = nullptr;
  if (m_library) m_library->Unload();
  m_library.reset();
  m_info.reset();
  m_typeDef.reset();
  m_inputFlags.clear();
}

// Takes the zero-based input index; an index out of range, or an entry already freed, reads as not
// flagged.
bool CSdkModuleEntry::IsInputFlagged(int input) const {
  return input >= 0 && input < (int)m_inputFlags.size() && m_inputFlags[(size_t)input];
}

int CSdkModuleEntry::GetInputCount() const { return m_typeDef ? (int)m_typeDef->inputs.size() : 0; }
int CSdkModuleEntry::GetOutputCount() const { return m_typeDef ? (int)m_typeDef->outputs.size() : 0; }

// ---- the list ----

CSdkModuleList& CSdkModuleList::Instance() {
  static CSdkModuleList instance;
  return instance;
}

// Entries go first because their libraries may point into the embedded bytes.
CSdkModuleList::~CSdkModuleList() {
  UnloadAll();
  ForgetEmbeddedModules();
}

void CSdkModuleList::SetTempFolder(const CString& folder) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_tempFolder = folder;
}

CString CSdkModuleList::GetTempFolder() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_tempFolder;
}

// The name must include the module extension, since Find appends it before looking here. A
// repeated name is refused and the first bytes stay, as a library may point at them; the caller's
// vector is then left untouched. Holding each vector through its own pointer keeps its address
// fixed as the container grows.
bool CSdkModuleList::AddEmbeddedModule(const CString& name, std::vector<BYTE>&& bytes) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (name.IsEmpty() || m_embedded.count(name)) return false;
  m_embedded.emplace(name, std::make_unique<std::vector<BYTE>>(std::move(bytes)));
  return true;
}

bool CSdkModuleList::HasEmbeddedModule(const CString& name) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_embedded.count(name) != 0;
}

// Returns a copy, made under the lock; an unknown name and an empty module both give an empty
// vector.
std::vector<BYTE> CSdkModuleList::GetEmbeddedModule(const CString& name) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  auto it = m_embedded.find(name);
  return it == m_embedded.end() ? std::vector<BYTE>() : *it->second;
}

size_t CSdkModuleList::GetEmbeddedModuleCount() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_embedded.size();
}

size_t CSdkModuleList::GetEntryCount() const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_entries.size();
}

// "echo" passes, while "../echo" and "fx\echo" fail on their separators. "." and ".." contain
// none, so they are tested by themselves.
bool CSdkModuleList::IsPlainModuleName(const CString& name) {
  if (name.IsEmpty() || name == "." || name == "..") return false;
  return name.FindOneOf("/\\") < 0;
}

// Takes no lock itself; Find and LoadFromFile hold it while calling. The returned pointer survives
// growth of the list, because the vector moves only the owning pointers.
CSdkModuleEntry* CSdkModuleList::FindEntry(const CString& name) const {
  for (const auto& entry : m_entries)
    if (entry->GetName() == name && entry->GetLibrary()) return entry.get();
  return nullptr;
}

// Only an entry that initialised fully joins the list. A failure is not remembered, so the next
// request for that name tries again.
CSdkModuleEntry* CSdkModuleList::AddInitialised(std::unique_ptr<CSdkModuleEntry> entry) {
  if (!entry->Initialise()) return nullptr;  // the entry's destructor frees what it loaded
  m_entries.push_back(std::move(entry));
  return m_entries.back().get();
}

CSdkModuleEntry* CSdkModuleList::Find(const CString& name) {
  // A schematic's module name is outside input: it may only name a module, never a
  // path that would load and run any library on the machine.
  if (!IsPlainModuleName(name)) return nullptr;
  // Held through loading and initialising, so two threads asking for the same module end up with
  // one entry.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Embedded modules take precedence over files of the same name.
  auto embedded = m_embedded.find(name + kSdkModuleExtension);
  if (embedded != m_embedded.end()) {
    if (CSdkModuleEntry* existing = FindEntry(name)) return existing;
    return AddInitialised(std::make_unique<CSdkModuleEntry>(name, CSdkModule::FromBytes(embedded->second.get())));
  }
  const CSdkModuleLocation location = ResolveModuleFile(name);
  return location.kind ? LoadFromFile(location) : nullptr;
}

// The first existing file wins: when authoring, the user folder and then the installed one; in
// every mode, the temporary folder and then the plug-in's own. The last two return kind 1 with a
// full path. Kind 0 means nothing was found.
CSdkModuleLocation CSdkModuleList::ResolveModuleFile(const CString& name) const {
  if (!IsPlainModuleName(name)) return {};
  const CString file = name + kSdkModuleExtension;
  if (GetRunMode() == RUNMODE_AUTHORING) {
    for (int kind : {MODULE_FOLDER_USER, MODULE_FOLDER_INSTALLED}) {
      CSdkModuleLocation location{kind, file};
      if (FileExists(location.GetFullPath())) return location;
    }
  }
  CString folder = GetTempFolder();
  if (!folder.IsEmpty() && FileExists(JoinPath(folder, file))) return {1, JoinPath(folder, file)};
  // Beside the plug-in library itself.
  folder = GetModuleFolder();
  if (!folder.IsEmpty() && FileExists(JoinPath(folder, file))) return {1, JoinPath(folder, file)};
  return {};
}

CSdkModuleEntry* CSdkModuleList::LoadFromFile(const CSdkModuleLocation& location) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // The entry name is the path without its extension. With temporary folder "/tmp/qm", a file
  // "echo" in it is entered as "echo", not by its full path; a kind 1 file elsewhere keeps the
  // full path as its name.
  CString name = RemoveFileExtension(location.path);
  if (location.kind == 1) {
    const CString relative = RelativeToFolder(name, m_tempFolder);
    if (!relative.IsEmpty()) name = relative;
  }
  if (name.IsEmpty()) return nullptr;
  if (CSdkModuleEntry* existing = FindEntry(name)) return existing;
  return AddInitialised(std::make_unique<CSdkModuleEntry>(name, std::make_unique<CSdkModule>(location)));
}

// Every entry pointer handed out earlier is invalid afterwards. Embedded bytes and the temporary
// folder stay, so a later Find can load the modules again.
void CSdkModuleList::UnloadAll() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Freed in reverse load order, each entry's opcode 1 before its library goes.
  while (!m_entries.empty()) m_entries.pop_back();
}

// Call it after UnloadAll, as the destructor does, since loaded entries may still refer to these
// bytes.
void CSdkModuleList::ForgetEmbeddedModules() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_embedded.clear();
  m_tempFolder.Empty();
}

void UnloadSdkModules() { CSdkModuleList::Instance().UnloadAll(); }
