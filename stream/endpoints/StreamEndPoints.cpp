/*
 * Samples cross here between generated stream code, which runs once per sample, and C++ code that
 * works in blocks. Each constructor fetches or compiles an assembly template, patches the
 * addresses of its member ring and counters into it, and then registers with the engine. From then
 * on the generated code and the methods share those members, so they must keep their addresses. In
 * the recorders the generated code fills the ring, and Snapshot or SendFrame copies it out oldest
 * sample first. The player runs the other way: script values are stored ahead of the read position
 * that its generated code advances.
 */
#include "stream/endpoints/StreamEndPoints.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "asm/CCompiledCode.h"
#include "base/RunMode.h"
#include "catalogue/ConnectorTypes.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/host/AudioPins.h"
#include "engine/root/CMonoSoundProcess.h"
#include "engine/root/CSynth.h"
#include "engine/root/TimedEvents.h"
#include "platform/sync.h"

// The generated code finds ring entry i at i * 4 bytes from the start, so an atomic with extra
// bytes would shift every entry after the first.
static_assert(sizeof(std::atomic<float>) == sizeof(float) && sizeof(std::atomic<int32_t>) == sizeof(int32_t),
              "generated code reads the rings and positions as plain words");

namespace qm::stream {
namespace {

// Serves while no script reader is installed. It refuses frames and arrays, and packs integers
// into a VALUE with the lowest bit set as their mark.
class CStandInReader : public IScriptValueReader {
 public:
  bool GetFrame(VALUE, const float*&, int&) override { return false; }
  bool GetArrayLength(VALUE, long&) override { return false; }
  float GetArrayElement(VALUE, long) override { return 0; }
  bool GetInteger(VALUE value, long& n) override {
    if (!(value & 1)) return false;
    // The signed shift drops the mark and keeps the sign: 5 is packed as 11 and comes back as 5,
    // and -3 is packed as -5 and comes back as -3.
    n = (long)((intptr_t)value >> 1);
    return true;
  }
  VALUE MakeInteger(long n) override { return ((VALUE)n << 1) | 1; }
  VALUE MakeFrame(CFrameExchange* exchange) override { return (VALUE)(uintptr_t)exchange; }
  void ReleaseFrame(VALUE) override {}
};

CStandInReader g_standIn;
std::atomic<IScriptValueReader*> g_reader{nullptr};

}  // namespace

IScriptValueReader* GetScriptValueReader() {
  IScriptValueReader* r = g_reader.load();
  return r ? r : &g_standIn;
}

void SetScriptValueReader(IScriptValueReader* reader) { g_reader.store(reader); }

}  // namespace qm::stream

using qm::stream::GetScriptValueReader;

