// The editor view on a virtual X display: sizes from the front panel and the zoom,
// the host's sizes applied, the window parented into a window the test host made
// and back under the root, the host's run loop served, the host's keys, and message
// boxes over the open editor.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ModuleEntry.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/CMessageBoxDialog.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/root/CSynth.h"
#include "engine/root/EngineListeners.h"
#include "marvik/CMarvikEditor.h"
#include "marvik/CMarvikPlugin.h"
#include "marvik/tests/PluginTestKit.h"
#include "platform/CX11Window.h"
#include "platform/check.h"
#include "platform/keyboard.h"
#include "platform/log.h"
#include "platform/msgbox.h"
#include "platform/sync.h"
#include "platform/tests/ShippedChecks.h"
#include "platform/timers.h"
#include "platform/window_messages.h"
#include "tools/PayloadPacker.h"
#include "tools/Vst3Host.h"
#include "window/CEditStyled.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"
#include <X11/extensions/XTest.h>

namespace vst3 {
inline bool operator==(const ViewRect& a, const ViewRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& o, const ViewRect& r) {
  return o << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}
}  // namespace vst3

namespace {

using namespace vst3;

// The host's frame with its run loop: records what the view registers.
class FakeRunLoop : public qm::tools::CHostObject<IRunLoop> {
 public:
  tresult registerEventHandler(IEventHandler* handler, int fd) override {
    this->handler = handler;
    this->fd = fd;
    return kResultOk;
  }
  tresult unregisterEventHandler(IEventHandler* h) override {
    if (h == handler) handler = nullptr;
    return kResultOk;
  }
  tresult registerTimer(ITimerHandler* timer, uint64 ms) override {
    this->timer = timer;
    period = ms;
    return kResultOk;
  }
  tresult unregisterTimer(ITimerHandler* t) override {
    if (t == timer) timer = nullptr;
    return kResultOk;
  }
  IEventHandler* handler = nullptr;
  ITimerHandler* timer = nullptr;
  int fd = -1;
  uint64 period = 0;

