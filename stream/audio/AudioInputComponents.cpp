// The input components: the ASIO input's channel outputs follow the open driver,
// and both bring each driver block into the compiled sound through a template whose
// symbols are bound to the component's own counter and buffer.
#include <algorithm>
#include <cstring>

#include "asm/CCompiledCode.h"
#include "asm/CVar.h"
#include "asm/CodeBufferBound.h"
#include "asm/CodeCache.h"
#include "base/StoredValues.h"
#include "catalogue/TypeAliases.h"
#include "catalogue/ConnectorTypes.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CMonoSoundProcess.h"
#include "engine/root/CSynth.h"
#include "platform/archive.h"
#include "stream/audio/AsioHost.h"
#include "stream/audio/AudioDeviceComponents.h"
#include "stream/audio/detail/ChannelPins.h"
#include "stream/audio/detail/LockedSelection.h"
#include "stream/audio/DirectSoundHost.h"

namespace {

// The x86-64 forms: every bound address goes through a register first.
CString AsioInTemplate() {
  // Each run plays one frame. eax holds the frame counter, rcx walks the channel slots and ebx
  // counts output bytes up to the value at p_outputsByteSize, 16 per channel because a sample is
  // written to four float lanes. The rcx step is in bytes, 131072 / 4 = 32768 floats, and must
  // equal the spacing kSlotFrames that ReceiveInput writes with. The counter then goes up by one
  // and returns to 0 at the buffer size: with 256 frames, 255 is followed by 0.
  return CString("__const p_counter;__const p_bufferSize;__const p_buffer;__const p_outputsByteSize;") +
         FormatString("float outs[%d];", 32) +
         "mov rax,p_counter;mov eax,[rax];push rbx;push rcx;push rdx;mov rdx,p_outputsByteSize;mov edx,[rdx];"
         "mov rcx,p_buffer;mov ebx,0;processChannel:cmp ebx,edx;jnl doneChannels;fld [rax*4+rcx];"
         "fst outs[rbx]; fst outs[rbx+4]; fst outs[rbx+8]; fstp outs[rbx+12];" +
         FormatString("add rcx,%d;", 131072) +
         "add ebx,16;jmp processChannel;doneChannels:inc eax;mov rcx,p_bufferSize;cmp eax,[rcx];jl writeCounter;"
         "mov eax,0;writeCounter:mov rcx,p_counter;mov [rcx],eax;pop rdx;pop rcx;pop rbx;";
}

CString DirectSoundInTemplate() {
  // Each run takes one interleaved frame, out0 at the counter and out1 four bytes on, and copies
  // each sample to four lanes. The counter counts floats, so it goes up by 2, and the mask wraps
  // it: 16382 + 2 = 16384, and 16384 & 16383 = 0. m_buffer must hold at least 16384 floats for
  // this.
  return CString("__const p_counter;__const p_bufferSize;__const p_buffer;mov rax,p_counter;mov eax,[rax];push rcx;"
                 "mov rcx,p_buffer;fld [rax*4+rcx]; fst out0[0]; fst out0[1]; fst out0[2]; fstp out0[3];"
                 "fld [rax*4+rcx+4]; fst out1[0]; fst out1[1]; fst out1[2]; fstp out1[3];add eax,2;") +
         FormatString("and eax,%d;", 16383) + "mov rcx,p_counter;mov [rcx],eax;pop rcx;";
}

bool StartsWithOut(const CString& name) { return std::strncmp(name.GetString(), "out", 3) == 0; }

}  // namespace

// ---- the template code ----

CAudioInputCode::~CAudioInputCode() { delete m_code; }

// The cache keeps one compiled form per key, and each component owns a clone, since Patch and the
// layout write addresses and offsets of that one component into it. The text matters only on a
// cache miss, so different templates need different keys. If compiling fails, m_code is null and
// the other methods do nothing with it.
void CAudioInputCode::Compile(const char* key, const CString& text) {
  CSingleLock lock(&GetGlobalEngineMutex());
  CCompiledCode* cached = LookupCompiledCode(key, false);
  if (!cached) cached = CompileAndCacheCode(key, text);
  delete m_code;
  m_code = cached ? cached->Clone() : nullptr;
}

// Call it after Compile, as there is no code to patch before. The code keeps the address, so the
// target must live as long as the code does.
void CAudioInputCode::Patch(const char* symbol, const void* address) {
  if (m_code) m_code->PatchSymbol(symbol, (uintptr_t)address);
}

