/*
 * Joins two arrays of one element type into a stored result when the output is pulled; a trigger
 * is just passed on and joins nothing. The typed getters go through Result, which checks the pin
 * type, compares stamps and calls Join when the stored result is missing or belongs to another
 * stamp. Join pulls both inputs first and then fills m_result under the engine mutex, so later
 * pulls with the same stamp share that work.
 */
#include "components/green/arrays/CInstAllArrayAppend.h"

#include <algorithm>
#include <new>

#include "catalogue/TypeAliases.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"

using namespace qm::green;

CInst* CInstAllArrayAppend::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllArrayAppend(typeId, parent, position);
}

CInstAllArrayAppend::CInstAllArrayAppend(int typeId, CInstCustom* parent, const float* position)
    : CInstAllBase((uint16_t)GetCurrentTypeId(typeId), parent, position) {
  // The base receives the translated id, so an older id can be told only from the parameter.
  switch (typeId) {
    case 1010: PresetFixedInput(0, CT_FLOATARRAY); break;
    case 1011: PresetFixedInput(0, CT_STRINGARRAY); break;
    case 1012: PresetFixedInput(0, CT_INTARRAY); break;
    default: break;
  }
}

const SignatureTable& CInstAllArrayAppend::GetSignatures() {
  static const SignatureTable table = {
      {20, 20, 20}, {23, 23, 23}, {24, 24, 24}, {33, 33, 33}, {29, 29, 29}};
  return table;
}

void CInstAllArrayAppend::L2R_TriggerId(int stamp, int) { FireOutput(stamp); }

template <class T>
ArrayRef<T> CInstAllArrayAppend::Result(int stamp, int out) {
  if (out < 0 || out >= GetOutputCount() || m_outputs[(size_t)out]->GetType() != ElementTraits<T>::kArrayType)
    return nullptr;
  if (!m_result.Get<T>() || m_resultStamp != stamp) {
    // Noted before joining: once a result exists, a pull that returns here through a link loop
    // with the same stamp gets that older result instead of starting another join.
    m_resultStamp = stamp;
    Join(stamp);
  }
  return m_result.Lend<T>();
}

void CInstAllArrayAppend::Join(int stamp) {
  const int elementType = ArrayTypeToElementType(GetInput(0)->GetType());
  const bool joined = VisitElementType(elementType, [&]<class T>(std::type_identity<T>) {
    // The pulls run outside the lock; only the copying is under it.
    ArrayRef<T> first = ElementTraits<T>::ReadArray(GetInput(0), stamp);
    ArrayRef<T> second = ElementTraits<T>::ReadArray(GetInput(1), stamp);
    CSingleLock lock(&GetGlobalEngineMutex());
    std::vector<T>& result = m_result.Make<T>();
    const size_t n1 = first ? first->size() : 0, n2 = second ? second->size() : 0;
    // Resizing in place would alter a part before it is copied. With first [1] and the old result
    // [2, 3] as second, the resize gives [2, 3, 0], and copying first over it loses the 2.
    if (first.get() == &result || second.get() == &result) {
      // Linked back to itself: join aside, the old result is one of the parts.
      std::vector<T> both;
      both.reserve(n1 + n2);
      if (first) both.insert(both.end(), first->begin(), first->end());
      if (second) both.insert(both.end(), second->begin(), second->end());
      result = std::move(both);
      return;
    }
    result.resize(n1 + n2);
    if (first) std::copy(first->begin(), first->end(), result.begin());
    if (second) std::copy(second->begin(), second->end(), result.begin() + (ptrdiff_t)n1);
  });
  // With no element type to join for, a result left from an earlier type must not stay on offer.
  if (!joined) m_result.Free();
}

FloatArrayRef CInstAllArrayAppend::R2L_GetFloatArray(int stamp, int out) { return Result<float>(stamp, out); }
IntArrayRef CInstAllArrayAppend::R2L_GetIntArray(int stamp, int out) { return Result<int>(stamp, out); }
StringArrayRef CInstAllArrayAppend::R2L_GetStringArray(int stamp, int out) { return Result<CString>(stamp, out); }
PointArrayRef CInstAllArrayAppend::R2L_GetPointArray(int stamp, int out) { return Result<CPointF>(stamp, out); }

void CInstAllArrayAppend::LoadData(CArchive& ar, int version) { LoadTypeBlockFrom(ar, version, 152); }
