// The folder watcher on real folders in a scratch tree. No sleeps: the tests wait on the
// watcher's own list and, to show that something was NOT reported, make a later marker
// change and wait for that one: the notifications of one folder arrive in order, so by
// the time the marker is in, the earlier change would be too.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "editor/toolbox/CDirectoryWatcher.h"
#include "platform/tests/ScratchFiles.h"

using qm::test::ScratchFolder;
using qm::test::WriteText;

namespace {

constexpr auto kPatience = std::chrono::seconds(10);

// Collects reported paths until `path` is among them (or the patience runs out).
struct Collected {
  std::vector<CString> paths;
  bool Has(const CString& path) const { return std::count(paths.begin(), paths.end(), path) > 0; }
  int Count(const CString& path) const { return (int)std::count(paths.begin(), paths.end(), path); }
};

bool WaitFor(CDirectoryWatcher& watcher, Collected& seen, const CString& path) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!seen.Has(path)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    watcher.WaitForChangedPaths(left);
    for (CString& p : watcher.TakeChangedPaths()) seen.paths.push_back(std::move(p));
  }
  return true;
}

// The stored form of a path below the scratch folder: the folder as given, then '\'.
CString Stored(const ScratchFolder& root, const char* relative) { return CString(root.Path() + "\\" + relative); }

}  // namespace

// Writes a marker and waits until it is in the list: everything changed before is too.
void Settle(CDirectoryWatcher& watcher, const ScratchFolder& root, const char* marker) {
  WriteText(root / marker, "m");
  ASSERT_TRUE(watcher.WaitForChangedPath(Stored(root, marker), kPatience));
}

TEST(DirectoryWatcher, AFileSavedTwiceIsReportedOnceInTheStoredForm) {
  ScratchFolder root("qm-watch");
  CDirectoryWatcher watcher({CString(root.Path())});
  watcher.Resume();
  EXPECT_TRUE(watcher.IsWatching());
  WriteText(root / "Pad.zqd", "one");
  WriteText(root / "Pad.zqd", "two");
  Settle(watcher, root, "marker");
  const std::vector<CString> paths = watcher.TakeChangedPaths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), Stored(root, "Pad.zqd")), 1);
}

TEST(DirectoryWatcher, SubFoldersCreatedAfterTheStartAreWatchedAndExistingOnesToo) {
  ScratchFolder root("qm-watch");
  std::filesystem::create_directories(root / "old/deeper");
  CDirectoryWatcher watcher({CString(root.Path())});
  watcher.Resume();
  Collected seen;
  WriteText(root / "old/deeper/a.zqd", "a");
  EXPECT_TRUE(WaitFor(watcher, seen, Stored(root, "old\\deeper\\a.zqd")));

  std::filesystem::create_directory(root / "new");
  ASSERT_TRUE(WaitFor(watcher, seen, Stored(root, "new")));
  WriteText(root / "new/b.zqd", "b");
  EXPECT_TRUE(WaitFor(watcher, seen, Stored(root, "new\\b.zqd")));

  // A folder moved in with files already in it: the files are reported as it arrives.
  ScratchFolder outside("qm-watch-out");
  std::filesystem::create_directory(outside / "moved");
  WriteText(outside / "moved/c.zqd", "c");
  std::filesystem::rename(outside / "moved", root / "moved");
  EXPECT_TRUE(WaitFor(watcher, seen, Stored(root, "moved\\c.zqd")));
}

TEST(DirectoryWatcher, ChangesWhilePausedAreNotReportedAndResumeWatchesAgain) {
  ScratchFolder root("qm-watch");
  CDirectoryWatcher watcher({CString(root.Path())});
  watcher.Resume();
  WriteText(root / "before", "x");
  Settle(watcher, root, "marker");
  watcher.TakeChangedPaths();

  watcher.Pause();
  EXPECT_FALSE(watcher.IsWatching());
  WriteText(root / "paused.zqd", "x");
  std::filesystem::remove(root / "before");
  watcher.Resume();
  WriteText(root / "after.zqd", "x");
  Settle(watcher, root, "marker2");
  const std::vector<CString> paths = watcher.TakeChangedPaths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), Stored(root, "after.zqd")), 1);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), Stored(root, "paused.zqd")), 0);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), Stored(root, "before")), 0);
}

TEST(DirectoryWatcher, EveryFolderHasItsOwnThreadAndDeletionsAndMovesCount) {
  ScratchFolder a("qm-watch-a"), b("qm-watch-b");
  WriteText(a / "gone.zqd", "x");
  WriteText(b / "old.zqd", "x");
  CDirectoryWatcher watcher({CString(a.Path()), CString(b.Path())});
  watcher.Resume();
  Collected seen;
  std::filesystem::remove(a / "gone.zqd");
  std::filesystem::rename(b / "old.zqd", b / "new.zqd");
  EXPECT_TRUE(WaitFor(watcher, seen, Stored(a, "gone.zqd")));
  EXPECT_TRUE(WaitFor(watcher, seen, Stored(b, "old.zqd")));
  EXPECT_TRUE(WaitFor(watcher, seen, Stored(b, "new.zqd")));
}

TEST(DirectoryWatcher, PausingWithAReadPendingReturnsPromptly) {
  ScratchFolder root("qm-watch");
  CDirectoryWatcher watcher({CString(root.Path())});
  watcher.Resume();
  // The thread is waiting for a notification that never comes; the stop event ends the
  // wait at once. The bound is loose so a loaded machine does not fail it, and still far
  // below a wait that only a time-out would end.
  const auto start = std::chrono::steady_clock::now();
  watcher.Pause();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(DirectoryWatcher, AMissingFolderReportsNothingAndRaisesNothing) {
  ScratchFolder root("qm-watch");
  CDirectoryWatcher watcher({CString(root / "missing"), CString(root.Path())});
  EXPECT_NO_THROW(watcher.Resume());
  std::filesystem::create_directory(root / "missing");
  WriteText(root / "missing/late.zqd", "x");
  Settle(watcher, root, "marker");
  // The root's own watch reports it; the thread of the folder that was missing does not.
  const std::vector<CString> paths = watcher.TakeChangedPaths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), Stored(root, "missing\\late.zqd")), 1);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), CString(root / "missing") + "\\late.zqd"), 0);
  EXPECT_NO_THROW(watcher.Pause());
}
