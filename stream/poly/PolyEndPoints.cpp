/*
 * Generates machine code that carries streams across the border of a poly section, and keeps that
 * code bound to the section's process table. On the way out, assembler templates run the voices
 * and gather one value per voice block into the main block; on the way in, a shared memory cell
 * passes one sample to the voices. Templates are cloned in the constructors, offsets are bound in
 * the allocate pass, and addresses are patched before the compile pass appends the code. Pass and
 * stamp numbers stop a component reached along several paths from doing the same work twice. The
 * main block and the voice blocks have separate layouts, so an offset has meaning only together
 * with the block that rbp points to.
 */
#include "stream/poly/PolyEndPoints.h"

#include <algorithm>
#include <new>

#include "asm/CodeBufferBound.h"
#include "asm/CodeCache.h"
#include "asm/CVar.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CInitVariableList.h"
#include "engine/root/CMonoSoundProcess.h"
#include "engine/root/CSynth.h"
#include "platform/sync.h"
#include "engine/host/AudioPins.h"
#include "stream/poly/CInstVoicesToPoly.h"

namespace {

enum class Fold { Sum, Max, Min };

// The code cache keeps one object per key; the caller gets its own clone.
CCompiledCode* CloneTemplate(const CString& key, const CString& text) {
  // The cache is searched by key alone and the text counts only on a miss, so two different texts
  // must never share a key.
  CSingleLock lock(&GetGlobalEngineMutex());
  CCompiledCode* cached = LookupCompiledCode(key, false);
  if (!cached) cached = CompileAndCacheCode(key, text);
  // Each component binds offsets and patches addresses in its code, so sharing the cached object
  // would mix up instances. Null means that compiling failed; the callers keep it and test for it.
  return cached ? cached->Clone() : nullptr;
}

const char* FoldOp(Fold fold) { return fold == Fold::Max ? "maxps" : fold == Fold::Min ? "minps" : "addps"; }

// Every lane gets the fold of all four.
CString LaneFold(Fold fold) {
  // With lanes 1,2,3,4 the two moves give 3,4,3,4 and 1,2,1,2, whose sum is 4,6,4,6. Shuffle 57
  // rotates that by one lane to 6,4,6,4, and the second sum is 10 in every lane.
  const char* op = FoldOp(fold);
  return FormatString("movaps xmm1,xmm0;movhlps xmm1,xmm1;movlhps xmm0,xmm0;%s xmm0,xmm1;movaps xmm1,xmm0;"
                      "shufps xmm1,xmm1,57;%s xmm0,xmm1;",
                      op, op);
}

// The bit patterns are minus infinity for the maximum and plus infinity for the minimum, so any
// sample replaces them. The sum starts from a cleared register and needs no variable.
CString ResetDeclaration(Fold fold) {
  if (fold == Fold::Max) return "float reset=0xff800000;";
  if (fold == Fold::Min) return "float reset=0x7f800000;";
  return "";
}

CString StartValue(Fold fold) { return fold == Fold::Sum ? "xorps xmm0,xmm0;" : "movaps xmm0,reset;"; }

// One voice block's contribution; entered with rbp on the voice block, left with it
// back on the main block. Lanes without a sounding voice add nothing (the sum) or
// the reset value (maximum, minimum).
CString CollectStep(Fold fold) {
  // Mask and inPoly are read before the xchg, while rbp is still on the voice block.
  if (fold == Fold::Sum)
    return "movaps xmm1,_CHANNEL_MASK_OFFSET;andps xmm1,inPoly;xchg rbp,rdx;addps xmm0,xmm1;";
  // Compare 7 is the "ordered" test, used here to invert the mask. An all-ones lane is a NaN,
  // gives 0 and keeps the sample; a zero lane gives all ones and lets reset through. The reset
  // variable lies in the main block, so it may be read only after the xchg.
  return FormatString("movaps xmm1,_CHANNEL_MASK_OFFSET;movaps xmm2,xmm1;cmpps xmm1,xmm1,7;andps xmm2,inPoly;"
                      "xchg rbp,rdx;andps xmm1,reset;orps xmm1,xmm2;%s xmm0,xmm1;",
                      FoldOp(fold));
}

// Calls the section's code once when this end point holds the code and a voice
// process runs: with the table in rdi and the count in ebx, it runs every entry, last
// first, and leaves both as they were.
const char* kCallVoices =
    "mov rdi,p_dataMems;mov rsi,p_codeMem;mov rsi,[rsi];cmp rsi,0;jz calls_done;cmp ebx,0;jle calls_done;"
    "mov rdx,[rdi];call rsi;calls_done:";

// These are addresses, not values: the code pointer and the process count are loaded through them
// on each run, so a store to either cell takes effect without patching the code again.
const char* kSymbols = "__const p_codeMem;__const p_nProcesses;__const p_dataMems;";

// The loop decrements before it indexes, so three processes are read as entries 2, 1, 0. Loading
// ebx clears the upper half of rbx, which makes rbx*8 a valid step through the 8-byte pointers.
CString FoldText(Fold fold, bool packed) {
  CString text = kSymbols;
  text += ResetDeclaration(fold);
  text += StartValue(fold);
  // With no process the jump leaves before rdx and rsi are pushed, so the bypass label has only
  // rbx to restore. A new push must keep both paths balanced.
  text += "push rbx;mov rbx,p_nProcesses;mov ebx,[rbx];cmp ebx,0;jz bypass_all_processing;push rdx;push rsi;";
  text += kCallVoices;
  // The called voice code may have changed xmm0, so the start value is loaded again. The first
  // load serves the bypass path, which stores it as the result.
  text += StartValue(fold);
  text += "collect_loop:dec ebx;mov rdx,[rdi+rbx*8];xchg rbp,rdx;";
  text += CollectStep(fold);
  text += "cmp ebx,0;jnz collect_loop;pop rsi;pop rdx;";
  // Packed output skips this fold: each lane then holds the result of the same lane across all
  // processes.
  if (!packed) text += LaneFold(fold);
  text += "bypass_all_processing:movaps outMono,xmm0;pop rbx;";
  return text;
}

// Calls the voices every sample; collects only where the counter has no bit of the
// mask set, and keeps the last result otherwise.
CString HopText(bool packed) {
  // The counter is in ecx. With mask 3 the voices are collected at counts 0, 4, 8 and so on; in
  // between, the jump to hop passes over the store, so outMono keeps its value. All registers are
  // pushed at the start because every path ends in the same three pops.
  CString text = kSymbols;
  text += "__const p_hopSamples;push rdx;push rbx;push rsi;mov rbx,p_nProcesses;mov ebx,[rbx];";
  text += kCallVoices;
  text += "mov rsi,p_hopSamples;mov eax,[rsi];test eax,ecx;jnz hop;xorps xmm0,xmm0;cmp ebx,0;jz collect_done;";
  text += "collect_loop:dec ebx;mov rdx,[rdi+rbx*8];xchg rbp,rdx;";
  text += CollectStep(Fold::Sum);
  text += "cmp ebx,0;jnz collect_loop;collect_done:";
  if (!packed) text += LaneFold(Fold::Sum);
  text += "movaps outMono,xmm0;hop:pop rsi;pop rbx;pop rdx;";
  return text;
}

// The four lanes of the one process that the selection names (rounded by the
// current mode); 0 for a position outside the table.
CString SelectiveText() {
  // With two processes, 1.2 selects entry 1, while 2 and -1 give zeros. A NaN or a value too large
  // for an int converts to the most negative int and is caught by the test for less than zero. The
  // lanes are not folded, so the output carries four separate voices.
  CString text = kSymbols;
  text += "push rdx;push rbx;push rsi;mov rbx,p_nProcesses;mov ebx,[rbx];";
  text += kCallVoices;
  text += "xorps xmm0,xmm0;cvtss2si eax,inSelect;cmp eax,0;jl select_done;cmp eax,ebx;jge select_done;"
          "mov rdx,[rdi+rax*8];xchg rbp,rdx;movaps xmm0,_CHANNEL_MASK_OFFSET;andps xmm0,inPoly;xchg rbp,rdx;"
          "select_done:movaps outMono,xmm0;pop rsi;pop rbx;pop rdx;";
  return text;
}

bool StartsWith(const CString& name, const char* prefix) {
  return std::string_view(name.GetString()).starts_with(prefix);
}

}  // namespace

