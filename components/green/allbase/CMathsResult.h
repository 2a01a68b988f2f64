// The cached result of a maths component: one array of one element type, or an
// area, computed for one propagation stamp, so that the consumers of one wave share
// one computation. One buffer exists at a time; asking for another kind replaces
// it. A buffer a reader still holds is left to it and a fresh one is taken, so a
// handed-out array never changes under its reader.
#pragma once
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

#include "engine/EngineTypes.h"
#include "engine/detail/SharedBuffer.h"
#include "platform/sync.h"

class CMathsResult {
 public:
  enum Kind { None = 0, FloatArray = 1, IntArray = 2, StringArray = 3, PointArray = 4, Area = 5 };

  template <class T>
  static constexpr Kind KindOf() {
    if constexpr (std::is_same_v<T, float>) return FloatArray;
    else if constexpr (std::is_same_v<T, int>) return IntArray;
    else if constexpr (std::is_same_v<T, CString>) return StringArray;
    else if constexpr (std::is_same_v<T, CPointF>) return PointArray;
    else return Area;
  }

  // The result of this kind for the stamp is there already.
  bool IsFor(int stamp, Kind kind) const { return stamp == m_stamp && kind == m_kind; }
  // Recorded before the computation, so that a pull that comes back to this
  // component in the same wave answers from the cache.
  void SetStamp(int stamp) { m_stamp = stamp; }

  // An empty array of the kind to fill (any other kind is freed).
  template <class T>
  std::vector<T>& StartArray() {
    auto* held = std::get_if<std::shared_ptr<std::vector<T>>>(&m_value);
    if (!held) {
      m_value = std::shared_ptr<std::vector<T>>();
      held = std::get_if<std::shared_ptr<std::vector<T>>>(&m_value);
    }
    m_kind = KindOf<T>();
    return qm::detail::ReuseUnlessShared(*held);
  }
  template <class T>
  ArrayRef<T> GetArray() const {
    auto* held = std::get_if<std::shared_ptr<std::vector<T>>>(&m_value);
    return held ? ArrayRef<T>(*held) : ArrayRef<T>();
  }

  // The array of one operand mapped element by element into an array of T: the
  // cached one for this stamp, else apply on each element of read(stamp)'s array
  // (none read: empty).
  // With a mutex the walk runs under it, for arrays that the audio side fills;
  // the read itself stays outside.
  template <class T, class Read, class Apply>
  ArrayRef<T> MapArray(int stamp, Read read, Apply apply, CCriticalSection* mutex = nullptr) {
    if (IsFor(stamp, KindOf<T>())) return GetArray<T>();
    SetStamp(stamp);
    const auto source = read(stamp);  // an ArrayRef of any element type
    std::vector<T>& result = StartArray<T>();
    if (source) {
      result.reserve(source->size());
      std::unique_lock<CCriticalSection> lock;
      if (mutex) lock = std::unique_lock<CCriticalSection>(*mutex);
      for (const auto& v : *source) result.push_back(apply(v));
    }
    return GetArray<T>();
  }

  CRectF* SetArea(const CRectF& area) {
    m_value = area;
    m_kind = Area;
    return &std::get<CRectF>(m_value);
  }
  CRectF* GetArea() { return std::get_if<CRectF>(&m_value); }

  int GetStamp() const { return m_stamp; }
  Kind GetKind() const { return m_kind; }

 private:
  std::variant<std::monostate, std::shared_ptr<std::vector<float>>, std::shared_ptr<std::vector<int>>,
               std::shared_ptr<std::vector<CString>>, std::shared_ptr<std::vector<CPointF>>, CRectF>
      m_value;
  Kind m_kind = None;
  int m_stamp = -1;
};