 private:
  const Iid& FaceIid() const override { return kIRunLoopIid; }
};

class FakeFrame : public IPlugFrame {
 public:
  explicit FakeFrame(FakeRunLoop* loop) : m_loop(loop) {}
  tresult queryInterface(const char* iid, void** obj) override {
    if (IidEquals(iid, kIRunLoopIid) && m_loop) {
      m_loop->addRef();
      *obj = static_cast<IRunLoop*>(m_loop);
      return kResultOk;
    }
    if (IidEquals(iid, kFUnknownIid) || IidEquals(iid, kIPlugFrameIid)) {
      *obj = static_cast<IPlugFrame*>(this);
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 addRef() override { return 2; }
  uint32 release() override { return 1; }
  tresult resizeView(IPlugView*, ViewRect* rect) override {
    resized.push_back(*rect);
    return kResultOk;
  }
  std::vector<ViewRect> resized;

 private:
  FakeRunLoop* m_loop;
};


class PluginEditor : public qm::test::X11HostTest {
 protected:
  void SetUp() override {
    qm::test::X11HostTest::SetUp();
    if (!Ready()) return;
    m_savedEntry.Save();
    const CPluginHeader header = qm::test::PluginHeader("Editor");
    qm::test::InstallSchematic(
        header, qm::test::SchematicWithRecord(qm::test::ModuleRecord({}, {}, false, {CInstModuleGui::kFrontPanelId})));
    m_plugin = new CMarvikPlugin;
    m_gui = dynamic_cast<CInstModuleGui*>(m_plugin->GetPluginModule()->GetFrontPanelGui());
    ASSERT_NE(m_gui, nullptr);
    const CRectF area = m_gui->GetArea();
    m_gui->SetArea(false, CRectF{area.x, area.y, 400, 300});
    m_plugin->GetEngine()->GetRootModule()->m_zoom = 2.0f;
  }
  void TearDown() override {
    if (m_plugin) static_cast<IComponent*>(m_plugin)->release();
    m_savedEntry.Restore();
    ResetKeyStates();
    qm::test::X11HostTest::TearDown();
  }
  IPlugView* View() { return m_plugin->createView("editor"); }
  // A key event sent to the window, as the server delivers one typed into it.
  void SendKey(Window window, KeySym sym, int type) {
    XEvent e{};
    e.xkey.type = type;
    e.xkey.display = m_x;
    e.xkey.window = window;
    e.xkey.root = DefaultRootWindow(m_x);
    e.xkey.keycode = XKeysymToKeycode(m_x, sym);
    e.xkey.same_screen = True;
    XSendEvent(m_x, window, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
  }

  qm::test::CSavedPluginEntry m_savedEntry;
  CMarvikPlugin* m_plugin = nullptr;
  CInstModuleGui* m_gui = nullptr;
};

TEST_F(PluginEditor, OnlyTheEditorNameMakesAViewForTheX11Type) {
  EXPECT_EQ(m_plugin->createView("Editor"), nullptr);
  EXPECT_EQ(m_plugin->createView(nullptr), nullptr);
  IPlugView* view = View();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported("HWND"), kInvalidArgument);
  EXPECT_EQ(view->attached(reinterpret_cast<void*>(m_host), "HWND"), kInvalidArgument);
  EXPECT_EQ(view->onWheel(1.0f), kResultFalse);
  EXPECT_EQ(view->checkSizeConstraint(nullptr), kResultTrue);
  EXPECT_EQ(view->canResize(), kResultFalse);
  view->release();
}

TEST_F(PluginEditor, SizesFollowThePanelAndTheZoomAndTheHostsSizesReachThePanel) {
  GetMarvikApp().m_header.m_editorResizable = true;  // the host's sizes are taken
  IPlugView* view = View();
  ViewRect rect{};
  EXPECT_EQ(view->getSize(nullptr), kInvalidArgument);
  ASSERT_EQ(view->getSize(&rect), kResultOk);
  EXPECT_EQ(rect, (ViewRect{0, 0, 800, 600}));
  ASSERT_EQ(view->attached(reinterpret_cast<void*>(m_host), "X11EmbedWindowID"), kResultOk);
  const Window ours = m_plugin->GetWindow()->GetWindowId();
  EXPECT_EQ(SizeOf(ours), std::make_pair(800, 600));
  ViewRect wanted{0, 0, 1000, 500};
  EXPECT_EQ(view->onSize(&wanted), kResultOk);
  EXPECT_FLOAT_EQ(m_gui->GetArea().w, 500);
  EXPECT_FLOAT_EQ(m_gui->GetArea().h, 250);
  EXPECT_EQ(SizeOf(ours), std::make_pair(1000, 500));
  ASSERT_EQ(view->getSize(&rect), kResultOk);
  EXPECT_EQ(rect, (ViewRect{0, 0, 1000, 500}));
  EXPECT_EQ(view->onSize(nullptr), kResultOk);
  EXPECT_EQ(view->removed(), kResultOk);
  view->release();
}

// The export's resizable flag: without it the view keeps the panel's size (the host's
// rectangle becomes it, another size is refused); with it every size is taken.
TEST_F(PluginEditor, ANonResizableEditorRefusesAnotherSize) {
  struct Row {
    bool resizable;
    ViewRect constrained;
    tresult constraintAnswer, sizeAnswer;
    std::pair<int, int> window;
    float panelWidth;
  };
  const Row rows[] = {
      {false, {10, 20, 810, 620}, kResultFalse, kResultFalse, {800, 600}, 400},
      {true, {10, 20, 1010, 520}, kResultTrue, kResultOk, {1000, 500}, 500},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.resizable ? "resizable" : "fixed");
    GetMarvikApp().m_header.m_editorResizable = row.resizable;
    m_gui->SetArea(false, CRectF{m_gui->GetArea().x, m_gui->GetArea().y, 400, 300});
    IPlugView* view = View();
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(m_host), "X11EmbedWindowID"), kResultOk);
    ViewRect asked{10, 20, 1010, 520};
    EXPECT_EQ(view->checkSizeConstraint(&asked), row.constraintAnswer);
    EXPECT_EQ(asked, row.constrained);
    ViewRect own{0, 0, 800, 600};
    EXPECT_EQ(view->onSize(&own), kResultOk) << "its own size is always taken";
    ViewRect other{0, 0, 1000, 500};
    EXPECT_EQ(view->onSize(&other), row.sizeAnswer);
    EXPECT_EQ(SizeOf(m_plugin->GetWindow()->GetWindowId()), row.window);
    EXPECT_FLOAT_EQ(m_gui->GetArea().w, row.panelWidth);
    ViewRect now{};
    view->getSize(&now);
    EXPECT_EQ(now, (ViewRect{0, 0, row.window.first, row.window.second}));
    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
  }
}

