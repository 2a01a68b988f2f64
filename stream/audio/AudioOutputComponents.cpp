// The output components: each carries the main sound process of a stand-alone
// engine, keeps every rendered sample in a buffer of its own (limited to -1 ... 1)
// and copies the block to the driver after it; the ASIO output's inputs follow the
// open driver's output channels. The String output lists the compiled code.
#include <algorithm>
#include <cstring>
#include <vector>

#include "asm/Listing.h"
#include "catalogue/TypeAliases.h"
#include "catalogue/ConnectorTypes.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/pins/CConnectorIn.h"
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

// Holds a sample within -1 ... 1, so 2.5 becomes 1 and -3 becomes -1. The DirectSound output
// relies on it: its scaling to 16 bits has no range check of its own.
float Limit(float v) { return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v; }

// Lane 0 of an input's value in the process's block; null without a place in it.
const float* InputPointer(CMonoSoundProcess* process, CConnectorIn* pin, int pass) {
  // A process without a data block has no places to point into, so the pin counts as having none.
  if (!process || !process->GetData() || !pin) return nullptr;
  const int offset = pin->R2L_GetOffset(pass);
  // The last usable place starts four bytes before the end: in a 64-byte block the offsets 0 to 60
  // pass and 61 is refused. The pointer goes straight into the block, so it holds only as long as
  // that block does.
  if (offset < 0 || offset > process->GetDataSize() - (int)sizeof(float)) return nullptr;
  return reinterpret_cast<const float*>(process->GetData() + offset);
}

// Announces on the first output pin that the listing text has changed. An output without that pin
// is passed over.
void TriggerFirst(CInst& inst, int stamp) {
  if (CConnectorOut* pin = inst.GetOutput(0)) pin->L2R_TriggerId(stamp);
}

// The inputs are Mono whatever is linked to them.
void PropagateMono(CInst& output, const std::vector<CConnectorIn*>& pins) {
  // NextStamp is asked again for every pin, so no pin's type change runs under the stamp of the
  // pin before it.
  for (CConnectorIn* pin : pins) pin->R2L_SetInOutType(output.NextStamp(), CT_MONO);
}

// One link change can arrive more than once under the same stamp. The caller's typeStamp remembers
// the last one handled, so the type is spread once per change.
void PropagateMonoOnce(CInst& output, const std::vector<CConnectorIn*>& pins, int& typeStamp, int stamp) {
  if (stamp == typeStamp) return;
  typeStamp = stamp;
  PropagateMono(output, pins);
}

// A relink builds the main sound's code again, once a stamp, while a device is
// selected and the engine does not hold rebuilds back; the listing follows.
void RelinkOutput(CInst& output, CAudioOutputProcessing& processing, bool selected, int& relinkStamp, int stamp) {
  CSynth* engine = output.GetEngine();
  if (!engine || !selected || engine->GetSoundState().HoldsRebuildsBack() || stamp == relinkStamp) return;
  // Recorded only after the checks above have passed. A relink turned away while rebuilds are held
  // back therefore does not use up its stamp.
  relinkStamp = stamp;
  {
    // The build replaces the pointers into the process that the rendering thread reads, so
    // building and initialising happen under one lock. The block ends before the listing is
    // announced, which needs no lock here.
    CSingleLock lock(&GetGlobalEngineMutex());
    processing.BuildCode(stamp);
    processing.RunInitCode();
  }
  TriggerFirst(output, engine->GetStampCounter());
}

// A pick of a listed device changes the selection and then drives the engine's
// driver, except while loading: a stored selection starts once the load is done.
// The listing follows either way.
template <class Change, class Drive>
void PickOutputDevice(CInst& output, int index, int optionCount, Change change, Drive drive) {
  // An index outside the list changes neither the selection nor the driver, but the listing is
  // still announced below.
  if (index >= 0 && index < optionCount) {
    // The selection has to change before drive runs, because the engine calls in drive act on what
    // is selected at that moment.
    change();
    CSynth* engine = output.GetEngine();
    if (engine && !engine->IsLoading()) drive(*engine);
  }
  TriggerFirst(output, output.NextStamp());
}

}  // namespace

