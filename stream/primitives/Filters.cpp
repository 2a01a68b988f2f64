#include "stream/primitives/Filters.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "asm/CCompiledCode.h"
#include "asm/CVar.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/root/CInitVariableList.h"
#include "engine/root/CSynth.h"
#include "stream/primitives/detail/InstanceMemory.h"
#include "stream/primitives/detail/TemplateText.h"

using namespace qm::stream::detail;

namespace qm::stream::detail {
void AlignedFree::operator()(void* p) const { std::free(p); }
}  // namespace qm::stream::detail

namespace {

// The longest write distance that the ring can hold. At kFrames the mask would wrap the distance
// to zero, and the frame would land on the slot that is read next.
constexpr int kMaxDelay = CInstStreamDelay::kFrames - 1;

// Direct form I: the state is the last two inputs and outputs, so it stays at the
// signal's scale whatever the cutoff. In direct form II the two state values grow to
// about 1/w^2 of the signal at a low cutoff, and a jump of the coefficients to a high
// cutoff multiplied them by the new numerator: a blast far above full scale. The
// steady response is the same. The output's copy into y2 is flushed of denormals, so
// a filter left silent costs no more than one that plays.
const char kBiquadText[] =
    "float x1=0;float x2=0;float y1=0;float y2=0;float DENORM=1e-18;movaps xmm0,in0;movaps xmm6,x1;"
    "movaps xmm7,x2;movaps x2,xmm6;movaps x1,xmm0;mulps xmm0,in1;mulps xmm6,in2;addps xmm0,xmm6;mulps xmm7,in3;"
    "addps xmm0,xmm7;movaps xmm4,y1;movaps xmm5,y2;movaps xmm2,xmm4;mulps xmm4,in4;subps xmm0,xmm4;"
    "mulps xmm5,in5;subps xmm0,xmm5;movaps y1,xmm0;movaps out0,xmm0;addps xmm2,DENORM;subps xmm2,DENORM;"
    "movaps y2,xmm2;";

// The same direct form I in double, one lane pair at a time.
std::string BiquadDoubleText() {
  // Computes in1*x + in2*x1 + in3*x2 - in4*y1 - in5*y2. A register holds two doubles, so the body
  // is emitted for lanes 0 and 1 and again for 2 and 3. Old x1 and y1 move into x2 and y2 before
  // they are overwritten.
  std::string text = "streamdoublein in0;streamdoublein in1;streamdoublein in2;streamdoublein in3;streamdoublein in4;"
                     "streamdoublein in5;streamdoubleout out0;double x1=0;double x2=0;double y1=0;double y2=0;";
  for (int k = 0; k <= 2; k += 2)
    text += Format(
        "movapd xmm0,in0[%d];movapd xmm6,x1[%d];movapd xmm7,x2[%d];movapd x2[%d],xmm6;movapd x1[%d],xmm0;"
        "mulpd xmm0,in1[%d];mulpd xmm6,in2[%d];addpd xmm0,xmm6;mulpd xmm7,in3[%d];addpd xmm0,xmm7;"
        "movapd xmm4,y1[%d];movapd xmm5,y2[%d];movapd y2[%d],xmm4;mulpd xmm4,in4[%d];subpd xmm0,xmm4;"
        "mulpd xmm5,in5[%d];subpd xmm0,xmm5;movapd y1[%d],xmm0;movapd out0[%d],xmm0;",
        k, k, k, k, k, k, k, k, k, k, k, k, k, k, k);
  return text;
}

// New coefficients are worked out when the low two bits of ecx are zero; otherwise the outputs
// keep their values. With t = sin/cos, q = in1 and D = 1/(1 + t*t + t/q), out0 and out2 are t*t*D,
// out1 is twice that, out3 is 2*(t*t - 1)*D and out4 is (1 + t*t - t/q)*D, matching in1 to in5 of
// the biquad. For t = 1 and q = 1 they are about 1/3, 2/3, 1/3, 0 and 1/3. The clamps keep the
// table index between 164 and 16335, and a NaN cutoff becomes 0.997.
std::string BiquadCoefsText() {
  return Format("float fQUARTERTABLESIZE=%d;", 16384) +
         "float fONE=1.0;float fMAXCUTOFF=0.997;float fMINCUTOFF=0.01;float fMINQ=0.000001;float sin;float cos;"
         "mov eax,ecx;and eax,3;cmp eax,0;jnz end;movaps xmm0,in0;minps xmm0,fMAXCUTOFF;maxps xmm0,fMINCUTOFF;"
         "mulps xmm0,fQUARTERTABLESIZE;cvtps2dq xmm0,xmm0;movaps sin,xmm0;movaps cos,xmm0;" +
         ReadFloatTable("sine", "sin", "sin") + ReadFloatTable("cosine", "cos", "cos") +
         "movaps xmm1,sin;divps xmm1,cos;movaps xmm0,xmm1;mulps xmm0,xmm0;movaps xmm4,in1;maxps xmm4,fMINQ;"
         "divps xmm1,xmm4;movaps xmm2,xmm0;addps xmm2,fONE;movaps xmm3,xmm2;addps xmm3,xmm1;rcpps xmm3,xmm3;"
         "subps xmm2,xmm1;mulps xmm2,xmm3;movaps out4,xmm2;mulps xmm0,xmm3;movaps out0,xmm0;movaps out2,xmm0;"
         "addps xmm0,xmm0;movaps out1,xmm0;subps xmm0,xmm3;subps xmm0,xmm3;movaps out3,xmm0;end:";
}

// Each cvtpd2dq yields two integers in the low half of its register, and shufps with 68 joins both
// pairs into one vector. The shift by 3 turns indices into byte offsets of 8-byte entries, so
// index 164 becomes 1312. The reciprocal is a true division here, not the rcpps estimate.
std::string BiquadCoefsDoubleText() {
  std::string text =
      "streamdoublein in0;streamdoublein in1;streamdoubleout out0;streamdoubleout out1;streamdoubleout out2;"
      "streamdoubleout out3;streamdoubleout out4;" +
      Format("double dQUARTERTABLESIZE=%d;", 16384) +
      "double dONE=1.0;double dMAXCUTOFF=0.997;double dMINCUTOFF=0.01;double dMINQ=0.000001;double sin;double cos;"
      "int tmp=0;mov eax,ecx;and eax,3;cmp eax,0;jnz end;"
      "movapd xmm0,in0[0];minpd xmm0,dMAXCUTOFF[0];maxpd xmm0,dMINCUTOFF[0];mulpd xmm0,dQUARTERTABLESIZE[0];"
      "cvtpd2dq xmm0,xmm0;movapd xmm1,in0[2];minpd xmm1,dMAXCUTOFF[2];maxpd xmm1,dMINCUTOFF[2];"
      "mulpd xmm1,dQUARTERTABLESIZE[2];cvtpd2dq xmm1,xmm1;shufps xmm0,xmm1,68;pslld xmm0,3;movaps tmp,xmm0;" +
      ReadDoubleTable("dsine", "tmp", "sin") + ReadDoubleTable("dcosine", "tmp", "cos");
  for (int k = 0; k <= 2; k += 2)
    text += Format(
        "movapd xmm1,sin[%d];divpd xmm1,cos[%d];movapd xmm0,xmm1;mulpd xmm0,xmm0;movapd xmm4,in1[%d];"
        "maxpd xmm4,dMINQ[%d];divpd xmm1,xmm4;movapd xmm2,xmm0;addpd xmm2,dONE[%d];movapd xmm3,xmm2;addpd xmm3,xmm1;"
        "movapd xmm5,dONE[%d];divpd xmm5,xmm3;subpd xmm2,xmm1;mulpd xmm2,xmm5;movapd out4[%d],xmm2;mulpd xmm0,xmm5;"
        "movapd out0[%d],xmm0;movapd out2[%d],xmm0;addpd xmm0,xmm0;movapd out1[%d],xmm0;subpd xmm0,xmm5;"
        "subpd xmm0,xmm5;movapd out3[%d],xmm0;",
        k, k, k, k, k, k, k, k, k, k, k);
  return text + "end:";
}

// Stage 1 reads the frame at cnt and moves cnt on, and stage 3 stores the input p_delayBytes
// further along, so the output does not depend on the same sample's input. The mask wraps and
// keeps 16-byte alignment: 4194288 + 16 = 4194304 becomes 0. It requires a ring of exactly 262144
// frames. ring is declared double because its eight bytes hold an address, and rcx is saved
// because other templates read ecx as a counter.
std::string DelayText() {
  return "int cnt = 0;double ring = 0;__const p_delayBytes;stage 1;push rcx;mov eax,cnt;mov rcx,ring[0];"
         "movaps xmm0,[rax+rcx];" +
         Format("add eax,%d;", 16) + "movaps out0,xmm0;" + Format("and eax,%d;", 4194288) +
         "mov cnt,eax;pop rcx;stage 3;push rcx;movaps xmm0,in0;mov eax,cnt;mov rcx,p_delayBytes;add eax,[rcx];" +
         Format("and eax,%d;", 4194288) + "mov rcx,ring[0];movaps [rax+rcx],xmm0;pop rcx;";
}

// A frame is 32 bytes here, so the step and the mask double while the number of frames stays the
// same: 8388576 + 32 wraps to 0.
std::string DelayDoubleText() {
  return "streamdoublein in0;streamdoubleout out0;int cnt = 0;double ring = 0;__const p_delayBytes;stage 1;"
         "push rcx;mov eax,cnt;mov rcx,ring[0];add rcx,rax;movapd xmm0,[rcx];movapd xmm1,[rcx+16];" +
         Format("add eax,%d;", 32) + "movapd out0[0],xmm0;movapd out0[2],xmm1;" + Format("and eax,%d;", 8388576) +
         "mov cnt,eax;pop rcx;stage 3;push rcx;movapd xmm0,in0[0];movapd xmm1,in0[2];mov eax,cnt;"
         "mov rcx,p_delayBytes;add eax,[rcx];" +
         Format("and eax,%d;", 8388576) + "mov rcx,ring[0];add rcx,rax;movapd [rcx],xmm0;movapd [rcx+16],xmm1;pop rcx;";
}

// The stage numbers set the order, not the position in the text: stage 1 outputs the previous
// input before stage 3 replaces it. The first output is 0.
const char kDelaySampleText[] =
    "float prev=0;stage 3;movaps xmm0,in0;movaps prev,xmm0;stage 1;movaps xmm0,prev;movaps out0,xmm0;";
const char kDelaySampleDoubleText[] =
    "streamdoublein in0;streamdoubleout out0;double prev=0;stage 3;movapd xmm0,in0[0];movapd prev[0],xmm0;"
    "movapd xmm0,in0[2];movapd prev[2],xmm0;stage 1;movapd xmm0,prev[0];movapd out0[0],xmm0;movapd xmm0,prev[2];"
    "movapd out0[2],xmm0;";

// The hop-wise ramp: `time` is the operand of the ramp length, `reset` the lines
// that honour a pending reset (none for the glide).
std::string RampText(const char* symbols, const char* time, const char* reset) {
  // Every 128 samples a changed input restarts cnt at the ramp length, otherwise cnt drops by 128,
  // and step becomes the remaining distance over cnt. For a length of 1764 and a move from 0 to 1,
  // step is 1/1764; one hop later 1636/1764 is left over 1636 samples, the same slope. The divisor
  // is at least 128, so the last 100 samples' worth is spread over a whole hop. A zero step adds
  // the whole distance at once, which lands exactly on the input. cnt = -1 makes the first hop
  // jump this way.
  return std::string(symbols) +
         "float cnt = -1;float prevIn = 0;float step = 0;float fHOP = 128;float DENORM = 1e-18;movaps xmm7, out0;"
         "test ecx, 127;jnz endCalcStep;movaps xmm6, in0;movaps xmm1, fHOP;movaps xmm5, prevIn;"
         "cmpneqps xmm5, xmm6;movaps prevIn, xmm6;subps xmm6, xmm7;movaps xmm4, cnt;xorps xmm3, xmm3;"
         "cmpleps xmm3, xmm4;" +
         time +
         "subps xmm4, xmm1;xorps xmm2, xmm2;maxps xmm4, xmm2;subps xmm3, xmm4;andps xmm3, xmm5;addps xmm4, xmm3;"
         "movaps cnt, xmm4;maxps xmm1, xmm4;movaps xmm3, xmm6;divps xmm3, xmm1;cmpgtps xmm4, xmm2;andps xmm3, xmm4;"
         "addps xmm3, DENORM;subps xmm3, DENORM;" +
         reset +
         "movaps step, xmm3;cmpeqps xmm3, xmm2;andps xmm3, xmm6;addps xmm7, xmm3;endCalcStep:addps xmm7, step;"
         "movaps out0, xmm7;";
}

// The difference is clamped to one step either way, so the value lands on the target without
// overshoot: with a step of 0.3, 0 goes to 0.3, 0.6, 0.9 and 1. ucomiss looks at lane 0 only,
// which is enough because SetTarget fills all four alike, and a NaN target counts as equal and
// leaves the output alone. The mov between cmp and jne does not touch the flags.
const char kFloatDezipText[] =
    "__const p_target;__const p_posstep;__const p_negstep;__const p_reset;int seenReset=0;"
    "stage 0;mov rax,p_target;movaps xmm0,[rax];movaps out0,xmm0;"
    "stage 2;mov rax,p_reset;mov eax,[rax];cmp eax,seenReset;mov seenReset,eax;jne setdirectly;mov rax,p_target;movaps xmm0,[rax];"
    "movaps xmm1,out0;ucomiss xmm0,xmm1;je done;subps xmm0,xmm1;mov rax,p_posstep;minps xmm0,[rax];"
    "mov rax,p_negstep;maxps xmm0,[rax];addps xmm1,xmm0;movaps out0,xmm1;jmp done;"
    "setdirectly:mov rax,p_target;movaps xmm0,[rax];movaps out0,xmm0;done:";

// out0 gets the stage before it is updated. A stage from 0.5 to 2.5 then rises by 2, so the
// initial 1 is seen for one pass and becomes 3, and lanes where in0 is a full mask go to 5.
// fastRelease is read but not written here; its offset is recorded in R2L_AllocateOffsets.
const char kEnvelopeText[] =
    "float stage=1.0;float stageOn=0.5;float stageExecute=2.5;float two=2.0;float five=5.0;float fastRelease=0.0;"
    "movaps xmm1,fastRelease;movaps out1,xmm1;movaps xmm1,stage;movaps out0,xmm1;movaps xmm2,xmm1;"
    "movaps xmm3,xmm1;cmpps xmm2,stageOn,5;cmpps xmm3,stageExecute,2;andps xmm3,xmm2;andps xmm3,two;"
    "addps xmm1,xmm3;movaps xmm2,five;subps xmm2,xmm1;andps xmm2,in0;addps xmm1,xmm2;movaps stage,xmm1;";

// The generated code only reads the generation; wrapping is harmless since it
// compares for equality.
void BumpResetGeneration(int32_t* lanes, int count) {
  // The addition is unsigned because signed overflow would be undefined: 2147483647 goes on to
  // -2147483648.
  const int32_t next = (int32_t)((uint32_t)lanes[0] + 1u);
  for (int k = 0; k < count; ++k) std::atomic_ref<int32_t>(lanes[k]).store(next, std::memory_order_relaxed);
}

float EngineRate(const CInst& inst) {
  const CSynth* engine = inst.GetEngine();
  return engine && engine->GetSampleRate() > 0 ? engine->GetSampleRate() : 44100.0f;
}

// A time input of 0 ms stands for 40 ms.
float TimeInMs(CInst& inst, CConnectorIn* pin) {
  // A missing pin reads as 0 and so also gives 40 ms, which keeps the divisor in SetSteps from
  // being zero for want of a link.
  const float t = pin ? pin->R2L_GetFloat(inst.NextStamp()) : 0.0f;
  return t == 0.0f ? 40.0f : t;
}

CConnectorIn* Input(const std::vector<CConnectorIn*>& inputs, int n) {
  return n < (int)inputs.size() ? inputs[(size_t)n] : nullptr;
}

}  // namespace