TEST_F(PluginEditor, AttachParentsAndServesTheRunLoopAndRemovedUndoesItAll) {
  FakeRunLoop loop;
  FakeFrame frame(&loop);
  IPlugView* view = View();
  view->setFrame(&frame);
  ASSERT_EQ(view->attached(reinterpret_cast<void*>(m_host), "X11EmbedWindowID"), kResultOk);
  const Window ours = m_plugin->GetWindow()->GetWindowId();
  EXPECT_EQ(ParentOf(ours), m_host);
  EXPECT_TRUE(Mapped(ours));
  EXPECT_TRUE(m_plugin->GetEngine()->IsEditorOpen());
  EXPECT_EQ(m_plugin->GetCurrentEditor(), static_cast<CMarvikEditor*>(view));
  ASSERT_NE(loop.timer, nullptr);
  EXPECT_EQ(loop.period, 10u);
  ASSERT_NE(loop.handler, nullptr);
  EXPECT_EQ(loop.fd, m_plugin->GetWindow()->GetConnectionFd());
  loop.timer->onTimer();
  loop.handler->onFDIsSet(loop.fd);
  EXPECT_FALSE(static_cast<CMarvikEditor*>(view)->HasOwnUiThread());
  // The engine asks for a new size: the host's frame hears of it.
  m_plugin->ResizeEditor();
  ASSERT_EQ(frame.resized.size(), 1u);
  EXPECT_EQ(frame.resized[0], (ViewRect{0, 0, 800, 600}));

  ASSERT_EQ(view->removed(), kResultOk);
  EXPECT_EQ(ParentOf(ours), DefaultRootWindow(m_x));
  EXPECT_FALSE(Mapped(ours));
  EXPECT_FALSE(m_plugin->GetEngine()->IsEditorOpen());
  EXPECT_EQ(loop.timer, nullptr);
  EXPECT_EQ(loop.handler, nullptr);
  EXPECT_EQ(m_plugin->GetCurrentEditor(), nullptr);
  // A view can be attached again.
  ASSERT_EQ(view->attached(reinterpret_cast<void*>(m_host), "X11EmbedWindowID"), kResultOk);
  EXPECT_TRUE(Mapped(ours));
  view->removed();
  view->release();
}

std::atomic<int> g_failingFires{0}, g_goodFires{0};
void OnFailingTimer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  ++g_failingFires;
  QM_CHECK(g_failingFires.load() < 0, "a timer of the host's thread that fails its check");
}
void OnGoodTimer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  ++g_goodFires;
}

