/*
 * Holds one float array per program beside a live array, which the outputs and the host read. A
 * value from the host or an input goes into the live array and, while the component is unlocked,
 * straight into the current program's array; changes made under the lock stay out of the program
 * until L2R_SaveCurrentProg copies them. Selecting a program copies its array over the live one.
 * Preset blocks and text tables write stored or staged arrays alone, so the program must be
 * selected again before the live array shows them. The global engine mutex has to allow the same
 * thread to take it again.
 */
#include "components/media/presets/CInstPresetFloatArray.h"

#include <algorithm>
#include <new>

#include "base/RunMode.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/root/CPresetState.h"
#include "engine/root/CSynth.h"

namespace {

// Stored records never hold more programs than a preset manager allows.
constexpr int32_t kMaxStoredPrograms = 9999;

// Cuts surplus elements from the end and fills new ones with def; a negative count empties the
// array.
void Fit(std::vector<float>& array, int count, float def) { array.resize((size_t)std::max(count, 0), def); }

}  // namespace

CInst* CInstPresetFloatArray::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPresetFloatArray(typeId, parent, position);
}

CInstPresetFloatArray::CInstPresetFloatArray(int typeId, CInstCustom* parent, const float* position)
    : CInstPresetBase((uint16_t)typeId, parent, position) {
  // One program with no elements: the value inputs do nothing until a count arrives or a record is
  // loaded, because ValueInputFrame leaves when the element count is 0.
  m_programs.stored.assign(1, Array());
}

// ---- reading under the mutex ----

int CInstPresetFloatArray::ElementCountLocked() const {
  // The first program's array speaks for the others, so whatever resizes one stored array must
  // resize them all to the same length.
  return m_programs.stored.empty() ? 0 : (int)m_programs.stored[0].size();
}

// The current program can fall outside the list, for example when L2R_SetNProgs shortens it, so
// code that indexes by it asks here first.
bool CInstPresetFloatArray::CurrentValidLocked() const {
  const int current = GetCurrentProgram();
  return current >= 0 && current < (int)m_programs.stored.size();
}

void CInstPresetFloatArray::TakeElementLocked(int e, float value) {
  if (e < 0 || e >= (int)m_live.size()) return;
  m_live[(size_t)e] = value;
  const int current = GetCurrentProgram();
  // The program's array has a bounds check of its own, since its length need not match the live
  // array's at this moment.
  if (!IsLocked() && CurrentValidLocked() && e < (int)m_programs.stored[(size_t)current].size())
    m_programs.stored[(size_t)current][(size_t)e] = value;
}

int CInstPresetFloatArray::GetProgramCount() {
  CSingleLock lock(&GetGlobalEngineMutex());
  return (int)m_programs.stored.size();
}

int CInstPresetFloatArray::GetValueCount() {
  CSingleLock lock(&GetGlobalEngineMutex());
  return ElementCountLocked();
}

CInstPresetFloatArray::Array CInstPresetFloatArray::GetLiveArray() {
  CSingleLock lock(&GetGlobalEngineMutex());
  return m_live;
}

CInstPresetFloatArray::Array CInstPresetFloatArray::GetStoredArray(int program) {
  CSingleLock lock(&GetGlobalEngineMutex());
  return program >= 0 && program < (int)m_programs.stored.size() ? m_programs.stored[(size_t)program] : Array();
}

// Pulls the value through the link at each call. The methods here call it before they take the
// mutex themselves, so that the pull does not lengthen their hold on it.
float CInstPresetFloatArray::ReadDefault() {
  CConnectorIn* pin = GetInput(IN_DEFAULT);
  return pin ? pin->R2L_GetFloat(NextStamp()) : 0.0f;
}

CString CInstPresetFloatArray::ReadText(int in) {
  CConnectorIn* pin = GetInput(in);
  return pin ? pin->R2L_GetString(NextStamp()) : CString();
}

CString CInstPresetFloatArray::GetPresetName() { return ReadText(IN_NAME); }

// ---- host ----

CString CInstPresetFloatArray::GetParameterName(int hostIndex) {
  const int e = GetElementIndex(hostIndex);
  const CString name = GetPresetName();
  // Element numbers shown to the host start at 1: with a base index of 8 and the name "Gain", host
  // index 10 is element 2 and reads "Gain-3". An index with no element gives the bare name.
  return e < 0 ? name : FormatString("%s-%d", name.GetString(), e + 1);
}

