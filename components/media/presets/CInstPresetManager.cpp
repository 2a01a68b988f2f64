/*
 * Keeps the names, the count and the current number of the programs, and steers the linked preset
 * components through OUT_PRESETS: they are told to resize, load, store, clear or lock their
 * values. To the host it presents those values as numbered parameters, looked up in a table that
 * BuildParameterTable fills and the global engine mutex protects. Program changes from the inputs
 * and from a loaded state chunk go through SelectProgram, which wraps them in a bulk change of the
 * engine. The number of programs must reach the components before a program is selected, since
 * they ignore a program outside their list.
 */
#include "components/media/presets/CInstPresetManager.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

#include "base/RunMode.h"
#include "base/SplitByTokens.h"
#include "engine/host/IVstPlugin.h"
#include "engine/modules/CInstCustom.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CPresetState.h"
#include "engine/root/CSynth.h"
#include "platform/sync.h"

CInst* CInstPresetManager::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPresetManager(typeId, parent, position);
}

CInstPresetManager::CInstPresetManager(int typeId, CInstCustom* parent, const float* position)
    : CInstPresetStorage((uint16_t)typeId, parent, position) {
  Register();
  AddToInitAfterLoad();
  RegisterWithParent();
}

CInstPresetManager::~CInstPresetManager() { Unregister(); }

// Runs from the constructor and again on Attach. The parent holds a single manager pointer, so the
// manager that registers last is the one it knows.
void CInstPresetManager::Register() {
  if (m_parent) m_parent->m_presetManager = this;
  if (m_engine) m_engine->AddPresetManager(this);
}

void CInstPresetManager::Unregister() {
  // Cleared only while it still names this manager, so that another one registered in the meantime
  // keeps its place.
  if (m_parent && m_parent->m_presetManager == this) m_parent->m_presetManager = nullptr;
  if (m_engine) m_engine->RemovePresetManager(this);
}

void CInstPresetManager::Attach(CInst* context) {
  CInst::Attach(context);
  Register();
}

void CInstPresetManager::Detach(CInst* context) {
  CInst::Detach(context);
  Unregister();
}

// ---- reading inputs ----

int CInstPresetManager::ReadOptions() { return ReadInt(IN_OPTIONS, NextStamp()); }

// The plugin's version, or 0 outside the two VST run modes, without a plugin, or for a negative
// version. GetChunk writes it into the header and SetChunk accepts a header equal to it even
// outside the accepted range.
int CInstPresetManager::OwnVersion() {
  const int mode = GetRunMode();
  if ((mode != RUNMODE_VST2 && mode != RUNMODE_VST3) || !m_engine || !m_engine->GetHostConnections().m_plugin) return 0;
  return std::max(m_engine->GetHostConnections().m_plugin->GetVersion(), 0);
}

// ---- host parameters ----

void CInstPresetManager::BuildParameterTable() {
  PresetList sorted;
  CollectSortedPresets(sorted);
  std::vector<CInstPresetBase*> table;
  CInstPresetBase* bypass = nullptr;
  int base = 0, count = 0;
  for (CInstPresetBase* p : sorted) {
    // Components with 1, 3 and 1 values get the bases 0, 1 and 4. Each is entered once per value,
    // so the table has 5 entries and a host index finds its component in one step.
    p->SetBaseIndex(base);
    const int values = p->GetValueCount();
    // Only visible values are counted, while hidden ones still take up indices. An index below the
    // count is therefore a visible value only if the sorted list puts the visible components
    // first.
    if (p->IsHostVisible()) count += values;
    if (!bypass && p->GetPresetKind() == 4) bypass = p;
    base += values;
    for (int i = 0; i < values; ++i) table.push_back(p);
  }
  // The table is built in a local list and swapped in under the mutex, so a host call sees either
  // the old table or the new one, never a half-filled one.
  CSingleLock lock(&GetGlobalEngineMutex());
  m_hostTable.swap(table);
  m_bypass = bypass;
  m_hostCount.store(count, std::memory_order_release);
}

// The caller must hold the mutex for as long as it uses the result. While the count is still
// negative, every index is refused.
CInstPresetBase* CInstPresetManager::EntryLocked(int index) {
  if (index < 0 || index >= m_hostCount.load(std::memory_order_acquire) || index >= (int)m_hostTable.size())
    return nullptr;
  return m_hostTable[(size_t)index];
}