namespace {

// The 64-bit build reaches the patched addresses through registers; the 32-bit
// build addresses them directly.
CString FloatArrayTemplate(int channels) {
  // Each channel's sample goes to position + channel * length, reached by adding the length to eax
  // after each store. With length 3 and position 2, channel 0 writes entry 2 and channel 1 entry
  // 5. The push keeps the bare position for the step that advances it.
  std::string x64 =
      "__const p_buffer;__const p_counter;__const p_nSamples;x86_64;push rcx;mov rax,p_counter;mov eax,[rax];"
      "push eax;";
  std::string x86 = "x86_32;mov eax,[p_counter];push eax;";
  for (int i = 0; i < channels; ++i) {
    const std::string n = std::to_string(i);
    x64 += "mov rcx,p_buffer;fld in" + n + "[0];fstp [rax*4+rcx];mov rcx,p_nSamples;add eax,[rcx];";
    x86 += "fld in" + n + "[0];fstp [p_buffer+eax*4];add eax,[p_nSamples];";
  }
  // The position wraps only when it equals the length, so it must never start out beyond it. With
  // length 3, position 2 becomes 3 and is reset to 0.
  x64 += "pop eax;inc eax;mov rcx,p_nSamples;cmp eax,[rcx];jnz skipReset64;xor eax,eax;skipReset64:"
         "mov rcx,p_counter;mov [rcx],eax;pop rcx;";
  x86 += "pop eax;inc eax;cmp eax,[p_nSamples];jnz skipReset;xor eax,eax;skipReset:mov [p_counter],eax;";
  return CString((x64 + x86 + "x86;").c_str());
}

// The mask 4095 is the recorder's kRingSize - 1 and must change with it: after entry 4095 the
// counter becomes 4096 and is masked to 0. The stored counter is therefore the next entry to
// write, which SendFrame relies on.
const char* kToRubyTemplate =
    "__const p_buffer;__const p_counter;"
    "x86_64;push rcx;mov rax,p_counter;mov eax,[rax];fld in0[0];mov rcx,p_buffer;fstp [rax*4+rcx];inc eax;"
    "and eax,4095;mov rcx,p_counter;mov [rcx],eax;pop rcx;"
    "x86_32;mov eax,[p_counter];fld in0[0];fstp [p_buffer+eax*4];inc eax;and eax,4095;mov [p_counter],eax;"
    "x86;";

// The position is masked on loading as well as after the step, so a value set from outside still
// lands in the ring. One sample is copied to all four lanes of out0, and the last store pops it,
// leaving the floating point stack as it was.
const char* kRubyToMonoTemplate =
    "__const p_counter;__const p_buffer;mov rax,p_counter;mov eax,[rax];and eax,8191;push rcx;mov rcx,p_buffer;"
    "fld [rax*4+rcx];fst out0[0];fst out0[1];fst out0[2];fstp out0[3];inc eax;and eax,8191;mov rcx,p_counter;"
    "mov [rcx],eax;pop rcx;";

void UseTemplate(CInstStreamBase* inst, const CString& key, const CString& text) {
  // The text is compiled only if the key has no cached code, so two different texts must never
  // share a key.
  if (!inst->UseCachedCode(key)) inst->CompileCode(key, text);
}

// A value event from the component's output 0, due now; null without an engine or
// an output.
CTimedEventValue* MakeValueEvent(CInst* inst, VALUE value) {
  // The caller owns the event until it passes it to ScheduleEvent, and must delete it if it does
  // not.
  CSynth* engine = inst->GetEngine();
  CConnectorOut* out = inst->GetOutput(0);
  if (!engine || !out) return nullptr;
  auto* event = new CTimedEventValue(nullptr);
  if (!event) return nullptr;
  event->m_targetConnector = out;
  event->m_value = value;
  event->m_dueTime = engine->GetSchedulerTime();
  return event;
}

void ScheduleValue(CInst* inst, VALUE value) {
  if (CTimedEventValue* event = MakeValueEvent(inst, value)) inst->GetEngine()->ScheduleEvent(event);
}

// Gives null if the engine, its main output or the sound process is absent.
CMonoSoundProcess* MainProcess(CInst* inst) {
  CSynth* engine = inst->GetEngine();
  IAudioOutputProcessing* main = engine ? engine->GetMainOutput() : nullptr;
  return main ? main->GetSoundProcess() : nullptr;
}

}  // namespace

// ---- recorders into float arrays ----

CInst* CInstStreamToFloatArray::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamToFloatArray(typeId, parent, position);
}

