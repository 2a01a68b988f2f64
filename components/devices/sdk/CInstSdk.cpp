/*
 * Runs an SDK module as a component: events go to the module as opcode calls, and the module reads
 * inputs and sets outputs through the callbacks in m_host. SetModule binds the pins, then
 * CreateInstance makes the instance and the rings; events before that are dropped. Audio takes its
 * own path: compiled code copies samples to and from the rings, and OnBlockEnd passes them to the
 * module, so stream outputs play what the module left there at the previous block end. The engine
 * mutex guards the binding, the instance and the rings against that audio-thread call.
 */
#include "components/devices/sdk/CInstSdk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "asm/CCompiledCode.h"
#include "base/RunMode.h"
#include "catalogue/CInstTypeDef.h"
#include "catalogue/ConnectorTypes.h"
#include "components/devices/sdk/CSdkModuleList.h"
#include "drawing/PictureRecords.h"
#include "engine/host/AudioPins.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/sync.h"

namespace {

// Stands for both name and description while no module is bound, for example after loading data
// whose module is not in the list.
constexpr const char* kUnknownModule = "Unknown SDK Module";
constexpr int kTypeId = 700;

// The per-sample ring copy, shared by every SDK component under one cache key: the
// four lanes of each stream input go into its ring at the position, the four lanes
// of each stream output come from its ring, then the position moves on and wraps.
CString RingCopyTemplate() {
  // rbx counts floats, so rbx*4 is the byte position and adding 4 moves on by one group of lanes.
  // The offset list steps by 4 bytes and the ring list by 8, side by side, until an offset of 0
  // ends the loop; a real pin must therefore never have offset 0. movaps faults on an address that
  // is not a multiple of 16, which binds both the rings and the offsets.
  CString text =
      "__const p_counter;__const p_inOffsets;__const p_inBuffers;__const p_outOffsets;__const p_outBuffers;"
      "push rbx;push rcx;push rdx;push rdi;mov rax,p_counter;mov ebx,[rax];mov rcx,p_inOffsets;mov rdx,p_inBuffers;"
      "inLoopStart:mov eax,[rcx];cmp eax,0;jz inLoopEnd;mov rdi,[rdx];movaps xmm0,[rbp+rax];"
      "movaps [rdi+rbx*4],xmm0;add rcx,4;add rdx,8;jmp inLoopStart;inLoopEnd:mov rcx,p_outOffsets;"
      "mov rdx,p_outBuffers;outLoopStart:mov eax,[rcx];cmp eax,0;jz outLoopEnd;mov rdi,[rdx];"
      "movaps xmm0,[rdi+rbx*4];movaps [rbp+rax],xmm0;add rcx,4;add rdx,8;jmp outLoopStart;outLoopEnd:add ebx,4;";
  // Wrapping by a mask works only for a ring length that is a power of two.
  text.AppendFormat("and ebx,%d;", CInstSdk::kRingMask);
  text += "mov rax,p_counter;mov [rax],ebx;pop rdi;pop rdx;pop rcx;pop rbx;";
  return text;
}

bool IsStreamType(int type) { return IsConnectorTypeInClass(type, CC_STREAM); }
// Pins of these types have no value to hand over: ReadInput and SetOutput give them an empty
// holder, while any other type without a case there throws.
bool IsValuelessType(int type) {
  return type == CT_MONO || type == CT_TRIGGER || type == CT_MONO4 || type == CT_MONOBOOLEAN;
}

// The alignment is what movaps in the ring copy needs, and aligned_alloc wants a size that is a
// multiple of it. Zeroing keeps a stream output silent until the module first writes to its ring.
// Release with std::free, as FreeRings does.
float* NewRing() {
  auto* ring = static_cast<float*>(std::aligned_alloc(16, CInstSdk::kRingBytes));
  if (!ring) throw std::bad_alloc();
  std::memset(ring, 0, CInstSdk::kRingBytes);
  return ring;
}

template <class T>
std::vector<T> CopyOf(const ArrayRef<T>& ref) {
  // A null reference reads as an empty array, so callers need no test of their own.
  return ref ? *ref : std::vector<T>();
}

// bytesEach is the least space one item takes in the archive: 4 for a type number, 1 for a state
// byte, and 4 for an output value, whose code alone is that long.
int ReadCheckedCount(CArchive& ar, size_t bytesEach) { return (int)LoadVariantCount(ar, bytesEach); }

}  // namespace

// Gives null when the memory for the object cannot be had; an exception from the constructor still
// passes through to the caller.
CInst* CInstSdk::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstSdk(typeId, parent, position);
}

