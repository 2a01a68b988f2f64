// An exported program's window on an X server of the test's own: the panel's size
// times the zoom, the program's name as its title, the panel's picture, full screen
// asked for with style bit 4, Escape ending the program with style bit 3, the loading
// window of bit 5, the menu that a right click opens with bits 0 and 1, and a title
// that says when the program plays through no audio device.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cmake/MissingDependency.h"
#include "runnel/tests/ProgramTestKit.h"
#include "tools/tests/PluginTestKit.h"

// Last: Xlib's macros would rename declarations of the same names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

using namespace qm::test;

// The tone example's panel: 20 by 10 grid squares at zoom 8, in its colour.
constexpr int kPanelWidth = 160, kPanelHeight = 80;
constexpr unsigned long kPanelRgb = 0x2E4A62;

std::string WindowName(Display* display, Window window) {
  char* name = nullptr;
  if (!XFetchName(display, window, &name) || !name) return std::string();
  std::string text = name;
  XFree(name);
  return text;
}

// The top-level window of that title, or 0.
Window FindWindow(Display* display, const std::string& title) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i)
    if (WindowName(display, children[i]) == title) found = children[i];
  if (children) XFree(children);
  return found;
}

class ProgramWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!m_server.Started()) QM_MISSING << "no Xvfb";
    m_display = XOpenDisplay(m_server.Name().c_str());
    ASSERT_NE(m_display, nullptr);
    // The program's windows come and go while the test lists them: a window gone
    // between the listing and the reading of its name has no name, not an exit.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  void TearDown() override {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_display) XCloseDisplay(m_display);
  }
  // Starts the program on the test's display; its window, or 0.
  // `tempFolder`, when given, is the program's TMPDIR.
  Window Start(const std::string& program, const std::string& title, const std::string& tempFolder = {}) {
    const std::string display = "DISPLAY=" + m_server.Name();
    const std::string temp = "TMPDIR=" + tempFolder;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      if (entry.rfind("DISPLAY=", 0) != 0 && (tempFolder.empty() || entry.rfind("TMPDIR=", 0) != 0))
        env.push_back(*e);
    }
    env.push_back(const_cast<char*>(display.c_str()));
    if (!tempFolder.empty()) env.push_back(const_cast<char*>(temp.c_str()));
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    if (posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv, env.data()) != 0) return 0;
    // The title comes before the window is mapped: focus and pictures need it viewable.
    Window window = 0;
    WaitFor(
        [&] {
          window = FindWindow(m_display, title);
          XWindowAttributes attributes{};
          return window && XGetWindowAttributes(m_display, window, &attributes) &&
                 attributes.map_state == IsViewable;
        },
        std::chrono::seconds(20));
    return window;
  }
  void PressEscape(Window window) {
    XSetInputFocus(m_display, window, RevertToParent, CurrentTime);
    for (int type : {KeyPress, KeyRelease}) {
      XEvent e{};
      e.xkey.type = type;
      e.xkey.display = m_display;
      e.xkey.window = window;
      e.xkey.root = DefaultRootWindow(m_display);
      e.xkey.keycode = XKeysymToKeycode(m_display, XK_Escape);
      e.xkey.same_screen = True;
      XSendEvent(m_display, window, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
    }
    XFlush(m_display);
  }
  bool Ended(int& status, std::chrono::milliseconds limit) {
    int raw = 0;
    if (!WaitFor([&] { return waitpid(m_pid, &raw, WNOHANG) == m_pid; }, limit)) return false;
    m_pid = 0;
    // A program that a signal ended gives 128 + the signal, as a shell says it.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return true;
  }

  CVirtualDisplay m_server;
  Display* m_display = nullptr;
  ScratchFolder m_dir{"qm-program-window"};
  pid_t m_pid = 0;
};

