/*
 * Feeds path and command-line texts to CParsePath and compares the pieces it reports with tables
 * of expected texts. The parts are split first, then joined again, resolved against a base folder,
 * or read as arguments behind a program name. In the expected parts folders use backslashes
 * whichever separator came in; GetPath gives forward slashes when asked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/CParsePath.h"

namespace {

// In these rows the relative flag needs a separator inside the text, with no drive and no leading
// separator. So sub/take.txt and a/b are relative, while take.txt, Sub and C:x.txt are not. In
// folder mode the last piece belongs to the folder, so My.Stuff keeps its dot and yields no
// extension.
TEST(ParsePath, SplitsPathsIntoTheirParts) {
  struct Row {
    const char* text;
    bool folderMode;
    const char *drive, *folder, *name, *ext;
    bool relative;
  } rows[] = {
      {"C:\\dir\\song.wav", false, "C:", "\\dir\\", "song", "wav", false},
      {"sub/take.txt", false, "", "sub\\", "take", "txt", true},
      {"take.txt", false, "", "", "take", "txt", false},
      {"\\x.txt", false, "", "\\", "x", "txt", false},
      {"\\\\server\\share\\x.txt", false, "", "\\\\server\\share\\", "x", "txt", false},
      {"C:x.txt", false, "C:", "", "x", "txt", false},
      {"a.b.c", false, "", "", "a.b", "c", false},
      {"/home/user/song.wav", false, "", "\\home\\user\\", "song", "wav", false},
      {"noext", false, "", "", "noext", "", false},
      {"C:\\Data\\My.Stuff", true, "C:", "\\Data\\My.Stuff\\", "", "", false},
      {"C:\\Data\\", true, "C:", "\\Data\\", "", "", false},
      {"Sub", true, "", "Sub\\", "", "", false},
      {"a/b", true, "", "a\\b\\", "", "", true},
      {"\"C:\\My Prog\\x.exe\"", false, "C:", "\\My Prog\\", "x", "exe", false},
      {"", false, "", "", "", "", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    // With the third argument false the text is one path without arguments; surrounding quotes are
    // still removed.
    CParsePath p(r.text, r.folderMode, false);
    EXPECT_EQ(p.GetDrive(), CString(r.drive));
    EXPECT_EQ(p.GetFolderPart(), CString(r.folder));
    EXPECT_EQ(p.GetName(), CString(r.name));
    EXPECT_EQ(p.GetExtension(), CString(r.ext));
    EXPECT_EQ(p.IsRelative(), r.relative);
  }
}

TEST(ParsePath, JoinsThePartsAgain) {
  CParsePath p("C:\\dir\\song.wav", false, false);
  EXPECT_EQ(p.GetFolder(), CString("C:\\dir\\"));
  EXPECT_EQ(p.GetFileName(), CString("song.wav"));
  EXPECT_EQ(p.GetPath(false, false), CString("C:\\dir\\song.wav"));
  // The same object is parsed again, so the drive C: of the first path must be gone from the
  // result.
  p.Parse("sub/take.txt", false, false);
  EXPECT_EQ(p.GetPath(false, false), CString("sub\\take.txt"));
  EXPECT_EQ(p.GetPath(false, true), CString("sub/take.txt"));
  p.Parse("noext", false, false);
  // Without an extension no dot may be added.
  EXPECT_EQ(p.GetFileName(), CString("noext"));
}

TEST(ParsePath, ResolvesRelativePathsAgainstABase) {
  // Surplus .. steps stop at the drive root, so three of them from C:\a still give C:\x.txt. A
  // base with forward slashes keeps them and only the added part gets backslashes. An empty result
  // means that nothing was resolved.
  struct Row {
    const char* text;
    const char* base;
    const char* expected;
  } rows[] = {
      {"sub/take.txt", "D:\\proj", "D:\\proj\\sub\\take.txt"},
      {"..\\x.txt", "D:\\proj\\a", "D:\\proj\\x.txt"},
      {".\\a\\.\\b.txt", "D:\\proj\\", "D:\\proj\\a\\b.txt"},
      {"..\\..\\..\\x.txt", "C:\\a", "C:\\x.txt"},
      {"sub\\x.wav", "/home/u/proj", "/home/u/proj\\sub\\x.wav"},
      {"..\\x.wav", "/home/u/proj", "/home/u\\x.wav"},
      {"take.txt", "D:\\proj", ""},  // not relative: callers put the base in front themselves
      {"\\x.txt", "D:\\proj", ""},
      {"sub\\x.txt", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.text) + " in " + r.base);
    CParsePath p(r.text, false, false);
    EXPECT_EQ(p.ResolveRelative(r.base), CString(r.expected));
  }
}

TEST(ParsePath, SplitsCommandLineArguments) {
  CParsePath p("\"C:\\My Prog\\x.exe\" /s file", false, true);
  EXPECT_EQ(p.GetName(), CString("x"));
  EXPECT_EQ(p.GetExtension(), CString("exe"));
  EXPECT_EQ(p.GetFolderPart(), CString("\\My Prog\\"));
  // Index -1 returns all text behind the program as one piece.
  EXPECT_EQ(p.GetArgument(-1, false), CString("/s file"));

  struct Arg {
    char sw;
    const char* name;
    const char* value;
  };
  // A value without a switch of its own has an empty name and takes over the preceding switch
  // character, as w does after -b; with none before it, the slash is used. In /-x the later
  // character counts. An unclosed quote leaves the value empty.
  struct Row {
    const char* args;
    std::vector<Arg> expected;
  } rows[] = {
      {"/a x -b \"y z\" w", {{'/', "a", "x"}, {'-', "b", "y z"}, {'-', "", "w"}}},
      {"-q -v", {{'-', "q", ""}, {'-', "v", ""}}},
      {"plain", {{'/', "", "plain"}}},
      {"/-x 1", {{'-', "x", "1"}}},
      {"/a \"unterminated", {{'/', "a", ""}}},
      {"  /k   v  ", {{'/', "k", "v"}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args);
    CParsePath line(CString("prog.exe ") + r.args, false, true);
    for (size_t i = 0; i < r.expected.size(); ++i) {
      EXPECT_EQ(line.GetArgument((int)i, true), CString(r.expected[i].name));
      EXPECT_EQ(line.GetArgument((int)i, false), CString(r.expected[i].value));
    }
    // The count must match before the next loop indexes the list.
    ASSERT_EQ(line.GetArguments().size(), r.expected.size());
    for (size_t i = 0; i < r.expected.size(); ++i) EXPECT_EQ(line.GetArguments()[i].m_switch, r.expected[i].sw);
    // One past the last index is allowed and gives an empty text.
    EXPECT_EQ(line.GetArgument((int)r.expected.size(), false), CString());
  }
}

TEST(ParsePath, LongPathsAreKeptWhole) {
  std::string longFolder;
  // The forty folders add up to 350 characters, more than the 260 of MAX_PATH, so a buffer of that
  // size would cut the text.
  for (int i = 0; i < 40; ++i) longFolder += "\\folder" + std::to_string(i);
  CParsePath p(CString("C:") + longFolder.c_str() + "\\file.txt", false, false);
  EXPECT_EQ(p.GetFolderPart().str(), longFolder + "\\");
  EXPECT_EQ(p.GetFileName(), CString("file.txt"));
}

}  // namespace
