// Running other programs.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/BaseHooks.h"
#include "base/Processes.h"
#include "base/tests/TestSandbox.h"

namespace fs = std::filesystem;
using qm::test::NewFolder;
using qm::test::ReadFile;
using qm::test::WriteFile;

namespace {

int g_pumped = 0;

TEST(RunProcess, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
  std::string dir = NewFolder("run");
  WriteFile(dir + "/x", "keep");
  std::vector<CString> args = {"%s|", "a b", "; rm -rf x", "$(id)", "*", "\"q\"", ""};
  CString out = RunProcess("printf", args, dir.c_str(), true, false);
  EXPECT_EQ(out.str(), "a b|; rm -rf x|$(id)|*|\"q\"||");
  EXPECT_EQ(ReadFile(dir + "/x"), "keep");

  EXPECT_EQ(RunProcess("/bin/pwd", {}, dir.c_str(), true, false).str(), dir + "\n");
  EXPECT_EQ(RunProcess("printf", {"caf\xE9"}, "", true, false).str(), "caf\xC3\xA9");
  // Standard error is captured too, and standard input is empty, so cat ends at once.
  EXPECT_NE(RunProcess("ls", {"/no/such/entry"}, "", true, false).Find("/no/such/entry"), -1);
  EXPECT_EQ(RunProcess("cat", {}, "", true, false), CString());
  EXPECT_EQ(RunProcess("/no/such/program", {"x"}, "", true, false), CString());
  EXPECT_EQ(RunProcess("/bin/pwd", {}, (dir + "/missing").c_str(), true, false), CString());

  SetMessagePumpHook([] { ++g_pumped; });
  g_pumped = 0;
  EXPECT_EQ(RunProcess("printf", {"pumped"}, "", true, true), CString("pumped"));
  EXPECT_GE(g_pumped, 1);
  SetMessagePumpHook(nullptr);
}

TEST(RunProcess, WithoutCaptureTheProgramRunsOnItsOwn) {
  std::string dir = NewFolder("detached");
  std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(RunProcess("tee", {fifo.c_str()}, "", false, false), CString());
  // Opening the pipe for reading waits for tee to open it for writing: the program ran.
  int fd = open(fifo.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char c;
  EXPECT_EQ(read(fd, &c, 1), 0);
  close(fd);
  // Nothing is left for this process to reap.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
