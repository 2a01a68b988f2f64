/*
 * Gives a module one input: an instance that sits inside the module, with an output pin there, is
 * paired with a CConnectorIn on the module's outer side. Values, stream steps and redraws asked of
 * the inner pin are handed to that outer connector, which carries the request on towards the
 * sources outside. Type changes go both ways, and m_typeFlags records whether the pin's type is
 * fixed, a generic stream or still open. The pairing rests on one shared index: m_inputs and
 * m_inputList of the parent must keep the same order, and m_inIndex must match the position in
 * both. Detach takes the pair out of the parent and holds the connector until Attach puts it back
 * or the destructor deletes it.
 */
#include "engine/CInstAllIn.h"

#include <algorithm>
#include <new>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/TypeAliases.h"
#include "catalogue/CInstTypeDef.h"
#include "engine/CConnectorIn.h"
#include "engine/CConnectorOut.h"
#include "engine/CInstCustom.h"
#include "engine/detail/ModulePins.h"

using qm::detail::AdoptedStreamFlag;
using qm::detail::IsGenericStreamType;

namespace {
// The base class is built with this id whatever id was asked for, and LoadData compares m_typeId
// with it to tell plain inputs from aliases.
constexpr int kModuleInputTypeId = 138;
}  // namespace

// Builds the inner side first, then appends the outer connector and this instance to the parent's
// two lists, so both have the same index. The requested id survives only in m_typeId, cut to 16
// bits, because the base class receives the common one.
CInstAllIn::CInstAllIn(int typeId, CInstCustom* parent, const float* position)
    : CInst(kModuleInputTypeId, parent, position), m_typeId((uint16_t)typeId) {
  if (IsAliasTypeId(typeId)) {
    // An alias id stands for an input with a preset type. kAdaptivePins brings no type of its own,
    // so the pin is then left as the base class made it, though the input is still marked fixed.
    const int type = GetAliasPinType(typeId);
    if (type != kAdaptivePins) CInst::SetOutputType(0, type);
    m_typeFlags = kFixed;
    // Types are resolved only when the parent itself sits inside another module; SetOutputType and
    // OutputLinkChanged make the same test.
    if (parent && parent->GetParent()) parent->ResolveInputTypes();
  }
  // Without a parent there is no outer connector, and GetOuterPin answers null for such an
  // instance.
  if (!parent) return;
  // The index is taken before either list grows. With two inputs present the new one gets index 2,
  // and the last constructor argument becomes 2 * 2 + 2 = 6.
  m_inIndex = (int)parent->m_inputList.size();
  auto* outer = new CConnectorIn(parent, m_inIndex, -1, 2 * m_inIndex + 2);
  // Copies the type the inner pin has by now, so both sides start out equal.
  outer->SetType(PinType());
  parent->m_inputs.push_back(outer);
  parent->m_inputList.push_back(this);
}

// Removes the input from the parent and deletes its outer connector. A detached instance is
// already out of both lists and owns its connector through m_detachedPin, so it deletes that and
// leaves the parent alone.
CInstAllIn::~CInstAllIn() {
  if (m_detachedPin) {
    delete m_detachedPin;
    m_detachedPin = nullptr;
    return;
  }
  CInstCustom* module = m_parent;
  if (!module) return;
  // Searches by pointer instead of using m_inIndex, so an instance missing from the list changes
  // nothing.
  auto it = std::find(module->m_inputList.begin(), module->m_inputList.end(), this);
  if (it == module->m_inputList.end()) return;
  const size_t at = (size_t)(it - module->m_inputList.begin());
  module->m_inputList.erase(it);
  if (at < module->m_inputs.size()) {
    CConnectorIn* pin = module->m_inputs[at];
    module->m_inputs.erase(module->m_inputs.begin() + (ptrdiff_t)at);
    delete pin;
  }
  // Closes the gap in the numbering. If input 1 of four goes, the former inputs 2 and 3 become 1
  // and 2, on the instances and on the connectors alike.
  for (size_t i = at; i < module->m_inputList.size() && i < module->m_inputs.size(); ++i) {
    module->m_inputList[i]->SetInIndex((int)i);
    module->m_inputs[i]->SetIndex((int)i);
  }
}

// Returns null when there is no memory for the object, so the result needs a check.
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

