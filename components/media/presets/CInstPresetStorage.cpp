/*
 * Gathers the preset components reached from output 0 and turns their values into one tagged block
 * and back. Records carry a kind but no component identity, so writing and reading both walk the
 * components by order value and match them by position. ReadPresetData puts every component into
 * staging, lets ParsePresetData check and load the block, then ends staging with the verdict. The
 * chunk header is separate: callers write or probe it on the same archive before the block.
 */
#include "components/media/presets/CInstPresetStorage.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/TextHelpers.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"

namespace {

// The tag tells a block of all programs from one of the current program; the parser refuses the
// kind it was not asked for.
constexpr char kTagAll[4] = {'Q', 'm', 'C', 'a'};
constexpr char kTagCurrent[4] = {'Q', 'm', 'C', 'c'};
constexpr char kHeaderTag[3] = {'/', 'C', '/'};

}  // namespace

void CInstPresetStorage::CollectPresets(PresetList& list) {
  list.clear();
  CConnectorOut* out = GetOutput(0);
  if (!out) return;
  CRequestList found;
  out->L2R_Request(NextStamp(), 1, found);
  for (CInst* inst : found)
    if (auto* preset = dynamic_cast<CInstPresetBase*>(inst)) list.push_back(preset);
}

void CInstPresetStorage::CollectSortedPresets(PresetList& list) {
  CollectPresets(list);
  std::vector<std::pair<bool, CInstPresetBase*>> keyed;
  for (CInstPresetBase* p : list) keyed.push_back({p->IsHostVisible(), p});
  // The sort is stable, so equal order values keep their collection order. Visible 5, hidden 1,
  // visible 3 come out as visible 3, visible 5, hidden 1.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first;
    return a.second->GetOrderValue() < b.second->GetOrderValue();
  });
  for (size_t i = 0; i < keyed.size(); ++i) list[i] = keyed[i].second;
}

void CInstPresetStorage::CollectPresetsByOrder(PresetList& list) {
  CollectPresets(list);
  std::stable_sort(list.begin(), list.end(), [](CInstPresetBase* a, CInstPresetBase* b) {
    return a->GetOrderValue() < b->GetOrderValue();
  });
}

int CInstPresetStorage::CountHostParameters() {
  PresetList list;
  CollectPresets(list);
  int count = 0;
  for (CInstPresetBase* p : list)
    if (p->IsHostVisible()) count += p->GetValueCount();
  return count;
}

// ---- reading inputs ----

int CInstPresetStorage::ReadInt(int in, int stamp) {
  CConnectorIn* pin = GetInput(in);
  return pin ? pin->R2L_GetInt(stamp) : 0;
}

bool CInstPresetStorage::ReadBool(int in, int stamp) {
  CConnectorIn* pin = GetInput(in);
  return pin && pin->R2L_GetBoolean(stamp);
}

CString CInstPresetStorage::ReadText(int in, int stamp) {
  CConnectorIn* pin = GetInput(in);
  return pin ? pin->R2L_GetString(stamp) : CString();
}

void CInstPresetStorage::FireOutput(int out, int stamp) {
  if (CConnectorOut* pin = GetOutput(out)) pin->L2R_TriggerId(stamp);
}

void CInstPresetStorage::ReadAcceptedRange(int lowestIn, int highestIn, int stamp, int& lowest, int& highest) {
  // The lowest is clamped first because it is the floor for the highest: inputs -3 and 10 give 0
  // to 10, inputs 20 and 10 give 20 to 20.
  lowest = std::max(ReadInt(lowestIn, stamp), 0);
  highest = IsInputLinked(highestIn) ? std::max(ReadInt(highestIn, stamp), lowest) : INT_MAX;
}

void CInstPresetStorage::BeginProgramChange(int options) {
  if (m_engine) m_engine->BeginBulkChange(true, !(options & 1), !(options & 2));
}

void CInstPresetStorage::EndProgramChange(int options) {
  // Bit 0 goes to both the begin and the end call, so both need the same options. With options 5
  // the begin gets false for bit 0 and true for bit 1, and this call gets false, true, false.
  if (m_engine) m_engine->EndBulkChange(true, !(options & 1), true, !(options & 4));
}

// ---- the block ----

void CInstPresetStorage::CompleteProgramNames(std::vector<CString>& names, bool currentOnly, int programs,
                                              int current) {
  if (currentOnly) {
    CString name = names.size() == 1                             ? names[0]
                   : current >= 0 && current < (int)names.size() ? names[(size_t)current]
                                                                 : CString("Program");
    names.assign(1, name);
    return;
  }
  // Kept: these stand-in names count from 0, unlike the names a host is shown.
  for (int i = (int)names.size(); i < programs; ++i) names.push_back(FormatString("Program %d", i));
  // Cuts surplus names; a negative count is raised to 0 before the cast, which would otherwise
  // make it huge. Two names and 4 programs give the two names, "Program 2" and "Program 3".
  names.resize((size_t)std::max(programs, 0));
}