// True once per pass, so a component reached through several links gets its places only once.
bool CAudioInputCode::BeginLayout(int pass) {
  if (pass == m_layoutPass) return false;
  m_layoutPass = pass;
  return m_code != nullptr;
}

// Stages are tracked one by one, so each is appended at most once per pass. Stage 0 is recorded
// but adds no code.
void CAudioInputCode::Copy(int pass, int stage, BYTE* buffer, int& position) {
  if (stage < 0 || stage > 3 || pass == m_compilePasses[stage]) return;
  m_compilePasses[stage] = pass;
  if (stage >= 1 && m_code) AppendCodeStage(*m_code, stage, buffer, position);
}

void CAudioInputCode::InitData(int stamp, CMonoSoundProcess* process) {
  // The stamp is recorded only after these checks, so a call that came without data does not block
  // a later one with the same stamp.
  if (stamp == m_initPass || !m_code || !process || !process->GetData()) return;
  m_initPass = stamp;
  m_code->AddSoundProcess(process);
  const int size = process->GetDataSize();
  for (CVar* var : m_code->m_variables) {
    // Skips variables with no place or one that runs past the data. With 64 bytes and offset 48, a
    // 16-byte variable fits and a 32-byte one is left out.
    if (var->GetOffset() < 0 || var->GetDataSize() > size - var->GetOffset()) continue;
    var->WriteInitialValues(stamp, process->GetDataBlockPlace());
  }
}

// ---- ASIO input ----

CInstStreamAsioIn::CInstStreamAsioIn(int typeId, CInstCustom* parent, const float* position)
    : CInstOptionSelector(typeId, parent, position) {
  m_styleBase = 308;
  AsioGetDriverNames(m_options);
  if (m_engine) {
    m_code.Compile("CInstStreamAsioIn", AsioInTemplate());
    // The code gets addresses rather than values, so later changes to the counter, block size and
    // channel count reach it without compiling again.
    m_code.Patch("p_counter", &m_counter);
    m_code.Patch("p_bufferSize", &m_bufferSize);
    m_code.Patch("p_buffer", m_buffer);
    m_code.Patch("p_outputsByteSize", &m_outputsByteSize);
    CSingleLock lock(&GetGlobalEngineMutex());
    // The selection as it stands before this component takes its slot.
    const bool selected = m_engine->IsAsioDriverSelected();
    const int index = m_engine->GetAsioDriverIndex();
    m_engine->SetAsioComponents(this, m_engine->GetAsioOutput());
    if (selected) {
      AsioRecordComponents(this, AsioGetRecordedOutput(), m_engine);
      SelectDevice(index);
    }
  }
  // Sent after the slot is taken, because the listeners rebuild the device list from the engine's
  // host connections.
  if (m_engine) m_engine->NotifyAudioDeviceListChanged();
  RegisterWithParent();
  AddToInitAfterLoad();
}

CInstStreamAsioIn::~CInstStreamAsioIn() {
  if (m_engine) {
    CSingleLock lock(&GetGlobalEngineMutex());
    // Another ASIO input may have taken the slot since, and it must not be cleared then.
    if (m_engine->GetHostConnections().m_asioInput == this) m_engine->SetAsioComponents(nullptr, m_engine->GetAsioOutput());
    AsioForgetComponent(static_cast<IAsioInput*>(this));
  }
  for (CConnectorOut* pin : m_spare) delete pin;
}

void CInstStreamAsioIn::LoadData(CArchive& ar, int version) {
  CInstOptionSelector::LoadData(ar, version);
  int32_t count = 0;
  ar >> count;
  // Links to the channels load before any driver is open: the outputs are made now.
  count = std::clamp(count, 0, kMaxChannels);
  while ((int)m_outputs.size() < count) {
    const int index = (int)m_outputs.size();
    auto* pin = new CConnectorOut(this, index, qm::PinOffset(m_bodyWidth), 2 * index + 3);
    pin->SetType(CT_MONO);
    m_outputs.push_back(pin);
  }
  // The template's loop limit, 16 bytes per channel: 3 outputs give 48.
  m_outputsByteSize = 16 * (int)m_outputs.size();
}

void CInstStreamAsioIn::SaveData(CArchive& ar) {
  CInstOptionSelector::SaveData(ar);
  ar << (int32_t)m_outputs.size();
}

