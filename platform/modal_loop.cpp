/*
 * Runs a modal window's turns on the calling thread and prepares the windows involved.
 * CreateModalWindow places and creates the window, a CDisabledOwner keeps input from the one
 * beneath, and RunUntil then repeats three steps: window events, posted messages and timers, and a
 * short sleep on the display connection. Each turn starts by testing the caller's condition, then
 * the process-wide ending flag, then whether the window still exists, and the loop ends at the
 * first that says stop.
 */
#include "platform/modal_loop.h"

#include <poll.h>

#include <algorithm>
#include <atomic>

#include "platform/CX11Window.h"
#include "platform/detail/CX11Connection.h"

namespace qm {

bool CModalLoop::DispatchEvents() {
  // A null window counts as gone, so RunUntil with one returns without a single turn.
  if (!m_window || !m_window->IsCreated()) return false;
  m_window->DispatchEvents();
  // Still true when one of these events destroyed the window. The next call finds it out through
  // m_window, so the CX11Window object must outlive the loop even if its window does not.
  return true;
}

namespace {
// Atomic because loops on other threads read it without a lock. It stays set until
// EndModalLoops(false), and meanwhile a newly started RunUntil returns before handling any event.
std::atomic<bool> g_ending{false};
}  // namespace

void EndModalLoops(bool ending) { g_ending.store(ending); }

void CModalLoop::RunUntil(const std::function<bool()>& done) {
  // The order of the tests matters: once done() answers true or the ending flag is set, no further
  // events are dispatched.
  while (!done() && !g_ending.load() && DispatchEvents()) {
    if (done()) break;
    PumpMessages();
    // Tested again because a posted message or timer may have given the answer; without this the
    // loop would sleep up to 10 ms more before returning.
    if (done()) break;
    Wait();
  }
}

void CModalLoop::Wait(int waitMs) {
  pollfd wait{m_window ? m_window->GetConnectionFd() : -1, POLLIN, 0};
  // The clamp also keeps negative values from poll, which would take them as a wait without end:
  // -1 becomes 0 and 50 becomes 10. The upper bound limits how late an idle loop notices the
  // ending flag or a due timer.
  const int ms = std::clamp(waitMs, 0, 10);
  // The result is not needed: readiness, a timeout and an interrupting signal all just lead to the
  // next turn. Without a descriptor, poll serves as a plain sleep.
  if (wait.fd >= 0) poll(&wait, 1, ms);
  else poll(nullptr, 0, ms);
}

bool CreateModalWindow(CX11Window& window, CX11Window* owner, int x, int y, int width, int height,
                       const char* title) {
  const bool over = owner && owner->IsCreated();
  if (over) {
    const Gdiplus::Rect o = owner->GetClientScreenRect();
    const Gdiplus::Rect area = GetMonitorWorkArea(owner);
    // Centres by half the difference in size: an owner at 100 and 800 wide puts a 400 wide window
    // at 100 + 400 / 2 = 300. A window wider than its owner gets a negative offset and sticks out
    // on both sides.
    x = o.X + (o.Width - width) / 2;
    y = o.Y + (o.Height - height) / 2;
    // An empty work area gives nothing to keep the window on, so the centred position stands.
    if (area.Width > 0 && area.Height > 0) {
      // The far edge is applied first and the near edge last, so a window larger than the area
      // keeps its left and top edges on it. On an area from 0 to 1920, a 400 wide window centred
      // at 1700 moves to 1520. std::clamp would not do here, since its upper bound may not lie
      // below its lower one.
      x = std::max(area.X, std::min(x, area.X + area.Width - width));
      y = std::max(area.Y, std::min(y, area.Y + area.Height - height));
    }
    x = std::max(0, x);
    y = std::max(0, y);
  }
  if (!window.CreateEx(EX11WindowKind::TopLevel, 0, x, y, width, height, title)) return false;
  // The window exists by now, so it can be given its owner. When the thread has no connection this
  // is skipped, and the call still succeeds with the window left without an owner.
  if (over)
    if (detail::CX11Connection* connection = detail::CX11Connection::OfThread())
      window.SetOwnerWindow(detail::ClientTopLevel(connection->display, owner->GetWindowId()));
  // The title bar's close button asks the window (WM_CLOSE) rather than having the
  // window manager end the whole connection, the host's windows with it.
  window.EnableCloseMessage();
  return true;
}

// Remembers the owner only if this object is the one to disable it. With two nested guards on one
// window the inner holds null, so its end does not enable the window while the outer still lives.
CDisabledOwner::CDisabledOwner(CX11Window* owner) : m_owner(owner && owner->IsWindowEnabled() ? owner : nullptr) {
  if (m_owner) m_owner->EnableWindow(false);
}

CDisabledOwner::~CDisabledOwner() {
  // The pointer is not checked for a destroyed window, so the owner object must outlive this
  // guard.
  if (m_owner) m_owner->EnableWindow(true);
}

}  // namespace qm
