// The small dialogs as models: the missing-library warnings through the library
// checks, the overwrite question and its "don't ask again", the progress window's
// Cancel, the section header's defaults and the link that opens through xdg-open
// (a fake one on the test's PATH records how it was called).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/AppSettings.h"
#include "components/devices/bases/LibraryChecks.h"
#include "app/dialogs/SmallDialogs.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CSynth.h"
#include "engine/tests/EngineTestKit.h"
#include "editor/tests/DialogScriptScope.h"

using namespace qm::test;

namespace {

// A component whose library needs are set by the test. The check asks it through
// GetDllDependencies(), so the bits put in mask decide which warnings the module holding it
// raises.
class Needs : public CInst {
 public:
  Needs(uint16_t id, CInstCustom* parent, const float* at) : CInst(id, parent, at) {}
  int GetDllDependencies() override { return mask; }
  int mask = 0;
};

// The tests write the process-wide settings, so each one starts from a full copy and puts it back
// at the end. The warning presenter is process-wide too and is taken off again, so a dialog
// installed by one test cannot come up in another.
class SmallDialogs : public ::testing::Test {
 protected:
  void SetUp() override { saved = GetAppSettings(); }
  void TearDown() override {
    GetAppSettings() = saved;
    SetDllWarningPresenter(nullptr);
  }
  CAppSettings saved;
};

TEST_F(SmallDialogs, LibraryWarningsShowEachFamilyOnceAndRememberDontShowAgain) {
  Bench bench;
  const float at[2] = {0, 0};
  // The component goes straight into the parent's contents and the test never deletes it. Its mask
  // is set after that, which is early enough because the check runs later.
  auto add = [&](CInstCustom* parent, int mask) {
    auto* inst = new Needs(1183, parent, at);
    parent->GetContents()->AddComponent(inst);
    inst->mask = mask;
  };
  add(bench.module, DLL_OPENCV);
  // OpenCV is now needed by two components. Two dialogs instead of three show that a family is
  // reported once per check, not once per component.
  add(bench.module, DLL_PHIDGETS | DLL_OPENCV);
  GetAppSettings().m_hideDllWarning = 0;
  InstallDllWarningDialog();
  std::vector<int> shown;
  std::vector<CString> links;
  int dialogs = 0;
  // The user ticks "don't show again" on the first warning only.
  ScriptScope script([&](CModalDialog& d) {
    auto& warning = dynamic_cast<CDLLWarningDlg&>(d);
    shown.push_back(warning.GetTemplateId());
    links.push_back(d.GetDlgItemText(IDC_DLL_LINK));
    // The counter runs on through both checks and is not reset with shown, so the tick falls on
    // the very first dialog alone.
    if (++dialogs == 1) d.Click(IDC_DLL_DONT_SHOW);
    return IDOK;
  });
  EXPECT_TRUE(CheckSchematicLibraries(bench.module));
  EXPECT_EQ(shown, (std::vector<int>{7503, 7505}));
  // The first dialog, 7503, was the ticked one and only the OpenCV bit is set, which ties 7503 to
  // OpenCV and leaves 7505 for Phidgets.
  EXPECT_EQ(GetAppSettings().m_hideDllWarning, DLL_OPENCV);
  for (const CString& link : links) EXPECT_EQ(link.Find("https://"), 0) << link.GetString();
  shown.clear();
  EXPECT_TRUE(CheckSchematicLibraries(bench.module));
  // The OpenCV bit now holds back 7503. 7505 was closed with OK but without the tick, so it comes
  // again and the mask stays as it was.
  EXPECT_EQ(shown, (std::vector<int>{7505}));
  EXPECT_EQ(GetAppSettings().m_hideDllWarning, DLL_OPENCV);
}

TEST_F(SmallDialogs, ConfirmOverwriteFollowsWarnOverwritesAndTheAnswer) {
  // warn is the setting before the question, tick and answer are what the user does, and the last
  // three are the expected outcome.
  struct Row {
    const char* what;
    bool warn, tick;
    int answer;
    bool shown, result, warnAfter;
  };
  // The first row answers Cancel and still expects true, so it passes only if no dialog ran.
  // "ticked and Cancel" expects false together with a setting turned off: the tick counts even
  // when the overwrite is refused.
  const Row rows[] = {
      {"warning off: true at once", false, false, IDCANCEL, false, true, false},
      {"OK", true, false, IDOK, true, true, true},
      {"Cancel", true, false, IDCANCEL, true, false, true},
      {"ticked and Cancel", true, true, IDCANCEL, true, false, false},
      {"ticked and OK", true, true, IDOK, true, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    GetAppSettings().m_warnOverwrites = r.warn;
    bool shown = false;
    CString message;
    // Declared after shown and message, so it is destroyed before the locals it captures by
    // reference.
    ScriptScope script([&](CModalDialog& d) {
      shown = true;
      message = d.GetDlgItemText(IDC_OVERWRITE_MESSAGE);
      if (r.tick) d.Click(IDC_OVERWRITE_DONT_ASK);
      return r.answer;
    });
    EXPECT_EQ(ConfirmOverwrite("Overwrite /tmp/x.so?"), r.result);
    EXPECT_EQ(shown, r.shown);
    if (r.shown) {
      EXPECT_EQ(message, CString("Overwrite /tmp/x.so?"));
    }
    EXPECT_EQ(GetAppSettings().m_warnOverwrites, r.warnAfter);
  }
}

TEST_F(SmallDialogs, ProgressCancelStopsTheEnginesTrackerAndTheBarFollowsIt) {
  CSynth engine;
  CProgressDlg::SetModelessScript([](CModalDialog&) { return IDOK; });
  {
    CProgressDlg progress(&engine);
    progress.m_text = "Exporting";
    ASSERT_TRUE(progress.Create());
    CProgressTracker tracker(&engine, 250);
    progress.Follow(tracker);
    tracker.Step(100);
    EXPECT_EQ(progress.FindControl(IDC_PROGRESS_BAR)->position, 100);
    // Step(100) left the bar at 100. Finish moves it to the tracker's total of 250, which is also
    // the bar's upper end, so positions are counted in steps and not in percent.
    tracker.Finish();
    EXPECT_EQ(progress.FindControl(IDC_PROGRESS_BAR)->position, 250);
    EXPECT_EQ(progress.FindControl(IDC_PROGRESS_BAR)->high, 250);
    EXPECT_EQ(progress.GetDlgItemText(IDC_PROGRESS_TEXT), CString("Exporting"));
    EXPECT_FALSE(tracker.IsCancelled());
    // The tracker was not cancelled a line earlier, so the click alone makes the change, and it
    // does so even after Finish.
    progress.Click(IDCANCEL);
    EXPECT_TRUE(tracker.IsCancelled());
    EXPECT_TRUE(progress.IsCancelled());
    EXPECT_TRUE(progress.IsEnded());
  }
  {
    // A Cancel before the export made its tracker reaches the tracker it follows.
    CProgressDlg progress(&engine);
    progress.Create();
    progress.Click(IDCANCEL);
    CProgressTracker tracker(&engine, 10);
    progress.Follow(tracker);
    EXPECT_TRUE(tracker.IsCancelled());
  }
  // The script belongs to the dialog class and not to one window, so it would otherwise stay in
  // force for later tests.
  CProgressDlg::SetModelessScript(nullptr);
}

TEST_F(SmallDialogs, SectionHeaderStartsBoldTransparentAndDarkGrey) {
  CSectionHeader header;
  EXPECT_EQ(header.m_bold, 1);
  EXPECT_EQ(header.m_transparent, 1);
  EXPECT_EQ(header.m_background, 0x545454u);
  EXPECT_EQ(header.m_textColour, 0x404040u);
  // The weight follows m_bold at the time of the call: 1 gives 700, and 0 gives 400 below.
  EXPECT_EQ(header.GetFontWeight(), 700);
  header.m_bold = 0;
  EXPECT_EQ(header.GetFontWeight(), 400);
}

// A fake xdg-open first on PATH: it appends its argument and working folder to a log
// and fails for targets that contain "missing".
class FakeOpener {
 public:
  FakeOpener() {
    // The process id in the name keeps test processes running side by side out of each other's
    // log.
    m_dir = std::filesystem::temp_directory_path() / ("qm-opener-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
    m_log = m_dir / "calls.log";
    // The script carries the very name the link starts, so a PATH lookup finds it before the real
    // opener.
    const std::filesystem::path script = m_dir / CStaticLink::kOpener;
    // Appending keeps one line per call, which lets the test count attempts. Opening
    // /d/missing.html from /d logs "/d/missing.html|/d" and exits with 4.
    std::ofstream(script) << "#!/bin/sh\necho \"$1|$(pwd)\" >> '" << m_log.string()
                          << "'\ncase \"$1\" in *missing*) exit 4;; esac\nexit 0\n";
    ::chmod(script.c_str(), 0755);
    const char* path = std::getenv("PATH");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    m_oldPath = path ? path : "";
    setenv("PATH", (m_dir.string() + ":" + m_oldPath).c_str(), 1);
  }
  ~FakeOpener() {
    setenv("PATH", m_oldPath.c_str(), 1);
    std::filesystem::remove_all(m_dir);
  }
  // Reads the log afresh each time, so the list is cumulative. Before the first call there is no
  // log and the list is empty.
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    std::ifstream in(m_log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string Dir() const { return m_dir.string(); }

 private:
  std::filesystem::path m_dir, m_log;
  std::string m_oldPath;
};

TEST_F(SmallDialogs, LinkOpensItsTargetAndTriesAFailingOneOnceMoreFromItsFolder) {
  FakeOpener opener;
  const std::string folder = opener.Dir();
  const std::string missing = folder + "/missing.html";
  CDLLWarningDlg dialog(7503);
  ScriptScope script([&](CModalDialog& d) {
    // A target that opens: visited, one call.
    d.SetDlgItemText(IDC_DLL_LINK, "https://example.org/page");
    d.Click(IDC_DLL_LINK);
    return IDOK;
  });
  dialog.DoModal();
  EXPECT_EQ(dialog.m_link.m_visited, 1);
  EXPECT_EQ(dialog.m_link.GetTextColour(), CStaticLink::kVisited);
  std::vector<std::string> calls = opener.Calls();
  ASSERT_EQ(calls.size(), 1u);
  // Only the part before the bar is compared, because the first attempt runs in whatever folder
  // the test was started from.
  EXPECT_EQ(calls[0].substr(0, calls[0].find('|')), "https://example.org/page");

  CStaticLink link;
  link.OnClicked(CString(missing.c_str()));
  EXPECT_EQ(link.m_visited, 0);
  EXPECT_EQ(link.GetTextColour(), CStaticLink::kUnvisited);
  calls = opener.Calls();
  // One call for the page and two for the missing file: the failed attempt and its single repeat.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].substr(0, calls[1].find('|')), missing);
  // The repeat is compared as a whole line, since its working folder must be the target's own.
  EXPECT_EQ(calls[2], missing + "|" + folder);
  EXPECT_EQ(CStaticLink::FolderOf("C:\\docs\\a.html"), CString("C:\\docs"));
  EXPECT_EQ(CStaticLink::FolderOf("page"), CString());
}

}  // namespace
