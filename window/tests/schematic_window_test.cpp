// The schematic window on a virtual X display of the test's own, in the VST 3 run
// mode: a front panel whose one view fills what it is asked to draw with its colour.
// Component redraw requests reach the screen at the 10 ms tick, grown and clipped as
// the window draws items; a paint presents only what is invalid; a resize frees both
// buffers; the timers are the window's. Pixels are read back from the server.
#include <gtest/gtest.h>
#include <poll.h>

#include <memory>
#include <thread>
#include <vector>

#include "drawing/GdiplusLibrary.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/root/CWindowState.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/clock.h"
#include "platform/gdiplus.h"
#include "platform/timers.h"
#include "platform/detail/CX11Connection.h"
#include "window/CSchematicWnd.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"
#include "window/tests/SchematicWindowKit.h"
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace {

using namespace qm::test;

enum : int { kViewId = 760, kFlagId = 761 };
constexpr Gdiplus::ARGB kBefore = 0xFFC00000u, kAfter = 0xFF00A000u, kBackground = 0xFF203040u;

// A view that fills the part it is asked to draw (everything without one) with its colour.
class ColourView : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  void L2R_Draw(int, GpGraphics* g, const CPointF&, float, const CRectF* update, DWORD, int) override {
    Gdiplus::Graphics graphics(g);
    Gdiplus::SolidBrush brush(fill);
    const CRectF a = update ? *update : CRectF{0, 0, 10000, 10000};
    graphics.FillRectangle(&brush, Gdiplus::RectF(a.x, a.y, a.w, a.h));
  }
  Gdiplus::ARGB fill = kBefore;
};

// Counts the 10 ms ticks it gets.
class CountingWnd : public CSchematicWnd {
 public:
  int ticks = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_TIMER && wParam == kTickTimer) ++ticks;
    return CSchematicWnd::WindowProc(message, wParam, lParam);
  }
};

class CountingTask : public IIdleTask {
 public:
  bool Run() override {
    ++runs;
    return false;
  }
  int runs = 0;
};

class SchematicWindow : public SchematicWindowTest {
 protected:
  void SetUp() override {
    SchematicWindowTest::SetUp();
    if (!Ready()) return;
    MakeTypeDef(kViewId, {CT_VIEW}, {});
    MakeTypeDef(kFlagId, {}, {{CT_BOOLEAN}});
    m_engine = std::make_unique<CSynth>();
    m_window = std::make_unique<CountingWnd>();
  }
  void TearDown() override {
    Forget();
    X11HostTest::TearDown();
  }
  void Forget() {
    if (m_window) {
      m_window->Destroy();
      m_window->UnbindEngine();
    }
    m_window.reset();
    m_engine.reset();
  }
  // A new engine and window for the next row of a table, on the same display.
  void Renew() {
    Forget();
    m_engine = std::make_unique<CSynth>();
    m_window = std::make_unique<CountingWnd>();
  }

  // The panel's module at (0, 0) with a GUI of `width` by 4 squares, shown at `zoom`.
  // Without a frame the panel starts one square left of the module, at (-1, 0).
  void MakePanel(float zoom, float width = 12, bool framed = false) {
    m_engine->GetRootModule()->m_zoom = zoom;
    m_module = Make<CInstCustom>(1, m_engine->GetRootModule(), 0, 0);
    m_gui = Make<CInstModuleGui>(CInstModuleGui::kFrontPanelId, m_module);
    if (!framed) {
      auto* noFrame = new ProbeInst(kFlagId, m_module, nullptr);
      noFrame->boolValue = true;
      m_module->GetContents()->AddComponent(noFrame);
      Connect(m_module, noFrame, 0, m_gui, 2);
    }
    const CRectF area = m_gui->GetArea();
    m_gui->SetArea(false, CRectF{area.x, area.y, width, 4});
    m_view = new ColourView(kViewId, m_module, nullptr);
    m_module->GetContents()->AddComponent(m_view);
    Connect(m_module, m_gui, 0, m_view, 0);
  }
  // The window at the root module's scroll origin (0 unless placed).
  void Open(int width, int height, bool placed = false) {
    m_window->BindEngine(m_engine.get());
    if (placed) m_window->PlacePanelAtCorner(m_module);
    ASSERT_TRUE(m_window->Create(width, height));
    m_window->AttachToHost(m_host);
  }
  // One 10 ms tick of the window's timer.
  void Tick(int ms = CSchematicWnd::kTickMs) {
    m_clock.Advance((uint32_t)ms);
    m_loop.Pump();
  }
  Gdiplus::ARGB Pixel(int x, int y) { return PixelOf(m_window->GetWindowId(), x, y); }
  void Request(CInst* item, const CRectF& area) { m_engine->InvalidateViewArea(item, &area, true); }