// Looks the connector up by index on each call and keeps no pointer, as the index moves when other
// inputs are removed. It stays quiet when there is none; Outer is the variant that reports.
CConnectorIn* CInstAllIn::GetOuterPin() const {
  if (!m_parent || m_inIndex < 0) return nullptr;
  return m_parent->GetInput(m_inIndex);
}

// An index of -1 marks an input bound to no connector. That case is reported under the name of the
// calling operation; other reasons for a null result are not.
CConnectorIn* CInstAllIn::Outer(const char* operation) const {
  if (m_inIndex == -1) {
    qm::detail::ReportUnboundPartner("CInstAllIn", operation, "m_inIndex");
    return nullptr;
  }
  return GetOuterPin();
}

// Places the label relative to the given position, one unit narrower than the body. With no type
// definition the width counts as 6, so position (10, 10) gives left 9, top 8.5, width 5 and height
// 2.
CRectF CInstAllIn::GetLabelRect(const CPointF& position) {
  const float width = m_typeDef ? m_typeDef->body.w : 6.0f;
  return CRectF{position.x - 1, position.y - 1.5f, width - 1, 2};
}

// Splits typed text at the first separator into label and description, so "Gain\nInput level"
// gives "Gain" and "Input level". Further separators stay in the description. Text without one
// clears any earlier description.
void CInstAllIn::SetLabel(const CString& text) {
  // The two characters backslash and n, as typed; a line feed does not split.
  const int at = text.Find("\\n");
  if (at < 0) {
    CInst::SetLabel(text);
    m_description.Empty();
    return;
  }
  CInst::SetLabel(text.Left(at));
  // Skips both characters of the separator.
  m_description = text.Mid(at + 2);
  // A separator with nothing after it still leaves a non-empty description, which keeps this case
  // apart from text with no separator.
  if (m_description.IsEmpty()) m_description = "<0>";
}

// ---- record ----

