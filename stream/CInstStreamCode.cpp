/*
 * Runs a stream component whose code comes from source text, with pins that follow the
 * declarations in that text. SetSourceText stores the text; Recompile translates it when needed,
 * assembles it, reshapes the pins and ties value inputs to the code's variables of the same name.
 * Output 0 stands apart from the declarations, so declared output j is pin j + 1, while inputs
 * match their declarations one to one. Pins that lose their declaration wait in spare lists for
 * reuse. Layout and initial values work as in the base class, but variables are recognised by
 * declared names instead of numbered ones.
 */
#include "stream/CInstStreamCode.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

#include "asm/Assembler.h"
#include "asm/CCompiledCode.h"
#include "asm/CVar.h"
#include "base/RunMode.h"
#include "base/StoredValues.h"
#include "catalogue/CInstTypeDef.h"
#include "catalogue/ConnectorTypes.h"
#include "dsp/DspTranslator.h"
#include "engine/MemBuffer.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/archive.h"
#include "platform/log.h"
#include "platform/sync.h"

namespace {

bool IsPlainStream(int type) { return type == CT_STREAM || type == CT_STREAMBOOLEAN || type == CT_STREAMDOUBLE; }
bool IsStreamType(int type) { return IsConnectorTypeInClass(type, CC_STREAM); }
bool IsPolyOrMono(int type) { return IsConnectorTypeInClass(type, CC_POLY_OR_MONO); }

// A value pin as the code's variables read it when the data block is initialised.
class CPinValueSource : public IVarValueSource {
 public:
  explicit CPinValueSource(CConnectorIn* pin) : m_pin(pin) {}
  int GetType() const override { return m_pin->GetType(); }
  bool R2L_GetMem(int stamp, CVarMemValue& out) override {
    MemBuffer* mem = m_pin->R2L_GetMem(stamp);
    if (!mem) return false;
    out.data = mem->m_samples;
    out.byteSize = mem->m_byteLength;
    out.channels = mem->m_channels;
    return true;
  }
  bool R2L_GetFloatArray(int stamp, const float*& data, int& count) override {
    // The held reference keeps the array alive behind the raw pointer handed out; the next call on
    // this source replaces it.
    m_floats = m_pin->R2L_GetFloatArray(stamp);
    if (!m_floats) return false;
    data = m_floats->data();
    count = (int)m_floats->size();
    return true;
  }
  bool R2L_GetIntArray(int stamp, const int*& data, int& count) override {
    m_ints = m_pin->R2L_GetIntArray(stamp);
    if (!m_ints) return false;
    data = m_ints->data();
    count = (int)m_ints->size();
    return true;
  }
  int R2L_GetMemArrayCount(int) override { return -1; }
  bool GetMemArrayEntry(int, CVarMemValue&) override { return false; }

 private:
  CConnectorIn* m_pin;
  FloatArrayRef m_floats;  // held while the variable copies from it
  IntArrayRef m_ints;
};

}  // namespace

CInst* CInstStreamCode::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamCode(typeId, parent, position);
}

