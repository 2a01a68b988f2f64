/*
 * Builds assembler text for streams fed from outside the data block and connects the compiled code
 * to data held by its object. Constructors compile the text first, then patch symbols with the
 * addresses of member buffers or bind the variable mem to input 0. After that, control flows
 * through the handlers: MIDI messages rewrite a four-lane value, array triggers copy elements into
 * a buffer, and pin or link changes make the code fetch its memory reference again under the
 * engine mutex. The running code reads the buffers without a lock, so they must stay aligned and
 * live as long as the code does.
 */
#include "stream/primitives/MidiAndMemory.h"

#include <algorithm>
#include <cstring>

#include "asm/CCompiledCode.h"
#include "asm/CVar.h"
#include "engine/CMidiMessage.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/root/CSynth.h"
#include "stream/primitives/detail/TemplateText.h"

using namespace qm::stream::detail;

namespace {

// The movaps load needs a 16-byte aligned address, which is why the patched m_value is declared
// with alignas(16).
const char kMidiValueText[] = "__const p_address;mov rax,p_address;movaps xmm0,[rax];movaps out0,xmm0;";

// The position is rounded, then masked with 2047, so it wraps instead of being clamped: 2050 reads
// element 2, and -1 reads element 2047 because the mask works on the two's complement bits.
std::string FloatArrayReadText() {
  return "int mask = 2047;int tmp;__const p_buffer;cvtps2dq xmm0,in1;pand xmm0,mask;movaps tmp,xmm0;" +
         ReadFloatTable("p_buffer", "tmp", "out0");
}

// One lane of the single-memory reader: a one-channel memory gives its sample to
// both outputs, a memory of more channels its interleaved pair.
std::string ReadLanes(bool stereo) {
  // Positions are clamped to 0 up to the last index in mem[4] before rounding: with last index 9,
  // a position of 12.3 reads frame 9 and -2 reads frame 0. The rcx register is saved because the
  // lanes use ecx as their index, while the hop reader tests it as the sample counter.
  std::string text = "movaps xmm0,in1;maxps xmm0,fZERO;minps xmm0,mem[4];cvtps2dq xmm0,xmm0;movaps iTmp,xmm0;"
                     "push rcx;mov rax,mem[0];";
  // A stereo frame takes 8 bytes, so frame 3 is read at offsets 24 and 28. In the mono case fst
  // keeps the sample on the FPU stack for the second output and fstp then removes it, leaving the
  // stack balanced.
  for (int k = 0; k < 4; ++k)
    text += stereo ? Format("mov ecx,iTmp[%d]; fld [rax+rcx*8]; fstp out0[%d]; fld [rax+rcx*8+4]; fstp out1[%d];", k,
                            k, k)
                   : Format("mov ecx,iTmp[%d]; fld [rax+rcx*4]; fst out0[%d]; fstp out1[%d];", k, k, k);
  // The pop must come before the jump to match the push above. The jump also keeps the mono lanes
  // from falling through into the stereo lanes that follow them in the text.
  return text + "pop rcx;jmp end;";
}

// An empty memory has the last index -1: nothing is read then, not even entry -1.
std::string WaveReadBody() {
  // The channel count in mem[3] selects the branch, and a count below 1 reads nothing. On the
  // paths that skip the read, out0 and out1 are not written here.
  return "movss xmm3,mem[4];comiss xmm3,fZERO;jb end;mov rax,mem[3];cmp eax,1;jg stereo;je mono;jmp end;mono:" +
         ReadLanes(false) + "stereo:" + ReadLanes(true) + "end:";
}

// The name mem must match the one that BindMemory and Rebind look up. As the single-memory texts
// use it, mem[0] is the data address, mem[2] the float count, mem[3] the channel count and mem[4]
// the last index as a float.
const char kWaveDeclarations[] = "memrefin mem;float fZERO = 0;int iTmp;";

std::string WaveReadText() { return kWaveDeclarations + WaveReadBody(); }

// The sample counter is masked with the value at p_hop, and a nonzero result skips the read. With
// a mask of 3, samples 0, 4 and 8 read and those between them leave the outputs unwritten.
std::string WaveReadHopText() {
  return kWaveDeclarations + std::string("__const p_hop;mov rax,p_hop;mov eax,[rax];and eax,ecx;cmp eax,0;jnz end;") +
         WaveReadBody();
}

// A lane whose memory is empty (last index below 0) is skipped rather than read at -1.
const char kWaveArrayReadText[] =
    "memarrayrefin mem;float fZERO=0;int iWave;int iIdx;float fLimit;cmp mem[0],0;jz bypass;movaps xmm0,in1;"
    "maxps xmm0,fZERO;minps xmm0,mem[2];cvtps2dq xmm0,xmm0;movaps iWave,xmm0;push rbx;push rcx;push rdx;"
    "mov rcx,mem[7];mov eax,iWave[0]; mov eax,[rcx+rax*4]; mov fLimit[0],eax;mov eax,iWave[1]; "
    "mov eax,[rcx+rax*4]; mov fLimit[1],eax;mov eax,iWave[2]; mov eax,[rcx+rax*4]; mov fLimit[2],eax;"
    "mov eax,iWave[3]; mov eax,[rcx+rax*4]; mov fLimit[3],eax;movaps xmm0,in2;maxps xmm0,fZERO;minps xmm0,fLimit;"
    "cvtps2dq xmm0,xmm0;movaps iIdx,xmm0;mov edx,3;loopStart:mov ecx,fLimit[rdx*4];cmp ecx,0;jl chanDone;"
    "mov eax,iWave[rdx*4];mov rcx,mem[4];mov ecx,[rcx+rax*4];cmp ecx,1;jg stereo;je mono;jmp end;"
    "mono:mov rbx,mem[5];mov rax,[rbx+rax*8];mov ebx,iIdx[rdx*4];mov ecx,[rax+rbx*4];mov out0[rdx*4],ecx;"
    "mov out1[rdx*4],ecx;jmp chanDone;stereo:mov rbx,mem[5];mov rax,[rbx+rax*8];mov ebx,iIdx[rdx*4];"
    "mov ecx,[rax+rbx*8];mov out0[rdx*4],ecx;mov ecx,[rax+rbx*8+4];mov out1[rdx*4],ecx;chanDone:sub edx,1;jl end;"
    "jmp loopStart;end:pop rdx;pop rcx;pop rbx;bypass:";

// The lanes of a writer, lane 0 first; a process that is not a poly process stops
// after lane 0 has written. `store` writes lane %d at index ecx.
std::string WriteLanes(const char* store) {
  std::string text;
  // A lane whose mask is 0 jumps over its own store. Both format arguments are the lane number,
  // since the stereo store names two inputs and the mono store one.
  for (int k = 0; k < 4; ++k) {
    text += Format("cmp iMask[%d],0;je sse%ddone;mov ecx,iTmp[%d];", k, k, k) + Format(store, k, k);
    if (k == 0) text += "cmp _IS_POLY_PROCESS,0;je sse3done;";
    text += Format("sse%ddone:", k);
  }
  return text;
}

// The input is passed to out0 before the address test, so it comes through even without a memory.
// Unlike the readers, a position past the end is dropped, not clamped, and the test precedes
// rounding: with last index 9, 9.4 writes nothing. Negative positions write at 0. An empty memory
// has last index -1, which no clamped position can meet.
std::string WaveWriteMonoText() {
  return "memrefin mem;float fZERO = 0;int iTmp;int iMask;movaps xmm2,in2;movaps out0,xmm2;mov rax,mem[0];cmp rax,0;"
         "je end;movaps xmm0,in1;maxps xmm0,fZERO;movaps xmm1,xmm0;cvtps2dq xmm0,xmm0;movaps iTmp,xmm0;"
         "cmpleps xmm1,mem[4];andps xmm1,_CHANNEL_MASK_OFFSET;movaps iMask,xmm1;mov rax,mem[0];push rcx;" +
         WriteLanes(" fld in2[%d]; fstp [rax+rcx*4];") + "pop rcx;end:";
}

// The limit comes from the float count whatever the channels: (count / 2) - 1, as the
// largest float not above it (the nearest one may be the pair count itself above 2^24
// pairs, and a write there passes the end) and below 2^31, where the conversion of a
// position to an integer stops giving the position. The count's low 32 bits are taken,
// which is never more than the count.
std::string WaveWriteStereoText() {
  // For 33554440 floats the last pair is 16777219, which converts to the float 16777220, one pair
  // too far; lowering its bit pattern by one gives 16777218. Shifting the index left by one turns
  // pairs into floats, so pair 5 writes floats 10 and 11. The doubled index still fits in 32
  // unsigned bits because of the upper bound on the limit.
  return "memrefin mem;float fZERO = 0;float fONE = 1;int iTmp;int iMask;float fLimit;movaps xmm2,in2;"
         "movaps out0,xmm2;movaps xmm3,in3;movaps out1,xmm3;mov rax,mem[0];cmp rax,0;je end;mov rax,mem[2];"
         "shr eax,1;sub eax,1;cmp eax,2147483520;jle limitSet;mov eax,2147483520;limitSet:cvtsi2ss xmm4,eax;"
         "push rcx;cvttss2si ecx,xmm4;cmp ecx,eax;jle limitBelow;movd ecx,xmm4;sub ecx,1;movd xmm4,ecx;"
         "limitBelow:pop rcx;shufps xmm4,xmm4,0;movaps xmm0,in1;maxps xmm0,fZERO;"
         "movaps xmm1,xmm0;cvtps2dq xmm0,xmm0;pslld xmm0,1;movaps iTmp,xmm0;cmpleps xmm1,xmm4;"
         "andps xmm1,_CHANNEL_MASK_OFFSET;movaps iMask,xmm1;mov rax,mem[0];push rcx;" +
         WriteLanes(" fld in2[%d]; fstp [rax+rcx*4]; fld in3[%d]; fstp [rax+rcx*4+4];") + "pop rcx;end:";
}

// Gives null for an input that does not exist, so callers test the result before they pull from
// it.
CConnectorIn* Input(const std::vector<CConnectorIn*>& inputs, int n) {
  return n >= 0 && n < (int)inputs.size() ? inputs[(size_t)n] : nullptr;
}

bool IsLinked(CConnectorIn* pin) { return pin && !pin->GetLinks().empty(); }

}  // namespace

