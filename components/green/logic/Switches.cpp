/*
 * Three components that answer reads from a held copy, m_held, rather than passing every read
 * straight on to an input. Triggers arrive in L2R_TriggerId, which decides whether the output
 * fires. The select refills its copy when it is read under a new stamp, the L-switch when it
 * accepts a trigger or is read while empty, and the T-switch when its trigger input fires. Loading
 * must read the archive in the order saving wrote it: the base block first, then the component's
 * own state.
 */
#include "components/green/logic/Switches.h"

#include <new>

#include "components/green/logic/LogicShared.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

using namespace qm::green;

namespace {

// Each row gives an older id, the current id and the fixed type, so typeId 101 yields a 1057 whose
// value inputs are CT_FLOAT.
constexpr LegacyId kSelectLegacy[] = {{94, 1057, CT_STRING}, {101, 1057, CT_FLOAT}, {293, 1057, CT_INT}};
constexpr LegacyId kLSwitchLegacy[] = {
    {93, 1054, CT_INT},      {97, 1054, CT_FLOAT},         {125, 1054, CT_STRING},      {404, 1054, CT_COLOUR},
    {450, 1054, CT_FLOATARRAY}, {1016, 1054, CT_INTARRAY}, {1017, 1054, CT_STRINGARRAY},
};
constexpr LegacyId kTSwitchLegacy[] = {
    {90, 1053, CT_INT},         {100, 1053, CT_FLOAT},      {104, 1053, CT_STRING},      {129, 1053, CT_AREA},
    {496, 1053, CT_FLOATARRAY}, {497, 1053, CT_INTARRAY},   {498, 1053, CT_STRINGARRAY},
};

// Used by the L-switch and the T-switch. The select spells out its own list, which leaves out
// paint tools, fonts and string formats.
#define QM_SWITCH_TYPES                                                                                          \
  CT_TEMPLATE, CT_FLOAT, CT_INT, CT_STRING, CT_BOOLEAN, CT_POINT, CT_COLOUR, CT_PAINTTOOL, CT_FONT, CT_STRINGFORMAT, \
      CT_AREA, CT_FLOATARRAY, CT_INTARRAY, CT_STRINGARRAY, CT_POINTARRAY

// Clears a flag when it goes out of scope, so that a receiver that throws does not
// leave the flag set.
class CBusyGuard {
 public:
  explicit CBusyGuard(bool& flag) : m_flag(flag) { m_flag = true; }
  // Clears the flag rather than restoring its earlier value, so guards on one flag must not nest.
  ~CBusyGuard() { m_flag = false; }
  // Not copyable, because the first copy to be destroyed would clear the flag while the other is
  // still in scope.
  CBusyGuard(const CBusyGuard&) = delete;
  CBusyGuard& operator=(const CBusyGuard&) = delete;

 private:
  bool& m_flag;
};

}  // namespace

// ---- CInstAllSelect ----

CInstAllSelect::CInstAllSelect(int typeId, CInstCustom* parent, const float* position)
    : CInstAllHeldBase(1057, parent, position) {
  // Both value inputs are preset before the types are resolved, so A and B agree. An id that is
  // not in the table leaves the types open.
  if (const LegacyId* legacy = FindLegacyId(kSelectLegacy, typeId)) {
    PresetFixedInput(0, legacy->fixedType);
    PresetFixedInput(1, legacy->fixedType);
    ResolveConnectorTypes(false, 0);
  }
}

CInst* CInstAllSelect::Create(int typeId, CInstCustom* parent, const float* position) {
  // Gives null when the allocation fails, so the caller has to check the result.
  return new (std::nothrow) CInstAllSelect(typeId, parent, position);
}

const SignatureTable& CInstAllSelect::GetSignatures() {
  static const auto rows =
      MakeSignatures({kT, kT, CT_BOOLEAN, kT}, {CT_TEMPLATE, CT_FLOAT, CT_INT, CT_STRING, CT_BOOLEAN, CT_POINT,
                                                CT_COLOUR, CT_AREA, CT_FLOATARRAY, CT_INTARRAY, CT_STRINGARRAY,
                                                CT_POINTARRAY});
  return rows;
}

void CInstAllSelect::Refresh(int stamp) {
  CConnectorIn* selector = GetInput(2);
  // The selector's answer doubles as the input index: false or a missing selector picks input 0,
  // true picks input 1.
  const int selected = selector && selector->R2L_GetBoolean(stamp) ? 1 : 0;
  m_held.Prepare(InputType(this, selected));
  m_held.CopyFrom(GetInput(selected), stamp);
}

void CInstAllSelect::BeforeAnswer(int stamp) {
  // Several reads in one wave share a stamp, so the selector and the chosen input are read once
  // and later reads get the same held value.
  if (stamp == m_refreshStamp) return;
  m_refreshStamp = stamp;
  Refresh(stamp);
}