// Puts the listing together in order of importance: a crash text replaces everything, then comes
// the notice for an output without a selection, then the input offsets and the two code buffers.
// The pass must be the one of the last build, or the offsets printed would not belong to the code
// below them.
CString ListAudioOutputCode(CInst* output, CAudioOutputProcessing& processing, bool selected, int pass) {
  CSynth* engine = output->GetEngine();
  if (engine && !engine->GetCrashText().IsEmpty()) return engine->GetCrashText();
  if (!selected) return "No audio code compiled";
  CString text;
  // One line for each input: a first input placed at offset 16 gives "in0=16".
  for (int i = 0; i < output->GetInputCount(); ++i)
    text += FormatString("in%d=%d\r\n", i, output->GetInput(i)->R2L_GetOffset(pass));
  const CExecutableBuffer& init = processing.GetInitBuffer();
  const CExecutableBuffer& main = processing.GetMainBuffer();
  text += "\r\n***** Init ***** \r\n";
  // Before the first build a buffer has no data, and its heading then stands alone.
  if (init.Data()) text += ListMachineCode(init.Data(), (int)init.Size(), 0, 400);
  text += "\r\n***** Sample Rate ***** \r\n";
  if (main.Data()) text += ListMachineCode(main.Data(), (int)main.Size(), 0, 400);
  return text;
}

// ---- ASIO output ----

CInstStreamAsioOut::CInstStreamAsioOut(int typeId, CInstCustom* parent, const float* position)
    : CInstOptionSelector(typeId, parent, position) {
  m_styleBase = 318;
  m_rowsFlushLeft = false;
  // The driver names must be in the option list before a selection is taken over below, since the
  // index refers to this list.
  AsioGetDriverNames(m_options);
  ReloadChannels();
  if (m_engine) {
    CSingleLock lock(&GetGlobalEngineMutex());
    // The selection as it stands before this component takes its slot.
    const bool selected = m_engine->IsAsioDriverSelected();
    // Read before the slot changes hands, together with the flag above, so that both describe the
    // same earlier state.
    const int index = m_engine->GetAsioDriverIndex();
    m_engine->SetAsioComponents(m_engine->GetHostConnections().m_asioInput, this);
    // A driver that is already selected is adopted: this component is recorded beside the input
    // and shows the same index. SelectDevice starts nothing. It takes the engine mutex again
    // through ReloadChannels, so the mutex has to allow a second lock by the same thread.
    if (selected) {
      AsioRecordComponents(AsioGetRecordedInput(), this, m_engine);
      SelectDevice(index);
    }
  }
  if (m_engine) m_engine->NotifyAudioDeviceListChanged();
  RegisterWithParent();
  AddToInitAfterLoad();
}

CInstStreamAsioOut::~CInstStreamAsioOut() {
  if (m_engine) {
    CSingleLock lock(&GetGlobalEngineMutex());
    // Another output may have taken the slot since; only the holder may empty it.
    if (m_engine->GetAsioOutput() == this) m_engine->SetAsioComponents(m_engine->GetHostConnections().m_asioInput, nullptr);
    AsioForgetComponent(static_cast<IAsioOutput*>(this));
    // The process and its code are freed while the mutex is still held, so that the rendering
    // thread cannot be inside them.
    FreeProcessAndCode();
  } else {
    FreeProcessAndCode();
  }
  // Parked pins are no longer among the inputs, so they are deleted separately.
  for (CConnectorIn* pin : m_spare) delete pin;
}

// The last argument spaces the pins two units apart: 3, 5, 7 for the first three. GetBodyHeight
// uses the same spacing.
CConnectorIn* CInstStreamAsioOut::NewChannelPin(int index) { return new CConnectorIn(this, index, 0, 2 * index + 3); }

// Reads in the order SaveData writes: the selector's data, then the number of pins. The pins are
// made without labels, as the channel names come from the driver in ReloadChannels.
void CInstStreamAsioOut::LoadData(CArchive& ar, int version) {
  CInstOptionSelector::LoadData(ar, version);
  int32_t count = 0;
  ar >> count;
  // A stored count below zero or above the limit is brought into range before it decides how many
  // pins are made.
  count = std::clamp(count, 0, kMaxChannels);
  GrowPins(m_inputs, m_spare, count, [this](int index) { return NewChannelPin(index); }, [](CConnectorIn&, int) {});
}