// MIDI values -----------------------------------------------------------------

CInstStreamMidiValue::CInstStreamMidiValue(int typeId, CInstCustom* parent, const float* position, const char* key)
    : CInstStreamBase((uint16_t)typeId, parent, position) {
  CompileOnce(*this, key, [] { return std::string(kMidiValueText); });
  // The address belongs to this object, so the buffer has to remain in place for as long as the
  // code can run.
  PatchSymbol("p_address", m_value);
}

// The same value goes to all four lanes, so every voice in the vector sees it.
void CInstStreamMidiValue::Publish(float value) {
  alignas(16) const float lanes[4] = {value, value, value, value};
  std::memcpy(m_value, lanes, sizeof lanes);
}

CInstStreamMidiAftertouch::CInstStreamMidiAftertouch(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamMidiValue(typeId, parent, position, "CInstStreamMidiAftertouch") {}

CInst* CInstStreamMidiAftertouch::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamMidiAftertouch(typeId, parent, position);
}

void CInstStreamMidiAftertouch::L2R_Midi(int, const CMidiMessage& message, int) {
  // Data byte 1 runs from 0 to 127 and maps to 0 to 1, so 64 gives about 0.504. Other messages
  // leave the last value standing.
  if (message.GetStatus() == 0xD0) Publish((float)message.GetData1() / 127.0f);
}

