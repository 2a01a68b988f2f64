/*
 * Implements the inner end of a module output: a component with one input pin whose pushes go out
 * through the connector at m_outIndex in the parent's output list. L2R calls come from the sources
 * inside and go outward, while R2L_SetInOutType comes from outside and goes on to those sources.
 * Link changes, type changes and activity questions each compare against a stored stamp of their
 * own, so that a repeated call is not passed on twice. m_typeFlags tells whether the pin is fixed
 * or may still change its type. Detach moves the outer connector into m_detachedPin and Attach
 * returns it.
 */
#include "engine/modules/CInstAllOut.h"

#include <new>

#include "catalogue/CInstTypeDef.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/TypeAliases.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/modules/CInstCustom.h"
#include "engine/detail/ModulePins.h"
#include "engine/detail/StoredConnectorType.h"

using qm::detail::AdoptedStreamFlag;
using qm::detail::GenericStreamFlags;
using qm::detail::IsGenericStreamType;

namespace {
constexpr int kModuleOutputTypeId = 139;
// The outer output sits at x 5 until the module places its pins on its box's edge.
constexpr int kNewOuterOutputX = 5;
const char kStreamMarker[] = "{$ss$}";
}  // namespace

// The type is settled before AppendPartner makes the outer connector from PinType(). Without a
// parent m_outIndex stays -1, and GetOuterPin then gives null.
CInstAllOut::CInstAllOut(int typeId, CInstCustom* parent, const float* position)
    : CInst(kModuleOutputTypeId, parent, position), m_typeId((uint16_t)typeId) {
  if (IsAliasTypeId(typeId)) {
    const int type = GetAliasPinType(typeId);
    if (type != kAdaptivePins) CInst::SetInputType(0, type);
    m_typeFlags = kFixed;
    if (parent && parent->GetParent()) parent->ResolveOutputTypes();
  }
  // A fixed stream output sends its type upstream once the schematic is complete.
  AddToInitAfterLoad();
  if (!parent) return;
  m_outIndex =
      qm::detail::AppendPartner(parent, parent->m_outputList, parent->m_outputs, this, kNewOuterOutputX, PinType());
}

CInstAllOut::~CInstAllOut() {
  // The connector left the module's lists in Detach, so it is deleted here and the lists are left
  // alone.
  if (m_detachedPin) {
    delete m_detachedPin;
    m_detachedPin = nullptr;
    return;
  }
  if (m_parent)
    qm::detail::RemovePartner(m_parent->m_outputList, m_parent->m_outputs, this, &CInstAllOut::SetOutIndex);
}

CInst* CInstAllOut::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllOut(typeId, parent, position);
}

CString CInstAllOut::GetName() { return CString(); }
CString CInstAllOut::GetDescription() { return CString(); }

int CInstAllOut::PinType() {
  CConnectorIn* pin = GetInput(0);
  return pin ? pin->GetType() : CT_NONE;
}

CConnectorOut* CInstAllOut::GetOuterPin() const {
  if (!m_parent || m_outIndex < 0) return nullptr;
  return m_parent->GetOutput(m_outIndex);
}

// Reports and gives null for index -1, but gives null without a report when the parent is missing.
CConnectorOut* CInstAllOut::Outer(const char* operation) const {
  if (m_outIndex == -1) {
    qm::detail::ReportUnboundPartner("CInstAllOut", operation, "m_outIndex");
    return nullptr;
  }
  return GetOuterPin();
}

CRectF CInstAllOut::GetLabelRect(const CPointF& position) {
  const float width = m_typeDef ? m_typeDef->body.w : 6.0f;
  return CRectF{position.x, position.y - 1.5f, width - 1, 2};
}

void CInstAllOut::SetLabel(const CString& text) {
  const qm::detail::CPartnerLabel parts = qm::detail::SplitPartnerLabel(text);
  CInst::SetLabel(parts.label);
  m_description = parts.description;
}

// ---- record ----