// A check that fails inside a host's call of the view, or inside a turn of the host's
// run loop, ends only that call (the shipped libraries' way; test programs abort): one
// log line, a failure result, and the next call works.
TEST_F(PluginEditor, AFailedCheckInAViewCallOrARunLoopTurnEndsOnlyThatCall) {
  qm::test::CShippedChecks shipped;
  GetMarvikApp().m_header.m_editorResizable = true;
  FakeRunLoop loop;
  FakeFrame frame(&loop);
  IPlugView* view = View();
  view->setFrame(&frame);
  qm::LogRecorder log;
  // A lock ranked above the user-interface side, held by the host's thread: every call
  // that takes the UI lock fails its rank check.
  CCriticalSection above(ELockRank::kWindow);
  ViewRect size{0, 0, 600, 400};
  {
    CSingleLock held(&above);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(m_host), "X11EmbedWindowID"), kInternalError);
  }
  ASSERT_EQ(view->attached(reinterpret_cast<void*>(m_host), "X11EmbedWindowID"), kResultOk);
  ASSERT_NE(loop.timer, nullptr);
  {
    CSingleLock held(&above);
    EXPECT_EQ(view->onSize(&size), kInternalError);
    EXPECT_EQ(view->onKeyDown('a', 0, 0), kInternalError);
  }
  EXPECT_EQ(log.Count("View attached failed: check failed: a lock is taken against the lock ranks"), 1);
  EXPECT_EQ(log.Count("View onSize failed: check failed: a lock is taken against the lock ranks"), 1);
  EXPECT_EQ(log.Count("View onKeyDown failed: check failed: a lock is taken against the lock ranks"), 1);
  EXPECT_EQ(view->onSize(&size), kResultOk);
  EXPECT_EQ(SizeOf(m_plugin->GetWindow()->GetWindowId()), std::make_pair(600, 400));

  // The host's timer reaches a timer of its thread that fails its check.
  SetTimer(nullptr, 0, 1, &OnFailingTimer);
  for (int i = 0; i < 1000 && g_failingFires.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    loop.timer->onTimer();
  }
  EXPECT_EQ(g_failingFires.load(), 1);
  EXPECT_EQ(log.Count("View onTimer failed: check failed: a timer of the host's thread that fails its check"), 1);
  SetTimer(nullptr, 0, 1, &OnGoodTimer);
  for (int i = 0; i < 1000 && g_goodFires.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    loop.timer->onTimer();
  }
  EXPECT_EQ(g_goodFires.load(), 1);
  EXPECT_EQ(log.Lines().size(), 4u);
  EXPECT_FALSE(qm::locks::IsRankHeld(ELockRank::kUserInterfaceSide));
  EXPECT_EQ(view->removed(), kResultOk);
  view->release();
}

// Whether the descriptor has something to read (waits up to waitMs for it).
bool Readable(int fd, int waitMs) {
  pollfd watched{fd, POLLIN, 0};
  return poll(&watched, 1, waitMs) > 0 && (watched.revents & POLLIN);
}

// The host turns its timer 100 times a second and calls the connection's handler when
// the descriptor is readable: a timer's turn reads nothing from the connection, so
// what arrived there is left to the handler.
TEST_F(PluginEditor, TheHostsTimerLeavesWhatArrivedOnTheConnectionToItsHandler) {
  FakeRunLoop loop;
  FakeFrame frame(&loop);
  IPlugView* view = View();
  view->setFrame(&frame);
  ASSERT_EQ(view->attached(reinterpret_cast<void*>(m_host), "X11EmbedWindowID"), kResultOk);
  ASSERT_NE(loop.handler, nullptr);
  for (int round = 0; round < 3; ++round) {
    XSync(m_x, False);
    loop.handler->onFDIsSet(loop.fd);
    loop.timer->onTimer();
  }
  ASSERT_FALSE(Readable(loop.fd, 0));
  loop.timer->onTimer();
  EXPECT_FALSE(Readable(loop.fd, 0));

  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = m_plugin->GetWindow()->GetWindowId();
  message.xclient.message_type = XInternAtom(m_x, "QM_TEST_MESSAGE", False);
  message.xclient.format = 32;
  XSendEvent(m_x, message.xclient.window, False, 0, &message);
  XSync(m_x, False);
  ASSERT_TRUE(Readable(loop.fd, 5000)) << "the server delivered the message";
  loop.timer->onTimer();
  EXPECT_TRUE(Readable(loop.fd, 0)) << "the timer's turn read the connection";
  loop.handler->onFDIsSet(loop.fd);
  EXPECT_FALSE(Readable(loop.fd, 0));
  EXPECT_EQ(view->removed(), kResultOk);
  view->release();
}

TEST_F(PluginEditor, AHostWithoutARunLoopGetsOurOwnUiThread) {
  FakeFrame frame(nullptr);
  IPlugView* view = View();
  view->setFrame(&frame);
  ASSERT_EQ(view->attached(reinterpret_cast<void*>(m_host), "X11EmbedWindowID"), kResultOk);
  EXPECT_TRUE(static_cast<CMarvikEditor*>(view)->HasOwnUiThread());
  EXPECT_EQ(ParentOf(m_plugin->GetWindow()->GetWindowId()), m_host);
  ASSERT_EQ(view->removed(), kResultOk);
  EXPECT_FALSE(static_cast<CMarvikEditor*>(view)->HasOwnUiThread());
  view->release();
}

