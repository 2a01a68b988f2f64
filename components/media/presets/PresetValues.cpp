/*
 * Connects the preset values to pins, host and archive. A value from the graph passes through
 * TakeValueInput to OnValueTaken, which fires the outputs and, for the float and bool, reports to
 * the host; a host value enters at SetParameterValue and fires the same outputs. These two share
 * m_guard: while it is set, a host value is dropped and no automation is sent, so a change does
 * not bounce between graph and host. LoadData must read fields in the order SaveData writes them,
 * since the record holds no field names.
 */
#include "components/media/presets/PresetValues.h"

#include <new>

#include "base/RunMode.h"
#include "components/media/presets/PresetReadout.h"
#include "engine/root/CPresetState.h"

// ---- what the float and the bool share ----

template <class T>
CString TPresetHostValue<T>::ReadText(int in) {
  CConnectorIn* pin = this->GetInput(in);
  return pin ? pin->R2L_GetString(this->NextStamp()) : CString();
}

template <class T>
CString TPresetHostValue<T>::GetParameterDisplayFor(int, float value) {
  // The round trip through T gives what output 0 would really send: a bool asked for 0.3 becomes
  // true and is read out as 1.
  return ReadoutFor(this->GetInput(PV_IN_DISPLAY), this->GetOutput(0), ToHost(FromHost(value)));
}

template <class T>
CString TPresetHostValue<T>::GetPresetName() {
  return ReadText(PV_IN_NAME);
}

template <class T>
CString TPresetHostValue<T>::GetParameterName(int hostIndex) {
  CString name = GetPresetName();
  if (!name.IsEmpty()) return name;
  // The fallback uses the component's first host index, not the argument: without a name, index 4
  // gives "Param4" and a negative index plain "Param".
  const int index = this->GetHostIndex(0);
  return index < 0 ? CString("Param") : FormatString("Param%d", index);
}

// Inputs without a case, such as the default and the visibility flag, do nothing when they fire;
// they are pulled when their value is needed.
template <class T>
void TPresetHostValue<T>::L2R_TriggerId(int stamp, int in) {
  switch (in) {
    case PV_IN_VALUE:
      this->TakeValueInput(stamp);
      break;
    case PV_IN_NAME:
      ISeqIO::NotifyNameChanged();
      break;
    case PV_IN_EDITING: {
      CConnectorIn* pin = this->GetInput(PV_IN_EDITING);
      const bool editing = pin && pin->R2L_GetBoolean(stamp);
      // Stored before the host hears of the gesture, so that SetParameterValue already refuses
      // host values by then.
      m_editing.store(editing, std::memory_order_release);
      if (IsHostVisible()) this->SendRecording(this->GetHostIndex(0), editing);
      break;
    }
    case PV_IN_ORDER:
      this->TakeOrderValue(PV_IN_ORDER, stamp);
      break;
    default:
      break;
  }
}

template <class T>
void TPresetHostValue<T>::OnValueTaken(int stamp) {
  const T live = this->m_live.Get();
  // If output 0 leads back to the value input, the nested call finds the guard set and fires
  // output 2 alone, which ends that loop.
  if (!this->m_guard.load()) {
    this->m_guard.store(true);
    this->FireOutput(0, stamp);
    if (GetRunMode() == RUNMODE_AUTHORING) ISeqIO::RecordValue(ToHost(live));
    this->m_guard.store(false);
  }
  this->FireOutput(2, stamp);
  // Reads the live value again, because whatever hangs on outputs 0 and 2 may have changed it
  // since the start of the call.
  if (IsHostVisible() && !this->m_guard.load()) this->SendAutomation(this->GetHostIndex(0), ToHost(this->m_live.Get()));
}

template <class T>
void TPresetHostValue<T>::SetParameterValue(int hostIndex, float value) {
  // Host values come on the host's threads while programs change on the
  // user-interface side: the global engine mutex keeps the lists whole for both.
  CSingleLock lock(&GetGlobalEngineMutex());
  const T v = FromHost(value);
  // An open edit gesture wins over the host, and an equal value fires nothing: for a bool, 0.4
  // followed by 0.9 is true both times, so the second is ignored.
  if (this->m_guard.load() || IsEditing() || this->m_live.Get() == v) return;
  this->m_guard.store(true);
  {
    CHostValueScope hostValue;
    const int stamp = this->NextStamp();
    // Output 1 fires while the old value is still live, then the value changes, then 0 and 2
    // follow. TakeValueInput keeps the same order, so listeners can rely on it for both sources.
    this->FireOutput(1, stamp);
    this->SetLiveAndStoredLocked(v);
    this->FireOutput(0, stamp);
    this->FireOutput(2, stamp);
  }
  this->m_guard.store(false);
}

// The member templates are defined in this source file, so other files can link only to the types
// instantiated here; a further T needs its own line.
template class TPresetHostValue<float>;
template class TPresetHostValue<bool>;

// ---- float ----

CInst* CInstPresetFloat::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPresetFloat(typeId, parent, position);
}

float CInstPresetFloat::ReadDefault() {
  CConnectorIn* pin = GetInput(PV_IN_DEFAULT);
  return pin ? pin->R2L_GetFloat(NextStamp()) : 0.0f;
}

