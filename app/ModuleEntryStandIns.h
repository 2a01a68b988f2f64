// Stand-ins for services of subsystems that are not built yet, which the
// library's entry and exit call: the interpreter thread, the SDK module list and the
// MIDI device tables. Each keeps the name and the interface the finished one will
// have, and records what was asked of it, so that the entry and exit can be tested.
// They move to their own folders (ruby/, components/devices/, components/media/)
// when those are built.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"

// The interpreter thread: started by the library's entry with the folder that
// becomes the interpreter's working directory, stopped by the library's exit.
// Stand-in until the interpreter is embedded: it records its folder, its start
// and its exit, and runs no interpreter.
class CRubyThread {
 public:
  static CRubyThread& Instance();

  void SetFolder(const CString& folder);
  CString GetFolder() const;
  // Nothing when the thread already runs.
  void Start();
  bool IsRunning() const;
  int GetStartCount() const;  // how often a thread was started in this process

 private:
  friend // Stops the thread and forgets its folder; a later Start begins afresh.
void ExitRubyThread();
  mutable std::mutex m_mutex;
  CString m_folder;
  bool m_running = false;
  int m_starts = 0;
};

// Stops the thread and forgets its folder; a later Start begins afresh.
void ExitRubyThread();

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

