/*
 * Collects the values of a row of inputs into one array when the output is pulled, and keeps the
 * row's length and element type in step with its links. A link change at an input runs
 * GrowAndResolve, which settles the row and then lets the links decide m_elementType; TypePins
 * copies that type to the pins. A pull goes through Build, which refills m_result at the first
 * pull of a new stamp. A type fixed by the user, an older id or a stored record stops links from
 * deciding.
 */
#include "components/green/arrays/CInstAllArrayBuilder.h"

#include <new>

#include "catalogue/TypeAliases.h"
#include "components/green/arrays/detail/GrowingRow.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

using namespace qm::green;

CInst* CInstAllArrayBuilder::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllArrayBuilder(typeId, parent, position);
}

CInstAllArrayBuilder::CInstAllArrayBuilder(int typeId, CInstCustom* parent, const float* position)
    : CInstGrowingArrayRow(GetCurrentTypeId(typeId), parent, position, false) {
  // SetInputType also sets m_typeFixed, so links made later cannot change the type that an older
  // id stands for.
  switch (typeId) {
    case 1007: SetInputType(0, CT_STRING); break;
    case 1008: SetInputType(0, CT_INT); break;
    case 1009: SetInputType(0, CT_FLOAT); break;
    default: break;
  }
}

CInstAllArrayBuilder::~CInstAllArrayBuilder() {
  m_result.Free();
  // Parked pins are held outside m_inputs, so they have to be deleted here.
  for (CConnectorIn* pin : m_spareInputs) delete pin;
}

std::vector<int> CInstAllArrayBuilder::GetInputTypeChoices(int) { return ElementTypeChoices(); }
std::vector<int> CInstAllArrayBuilder::GetOutputTypeChoices(int) { return ArrayTypeChoices(); }

void CInstAllArrayBuilder::TypePins() {
  for (CConnectorIn* in : m_inputs) in->SetType(m_elementType);
  if (CConnectorOut* out = GetOutput(0)) out->SetType(ElementTypeToArrayType(m_elementType));
}

void CInstAllArrayBuilder::EnsureSpareInput() {
  const int x = m_inputs.empty() ? 0 : m_inputs[0]->m_xOffset;
  // New pins line up with the first input and sit two units apart: index 0 at 3, index 1 at 5,
  // index 2 at 7. LoadData places its pins by the same formula.
  qm::green::detail::EnsureSpare(m_inputs, m_spareInputs, m_elementType,
                                 [&](int index) { return new CConnectorIn(this, index, x, 2 * index + 3); });
}

void CInstAllArrayBuilder::GrowAndResolve() {
  EnsureSpareInput();
  qm::green::detail::TrimSpares(m_inputs, m_spareInputs);
  // Resolving comes last so that TypePins reaches the row in its final length.
  ResolveElementType();
}

void CInstAllArrayBuilder::InputLinkChanged(int) { GrowAndResolve(); }

void CInstAllArrayBuilder::OutputLinkChanged(int out) {
  if (out == 0) ResolveElementType();
}

void CInstAllArrayBuilder::ResolveElementType() {
  if (m_typeFixed) return;
  // The output's target votes first, its array type turned into an element type. If it wants a
  // Float array and an input is linked to an Int source, the votes differ and nothing changes.
  int e = ArrayTypeToElementType(GetOutput(0) ? GetOutput(0)->L2R_GetInputType(NextStamp()) : 0);
  for (int i = 0; i < GetInputCount(); ++i) {
    CConnectorIn* in = m_inputs[(size_t)i];
    if (in->GetLinkCount() == 0) continue;
    const int w = in->GetLinkedSourceType();
    // A source with no definite type, or one this input cannot take, has no vote.
    if (w == 0 || w == CT_TEMPLATE || !IsInputTypeAllowed(i, w)) continue;
    if (e == 0 || e == CT_TEMPLATE)
      e = w;
    else if (e != w)
      return;  // the links disagree: everything stays as it was
  }
  // The stored array may hold elements of the type being replaced.
  m_result.Free();
  m_elementType = e;
  TypePins();
}