int CInstPresetManager::GetParameterCount() {
  const int count = m_hostCount.load(std::memory_order_acquire);
  // A negative count means that no table has been built yet, so the parameters are counted
  // directly.
  return count >= 0 ? count : CountHostParameters();
}

CString CInstPresetManager::GetParameterName(int index) {
  // Kept until the component has answered, because the table may be swapped as soon as the mutex
  // is free. The other parameter calls follow the same pattern and give an empty text or 0 for an
  // unknown index.
  CSingleLock lock(&GetGlobalEngineMutex());
  CInstPresetBase* p = EntryLocked(index);
  return p ? p->GetParameterName(index) : CString();
}

CString CInstPresetManager::GetParameterUnits(int index) {
  CSingleLock lock(&GetGlobalEngineMutex());
  CInstPresetBase* p = EntryLocked(index);
  return p ? p->GetParameterLabel(index) : CString();
}

CString CInstPresetManager::GetParameterDisplay(int index) {
  CSingleLock lock(&GetGlobalEngineMutex());
  CInstPresetBase* p = EntryLocked(index);
  return p ? p->GetParameterDisplay(index) : CString();
}

CString CInstPresetManager::GetParameterDisplayFor(int index, float value) {
  CSingleLock lock(&GetGlobalEngineMutex());
  CInstPresetBase* p = EntryLocked(index);
  return p ? p->GetParameterDisplayFor(index, value) : CString();
}

int CInstPresetManager::GetParameterKind(int index) {
  CSingleLock lock(&GetGlobalEngineMutex());
  CInstPresetBase* p = EntryLocked(index);
  return p ? p->GetPresetKind() : 0;
}

float CInstPresetManager::GetParameterValue(int index) {
  CSingleLock lock(&GetGlobalEngineMutex());
  CInstPresetBase* p = EntryLocked(index);
  return p ? p->GetParameterValue(index) : 0.0f;
}

void CInstPresetManager::SetParameterValue(int index, float value) {
  // Held across the component's work, so that a program change or a state load on
  // the user-interface side never resizes the lists under it.
  CSingleLock lock(&GetGlobalEngineMutex());
  // A host's automation may come as a burst: what it changes redraws at the tick.
  CMidiInProgress deferring;
  if (CInstPresetBase* p = EntryLocked(index)) p->SetParameterValue(index, value);
}

void CInstPresetManager::R2L_PresetFloatAutomation(int parameter, float value, int out) {
  // The range check drops the -1 of a component without a place in the host table as well as the
  // indices of hidden values. It reads only the atomic count and takes no mutex.
  if (m_engine && parameter >= 0 && parameter < m_hostCount.load(std::memory_order_acquire))
    m_engine->ForwardParameterAutomated(parameter, value);
}

void CInstPresetManager::R2L_PresetFloatAutomationRecording(int parameter, bool flag, int out) {
  if (m_engine && parameter >= 0 && parameter < m_hostCount.load(std::memory_order_acquire))
    m_engine->ForwardBeginEndEdit(parameter, flag);
}

// ---- programs ----

CString CInstPresetManager::GetProgramName(int index) {
  // Names may be fewer than programs, and an empty one counts as missing: without a name, index 4
  // reads "Program 5".
  if (index >= 0 && index < (int)m_names.size() && !m_names[(size_t)index].IsEmpty()) return m_names[(size_t)index];
  return FormatString("Program %d", index + 1);
}

void CInstPresetManager::SetProgramName(int index, const CString& name) {
  if (index < 0) return;
  // Clamped to the last program, so that a name never lands past the list.
  const int j = std::min(index, GetProgramCount() - 1);
  if (j < 0) return;
  // Naming program 5 in a list of 2 leaves empty names at 2 to 4, which GetProgramName shows as
  // numbered defaults.
  if ((int)m_names.size() <= j) m_names.resize((size_t)j + 1);
  m_names[(size_t)j] = name;
}

void CInstPresetManager::RenameCurrentProgram(const CString& name, bool fire) {
  const int current = GetCurrentProgram();
  if (current < 0) return;
  SetProgramName(current, name);
  if (fire) {
    FireNew(OUT_NAME);
    FireNew(OUT_NAMES);
  }
}

void CInstPresetManager::FireAfterChange() {
  CSingleLock lock(&GetGlobalEngineMutex());
  // Cleared before OUT_AFTER fires, so that whatever this output starts already finds the flag
  // off.
  if (m_engine) m_engine->GetSoundState().m_noRebuild.store(false);
  FireNew(OUT_AFTER);
}

