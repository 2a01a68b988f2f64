/*
 * Reduces or reorders an array arriving at input 0, in two different ways. Min and max compute on
 * a trigger, keep the results in members and save them, so pulls only read those members. Sort and
 * sum use a trigger just to pass the stamp on; the work happens at the first pull with a new
 * stamp, and later pulls with that stamp reuse the result. Length keeps nothing and counts afresh
 * at each pull.
 */
#include "components/green/arrays/ArrayReductions.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "catalogue/TypeAliases.h"
#include "engine/detail/TextNumbers.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"

using namespace qm::green;

namespace {

// Ascending order for the sort: numbers by value with NaN after every number (a
// strict weak order, which the standard sort needs), strings case-sensitively.
template <class T>
bool SortsBefore(const T& a, const T& b) {
  // Comparing 1 with NaN by value is false both ways, so the second clause is what puts 1 first.
  // Two NaNs are false both ways and count as equivalent.
  if constexpr (std::is_same_v<T, float>)
    return a < b || (!std::isnan(a) && std::isnan(b));
  else if constexpr (std::is_same_v<T, CString>)
    return a.Compare(b) < 0;
  else
    return a < b;
}

}  // namespace

// ---- min / max ----

CInst* CInstAllArrayMin::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllArrayMin(typeId, parent, position);
}
CInstAllArrayMin::CInstAllArrayMin(int typeId, CInstCustom* parent, const float* position)
    : CInstAllArrayMinMax((uint16_t)typeId, parent, position) {}

CInst* CInstAllArrayMax::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllArrayMax(typeId, parent, position);
}
CInstAllArrayMax::CInstAllArrayMax(int typeId, CInstCustom* parent, const float* position)
    : CInstAllArrayMinMax((uint16_t)typeId, parent, position) {}

const SignatureTable& CInstAllArrayMinMax::GetSignatures() {
  // Built on the first call and shared by all min and max instances, so the returned reference
  // stays valid after the call.
  static const SignatureTable table = {{20, 20, 3}, {23, 2, 3}, {24, 3, 3}};
  return table;
}

// Expects a non-empty vector, since it returns 0 without looking at the size. For max, [3, 7, 7]
// gives index 1. Comparisons with NaN are false, so a NaN at index 0 stays the result, while a
// later one is passed over.
template <class T>
int CInstAllArrayMinMax::FindExtreme(const std::vector<T>& v) {
  const bool max = IsMax();
  int best = 0;
  // Strictly better only, so ties keep the lowest index.
  for (int i = 1; i < (int)v.size(); ++i)
    if (max ? v[(size_t)best] < v[(size_t)i] : v[(size_t)i] < v[(size_t)best]) best = i;
  return best;
}

void CInstAllArrayMinMax::L2R_TriggerId(int stamp, int) {
  // Cleared before reading, so a missing or empty array reports zeros and not the results of the
  // previous trigger.
  m_index = 0;
  m_value = 0;
  m_intValue = 0;
  CConnectorIn* in = GetInput(0);
  if (in && in->GetType() == CT_INTARRAY) {
    IntArrayRef a = in->R2L_GetIntArray(stamp);
    if (a && !a->empty()) {
      m_index = FindExtreme(*a);
      // The integer is kept beside its float form because the conversion can round: 16777217
      // becomes 16777216 in m_value but stays exact in m_intValue.
      m_intValue = (*a)[(size_t)m_index];
      m_value = (float)m_intValue;
    }
  } else if (in) {
    FloatArrayRef a = in->R2L_GetFloatArray(stamp);
    if (a && !a->empty()) {
      m_index = FindExtreme(*a);
      m_value = (*a)[(size_t)m_index];
      m_intValue = qm::detail::TruncToInt(m_value);
    }
  }
  // Index and value are both final before any output is triggered, so receivers pulling either one
  // see a matching pair.
  FireOutput(stamp);
  if (CConnectorOut* out = GetOutput(1)) out->L2R_TriggerId(stamp);
}

float CInstAllArrayMinMax::R2L_GetFloat(int, int out) { return out == 0 ? m_value : 0.0f; }

int CInstAllArrayMinMax::R2L_GetInt(int, int out) {
  if (out == 0) return m_intValue;
  return out == 1 ? m_index : 0;
}

void CInstAllArrayMinMax::SaveData(CArchive& ar) {
  CInstAllBase::SaveData(ar);
  // LoadData reads these in the same order after the base data. Storing them lets the outputs
  // answer after loading without a new trigger.
  ar << m_index << m_value << m_intValue;
}

void CInstAllArrayMinMax::LoadData(CArchive& ar, int version) {
  CInstAllBase::LoadData(ar, version);
  ar >> m_index >> m_value >> m_intValue;
}

// ---- sort ----

CInst* CInstAllSort::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllSort(typeId, parent, position);
}

CInstAllSort::CInstAllSort(int typeId, CInstCustom* parent, const float* position)
    : CInstAllBase((uint16_t)GetCurrentTypeId(typeId), parent, position), m_hasTypeData(typeId == 1169) {
  if (typeId == 147) PresetFixedInput(0, CT_FLOATARRAY);
  if (typeId == 277) PresetFixedInput(0, CT_STRINGARRAY);
}

const SignatureTable& CInstAllSort::GetSignatures() {
  static const SignatureTable table = {{20, 20}, {23, 23}, {24, 24}, {33, 33}};
  return table;
}

void CInstAllSort::L2R_TriggerId(int stamp, int) { FireOutput(stamp); }