CInstStreamCode::CInstStreamCode(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamBase((uint16_t)typeId, parent, position) {
  // Kind 1 holds DSP text that must be translated before it is assembled; kind 0 is assembler text
  // already. The value also serves as the initial "needs translation" flag.
  m_kind = typeId == 154 ? 1 : 0;
  if (m_engine) {
    Resize(CPointF{24, 20});
  } else if (m_typeDef) {
    m_width = m_typeDef->body.w - 4;
    m_height = m_typeDef->body.h - 2;
  }
  AddToInitAfterLoad();
}

// Spare pins are in neither m_inputs nor m_outputs, so they are freed here. The value sources are
// members of this class and are destroyed before the base destructor deletes m_code, which is why
// the variables let go of them first.
CInstStreamCode::~CInstStreamCode() {
  for (CConnectorIn* pin : m_spareInputs) delete pin;
  for (CConnectorOut* pin : m_spareOutputs) delete pin;
  // The variables must not read through the pins' sources once these go.
  if (m_code)
    for (CVar* var : m_code->m_variables) var->SetConnector(nullptr);
}

bool CInstStreamCode::IsPluginArchive() const { return m_engine && m_engine->GetLoadState().m_pluginArchive; }

int CInstStreamCode::DeclaredInputType(int i) const {
  if (!m_code || i < 0 || i >= (int)m_code->m_inputs.size()) return 0;
  return m_code->m_inputs[(size_t)i].type;
}

// Counts declarations, not pins: declaration 0 belongs to output pin 1. An index outside the
// declarations gives 0.
int CInstStreamCode::DeclaredOutputType(int j) const {
  if (!m_code || j < 0 || j >= (int)m_code->m_outputs.size()) return 0;
  return m_code->m_outputs[(size_t)j].type;
}

// Only stores the text; the code and the pins stay as they are until Recompile. For a plug-in
// archive the working text is left untouched too.
void CInstStreamCode::SetSourceText(const CString& text) {
  m_state.text = text;
  if (IsPluginArchive()) return;
  m_workText = text;
  m_needsTranslation = m_kind;
}

// Translation happens once for each source text: the result replaces m_workText and the flag
// drops, so a second call assembles the translated text directly.
CCompiledCode* CInstStreamCode::CompileText(int target) {
  if (m_needsTranslation == 1) {
    CString translated;
    try {
      // A text the translator refuses gives its directive lines alone: assembled, a
      // code object without declarations, as for any syntax error.
      (void)qm::dsp::TranslateDspCode(m_workText, translated);
    } catch (const std::exception& e) {
      // Kept from crashing the engine: an internal translator failure leaves the
      // component as a syntax error does, flagged and without declarations.
      DebugPrintf("DSP Code Error: %s\r\n", e.what());
      m_workText = CString("");
      m_needsTranslation = 0;
      // Assembling an empty text yields a real object to clear and flag, so the caller can read
      // m_error without a special case for this failure.
      CCompiledCode* failed = CompileAssembler(CString(""), target);
      failed->Clear();
      failed->m_error = 1;
      return failed;
    }
    m_workText = translated;
    m_needsTranslation = 0;
  }
  return CompileAssembler(CString(m_workText), target);
}

// Runs under the engine mutex from the deletion of the old code to the binding of the new. m_code
// is null in between, so a compile that throws leaves no pointer to freed code.
void CInstStreamCode::Recompile() {
  if (!m_engine) return;
  CSingleLock lock(&GetGlobalEngineMutex());
  delete m_code;
  m_code = nullptr;
  m_code = CompileText(kBuildTarget);
  if (m_code->m_error) SetCodeError();
  else ClearCodeError();
  // Pins must be updated before binding, since BindInputsByName compares variable names with the
  // labels that the update gives the pins.
  UpdateConnectors();
  BindInputsByName(m_code);
}

void CInstStreamCode::AddInput(int type, bool) {
  const int index = (int)m_inputs.size();
  CConnectorIn* pin;
  if (!m_spareInputs.empty()) {
    // Taking from the front restores the old order. Removing pins 3 and then 2 puts each at the
    // front, leaving 2, 3 in the spare list, and the next two additions bring back 2 and then 3.
    pin = m_spareInputs.front();
    m_spareInputs.erase(m_spareInputs.begin());
  } else {
    pin = new CConnectorIn(this, index, 0, 2 * index + 3);
  }
  pin->SetType(type);
  pin->SetIndex(index);
  m_inputs.push_back(pin);
}

void CInstStreamCode::AddOutput(int type, bool) {
  const int index = (int)m_outputs.size();
  const int16_t x = qm::PinOffset(std::trunc(m_width) + 2);
  CConnectorOut* pin;
  if (!m_spareOutputs.empty()) {
    pin = m_spareOutputs.front();
    m_spareOutputs.erase(m_spareOutputs.begin());
    // The width may have changed while the pin was spare, so its place on the right edge is set
    // again.
    pin->m_xOffset = (int16_t)x;
  } else {
    pin = new CConnectorOut(this, index, x, 2 * index + 1);
  }
  pin->SetType(type);
  pin->SetIndex(index);
  m_outputs.push_back(pin);
}

// Fits the pins to the code's declarations: adds missing ones, optionally retires surplus ones,
// then renews types, indexes and labels. A surplus pin that still has a link stays, so there may
// be more pins than declarations afterwards.
void CInstStreamCode::FollowDeclarations(bool removeSurplus) {
  if (!m_code) return;
  bool changed = false;
  const int declaredOutputs = (int)m_code->m_outputs.size();
  // Output pins without pin 0. With two pins and three declarations k is 1, so declarations 1 and
  // 2 are added and four pins result.
  int k = (int)m_outputs.size() - 1;
  if (k < declaredOutputs) {
    for (int j = k; j < declaredOutputs; ++j) AddOutput(m_code->m_outputs[(size_t)j].type, true);
    changed = true;
  } else if (removeSurplus) {
    // From the end, stopping at the first pin that keeps links.
    for (; k > declaredOutputs && m_outputs.back()->GetLinkCount() == 0; --k) {
      m_spareOutputs.insert(m_spareOutputs.begin(), m_outputs.back());
      m_outputs.pop_back();
      changed = true;
    }
  }
  for (int j = 1; j <= declaredOutputs; ++j) {
    CConnectorOut* pin = m_outputs[(size_t)j];
    pin->SetType(m_code->m_outputs[(size_t)(j - 1)].type);
    pin->SetIndex(j);
    pin->SetLabel(m_code->m_outputs[(size_t)(j - 1)].name);
  }
  const int declaredInputs = (int)m_code->m_inputs.size();
  if ((int)m_inputs.size() < declaredInputs) {
    for (int i = (int)m_inputs.size(); i < declaredInputs; ++i) AddInput(m_code->m_inputs[(size_t)i].type, true);
    changed = true;
  } else if (removeSurplus) {
    while ((int)m_inputs.size() > declaredInputs && m_inputs.back()->GetLinkCount() == 0) {
      m_spareInputs.insert(m_spareInputs.begin(), m_inputs.back());
      m_inputs.pop_back();
      changed = true;
    }
  }
  for (int i = 0; i < declaredInputs; ++i) {
    CConnectorIn* pin = m_inputs[(size_t)i];
    const int type = m_code->m_inputs[(size_t)i].type;
    pin->SetType(type);
    pin->SetIndex(i);
    pin->SetLabel(m_code->m_inputs[(size_t)i].name);
    // Each input uses a fresh stamp: a producer that feeds two of them ignores a stamp it has
    // already seen and would miss the second type.
    pin->R2L_SetInOutType(NextStamp(), type);
  }
  // The loops above put the pins back to their declared types, so the type the graph resolved to
  // has to be applied again after them.
  SetStreamTypes(m_streamType, NextStamp());
  if (changed) {
    // Every pin row takes two units, and the inputs count one row extra. Four outputs and five
    // inputs need 2 * max(4, 6) = 12. The height grows here but never shrinks.
    const float least = 2.0f * (float)std::max((int)m_outputs.size(), (int)m_inputs.size() + 1);
    m_height = std::max(m_height, least);
  }
}

void CInstStreamCode::UpdateConnectors() { FollowDeclarations(true); }

// The type is remembered even without code, so FollowDeclarations can apply it once there is some.
// The declared types are taken from the code, because these pins come from its text.
void CInstStreamCode::SetStreamTypes(int type, int stamp) {
  m_streamType = type;
  if (!m_code) return;
  for (int j = 0; j < (int)m_code->m_outputs.size(); ++j) SetOutputStreamType(j + 1, type, DeclaredOutputType(j));
  for (int i = 0; i < (int)m_code->m_inputs.size(); ++i) SetInputStreamType(i, type, stamp, DeclaredInputType(i));
}

void CInstStreamCode::BindInputsByName(CCompiledCode* code) {
  if (!code) return;
  // Removes the old sources and unhooks all variables before making new links, so a variable whose
  // pin has gone or changed its name is left without a source.
  m_valueSources.clear();
  for (CVar* var : code->m_variables) var->SetConnector(nullptr);
  for (CConnectorIn* pin : m_inputs) {
    const int type = pin->GetType();
    // Stream inputs reach their variables through offsets in the data block, and template pins
    // have no declared type yet.
    if (IsStreamType(type) || type == CT_TEMPLATE) continue;
    const CString name = pin->GetDisplayName();
    IVarValueSource* source = nullptr;
    for (CVar* var : code->m_variables) {
      if (!(var->GetName() == name)) continue;
      // One source serves all variables of the pin's name, and it is made only when the first of
      // them is found.
      if (!source) {
        m_valueSources.push_back(std::make_unique<CPinValueSource>(pin));
        source = m_valueSources.back().get();
      }
      var->SetConnector(source);
    }
  }
}

void CInstStreamCode::ReinitInputVariable(int stamp, int in) {
  if (!m_code || in < 0 || in >= (int)m_inputs.size()) return;
  const int type = m_inputs[(size_t)in]->GetType();
  if (IsStreamType(type) || type == CT_TEMPLATE) return;
  m_code->ReinitVariable(m_inputs[(size_t)in]->GetDisplayName().GetString(), stamp);
}

// Translates under the same flag as CompileText and stores the result, so whichever runs first
// does the work for both. A translator failure gives an empty text here and does not set the
// component's error state.
CString CInstStreamCode::GetAssemblerText() {
  if (m_needsTranslation == 1) {
    CString translated;
    try {
      (void)qm::dsp::TranslateDspCode(m_workText, translated);
    } catch (const std::exception&) {
      translated = CString("");
    }
    m_workText = translated;
    m_needsTranslation = 0;
  }
  return m_workText;
}

CString CInstStreamCode::R2L_GetString(int, int) {
  if (!m_code) return CString("");
  // Kind 1 shows the assembler text its source was translated to; kind 0 shows a dump of the
  // compiled code.
  if (m_kind == 1) return GetAssemblerText();
  return m_code->Dump();
}

void CInstStreamCode::L2R_TriggerId(int stamp, int in) { ReinitInputVariable(stamp, in); }

void CInstStreamCode::R2L_SetInOutType(int stamp, int type, int out) {
  if (stamp == m_typeStamp) return;
  m_typeStamp = stamp;
  // Only an output declared with a plain stream type lets its consumer decide the type. The
  // decision then applies to every plain stream pin of the component, not just to this output.
  if (out >= 1 && m_code && IsPlainStream(DeclaredOutputType(out - 1))) SetStreamTypes(type, stamp);
}

void CInstStreamCode::L2R_LinkChanged(int stamp, int in) {
  if (m_code && in >= 0 && in < (int)m_code->m_inputs.size() && IsPolyOrMono(DeclaredInputType(in))) {
    if (stamp == m_typeStamp) return;
    m_typeStamp = stamp;
    // An input with a fixed poly or mono type tells its producer that type. The change ends here:
    // it neither renews a variable nor goes on to the base class.
    if (in < (int)m_inputs.size()) m_inputs[(size_t)in]->R2L_SetInOutType(NextStamp(), m_inputs[(size_t)in]->GetType());
    return;
  }
  ReinitInputVariable(stamp, in);
  CInst::L2R_LinkChanged(stamp, in);
}

void CInstStreamCode::OutputLinkChanged(int out) {
  if (out >= 1 && m_code && IsPlainStream(DeclaredOutputType(out - 1))) {
    const int s = NextStamp();
    // Everything first falls back to the unresolved type; then the consumers of each plain stream
    // output are notified and can send their type back. Without the fallback, a type set by a link
    // that has been removed would remain.
    SetStreamTypes(CT_STREAM, s);
    for (int j = 1; j < (int)m_outputs.size(); ++j)
      if (IsPlainStream(DeclaredOutputType(j - 1))) m_outputs[(size_t)j]->L2R_LinkChanged(s);
  }
  UpdateConnectors();
}

void CInstStreamCode::InputLinkChanged(int in) {
  const int count = (int)m_inputs.size();
  if (in >= count) {
    // An index past the list means a spare pin. With three inputs, index 4 is spare 1, and if it
    // has a link two pins return to the list, because the spare before it must come back first to
    // keep the order. UpdateConnectors then leaves both in place, as it removes only from the end
    // and stops at a linked pin.
    const int spare = in - count;
    if (spare < (int)m_spareInputs.size() && m_spareInputs[(size_t)spare]->GetLinkCount() > 0)
      for (int n = 0; n < spare + 1; ++n) AddInput(CT_TEMPLATE, true);
  }
  UpdateConnectors();
}

bool CInstStreamCode::IsOutputStream(int out) {
  return out >= 1 && m_code && out - 1 < (int)m_code->m_outputs.size() && IsPlainStream(DeclaredOutputType(out - 1));
}

bool CInstStreamCode::IsOutputVariable(const CString& name) {
  if (!m_code) return false;
  for (const CodePin& pin : m_code->m_outputs)
    if (pin.name == name) return true;
  return false;
}

// A value input is not an input variable in this sense although it is declared as one. It
// therefore gets its own space in the layout, and its initial value is written like that of an
// ordinary variable.
bool CInstStreamCode::IsInputVariable(const CString& name) {
  if (!m_code) return false;
  for (const CodePin& pin : m_code->m_inputs)
    if (pin.name == name && IsStreamType(pin.type)) return true;
  return false;
}

// Binds in three steps: declared outputs, then the producers and the code's other variables, and
// last the stream inputs, whose offsets are known only after the producers have been laid out.
void CInstStreamCode::R2L_AllocateOffsets(int pass, int& cursor, int) {
  if (pass == m_layoutPass) return;
  m_layoutPass = pass;
  m_outputOffsets.clear();
  if (m_code) {
    for (const CodePin& pin : m_code->m_outputs) {
      m_code->BindVariable(pin.name.GetString(), (uint32_t)cursor);
      m_outputOffsets.push_back(cursor);
      cursor += GetStreamOutputSize(pin.type);
    }
  }
  for (CConnectorIn* in : m_inputs) in->AllocateOffsets(pass, cursor);
  if (!m_code) return;
  for (CVar* var : m_code->m_variables) {
    if (IsInputVariable(var->GetName()) || IsOutputVariable(var->GetName())) continue;
    m_code->BindVariable(m_code->FirstOfItsName(var), (uint32_t)cursor);
    cursor += var->GetDataSize();
  }
  // Linked surplus pins can outnumber the declarations, so the loop stops at the shorter list.
  const int n = std::min((int)m_inputs.size(), (int)m_code->m_inputs.size());
  for (int i = 0; i < n; ++i) {
    const CString& name = m_code->m_inputs[(size_t)i].name;
    if (!IsInputVariable(name)) continue;
    const int offset = m_inputs[(size_t)i]->R2L_GetOffset(pass);
    if (offset >= 0) m_code->BindVariable(name.GetString(), (uint32_t)offset);
  }
}

// Output 0 has no slot in the data block and gives 0, as does an output beyond the last layout.
int CInstStreamCode::R2L_GetOffset(int, int out) {
  if (out < 1 || out - 1 >= (int)m_outputOffsets.size()) return 0;
  return m_outputOffsets[(size_t)(out - 1)];
}

bool CInstStreamCode::Resize(const CPointF& size) {
  // The same least height as in FollowDeclarations, so resizing asks for room for every pin row.
  const float least = 2.0f * (float)std::max((int)m_outputs.size(), (int)m_inputs.size() + 1);
  const float width = std::round(qm::BodyExtent(size.x - 4));
  const float height = std::round(qm::BodyExtent(size.y - 2, least));
  const bool changed = width != m_width || height != m_height;
  m_width = width;
  m_height = height;
  // Uses the new width, so it has to follow the assignment; the output pins then move with the
  // right edge.
  const int16_t x = qm::PinOffset(std::trunc(m_width) + 2);
  for (CConnectorOut* out : m_outputs) out->m_xOffset = (int16_t)x;
  return changed;
}

void CInstStreamCode::Initialise() {
  if (GetRunMode() == RUNMODE_AUTHORING && m_isNew) {
    // A new component starts with the user's default code of its kind.
    m_state.text = m_editor.LoadDefaultCode();
    m_workText = m_state.text;
    m_needsTranslation = m_kind;
    Recompile();
    m_sendOnInit = true;
    m_isNew = false;
  }
  const int s = NextStamp();
  if (m_code)
    for (int i = 0; i < (int)m_inputs.size() && i < (int)m_code->m_inputs.size(); ++i)
      if (IsPolyOrMono(DeclaredInputType(i))) L2R_LinkChanged(s, i);
  // Comes after the compile, because a consumer that asks for the string of a component without
  // code gets an empty one.
  if (m_sendOnInit && !m_outputs.empty()) m_outputs[0]->L2R_TriggerId(NextStamp());
}