CConnectorIn* CInstAllArrayBuilder::SetInputType(int in, int type) {
  if (in < 0 || in >= GetInputCount() || !IsInputTypeAllowed(in, type)) return GetInput(in);
  // CT_TEMPLATE hands the decision back to the links; any other allowed type overrules them.
  m_typeFixed = type != CT_TEMPLATE;
  if (m_typeFixed) {
    m_result.Free();
    m_elementType = type;
    TypePins();
  } else {
    GrowAndResolve();
  }
  return GetInput(in);
}

CConnectorOut* CInstAllArrayBuilder::SetOutputType(int out, int type) {
  if (out == 0 && out < GetOutputCount() && IsOutputTypeAllowed(0, type))
    SetInputType(0, ArrayTypeToElementType(type));
  return GetOutput(out);
}

void CInstAllArrayBuilder::L2R_TriggerId(int stamp, int) {
  if (CConnectorOut* out = GetOutput(0)) out->L2R_TriggerId(stamp);
}

template <class T>
ArrayRef<T> CInstAllArrayBuilder::Build(int stamp, int out) {
  if (out < 0 || out >= GetOutputCount() || m_outputs[(size_t)out]->GetType() != ElementTraits<T>::kArrayType)
    return nullptr;
  if (stamp == m_resultStamp) return m_result.Lend<T>();
  // Noted before the inputs are read, so a pull that comes back through a link loop with the same
  // stamp ends at the check above instead of recursing.
  m_resultStamp = stamp;
  if (m_elementType != ElementTraits<T>::kType) m_result.Free();
  std::vector<T>& result = m_result.Make<T>();
  result.clear();
  const size_t n = m_inputs.size();
  // Room for 32 more, so that inputs added one by one do not reallocate each time.
  if (result.capacity() < n - 1) result.reserve(n + 31);
  // The last input is the spare and gives no element: four inputs make an array of three. An
  // unlinked input before it still adds its value. Written as i + 1 < n because n - 1 would wrap
  // around for an empty row.
  for (size_t i = 0; i + 1 < n; ++i) result.push_back(ElementTraits<T>::Read(m_inputs[i], stamp));
  return m_result.Lend<T>();
}

FloatArrayRef CInstAllArrayBuilder::R2L_GetFloatArray(int stamp, int out) { return Build<float>(stamp, out); }
IntArrayRef CInstAllArrayBuilder::R2L_GetIntArray(int stamp, int out) { return Build<int>(stamp, out); }
StringArrayRef CInstAllArrayBuilder::R2L_GetStringArray(int stamp, int out) { return Build<CString>(stamp, out); }
PointArrayRef CInstAllArrayBuilder::R2L_GetPointArray(int stamp, int out) { return Build<CPointF>(stamp, out); }

void CInstAllArrayBuilder::LoadData(CArchive& ar, int version) {
  m_result.Free();
  BYTE fixed = 0;
  int type = CT_TEMPLATE;
  long long count = 0;
  // From version 128 the record holds the fixed flag, the type and the pin count, followed before
  // 148 by one unused number. Older records hold a count, an unused number and the type, and their
  // type counts as fixed.
  if (version >= 128) {
    ar >> fixed;
    type = ReadStoredElementType(ar);
    int n = 0, ignored = 0;
    ar >> n;
    if (version < 148) ar >> ignored;
    count = n;
  } else {
    int c = 0, ignored = 0;
    ar >> c >> ignored;
    type = ReadStoredElementType(ar);
    fixed = 1;
    // Older records leave out the spare: a stored 3 makes 4 inputs. The sum is done in long long
    // so that the largest int cannot overflow.
    count = (long long)c + 1;
  }
  // The count comes from the file, so it is checked before it drives the creation of pins.
  qm::green::detail::CheckStoredPinCount(count);
  m_typeFixed = fixed != 0;
  m_elementType = type;
  const int x = m_inputs.empty() ? 0 : m_inputs[0]->m_xOffset;
  for (long long k = 0; k < count; ++k) {
    const int index = GetInputCount();
    m_inputs.push_back(new CConnectorIn(this, index, x, 2 * index + 3));
  }
  // The pins were created without a type, so typing must wait until the row is complete.
  TypePins();
}
