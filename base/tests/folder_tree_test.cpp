// Folder trees: walks, copies, deletes, the temporary folder, free space.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/Files.h"
#include "base/FolderTree.h"
#include "base/Paths.h"
#include "base/tests/TestSandbox.h"

namespace fs = std::filesystem;
using qm::test::NewFolder;
using qm::test::ReadFile;
using qm::test::WriteFile;

namespace {

// Names of one level without their folder, held in a set so that listing order plays no part in
// comparisons.
std::set<std::string> ListDir(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Gives each test its own tree, with mixed-case extensions, a file without one, a near miss in
// w.wave and a link that leads back to the root.
class FileTree : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = NewFolder("tree");
    for (const char* f : {"x.wav", "y.MP3", "z", "w.wave", "sub/a.wav", "sub/deep/b.mp3", "sub2/c.txt"}) {
      fs::create_directories(fs::path(m_root + "/" + f).parent_path());
      // The relative path doubles as the content, so a copied file shows where it came from.
      WriteFile(m_root + "/" + f, f);
    }
    // A link back to the top must not make the walk run in circles.
    fs::create_directory_symlink(m_root, m_root + "/sub/loop");
  }
  // Wraps FindFiles with the root filled in and sorts the result, as the order of directory
  // entries differs between file systems.
  std::vector<std::string> Find(const char* filter, int depth, bool full = false, const char* sub = "") {
    std::vector<CString> found;
    FindFiles(m_root.c_str(), found, filter, full, sub, depth);
    std::vector<std::string> out;
    for (const CString& f : found) out.push_back(f.str());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string m_root;
};

TEST_F(FileTree, FindFilesFiltersByExtensionAndDepth) {
  using V = std::vector<std::string>;
  // The filter may use stars, dots, commas, bars or semicolons between extensions; the form
  // starting with @; is already normalised. Depth 1 is the starting folder alone and 0 visits
  // nothing. INT_MAX covers the whole tree, where the level arithmetic must not overflow.
  struct Row {
    const char* name;
    const char* filter;
    int depth;
    const char* sub;
    V expected;
  } rows[] = {
      {"one folder", "*.WAV; *.Mp3", 1, "", {"x.wav", "y.MP3"}},
      {"depth 0 finds nothing", "*.WAV; *.Mp3", 0, "", {}},
      {"direct sub-folders", "*.WAV; *.Mp3", 2, "", {"sub\\a.wav", "x.wav", "y.MP3"}},
      {"whole tree", "*.wav, mp3|.MID", INT_MAX, "", {"sub\\a.wav", "sub\\deep\\b.mp3", "x.wav", "y.MP3"}},
      {"normalised filter taken as it is", "@;.txt;", INT_MAX, "", {"sub2\\c.txt"}},
      {"no filter", "", 1, "", {"w.wave", "x.wav", "y.MP3", "z"}},
      {"all-star filter", "*.*", 1, "", {"w.wave", "x.wav", "y.MP3", "z"}},
      {"from a sub-folder", "wav;mp3", 2, "\\sub", {"sub\\a.wav", "sub\\deep\\b.mp3"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Find(r.filter, r.depth, false, r.sub), r.expected);
  }
  EXPECT_EQ(Find("wav", 1, true), std::vector<std::string>{m_root + "\\x.wav"});
}

TEST_F(FileTree, ListSubfoldersGoesDepthFirst) {
  std::vector<std::pair<CString, int>> list;
  // Passing 0 makes the direct sub-folders level 1 and sub\deep level 2. The order is compared as
  // returned, so parents must come before children.
  ListSubfolders(m_root.c_str(), list, 0);
  std::vector<std::pair<std::string, int>> got;
  for (auto& [p, d] : list) got.emplace_back(p.str(), d);
  std::vector<std::pair<std::string, int>> expected = {
      {m_root + "\\sub", 1}, {m_root + "\\sub\\deep", 2}, {m_root + "\\sub2", 1}};
  EXPECT_EQ(got, expected);
}

TEST_F(FileTree, CopyAndDeleteTrees) {
  std::string target = NewFolder("copy");
  WriteFile(target + "/x.wav", "old");
  // First pass without overwriting: the old x.wav stays, but the deeper files arrive. The later
  // pass with true replaces it with the source's content.
  CopyFolder(m_root.c_str(), target.c_str(), false);
  EXPECT_EQ(ReadFile(target + "/x.wav"), "old");
  EXPECT_EQ(ReadFile(target + "/sub/deep/b.mp3"), "sub/deep/b.mp3");
  EXPECT_FALSE(fs::exists(target + "/sub/loop"));
  CopyFolder(m_root.c_str(), target.c_str(), true);
  EXPECT_EQ(ReadFile(target + "/x.wav"), "x.wav");

  // The link inside is removed, what it points at is not.
  std::string outside = NewFolder("outside");
  WriteFile(outside + "/keep", "k");
  // A folder link inside the doomed tree. Following it would delete the file outside, so it must
  // be removed as a link.
  fs::create_directory_symlink(outside, target + "/link");
  DeleteFolderRecursive((target + "\\").c_str());
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(ReadFile(outside + "/keep"), "k");
}

// Covers the conversion between Windows-1252 text and UTF-8 names: FC in a path stands for C3 BC
// on disk. A name that does not convert still takes part in walks and deletes.
TEST(Folders, TextsAreWindows1252AndNamesOnDiskUtf8) {
  std::string root = NewFolder("encoding");
  WriteFile(root + "/caf\xC3\xA9.wav", "w");     // "café.wav"
  WriteFile(root + "/\xE6\x97\xA5.txt", "j");    // a name with no Windows-1252 spelling
  fs::create_directories(root + "/\xC3\xBC/\xE6\x97\xA5");
  CString text = root.c_str();
  EXPECT_TRUE(FileExists(text + "\\caf\xE9.wav"));
  EXPECT_EQ(OsPathOf(text + "\\caf\xE9.wav"), root + "/caf\xC3\xA9.wav");

  std::vector<CString> found;
  FindFiles(text, found, "wav", false, "", 1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], CString("caf\xE9.wav"));
  std::vector<std::pair<CString, int>> list;
  ListSubfolders(text, list, 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].first, text + "\\\xFC");
  // The unconvertible character is shown as a question mark, so this entry is good for display but
  // does not lead back to the folder.
  EXPECT_EQ(list[1].first, text + "\\\xFC\\?");