void CInstStreamAsioIn::ReloadChannels() {
  // The rendering thread reads the pins and the places under the engine mutex.
  CSingleLock lock(&GetGlobalEngineMutex());
  // The count and the labels come from the driver, so it has to be open by now. The byte size is
  // set last, from the final number of pins.
  const int wanted = std::min(AsioGetInputCount(), kMaxChannels);
  ParkPinsBeyond(m_outputs, m_spare, wanted);
  GrowPins(
      m_outputs, m_spare, wanted, [this](int index) { return new CConnectorOut(this, index, qm::PinOffset(m_bodyWidth), 2 * index + 3); },
      [](CConnectorOut& pin, int index) { pin.SetLabel(AsioGetInputName(index)); });
  m_outputsByteSize = 16 * (int)m_outputs.size();
}

void CInstStreamAsioIn::Initialise() {
  CInstOptionSelector::Initialise();
  // With no selection the outputs made by LoadData stay, so that their links are not lost.
  if (m_selectedIndex >= 0) ReloadChannels();
}

void CInstStreamAsioIn::OutputLinkChanged(int out) {
  CInstOptionSelector::OutputLinkChanged(out);
  if (m_selectedIndex >= 0) ReloadChannels();
}

void CInstStreamAsioIn::Attach(CInst* context) {
  CInstOptionSelector::Attach(context);
  if (!m_engine) return;
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    m_engine->SetAsioComponents(this, m_engine->GetAsioOutput());
  }
  if (m_engine->IsAsioDriverSelected()) m_engine->StartAsio(true);
  m_engine->NotifyAudioDeviceListChanged();
  m_engine->SyncSampleRate(false);
}

void CInstStreamAsioIn::Detach(CInst* context) {
  CInstOptionSelector::Detach(context);
  if (!m_engine || m_engine->GetHostConnections().m_asioInput != this) return;
  IAsioOutput* output = m_engine->GetAsioOutput();
  // The driver serves both directions, so it keeps running while the ASIO output still has a
  // selection.
  if (!output || output->GetSelectedIndex() < 0) m_engine->StopAsio(false);
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    m_engine->SetAsioComponents(nullptr, m_engine->GetAsioOutput());
    AsioForgetComponent(static_cast<IAsioInput*>(this));
  }
  m_engine->SyncSampleRate(false);
  m_engine->NotifyAudioDeviceListChanged();
}

void CInstStreamAsioIn::Select(int index, bool notify) {
  if (index < 0 || index >= (int)m_options.size() || !m_engine) return;
  LockedSelect(*this, index, notify);
  // The driver starts before ReloadChannels, which asks it for its inputs, and the sound is
  // rebuilt last because the outputs may have changed.
  m_engine->StartAsio(true);
  ReloadChannels();
  m_engine->RebuildSound();
  m_engine->SyncSampleRate(false);
}

void CInstStreamAsioIn::Deselect(int index) {
  if (index >= 0 && index < (int)m_options.size() && index == m_selectedIndex && m_engine) {
    m_engine->StopAsio(true);
    m_engine->SyncSampleRate(false);
  }
  LockedDeselect(*this, index);
}

float CInstStreamAsioIn::GetBodyHeight() {
  // Pins sit at 2 * index + 3, so the height keeps the last one inside: with 8 outputs it is at 17
  // and the body is at least 19 high.
  return std::max(2.0f * (float)m_outputs.size() + 3.0f, CInstOptionSelector::GetBodyHeight() + 2.0f);
}

void CInstStreamAsioIn::DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) {
  CInstOptionSelector::DrawBody(g, position, zoom, clip, flags);
  m_button.Draw(g, position, zoom, m_bodyWidth, GetBodyHeight(), m_selectedIndex >= 0);
}

void CInstStreamAsioIn::OnMouse(CGuiMouseEvent& event) {
  const CPointF at{event.x - m_x, event.y - m_y};
  if (event.kind == CGuiMouseEvent::LeftDown && m_button.Contains(at, m_bodyWidth, GetBodyHeight())) {
    AsioShowControlPanel();
    if (m_engine) m_engine->SyncSampleRate(false);
    return;
  }
  CInstOptionSelector::OnMouse(event);
}

CGraphicsObj* CInstStreamAsioIn::HitTest(const CPointF& point) {
  if (m_button.Contains(point, m_bodyWidth, GetBodyHeight())) return m_button.Hit();
  return CInstOptionSelector::HitTest(point);
}

