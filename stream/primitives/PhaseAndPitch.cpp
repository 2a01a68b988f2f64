/*
 * Builds the assembly text for table sines and tangents, oscillators, ramp, impulse, counters and
 * pitch converters, and hands it to CompileOnce from each constructor, so the text is put together
 * only when its key is not cached yet. The code works on four lanes per run; float64 versions
 * split them into two pairs. State that lasts between samples sits in the text's own variables,
 * such as ramp or lastsync, except that counters and pitch converters use member arrays reached
 * through an address. That address must be set after CompileOnce and before the code runs.
 */
#include "stream/primitives/PhaseAndPitch.h"

#include <cmath>
#include <cstring>

#include "asm/CCompiledCode.h"
#include "catalogue/TypeAliases.h"
#include "engine/root/CSynth.h"
#include "platform/sync.h"
#include "stream/primitives/detail/InstanceMemory.h"
#include "stream/primitives/detail/TemplateText.h"

using namespace qm::stream::detail;

namespace {

// Must stay a power of two with the mask one less, because the AND does the wrapping, also for
// negative phases: phase -0.25 gives -16384, which masks to 49152, the entry for 0.75.
constexpr int kTableSize = 65536;
constexpr int kTableMask = 65535;

// Phase times the table size, rounded and masked, in the int lanes of tmp.
std::string FloatTableIndex() {
  // The conversion turns a NaN or an out-of-range product into the lowest int, whose low 16 bits
  // are 0, so such a phase reads entry 0 instead of leaving the table.
  return Format("float fTABLESIZE=%d;", kTableSize) + Format("int iTABLEMASK=%d;", kTableMask) +
         "int tmp=0;movaps xmm0,in0;mulps xmm0,fTABLESIZE;cvtps2dq xmm0,xmm0;pand xmm0,iTABLEMASK;movaps tmp,xmm0;";
}

std::string FloatTableFunction(const char* table) { return FloatTableIndex() + ReadFloatTable(table, "tmp", "out0"); }

std::string FloatTangent() {
  // rcx and rdx hold the two table addresses for all four lanes, so they are saved here and popped
  // in reverse order at the end.
  std::string text = FloatTableIndex() + "push rcx;push rdx;mov rcx,sine;mov rdx,cosine;";
  // Writing eax clears the upper half of rax, so the masked index can be used in a 64-bit address.
  // The sine is loaded first, so the division gives sine over cosine.
  for (int k = 0; k < 4; ++k)
    text += Format("mov eax,tmp[%d];fld [rcx+rax*4];fld [rdx+rax*4];fdivp;fstp out0[%d];", k, k);
  return text + "pop rdx;pop rcx;";
}

// The byte offsets of the four lanes' entries in a float64 table, in tmp.
std::string DoubleTableIndex() {
  // Each conversion leaves two ints in the low half of its register, and shuffle 68 joins the two
  // halves into lanes 0 to 3. The shift by 3 makes byte offsets of 8-byte entries: phase 0.25
  // gives index 16384, then offset 131072.
  return "streamdoublein in0;streamdoubleout out0;" + Format("double dTABLESIZE=%d;", kTableSize) +
         Format("int iTABLEMASK=%d;", kTableMask) +
         "int tmp=0;movapd xmm0,in0[0];mulpd xmm0,dTABLESIZE[0];cvtpd2dq xmm0,xmm0;"
         "movapd xmm1,in0[2];mulpd xmm1,dTABLESIZE[2];cvtpd2dq xmm1,xmm1;"
         "shufps xmm0,xmm1,68;pand xmm0,iTABLEMASK;pslld xmm0,3;movaps tmp,xmm0;";
}

std::string DoubleTableFunction(const char* table) { return DoubleTableIndex() + ReadDoubleTable(table, "tmp", "out0"); }

std::string DoubleTangent() {
  // tmp already holds byte offsets here, so rax is added without the scale of 4 that the float
  // version uses.
  std::string text = DoubleTableIndex() + "push rcx;push rdx;mov rcx,dsine;mov rdx,dcosine;";
  for (int k = 0; k < 4; ++k)
    text += Format("mov eax,tmp[%d];dfld [rcx+rax];dfld [rdx+rax];fdivp;dfstp out0[%d];", k, k);
  return text + "pop rdx;pop rcx;";
}

// The ramp stays within -1 ... 1 whatever the frequency: a NaN, an infinity or a value
// past the integer conversion's range gives an end of the range (the same phase as 0),
// so that it never stays in the ramp and the next valid frequency sounds again.
std::string OscSineText() {
  // The first andnps leaves a mask only where sync is on now and was off last time; the second
  // uses it to zero the ramp there. xmm1 keeps the phase from before the step, so the output
  // starts at phase 0 plus in1. With in0 at 0.5 the ramp steps by 0.25: 0, 0.25, 0.5, 0.75, then 1
  // loses its whole part and is 0 again. The bounds must stay the second operands of maxps and
  // minps, as a NaN in the first then yields the bound.
  return Format("float fTABLESIZE=%d;", kTableSize) + Format("int iTABLEMASK=%d;", kTableMask) +
         "float fHALF=0.5;float fONE=1;float fNEGONE=-1;float ramp=0;float lastsync=0;int tmp=0;movaps xmm2,in2;"
         "movaps xmm1,lastsync;movaps lastsync,xmm2;andnps xmm1,xmm2;andnps xmm1,ramp;movaps xmm0,in0;mulps xmm0,fHALF;"
         "addps xmm0,xmm1;cvttps2dq xmm2,xmm0;cvtdq2ps xmm2,xmm2;subps xmm0,xmm2;maxps xmm0,fNEGONE;minps xmm0,fONE;"
         "movaps ramp,xmm0;addps xmm1,in1;"
         "mulps xmm1,fTABLESIZE;cvtps2dq xmm1,xmm1;pand xmm1,iTABLEMASK;movaps tmp,xmm1;" +
         ReadFloatTable("sine", "tmp", "out0");
}

// Steps of one lane pair of the double sine oscillator: the sync edge of the pair
// in `edge`, the phase p in xmm1, the table index pair left in `index`.
std::string OscSineDoublePair(int pair, const char* edge, const char* index) {
  // Only xmm0 to xmm2 are scratch. The second pair runs after the first, so xmm7 with its edge and
  // xmm3 with the first pair's index must not be touched here.
  return Format("movapd xmm1,%s;andnpd xmm1,ramp[%d];movapd xmm0,in0[%d];mulpd xmm0,dHALF[%d];addpd xmm0,xmm1;", edge,
                pair, pair, pair) +
         "cvttpd2dq xmm2,xmm0;cvtdq2pd xmm2,xmm2;subpd xmm0,xmm2;" +
         Format("maxpd xmm0,dNEGONE[%d];minpd xmm0,dONE[%d];", pair, pair) +
         Format("movapd ramp[%d],xmm0;addpd xmm1,in1[%d];mulpd xmm1,dTABLESIZE[%d];cvtpd2dq %s,xmm1;", pair, pair, pair,
                index);
}

std::string OscSineDoubleText() {
  // The sync mask has 32-bit lanes but the ramp has 64-bit ones, so shuffle 80 doubles lanes 0 and
  // 1 into xmm6, and 250 doubles lanes 2 and 3 into xmm7. Without that, half of a double would be
  // masked by its neighbour's edge.
  return "streamdoublein in0;streamdoublein in1;streamboolin in2;streamdoubleout out0;" +
         Format("double dTABLESIZE=%d;", kTableSize) + Format("int iTABLEMASK=%d;", kTableMask) +
         "double dHALF=0.5;double dONE=1.0;double dNEGONE=-1.0;double ramp=0;float lastsync=0;int tmp=0;"
         "movaps xmm0,in2;movaps xmm6,lastsync;movaps lastsync,xmm0;andnps xmm6,xmm0;movaps xmm7,xmm6;"
         "shufps xmm6,xmm6,80;shufps xmm7,xmm7,250;" +
         OscSineDoublePair(0, "xmm6", "xmm3") + OscSineDoublePair(2, "xmm7", "xmm4") +
         "shufps xmm3,xmm4,68;pand xmm3,iTABLEMASK;pslld xmm3,3;movaps tmp,xmm3;" +
         ReadDoubleTable("dsine", "tmp", "out0");
}

// A count that is not a number, or beyond 2^24 either way (where a step no longer
// moves it), starts again from 0 rather than stay there.
const char kRampText[] =
    "float cnt=0.0;float one=1.0;float half=0.5;float prev=0.0;int iABS=2147483647;float fMOST=16777216;"
    "movaps xmm2,in1;movaps xmm1,prev;movaps prev,xmm2;"
    "andnps xmm1,xmm2;andnps xmm1,cnt;movaps out0,xmm1;movaps xmm0,in0;mulps xmm0,half;addps xmm0,xmm1;"
    "movaps xmm1,xmm0;cmpps xmm1,one,5;andps xmm1,one;subps xmm0,xmm1;movaps xmm1,xmm0;andps xmm1,iABS;"
    "cmpps xmm1,fMOST,2;andps xmm0,xmm1;movaps cnt,xmm0;";

// val is output before it is cleared, so the first run gives 1 and later runs give 0 until val is
// initialised again.
const char kImpulseText[] = "float val = 1.0;movaps xmm0,val;movaps out0,xmm0;xorps xmm0,xmm0;movaps val,xmm0;";

// cell holds an address, not the count. The count is output before 1 is added, so the first sample
// gives 0. movaps needs that address aligned to 16 bytes, which the member array's alignas
// provides.
const char kCounterText[] =
    "float f_increment = 1;double cell = 0;mov rax,cell[0];movaps xmm0,[rax];movaps out0,xmm0;"
    "addps xmm0,f_increment;movaps [rax],xmm0;";

// Four doubles take two registers, so the memory behind cell must be 32 bytes long, with lanes 2
// and 3 at offset 16.
const char kCounterDoubleText[] =
    "streamdoubleout out0;double f_increment = 1;double cell = 0;mov rax,cell[0];movapd xmm0,[rax];"
    "movapd xmm1,[rax+16];movapd out0[0],xmm0;movapd out0[2],xmm1;addpd xmm0,f_increment[0];"
    "addpd xmm1,f_increment[2];movapd [rax],xmm0;movapd [rax+16],xmm1;";

// Splits x = (note - 69) / 12 into a whole part n, found by rounding x - 0.5, and a rest f from 0
// to 1. A polynomial gives 2^f, and n + 127 shifted into the exponent bits gives 2^n. Note 63: x =
// -0.5, n = -1, f = 0.5, so 1.4142 * 0.5 = 0.7071 times the base.
const char kPitchToFreqText[] =
    "__const p_baseNoteFreqs;float inv12=0.0833333;float F69=69;float F0P5=0.5;float a0=1;float a1=0.693147034;"
    "float a2=0.2402295;float a3=0.055484164;float a4=0.009678109;float a5=0.001243999;float a6=0.000217193;"
    "int I127=127;movaps xmm0,in0;subps xmm0,F69;mulps xmm0,inv12;movaps xmm1,xmm0;subps xmm1,F0P5;"
    "cvtps2dq xmm1,xmm1;cvtdq2ps xmm2,xmm1;subps xmm0,xmm2;paddd xmm1,I127;pslld xmm1,23;movaps xmm2,a6;"
    "mulps xmm2,xmm0;addps xmm2,a5;mulps xmm2,xmm0;addps xmm2,a4;mulps xmm2,xmm0;addps xmm2,a3;mulps xmm2,xmm0;"
    "addps xmm2,a2;mulps xmm2,xmm0;addps xmm2,a1;mulps xmm2,xmm0;addps xmm2,a0;mulps xmm2,xmm1;"
    "mov rax,p_baseNoteFreqs;mulps xmm2,[rax];movaps out0,xmm2;";

std::string PitchToFreqDoubleText() {
  // Computes e^y with y = (note - 57) * ln2 / 12 as a series up to y^12, without splitting off
  // octaves, so accuracy falls with distance from note 57. Note 69 gives y = 0.6931 and a factor
  // of 2.
  std::string text = "streamdoublein in0;streamdoubleout out0;__const p_baseNoteFreqs;double basenote=57.0;" +
                     Format("double ln2over12=%.10f;", std::log(2.0) / 12.0) + "double one=1.0;double overf02=0.5;";
  // Starts at 2! because overf02 is written out above as 0.5; the first pass makes it 6 and
  // declares overf03 as 0.1666666667.
  double factorial = 2;
  for (int k = 3; k <= 12; ++k) {
    factorial *= k;
    text += Format("double overf%02d=%.10f;", k, 1.0 / factorial);
  }
  // Per pair: y, then the series term by term, each power from the one before.
  for (int pair = 0; pair <= 2; pair += 2) {
    text += Format("movapd xmm0,in0[%d];subpd xmm0,basenote[%d];mulpd xmm0,ln2over12[%d];", pair, pair, pair) +
            Format("movapd xmm1,xmm0;movapd xmm2,one[%d];addpd xmm2,xmm0;", pair);
    // xmm1 enters step k as y^(k-1) and leaves as y^k, so the terms must be taken in rising order.
    // The two-digit names must match the declarations above.
    for (int k = 2; k <= 12; ++k)
      text += Format("mulpd xmm1,xmm0;movapd xmm3,xmm1;mulpd xmm3,overf%02d[%d];addpd xmm2,xmm3;", k, pair);
    // Both pairs read the same two doubles at the base address, which is why m_base has two
    // entries here and four in the float converter.
    text += Format("mov rax,p_baseNoteFreqs;mulpd xmm2,[rax];movapd out0[%d],xmm2;", pair);
  }
  return text;
}

// Falls back to 44100 without an engine or with a rate that is not positive, so the callers can
// divide by the result.
float EngineRate(const CInst& inst) {
  const CSynth* engine = inst.GetEngine();
  return engine && engine->GetSampleRate() > 0 ? engine->GetSampleRate() : 44100.0f;
}

}  // namespace

