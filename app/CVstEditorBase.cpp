/*
 * Connects a plug-in's panel window to its host: it creates and sizes the window, passes on the
 * host's keys and serves events. Attach decides which thread owns the window, the host's or that
 * of CPluginUiThread, and later work on the window goes to that thread through RunOnWindowThread.
 * Idle serves the window in the first case, OnUiTurn in the second. Window work runs under the UI
 * lock, which must not be held while waiting for the other thread, because that thread's turns
 * take it too.
 */
#include "app/CVstEditorBase.h"

#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/root/CSynth.h"
#include "platform/keyboard.h"
#include "platform/sync.h"
#include "platform/thread_event.h"
#include "platform/timers.h"

namespace {

CInstModuleGui* FrontPanelOf(CInstCustom* module) {
  return module ? dynamic_cast<CInstModuleGui*>(module->GetFrontPanelGui()) : nullptr;
}

// Falls back to 1 without an engine or root module and for a zoom of 0 or less, so SetEditorSize
// can divide by the result.
float ZoomOf(CSynth* engine) {
  const float zoom = engine && engine->GetRootModule() ? engine->GetRootModule()->m_zoom : 1.0f;
  return zoom > 0 ? zoom : 1.0f;
}

// The needs of the window's timers; on the window's thread.
bool TickHasWork(void* window) {
  CSynth* engine = static_cast<CSchematicWnd*>(window)->GetEngine();
  return engine && engine->UiTickHasWork();
}
bool IdleHasWork(void* window) {
  CSynth* engine = static_cast<CSchematicWnd*>(window)->GetEngine();
  return engine && engine->HasIdleTasks();
}

}  // namespace

CVstEditorBase::CVstEditorBase(CSchematicWnd* window, CInstCustom* module, CSynth* engine)
    : m_window(window), m_module(module), m_engine(engine) {}

// RemoveClient runs even when Detach was not needed; it does nothing for an object that is not in
// the list, and otherwise waits for a running turn, so no turn is left holding this pointer.
CVstEditorBase::~CVstEditorBase() {
  if (m_attached) Detach();
  CPluginUiThread::Instance().RemoveClient(this);
}

// Hands the work over only when the plug-in's UI thread owns the window and the caller is on
// another thread; a null window or one without an owner runs it inline. The lock is taken inside
// the job: a caller holding it while RunSync waits would block the turn that has to finish first.
void CVstEditorBase::RunOnWindowThread(CX11Window* window, const std::function<void()>& fn) {
  auto locked = [&] {
    CSingleLock ui(&GetUiSideMutex());
    fn();
  };
  CPluginUiThread& thread = CPluginUiThread::Instance();
  const DWORD owner = window ? window->GetOwnerThread() : 0;
  if (owner != 0 && owner == thread.ThreadId() && owner != GetCurrentThreadId())
    thread.RunSync(locked);
  else
    locked();
}

void CVstEditorBase::BindPluginWindow(CSchematicWnd& window, CSynth& engine, CInstCustom* pluginModule) {
  window.BindEngine(&engine);
  window.PlacePanelAtCorner(pluginModule);
}

// Call it on the window's own thread, since the waker handed to the engine is the calling
// thread's. The timers keep the window's address for their checks.
void CVstEditorBase::SleepPanelTimersWhenIdle(CSchematicWnd& window) {
  HWND hwnd = window.GetSafeHwnd();
  CSynth* engine = window.GetEngine();
  if (!hwnd || !engine) return;
  engine->GetUiWake().SetWaker(qm::ThreadWaker());
  qm::SetTimerNeed(hwnd, CSchematicWnd::kTickTimer, &TickHasWork, &window);
  qm::SetTimerNeed(hwnd, CSchematicWnd::kIdleTimer, &IdleHasWork, &window);
}

void CVstEditorBase::DestroyPluginWindow(CSchematicWnd* window) {
  if (!window) return;
  // Both steps are one job under one lock, so no turn of the UI thread comes between them.
  RunOnWindowThread(window, [&] {
    window->Destroy();
    window->UnbindEngine();
  });
}

