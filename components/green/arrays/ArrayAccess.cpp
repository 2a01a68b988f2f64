/*
 * Runs two array components that pull their inputs on a command trigger, store the outcome, and
 * only then trigger their outputs. VisitElementType turns the runtime element type into a C++
 * type, so one template body serves the different kinds of element. Later pulls of the element or
 * of the array's text are answered from the stored values, without reading the inputs again.
 */
#include "components/green/arrays/ArrayAccess.h"

#include <algorithm>
#include <new>

#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

using namespace qm::green;

// ---- get ----

CInst* CInstAllArrayGet::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllArrayGet(typeId, parent, position);
}

CInstAllArrayGet::CInstAllArrayGet(int typeId, CInstCustom* parent, const float* position)
    : CInstElementTyped(typeId, parent, position) {
  switch (typeId) {
    case 273: PresetElementType(CT_STRING); break;
    case 337: PresetElementType(CT_INT); break;
    case 348: PresetElementType(CT_FLOAT); break;
    default: break;
  }
}

// Leaves exactly one element in m_value whatever the inputs hold. The default T{} goes in first
// and is replaced only by a valid index: with three elements, index 2 gives the last one, while 3
// or -1 leaves the default.
void CInstAllArrayGet::Fetch(int stamp) {
  VisitElementType(m_elementType, [&]<class T>(std::type_identity<T>) {
    ArrayRef<T> array = ElementTraits<T>::ReadArray(GetInput(IN_ARRAY), stamp);
    std::vector<T>& v = m_value.Make<T>();
    v.assign(1, T{});
    if (!array) return;
    const int n = GetInput(IN_INDEX)->R2L_GetInt(stamp);
    if (n >= 0 && n < (int)array->size()) v[0] = (*array)[(size_t)n];
  });
}

void CInstAllArrayGet::Initialise() {
  // No trigger brought a stamp here, so the fetch takes a new one. The element is only stored; no
  // output is triggered.
  if (m_fetchAtInitialise) Fetch(NextStamp());
}

void CInstAllArrayGet::L2R_TriggerId(int stamp, int in) {
  if (in != IN_FETCH) return;
  Fetch(stamp);
  // The element goes out as a wave of its own.
  const int s2 = NextStamp();
  // The element is already stored at this point, so a receiver that pulls it during this call gets
  // the new one.
  if (CConnectorOut* out = GetOutput(OUT_ELEMENT)) out->L2R_TriggerId(s2);
  if (CConnectorOut* out = GetOutput(OUT_FETCHED)) out->L2R_TriggerId(s2);
}

template <class T>
T CInstAllArrayGet::Element() const {
  const std::vector<T>* v = m_value.Get<T>();
  return v && !v->empty() ? v->front() : T{};
}

float CInstAllArrayGet::R2L_GetFloat(int, int) { return Element<float>(); }
int CInstAllArrayGet::R2L_GetInt(int, int) { return Element<int>(); }
CString CInstAllArrayGet::R2L_GetString(int, int) { return Element<CString>(); }
CPointF CInstAllArrayGet::R2L_GetPoint(int, int) { return Element<CPointF>(); }

void CInstAllArrayGet::SaveData(CArchive& ar) {
  ar << m_elementType;
  // With nothing fetched yet, Element supplies T{}, so the type is still followed by one element,
  // as LoadData expects.
  VisitElementType(m_elementType, [&]<class T>(std::type_identity<T>) { ElementTraits<T>::Store(ar, Element<T>()); });
}

void CInstAllArrayGet::LoadData(CArchive& ar, int version) {
  LoadStoredElementType(ar, version);
  if (version <= 93) {
    // These records hold no element: fetch once the schematic is loaded.
    m_fetchAtInitialise = true;
    // Returning here matters: reading an element that was not stored would consume data belonging
    // to whatever follows in the archive.
    AddToInitAfterLoad();
    return;
  }
  VisitElementType(m_elementType, [&]<class T>(std::type_identity<T>) {
    T e{};
    ElementTraits<T>::Load(ar, e);
    m_value.Make<T>().assign(1, std::move(e));
  });
}

// ---- fixed size ----

CInst* CInstAllArrayFixedSize::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllArrayFixedSize(typeId, parent, position);
}

CInstAllArrayFixedSize::CInstAllArrayFixedSize(int typeId, CInstCustom* parent, const float* position)
    : CInstElementArrayOwner(typeId, parent, position, OUT_ARRAY) {
  switch (typeId) {
    case 614: PresetElementType(CT_FLOAT); break;
    case 615: PresetElementType(CT_INT); break;
    case 616: PresetElementType(CT_STRING); break;
    default: break;
  }
}

CInstElementTyped::PinRole CInstAllArrayFixedSize::InputRole(int in) {
  return in == IN_SOURCE ? PinRole::Array : in == IN_FILL ? PinRole::Element : PinRole::Fixed;
}

void CInstAllArrayFixedSize::L2R_TriggerId(int stamp, int in) {
  if (in != IN_BUILD) return;
  bool refused = false;
  VisitElementType(m_elementType, [&]<class T>(std::type_identity<T>) {
    const T fill = ElementTraits<T>::Read(GetInput(IN_FILL), stamp);
    ArrayRef<T> source = ElementTraits<T>::ReadArray(GetInput(IN_SOURCE), stamp);
    const int n = GetInput(IN_LENGTH)->R2L_GetInt(stamp);
    if (RefuseOversized(n, "Array fixed size")) {
      // A return inside the lambda leaves only the lambda, so the flag carries the refusal out.
      // The stored array stays as it was.
      refused = true;
      return;
    }
    // The source may be this component's own array, linked back: build aside.
    std::vector<T> built;
    // A zero or negative length gives an empty array, which is still stored and announced.
    if (n > 0) {
      // Filling first and copying over the front covers both cases: length 5, source [1, 2] and
      // fill 9 give [1, 2, 9, 9, 9], while length 1 gives [1].
      built.assign((size_t)n, fill);
      if (source) std::copy_n(source->begin(), std::min((size_t)n, source->size()), built.begin());
    }
    m_values.Make<T>() = std::move(built);
  });
  if (refused) return;
  if (CConnectorOut* out = GetOutput(OUT_ARRAY)) out->L2R_TriggerId(stamp);
}

CString CInstAllArrayFixedSize::R2L_GetString(int, int) { return m_values.Text(); }

void CInstAllArrayFixedSize::LoadData(CArchive& ar, int version) {
  LoadElementArrayRecord(ar, version);
}