  qm::CFakeClock m_clock;
  qm::CUiLoop m_loop;
  std::unique_ptr<CSynth> m_engine;
  std::unique_ptr<CountingWnd> m_window;
  CInstCustom* m_module = nullptr;
  CInstModuleGui* m_gui = nullptr;
  ColourView* m_view = nullptr;
};

TEST_F(SchematicWindow, ShowsThePanelOnTheBackgroundColourOrOnWhiteWithoutOne) {
  if (!Ready()) return;
  for (bool withColour : {false, true}) {
    SCOPED_TRACE(withColour);
    Renew();
    MakePanel(8, 12, true);
    if (withColour) {
      // Its stored colour: red, green and blue.
      CInst* colour = Make(1055, m_engine->GetRootModule(), 20, 20);
      ASSERT_NE(colour, nullptr);
      const BYTE stored[] = {0x20, 0x30, 0x40};
      CMemFile file(stored, sizeof stored);
      CArchive ar(&file, CArchive::load);
      colour->LoadData(ar, 175);
    }
    // Placed: the framed panel's corner is the window's.
    Open(200, 60, true);
    EXPECT_EQ(Pixel(0, 0), kBefore);
    EXPECT_EQ(Pixel(95, 31), kBefore);
    EXPECT_EQ(Pixel(96, 31), withColour ? kBackground : 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(95, 32), withColour ? kBackground : 0xFFFFFFFFu);
  }
}

TEST_F(SchematicWindow, TheEmbeddedEditorSeesTheWindowAsItsOwnerAndZoomsThePluginView) {
  if (!Ready()) return;
  MakePanel(8);
  Open(200, 60);
  CSchematicEditor& editor = m_window->GetEditor();
  EXPECT_EQ(editor.GetOwner(), m_window.get());
  EXPECT_NE(m_window->GetMeasuringGraphics(), nullptr);
  EXPECT_EQ(editor.GetVisibleRect(), (CRectF{0, 0, 25, 7.5f}));
  // Zoom and scrolling work in the plug-in run modes too.
  editor.ZoomAt({16, 8}, 4);
  EXPECT_EQ(editor.GetVisibleRect(), (CRectF{4, 2, 50, 15}));
  EXPECT_TRUE(editor.ScrollTo(0, 0, true));
  EXPECT_EQ(editor.GetVisibleRect(), (CRectF{0, 0, 50, 15}));
}

TEST_F(SchematicWindow, AnAreaRequestIsDrawnAtTheNextTickRoundedUpAndGrownByTheZoom) {
  if (!Ready()) return;
  struct Row {
    float zoom;
    int lastDrawn;  // the right edge rounded up, then grown
  };
  for (const Row& row : {Row{8, 81}, Row{16, 162}}) {
    SCOPED_TRACE(row.zoom);
    Renew();
    MakePanel(row.zoom);
    Open(400, 100);
    ASSERT_EQ(Pixel(0, 0), kBefore);
    m_view->fill = kAfter;
    Request(m_module, CRectF{0, 0, 10.0001f, 1});
    EXPECT_EQ(Pixel(0, 0), kBefore) << "nothing before the tick";
    Tick();
    EXPECT_EQ(Pixel(0, 0), kAfter);
    EXPECT_EQ(Pixel(row.lastDrawn, 0), kAfter);
    EXPECT_EQ(Pixel(row.lastDrawn + 1, 0), kBefore);
    const int bottom = (int)row.zoom + (int)(row.zoom * 0.125f);  // one square down, grown
    EXPECT_EQ(Pixel(0, bottom - 1), kAfter);
    EXPECT_EQ(Pixel(0, bottom), kBefore);
  }
}