TEST_F(ProgramWindow, ShowsThePanelTitledWithItsNameAndEscapeQuits) {
  const std::string program =
      ExportExampleProgram(m_dir, "--tone", "Tone Window", {"--escape-quits", "--full-screen", "--offline-devices"});
  ASSERT_FALSE(program.empty());
  const Window window = Start(program, "Tone Window");
  ASSERT_NE(window, 0u) << "no window titled with the program's name";
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(m_display, window, &attributes));
  EXPECT_EQ(attributes.width, kPanelWidth);
  EXPECT_EQ(attributes.height, kPanelHeight);

  // Bit 4: full screen asked of the window manager.
  const Atom state = XInternAtom(m_display, "_NET_WM_STATE", False);
  const Atom fullScreen = XInternAtom(m_display, "_NET_WM_STATE_FULLSCREEN", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(m_display, window, state, 0, 8, False, XA_ATOM, &type, &format, &count, &after, &data),
            Success);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(reinterpret_cast<Atom*>(data)[0], fullScreen);
  XFree(data);

  // The panel's picture: its colour over the whole window, once it is drawn.
  int matching = 0;
  WaitFor(
      [&] {
        XImage* image = XGetImage(m_display, window, 0, 0, kPanelWidth, kPanelHeight, AllPlanes, ZPixmap);
        if (!image) return false;
        matching = 0;
        for (int y = 0; y < kPanelHeight; y += 4)
          for (int x = 0; x < kPanelWidth; x += 4) {
            const unsigned long p = XGetPixel(image, x, y) & 0xFFFFFF;
            const int dr = (int)(p >> 16) - 0x2E, dg = (int)((p >> 8) & 0xFF) - 0x4A, db = (int)(p & 0xFF) - 0x62;
            if (std::abs(dr) <= 2 && std::abs(dg) <= 2 && std::abs(db) <= 2) ++matching;
          }
        XDestroyImage(image);
        return matching == (kPanelWidth / 4) * (kPanelHeight / 4);
      },
      std::chrono::seconds(10));
  EXPECT_EQ(matching, (kPanelWidth / 4) * (kPanelHeight / 4)) << "pixels of the panel's colour " << std::hex << kPanelRgb;

  PressEscape(window);
  int status = -1;
  ASSERT_TRUE(Ended(status, std::chrono::seconds(5))) << "Escape did not end the program";
  EXPECT_EQ(status, 0);
}

TEST_F(ProgramWindow, WithoutItsStyleBitEscapeLeavesTheProgramRunning) {
  const std::string program = ExportExampleProgram(m_dir, "--tone", "Tone Stays", {"--style", "0", "--offline-devices"});
  ASSERT_FALSE(program.empty());
  const Window window = Start(program, "Tone Stays");
  ASSERT_NE(window, 0u);
  PressEscape(window);
  // The key reached the program once the server has passed it on and the program
  // has had time for a few of its 10 ms ticks; it still runs, and SIGINT ends it.
  XSync(m_display, False);
  int status = -1;
  EXPECT_FALSE(Ended(status, std::chrono::milliseconds(300)));
  ASSERT_EQ(kill(m_pid, SIGINT), 0);
  ASSERT_TRUE(Ended(status, std::chrono::seconds(5)));
  EXPECT_EQ(status, 0);
}

// A synthesiser started with audio finds no server for its module's pins: its
// window's title says that it plays through no audio device.
TEST_F(ProgramWindow, WithoutAnAudioDeviceTheTitleSaysSo) {
  const std::string program = ExportExampleProgram(m_dir, "", "Synth Quiet", {"--start-audio"});
  ASSERT_FALSE(program.empty());
  CNoJackServer noServer;
  const Window window = Start(program, "Synth Quiet (no audio device)");
  EXPECT_NE(window, 0u);
  ASSERT_EQ(kill(m_pid, SIGINT), 0);
  int status = -1;
  ASSERT_TRUE(Ended(status, std::chrono::seconds(5)));
  EXPECT_EQ(status, 0);
}

// The first mapped override-redirect window (a menu of the program's), or 0.
Window FindMenuWindow(Display* display, XWindowAttributes& found) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window menu = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !menu; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.override_redirect &&
        attributes.map_state == IsViewable) {
      menu = children[i];
      found = attributes;
    }
  }
  if (children) XFree(children);
  return menu;
}

