/*
 * Joins a pin inside a module to the outer input pin that stands for it in the parent's two
 * parallel lists, with m_inIndex as the shared position. Pulls that reach the inner pin look up
 * the outer connector through Outer and are repeated there, giving an empty result while the
 * partner is unbound. Type changes travel both ways: links inside can settle the inner pin's type,
 * and R2L_SetInOutType carries a type on to the outer pin and its sources. Detach takes the outer
 * pin out of the parent's lists and holds it until Attach or the destructor.
 */
#include "engine/modules/CInstAllIn.h"

#include <new>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/TypeAliases.h"
#include "catalogue/CInstTypeDef.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/modules/CInstCustom.h"
#include "engine/detail/ModulePins.h"
#include "engine/detail/StoredConnectorType.h"
#include "engine/root/CMonoSoundProcess.h"

using qm::detail::AdoptedStreamFlag;
using qm::detail::GenericStreamFlags;
using qm::detail::IsGenericStreamType;

namespace {
// The base is built with this id, while m_typeId keeps the id that was asked for; LoadData needs
// the latter to tell which old records hold a type.
constexpr int kModuleInputTypeId = 138;
}  // namespace

CInstAllIn::CInstAllIn(int typeId, CInstCustom* parent, const float* position)
    : CInst(kModuleInputTypeId, parent, position), m_typeId((uint16_t)typeId) {
  // An alias id brings its own pin type, unless it is kAdaptivePins, which leaves the base's type
  // in place. The base's SetOutputType is named explicitly because this class's version would also
  // rewrite the flags and ask the links.
  if (IsAliasTypeId(typeId)) {
    const int type = GetAliasPinType(typeId);
    if (type != kAdaptivePins) CInst::SetOutputType(0, type);
    m_typeFlags = kFixed;
    if (parent && parent->GetParent()) parent->ResolveInputTypes();
  }
  if (!parent) return;
  // Comes after the type is settled, since PinType() is handed over for the new outer pin.
  m_inIndex = qm::detail::AppendPartner(parent, parent->m_inputList, parent->m_inputs, this, -1, PinType());
}

// The outer pin is in one of two places: held in m_detachedPin after Detach, when the parent's
// lists no longer have it, or still in those lists. The early return keeps the second clean-up
// from running for a partner that is already out of them.
CInstAllIn::~CInstAllIn() {
  if (m_detachedPin) {
    delete m_detachedPin;
    m_detachedPin = nullptr;
    return;
  }
  if (m_parent)
    qm::detail::RemovePartner(m_parent->m_inputList, m_parent->m_inputs, this, &CInstAllIn::SetInIndex);
}

// Gives null when the allocation fails, so callers must test the result.
CInst* CInstAllIn::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllIn(typeId, parent, position);
}

// The pin texts are string resources that the runtime libraries do not carry.
CString CInstAllIn::GetName() { return CString(); }
CString CInstAllIn::GetDescription() { return CString(); }

int CInstAllIn::PinType() {
  CConnectorOut* pin = GetOutput(0);
  return pin ? pin->GetType() : CT_NONE;
}

// The quiet lookup: an unbound partner simply gives null. Outer is the variant for operations that
// should report it.
CConnectorIn* CInstAllIn::GetOuterPin() const {
  if (!m_parent || m_inIndex < 0) return nullptr;
  return m_parent->GetInput(m_inIndex);
}

CConnectorIn* CInstAllIn::Outer(const char* operation) const {
  if (m_inIndex == -1) {
    // Kept: the reports of the two automation presets carry a "]" before the
    // name, as the stored texts do.
    CString name = operation;
    if (name.Find("R2L_PresetFloatAutomation") == 0) name = "]" + name;
    qm::detail::ReportUnboundPartner("CInstAllIn", name.GetString(), "m_inIndex");
    return nullptr;
  }
  return GetOuterPin();
}

CRectF CInstAllIn::GetLabelRect(const CPointF& position) {
  // Without a type definition the body counts as 6 wide, so position (10, 20) gives a rectangle at
  // (9, 18.5), 5 wide and 2 high.
  const float width = m_typeDef ? m_typeDef->body.w : 6.0f;
  return CRectF{position.x - 1, position.y - 1.5f, width - 1, 2};
}

void CInstAllIn::SetLabel(const CString& text) {
  const qm::detail::CPartnerLabel parts = qm::detail::SplitPartnerLabel(text);
  CInst::SetLabel(parts.label);
  m_description = parts.description;
}

// ---- record ----