TEST_F(SchematicWindow, RequestsOutsideTheModuleShownOrWhileHiddenDrawNothing) {
  if (!Ready()) return;
  MakePanel(8);
  auto* inner = Make<CInstCustom>(1, m_module, 0, 0);
  Open(200, 60);
  m_view->fill = kAfter;
  Request(inner, CRectF{0, 0, 4, 4});
  Tick();
  EXPECT_EQ(Pixel(0, 0), kBefore);
  m_window->Show(false);
  Request(m_module, CRectF{0, 0, 4, 4});
  EXPECT_TRUE(m_engine->GetRedrawRequests().IsEmpty());
}

TEST_F(SchematicWindow, SuppressedRedrawsWaitForTheFirstTickAfterTheCountReturnsToZero) {
  if (!Ready()) return;
  MakePanel(8);
  Open(200, 60);
  m_view->fill = kAfter;
  {
    CRedrawSuspension suspended(&m_engine->GetWindowState());
    Request(m_module, CRectF{0, 0, 2, 1});
    Request(m_module, CRectF{5, 2, 2, 1});
    Tick();
    EXPECT_EQ(Pixel(0, 0), kBefore);
    EXPECT_EQ(Pixel(44, 20), kBefore);
  }
  Tick();
  EXPECT_EQ(Pixel(0, 0), kAfter);
  EXPECT_EQ(Pixel(44, 20), kAfter);
}

TEST_F(SchematicWindow, AnAreaOfWidthZeroRedrawsTheWholeItem) {
  if (!Ready()) return;
  MakePanel(8);
  Open(200, 60);
  m_view->fill = kAfter;
  Request(m_module, CRectF{3, 1, 0, 1});
  Tick();
  EXPECT_EQ(Pixel(0, 0), kAfter);
  EXPECT_EQ(Pixel(87, 31), kAfter);
}

// A paint after a small redraw presents only the invalid rectangle: the rest of the
// window keeps what the screen shows (another client's black stands for it here).
TEST_F(SchematicWindow, APaintAfterASmallRedrawPresentsOnlyTheInvalidRectangle) {
  if (!Ready()) return;
  MakePanel(8);
  Open(200, 60);
  m_view->fill = kAfter;
  Request(m_module, CRectF{0, 0, 2, 1});
  Tick();
  ASSERT_EQ(Pixel(0, 0), kAfter);
  const Window ours = m_window->GetWindowId();
  GC gc = XCreateGC(m_x, ours, 0, nullptr);
  XSetForeground(m_x, gc, 0);
  XFillRectangle(m_x, ours, gc, 0, 0, 200, 60);
  XFreeGC(m_x, gc);
  ASSERT_EQ(Pixel(150, 50), 0xFF000000u);
  const Gdiplus::Rect corner{0, 0, 4, 4};
  m_window->Invalidate(&corner);
  m_window->UpdateWindow();
  EXPECT_EQ(Pixel(0, 0), kAfter);
  EXPECT_EQ(Pixel(3, 3), kAfter);
  EXPECT_EQ(Pixel(4, 4), 0xFF000000u);
  EXPECT_EQ(Pixel(150, 50), 0xFF000000u);
}

TEST_F(SchematicWindow, AResizeFreesBothBuffersAndTheNextPaintRendersEverything) {
  if (!Ready()) return;
  MakePanel(8, 40);
  Open(100, 30);
  m_window->UpdateWindow();
  ASSERT_NE(m_window->GetComposite().m_bitmap, nullptr);
  m_window->SetSize(300, 40);
  EXPECT_EQ(m_window->GetComposite().m_bitmap, nullptr);
  EXPECT_EQ(m_window->GetContentLayer().m_bitmap, nullptr);
  m_window->Invalidate();
  m_window->UpdateWindow();
  EXPECT_EQ(Pixel(299, 31), kBefore);
  EXPECT_EQ(Pixel(299, 39), 0xFFFFFFFFu);
  ASSERT_NE(m_window->GetComposite().m_bitmap, nullptr);
  EXPECT_EQ((int)m_window->GetComposite().m_bitmap->GetWidth(), 300);
}