float CInstPresetFloatArray::GetParameterValue(int hostIndex) {
  const int e = GetElementIndex(hostIndex);
  // An index with no element answers with the default, whereas an element past the live array
  // answers 0.
  if (e < 0) return ReadDefault();
  CSingleLock lock(&GetGlobalEngineMutex());
  return e < (int)m_live.size() ? m_live[(size_t)e] : 0.0f;
}

void CInstPresetFloatArray::SetParameterValue(int hostIndex, float value) {
  CSingleLock lock(&GetGlobalEngineMutex());
  // Host values are refused while the user is editing, and while a send or an earlier host value
  // is still under way. An unchanged value also leaves below, so it fires no outputs.
  if (m_guard.load() || IsEditing()) return;
  const int e = GetElementIndex(hostIndex);
  if (e < 0 || e >= (int)m_live.size() || m_live[(size_t)e] == value) return;
  // The outputs may feed the new value back into the value input. With the guard up, such a value
  // is taken but starts neither host automation nor another firing of outputs 0 and 1, which would
  // otherwise run in a circle.
  m_guard.store(true);
  {
    CHostValueScope hostValue;
    const int stamp = NextStamp();
    FireOutput(3, stamp);
    TakeElementLocked(e, value);
    FireLive(stamp);
    FireOutput(4, stamp);
  }
  m_guard.store(false);
}

// Output 0 stands for the whole live array and output 1 for the selected element. This check
// covers these two alone; outputs 3 and 4 are fired directly by the callers.
void CInstPresetFloatArray::FireLive(int stamp) {
  if (OutputsSuppressed()) return;
  FireOutput(0, stamp);
  FireOutput(1, stamp);
}

// ---- messages of the preset manager ----

void CInstPresetFloatArray::L2R_SetNProgs(int count, int in, int reset) {
  const float def = ReadDefault();
  const size_t n = (size_t)std::max(count, 1);
  CSingleLock lock(&GetGlobalEngineMutex());
  std::vector<Array>& list = m_programs.stored;
  // Read before a reset clears the list, because afterwards no array is left to tell the element
  // count.
  const int elements = ElementCountLocked();
  // Shrinking without a reset keeps the first n programs with their values and leaves the live
  // array alone.
  if (!reset && list.size() >= n) {
    list.resize(n);
    return;
  }
  if (reset) list.clear();
  const size_t old = list.size();
  list.resize(n);
  // Only programs added here are filled. With 2 programs of 3 elements and a count of 4, programs
  // 2 and 3 get three defaults each; after a reset, filling starts at program 0.
  if (elements > 0)
    for (size_t i = old; i < n; ++i) list[i].assign((size_t)elements, def);
}

void CInstPresetFloatArray::L2R_SetCurrentProg(int program, int in, int force) {
  if (!IsPresetMember()) return;
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    const int current = GetCurrentProgram();
    // A negative program means the current one, which still needs force to be loaded again.
    if (program < 0) program = current;
    if (program < 0 || program >= (int)m_programs.stored.size()) return;
    if (program == current && !force) return;
    m_currentProgram.store(program, std::memory_order_release);
    // This overwrites live values that the lock kept out of the program; to keep them,
    // L2R_SaveCurrentProg has to run first.
    m_live = m_programs.stored[(size_t)program];
  }
  FireLive(NextStamp());
}

// Works regardless of the lock: both the stored array of the current program and the live array
// take the default, and the element count stays.
void CInstPresetFloatArray::L2R_ClearCurrentProg(int in, int fire) {
  const float def = ReadDefault();
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    if (!CurrentValidLocked()) return;
    Array& array = m_programs.stored[(size_t)GetCurrentProgram()];
    std::fill(array.begin(), array.end(), def);
    m_live = array;
  }
  if (fire && !OutputsSuppressed()) FireOutput(0, NextStamp());
}

void CInstPresetFloatArray::L2R_SaveCurrentProg(int in) {
  CSingleLock lock(&GetGlobalEngineMutex());
  if (CurrentValidLocked()) m_programs.stored[(size_t)GetCurrentProgram()] = m_live;
}

bool CInstPresetFloatArray::ResetToDefault(bool currentOnly) {
  const float def = ReadDefault();
  CSingleLock lock(&GetGlobalEngineMutex());
  // Target is the staged copy during staging. The live array is not touched and no output fires,
  // so the values show only once the program is selected again with force.
  std::vector<Array>& list = m_programs.Target();
  if (currentOnly) {
    const int current = GetCurrentProgram();
    if (current < 0 || current >= (int)list.size()) return false;
    std::fill(list[(size_t)current].begin(), list[(size_t)current].end(), def);
    return true;
  }
  for (Array& a : list) std::fill(a.begin(), a.end(), def);
  return true;
}