// Fails without a window, or when the window is not visible at the end; the attachment state is
// then left as it was.
bool CVstEditorBase::Attach(unsigned long parent, bool hostRunLoop) {
  if (!m_window) return false;
  int width = 0, height = 0;
  GetEditorSize(width, height);
  CPluginUiThread& thread = CPluginUiThread::Instance();
  bool attached = false;
  // The window is made on the thread that will serve it; one made on another
  // thread before goes first.
  auto attach = [&] {
    CSingleLock ui(&GetUiSideMutex());
    if (m_window->IsCreated() && m_window->GetOwnerThread() != GetCurrentThreadId()) m_window->Destroy();
    if (!m_window->Create(width, height)) return;
    m_window->PlacePanelAtCorner(m_module);
    m_window->SetSize(width, height);
    m_window->AttachToHost(parent);
    SleepPanelTimersWhenIdle(*m_window);
    attached = m_window->IsVisible();
  };
  // A window left on the plug-in's UI thread is destroyed there first, so the check inside attach
  // finds nothing to destroy from the wrong thread.
  if (hostRunLoop) {
    if (m_window->IsCreated() && m_window->GetOwnerThread() != GetCurrentThreadId())
      RunOnWindowThread(m_window, [&] { m_window->Destroy(); });
    attach();
  } else {
    // Start must come first: without a running thread RunSync works inline, and the window would
    // belong to the caller.
    thread.Start();
    thread.RunSync(attach);
  }
  if (!attached) return false;
  m_attached = true;
  m_hostServes = hostRunLoop;
  m_parent = parent;
  if (!hostRunLoop) thread.AddClient(this);
  return true;
}

void CVstEditorBase::Detach() {
  // Not under the UI lock: a turn that is serving the window ends first.
  CPluginUiThread::Instance().RemoveClient(this);
  m_attached = false;
  m_hostServes = false;
  if (m_window) RunOnWindowThread(m_window, [&] { m_window->DetachFromHost(); });
}

void CVstEditorBase::GetEditorSize(int& width, int& height) const { PanelPixelSize(m_engine, m_module, width, height); }

void CVstEditorBase::PanelPixelSize(CSynth* engine, CInstCustom* module, int& width, int& height) {
  width = height = 0;
  CInstModuleGui* gui = FrontPanelOf(module);
  if (!gui) return;
  const CRectF area = gui->GetArea();
  const float zoom = ZoomOf(engine);
  // Fractions of a pixel are cut off: a width of 10.3 at zoom 8 is 82.4 and gives 82.
  width = (int)(area.w * zoom);
  height = (int)(area.h * zoom);
}

void CVstEditorBase::SetEditorSize(int width, int height) {
  CInstModuleGui* gui = FrontPanelOf(m_module);
  if (!gui) return;
  // The way back from pixels to panel units: 800 pixels at zoom 8 are 100 units.
  const float scale = 1.0f / ZoomOf(m_engine);
  const float w = (float)width * scale, h = (float)height * scale;
  RunOnWindowThread(m_window, [&] {
    const CRectF area = gui->GetArea();
    // An exact comparison: 82 pixels at zoom 8 are 10.25 units, so a panel 10.3 wide counts as
    // changed. The panel is resized even when there is no window.
    const bool changed = area.w != w || area.h != h;
    if (changed) gui->SetArea(false, CRectF{area.x, area.y, w, h});
    if (!m_window) return;
    m_window->SetSize(width, height);
    if (changed) m_window->RedrawAll(1);
  });
}

bool CVstEditorBase::OfferKeyToEditBox(bool keyUp, int virtualKey, int character) {
  if (!m_window) return false;
  bool taken = false;
  RunOnWindowThread(m_window, [&] { taken = CEditAutoClose::RouteHostKey(keyUp, virtualKey, character); });
  return taken;
}

