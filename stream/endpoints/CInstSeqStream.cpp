#include "stream/endpoints/CInstSeqStream.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "asm/CCompiledCode.h"
#include "catalogue/TypeAliases.h"
#include "components/media/sequencer/CSeqTrack.h"
#include "components/media/sequencer/SeqComponentLabels.h"
#include "components/media/sequencer/SeqTypes.h"
#include "engine/root/CSynth.h"
#include "platform/CString.h"

static_assert(sizeof(std::atomic<float>) == sizeof(float));

CString CInstSeqStream::CodeTemplate() {
  // The flags of the mode comparison survive the moves and pushes up to the jg.
  CString text =
      "__const p_mode;__const p_counter;__const p_buffer;movaps xmm0,in0;mov rax,p_mode;mov eax,[rax];";
  text += FormatString("cmp eax,%d;", 0);
  text +=
      "je bypass;push rcx;push rdx;mov rax,p_counter;mov edx,[rax];mov rcx,p_buffer;jg playback;"
      "movaps [rdx*4+rcx],xmm0;jmp count;playback:addps xmm0,[rdx*4+rcx];count:add edx,4;";
  text += FormatString("and edx,%d;", (int)kRingMask);
  text += "mov [rax],edx;pop rdx;pop rcx;bypass:movaps out0,xmm0;";
  return text;
}

CInst* CInstSeqStream::Create(int typeId, CInstCustom* parent, const float* position) {
  auto* inst = new (std::nothrow) CInstSeqStream(typeId, parent, position);
  return inst;
}

CInstSeqStream::CInstSeqStream(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamBase((uint16_t)GetCurrentTypeId(typeId), parent, position), IStreamEndPoint(CInst::m_engine), ISeqIO(CInst::m_engine, 0) {
  m_buffer = static_cast<float*>(std::aligned_alloc(16, kBufferFloats * sizeof(float)));
  if (m_buffer) std::memset(m_buffer, 0, kBufferFloats * sizeof(float));
  // Assembled once per process; every instance binds its own fields into its clone.
  if (!UseCachedCode("CInstSeqStream")) CompileCode("CInstSeqStream", CodeTemplate());
  if (m_code && m_buffer) {
    PatchSymbol("p_mode", &m_mode);
    PatchSymbol("p_counter", &m_counter);
    PatchSymbol("p_buffer", m_buffer);
  } else {
    // Without its buffer the code would address nothing: the component contributes
    // no code rather than code that writes through a null pointer.
    delete m_code;
    m_code = nullptr;
  }
  if (CInst::m_engine) IStreamEndPoint::Register();
  ISeqIO::Register();
  RegisterWithParent();
}

CInstSeqStream::~CInstSeqStream() {
  ISeqIO::Unregister();
  if (CInst::m_engine) IStreamEndPoint::Unregister();
  m_mode = kBypass;
  // The code goes with the base, after the buffer: detach it from its processes first.
  delete m_code;
  m_code = nullptr;
  std::free(m_buffer);
  m_buffer = nullptr;
}

void CInstSeqStream::LoadData(CArchive& ar, int version) { ISeqIO::Load(ar, version); }

void CInstSeqStream::SaveData(CArchive& ar) { ISeqIO::Save(ar); }

void CInstSeqStream::Detach(CInst* context) {
  CInstStreamBase::Detach(context);
  ISeqIO::Unregister();
  if (CInst::m_engine) IStreamEndPoint::Unregister();
}

void CInstSeqStream::Attach(CInst* context) {
  CInstStreamBase::Attach(context);
  if (CInst::m_engine) IStreamEndPoint::Register();
  ISeqIO::Register();
}

CRectF CInstSeqStream::GetLabelRect(const CPointF& position) { return SeqComponentLabelRect(this, position); }

void CInstSeqStream::SetLabel(const CString& text) { SetSeqComponentLabel(this, this, text); }

void CInstSeqStream::CompileEndPoint(int stamp, int stage, uint8_t* buffer, int& position) {
  R2L_Compile(stamp, stage, buffer, position, 0);
}

void CInstSeqStream::AllocateEndPoint(int stamp, int& dataSize) { R2L_AllocateOffsets(stamp, dataSize, 0); }

void CInstSeqStream::InitEndPointData(int stamp, uint8_t*) {
  R2L_InitData(stamp, CInst::m_engine ? CInst::m_engine->GetMainSoundProcess() : nullptr, 0);
}

// ---- the track's block steps (driver thread, between blocks) ----

void CInstSeqStream::BeginTrackBlock(SeqBlockInfo* info) {
  CSeqTrack* track = GetTrack();
  m_mode = track && track->IsRecording() ? kRecord : kBypass;
  m_counter = 0;
  if (!m_buffer) return;
  // A block longer than the buffer clears only the buffer: the code's ring never
  // reaches past its first 65536 floats anyway.
  const uint32_t frames = info && info->length > 0 ? std::min((uint32_t)info->length, kBufferFrames) : 0;
  std::memset(m_buffer, 0, (size_t)frames * 4 * sizeof(float));
}

void CInstSeqStream::PlayAudio(SeqBlockInfo*, uint32_t firstFrame, uint32_t frameCount, uint32_t channels,
                               const float* frames) {
  if (frameCount == 0 || channels == 0 || !m_buffer || !frames) return;
  m_mode = kPlay;
  m_counter = 0;
  // Frames past the buffer are dropped; so are lanes past the four a frame holds.
  const uint32_t lanes = std::min(channels, 4u);
  const uint32_t end = firstFrame < kBufferFrames ? std::min(frameCount, kBufferFrames - firstFrame) : 0;
  for (uint32_t j = 0; j < end; ++j) {
    const size_t at = ((size_t)firstFrame + j) * 4;
    for (uint32_t c = 0; c < lanes; ++c) m_buffer[at + c] += frames[at + c];
  }
}

float* CInstSeqStream::GetRecordedData(int32_t& count) {
  count = m_mode == kRecord ? m_counter : 0;
  return m_buffer;
}

void CInstSeqStream::EndTrackBlock(SeqBlockInfo* info) {
  const int32_t n = std::min<int32_t>(m_counter, (int32_t)kBufferFloats);
  float level = m_meterLevel.load(std::memory_order_relaxed);
  if (n <= 0 || !m_buffer) {
    level = 0.0f;
  } else {
    float peak = 0.0f;
    for (int32_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(m_buffer[i]));
    const float x = (float)(info ? info->sampleRate : 44100.0) / (float)n;
    const float k = peak > level ? 0.005f : 0.5f;
    // The single-precision 0.01, as the meter's ballistics have always used.
    const double coefficient = std::pow((double)0.01f, 1.0 / ((double)k * (double)x));
    level = (float)(coefficient * ((double)level - (double)peak) + (double)peak);
  }
  m_meterLevel.store(level, std::memory_order_relaxed);
}
