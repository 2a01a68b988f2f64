// The small dialogs as real windows on a virtual display of their own, clicked
// through XTest: the overwrite question with "don't ask again", the missing-library
// warnings one after the other, and Cancel in the progress window of an export.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <thread>

#include "app/export/ExportWithDialogs.h"
#include "base/AppSettings.h"
#include "components/devices/bases/LibraryChecks.h"
#include "app/dialogs/ExportDialogs.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CSynth.h"
#include "engine/tests/EngineTestKit.h"
#include "factory/Catalogue.h"
#include "platform/tests/ScratchFiles.h"
#include "tools/tests/DialogScreenTest.h"

using namespace qm::test;

namespace {

// Where a small dialog shows (its default screen position).
constexpr int kX = 40, kY = 40;

class Needs : public CInst {
 public:
  Needs(uint16_t id, CInstCustom* parent, const float* at) : CInst(id, parent, at) {}
  int GetDllDependencies() override { return mask; }
  int mask = 0;
};

class DialogWindows : public CDialogScreenTest {
 protected:
  void TearDown() override {
    CDialogScreenTest::TearDown();
    SetDllWarningPresenter(nullptr);
  }
  bool WaitForFace(bool shown, const std::function<void()>& pump = {}) {
    return screen.WaitForFace(kX, kY, shown, pump);
  }
  // The middle of a check box's square, of a button (client coordinates).
  void ClickBox(const Gdiplus::Rect& r) { screen.ClickAt(kX + r.X + 6, kY + r.Y + r.Height / 2); }
  void ClickButton(const Gdiplus::Rect& r) { screen.ClickAt(kX + r.X + r.Width / 2, kY + r.Y + r.Height / 2); }
  static Gdiplus::Rect RectOf(CModalDialog& d, int id) { return d.FindControl(id)->rect; }

};

TEST_F(DialogWindows, OverwriteQuestionTickedAndCancelledAnswersFalseAndStopsAsking) {
  GetAppSettings().m_warnOverwrites = true;
  COverwriteFileDlg layout("");
  const Gdiplus::Rect box = RectOf(layout, IDC_OVERWRITE_DONT_ASK), cancel = RectOf(layout, IDCANCEL);
  std::atomic<int> answer{-1};
  std::thread ui([&] { answer = ConfirmOverwrite("The file exists. Overwrite it?") ? 1 : 0; });
  const bool shown = WaitForFace(true);
  EXPECT_TRUE(shown);
  if (shown) {
    ClickBox(box);
    ClickButton(cancel);
  }
  ui.join();
  if (!shown) return;
  EXPECT_EQ(answer.load(), 0);
  EXPECT_FALSE(GetAppSettings().m_warnOverwrites);
}

TEST_F(DialogWindows, LibraryWarningsShowOneAfterTheOtherAndTheTickHidesTheFirst) {
  InitCatalogue();
  Bench bench;
  const float at[2] = {0, 0};
  for (int mask : {DLL_OPENCV, DLL_PHIDGETS}) {
    auto* inst = new Needs(1183, bench.module, at);
    bench.module->GetContents()->AddComponent(inst);
    inst->mask = mask;
  }
  GetAppSettings().m_hideDllWarning = 0;
  InstallDllWarningDialog();
  CDLLWarningDlg layout(7503);
  const Gdiplus::Rect box = RectOf(layout, IDC_DLL_DONT_SHOW), ok = RectOf(layout, IDOK);
  std::thread ui([&] { CheckSchematicLibraries(bench.module); });
  const int boxX = kX + box.X + CDialogScreen::kTickDx, boxY = kY + box.Y + box.Height / 2;
  bool shown = WaitForFace(true);
  EXPECT_TRUE(shown);
  if (shown) {
    ClickBox(box);
    shown = screen.WaitUntil([&] { return screen.Pixel(boxX, boxY) == CDialogScreen::kTick; });
    EXPECT_TRUE(shown) << "the tick never showed";
    ClickButton(ok);
    // An empty white box is the second warning's: the first shows its tick until it
    // goes, and the screen between the two is black. (The face alone cannot tell them
    // apart, and a face read just before the first goes must not count.)
    shown = shown && screen.WaitUntil([&] { return screen.Pixel(boxX, boxY) == CDialogScreen::kField; });
    EXPECT_TRUE(shown) << "the second warning never showed";
  }
  // Ends whichever dialog shows, so that the thread ends also when a step failed.
  ClickButton(ok);
  ui.join();
  if (!shown) return;
  EXPECT_EQ(GetAppSettings().m_hideDllWarning, DLL_OPENCV);
}

TEST_F(DialogWindows, CancelInTheProgressWindowLeavesNoFile) {
  InitCatalogue();
  ScratchFolder dir("qm-dialog-windows");
  const std::string folder = dir / "out";
  CSynth engine;
  const float at[2] = {0, 0};
  auto* module = new CInstCustom(1, engine.GetRootModule(), at);
  engine.GetRootModule()->GetContents()->AddComponent(module);
  module->SetLabel("Windowed");
  // The plug-in dialog answered as a model; the progress window is real.
  CModalDialog::SetScript([&](CModalDialog& d) {
    d.Choose(IDC_VST_TABS, 1);
    if (!d.IsDlgButtonChecked(IDC_VST3_EXPORT64)) d.Click(IDC_VST3_EXPORT64);
    d.Type(IDC_VST3_FOLDER64, folder.c_str());
    d.Click(IDC_VST3_EXPORT);
    return IDCANCEL;
  });
  bool clicked = false;
  CProgressDlg::SetShownHook([&](CProgressDlg& progress) {
    auto pump = [&] { progress.PumpEvents(); };
    if (!WaitForFace(true, pump)) return;
    ClickButton(RectOf(progress, IDCANCEL));
    for (int i = 0; i < 200000 && !progress.IsEnded(); ++i) {
      progress.PumpEvents();
      XSync(screen.Get(), False);
      sched_yield();
    }
    clicked = progress.IsEnded();
  });
  const bool written = ExportPluginWithDialog(*module);
  CProgressDlg::SetShownHook(nullptr);
  CModalDialog::SetScript(nullptr);
  EXPECT_TRUE(clicked);
  EXPECT_FALSE(written);
  EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace
