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

float ZoomOf(CSynth* engine) {
  const float zoom = engine && engine->GetRootModule() ? engine->GetRootModule()->m_zoom : 1.0f;
  return zoom > 0 ? zoom : 1.0f;
}

}  // namespace

CVstEditorBase::CVstEditorBase(CX11Window* window, CInstCustom* module, CSynth* engine)
    : m_window(window), m_module(module), m_engine(engine) {}

CVstEditorBase::~CVstEditorBase() {
  if (m_attached) Detach();
  CPluginUiThread::Instance().RemoveClient(this);
}

bool CVstEditorBase::Attach(unsigned long parent, bool hostRunLoop) {
  if (!m_window) return false;
  int width = 0, height = 0;
  GetEditorSize(width, height);
  if (!m_window->Create(width, height, this) || !m_window->Attach(parent)) return false;
  m_window->SetSize(width, height);
  m_attached = true;
  {
    CSingleLock ui(&GetUiSideMutex());
    if (m_engine) m_engine->SetEditorOpen(true);
  }
  if (!hostRunLoop) {
    CPluginUiThread::Instance().Start();
    CPluginUiThread::Instance().AddClient(this);
  }
  return true;
}

void CVstEditorBase::Detach() {
  // Not under the UI lock: a turn that is serving the window ends first.
  CPluginUiThread::Instance().RemoveClient(this);
  if (m_window) m_window->Detach();
  m_attached = false;
  CSingleLock ui(&GetUiSideMutex());
  if (m_engine) m_engine->SetEditorOpen(false);
}

void CVstEditorBase::GetEditorSize(int& width, int& height) const {
  width = height = 0;
  CInstModuleGui* gui = FrontPanelOf(m_module);
  if (!gui) return;
  const CRectF area = gui->GetArea();
  const float zoom = ZoomOf(m_engine);
  width = (int)(area.w * zoom);
  height = (int)(area.h * zoom);
}

void CVstEditorBase::SetEditorSize(int width, int height) {
  CInstModuleGui* gui = FrontPanelOf(m_module);
  if (!gui) return;
  const float scale = 1.0f / ZoomOf(m_engine);
  const float w = (float)width * scale, h = (float)height * scale;
  {
    CSingleLock ui(&GetUiSideMutex());
    const CRectF area = gui->GetArea();
    if (area.w != w || area.h != h) {
      gui->SetArea(false, CRectF{area.x, area.y, w, h});
      if (gui->GetInputCount() > 0 && m_engine) gui->GetInput(0)->R2L_Redraw(m_engine->NextStamp());
    }
  }
  if (m_window) m_window->SetSize(width, height);
}

bool CVstEditorBase::SyncKeyboardState(int key, bool keyUp) {
  const bool wasDown = key > 0 && key < 256 && (m_keyState[(size_t)key] & 0x80);
  // The engine's key table stands for the system's keyboard state.
  int changed = -1;
  for (int k = 0; k < 256; ++k) {
    const uint8_t now = IsKeyDown(k) ? 0x80 : 0;
    if ((now ^ m_keyState[(size_t)k]) & 0x80) changed = k;
    m_keyState[(size_t)k] = now;
  }
  if (!m_window || !m_engine) return false;
  if (m_window->TakesKeysItself()) return false;
  if (key == 0) key = changed;
  if (key <= 0) return false;
  CSingleLock ui(&GetUiSideMutex());
  if (keyUp) return m_engine->KeyUp(key, 1, key | 0x4000);
  return m_engine->KeyDown(key, 1, wasDown ? key | 0x4000 : key);
}

void CVstEditorBase::OnWindowKey(int virtualKey, bool up, bool repeat) {
  if (!m_engine) return;
  // Called from Idle, under the UI lock.
  if (up)
    m_engine->KeyUp(virtualKey, 1, virtualKey | 0x4000);
  else
    m_engine->KeyDown(virtualKey, 1, repeat ? virtualKey | 0x4000 : virtualKey);
}

void CVstEditorBase::Idle() {
  CSingleLock ui(&GetUiSideMutex());
  if (m_window) m_window->DispatchEvents();
  if (!m_hostLoop) m_hostLoop = std::make_unique<qm::CUiLoop>();
  if (m_hostLoop->ThreadId() == GetCurrentThreadId()) m_hostLoop->Pump();
}

void CVstEditorBase::OnUiTurn() {
  if (m_window) m_window->DispatchEvents();
}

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

int CVstEditorBase::VkKeyScan(char c) {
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