void CInstAllOut::LoadData(CArchive& ar, int fileVersion) {
  const int version = (int16_t)fileVersion;
  if (version >= 145) {
    int type;
    BYTE flags;
    ar >> type >> flags;
    CInst::SetInputType(0, qm::detail::ReadStoredConnectorType(ar, type));
    m_typeFlags = flags;
    ReadArchiveString(ar, m_description);
    // From version 145 on the description has its own field. Returning here keeps the marker
    // search below away from new labels.
    return;
  }
  // A typed id reads nothing from these older records: the constructor has set its type from the
  // alias already.
  if (m_typeId == kModuleOutputTypeId) {
    int type;  // an int32 here, unlike the module input's byte
    ar >> type;
    CInst::SetInputType(0, qm::detail::ReadStoredConnectorType(ar, type));
    if (version >= 6) {
      BYTE flags;
      ar >> flags;
      m_typeFlags = qm::detail::StoredTypeFlags(flags, version);
    }
  }
  // Older files kept the description in the label, after a marker.
  const int at = m_label.Find(kStreamMarker);
  if (at >= 0) {
    // sizeof counts the closing zero, hence the - 1 for a marker of 6 characters. In
    // "Out{$ss$}Main" the marker stands at 3, so the description starts at 9 and is "Main", and
    // the label becomes "Out". The description must be taken before the label is cut.
    m_description = m_label.Mid(at + (int)sizeof(kStreamMarker) - 1);
    m_label = m_label.Left(at);
  }
}

void CInstAllOut::SaveData(CArchive& ar) {
  // Order and widths must match the branch of LoadData for version 145 and later.
  ar << (int)PinType() << (BYTE)m_typeFlags;
  WriteArchiveString(ar, m_description);
}

// ---- detach and attach ----

void CInstAllOut::Detach(CInst*) {
  CInstCustom* module = m_parent;
  // An index past the end of the list leaves everything as it is. A valid one is kept through the
  // detach and tells Attach where the connector belongs.
  if (m_outIndex == -1 || !module || m_outIndex >= (int)module->m_outputs.size()) return;
  m_detachedPin = module->m_outputs[(size_t)m_outIndex];
  // The links leave their targets while the module still lists the connector. After that
  // m_detachedPin keeps it until Attach or the destructor.
  m_detachedPin->DetachLinksFromTargets();
  qm::detail::ErasePartnerAt(module->m_outputList, module->m_outputs, m_outIndex);
  module->UpdatePinOrder();
}

void CInstAllOut::Attach(CInst*) {
  CInstCustom* module = m_parent;
  if (m_outIndex == -1 || !m_detachedPin || !module) return;
  qm::detail::InsertPartnerAt(module->m_outputList, module->m_outputs, m_outIndex, this, m_detachedPin);
  module->UpdatePinOrder();
  // The links return once the connector is in its place and the pin order is updated. Clearing the
  // pointer afterwards makes the destructor treat the partner as bound again.
  m_detachedPin->ReattachLinksToTargets();
  m_detachedPin = nullptr;
}

// ---- types ----

bool CInstAllOut::IsInputStream(int) { return PinType() == CT_STREAM || (m_typeFlags & kFloatStream); }
// A stream pin that has taken a concrete type still answers yes through its flag.
bool CInstAllOut::IsInputStreamBoolean(int) { return PinType() == CT_STREAMBOOLEAN || (m_typeFlags & kBoolStream); }
bool CInstAllOut::IsInputStreamDouble(int) { return PinType() == CT_STREAMDOUBLE || (m_typeFlags & kDoubleStream); }

bool CInstAllOut::IsFixedFloatStream() {
  return qm::detail::IsFixedStreamOfClass(m_typeFlags, kFloatStream, PinType(), CC_FLOAT_POLYMONO);
}
bool CInstAllOut::IsFixedBooleanStream() {
  return qm::detail::IsFixedStreamOfClass(m_typeFlags, kBoolStream, PinType(), CC_BOOL_POLYMONO);
}
bool CInstAllOut::IsFixedDoubleStream() {
  return qm::detail::IsFixedStreamOfClass(m_typeFlags, kDoubleStream, PinType(), CC_DOUBLE_POLYMONO);
}

CConnectorIn* CInstAllOut::SetInputType(int in, int type) {
  ResetToStreamType(in, type, true);
  return GetInput(in);
}

// With changeFlags false the pin gets a new type but keeps its fixed or stream flags. With true,
// Template clears the flags, a generic stream type sets its own, and other types set kFixed.
void CInstAllOut::ResetToStreamType(int in, int type, bool changeFlags) {
  CInst::SetInputType(in, type);
  if (changeFlags) m_typeFlags = type != CT_TEMPLATE ? kFixed : 0;
  if (IsGenericStreamType(type)) {
    if (changeFlags) m_typeFlags = GenericStreamFlags(type);
    if (CConnectorOut* outer = GetOuterPin()) outer->L2R_LinkChanged(NextStamp());
  } else if (type == CT_TEMPLATE && in == 0) {
    CConnectorIn* pin = GetInput(0);
    // A Template pin takes its source's type at once, and CT_NONE leaves it at Template. The flags
    // are not touched here, so after SetInputType the pin stays unfixed and can go back later.
    const int linked = pin ? pin->GetLinkedSourceType() : CT_NONE;
    CInst::SetInputType(0, linked != CT_NONE ? linked : CT_TEMPLATE);
  }
  if (m_parent && m_parent->GetParent()) m_parent->ResolveOutputTypes();
}

