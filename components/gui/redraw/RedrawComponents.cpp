/*
 * Turns redraw triggers into calls up the view input or, in the limiter, into fewer triggers sent
 * on. An invalidate redraws directly or goes through OnRedrawTrigger and RequestRedraw, which
 * marks it pending and asks for a tick; OnTick redraws and then clears the mark. The limiter has a
 * pending flag of its own, meaning that a tick is due, and a second flag for a trigger held until
 * then. The flags are atomic because triggers may arrive on the audio thread. Sending happens
 * under the engine's window lock.
 */
#include "components/gui/redraw/RedrawComponents.h"
#include "engine/root/WindowTimers.h"

#include <algorithm>

#include "base/RunMode.h"
#include "components/gui/ViewInputs.h"
#include "engine/root/CSynth.h"

QM_GUI_FACTORY(CInstDrawInvalidate)
QM_GUI_FACTORY(CInstDrawInvalidateArea)
QM_GUI_FACTORY(CInstRedrawLimiter)
QM_GUI_FACTORY(CInstRedrawsSuspended)

namespace {
// Engines of a plug-in draw only while their editor is open.
bool MayDraw(CSynth* engine) {
  if (!engine || engine->IsLoading()) return false;
  const int mode = GetRunMode();
  return mode == RUNMODE_AUTHORING || mode == RUNMODE_PROGRAM || engine->IsEditorOpen();
}

// The smallest rectangle around both: (0, 0, 10, 10) and (20, 5, 10, 10) give (0, 0, 30, 15),
// including the gap between them.
CRectF Bounds(const CRectF& a, const CRectF& b) {
  const float left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const float right = std::max(a.x + a.w, b.x + b.w), bottom = std::max(a.y + a.h, b.y + b.h);
  return CRectF{left, top, right - left, bottom - top};
}
}  // namespace

// ---- the shared part ----

bool CInstDrawRedraw::Deferring() { return MidiInProgressFlag.load(std::memory_order_acquire); }

void CInstDrawRedraw::RequestRedraw() {
  CSynth* engine = GetEngine();
  if (!engine || engine->IsLoading()) {
    m_pending.store(false, std::memory_order_release);
    return;
  }
  if (!Deferring()) {
    m_pending.store(false, std::memory_order_release);
    Redraw();
    return;
  }
  // Marked before the tick is asked for, since a tick that finds nothing pending returns without
  // redrawing.
  m_pending.store(true, std::memory_order_release);
  WantTick();
}

void CInstDrawRedraw::OnTick() {
  if (!m_pending.load(std::memory_order_acquire)) return;
  if (MayDraw(GetEngine())) Redraw();
  // Cleared after the redraw, so that an area trigger arriving meanwhile sees it pending and
  // leaves the stored area alone. A request that may not be drawn now is dropped, not kept for a
  // later tick.
  m_pending.store(false, std::memory_order_release);
}

CInstDrawRedraw::CInstDrawRedraw(int typeId, CInstCustom* parent, const float* position, int redrawInput,
                                 int immediateInput)
    : TViewPassThrough<CInstTicker10>(typeId, parent, position),
      m_redrawInput(redrawInput),
      m_immediateInput(immediateInput) {
  // Only a deferred request gives the tick work.
  TickOnDemand();
  // The switch is read in Initialise, once loading is over, and not here, where the input has no
  // link yet.
  AddToInitAfterLoad();
}

void CInstDrawRedraw::Initialise() { m_immediate = qm::gui::BoolIn(this, m_immediateInput, NextStamp()); }

void CInstDrawRedraw::InputLinkChanged(int in) {
  if (in == m_immediateInput) m_immediate = qm::gui::BoolIn(this, m_immediateInput, NextStamp());
}

void CInstDrawRedraw::L2R_TriggerId(int stamp, int in) {
  if (in == m_immediateInput) {
    m_immediate = qm::gui::BoolIn(this, m_immediateInput, stamp);
  } else if (in == m_redrawInput) {
    // While MIDI or a host parameter is delivered the trigger may come on the audio
    // thread, which must not wait for the window: then even an immediate one waits
    // for the tick.
    if (m_immediate && !Deferring())
      Redraw();
    else
      OnRedrawTrigger(stamp);
  }
}

// ---- whole view ----

void CInstDrawInvalidate::Redraw() {
  const CEngineWindowLock lock(GetEngine());
  if (CConnectorIn* in = GetInput(0)) in->R2L_Redraw(NextStamp());
}

// ---- an area ----

void CInstDrawInvalidateArea::OnRedrawTrigger(int stamp) {
  if (IsPending()) return;  // the tick redraws it together with the first area
  // Only a request that has to wait stores its area; one that redraws at once reads the input in
  // Redraw.
  if (Deferring())
    if (const CRectF* area = qm::gui::AreaIn(this, 1, stamp)) {
      m_area = *area;
      m_areaStored = true;
    }
  RequestRedraw();
}

void CInstDrawInvalidateArea::Redraw() {
  const CEngineWindowLock lock(GetEngine());
  // The input may have moved on since the request was stored, so the redraw covers both the old
  // and the current area. If the input gives none, the last area is used.
  if (const CRectF* area = qm::gui::AreaIn(this, 1, NextStamp())) m_area = m_areaStored ? Bounds(m_area, *area) : *area;
  m_areaStored = false;
  if (CConnectorIn* in = GetInput(0)) in->R2L_RedrawArea(NextStamp(), &m_area);
}

// ---- limiter ----

void CInstRedrawLimiter::SendOn() {
  const CEngineWindowLock lock(GetEngine());
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(NextStamp());
}

void CInstRedrawLimiter::L2R_TriggerId(int, int) {
  CSynth* engine = GetEngine();
  // During a program change every trigger goes straight on and the flags stay untouched.
  if (engine && engine->GetPresetState().IsProgramChanging()) {
    SendOn();
    return;
  }
  // Marking it pending first sends a deferred trigger down the branch that waits for the tick,
  // even if it is the first.
  if (CInstDrawRedraw::Deferring()) m_pending.store(true, std::memory_order_release);
  if (!engine) {
    m_pending.store(false, std::memory_order_release);
    return;
  }
  if (!m_pending.load(std::memory_order_acquire)) {
    SendOn();
    m_fireOnTick.store(false, std::memory_order_release);
  } else {
    // Three triggers within one tick send twice: the first at once, the other two merged into one
    // by this flag.
    m_fireOnTick.store(true, std::memory_order_release);
  }
  m_pending.store(!engine->IsLoading(), std::memory_order_release);
  if (m_pending.load(std::memory_order_acquire)) WantTick();
}

void CInstRedrawLimiter::OnTick() {
  if (!m_pending.load(std::memory_order_acquire)) return;
  CSynth* engine = GetEngine();
  if (engine && m_fireOnTick.load(std::memory_order_acquire)) {
    if (!engine->IsLoading()) SendOn();
    m_fireOnTick.store(false, std::memory_order_release);
  }
  // Ends the holding period, so the next trigger goes through at once again.
  m_pending.store(false, std::memory_order_release);
}

// ---- loading ----

bool CInstRedrawsSuspended::R2L_GetBoolean(int, int) { return GetEngine() && GetEngine()->IsLoading(); }
