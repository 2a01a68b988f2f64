/*
 * Keeps embedded module bytes by name, together with the temporary folder, in one process-wide
 * list. Every access locks the list's mutex, and lookups return copies, so a caller's result
 * survives a later unload. Unloading empties the list but keeps the object, which can then be
 * filled again.
 */
#include "app/ModuleEntryStandIns.h"

#include <atomic>

CSdkModuleList& CSdkModuleList::Instance() {
  static CSdkModuleList instance;
  return instance;
}

void CSdkModuleList::SetTempFolder(const CString& folder) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tempFolder = folder;
}

CString CSdkModuleList::GetTempFolder() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tempFolder;
}

// The first module of a name wins. An empty or repeated name is refused before the move, so the
// caller's bytes stay intact.
bool CSdkModuleList::AddEmbeddedModule(const CString& name, std::vector<BYTE>&& bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (name.IsEmpty() || m_embedded.count(name)) return false;
  m_embedded.emplace(name, std::move(bytes));
  return true;
}

bool CSdkModuleList::HasEmbeddedModule(const CString& name) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_embedded.count(name) != 0;
}

std::vector<BYTE> CSdkModuleList::GetEmbeddedModule(const CString& name) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_embedded.find(name);
  return it == m_embedded.end() ? std::vector<BYTE>() : it->second;
}

size_t CSdkModuleList::GetEmbeddedModuleCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_embedded.size();
}

void UnloadSdkModules() {
  CSdkModuleList& list = CSdkModuleList::Instance();
  std::lock_guard<std::mutex> lock(list.m_mutex);
  list.m_embedded.clear();
  list.m_tempFolder.Empty();
}

