/*
 * Computes a new array from the input array on a trigger and keeps it in m_values, from which
 * readers are served. Each L2R_TriggerId picks the C++ type through VisitElementType, fills a
 * local vector, moves it into the storage and only then fires output 0, so whoever that trigger
 * reaches reads the finished result.
 */
#include "components/green/arrays/ArrayRotateSection.h"

#include <algorithm>
#include <new>

#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

using namespace qm::green;

// ---- shared ----

CString CInstArrayResultBase::R2L_GetString(int stamp, int out) {
  // Has to come before m_values is used: a rotate loaded from an older record fills it in this
  // call.
  BeforeRead(stamp);
  return out == 0 ? m_values.Text() : CString();
}

void CInstArrayResultBase::LoadData(CArchive& ar, int) {
  // Freed up front because an undecided stored type makes ReadElementArrayBody do nothing, which
  // would leave the former elements in place.
  FreeValues();
  m_elementType = ReadStoredElementType(ar);
  ResolveElementType();
  ReadElementArrayBody(ar, m_elementType, m_values);
}

// ---- rotate ----

CInst* CInstAllArrayRotate::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllArrayRotate(typeId, parent, position);
}

CInstAllArrayRotate::CInstAllArrayRotate(int typeId, CInstCustom* parent, const float* position)
    : CInstArrayResultBase(typeId, parent, position) {
  if (typeId == 454) PresetElementType(CT_FLOAT);
}

void CInstAllArrayRotate::L2R_TriggerId(int stamp, int in) {
  if (in != IN_ROTATE) return;
  // While the type is undecided the lambda does not run, so the stored result stays as it is and
  // output 0 stays quiet.
  const bool decided = VisitElementType(m_elementType, [&]<class T>(std::type_identity<T>) {
    ArrayRef<T> source = ElementTraits<T>::ReadArray(GetInput(IN_ARRAY), stamp);
    const long long a = GetInput(IN_AMOUNT)->R2L_GetInt(stamp);
    std::vector<T> result;
    if (source && !source->empty()) {
      // The amount taken modulo the count, as a non-negative remainder: element i
      // moves to (i + r) mod n.
      const long long n = (long long)source->size();
      // C++ remainders take the sign of the dividend, hence the added n and the second modulo.
      // With n = 5, an amount of -7 gives -2, then 3, then 3; an amount of 12 gives 2, then 7,
      // then 2.
      const size_t r = (size_t)(((a % n) + n) % n);
      result.reserve(source->size());
      // The last r elements go first: 1 2 3 4 5 with r = 2 becomes 4 5 1 2 3. With r = 0 this
      // insert adds nothing.
      result.insert(result.end(), source->end() - (ptrdiff_t)r, source->end());
      result.insert(result.end(), source->begin(), source->end() - (ptrdiff_t)r);
    }
    // Replaced only once the result is complete, since source may be this very vector when the
    // output is linked back to the input. A null or empty source stores an empty result.
    m_values.Make<T>() = std::move(result);
  });
  if (!decided) return;
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(stamp);
}

void CInstAllArrayRotate::BeforeRead(int stamp) {
  if (!m_recomputePending) return;
  // Cleared before the trigger: that fires output 0, and a reader answering it comes back through
  // BeforeRead, which would otherwise start the computation again.
  m_recomputePending = false;
  L2R_TriggerId(stamp, IN_ROTATE);
}

void CInstAllArrayRotate::LoadData(CArchive& ar, int version) {
  if (version < 168) {
    FreeValues();
    m_recomputePending = true;
    return;
  }
  CInstArrayResultBase::LoadData(ar, version);
}

// ---- section ----

CInst* CInstAllArraySection::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllArraySection(typeId, parent, position);
}

CInstAllArraySection::CInstAllArraySection(int typeId, CInstCustom* parent, const float* position)
    : CInstArrayResultBase(typeId, parent, position) {}

void CInstAllArraySection::L2R_TriggerId(int stamp, int in) {
  if (in != IN_CUT) return;
  const bool decided = VisitElementType(m_elementType, [&]<class T>(std::type_identity<T>) {
    ArrayRef<T> source = ElementTraits<T>::ReadArray(GetInput(IN_ARRAY), stamp);
    // In 64 bits: start plus length must not wrap.
    const long long length = GetInput(IN_LENGTH)->R2L_GetInt(stamp);
    const long long start = std::max<long long>(GetInput(IN_START)->R2L_GetInt(stamp), 0);
    std::vector<T> result;
    const long long n = source ? (long long)source->size() : 0;
    // A null source counts as n = 0, so this test also keeps it from being dereferenced. A start
    // at or past the end gives an empty result.
    if (start < n) {
      long long from = start, to = start;
      // A positive length runs forward from start, a negative one takes the elements before it,
      // and 0 takes none. With n = 10 and start 4, length 3 gives indexes 4 to 6 and length -3
      // gives 1 to 3; start 8 with length 5 stops at the end, and start 2 with length -5 begins at
      // 0.
      if (length > 0) to = std::min(start + length, n);
      if (length < 0) from = std::max(start + length, 0LL);
      result.assign(source->begin() + from, source->begin() + to);
    }
    m_values.Make<T>() = std::move(result);
  });
  if (!decided) return;
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(stamp);
}
