// Change notifications for a folder and all its sub-folders over inotify. inotify is not
// recursive, so the reader keeps one watch per folder and adds one whenever a sub-folder
// is created or moved in. An eventfd serves as the stop event: Run waits on both
// descriptors without a time limit, and Stop (from any thread) ends that wait at once.
#pragma once
#include <functional>
#include <string>
#include <unordered_map>

class CFolderChangeReader {
 public:
  // Watches are in place when the constructor returns, so no change made after it is
  // missed. A folder that cannot be watched leaves the reader closed.
  explicit CFolderChangeReader(const std::string& osFolder);
  ~CFolderChangeReader();
  CFolderChangeReader(const CFolderChangeReader&) = delete;
  CFolderChangeReader& operator=(const CFolderChangeReader&) = delete;

  bool IsOpen() const { return m_notify >= 0 && m_stop >= 0 && !m_folders.empty(); }
  // Calls report with the changed entry's path relative to the watched folder ('/'
  // between its elements, as the operating system spells it) for every creation,
  // deletion, move, modification and close after writing, until Stop is called.
  void Run(const std::function<void(const std::string& relativePath)>& report);
  void Stop();

 private:
  void AddWatchTree(const std::string& relative, const std::function<void(const std::string&)>* report);
  bool AddWatch(const std::string& relative);

  std::string m_root;
  int m_notify = -1;
  int m_stop = -1;
  std::unordered_map<int, std::string> m_folders;  // watch descriptor -> relative folder ("" = root)
};