// A Template pin adopts the type of its source. The way back needs an unfixed pin without links
// inside or outside, since a link on either side still relies on the type. Unlike the module
// input, this side has no step back to a generic stream type.
void CInstAllOut::InputLinkChanged(int) {
  CConnectorIn* pin = GetInput(0);
  if (!pin) return;
  CConnectorOut* outer = GetOuterPin();
  if (pin->GetType() == CT_TEMPLATE) {
    const int linked = pin->GetLinkedSourceType();
    if (linked != CT_TEMPLATE && linked != CT_NONE) {
      pin->SetType(linked);
      m_typeFlags |= AdoptedStreamFlag(linked);
    }
  } else if (!(m_typeFlags & kFixed) && pin->GetLinkCount() == 0 && (!outer || outer->GetLinkCount() == 0)) {
    pin->SetType(CT_TEMPLATE);
    m_typeFlags = 0;
  }
  if (m_parent && m_parent->GetParent()) m_parent->ResolveOutputTypes();
}

void CInstAllOut::Initialise() {
  // The call reaches the fixed stream branch of L2R_LinkChanged, which sends the type upstream. It
  // needs a new stamp, as a repeated one is ignored there.
  if (m_engine && IsFixedStream()) L2R_LinkChanged(NextStamp(), 0);
}

void CInstAllOut::L2R_LinkChanged(int stamp, int) {
  CConnectorOut* outer = Outer("L2R_LinkChanged");
  if (m_outIndex == -1) return;
  if (stamp == m_lastStamp) return;
  // Storing the stamp before the call goes on ends a walk that comes back round a loop.
  m_lastStamp = stamp;
  CConnectorIn* pin = GetInput(0);
  if (pin && IsFixedStream()) {
    // A fixed pin turns the walk round: it tells its type to the sources and does not pass the
    // change outside. The new stamp makes this a walk of its own.
    pin->R2L_SetInOutType(NextStamp(), pin->GetType());
    return;
  }
  if (outer) outer->L2R_LinkChanged(stamp);
}

void CInstAllOut::R2L_SetInOutType(int stamp, int type, int) {
  // m_setTypeStamp is kept apart from m_lastStamp, so a type walk and a link walk with the same
  // stamp do not block each other.
  if (m_outIndex == -1 || stamp == m_setTypeStamp) return;
  m_setTypeStamp = stamp;
  CConnectorIn* pin = GetInput(0);
  if (!pin) return;
  const int c = pin->GetType();
  // Pins of a plain type do not follow requests from outside. The flags count too, because a
  // stream pin may have a concrete type at this time.
  if (!IsGenericStreamType(c) && !(m_typeFlags & (kFloatStream | kBoolStream | kDoubleStream))) return;
  pin->SetType(type);
  // Both connectors get the type before the request goes on, so the two ends of the boundary agree
  // when the sources react.
  if (CConnectorOut* outer = GetOuterPin()) outer->SetType(type);
  pin->R2L_SetInOutType(stamp, type);
}

bool CInstAllOut::L2R_StreamIsActive(int value, int) {
  CConnectorOut* outer = Outer("L2R_StreamIsActive");
  if (!outer) return false;
  // One question per stamp goes outside.
  if (value != m_streamActiveStamp) {
    // Stored before asking, so that a loop returning with the same stamp gets the last stored
    // answer instead of asking again.
    m_streamActiveStamp = value;
    m_streamActive = outer->L2R_StreamIsActive(value) ? 1 : 0;
  }
  return m_streamActive != 0;
}

// ---- pushes, leaving through the outer output connector ----

#define PUSH_SLOT(result, slot, parameters, operation, arguments)  \
  result CInstAllOut::slot parameters {                            \
    CConnectorOut* pin = Outer(#slot);                             \
    if (!pin) return qm::detail::EmptyResult<result>();            \
    return pin->operation arguments;                               \
  }
#include "engine/data/push_slots.def"

int CInstAllOut::L2R_BusGetInputType(const CString& name, int stamp, int) {
  CConnectorOut* pin = Outer("L2R_BusGetInputType");
  if (!pin) return 0;
  return pin->L2R_BusGetInputType(name, stamp);
}