// Leaves the component without a module; SetModule or LoadData binds one later. The callback table
// and both host records are filled before RegisterListeners, because a block end can arrive on the
// audio thread from then on.
CInstSdk::CInstSdk(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamBase((uint16_t)typeId, parent, position),
      IStreamEndPoint(m_engine),
      IAboutToCloseListener(m_engine),
      ISampleRateListener(m_engine),
      IPlaybackInfoListener(m_engine) {
  m_host.context = this;
  m_host.input = &CInstSdk::InputCallback;
  m_host.output = &CInstSdk::OutputCallback;
  m_host.hostInfo = &CInstSdk::HostInfoCallback;
  // Block ends fill a record of their own: they run on the audio thread while
  // events may ask for the host's information on another.
  m_stream.hostInfo = &m_blockHostInfo;
  // The module sees this array by address, so OnBlockEnd can update it in place: entry 0 is the
  // PPQ position, entry 1 the start of the bar.
  m_stream.transport = m_transport;
  RefreshHostInfo();
  FillHostInfo(m_blockHostInfo);
  RegisterListeners();
  RegisterWithParent();
}

CInstSdk::~CInstSdk() {
  // The sound processes stop running the ring copy before its rings go.
  if (m_code) {
    CSingleLock lock(&GetGlobalEngineMutex());
    m_code->DetachAllUsers();
  }
  // A block end that still arrives between this call and UnregisterListeners finds m_created false
  // and does not call the module.
  FreeInstance();
  UnregisterListeners();
  m_keptState.clear();
}

// ---- listeners ----

void CInstSdk::RegisterListeners() {
  // Both the constructor and Attach come here; the flag keeps the component from being entered
  // twice. Without an engine the flag stays false, so there is nothing to undo later.
  if (!m_engine || m_listening) return;
  m_listening = true;
  IStreamEndPoint::Register();
  IAboutToCloseListener::Register();
  ISampleRateListener::Register();
  if (CPlaybackValues* playback = m_engine->GetPlaybackValues())
    for (int kind : {kPlaybackTempo, kPlaybackTimeSigNumerator, kPlaybackTimeSigDenominator, kPlaybackOffline,
                     kPlaybackPlaying})
      playback->AddPlaybackInfoListener(kind, this);
}

// Clearing the flag lets a later Attach register again and makes the destructor's call after a
// Detach do nothing. The kinds listed must match those in RegisterListeners, or a playback list
// would keep a pointer to a deleted component.
void CInstSdk::UnregisterListeners() {
  if (!m_engine || !m_listening) return;
  m_listening = false;
  // Returns once no block end can still reach this component.
  IStreamEndPoint::Unregister();
  IAboutToCloseListener::Unregister();
  ISampleRateListener::Unregister();
  if (CPlaybackValues* playback = m_engine->GetPlaybackValues())
    for (int kind : {kPlaybackTempo, kPlaybackTimeSigNumerator, kPlaybackTimeSigDenominator, kPlaybackOffline,
                     kPlaybackPlaying})
      playback->RemovePlaybackInfoListener(kind, this);
}

// ---- names and state ----

CString CInstSdk::GetName() {
  if (!m_module || !m_module->GetInfo()) return kUnknownModule;
  const QmSdkInfo* info = m_module->GetInfo();
  // The name sits in an array of fixed size. A name that fills it without a closing zero is read
  // up to the array's end and no further.
  return CString(info->name, (int)strnlen(info->name, sizeof info->name));
}

CString CInstSdk::GetDescription() {
  if (!m_module || !m_module->GetInfo()) return kUnknownModule;
  const QmSdkInfo* info = m_module->GetInfo();
  return CString(info->description, (int)strnlen(info->description, sizeof info->description));
}

// A component without its module counts as in error even when the base class finds nothing wrong,
// which covers one running on substitute pins.
bool CInstSdk::HasError() { return !m_module || CInstStreamBase::HasError(); }

bool CInstSdk::IsInputLinked(int in) { return m_module && m_module->IsInputFlagged(in); }

// Callback errors are parked in m_callbackError while the module runs and thrown again here, once
// its frames have been left. The field is cleared before the call, so an old error is not blamed
// on this one, and emptied again by the exchange before the throw. Calls that must not throw, such
// as the block processing, go to m_module directly.
bool CInstSdk::CallModule(int32_t opcode, void* data) {
  if (!m_module) return false;
  m_callbackError = nullptr;
  const bool answer = m_module->Call(opcode, data);
  if (m_callbackError) std::rethrow_exception(std::exchange(m_callbackError, nullptr));
  return answer;
}

// Asks for the size first, then has the module fill a buffer of that size. An empty result can
// mean no instance, no state or a refusal, and callers treat these alike.
std::vector<uint8_t> CInstSdk::ReadModuleState() {
  if (!m_created) return {};
  QmSdkStateSize size{m_instance, 0};
  if (!CallModule(QMSDK_STATE_SIZE, &size) || size.size <= 0) return {};
  std::vector<uint8_t> bytes((size_t)size.size);
  QmSdkStateBytes request{m_instance, bytes.data()};
  // A buffer the module refuses is dropped.
  if (!CallModule(QMSDK_STATE_BYTES, &request)) return {};
  return bytes;
}

void CInstSdk::CaptureState() {
  // Without a module the saved fields stay as they were loaded. A component on substitute pins
  // therefore writes back the same name, title, pin types and state, and loses nothing by being
  // saved again.
  if (!m_module) return;
  m_moduleName = m_module->GetName();
  const QmSdkInfo* info = m_module->GetInfo();
  m_moduleTitle = CString(info->title, (int)strnlen(info->title, sizeof info->title));
  m_savedInputTypes.clear();
  m_savedOutputTypes.clear();
  for (CConnectorIn* in : m_inputs) m_savedInputTypes.push_back(in->GetType());
  for (CConnectorOut* out : m_outputs) m_savedOutputTypes.push_back(out->GetType());
  m_savedState = ReadModuleState();
}

// ---- binding and the instance ----

void CInstSdk::BindDescriptor(CInstTypeDef* def) {
  // Pins are deleted before the new ones are made, so pointers to the old ones are dead after this
  // call. m_typeDef only borrows def, which must stay alive as long as it is bound.
  for (CConnectorIn* in : m_inputs) delete in;
  for (CConnectorOut* out : m_outputs) delete out;
  m_inputs.clear();
  m_outputs.clear();
  m_typeDef = def;
  def->CreateOutputPins(this, m_outputs);
  def->CreateInputPins(this, m_inputs);
}

// A component takes one module in its life and a second call throws. A null entry, or one without
// a descriptor, leaves everything as it was, so callers can't take the return as proof of a
// binding.
void CInstSdk::SetModule(CSdkModuleEntry* module) {
  if (m_module) throw std::runtime_error("Can't set SDK module twice");
  if (!module || !module->GetTypeDef()) return;
  {
    // The block end reads the binding on the audio thread.
    CSingleLock lock(&GetGlobalEngineMutex());
    m_module = module;
  }
  BindDescriptor(module->GetTypeDef());
  // Only now may the substitute go, since m_typeDef pointed at it until BindDescriptor replaced
  // it.
  m_substitute.reset();
}

// Makes pins from the saved types when the module can't be used, so the component keeps their
// number, order and types. Pin numbers count from 1, and the labels stay empty because only the
// types were saved.
void CInstSdk::BuildSubstituteDescriptor() {
  auto def = std::make_unique<CInstTypeDef>((uint16_t)kTypeId);
  def->label = m_moduleTitle;
  def->flags = TDF_TOOLBOX_SDK;
  def->AddStdBackgroundAndTitle(m_moduleTitle, 0);
  for (size_t i = 0; i < m_savedInputTypes.size(); ++i)
    def->AddInputWithLabel((int)i + 1, m_savedInputTypes[i], CString(), CString(), 0);
  for (size_t i = 0; i < m_savedOutputTypes.size(); ++i)
    def->AddOutputWithLabel((int)i + 1, m_savedOutputTypes[i], CString(), CString(), 0);
  // The layout needs text measuring and is worked out only while authoring.
  if (GetRunMode() == RUNMODE_AUTHORING) {
    const CMeasuringContext context;
    LayoutTypeDef(&context, def.get());
  }
  // The member takes ownership before the binding, as m_typeDef keeps a bare pointer to the
  // descriptor.
  m_substitute = std::move(def);
  BindDescriptor(m_substitute.get());
}

// Does nothing if an instance exists already. A null state asks for a fresh instance, and the size
// is then passed as 0 whatever the caller gave. False means that there is no module or that it
// refused.
bool CInstSdk::CreateInstance(const uint8_t* state, int size) {
  if (m_created) return true;
  if (!m_module) return false;
  // ReadInput and SetOutput turn away an index past the end of these caches, so both must have the
  // module's counts before the first event.
  m_inputCache.resize((size_t)m_module->GetInputCount());
  m_outputCache.resize((size_t)m_module->GetOutputCount());
  QmSdkInstanceRequest request{0, state ? size : 0, state};
  if (!CallModule(QMSDK_CREATE, &request)) return false;
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    m_instance = request.instance;
    m_host.instance = request.instance;
    m_created = true;
  }
  BuildStreamCode();
  // A period of 0 means that the module wants no timer.
  if (const uint32_t ms = m_module->GetInfo()->timerMilliseconds) {
    m_timer.Stop();
    m_timer.Start(ms, this);
  }
  return true;
}