void CInstAllIn::LoadData(CArchive& ar, int fileVersion) {
  const int version = (int16_t)fileVersion;
  // This branch is the counterpart of SaveData: type as int, flags as one byte, then the
  // description.
  if (version >= 145) {
    int type;
    BYTE flags;
    ar >> type >> flags;
    CInst::SetOutputType(0, MapLegacyConnectorType(type));
    m_typeFlags = flags;
    ReadArchiveString(ar, m_description);
  } else if (m_typeId == kModuleInputTypeId) {
    BYTE type;
    ar >> type;
    CInst::SetOutputType(0, MapLegacyConnectorType(type));
    if (version >= 6) {
      BYTE flags;
      ar >> flags;
      // Before version 60 the byte was a plain yes or no, so a stored 2 becomes kFixed instead of
      // being taken as a set of flag bits.
      m_typeFlags = version < 60 ? (flags ? kFixed : 0) : flags;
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

// Writes the layout that LoadData expects from version 145 on. Order and widths must change in
// both places together, under a new version number.
void CInstAllIn::SaveData(CArchive& ar) {
  ar << (int)PinType() << (BYTE)m_typeFlags;
  WriteArchiveString(ar, m_description);
}

// ---- detach and attach ----

void CInstAllIn::Detach(CInst*) {
  CInstCustom* module = m_parent;
  if (m_inIndex == -1 || !module || m_inIndex >= (int)module->m_inputs.size()) return;
  m_detachedPin = module->m_inputs[(size_t)m_inIndex];
  // The links leave their sources and the parent's list but stay in this
  // connector's list, so that Attach can put them back.
  m_detachedPin->UnlinkAll();
  module->m_inputs.erase(module->m_inputs.begin() + m_inIndex);
  if (m_inIndex < (int)module->m_inputList.size())
    module->m_inputList.erase(module->m_inputList.begin() + m_inIndex);
  module->UpdatePinOrder();
}

// Undoes Detach, and does nothing if no connector is held.
void CInstAllIn::Attach(CInst*) {
  CInstCustom* module = m_parent;
  if (m_inIndex == -1 || !m_detachedPin || !module) return;
  // The lists may have shrunk in the meantime, so the old index is capped: index 5 with three
  // connectors left inserts at 3, the end.
  const size_t at = std::min((size_t)m_inIndex, module->m_inputs.size());
  module->m_inputs.insert(module->m_inputs.begin() + (ptrdiff_t)at, m_detachedPin);
  const size_t atList = std::min((size_t)m_inIndex, module->m_inputList.size());
  module->m_inputList.insert(module->m_inputList.begin() + (ptrdiff_t)atList, this);
  module->UpdatePinOrder();
  // Links come back only after the connector is in the parent's list and the order is updated.
  m_detachedPin->ReattachLinksToSources();
  // Ownership returns to the parent. If the pointer stayed set, the destructor would delete a
  // connector that is still listed.
  m_detachedPin = nullptr;
}

// ---- types ----

bool CInstAllIn::IsOutputTemplate(int) { return PinType() == CT_TEMPLATE || !(m_typeFlags & kFixed); }
// The flag keeps this true after the pin has narrowed to a concrete type, since PinType then no
// longer shows the generic one. The boolean and double tests below work the same way.
bool CInstAllIn::IsOutputStream(int) { return PinType() == CT_STREAM || (m_typeFlags & kFloatStream); }
bool CInstAllIn::IsOutputStreamBoolean(int) { return PinType() == CT_STREAMBOOLEAN || (m_typeFlags & kBoolStream); }
bool CInstAllIn::IsOutputStreamDouble(int) {
  return PinType() == CT_STREAMDOUBLE || (m_typeFlags & kDoubleStream);
}

// True for a concrete type that was set as such. A generic stream that has merely adopted a
// concrete type also passes the class test, but its stream flag rules it out.
bool CInstAllIn::IsFixedFloatStream() {
  return (m_typeFlags & kFixed) && !(m_typeFlags & kFloatStream) &&
         IsConnectorTypeInClass(PinType(), CC_FLOAT_POLYMONO);
}
bool CInstAllIn::IsFixedBooleanStream() {
  return (m_typeFlags & kFixed) && !(m_typeFlags & kBoolStream) && IsConnectorTypeInClass(PinType(), CC_BOOL_POLYMONO);
}
bool CInstAllIn::IsFixedDoubleStream() {
  return (m_typeFlags & kFixed) && !(m_typeFlags & kDoubleStream) &&
         IsConnectorTypeInClass(PinType(), CC_DOUBLE_POLYMONO);
}

// Sets the type, rebuilds m_typeFlags from it and tells both sides. CT_TEMPLATE leaves the input
// open with flags 0; other types fix it. The returned pin is null when that output does not exist.
CConnectorOut* CInstAllIn::SetOutputType(int out, int type) {
  CConnectorOut* pin = GetOutput(out);
  m_typeFlags = type != CT_TEMPLATE ? kFixed : 0;
  int result = type;
  if (IsGenericStreamType(type)) {
    // In binary these are 0011, 0101 and 1001: a shared lowest bit plus one bit for each generic
    // stream type.
    m_typeFlags = type == CT_STREAM ? 3 : type == CT_STREAMBOOLEAN ? 5 : 9;
    CInst::SetOutputType(out, type);
  } else {
    if (type == CT_TEMPLATE && out == 0 && pin) {
      // An input being opened first asks the links inside the module which type they want and
      // takes that at once. The flags remain 0, so the type counts as adopted and can be dropped
      // later.
      const int wanted = pin->L2R_GetInputType(NextStamp());
      if (wanted != CT_NONE) result = wanted;
    }
    CInst::SetOutputType(out, result);
  }
  if (out == 0 && pin && IsGenericStreamType(result)) {
    pin->L2R_LinkChanged(NextStamp());
    CConnectorIn* outer = GetOuterPin();
    // The type is read again because the notice to the inner links may have changed it; the outer
    // side hears of it only if it still holds.
    if (outer && pin->GetType() == result) outer->R2L_SetInOutType(NextStamp(), result);
  }
  if (m_parent && m_parent->GetParent()) m_parent->ResolveInputTypes();
  return pin;
}

// Adopts a type when an open pin gets a link, and gives it up when the last link goes. A typed pin
// that still has links keeps its type.
void CInstAllIn::OutputLinkChanged(int) {
  CConnectorOut* pin = GetOutput(0);
  if (!pin) return;
  CConnectorIn* outer = GetOuterPin();
  if (pin->GetType() == CT_TEMPLATE) {
    const int wanted = pin->L2R_GetInputType(NextStamp());
    if (wanted != CT_TEMPLATE && wanted != CT_NONE) {
      pin->SetType(wanted);
      // Adds to the flags instead of replacing them, so the generic stream type, if one was
      // adopted, can be restored once the links are gone.
      m_typeFlags |= AdoptedStreamFlag(wanted);
    }
  } else if (pin->GetLinkCount() == 0) {
    // Picks the generic type to return to. A CT_MONO pin with kBoolStream set, for example, falls
    // back to CT_STREAMBOOLEAN; 0 means no stream flag is set.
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

// Takes a type from the inner side, fits it to the stream family of this input, sets it on both
// pins and sends it on to the sources. Inputs outside the three families keep their type and pass
// nothing on.
void CInstAllIn::R2L_SetInOutType(int stamp, int type, int) {
  CConnectorIn* outer = Outer("R2L_SetInOutType");
  CConnectorOut* pin = GetOutput(0);
  if (!outer || !pin) return;
  const int c = pin->GetType();
  int result;
  if (c == CT_STREAM || (m_typeFlags & kFloatStream)) {
    // The first family takes the type unchanged, while the other two translate it.
    result = type;
  } else if (c == CT_STREAMBOOLEAN || (m_typeFlags & kBoolStream)) {
    // Boolean types pass as they are and plain ones are translated: CT_MONO becomes
    // CT_MONOBOOLEAN. Anything else, such as CT_POLYDOUBLE, falls back to CT_STREAMBOOLEAN.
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
  // Sends the fitted type, not the one received, and keeps the caller's stamp so that the whole
  // pass runs under one stamp.
  outer->R2L_SetInOutType(stamp, result);
}

// ---- pulls and stream steps, answered by the outer input connector ----

#define OUTER(operation, empty)                \
  CConnectorIn* pin = Outer(operation);        \
  if (!pin) return empty

// The macro declares pin in the calling function and returns early if there is no outer connector,
// so it has to be the first statement and cannot be wrapped in a block of its own. Void methods
// leave its second argument empty. The unnamed last parameter of these methods is ignored.
void CInstAllIn::R2L_AllocateOffsets(int pass, int& cursor, int) {
  OUTER("R2L_AllocateOffsets", );
  pin->AllocateOffsets(pass, cursor);
}
void CInstAllIn::R2L_BusAllocateOffsets(const CString& name, int pass, int& cursor, int) {
  OUTER("R2L_BusAllocateOffsets", );
  pin->BusAllocateOffsets(name, pass, cursor);
}
// The position is passed by reference, so whatever the outer side writes moves the caller's place
// in the buffer; an unbound input leaves it where it was.
void CInstAllIn::R2L_Compile(int section, int stage, BYTE* buffer, int& position, int) {
  OUTER("R2L_Compile", );
  pin->Compile(section, stage, buffer, position);
}
void CInstAllIn::R2L_BusCompile(const CString& name, int section, int stage, BYTE* buffer, int& position, int) {
  OUTER("R2L_BusCompile", );
  pin->BusCompile(name, section, stage, buffer, position);
}
void CInstAllIn::R2L_InitSound(int stamp, CPolyInitContext* context, int) {
  OUTER("R2L_InitSound", );
  pin->R2L_InitSound(stamp, context);
}
void CInstAllIn::R2L_InitData(int stamp, CMonoSoundProcess* process, int) {
  OUTER("R2L_InitData", );
  // Remembers the process before passing the call on, and only when there is an outer connector.
  // The bus variant below does not record it.
  m_initialisedProcess = process;
  pin->R2L_InitData(stamp, process);
}
void CInstAllIn::R2L_BusInitData(const CString& name, int stamp, CMonoSoundProcess* process, int) {
  OUTER("R2L_BusInitData", );
  pin->BusInitData(name, stamp, process);
}
void CInstAllIn::R2L_BusInitSound(const CString& name, int stamp, CPolyInitContext* context, int) {
  OUTER("R2L_BusInitSound", );
  pin->BusInitSound(name, stamp, context);
}
int CInstAllIn::R2L_GetOffset(int key, int) {
  OUTER("R2L_GetOffset", 0);
  return pin->R2L_GetOffset(key);
}
CBusOffset* CInstAllIn::R2L_BusGetOffset(const CString& name, int pass, int) {
  OUTER("R2L_BusGetOffset", nullptr);
  return pin->GetBusElementOffset(name, pass);
}
// The link is not passed on; the outer connector gets the stamp alone.
void CInstAllIn::R2L_AttachView(int stamp, CLink*, int) {
  OUTER("R2L_AttachView", );
  pin->R2L_AttachView(stamp);
}
void CInstAllIn::R2L_DetachView(int stamp, int) {
  OUTER("R2L_DetachView", );
  pin->DetachView(stamp);
}
bool CInstAllIn::R2L_GetBoolean(int stamp, int) {
  OUTER("R2L_GetBoolean", false);
  return pin->R2L_GetBoolean(stamp);
}
// An unbound input answers 0, which a caller cannot tell from a real 0. The getters that return
// pointers answer null, so their results need a check.
int CInstAllIn::R2L_GetInt(int stamp, int) {
  OUTER("R2L_GetInt", 0);
  return pin->R2L_GetInt(stamp);
}
float CInstAllIn::R2L_GetFloat(int stamp, int) {
  OUTER("R2L_GetFloat", 0.0f);
  return pin->R2L_GetFloat(stamp);
}
CString CInstAllIn::R2L_GetString(int stamp, int) {
  OUTER("R2L_GetString", CString());
  return pin->R2L_GetString(stamp);
}
CRectF* CInstAllIn::R2L_GetArea(int stamp, int) {
  OUTER("R2L_GetArea", nullptr);
  return pin->R2L_GetArea(stamp);
}
GpStringFormat* CInstAllIn::R2L_GetStringFormat(int stamp, int) {
  OUTER("R2L_GetStringFormat", nullptr);
  return pin->R2L_GetStringFormat(stamp);
}
CPointF CInstAllIn::R2L_GetPoint(int stamp, int) {
  OUTER("R2L_GetPoint", CPointF{});
  return pin->R2L_GetPoint(stamp);
}
PointArrayRef CInstAllIn::R2L_GetPointArray(int stamp, int) {
  OUTER("R2L_GetPointArray", nullptr);
  return pin->R2L_GetPointArray(stamp);
}
ARGB* CInstAllIn::R2L_GetColor(int stamp, int) {
  OUTER("R2L_GetColor", nullptr);
  return pin->R2L_GetColor(stamp);
}
CPaintTool* CInstAllIn::R2L_GetPaintTool(int stamp, int) {
  OUTER("R2L_GetPaintTool", nullptr);
  return pin->R2L_GetPaintTool(stamp);
}
CFontDesc* CInstAllIn::R2L_GetFont(int stamp, float scale, int) {
  OUTER("R2L_GetFont", nullptr);
  return pin->R2L_GetFont(stamp, scale);
}
CPoolBitmap* CInstAllIn::R2L_GetBitmap(int stamp, int) {
  OUTER("R2L_GetBitmap", nullptr);
  return pin->R2L_GetBitmap(stamp);
}
MemBuffer* CInstAllIn::R2L_GetMem(int stamp, int) {
  OUTER("R2L_GetMem", nullptr);
  return pin->R2L_GetMem(stamp);
}
IntArrayRef CInstAllIn::R2L_GetIntArray(int stamp, int) {
  OUTER("R2L_GetIntArray", nullptr);
  return pin->R2L_GetIntArray(stamp);
}
FloatArrayRef CInstAllIn::R2L_GetFloatArray(int stamp, int) {
  OUTER("R2L_GetFloatArray", nullptr);
  return pin->R2L_GetFloatArray(stamp);
}
StringArrayRef CInstAllIn::R2L_GetStringArray(int stamp, int) {
  OUTER("R2L_GetStringArray", nullptr);
  return pin->R2L_GetStringArray(stamp);
}
CBitmapArray* CInstAllIn::R2L_GetBitmapArray(int stamp, int) {
  OUTER("R2L_GetBitmapArray", nullptr);
  return pin->GetBitmapArray(stamp);
}
CMemArray* CInstAllIn::R2L_GetMemArray(int stamp, int) {
  OUTER("R2L_GetMemArray", nullptr);
  return pin->R2L_GetMemArray(stamp);
}
float CInstAllIn::R2L_BusGetFloat(const CString& name, int stamp, int) {
  OUTER("R2L_BusGetFloat", 0.0f);
  return pin->BusGetFloat(name, stamp);
}
int CInstAllIn::R2L_BusGetInt(const CString& name, int stamp, int) {
  OUTER("R2L_BusGetInt", 0);
  return pin->BusGetInt(name, stamp);
}
CString CInstAllIn::R2L_BusGetString(const CString& name, int stamp, int) {
  OUTER("R2L_BusGetString", CString());
  return pin->BusGetString(name, stamp);
}
CPointF CInstAllIn::R2L_BusGetPoint(const CString& name, int stamp, int) {
  OUTER("R2L_BusGetPoint", CPointF{});
  return pin->BusGetPoint(name, stamp);
}
CRectF* CInstAllIn::R2L_BusGetArea(const CString& name, int stamp, int) {
  OUTER("R2L_BusGetArea", nullptr);
  return pin->BusGetArea(name, stamp);
}
ARGB* CInstAllIn::R2L_BusGetColor(const CString& name, int stamp, int) {
  OUTER("R2L_BusGetColor", nullptr);
  return pin->BusGetColor(name, stamp);
}
CPaintTool* CInstAllIn::R2L_BusGetPaintTool(const CString& name, int stamp, int) {
  OUTER("R2L_BusGetPaintTool", nullptr);
  return pin->BusGetPaintTool(name, stamp);
}
IntArrayRef CInstAllIn::R2L_BusGetIntArray(const CString& name, int stamp, int) {
  OUTER("R2L_BusGetIntArray", nullptr);
  return pin->BusGetIntArray(name, stamp);
}
FloatArrayRef CInstAllIn::R2L_BusGetFloatArray(const CString& name, int stamp, int) {
  OUTER("R2L_BusGetFloatArray", nullptr);
  return pin->BusGetFloatArray(name, stamp);
}
StringArrayRef CInstAllIn::R2L_BusGetStringArray(const CString& name, int stamp, int) {
  OUTER("R2L_BusGetStringArray", nullptr);
  return pin->BusGetStringArray(name, stamp);
}
PointArrayRef CInstAllIn::R2L_BusGetPointArray(const CString& name, int stamp, int) {
  OUTER("R2L_BusGetPointArray", nullptr);
  return pin->BusGetPointArray(name, stamp);
}
void CInstAllIn::R2L_Redraw(int stamp, int) {
  OUTER("R2L_Redraw", );
  pin->R2L_Redraw(stamp);
}
void CInstAllIn::R2L_RedrawArea(int stamp, const CRectF* area, int) {
  OUTER("R2L_RedrawArea", );
  pin->R2L_RedrawArea(stamp, area);
}
// Kept: the names of these two reports carry a "]", as the stored texts do.
void CInstAllIn::R2L_PresetFloatAutomation(int parameter, float value, int) {
  OUTER("]R2L_PresetFloatAutomation", );
  pin->R2L_PresetFloatAutomation(parameter, value);
}
void CInstAllIn::R2L_PresetFloatAutomationRecording(int parameter, bool flag, int) {
  OUTER("]R2L_PresetFloatAutomationRecording", );
  pin->R2L_PresetFloatAutomationRecording(parameter, flag);
}
CSchematicControlArea* CInstAllIn::R2L_GetWndArea(int stamp, const CRectF* area, float scale, int) {
  OUTER("R2L_GetWndArea", nullptr);
  return pin->R2L_GetWndArea(stamp, area, scale);
}
CRectF* CInstAllIn::R2L_GetViewArea(int stamp, int) {
  OUTER("R2L_GetViewArea", nullptr);
  return pin->R2L_GetViewArea(stamp);
}
void CInstAllIn::R2L_BusSetInOutType(const CString& name, int stamp, int type, int) {
  OUTER("R2L_BusSetInOutType", );
  pin->BusSetInOutType(name, stamp, type);
}
CColorMatrix* CInstAllIn::R2L_GetColorMatrix(int stamp, int) {
  OUTER("R2L_GetColorMatrix", nullptr);
  return pin->R2L_GetColorMatrix(stamp);
}
CColorMatrix* CInstAllIn::R2L_BusGetColorMatrix(const CString& name, int stamp, int) {
  OUTER("R2L_BusGetColorMatrix", nullptr);
  return pin->BusGetColorMatrix(name, stamp);
}
// Names are collected in the caller's vector, which stays untouched when the input is unbound.
void CInstAllIn::R2L_BusGetNames(int stamp, std::vector<CString>& names, int) {
  OUTER("R2L_BusGetNames", );
  pin->BusGetNames(stamp, names);
}
// The caller's list is handed through by reference, so an unbound input adds no entries to it.
void CInstAllIn::R2L_Request(int stamp, int kind, CRequestList& list, int) {
  OUTER("R2L_Request", );
  pin->R2L_Request(stamp, kind, list);
}
void CInstAllIn::R2L_BusRequest(const CString& name, int stamp, int kind, CRequestList& list, int) {
  OUTER("R2L_BusRequest", );
  pin->BusRequest(name, stamp, kind, list);
}
