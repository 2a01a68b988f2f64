// Wireless inputs: their side of the match lists, records, pin types and labels.
// The reads and the stream data are in CInstWirelessInValues.cpp.
#include "engine/wireless/CInstWirelessIn.h"

#include <algorithm>

#include "catalogue/CInstTypeDef.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/TypeAliases.h"
#include "engine/detail/StoredConnectorType.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/modules/CInstCustom.h"
#include "engine/links/CLink.h"
#include "engine/root/CSynth.h"

namespace {

constexpr int kPropertiesGuiId = 1192;
constexpr int kOldModuleGuiId = 400;
// Added to the order of an input loaded into a running schematic: 5 becomes 10005, and 30000 stops
// at 32767, the most the 16-bit field can hold.
constexpr int kLoadedOrderShift = 10000;

}  // namespace

// The base gets the current type id, while m_createdTypeId keeps the one asked for, because
// LoadData still needs it to recognise the old record forms.
CInstWirelessIn::CInstWirelessIn(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)GetCurrentTypeId(typeId), parent, position), m_createdTypeId((uint16_t)typeId) {
  RegisterWithParent();
}

// Takes the list out before walking it, so the loop does not depend on a member that the outputs
// could change. Each output then drops its pointer to this input. Nothing is unlinked while the
// engine closes.
CInstWirelessIn::~CInstWirelessIn() {
  if (IsEngineClosing()) return;
  auto outputs = m_matchedOutputs.Take();
  for (CInstWirelessOut* output : *outputs) output->ForgetInput(this);
}

// Gives 0 when there is no output pin.
int CInstWirelessIn::GetPinType() {
  CConnectorOut* pin = GetOutput(0);
  return pin ? pin->GetType() : 0;
}

CWirelessPinType CInstWirelessIn::PinType() { return {GetPinType(), m_typeFlags}; }

bool CInstWirelessIn::MatchesOutput(CInstWirelessOut* output) {
  return output && MatchesTypeAndLabel(output->GetPinType(), output->GetWirelessLabel());
}

// Type and label must both be equal; no type conversion is tried.
bool CInstWirelessIn::MatchesTypeAndLabel(int type, const CString& text) {
  return type == GetPinType() && text == GetWirelessLabel();
}

// Outside a load the output must match, and a refused one leaves the list unchanged. During a load
// the check is skipped, so the caller must pass a valid output. Only this side's list is changed
// here, and duplicates are not filtered.
bool CInstWirelessIn::LinkOutput(CInstWirelessOut* output) {
  if (!(m_engine && m_engine->GetLoadState().m_initAfterLoadFlag) && !MatchesOutput(output)) return false;
  m_matchedOutputs.Update([&](auto& list) { list.push_back(output); });
  return true;
}

// Removes every entry for this output and does nothing when there is none.
void CInstWirelessIn::UnlinkOutput(CInstWirelessOut* output) {
  m_matchedOutputs.Update([&](auto& list) { std::erase(list, output); });
}

// Adds to the caller's list and keeps what is already in it.
void CInstWirelessIn::AppendLinkedOutputs(std::vector<CInstWirelessOut*>& list) {
  auto outputs = m_matchedOutputs.Get();
  list.insert(list.end(), outputs->begin(), outputs->end());
}

// ---- component slots ----

// The input keeps its own list, so that Attach puts it back in each output; each
// output remembers that it is still held, so that its deletion clears this list.
void CInstWirelessIn::Detach(CInst*) {
  auto outputs = m_matchedOutputs.Get();
  for (CInstWirelessOut* output : *outputs) output->DetachInput(this);
}

void CInstWirelessIn::Attach(CInst*) {
  auto outputs = m_matchedOutputs.Get();
  for (CInstWirelessOut* output : *outputs) output->ReattachInput(this, m_order);
}

// Sends a first trigger to whatever is linked to the pin, so that it reads the wireless value.
// This is left out when nothing is matched or linked, and for streams, views, triggers and
// presets.
void CInstWirelessIn::InitialiseTree() {
  CInst::InitialiseTree();
  const int type = GetPinType();
  CConnectorOut* pin = GetOutput(0);
  if (!pin || m_matchedOutputs.Empty() || pin->GetLinkCount() == 0 || IsConnectorTypeInClass(type, CC_STREAM) ||
      type == CT_VIEW || type == CT_TRIGGER || type == CT_PRESET)
    return;
  // Must be made before the trigger, as it holds redraws back until the end of this function.
  CRedrawSuspension suspended(m_engine ? &m_engine->GetWindowState() : nullptr);
  pin->L2R_TriggerId(NextStamp());
}

// As a module input's label.
CRectF CInstWirelessIn::GetLabelRect(const CPointF& position) {
  // Without a descriptor the body counts as 6 wide.
  const float width = m_typeDef ? m_typeDef->body.w : 6.0f;
  return CRectF{position.x - 1, position.y - 1.5f, width - 1, 2};
}