CInstStreamToFloatArray::CInstStreamToFloatArray(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamBase((uint16_t)typeId, parent, position), IStreamEndPoint(m_engine) {
  // The inputs are the channels, then the length, then the trigger, so ten inputs make eight
  // channels. Eight is also the size of m_arrays.
  m_channels = std::max(1, GetInputCount() - 2);
  m_channels = std::min(m_channels, 8);
  // Sized once for the longest length, so that SetLength never reallocates the memory whose
  // address is patched into the code.
  m_capture.assign((size_t)m_channels * kMaxLength, 0.0f);
  m_snapshot.assign((size_t)m_channels * kMaxLength, 0.0f);
  for (int i = 0; i < m_channels; ++i) m_arrays[i].assign(1024, 0.0f);
  // The channel count is part of the key because the template text differs with it.
  UseTemplate(this, FormatString("CInstStreamToFloatArray%d", m_channels), FloatArrayTemplate(m_channels));
  PatchSymbol("p_buffer", m_capture.data());
  PatchSymbol("p_counter", &m_writePos);
  PatchSymbol("p_nSamples", &m_length);
  if (m_engine) Register();
  RegisterWithParent();
  AddToInitAfterLoad();
}

CInstStreamToFloatArray::~CInstStreamToFloatArray() {
  if (m_engine) Unregister();
}

void CInstStreamToFloatArray::Detach(CInst* context) {
  CInstStreamBase::Detach(context);
  if (m_engine) Unregister();
}

void CInstStreamToFloatArray::Attach(CInst* context) {
  CInstStreamBase::Attach(context);
  if (m_engine) Register();
}

void CInstStreamToFloatArray::Initialise() {
  CInst::Initialise();
  // The length input comes right after the channels. Its value is pulled here, without waiting for
  // a trigger on it.
  CConnectorIn* length = GetInput(m_channels);
  if (length) SetLength(length->R2L_GetInt(NextStamp()));
}

void CInstStreamToFloatArray::SetLength(int n) {
  // A length of 0 would never match the stepped position, and the code would write on past the
  // buffer. So 0 and -3 become 1, and 50000 becomes 44100.
  n = std::clamp(n, 1, (int)kMaxLength);
  for (int i = 0; i < m_channels; ++i) m_arrays[i].resize((size_t)n, 0.0f);
  // Position and length change together under the mutex. Otherwise the code could meet a position
  // beyond the new length and miss the wrap.
  CSingleLock lock(&GetGlobalEngineMutex());
  m_writePos = 0;
  m_length = n;
}

// Copies the captured samples under the mutex and sorts them afterwards, so that the lock is held
// only for one block copy.
void CInstStreamToFloatArray::Snapshot(int stamp) {
  int p, length;
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    length = m_length;
    p = m_writePos;
    std::memcpy(m_snapshot.data(), m_capture.data(), sizeof(float) * (size_t)m_channels * (size_t)length);
  }
  if (p < 0 || p >= length) p = 0;
  for (int i = 0; i < m_channels; ++i) {
    const float* channel = m_snapshot.data() + (size_t)i * (size_t)length;
    std::vector<float>& array = m_arrays[i];
    array.resize((size_t)length);
    // The position is the next entry to be overwritten, hence the oldest sample. With length 3 and
    // samples 1 to 5 the ring holds 4, 5, 3 and p is 2, so 3 is copied first and then 4, 5.
    std::copy(channel + p, channel + length, array.begin());
    std::copy(channel, channel + p, array.begin() + (length - p));
  }
  // Triggers go out only after every array is filled, so a receiver that reads several outputs
  // gets channels of the same snapshot.
  for (int i = 0; i < m_channels && i < GetOutputCount(); ++i) GetOutput(i)->L2R_TriggerId(stamp);
}

FloatArrayRef CInstStreamToFloatArray::R2L_GetFloatArray(int, int out) {
  if (out < 0 || out >= m_channels) return nullptr;
  return LendArray(m_arrays[out]);
}

// Only the last two inputs act here; triggers on the stream inputs are ignored.
void CInstStreamToFloatArray::L2R_TriggerId(int stamp, int in) {
  if (in == m_channels + 1) Snapshot(stamp);
  else if (in == m_channels) SetLength(GetInput(m_channels)->R2L_GetInt(stamp));
}

void CInstStreamToFloatArray::L2R_ReLink(int stamp, int) {
  if (m_engine) m_engine->SendToMainOutput(stamp);
}

void CInstStreamToFloatArray::CompileEndPoint(int stamp, int stage, uint8_t* buffer, int& position) {
  R2L_Compile(stamp, stage, buffer, position, 0);
}

void CInstStreamToFloatArray::AllocateEndPoint(int stamp, int& dataSize) { R2L_AllocateOffsets(stamp, dataSize, 0); }

// The data block is not used. The data is initialised for the main output's sound process, which
// may be null.
void CInstStreamToFloatArray::InitEndPointData(int stamp, uint8_t*) { R2L_InitData(stamp, MainProcess(this), 0); }

// ---- recorder into script frames ----

CInst* CInstStreamToRuby::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamToRuby(typeId, parent, position);
}