void CInstAllSelect::L2R_TriggerId(int stamp, int in) {
  CConnectorIn* selector = GetInput(2);
  const bool state = selector && selector->R2L_GetBoolean(stamp);
  bool pass = false;
  if (in == 0) {
    // A trigger at a value input passes only if that input is the selected one. With the selector
    // true, input 1 fires the output and input 0 is dropped.
    pass = !state;
  } else if (in == 1) {
    pass = state;
  } else if (in == 2) {
    // A selector trigger passes only on a change from the state stored by the last selector
    // trigger or load: false, true, true fires once if m_selector began as false.
    pass = state != m_selector;
    m_selector = state;
  }
  if (pass) FireOutput(stamp);
}

void CInstAllSelect::LoadData(CArchive& ar, int version) {
  // A version 148 archive has its base block read as version 147; other versions go through
  // unchanged.
  CInstAllBase::LoadData(ar, version == 148 ? 147 : version);
  BYTE state = 0;
  ar >> state;
  m_selector = state != 0;
}

void CInstAllSelect::SaveData(CArchive& ar) {
  CInstAllBase::SaveData(ar);
  ar << (BYTE)(m_selector ? 1 : 0);
}

// ---- CInstAllLSwitch ----

CInstAllLSwitch::CInstAllLSwitch(int typeId, CInstCustom* parent, const float* position)
    : CInstAllHeldBase(1054, parent, position) {
  if (const LegacyId* legacy = FindLegacyId(kLSwitchLegacy, typeId)) {
    PresetFixedInput(0, legacy->fixedType);
    ResolveConnectorTypes(false, 0);
  }
}

CInst* CInstAllLSwitch::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllLSwitch(typeId, parent, position);
}

const SignatureTable& CInstAllLSwitch::GetSignatures() {
  static const auto rows = MakeSignatures({kT, kT, kT}, {QM_SWITCH_TYPES});
  return rows;
}

void CInstAllLSwitch::Capture(int stamp, int in) {
  if (in != 0 && in != 1) return;
  m_held.Prepare(InputType(this, in));
  // Clones formats, where the T-switch copies only their properties.
  m_held.CopyFrom(GetInput(in), stamp, CHeldValue::FormatCopy::Clone);
}

void CInstAllLSwitch::L2R_TriggerId(int stamp, int in) {
  // Drops triggers that come back while the output is firing, and repeats of the same stamp and
  // input. After stamp 7 at input 0, stamp 7 at input 1 is still accepted.
  if (m_busy || (stamp == m_lastStamp && in == m_lastInput)) return;
  m_lastStamp = stamp;
  m_lastInput = (BYTE)in;
  Capture(stamp, in);
  // Set only after the capture, so the flag covers the firing alone.
  CBusyGuard busy(m_busy);
  FireOutput(stamp);
}

void CInstAllLSwitch::BeforeAnswer(int stamp) {
  // With nothing held, as after loading, the copy is taken from the input that fired last, or
  // input 0 if none has.
  if (!m_held.GetKind()) Capture(stamp, m_lastInput);
}

void CInstAllLSwitch::LoadData(CArchive& ar, int version) {
  CInstAllBase::LoadData(ar, version);
  ar >> m_lastInput;
  // The held value is not stored. Clearing it makes the next read capture again from the loaded
  // m_lastInput.
  m_held.Clear();
}

void CInstAllLSwitch::SaveData(CArchive& ar) {
  CInstAllBase::SaveData(ar);
  ar << m_lastInput;
}

// ---- CInstAllTSwitch ----

CInstAllTSwitch::CInstAllTSwitch(int typeId, CInstCustom* parent, const float* position)
    : CInstAllHeldBase(1053, parent, position) {
  if (const LegacyId* legacy = FindLegacyId(kTSwitchLegacy, typeId)) {
    PresetFixedInput(0, legacy->fixedType);
    ResolveConnectorTypes(false, 0);
  }
}

CInst* CInstAllTSwitch::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllTSwitch(typeId, parent, position);
}

const SignatureTable& CInstAllTSwitch::GetSignatures() {
  static const auto rows = MakeSignatures({kT, CT_TRIGGER, kT}, {QM_SWITCH_TYPES});
  return rows;
}

void CInstAllTSwitch::Sample(int stamp) {
  m_held.Prepare(InputType(this, 0));
  m_held.CopyFrom(GetInput(0), stamp, CHeldValue::FormatCopy::PropertiesOnly);
}

void CInstAllTSwitch::L2R_TriggerId(int stamp, int in) {
  // Changes at the value input are ignored, so readers keep the old sample until input 1 fires.
  if (in != 1) return;
  Sample(stamp);
  FireOutput(stamp);
}

void CInstAllTSwitch::LoadData(CArchive& ar, int version) {
  CInstAllBase::LoadData(ar, version >= 148 && version <= 150 ? 147 : version);
  // Takes the real version, not the 147 given to the base, and needs the type of input 0, so it
  // runs after the base block is loaded.
  m_held.Load(ar, version, InputType(this, 0));
}

void CInstAllTSwitch::SaveData(CArchive& ar) {
  CInstAllBase::SaveData(ar);
  m_held.Save(ar, InputType(this, 0));
}
