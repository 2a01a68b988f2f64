/*
 * Connects engine events, the system clock and the host to triggers in a schematic. The two
 * listener components register with the engine when constructed or attached and unregister when
 * detached or destroyed, so the engine's callback reaches them only in between; each callback
 * starts a wave with a new stamp. The remaining components act on a trigger, on Initialise or when
 * asked for their text. The clock component stores one reading and serves pulls from it until the
 * next trigger.
 */
#include "components/green/logic/SchematicEvents.h"

#include <ctime>
#include <new>

#include "engine/modules/CInstCustom.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/clock.h"

namespace {

void FireNew(CInst* inst, int out) {
  if (CConnectorOut* pin = inst->GetOutput(out)) pin->L2R_TriggerId(inst->NextStamp());
}

}  // namespace

// ---- CInstAfterLoad ----

CInstAfterLoad::CInstAfterLoad(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position), IAfterLoadListener(m_engine) {
  Register();
  RegisterWithParent();
}

// The listener must be gone from the engine before the object is, or a later event would call into
// freed memory.
CInstAfterLoad::~CInstAfterLoad() { Unregister(); }

CInst* CInstAfterLoad::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAfterLoad(typeId, parent, position);
}

void CInstAfterLoad::Attach(CInst* context) {
  CInst::Attach(context);
  // Detach took the listener off the engine's list, so a component that is attached again has to
  // go back on it.
  Register();
}

void CInstAfterLoad::Detach(CInst* context) {
  CInst::Detach(context);
  Unregister();
}

void CInstAfterLoad::OnAfterLoad() { FireNew(this, 0); }

// ---- CInstAfterDuplicate ----

CInstAfterDuplicate::CInstAfterDuplicate(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CInst* CInstAfterDuplicate::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAfterDuplicate(typeId, parent, position);
}

void CInstAfterDuplicate::Initialise() { FireNew(this, 0); }

// ---- CInstAboutToClose ----

CInstAboutToClose::CInstAboutToClose(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position), IAboutToCloseListener(m_engine) {
  IAboutToCloseListener::Register();
  RegisterWithParent();
}

CInstAboutToClose::~CInstAboutToClose() { IAboutToCloseListener::Unregister(); }

CInst* CInstAboutToClose::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAboutToClose(typeId, parent, position);
}

void CInstAboutToClose::Attach(CInst* context) {
  CInst::Attach(context);
  IAboutToCloseListener::Register();
}

void CInstAboutToClose::Detach(CInst* context) {
  CInst::Detach(context);
  IAboutToCloseListener::Unregister();
}

void CInstAboutToClose::OnAboutToClose() {
  CConnectorIn* wait = GetInput(0);
  // Stored before the output fires: the wave may lead straight back to input 1, and setting the
  // flag afterwards would overwrite that answer and leave the component busy. Without an input pin
  // it does not wait.
  m_waiting = wait && wait->R2L_GetBoolean(NextStamp());
  FireNew(this, 0);
}

void CInstAboutToClose::L2R_TriggerId(int stamp, int in) {
  // Ends the wait that IsStillBusy reports; triggers at input 0 change nothing.
  if (in == 1) m_waiting = false;
}

// ---- CInstQuitExe ----

CInstQuitExe::CInstQuitExe(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CInst* CInstQuitExe::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstQuitExe(typeId, parent, position);
}

void CInstQuitExe::L2R_TriggerId(int stamp, int in) {
  CSynth* engine = GetEngine();
  // Without an engine or an application host the trigger has no effect.
  if (IApplicationHost* host = engine ? engine->GetServices().m_applicationHost : nullptr) host->Quit();
}

// ---- CInstSystemTime ----

CInstSystemTime::CInstSystemTime(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position), m_fields(ReadLocalTime()) {}

CInst* CInstSystemTime::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstSystemTime(typeId, parent, position);
}

CInstSystemTime::Fields CInstSystemTime::ReadLocalTime() {
  // One reading supplies all the fields, so the milliseconds belong to the same second as the
  // rest.
  const int64_t ns = qm::WallClockNs();
  const time_t seconds = (time_t)(ns / 1000000000);
  struct tm local {};
  // Fills the caller's own struct, where localtime would use a buffer shared between threads.
  localtime_r(&seconds, &local);
  // tm counts months from 0 and years from 1900, hence the additions. For the milliseconds,
  // 1234567890 ns gives 1234 ms in all, and the remainder by 1000 is 234.
  return Fields{(uint16_t)local.tm_wday,        (uint16_t)local.tm_mday, (uint16_t)(local.tm_mon + 1),
                (uint16_t)(local.tm_year + 1900), (uint16_t)local.tm_hour, (uint16_t)local.tm_min,
                (uint16_t)local.tm_sec,          (uint16_t)(ns / 1000000 % 1000)};
}

void CInstSystemTime::LoadData(CArchive& ar, int version) {
  // The order of the array is the order in the saved data, so rearranging Fields would misread
  // existing files.
  for (uint16_t& field : m_fields) ar >> field;
}

void CInstSystemTime::SaveData(CArchive& ar) {
  for (uint16_t field : m_fields) ar << field;
}

int CInstSystemTime::R2L_GetInt(int stamp, int out) {
  // Output n gives field n as stored, not the time of the pull; an output outside the array gives
  // 0.
  return out >= 0 && out < (int)m_fields.size() ? m_fields[(size_t)out] : 0;
}

void CInstSystemTime::L2R_TriggerId(int stamp, int in) {
  if (in != 0) return;
  // All fields are replaced before the first output fires, so a receiver that pulls several of
  // them during the wave gets one consistent time.
  m_fields = ReadLocalTime();
  for (int out = 0; out < (int)m_fields.size(); ++out)
    if (CConnectorOut* pin = GetOutput(out)) pin->L2R_TriggerId(stamp);
}

// ---- CInstMHelp ----

CInstMHelp::CInstMHelp(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CInst* CInstMHelp::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstMHelp(typeId, parent, position);
}

CString CInstMHelp::GetHelpText() { return ReadHelpText(this); }
