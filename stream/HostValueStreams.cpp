/*
 * Generates short assembler texts that load one host value and write it to all four lanes of an
 * output, then hands them to the stream base class to compile. The text is compiled under a key
 * and shared through a cache; what differs per instance is the address patched in afterwards.
 * Transport values are bound once, in the constructor, to fields of the engine's playback values.
 * The sample position instead goes through a member that is redirected as the engine's main
 * process appears and disappears, so its code needs no second patch.
 */
#include "stream/HostValueStreams.h"

#include <string>

#include "engine/root/CMonoSoundProcess.h"
#include "engine/root/CPlaybackValues.h"
#include "engine/root/CSynth.h"
#include "stream/CAudioOutputProcessing.h"

namespace {

// The first three stores keep the value on the floating-point stack and the last one pops it,
// which leaves the stack balanced. Spread("fst", "out0") yields "fst out0[0];fst out0[1];fst
// out0[2];fstp out0[3];".
std::string Spread(const char* store, const char* out) {
  std::string text;
  for (int k = 0; k < 4; ++k) {
    text += k < 3 ? store : (std::string(store) + "p");
    text += " " + std::string(out) + "[" + std::to_string(k) + "];";
  }
  return text;
}

// `load` is fld or dfld.
std::string ReadText(const char* symbol, const char* load, const char* store, const char* out) {
  return std::string("mov rax,") + symbol + "; " + load + " [rax];" + Spread(store, out);
}

// The numerator kind stands for the whole time signature: two symbols, two loads, two outputs.
// Every other kind yields one of each. Double outputs must be declared in the text, float ones are
// not.
std::string TemplateOf(int kind, bool isDouble) {
  const char* load = isDouble ? "dfld" : "fld";
  const char* store = isDouble ? "dfst" : "fst";
  if (kind == kPlaybackTimeSigNumerator)
    return std::string(isDouble ? "streamdoubleout out0;streamdoubleout out1;" : "") +
           "__const p_addressNum;__const p_addressDen;" + ReadText("p_addressNum", load, store, "out0") +
           ReadText("p_addressDen", load, store, "out1");
  return std::string(isDouble ? "streamdoubleout out0;" : "") + "__const p_address;" +
         ReadText("p_address", load, store, "out0");
}

// On a cache hit the text is ignored, so a key must stand for exactly one text. The class name
// serves as key, which keeps float and double variants apart.
void CompileOnce(CInstStreamBase& inst, const char* key, const std::string& text) {
  if (!inst.UseCachedCode(key)) inst.CompileCode(key, text.c_str());
}

// A header whose frame position is always 0, for components without a process.
alignas(16) const BYTE kZeroHeader[CAudioOutputProcessing::kFramePosOffset + 16] = {};
// A named pointer, because the sample position code follows a pointer to a block pointer;
// &kZeroBlock supplies that extra level. The const_cast is for the type alone: the generated code
// just loads from the block.
BYTE* const kZeroBlock = const_cast<BYTE*>(kZeroHeader);

}  // namespace

CPositionReaderMark::CPositionReaderMark(CSynth* engine) : m_engine(engine) {
  if (m_engine) m_engine->GetPlaybackValues()->AddPositionReader();
}

// Uses the engine pointer kept at construction, so the count drops on the same engine that was
// raised. That engine must still exist here.
CPositionReaderMark::~CPositionReaderMark() {
  if (m_engine) m_engine->GetPlaybackValues()->RemovePositionReader();
}

