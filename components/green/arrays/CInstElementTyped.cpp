/*
 * Keeps one element type for a component whose pins carry either an element, an array of elements
 * or something unrelated, as the derived class states through InputRole and OutputRole. While the
 * type is undecided, link changes let ResolveElementType take it from the links; once decided it
 * stays until SetInputType, SetOutputType or a load replaces it. TypePins then gives each pin the
 * form its role needs. Stored values must match the element type, so ChangeElementType and loading
 * call FreeValues before setting a new one.
 */
#include "components/green/arrays/CInstElementTyped.h"

#include "catalogue/TypeAliases.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "platform/log.h"

using namespace qm::green;

CInstElementTyped::CInstElementTyped(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)GetCurrentTypeId(typeId), parent, position) {}

int CInstElementTyped::PinTypeFor(PinRole role, int elementType) {
  switch (role) {
    case PinRole::Element: return elementType;
    case PinRole::Array: return ElementTypeToArrayType(elementType);
    default: return CT_TEMPLATE;
  }
}

int CInstElementTyped::ElementTypeOf(PinRole role, int t) {
  // The reverse of PinTypeFor for pins that are not fixed: a Float array at an array pin means the
  // element type Float.
  return role == PinRole::Array ? ArrayTypeToElementType(t) : t;
}

std::vector<int> CInstElementTyped::GetInputTypeChoices(int in) {
  switch (InputRole(in)) {
    case PinRole::Element: return ElementTypeChoices();
    case PinRole::Array: return ArrayTypeChoices();
    default: return {};
  }
}

std::vector<int> CInstElementTyped::GetOutputTypeChoices(int out) {
  switch (OutputRole(out)) {
    case PinRole::Element: return ElementTypeChoices();
    case PinRole::Array: return ArrayTypeChoices();
    default: return {};
  }
}

bool CInstElementTyped::CanChangeInputType(int in) { return InputRole(in) != PinRole::Fixed; }
bool CInstElementTyped::CanChangeOutputType(int out) { return OutputRole(out) != PinRole::Fixed; }

void CInstElementTyped::InputLinkChanged(int in) {
  // Cleared at each input link change, so the mark can refer only to the latest one.
  m_decidedByLinkAt = -1;
  if (InputRole(in) == PinRole::Fixed) return;
  const bool wasUndecided = m_elementType == CT_TEMPLATE;
  ResolveElementType();
  // Set only when this change turned an undecided type into a decided one; a later link to a
  // component with a known type leaves no mark.
  if (wasUndecided && m_elementType != CT_TEMPLATE) m_decidedByLinkAt = in;
}

bool CInstElementTyped::IsLinkedAndWasDecided(int in) {
  // The mark works once: after the link that decided the type, the first query for that input
  // answers false and the next one true while the link remains. A query for another input uses it
  // up as well.
  const bool decidedNow = m_decidedByLinkAt == in;
  m_decidedByLinkAt = -1;
  CConnectorIn* pin = GetInput(in);
  return pin && pin->GetLinkCount() > 0 && !decidedNow;
}

void CInstElementTyped::OutputLinkChanged(int out) {
  if (OutputRole(out) != PinRole::Fixed) ResolveElementType();
}

void CInstElementTyped::ChangeElementType(int type) {
  // The values are of the old type, so they go before the type changes.
  if (type != m_elementType) FreeValues();
  m_elementType = type;
  // With CT_TEMPLATE this looks for a new type among the existing links; with a definite type it
  // just retypes the pins.
  ResolveElementType();
}

CConnectorIn* CInstElementTyped::SetInputType(int in, int type) {
  if (in < 0 || in >= GetInputCount() || InputRole(in) == PinRole::Fixed || !IsInputTypeAllowed(in, type))
    return GetInput(in);
  ChangeElementType(ElementTypeOf(InputRole(in), type));
  return GetInput(in);
}

CConnectorOut* CInstElementTyped::SetOutputType(int out, int type) {
  if (out < 0 || out >= GetOutputCount() || OutputRole(out) == PinRole::Fixed || !IsOutputTypeAllowed(out, type))
    return GetOutput(out);
  ChangeElementType(ElementTypeOf(OutputRole(out), type));
  return GetOutput(out);
}