// ---- CInstStreamPolyToMonoBase ----

CInstStreamPolyToMonoBase::CInstStreamPolyToMonoBase(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

// The section keeps a pointer to each of its end points until its next collection;
// one that goes first takes itself out, so the section never calls a deleted one.
// While the engine closes, the section no longer calls its end points.
CInstStreamPolyToMonoBase::~CInstStreamPolyToMonoBase() { LeaveSection(); }

// Does nothing on a second call, so Detach followed by the destructor is fine. The pointer is
// cleared before Rebind, which then falls back to the empty table and drops the code pointer.
void CInstStreamPolyToMonoBase::LeaveSection() {
  if (!m_section) return;
  if (m_engine && !m_engine->IsClosing()) m_section->ForgetEndPoint(this);
  m_section = nullptr;
  Rebind();
}

void CInstStreamPolyToMonoBase::Detach(CInst* context) {
  CInst::Detach(context);
  LeaveSection();
}

// Without an engine m_code stays null, and the layout, compile and init methods then emit and
// write nothing.
void CInstStreamPolyToMonoBase::UseTemplate(const CString& key, const CString& text) {
  if (!m_engine) return;
  m_code.reset(CloneTemplate(key, text));
  Rebind();
}

void CInstStreamPolyToMonoBase::Initialise() {
  CInst::Initialise();
  if (!m_engine) return;
  const int stamp = NextStamp();
  L2R_LinkChanged(stamp, 0);
  // Lets a variant with a second input, such as the hop count, read its value at the start instead
  // of waiting for the first change.
  if (m_inputs.size() > 1) L2R_TriggerId(stamp, 1);
}

// m_table always points at a real table, either the section's or this object's own, so the
// addresses patched below are never null. It must run again whenever the section changes.
void CInstStreamPolyToMonoBase::Rebind() {
  if (!m_section) {
    m_codeCell = nullptr;
    m_table = &m_emptyTable;
  } else {
    m_table = &m_section->GetProcessList().GetTable();
  }
  if (!m_code) return;
  m_code->PatchSymbol("p_dataMems", (uintptr_t)&m_table->blocks[0]);
  m_code->PatchSymbol("p_nProcesses", (uintptr_t)&m_table->count);
}

// Layout in the main block: 16 bytes for outMono, then the template's own variables such as reset.
// With the cursor at 64, outMono gets 64 and the next variable 80. The voice input is not laid out
// here, since it belongs to the voice blocks and goes through AllocatePolyOffsets.
void CInstStreamPolyToMonoBase::R2L_AllocateOffsets(int pass, int& cursor, int) {
  if (pass == m_layoutPass) return;
  m_layoutPass = pass;
  m_outputOffset = cursor;
  if (m_code) m_code->BindVariable("outMono", (uint32_t)cursor);
  cursor += 16;
  BindExtraInputs(pass);
  if (!m_code) return;
  for (CVar* var : m_code->m_variables) {
    // Inputs are bound to the slot of their source, and outMono has its slot already.
    if (StartsWith(var->GetName(), "in") || StartsWith(var->GetName(), "out")) continue;
    m_code->BindVariable(var->GetName().GetString(), (uint32_t)cursor);
    cursor += var->GetDataSize();
  }
}

void CInstStreamPolyToMonoBase::R2L_Compile(int pass, int, BYTE* buffer, int& position, int) {
  if (pass == m_compilePass) return;
  m_compilePass = pass;
  if (!m_code || m_inputs.empty()) return;
  const int source = m_inputs[0]->R2L_GetOffset(pass);
  // Without an offset for the voice input there is nothing to collect, so no code is appended and
  // no section code is asked for.
  if (source == -1) return;
  BindExtraInputs(pass);
  // May be null, in which case the generated code skips the call and still collects what the voice
  // blocks hold.
  m_codeCell = m_section ? m_section->HandOutCode(pass) : nullptr;
  m_code->PatchSymbol("p_codeMem", (uintptr_t)&m_codeCell);
  m_code->PatchSymbol("p_dataMems", (uintptr_t)&m_table->blocks[0]);
  m_code->PatchSymbol("p_nProcesses", (uintptr_t)&m_table->count);
  // An offset in the voice layout, although the code around it runs in the main process;
  // CollectStep reads it while rbp is on a voice block.
  m_code->BindVariable("inPoly", (uint32_t)source);
  AppendCodeStage(*m_code, 1, buffer, position);
}

void CInstStreamPolyToMonoBase::R2L_InitData(int stamp, CMonoSoundProcess* process, int) {
  // Set before the stamp test, so a repeated stamp still records the latest process.
  m_initialisedProcess = process;
  if (stamp == m_initStamp) return;
  m_initStamp = stamp;
  if (!m_code || !process || !process->GetData()) return;
  m_code->AddSoundProcess(process);
  for (CVar* var : m_code->m_variables) {
    if (StartsWith(var->GetName(), "in")) continue;
    // Subtracting the offset avoids overflow in a sum. In a block of 96 bytes, 16 bytes at offset
    // 80 just fit; at 88 only 8 remain and the variable is skipped.
    if (var->GetOffset() < 0 || var->GetDataSize() > process->GetDataSize() - var->GetOffset()) continue;
    var->WriteInitialValues(stamp, process->GetDataBlockPlace());
  }
}

CString CInstStreamPolyToMonoBase::R2L_GetString(int, int) {
  return m_section ? m_section->GetInfoText() : CString("No compiled yet");
}

// A changed link on the voice side means new voice code, so the section is rebuilt; RelinkPoly
// carries a relink on to the main side.
void CInstStreamPolyToMonoBase::L2R_ReLink(int pass, int) {
  if (m_section) m_section->Rebuild(pass);
}

void CInstStreamPolyToMonoBase::L2R_OffsetChange(int pass, CInst*, int in) {
  if (!m_code || pass == m_offsetChangePass) return;
  m_offsetChangePass = pass;
  // Only input 0 carries voices. With no offset known the old binding stays.
  if (in == 0 && !m_inputs.empty()) {
    const int source = m_inputs[0]->R2L_GetOffset(pass);
    if (source != -1) m_code->BindVariable("inPoly", (uint32_t)source);
  }
  BindExtraInputs(pass);
}

void CInstStreamPolyToMonoBase::L2R_Request(int, int kind, CRequestList& list, int in) {
  // Only the voice input leads out of a section; a second input belongs to the main side.
  if (kind != 0 || in != 0) return;
  // The list entry is really the address of the IPolyStreamEndPoint part, which differs from that
  // of the CInst part. A reader must cast it back to IPolyStreamEndPoint and never use it as a
  // CInst.
  CInst* entry = reinterpret_cast<CInst*>(static_cast<void*>(static_cast<IPolyStreamEndPoint*>(this)));
  if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(entry);
}

void CInstStreamPolyToMonoBase::AttachSection(CInstVoicesToPoly* section) {
  m_section = section;
  Rebind();
}

void CInstStreamPolyToMonoBase::DetachSection(CInstVoicesToPoly* section) {
  // A detach from a former section must not undo the attachment to a newer one.
  if (section != m_section) return;
  m_section = nullptr;
  Rebind();
}

bool CInstStreamPolyToMonoBase::IsStreamActive() {
  // An end point without outputs counts as inactive.
  return !m_outputs.empty() && m_outputs[0]->L2R_StreamIsActive(NextStamp());
}

// This and the next two methods pass the section's walk on to input 0, so the components before
// the end point are laid out, initialised and compiled in the voice blocks, not in the main block.
void CInstStreamPolyToMonoBase::AllocatePolyOffsets(int pass, int& offset) {
  if (!m_inputs.empty()) m_inputs[0]->AllocateOffsets(pass, offset);
}

void CInstStreamPolyToMonoBase::InitPolySound(int stamp, CInitVariableList* list) {
  if (!m_inputs.empty()) m_inputs[0]->R2L_InitSound(stamp, list);
}

void CInstStreamPolyToMonoBase::CompilePolyStage(int pass, int stage, BYTE* buffer, int& offset) {
  if (!m_inputs.empty()) m_inputs[0]->Compile(pass, stage, buffer, offset);
}

void CInstStreamPolyToMonoBase::RelinkPoly(int pass) {
  if (!m_outputs.empty()) m_outputs[0]->L2R_ReLink(pass);
}

void CInstStreamPolyToMonoBase::PolyCodeBuilt(int pass) {
  // The process table is bound afresh before output 1 triggers, so listeners find the new state.
  Rebind();
  if (m_outputs.size() > 1) m_outputs[1]->L2R_TriggerId(pass);
}

// ---- the family ----

#define QM_FACTORY(cls)                                                         \
  CInst* cls::Create(int typeId, CInstCustom* parent, const float* position) { \
    return new (std::nothrow) cls(typeId, parent, position);                    \
  }

// Create returns null when memory runs out, as the allocation does not throw.
QM_FACTORY(CInstStreamPolyToMono)
QM_FACTORY(CInstStreamPolyToMonoMax)
QM_FACTORY(CInstStreamPolyToMonoMin)
QM_FACTORY(CInstStreamPolyToMonoHop)
QM_FACTORY(CInstStreamPolyToMonoSelective)
QM_FACTORY(CInstStreamMonoToPoly)

CInstStreamPolyToMono::CInstStreamPolyToMono(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamPolyToMonoBase(typeId, parent, position) {
  const bool packed = typeId == 1173;
  // Both forms need their own key because their texts differ by the lane fold.
  UseTemplate(packed ? "CInstStreamPolyToPackedMono" : "CInstStreamPolyToMono", FoldText(Fold::Sum, packed));
}

CInstStreamPolyToMonoMax::CInstStreamPolyToMonoMax(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamPolyToMonoBase(typeId, parent, position) {
  const bool packed = typeId == 1175;
  UseTemplate(packed ? "CInstStreamPolyToPackedMonoMax" : "CInstStreamPolyToMonoMax", FoldText(Fold::Max, packed));
}

CInstStreamPolyToMonoMin::CInstStreamPolyToMonoMin(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamPolyToMonoBase(typeId, parent, position) {
  const bool packed = typeId == 1174;
  UseTemplate(packed ? "CInstStreamPolyToPackedMonoMin" : "CInstStreamPolyToMonoMin", FoldText(Fold::Min, packed));
}

CInstStreamPolyToMonoHop::CInstStreamPolyToMonoHop(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamPolyToMonoBase(typeId, parent, position) {
  const bool packed = typeId == 1176;
  UseTemplate(packed ? "CInstStreamPolyToPackedMonoHop" : "CInstStreamPolyToMonoHop", HopText(packed));
  // The mask is a member, so its address holds for the life of the object and one patch is enough.
  if (m_code) m_code->PatchSymbol("p_hopSamples", (uintptr_t)&m_hopMask);
}

void CInstStreamPolyToMonoHop::L2R_TriggerId(int stamp, int in) {
  if (in != 1 || !m_engine || m_inputs.size() < 2) return;
  CSingleLock lock(&GetGlobalEngineMutex());
  const int n = m_inputs[1]->R2L_GetInt(stamp);
  int period = 1;
  // A count of 0 or less collects every sample; 1 and 2 both give period 2. Above that the period
  // is the next power of two, at most 4096: 5 gives 8 and mask 7, 5000 gives 4096 and mask 4095.
  // Only a power of two makes period - 1 a usable bit mask.
  if (n == 1) period = 2;
  else if (n > 1) {
    period = 2;
    while (period < n && period < 4096) period *= 2;
  }
  m_hopMask = period - 1;
}

CInstStreamPolyToMonoSelective::CInstStreamPolyToMonoSelective(int typeId, CInstCustom* parent,
                                                               const float* position)
    : CInstStreamPolyToMonoBase(typeId, parent, position) {
  UseTemplate("CInstStreamPolyToMonoSelective", SelectiveText());
}

void CInstStreamPolyToMonoSelective::Initialise() {
  CInstStreamPolyToMonoBase::Initialise();
  if (m_engine && m_inputs.size() > 1) L2R_LinkChanged(NextStamp(), 1);
}

void CInstStreamPolyToMonoSelective::BindExtraInputs(int pass) {
  if (!m_code || m_inputs.size() < 2) return;
  const int offset = m_inputs[1]->R2L_GetOffset(pass);
  if (offset != -1) m_code->BindVariable("inSelect", (uint32_t)offset);
}

void CInstStreamPolyToMonoSelective::R2L_AllocateOffsets(int pass, int& cursor, int out) {
  // The selection is laid out first, because the base class asks for its offset through
  // BindExtraInputs.
  if (m_inputs.size() > 1) m_inputs[1]->AllocateOffsets(pass, cursor);
  CInstStreamPolyToMonoBase::R2L_AllocateOffsets(pass, cursor, out);
}

void CInstStreamPolyToMonoSelective::R2L_Compile(int pass, int stage, BYTE* buffer, int& position, int out) {
  // The selection's code must come before this component's code, which reads its value in the same
  // sample.
  if (m_inputs.size() > 1) m_inputs[1]->Compile(pass, stage, buffer, position);
  CInstStreamPolyToMonoBase::R2L_Compile(pass, stage, buffer, position, out);
}

void CInstStreamPolyToMonoSelective::R2L_InitData(int stamp, CMonoSoundProcess* process, int out) {
  if (m_inputs.size() > 1) m_inputs[1]->R2L_InitData(stamp, process);
  CInstStreamPolyToMonoBase::R2L_InitData(stamp, process, out);
}

// ---- CInstStreamMonoToPoly ----

CInstStreamMonoToPoly::CInstStreamMonoToPoly(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position), IStreamEndPoint(m_engine) {
  if (m_engine) {
    // Copies lane 0 of the mono input to all four lanes and stores them in m_value. The voices
    // read that cell by its address, since neither side can reach the other's data block by
    // offset. Both movaps accesses need 16-byte alignment.
    m_monoCode.reset(CloneTemplate("CInstStreamMonoToPolyM",
                                   "__const p_value;movaps xmm0,in;shufps xmm0,xmm0,0;mov rax,p_value;movaps [rax],xmm0;"));
    m_polyCode.reset(
        CloneTemplate("CInstStreamMonoToPolyP", "__const p_value;mov rax,p_value;movaps xmm0,[rax];movaps out,xmm0;"));
    if (m_monoCode) m_monoCode->PatchSymbol("p_value", (uintptr_t)m_value);
    if (m_polyCode) m_polyCode->PatchSymbol("p_value", (uintptr_t)m_value);
  }
  IStreamEndPoint::Register();
}

CInstStreamMonoToPoly::~CInstStreamMonoToPoly() { IStreamEndPoint::Unregister(); }

void CInstStreamMonoToPoly::Detach(CInst* context) {
  CInst::Detach(context);
  IStreamEndPoint::Unregister();
}

void CInstStreamMonoToPoly::Attach(CInst* context) {
  CInst::Attach(context);
  IStreamEndPoint::Register();
}

void CInstStreamMonoToPoly::R2L_AllocateOffsets(int pass, int& cursor, int) {
  if (pass == m_polyLayoutPass) return;
  m_polyLayoutPass = pass;
  if (m_polyCode) m_polyCode->BindVariable("out", (uint32_t)cursor);
  m_outputOffset = cursor;
  cursor += 32;
}

void CInstStreamMonoToPoly::R2L_Compile(int pass, int stage, BYTE* buffer, int& position, int) {
  // The stage is tested first because it indexes a four-element array.
  if (stage < 0 || stage > 3 || pass == m_polyCompilePasses[stage]) return;
  m_polyCompilePasses[stage] = pass;
  if (m_polyCode) AppendCodeStage(*m_polyCode, stage, buffer, position);
}

void CInstStreamMonoToPoly::R2L_InitSound(int stamp, CInitVariableList* list, int) {
  if (stamp == m_polyInitSoundStamp) return;
  m_polyInitSoundStamp = stamp;
  if (!m_polyCode || !list) return;
  if (CVar* out = m_polyCode->FindVariable("out")) list->Add(out);
}

void CInstStreamMonoToPoly::L2R_ReLink(int stamp, int) {
  // A relink on the mono side concerns the main process, so the main output is told, and only once
  // a sound has been built.
  if (m_engine && m_engine->IsSoundBuilt()) m_engine->SendToMainOutput(stamp);
}

void CInstStreamMonoToPoly::L2R_OffsetChange(int pass, CInst*, int) {
  if (pass == m_offsetChangePass) return;
  m_offsetChangePass = pass;
  if (!m_monoCode || !m_monoCode->FindVariable("in") || m_inputs.empty()) return;
  const int offset = m_inputs[0]->R2L_GetOffset(pass);
  if (offset >= 0) m_monoCode->BindVariable("in", (uint32_t)offset);
}

void CInstStreamMonoToPoly::L2R_Request(int stamp, int kind, CRequestList& list, int) {
  if (kind != 0 || stamp == m_requestStamp) return;
  // Both request directions share this stamp, so one search passes here once and a loop of links
  // comes to an end.
  m_requestStamp = stamp;
  for (CConnectorOut* out : m_outputs) out->L2R_Request(stamp, kind, list);
  for (CConnectorIn* in : m_inputs) in->R2L_Request(stamp, kind, list);
}

void CInstStreamMonoToPoly::R2L_Request(int stamp, int kind, CRequestList& list, int) {
  if (kind != 0 || stamp == m_requestStamp) return;
  m_requestStamp = stamp;
  for (CConnectorIn* in : m_inputs) in->R2L_Request(stamp, kind, list);
  for (CConnectorOut* out : m_outputs) out->L2R_Request(stamp, kind, list);
}

void CInstStreamMonoToPoly::CompileEndPoint(int stamp, int stage, uint8_t* buffer, int& position) {
  if (stage < 0 || stage > 3 || stamp == m_monoCompilePasses[stage]) return;
  m_monoCompilePasses[stage] = stamp;
  // The input's code goes first, so the cell receives the value of the current sample.
  if (!m_inputs.empty()) m_inputs[0]->Compile(stamp, stage, buffer, position);
  if (m_monoCode) AppendCodeStage(*m_monoCode, stage, buffer, position);
}

void CInstStreamMonoToPoly::AllocateEndPoint(int stamp, int& dataSize) {
  if (stamp == m_monoLayoutPass) return;
  m_monoLayoutPass = stamp;
  if (!m_monoCode || m_inputs.empty()) return;
  // The input must have its place before its offset can be asked for.
  m_inputs[0]->AllocateOffsets(stamp, dataSize);
  const int offset = m_inputs[0]->R2L_GetOffset(stamp);
  if (offset >= 0) m_monoCode->BindVariable("in", (uint32_t)offset);
}

void CInstStreamMonoToPoly::InitEndPointData(int stamp, uint8_t*) {
  CMonoSoundProcess* process = nullptr;
  // The process is taken from the main output; the data block passed in is not used.
  if (m_engine)
    if (IAudioOutputProcessing* main = m_engine->GetMainOutput()) process = main->GetSoundProcess();
  m_initialisedProcess = process;
  if (stamp == m_monoInitStamp) return;
  m_monoInitStamp = stamp;
  if (!m_inputs.empty() && process) m_inputs[0]->R2L_InitData(stamp, process);
}

// ---- voice fields ----

CInstStreamPolyId::CInstStreamPolyId(int typeId, CInstCustom* parent, const float* position, int offset)
    : CInst((uint16_t)typeId, parent, position), m_offset(offset) {}

void CInstStreamPolyId::Initialise() {
  CInst::Initialise();
  UpdateOffset(NextStamp());
}

void CInstStreamPolyId::L2R_TriggerId(int stamp, int) {
  // The offset must be current before the listeners are told, as they answer by asking for it.
  UpdateOffset(stamp);
  if (!m_outputs.empty()) m_outputs[0]->L2R_OffsetChange(stamp, this);
}

void CInstStreamPolyTag::UpdateOffset(int stamp) {
  // Tags are 16 bytes apart, one float for each of four voices. Input 3 gives 48 bytes past the
  // first tag, 20 is clamped to 15 and gives 240, and a missing input means tag 0.
  const int n = m_inputs.empty() ? 0 : std::clamp(m_inputs[0]->R2L_GetInt(stamp), 0, 15);
  m_offset = kVoiceTagsOffset + 16 * n;
}

CInst* CInstStreamPolyChannelId::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamPolyChannelId(typeId, parent, position, kVoiceChannelIdOffset);
}
CInst* CInstStreamPolyNoteId::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamPolyNoteId(typeId, parent, position, kVoiceNoteIdOffset);
}
CInst* CInstStreamPolyVoiceId::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamPolyVoiceId(typeId, parent, position, kVoiceIdOffset);
}
CInst* CInstStreamPolyTag::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamPolyTag(typeId, parent, position, kVoiceTagsOffset);
}