void CInstStreamAsioOut::SaveData(CArchive& ar) {
  CInstOptionSelector::SaveData(ar);
  ar << (int32_t)m_inputs.size();
}

// Fits the pins to the open driver's channels. Surplus pins are parked in m_spare instead of
// deleted, and GrowPins is handed that same store when channels are added again.
void CInstStreamAsioOut::ReloadChannels() {
  // The rendering thread reads the pins and the places under the engine mutex.
  CSingleLock lock(&GetGlobalEngineMutex());
  const int wanted = std::min(AsioGetOutputCount(), kMaxChannels);
  ParkPinsBeyond(m_inputs, m_spare, wanted);
  GrowPins(
      m_inputs, m_spare, wanted, [this](int index) { return NewChannelPin(index); },
      [](CConnectorIn& pin, int index) { pin.SetLabel(AsioGetOutputName(index)); });
  // Pointers of channels that are gone are cleared. After a change from 8 channels to 2, entries 2
  // and up are null and WriteOutputSample skips them.
  for (int i = (int)m_inputs.size(); i < kMaxChannels; ++i) m_inputPointers[i] = nullptr;
}

void CInstStreamAsioOut::Initialise() {
  CInstOptionSelector::Initialise();
  // Without a selection there is no driver to follow, and the number of pins read by LoadData
  // stays as it is.
  if (m_selectedIndex >= 0) ReloadChannels();
  if (!m_engine) return;
  // The stamp is noted as handled before the types are spread, so a link change that comes back
  // under it does not start the same work again.
  m_typeStamp = NextStamp();
  PropagateMono(*this, m_inputs);
}

void CInstStreamAsioOut::L2R_LinkChanged(int stamp, int) { PropagateMonoOnce(*this, m_inputs, m_typeStamp, stamp); }

void CInstStreamAsioOut::InputLinkChanged(int in) {
  CInstOptionSelector::InputLinkChanged(in);
  if (m_selectedIndex >= 0) ReloadChannels();
}

// Takes the engine's output slot first, under the mutex, and starts the driver only after the lock
// is released, so the start already finds this component in place.
void CInstStreamAsioOut::Attach(CInst* context) {
  CInstOptionSelector::Attach(context);
  if (!m_engine) return;
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    m_engine->SetAsioComponents(m_engine->GetHostConnections().m_asioInput, this);
  }
  if (m_engine->IsAsioDriverSelected()) {
    m_engine->StartAsio(false);
    m_engine->SyncSampleRate(false);
  }
  m_engine->NotifyAudioDeviceListChanged();
  m_engine->OnStructureChange(3);
}

void CInstStreamAsioOut::Detach(CInst* context) {
  CInstOptionSelector::Detach(context);
  // An output that no longer holds the slot leaves the driver and the slot to the one that does.
  if (!m_engine || m_engine->GetAsioOutput() != this) return;
  IAsioInput* input = m_engine->GetHostConnections().m_asioInput;
  // The ASIO input shares the driver, so it is stopped only when no input component has a
  // selection.
  if (!input || input->GetSelectedIndex() < 0) m_engine->StopAsio(false);
  {
    // The slot is emptied after the stop, and the host's record of this component goes under the
    // same lock, so neither can be seen without the other.
    CSingleLock lock(&GetGlobalEngineMutex());
    m_engine->SetAsioComponents(m_engine->GetHostConnections().m_asioInput, nullptr);
    AsioForgetComponent(static_cast<IAsioOutput*>(this));
  }
  m_engine->ResetCpuMeter();
  m_engine->SyncSampleRate(false);
  m_engine->NotifyAudioDeviceListChanged();
}

// The setting that lets a stored selection start its driver while loading is on
// (its default); there is no settings store here to turn it off.
void CInstStreamAsioOut::Select(int index, bool notify) {
  PickOutputDevice(
      *this, index, (int)m_options.size(), [&] { LockedSelect(*this, index, notify); },
      [&](CSynth& engine) {
        // The order matters: the channel count is known once the driver is open, the pins follow
        // it, and the rebuild then gives the new pins their places in the process.
        engine.StartAsio(false);
        ReloadChannels();
        engine.RebuildSound();
        engine.SyncSampleRate(false);
      });
}