// Starts the compiled code again at the head of the new block; m_bufferSize makes it wrap there,
// so older samples past count are not played. A null channel pointer leaves that slot's earlier
// samples in place. A count of 0 keeps the counter at 0, because 1 is not below 0.
void CInstStreamAsioIn::ReceiveInput(float** inputs, int count, int channels) {
  count = std::clamp(count, 0, kSlotFrames);
  m_counter = 0;
  m_bufferSize = count;
  const int n = std::min(channels, kMaxChannels);
  for (int c = 0; c < n; ++c)
    if (inputs && inputs[c]) std::memcpy(m_buffer + (size_t)c * kSlotFrames, inputs[c], sizeof(float) * (size_t)count);
}

// Takes over a selection the engine already has; unlike Select, it neither starts the driver nor
// rebuilds the sound.
void CInstStreamAsioIn::SelectDevice(int index) {
  LockedSetSelection(*this, index);
  ReloadChannels();
  InvalidateBody();
}

void CInstStreamAsioIn::RefreshDevice() {
  if (m_selectedIndex < 0) return;
  LockedDropSelection(*this);
  // The compiled code goes on reading the buffer, and without this it would repeat the last block.
  std::memset(m_buffer, 0, sizeof m_buffer);
}

// The cursor is the running offset into the sound's data; each variable takes its size from it and
// the next component continues after. The place of outs is kept for R2L_GetOffset: with outs at
// 64, output 2 is at 64 + 16 * 2 = 96.
void CInstStreamAsioIn::R2L_AllocateOffsets(int pass, int& cursor, int) {
  if (!m_code.BeginLayout(pass)) return;
  for (CVar* var : m_code.Get()->m_variables) {
    m_code.Get()->BindVariable(var->GetName().GetString(), (uint32_t)cursor);
    if (var->GetName() == "outs") m_outsOffset = cursor;
    cursor += var->GetDataSize();
  }
}

void CInstStreamAsioIn::R2L_Compile(int pass, int stage, BYTE* buffer, int& position, int) {
  m_code.Copy(pass, stage, buffer, position);
}

void CInstStreamAsioIn::R2L_InitData(int stamp, CMonoSoundProcess* process, int) {
  m_initialisedProcess = process;
  m_code.InitData(stamp, process);
}

int CInstStreamAsioIn::R2L_GetOffset(int, int out) {
  if (out < 0 || out >= kMaxChannels || m_outsOffset < 0) return -1;
  return m_outsOffset + 16 * out;
}

// ---- DirectSound input ----

CInstStreamDirectSoundIn::CInstStreamDirectSoundIn(int typeId, CInstCustom* parent, const float* position)
    : CInstOptionSelector(GetCurrentTypeId(typeId), parent, position), m_typeId(typeId) {
  // The base is given the current id, while m_typeId keeps the one passed in, which LoadData needs
  // to recognise the older form.
  m_styleBase = 328;
  GetDirectSoundInputDevices(m_options, m_deviceIndices);
  if (m_engine) {
    m_code.Compile("CInstStreamDirectSoundIn", DirectSoundInTemplate());
    m_code.Patch("p_counter", &m_counter);
    m_code.Patch("p_buffer", m_buffer);
    CSingleLock lock(&GetGlobalEngineMutex());
    m_engine->SetDirectSoundComponents(this, m_engine->GetDirectSoundOutput());
  }
  if (m_engine) m_engine->NotifyAudioDeviceListChanged();
  RegisterWithParent();
}

CInstStreamDirectSoundIn::~CInstStreamDirectSoundIn() {
  if (!m_engine) return;
  CSingleLock lock(&GetGlobalEngineMutex());
  if (m_engine->GetHostConnections().m_directSoundInput == this)
    m_engine->SetDirectSoundComponents(nullptr, m_engine->GetDirectSoundOutput());
}

void CInstStreamDirectSoundIn::LoadData(CArchive& ar, int version) {
  // The older form stores nothing and always takes the first device.
  if (m_typeId == 500) {
    if (!m_options.empty()) ToggleOption(0);
    // Reading on would take bytes that belong to whatever follows in the archive.
    return;
  }
  CInstOptionSelector::LoadData(ar, version);
}

void CInstStreamDirectSoundIn::SaveData(CArchive& ar) {
  // Saved under the current id, so an older form is stored in the current one's shape.
  CInstOptionSelector::SaveData(ar);
}

void CInstStreamDirectSoundIn::Attach(CInst* context) {
  CInstOptionSelector::Attach(context);
  if (!m_engine) return;
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    m_engine->SetDirectSoundComponents(this, m_engine->GetDirectSoundOutput());
  }
  if (m_engine->IsDirectSoundSelected()) m_engine->StartDirectSound();
  m_engine->NotifyAudioDeviceListChanged();
  m_engine->SyncSampleRate(false);
}

