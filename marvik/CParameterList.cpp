/*
 * Keeps parameters in a vector in the order they were added, with a map from id to position beside
 * it, and converts values between the normalized range and plain steps. Add fills both containers
 * and AddList builds on it, so lookups by index and by id agree until Clear empties the two
 * together. References and pointers handed out hold only until the next Add or Clear, since growth
 * may move the elements.
 */
#include "marvik/CParameterList.h"

#include <algorithm>
#include <cmath>

#include "platform/codepage.h"

using namespace vst3;

ParamValue CParameter::ToPlain(ParamValue normalized) const {
  // A list of n entries gives each entry an equal share of 0 ... 1; a list of one
  // entry always means that entry.
  if (!entries.empty())
    return std::min<ParamValue>((ParamValue)entries.size() - 1,
                                std::floor(std::clamp(normalized, 0.0, 1.0) * (ParamValue)entries.size()));
  if (info.stepCount <= 0) return normalized;
  // With stepCount 3, 0.5 gives floor(2.0) = 2, while 1.0 gives floor(4.0) = 4, which the minimum
  // brings back to 3.
  return std::min<ParamValue>(info.stepCount, std::floor(normalized * (info.stepCount + 1)));
}

ParamValue CParameter::ToNormalized(ParamValue plain) const {
  if (info.stepCount <= 0) return plain;
  return plain / info.stepCount;
}

void ToString128(const CString& text, char16* out) {
  std::u16string wide = qm::Cp1252ToUtf16(text.GetString());
  CopyToField16(out, 128, wide.c_str());
}

CParameter& CParameterList::Add(ParamID id, const CString& title, const CString& units, int32 stepCount,
                                ParamValue defaultValue, int32 flags, int32 unitId) {
  // Count() is read before the append, so it is the index the new element gets.
  m_indexById[id] = Count();
  CParameter& p = m_parameters.emplace_back();
  p.info.id = id;
  ToString128(title, p.info.title);
  ToString128("", p.info.shortTitle);
  ToString128(units, p.info.units);
  p.info.stepCount = stepCount;
  p.info.defaultNormalizedValue = defaultValue;
  p.info.unitId = unitId;
  p.info.flags = flags;
  p.value = defaultValue;
  return p;
}

CParameter& CParameterList::AddList(ParamID id, const CString& title, const std::vector<CString>& entries,
                                    int32 flags, int32 unitId) {
  CParameter& p = Add(id, title, "", std::max(0, (int)entries.size() - 1), 0.0, flags, unitId);
  p.entries = entries;
  return p;
}

void CParameterList::Clear() {
  m_parameters.clear();
  m_indexById.clear();
}

CParameter* CParameterList::At(int index) {
  return index >= 0 && index < Count() ? &m_parameters[(size_t)index] : nullptr;
}

CParameter* CParameterList::Find(ParamID id) {
  auto it = m_indexById.find(id);
  return it == m_indexById.end() ? nullptr : &m_parameters[(size_t)it->second];
}