void CInstWirelessIn::LoadData(CArchive& ar, int version) {
  // For these two ids the type follows from the id alone and no bytes are read here; reading any
  // would take them from the data that follows.
  if (m_createdTypeId == 188 || m_createdTypeId == 203) {
    if (CConnectorOut* pin = GetOutput(0)) pin->SetType(m_createdTypeId == 188 ? CT_VIEW : CT_PRESET);
    return;
  }
  BYTE type = 0, flags = 0;
  ar >> type >> flags;
  // The archive is passed along with the type byte, so this call must stay between the flags and
  // the order.
  if (CConnectorOut* pin = GetOutput(0)) pin->SetType(qm::detail::ReadStoredConnectorType(ar, type));
  // Before version 60 any flag that was set meant only a fixed type, so a stored 3 becomes
  // WTF_FIXED.
  m_typeFlags = (version < 60 && flags) ? (BYTE)WTF_FIXED : flags;
  // The order is in the record from version 58 on; older records leave m_order as it was.
  if (version > 57) {
    short order = 0;
    ar >> order;
    m_order = order;
  }
  // Loaded into a running schematic: after the inputs already numbered, until the
  // next View rematch numbers them all.
  if (m_engine && !m_engine->GetLoadState().m_initAfterLoadFlag) m_order = (int16_t)std::min(m_order + kLoadedOrderShift, 32767);
}

// Must write the same fields in the same order as LoadData reads them for current versions.
void CInstWirelessIn::SaveData(CArchive& ar) {
  ar << (BYTE)GetPinType() << (BYTE)m_typeFlags << (short)m_order;
}

// ---- types ----

bool CInstWirelessIn::IsOutputTemplate(int out) {
  // Pin 0 counts as a template until its type is fixed. The three stream questions below add the
  // pin's stream kind to the base's answer in the same way.
  return CInst::IsOutputTemplate(out) || (out == 0 && !PinType().Fixed());
}
bool CInstWirelessIn::IsOutputStream(int out) {
  return CInst::IsOutputStream(out) || (out == 0 && PinType().FloatStream());
}
bool CInstWirelessIn::IsOutputStreamBoolean(int out) {
  return CInst::IsOutputStreamBoolean(out) || (out == 0 && PinType().BoolStream());
}
bool CInstWirelessIn::IsOutputStreamDouble(int out) {
  return CInst::IsOutputStreamDouble(out) || (out == 0 && PinType().DoubleStream());
}

std::vector<int> CInstWirelessIn::GetOutputTypeChoices(int out) {
  return out == 0 ? GetConnectorTypeOrder() : std::vector<int>{};
}

// Only the first matched output passes the type on, through its input 0; with no match nothing is
// sent.
void CInstWirelessIn::SendTypeUpstream(int type) {
  auto outputs = m_matchedOutputs.Get();
  if (outputs->empty()) return;
  if (CConnectorIn* pin = outputs->front()->GetInput(0)) pin->R2L_SetInOutType(NextStamp(), type);
}

// Sets the flags together with the type: a template clears them, an ordinary type sets WTF_FIXED,
// and the three generic stream types get 3, 5 or 9, which share the lowest bit and add one bit
// each for float, boolean or double.
CConnectorOut* CInstWirelessIn::SetOutputType(int out, int type) {
  CConnectorOut* pin = GetOutput(out);
  if (out != 0 || !pin) return CInst::SetOutputType(out, type);
  m_typeFlags = type == CT_TEMPLATE ? 0 : WTF_FIXED;
  if (type == CT_STREAM || type == CT_STREAMBOOLEAN || type == CT_STREAMDOUBLE) {
    m_typeFlags = type == CT_STREAM ? 3 : type == CT_STREAMBOOLEAN ? 5 : 9;
    pin->L2R_LinkChanged(NextStamp());
    pin->SetType(type);
  } else {
    if (type == CT_TEMPLATE) {
      // A template takes the type that the linked inputs ask for, and stays a template when the
      // answer is 0.
      const int asked = pin->L2R_GetInputType(NextStamp());
      if (asked != 0) type = asked;
    }
    pin->SetType(type);
  }
  if (type == CT_STREAM) {
    // Needs a new stamp, because components ignore a link change whose stamp they have already
    // seen. If the pin is still generic afterwards, no linked input has settled the type, and the
    // source side is asked.
    pin->L2R_LinkChanged(NextStamp());
    if (pin->GetType() == CT_STREAM) SendTypeUpstream(CT_STREAM);
  }
  return pin;
}

// A template pin takes the type its links ask for, an unfixed pin without links goes back to a
// template, and a float stream works out its type anew. Other pins keep theirs.
void CInstWirelessIn::OutputLinkChanged(int out) {
  CConnectorOut* pin = GetOutput(out);
  if (out != 0 || !pin) return;
  const CWirelessPinType p = PinType();
  if (p.type == CT_TEMPLATE) {
    const int asked = pin->L2R_GetInputType(NextStamp());
    if (asked != CT_TEMPLATE && asked != CT_NONE) pin->SetType(asked);
  } else if (!p.Fixed() && pin->GetLinkCount() == 0) {
    pin->SetType(CT_TEMPLATE);
  } else if (p.FloatStream()) {
    pin->L2R_LinkChanged(NextStamp());
    // Calls the base directly to reset the type; this class's own version would also rewrite
    // m_typeFlags and send its own changes.
    CInst::SetOutputType(0, CT_STREAM);
    pin->L2R_LinkChanged(NextStamp());
    if (pin->GetType() == CT_STREAM) SendTypeUpstream(CT_STREAM);
  }
  ApplyPropertiesLabel();
}