void CInstPresetManager::SelectProgram(int index, bool fire, bool redraw) {
  const int count = GetProgramCount();
  if (count < 1) return;
  // Clamped into the list: a current program must name one.
  index = std::clamp(index, 0, count - 1);
  const int options = ReadOptions();
  // A set option bit switches the step off: options 0 gives mute, stop and rebuild, options 5
  // leaves only stop.
  const bool mute = !(options & 1), stop = !(options & 2), rebuild = !(options & 4);
  bool wasChanging = false;
  if (m_engine) {
    // The earlier state is put back at the end, so that a selection made inside another program
    // change does not end the outer one.
    wasChanging = m_engine->GetPresetState().SetProgramChanging(true);
    m_engine->BeginBulkChange(fire, mute, stop);
  }
  // Stored before anything fires, so that a pull during the outputs below already gets the new
  // program.
  m_currentProgram.store(index, std::memory_order_release);
  CConnectorOut* presets = GetOutput(OUT_PRESETS);
  if (fire) {
    FireNew(OUT_BEFORE);
    // Forced, because callers also select the program that is already current to make the
    // components load stored values again. It comes after OUT_BEFORE and ahead of the outputs that
    // announce the new program.
    if (presets) presets->L2R_SetCurrentProg(index, true);
    FireNew(OUT_PROGRAM);
    FireNew(OUT_NAME);
    FireAfterChange();
  } else if (presets) {
    presets->L2R_SetCurrentProg(index, true);
  }
  if (m_engine) {
    m_engine->EndBulkChange(fire, mute, redraw, rebuild);
    m_engine->GetPresetState().SetProgramChanging(wasChanging);
  }
}

void CInstPresetManager::ReadProgramInputs(bool flag) {
  if (!m_engine) return;
  const int stamp = NextStamp();
  const int count = ReadInt(IN_COUNT, stamp);
  // Too large a count leaves count and current program as they were; a count below 1 becomes 1.
  if (count > kMaxPrograms) return;
  m_programCount.store(std::max(count, 1));
  CConnectorOut* presets = GetOutput(OUT_PRESETS);
  // Sent before the selection below, so that the chosen program exists in the components.
  if (presets) presets->L2R_SetNProgs(GetProgramCount(), false);
  const int current = ReadInt(IN_PROGRAM, stamp);
  m_currentProgram.store(current);
  // Initialise passes true and so does not force: a component already on this program keeps its
  // live values, including those its record held apart from the stored ones.
  if (presets && current >= 0 && current < GetProgramCount()) presets->L2R_SetCurrentProg(current, !flag);
}

void CInstPresetManager::Initialise() {
  CInst::Initialise();
  ReadProgramInputs(true);
}

void CInstPresetManager::OutputLinkChanged(int out) {
  CInst::OutputLinkChanged(out);
  CConnectorOut* presets = GetOutput(OUT_PRESETS);
  if (out != OUT_PRESETS || !presets || presets->GetLinkCount() == 0) return;
  // A component linked later has missed the earlier messages, so the count and the lock are sent
  // again.
  presets->L2R_SetNProgs(GetProgramCount(), false);
  presets->L2R_SetLock(m_lock);
}

bool CInstPresetManager::IsInputLinked(int in) {
  if (in == IN_RESET_CURRENT || in == IN_RESET_ALL) return false;
  return CInst::IsInputLinked(in);
}