// The text is evaluated inside the lambda, so a template is only assembled when CompileOnce asks
// for it.
#define QM_SIMPLE_BODY(cls, text)                                                 \
  cls::cls(int typeId, CInstCustom* parent, const float* position)                \
      : CInstStreamBase((uint16_t)typeId, parent, position) {                     \
    CompileOnce(*this, #cls, [] { return std::string(text); });                   \
  }

// The glide takes its ramp length in samples from in1, lane by lane, so each voice can have its
// own.
QM_SIMPLE_BODY(CInstStreamBiquad, kBiquadText)
QM_SIMPLE_BODY(CInstStreamBiquadDouble, BiquadDoubleText())
QM_SIMPLE_BODY(CInstStreamBiquadCoefs, BiquadCoefsText())
QM_SIMPLE_BODY(CInstStreamBiquadCoefsDouble, BiquadCoefsDoubleText())
QM_SIMPLE_BODY(CInstStreamDelaySample, kDelaySampleText)
QM_SIMPLE_BODY(CInstStreamDelaySampleDouble, kDelaySampleDoubleText)
QM_SIMPLE_BODY(CInstStreamGlide, RampText("", "andps xmm3, in1;", ""))

// Ring delay -----------------------------------------------------------------

CInstStreamDelay::CInstStreamDelay(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamDelay(typeId, parent, position, 16) {}

// The frame size selects the template as well as the ring's size, so the two have to agree: 16
// bytes for four floats, 32 for four doubles. The delay starts at 40 frames until the input is
// read.
CInstStreamDelay::CInstStreamDelay(int typeId, CInstCustom* parent, const float* position, int frameBytes)
    : CInstStreamBase((uint16_t)typeId, parent, position),
      m_frameBytes(frameBytes),
      m_delayBytes(40 * frameBytes),
      m_ring((unsigned char*)std::aligned_alloc(32, (size_t)kFrames * (size_t)frameBytes)) {
  // aligned_alloc returns uninitialised memory, which would otherwise be played as noise.
  if (m_ring) std::memset(m_ring.get(), 0, (size_t)kFrames * (size_t)m_frameBytes);
  if (frameBytes == 16) CompileOnce(*this, "CInstStreamDelay", [] { return DelayText(); });
  else CompileOnce(*this, "CInstStreamDelayDouble", [] { return DelayDoubleText(); });
  if (!m_ring) {
    // Without its ring the component contributes no code rather than write through null.
    delete m_code;
    m_code = nullptr;
  }
  // The code keeps the address of the member, so ReadDelayTime only has to store a new byte count.
  PatchSymbol("p_delayBytes", &m_delayBytes);
  // The ring is reached through the data block, so that each voice process of a
  // poly section can point at a ring of its own.
  qm::stream::detail::PointVariableAt(m_code, "ring", m_ring.get());
  AddToInitAfterLoad();
}

bool CInstStreamDelay::GetInstanceMemory(CPolyInstanceMemory& out) {
  return qm::stream::detail::DescribeInstanceMemory(m_code, "ring", m_ring.get(),
                                                    (size_t)kFrames * (size_t)m_frameBytes, out);
}

CInst* CInstStreamDelay::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamDelay(typeId, parent, position);
}

void CInstStreamDelay::ClearRing() {
  if (m_ring) std::memset(m_ring.get(), 0, (size_t)kFrames * (size_t)m_frameBytes);
}

// Under the engine mutex, so that no sample sees a half-cleared ring.
void CInstStreamDelay::ReadDelayTime() {
  if (!m_engine) return;
  CSingleLock lock(&GetGlobalEngineMutex());
  CConnectorIn* pin = Input(m_inputs, 1);
  int d = pin ? pin->R2L_GetInt(NextStamp()) : 1;
  // Zero and negative times become one frame. The product below is in bytes: 3 frames are 48 for
  // floats and 96 for doubles.
  d = d < 1 ? 1 : d > kMaxDelay ? kMaxDelay : d;
  m_delayBytes = d * m_frameBytes;
  ClearRing();
  // The voice processes' own rings fall silent with it.
  if (m_code) m_code->ReinitVariable("ring", NextStamp());
}

void CInstStreamDelay::Initialise() {
  CInstStreamBase::Initialise();
  L2R_LinkChanged(NextStamp(), 0);
  ReadDelayTime();
}

// The input number is ignored, so a trigger on any input rereads the time and silences the ring.
void CInstStreamDelay::L2R_TriggerId(int, int) { ReadDelayTime(); }

void CInstStreamDelay::R2L_InitSound(int stamp, CInitVariableList* list, int out) {
  CInstStreamBase::R2L_InitSound(stamp, list, out);
  qm::stream::detail::EnrolInstanceMemory(this, m_code, "ring", list);
  ClearRing();
}

void CInstStreamDelay::InitOwnData(int, CMonoSoundProcess*) { ClearRing(); }

CInstStreamDelayDouble::CInstStreamDelayDouble(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamDelay(typeId, parent, position, 32) {}

CInst* CInstStreamDelayDouble::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamDelayDouble(typeId, parent, position);
}

// Dezip ----------------------------------------------------------------------

CInstStreamDezip::CInstStreamDezip(int, CInstCustom* parent, const float* position)
    : CInstStreamBase(535, parent, position), ISampleRateListener(GetEngine()) {
  // The reset lines sit inside the hop calculation, so a reset takes effect at the next multiple
  // of 128 samples. Where the generations differ, the step is masked to zero and the ramp jumps to
  // its input.
  CompileOnce(*this, "CInstStreamDezip", [] {
    // A reset counts up a generation that every voice process compares with the
    // one it last saw, so each jumps once, however many share the code.
    return RampText("__const p_time;__const p_reset;int seenReset=0;", "mov rax,p_time;andps xmm3,[rax];",
                    "mov rax,p_reset;movaps xmm0,[rax];movaps xmm1,seenReset;movaps seenReset,xmm0;"
                    "pcmpeqd xmm0,xmm1;andps xmm3,xmm0;");
  });
  PatchSymbol("p_time", m_time);
  PatchSymbol("p_reset", m_reset);
  AddToInitAfterLoad();
  RegisterWithParent();
  if (GetEngine()) Register();
}

CInstStreamDezip::~CInstStreamDezip() {
  if (GetEngine()) Unregister();
}

CInst* CInstStreamDezip::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamDezip(typeId, parent, position);
}