template <int kind, bool isDouble>
THostValueStream<kind, isDouble>::THostValueStream(int typeId, CInstCustom* parent, const float* position,
                                                   const char* key)
    : CInstStreamBase((uint16_t)typeId, parent, position) {
  CompileOnce(*this, key, TemplateOf(kind, isDouble));
  if (!m_code || !m_engine) return;
  const CPlaybackValues& values = *m_engine->GetPlaybackValues();
  auto address = [&](int k) -> const void* {
    // These two kinds are bound to their 32-bit masks whatever the output type.
    if (k == kPlaybackPlaying || k == kPlaybackOffline) return values.GetMask32Address(k);
    return isDouble ? (const void*)values.GetDoubleAddress(k) : (const void*)values.GetFloatAddress(k);
  };
  if (kind == kPlaybackTimeSigNumerator) {
    PatchSymbol("p_addressNum", address(kPlaybackTimeSigNumerator));
    PatchSymbol("p_addressDen", address(kPlaybackTimeSigDenominator));
  } else {
    PatchSymbol("p_address", address(kind));
  }
}

// The constructor body is visible in this source file alone, so each kind and type pair used by a
// class in the header needs its instantiation here, or linking fails.
template class THostValueStream<1, false>;
template class THostValueStream<1, true>;
template class THostValueStream<2, false>;
template class THostValueStream<2, true>;
template class THostValueStream<0, false>;
template class THostValueStream<0, true>;
template class THostValueStream<3, false>;
template class THostValueStream<3, true>;
template class THostValueStream<6, false>;

// Sample position --------------------------------------------------------------

CInstStreamSamplePosBase::CInstStreamSamplePosBase(int typeId, CInstCustom* parent, const float* position,
                                                   bool isDouble)
    : CInstStreamBase((uint16_t)typeId, parent, position), IMainSoundProcessListener(GetEngine()), m_place(&kZeroBlock) {
  // Through the member that holds the place, the place, then the block.
  const std::string read = "__const p_sampleIndexAddress;mov rax,p_sampleIndexAddress;mov rax,[rax];mov rax,[rax];" +
                           std::string("fld [rax+") + std::to_string(CAudioOutputProcessing::kFramePosOffset) + "];";
  // Both variants load the frame position with the same fld, as it is stored in one format; just
  // the store differs.
  if (isDouble)
    CompileOnce(*this, "CInstStreamSamplePosDouble", "streamdoubleout out0;" + read + Spread("dfst", "out0"));
  else
    CompileOnce(*this, "CInstStreamSamplePos", read + Spread("fst", "out0"));
  // The address of the member is patched, not its value, so assigning m_place redirects the
  // compiled code at once.
  PatchSymbol("p_sampleIndexAddress", &m_place);
  if (GetEngine()) Register();
  RegisterWithParent();
  // A main process may exist already, and its creation notice would then have been missed.
  PointAtMainProcess();
}

CInstStreamSamplePosBase::~CInstStreamSamplePosBase() {
  if (GetEngine()) Unregister();
}

void CInstStreamSamplePosBase::PointAtZero() { m_place = &kZeroBlock; }

void CInstStreamSamplePosBase::PointAtMainProcess() {
  CMonoSoundProcess* process = m_engine ? m_engine->GetMainSoundProcess() : nullptr;
  // Takes the place that holds the block pointer rather than the block itself, so the code reads
  // whatever block is there at run time.
  if (process && process->GetData()) m_place = process->GetDataBlockPlace();
  else PointAtZero();
}

void CInstStreamSamplePosBase::Attach(CInst* context) {
  CInstStreamBase::Attach(context);
  if (GetEngine()) Register();
  PointAtMainProcess();
}

void CInstStreamSamplePosBase::Detach(CInst* context) {
  CInstStreamBase::Detach(context);
  if (GetEngine()) Unregister();
  // Once unregistered, the component hears nothing of the process ending, so it must not keep a
  // pointer into it.
  PointAtZero();
}

void CInstStreamSamplePosBase::OnMainSoundProcessCreated() { PointAtMainProcess(); }

void CInstStreamSamplePosBase::OnMainSoundProcessGone(CMonoSoundProcess* process) {
  // The process must still be valid during this call, since its place is compared with the current
  // one.
  if (m_place == process->GetDataBlockPlace()) PointAtZero();
}

CInst* CInstStreamSamplePos::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamSamplePos(typeId, parent, position);
}

CInst* CInstStreamSamplePosDouble::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamSamplePosDouble(typeId, parent, position);
}
