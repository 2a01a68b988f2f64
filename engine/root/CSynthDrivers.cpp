// The engine root's questions about the stand-alone drivers that its audio components
// select, the audio-device notices, and the report of a fault in generated code,
// which stops both drivers. Starting and stopping a driver is the driver host's work
// (EngineHooks.h); the engine keeps the components it asks.
#include <algorithm>

#include "asm/AsmFault.h"
#include "asm/Listing.h"
#include "base/RunMode.h"
#include "engine/CInst.h"
#include "engine/EngineHooks.h"
#include "engine/host/AudioPins.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"

namespace {

int DriverStateNow() {
  IAudioDriverHost* host = GetAudioDriverHost();
  return host ? host->GetDriverState() : AUDIO_DRIVER_NONE;
}

// The driver host is asked only while ASIO is the running driver; otherwise, or without a host,
// the size is 0.
int AsioSize(int which) {
  IAudioDriverHost* host = GetAudioDriverHost();
  return host && host->GetDriverState() == AUDIO_DRIVER_ASIO ? host->AsioBufferSize(which) : 0;
}

// A missing component answers -1, like one without a selection, so callers can test for >= 0
// without a null check of their own.
template <class Component>
int SelectionOf(Component* component) {
  return component ? component->GetSelectedIndex() : -1;
}

// Takes a fresh stamp for each call, so two components triggered in a row carry different stamps.
// A missing component uses up none.
void TriggerFirstOutput(CSynth& engine, CInst* component) {
  if (!component) return;
  const int stamp = engine.NextStamp();
  if (CConnectorOut* pin = component->GetOutput(0)) pin->L2R_TriggerId(stamp);
}

}  // namespace

// An existing output decides alone, even with nothing selected. With the output at -1 and the
// input at 2 this is false, while GetAsioDriverIndex falls through to the input and returns 2.
bool CSynth::IsAsioDriverSelected() const {
  if (m_host.m_asioOutput) return m_host.m_asioOutput->GetSelectedIndex() >= 0;
  return SelectionOf(m_host.m_asioInput) >= 0;
}

bool CSynth::IsDirectSoundSelected() const {
  if (m_host.m_directSoundOutput) return m_host.m_directSoundOutput->GetSelectedIndex() >= 0;
  return SelectionOf(m_host.m_directSoundInput) >= 0;
}

int CSynth::GetAsioDriverIndex() const {
  const int output = SelectionOf(m_host.m_asioOutput);
  if (output != -1) return output;
  return SelectionOf(m_host.m_asioInput);
}

int CSynth::GetDirectSoundInIndex() const { return SelectionOf(m_host.m_directSoundInput); }
int CSynth::GetDirectSoundOutIndex() const { return SelectionOf(m_host.m_directSoundOutput); }

bool CSynth::IsAudioRunning() const {
  const int state = DriverStateNow();
  if (state == AUDIO_DRIVER_ASIO && SelectionOf(m_host.m_asioOutput) >= 0) return true;
  if (state == AUDIO_DRIVER_DIRECTSOUND && m_host.m_directSoundOutput) return true;
  const int mode = GetRunMode();
  // The range test relies on the run modes from RUNMODE_PROGRAM to RUNMODE_VST3 staying
  // consecutive; a new mode placed between them would count as running audio.
  return mode >= RUNMODE_PROGRAM && mode <= RUNMODE_VST3;
}

int CSynth::GetAsioGranularity() const { return AsioSize(ASIO_BUFFER_GRANULARITY); }
int CSynth::GetAsioMaxBufferSize() const { return AsioSize(ASIO_BUFFER_MAX); }
int CSynth::GetAsioMinBufferSize() const { return AsioSize(ASIO_BUFFER_MIN); }
int CSynth::GetAsioBufferSize() const { return AsioSize(ASIO_BUFFER_PREFERRED); }

void CSynth::NotifyAudioDeviceListChanged() {
  auto listeners = m_registries.m_audioDevice.Get();
  for (IAudioDeviceListener* l : *listeners) l->OnAudioDeviceListChanged();
}

void CSynth::NotifyAudioDriverChanged() {
  auto listeners = m_registries.m_audioDevice.Get();
  for (IAudioDeviceListener* l : *listeners) l->OnAudioDriverChanged();
}

void CSynth::ReportStreamCrash() {
  // The first report wins: a later fault neither replaces the text nor stops the drivers again
  // while it is kept.
  if (!m_load.m_crashText.IsEmpty()) return;
  StopDirectSound(true);
  StopAsio(true);
  const BYTE* start = nullptr;
  const BYTE* end = nullptr;
  const BYTE* fault = nullptr;
  {
    // The three addresses are copied under the mutex as one set; the slower listing below then
    // works on the copies without holding up rendering.
    CSingleLock lock(&GetGlobalEngineMutex());
    AssemblerFaultInfo* info = GetAssemblerFaultInfo();
    start = static_cast<const BYTE*>(info->codeStart.load());
    end = static_cast<const BYTE*>(info->codeEnd.load());
    fault = static_cast<const BYTE*>(info->faultAddress.load());
  }
  // Without a recorded address there is nothing to report. The drivers are stopped by now, but the
  // text stays empty, so a later call can still report.
  if (!fault) return;
  CString text = "Stream assmembler code caused a crash\r\n";
  // Code is listed only when the fault lies inside the block, with the end excluded. Otherwise the
  // report is just its headline.
  if (start && end && fault >= start && fault < end) {
    const int length = (int)(end - start);
    const int offset = (int)(fault - start);
    // The lead-in starts at most 100 bytes before the fault and stops at it: offset 250 lists from
    // 150, offset 40 from 0. A fault on the first byte has no lead-in.
    if (offset > 0) text += ListMachineCode(start, offset, std::max(offset - 100, 0), 400);
    text += ">>>  ";
    text += ListMachineCode(start, length, offset, 60);
  }
  // Stored before the triggers, so that whatever they set off already finds the report through
  // GetCrashText.
  m_load.m_crashText = text;
  if (m_host.m_directSoundOutput) TriggerFirstOutput(*this, m_host.m_directSoundOutput->GetPinComponent());
  if (m_host.m_asioOutput) TriggerFirstOutput(*this, m_host.m_asioOutput->GetPinComponent());
}