void CInstStreamDezip::SetTime() {
  // At 44100 Hz the default 40 ms give 1764 samples.
  const float samples = EngineRate(*this) * TimeInMs(*this, Input(m_inputs, 1)) / 1000.0f;
  for (float& lane : m_time) lane = samples;
}

void CInstStreamDezip::Initialise() {
  CInstStreamBase::Initialise();
  SetTime();
}

void CInstStreamDezip::Attach(CInst* context) {
  CInstStreamBase::Attach(context);
  // The base call comes first because the engine may only be known after it. The time is then
  // converted again at that engine's rate.
  if (GetEngine()) Register();
  SetTime();
}

void CInstStreamDezip::Detach(CInst* context) {
  CInstStreamBase::Detach(context);
  if (GetEngine()) Unregister();
}

void CInstStreamDezip::OnSampleRateChanged() { SetTime(); }

void CInstStreamDezip::L2R_TriggerId(int, int in) {
  if (in == 1) SetTime();
  // All four lanes are raised because the template loads the generation as a 16-byte vector.
  if (in == 2) BumpResetGeneration(m_reset, 4);
}

// FloatDezip -----------------------------------------------------------------

CInstStreamFloatDezip::CInstStreamFloatDezip(int, CInstCustom* parent, const float* position)
    : CInstStreamBase(594, parent, position), ISampleRateListener(GetEngine()) {
  CompileOnce(*this, "CInstStreamFloatDezip", [] { return std::string(kFloatDezipText); });
  PatchSymbol("p_target", m_target);
  PatchSymbol("p_posstep", m_posStep);
  PatchSymbol("p_negstep", m_negStep);
  PatchSymbol("p_reset", &m_reset);
  AddToInitAfterLoad();
  RegisterWithParent();
  if (GetEngine()) Register();
}

