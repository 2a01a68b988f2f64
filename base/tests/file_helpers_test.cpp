/*
 * Exercises the file, folder and process helpers against real files in a sandbox folder and real
 * child programs. Tests build a small tree with NewFolder and WriteFile, call a helper with
 * Windows-style or POSIX-style paths, and then compare its result with what the file system shows.
 * The run mode, the environment, the message pump hook and the set of child processes belong to
 * the whole test program, so tests that change them put a known state back or check that nothing
 * remains. Expected paths often mix separators, because the helpers join with backslashes while
 * the sandbox root uses slashes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/BaseHooks.h"
#include "base/FileHelpers.h"
#include "base/RunMode.h"
#include "base/tests/TestSandbox.h"
#include "platform/archive.h"

namespace fs = std::filesystem;
using qmtest::NewFolder;
using qmtest::ReadFile;
using qmtest::WriteFile;

namespace {

// Collects the bare names of one folder level in a set, so two listings compare equal whatever
// order the system returns them in.
std::set<std::string> ListDir(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Two rules meet here. A reserved device name, alone or with one extension, gets the prefix fn_,
// while lpt10, con1 and Aux.tar.gz pass unchanged. Separately, a refused or control character
// becomes one underscore, so the tab, CR and LF in the x, y, z row give x_y__z.
TEST(FileNames, SafeNamesReplaceWhatWindowsRefuses) {
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {
      {"LPT9.log", "fn_LPT9.log"}, {"a:b?.txt", "a_b_.txt"}, {"lpt10", "lpt10"},
      {"CON.txt", "fn_CON.txt"},   {"nul", "fn_nul"},        {"con1", "con1"},
      {"con ", "con "},            {"x\ty\r\nz", "x_y__z"},  {"a.b|c", "a.b_c"},
      {"<*>\"/\\", "______"},      {"Aux.tar.gz", "Aux.tar.gz"}, {"aux.gz", "fn_aux.gz"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(MakeSafeFileName(r.in), CString(r.out));
  }
}

// The split is at the last separator of either kind, and the separator belongs to neither part. So
// a/b\c gives a/b and c, a trailing backslash gives an empty name, and a bare name gives an empty
// folder.
TEST(FileNames, FolderAndFileNameParts) {
  struct Row {
    const char* path;
    const char* folder;
    const char* name;
  } rows[] = {
      {"C:\\dir\\", "C:\\dir", ""},       {"name.txt", "", "name.txt"}, {"", "", ""},
      {"C:\\dir\\x.wav", "C:\\dir", "x.wav"}, {"/home/u/x.wav", "/home/u", "x.wav"},
      {"a/b\\c", "a/b", "c"},             {"\\x", "", "x"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(GetFolderPart(r.path), CString(r.folder));
    EXPECT_EQ(GetFileNamePart(r.path), CString(r.name));
  }
}

// A free name is kept; a taken one gets the first free number, placed before the extension. With
// take and take-1 present the answer is take-2. An existing folder blocks a name just as a file
// does.
TEST(FileNames, UniqueNamesCountUp) {
  std::string dir = NewFolder("unique");
  WriteFile(dir + "/take", "");
  WriteFile(dir + "/take-1", "");
  WriteFile(dir + "/song.wav", "");
  fs::create_directory(dir + "/folder.d");
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {{"take", "take-2"}, {"song.wav", "song-1.wav"}, {"new.txt", "new.txt"}, {"folder.d", "folder-1.d"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    // The name is passed in and changed in place, so each row needs its own CString.
    CString name = r.in;
    MakeUniqueFileName(dir.c_str(), name);
    EXPECT_EQ(name, CString(r.out));
  }
}

// Fixture with a fresh tree for each test: four files at the top, two sub-folders, one deeper
// folder and a link that forms a cycle.
class FileTree : public ::testing::Test {
 protected:
  // Each file holds its own relative path as content, which lets the copy test tell by reading a
  // file which source it came from.
  void SetUp() override {
    m_root = NewFolder("tree");
    for (const char* f : {"x.wav", "y.MP3", "z", "w.wave", "sub/a.wav", "sub/deep/b.mp3", "sub2/c.txt"}) {
      fs::create_directories(fs::path(m_root + "/" + f).parent_path());
      WriteFile(m_root + "/" + f, f);
    }
    // A link back to the top must not make the walk run in circles.
    fs::create_directory_symlink(m_root, m_root + "/sub/loop");
  }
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
  // Depth counts folder levels from the starting folder, which is level 1. Extensions match whole
  // and without regard to case, so wav finds x.wav but not w.wave. With a sub-folder given,
  // counting starts there, yet the names found stay relative to the root: depth 2 from \sub
  // reaches sub\deep\b.mp3.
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
  // With full paths asked for, the root is put in front as it was given and joined with a
  // backslash.
  EXPECT_EQ(Find("wav", 1, true), std::vector<std::string>{m_root + "\\x.wav"});
}

// The number passed in is the level of the root, so its direct sub-folders get 1. The list is
// compared unsorted: a folder's children must come before its next sibling, and the looping link
// must not appear.
TEST_F(FileTree, ListSubfoldersGoesDepthFirst) {
  std::vector<std::pair<CString, int>> list;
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
  // With the last argument false an existing target file is kept, while missing files and folders
  // are still filled in. The link to the top is not copied.
  CopyFolder(m_root.c_str(), target.c_str(), false);
  EXPECT_EQ(ReadFile(target + "/x.wav"), "old");
  EXPECT_EQ(ReadFile(target + "/sub/deep/b.mp3"), "sub/deep/b.mp3");
  EXPECT_FALSE(fs::exists(target + "/sub/loop"));
  CopyFolder(m_root.c_str(), target.c_str(), true);
  EXPECT_EQ(ReadFile(target + "/x.wav"), "x.wav");

  // The link inside is removed, what it points at is not.
  std::string outside = NewFolder("outside");
  WriteFile(outside + "/keep", "k");
  fs::create_directory_symlink(outside, target + "/link");
  // The trailing backslash is deliberate input: the folder itself must go, not just its contents.
  DeleteFolderRecursive((target + "\\").c_str());
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(ReadFile(outside + "/keep"), "k");
}

// Paths in CString are Windows-1252 and are converted to UTF-8 for the disk: the single byte E9
// becomes C3 A9. Both directions are covered, through lookups, searches, listings and creation.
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
  // The deeper folder's character has no Windows-1252 form, so the listing shows a question mark.
  // Such a text cannot be turned back into the real name.
  EXPECT_EQ(list[1].first, text + "\\\xFC\\?");

  // False here does not mean failure: the folder is made, as the next line checks.
  EXPECT_FALSE(CreateFolderPath(text + "\\na\xEFve"));
  EXPECT_TRUE(fs::is_directory(root + "/na\xC3\xAFve"));
  // Entries that no 8-bit text can name are deleted all the same.
  DeleteFolderRecursive(text);
  EXPECT_FALSE(fs::exists(root));
}

// The result tells a newly made path from one that was there before. The first call creates a, b
// and c and returns false; the second finds them and returns true. Both separators are accepted in
// one path.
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
  std::string temp = qmtest::SandboxRoot() + "/tmp";
  // Taken before the folder is made, so the final comparison proves that creating and deleting
  // left nothing else behind.
  std::set<std::string> before = ListDir(temp);
  CString folder = CreateTempFolder();
  ASSERT_TRUE(IsFolder(folder));
  CString name = GetFileNamePart(folder);
  // The length of a GUID in braces: 32 hexadecimal digits, 4 hyphens and 2 braces.
  EXPECT_EQ(name.GetLength(), 38);
  EXPECT_EQ(name[0], '{');
  EXPECT_EQ(GetFolderPart(folder).str(), temp);
  WriteFile(ToOsPath(folder).str() + "/inside", "x");
  fs::create_directories(ToOsPath(folder).str() + "/a/b");
  DeleteFolderRecursive(folder);
  EXPECT_EQ(ListDir(temp), before);
}

// Windows folder identifiers are mapped to places under the sandbox. The create flag matters when
// the folder is missing: without it the answer is empty, with it the folder is made and named.
TEST(Folders, SpecialFoldersMapToTheUsersFolders) {
  std::string root = qmtest::SandboxRoot();
  EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA | CSIDL_FLAG_CREATE).str(), root + "/data");
  EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL | CSIDL_FLAG_CREATE).str(), root + "/documents");
  // An identifier without a counterpart here gives an empty text even though it is a known
  // constant.
  EXPECT_EQ(GetSpecialFolder(CSIDL_PROGRAM_FILES), CString());
  fs::remove_all(root + "/documents");
  EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL), CString());  // missing, and not asked to create
  EXPECT_EQ(GetSpecialFolder(CSIDL_PERSONAL | CSIDL_FLAG_CREATE).str(), root + "/documents");
  EXPECT_EQ(GetVstPluginsFolder().str(), root + "/home/.vst");
  EXPECT_EQ(GetVst3PluginsFolder().str(), root + "/home/.vst3");

  // Copied into a string, since the pointer from getenv may stop being valid once setenv changes
  // the variable.
  std::string saved = std::getenv("XDG_DATA_HOME");
  // The XDG base directory rules say a relative path must be ignored, so the default under the
  // home folder is expected, and it is created on demand.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(GetAppDataFolder().str(), root + "/home/.local/share");
  EXPECT_TRUE(fs::is_directory(root + "/home/.local/share"));
  setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

// Outside authoring mode the install folder is empty, so each derived path starts with a bare
// backslash. The flag picks the folder: false gives x86, true gives x64.
TEST(Folders, InstallFolderOnlyInAuthoringMode) {
  SetRunMode(RUNMODE_VST3);
  EXPECT_EQ(GetInstallFolder(), CString());
  EXPECT_EQ(GetExeRuntimePath(false), CString("\\x86\\runnel.dll"));
  EXPECT_EQ(GetMarvikRuntimePath(true), CString("\\x64\\marvik.dll"));
  EXPECT_EQ(GetCorvelRuntimePath(false), CString("\\x86\\corvel.dll"));
  EXPECT_EQ(GetHostProgramPath(true), CString("\\x64\\stagel.exe"));
  EXPECT_EQ(GetExportIconPath(), CString("\\emblet.ico"));
  EXPECT_EQ(GetPackerPath(), CString("\\squozen.exe"));
  SetRunMode(RUNMODE_AUTHORING);
  // The link names the running program. Its folder's parent counts as the installation, so the
  // test program must sit one level below it.
  fs::path exe = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(GetInstallFolder().str(), exe.parent_path().parent_path().string());
  EXPECT_EQ(GetExportIconPath().str(), exe.parent_path().parent_path().string() + "\\emblet.ico");
}

// A relative path is anchored at the working folder and dot parts are folded: a\..\b/./c becomes
// b/c. A trailing slash survives, and an empty path stays empty instead of becoming the working
// folder.
TEST(Folders, FullPathFoldsDots) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(GetFullPath("a\\..\\b/./c").str(), std::string(cwd) + "/b/c");
  EXPECT_EQ(GetFullPath("/x/../y/").str(), "/y/");
  EXPECT_EQ(GetFullPath(""), CString());
}

TEST(Folders, FreeSpaceArithmetic) {
  int kib = -1, mib = -1;
  float gib = -1;
  // 5 TiB is 5368709120 KiB, more than an int holds, so KiB is capped at 2147483647. The other two
  // follow from the capped value: divided by 1024 it gives 2097151 MiB, not the true 5242880, and
  // about 2048 GiB.
  qm::detail::SplitFreeSpace(5ULL << 40, kib, mib, gib);
  EXPECT_EQ(kib, 2147483647);
  EXPECT_EQ(mib, 2097151);
  EXPECT_NEAR(gib, 2048.0f, 0.01f);
  qm::detail::SplitFreeSpace(10ULL << 20, kib, mib, gib);
  EXPECT_EQ(kib, 10240);
  EXPECT_EQ(mib, 10);
  EXPECT_FLOAT_EQ(gib, 10240.0f / 1048576.0f);

  EXPECT_TRUE(GetFreeDiskSpace(qmtest::SandboxRoot().c_str(), kib, mib, gib));
  // The real free space is unknown, so the check is just that the value has not wrapped to a
  // negative number.
  EXPECT_GE(kib, 0);
  // Marker values: a failed query must return false and leave all three outputs as they were.
  kib = mib = 7;
  gib = 7;
  EXPECT_FALSE(GetFreeDiskSpace("/no/such/volume/here", kib, mib, gib));
  EXPECT_EQ(kib, 7);
  EXPECT_EQ(mib, 7);
  EXPECT_EQ(gib, 7.0f);
}

TEST(Files, AccessibleAndZipTests) {
  std::string dir = NewFolder("files");
  try {
    IsFileAccessible((dir + "/missing").c_str());
    // Reached when the call returns normally. The try block is written out because the text of the
    // exception is compared too.
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Assumed existing file, actually doesn't exist");
  }
  // A folder is not an existing file here, so it throws like a missing path instead of returning
  // false.
  EXPECT_THROW(IsFileAccessible(dir.c_str()), std::runtime_error);
  WriteFile(dir + "/z.zip", "PK\x03\x04rest");
  WriteFile(dir + "/one", "P");
  EXPECT_TRUE(IsFileAccessible((dir + "/z.zip").c_str()));
  EXPECT_TRUE(IsZipFile((dir + "\\z.zip").c_str()));
  EXPECT_FALSE(IsZipFile((dir + "/one").c_str()));
  EXPECT_FALSE(IsZipFile(dir.c_str()));

  // A writer holding a lock on the file makes it inaccessible, as a writer would on Windows.
  int fd = open((dir + "/z.zip").c_str(), O_RDWR);
  // Zeroed start and length make the lock cover the whole file; the zero process id is required
  // for this kind of lock.
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // An open file description lock conflicts with other opens of the file even inside one process.
  // A classic process-owned lock would not, and the next check could not see it.
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
  EXPECT_FALSE(IsFileAccessible((dir + "/z.zip").c_str()));
  // This was the only descriptor for that open file, so closing it drops the lock.
  close(fd);
  EXPECT_TRUE(IsFileAccessible((dir + "/z.zip").c_str()));

  EXPECT_FALSE(IsZipStream(nullptr));
  struct Row {
    std::string bytes;
    bool zip;
  } rows[] = {{"P", false}, {"PK", true}, {"PKzz", true}, {"", false}, {"KP", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.bytes);
    CMemFile mem((const BYTE*)r.bytes.data(), r.bytes.size());
    // Starts away from the beginning to show that the test looks at the first two bytes regardless
    // of the current position. An empty stream has no byte to skip.
    if (!r.bytes.empty()) mem.Seek(1, CFile::begin);
    EXPECT_EQ(IsZipStream(&mem), r.zip);
    // The stream is left at the start, not at the position it had before the call.
    EXPECT_EQ(mem.GetPosition(), 0u);
  }
}

TEST(Files, WholeFileReads) {
  std::string dir = NewFolder("read");
  std::string hundred(100, 'h');
  WriteFile(dir + "/100", hundred);
  // The length 5 is given because the literal contains a NUL; without it the string would end
  // after ab.
  WriteFile(dir + "/nul", std::string("ab\0cd", 5) + std::string(100, 'e'));
  CString text = "pre:";
  EXPECT_TRUE(ReadTextFile((dir + "/100").c_str(), text));
  // Reading appends to the text already there instead of replacing it.
  EXPECT_EQ(text.str(), "pre:" + hundred);
  CString withNul;
  EXPECT_TRUE(ReadTextFile((dir + "/nul").c_str(), withNul));
  // The 105 bytes are read in pieces of 100. The first piece is cut at its NUL and leaves ab; the
  // second holds the last five e characters and is appended whole.
  EXPECT_EQ(withNul.str(), "ab" + std::string(5, 'e'));  // the NUL ends its own piece only
  CString none;
  EXPECT_FALSE(ReadTextFile((dir + "/missing").c_str(), none));
  EXPECT_FALSE(ReadTextFile(dir.c_str(), none));

  // A pipe would block the reader for good: it is not a file to read.
  std::string fifo = dir + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ReadTextFile(fifo.c_str(), none));
  EXPECT_FALSE(IsZipFile(fifo.c_str()));
  EXPECT_FALSE(IsFileAccessible(fifo.c_str()));

  BYTE buf[200];
  // The length goes in as the buffer size and comes out as the bytes read: 200 becomes 100 for the
  // short file. 0xFFFFFFFF reports failure, which includes a null buffer and a length of zero.
  struct Row {
    const char* name;
    std::string file;
    BYTE* buffer;
    DWORD length;
    DWORD expected;
  } rows[] = {
      {"whole file", dir + "/100", buf, 200, 100}, {"limited", dir + "/100", buf, 10, 10},
      {"no buffer", dir + "/100", nullptr, 10, 0xFFFFFFFF}, {"zero length", dir + "/100", buf, 0, 0xFFFFFFFF},
      {"missing", dir + "/missing", buf, 10, 0xFFFFFFFF}, {"pipe", fifo, buf, 10, 0xFFFFFFFF},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    DWORD length = r.length;
    ReadFileBytes(r.file.c_str(), r.buffer, length);
    EXPECT_EQ(length, r.expected);
  }
}

// Counts hook calls. It lives outside the test because the hook is a lambda without captures.
int g_pumped = 0;

TEST(RunProcess, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
  std::string dir = NewFolder("run");
  WriteFile(dir + "/x", "keep");
  // printf repeats its format for each remaining argument, so every argument ends in a bar. A
  // shell would have expanded the star and run the commands; here they come back as text, and the
  // empty last argument still yields its own bar.
  std::vector<CString> args = {"%s|", "a b", "; rm -rf x", "$(id)", "*", "\"q\"", ""};
  CString out = RunProcess("printf", args, dir.c_str(), true, false);
  EXPECT_EQ(out.str(), "a b|; rm -rf x|$(id)|*|\"q\"||");
  EXPECT_EQ(ReadFile(dir + "/x"), "keep");

  EXPECT_EQ(RunProcess("/bin/pwd", {}, dir.c_str(), true, false).str(), dir + "\n");
  // Arguments are converted to UTF-8 for the program, but captured output comes back as raw bytes,
  // so E9 returns as C3 A9.
  EXPECT_EQ(RunProcess("printf", {"caf\xE9"}, "", true, false).str(), "caf\xC3\xA9");
  // Standard error is captured too, and standard input is empty, so cat ends at once.
  EXPECT_NE(RunProcess("ls", {"/no/such/entry"}, "", true, false).Find("/no/such/entry"), -1);
  EXPECT_EQ(RunProcess("cat", {}, "", true, false), CString());
  EXPECT_EQ(RunProcess("/no/such/program", {"x"}, "", true, false), CString());
  // A missing working folder prevents the run; the program does not fall back to the current one.
  EXPECT_EQ(RunProcess("/bin/pwd", {}, (dir + "/missing").c_str(), true, false), CString());

  SetMessagePumpHook([] { ++g_pumped; });
  g_pumped = 0;
  EXPECT_EQ(RunProcess("printf", {"pumped"}, "", true, true), CString("pumped"));
  EXPECT_GE(g_pumped, 1);
  // The hook is global, so it is removed to keep later runs from calling it.
  SetMessagePumpHook(nullptr);
}

TEST(RunProcess, WithoutCaptureTheProgramRunsOnItsOwn) {
  std::string dir = NewFolder("detached");
  std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The call has to return at once. tee blocks while opening the pipe until this test opens the
  // other end below, so waiting for it would never finish.
  EXPECT_EQ(RunProcess("tee", {fifo.c_str()}, "", false, false), CString());
  // Opening the pipe for reading waits for tee to open it for writing: the program ran.
  int fd = open(fifo.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char c;
  // Zero means end of file: tee found its standard input empty and closed the pipe without
  // writing.
  EXPECT_EQ(read(fd, &c, 1), 0);
  close(fd);
  // Nothing is left for this process to reap.
  errno = 0;
  // With a child still running this call would return 0. The error ECHILD proves there is no child
  // at all, neither running nor waiting as a zombie.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