void CInstElementTyped::ResolveElementType() {
  if (m_elementType == CT_TEMPLATE) {
    int decided = CT_TEMPLATE;
    // The first input with a usable source wins, in index order; later links are not compared with
    // it. A Float array linked to an array pin decides Float.
    for (int i = 0; i < GetInputCount() && decided == CT_TEMPLATE; ++i) {
      const PinRole role = InputRole(i);
      if (role == PinRole::Fixed) continue;
      const int a = m_inputs[(size_t)i]->GetLinkedSourceType();
      if (a != CT_TEMPLATE && IsInputTypeAllowed(i, a)) decided = ElementTypeOf(role, a);
    }
    // Targets of the outputs are asked only if no input settled the type.
    if (decided == CT_TEMPLATE) {
      int stamp = 0;
      bool stamped = false;
      for (int k = 0; k < GetOutputCount() && decided == CT_TEMPLATE; ++k) {
        const PinRole role = OutputRole(k);
        if (role == PinRole::Fixed) continue;
        // The stamp is drawn at the first output that needs it and shared by the rest, so a
        // component with only fixed outputs uses none.
        if (!stamped) {
          stamp = NextStamp();
          stamped = true;
        }
        const int c = m_outputs[(size_t)k]->L2R_GetInputType(stamp);
        if (c != CT_TEMPLATE && IsOutputTypeAllowed(k, c)) decided = ElementTypeOf(role, c);
      }
    }
    m_elementType = decided;
  }
  // Runs even if the type was already decided, since ChangeElementType and loading rely on it to
  // retype the pins.
  TypePins();
}

void CInstElementTyped::TypePins() {
  for (int i = 0; i < GetInputCount(); ++i)
    if (InputRole(i) != PinRole::Fixed) m_inputs[(size_t)i]->SetType(PinTypeFor(InputRole(i), m_elementType));
  for (int k = 0; k < GetOutputCount(); ++k)
    if (OutputRole(k) != PinRole::Fixed) m_outputs[(size_t)k]->SetType(PinTypeFor(OutputRole(k), m_elementType));
}

// InputRole is virtual, so this belongs in the constructor of the class that defines the roles; a
// base constructor would not reach its override.
void CInstElementTyped::PresetElementType(int elementType) {
  for (int i = 0; i < GetInputCount(); ++i) {
    if (InputRole(i) == PinRole::Fixed) continue;
    // The first input that is not fixed speaks for the whole component: if it refuses the type,
    // the type stays as it was.
    if (!IsInputTypeAllowed(i, PinTypeFor(InputRole(i), elementType))) return;
    m_elementType = elementType;
    ResolveElementType();
    return;
  }
}

bool CInstElementTyped::RefuseOversized(long long count, const char* what) {
  // A count equal to the limit is still accepted. Later refusals return true as well, but only the
  // first is logged.
  if (count <= kMaxArrayElements) return false;
  if (!m_loggedOversized) {
    m_loggedOversized = true;
    DebugPrintf("%s: %lld elements asked for, above the limit of %d; the command is ignored\n", what, count,
                kMaxArrayElements);
  }
  return true;
}

bool CInstElementTyped::LoadStoredElementType(CArchive& ar, int version) {
  FreeValues();
  // Older records hold no element type. Nothing is read from the archive then, and the type set at
  // construction stays in force.
  if (version < 168) return false;
  m_elementType = ReadStoredElementType(ar);
  ResolveElementType();
  return true;
}

void CInstElementArrayOwner::SaveData(CArchive& ar) { WriteElementArrayRecord(ar, m_elementType, m_values); }

void CInstElementArrayOwner::LoadElementArrayRecord(CArchive& ar, int version, bool reversed) {
  // The type has to be settled before the body, which is read as elements of that type. For
  // records without one, the type already in place is used, so the result of the call is not
  // needed.
  LoadStoredElementType(ar, version);
  ReadElementArrayBody(ar, m_elementType, m_values, reversed);
}