void CInstAllIn::LoadData(CArchive& ar, int fileVersion) {
  // Only the low 16 bits of the version count, read as a signed number.
  const int version = (int16_t)fileVersion;
  // From 145 on, every record has an int type, a flags byte and the description, whatever the id.
  // Before that, only id 138 stored anything here, with a one-byte type, flags from version 6 and
  // a description from 11; for other ids nothing is read and the constructor's type stays. The
  // order of the reads is the record's layout.
  if (version >= 145) {
    int type;
    BYTE flags;
    ar >> type >> flags;
    CInst::SetOutputType(0, qm::detail::ReadStoredConnectorType(ar, type));
    m_typeFlags = flags;
    ReadArchiveString(ar, m_description);
  } else if (m_typeId == kModuleInputTypeId) {
    BYTE type;
    ar >> type;
    CInst::SetOutputType(0, qm::detail::ReadStoredConnectorType(ar, type));
    if (version >= 6) {
      BYTE flags;
      ar >> flags;
      m_typeFlags = qm::detail::StoredTypeFlags(flags, version);
    }
    if (version >= 11) ReadArchiveString(ar, m_description);
  }
  // Older files kept the label and the description the other way round.
  if (version < 127 && !m_description.IsEmpty()) {
    CString label = m_label;
    m_label = m_description;
    m_description = label;
  }
}

void CInstAllIn::SaveData(CArchive& ar) {
  // Must match what LoadData reads for versions from 145 on: int, byte, string.
  ar << (int)PinType() << (BYTE)m_typeFlags;
  WriteArchiveString(ar, m_description);
}

// ---- detach and attach ----

void CInstAllIn::Detach(CInst*) {
  CInstCustom* module = m_parent;
  if (m_inIndex == -1 || !module || m_inIndex >= (int)module->m_inputs.size()) return;
  // Taken before the erase below, which removes the pin from the module's list; from here until
  // Attach this partner owns it.
  m_detachedPin = module->m_inputs[(size_t)m_inIndex];
  // The links leave their sources and the parent's list but stay in this
  // connector's list, so that Attach can put them back.
  m_detachedPin->UnlinkAll();
  qm::detail::ErasePartnerAt(module->m_inputList, module->m_inputs, m_inIndex);
  module->UpdatePinOrder();
}

void CInstAllIn::Attach(CInst*) {
  CInstCustom* module = m_parent;
  if (m_inIndex == -1 || !m_detachedPin || !module) return;
  // The pin has to be back in the module before its order is updated and its links return to their
  // sources.
  qm::detail::InsertPartnerAt(module->m_inputList, module->m_inputs, m_inIndex, this, m_detachedPin);
  module->UpdatePinOrder();
  m_detachedPin->ReattachLinksToSources();
  // Ends this partner's ownership. A pointer left here would make the destructor delete a pin that
  // the module's list still holds.
  m_detachedPin = nullptr;
}

// ---- types ----

bool CInstAllIn::IsOutputTemplate(int) { return PinType() == CT_TEMPLATE || !(m_typeFlags & kFixed); }
// The flag outlasts the type: a pin with kFloatStream that now has a concrete type such as CT_POLY
// is still reported as a stream. The boolean and double tests work alike.
bool CInstAllIn::IsOutputStream(int) { return PinType() == CT_STREAM || (m_typeFlags & kFloatStream); }
bool CInstAllIn::IsOutputStreamBoolean(int) { return PinType() == CT_STREAMBOOLEAN || (m_typeFlags & kBoolStream); }
bool CInstAllIn::IsOutputStreamDouble(int) {
  return PinType() == CT_STREAMDOUBLE || (m_typeFlags & kDoubleStream);
}

bool CInstAllIn::IsFixedFloatStream() {
  return qm::detail::IsFixedStreamOfClass(m_typeFlags, kFloatStream, PinType(), CC_FLOAT_POLYMONO);
}
bool CInstAllIn::IsFixedBooleanStream() {
  return qm::detail::IsFixedStreamOfClass(m_typeFlags, kBoolStream, PinType(), CC_BOOL_POLYMONO);
}
bool CInstAllIn::IsFixedDoubleStream() {
  return qm::detail::IsFixedStreamOfClass(m_typeFlags, kDoubleStream, PinType(), CC_DOUBLE_POLYMONO);
}

// Any type but CT_TEMPLATE fixes the pin, and a generic stream type then replaces that flag with
// its own set. CT_TEMPLATE clears the flags and takes the type the inside links ask for, if they
// name one.
CConnectorOut* CInstAllIn::SetOutputType(int out, int type) {
  CConnectorOut* pin = GetOutput(out);
  m_typeFlags = type != CT_TEMPLATE ? kFixed : 0;
  int result = type;
  if (IsGenericStreamType(type)) {
    m_typeFlags = GenericStreamFlags(type);
    CInst::SetOutputType(out, type);
  } else {
    if (type == CT_TEMPLATE && out == 0 && pin) {
      const int wanted = pin->L2R_GetInputType(NextStamp());
      if (wanted != CT_NONE) result = wanted;
    }
    CInst::SetOutputType(out, result);
  }
  if (out == 0 && pin && IsGenericStreamType(result)) {
    pin->L2R_LinkChanged(NextStamp());
    CConnectorIn* outer = GetOuterPin();
    // The type is read again because the link notification just before may have changed it; the
    // outside hears of the generic type only if the pin still has it.
    if (outer && pin->GetType() == result) outer->R2L_SetInOutType(NextStamp(), result);
  }
  if (m_parent && m_parent->GetParent()) m_parent->ResolveInputTypes();
  return pin;
}

