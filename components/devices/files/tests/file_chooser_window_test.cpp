// Our own chooser window as a real window on a virtual display of its own, clicked
// through XTest: a sub-folder's row enters it, a file's row names the file, OK answers
// its path; Cancel answers nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "components/devices/files/FileChooserWindow.h"
#include "platform/tests/ScratchFiles.h"
#include "tools/tests/DialogScreenTest.h"

using namespace qm::files;

namespace {

// Where the chooser shows (a dialog's default screen position).
constexpr int kX = 40, kY = 40;

class ChooserWindow : public qm::test::CDialogScreenTest {
 protected:
  void SetUp() override {
    qm::test::CDialogScreenTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::filesystem::create_directories(m_folder / "sub");
    for (const char* name : {"a.wav", "sub/b.wav", "sub/c.wav"}) qm::test::WriteText(m_folder / name, "x");
  }
  // The middle of row `row` of a list box; the middle of a button.
  void ClickRow(CModalDialog& layout, int id, int row) {
    const Gdiplus::Rect r = layout.FindControl(id)->rect;
    screen.ClickAt(kX + r.X + 20, kY + r.Y + 1 + 16 * row + 8);
  }
  void ClickButton(CModalDialog& layout, int id) {
    const Gdiplus::Rect r = layout.FindControl(id)->rect;
    screen.ClickAt(kX + r.X + r.Width / 2, kY + r.Y + r.Height / 2);
  }

  qm::test::ScratchFolder m_folder{"qm-chooser-window"};
};

TEST_F(ChooserWindow, RowsEnterFoldersAndNameFilesThenOkAnswers) {
  CChooserRequest request;
  request.filter = "Wave|*.wav|";
  request.initialFolder = m_folder.Path().c_str();
  CFileChooserDlg layout(request);
  std::atomic<bool> done{false};
  bool answered = false;
  CString chosen;
  std::thread ui([&] {
    answered = RunOwnChooser(request, chosen);
    done = true;
  });
  const bool shown = screen.WaitForFace(kX, kY, true);
  EXPECT_TRUE(shown);
  if (shown) {
    ClickRow(layout, CFileChooserDlg::IDC_CHOOSER_FOLDERS, 1);  // "sub", after ".."
    // Entered: the files list now starts with b.wav, which the second row follows.
    ClickRow(layout, CFileChooserDlg::IDC_CHOOSER_FILES, 1);
    ClickButton(layout, IDOK);
    screen.WaitUntil([&] { return done.load(); });
  }
  if (!done) ClickButton(layout, IDCANCEL);
  ui.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(std::string(chosen.GetString()), m_folder / "sub/c.wav");
}

TEST_F(ChooserWindow, CancelAnswersNothing) {
  CChooserRequest request;
  request.initialFolder = m_folder.Path().c_str();
  request.fileName = "a.wav";
  CFileChooserDlg layout(request);
  std::atomic<bool> done{false};
  bool answered = true;
  CString chosen;
  std::thread ui([&] {
    answered = RunOwnChooser(request, chosen);
    done = true;
  });
  const bool shown = screen.WaitForFace(kX, kY, true);
  EXPECT_TRUE(shown);
  ClickButton(layout, IDCANCEL);
  ui.join();
  EXPECT_FALSE(answered);
  EXPECT_TRUE(chosen.IsEmpty());
}

}  // namespace
