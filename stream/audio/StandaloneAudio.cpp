/*
 * Switches one process-wide driver state between none, DirectSound and ASIO on behalf of an
 * engine. InstallAudioDrivers registers a host object through which the engine starts, stops and
 * suspends either driver; a start takes the device indices from the engine's audio components and
 * passes them to the ASIO or DirectSound functions. A start first stops the driver that runs, so
 * the state names at most one. The state is written under the global engine mutex, while drivers
 * are closed after its release.
 */
#include "stream/audio/StandaloneAudio.h"

#include <atomic>

#include "base/RunMode.h"
#include "engine/EngineHooks.h"
#include "engine/host/AudioPins.h"
#include "engine/root/CSynth.h"
#include "engine/root/CTimedEventQueue.h"
#include "stream/audio/AsioHost.h"
#include "stream/audio/DirectSoundHost.h"

namespace {

// Written only under the engine mutex, but atomic because GetAudioDriverState and the first checks
// of each start and stop read it without the mutex.
std::atomic<int> g_driverState{AUDIO_DRIVER_NONE};
std::atomic<HWND> g_mainWindow{nullptr};

bool IsPluginMode() {
  const int mode = GetRunMode();
  return mode == RUNMODE_VST2 || mode == RUNMODE_VST3;
}

void SetAudioRunning(CSynth* engine, bool running) {
  if (CTimedEventQueue* scheduler = engine->GetScheduler()) scheduler->SetAudioRunning(running);
}

class CStandaloneDriverHost : public IAudioDriverHost {
 public:
  int GetDriverState() override { return g_driverState.load(); }
  // The leading :: matters here: without it the name would find this method again and recurse
  // without end.
  void AsioSuspend() override { ::AsioSuspend(); }
  void AsioResume() override { ::AsioResume(); }
  void DirectSoundSuspend() override { ::DirectSoundSuspend(); }
  void DirectSoundResume() override { ::DirectSoundResume(); }
  // The rate is cut to whole hertz, so 44100.5 is passed on as 44100.
  bool AsioSetSampleRate(float rate) override { return ::AsioSetSampleRate((int)rate); }
  float AsioGetSampleRate() override { return ::AsioGetSampleRate(); }
  float DirectSoundGetSampleRate() override { return (float)::DirectSoundGetSampleRate(); }
  void AsioReleaseSynth(CSynth* engine) override { ::AsioReleaseSynth(engine); }
  void DirectSoundReleaseSynth(CSynth* engine) override { ::DirectSoundReleaseSynth(engine); }
  void AsioActivateSynth(CSynth* engine) override { ::AsioActivateSynth(engine); }
  void DirectSoundActivateSynth(CSynth* engine) override { ::DirectSoundActivateSynth(engine); }
  IAsioOutput* GetRecordedAsioOutput() override { return AsioGetRecordedOutput(); }
  IAsioInput* GetRecordedAsioInput() override { return AsioGetRecordedInput(); }
  int AsioBufferSize(int which) override {
    switch (which) {
      case ASIO_BUFFER_MIN: return AsioMinBufferSize();
      case ASIO_BUFFER_MAX: return AsioMaxBufferSize();
      case ASIO_BUFFER_PREFERRED: return AsioPreferredBufferSize();
      default: return AsioBufferGranularity();
    }
  }

  // When both components exist, fromInput decides whose selection is opened: with output on 1 and
  // input on 2, false opens 1 and true opens 2. An index of -1 opens nothing, but the engine is
  // still notified.
  void StartAsio(CSynth* engine, bool fromInput) override {
    CHostConnections& pins = engine->GetHostConnections();
    if (IsPluginMode() || (!pins.m_asioInput && !pins.m_asioOutput)) return;
    const int state = g_driverState.load();
    if (state == AUDIO_DRIVER_NONE) engine->RebuildSound();
    // Leaving DirectSound refreshes its components; a restart of ASIO skips the refresh, since a
    // successful start selects the device on them again below.
    if (state == AUDIO_DRIVER_DIRECTSOUND) StopDirectSound(engine, true);
    if (state == AUDIO_DRIVER_ASIO) StopAsio(engine, false);
    bool failed = false;
    {
      CSingleLock lock(&GetGlobalEngineMutex());
      // The state is tested again under the mutex, because another thread may have started a
      // driver after the stop above.
      if (g_driverState.load() == AUDIO_DRIVER_NONE) {
        IAsioInput* input = pins.m_asioInput;
        IAsioOutput* output = pins.m_asioOutput;
        const int index = output && !fromInput ? output->GetSelectedIndex() : input ? input->GetSelectedIndex() : -1;
        if (index >= 0) {
          // Components and owner are recorded before the driver starts, so they are in place when
          // its first block arrives.
          AsioRecordComponents(input, output, engine);
          AsioSetOwner(engine);
          if (AsioOpenDriver(index, g_mainWindow.load()) && AsioStart()) {
            g_driverState.store(AUDIO_DRIVER_ASIO);
            // Both components take the opened index, even the one that had selected something
            // else.
            if (input) input->SelectDevice(index);
            if (output) output->SelectDevice(index);
          } else {
            AsioRecordComponents(nullptr, nullptr, nullptr);
            failed = true;
            if (input) input->RefreshDevice();
            if (output) output->RefreshDevice();
          }
        }
      }
    }
    // A driver that opened but did not start is closed outside the engine mutex, as
    // every stop is.
    if (failed) AsioCloseDriver();
    engine->NotifyAudioDriverChanged();
    // An input without an output component leaves the scheduler's running flag untouched.
    if (g_driverState.load() == AUDIO_DRIVER_ASIO && pins.m_asioOutput) SetAudioRunning(engine, true);
  }