void CInstPresetFloatArray::BeginStaging() {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_programs.Begin();
}

void CInstPresetFloatArray::EndStaging(bool commit) {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_programs.End(commit);
}

// ---- the preset block ----

void CInstPresetFloatArray::SaveValues(CArchive& ar, bool currentOnly, bool liveForCurrent) {
  // Copies the arrays under the mutex and writes them after releasing it. Two programs of 3 floats
  // take 4 + 2 * (4 + 12) = 36 bytes; the current program alone has no program count in front and
  // takes 16.
  std::vector<Array> programs;
  Array live;
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    live = m_live;
    if (!currentOnly) programs = m_programs.stored;
  }
  auto write = [&](const Array& a) {
    ar << (int32_t)a.size();
    for (float v : a) ar << v;
  };
  if (currentOnly) {
    write(live);
    return;
  }
  const int current = GetCurrentProgram();
  // The live array replaces the current program in the copy only, so saving does not commit values
  // held back by the lock.
  if (liveForCurrent && current >= 0 && current < (int)programs.size()) programs[(size_t)current] = live;
  ar << (int32_t)programs.size();
  for (const Array& a : programs) write(a);
}

// One stored array (m, m floats) into the target's elements; elements beyond the
// stored ones take the default, stored elements beyond the target are dropped.
void CInstPresetFloatArray::ReadArrayInto(CArchive& ar, Array& target, float def) {
  int32_t m;
  ar >> m;
  // Each float takes 4 bytes, so a larger count cannot be genuine and is refused before anything
  // is read.
  if (m < 0 || (ULONGLONG)m > ar.Remaining() / 4) ar.ThrowException(CArchiveException::endOfFile);
  for (int32_t i = 0; i < m; ++i) {
    float v;
    ar >> v;
    // Surplus values are still read, to leave the archive at the start of the next record.
    if (i < (int32_t)target.size()) target[(size_t)i] = v;
  }
  for (size_t i = (size_t)m; i < target.size(); ++i) target[i] = def;
}

// Takes no lock itself, so the caller must hold the global engine mutex, as the manager's SetChunk
// does while it reads.
bool CInstPresetFloatArray::LoadValues(CArchive& ar, bool currentOnly, int blockVersion) {
  const float def = ReadDefault();
  std::vector<Array>& list = m_programs.Target();
  if (currentOnly) {
    const int current = GetCurrentProgram();
    Array scratch;
    const bool valid = current >= 0 && current < (int)list.size();
    // With no valid current program the record still has to be consumed, so it goes into an empty
    // scratch array before the refusal is returned.
    ReadArrayInto(ar, valid ? list[(size_t)current] : scratch, def);
    return valid;
  }
  int32_t p;
  ar >> p;
  // An array takes at least the 4 bytes of its own count: with 40 bytes left, more than 10
  // programs cannot follow.
  if (p < 0 || (ULONGLONG)p > ar.Remaining() / 4) ar.ThrowException(CArchiveException::endOfFile);
  // Arrays beyond the component's program count are read and dropped.
  Array dropped;
  for (int32_t i = 0; i < p; ++i) ReadArrayInto(ar, i < (int32_t)list.size() ? list[(size_t)i] : dropped, def);
  for (size_t i = (size_t)p; i < list.size(); ++i) std::fill(list[i].begin(), list[i].end(), def);
  return true;
}

// ---- the text table ----

void CInstPresetFloatArray::ValuesToText(CString& text, bool currentOnly) {
  const float def = ReadDefault();
  std::vector<Array> programs;
  size_t elements;
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    if (currentOnly) {
      programs.assign(1, m_live);
      elements = m_live.size();
    } else {
      programs = m_programs.stored;
      elements = (size_t)ElementCountLocked();
    }
  }
  std::vector<const Array*> arrays;
  // The pointers lead into the local copy, which must not be resized after this point.
  for (const Array& a : programs) arrays.push_back(&a);
  qm::presets::detail::AppendArrayRows(text, arrays, elements, def);
}

bool CInstPresetFloatArray::ValuesFromText(qm::presets::detail::TableText& text, bool currentOnly) {
  const float def = ReadDefault();
  // Held through the whole read, because the pointers collected below lead into the target list
  // and a resize would leave them dangling.
  CSingleLock lock(&GetGlobalEngineMutex());
  std::vector<Array>& list = m_programs.Target();
  std::vector<Array*> arrays;
  size_t elements = 0;
  if (currentOnly) {
    const int current = GetCurrentProgram();
    if (current < 0 || current >= (int)list.size()) return false;
    arrays.push_back(&list[(size_t)current]);
    elements = list[(size_t)current].size();
  } else {
    for (Array& a : list) arrays.push_back(&a);
    elements = list.empty() ? 0 : list[0].size();
  }
  return qm::presets::detail::ReadArrayRows(text, arrays, elements, def);
}