  EXPECT_FALSE(CreateFolderPath(text + "\\na\xEFve"));
  EXPECT_TRUE(fs::is_directory(root + "/na\xC3\xAFve"));
  // Entries that no 8-bit text can name are deleted all the same.
  DeleteFolderRecursive(text);
  EXPECT_FALSE(fs::exists(root));
}

// The return value says whether the folder already existed: false when the three levels are newly
// made, true on the repeat. IsFolder and FileExists then show that a folder does not count as a
// file.
TEST(Folders, CreateFolderPathMakesEveryLevel) {
  std::string base = NewFolder("mk");
  CString path = CString(base.c_str()) + "\\a\\b/c";
  EXPECT_FALSE(CreateFolderPath(path));
  EXPECT_TRUE(fs::is_directory(base + "/a/b/c"));
  EXPECT_TRUE(CreateFolderPath(path));
  EXPECT_TRUE(IsFolder(path));
  EXPECT_FALSE(FileExists(path));
}

TEST(Folders, TempFolderComesAndGoesWithoutTrace) {
  std::string temp = qm::test::SandboxRoot() + "/tmp";
  // The listing before creation is the yardstick for the end of the test.
  std::set<std::string> before = ListDir(temp);
  CString folder = CreateTempFolder();
  ASSERT_TRUE(IsFolder(folder));
  CString name = GetFileNamePart(folder);
  // 38 characters fit a GUID written with hyphens and braces, 36 plus 2.
  EXPECT_EQ(name.GetLength(), 38);
  EXPECT_EQ(name[0], '{');
  EXPECT_EQ(GetFolderPart(folder).str(), temp);
  // Content at two levels, so the delete has to empty the folder before it can remove it.
  WriteFile(ToOsPath(folder).str() + "/inside", "x");
  fs::create_directories(ToOsPath(folder).str() + "/a/b");
  DeleteFolderRecursive(folder);
  EXPECT_EQ(ListDir(temp), before);
}

TEST(Folders, FreeSpaceArithmetic) {
  int kib = -1, mib = -1;
  float gib = -1;
  // The KiB value is capped at the largest int, and MiB and GiB are worked out from the capped
  // value, so 5 TiB reads as just under 2 TiB in all three.
  qm::detail::SplitFreeSpace(5ULL << 40, kib, mib, gib);
  EXPECT_EQ(kib, 2147483647);
  EXPECT_EQ(mib, 2097151);
  EXPECT_NEAR(gib, 2048.0f, 0.01f);
  // Below the cap the values are exact: 10 MiB is 10240 KiB, and GiB keeps its fraction, about
  // 0.0098.
  qm::detail::SplitFreeSpace(10ULL << 20, kib, mib, gib);
  EXPECT_EQ(kib, 10240);
  EXPECT_EQ(mib, 10);
  EXPECT_FLOAT_EQ(gib, 10240.0f / 1048576.0f);

  EXPECT_TRUE(GetFreeDiskSpace(qm::test::SandboxRoot().c_str(), kib, mib, gib));
  EXPECT_GE(kib, 0);
  // Distinct from a plausible reset to 0 or -1, so the checks below can tell that a failed query
  // wrote nothing.
  kib = mib = 7;
  gib = 7;
  EXPECT_FALSE(GetFreeDiskSpace("/no/such/volume/here", kib, mib, gib));
  EXPECT_EQ(kib, 7);
  EXPECT_EQ(mib, 7);
  EXPECT_EQ(gib, 7.0f);
}

}  // namespace
