// Array values as the green array components keep them: the element and array
// connector types and how they correspond, the two type choice lists, the element
// storage that a component lends to its readers, its text form and the element
// array record in which the array, fixed-size, queue, stack and history components
// store their elements. Memory and text components build on the same forms.
#pragma once
#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/ConnectorCodes.h"
#include "engine/EngineTypes.h"
#include "engine/pins/CConnectorIn.h"
#include "platform/archive.h"

namespace qm::green {

// The most elements a command may grow an array to (set, insert, fixed size,
// history length): an index or length from a front panel must not be able to
// exhaust memory inside a trigger handler.
constexpr int kMaxArrayElements = 16777216;

// The vectors that array values are made of.
using FloatArray = std::vector<float>;
using IntArray = std::vector<int>;
using StringArray = std::vector<CString>;
using PointArray = std::vector<CPointF>;

// 23 → 2, 24 → 3, 29 → 52, 33 → 1; anything else → 20 (undecided).
int ArrayTypeToElementType(int arrayType);
// 1 → 33, 2 → 23, 3 → 24, 52 → 29; anything else → 20.
int ElementTypeToArrayType(int elementType);
// String, Float, Int or Point.
bool IsElementType(int type);

// The type choices of element-typed pins (2, 3, 1, 52, 20) and of array-typed
// pins (23, 24, 33, 29, 20), in the order the editor offers them.
std::vector<int> ElementTypeChoices();
std::vector<int> ArrayTypeChoices();

// What one element type means in code: its connector types, how an input reads
// one element or an array of them, how the record stores one, its text form.
template <class T>
struct ElementTraits;

template <>
struct ElementTraits<CString> {
  static constexpr int kType = CT_STRING;
  static constexpr int kArrayType = CT_STRINGARRAY;
  static constexpr int kMinStoredBytes = 1;  // the length prefix of an empty string
  static CString Read(CConnectorIn* in, int stamp) { return in ? in->R2L_GetString(stamp) : CString(); }
  static StringArrayRef ReadArray(CConnectorIn* in, int stamp) { return in ? in->R2L_GetStringArray(stamp) : nullptr; }
  static void Store(CArchive& ar, const CString& v);
  static void Load(CArchive& ar, CString& v);
  static void AppendText(CString& text, const CString& v) { text += v; }
};

template <>
struct ElementTraits<float> {
  static constexpr int kType = CT_FLOAT;
  static constexpr int kArrayType = CT_FLOATARRAY;
  static constexpr int kMinStoredBytes = 4;
  static float Read(CConnectorIn* in, int stamp) { return in ? in->R2L_GetFloat(stamp) : 0.0f; }
  static FloatArrayRef ReadArray(CConnectorIn* in, int stamp) { return in ? in->R2L_GetFloatArray(stamp) : nullptr; }
  static void Store(CArchive& ar, const float& v) { ar << v; }
  static void Load(CArchive& ar, float& v) { ar >> v; }
  static void AppendText(CString& text, const float& v);
};

template <>
struct ElementTraits<int> {
  static constexpr int kType = CT_INT;
  static constexpr int kArrayType = CT_INTARRAY;
  static constexpr int kMinStoredBytes = 4;
  static int Read(CConnectorIn* in, int stamp) { return in ? in->R2L_GetInt(stamp) : 0; }
  static IntArrayRef ReadArray(CConnectorIn* in, int stamp) { return in ? in->R2L_GetIntArray(stamp) : nullptr; }
  static void Store(CArchive& ar, const int& v) { ar << v; }
  static void Load(CArchive& ar, int& v) { ar >> v; }
  static void AppendText(CString& text, const int& v);
};

template <>
struct ElementTraits<CPointF> {
  static constexpr int kType = CT_POINT;
  static constexpr int kArrayType = CT_POINTARRAY;
  static constexpr int kMinStoredBytes = 8;
  static CPointF Read(CConnectorIn* in, int stamp) { return in ? in->R2L_GetPoint(stamp) : CPointF{}; }
  static PointArrayRef ReadArray(CConnectorIn* in, int stamp) { return in ? in->R2L_GetPointArray(stamp) : nullptr; }
  static void Store(CArchive& ar, const CPointF& v) { ar << v.x << v.y; }
  static void Load(CArchive& ar, CPointF& v) { ar >> v.x >> v.y; }
  static void AppendText(CString& text, const CPointF& v);
};

// Calls f(std::type_identity<T>{}) with the C++ element type of a connector
// element type; answers false (f not called) for any other type.
template <class F>
bool VisitElementType(int elementType, F&& f) {
  switch (elementType) {
    case CT_STRING: f(std::type_identity<CString>{}); return true;
    case CT_FLOAT: f(std::type_identity<float>{}); return true;
    case CT_INT: f(std::type_identity<int>{}); return true;
    case CT_POINT: f(std::type_identity<CPointF>{}); return true;
    default: return false;
  }
}

// A component's elements: none, or a vector of one element type. A reader is lent
// the vector itself; it stays valid until the owner's next change.
class CElementValues {
 public:
  bool Exists() const { return m_values.index() != 0; }
  // 0 without storage; a point counts as one element.
  int Count() const;
  void Free() { m_values = std::monostate(); }

  // The vector of T, or null when there is none or it holds another type.
  template <class T>
  std::vector<T>* Get() {
    return std::get_if<std::vector<T>>(&m_values);
  }
  template <class T>
  const std::vector<T>* Get() const {
    return std::get_if<std::vector<T>>(&m_values);
  }
  // The vector of T, made empty first when there is none (or one of another type).
  template <class T>
  std::vector<T>& Make() {
    if (std::vector<T>* v = Get<T>()) return *v;
    return m_values.template emplace<std::vector<T>>();
  }
  // Replaces the storage by a copy of source, or frees it when source is null.
  // The copy is made before the old storage goes, so a source that is this very
  // storage (an output linked back to an input) arrives intact.
  template <class T>
  void TakeCopy(const std::vector<T>* source) {
    if (!source) {
      Free();
      return;
    }
    std::vector<T> copy(*source);
    m_values = std::move(copy);
  }
  template <class T>
  ArrayRef<T> Lend() const {
    return LendArray(Get<T>());
  }
  // The text form of the elements: strings run together, each float "%f\r\n",
  // each int "%d\r\n", each point "(%f, %f)\r\n"; empty without storage.
  CString Text() const;

 private:
  std::variant<std::monostate, StringArray, FloatArray, IntArray, PointArray> m_values;
};

// The element array record: element type, then for element types a count and the
// elements (count 0 without storage).
void WriteElementArrayRecord(CArchive& ar, int elementType, const CElementValues& values);
// The stored element type through the legacy type map; a code that is not an
// element type reads as undecided (20), and no elements follow it.
int ReadStoredElementType(CArchive& ar);
// Count and elements for an element type (nothing for others). A count below 1
// leaves no storage. A count that the bytes left in the archive cannot hold
// raises the archive's end-of-file error before any room is taken.
// reversed: each element read goes before the ones already read.
void ReadElementArrayBody(CArchive& ar, int elementType, CElementValues& values, bool reversed = false);

}  // namespace qm::green