CInstStreamFloatDezip::~CInstStreamFloatDezip() {
  if (GetEngine()) Unregister();
}

CInst* CInstStreamFloatDezip::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamFloatDezip(typeId, parent, position);
}

void CInstStreamFloatDezip::SetSteps() {
  // This is a fixed slope, not a fixed duration: at 44100 Hz and 40 ms the step is 1/1764, so a
  // change of 1 takes 1764 steps and a change of 2 takes 3528.
  const float step = 1000.0f / (EngineRate(*this) * TimeInMs(*this, Input(m_inputs, 1)));
  for (int k = 0; k < 4; ++k) {
    m_posStep[k] = step;
    m_negStep[k] = -step;
  }
}

void CInstStreamFloatDezip::SetTarget() {
  CConnectorIn* pin = Input(m_inputs, 0);
  const float target = pin ? pin->R2L_GetFloat(NextStamp()) : 0.0f;
  for (float& lane : m_target) lane = target;
}

void CInstStreamFloatDezip::Initialise() {
  CInstStreamBase::Initialise();
  SetSteps();
  SetTarget();
}

void CInstStreamFloatDezip::Attach(CInst* context) {
  CInstStreamBase::Attach(context);
  if (GetEngine()) Register();
  SetSteps();
  SetTarget();
}