// Afterwards SendEvent, ReadModuleState and OnBlockEnd all find m_created false and leave the
// module alone. A caller that wants the state must read it before this, as Detach does.
void CInstSdk::FreeInstance() {
  m_timer.Stop();
  {
    // One lock with the block end: the module's instance never goes while its
    // block processing runs on the audio thread.
    CSingleLock lock(&GetGlobalEngineMutex());
    FreeRings();
    // Goes past CallModule, which may throw a parked callback error: this also runs in the
    // destructor, where a throw would end the program. The handle itself travels in the pointer
    // argument, not the address of a record.
    if (m_created && m_module) m_module->Call(QMSDK_DESTROY, reinterpret_cast<void*>(m_instance));
    m_created = false;
    m_instance = 0;
    m_host.instance = 0;
    m_stream.instance = 0;
  }
  m_inputCache.clear();
  m_outputCache.clear();
}

// ---- the ring copy ----

void CInstSdk::FreeRings() {
  // Both callers hold the engine mutex, so the audio thread is not using the rings. The pointers
  // in m_stream are cleared with them, as they point into the storage of these vectors.
  for (float* ring : m_inputRings) std::free(ring);
  for (float* ring : m_outputRings) std::free(ring);
  m_inputRings.clear();
  m_outputRings.clear();
  m_stream.inputRings = nullptr;
  m_stream.outputRings = nullptr;
  m_stream.count = 0;
}