CInstStreamMidiPitchBend::CInstStreamMidiPitchBend(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamMidiValue(typeId, parent, position, "CInstStreamMidiPitchBend") {}

CInst* CInstStreamMidiPitchBend::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamMidiPitchBend(typeId, parent, position);
}

// The two 7-bit data bytes form a 14-bit number, low part first. The centre, 0 and 64, makes 8192
// and gives 0; the lowest gives -1 and the highest, 16383, about 0.9999, so +1 is not reached.
void CInstStreamMidiPitchBend::L2R_Midi(int, const CMidiMessage& message, int) {
  if (message.GetStatus() == 0xE0)
    Publish((float)(message.GetData1() + 128 * message.GetData2()) * (1.0f / 8192.0f) - 1.0f);
}

CInstStreamMidiCC::CInstStreamMidiCC(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamMidiValue(typeId, parent, position, "CInstStreamMidiCC") {
  AddToInitAfterLoad();
}

CInst* CInstStreamMidiCC::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamMidiCC(typeId, parent, position);
}

// An unlinked pin yields the given default, and its own value is not consulted.
float CInstStreamMidiCC::Setting(int stamp, int in, float unlinked) {
  CConnectorIn* pin = Input(m_inputs, in);
  return IsLinked(pin) ? pin->R2L_GetFloat(stamp) : unlinked;
}