void CInstStreamDirectSoundIn::Detach(CInst* context) {
  CInstOptionSelector::Detach(context);
  if (!m_engine || m_engine->GetHostConnections().m_directSoundInput != this) return;
  IDirectSoundOutput* output = m_engine->GetDirectSoundOutput();
  // DirectSound is stopped only when the output has no selection either.
  if (!output || output->GetSelectedIndex() < 0) m_engine->StopDirectSound(false);
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    m_engine->SetDirectSoundComponents(nullptr, m_engine->GetDirectSoundOutput());
  }
  m_engine->SyncSampleRate(false);
  m_engine->NotifyAudioDeviceListChanged();
  m_engine->ResetCpuMeter();
}

void CInstStreamDirectSoundIn::Select(int index, bool notify) {
  // An index beyond the devices changes nothing (the index selector may send one).
  if (index < 0 || index >= (int)m_options.size()) return;
  LockedSelect(*this, index, notify);
  if (!m_engine) return;
  m_engine->StartDirectSound();
  m_engine->RebuildSound();
  m_engine->SyncSampleRate(false);
}

void CInstStreamDirectSoundIn::Deselect(int index) {
  LockedDeselect(*this, index);
  if (!m_engine) return;
  m_engine->StopDirectSound(false);
  m_engine->SyncSampleRate(false);
}

float CInstStreamDirectSoundIn::GetBodyHeight() {
  return std::max(2.0f * (float)m_outputs.size() + 3.0f, CInstOptionSelector::GetBodyHeight());
}

int CInstStreamDirectSoundIn::GetSelectedDevice() const {
  // m_deviceIndices and m_options are filled by the same call, so an option's row leads to its
  // device.
  return DirectSoundDeviceOfOption(m_deviceIndices, CInstOptionSelector::GetSelectedIndex());
}

// count is in frames of two samples, so 1024 frames fill 2048 floats, cut to the buffer's size.
// Dividing by 32767 maps 32767 to 1.0, and -32768 lands just below -1.0.
void CInstStreamDirectSoundIn::ReceiveInput(const int16_t* samples, int count) {
  m_counter = 0;
  const int n = std::clamp(2 * count, 0, kBufferSamples);
  for (int i = 0; i < n; ++i) m_buffer[i] = (float)samples[i] / 32767.0f;
}

void CInstStreamDirectSoundIn::RefreshDevice() {
  if (m_selectedIndex < 0) return;
  LockedDropSelection(*this);
  std::memset(m_buffer, 0, sizeof m_buffer);
}

void CInstStreamDirectSoundIn::R2L_AllocateOffsets(int pass, int& cursor, int) {
  if (!m_code.BeginLayout(pass)) return;
  CCompiledCode* code = m_code.Get();
  m_outputOffsets.assign(m_outputs.size(), -1);
  // The outputs are placed first, 16 bytes each: from cursor 32, out0 is at 32, out1 at 48 and the
  // remaining variables start at 64.
  for (size_t i = 0; i < m_outputs.size(); ++i) {
    code->BindVariable(FormatString("out%d", (int)i).GetString(), (uint32_t)cursor);
    m_outputOffsets[i] = cursor;
    cursor += 16;
  }
  for (CVar* var : code->m_variables) {
    // These were bound above, and binding them again would move them away from m_outputOffsets. A
    // new template variable must not have a name starting with out unless it belongs to an output,
    // or it stays unbound.
    if (StartsWithOut(var->GetName())) continue;
    code->BindVariable(var->GetName().GetString(), (uint32_t)cursor);
    cursor += var->GetDataSize();
  }
}

void CInstStreamDirectSoundIn::R2L_Compile(int pass, int stage, BYTE* buffer, int& position, int) {
  m_code.Copy(pass, stage, buffer, position);
}

void CInstStreamDirectSoundIn::R2L_InitData(int stamp, CMonoSoundProcess* process, int) {
  m_initialisedProcess = process;
  m_code.InitData(stamp, process);
}

int CInstStreamDirectSoundIn::R2L_GetOffset(int, int out) {
  // Gives -1 before the first layout too, as the offsets are still empty then.
  return out >= 0 && out < (int)m_outputOffsets.size() ? m_outputOffsets[(size_t)out] : -1;
}