void CInstStreamFloatDezip::Detach(CInst* context) {
  CInstStreamBase::Detach(context);
  if (GetEngine()) Unregister();
}

void CInstStreamFloatDezip::OnSampleRateChanged() { SetSteps(); }

void CInstStreamFloatDezip::L2R_TriggerId(int, int in) {
  // A new target leaves the output where it is and lets it walk there; only input 2 makes it jump.
  if (in == 0) SetTarget();
  if (in == 1) SetSteps();
  if (in == 2) BumpResetGeneration(&m_reset, 1);
}

// Envelope -------------------------------------------------------------------

CInstStreamEnvelope::CInstStreamEnvelope(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamBase((uint16_t)typeId, parent, position) {
  CompileOnce(*this, "CInstStreamEnvelope", [] { return std::string(kEnvelopeText); });
  AddToInitAfterLoad();
}

CInst* CInstStreamEnvelope::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamEnvelope(typeId, parent, position);
}

void CInstStreamEnvelope::Initialise() {
  CInstStreamBase::Initialise();
  CConnectorIn* pin = Input(m_inputs, 1);
  m_record.holdsVoice = pin && pin->R2L_GetBoolean(NextStamp());
}

void CInstStreamEnvelope::L2R_TriggerId(int stamp, int in) {
  if (in != 1) return;
  CConnectorIn* pin = Input(m_inputs, 1);
  m_record.holdsVoice = pin && pin->R2L_GetBoolean(stamp);
}

