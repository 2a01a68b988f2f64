/*
 * Components that fire their output from window timers. The custom timer and the slide each own a
 * CComponentTimer, whose record exists exactly while it runs; triggers start or stop it and
 * OnTimer does the work of each period. The tickers own no timer and instead register with
 * IWindowsTicker for their period. All of them also register as close listeners, and Detach undoes
 * both the ticking and that registration.
 */
#include "components/green/logic/Timers.h"

#include <cmath>
#include <new>

#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/msgbox.h"

namespace {

constexpr const char* kInactiveTick = "Error: Timer trigger when inactive";

// Fires output 0 with a new stamp under the engine's window lock, as every timer
// wave runs.
void FireUnderWindowLock(CInst* inst) {
  // Held until the function returns, so the whole wave started by the trigger runs inside the
  // lock.
  const CEngineWindowLock lock(inst->GetEngine());
  if (CConnectorOut* pin = inst->GetOutput(0)) pin->L2R_TriggerId(inst->NextStamp());
}

bool HasLinks(CInst* inst, int in) {
  CConnectorIn* pin = inst->GetInput(in);
  // The qualified call skips any override of IsInputLinked and asks the CInst version. A missing
  // pin counts as unlinked.
  return pin && inst->CInst::IsInputLinked(in);
}

}  // namespace

// ---- CComponentTimer ----

void CComponentTimer::Start(UINT milliseconds, IWindowsTimer* owner) {
  // Stopping first means there is never more than one record, and a restart begins a full new
  // period.
  Stop();
  m_record = std::make_unique<CTimerRecord>();
  IWindowsTimer::StartTimer(m_record.get(), milliseconds, owner);
}

void CComponentTimer::Stop() {
  if (!m_record) return;
  // The timer is stopped while the record is still alive; freeing it first would leave StopTimer
  // with a dangling pointer.
  IWindowsTimer::StopTimer(m_record.get());
  m_record.reset();
}

// ---- CInstCustomTimer ----

CInstCustomTimer::CInstCustomTimer(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position), IAboutToCloseListener(m_engine) {
  RegisterWithParent();
  IAboutToCloseListener::Register();
}

CInstCustomTimer::~CInstCustomTimer() {
  m_timer.Stop();
  IAboutToCloseListener::Unregister();
}

CInst* CInstCustomTimer::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstCustomTimer(typeId, parent, position);
}

void CInstCustomTimer::Attach(CInst* context) {
  CInst::Attach(context);
  IAboutToCloseListener::Register();
}

void CInstCustomTimer::Detach(CInst* context) {
  CInst::Detach(context);
  IAboutToCloseListener::Unregister();
  // m_active is left as it was, so a later interval trigger with a positive value can start the
  // timer again.
  m_timer.Stop();
}

void CInstCustomTimer::L2R_TriggerId(int stamp, int in) {
  if (in == 0 || in == 1) {
    // Input 0 is the interval, input 1 starts and input 2 stops. Either of the first two restarts
    // the period with the interval read now.
    m_timer.Stop();
    CConnectorIn* interval = GetInput(0);
    const int ms = interval ? interval->R2L_GetInt(stamp) : 0;
    if (in == 1) m_active = true;
    // An interval of 0 or less leaves the timer stopped but still active. If 250 then arrives at
    // input 0, ticking begins without another start trigger.
    if (m_active && ms > 0) m_timer.Start((UINT)ms, this);
  } else if (in == 2) {
    m_active = false;
    m_timer.Stop();
  }
}

void CInstCustomTimer::OnTimer(CTimerRecord* record) {
  // A tick that arrives with no record held is reported and fires nothing.
  if (!m_timer.IsRunning()) {
    AfxMessageBox(kInactiveTick, MB_OK);
    return;
  }
  FireUnderWindowLock(this);
}

// ---- CInstFloatSlide ----

CInstFloatSlide::CInstFloatSlide(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position), IAboutToCloseListener(m_engine) {
  AddToInitAfterLoad();
  RegisterWithParent();
  IAboutToCloseListener::Register();
}

CInstFloatSlide::~CInstFloatSlide() {
  m_timer.Stop();
  IAboutToCloseListener::Unregister();
}

CInst* CInstFloatSlide::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstFloatSlide(typeId, parent, position);
}

void CInstFloatSlide::Attach(CInst* context) {
  CInst::Attach(context);
  IAboutToCloseListener::Register();
}

void CInstFloatSlide::Detach(CInst* context) {
  CInst::Detach(context);
  IAboutToCloseListener::Unregister();
  m_timer.Stop();
}

void CInstFloatSlide::Initialise() {
  CConnectorIn* target = GetInput(0);
  CConnectorIn* interval = GetInput(1);
  CConnectorIn* step = GetInput(2);
  m_target = target ? target->R2L_GetFloat(NextStamp()) : 0.0f;
  // Starts at rest on the target, so nothing slides on loading. With m_hasValue set, the next
  // target is approached in steps rather than jumped to.
  m_value = m_target;
  m_hasValue = true;
  const int ms = interval ? interval->R2L_GetInt(NextStamp()) : 0;
  // A negative interval becomes 0, which StartIfNeeded takes as no timer.
  m_interval = ms < 0 ? 0 : ms;
  m_step = step ? step->R2L_GetFloat(NextStamp()) : 0.0f;
}