// Two instances, one served by the host's run loop and one by our own UI thread,
// opened and closed again and again: what AddressSanitizer checks in its build.
TEST_F(PluginEditor, TwoInstancesOpenAndCloseTwentyTimes) {
  if (!Ready()) return;
  GetMarvikApp().m_header.m_editorResizable = true;  // the host's sizes are taken
  auto* other = new CMarvikPlugin;
  FakeRunLoop loop;
  FakeFrame withLoop(&loop), withoutLoop(nullptr);
  for (int round = 0; round < 20; ++round) {
    IPlugView* first = View();
    IPlugView* second = other->createView("editor");
    first->setFrame(&withLoop);
    second->setFrame(&withoutLoop);
    ASSERT_EQ(first->attached(reinterpret_cast<void*>(m_host), "X11EmbedWindowID"), kResultOk);
    ASSERT_EQ(second->attached(reinterpret_cast<void*>(m_host), "X11EmbedWindowID"), kResultOk);
    ASSERT_NE(loop.timer, nullptr);
    loop.timer->onTimer();
    ViewRect size{0, 0, 300 + round, 200};
    EXPECT_EQ(second->onSize(&size), kResultOk);
    EXPECT_EQ(first->removed(), kResultOk);
    EXPECT_EQ(second->removed(), kResultOk);
    first->release();
    second->release();
  }
  static_cast<IComponent*>(other)->release();
}

// A host destroys its frame (our window with it) before it removes the view, then
// opens the view into a new frame: the frame gets one mapped child showing the panel,
// whether the host's loop read the notice first, did not, or our own thread served.
TEST_F(PluginEditor, AfterTheHostDestroyedItsFrameTheViewOpensIntoANewFrameAndDrawsThePanel) {
  struct Row {
    const char* name;
    bool hostLoop;
    bool served;  // the host's loop turns between the frame's end and removed
  };
  const Row rows[] = {{"host loop, served", true, true}, {"host loop, not served", true, false},
                      {"our own thread", false, false}};
  constexpr uint32_t kFrameRgb = 0x123456;
  auto makeFrame = [&] {
    const Window w = XCreateSimpleWindow(m_x, m_host, 0, 0, 900, 700, 0, 0, kFrameRgb);
    XMapWindow(m_x, w);
    XSync(m_x, False);
    return w;
  };
  StartupGdiplus();  // the library entry starts it in a host
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeRunLoop loop;
    FakeFrame frame(row.hostLoop ? &loop : nullptr);
    IPlugView* view = View();
    view->setFrame(&frame);
    const Window first = makeFrame();
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(first), "X11EmbedWindowID"), kResultOk);
    if (row.hostLoop) loop.timer->onTimer();
    const uint32_t panel = PixelOf(m_plugin->GetWindow()->GetWindowId(), 20, 20);
    ASSERT_NE(panel, 0u);
    ASSERT_NE(panel, 0xFF000000u | kFrameRgb) << "the panel differs from the frame";
    XDestroyWindow(m_x, first);
    XSync(m_x, False);
    if (row.served) {
      loop.handler->onFDIsSet(loop.fd);
      EXPECT_EQ(loop.handler, nullptr) << "the closed connection is no longer watched";
    }
    ASSERT_EQ(view->removed(), kResultOk);
    const Window second = makeFrame();
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(second), "X11EmbedWindowID"), kResultOk);
    if (row.hostLoop) {
      loop.timer->onTimer();
      EXPECT_NE(loop.handler, nullptr);
      EXPECT_EQ(loop.fd, m_plugin->GetWindow()->GetConnectionFd());
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(m_x, second, &root, &parent, &children, &count);
    ASSERT_EQ(count, 1u);
    const Window child = children[0];
    XFree(children);
    EXPECT_EQ(child, m_plugin->GetWindow()->GetWindowId());
    EXPECT_TRUE(Mapped(child));
    EXPECT_EQ(PixelOf(child, 20, 20), panel);
    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
    XDestroyWindow(m_x, second);
  }
}