void CInstStreamAsioOut::Deselect(int index) {
  PickOutputDevice(
      *this, index, (int)m_options.size(), [&] { LockedDeselect(*this, index); },
      [](CSynth& engine) {
        engine.StopAsio(true);
        engine.ResetCpuMeter();
        engine.SyncSampleRate(false);
      });
}

// Two units for each pin plus three: eight channels need 19. With few channels the list with its
// button, two units more than the plain list, decides.
float CInstStreamAsioOut::GetBodyHeight() {
  return std::max(2.0f * (float)m_inputs.size() + 3.0f, CInstOptionSelector::GetBodyHeight() + 2.0f);
}

void CInstStreamAsioOut::DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) {
  CInstOptionSelector::DrawBody(g, position, zoom, clip, flags);
  m_button.Draw(g, position, zoom, m_bodyWidth, GetBodyHeight(), m_selectedIndex >= 0);
}

// After the settings the driver starts again, so that it runs with them.
void CInstStreamAsioOut::OnMouse(CGuiMouseEvent& event) {
  // The event carries outer coordinates; the button is tested relative to the component's own
  // position.
  const CPointF at{event.x - m_x, event.y - m_y};
  if (event.kind == CGuiMouseEvent::LeftDown && m_button.Contains(at, m_bodyWidth, GetBodyHeight())) {
    AsioShowControlPanel();
    if (m_engine) {
      m_engine->SyncSampleRate(false);
      m_engine->StopAsio(false);
      m_engine->StartAsio(false);
    }
    // The click ends here, so it does not also reach the option list beneath and pick a row.
    return;
  }
  CInstOptionSelector::OnMouse(event);
}

// The button is asked before the list, with the same width and height as in DrawBody, so the area
// that reacts is the one drawn.
CGraphicsObj* CInstStreamAsioOut::HitTest(const CPointF& point) {
  if (m_button.Contains(point, m_bodyWidth, GetBodyHeight())) return m_button.Hit();
  return CInstOptionSelector::HitTest(point);
}

// Builds the code and then looks up where each channel's input lies in the process. The pointers
// are cleared first: if no process comes out of the build, none may be left pointing into the
// former one.
void CInstStreamAsioOut::BuildCode(int pass) {
  CAudioOutputProcessing::BuildCode(pass);
  // Kept for the listing, which asks the pins for their offsets under this pass.
  m_buildPass = pass;
  std::fill(std::begin(m_inputPointers), std::end(m_inputPointers), nullptr);
  if (!m_soundProcess) return;
  // A pin whose type is still CT_TEMPLATE has no settled value to read and keeps its null pointer.
  for (size_t i = 0; i < m_inputs.size() && i < (size_t)kMaxChannels; ++i)
    if (m_inputs[i]->GetType() != CT_TEMPLATE) m_inputPointers[i] = InputPointer(m_soundProcess, m_inputs[i], pass);
}

void CInstStreamAsioOut::RebuildProcess() {
  // Samples of the former process must not reach the driver after the change.
  std::memset(m_buffer, 0, sizeof m_buffer);
  CAudioOutputProcessing::RebuildProcess();
  if (m_engine) TriggerFirst(*this, m_engine->GetStampCounter());
}

void CInstStreamAsioOut::RenewProcess() {
  std::memset(m_buffer, 0, sizeof m_buffer);
  CAudioOutputProcessing::RenewProcess();
  if (m_engine) TriggerFirst(*this, m_engine->GetStampCounter());
}

void CInstStreamAsioOut::L2R_ReLink(int stamp, int) {
  RelinkOutput(*this, *this, m_selectedIndex >= 0, m_relinkStamp, stamp);
}

// Called once per frame. The buffer is stored channel after channel: frame 5 of channel 2 lies at
// 2 * kSlotFrames + 5.
void CInstStreamAsioOut::WriteOutputSample(int index, int channels) {
  if (index < 0 || index >= kSlotFrames) return;
  const int n = std::min(channels, kMaxChannels);
  for (int i = 0; i < n; ++i)
    if (const float* source = m_inputPointers[i]) m_buffer[(size_t)i * kSlotFrames + (size_t)index] = Limit(*source);
}