void CInstPresetManager::L2R_TriggerId(int stamp, int in) {
  CConnectorIn* lockPin = GetInput(IN_LOCK);
  const bool lock = lockPin && lockPin->R2L_GetBoolean(stamp);
  CConnectorOut* presets = GetOutput(OUT_PRESETS);
  switch (in) {
    case IN_COUNT: {
      if (!IsInputLinked(IN_COUNT)) return;
      const int count = ReadInt(IN_COUNT, stamp);
      if (count > kMaxPrograms) return;
      const int previous = m_programCount.exchange(count);
      // An unchanged count ends here, before the components are told anything and before any
      // output fires.
      if (count < 1 || count == previous) return;
      if (presets) presets->L2R_SetNProgs(count, false);
      const int current = GetCurrentProgram();
      // A count of 4 moves current program 6 to 3, and a negative current program moves to 0.
      const int wanted = std::min(count - 1, std::max(current, 0));
      if (wanted != current) SelectProgram(wanted, true, true);
      FireNew(OUT_PROGRAM);
      FireNew(OUT_NAME);
      FireNew(OUT_NAMES);
      break;
    }
    case IN_PROGRAM: {
      if (!IsInputLinked(IN_PROGRAM)) return;
      const int v = ReadInt(IN_PROGRAM, stamp);
      // Numbers outside the list are ignored rather than clamped, and the current program is not
      // loaded a second time.
      if (v >= 0 && v < GetProgramCount() && v != GetCurrentProgram()) SelectProgram(v, true, true);
      break;
    }
    case IN_NAME: {
      if (!IsInputLinked(IN_NAME)) return;
      const CString text = ReadText(IN_NAME, stamp).Left(24);
      const int current = GetCurrentProgram();
      if (current < 0) return;
      // Taken through GetProgramName, so that typing "Program 3" for the unnamed third program
      // counts as no change and fires nothing.
      const CString previous = GetProgramName(current);
      SetProgramName(current, text);
      if (!(text == previous)) {
        FireNew(OUT_NAME);
        FireNew(OUT_NAMES);
      }
      break;
    }
    case IN_LOCK:
      // Only the step from locked to unlocked commits: the components copy the live values changed
      // under the lock into the current program, which then also takes the name from the input.
      if (m_lock && !lock) {
        if (presets) presets->L2R_SaveCurrentProg();
        if (IsInputLinked(IN_NAME)) RenameCurrentProgram(ReadText(IN_NAME, stamp), true);
      }
      if (presets) presets->L2R_SetLock(lock);
      m_lock = lock;
      break;
    case IN_STORE: {
      // One trigger can arrive by several paths with the same stamp; it is stored once.
      if (stamp == m_lastStoreStamp) return;
      m_lastStoreStamp = stamp;
      if (presets) presets->L2R_SaveCurrentProg();
      if (IsInputLinked(IN_NAME)) {
        const CString text = ReadText(IN_NAME, stamp);
        if (!(text == GetProgramName(GetCurrentProgram()))) RenameCurrentProgram(text, true);
      }
      break;
    }
    case IN_NAMES: {
      if (!IsInputLinked(IN_NAMES)) return;
      // The text replaces the whole list, so programs it does not reach fall back to their
      // numbered names.
      m_names.clear();
      SplitByTokens(ReadText(IN_NAMES, stamp), m_names, {CString(","), CString("\r\n"), CString("\n")}, true,
                    false);
      FireNew(OUT_NAME);
      FireNew(OUT_NAMES);
      break;
    }
    case IN_RESET_CURRENT: {
      const int options = ReadOptions();
      BeginProgramChange(options);
      FireNew(OUT_BEFORE);
      // The current program stays the same, so the components clear it in place and SelectProgram
      // is not needed; the outputs before and after frame the change as they do there.
      if (presets) presets->L2R_ClearCurrentProg(true);
      FireAfterChange();
      EndProgramChange(options);
      break;
    }
    case IN_RESET_ALL:
      // With the reset flag the components rebuild every stored program from defaults but keep
      // their live values. The forced selection that follows is what brings the defaults into
      // those.
      if (presets) presets->L2R_SetNProgs(GetProgramCount(), true);
      SelectProgram(GetCurrentProgram(), true, true);
      break;
    default:
      break;
  }
}

// ---- value pulls ----

int CInstPresetManager::R2L_GetInt(int stamp, int out) {
  if (out == OUT_PRESETS || out == OUT_PROGRAM) return GetCurrentProgram();
  if (out == OUT_HEADER) return m_chunkHeader;
  return 0;
}

CString CInstPresetManager::R2L_GetString(int stamp, int out) {
  const int count = GetProgramCount();
  switch (out) {
    case OUT_PRESETS:
      if (count <= 0) return "PRESET no programs";
      // Both numbers count from 0: the fourth of eight programs reads "PRESET prog=3/7 total=8".
      return FormatString("PRESET prog=%d/%d total=%d", GetCurrentProgram(), count - 1, count);
    case OUT_NAME:
      return GetProgramName(GetCurrentProgram());
    case OUT_NAMES: {
      CString all;
      for (int i = 0; i < count; ++i) {
        if (i > 0) all += "\r\n";
        all += GetProgramName(i);
      }
      return all;
    }
    default:
      return CString();
  }
}

// ---- the component's record ----