float CInstPresetFloat::ReadValueInput(int stamp) {
  CConnectorIn* pin = GetInput(PV_IN_VALUE);
  return pin ? pin->R2L_GetFloat(stamp) : 0.0f;
}

// Fields join the record at the versions tested here, and each test must stay in its place or
// everything after it is read from the wrong position.
void CInstPresetFloat::LoadData(CArchive& ar, int version) {
  LoadProgramList(ar);
  if (version > 22) {
    bool lock;
    ar >> lock;
    m_lock.store(lock);
  }
  if (version >= 72) {
    float live;
    ar >> live;
    m_live.Set(live);
  } else {
    // Needs the program list loaded above; if the current program lies outside that list, the live
    // value becomes 0.
    m_live.Set(GetStored(GetCurrentProgram()));
  }
  ReadOrderValue(ar, version, m_orderValue);
  if (version >= 101) {
    bool editing;
    ar >> editing;
    m_editing.store(editing);
  } else {
    m_editingFromInput = true;
  }
  if (version >= 162) ISeqIO::Load(ar, version);
}

void CInstPresetFloat::SaveData(CArchive& ar) {
  SaveProgramList(ar);
  ar << IsLocked() << m_live.Get() << m_orderValue << IsEditing();
  ISeqIO::Save(ar);
}

void CInstPresetFloat::Initialise() {
  CInst::Initialise();
  if (m_editingFromInput) {
    CConnectorIn* pin = GetInput(PV_IN_EDITING);
    // Only records below version 101 come here; newer ones keep the flag they were saved with,
    // whatever the input says.
    m_editing.store(pin && pin->R2L_GetBoolean(NextStamp()));
  }
}

// ---- bool and bypass ----

CInst* CInstPresetBool::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPresetBool(typeId, parent, position);
}

bool CInstPresetBool::ReadDefault() {
  CConnectorIn* pin = GetInput(PV_IN_DEFAULT);
  return pin && pin->R2L_GetBoolean(NextStamp());
}

bool CInstPresetBool::ReadValueInput(int stamp) {
  CConnectorIn* pin = GetInput(PV_IN_VALUE);
  return pin && pin->R2L_GetBoolean(stamp);
}

// One layout serves all versions up to the ISeqIO part, unlike the float's.
void CInstPresetBool::LoadData(CArchive& ar, int version) {
  LoadProgramList(ar);
  bool lock, live, editing;
  ar >> lock >> live >> m_orderValue >> editing;
  m_lock.store(lock);
  m_live.Set(live);
  m_editing.store(editing);
  ISeqIO::Load(ar, version);
}

void CInstPresetBool::SaveData(CArchive& ar) {
  SaveProgramList(ar);
  ar << IsLocked() << m_live.Get() << m_orderValue << IsEditing();
  ISeqIO::Save(ar);
}

void CInstPresetBool::Initialise() { CInst::Initialise(); }

CInst* CInstPresetBypass::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPresetBypass(typeId, parent, position);
}

// The run mode is tested first, so under VST 3 the input is not even read.
bool CInstPresetBypass::IsHostVisible() {
  return GetRunMode() == RUNMODE_VST3 || CInstPresetBool::IsHostVisible();
}

// Membership also decides whether program changes arrive: L2R_SetCurrentProg returns at once for a
// component that is not a member.
bool CInstPresetBypass::IsPresetMember() {
  return GetRunMode() == RUNMODE_VST3 || CInstPresetBool::IsPresetMember();
}

// ---- string ----

CInst* CInstPresetString::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPresetString(typeId, parent, position);
}

CString CInstPresetString::GetPresetName() {
  CConnectorIn* pin = GetInput(IN_NAME);
  return pin ? pin->R2L_GetString(NextStamp()) : CString();
}

CString CInstPresetString::ReadDefault() {
  CConnectorIn* pin = GetInput(IN_DEFAULT);
  return pin ? pin->R2L_GetString(NextStamp()) : CString();
}

CString CInstPresetString::ReadValueInput(int stamp) {
  CConnectorIn* pin = GetInput(IN_VALUE);
  return pin ? pin->R2L_GetString(stamp) : CString();
}

void CInstPresetString::L2R_TriggerId(int stamp, int in) {
  if (in == IN_VALUE)
    TakeValueInput(stamp);
  else if (in == IN_ORDER)
    TakeOrderValue(IN_ORDER, stamp);
}

// Both outputs fire after the new string is live; there is no host parameter to notify.
void CInstPresetString::OnValueTaken(int stamp) {
  FireOutput(0, stamp);
  FireOutput(2, stamp);
}

void CInstPresetString::LoadData(CArchive& ar, int version) {
  LoadProgramList(ar);
  bool lock;
  CString live;
  ar >> lock;
  ReadArchiveString(ar, live);
  m_lock.store(lock);
  m_live.Set(live);
  if (version >= 147) {
    ar >> m_orderValue;
  } else {
    // Older records hold the order as a 32-bit integer. Reading those four bytes as a float would
    // keep the archive aligned but give a wrong order.
    int32_t order;
    ar >> order;
    m_orderValue = (float)order;
  }
}

void CInstPresetString::SaveData(CArchive& ar) {
  SaveProgramList(ar);
  ar << IsLocked();
  WriteArchiveString(ar, m_live.Get());
  ar << m_orderValue;
}