// Settles the type after a link inside came or went. A template pin adopts what its links want; a
// pin left with no links falls back to its generic stream type, or to CT_TEMPLATE if it was never
// fixed.
void CInstAllIn::OutputLinkChanged(int) {
  CConnectorOut* pin = GetOutput(0);
  if (!pin) return;
  CConnectorIn* outer = GetOuterPin();
  if (pin->GetType() == CT_TEMPLATE) {
    const int wanted = pin->L2R_GetInputType(NextStamp());
    if (wanted != CT_TEMPLATE && wanted != CT_NONE) {
      pin->SetType(wanted);
      m_typeFlags |= AdoptedStreamFlag(wanted);
    }
  } else if (pin->GetLinkCount() == 0) {
    const int fallback = (m_typeFlags & kFloatStream)  ? CT_STREAM
                         : (m_typeFlags & kBoolStream) ? CT_STREAMBOOLEAN
                         : (m_typeFlags & kDoubleStream) ? CT_STREAMDOUBLE
                                                         : 0;
    if (fallback) {
      // A pin that adopted a stream type goes back to the generic type, and the
      // sources outside hear of it.
      pin->SetType(fallback);
      if (outer) {
        outer->SetType(fallback);
        outer->R2L_SetInOutType(NextStamp(), fallback);
      }
    } else if (!(m_typeFlags & kFixed) && (!outer || outer->GetLinkCount() == 0)) {
      pin->SetType(CT_TEMPLATE);
      m_typeFlags = 0;
    }
  }
  if (m_parent && m_parent->GetParent()) m_parent->ResolveInputTypes();
}

// Fits an incoming type to the pin's stream family. A float stream takes it unchanged; on a
// boolean stream CT_POLY becomes CT_POLYBOOLEAN, while a type outside the family such as
// CT_MONODOUBLE becomes CT_STREAMBOOLEAN. Pins of no stream family ignore the call, and it goes no
// further.
void CInstAllIn::R2L_SetInOutType(int stamp, int type, int) {
  CConnectorIn* outer = Outer("R2L_SetInOutType");
  CConnectorOut* pin = GetOutput(0);
  if (!outer || !pin) return;
  const int c = pin->GetType();
  int result;
  if (c == CT_STREAM || (m_typeFlags & kFloatStream)) {
    result = type;
  } else if (c == CT_STREAMBOOLEAN || (m_typeFlags & kBoolStream)) {
    result = type == CT_POLYBOOLEAN || type == CT_MONOBOOLEAN ? type
             : type == CT_POLY                              ? CT_POLYBOOLEAN
             : type == CT_MONO                              ? CT_MONOBOOLEAN
                                                            : CT_STREAMBOOLEAN;
  } else if (c == CT_STREAMDOUBLE || (m_typeFlags & kDoubleStream)) {
    result = type == CT_POLYDOUBLE || type == CT_MONODOUBLE || type == CT_MONO4DOUBLE ? type
             : type == CT_POLY                                                       ? CT_POLYDOUBLE
             : type == CT_MONO                                                       ? CT_MONODOUBLE
                                                                                     : CT_STREAMDOUBLE;
  } else {
    return;
  }
  pin->SetType(result);
  outer->SetType(result);
  // Passes on the converted type, not the one received, under the caller's stamp so that it
  // remains the same wave.
  outer->R2L_SetInOutType(stamp, result);
}

// ---- pulls and stream steps, answered by the outer input connector ----

#define PULL_SLOT(result, slot, parameters, operation, arguments)  \
  result CInstAllIn::slot parameters {                             \
    CConnectorIn* pin = Outer(#slot);                              \
    if (!pin) return qm::detail::EmptyResult<result>();            \
    return pin->operation arguments;                               \
  }
#include "engine/data/pull_slots.def"

// Only forwards (its process stays the same while a renewal keeps the layout): a
// renewal's plan records what lies behind it.
void CInstAllIn::R2L_InitData(int stamp, CMonoSoundProcess* process, int) {
  // Claimed before the outer pin is looked up, so an unbound partner is entered in the plan too.
  if (CInitPlan* plan = RecordingPlan(process)) plan->Claim(this);
  CConnectorIn* pin = Outer("R2L_InitData");
  if (!pin) return;
  m_initialisedProcess = process;
  pin->R2L_InitData(stamp, process);
}
void CInstAllIn::R2L_BusRequest(const CString& name, int stamp, int kind, CRequestList& list, int) {
  CConnectorIn* pin = Outer("R2L_BusRequest");
  if (!pin) return;
  pin->BusRequest(name, stamp, kind, list);
}