// Until a matching message arrives, the initial value is published as it is, without scaling to
// the range. Later, with a minimum of 200, a maximum of 1000 and a data byte of 64, the result is
// about 603.1.
void CInstStreamMidiCC::Recompute() {
  Publish(m_nothingReceived ? m_initial : m_minimum + (m_maximum - m_minimum) * m_last / 127.0f);
}

// A repeated call keeps m_last and m_nothingReceived, so a controller value already received
// survives and is only rescaled.
void CInstStreamMidiCC::Initialise() {
  CInstStreamBase::Initialise();
  const int stamp = NextStamp();
  CConnectorIn* number = Input(m_inputs, 1);
  m_controller = number ? number->R2L_GetInt(stamp) : 0;
  m_minimum = Setting(stamp, 2, 0.0f);
  m_maximum = Setting(stamp, 3, 1.0f);
  m_initial = Setting(stamp, 4, 0.0f);
  Recompute();
}

void CInstStreamMidiCC::L2R_TriggerId(int stamp, int in) {
  switch (in) {
    case 1:
      // A new controller number does not republish: the old value stays until a message with the
      // new number arrives.
      if (CConnectorIn* number = Input(m_inputs, 1)) m_controller = number->R2L_GetInt(stamp);
      return;
    case 2: m_minimum = Setting(stamp, 2, 0.0f); break;
    case 3: m_maximum = Setting(stamp, 3, 1.0f); break;
    case 4: m_initial = Setting(stamp, 4, 0.0f); break;
    default: return;
  }
  Recompute();
}

void CInstStreamMidiCC::L2R_Midi(int, const CMidiMessage& message, int) {
  if (message.GetStatus() != 0xB0 || message.GetData1() != m_controller) return;
  // Nothing sets this back to true, so from here on a change of the initial value no longer
  // affects the output.
  m_nothingReceived = false;
  m_last = (float)message.GetData2();
  Recompute();
}

// Float array -----------------------------------------------------------------

CInstStreamFloatArrayRead::CInstStreamFloatArrayRead(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamBase((uint16_t)typeId, parent, position) {
  CompileOnce(*this, "CInstStreamFloatArrayRead", [] { return FloatArrayReadText(); });
  PatchSymbol("p_buffer", m_buffer);
  AddToInitAfterLoad();
}

CInst* CInstStreamFloatArrayRead::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamFloatArrayRead(typeId, parent, position);
}

// Element by element and without a lock: a sample during the copy may read old and
// new elements side by side.
void CInstStreamFloatArrayRead::Pull(int stamp) {
  CConnectorIn* pin = Input(m_inputs, 0);
  if (!pin) return;
  FloatArrayRef array = pin->R2L_GetFloatArray(stamp);
  // A missing or empty array leaves the earlier contents in the buffer.
  if (!array || array->empty()) return;
  // A longer array is cut at 2048 elements. A shorter one replaces only the start: 100 elements
  // leave entries 100 to 2047 as they were.
  const size_t count = std::min(array->size(), (size_t)kElements);
  for (size_t i = 0; i < count; ++i) m_buffer[i] = (*array)[i];
}

void CInstStreamFloatArrayRead::Initialise() {
  CInstStreamBase::Initialise();
  Pull(NextStamp());
}

void CInstStreamFloatArrayRead::L2R_TriggerId(int stamp, int) { Pull(stamp); }

// Wave memories ----------------------------------------------------------------