void CInstPresetManager::LoadData(CArchive& ar, int version) {
  m_names.clear();
  int32_t n;
  ar >> n;
  // A stored name takes at least one byte, so a count above the bytes left cannot be right.
  if (n < 0 || (ULONGLONG)n > ar.Remaining()) ar.ThrowException(CArchiveException::endOfFile);
  for (int i = 0; i < n; ++i) {
    CString name;
    ReadArchiveString(ar, name);
    m_names.push_back(name);
  }
  // Older records lack these fields; lock and count then keep the values they had.
  if (version >= 24) ar >> m_lock;
  if (version >= 64) {
    int32_t count;
    ar >> count;
    m_programCount.store(count);
  }
}

void CInstPresetManager::SaveData(CArchive& ar) {
  // Names beyond the program list are not saved, and programs without an entry write none: 3 names
  // for 8 programs store 3.
  const int n = std::max(0, std::min((int)m_names.size(), GetProgramCount()));
  ar << (int32_t)n;
  for (int i = 0; i < n; ++i) WriteArchiveString(ar, m_names[(size_t)i]);
  ar << m_lock << (int32_t)GetProgramCount();
}

// ---- the state chunk ----

int CInstPresetManager::GetChunk(const BYTE*& data, bool currentOnly) {
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    WriteChunkHeader(ar, OwnVersion());
    std::vector<CString> names;
    if (currentOnly) {
      names.push_back(GetProgramName(GetCurrentProgram()));
    } else {
      for (int i = 0; i < GetProgramCount(); ++i) names.push_back(GetProgramName(i));
    }
    // Written inside the archive's scope, because closing the archive is what flushes its buffer
    // into the file; only then may the bytes be taken out.
    WritePresetData(ar, names, currentOnly, true);
  }
  m_chunk.swap(file.Data());
  // The caller gets a pointer into m_chunk, which this component owns; the next GetChunk replaces
  // the bytes behind it.
  data = m_chunk.data();
  return (int)m_chunk.size();
}

bool CInstPresetManager::SetChunk(const BYTE* data, size_t length, bool currentOnly) {
  // Held by pointer so that it can be ended before the final redraw request and not only on
  // return.
  auto suppression = std::make_unique<CRedrawSuspension>(m_engine ? &m_engine->GetWindowState() : nullptr);
  const int remembered = GetCurrentProgram();
  int program = remembered;
  bool applied = false;
  {
    // Covers the reading and the naming, and is released before the selection and the outputs
    // below.
    CSingleLock lock(&GetGlobalEngineMutex());
    const int own = OwnVersion();
    const int stamp = NextStamp();
    int lowest, highest;
    ReadAcceptedRange(IN_LOWEST, IN_HIGHEST, stamp, lowest, highest);
    m_chunkHeader = 0;
    // A null pointer is accepted only together with length 0.
    if (data || length == 0) {
      CMemFile file(data, length);
      CArchive ar(&file, CArchive::load);
      int header = 0;
      bool refused = false;
      try {
        const bool hasHeader = ReadChunkHeader(ar, header);
        if (!hasHeader) header = 0;
        // With an accepted range of 3 to 5 and an own version of 7, header 7 passes and 6 is
        // refused. A chunk without a header is not tested against the range and reports 0.
        refused = hasHeader && (header < lowest || header > highest) && header != own;
      } catch (const CArchiveException&) {
        refused = true;
      }
      std::vector<CString> names;
      const int result = refused ? -1 : ReadPresetData(ar, names, currentOnly);
      if (result >= 0) {
        if (currentOnly) {
          // A chunk for the current program renames just that one, and the selection stays where
          // it was.
          if (!names.empty()) SetProgramName(remembered, names[0]);
        } else {
          // Names past the program list have no program to go to.
          const int count = std::min((int)names.size(), GetProgramCount());
          for (int i = 0; i < count; ++i) SetProgramName(i, names[(size_t)i]);
          // A full chunk brings its own current program, which is selected once the mutex is free.
          program = result;
        }
        m_chunkHeader = header;
        applied = true;
      }
    }
  }
  if (m_engine) {
    // Needed even when the number is unchanged, since reading changes the stored values and the
    // forced selection loads them into the live ones. After a refusal it selects the remembered
    // program.
    SelectProgram(program, true, true);
    FireNew(OUT_NAMES);
    const int stamp = NextStamp();
    // The header value is announced before OUT_APPLIED, so that whoever reacts to that output can
    // already read it; after a refusal only OUT_REFUSED fires.
    if (applied) FireOutput(OUT_HEADER, stamp);
    FireOutput(applied ? OUT_APPLIED : OUT_REFUSED, stamp);
    suppression.reset();
    m_engine->InvalidateViewArea(nullptr, nullptr, false);
  }
  return applied;
}