TEST(PluginEditorKeys, HostKeysTranslateAsTheTableSays) {
  struct Row {
    const char* name;
    char16 key;
    int16 code;
    bool bitwig;
    int expected;
  };
  const Row rows[] = {
      {"F13", 0, 65, false, 124},
      {"tab", 0, 2, false, 9},
      {"beyond the table", 0, 100, false, 100},
      {"ASCII key code", 0, 128 + 17, false, 65},
      {"space", 0, 7, false, 32},
      {"Bitwig passes the code", 0, 65, true, 65},
      {"a letter types its key", u'a', 0, false, 'A'},
      {"a shifted character stays a character", u'A', 0, false, 'A'},
      {"a character that needs Shift", u'!', 0, false, '!'},
      {"a comma has a key of its own", u',', 0, false, 0xBC},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CMarvikEditor::TranslateVstKey(row.key, row.code, row.bitwig), row.expected);
  }
}

TEST_F(PluginEditor, OnceOurWindowHasKeysOfItsOwnTheHostsCopiesStayWithTheHost) {
  // The host's run loop drives the window, so only this thread reads its events
  // (without one our own UI thread would race the test for them).
  FakeRunLoop loop;
  FakeFrame frame(&loop);
  IPlugView* view = View();
  view->setFrame(&frame);
  ASSERT_EQ(view->attached(reinterpret_cast<void*>(m_host), "X11EmbedWindowID"), kResultOk);
  CSchematicWnd* window = m_plugin->GetWindow();
  // Before the window has had a key of its own, the host's keys go on (no listener
  // takes them here, so the answer is false, but nothing is refused).
  EXPECT_EQ(view->onKeyDown(0, 2, 0), kResultFalse);
  EXPECT_TRUE(window->TakesHostKeys());
  // Keys sent to our window: Shift twice (the second a repeat) and A.
  XSetInputFocus(m_x, window->GetWindowId(), RevertToParent, CurrentTime);
  SendKey(window->GetWindowId(), 0xFFE1, KeyPress);
  SendKey(window->GetWindowId(), 0xFFE1, KeyPress);
  SendKey(window->GetWindowId(), 'a', KeyPress);
  // Once the server has answered us, it has written the events to the plug-in's
  // connection as well.
  XSync(m_x, False);
  EXPECT_GE(window->DispatchEvents(), 3);
  EXPECT_TRUE(IsKeyDown(VK_SHIFT));
  EXPECT_TRUE(IsKeyDown('A'));
  EXPECT_FALSE(window->TakesHostKeys());
  EXPECT_EQ(view->onKeyDown(0, 2, 0), kResultFalse);
  // They are refused only while the focus is on our window: with the focus on the
  // host's window ours gets no keys, so the host's reach the keyboard listeners.
  struct Heard : IKeyboardListener {
    using IKeyboardListener::IKeyboardListener;
    bool OnKeyDown(int, int key, int, int) override {
      keys.push_back(key);
      return true;
    }
    bool OnKeyUp(int, int, int, int) override { return true; }
    std::vector<int> keys;
  } heard(m_plugin->GetEngine());
  m_plugin->GetEngine()->AddKeyboardListener(&heard);
  struct Row {
    const char* name;
    bool focusOnHost;
    tresult answer;
    std::vector<int> keys;
  };
  const Row rows[] = {
      {"focus on our window: the window has the key itself", false, kResultFalse, {}},
      {"focus on the host's window", true, kResultTrue, {VK_TAB}},
      {"focus back on our window", false, kResultFalse, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    heard.keys.clear();
    XSetInputFocus(m_x, row.focusOnHost ? m_host : window->GetWindowId(), RevertToParent, CurrentTime);
    XSync(m_x, False);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_x, &focus, &revert);
    EXPECT_EQ(focus, row.focusOnHost ? m_host : window->GetWindowId());
    EXPECT_EQ(view->onKeyDown(0, 2, 0), row.answer);  // the VST tab key
    EXPECT_EQ(heard.keys, row.keys);
    view->onKeyUp(0, 2, 0);
  }
  m_plugin->GetEngine()->RemoveKeyboardListener(&heard);
  view->removed();
  view->release();
}