void CInstStreamEnvelope::R2L_AllocateOffsets(int pass, int& cursor, int out) {
  // The base call assigns the offsets, so they can only be read after it. -1 marks a variable that
  // was not found.
  CInstStreamBase::R2L_AllocateOffsets(pass, cursor, out);
  if (!m_code) return;
  CVar* stage = m_code->FindVariable("stage");
  CVar* fast = m_code->FindVariable("fastRelease");
  m_record.stageOffset = stage ? stage->GetOffset() : -1;
  m_record.fastReleaseOffset = fast ? fast->GetOffset() : -1;
}

void CInstStreamEnvelope::R2L_InitSound(int stamp, CInitVariableList* list, int) {
  // Several paths can lead here in one pass, and the stamp lets only the first one through. The
  // input is visited before this component adds its own variables.
  if (stamp == m_initSoundStamp) return;
  m_initSoundStamp = stamp;
  if (CConnectorIn* pin = Input(m_inputs, 0)) pin->R2L_InitSound(stamp, list);
  if (!m_code || !list || !list->AddEnvelope(this)) return;
  // Names that start with "in" are taken for input pins and left out, so a variable of the
  // template's own must not begin that way or it would go without initialisation.
  for (CVar* var : m_code->m_variables)
    if (std::strncmp(var->GetName().GetString(), "in", 2) != 0) list->Add(var);
}