// Brings the key table up to date before any early return, so the next call compares against the
// current state. The old state of the key has to be read first, because the loop overwrites it.
bool CVstEditorBase::SyncKeyboardState(int key, bool keyUp) {
  const bool wasDown = key > 0 && key < 256 && (m_keyState[(size_t)key] & 0x80);
  // The engine's key table stands for the system's keyboard state.
  int changed = -1;
  for (int k = 0; k < 256; ++k) {
    const uint8_t now = IsKeyDown(k) ? 0x80 : 0;
    // The highest changed key wins: if 16 and 65 both changed, this ends as 65.
    if ((now ^ m_keyState[(size_t)k]) & 0x80) changed = k;
    m_keyState[(size_t)k] = now;
  }
  if (!m_window || !m_engine) return false;
  CSingleLock ui(&GetUiSideMutex());
  // Once the window has keys of its own, the host's copies of the keys it gets would
  // arrive twice; with the focus elsewhere (the host's own window) it gets none.
  if (!m_window->TakesHostKeys() && m_window->HoldsKeyboardFocus()) return false;
  // Key 0 means that the caller names no key, so the change found above stands in; with no change
  // it is -1 and nothing is sent. wasDown is false in this case.
  if (key == 0) key = changed;
  if (key <= 0) return false;
  if (keyUp) return m_engine->KeyUp(key, 1, key | 0x4000);
  // A key that was down already carries the extra bit: 0x41 is passed as 0x41 at first and as
  // 0x4041 when repeated.
  return m_engine->KeyDown(key, 1, wasDown ? key | 0x4000 : key);
}

// The loop is made on the first call, and calls from a thread other than the loop's own do not
// pump it. Returns true when at least one event, timer or message was handled.
bool CVstEditorBase::Idle(bool connectionReadable) {
  if (!m_hostLoop) m_hostLoop = std::make_unique<qm::CUiLoop>();
  const bool pumps = m_hostLoop->ThreadId() == GetCurrentThreadId();
  // A host's idle call 100 times a second while our own thread serves the window:
  // without a timer or message due here it neither waits for that thread's turn nor
  // pays for the lock.
  if (!m_hostServes && !(pumps && m_hostLoop->HasWork())) return false;
  CSingleLock ui(&GetUiSideMutex());
  int dispatched = 0;
  // A window that our own thread serves gets its events there.
  if (m_window && m_window->GetOwnerThread() == GetCurrentThreadId())
    dispatched += connectionReadable ? m_window->DispatchEvents() : m_window->DispatchQueuedEvents();
  if (pumps) dispatched += m_hostLoop->Pump();
  return dispatched > 0;
}

// Attach adds this client only when the host has no run loop, so the window served here belongs to
// the calling thread.
void CVstEditorBase::OnUiTurn() {
  if (m_window) m_window->DispatchEvents();
}

// Each table row becomes one case, so a code may appear in it only once. Unlisted codes give 0,
// which SyncKeyboardState takes as no key named.
int CVstEditorBase::VstKeyToVirtualKey(int code) {
  switch (code) {
#define VST_KEY(vst, vk) \
  case vst:              \
    return vk;
#include "app/data/vst_keys.def"
#undef VST_KEY
    default:
      return 0;
  }
}

// The low byte is the key and bit 8 stands for shift: 'a' gives 0x41, 'A' gives 0x141 and '7'
// gives 0x37. Characters outside the ranges and the table give -1.
int CVstEditorBase::VkKeyScan(char c) {
  // The cast keeps characters above 127 from turning negative where char is signed.
  const int ch = (unsigned char)c;
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 'A';
  if (ch >= 'A' && ch <= 'Z') return 0x100 | ch;
  if (ch >= '0' && ch <= '9') return ch;
  switch (ch) {
#define ASCII_KEY(character, vk, shift) \
  case character:                       \
    return (shift) << 8 | (vk);
#include "app/data/ascii_keys.def"
#undef ASCII_KEY
    default:
      return -1;
  }
}