// The text argument is placed inside the lambda and is evaluated only if the key is not cached.
// Each class needs its own key, or it would be given another class's code.
#define QM_TEXT_PRIMITIVE_BODY(cls, key, text)                                        \
  cls::cls(int typeId, CInstCustom* parent, const float* position)                    \
      : CInstStreamBase((uint16_t)GetCurrentTypeId(typeId), parent, position) {        \
    CompileOnce(*this, key, [] { return std::string(text); });                         \
  }

QM_TEXT_PRIMITIVE_BODY(CInstStreamSin1, "CInstStreamSin1", FloatTableFunction("sine"))
QM_TEXT_PRIMITIVE_BODY(CInstStreamCos1, "CInstStreamCos1", FloatTableFunction("cosine"))
QM_TEXT_PRIMITIVE_BODY(CInstStreamTan1, "CInstStreamTan1", FloatTangent())
QM_TEXT_PRIMITIVE_BODY(CInstStreamSin1Double, "CInstStreamSin1Double", DoubleTableFunction("dsine"))
QM_TEXT_PRIMITIVE_BODY(CInstStreamCos1Double, "CInstStreamCos1Double", DoubleTableFunction("dcosine"))
QM_TEXT_PRIMITIVE_BODY(CInstStreamTan1Double, "CInstStreamTan1Double", DoubleTangent())
QM_TEXT_PRIMITIVE_BODY(CInstStreamOscSine, "CInstStreamOscSine", OscSineText())
QM_TEXT_PRIMITIVE_BODY(CInstStreamOscSineDouble, "CInstStreamOscSineDouble", OscSineDoubleText())
QM_TEXT_PRIMITIVE_BODY(CInstStreamRamp, "CInstStreamRamp", kRampText)
QM_TEXT_PRIMITIVE_BODY(CInstStreamImpulse, "CInstStreamImpulse", kImpulseText)