TEST_F(PluginEditor, KeysAHostSendsOnlyThroughOnKeyDownReachAnOpenEditBox) {
  FakeRunLoop loop;
  FakeFrame frame(&loop);
  IPlugView* view = View();
  view->setFrame(&frame);
  ASSERT_EQ(view->attached(reinterpret_cast<void*>(m_host), "X11EmbedWindowID"), kResultOk);
  CSchematicWnd* window = m_plugin->GetWindow();
  {
    CEditAutoClose box;
    ASSERT_TRUE(box.Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, Gdiplus::Rect{4, 4, 80, 20}, window, 4));
    box.TakeFocus();
    XSync(m_x, False);
    window->DispatchEvents();
    ASSERT_EQ(CEditAutoClose::GetActive(), &box);
    // The host hands its keys on through the view only.
    EXPECT_EQ(view->onKeyDown(u'h', 0, 0), kResultTrue);
    EXPECT_EQ(view->onKeyUp(u'h', 0, 0), kResultTrue);
    EXPECT_EQ(view->onKeyDown(u'i', 0, 0), kResultTrue);
    EXPECT_EQ(view->onKeyUp(u'i', 0, 0), kResultTrue);
    EXPECT_EQ(box.GetWindowText(), "hi");
  }
  // With no box open the keys go on as before.
  EXPECT_EQ(view->onKeyDown(0, 2, 0), kResultFalse);
  view->removed();
  view->release();
}

// The window's own keys: a held modifier's repeat is dropped, other repeats are marked.
TEST_F(PluginEditor, AModifiersAutoRepeatIsDroppedAndOtherRepeatsAreMarked) {
  struct Key {
    int key;
    bool up, repeat;
    bool operator==(const Key&) const = default;
  };
  class Recorder : public CX11Window {
   public:
    std::vector<Key> keys;

   protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == WM_KEYDOWN || message == WM_KEYUP) {
        const bool up = message == WM_KEYUP;
        keys.push_back({(int)wParam, up, !up && (lParam & (1 << 30)) != 0});
      }
      return CX11Window::WindowProc(message, wParam, lParam);
    }
  } window;
  ASSERT_TRUE(window.Create(100, 50));
  auto send = [&](KeySym sym, int type, unsigned state = 0) {
    XEvent e{};
    e.xkey.type = type;
    e.xkey.display = m_x;
    e.xkey.window = window.GetWindowId();
    e.xkey.root = DefaultRootWindow(m_x);
    e.xkey.keycode = XKeysymToKeycode(m_x, sym);
    e.xkey.state = state;
    e.xkey.same_screen = True;
    XSendEvent(m_x, window.GetWindowId(), False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
  };
  send(0xFFE1, KeyPress);
  send(0xFFE1, KeyPress, ShiftMask);  // the shifted repeat
  send('b', KeyPress, ShiftMask);
  send('b', KeyPress, ShiftMask);
  send('b', KeyRelease, ShiftMask);
  send(0xFFE1, KeyRelease, ShiftMask);
  XSync(m_x, False);
  EXPECT_EQ(window.DispatchEvents(), 6);
  EXPECT_EQ(window.keys, (std::vector<Key>{{VK_SHIFT, false, false}, {'B', false, false}, {'B', false, true},
                                           {'B', true, false}, {VK_SHIFT, true, false}}));
}

}  // namespace

