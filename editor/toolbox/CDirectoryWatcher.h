// The folder watcher of the module library: one worker thread per watched folder collects
// the full paths of files that change there (sub-folders included) into one list without
// duplicates. The toolbox pauses it around its own writes so they are not reported back.
#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>
#include <vector>

#include "platform/CString.h"
#include "platform/folder_changes.h"
#include "platform/sync.h"

class CDirectoryWatcher;

class CDirectoryWatcherThread {
 public:
  // The folder's watches exist when the constructor returns; the thread runs at once.
  CDirectoryWatcherThread(const CString& folder, CDirectoryWatcher* owner);
  // Signals the stop event and waits for the thread to end: a pending read ends at once.
  ~CDirectoryWatcherThread();
  CDirectoryWatcherThread(const CDirectoryWatcherThread&) = delete;
  CDirectoryWatcherThread& operator=(const CDirectoryWatcherThread&) = delete;

 private:
  void Run();

  CString m_folder;
  CDirectoryWatcher* m_owner;
  CFolderChangeReader m_reader;
  std::thread m_thread;
};

class CDirectoryWatcher {
 public:
  // Folders in their stored form ('\' or '/' between elements). Nothing is watched
  // until Resume.
  explicit CDirectoryWatcher(std::vector<CString> folders = {});
  ~CDirectoryWatcher();
  CDirectoryWatcher(const CDirectoryWatcher&) = delete;
  CDirectoryWatcher& operator=(const CDirectoryWatcher&) = delete;

  void StartThread(const CString& folder);
  // Stops watching: every thread ends and is deleted before this returns.
  void Pause();
  // Pause, then watch every folder again, in order.
  void Resume();
  bool IsWatching() const { return m_watching; }
  const std::vector<CString>& GetFolders() const { return m_folders; }

  // The paths reported since the last call (folder + "\" + name), and the list emptied.
  std::vector<CString> TakeChangedPaths();
  // Waits until at least one path is in the list or the time is up; true when one is.
  bool WaitForChangedPaths(std::chrono::milliseconds limit);
  // Waits until `path` is in the list (left there) or the time is up; true when it is.
  bool WaitForChangedPath(const CString& path, std::chrono::milliseconds limit);

 private:
  friend class CDirectoryWatcherThread;
  void AddChangedPath(const CString& path);

  std::vector<CString> m_folders;
  std::vector<std::unique_ptr<CDirectoryWatcherThread>> m_threads;
  CCriticalSection m_lock{ELockRank::kUnranked};
  std::condition_variable_any m_changed;
  std::vector<CString> m_changedPaths;
  bool m_watching = false;
};
