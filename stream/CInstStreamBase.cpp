/*
 * Stream components form a graph, and this code carries the walks over it. Layout hands out byte
 * offsets in the process's data block, compiling appends machine code, initialisation writes start
 * values, and the type walks settle poly or mono. Walks towards the inputs reach the producers
 * through the input pins; many keep the last pass or stamp, so a component with several consumers
 * does its part once and a loop in the graph ends. Layout has to come before initialisation, which
 * writes variables at the offsets bound there. The compiled code belongs to the component and is
 * replaced under the engine mutex.
 */
#include "stream/CInstStreamBase.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "asm/CCompiledCode.h"
#include "asm/CVar.h"
#include "asm/CodeBufferBound.h"
#include "asm/CodeCache.h"
#include "catalogue/CInstTypeDef.h"
#include "catalogue/ConnectorTypes.h"
#include "engine/modules/CInstCustom.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CInitVariableList.h"
#include "engine/root/CInitPlan.h"
#include "engine/root/CMonoSoundProcess.h"
#include "engine/root/CSynth.h"

namespace {

// The prefix followed by digits only, and at least one of them.
bool IsPrefixAndDigits(const CString& name, const char* prefix, int prefixLength) {
  const char* text = name.GetString();
  const int length = name.GetLength();
  if (length <= prefixLength || std::strncmp(text, prefix, (size_t)prefixLength) != 0) return false;
  // The cast matters: isdigit is undefined for a negative char, which a name with non-ASCII
  // characters can hold.
  for (int i = prefixLength; i < length; ++i)
    if (!std::isdigit((unsigned char)text[i])) return false;
  return true;
}

// The pin number N of a name that is the prefix and N written as "%d" writes it, below
// the count; otherwise -1.
int PinNumber(const CString& name, const char* prefix, int prefixLength, size_t count) {
  const int length = name.GetLength();
  // At most nine digits keeps the number below 1000000000, so neither strtol nor the cast to int
  // can overflow.
  if (!IsPrefixAndDigits(name, prefix, prefixLength) || length > prefixLength + 9) return -1;
  const char* digits = name.GetString() + prefixLength;
  // "out0" passes, "out01" does not, so two spellings cannot mean the same pin.
  if (digits[0] == '0' && length > prefixLength + 1) return -1;
  const long number = std::strtol(digits, nullptr, 10);
  return (size_t)number < count ? (int)number : -1;
}

// Only pins declared with one of the polymorphic stream types are re-typed.
bool IsPolymorphicStream(int type) {
  return type == CT_STREAM || type == CT_STREAMBOOLEAN || type == CT_STREAMDOUBLE;
}

int DeclaredType(const std::vector<CPinDef*>& pins, int index) {
  if (index < 0 || index >= (int)pins.size() || !pins[(size_t)index]) return 0;
  return pins[(size_t)index]->GetType();
}

bool IsPolyFamily(int type) { return type == CT_POLY || type == CT_POLYBOOLEAN || type == CT_POLYDOUBLE; }

// A walk over a large schematic finds a component's variables out of the cache, each
// a heap object of its own: asked for all at once, they arrive together rather than
// one after the other as the loop reaches them.
void PrefetchVariables(const CCompiledCode& code) {
  for (const CVar* var : code.m_variables) {
    // Two prefetches cover the object's start and the bytes from 64 on; a prefetch is only a hint
    // and changes no data.
    __builtin_prefetch(var);
    __builtin_prefetch(reinterpret_cast<const char*>(var) + 64);
  }
}

bool IsMonoFamily(int type) {
  return type == CT_MONO || type == CT_MONO4 || type == CT_MONOBOOLEAN || type == CT_MONOINT ||
         type == CT_MONODOUBLE || type == CT_MONO4DOUBLE;
}

}  // namespace

CInstStreamBase::CInstStreamBase(uint16_t typeId, CInstCustom* parent, const float* position, CSynth* engine)
    : CInst(typeId, parent, position, engine) {}

CInstStreamBase::~CInstStreamBase() {
  // Its destructor detaches the code from every process that runs it.
  delete m_code;
  m_code = nullptr;
}

void CInstStreamBase::Detach(CInst* context) {
  CInst::Detach(context);
  if (HasError() && m_parent) m_parent->UpdateErrorState(true);
  // The component keeps its code here; only the link to the processes that run it is cut.
  if (m_code) m_code->DetachAllUsers();
}

void CInstStreamBase::Attach(CInst* context) {
  CInst::Attach(context);
  if (HasError() && m_parent) m_parent->MarkError();
}

bool CInstStreamBase::IsOutputVariable(const CString& name) { return IsPrefixAndDigits(name, "out", 3); }

bool CInstStreamBase::IsInputVariable(const CString& name) { return IsPrefixAndDigits(name, "in", 2); }

