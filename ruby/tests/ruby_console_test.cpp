// The console scripts write to through $stdout, and the console function; children
// that scripts start and wait for, exec among them.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "ruby/tests/RubyComponentKit.h"

namespace {

using namespace qm::test;

class RubyConsole : public ::testing::Test {
 protected:
  RubyConsole() {
    SetRunMode(RUNMODE_VST3);
    GetAppSettings() = CAppSettings();
  }
  RubyBench bench;
};

TEST_F(RubyConsole, WritesReachTheConsoleOfTheRunningComponent) {
  struct Row {
    const char* name;
    const char* code;
    const char* console;
  } rows[] = {
      {"puts of two", "puts 'a', 'b'", "a\r\nb\r\n"},
      {"print keeps its text", "print \"x\\r\\n\"", "x\r\n"},
      {"printf", "printf('%d-%s', 3, 'z')", "3-z"},
      {"a line limit of 2", "$stdout.maxLines = 2\nputs 1\nputs 2\nputs 3", "2\r\n3\r\n"},
      {"a line limit of 0 empties", "puts 1\n$stdout.maxLines = 0", ""},
      {"<< and syswrite", "$stdout << 'p' << 'q'\n$stdout.syswrite('r')", "pqr"},
      {"write_nonblock ignores its keywords", "$stdout.write_nonblock('w', exception: false)", "w"},
      {"console and flush", "console.write('c')\nconsole.flush.write('d')", "cd"},
      {"clear", "puts 1\n$stdout.clear\nprint 2", "2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CInstRubyEdit* ruby = bench.AddRuby();
    ruby->SetCode(row.code);
    EXPECT_EQ(ruby->GetErrorText(), CString());
    EXPECT_EQ(ruby->GetConsoleText(), CString(row.console));
  }
}

TEST_F(RubyConsole, ANewComponentKeepsTenLinesAndSyntaxErrorsReport) {
  CInstRubyEdit* ruby = bench.AddRuby();
  ruby->SetCode("@m = $stdout.maxLines\nputs 'one'\n@s = $stdout.to_s");
  EXPECT_EQ(ScriptText(ruby, "@m"), CString("10"));
  EXPECT_EQ(ScriptText(ruby, "@s"), CString("\"one\\r\\n\""));
  CInstRubyEdit* broken = bench.AddRuby();
  broken->SetCode("def x(\n");
  EXPECT_FALSE(broken->GetErrorText().IsEmpty());
}

}  // namespace

namespace {

// Stands for the host's own handler of ended children, installed before the interpreter.
std::atomic<int> g_hostChildSignals{0};
void CountHostChild(int) { ++g_hostChildSignals; }

TEST(RubyChildren, ScriptsWaitForTheirChildrenAndTheHostsHandlerStillRuns) {
  if (CRubyThread::Instance().GetStartCount() > 0) GTEST_SKIP() << "the host's handler must come before the interpreter";
  struct sigaction host {};
  host.sa_handler = CountHostChild;
  sigemptyset(&host.sa_mask);
  ASSERT_EQ(sigaction(SIGCHLD, &host, nullptr), 0);
  SetRunMode(RUNMODE_VST3);
  RubyBench bench;
  CInstRubyEdit* ruby = bench.AddRuby();
  ruby->SetCode("@ran = system('true')\n@out = `echo hi`\n@status = $?.exitstatus\n"
                "@exec = [exec('true'), Kernel.exec('false')]");
  EXPECT_EQ(ruby->GetErrorText(), CString());
  EXPECT_EQ(ScriptText(ruby, "@ran"), CString("true"));
  EXPECT_EQ(ScriptText(ruby, "@out"), CString("\"hi\\n\""));
  EXPECT_EQ(ScriptText(ruby, "@status"), CString("0"));
  EXPECT_EQ(ScriptText(ruby, "@exec"), CString("[true, false]")) << "exec runs its command and returns";
  EXPECT_GE(g_hostChildSignals.load(), 2);
}

}  // namespace

namespace {

// The bytes of a text as the interpreter's inspect of `text.bytes` shows them.
std::string ByteList(const std::string& text) {
  std::string out = "[";
  for (unsigned char c : text) out += (out.size() > 1 ? ", " : "") + std::to_string(c);
  return out + "]";
}

TEST(RubyStartup, TheLibrarysFolderComesExactlyAndAPluginLeavesTheWorkingFolder) {
  if (CRubyThread::Instance().GetStartCount() > 0) GTEST_SKIP() << "the folders are read when the interpreter starts";
  const std::string folder = "/tmp/qm a\"b#{x}\\c'd";  // the library's
  const std::string written = "/tmp/qm w#{y}";          // the payload's files
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  SetRunMode(RUNMODE_VST3);
  SetModulePath((folder + "/Synth.so").c_str());
  CRubyThread::Instance().SetFolder(written.c_str());
  RubyBench bench;
  CInstRubyEdit* ruby = bench.AddRuby();
  ruby->SetCode("@exe = $EXE_PATH.bytes\n@install = $INSTALL_PATH.bytes\n@first = $LOAD_PATH[0, 5].map(&:bytes)\n"
                "@pwd = Dir.pwd\n@zlib = require('zlib')");
  EXPECT_EQ(ruby->GetErrorText(), CString());
  EXPECT_EQ(std::string(ScriptText(ruby, "@exe")), ByteList(folder));
  EXPECT_EQ(std::string(ScriptText(ruby, "@install")), ByteList(folder)) << "a plug-in has no installation folder";
  EXPECT_EQ(std::string(ScriptText(ruby, "@first")),
            "[" + ByteList(folder + "/RubyInc") + ", " + ByteList(folder + "/RubyBin64") + ", " + ByteList(written) +
                ", " + ByteList(written + "/RubyInc") + ", " + ByteList(written + "/RubyBin64") + "]");
  EXPECT_EQ(std::string(ScriptText(ruby, "@pwd")), "\"" + std::string(before) + "\"");
  EXPECT_EQ(std::string(ScriptText(ruby, "@zlib")), "true") << "the interpreter's own libraries still load";
  SetModulePath(CString());
}

}  // namespace

namespace {

// A child of the host that ends while the interpreter waits between requests leaves
// the host's blocking calls alone: no wake-up signal of the interpreter's cuts a wait
// of the host's short (the interpreter, once handed the child's signal, sends one to
// the process every 100 ms for as long as it waits).
TEST(RubyChildren, AHostsChildEndingBetweenRequestsLeavesTheHostsWaitsAlone) {
  SetRunMode(RUNMODE_VST3);
  RubyBench bench;
  CInstRubyEdit* ruby = bench.AddRuby();
  ruby->SetCode("@x = 1");
  ASSERT_EQ(ScriptText(ruby, "@x"), CString("1"));
  pid_t child = 0;
  char name[] = "true";
  char* argv[] = {name, nullptr};
  ASSERT_EQ(posix_spawnp(&child, name, nullptr, nullptr, argv, environ), 0);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pollfd nothing{fds[0], POLLIN, 0};
  const int woken = poll(&nothing, 1, 300);
  const int error = errno;
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(woken, 0) << std::strerror(error);
}

// A script's child that ends while the interpreter waits between requests is still
// found when a later request waits for it.
TEST(RubyChildren, AScriptsChildEndedBetweenRequestsIsReapedByALaterWait) {
  SetRunMode(RUNMODE_VST3);
  RubyBench bench;
  CInstRubyEdit* ruby = bench.AddRuby();
  ruby->SetCode("@pid = spawn('sh', '-c', 'exit 3')");
  const CString pid = ScriptText(ruby, "@pid");
  ASSERT_GT(std::atoi(pid.str().c_str()), 0) << pid.str();
  // Until it has ended, left for the script to reap.
  siginfo_t ended{};
  while (waitid(P_PID, (id_t)std::atoi(pid.str().c_str()), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  EXPECT_EQ(ScriptText(ruby, "Process.wait(@pid); $?.exitstatus"), CString("3"));
}

}  // namespace
