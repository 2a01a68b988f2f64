/*
 * Turns the folders' change reports into one shared list of stored-form paths. Resume starts a
 * worker per folder; its reader hands relative names to StoredPathOf, and AddChangedPath files the
 * result under m_lock and wakes the waiters. The wait methods only look at the list, while
 * TakeChangedPaths empties it. Pause ends the workers but keeps the paths already collected.
 */
#include "editor/toolbox/CDirectoryWatcher.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "base/Paths.h"
#include "platform/codepage.h"

namespace {

// The reported name in the stored form: Windows-1252 with '\' between its elements.
CString StoredPathOf(const CString& folder, const std::string& relative) {
  std::string name = qm::Utf8ToCp1252(relative);
  std::replace(name.begin(), name.end(), '/', '\\');
  CString full = folder;
  // Trailing separators go first so that exactly one joins the parts: "C:\Lib\" and "a/b" give
  // "C:\Lib\a\b".
  while (full.GetLength() > 0 && (full[full.GetLength() - 1] == '\\' || full[full.GetLength() - 1] == '/'))
    full = full.Left(full.GetLength() - 1);
  return full + "\\" + CString(name);
}

}  // namespace

CDirectoryWatcherThread::CDirectoryWatcherThread(const CString& folder, CDirectoryWatcher* owner)
    : m_folder(folder), m_owner(owner), m_reader(OsPathOf(folder)) {
  // A folder that cannot be watched gets no thread: it reports nothing.
  if (m_reader.IsOpen()) m_thread = std::thread([this] { Run(); });
}

CDirectoryWatcherThread::~CDirectoryWatcherThread() {
  m_reader.Stop();
  // Stop must come first or the join could wait forever. A folder that did not open has no
  // joinable thread, and joining it would throw.
  if (m_thread.joinable()) m_thread.join();
}

void CDirectoryWatcherThread::Run() {
  m_reader.Run([this](const std::string& relative) { m_owner->AddChangedPath(StoredPathOf(m_folder, relative)); });
}

CDirectoryWatcher::CDirectoryWatcher(std::vector<CString> folders) : m_folders(std::move(folders)) {}

// The workers must end here: m_lock, m_changed and m_changedPaths are declared after m_threads, so
// they would be destroyed before it.
CDirectoryWatcher::~CDirectoryWatcher() { Pause(); }

void CDirectoryWatcher::StartThread(const CString& folder) {
  m_threads.push_back(std::make_unique<CDirectoryWatcherThread>(folder, this));
}

void CDirectoryWatcher::Pause() {
  m_watching = false;
  // Don't hold m_lock here: clearing joins the workers, and one may be waiting for that lock in
  // AddChangedPath.
  m_threads.clear();
}

void CDirectoryWatcher::Resume() {
  Pause();
  m_watching = true;
  for (const CString& folder : m_folders) StartThread(folder);
}

void CDirectoryWatcher::AddChangedPath(const CString& path) {
  {
    std::lock_guard<CCriticalSection> hold(m_lock);
    if (std::find(m_changedPaths.begin(), m_changedPaths.end(), path) != m_changedPaths.end()) return;
    m_changedPaths.push_back(path);
  }
  // Waiters may want different paths, so all of them wake and check again.
  m_changed.notify_all();
}

std::vector<CString> CDirectoryWatcher::TakeChangedPaths() {
  std::lock_guard<CCriticalSection> hold(m_lock);
  return std::exchange(m_changedPaths, {});
}

bool CDirectoryWatcher::WaitForChangedPaths(std::chrono::milliseconds limit) {
  std::unique_lock<CCriticalSection> hold(m_lock);
  // The condition is tested before sleeping, so a path already listed returns true at once.
  return m_changed.wait_for(hold, limit, [this] { return !m_changedPaths.empty(); });
}

bool CDirectoryWatcher::WaitForChangedPath(const CString& path, std::chrono::milliseconds limit) {
  std::unique_lock<CCriticalSection> hold(m_lock);
  return m_changed.wait_for(hold, limit, [&] {
    return std::find(m_changedPaths.begin(), m_changedPaths.end(), path) != m_changedPaths.end();
  });
}