// Bytes one output takes in the data block. The double class is tested first, so a type that is in
// both classes gets 32; a type in neither takes no room.
int CInstStreamBase::GetStreamOutputSize(int type) {
  if (IsConnectorTypeInClass(type, CC_DOUBLE_STREAM)) return 32;
  if (IsConnectorTypeInClass(type, CC_STREAM)) return 16;
  return 0;
}

// Places outputs first, then the producers behind the inputs, then the code's own variables,
// moving one shared cursor. With the cursor at 100, a 16-byte and a 32-byte output get 100 and
// 116, and the producers start at 148. A repeat in the same pass leaves the cursor alone.
void CInstStreamBase::R2L_AllocateOffsets(int pass, int& cursor, int) {
  if (pass == m_layoutPass) return;
  m_layoutPass = pass;
  m_inputOffsets.clear();
  m_outputOffsets.clear();
  m_inputOffsets.reserve(m_inputs.size());
  m_outputOffsets.reserve(m_outputs.size());
  // Outputs get their slots before the inputs are walked, so a feedback path that leads back here
  // finds them in place.
  for (size_t n = 0; n < m_outputs.size(); ++n) {
    m_outputOffsets.push_back(cursor);
    cursor += GetStreamOutputSize(m_outputs[n]->GetType());
  }
  for (CConnectorIn* in : m_inputs) in->AllocateOffsets(pass, cursor);
  for (CConnectorIn* in : m_inputs) m_inputOffsets.push_back(in->R2L_GetOffset(pass));
  if (!m_code) return;
  PrefetchVariables(*m_code);
  // One walk over the variables: "outN" takes output N's slot and "inN" what input N
  // reads (the first variable of the name, as a lookup by name finds); the others
  // follow the inputs' producers.
  for (CVar* var : m_code->m_variables) {
    const CString& name = var->GetName();
    const int out = PinNumber(name, "out", 3, m_outputOffsets.size());
    const int in = out < 0 ? PinNumber(name, "in", 2, m_inputOffsets.size()) : -1;
    if (out >= 0 || in >= 0) {
      const int offset = out >= 0 ? m_outputOffsets[(size_t)out] : m_inputOffsets[(size_t)in];
      // A later variable of the same name, or one whose pin has no valid offset, stays unbound and
      // takes no room of its own.
      if (offset >= 0 && m_code->FirstOfItsName(var) == var) m_code->BindVariable(var, (uint32_t)offset);
      continue;
    }
    // Reached by pin-like names that match no pin, such as "out5" on a component with two outputs:
    // they are neither bound nor given room.
    if (IsInputVariable(name) || IsOutputVariable(name)) continue;
    m_code->BindVariable(m_code->FirstOfItsName(var), (uint32_t)cursor);
    cursor += var->GetDataSize();
  }
}

// Appends the producers' code before this component's, so their results are computed by the time
// it reads them. The pass is remembered per stage, because one pass number may come with several
// stages.
void CInstStreamBase::R2L_Compile(int pass, int stage, BYTE* buffer, int& position, int) {
  if (stage < 0 || stage > 3 || pass == m_compilePasses[stage]) return;
  m_compilePasses[stage] = pass;
  for (CConnectorIn* in : m_inputs) in->Compile(pass, stage, buffer, position);
  if (m_code) AppendCodeStage(*m_code, stage, buffer, position);
}

void CInstStreamBase::R2L_InitSound(int stamp, CInitVariableList* list, int) {
  if (stamp == m_initSoundStamp) return;
  m_initSoundStamp = stamp;
  for (CConnectorIn* in : m_inputs) in->R2L_InitSound(stamp, list);
  if (!m_code || !list) return;
  // Input variables are left out because they share the place of the producer's output, which the
  // producer initialises.
  for (CVar* var : m_code->m_variables)
    if (!IsInputVariable(var->GetName())) list->Add(var);
}

// A renewal's steps for a component: it counts as walked with the stamp, as the walk
// leaves it, before any step that may reach it again; its own work after its variables.
void CInstStreamBase::MarkWalked(CInst* component, int stamp, CMonoSoundProcess* process) {
  // The cast holds because WalkData records this step with its own component.
  auto* self = static_cast<CInstStreamBase*>(component);
  self->m_initialisedProcess = process;
  self->m_initDataStamp = stamp;
}

void CInstStreamBase::RunOwnData(CInst* component, int stamp, CMonoSoundProcess* process) {
  static_cast<CInstStreamBase*>(component)->InitOwnData(stamp, process);
}