// ---- the component's record ----

void CInstPresetFloatArray::LoadData(CArchive& ar, int version) {
  int32_t p, m;
  ar >> p >> m;
  // Counts the floats the record must still hold: 2 programs of 3 elements need 6, plus 3 for the
  // live array after version 71, hence 36 bytes. Negative counts are taken as 0 so that the
  // unsigned product stays meaningful.
  const ULONGLONG stored = (ULONGLONG)std::max(p, 0) * (ULONGLONG)std::max(m, 0) + (version > 71 ? (ULONGLONG)std::max(m, 0) : 0);
  // The separate limit on m matters when p is 0 in an older record: the product is then 0, yet the
  // live array is still sized by m.
  if (p < 0 || m < 0 || p > kMaxStoredPrograms || (ULONGLONG)m > ar.Remaining() || stored > ar.Remaining() / 4)
    ar.ThrowException(CArchiveException::endOfFile);
  std::vector<Array> programs((size_t)p, Array((size_t)m, 0.0f));
  for (Array& a : programs)
    for (float& v : a) ar >> v;
  bool lock;
  ar >> lock;
  // Records up to version 71 hold no live array, so the first program stands in for it, or zeros
  // when there is no program.
  Array live = p > 0 ? programs[0] : Array();
  live.resize((size_t)m, 0.0f);
  if (version > 71)
    for (float& v : live) ar >> v;
  ReadOrderValue(ar, version, m_orderValue);
  m_lock.store(lock);
  CSingleLock guard(&GetGlobalEngineMutex());
  // The arrays are exchanged only after the record has been read, so an exception on the way
  // leaves the previous ones in place.
  m_programs.stored.swap(programs);
  m_live.swap(live);
}

void CInstPresetFloatArray::SaveData(CArchive& ar) {
  const float def = ReadDefault();
  CSingleLock guard(&GetGlobalEngineMutex());
  const int p = (int)m_programs.stored.size();
  const int m = ElementCountLocked();
  // The element count is written once for the whole record, so every array must be written at
  // exactly that width; a shorter one is padded with the default. LoadData reads the fields in
  // this same order.
  ar << (int32_t)p << (int32_t)m;
  for (const Array& a : m_programs.stored)
    for (int i = 0; i < m; ++i) ar << (i < (int)a.size() ? a[(size_t)i] : def);
  ar << IsLocked();
  for (int i = 0; i < m; ++i) ar << (i < (int)m_live.size() ? m_live[(size_t)i] : def);
  ar << m_orderValue;
}

// ---- inputs ----

void CInstPresetFloatArray::ClampSelection(int wanted) {
  int count;
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    count = ElementCountLocked();
  }
  // With 4 elements a wanted 9 becomes 3. An empty array is handled apart, because std::clamp
  // needs a lower bound that does not exceed the upper one.
  m_selected.store(count == 0 ? 0 : std::clamp(wanted, 0, count - 1), std::memory_order_release);
}

void CInstPresetFloatArray::Initialise() {
  CInst::Initialise();
  if (!m_engine) return;
  const int stamp = NextStamp();
  CConnectorIn* editing = GetInput(IN_EDITING);
  // Editing state and selection are read before the outputs fire, so that a pull on output 1 finds
  // the right element.
  m_editing.store(editing && editing->R2L_GetBoolean(stamp));
  CConnectorIn* select = GetInput(IN_SELECT);
  ClampSelection(select ? select->R2L_GetInt(stamp) : 0);
  FireLive(NextStamp());
}

// The mutex is released before take runs and before the outputs fire, so take has to lock for
// itself. With no valid program or no elements, nothing fires at all, not even output 3.
template <class Take>
void CInstPresetFloatArray::ValueInputFrame(int stamp, bool skipLiveWhileGuarded, Take take) {
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    if (!CurrentValidLocked() || ElementCountLocked() == 0) return;
  }
  FireOutput(3, stamp);
  if (!take()) return;
  if (!(skipLiveWhileGuarded && m_guard.load())) FireLive(stamp);
  FireOutput(4, stamp);
}

void CInstPresetFloatArray::SendArrayAutomation() {
  if (!IsHostVisible() || m_guard.load()) return;
  const Array live = GetLiveArray();
  // Raised for the whole loop, so that an element coming back as a host value cannot start another
  // send. The loop runs over a copy and needs no mutex.
  m_guard.store(true);
  for (size_t i = 0; i < live.size(); ++i)
    if (CConnectorIn* pin = GetInput(0)) pin->R2L_PresetFloatAutomation(GetHostIndex((int)i), live[i]);
  m_guard.store(false);
}