void CInstSdk::BuildStreamCode() {
  CSingleLock lock(&GetGlobalEngineMutex());
  FreeRings();
  m_stream.instance = m_instance;
  m_stream.count = 0;
  const int ins = m_module ? m_module->GetStreamInputCount() : 0;
  const int outs = m_module ? m_module->GetStreamOutputCount() : 0;
  // One entry more than there are stream pins, because a 0 has to close the list: two inputs need
  // three entries.
  m_inputOffsetList.assign((size_t)ins + 1, 0);
  m_outputOffsetList.assign((size_t)outs + 1, 0);
  for (int i = 0; i < ins; ++i) m_inputRings.push_back(NewRing());
  for (int i = 0; i < outs; ++i) m_outputRings.push_back(NewRing());
  // Taken only after the last ring is added, since growing the vector can move its storage.
  m_stream.inputRings = m_inputRings.empty() ? nullptr : m_inputRings.data();
  m_stream.outputRings = m_outputRings.empty() ? nullptr : m_outputRings.data();
  // The code text is the same for every component and only the patched addresses differ, so one
  // compiled copy in the cache can serve them all.
  if (!m_code && !UseCachedCode("CInstSdk")) CompileCode("CInstSdk", RingCopyTemplate());
  // Patched on every build, even when the code is kept, because the rings and lists may have
  // moved.
  PatchSymbol("p_counter", &m_stream.count);
  PatchSymbol("p_inOffsets", m_inputOffsetList.data());
  PatchSymbol("p_outOffsets", m_outputOffsetList.data());
  // May be null without stream inputs. The copy tests the offset first and meets the closing 0
  // before it would read a ring pointer.
  PatchSymbol("p_inBuffers", m_inputRings.data());
  PatchSymbol("p_outBuffers", m_outputRings.data());
}

// After the base class has run, packs the offsets of the stream pins into the lists in pin order
// and leaves the other pins out. Pins of stream, float and stream type with offsets 16, 32 and 48
// give 16, 48, 0. The rings are in the same order, so entry n of the list belongs to ring n.
void CInstSdk::R2L_AllocateOffsets(int pass, int& cursor, int out) {
  CInstStreamBase::R2L_AllocateOffsets(pass, cursor, out);
  // The lists keep their size (the code holds their addresses); without code they
  // hold only the closing 0.
  if (!m_code) {
    std::fill(m_inputOffsetList.begin(), m_inputOffsetList.end(), 0);
    std::fill(m_outputOffsetList.begin(), m_outputOffsetList.end(), 0);
    return;
  }
  // The test of at + 1 in both loops keeps the last entry free, so the closing 0 is never
  // overwritten.
  size_t at = 0;
  for (size_t i = 0; i < m_inputs.size() && i < m_inputOffsets.size(); ++i)
    if (IsStreamType(m_inputs[i]->GetType()) && at + 1 < m_inputOffsetList.size())
      m_inputOffsetList[at++] = m_inputOffsets[i];
  at = 0;
  for (size_t i = 0; i < m_outputs.size() && i < m_outputOffsets.size(); ++i)
    if (IsStreamType(m_outputs[i]->GetType()) && at + 1 < m_outputOffsetList.size())
      m_outputOffsetList[at++] = m_outputOffsets[i];
}

// Compiled through the end-point list only when no stream output pulls the code in.
static bool ListensOnly(const CSdkModuleEntry* module) {
  return module && module->GetStreamInputCount() > 0 && module->GetStreamOutputCount() == 0;
}

void CInstSdk::CompileEndPoint(int stamp, int stage, uint8_t* buffer, int& position) {
  if (ListensOnly(m_module)) R2L_Compile(stamp, stage, buffer, position, 0);
}

void CInstSdk::AllocateEndPoint(int stamp, int& dataSize) {
  if (ListensOnly(m_module)) R2L_AllocateOffsets(stamp, dataSize, 0);
}

void CInstSdk::InitEndPointData(int stamp, uint8_t*) {
  if (!ListensOnly(m_module) || !m_engine) return;
  // No consumer supplies a sound process for a component that only listens, so the main output's
  // is used, or null if there is no main output.
  IAudioOutputProcessing* main = m_engine->GetMainOutput();
  R2L_InitData(stamp, main ? main->GetSoundProcess() : nullptr, 0);
}

void CInstSdk::OnBlockEnd(int) {
  // Under the engine mutex, as every block end is.
  FillHostInfo(m_blockHostInfo);
  if (m_engine && m_engine->GetPlaybackValues()) {
    m_transport[0] = m_engine->GetPlaybackValues()->GetFloatValue(kPlaybackPpqPosition);
    m_transport[1] = m_engine->GetPlaybackValues()->GetFloatValue(kPlaybackBarStart);
  }
  // The count is the copy's position and grows by 4 per sample, so 32 samples give 128 if it has
  // not wrapped. The direct call keeps CallModule from throwing a callback error on the audio
  // thread.
  if (m_module && m_created) m_module->Call(QMSDK_PROCESS_BLOCK, &m_stream);
  // Reset even when no module ran, so each block is written from the start of the rings.
  m_stream.count = 0;
}

// ---- events ----

