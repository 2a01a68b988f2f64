/*
 * Maps connector type codes between element and array form, and turns stored elements into text
 * and into archive records and back. The work for each type is left to ElementTraits, chosen by
 * VisitElementType or by the vector held. Reading is split in two, the type code first and the
 * body after it, so a caller that knows the type by other means can read the body alone.
 */
#include "components/green/arrays/ArrayValues.h"

#include <algorithm>

#include "catalogue/ConnectorTypes.h"

namespace qm::green {

int ArrayTypeToElementType(int arrayType) {
  switch (arrayType) {
    case CT_FLOATARRAY: return CT_FLOAT;
    case CT_INTARRAY: return CT_INT;
    case CT_POINTARRAY: return CT_POINT;
    case CT_STRINGARRAY: return CT_STRING;
    default: return CT_TEMPLATE;
  }
}

// Mirrors ArrayTypeToElementType; a pair added to one belongs in the other, or a type would not
// survive the round trip.
int ElementTypeToArrayType(int elementType) {
  switch (elementType) {
    case CT_STRING: return CT_STRINGARRAY;
    case CT_FLOAT: return CT_FLOATARRAY;
    case CT_INT: return CT_INTARRAY;
    case CT_POINT: return CT_POINTARRAY;
    default: return CT_TEMPLATE;
  }
}

// Has to name the same types as VisitElementType, which decides whether a count and elements
// follow the code in a record.
bool IsElementType(int type) {
  return type == CT_STRING || type == CT_FLOAT || type == CT_INT || type == CT_POINT;
}

std::vector<int> ElementTypeChoices() { return {CT_FLOAT, CT_INT, CT_STRING, CT_POINT, CT_TEMPLATE}; }
std::vector<int> ArrayTypeChoices() {
  return {CT_FLOATARRAY, CT_INTARRAY, CT_STRINGARRAY, CT_POINTARRAY, CT_TEMPLATE};
}

void ElementTraits<CString>::Store(CArchive& ar, const CString& v) { WriteArchiveString(ar, v); }
void ElementTraits<CString>::Load(CArchive& ar, CString& v) { ReadArchiveString(ar, v); }
void ElementTraits<float>::AppendText(CString& text, const float& v) { text += FormatString("%f\r\n", (double)v); }
void ElementTraits<int>::AppendText(CString& text, const int& v) { text += FormatString("%d\r\n", v); }
void ElementTraits<CPointF>::AppendText(CString& text, const CPointF& v) {
  text += FormatString("(%f, %f)\r\n", (double)v.x, (double)v.y);
}

int CElementValues::Count() const {
  return std::visit(
      [](const auto& v) -> int {
        // The empty state has no size(), so that case must be discarded at compile time, not just
        // skipped at run time.
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
          return 0;
        else
          return (int)v.size();
      },
      m_values);
}

CString CElementValues::Text() const {
  CString text;
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (!std::is_same_v<V, std::monostate>)
          for (const auto& e : v) ElementTraits<typename V::value_type>::AppendText(text, e);
      },
      m_values);
  return text;
}

void WriteElementArrayRecord(CArchive& ar, int elementType, const CElementValues& values) {
  ar << elementType;
  VisitElementType(elementType, [&]<class T>(std::type_identity<T>) {
    // Null when the storage is empty or holds another type; a count of 0 is then written, so the
    // record still reads back.
    const std::vector<T>* v = values.Get<T>();
    ar << (int)(v ? v->size() : 0);
    if (v)
      for (const T& e : *v) ElementTraits<T>::Store(ar, e);
  });
}

int ReadStoredElementType(CArchive& ar) {
  int code = 0;
  ar >> code;
  // Mapped before the test, so that an older code is judged by the type it maps to.
  const int type = MapLegacyConnectorType(code);
  return IsElementType(type) ? type : CT_TEMPLATE;
}

void ReadElementArrayBody(CArchive& ar, int elementType, CElementValues& values, bool reversed) {
  VisitElementType(elementType, [&]<class T>(std::type_identity<T>) {
    int count = 0;
    ar >> count;
    if (count < 1) {
      values.Free();
      return;
    }
    // Dividing the bytes left avoids a product that could overflow. With 10 bytes left, 10 / 4
    // allows 2 floats, so a count of 3 is refused.
    if ((ULONGLONG)count > ar.Remaining() / ElementTraits<T>::kMinStoredBytes)
      ar.ThrowException(CArchiveException::endOfFile);
    // Filled aside: if a Load throws halfway, values still holds what it had before.
    std::vector<T> read;
    read.reserve((size_t)count);
    for (int i = 0; i < count; ++i) {
      T e{};
      ElementTraits<T>::Load(ar, e);
      read.push_back(std::move(e));
    }
    // Stored 1 2 3 becomes 3 2 1. One reversal at the end gives the same order as inserting each
    // element at the front, without shifting the others every time.
    if (reversed) std::reverse(read.begin(), read.end());
    values.Make<T>() = std::move(read);
  });
}

}  // namespace qm::green
