// Message boxes of a stand-alone program, on an X server of the test's own: while the
// program's window shows, a box is a window of its own over it, centred on it, and
// answers the button the user clicks; without the window it is logged and answered
// with its first button. Every box reaches the recorder tests read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/RunMode.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/CMessageBoxDialog.h"
#include "engine/root/CSynth.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/msgbox.h"
#include "runnel/CProgramWnd.h"
#include "tools/tests/PluginTestKit.h"

// Last: Xlib's macros would rename declarations of the same names.
#include "tools/tests/X11HostKit.h"
#include <X11/extensions/XTest.h>

namespace {

using namespace qm::test;

struct ScreenBox {
  int x = 0, y = 0, width = 0, height = 0;
};
ScreenBox BoxOf(Display* d, Window w) {
  XWindowAttributes a{};
  XGetWindowAttributes(d, w, &a);
  ScreenBox box;
  Window child = 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &box.x, &box.y, &child);
  box.width = a.width;
  box.height = a.height;
  return box;
}

class ProgramMessageBox : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    ASSERT_TRUE(m_server.Started());
    setenv("DISPLAY", m_server.Name().c_str(), 1);
    m_x = XOpenDisplay(m_server.Name().c_str());
    ASSERT_NE(m_x, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    StartupGdiplus();
    SetRunMode(RUNMODE_PROGRAM);
    InstallMessageBoxWindow();
    m_engine = std::make_unique<CSynth>();
    m_window = std::make_unique<CProgramWnd>(0, [] {});
    ASSERT_TRUE(m_window->Open(*m_engine, *m_engine->GetRootModule(), 600, 400, "Program", false));
    m_window->DispatchEvents();
  }
  void TearDown() override {
    SetMessageBoxWindow(nullptr);
    if (m_window) m_window->Destroy();
    m_window.reset();
    m_engine.reset();
    if (m_x) XCloseDisplay(m_x);
    ModuleTest::TearDown();
  }

  // Shows the box on this thread (the window's) while a user on another thread waits
  // for its window and clicks its rightmost button; the box's place on the screen.
  int AskWhileUserClicksLast(UINT type, ScreenBox& shownAt, Window& transientFor) {
    std::thread user([&] {
      Display* d = XOpenDisplay(m_server.Name().c_str());
      Window box = 0;
      if (Eventually([&] { return (box = FindShown(d, "Presets")) != 0; })) {
        shownAt = BoxOf(d, box);
        XGetTransientForHint(d, box, &transientFor);
        // The buttons stand in a row at the bottom right: 80 by 24, 16 from the edges.
        XTestFakeMotionEvent(d, 0, shownAt.x + shownAt.width - 16 - 40, shownAt.y + shownAt.height - 16 - 12,
                             CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
      }
      XSync(d, False);
      XCloseDisplay(d);
    });
    const int answer = MessageBoxA(nullptr, "Reset all presets?", "Presets", type);
    user.join();
    return answer;
  }

  CVirtualDisplay m_server;
  Display* m_x = nullptr;
  std::unique_ptr<CSynth> m_engine;
  std::unique_ptr<CProgramWnd> m_window;
};

TEST_F(ProgramMessageBox, AYesNoBoxShowsOverTheProgramWindowAndAnswersTheButtonClicked) {
  ScreenBox at;
  Window transientFor = 0;
  EXPECT_EQ(AskWhileUserClicksLast(MB_YESNO | MB_ICONQUESTION, at, transientFor), IDNO);
  EXPECT_EQ(transientFor, (Window)m_window->GetWindowId());
  // Centred on the program's window (600 by 400 at the screen's corner).
  EXPECT_NEAR(at.x + at.width / 2, 300, 1);
  EXPECT_NEAR(at.y + at.height / 2, 200, 1);
}

TEST_F(ProgramMessageBox, EveryBoxIsRecordedAndWithoutTheWindowTheFirstButtonAnswers) {
  qm::MessageBoxRecorder boxes;
  boxes.LetWindowsShow(true);
  ScreenBox at;
  Window transientFor = 0;
  EXPECT_EQ(AskWhileUserClicksLast(MB_YESNOCANCEL, at, transientFor), IDCANCEL);
  // The window gone: logged and answered with Yes, nothing shown.
  m_window->Destroy();
  EXPECT_EQ(MessageBoxA(nullptr, "Reset all presets?", "Presets", MB_YESNO), IDYES);
  EXPECT_EQ(FindShown(m_x, "Presets"), 0u);
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Reset all presets?", "Reset all presets?"}));
}

}  // namespace