void CInstSdk::FillHostInfo(QmSdkHostInfo& info) const {
  // Without playback values only the sample rate is written and the other fields keep what they
  // held. The caller picks the record: m_blockHostInfo for block ends, m_hostInfo for requests
  // during events.
  info.sampleRate = m_engine ? m_engine->GetSampleRate() : 44100.0f;
  const CPlaybackValues* playback = m_engine ? m_engine->GetPlaybackValues() : nullptr;
  if (!playback) return;
  info.tempo = playback->GetFloatValue(kPlaybackTempo);
  info.numerator = playback->GetFloatValue(kPlaybackTimeSigNumerator);
  info.denominator = playback->GetFloatValue(kPlaybackTimeSigDenominator);
  info.playing = playback->GetFlag(kPlaybackPlaying) ? 1 : 0;
  info.offline = playback->GetFlag(kPlaybackOffline) ? 1 : 0;
}

// The code is either one of the event constants or the index of a triggered input. The stamp is
// stored before the call because ReadInput compares it with its cache to decide whether an input
// must be read again.
void CInstSdk::SendEvent(int code, int stamp) {
  if (!m_created) return;
  m_host.eventCode = code;
  m_currentStamp = stamp;
  CallModule(QMSDK_EVENT, &m_host);
}

// The base class goes first. Each event gets a stamp of its own, so the refresh reads the inputs
// anew instead of reusing values cached during the first event.
void CInstSdk::Initialise() {
  CInstStreamBase::Initialise();
  SendEvent(QMSDK_EVENT_INITIALISE, NextStamp());
  SendEvent(QMSDK_EVENT_REFRESH, NextStamp());
}

void CInstSdk::InitialiseTree() {
  SendEvent(QMSDK_EVENT_INITIALISE_TREE, NextStamp());
  SendEvent(QMSDK_EVENT_REFRESH, NextStamp());
}

// The input's index is itself the event code: a trigger on input 2 sends event 2.
void CInstSdk::L2R_TriggerId(int stamp, int in) { SendEvent(in, stamp); }

void CInstSdk::OnTimer(CTimerRecord*) {
  // Tested here as well as in SendEvent, so that no stamp is drawn when there is no instance.
  if (m_created) SendEvent(QMSDK_EVENT_TIMER, NextStamp());
}

void CInstSdk::OnSampleRateChanged() {
  if (m_created) SendEvent(QMSDK_EVENT_REFRESH, NextStamp());
}

// Keeps the sender's stamp, so changes that arrive under one stamp share the inputs already read.
void CInstSdk::OnPlaybackInfoChanged(int, int stamp) {
  if (m_created) SendEvent(QMSDK_EVENT_REFRESH, stamp);
}

// The state must be read before FreeInstance destroys its source. m_hadInstance is kept apart from
// the bytes, since an instance may have no state and must still come back on Attach.
void CInstSdk::Detach(CInst* context) {
  CInstStreamBase::Detach(context);
  UnregisterListeners();
  m_keptState.clear();
  m_hadInstance = m_created;
  if (m_created) m_keptState = ReadModuleState();
  FreeInstance();
}

// Brings the instance back only if there was one at Detach. With no bytes kept, it passes null and
// the module starts afresh.
void CInstSdk::Attach(CInst* context) {
  CInstStreamBase::Attach(context);
  RegisterListeners();
  if (m_hadInstance) {
    CreateInstance(m_keptState.empty() ? nullptr : m_keptState.data(), (int)m_keptState.size());
    m_keptState.clear();
  }
}

// ---- values ----

const void* CInstSdk::InputCallback(void* context, uint32_t input) {
  // The context is the component pointer that the constructor put into m_host. To the module, null
  // means no value, whether the index was bad or the read failed.
  auto* self = static_cast<CInstSdk*>(context);
  if (!self) return nullptr;
  // Nothing thrown may unwind through the module's own frames: the error waits
  // until the module returns.
  try {
    return self->ReadInput(input);
  } catch (...) {
    // The first error is kept and later ones during the same call are dropped.
    if (!self->m_callbackError) self->m_callbackError = std::current_exception();
    return nullptr;
  }
}

void CInstSdk::OutputCallback(void* context, int32_t output, const void* value) {
  auto* self = static_cast<CInstSdk*>(context);
  if (!self) return;
  try {
    self->SetOutput(output, value);
  } catch (...) {
    if (!self->m_callbackError) self->m_callbackError = std::current_exception();
  }
}

QmSdkHostInfo* CInstSdk::HostInfoCallback(void* context) {
  auto* self = static_cast<CInstSdk*>(context);
  if (!self) return nullptr;
  // Refreshed on each request, so the module gets current values. The pointer stays the same and
  // belongs to the component.
  self->RefreshHostInfo();
  return &self->m_hostInfo;
}