void CInstStreamBase::R2L_InitData(int stamp, CMonoSoundProcess* process, int) {
  CInitPlan* plan = RecordingPlan(process);
  if (plan) plan->Claim(this);
  WalkData(stamp, process, plan);
  // Recorded before the call below, since InitOwnData may drop this very step again. That call
  // also runs when WalkData returned early on a repeated stamp.
  if (plan) plan->AddVisit(this, &RunOwnData);
  InitOwnData(stamp, process);
}

void CInstStreamBase::WalkData(int stamp, CMonoSoundProcess* process, CInitPlan* plan) {
  // Recorded also on a repeat: the component always knows its latest process.
  m_initialisedProcess = process;
  if (stamp == m_initDataStamp) return;
  m_initDataStamp = stamp;
  // Stands in the plan ahead of the steps the inputs record, the same order as the stamp above and
  // the recursion below.
  if (plan) plan->AddVisit(this, &MarkWalked);
  for (CConnectorIn* in : m_inputs) in->R2L_InitData(stamp, process);
  if (!m_code || !process || !process->GetData()) return;
  PrefetchVariables(*m_code);
  m_code->AddSoundProcess(process);
  // The bounds test below subtracts instead of adding, so a large offset cannot overflow. In a
  // block of 13000 bytes, a 16-byte variable at 12990 has 10 bytes left and is skipped.
  const int size = process->GetDataSize();
  for (CVar* var : m_code->m_variables) {
    if (IsInputVariable(var->GetName())) continue;
    // A variable that the layout did not place inside this block is not written.
    if (var->GetOffset() < 0 || var->GetDataSize() > size - var->GetOffset()) continue;
    var->WriteInitialValues(stamp, process->GetDataBlockPlace());
    // Only variables really written enter the plan, with the place and size used here.
    if (plan) plan->AddWritten(var, process->GetData(), var->GetOffset(), var->GetDataSize());
  }
}

void CInstStreamBase::InitOwnData(int, CMonoSoundProcess* process) {
  // This version has no work of its own, so the step R2L_InitData has just recorded is taken out
  // and renewals need not call it.
  if (CInitPlan* plan = RecordingPlan(process)) plan->DropVisit(this, &RunOwnData);
}

// Answers from the last layout, whatever pass is asked for; an output without a slot gives 0.
int CInstStreamBase::R2L_GetOffset(int, int out) {
  if (out < 0 || out >= (int)m_outputOffsets.size()) return 0;
  return m_outputOffsets[(size_t)out];
}

void CInstStreamBase::L2R_ReLink(int stamp, int) {
  if (stamp == m_relinkStamp) return;
  m_relinkStamp = stamp;
  for (CConnectorOut* out : m_outputs) out->L2R_ReLink(stamp);
}

void CInstStreamBase::L2R_OffsetChange(int pass, CInst*, int in) {
  if (!m_code) return;
  // Only the latest pass and input are remembered: input 1 twice in a row is handled once, but 1,
  // 2, 1 handles input 1 again.
  if (pass == m_offsetChangePass && in == m_offsetChangeInput) return;
  m_offsetChangePass = pass;
  m_offsetChangeInput = (int16_t)in;
  if (in < 0 || in >= (int)m_inputs.size()) return;
  CConnectorIn* pin = m_inputs[(size_t)in];
  CString name = pin->GetDisplayName();
  // A variable named like the pin's display name wins; otherwise input 1 falls back to "in1".
  if (!m_code->FindVariable(name.GetString())) name = FormatString("in%d", in);
  const int offset = pin->R2L_GetOffset(pass);
  if (!m_code->FindVariable(name.GetString()) || offset < 0) return;
  m_code->BindVariable(name.GetString(), (uint32_t)offset);
}

// The declared type keeps the kind of value, and the resolved type only chooses between poly, mono
// and mono4. CT_STREAM resolved with CT_MONO4DOUBLE becomes CT_MONO4, while CT_STREAMBOOLEAN,
// which has no mono4 form here, becomes CT_MONOBOOLEAN. A resolved type of neither family leaves
// the pin polymorphic.
int CInstStreamBase::ResolveStreamPinType(int declared, int resolved) {
  const bool poly = IsPolyFamily(resolved);
  const bool mono = !poly && IsMonoFamily(resolved);
  const bool mono4 = mono && (resolved == CT_MONO4 || resolved == CT_MONO4DOUBLE);
  switch (declared) {
    case CT_STREAM: return poly ? CT_POLY : mono4 ? CT_MONO4 : mono ? CT_MONO : CT_STREAM;
    case CT_STREAMBOOLEAN: return poly ? CT_POLYBOOLEAN : mono ? CT_MONOBOOLEAN : CT_STREAMBOOLEAN;
    case CT_STREAMDOUBLE: return poly ? CT_POLYDOUBLE : mono4 ? CT_MONO4DOUBLE : mono ? CT_MONODOUBLE : CT_STREAMDOUBLE;
    default: return declared;
  }
}

