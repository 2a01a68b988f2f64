// Path texts: safe and unique names, folder and file-name parts, full paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "base/Paths.h"
#include "base/tests/TestSandbox.h"

namespace fs = std::filesystem;
using qm::test::NewFolder;
using qm::test::WriteFile;

namespace {

// Refused characters and control characters become one underscore apiece, so a carriage return and
// line feed give two. A device name gets the prefix fn_ only if it is all the text before the last
// dot: aux.gz does, Aux.tar.gz does not.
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

// The cut is at the last separator of either kind, which lands in neither part. Hence \x and a
// bare name both give an empty folder.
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

// Folders count as taken names too, and the number goes before the extension. With take and take-1
// present, the next free name is take-2.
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
    // MakeUniqueFileName rewrites its argument, so it works on a copy.
    CString name = r.in;
    MakeUniqueFileName(dir.c_str(), name);
    EXPECT_EQ(name, CString(r.out));
  }
}

TEST(Paths, FullPathFoldsDots) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Relative text is anchored at the current folder, and both separators come out as forward
  // slashes.
  EXPECT_EQ(GetFullPath("a\\..\\b/./c").str(), std::string(cwd) + "/b/c");
  EXPECT_EQ(GetFullPath("/x/../y/").str(), "/y/");
  // Empty text stays empty instead of becoming the current folder.
  EXPECT_EQ(GetFullPath(""), CString());
}

}  // namespace