// Converts the type coming from the right to this pin's own kind, float, boolean or double, and
// passes the converted type on to all matched outputs.
void CInstWirelessIn::R2L_SetInOutType(int stamp, int type, int) {
  CConnectorOut* pin = GetOutput(0);
  if (!pin) return;
  const CWirelessPinType p = PinType();
  const int c = p.type;
  int result;
  if (c == CT_STREAM || ((!p.Fixed() || (p.flags & WTF_FLOAT_STREAM)) && IsConnectorTypeInClass(c, CC_FLOAT_POLYMONO))) {
    if (type == 0) return;
    result = type;
  } else if (c == CT_STREAMBOOLEAN || ((!p.Fixed() || p.BoolStream()) && IsConnectorTypeInClass(c, CC_BOOL_POLYMONO))) {
    // A boolean pin that is sent CT_POLY becomes CT_POLYBOOLEAN; a type without a boolean form
    // here, such as CT_MONO4, makes it generic again.
    result = type == CT_POLYBOOLEAN || type == CT_MONOBOOLEAN ? type
             : type == CT_POLY                                ? CT_POLYBOOLEAN
             : type == CT_MONO                                ? CT_MONOBOOLEAN
                                                              : CT_STREAMBOOLEAN;
  } else if (c == CT_STREAMDOUBLE ||
             ((!p.Fixed() || p.DoubleStream()) && IsConnectorTypeInClass(c, CC_DOUBLE_POLYMONO))) {
    result = type == CT_POLYDOUBLE || type == CT_MONODOUBLE || type == CT_MONO4DOUBLE ? type
             : type == CT_POLY                                                      ? CT_POLYDOUBLE
             : type == CT_MONO                                                      ? CT_MONODOUBLE
             : type == CT_MONO4                                                     ? CT_MONO4DOUBLE
                                                                                    : CT_STREAMDOUBLE;
  } else {
    return;
  }
  pin->SetType(result);
  // The outputs get the caller's stamp, not a new one, so that a component reached by several
  // paths handles the change once.
  auto outputs = m_matchedOutputs.Get();
  for (CInstWirelessOut* output : *outputs) output->R2L_SetInOutType(stamp, result, 0);
}

// Acts only on an empty label, so a name already given is kept. Only the target of the first link
// is looked at.
void CInstWirelessIn::ApplyPropertiesLabel() {
  CConnectorOut* pin = GetOutput(0);
  if (!pin || pin->GetLinkCount() == 0 || !GetWirelessLabel().IsEmpty()) return;
  CConnectorIn* target = pin->GetLink(0) ? pin->GetLink(0)->GetTarget() : nullptr;
  CInst* other = target ? target->GetOwner() : nullptr;
  if (other && (other->GetTypeId() == kPropertiesGuiId || other->GetTypeId() == kOldModuleGuiId))
    SetWirelessLabel("Properties");
}

// ---- leaves ----

CInstWirelessInStatic::CInstWirelessInStatic(int typeId, CInstCustom* parent, const float* position)
    : CInstWirelessIn(typeId, parent, position) {}
// Returns null when there is no memory for the component, so callers must check.
CInst* CInstWirelessInStatic::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstWirelessInStatic(typeId, parent, position);
}

CInstWirelessInDynamic::CInstWirelessInDynamic(int typeId, CInstCustom* parent, const float* position)
    : CInstWirelessIn(typeId, parent, position) {}
CInst* CInstWirelessInDynamic::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstWirelessInDynamic(typeId, parent, position);
}

void CInstWirelessInDynamic::LoadData(CArchive& ar, int version) {
  // The label stands before the common fields, and SaveData below writes it in the same place; the
  // two must change together.
  ar >> m_wirelessLabel;
  CInstWirelessIn::LoadData(ar, version);
}

void CInstWirelessInDynamic::SaveData(CArchive& ar) {
  ar << m_wirelessLabel;
  CInstWirelessIn::SaveData(ar);
}

// An unchanged label ends here, which avoids relinking on every trigger.
void CInstWirelessInDynamic::L2R_TriggerId(int stamp, int in) {
  CConnectorIn* labelPin = GetInput(0);
  if (in != 0 || !labelPin) return;
  const CString label = labelPin->R2L_GetString(stamp);
  if (label == m_wirelessLabel) return;
  const CString oldLabel = m_wirelessLabel;
  // The new label must be in place before relinking, since matching compares against it. The old
  // one is passed on because it can no longer be read from this object.
  m_wirelessLabel = label;
  if (m_parent) m_parent->RelinkWireless(this, GetPinType(), oldLabel);
  if (m_engine) m_engine->OnStructureChange(2);
  // The matches may now be different, so whatever is linked to the pin has to read its value
  // again, under a new stamp.
  if (CConnectorOut* pin = GetOutput(0)) pin->L2R_TriggerId(NextStamp());
}