TEST_F(SchematicWindow, AttachingTwiceLeavesOneTickTimerAndTheIdleTimerRunsIdleTasks) {
  if (!Ready()) return;
  MakePanel(8);
  CountingTask task;
  m_engine->GetIdleTasks().Add(&task);
  Open(200, 60);
  m_window->AttachToHost(m_host);
  EXPECT_TRUE(m_window->IsTimerRunning());
  Tick(10);
  EXPECT_EQ(m_window->ticks, 1);
  Tick(10);
  EXPECT_EQ(m_window->ticks, 2);
  EXPECT_EQ(task.runs, 1) << "the 20 ms timer";
  m_window->StopTimer();
  Tick(10);
  EXPECT_EQ(m_window->ticks, 2);
}

}  // namespace

namespace {

using namespace qm::test;

class WindowLayer : public X11HostTest {};

// Xvfb publishes no work area and no Xft.dpi: the screen and 96; then both are set.
// Stands for the host's own handler: installed before the plug-in's first window.
int g_hostErrors = 0;
int CountHostError(Display*, XErrorEvent*) {
  ++g_hostErrors;
  return 0;
}

TEST_F(SchematicWindow, RefusedRequestsOnOurConnectionAreDroppedAndTheHostsReachItsHandler) {
  if (!Ready()) return;
  XSetErrorHandler(CountHostError);
  MakePanel(8);
  Open(200, 100);
  const int before = qm::x11::OwnDisplayErrors();
  // The host destroys its window, ours inside it; destroying ours then asks the server
  // for a window it no longer has. The library's default handler would end the process.
  XDestroyWindow(m_x, m_host);
  XSync(m_x, False);
  Forget();
  EXPECT_GT(qm::x11::OwnDisplayErrors(), before);
  EXPECT_EQ(g_hostErrors, 0);
  // The host's own refused request still reaches the host's handler.
  XDestroyWindow(m_x, m_host);
  XSync(m_x, False);
  EXPECT_EQ(g_hostErrors, 1);
}

TEST_F(WindowLayer, WorkAreaAndDpiComeFromTheServerOrItsDefaults) {
  if (!Ready()) return;
  CX11Window window;
  ASSERT_TRUE(window.Create(50, 40));
  const Gdiplus::Rect screen = GetMonitorWorkArea(&window);
  EXPECT_EQ(screen.Width, 640);
  EXPECT_EQ(screen.Height, 480);
  EXPECT_EQ(window.GetDpi(), 96);
  const Gdiplus::Rect client = GetClientRectOf(&window);
  EXPECT_EQ(client.Width, 50);
  EXPECT_EQ(client.Height, 40);
  EXPECT_EQ(GetClientRectOf(nullptr).Width, 0);

  const long area[4] = {0, 24, 640, 400};
  XChangeProperty(m_x, DefaultRootWindow(m_x), XInternAtom(m_x, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(area), 4);
  const char resources[] = "Xft.dpi:\t144\n";
  XChangeProperty(m_x, DefaultRootWindow(m_x), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources), (int)sizeof resources - 1);
  XSync(m_x, False);
  const Gdiplus::Rect work = GetMonitorWorkArea(nullptr);  // a connection of its own reads the new values
  EXPECT_EQ(work.Y, 24);
  EXPECT_EQ(work.Height, 400);
  CX11Window fresh;  // resources are read when a connection opens
  window.Destroy();
  ASSERT_TRUE(fresh.Create(10, 10));
  EXPECT_EQ(fresh.GetDpi(), 144);
}

}  // namespace

namespace {

// One display connection per user-interface thread, shared by that thread's windows
// and closed with the last of them.
TEST_F(WindowLayer, TheWindowsOfOneThreadShareOneConnection) {
  if (!Ready()) return;
  CX11Window a, b, elsewhere;
  ASSERT_TRUE(a.Create(10, 10));
  ASSERT_TRUE(b.Create(10, 10));
  EXPECT_EQ(a.GetConnectionFd(), b.GetConnectionFd());
  std::thread other([&] {
    ASSERT_TRUE(elsewhere.Create(10, 10));
    EXPECT_NE(elsewhere.GetConnectionFd(), a.GetConnectionFd());
    elsewhere.Destroy();
  });
  other.join();
  a.Destroy();
  EXPECT_GE(b.GetConnectionFd(), 0) << "still open for the other window";
  b.Destroy();
  EXPECT_EQ(b.GetConnectionFd(), -1);
}

}  // namespace