CInstStreamWaveMemory::CInstStreamWaveMemory(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamBase((uint16_t)typeId, parent, position) {}

// Must run after CompileOnce, because without m_code it returns with nothing bound. The variable
// gets a raw pointer, so m_source keeps the value source alive on this object.
void CInstStreamWaveMemory::BindMemory() {
  if (!m_code || m_inputs.empty()) return;
  CVar* mem = m_code->FindVariable("mem");
  if (!mem) return;
  m_source = std::make_unique<CPinValueSource>(m_inputs[0]);
  mem->SetConnector(m_source.get());
}

// Rebound runs while the mutex is still held, so a subclass can update its own values together
// with the memory reference. Without code neither step happens.
void CInstStreamWaveMemory::Rebind(int stamp) {
  if (!m_code) return;
  CSingleLock lock(&GetGlobalEngineMutex());
  m_code->ReinitVariable("mem", stamp);
  Rebound();
}

void CInstStreamWaveMemory::L2R_TriggerId(int stamp, int in) {
  if (RebindsOn(in)) Rebind(stamp);
}

void CInstStreamWaveMemory::L2R_LinkChanged(int stamp, int in) {
  if (RebindsOn(in)) Rebind(stamp);
}

CInstStreamWaveRead::CInstStreamWaveRead(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamWaveMemory(typeId, parent, position) {
  CompileOnce(*this, "CInstStreamWaveRead", [] { return WaveReadText(); });
  BindMemory();
}

CInstStreamWaveWriteMono::CInstStreamWaveWriteMono(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamWaveMemory(typeId, parent, position) {
  CompileOnce(*this, "CInstStreamWaveWriteMono", [] { return WaveWriteMonoText(); });
  BindMemory();
}

CInstStreamWaveWriteStereo::CInstStreamWaveWriteStereo(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamWaveMemory(typeId, parent, position) {
  CompileOnce(*this, "CInstStreamWaveWriteStereo", [] { return WaveWriteStereoText(); });
  BindMemory();
}

CInstStreamWaveReadHop::CInstStreamWaveReadHop(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamWaveMemory(typeId, parent, position) {
  CompileOnce(*this, "CInstStreamWaveReadHop", [] { return WaveReadHopText(); });
  PatchSymbol("p_hop", &m_hop);
  BindMemory();
}

CInst* CInstStreamWaveReadHop::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamWaveReadHop(typeId, parent, position);
}

void CInstStreamWaveReadHop::Rebound() {
  CConnectorIn* pin = Input(m_inputs, 2);
  int n = pin ? pin->R2L_GetInt(NextStamp()) : 0;
  // The limit of 12 makes the longest hop 4096 samples; a negative number or a missing pin gives
  // 0, which reads on every sample.
  n = std::clamp(n, 0, 12);
  // One less than a power of two has just the low n bits set: n = 3 gives 7, so the read happens
  // on every 8th sample. The mask stays 0 until the first rebind.
  m_hop = (1 << n) - 1;
}

// The type id passed in is ignored; the base class gets the fixed one.
CInstStreamWaveArrayRead::CInstStreamWaveArrayRead(int, CInstCustom* parent, const float* position)
    : CInstStreamWaveMemory(1183, parent, position) {
  // This text uses another layout of mem: mem[2] limits the memory number from in1, while mem[4],
  // mem[5] and mem[7] point to tables of channel counts, addresses and last indices, looked up per
  // lane.
  CompileOnce(*this, "CInstStreamWaveArrayRead", [] { return std::string(kWaveArrayReadText); });
  BindMemory();
}

CInst* CInstStreamWaveArrayRead::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamWaveArrayRead(typeId, parent, position);
}

// A trigger on any input rebinds here, whereas the base class first asks RebindsOn.
void CInstStreamWaveArrayRead::L2R_TriggerId(int stamp, int) { Rebind(stamp); }

void CInstStreamWaveArrayRead::L2R_LinkChanged(int stamp, int in) {
  if (in != 0) return;
  Rebind(stamp);
  // The base class handler for wave memories does not forward link changes to CInst; this one
  // does, after the new reference is in place.
  CInst::L2R_LinkChanged(stamp, in);
}