TEST_F(ProgramWindow, ARightClickOpensTheMenuWhoseQuitEndsTheProgram) {
  // Bit 1 alone: "Quit" only; bits 0 and 1: the devices first, "Quit" last.
  for (const char* style : {"2", "3"}) {
    SCOPED_TRACE(style);
    const std::string name = std::string("Tone Menu ") + style;
    const std::string program = ExportExampleProgram(m_dir, "--tone", name, {"--style", style, "--offline-devices"});
    ASSERT_FALSE(program.empty());
    const Window window = Start(program, name);
    ASSERT_NE(window, 0u);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), kPanelWidth / 2, kPanelHeight / 2, &x, &y,
                          &child);
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(m_display, 3, True, CurrentTime);
    XTestFakeButtonEvent(m_display, 3, False, CurrentTime);
    XSync(m_display, False);
    XWindowAttributes menu{};
    ASSERT_TRUE(WaitFor([&] { return FindMenuWindow(m_display, menu) != 0; }, std::chrono::seconds(10)))
        << "no menu opened";
    if (std::string(style) == "3") {
      EXPECT_GT(menu.height, 40) << "the devices come before Quit";
    }
    // The middle of the last row: "Quit".
    XTestFakeMotionEvent(m_display, -1, menu.x + menu.width / 2, menu.y + menu.height - 12, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    XSync(m_display, False);
    int status = -1;
    ASSERT_TRUE(Ended(status, std::chrono::seconds(10))) << "Quit did not end the program";
    EXPECT_EQ(status, 0);
  }
}

TEST_F(ProgramWindow, BitFiveShowsALoadingWindowUntilThePanelsWindowComes) {
  XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
  const std::string program = ExportExampleProgram(m_dir, "--tone", "Tone Loads", {"--style", "32", "--offline-devices"});
  ASSERT_FALSE(program.empty());
  const Window window = Start(program, "Tone Loads");
  ASSERT_NE(window, 0u);
  XSync(m_display, False);
  // The windows made and gone before the panel's: the loading window is one of them.
  Window loading = 0;
  bool destroyed = false;
  XEvent event;
  while (XPending(m_display)) {
    XNextEvent(m_display, &event);
    if (event.type == CreateNotify && !event.xcreatewindow.override_redirect && event.xcreatewindow.width == 320 &&
        event.xcreatewindow.height == 80)
      loading = event.xcreatewindow.window;
    if (event.type == DestroyNotify && loading && event.xdestroywindow.window == loading) destroyed = true;
  }
  EXPECT_NE(loading, 0u) << "no loading window";
  EXPECT_TRUE(destroyed) << "the loading window outlived the load";
  ASSERT_EQ(kill(m_pid, SIGINT), 0);
  int status = -1;
  ASSERT_TRUE(Ended(status, std::chrono::seconds(5)));
  EXPECT_EQ(status, 0);
}

// The desktop's close box (the window asks for the close message, which ends the
// program) and a connection the desktop kills both end the program in order: status
// 0, and the payload's files unpacked into the temporary folder removed.
TEST_F(ProgramWindow, TheCloseBoxOrALostConnectionEndsTheProgramInOrder) {
  struct Row {
    const char* name;
    bool killConnection;
  };
  for (const Row& row : {Row{"Tone Close", false}, Row{"Tone Killed", true}}) {
    SCOPED_TRACE(row.name);
    const std::string program = ExportExampleProgram(m_dir, "--tone", row.name, {"--style", "0", "--offline-devices"});
    ASSERT_FALSE(program.empty());
    const std::string temp = m_dir / (std::string(row.name) + " tmp");
    std::filesystem::create_directories(temp);
    const Window window = Start(program, row.name, temp);
    ASSERT_NE(window, 0u);
    ASSERT_FALSE(std::filesystem::is_empty(temp)) << "the payload unpacked nothing";
    if (row.killConnection) {
      XKillClient(m_display, window);
    } else {
      const Atom protocols = XInternAtom(m_display, "WM_PROTOCOLS", False);
      const Atom remove = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
      Atom* offered = nullptr;
      int count = 0;
      bool asks = false;
      if (XGetWMProtocols(m_display, window, &offered, &count)) {
        for (int i = 0; i < count; ++i) asks = asks || offered[i] == remove;
        XFree(offered);
      }
      EXPECT_TRUE(asks) << "the window takes no close message";
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = window;
      e.xclient.message_type = protocols;
      e.xclient.format = 32;
      e.xclient.data.l[0] = (long)remove;
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(m_display, window, False, NoEventMask, &e);
    }
    XSync(m_display, False);
    int status = -1;
    ASSERT_TRUE(Ended(status, std::chrono::seconds(10))) << "the program still runs";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::filesystem::is_empty(temp)) << "unpacked files left behind";
  }
}

}  // namespace