namespace {

// Returns before taking the mutex when there is no code or no process list, as there are then no
// voice cells to clear.
void ResetVoiceCells(CCompiledCode* code, int stamp) {
  if (!code || code->ProcessLists().empty()) return;
  CSingleLock lock(&GetGlobalEngineMutex());
  code->ReinitVariable("cell", stamp);
}

}  // namespace

CInstStreamCounter::CInstStreamCounter(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamBase((uint16_t)typeId, parent, position) {
  CompileOnce(*this, "CInstStreamCounter", [] { return std::string(kCounterText); });
  // cell starts as 0 and the code reads through it, so it must point at this instance's array
  // before the first sample.
  qm::stream::detail::PointVariableAt(m_code, "cell", m_counter);
}

bool CInstStreamCounter::GetInstanceMemory(CPolyInstanceMemory& out) {
  // Passes the size of the whole array, 16 bytes for four float lanes, not that of one lane.
  return qm::stream::detail::DescribeInstanceMemory(m_code, "cell", m_counter, sizeof m_counter, out);
}

void CInstStreamCounter::R2L_InitSound(int stamp, CInitVariableList* list, int out) {
  CInstStreamBase::R2L_InitSound(stamp, list, out);
  qm::stream::detail::EnrolInstanceMemory(this, m_code, "cell", list);
}

CInst* CInstStreamCounter::Create(int typeId, CInstCustom* parent, const float* position) {
  // A failed allocation gives null instead of an exception, so callers must check the result.
  return new (std::nothrow) CInstStreamCounter(typeId, parent, position);
}

// A reset racing a sample is simply overwritten by that sample's increment; the
// voice processes' own cells are cleared under the engine mutex.
void CInstStreamCounter::L2R_TriggerId(int stamp, int in) {
  if (in != 0) return;
  std::memset(m_counter, 0, sizeof m_counter);
  ResetVoiceCells(m_code, stamp);
}

CInstStreamCounterDouble::CInstStreamCounterDouble(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamBase((uint16_t)typeId, parent, position) {
  CompileOnce(*this, "CInstStreamCounterDouble", [] { return std::string(kCounterDoubleText); });
  qm::stream::detail::PointVariableAt(m_code, "cell", m_counter);
}

bool CInstStreamCounterDouble::GetInstanceMemory(CPolyInstanceMemory& out) {
  return qm::stream::detail::DescribeInstanceMemory(m_code, "cell", m_counter, sizeof m_counter, out);
}

void CInstStreamCounterDouble::R2L_InitSound(int stamp, CInitVariableList* list, int out) {
  CInstStreamBase::R2L_InitSound(stamp, list, out);
  qm::stream::detail::EnrolInstanceMemory(this, m_code, "cell", list);
}

CInst* CInstStreamCounterDouble::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamCounterDouble(typeId, parent, position);
}

void CInstStreamCounterDouble::L2R_TriggerId(int stamp, int in) {
  if (in != 0) return;
  std::memset(m_counter, 0, sizeof m_counter);
  ResetVoiceCells(m_code, stamp);
}

CInstStreamPitchToFreq::CInstStreamPitchToFreq(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamBase((uint16_t)typeId, parent, position), ISampleRateListener(GetEngine()) {
  CompileOnce(*this, "CInstStreamPitchToFreq", [] { return std::string(kPitchToFreqText); });
  // The code loads the base through this address on each run, so later writes to m_base take
  // effect without patching again.
  PatchSymbol("p_baseNoteFreqs", m_base);
  if (GetEngine()) Register();
  RegisterWithParent();
  // m_base is all zeros until this call, which would make every output 0.
  OnSampleRateChanged();
}

CInstStreamPitchToFreq::~CInstStreamPitchToFreq() {
  if (GetEngine()) Unregister();
}

CInst* CInstStreamPitchToFreq::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamPitchToFreq(typeId, parent, position);
}

void CInstStreamPitchToFreq::Detach(CInst* context) {
  CInstStreamBase::Detach(context);
  if (GetEngine()) Unregister();
}

void CInstStreamPitchToFreq::Attach(CInst* context) {
  CInstStreamBase::Attach(context);
  if (GetEngine()) Register();
  // The engine may have another rate than the one m_base was computed for, so the base is worked
  // out again.
  OnSampleRateChanged();
}

void CInstStreamPitchToFreq::OnSampleRateChanged() {
  // 880 is twice 440 Hz, as the unit is half the sample rate: at 44100 note 69 gives about
  // 0.01995.
  const float base = 880.0f / EngineRate(*this);
  for (float& lane : m_base) lane = base;
}

CInstStreamPitchToFreqDouble::CInstStreamPitchToFreqDouble(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamBase((uint16_t)typeId, parent, position), ISampleRateListener(GetEngine()) {
  CompileOnce(*this, "CInstStreamPitchToFreqDouble", [] { return PitchToFreqDoubleText(); });
  PatchSymbol("p_baseNoteFreqs", m_base);
  if (GetEngine()) Register();
  RegisterWithParent();
  OnSampleRateChanged();
}

CInstStreamPitchToFreqDouble::~CInstStreamPitchToFreqDouble() {
  if (GetEngine()) Unregister();
}

CInst* CInstStreamPitchToFreqDouble::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamPitchToFreqDouble(typeId, parent, position);
}

void CInstStreamPitchToFreqDouble::Detach(CInst* context) {
  CInstStreamBase::Detach(context);
  if (GetEngine()) Unregister();
}

void CInstStreamPitchToFreqDouble::Attach(CInst* context) {
  CInstStreamBase::Attach(context);
  if (GetEngine()) Register();
  OnSampleRateChanged();
}

void CInstStreamPitchToFreqDouble::OnSampleRateChanged() {
  // The base belongs to note 57, an octave below the float version's 69, hence 440 instead of 880;
  // both converters agree on the same note.
  const double base = 440.0 / EngineRate(*this);
  for (double& lane : m_base) lane = base;
}