namespace {

// A host destroys its frame with our child inside, then opens the editor into a new
// frame: the child is made again there, once, whether or not its notice was read
// first, and the dead window's connection count is given up.
TEST_F(WindowLayer, AChildThatWentWithItsFrameIsMadeAgainInTheNextFrame) {
  if (!Ready()) return;
  auto frame = [&] {
    const Window w = XCreateSimpleWindow(m_x, m_host, 0, 0, 200, 100, 0, 0, 0);
    XMapWindow(m_x, w);
    XSync(m_x, False);
    return w;
  };
  struct Row {
    const char* name;
    bool noticeRead;
  };
  for (const Row& row : {Row{"the notice read before", true}, Row{"the notice still queued", false}}) {
    SCOPED_TRACE(row.name);
    {
      CX11Window window;
      ASSERT_TRUE(window.Create(60, 40));
      const Window first = frame();
      ASSERT_TRUE(window.Attach(first));
      XDestroyWindow(m_x, first);
      XSync(m_x, False);
      if (row.noticeRead) {
        window.DispatchEvents();
        EXPECT_FALSE(window.IsCreated());
        EXPECT_EQ(qm::detail::CX11Connection::OfThread(), nullptr) << "its count given up";
      }
      const Window second = frame();
      ASSERT_TRUE(window.Attach(second));
      const Window ours = window.GetWindowId();
      Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      XQueryTree(m_x, second, &root, &parent, &children, &count);
      ASSERT_EQ(count, 1u);
      EXPECT_EQ(children[0], ours);
      XFree(children);
      EXPECT_TRUE(Mapped(ours));
      EXPECT_EQ(SizeOf(ours), std::make_pair(60, 40));
      window.Destroy();
      XDestroyWindow(m_x, second);
    }
    EXPECT_EQ(qm::detail::CX11Connection::OfThread(), nullptr) << "no count left over";
  }
}

}  // namespace

namespace {

// A window whose timer's need reads the window (it counts the asks) and which counts
// the ticks it gets.
class NeedyWindow : public CX11Window {
 public:
  static bool HasWork(void* self) {
    ++static_cast<NeedyWindow*>(self)->asked;
    return true;
  }
  int asked = 0;
  int ticks = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_TIMER) ++ticks;
    return CX11Window::WindowProc(message, wParam, lParam);
  }
};

// Counts the other clients' messages and the paints it gets.
class CountingWindow : public CX11Window {
 public:
  int messages = 0;
  int paints = 0;

 protected:
  void OnClientMessage(const qm::x11::XClientMessageEvent&) override { ++messages; }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_PAINT) {
      ++paints;
      CPaintDC dc(this);  // takes what is invalid
    }
    return CX11Window::WindowProc(message, wParam, lParam);
  }
};

// A window with a timer and its need, its frame destroyed by the host (another
// connection) or not, then ended: by a thread that cannot destroy the handle (our own
// UI thread ending a window the host's thread made), or by its own thread reading
// the notice. The next pump of the window's thread neither asks the need nor
// dispatches anything, as the window may be freed by then.
TEST_F(WindowLayer, AnEndedWindowsTimerAndItsNeedLeaveItsThreadsQueue) {
  if (!Ready()) return;
  struct Row {
    const char* name;
    bool frameDestroyed;
    bool otherThread;
  };
  const Row rows[] = {{"frame destroyed, ended on another thread", true, true},
                      {"frame kept, ended on another thread", false, true},
                      {"frame destroyed, the notice read on its thread", true, false}};
  qm::CFakeClock clock(1000);
  qm::CUiLoop loop;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NeedyWindow window;
    ASSERT_TRUE(window.Create(60, 40));
    const Window frame = XCreateSimpleWindow(m_x, m_host, 0, 0, 200, 100, 0, 0, 0);
    XMapWindow(m_x, frame);
    XSync(m_x, False);
    ASSERT_TRUE(window.Attach(frame));
    const HWND hwnd = window.GetSafeHwnd();
    ASSERT_EQ(SetTimer(hwnd, 1, 10, nullptr), 1u);
    ASSERT_TRUE(qm::SetTimerNeed(hwnd, 1, &NeedyWindow::HasWork, &window));
    clock.Advance(10);
    EXPECT_EQ(loop.Pump(), 1);
    EXPECT_EQ(window.ticks, 1);
    EXPECT_GT(window.asked, 0);
    if (row.frameDestroyed) {
      XDestroyWindow(m_x, frame);
      XSync(m_x, False);
    }
    if (row.otherThread)
      std::thread([&] { window.Destroy(); }).join();
    else
      window.DispatchEvents();
    EXPECT_FALSE(window.IsCreated());
    EXPECT_FALSE(IsWindow(hwnd));
    window.asked = window.ticks = 0;
    clock.Advance(10);
    EXPECT_EQ(loop.Pump(), 0);
    EXPECT_EQ(window.asked, 0) << "the need went with the handle";
    EXPECT_EQ(window.ticks, 0);
    if (!row.frameDestroyed) XDestroyWindow(m_x, frame);
  }
}