namespace {

using qm::test::Eventually;
using qm::test::FindShown;

// ---- message boxes ----

// A user on a display connection of its own: waits for the box of the title, notes
// where it shows and what it is transient for, and clicks its last button (No of Yes
// and No).
class BoxClicker {
 public:
  BoxClicker(const std::string& display, const char* title) {
    m_thread = std::thread([this, display, title] {
      Display* d = XOpenDisplay(display.c_str());
      Window box = 0;
      if (d && Eventually([&] { return (box = FindShown(d, title)) != 0; })) {
        XWindowAttributes a{};
        XGetWindowAttributes(d, box, &a);
        Window child = 0;
        XTranslateCoordinates(d, box, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        width = a.width;
        height = a.height;
        XGetTransientForHint(d, box, &transientFor);
        // The buttons stand in a row at the bottom right: 80 by 24, 16 from the edges.
        XTestFakeMotionEvent(d, 0, x + width - 16 - 40, y + height - 16 - 12, CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        shown = true;
      }
      if (d) {
        XSync(d, False);
        XCloseDisplay(d);
      }
    });
  }
  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }
  ~BoxClicker() { Join(); }

  bool shown = false;
  int x = 0, y = 0, width = 0, height = 0;
  Window transientFor = 0;

 private:
  std::thread m_thread;
};

// A Yes/No box asked by a call of the engine's side, or posted by code that holds the
// engine mutex, with the editor open (the host's run loop serving it on this thread)
// or closed again: open, the box is a window of ours over the editor, transient for
// the host's top-level window and centred on the editor, and answers the button
// clicked; a posted box waits for the mutex's release. Closed, the box is logged and
// answered with its first button, and nothing shows. Every box is recorded.
TEST_F(PluginEditor, AYesNoBoxShowsOverTheOpenEditorAndWithoutItTheFirstButtonAnswers) {
  if (!Ready()) return;
  StartupGdiplus();             // the library entry starts it in a host
  InstallMessageBoxWindow();    // and installs the box's window
  struct Uninstall {
    ~Uninstall() { SetMessageBoxWindow(nullptr); }
  } uninstall;
  qm::MessageBoxRecorder boxes;
  boxes.LetWindowsShow(true);
  struct Row {
    const char* name;
    bool open, posted;
    int answer;  // of an asked box
    const char* title;
  };
  const Row rows[] = {
      {"asked, editor open", true, false, IDNO, "Presets"},
      {"posted under the engine mutex, editor open", true, true, 0, "Quillmere"},
      {"asked, editor closed", false, false, IDYES, "Presets"},
      {"posted under the engine mutex, editor closed", false, true, 0, "Quillmere"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    boxes.Clear();
    FakeRunLoop loop;
    FakeFrame frame(&loop);
    IPlugView* view = View();
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(m_host), "X11EmbedWindowID"), kResultOk);
    loop.timer->onTimer();
    if (!row.open) { ASSERT_EQ(view->removed(), kResultOk); }
    std::unique_ptr<BoxClicker> user;
    if (row.posted) {
      CSingleLock engine(&GetGlobalEngineMutex());
      PostMessageBox("Reset all presets?", MB_YESNO | MB_ICONQUESTION);
      EXPECT_TRUE(boxes.Boxes().empty()) << "nothing is shown while the engine mutex is held";
      EXPECT_EQ(FindShown(m_x, row.title), 0u);
      if (row.open) user = std::make_unique<BoxClicker>(m_display.Name(), row.title);
      // The release shows the posted box (captioned with the product's name).
    } else {
      if (row.open) user = std::make_unique<BoxClicker>(m_display.Name(), row.title);
      EXPECT_EQ(MessageBoxA(nullptr, "Reset all presets?", row.title, MB_YESNO | MB_ICONQUESTION), row.answer);
    }
    if (user) user->Join();
    ASSERT_EQ(boxes.Texts(), (std::vector<std::string>{"Reset all presets?"}));
    EXPECT_EQ(boxes.Boxes()[0].type, (UINT)(MB_YESNO | MB_ICONQUESTION));
    if (row.open) {
      ASSERT_TRUE(user->shown);
      EXPECT_EQ(user->transientFor, m_host);
      // Centred on the editor (800 by 600 at the host window's corner).
      EXPECT_NEAR(user->x + user->width / 2, 400, 1);
      EXPECT_NEAR(user->y + user->height / 2, 300, 1);
      EXPECT_EQ(FindShown(m_x, row.title), 0u) << "the box went with the click";
      EXPECT_EQ(view->removed(), kResultOk);
    } else {
      EXPECT_EQ(FindShown(m_x, row.title), 0u);
    }
    view->release();
  }
}

}  // namespace