// The returned pointer belongs to the cache and is good until the input is read under another
// stamp or the instance is freed. An index past the pins or the cache gives null.
const void* CInstSdk::ReadInput(uint32_t input) {
  if (input >= m_inputs.size() || input >= m_inputCache.size()) return nullptr;
  CCachedValue& cached = m_inputCache[input];
  // Within one stamp a pin is asked once. Repeated reads give the same value, and pointers handed
  // out earlier in the event stay valid.
  if (cached.holder && cached.stamp == m_currentStamp) {
    if (cached.holder->GetType() == VARIANT_STRING)
      return static_cast<CVariantString*>(cached.holder.get())->Value().GetString();
    return cached.holder->GetValue();
  }
  CConnectorIn* pin = m_inputs[input];
  const int stamp = m_currentStamp;
  const int type = pin->GetType();
  // The new value is built aside and stored only when complete, so an exception from the pin
  // leaves the cached entry as it was.
  std::unique_ptr<CVariant> holder;
  switch (type) {
    case CT_STRING: holder = std::make_unique<CVariantString>(pin->R2L_GetString(stamp)); break;
    case CT_FLOAT: holder = std::make_unique<CVariantFloat>(pin->R2L_GetFloat(stamp)); break;
    case CT_INT: holder = std::make_unique<CVariantInt>(pin->R2L_GetInt(stamp)); break;
    case CT_BOOLEAN: holder = std::make_unique<CVariantBool>(pin->R2L_GetBoolean(stamp)); break;
    case CT_AREA: {
      const CRectF* area = pin->R2L_GetArea(stamp);
      // A pin without an area reads as one with all fields 0.
      holder = std::make_unique<CVariantSdkArea>(area ? QmSdkArea{area->x, area->y, area->w, area->h} : QmSdkArea{});
      break;
    }
    case CT_COLOUR: {
      const ARGB* colour = pin->R2L_GetColor(stamp);
      // A pin without a colour reads as opaque black, with full alpha.
      holder = std::make_unique<CVariantSdkColor>(colour ? (uint32_t)*colour : 0xFF000000u);
      break;
    }
    case CT_BITMAP: {
      auto bitmap = std::make_unique<CVariantSdkBitmap>();
      CPoolBitmap* pooled = pin->R2L_GetBitmap(stamp);
      CopyBitmapPixels(pooled ? pooled->GetDrawing() : nullptr, bitmap->Value());
      holder = std::move(bitmap);
      break;
    }
    case CT_FLOATARRAY: {
      auto array = std::make_unique<CVariantSdkFloatArray>();
      array->Value().items = CopyOf(pin->R2L_GetFloatArray(stamp));
      // Bind comes last in each array case, when the items are complete and will not move any
      // more.
      array->Value().Bind();
      holder = std::move(array);
      break;
    }
    case CT_INTARRAY: {
      auto array = std::make_unique<CVariantSdkIntArray>();
      for (int v : CopyOf(pin->R2L_GetIntArray(stamp))) array->Value().items.push_back((int32_t)v);
      array->Value().Bind();
      holder = std::move(array);
      break;
    }
    case CT_POINTARRAY: {
      auto array = std::make_unique<CVariantSdkPointArray>();
      for (const CPointF& p : CopyOf(pin->R2L_GetPointArray(stamp))) array->Value().items.push_back({p.x, p.y});
      array->Value().Bind();
      holder = std::move(array);
      break;
    }
    case CT_STRINGARRAY: {
      auto array = std::make_unique<CVariantSdkStringArray>();
      for (const CString& t : CopyOf(pin->R2L_GetStringArray(stamp))) array->Value().texts.push_back(t.str());
      array->Value().Bind();
      holder = std::move(array);
      break;
    }
    case CT_POINT: {
      const CPointF p = pin->R2L_GetPoint(stamp);
      holder = std::make_unique<CVariantSdkPoint>(QmSdkPoint{p.x, p.y});
      break;
    }
    default:
      // For a pin type without a case here, the error waits in InputCallback and reaches the
      // caller of CallModule.
      if (!IsValuelessType(type)) throw std::runtime_error("InputCallback: Not implemented");
      holder = std::make_unique<CVariantNothing>();
  }
  cached.holder = std::move(holder);
  cached.stamp = m_currentStamp;
  if (cached.holder->GetType() == VARIANT_STRING)
    return static_cast<CVariantString*>(cached.holder.get())->Value().GetString();
  return cached.holder->GetValue();
}