void CInstStreamBase::SetOutputStreamType(int index, int resolved, int declared) {
  if (!m_typeDef || index < 0 || index >= (int)m_outputs.size()) return;
  // A declared type of 0 asks for the one in the type definition.
  if (declared == 0) declared = DeclaredType(m_typeDef->outputs, index);
  if (!IsPolymorphicStream(declared)) return;
  // Resolving from the declared type, not the pin's current one, lets a pin that became mono turn
  // poly later.
  m_outputs[(size_t)index]->SetType(ResolveStreamPinType(declared, resolved));
}

void CInstStreamBase::SetInputStreamType(int index, int resolved, int stamp, int declared) {
  if (!m_typeDef || index < 0 || index >= (int)m_inputs.size()) return;
  if (declared == 0) declared = DeclaredType(m_typeDef->inputs, index);
  if (!IsPolymorphicStream(declared)) return;
  CConnectorIn* pin = m_inputs[(size_t)index];
  pin->SetType(ResolveStreamPinType(declared, resolved));
  // A stamp of -1 re-types this pin alone. Otherwise the walk goes on to the producer with the
  // resolved type itself, not the type this pin ended up with.
  if (stamp != -1) pin->R2L_SetInOutType(stamp, resolved);
}

void CInstStreamBase::R2L_SetInOutType(int stamp, int type, int) {
  // A type outside the stream class is refused before the stamp is stored, so a valid one may
  // still follow with the same stamp.
  if (stamp == m_typeStamp || !IsConnectorTypeInClass(type, CC_STREAM)) return;
  m_typeStamp = stamp;
  for (int n = 0; n < (int)m_outputs.size(); ++n) SetOutputStreamType(n, type, 0);
  for (int n = 0; n < (int)m_inputs.size(); ++n) SetInputStreamType(n, type, stamp, 0);
}

// Shares its stamp with R2L_Request, so a request spreads both ways from here yet handles the
// component once.
void CInstStreamBase::L2R_Request(int stamp, int kind, CRequestList& list, int) {
  if (kind != 0 || stamp == m_requestStamp) return;
  m_requestStamp = stamp;
  for (CConnectorOut* out : m_outputs) out->L2R_Request(stamp, kind, list);
  for (CConnectorIn* in : m_inputs) in->R2L_Request(stamp, kind, list);
}

void CInstStreamBase::R2L_Request(int stamp, int kind, CRequestList& list, int) {
  if (kind != 0 || stamp == m_requestStamp) return;
  m_requestStamp = stamp;
  for (CConnectorIn* in : m_inputs) in->R2L_Request(stamp, kind, list);
  for (CConnectorOut* out : m_outputs) out->L2R_Request(stamp, kind, list);
}

bool CInstStreamBase::L2R_StreamIsActive(int stamp, int) {
  if (stamp == m_activeStamp) return m_activeAnswer;
  m_activeStamp = stamp;
  // A loop that leads back here during the search gets this provisional false instead of recursing
  // without end.
  m_activeAnswer = false;
  for (CConnectorOut* out : m_outputs)
    if (out->L2R_StreamIsActive(stamp)) {
      m_activeAnswer = true;
      break;
    }
  return m_activeAnswer;
}

// The cache keeps its own object and the component takes a clone. When neither cache nor compiler
// yields code, the old code is gone and m_code is null.
void CInstStreamBase::CompileCode(const CString& key, const CString& text) {
  if (!m_engine) return;
  CSingleLock lock(&GetGlobalEngineMutex());
  CCompiledCode* cached = LookupCompiledCode(key, false);
  if (!cached) cached = CompileAndCacheCode(key, text);
  delete m_code;
  m_code = cached ? cached->Clone() : nullptr;
}

bool CInstStreamBase::UseCachedCode(const CString& key) {
  if (!m_engine) return false;
  CSingleLock lock(&GetGlobalEngineMutex());
  // With true the lookup hands over a clone, which the component then owns. On a miss the present
  // code stays, unlike in CompileCode.
  CCompiledCode* clone = LookupCompiledCode(key, true);
  if (!clone) return false;
  delete m_code;
  m_code = clone;
  return true;
}

void CInstStreamBase::PatchSymbol(const char* symbol, const void* address) {
  if (m_code) m_code->PatchSymbol(symbol, (uintptr_t)address);
}

void CInstStreamBase::SetCodeError() {
  if (m_codeError) return;
  m_codeError = true;
  if (m_parent && !m_parent->HasError()) m_parent->MarkError();
}

void CInstStreamBase::ClearCodeError() {
  if (!m_codeError) return;
  // Cleared before the parent updates, so a parent that asks its components again does not find
  // the old state.
  m_codeError = false;
  if (m_parent && m_parent->HasError()) m_parent->UpdateErrorState(true);
}