  // The state changes under the engine mutex; the driver stops after it is released,
  // since a driver's stop waits for its running block, which may wait for the mutex.
  void StopAsio(CSynth* engine, bool refreshComponents) override {
    // A repeated stop ends here, because the first one already set the state to none.
    if (IsPluginMode() || g_driverState.load() != AUDIO_DRIVER_ASIO) return;
    {
      CSingleLock lock(&GetGlobalEngineMutex());
      AsioRecordComponents(nullptr, nullptr, nullptr);
      g_driverState.store(AUDIO_DRIVER_NONE);
    }
    AsioCloseDriver();
    CHostConnections& pins = engine->GetHostConnections();
    if (refreshComponents) {
      if (pins.m_asioInput) pins.m_asioInput->RefreshDevice();
      if (pins.m_asioOutput) pins.m_asioOutput->RefreshDevice();
    }
    engine->NotifyAudioDriverChanged();
    SetAudioRunning(engine, false);
  }

  void StartDirectSound(CSynth* engine) override {
    CHostConnections& pins = engine->GetHostConnections();
    if (IsPluginMode() || (!pins.m_directSoundInput && !pins.m_directSoundOutput)) return;
    const int state = g_driverState.load();
    if (state == AUDIO_DRIVER_NONE) engine->RebuildSound();
    if (state == AUDIO_DRIVER_ASIO) StopAsio(engine, true);
    if (state == AUDIO_DRIVER_DIRECTSOUND) StopDirectSound(engine, false);
    // A driver that is still recorded, for instance one started meanwhile by another thread, ends
    // the attempt without a notification.
    if (g_driverState.load() != AUDIO_DRIVER_NONE) return;
    {
      CSingleLock lock(&GetGlobalEngineMutex());
      const int in = pins.m_directSoundInput ? pins.m_directSoundInput->GetSelectedIndex() : -1;
      const int out = pins.m_directSoundOutput ? pins.m_directSoundOutput->GetSelectedIndex() : -1;
      // One direction is enough: in = -1 with out = 0 still opens a stream.
      if (in >= 0 || out >= 0) {
        DirectSoundSetOwner(engine);
        DirectSoundOpen(in, out, (int)engine->GetSampleRate());
        if (DirectSoundIsOpen()) {
          g_driverState.store(AUDIO_DRIVER_DIRECTSOUND);
        } else {
          if (pins.m_directSoundInput) pins.m_directSoundInput->RefreshDevice();
          if (pins.m_directSoundOutput) pins.m_directSoundOutput->RefreshDevice();
        }
      }
    }
    engine->NotifyAudioDriverChanged();
    if (g_driverState.load() == AUDIO_DRIVER_DIRECTSOUND && pins.m_directSoundOutput &&
        pins.m_directSoundOutput->GetSelectedIndex() >= 0)
      SetAudioRunning(engine, true);
  }

  // As the low-latency stop: the service thread is joined outside the engine mutex,
  // so a tick that tries the mutex is never waited for while it is held.
  void StopDirectSound(CSynth* engine, bool refreshComponents) override {
    if (IsPluginMode() || g_driverState.load() != AUDIO_DRIVER_DIRECTSOUND) return;
    {
      CSingleLock lock(&GetGlobalEngineMutex());
      g_driverState.store(AUDIO_DRIVER_NONE);
    }
    DirectSoundClose();
    CHostConnections& pins = engine->GetHostConnections();
    if (refreshComponents) {
      if (pins.m_directSoundInput) pins.m_directSoundInput->RefreshDevice();
      if (pins.m_directSoundOutput) pins.m_directSoundOutput->RefreshDevice();
    }
    engine->NotifyAudioDriverChanged();
    SetAudioRunning(engine, false);
  }
};

}  // namespace

// The host is a function-local static, so the pointer given to the engine outlives this call, and
// a repeated call registers the same object.
void InstallAudioDrivers() {
  static CStandaloneDriverHost host;
  CreateAsioDriverList();
  SetAudioDriverHost(&host);
}

void SetAudioMainWindow(HWND window) { g_mainWindow.store(window); }
HWND GetAudioMainWindow() { return g_mainWindow.load(); }
int GetAudioDriverState() { return g_driverState.load(); }