// Copies each channel's run in one piece, which the channel-wise layout allows. Frames and
// channels are cut to what the buffer holds, and a channel for which the driver gives no memory is
// skipped.
void CInstStreamAsioOut::SendOutput(float** outputs, int channels, int count) {
  count = std::clamp(count, 0, kSlotFrames);
  const int n = std::min(channels, kMaxChannels);
  for (int c = 0; c < n; ++c)
    if (outputs && outputs[c]) std::memcpy(outputs[c], m_buffer + (size_t)c * kSlotFrames, sizeof(float) * (size_t)count);
}

// Shows a selection made elsewhere without starting the driver; Select is the path that starts it.
void CInstStreamAsioOut::SelectDevice(int index) {
  LockedSetSelection(*this, index);
  ReloadChannels();
  InvalidateBody();
}

void CInstStreamAsioOut::RefreshDevice() {
  if (m_selectedIndex < 0) return;
  LockedDropSelection(*this);
}

CString CInstStreamAsioOut::R2L_GetString(int, int) {
  return ListAudioOutputCode(this, *this, m_selectedIndex >= 0, m_buildPass);
}

// ---- DirectSound output ----

CInstStreamDirectSoundOut::CInstStreamDirectSoundOut(int typeId, CInstCustom* parent, const float* position)
    : CInstOptionSelector(GetCurrentTypeId(typeId), parent, position), m_typeId(typeId) {
  m_styleBase = 338;
  m_rowsFlushLeft = false;
  // Both lists are filled side by side: entry i of m_deviceIndices is the device-table index of
  // option i.
  GetDirectSoundOutputDevices(m_options, m_deviceIndices);
  if (m_engine) {
    CSingleLock lock(&GetGlobalEngineMutex());
    m_engine->SetDirectSoundComponents(m_engine->GetHostConnections().m_directSoundInput, this);
  }
  if (m_engine) m_engine->NotifyAudioDeviceListChanged();
  RegisterWithParent();
  AddToInitAfterLoad();
}

CInstStreamDirectSoundOut::~CInstStreamDirectSoundOut() {
  if (m_engine) {
    CSingleLock lock(&GetGlobalEngineMutex());
    // The slot is emptied only if this component still holds it.
    if (m_engine->GetDirectSoundOutput() == this)
      m_engine->SetDirectSoundComponents(m_engine->GetHostConnections().m_directSoundInput, nullptr);
    FreeProcessAndCode();
  } else {
    FreeProcessAndCode();
  }
}

void CInstStreamDirectSoundOut::LoadData(CArchive& ar, int version) {
  // This form takes nothing from the archive; it toggles the first option instead, if there is
  // one.
  if (m_typeId == 487) {
    if (!m_options.empty()) ToggleOption(0);
    return;
  }
  CInstOptionSelector::LoadData(ar, version);
}

void CInstStreamDirectSoundOut::SaveData(CArchive& ar) {
  // Saved under the current id, so an older form is stored in the current one's shape.
  CInstOptionSelector::SaveData(ar);
}

void CInstStreamDirectSoundOut::Initialise() {
  CInstOptionSelector::Initialise();
  if (!m_engine) return;
  m_typeStamp = NextStamp();
  PropagateMono(*this, m_inputs);
}

void CInstStreamDirectSoundOut::L2R_LinkChanged(int stamp, int) { PropagateMonoOnce(*this, m_inputs, m_typeStamp, stamp); }

void CInstStreamDirectSoundOut::Attach(CInst* context) {
  CInstOptionSelector::Attach(context);
  if (!m_engine) return;
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    m_engine->SetDirectSoundComponents(m_engine->GetHostConnections().m_directSoundInput, this);
  }
  // The slot is already filled and the mutex free again when the stream starts. Starting under the
  // mutex would make the service's first blocks silent, since its callback only tries the lock.
  if (m_engine->IsDirectSoundSelected()) m_engine->StartDirectSound();
  m_engine->NotifyAudioDeviceListChanged();
  m_engine->OnStructureChange(3);
  m_engine->SyncSampleRate(false);
}

