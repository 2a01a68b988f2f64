#include "app/ModuleEntryStandIns.h"

#include <atomic>

CRubyThread& CRubyThread::Instance() {
  static CRubyThread instance;
  return instance;
}

void CRubyThread::SetFolder(const CString& folder) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_folder = folder;
}

CString CRubyThread::GetFolder() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_folder;
}

void CRubyThread::Start() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_running) return;
  m_running = true;
  ++m_starts;
}

bool CRubyThread::IsRunning() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_running;
}

int CRubyThread::GetStartCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_starts;
}

void ExitRubyThread() {
  CRubyThread& t = CRubyThread::Instance();
  std::lock_guard<std::mutex> lock(t.m_mutex);
  t.m_running = false;
  t.m_folder.Empty();
}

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

