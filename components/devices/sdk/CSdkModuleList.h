// The process's external component modules: each loaded once, from the payload's
// bytes or from a ".qm64" file in a known folder, asked for its description and
// pins, and kept with the component type descriptor built from them until the
// modules are unloaded (the VST 3 library's exit, the last VST 2 instance).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "components/devices/sdk/QmSdk.h"
#include "platform/CString.h"
#include "platform/types.h"

class CInstTypeDef;

// Where a module file lies: kind 0 nowhere, 1 a plain path, 2 and 3 the authoring
// environment's module folders (the path then relative to the folder).
struct CSdkModuleLocation {
  int kind = 0;
  CString path;
  CString GetFullPath() const;
};

// The loaded library of one module.
class CSdkModule {
 public:
  // Over payload bytes that the list's map keeps (not owned).
  static std::unique_ptr<CSdkModule> FromBytes(const std::vector<BYTE>* bytes);
  explicit CSdkModule(const CSdkModuleLocation& location) : m_location(location) {}
  ~CSdkModule() { Unload(); }

  // Read the file into memory first and load the image from there through the
  // in-memory loader (the bytes go once it is loaded); off by default, so that a file
  // is loaded from disk.
  void SetReadWholeFile(bool readWhole) { m_readWholeFile = readWhole; }
  bool IsReadWholeFile() const { return m_readWholeFile; }
  // False, with the reason logged, when the library cannot be loaded.
  bool Load();
  void* GetProc(const char* name) const;
  void Unload();
  bool IsLoaded() const { return m_handle != nullptr; }
  bool IsFromMemory() const { return m_fromMemory; }
  const CSdkModuleLocation& GetLocation() const { return m_location; }
  // Whether bytes read from the file are still held (only while a load runs).
  bool HoldsFileBytes() const { return !m_fileBytes.empty(); }

 private:
  CSdkModule() = default;
  // Loads an image through the in-memory loader.
  bool LoadImage(const std::vector<BYTE>& image);
  CSdkModuleLocation m_location;
  const std::vector<BYTE>* m_bytes = nullptr;
  std::vector<BYTE> m_fileBytes;  // the read-whole-file mode's copy, during a load
  bool m_readWholeFile = false;
  void* m_handle = nullptr;
  bool m_fromMemory = false;
};

// One loaded module with its records and its component type descriptor.
class CSdkModuleEntry {
 public:
  CSdkModuleEntry(const CString& name, std::unique_ptr<CSdkModule> library);
  ~CSdkModuleEntry();
  CSdkModuleEntry(const CSdkModuleEntry&) = delete;
  CSdkModuleEntry& operator=(const CSdkModuleEntry&) = delete;

  // Loads the library and asks it for its description and pins (opcodes 0, 2, 3);
  // false when any step fails.
  bool Initialise();
  // Opcode 1 when the probe succeeded, then the library goes.
  void Free();

  // The module's entry point; false when it is gone.
  bool Call(int32_t opcode, void* data) const;

  const CString& GetName() const { return m_name; }
  const QmSdkInfo* GetInfo() const { return m_info.get(); }
  CInstTypeDef* GetTypeDef() const { return m_typeDef.get(); }
  bool IsInputFlagged(int input) const;
  int GetStreamInputCount() const { return m_streamInputs; }
  int GetStreamOutputCount() const { return m_streamOutputs; }
  int GetInputCount() const;
  int GetOutputCount() const;
  bool IsInitialised() const { return m_initialised; }
  CSdkModule* GetLibrary() const { return m_library.get(); }

 private:
  CString m_name;
  std::unique_ptr<CSdkModule> m_library;
  QmSdkMainFunc m_main = nullptr;
  std::unique_ptr<QmSdkInfo> m_info;
  std::unique_ptr<CInstTypeDef> m_typeDef;
  std::vector<bool> m_inputFlags;
  int m_streamInputs = 0;
  int m_streamOutputs = 0;
  bool m_initialised = false;
};

class CSdkModuleList {
 public:
  static CSdkModuleList& Instance();
  ~CSdkModuleList();

  // The folder that module files are looked for in (the plug-in's temporary folder,
  // where its payload's files were written).
  void SetTempFolder(const CString& folder);
  CString GetTempFolder() const;
  // Takes the bytes (moves from them) and answers true; false, leaving the bytes
  // with the caller, for an empty name or one already registered. The name is the
  // payload entry's: module name and extension.
  bool AddEmbeddedModule(const CString& name, std::vector<BYTE>&& bytes);
  bool HasEmbeddedModule(const CString& name) const;
  std::vector<BYTE> GetEmbeddedModule(const CString& name) const;
  size_t GetEmbeddedModuleCount() const;

  // The entry of a module name (without extension), loading it on first use: a
  // payload module of that name wins over a file. Null for a name that is not a
  // plain file name, and when the module is missing or fails to initialise.
  CSdkModuleEntry* Find(const CString& name);
  // Where the file of a plain module name lies: the list's folder, the plug-in's own
  // folder and, in the authoring mode, the module folders; kind 0 when none holds it.
  CSdkModuleLocation ResolveModuleFile(const CString& name) const;
  CSdkModuleEntry* LoadFromFile(const CSdkModuleLocation& location);
  size_t GetEntryCount() const;

  // Frees every entry; the payload bytes stay, so a later Find loads them again.
  void UnloadAll();
  // Frees the payload bytes and forgets the folder (the library's exit).
  void ForgetEmbeddedModules();

  // A module name that may only name a file inside a known folder: not empty, no
  // folder separators, no "." or "..".
  static bool IsPlainModuleName(const CString& name);

 private:
  CSdkModuleEntry* FindEntry(const CString& name) const;
  CSdkModuleEntry* AddInitialised(std::unique_ptr<CSdkModuleEntry> entry);

  mutable std::recursive_mutex m_mutex;
  CString m_tempFolder;
  std::vector<std::unique_ptr<CSdkModuleEntry>> m_entries;
  std::map<CString, std::unique_ptr<std::vector<BYTE>>> m_embedded;
};

// The extension of module files and payload module names.
inline constexpr const char* kSdkModuleExtension = ".qm64";

// Unloads every module of the list (opcode 1, then the library goes).
void UnloadSdkModules();
