// Starting programs: arguments reach the program one by one and never pass a shell,
// the hidden run reports at the next tick, runs during a job are ignored, destruction
// kills the child, elevation and overlong command lines are refused, and opening goes
// to a fake xdg-open that the test puts first on PATH.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "components/devices/files/ShellComponents.h"
#include "components/devices/tests/DeviceBench.h"
#include "platform/tests/ScratchFiles.h"

using qm::devtest::CValue;
using qm::devtest::CWatch;

namespace {

// Writes each argument on a line of its own into args.txt in its working folder.
constexpr const char* kRecorder = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n";

// The execute permission is needed because the text is started as a program through its "#!" line.
void WriteProgram(const std::string& path, const std::string& text) {
  qm::test::WriteText(path, text);
  ::chmod(path.c_str(), 0755);
}

// Fixture with one shell component whose inputs are all linked. Output 0 does two jobs: its
// trigger, counted by m_done, says that a run has ended, and its boolean value, read by Success,
// says how.
class ShellBench : public qm::devtest::DeviceBench {
 protected:
  ShellBench() {
    const char* path = std::getenv("PATH");
    m_oldPath = path ? path : "";
    // A fake xdg-open first on PATH: records its arguments beside itself.
    std::filesystem::create_directories(m_scratch / "bin");
    WriteProgram(m_scratch / "bin/xdg-open",
                 "#!/bin/sh\ncd \"$(dirname \"$0\")\" && for a in \"$@\"; do printf '%s\\n' \"$a\"; done > opened.txt\n");
    ::setenv("PATH", (m_scratch / "bin:" + m_oldPath).c_str(), 1);
    m_shell = Make<CInstShellExecute>(286);
    m_in = FeedAll(m_shell);
    m_done = Watch(m_shell, 0);
  }
  ~ShellBench() override { ::setenv("PATH", m_oldPath.c_str(), 1); }

  // Sets the three inputs before the trigger, so no value is left over from an earlier run; the
  // shell flag falls back to false unless a call asks for it.
  void Run(const std::string& program, const std::string& parameters, bool throughShell = false) {
    m_in[CInstShellExecute::IN_PROGRAM]->text = program.c_str();
    m_in[CInstShellExecute::IN_PARAMETERS]->text = parameters.c_str();
    m_in[CInstShellExecute::IN_THROUGH_SHELL]->flag = throughShell;
    Trigger(m_shell, CInstShellExecute::IN_RUN);
  }
  bool Success() { return m_shell->R2L_GetBoolean(0, 0); }

  qm::test::ScratchFolder m_scratch{"qm-shell"};
  std::string m_oldPath;
  CInstShellExecute* m_shell;
  std::vector<CValue*> m_in;
  CWatch* m_done;
};

}  // namespace

TEST_F(ShellBench, HiddenRunsPassEachParameterAsItIsAndReportAtTheNextTick) {
  WriteProgram(m_scratch / "record", kRecorder);
  Run(m_scratch / "record", "a \"b c\" ;$(touch x)");
  ASSERT_TRUE(m_shell->HasJob());
  EXPECT_EQ(m_done->count, 0);
  ASSERT_TRUE(m_shell->WaitForJob(5000));
  // WaitForJob only waits for the child to end. The output fires from OnTick, which also clears
  // the job.
  m_shell->OnTick();
  EXPECT_EQ(m_done->count, 1);
  EXPECT_TRUE(Success());
  EXPECT_FALSE(m_shell->HasJob());
  // Quotes group words and are then removed, so the text splits into four arguments: "a", "b c",
  // ";$(touch" and "x)". A shell would have run touch; the missing file x shows that none did. The
  // recorder writes to its working folder, so finding args.txt here shows that the child ran in
  // the program's own folder.
  EXPECT_EQ(qm::test::ReadText(m_scratch / "args.txt"), "a\nb c\n;$(touch\nx)\n");
  EXPECT_FALSE(std::filesystem::exists(m_scratch / "x"));

  Run(m_scratch / "no-such-program", "");
  ASSERT_TRUE(m_shell->WaitForJob(5000));
  // A program that cannot be started takes the same path as a finished one: the failure is
  // reported at the tick.
  m_shell->OnTick();
  EXPECT_EQ(m_done->count, 2);
  EXPECT_FALSE(Success());
}

TEST_F(ShellBench, ARunDuringAJobIsIgnoredAndDestructionKillsTheChild) {
  Run("sleep", "30");
  ASSERT_TRUE(m_shell->HasJob());
  const pid_t child = m_shell->GetJobProcess();
  ASSERT_GT(child, 0);
  Run("true", "");
  EXPECT_EQ(m_shell->GetJobProcess(), child);
  // A tick while the child still runs reports nothing.
  m_shell->OnTick();
  EXPECT_EQ(m_done->count, 0);
  Delete(m_shell);
  // Signal 0 sends nothing and only asks whether the process exists. A killed child that nobody
  // has waited for would still exist, so ESRCH shows that the destructor also reaped it.
  EXPECT_EQ(::kill(child, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(ShellBench, ElevationAndOverlongCommandLinesAreRefused) {
  WriteProgram(m_scratch / "record", kRecorder);
  Run("runas " + (m_scratch / "record"), "elevated");
  EXPECT_FALSE(m_shell->HasJob());
  // Refusals are reported inside the trigger itself, with no job and no tick.
  EXPECT_EQ(m_done->count, 1);
  EXPECT_FALSE(Success());
  Run(m_scratch / "record", std::string(1100, 'p'));
  EXPECT_FALSE(m_shell->HasJob());
  EXPECT_EQ(m_done->count, 2);
  EXPECT_FALSE(Success());
  EXPECT_FALSE(std::filesystem::exists(m_scratch / "args.txt"));
}

TEST_F(ShellBench, OpeningHandsTheTextToXdgOpenAsOneArgument) {
  Run("open", "my song; rm -rf x.wav");
  // Opening reports at once as well, without a job to wait for.
  EXPECT_EQ(m_done->count, 1);
  EXPECT_TRUE(Success());
  EXPECT_EQ(qm::test::ReadText(m_scratch / "bin/opened.txt"), "my song; rm -rf x.wav\n");
  // With the shell flag set, the program text itself is what gets opened and the parameters are
  // left out.
  Run("/docs/read me.pdf", "ignored", true);
  EXPECT_TRUE(Success());
  EXPECT_EQ(qm::test::ReadText(m_scratch / "bin/opened.txt"), "/docs/read me.pdf\n");

  auto* web = Make<CInstWebURL>(455);
  CValue* url = Feed(web, 0);
  // Removed first, so that its absence after the trigger proves that an empty address opens
  // nothing.
  std::filesystem::remove(m_scratch / "bin/opened.txt");
  Trigger(web, 1);
  EXPECT_FALSE(std::filesystem::exists(m_scratch / "bin/opened.txt"));
  url->text = "http://example.invalid/a b";
  Trigger(web, 1);
  EXPECT_EQ(qm::test::ReadText(m_scratch / "bin/opened.txt"), "http://example.invalid/a b\n");
}
