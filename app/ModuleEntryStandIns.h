// Stand-ins for services of subsystems that are not built yet, which the
// library's entry and exit call: the SDK module list. It keeps the name and the
// interface the finished one will have, and records what was asked of it, so that
// the entry and exit can be tested. It moves to its own folder (components/devices/)
// when that is built.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"

// The process's list of external component modules. The library's entry hands it
// the modules carried in the payload (kept as bytes under their names until a
// component asks for one) and the folder the payload's files were written to.
// Stand-in until the SDK component exists: it keeps bytes by name.
class CSdkModuleList {
 public:
  static CSdkModuleList& Instance();

  void SetTempFolder(const CString& folder);
  CString GetTempFolder() const;
  // Takes the bytes (moves from them) and answers true; false, leaving the bytes
  // with the caller, for an empty name or one already registered.
  bool AddEmbeddedModule(const CString& name, std::vector<BYTE>&& bytes);
  bool HasEmbeddedModule(const CString& name) const;
  std::vector<BYTE> GetEmbeddedModule(const CString& name) const;
  size_t GetEmbeddedModuleCount() const;

 private:
  friend // Unloads every module of the list and clears it (the library's exit).
void UnloadSdkModules();
  mutable std::mutex m_mutex;
  CString m_tempFolder;
  std::map<CString, std::vector<BYTE>> m_embedded;
};

// Unloads every module of the list and clears it (the library's exit).
void UnloadSdkModules();