// Whether the descriptor has something to read (waits up to waitMs for it).
bool Readable(int fd, int waitMs) {
  pollfd watched{fd, POLLIN, 0};
  return poll(&watched, 1, waitMs) > 0 && (watched.revents & POLLIN);
}

// A host's loop turns the editor's timer with the connection not readable: such a turn
// leaves the descriptor unread (what arrived there waits for the turn that sees it
// readable), yet handles what the library read in already, sends what our requests
// left in its buffer, and paints a window that was invalidated; with none of that it
// dispatches nothing. Asked whether events wait, the window answers for those read in.
TEST_F(WindowLayer, ATurnWithTheConnectionNotReadableReadsNothingButServesWhatIsInAlready) {
  if (!Ready()) return;
  StartupGdiplus();
  CountingWindow window;
  ASSERT_TRUE(window.Create(60, 40));
  ASSERT_TRUE(window.Attach(m_host));
  const int fd = window.GetConnectionFd();
  for (int round = 0; round < 3; ++round) {
    XSync(m_x, False);
    window.DispatchEvents();
  }
  ASSERT_FALSE(Readable(fd, 0));
  const int paintsSettled = window.paints;
  EXPECT_EQ(window.DispatchQueuedEvents(), 0);
  EXPECT_EQ(window.paints, paintsSettled) << "nothing was invalid";

  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = window.GetWindowId();
  message.xclient.message_type = XInternAtom(m_x, "QM_TEST_MESSAGE", False);
  message.xclient.format = 32;
  auto sendMessage = [&] {
    XSendEvent(m_x, window.GetWindowId(), False, 0, &message);
    XSync(m_x, False);
    ASSERT_TRUE(Readable(fd, 5000)) << "the server delivered the message";
  };
  sendMessage();
  EXPECT_EQ(window.DispatchQueuedEvents(), 0);
  EXPECT_EQ(window.messages, 0);
  // Our own thread asks before it waits on the descriptor, which will show it.
  EXPECT_FALSE(window.HasQueuedEvents());
  EXPECT_TRUE(Readable(fd, 0)) << "the connection was not read";
  EXPECT_EQ(window.DispatchEvents(), 1);
  EXPECT_EQ(window.messages, 1);

  // A round trip of ours reads the message in with the answer: the descriptor is quiet
  // again, and only the library holds it.
  sendMessage();
  window.SetSize(70, 50);
  ASSERT_FALSE(Readable(fd, 0));
  EXPECT_TRUE(window.HasQueuedEvents());
  EXPECT_GE(window.DispatchQueuedEvents(), 1);
  EXPECT_EQ(window.messages, 2);

  // A request left in the library's buffer reaches the server.
  auto* ours = reinterpret_cast<Display*>(qm::detail::CX11Connection::OfThread()->display);
  XStoreName(ours, window.GetWindowId(), "renamed");
  window.DispatchQueuedEvents();
  char* name = nullptr;
  ASSERT_TRUE(XFetchName(m_x, window.GetWindowId(), &name));
  EXPECT_STREQ(name, "renamed");
  XFree(name);

  for (int round = 0; round < 3; ++round) XSync(m_x, False), window.DispatchEvents();
  const int paints = window.paints;
  window.Invalidate();
  window.DispatchQueuedEvents();
  EXPECT_EQ(window.paints, paints + 1);
  EXPECT_EQ(window.DispatchQueuedEvents(), 0);
  EXPECT_EQ(window.paints, paints + 1);
  window.Destroy();
}

}  // namespace
