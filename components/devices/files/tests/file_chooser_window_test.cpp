// Our own chooser window as a real window on a virtual display of its own, clicked
// through XTest: a sub-folder's row enters it, a file's row names the file, OK answers
// its path; Cancel answers nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// What the chooser answered.
struct CAnswer {
  bool answered = false;
  std::string chosen;
};

TEST_F(ChooserWindow, RowsEnterFoldersAndNameFilesThenOkAnswersCancelAnswersNothing) {
  struct Row {
    const char* name;
    CChooserRequest request;
    std::vector<std::pair<int, int>> clicks;  // list box and row; button ids as (id, -1)
    bool answered;
    std::string chosen;
  } rows[] = {
      // "sub" comes after ".."; entered, its files are b.wav and c.wav.
      {"ok", {false, false, "", m_folder.Path().c_str(), "", "Wave|*.wav|"},
       {{CFileChooserDlg::IDC_CHOOSER_FOLDERS, 1}, {CFileChooserDlg::IDC_CHOOSER_FILES, 1}, {IDOK, -1}}, true,
       m_folder / "sub/c.wav"},
      {"cancel", {false, false, "", m_folder.Path().c_str(), "a.wav", ""}, {{IDCANCEL, -1}}, false, ""},
  };
  // The chooser runs on a thread of its own; the clicks come once it shows, and a
  // chooser still open afterwards is cancelled.
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    CFileChooserDlg layout(r.request);
    std::atomic<bool> done{false};
    CAnswer answer;
    std::thread ui([&] {
      CString chosen;
      answer.answered = RunOwnChooser(r.request, chosen);
      answer.chosen = chosen.GetString();
      done = true;
    });
    const bool shown = screen.WaitForFace(kX, kY, true);
    EXPECT_TRUE(shown);
    if (shown) {
      for (const auto& [id, row] : r.clicks) {
        if (row >= 0)
          ClickRow(layout, id, row);
        else
          ClickButton(layout, id);
      }
      screen.WaitUntil([&] { return done.load(); });
    }
    if (!done) ClickButton(layout, IDCANCEL);
    ui.join();
    EXPECT_EQ(answer.answered, r.answered);
    EXPECT_EQ(answer.chosen, r.chosen);
  }
}

}  // namespace