CInstStreamToRuby::CInstStreamToRuby(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamBase((uint16_t)typeId, parent, position), IStreamEndPoint(m_engine) {
  UseTemplate(this, CString("CInstStreamToRuby"), CString(kToRubyTemplate));
  PatchSymbol("p_buffer", m_ring);
  PatchSymbol("p_counter", &m_writePos);
  // One frame value serves every event. Which frame is meant follows from the event's sequence
  // number, used as the stamp in SendFrame.
  m_frame = GetScriptValueReader()->MakeFrame(&m_exchange);
  if (m_engine) Register();
  RegisterWithParent();
}

CInstStreamToRuby::~CInstStreamToRuby() {
  if (m_engine) Unregister();
  GetScriptValueReader()->ReleaseFrame(m_frame);
}

void CInstStreamToRuby::Detach(CInst* context) {
  CInstStreamBase::Detach(context);
  if (m_engine) Unregister();
}

void CInstStreamToRuby::Attach(CInst* context) {
  CInstStreamBase::Attach(context);
  if (m_engine) Register();
}

void CInstStreamToRuby::L2R_ReLink(int stamp, int) {
  if (m_engine) m_engine->SendToMainOutput(stamp);
}

void CInstStreamToRuby::L2R_LinkChanged(int, int) {
  // The template records only in0[0], so the input is set to mono again on any link change.
  if (CConnectorIn* in = GetInput(0)) in->R2L_SetInOutType(NextStamp(), CT_MONO);
}

void CInstStreamToRuby::T_Event(CTimedEventBase* event, int in) {
  if (in != 1 || !event || event->GetKind() != TEK_VALUE) return;
  long n = 0;
  // A value that is not an integer counts as 0 and so sends nothing. The clamp keeps a large long
  // within int before the cast.
  if (!GetScriptValueReader()->GetInteger(static_cast<CTimedEventValue*>(event)->m_value, n)) n = 0;
  SendFrame((int)std::clamp<long>(n, 0, 1L << 30));
}

void CInstStreamToRuby::OnBlockEnd(int count) {
  // Type 1034 sends a frame after each block; other types send only when a request reaches input
  // 1.
  if (GetTypeId() == 1034) SendFrame(count);
}

void CInstStreamToRuby::SendFrame(int n) {
  if (n <= 0) return;
  const int c = std::min(n, (int)kRingSize);
  // The frame is named after the event that announces it, so that the script takes
  // this very frame however late it runs.
  CTimedEventValue* event = MakeValueEvent(this, m_frame);
  // Without an event the frame is still published, under stamp 0, but nothing announces it.
  const uint32_t stamp = event ? (uint32_t)event->m_sequence : 0;
  // Written by the code on the audio thread; a request may read it on another one.
  const int end = std::atomic_ref<int32_t>(m_writePos).load(std::memory_order_relaxed) & (kRingSize - 1);
  const bool sent = m_exchange.Publish(stamp, c, [&](float* frame) {
    // The last c samples start c entries before the write position and may run over the ring's
    // end. After 5000 samples end is 904; for c = 4096 start is 904 too, so 3192 samples are
    // copied up to the end and 904 from the beginning.
    const int start = (end - c) & (kRingSize - 1);
    const int first = std::min(c, (int)kRingSize - start);
    std::memcpy(frame, m_ring + start, sizeof(float) * (size_t)first);
    std::memcpy(frame + first, m_ring, sizeof(float) * (size_t)(c - first));
  });
  if (!event) return;
  // A refused frame must not be announced, so its event is deleted here instead of being handed to
  // the engine.
  if (sent)
    GetEngine()->ScheduleEvent(event);
  else
    delete event;
}

void CInstStreamToRuby::CompileEndPoint(int stamp, int stage, uint8_t* buffer, int& position) {
  R2L_Compile(stamp, stage, buffer, position, 0);
}

void CInstStreamToRuby::AllocateEndPoint(int stamp, int& dataSize) { R2L_AllocateOffsets(stamp, dataSize, 0); }

void CInstStreamToRuby::InitEndPointData(int stamp, uint8_t*) { R2L_InitData(stamp, MainProcess(this), 0); }

// ---- player of script samples ----

template <class Get>
void CInstStreamRubyToMono::StoreSamples(int c, bool frame, Get get) {
  const int mask = kRingSize - 1;
  c = std::clamp(c, 0, (int)kRingSize);
  // The last sample lands just before read position + largest block. With read position 0, block
  // 256 and 1024 samples, the start is -768, masked to 7424, and the last entry is 255. Three
  // samples would take entries 253 to 255.
  int at = (m_readPos.load() + m_largestBlock.load() - c) & mask;
  for (int i = 0; i < c; ++i, at = (at + 1) & mask) m_ring[at].store(get(i), std::memory_order_relaxed);
  if (!frame) m_writePos.store(at);
}

// The script side writes through this; the player withdraws it when it goes.
class CInstStreamRubyToMono::CSampleSink final : public qm::stream::IScriptSampleSink {
 public:
  explicit CSampleSink(CInstStreamRubyToMono* player) : m_player(player) {}
  void WriteSamples(const float* data, int count, bool frame) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The lock is held during the whole write, so Withdraw cannot return while samples are still
    // going into the player.
    if (m_player) m_player->StoreSamples(count, frame, [data](int i) { return data[i]; });
  }
  // Later writes find no player and do nothing. The sink itself may live on, as the script side
  // can share its ownership.
  void Withdraw() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_player = nullptr;
  }

 private:
  std::mutex m_mutex;
  CInstStreamRubyToMono* m_player;
};