// Name, display, units, visibility, membership and default have no case here, because they are
// pulled from their inputs when needed.
void CInstPresetFloatArray::L2R_TriggerId(int stamp, int in) {
  // Writes the live array and, unless locked, the current program's array.
  auto store = [this](const Array& values) {
    CSingleLock lock(&GetGlobalEngineMutex());
    m_live = values;
    if (!IsLocked() && CurrentValidLocked()) m_programs.stored[(size_t)GetCurrentProgram()] = values;
  };
  switch (in) {
    case IN_COUNT: {
      if (GetRunMode() != RUNMODE_AUTHORING) return;
      CConnectorIn* pin = GetInput(IN_COUNT);
      const int count = std::max(pin ? pin->R2L_GetInt(stamp) : 0, 0);
      const float def = ReadDefault();
      FireOutput(3, stamp);
      {
        CSingleLock lock(&GetGlobalEngineMutex());
        // Stored arrays and live array change length within one hold of the mutex, which keeps the
        // equal length ElementCountLocked depends on.
        for (Array& a : m_programs.stored) Fit(a, count, def);
        Fit(m_live, count, def);
      }
      FireLive(stamp);
      FireOutput(4, stamp);
      break;
    }
    case IN_SELECT: {
      CConnectorIn* pin = GetInput(IN_SELECT);
      ClampSelection(pin ? pin->R2L_GetInt(stamp) : 0);
      FireOutput(2, stamp);
      break;
    }
    case IN_VALUE:
      ValueInputFrame(stamp, true, [&] {
        CConnectorIn* pin = GetInput(IN_VALUE);
        const float value = pin ? pin->R2L_GetFloat(stamp) : 0.0f;
        const int e = GetSelectedElement();
        {
          // Only the element taken: what other elements took while locked stays out
          // of the program, as with a host value.
          CSingleLock lock(&GetGlobalEngineMutex());
          TakeElementLocked(e, value);
        }
        // The guard check keeps a value the host has just set from being reported back to it.
        if (IsHostVisible() && !m_guard.load()) SendAutomation(GetHostIndex(e), value);
        return true;
      });
      break;
    case IN_ARRAY:
      ValueInputFrame(stamp, false, [&] {
        CConnectorIn* pin = GetInput(IN_ARRAY);
        FloatArrayRef values = pin ? pin->R2L_GetFloatArray(stamp) : nullptr;
        if (!values || values->empty()) return false;
        Array live(*values);
        int count;
        {
          CSingleLock lock(&GetGlobalEngineMutex());
          count = ElementCountLocked();
        }
        // Incoming arrays never change the element count: with 4 elements, 2 values are followed
        // by two defaults, and of 6 values the last two are dropped.
        Fit(live, count, ReadDefault());
        store(live);
        SendArrayAutomation();
        return true;
      });
      break;
    case IN_RESET:
      ValueInputFrame(stamp, false, [&] {
        Array live = GetLiveArray();
        std::fill(live.begin(), live.end(), ReadDefault());
        store(live);
        SendArrayAutomation();
        return true;
      });
      break;
    case IN_EDITING: {
      CConnectorIn* pin = GetInput(IN_EDITING);
      const bool editing = pin && pin->R2L_GetBoolean(stamp);
      // Set before the host hears of the edit, so that host values arriving in response are
      // already refused.
      m_editing.store(editing);
      if (IsHostVisible()) SendRecording(GetHostIndex(GetSelectedElement()), editing);
      break;
    }
    case IN_ORDER:
      TakeOrderValue(IN_ORDER, stamp);
      break;
    default:
      break;
  }
}

// ---- value pulls ----

FloatArrayRef CInstPresetFloatArray::R2L_GetFloatArray(int stamp, int out) {
  return out == 0 ? LendArray(m_live) : FloatArrayRef();
}

float CInstPresetFloatArray::R2L_GetFloat(int stamp, int out) {
  if (out != 1) return 0.0f;
  const int e = GetSelectedElement();
  CSingleLock lock(&GetGlobalEngineMutex());
  // The selection is not clamped again when the arrays shrink, so it may lie past the end here and
  // then reads 0.
  return e >= 0 && e < (int)m_live.size() ? m_live[(size_t)e] : 0.0f;
}

int CInstPresetFloatArray::R2L_GetInt(int stamp, int out) { return out == 2 ? GetSelectedElement() : 0; }
