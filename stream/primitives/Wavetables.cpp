#include "stream/primitives/Wavetables.h"

#include <cmath>

#include "asm/CCompiledCode.h"
#include "asm/CVar.h"
#include "engine/MemBuffer.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/root/CSynth.h"
#include "stream/primitives/detail/TemplateText.h"

using namespace qm::stream::detail;

namespace {

constexpr int kLastWave = 1023;
constexpr int kSamples = 2048;
constexpr int kWaveShift = 11;

// The wave comes from an exact 1 / frequency: the approximate reciprocal falls just
// short of whole numbers, so at frequencies such as -0.5 it chose the neighbouring
// wave of the one whose harmonics fit. The ramp stays within -1 ... 1 and the
// interpolation's weight within -0.5 ... 0.5 whatever the inputs: a NaN, an infinity or
// a value past the integer conversion's range (which the whole part's removal cannot
// take off) gives an end of the range instead, so one such frequency sample leaves no
// NaN in the ramp and the next valid one sounds again; every valid input stays inside
// the ranges and sounds as before.
std::string OscText(const char* table) {
  return Format("float fLASTWAVE=%d;", kLastWave) + Format("int iWAVEMASK=%d;", kLastWave) +
         Format("float fSAMPLES=%d;", kSamples) + Format("int iSAMPLEMASK=%d;", kSamples - 1) +
         "int iONE=1;float fHALF=0.5;float ramp=0;float lastsync=0;int tmp=0;float sample1=0.0;float sample2=0.0;"
         "float fONE=1;float fNEGONE=-1;float fNEGHALF=-0.5;movaps xmm0,in2;movaps xmm1,lastsync;movaps lastsync,xmm0;andnps xmm1,xmm0;movaps xmm0,in0;"
         "movaps xmm4,fONE;divps xmm4,xmm0;minps xmm4,fLASTWAVE;cvttps2dq xmm7,xmm4;pand xmm7,iWAVEMASK;" +
         Format("pslld xmm7,%d;", kWaveShift) +
         "andnps xmm1,ramp;mulps xmm0,fHALF;addps xmm0,xmm1;cvttps2dq xmm2,xmm0;cvtdq2ps xmm2,xmm2;subps xmm0,xmm2;"
         "maxps xmm0,fNEGONE;minps xmm0,fONE;movaps ramp,xmm0;addps xmm1,in1;mulps xmm1,fSAMPLES;cvtps2dq xmm2,xmm1;"
         "cvtdq2ps xmm2,xmm2;subps xmm2,xmm1;maxps xmm2,fNEGHALF;minps xmm2,fHALF;cvtps2dq xmm4,xmm1;movaps xmm1,xmm4;pand xmm4,iSAMPLEMASK;paddd xmm4,xmm7;movaps tmp,xmm4;" +
         ReadFloatTable(table, "tmp", "sample1") +
         "paddd xmm1,iONE;pand xmm1,iSAMPLEMASK;paddd xmm1,xmm7;movaps tmp,xmm1;" +
         ReadFloatTable(table, "tmp", "sample2") +
         "movaps xmm3,sample1;movaps xmm1,xmm3;subps xmm3,sample2;mulps xmm3,xmm2;addps xmm3,xmm1;movaps out0,xmm3;";
}

// One lane pair of the double oscillator: wave index pair into `wave`, table
// position pair into `index`, the interpolation weight into weight[pair].
std::string OscDoublePair(int pair, const char* edge, const char* wave, const char* index) {
  return Format("movapd %s,dONE[%d];divpd %s,in0[%d];minpd %s,dLASTWAVE[%d];cvttpd2dq %s,%s;", wave, pair, wave, pair,
                wave, pair, wave, wave) +
         Format("movapd xmm1,%s;andnpd xmm1,ramp[%d];movapd xmm0,in0[%d];mulpd xmm0,dHALF[%d];addpd xmm0,xmm1;", edge,
                pair, pair, pair) +
         "cvttpd2dq xmm2,xmm0;cvtdq2pd xmm2,xmm2;subpd xmm0,xmm2;" +
         Format("maxpd xmm0,dNEGONE[%d];minpd xmm0,dONE[%d];", pair, pair) +
         Format("movapd ramp[%d],xmm0;addpd xmm1,in1[%d];mulpd xmm1,dSAMPLES[%d];cvtpd2dq %s,xmm1;", pair, pair, pair,
                index) +
         Format("cvtdq2pd xmm2,%s;subpd xmm1,xmm2;maxpd xmm1,dNEGHALF[%d];minpd xmm1,dHALF[%d];movapd weight[%d],xmm1;",
                index, pair, pair, pair);
}

std::string OscDoubleText(const char* table) {
  return "streamdoublein in0;streamdoublein in1;streamboolin in2;streamdoubleout out0;" +
         Format("double dLASTWAVE=%d;", kLastWave) + Format("int iWAVEMASK=%d;", kLastWave) +
         Format("double dSAMPLES=%d;", kSamples) + Format("int iSAMPLEMASK=%d;", kSamples - 1) +
         "double dONE=1.0;double dNEGONE=-1.0;int iONE=1;double dHALF=0.5;double dNEGHALF=-0.5;double ramp=0;float lastsync=0;int tmp=0;double sample1=0.0;"
         "double sample2=0.0;double weight=0.0;"
         "movaps xmm0,in2;movaps xmm6,lastsync;movaps lastsync,xmm0;andnps xmm6,xmm0;movaps xmm7,xmm6;"
         "shufps xmm6,xmm6,80;shufps xmm7,xmm7,250;" +
         OscDoublePair(0, "xmm6", "xmm4", "xmm3") + OscDoublePair(2, "xmm7", "xmm5", "xmm6") +
         "shufps xmm4,xmm5,68;pand xmm4,iWAVEMASK;" + Format("pslld xmm4,%d;", kWaveShift) +
         "shufps xmm3,xmm6,68;movaps xmm1,xmm3;pand xmm3,iSAMPLEMASK;paddd xmm3,xmm4;pslld xmm3,3;movaps tmp,xmm3;" +
         ReadDoubleTable(table, "tmp", "sample1") +
         "paddd xmm1,iONE;pand xmm1,iSAMPLEMASK;paddd xmm1,xmm4;pslld xmm1,3;movaps tmp,xmm1;" +
         ReadDoubleTable(table, "tmp", "sample2") +
         "movapd xmm0,sample2[0];subpd xmm0,sample1[0];mulpd xmm0,weight[0];addpd xmm0,sample1[0];movapd out0[0],xmm0;"
         "movapd xmm0,sample2[2];subpd xmm0,sample1[2];mulpd xmm0,weight[2];addpd xmm0,sample1[2];movapd out0[2],xmm0;";
}

// The symbols reach the code through rax; a reader whose sample mask is 0 (no
// table of at least one wave of two samples) holds, as it does without memory. Its
// ramp and weight are kept within their ranges as the oscillators' are.
std::string TableReadText() {
  std::string text =
      "memrefin mem;__const p_floatSampleMul;__const p_floatWaveLimit;__const p_intSampleMask;__const p_intWaveMask;"
      "__const p_intBits;int iONE=1;float fNEGHALF=-0.5;float fHALF=0.5;float ramp=0.0;float fRest=0.0;"
      "float fUpper=0.0;float fLower=0.0;float prev=0.0;float tmp;float fONE=1;float fNEGONE=-1;float fZERO=0;movaps xmm0,in3;movaps xmm7,prev;movaps prev,xmm0;"
      "andnps xmm7,xmm0;andnps xmm7,ramp;push rcx;mov rcx,mem[0];cmp rcx,0;jz end;"
      "mov rax,p_intSampleMask;mov eax,[rax];cmp eax,0;jz end;"
      "movaps xmm3,in1;rcpps xmm0,xmm3;mov rax,p_floatWaveLimit;minps xmm0,[rax];addps xmm0,fNEGHALF;"
      "cvtps2dq xmm6,xmm0;mov rax,p_intWaveMask;pand xmm6,[rax];mov rax,p_intBits;pslld xmm6,[rax];"
      "mulps xmm3,fHALF;addps xmm3,xmm7;cvttps2dq xmm4,xmm3;cvtdq2ps xmm4,xmm4;subps xmm3,xmm4;maxps xmm3,fNEGONE;"
      "minps xmm3,fONE;movaps ramp,xmm3;"
      "addps xmm7,in2;mov rax,p_floatSampleMul;mulps xmm7,[rax];cvtps2dq xmm5,xmm7;movaps xmm4,xmm5;paddd xmm5,iONE;"
      "cvtps2dq xmm2,xmm7;cvtdq2ps xmm2,xmm2;subps xmm2,xmm7;addps xmm2,fNEGHALF;maxps xmm2,fNEGONE;minps xmm2,fZERO;"
      "mov rax,p_intSampleMask;"
      "movaps xmm7,[rax];pand xmm4,xmm7;paddd xmm4,xmm6;movaps tmp,xmm4;";
  for (int k = 0; k < 4; ++k) text += Format("mov eax,tmp[%d]; fld [rax*4+rcx]; fstp fLower[%d];", k, k);
  text += "pand xmm5,xmm7;paddd xmm5,xmm6;movaps tmp,xmm5;";
  for (int k = 0; k < 4; ++k) text += Format("mov eax,tmp[%d]; fld [rax*4+rcx]; fstp fUpper[%d];", k, k);
  return text +
         "movaps xmm0,fLower;movaps xmm1,xmm0;subps xmm0,fUpper;mulps xmm0,xmm2;addps xmm0,xmm1;movaps out0,xmm0;"
         "end:pop rcx;";
}

}  // namespace

