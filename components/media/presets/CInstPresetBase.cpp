/*
 * Maps a component's values onto a run of host parameter indices and passes automation and
 * recording flags on through input 0. Derived classes supply the base index and value count. A
 * base of -1 means no host indices, and both mappings then return -1.
 */
#include "components/media/presets/CInstPresetBase.h"

#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"

CInstPresetBase::CInstPresetBase(uint16_t typeId, CInstCustom* parent, const float* position)
    : CInst(typeId, parent, position) {
  AddToInitAfterLoad();
  RegisterWithParent();
}

// An element out of range gives the base itself: with base 10 and 4 values, 3 gives 13 but 4 gives
// 10.
int CInstPresetBase::GetHostIndex(int element) {
  const int base = GetBaseIndex();
  if (base == -1) return -1;
  if (element < 0 || element > GetValueCount() - 1) return base;
  return base + element;
}

// Clamps only upwards: with base 10 and 4 values, 20 gives 3 but 9 gives -1.
int CInstPresetBase::GetElementIndex(int hostIndex) {
  const int base = GetBaseIndex();
  if (base == -1) return -1;
  int e = hostIndex - base;
  if (e > GetValueCount() - 1) e = GetValueCount() - 1;
  return e < 0 ? -1 : e;
}

void CInstPresetBase::L2R_SetLock(bool state, int in) { m_lock.store(state, std::memory_order_release); }

void CInstPresetBase::L2R_Request(int stamp, int kind, CRequestList& list, int in) {
  if (kind == 1 && IsPresetMember()) list.push_back(this);
}

bool CInstPresetBase::OutputsSuppressed() const {
  return m_engine && m_engine->GetSoundState().m_presetChangeCount.load(std::memory_order_acquire) > 0;
}

// A missing or unlinked input counts as true.
bool CInstPresetBase::ReadFlagInput(int in) {
  CConnectorIn* pin = GetInput(in);
  if (!pin) return true;
  if (pin->GetLinkCount() == 0) return true;
  return pin->R2L_GetBoolean(NextStamp());
}

void CInstPresetBase::TakeOrderValue(int in, int stamp) {
  if (CConnectorIn* pin = GetInput(in)) m_orderValue = pin->R2L_GetFloat(stamp);
  if (m_engine) m_engine->RefreshPresetManagers();
}

void CInstPresetBase::FireOutput(int out, int stamp) {
  if (CConnectorOut* pin = GetOutput(out)) pin->L2R_TriggerId(stamp);
}

// The guard is up during the call, so code reached from it can recognise this component's own
// automation.
void CInstPresetBase::SendAutomation(int hostIndex, float value) {
  m_guard.store(true);
  if (CConnectorIn* pin = GetInput(0)) pin->R2L_PresetFloatAutomation(hostIndex, value);
  m_guard.store(false);
}

void CInstPresetBase::SendRecording(int hostIndex, bool flag) {
  if (CConnectorIn* pin = GetInput(0)) pin->R2L_PresetFloatAutomationRecording(hostIndex, flag);
}

bool CInstPresetBase::ReadOrderValue(CArchive& ar, int version, float& order) {
  if (version >= 147) {
    ar >> order;
  } else if (version >= 83) {
    int32_t v;
    ar >> v;
    order = (float)v;
  } else {
    // Nothing is read and order keeps the caller's value.
    return false;
  }
  return true;
}
