/*
 * Gives the elements of one input array separate outputs and keeps the output row and the element
 * type in step with the links. A change at an output runs TrimSpareOutputs, which settles the row
 * before resolving the type; a change at the input affects the type alone. Values are not stored:
 * each pull reads the input array through Element and picks the entry at the output's index.
 * m_elementType is the shared state, which TypePins copies to the pins unless resolving ends
 * early.
 */
#include "components/green/arrays/CInstAllArraySplit.h"

#include <new>

#include "components/green/arrays/detail/GrowingRow.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

using namespace qm::green;

CInst* CInstAllArraySplit::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllArraySplit(typeId, parent, position);
}

CInstAllArraySplit::CInstAllArraySplit(int typeId, CInstCustom* parent, const float* position)
    : CInstGrowingArrayRow(typeId, parent, position, true) {}

CInstAllArraySplit::~CInstAllArraySplit() {
  // Parked pins are held outside m_outputs, so they have to be deleted here.
  for (CConnectorOut* pin : m_sparePins) delete pin;
}

std::vector<int> CInstAllArraySplit::GetInputTypeChoices(int) { return ArrayTypeChoices(); }
std::vector<int> CInstAllArraySplit::GetOutputTypeChoices(int) { return ElementTypeChoices(); }

void CInstAllArraySplit::TypePins() {
  if (CConnectorIn* in = GetInput(0)) in->SetType(ElementTypeToArrayType(m_elementType));
  for (CConnectorOut* out : m_outputs) out->SetType(m_elementType);
}

void CInstAllArraySplit::EnsureSpareOutput() {
  // Outputs are placed two units apart: index 0 at 3, index 1 at 5, index 2 at 7.
  qm::green::detail::EnsureSpare(m_outputs, m_sparePins, m_elementType,
                                 [&](int index) { return new CConnectorOut(this, index, 6, 2 * index + 3); });
}

void CInstAllArraySplit::TrimSpareOutputs() {
  // The spare is ensured first and the type resolved last, so that TypePins reaches the row in its
  // final length.
  EnsureSpareOutput();
  qm::green::detail::TrimSpares(m_outputs, m_sparePins);
  ResolveElementType();
}

void CInstAllArraySplit::InputLinkChanged(int in) {
  if (in == 0) ResolveElementType();
}

void CInstAllArraySplit::OutputLinkChanged(int) { TrimSpareOutputs(); }

void CInstAllArraySplit::ResolveElementType() {
  if (m_typeFixed) return;
  // The input's source votes first, its array type turned into an element type. With an Int array
  // linked here and a Float target at an output, the votes differ and the previous type stays.
  int e = ArrayTypeToElementType(GetInput(0) ? GetInput(0)->GetLinkedSourceType() : 0);
  // One stamp serves the questions to all outputs, which makes them a single propagation.
  const int stamp = NextStamp();
  for (int k = 0; k < GetOutputCount(); ++k) {
    CConnectorOut* out = m_outputs[(size_t)k];
    if (out->GetLinkCount() == 0) continue;
    const int w = out->L2R_GetInputType(stamp);
    if (w == 0 || w == CT_TEMPLATE || !IsOutputTypeAllowed(k, w)) continue;
    if (e == 0 || e == CT_TEMPLATE)
      e = w;
    else if (e != w)
      return;  // conflicting wishes: the previous type stays
  }
  m_elementType = e;
  TypePins();
}

CConnectorIn* CInstAllArraySplit::SetInputType(int in, int type) {
  if (in != 0 || in >= GetInputCount() || !IsInputTypeAllowed(0, type)) return GetInput(in);
  // The choice is passed on as an element type through output 0, so that fixing and releasing the
  // type happen in SetOutputType alone. Without an output, nothing changes.
  const int e = ArrayTypeToElementType(type);
  if (GetOutputCount() == 0 || !IsOutputTypeAllowed(0, e)) return GetInput(in);
  SetOutputType(0, e);
  return GetInput(in);
}

CConnectorOut* CInstAllArraySplit::SetOutputType(int out, int type) {
  if (out < 0 || out >= GetOutputCount() || !IsOutputTypeAllowed(out, type)) return GetOutput(out);
  // CT_TEMPLATE releases the type, and the links decide again; any other allowed type overrules
  // them.
  m_typeFixed = type != CT_TEMPLATE;
  if (m_typeFixed) {
    m_elementType = type;
    TypePins();
  } else {
    TrimSpareOutputs();
  }
  return GetOutput(out);
}

void CInstAllArraySplit::L2R_TriggerId(int stamp, int) {
  // Not the spare: it stands for no element.
  for (int k = 0; k + 1 < GetOutputCount(); ++k) m_outputs[(size_t)k]->L2R_TriggerId(stamp);
}

template <class T>
T CInstAllArraySplit::Element(int stamp, int out) {
  ArrayRef<T> a = ElementTraits<T>::ReadArray(GetInput(0), stamp);
  // With an array of 2 elements, outputs 0 and 1 give them and output 2 gives a default value, as
  // does any output when there is no array. The spare has no special case here: if the array is
  // long enough, it gives the element at its index.
  return a && out >= 0 && out < (int)a->size() ? (*a)[(size_t)out] : T{};
}

float CInstAllArraySplit::R2L_GetFloat(int stamp, int out) { return Element<float>(stamp, out); }
int CInstAllArraySplit::R2L_GetInt(int stamp, int out) { return Element<int>(stamp, out); }
CPointF CInstAllArraySplit::R2L_GetPoint(int stamp, int out) { return Element<CPointF>(stamp, out); }
CString CInstAllArraySplit::R2L_GetString(int stamp, int out) { return Element<CString>(stamp, out); }

void CInstAllArraySplit::LoadData(CArchive& ar, int version) {
  BYTE fixed = 0;
  int type = CT_TEMPLATE, count = 0, ignored = 0;
  // Three layouts: from 148 the flag, type and count; from 128 the flag, an unused number, the
  // count and then the type; before that the count and type alone, which leaves the type open to
  // the links.
  if (version >= 148) {
    ar >> fixed;
    type = ReadStoredElementType(ar);
    ar >> count;
  } else if (version >= 128) {
    ar >> fixed >> ignored >> count;
    type = ReadStoredElementType(ar);
  } else {
    ar >> count;
    type = ReadStoredElementType(ar);
  }
  // The count comes from the file, so it is checked before it drives the creation of pins.
  qm::green::detail::CheckStoredPinCount(count);
  m_typeFixed = fixed != 0;
  m_elementType = type;
  for (int k = 0; k < count; ++k) {
    const int index = GetOutputCount();
    m_outputs.push_back(new CConnectorOut(this, index, 6, 2 * index + 3));
  }
  // The pins were created without a type, so typing must wait until the row is complete.
  TypePins();
}