// Copies the module's value into a holder that fits the pin's type, stores it and triggers the
// pin. An index out of range is ignored, and a null value gives the type's default, such as 0, an
// empty string or an empty array.
void CInstSdk::SetOutput(int32_t output, const void* value) {
  if (output < 0 || output >= (int)m_outputs.size() || output >= (int)m_outputCache.size()) return;
  CConnectorOut* pin = m_outputs[(size_t)output];
  const int type = pin->GetType();
  std::unique_ptr<CVariant> holder;
  // The fallback sets both the type to read and the result for null, so its type must match what
  // the module stores: as((uint8_t)0) reads a single byte.
  auto as = [&](auto fallback) { return value ? *static_cast<const decltype(fallback)*>(value) : fallback; };
  switch (type) {
    case CT_STRING: holder = std::make_unique<CVariantString>(CString(value ? static_cast<const char*>(value) : "")); break;
    case CT_FLOAT: holder = std::make_unique<CVariantFloat>(as(0.0f)); break;
    case CT_INT: holder = std::make_unique<CVariantInt>(as((int32_t)0)); break;
    case CT_BOOLEAN: holder = std::make_unique<CVariantBool>(as((uint8_t)0) != 0); break;
    case CT_AREA: {
      const QmSdkArea a = as(QmSdkArea{});
      holder = std::make_unique<CVariantArea>(CRectF{a.x, a.y, a.width, a.height});
      break;
    }
    // Null gives 0 here, which is fully transparent, unlike the opaque black that ReadInput uses
    // for a missing colour.
    case CT_COLOUR: holder = std::make_unique<CVariantColor>(as((uint32_t)0)); break;
    case CT_POINT: {
      const QmSdkPoint p = as(QmSdkPoint{});
      holder = std::make_unique<CVariantPoint>(CPointF{p.x, p.y});
      break;
    }
    case CT_BITMAP: {
      // With a null value, or pixels that give no bitmap, the holder stays empty and R2L_GetBitmap
      // answers null.
      auto bitmap = std::make_unique<CVariantBitmap>();
      if (value) {
        // A copy of the module's pixels, so that what it does with its buffer later
        // never reaches the consumers.
        if (Gdiplus::Bitmap* copy = BitmapFromModulePixels(*static_cast<const QmSdkBitmap*>(value)))
          bitmap->Value().bitmap = std::make_unique<CPoolBitmap>(copy);
      }
      holder = std::move(bitmap);
      break;
    }
    case CT_FLOATARRAY: {
      const auto* a = static_cast<const QmSdkFloatArray*>(value);
      std::vector<float> items;
      // The range needs a positive count; with 0, a negative count or no values the array stays
      // empty.
      if (a && a->values && a->count > 0) items.assign(a->values, a->values + a->count);
      holder = std::make_unique<CVariantFloatVector>(std::move(items));
      break;
    }
    case CT_INTARRAY: {
      const auto* a = static_cast<const QmSdkIntArray*>(value);
      std::vector<int> items;
      if (a && a->values && a->count > 0) items.assign(a->values, a->values + a->count);
      holder = std::make_unique<CVariantIntVector>(std::move(items));
      break;
    }
    case CT_POINTARRAY: {
      const auto* a = static_cast<const QmSdkPointArray*>(value);
      std::vector<CPointF> items;
      // A count of 0 or less needs no test here, as the loop then does not run.
      if (a && a->values)
        for (int32_t i = 0; i < a->count; ++i) items.push_back(CPointF{a->values[i].x, a->values[i].y});
      holder = std::make_unique<CVariantPointVector>(std::move(items));
      break;
    }
    case CT_STRINGARRAY: {
      const auto* a = static_cast<const QmSdkStringArray*>(value);
      std::vector<CString> items;
      // A null entry becomes an empty string, so the entries after it keep their positions.
      if (a && a->values)
        for (int32_t i = 0; i < a->count; ++i) items.push_back(CString(a->values[i] ? a->values[i] : ""));
      holder = std::make_unique<CVariantStringVector>(std::move(items));
      break;
    }
    default:
      if (!IsValuelessType(type)) throw std::runtime_error("OutputCallback: Not implemented");
      holder = std::make_unique<CVariantNothing>();
  }
  // Stored before the trigger below, because consumers that react to it read this output back and
  // must find the new value.
  m_outputCache[(size_t)output].holder = std::move(holder);
  m_outputCache[(size_t)output].stamp = 0;
  pin->L2R_TriggerId(NextStamp());
}

// Each getter below casts the result without a further test, which holds only because both the pin
// type and the holder's code are compared here. The second test counts after loading, when the
// code comes from the archive and need not fit the pin.
CVariant* CInstSdk::OutputHolder(int out, int type, int code) const {
  if (out < 0 || out >= (int)m_outputs.size() || out >= (int)m_outputCache.size()) return nullptr;
  if (m_outputs[(size_t)out]->GetType() != type) return nullptr;
  CVariant* holder = m_outputCache[(size_t)out].holder.get();
  return holder && holder->GetType() == code ? holder : nullptr;
}

// The getters ignore the stamp: values are pushed by SetOutput, and a read returns the last one
// without asking the module. An output that was never set, or is asked for as the wrong type,
// gives the type's empty value.
bool CInstSdk::R2L_GetBoolean(int, int out) {
  auto* h = static_cast<CVariantBool*>(OutputHolder(out, CT_BOOLEAN, VARIANT_BOOL));
  return h && h->Value();
}
int CInstSdk::R2L_GetInt(int, int out) {
  auto* h = static_cast<CVariantInt*>(OutputHolder(out, CT_INT, VARIANT_INT));
  return h ? h->Value() : 0;
}
float CInstSdk::R2L_GetFloat(int, int out) {
  auto* h = static_cast<CVariantFloat*>(OutputHolder(out, CT_FLOAT, VARIANT_FLOAT));
  return h ? h->Value() : 0.0f;
}
CString CInstSdk::R2L_GetString(int, int out) {
  auto* h = static_cast<CVariantString*>(OutputHolder(out, CT_STRING, VARIANT_STRING));
  return h ? h->Value() : CString();
}
// Points into the cached holder, so it holds only until the module sets this output again.
CRectF* CInstSdk::R2L_GetArea(int, int out) {
  auto* h = static_cast<CVariantArea*>(OutputHolder(out, CT_AREA, VARIANT_AREA));
  return h ? &h->Value() : nullptr;
}
CPointF CInstSdk::R2L_GetPoint(int, int out) {
  auto* h = static_cast<CVariantPoint*>(OutputHolder(out, CT_POINT, VARIANT_POINT));
  return h ? h->Value() : CPointF{};
}
PointArrayRef CInstSdk::R2L_GetPointArray(int, int out) {
  auto* h = static_cast<CVariantPointVector*>(OutputHolder(out, CT_POINTARRAY, VARIANT_POINT_VECTOR));
  return h ? LendArray(h->Value()) : nullptr;
}
ARGB* CInstSdk::R2L_GetColor(int, int out) {
  auto* h = static_cast<CVariantColor*>(OutputHolder(out, CT_COLOUR, VARIANT_COLOR));
  return h ? reinterpret_cast<ARGB*>(&h->Value()) : nullptr;
}
// The holder keeps ownership of the bitmap; callers must not delete it.
CPoolBitmap* CInstSdk::R2L_GetBitmap(int, int out) {
  auto* h = static_cast<CVariantBitmap*>(OutputHolder(out, CT_BITMAP, VARIANT_BITMAP));
  return h ? h->Value().bitmap.get() : nullptr;
}
IntArrayRef CInstSdk::R2L_GetIntArray(int, int out) {
  auto* h = static_cast<CVariantIntVector*>(OutputHolder(out, CT_INTARRAY, VARIANT_INT_VECTOR));
  return h ? LendArray(h->Value()) : nullptr;
}
FloatArrayRef CInstSdk::R2L_GetFloatArray(int, int out) {
  auto* h = static_cast<CVariantFloatVector*>(OutputHolder(out, CT_FLOATARRAY, VARIANT_FLOAT_VECTOR));
  return h ? LendArray(h->Value()) : nullptr;
}
StringArrayRef CInstSdk::R2L_GetStringArray(int, int out) {
  auto* h = static_cast<CVariantStringVector*>(OutputHolder(out, CT_STRINGARRAY, VARIANT_STRING_VECTOR));
  return h ? LendArray(h->Value()) : nullptr;
}

