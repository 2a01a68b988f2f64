// Message boxes of a stand-alone program, on an X server of the test's own: while the
// program's window shows, a box is a window of its own over it, centred on it, and
// answers the button the user clicks; without the window it is logged and answered
// with its first button. Every box reaches the recorder tests read. Under a
// reparenting window manager the box is transient for the program's own window, not
// the manager's frame, its close button answers as Escape does, and showing it asks
// nothing of the server that the server refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/RunMode.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/CMessageBoxDialog.h"
#include "engine/root/CSynth.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/log.h"
#include "platform/msgbox.h"
#include "runnel/CProgramWnd.h"
#include "tools/tests/PluginTestKit.h"

// Last: Xlib's macros would rename declarations of the same names.
#include "tools/tests/X11HostKit.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>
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
    BeforeWindow();
    m_engine = std::make_unique<CSynth>();
    m_window = std::make_unique<CProgramWnd>(0, [] {});
    ASSERT_TRUE(m_window->Open(*m_engine, *m_engine->GetRootModule(), 600, 400, "Program", false));
    m_window->DispatchEvents();
  }
  virtual void BeforeWindow() {}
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

// A window manager of the test's own, as a desktop's reparents: each top-level window
// that asks to be mapped goes into a frame of its own below a title bar, is marked as
// a client (WM_STATE) and mapped, and its frame shows a moment later.
class CReparentingManager {
 public:
  explicit CReparentingManager(const std::string& display) : m_d(XOpenDisplay(display.c_str())) {
    if (!m_d) return;
    XSelectInput(m_d, DefaultRootWindow(m_d), SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(m_d, False);
    m_thread = std::thread([this] { Run(); });
  }
  ~CReparentingManager() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_d) XCloseDisplay(m_d);
  }
  bool Started() const { return m_d != nullptr; }
  Window FrameOf(Window client) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_frames.find(client);
    return found == m_frames.end() ? 0 : found->second;
  }
  std::vector<Window> Clients() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Window> clients;
    for (const auto& [client, frame] : m_frames) clients.push_back(client);
    return clients;
  }

 private:
  static constexpr int kTitle = 20;
  void Run() {
    while (!m_stop) {
      while (XPending(m_d) > 0) {
        XEvent e{};
        XNextEvent(m_d, &e);
        if (e.type == MapRequest) Manage(e.xmaprequest.window);
        if (e.type == ConfigureRequest) {
          const XConfigureRequestEvent& r = e.xconfigurerequest;
          XWindowChanges changes{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
          XConfigureWindow(m_d, r.window, (unsigned)r.value_mask, &changes);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  void Manage(Window client) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(m_d, client, &a)) return;
    const Window frame =
        XCreateSimpleWindow(m_d, DefaultRootWindow(m_d), a.x, a.y, (unsigned)a.width, (unsigned)a.height + kTitle, 0, 0, 0);
    XReparentWindow(m_d, client, frame, 0, kTitle);
    const Atom wmState = XInternAtom(m_d, "WM_STATE", False);
    const long state[2] = {1, 0};  // NormalState, no icon
    XChangeProperty(m_d, client, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(state), 2);
    XMapWindow(m_d, client);
    XSync(m_d, False);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_frames[client] = frame;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XMapWindow(m_d, frame);
    XSync(m_d, False);
  }

  Display* m_d;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::map<Window, Window> m_frames;
};

class ManagedProgramMessageBox : public ProgramMessageBox {
 protected:
  void BeforeWindow() override {
    m_manager = std::make_unique<CReparentingManager>(m_server.Name());
    ASSERT_TRUE(m_manager->Started());
  }
  void TearDown() override {
    ProgramMessageBox::TearDown();
    m_manager.reset();
  }
  // The managed client of that title once it can be seen, or 0.
  Window ShownClient(Display* d, const char* title) {
    for (Window client : m_manager->Clients()) {
      char* name = nullptr;
      XWindowAttributes a{};
      const bool named = XFetchName(d, client, &name) && name && std::string(name) == title;
      if (name) XFree(name);
      if (named && XGetWindowAttributes(d, client, &a) && a.map_state == IsViewable) return client;
    }
    return 0;
  }
  std::unique_ptr<CReparentingManager> m_manager;
};

TEST_F(ManagedProgramMessageBox, TheBoxIsTransientForTheProgramsWindowAndItsCloseButtonAnswersAsEscape) {
  ASSERT_TRUE(Eventually([&] { return m_manager->FrameOf((Window)m_window->GetWindowId()) != 0; }));
  struct Row {
    const char* name;
    UINT type;
    int answer;  // of the close button
  };
  const Row rows[] = {
      {"OK", MB_OK | MB_ICONINFORMATION, IDOK},
      {"Yes or No", MB_YESNO | MB_ICONQUESTION, IDNO},
      {"Yes, No or Cancel", MB_YESNOCANCEL, IDCANCEL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qm::LogRecorder log;
    Window transientFor = 0;
    bool closes = false;
    std::thread user([&] {
      Display* d = XOpenDisplay(m_server.Name().c_str());
      Window box = 0;
      if (Eventually([&] { return (box = ShownClient(d, "Presets")) != 0; })) {
        XGetTransientForHint(d, box, &transientFor);
        const Atom remove = XInternAtom(d, "WM_DELETE_WINDOW", False);
        Atom* protocols = nullptr;
        int count = 0;
        if (XGetWMProtocols(d, box, &protocols, &count)) {
          for (int i = 0; i < count; ++i) closes = closes || protocols[i] == remove;
          XFree(protocols);
        }
        // The title bar's close button, as the manager sends it.
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = box;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)remove;
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, box, False, NoEventMask, &e);
        XSync(d, False);
        // A box that stays is ended by its last button, so that the test fails
        // rather than waits for ever.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (ShownClient(d, "Presets") && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (ShownClient(d, "Presets")) {
          const ScreenBox at = BoxOf(d, box);
          XTestFakeMotionEvent(d, 0, at.x + at.width - 16 - 40, at.y + at.height - 16 - 12, CurrentTime);
          XTestFakeButtonEvent(d, 1, True, CurrentTime);
          XTestFakeButtonEvent(d, 1, False, CurrentTime);
        }
      }
      XSync(d, False);
      XCloseDisplay(d);
    });
    EXPECT_EQ(MessageBoxA(nullptr, "Reset all presets?", "Presets", row.type), row.answer);
    user.join();
    EXPECT_EQ(transientFor, (Window)m_window->GetWindowId());
    EXPECT_NE(transientFor, m_manager->FrameOf((Window)m_window->GetWindowId()));
    EXPECT_TRUE(closes) << "WM_PROTOCOLS names WM_DELETE_WINDOW";
    EXPECT_EQ(log.Count("refused a request"), 0) << (log.Lines().empty() ? "" : log.Lines()[0]);
  }
}

}  // namespace
