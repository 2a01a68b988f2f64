// How an input combines what several sources answer, shared by the input pins
// (over their links) and the wireless inputs (over their matched outputs): numbers
// are summed (ints with two's-complement wrap), texts concatenated, points summed
// per axis, arrays element by element into a buffer of the input's own, and bus
// elements in stream code into places of the input's own.
#pragma once
#include <cstddef>
#include <memory>
#include <vector>

#include "engine/EngineTypes.h"
#include "engine/detail/SharedBuffer.h"
#include "platform/sync.h"

namespace qm::detail {

// Sum of two ints with two's-complement wrap, defined where int addition is not.
inline int WrapAdd(int a, int b) { return (int)((unsigned)a + (unsigned)b); }

inline void AddFloat(float& s, float v) { s = (float)(s + v); }

// The sum of the floats several sources answer. It starts from the first value as
// it is, not from 0, so a lone source's -0.0 arrives unchanged (0 + -0.0 is +0.0).
class CFloatSum {
 public:
  void Add(float v) {
    m_sum = m_first ? v : (float)(m_sum + v);
    m_first = false;
  }
  float Get() const { return m_sum; }

 private:
  float m_sum = 0.0f;
  bool m_first = true;
};
inline void AddInt(int& s, int v) { s = WrapAdd(s, v); }
inline void AddString(CString& s, const CString& v) { s += v; }
inline void AddPoint(CPointF& s, const CPointF& v) {
  s.x = (float)(s.x + v.x);
  s.y = (float)(s.y + v.y);
}

// Combines arrays read beforehand, outside any lock, element by element into the
// buffer that buffer() names, under the engine's array mutex (one of its own
// without an engine). A buffer that an earlier reader still holds is left as that
// reader saw it and a new one is taken, so a combined array stays valid and
// unchanged for as long as its reader keeps it.
template <class T, class Parts, class Buffer, class Add>
ArrayRef<T> SumArrays(const Parts& parts, CCriticalSection* arrayMutex, Buffer buffer, Add add) {
  static CCriticalSection s_noEngineMutex;
  CSingleLock lock(arrayMutex ? arrayMutex : &s_noEngineMutex);
  std::shared_ptr<std::vector<T>>& held = buffer();
  std::vector<T>& sum = ReuseUnlessShared(held);
  for (const ArrayRef<T>& a : parts) {
    if (sum.size() < a->size()) sum.resize(a->size());
    for (size_t i = 0; i < a->size(); ++i) add(sum[i], (*a)[i]);
  }
  return held;
}

// The places of a bus combined from several sources: one at the cursor (answered
// as the base), then one per element name in the order the names first appear.
constexpr int kBusPlaceSize = 32;
template <class Areas>
int LayOutBusPlaces(Areas& areas, const std::vector<CString>& names, int& cursor) {
  const int base = cursor;
  cursor += kBusPlaceSize;
  areas.clear();
  for (const CString& n : names) {
    if (areas.count(n)) continue;
    areas[n].offset = cursor;
    cursor += kBusPlaceSize;
  }
  return base;
}

}  // namespace qm::detail