void CInstFloatSlide::StartIfNeeded() {
  // A timer already running is left alone, so a new step size in mid-slide does not delay the next
  // tick.
  if (m_value != m_target && m_step != 0 && m_interval != 0 && !m_timer.IsRunning())
    m_timer.Start((UINT)m_interval, this);
}

void CInstFloatSlide::L2R_TriggerId(int stamp, int in) {
  CConnectorIn* pin = GetInput(in);
  switch (in) {
    case 0:
      m_timer.Stop();
      m_target = pin ? pin->R2L_GetFloat(stamp) : 0.0f;
      // The first target ever seen has no value to slide from, so it is taken over at once and
      // passed on under the incoming stamp.
      if (!m_hasValue) {
        m_value = m_target;
        m_hasValue = true;
        if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(stamp);
        return;
      }
      StartIfNeeded();
      break;
    case 1: {
      // Stopped so that the new period takes effect; StartIfNeeded would otherwise leave the old
      // timer running.
      m_timer.Stop();
      const int ms = pin ? pin->R2L_GetInt(stamp) : 0;
      m_interval = ms < 0 ? 0 : ms;
      StartIfNeeded();
      break;
    }
    case 2:
      m_step = pin ? pin->R2L_GetFloat(stamp) : 0.0f;
      StartIfNeeded();
      break;
    case 3:
      // Sets the current value without firing or starting the timer. A slide in progress carries
      // on from here at its next tick.
      m_value = pin ? pin->R2L_GetFloat(stamp) : 0.0f;
      break;
    default: break;
  }
}

void CInstFloatSlide::OnTimer(CTimerRecord* record) {
  if (!m_timer.IsRunning()) {
    AfxMessageBox(kInactiveTick, MB_OK);
    return;
  }
  const CEngineWindowLock lock(GetEngine());
  // The direction comes from the target, so the sign of m_step does not matter.
  const float d = m_target < m_value ? -std::fabs(m_step) : std::fabs(m_step);
  m_value += d;
  // Clamps an overshoot. From 0 to 1 with step 0.4 the values are 0.4, 0.8 and then 1, not 1.2. It
  // also makes the exact comparison below reliable.
  if ((d > 0 && m_value > m_target) || (d < 0 && m_value < m_target)) m_value = m_target;
  // Stops before firing: a receiver may send a new target and start the timer again, and a later
  // Stop would cancel that.
  if (m_value == m_target || m_step == 0) m_timer.Stop();
  if (CConnectorOut* pin = GetOutput(0)) pin->L2R_TriggerId(NextStamp());
}

void CInstFloatSlide::InputLinkChanged(int in) {
  // Target, interval and step must all be linked for a slide to go on, whichever link changed.
  // Input 3 is optional.
  for (int i = 0; i < 3; ++i)
    if (!HasLinks(this, i)) {
      m_timer.Stop();
      return;
    }
}

// ---- tickers ----

template <int N>
CInstTickerBase<N>::CInstTickerBase(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position), IAboutToCloseListener(m_engine) {
  // Ticks from the moment it exists, without waiting for the schematic to start.
  IWindowsTicker<N>::Register(this, m_engine);
  IAboutToCloseListener::Register();
  RegisterWithParent();
}

template <int N>
CInstTickerBase<N>::~CInstTickerBase() {
  // Both bases have an Unregister, so each call has to name the one it means.
  IWindowsTicker<N>::Unregister(this);
  IAboutToCloseListener::Unregister();
}

template <int N>
void CInstTickerBase<N>::Attach(CInst* context) {
  CInst::Attach(context);
  IWindowsTicker<N>::Register(this, m_engine);
  IAboutToCloseListener::Register();
}

template <int N>
void CInstTickerBase<N>::Detach(CInst* context) {
  CInst::Detach(context);
  IWindowsTicker<N>::Unregister(this);
  IAboutToCloseListener::Unregister();
}

template <int N>
void CInstTickerBase<N>::OnTick() {
  // Each ticker fires with a stamp of its own, even when several share one period.
  if (CConnectorOut* pin = GetOutput(0)) pin->L2R_TriggerId(NextStamp());
}

// The template's members are defined in this source file, so a period can be used elsewhere only
// if it is instantiated here.
template class CInstTickerBase<10>;
template class CInstTickerBase<25>;
template class CInstTickerBase<40>;
template class CInstTickerBase<100>;

CInst* CInstTicker10::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstTicker10(typeId, parent, position);
}

CInst* CInstTicker25::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstTicker25(typeId, parent, position);
}

CInst* CInstTicker40::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstTicker40(typeId, parent, position);
}