std::vector<CString> CInstPresetStorage::SplitProgramNames(const CString& text) {
  std::vector<CString> names;
  SplitString(text, names, ",", false, false);
  return names;
}

int CInstPresetStorage::WritePresetData(CArchive& ar, std::vector<CString>& names, bool currentOnly,
                                        bool liveForCurrent) {
  PresetList presets;
  CollectPresetsByOrder(presets);
  // The first component in block order supplies the program count and current program for the
  // whole block.
  const int b = presets.empty() ? 0 : presets[0]->GetProgramCount();
  const int c = presets.empty() ? 0 : presets[0]->GetCurrentProgram();
  ar.Write(currentOnly ? kTagCurrent : kTagAll, 4);
  ar << (int32_t)2 << (int32_t)(currentOnly ? 1 : b) << (int32_t)c;
  // Must come before the names are written: the parser reads exactly as many names as the program
  // count says. The caller's list is changed too.
  CompleteProgramNames(names, currentOnly, b, c);
  for (const CString& name : names) WriteArchiveString(ar, name);
  ar << (int32_t)presets.size();
  for (CInstPresetBase* p : presets) {
    ar << (int32_t)p->GetPresetKind();
    p->SaveValues(ar, currentOnly, liveForCurrent);
  }
  return b;
}

int CInstPresetStorage::ParsePresetData(CArchive& ar, const PresetList& presets, std::vector<CString>& names,
                                        bool currentOnly) {
  const int b = presets.empty() ? 0 : presets[0]->GetProgramCount();
  // A version 1 block has no current program field, so the answer then stays the first component's
  // present program.
  int r = presets.empty() ? 0 : presets[0]->GetCurrentProgram();
  char tag[4];
  if (ar.Read(tag, 4) < 4) return -1;
  if (std::memcmp(tag, currentOnly ? kTagCurrent : kTagAll, 4) != 0) return -1;
  int32_t version, p;
  ar >> version >> p;
  if (version != 1 && version != 2) return -1;
  if (version == 2) ar >> r;
  if (currentOnly) {
    if (p != 1) return -1;
  } else if (presets.empty()) {
    // A schematic without preset components writes no programs; its own block is
    // taken back so that the host's state round trip works.
    if (p != 0) return -1;
  } else if (p < 1 || p > b) {
    return -1;
  }
  // Refuses a count beyond the bytes left before the name loop starts: 100 names announced with 40
  // bytes left end here.
  if ((ULONGLONG)p > ar.Remaining()) return -1;
  names.clear();
  for (int i = 0; i < p; ++i) {
    CString name;
    ReadArchiveString(ar, name);
    names.push_back(name);
  }
  int32_t n;
  ar >> n;
  if (n < 0) return -1;
  // Here n counts the records still to read. With three components and n = 2, the first two load
  // their records and the third is reset to its defaults. A kind that differs at any position
  // refuses the whole block.
  for (CInstPresetBase* preset : presets) {
    if (n > 0) {
      int32_t kind;
      ar >> kind;
      if (kind != preset->GetPresetKind()) return -1;
      if (!preset->LoadValues(ar, currentOnly, version)) return -1;
      --n;
    } else if (!preset->ResetToDefault(currentOnly)) {
      return -1;
    }
  }
  return r;
}

int CInstPresetStorage::ReadPresetData(CArchive& ar, std::vector<CString>& names, bool currentOnly) {
  PresetList presets;
  CollectPresetsByOrder(presets);
  for (CInstPresetBase* p : presets) p->BeginStaging();
  std::vector<CString> read;
  int result = -1;
  // A block that ends early makes the archive throw. Catching it here lets the loop below still
  // take every component out of staging.
  try {
    result = ParsePresetData(ar, presets, read, currentOnly);
  } catch (const CArchiveException&) {
    result = -1;
  }
  for (CInstPresetBase* p : presets) p->EndStaging(result >= 0);
  if (result >= 0) names.swap(read);
  return result;
}

void CInstPresetStorage::WriteChunkHeader(CArchive& ar, int number) {
  ar.Write(kHeaderTag, 3);
  ar << (int32_t)number;
}

bool CInstPresetStorage::ReadChunkHeader(CArchive& ar, int& number) {
  CFile* file = ar.GetFile();
  // Data without the header may begin directly with the block tag, so the bytes consumed by the
  // probe have to be given back.
  const ULONGLONG at = file->GetPosition();
  char tag[3];
  if (ar.Read(tag, 3) < 3 || std::memcmp(tag, kHeaderTag, 3) != 0) {
    file->Seek((LONGLONG)at, CFile::begin);
    return false;
  }
  int32_t n;
  // A matching tag with a cut-off number throws instead of answering false, so callers need a
  // handler for the archive exception.
  ar >> n;
  number = n;
  return true;
}