#define QM_OSC_BODY(cls, text)                                                  \
  cls::cls(int typeId, CInstCustom* parent, const float* position)              \
      : CInstStreamBase((uint16_t)typeId, parent, position) {                   \
    CompileOnce(*this, #cls, [] { return text; });                              \
  }

// Older saw ids all become the current one.
CInstStreamOscSaw::CInstStreamOscSaw(int, CInstCustom* parent, const float* position)
    : CInstStreamBase(27, parent, position) {
  CompileOnce(*this, "CInstStreamOscSaw", [] { return OscText("sawtooth"); });
}
CInstStreamOscSawDouble::CInstStreamOscSawDouble(int, CInstCustom* parent, const float* position)
    : CInstStreamBase(1149, parent, position) {
  CompileOnce(*this, "CInstStreamOscSawDouble", [] { return OscDoubleText("dsawtooth"); });
}
QM_OSC_BODY(CInstStreamOscTriangle, OscText("triangle"))
QM_OSC_BODY(CInstStreamOscTriangleDouble, OscDoubleText("dtriangle"))

CInstStreamTableRead::CInstStreamTableRead(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamBase((uint16_t)typeId, parent, position) {
  CompileOnce(*this, "CInstStreamTableRead", [] { return TableReadText(); });
  if (!m_code) return;
  PatchSymbol("p_floatSampleMul", m_floatSampleMul);
  PatchSymbol("p_intSampleMask", m_intSampleMask);
  PatchSymbol("p_intWaveMask", m_intWaveMask);
  PatchSymbol("p_floatWaveLimit", m_floatWaveLimit);
  PatchSymbol("p_intBits", m_intBits);
  if (CVar* mem = m_code->FindVariable("mem"); mem && !m_inputs.empty()) {
    m_memSource = std::make_unique<CPinValueSource>(m_inputs[0]);
    mem->SetConnector(m_memSource.get());
  }
}

CInst* CInstStreamTableRead::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamTableRead(typeId, parent, position);
}

void CInstStreamTableRead::L2R_TriggerId(int stamp, int in) { Rebind(stamp, in); }
void CInstStreamTableRead::L2R_LinkChanged(int stamp, int in) { Rebind(stamp, in); }

// Under the engine mutex: the running blocks get the new address while no sample
// runs, and the shape never pairs with another memory's address.
void CInstStreamTableRead::Rebind(int stamp, int in) {
  if (in != 0 || !m_code || m_inputs.empty()) return;
  CSingleLock lock(&GetGlobalEngineMutex());
  m_code->ReinitVariable("mem", stamp);
  MemBuffer* mem = m_inputs[0]->R2L_GetMem(stamp);
  if (!mem) return;
  const int64_t bytes = mem->m_samples && mem->m_byteLength > 0 ? mem->m_byteLength : 0;
  const int a = (int)std::sqrt((double)bytes * 0.125);
  int bits = 0;
  for (int n = a; n > 0; n >>= 1) ++bits;
  // Fewer than two floats give no wave: every value 0, so the code holds.
  for (int k = 0; k < 4; ++k) {
    m_floatSampleMul[k] = a > 0 ? (float)(2 * a) : 0.0f;
    m_intSampleMask[k] = a > 0 ? 2 * a - 1 : 0;
    m_intWaveMask[k] = a > 0 ? a - 1 : 0;
    m_floatWaveLimit[k] = a > 0 ? (float)(a - 1) : 0.0f;
    m_intBits[k] = 0;
  }
  m_intBits[0] = a > 0 ? bits : 0;
}
