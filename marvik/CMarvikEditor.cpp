#include "marvik/CMarvikEditor.h"

#include <cstring>
#include <string>

#include "app/ModuleEntry.h"
#include "base/ErrorBoundary.h"
#include "marvik/CMarvikPlugin.h"
#include "platform/codepage.h"

using namespace vst3;

namespace {
constexpr const char* kPlatformType = "X11EmbedWindowID";
bool SameSize(const ViewRect& a, const ViewRect& b) {
  return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
}
constexpr uint64 kIdleMilliseconds = 10;
}  // namespace

CMarvikEditor::CMarvikEditor(CMarvikPlugin* plugin, CSchematicWnd* window, CInstCustom* module, CSynth* engine)
    : CVstEditorBase(window, module, engine), m_plugin(plugin) {
  // The plug-in object outlives none of its views without them holding it.
  static_cast<IComponent*>(m_plugin)->addRef();
  UpdateRect();
}

CMarvikEditor::~CMarvikEditor() {
  if (IsAttached()) (void)CatchAtBoundary("View release", [&] { CMarvikEditor::removed(); });
  if (m_frame) m_frame->release();
  static_cast<IComponent*>(m_plugin)->release();
}

tresult CMarvikEditor::queryInterface(const char* iid, void** obj) {
  if (!obj) return kInvalidArgument;
  if (IidEquals(iid, kFUnknownIid) || IidEquals(iid, kIPlugViewIid)) {
    *obj = static_cast<IPlugView*>(this);
    addRef();
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

uint32 CMarvikEditor::addRef() { return ++m_refs; }

uint32 CMarvikEditor::release() {
  const uint32 left = --m_refs;
  if (left == 0) delete this;
  return left;
}

tresult CMarvikEditor::CTimerFace::queryInterface(const char* iid, void** obj) {
  if (!obj) return kInvalidArgument;
  if (IidEquals(iid, kFUnknownIid) || IidEquals(iid, kITimerHandlerIid)) {
    *obj = static_cast<ITimerHandler*>(this);
    addRef();
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

void CMarvikEditor::CTimerFace::onTimer() {
  (void)CatchAtBoundary("View onTimer", [&] { m_owner->ServeRunLoop(false); });
}

void CMarvikEditor::CEventFace::onFDIsSet(int) {
  (void)CatchAtBoundary("View onFDIsSet", [&] { m_owner->ServeRunLoop(true); });
}

tresult CMarvikEditor::CEventFace::queryInterface(const char* iid, void** obj) {
  if (!obj) return kInvalidArgument;
  if (IidEquals(iid, kFUnknownIid) || IidEquals(iid, kIEventHandlerIid)) {
    *obj = static_cast<IEventHandler*>(this);
    addRef();
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

tresult CMarvikEditor::isPlatformTypeSupported(const char* type) {
  return type && std::strcmp(type, kPlatformType) == 0 ? kResultTrue : kInvalidArgument;
}

tresult CMarvikEditor::attached(void* parent, const char* type) {
  if (!parent || isPlatformTypeSupported(type) != kResultTrue) return kInvalidArgument;
  if (IsAttached()) return kResultFalse;
  // Where the host offers its run loop, the window and the timers are served there;
  // otherwise a thread of ours serves them.
  ReleaseRunLoop();
  if (m_frame) {
    void* loop = nullptr;
    if (m_frame->queryInterface(reinterpret_cast<const char*>(kIRunLoopIid.bytes), &loop) == kResultOk && loop)
      m_runLoop = static_cast<IRunLoop*>(loop);
  }
  if (!Attach(reinterpret_cast<uintptr_t>(parent), m_runLoop != nullptr)) {
    ReleaseRunLoop();
    return kResultFalse;
  }
  if (m_runLoop) {
    m_runLoop->registerTimer(&m_timerFace, kIdleMilliseconds);
    WatchConnection();
  }
  m_plugin->EditorAttached(this);
  UpdateRect();
  return kResultOk;
}

tresult CMarvikEditor::removed() {
  if (!IsAttached()) return kResultFalse;
  m_plugin->EditorRemoved(this);
  // The host stops watching the connection before the window can close it (a window
  // that went with the host's frame gives up its connection), and stops calling into
  // the view before removed returns.
  ReleaseRunLoop();
  Detach();
  return kResultOk;
}

void CMarvikEditor::ReleaseRunLoop() {
  if (!m_runLoop) return;
  m_runLoop->unregisterTimer(&m_timerFace);
  m_runLoop->unregisterEventHandler(&m_eventFace);
  m_watchedFd = -1;
  m_runLoop->release();
  m_runLoop = nullptr;
}

void CMarvikEditor::WatchConnection() {
  if (!m_runLoop) return;
  const int fd = GetWindowFd();
  if (fd == m_watchedFd) return;
  if (m_watchedFd >= 0) m_runLoop->unregisterEventHandler(&m_eventFace);
  m_watchedFd = fd;
  if (fd >= 0) m_runLoop->registerEventHandler(&m_eventFace, fd);
}

void CMarvikEditor::ServeRunLoop(bool connectionReadable) {
  // The window may have gone with the host's frame and taken the connection with it,
  // which only a turn that dispatched something can have seen.
  if (Idle(connectionReadable)) WatchConnection();
}

tresult CMarvikEditor::onWheel(float) { return kResultFalse; }

tresult CMarvikEditor::onKeyDown(char16 key, int16 keyCode, int16) {
  if (OfferKeyToEditBox(false, BoxKey(key, keyCode), BoxCharacter(key))) return kResultTrue;
  return SyncKeyboardState(TranslateVstKey(key, keyCode, m_plugin->GetHostName() == "Bitwig Studio"), false)
             ? kResultTrue
             : kResultFalse;
}

tresult CMarvikEditor::onKeyUp(char16 key, int16 keyCode, int16) {
  if (OfferKeyToEditBox(true, BoxKey(key, keyCode), BoxCharacter(key))) return kResultTrue;
  return SyncKeyboardState(TranslateVstKey(key, keyCode, m_plugin->GetHostName() == "Bitwig Studio"), true)
             ? kResultTrue
             : kResultFalse;
}

tresult CMarvikEditor::getSize(ViewRect* size) {
  if (!size) return kInvalidArgument;
  *size = m_rect;
  return kResultOk;
}

tresult CMarvikEditor::onSize(ViewRect* newSize) {
  if (!newSize) return kResultOk;
  // An editor the export did not make resizable keeps the panel's size.
  if (!IsResizable()) {
    UpdateRect();
    return SameSize(*newSize, m_rect) ? kResultOk : kResultFalse;
  }
  // Cleared also when the size fails inside, so that the engine's later sizes reach
  // the host.
  m_resizing = true;
  struct SResizing {
    bool& flag;
    ~SResizing() { flag = false; }
  } resizing{m_resizing};
  SetEditorSize(newSize->right - newSize->left, newSize->bottom - newSize->top);
  UpdateRect();
  return kResultOk;
}

tresult CMarvikEditor::onFocus(TBool) { return kResultFalse; }

tresult CMarvikEditor::setFrame(IPlugFrame* frame) {
  if (frame) frame->addRef();
  if (m_frame) m_frame->release();
  m_frame = frame;
  return kResultOk;
}

bool CMarvikEditor::IsResizable() { return GetMarvikApp().m_header.m_editorResizable; }

tresult CMarvikEditor::canResize() { return IsResizable() ? kResultTrue : kResultFalse; }

tresult CMarvikEditor::checkSizeConstraint(ViewRect* rect) {
  if (!rect || IsResizable()) return kResultTrue;
  // The one size of a fixed editor: the host's rectangle becomes it.
  UpdateRect();
  const bool same = SameSize(*rect, m_rect);
  rect->right = rect->left + (m_rect.right - m_rect.left);
  rect->bottom = rect->top + (m_rect.bottom - m_rect.top);
  return same ? kResultTrue : kResultFalse;
}

void CMarvikEditor::UpdateRect() {
  int width = 0, height = 0;
  GetEditorSize(width, height);
  m_rect = {0, 0, width, height};
}

void CMarvikEditor::ResizeToContent() {
  if (m_resizing || !m_frame) return;
  UpdateRect();
  m_resizeRect = m_rect;
  m_frame->resizeView(this, &m_resizeRect);
}

int CMarvikEditor::BoxKey(char16 key, int16 keyCode) {
  if (const int v = VstKeyToVirtualKey(keyCode)) return v;
  const int scanned = key ? VkKeyScan((char)(key & 0xFF)) : -1;
  return scanned >= 0 ? (scanned & 0xFF) : 0;
}

int CMarvikEditor::BoxCharacter(char16 key) {
  if (key == 0) return 0;
  const std::string text = qm::Utf16ToCp1252(std::u16string(1, (char16_t)key));
  return text.size() == 1 ? (unsigned char)text[0] : 0;
}

int CMarvikEditor::TranslateVstKey(char16 key, int16 keyCode, bool bitwig) {
  if (bitwig) return keyCode;
  if (key != 0) {
    const int v = VkKeyScan((char)(key & 0xFF));
    // A key without a shift state gives its virtual key; one that needs Shift, Ctrl
    // or Alt, or none, gives the character itself.
    if ((uint16_t)v <= 0xFF) return v;
    return key;
  }
  const int v = VstKeyToVirtualKey(keyCode);
  if (v != 0) return v;
  const int low = keyCode & 0xFF;
  if (low >= 128) return (int8_t)(low - 128 + 0x30);
  if (low == 7) return 32;
  return keyCode;
}