// Returns the sorted copy for this stamp, lent from m_result. The source array itself is not
// reordered, except when it is m_result.
template <class T>
ArrayRef<T> CInstAllSort::Sorted(int stamp, int out) {
  // A pull for the wrong output or array type is turned away before the stamp is recorded, so it
  // cannot use up the stamp for a proper pull.
  if (out < 0 || out >= GetOutputCount() || m_outputs[(size_t)out]->GetType() != ElementTraits<T>::kArrayType)
    return nullptr;
  if (stamp == m_resultStamp) return m_result.Lend<T>();
  // Recorded before the input is read: if the input leads back to this output with the same stamp,
  // that inner pull gets the existing result instead of recursing without end.
  m_resultStamp = stamp;
  ArrayRef<T> source = ElementTraits<T>::ReadArray(GetInput(0), stamp);
  // The input is pulled before the lock is taken; only the copy and the sort run under it.
  CSingleLock lock(&GetGlobalEngineMutex());
  std::vector<T>& result = m_result.Make<T>();
  // A source that is this very result (linked back) is sorted where it stands.
  if (source.get() != &result) {
    // Assigning a vector from its own iterators is not allowed, which is why the linked-back case
    // skips this copy. A missing source leaves an empty result.
    if (source)
      result.assign(source->begin(), source->end());
    else
      result.clear();
  }
  std::sort(result.begin(), result.end(), SortsBefore<T>);
  return m_result.Lend<T>();
}

FloatArrayRef CInstAllSort::R2L_GetFloatArray(int stamp, int out) { return Sorted<float>(stamp, out); }
IntArrayRef CInstAllSort::R2L_GetIntArray(int stamp, int out) { return Sorted<int>(stamp, out); }
StringArrayRef CInstAllSort::R2L_GetStringArray(int stamp, int out) { return Sorted<CString>(stamp, out); }

void CInstAllSort::LoadData(CArchive& ar, int version) {
  if (m_hasTypeData)
    CInstAllBase::LoadData(ar, version);
  else
    ResolveConnectorTypes(false, -1);
}

// ---- sum ----

CInst* CInstAllSum::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllSum(typeId, parent, position);
}

CInstAllSum::CInstAllSum(int typeId, CInstCustom* parent, const float* position)
    : CInstAllBase((uint16_t)GetCurrentTypeId(typeId), parent, position), m_hasTypeData(typeId == 1168) {
  if (typeId == 148) PresetFixedInput(0, CT_FLOATARRAY);
}

const SignatureTable& CInstAllSum::GetSignatures() {
  static const SignatureTable table = {{20, 20}, {23, 2}, {24, 3}};
  return table;
}

void CInstAllSum::L2R_TriggerId(int stamp, int) { FireOutput(stamp); }

// Adds the elements up once per stamp and keeps the total for later pulls with that stamp. A
// missing or empty array sums to 0.
template <class T>
float CInstAllSum::Sum(int stamp) {
  if (stamp == m_sumStamp) return m_sum;
  m_sumStamp = stamp;
  // Stamp and zero are set before the input is pulled, so a loop back to this sum within the same
  // stamp reads 0 and ends.
  m_sum = 0;
  ArrayRef<T> source = ElementTraits<T>::ReadArray(GetInput(0), stamp);
  if (!source) return m_sum;
  CSingleLock lock(&GetGlobalEngineMutex());
  float sum = 0;
  // Each element is converted to float before it is added, integers too, so [16777217] already
  // sums to 16777216.
  for (const T& e : *source) sum += (float)e;
  m_sum = sum;
  return m_sum;
}

float CInstAllSum::R2L_GetFloat(int stamp, int) { return Sum<float>(stamp); }
// Integer sums also pass through the float total and are then converted back, so they carry its
// rounding.
int CInstAllSum::R2L_GetInt(int stamp, int) { return qm::detail::TruncToInt(Sum<int>(stamp)); }

void CInstAllSum::LoadData(CArchive& ar, int version) {
  // Records made under other ids are not read here: the connector types are resolved from the
  // presets and links instead.
  if (m_hasTypeData)
    CInstAllBase::LoadData(ar, version);
  else
    ResolveConnectorTypes(false, -1);
}

// ---- length ----

CInst* CInstAllLength::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllLength(typeId, parent, position);
}

CInstAllLength::CInstAllLength(int typeId, CInstCustom* parent, const float* position)
    : CInstAllBase((uint16_t)GetCurrentTypeId(typeId), parent, position) {
  if (typeId == 434) PresetFixedInput(0, CT_STRING);
}

const SignatureTable& CInstAllLength::GetSignatures() {
  static const SignatureTable table = {{20, 3}, {1, 3}, {23, 3}, {24, 3}, {33, 3}, {29, 3}};
  return table;
}

void CInstAllLength::L2R_TriggerId(int stamp, int) { FireOutput(stamp); }

int CInstAllLength::R2L_GetInt(int stamp, int) {
  CConnectorIn* in = GetInput(0);
  if (!in) return 0;
  // One generic lambda serves the four array types; a null array counts as 0 elements.
  auto count = [](const auto& a) { return a ? (int)a->size() : 0; };
  switch (in->GetType()) {
    case CT_STRING: return in->R2L_GetString(stamp).GetLength();
    case CT_FLOATARRAY: return count(in->R2L_GetFloatArray(stamp));
    case CT_INTARRAY: return count(in->R2L_GetIntArray(stamp));
    case CT_STRINGARRAY: return count(in->R2L_GetStringArray(stamp));
    case CT_POINTARRAY: return count(in->R2L_GetPointArray(stamp));
    // An input of any other type has no length to report and gives 0.
    default: return 0;
  }
}

void CInstAllLength::LoadData(CArchive& ar, int version) { LoadTypeBlockFrom(ar, version, 152); }