// ---- the archive ----

void CInstSdk::SaveData(CArchive& ar) {
  // Comes first because everything down to the state bytes is written from the saved fields. The
  // order of the writes is the order in which LoadData reads, so both must change together.
  CaptureState();
  ar << m_moduleName;
  ar << m_moduleTitle;
  WriteInt32(ar, (int)m_savedInputTypes.size());
  for (int type : m_savedInputTypes) WriteInt32(ar, type);
  WriteInt32(ar, (int)m_savedOutputTypes.size());
  for (int type : m_savedOutputTypes) WriteInt32(ar, type);
  WriteInt32(ar, (int)m_savedState.size());
  if (!m_savedState.empty()) ar.Write(m_savedState.data(), (UINT)m_savedState.size());
  // Without a module the cache still has the values that were loaded, so they are written back as
  // well.
  WriteInt32(ar, (int)m_outputCache.size());
  for (const CCachedValue& cached : m_outputCache) {
    // Code 0 marks an output without a value, and nothing follows it in the archive.
    const int code = cached.holder ? cached.holder->GetType() : 0;
    WriteInt32(ar, code);
    if (code > 0) cached.holder->Save(ar);
  }
}

void CInstSdk::LoadData(CArchive& ar, int) {
  // The module is looked up in the middle of the reading: its name, pin types and state have to be
  // known first, while the output values need the cache that is sized after the binding.
  ar >> m_moduleName;
  ar >> m_moduleTitle;
  // Every count is checked against the bytes left before anything is allocated.
  auto readTypes = [&](std::vector<int>& types) {
    const int count = ReadCheckedCount(ar, 4);
    types.clear();
    for (int i = 0; i < count; ++i) {
      // Stored type numbers are translated to the present ones. One without a counterpart comes
      // back negative and stops the load as a bad schema.
      const int type = MapStoredConnectorType(ReadInt32(ar));
      if (type < 0) ar.ThrowException(CArchiveException::badSchema);
      types.push_back(type);
    }
  };
  readTypes(m_savedInputTypes);
  readTypes(m_savedOutputTypes);
  const int stateSize = ReadCheckedCount(ar, 1);
  m_savedState.assign((size_t)stateSize, 0);
  if (stateSize) ar.ReadExact(m_savedState.data(), (UINT)stateSize);

  CSdkModuleEntry* module = CSdkModuleList::Instance().Find(m_moduleName);
  // Only the pin counts are compared. A module with more pins than were saved is accepted; with
  // three inputs saved and two in the module, the substitute keeps all three.
  if (module && module->GetInputCount() >= (int)m_savedInputTypes.size() &&
      module->GetOutputCount() >= (int)m_savedOutputTypes.size()) {
    SetModule(module);
    CreateInstance(m_savedState.empty() ? nullptr : m_savedState.data(), (int)m_savedState.size());
  } else {
    BuildSubstituteDescriptor();
  }

  const int holders = ReadCheckedCount(ar, 4);
  const int moduleOutputs = m_module ? m_module->GetOutputCount() : 0;
  // Takes the larger count: two saved values and three module outputs give three entries, the last
  // one empty. With the substitute the module's count is 0 and the saved count decides.
  m_outputCache.resize((size_t)std::max(holders, moduleOutputs));
  for (int i = 0; i < holders; ++i) {
    const int code = ReadInt32(ar);
    m_outputCache[(size_t)i].holder.reset();
    if (code <= 0) continue;
    // Loaded aside, so if reading fails the holder is freed and the cache entry stays empty.
    std::unique_ptr<CVariant> holder = CVariant::NewInstance(code);
    holder->Load(ar);
    m_outputCache[(size_t)i].holder = std::move(holder);
    m_outputCache[(size_t)i].stamp = 0;
  }
}