void CInstStreamDirectSoundOut::Detach(CInst* context) {
  CInstOptionSelector::Detach(context);
  if (!m_engine || m_engine->GetDirectSoundOutput() != this) return;
  IDirectSoundInput* input = m_engine->GetHostConnections().m_directSoundInput;
  // Input and output share one stream, so a selected input keeps it running.
  if (!input || input->GetSelectedIndex() < 0) m_engine->StopDirectSound(false);
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    m_engine->SetDirectSoundComponents(m_engine->GetHostConnections().m_directSoundInput, nullptr);
  }
  m_engine->ResetCpuMeter();
  m_engine->SyncSampleRate(false);
  m_engine->NotifyAudioDeviceListChanged();
}

void CInstStreamDirectSoundOut::Select(int index, bool notify) {
  PickOutputDevice(
      *this, index, (int)m_options.size(), [&] { LockedSelect(*this, index, notify); },
      [](CSynth& engine) {
        // The stream starts before the sound is rebuilt, and the sample rate is brought into line
        // last, when both are in place.
        engine.StartDirectSound();
        engine.RebuildSound();
        engine.SyncSampleRate(false);
      });
}

void CInstStreamDirectSoundOut::Deselect(int index) {
  PickOutputDevice(
      *this, index, (int)m_options.size(), [&] { LockedDeselect(*this, index); },
      [](CSynth& engine) {
        engine.StopDirectSound(false);
        engine.ResetCpuMeter();
        engine.SyncSampleRate(false);
      });
}

float CInstStreamDirectSoundOut::GetBodyHeight() {
  return std::max(2.0f * (float)m_inputs.size() + 3.0f, CInstOptionSelector::GetBodyHeight());
}

// Turns the chosen row into a device-table index: with m_deviceIndices {0, 2}, row 1 gives device
// 2. No selection gives -1.
int CInstStreamDirectSoundOut::GetSelectedDevice() const {
  return DirectSoundDeviceOfOption(m_deviceIndices, CInstOptionSelector::GetSelectedIndex());
}

void CInstStreamDirectSoundOut::BuildCode(int pass) {
  CAudioOutputProcessing::BuildCode(pass);
  m_buildPass = pass;
  // Cleared before the check for a process, so that a failed build leaves silence and not pointers
  // into the former block.
  m_left = m_right = nullptr;
  if (!m_soundProcess) return;
  if (m_inputs.size() > 0) m_left = InputPointer(m_soundProcess, m_inputs[0], pass);
  if (m_inputs.size() > 1) m_right = InputPointer(m_soundProcess, m_inputs[1], pass);
}

void CInstStreamDirectSoundOut::RebuildProcess() {
  CAudioOutputProcessing::RebuildProcess();
  if (m_engine) TriggerFirst(*this, m_engine->GetStampCounter());
}

void CInstStreamDirectSoundOut::RenewProcess() {
  CAudioOutputProcessing::RenewProcess();
  if (m_engine) TriggerFirst(*this, m_engine->GetStampCounter());
}

void CInstStreamDirectSoundOut::L2R_ReLink(int stamp, int) {
  RelinkOutput(*this, *this, CInstOptionSelector::GetSelectedIndex() >= 0, m_relinkStamp, stamp);
}

// Stores frames interleaved: frame 3 goes to places 6 and 7. Both places must fit, hence the test
// on the second one. A side without a pointer is written as zero.
void CInstStreamDirectSoundOut::WriteOutputSample(int index, int) {
  if (index < 0 || 2 * index + 1 >= kBufferSamples) return;
  m_buffer[2 * index] = m_left ? Limit(*m_left) : 0.0f;
  m_buffer[2 * index + 1] = m_right ? Limit(*m_right) : 0.0f;
}

void CInstStreamDirectSoundOut::SendOutput(int16_t* buffer, int count) {
  const int n = std::clamp(2 * count, 0, kBufferSamples);
  for (int i = 0; i < n; ++i) buffer[i] = (int16_t)(m_buffer[i] * 32767.0f);
}

void CInstStreamDirectSoundOut::RefreshDevice() {
  if (m_selectedIndex < 0) return;
  LockedDropSelection(*this);
}

CString CInstStreamDirectSoundOut::R2L_GetString(int, int) {
  return ListAudioOutputCode(this, *this, CInstOptionSelector::GetSelectedIndex() >= 0, m_buildPass);
}
