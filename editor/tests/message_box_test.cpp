// The authoring mode's message box: its button sets and the answers of each button,
// of Return and of Escape, the default caption, and the log-only behaviour of the
// other run modes, without a display and while a test records boxes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/RunMode.h"
#include "editor/CMessageBoxDialog.h"
#include "platform/msgbox.h"
#include "editor/tests/DialogScriptScope.h"

namespace {

using qm::test::ScriptScope;

// The run mode and the window function are global, so each test starts in the authoring mode with
// the real window installed, and TearDown puts both back for the tests that follow.
class MessageBoxWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRunMode(RUNMODE_AUTHORING);
    SetMessageBoxWindow(&ShowMessageBoxWindow);
  }
  void TearDown() override {
    SetMessageBoxWindow(nullptr);
    SetRunMode(RUNMODE_VST3);
  }
};

TEST_F(MessageBoxWindow, EachTypeShowsItsButtonsAndAnswersTheOneClicked) {
  struct Row {
    UINT type;
    std::vector<int> buttons;
  } rows[] = {
      {MB_OK, {IDOK}},
      {MB_OKCANCEL, {IDOK, IDCANCEL}},
      {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}},
      {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}},
      {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    EXPECT_EQ(CMessageBoxDialog::ButtonsOf(row.type), row.buttons);
    for (int button : row.buttons) {
      std::vector<std::string> seen;
      // The script stands in for the user while this scope lives. It clicks the button but returns
      // IDCANCEL, so for the other buttons the answer can come only from the click.
      ScriptScope user([&](CModalDialog& d) {
        for (const CModalDialog::Control& c : d.GetControls()) seen.push_back(c.text.GetString());
        d.Click(button);
        return IDCANCEL;
      });
      EXPECT_EQ(MessageBoxA(nullptr, "Line one\nLine two", "Title", row.type), button);
      // Each line of the message is a control of its own, ahead of the buttons. MB_OK thus needs
      // at least 2 + 1 controls, and an icon may add more.
      ASSERT_GE(seen.size(), 2u + row.buttons.size());
      EXPECT_EQ(seen[0], "Line one");
      EXPECT_EQ(seen[1], "Line two");
    }
  }
}

TEST_F(MessageBoxWindow, ReturnChoosesTheFirstButtonEscapeCancelThenNoThenOk) {
  struct Row {
    UINT type;
    int onReturn, onEscape;
  } rows[] = {
      {MB_OK, IDOK, IDOK},
      {MB_YESNO, IDYES, IDNO},
      {MB_YESNOCANCEL, IDYES, IDCANCEL},
      {MB_RETRYCANCEL, IDRETRY, IDCANCEL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    {
      // Returning IDOK stands for the Return key and IDCANCEL for Escape. Neither has to be a
      // button of the box: with MB_YESNO they are turned into IDYES and IDNO.
      ScriptScope user([](CModalDialog&) { return IDOK; });
      EXPECT_EQ(MessageBoxA(nullptr, "?", "", row.type), row.onReturn);
    }
    {
      ScriptScope user([](CModalDialog&) { return IDCANCEL; });
      EXPECT_EQ(MessageBoxA(nullptr, "?", "", row.type), row.onEscape);
    }
  }
}

TEST_F(MessageBoxWindow, OtherRunModesRecordersAndMissingDisplaysOnlyLogTheBox) {
  {
    // A recorder's scripted answer wins over the window.
    qm::MessageBoxRecorder boxes;
    boxes.Answer([](const qm::MessageBoxRecord&) { return IDNO; });
    ScriptScope user([](CModalDialog& d) {
      d.Click(IDYES);
      return IDOK;
    });
    EXPECT_EQ(MessageBoxA(nullptr, "Save?", "", MB_YESNO), IDNO);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
  }
  SetRunMode(RUNMODE_VST3);
  EXPECT_EQ(ShowMessageBoxWindow(nullptr, "x", "", MB_YESNO), 0);
  SetRunMode(RUNMODE_AUTHORING);
  // Without a display and without a script the window cannot show.
  const char* display = std::getenv("DISPLAY");
  // The value is copied because the pointer from getenv need not stay valid once the environment
  // changes.
  const std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  // Called directly, the window function reports with 0 that it showed nothing. MessageBoxA then
  // has to supply an answer itself, which is the first button, IDYES.
  EXPECT_EQ(ShowMessageBoxWindow(nullptr, "x", "", MB_YESNO), 0);
  EXPECT_EQ(MessageBoxA(nullptr, "x", "", MB_YESNO), IDYES) << "logged, with the default answer";
  // The variable is put back only if it was set before, so an unset one does not come back as an
  // empty string.
  if (display) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
