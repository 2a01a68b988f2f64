#include "app/CEngineUiService.h"

#include "engine/root/CSynth.h"
#include "platform/timers.h"
#include "window/CSchematicWnd.h"

namespace {

// The period of the window's own tick.
constexpr UINT kTickMs = 10;

// The timer only wakes the thread; the turn that follows does the work.
void WakeOnly(HWND, UINT, UINT_PTR, DWORD) {}

}  // namespace

CEngineUiService::CEngineUiService(CSchematicWnd& window, CSynth& engine) : m_window(window), m_engine(engine) {
  CPluginUiThread& thread = CPluginUiThread::Instance();
  thread.Start();
  thread.RunSync([this] {
    // Work the audio thread hands to the user-interface side wakes this thread,
    // until an editor's window takes the engine's waker.
    if (!WindowServes()) m_engine.GetUiWake().SetWaker(qm::ThreadWaker());
    m_timer = SetTimer(nullptr, 0, kTickMs, &WakeOnly);
    if (m_timer) qm::SetTimerNeed(nullptr, m_timer, &CEngineUiService::HasWork, this);
  });
  thread.AddClient(this);
}

CEngineUiService::~CEngineUiService() {
  CPluginUiThread& thread = CPluginUiThread::Instance();
  thread.RemoveClient(this);
  thread.RunSync([this] {
    if (!m_timer) return;
    qm::SetTimerNeed(nullptr, m_timer, nullptr, nullptr);
    KillTimer(nullptr, m_timer);
  });
}

bool CEngineUiService::WindowServes() const { return m_window.IsCreated(); }

bool CEngineUiService::HasWork(void* service) {
  auto* self = static_cast<CEngineUiService*>(service);
  return !self->WindowServes() && self->m_engine.UiTickHasWork();
}

void CEngineUiService::OnUiTurn() {
  if (!WindowServes() && m_engine.UiTickHasWork()) m_engine.DispatchGuiEvents();
}
