#include "engine/gui/CProgressTracker.h"

#include <algorithm>

#include "engine/root/CSynth.h"
#include "platform/timers.h"

namespace {
// Keyboard messages stay queued: a key that reached the editor while the schematic
// is being written could change what is written.
constexpr UINT kKeyFirst = 0x0100, kKeyLast = 0x0109;
}  // namespace

CProgressTracker::CProgressTracker(CSynth* engine, int total) : m_total(total), m_step(total / 100), m_engine(engine) {
  if (m_engine) m_engine->GetLoadState().m_progressTracker = this;
}

CProgressTracker::~CProgressTracker() { Detach(); }

void CProgressTracker::Detach() {
  if (m_engine && m_engine->GetLoadState().m_progressTracker == this) m_engine->GetLoadState().m_progressTracker = nullptr;
}

void CProgressTracker::SetControl(IProgressBar* bar) {
  m_control = bar;
  UpdateControl();
}

void CProgressTracker::Step(int n) {
  if (n <= 0 || m_current >= m_total) return;
  const int old = m_current;
  m_current = (int)std::min<int64_t>((int64_t)m_current + n, m_total);
  const bool changed = m_step == 0 ? m_current != old : m_current / m_step != old / m_step;
  if (!changed && m_current != m_total) return;
  UpdateControl();
  PumpWindowMessages();
}

void CProgressTracker::Finish() {
  m_current = m_total;
  UpdateControl();
}

void CProgressTracker::UpdateControl() {
  if (!m_control) return;
  if (m_current != 0 && m_current != m_total) {
    m_control->SetPos(m_current);
    return;
  }
  // At the ends the bar is pushed one past and back, so that it repaints at once.
  m_control->SetRange(0, m_total + 1);
  m_control->SetPos(m_current + 1);
  m_control->SetPos(m_current);
  m_control->SetRange(0, m_total);
}

void CProgressTracker::PumpWindowMessages() {
  const UINT ranges[][2] = {{0, kKeyFirst - 1}, {kKeyLast + 1, WM_SYSCOMMAND}};
  for (;;) {
    MSG msg;
    bool found = false;
    for (const auto& range : ranges) {
      if (!PeekMessage(&msg, nullptr, range[0], range[1], PM_NOREMOVE)) continue;
      // A quit stays for the loop that owns the thread.
      if (msg.message == WM_QUIT) return;
      PeekMessage(&msg, nullptr, range[0], range[1], PM_REMOVE);
      DispatchMessage(&msg);
      found = true;
      break;
    }
    if (!found) return;
  }
}