CInst* CInstStreamRubyToMono::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamRubyToMono(typeId, parent, position);
}

CInstStreamRubyToMono::CInstStreamRubyToMono(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamBase((uint16_t)typeId, parent, position),
      IBufferedInput(m_engine),
      m_sink(std::make_shared<CSampleSink>(this)) {
  // The block-request form has no stream output, so it has no code.
  if (GetInputCount() > 0) {
    UseTemplate(this, CString("CInstStreamRubyToMono"), CString(kRubyToMonoTemplate));
    PatchSymbol("p_counter", &m_readPos);
    PatchSymbol("p_buffer", m_ring);
  }
  if (m_engine) Register();
  RegisterWithParent();
}

CInstStreamRubyToMono::~CInstStreamRubyToMono() {
  // Comes first, so that no script write can reach the player while its members are being
  // destroyed.
  m_sink->Withdraw();
  if (m_engine && !IsEngineClosing()) Unregister();
}

void CInstStreamRubyToMono::Detach(CInst* context) {
  CInstStreamBase::Detach(context);
  if (m_engine) Unregister();
}

void CInstStreamRubyToMono::Attach(CInst* context) {
  CInstStreamBase::Attach(context);
  if (m_engine) Register();
}

void CInstStreamRubyToMono::OnBlockStart(int count) {
  // The largest block only grows: after 512, a block of 128 leaves it at 512, and the distance at
  // which samples are stored stays the same.
  if (count > m_largestBlock.load()) m_largestBlock.store(count);
  // The form without inputs asks the script for samples by sending the block size from output 0.
  if (GetInputCount() == 0 && m_engine) ScheduleValue(this, GetScriptValueReader()->MakeInteger(count));
}

void CInstStreamRubyToMono::T_Event(CTimedEventBase* event, int in) {
  if (in != 0 || !event || event->GetKind() != TEK_VALUE) return;
  WriteSamples(static_cast<CTimedEventValue*>(event)->m_value);
}

void CInstStreamRubyToMono::WriteSamples(VALUE value) {
  if (value == qm::kQnil || value == qm::kQfalse) return;
  qm::stream::IScriptValueReader* reader = GetScriptValueReader();
  // A true result means the reader has taken the value over and will write through the sink, so
  // nothing is stored here.
  if (reader->WriteSamplesLater(value, m_sink)) return;
  const float* frame = nullptr;
  int frameCount = 0;
  if (reader->GetFrame(value, frame, frameCount)) {
    StoreSamples(frameCount, true, [frame](int i) { return frame[i]; });
    return;
  }
  long length = 0;
  if (!reader->GetArrayLength(value, length)) return;
  // The length is limited to the ring before the cast to int, so elements after the first 8192 are
  // not read.
  StoreSamples((int)std::clamp<long>(length, 0, kRingSize), false,
               [&](int i) { return reader->GetArrayElement(value, i); });
}
