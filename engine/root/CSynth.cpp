/*
 * Runs the engine root: it creates and destroys the services around the root module, builds the
 * sound, and passes driver, host and window requests on. A change to the schematic enters through
 * OnStructureChange or a bulk change and ends in BuildSound, which compiles the poly sections and
 * then the process of the current main output. Stamps from one counter tell the passes over the
 * components apart. The global engine mutex guards the poly sections, end points and buffered
 * inputs that audio blocks walk; where the user-interface mutex is needed too, it is taken first.
 * BeginBulkChange and EndBulkChange must be paired with matching arguments, since they move
 * counts.
 */
#include "engine/root/CSynth.h"
#include "engine/root/WindowTimers.h"

#include <algorithm>
#include <atomic>
#include <ctime>

#include "asm/AsmFault.h"
#include "base/RunMode.h"
#include "engine/host/AudioPins.h"
#include "engine/CInst.h"
#include "engine/ComponentFactory.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/modules/CModuleContents.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstCustom.h"
#include "engine/root/CMidiDeviceTables.h"
#include "engine/root/CMonoSoundProcess.h"
#include "engine/root/CPlayState.h"
#include "engine/root/CPlaybackValues.h"
#include "engine/root/CTimedEventQueue.h"
#include "engine/EngineHooks.h"
#include "engine/host/IVstPlugin.h"
#include "engine/root/TimedEvents.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/thread_event.h"
#include "platform/timers.h"

namespace {

// A missing driver host reads as AUDIO_DRIVER_NONE. SetSampleRate and SyncSampleRate rely on this
// when they use the host pointer untested in their ASIO and DirectSound branches.
int DriverState() {
  IAudioDriverHost* host = GetAudioDriverHost();
  return host ? host->GetDriverState() : AUDIO_DRIVER_NONE;
}
}  // namespace

// The same thread must be able to enter this mutex again: BuildSound holds it while
// RefreshPolySections takes it once more.
CCriticalSection& GetGlobalEngineMutex() {
  static CCriticalSection mutex(ELockRank::kEngine);
  return mutex;
}

CCriticalSection& GetUiSideMutex() {
  static CCriticalSection mutex(ELockRank::kUserInterfaceSide);
  return mutex;
}


// ---- construction and destruction ----

CSynth::CSynth() {
  m_load.m_creationTime = qm::WallClockSeconds();
  if (SeqTransportFactory make = GetSeqTransportFactory()) m_seqTransport = make(this);
  // The services are created before the root module, which is handed this engine in its
  // constructor and may already reach for them.
  m_scheduler = new CTimedEventQueue(this);
  m_playState = new CPlayState(this);
  m_playbackValues = new CPlaybackValues(this);
  m_midiDevices = new CMidiDeviceTables(this);
  const int mode = GetRunMode();
  m_window.m_editorOpen = mode != RUNMODE_VST2 && mode != RUNMODE_VST3;
  const float position[2] = {10.0f, 10.0f};
  m_rootModule = new CInstCustom(1, nullptr, position, this);
  m_window.m_currentModule = m_rootModule;
  // Finds no main output yet and does nothing; kept so that a build with one does.
  RebuildSound();
}

// Takes the engine down in stages: first whatever enters from other threads is stopped, then the
// schematic goes under both mutexes, then the services follow. The services outlast the root
// module because its components may still unregister from them while they are destroyed. The
// scheduler is stopped first but deleted last, so that ForgetInsts and ScheduleEvent find a queue
// until the end.
CSynth::~CSynth() {
  // No block, timer or user-interface dispatch fires events from here on.
  m_scheduler->Stop();
  // A script call the audio thread posted may still run for the components, and hand
  // its events to this engine's queues; the locks are not held yet, so it can finish.
  if (IScriptHost* scripts = GetScriptHost()) scripts->WaitForAudioCalls();
  m_load.m_closing.store(true, std::memory_order_release);
  // No device delivers into the engine from here on; its components still release
  // their entries while the schematic goes.
  m_midiDevices->DetachFromDevices();
  // Wireless links are cut while both of their ends still exist, before any module is destroyed.
  auto wireless = m_registries.m_wirelessOutputs.Get();
  for (IWirelessOutput* w : *wireless) w->UnlinkAllInputs();
  if (IAudioDriverHost* host = GetAudioDriverHost()) {
    host->AsioReleaseSynth(this);
    host->DirectSoundReleaseSynth(this);
  }
  ISeqTransport* transport = nullptr;
  {
    // The user-interface side first (the lock order): no tick or worker wave runs
    // through the components while they go.
    CSingleLock ui(&GetUiSideMutex());
    CSingleLock lock(&GetGlobalEngineMutex());
    // Raised for good: the destructor does not lower it again.
    m_sound.m_muteCount.fetch_add(1);
    RefreshPolySections();
    // What is held outside the schematic (undo steps' taken-out items) goes first, the
    // same way as the schematic's own components.
    auto holders = m_registries.m_engineClosing.Get();
    // Emptied before the calls, so a holder that unregisters in EngineClosing finds the list
    // already cleared. The loop runs over the list fetched above, which has to outlive the
    // clearing.
    m_registries.m_engineClosing.Clear();
    for (IEngineClosingListener* l : *holders) l->EngineClosing();
    delete m_rootModule;
    m_rootModule = nullptr;
    m_window.m_currentModule = nullptr;
    transport = m_seqTransport;
    // The member is null before the transport is deleted, so code reached from its destructor that
    // tests the member finds none.
    m_seqTransport = nullptr;
    delete transport;
  }
  delete m_playState;
  m_playState = nullptr;
  delete m_playbackValues;
  m_playbackValues = nullptr;
  delete m_midiDevices;
  m_midiDevices = nullptr;
  // Kills the idle timer and frees the events still queued.
  delete m_scheduler;
  m_scheduler = nullptr;
}

// Answers the counter's new value: with the counter at 7 it returns 8. After 2147483647 the stamps
// go on with negative numbers, so a greater stamp is not necessarily a later one.
int CSynth::NextStamp() {
  return (int)(m_sound.m_stampCounter.fetch_add(1, std::memory_order_relaxed) + 1);
}

void CSynth::InitInstsAfterLoad() {
  // By index: an Initialise may add to the list.
  for (size_t i = 0; i < m_load.m_initAfterLoad.size(); ++i) m_load.m_initAfterLoad[i]->Initialise();
}

void CSynth::NotifyAfterLoad() {
  auto listeners = m_registries.m_afterLoad.Get();
  for (IAfterLoadListener* l : *listeners) l->OnAfterLoad();
}

// Asks every listener to finish, then polls until none is busy or the time limit is reached.
// PeekMessage serves the calling thread's queue, so the call belongs on the thread that owns the
// windows the busy work depends on.
void CSynth::WaitAboutToClose() {
  auto listeners = m_registries.m_aboutToClose.Get();
  if (listeners->empty()) return;
  for (IAboutToCloseListener* l : *listeners) l->OnAboutToClose();
  const uint32_t start = timeGetTime();
  for (;;) {
    // Fetched anew each round, so a listener that has unregistered meanwhile is no longer waited
    // for.
    listeners = m_registries.m_aboutToClose.Get();
    auto busy = std::find_if(listeners->begin(), listeners->end(),
                             [](IAboutToCloseListener* l) { return l->IsStillBusy(); });
    if (busy == listeners->end()) return;
    // A listener that never finishes must not hang the host's close.
    const uint32_t waited = timeGetTime() - start;
    // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFFF0 to
    // 0x10 it gives 32.
    if (waited >= kAboutToCloseLimitMs) {
      DebugPrintf("WaitAboutToClose: listener %d of %d still busy after %u ms; closing anyway\n",
                  (int)(busy - listeners->begin()) + 1, (int)listeners->size(), (unsigned)waited);
      return;
    }
    // Let the busy work's window and timer messages through.
    MSG msg;
    int dispatched = 0;
    // The range ends at WM_TIMER, which leaves mouse input in the queue. At most ten messages go
    // out per round, so a steady stream of them cannot keep the loop from the busy check and the
    // time limit.
    while (dispatched < 10 && PeekMessage(&msg, nullptr, 0, WM_TIMER, PM_REMOVE)) {
      DispatchMessage(&msg);
      ++dispatched;
    }
    // Sleeps when the queue was empty, so that waiting does not spin on a processor core; after a
    // dispatch the listeners are asked again at once.
    if (dispatched == 0) Sleep(1);
  }
}

// ---- sound building ----

void CSynth::ForEachPolySection(void (IPolySection::*op)()) {
  // The callers hold the global engine mutex, under which sections join and leave. The operation
  // must not add or remove a section itself, as erasing the current one would break the iteration.
  for (IPolySection* poly : m_registries.m_polySections) (poly->*op)();
}

void CSynth::RefreshPolySections() {
  CSingleLock lock(&GetGlobalEngineMutex());
  ForEachPolySection(&IPolySection::RefreshProcessList);
}

// A full build that skips the pre-compile listeners; RecompileSound is the entry that calls them
// first.
void CSynth::RebuildSound() { BuildSound(false); }

// Builds the sound for the current main output. With keepCode the process is renewed and its code
// objects stay attached; otherwise everything is detached and the process is rebuilt. When a bulk
// change holds rebuilds back, or there is no main output, it returns without a sign to the caller
// and leaves the sound-built flag as it was.
void CSynth::BuildSound(bool keepCode) {
  if (m_sound.HoldsRebuildsBack()) return;
  IAudioOutputProcessing* main = GetMainOutput();
  if (!main) return;
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    // A renewal keeps the code attached, so that a renewal from the last walk's plan
    // finds it as that walk left it; it detaches it itself before any walk.
    if (CMonoSoundProcess* process = main->GetSoundProcess()) {
      if (keepCode)
        process->DetachListeners();
      else
        process->DetachAll();
    }
    RefreshPolySections();
    // Read without raising it, so all sections compile under one stamp.
    const int stamp = GetStampCounter();
    for (IPolySection* poly : m_registries.m_polySections) poly->Recompile(stamp);
    if (keepCode)
      main->RenewProcess();
    else
      main->RebuildProcess();
  }
  // Moves the counter past the stamp the sections were compiled with, so that a later pass is not
  // taken for this one.
  NextStamp();
  m_sound.m_soundBuilt.store(true, std::memory_order_release);
}

void CSynth::RecompileSound() { RecompileSound(false); }

// The listeners run before BuildSound looks at the hold or the main output, so they are called
// even when no build follows.
void CSynth::RecompileSound(bool keepCode) {
  auto listeners = m_registries.m_preCompile.Get();
  for (IPreCompileListener* l : *listeners) l->OnPreCompile();
  BuildSound(keepCode);
}

// Kind 0 refreshes the preset managers, 1 recompiles and then refreshes them, 3 and 4 recompile,
// and any other kind, such as 2, is just broadcast. During a hold nothing of this happens, not
// even the broadcast; the request is merely noted for EndBulkChange.
void CSynth::OnStructureChange(int kind) {
  if (m_sound.m_noStructureChange.load()) {
    m_sound.m_rebuildHeldBack.store(true);
    return;
  }
  CSingleLock lock(&GetGlobalEngineMutex());
  if (kind == 0) {
    RefreshPresetManagers();
  } else if (kind == 1) {
    RecompileSound();
    RefreshPresetManagers();
  } else if (kind == 3 || kind == 4) {
    RecompileSound();
  }
  // The payload points to this call's own parameter, so a listener must read the kind during the
  // call and not keep the pointer.
  BroadcastSynthEvent(2, &kind);
}

void CSynth::RebuildPolySections(int stamp) {
  for (IPolySection* poly : m_registries.m_polySections) poly->Rebuild(stamp);
}

// Chooses the target by the same rules as GetMainOutput, and the two have to agree: otherwise
// values would be relinked from a different output than the one the sound was built for. Callers
// check IsSoundBuilt first.
void CSynth::SendToMainOutputLocked(int stamp) {
  CInst* target = nullptr;
  const int state = DriverState();
  if (m_host.m_vstOutput)
    target = m_host.m_vstOutput->GetPinComponent();
  else if (state == AUDIO_DRIVER_ASIO && m_host.m_asioOutput && m_host.m_asioOutput->GetSelectedIndex() >= 0)
    target = m_host.m_asioOutput->GetPinComponent();
  else if (state == AUDIO_DRIVER_DIRECTSOUND && m_host.m_directSoundOutput)
    target = m_host.m_directSoundOutput->GetPinComponent();
  if (target) target->L2R_ReLink(stamp, 0);
}

void CSynth::SendToMainOutput(int stamp) {
  if (!IsSoundBuilt()) return;
  SendToMainOutputLocked(stamp);
}

void CSynth::BeginBulkChange(bool rebuild, bool mute, bool refreshPolySections) {
  if (mute) {
    if (IAudioDriverHost* host = GetAudioDriverHost()) {
      // The drivers are suspended before the engine mutex is taken. Block walks need that mutex,
      // so a suspend that waited for a running block while holding it could not end.
      host->DirectSoundSuspend();
      host->AsioSuspend();
    }
    m_sound.m_muteCount.fetch_add(1);
  }
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    m_window.RaiseRedrawSuspension();
    // Plain flags, not counts: the end of an inner change lets rebuilds act again.
    m_sound.m_noRebuild.store(true);
    m_sound.m_noStructureChange.store(true);
    if (refreshPolySections) RefreshPolySections();
  }
  // Without a rebuild the change counts as a preset change until EndBulkChange, given the same
  // argument, takes it off again.
  if (!rebuild) m_sound.m_presetChangeCount.fetch_add(1);
}

// Ends a bulk change in one of three ways. With rebuild false just the preset-change count falls;
// with rebuild and recompile the sound is built or renewed; with rebuild alone the sections are
// rebuilt and values are sent from the main output. For example, if the sound was built and no
// rebuild was asked for in between, recompile leads to RecompileSound(true), which keeps the code.
void CSynth::EndBulkChange(bool rebuild, bool unmute, bool redraw, bool recompile) {
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    m_window.LowerRedrawSuspension();
    // Lowered before the build below, since BuildSound would otherwise return at once and mark
    // another rebuild as held back.
    m_sound.m_noRebuild.store(false);
    m_sound.m_noStructureChange.store(false);
    if (unmute) m_sound.m_muteCount.fetch_sub(1);
  }
  // Held back only while the flags were up: what is asked for from here on acts.
  const bool heldBack = m_sound.m_rebuildHeldBack.exchange(false);
  if (!rebuild) {
    m_sound.m_presetChangeCount.fetch_sub(1);
  } else if (recompile) {
    // A change of values only (nothing asked for a rebuild meanwhile) keeps the built
    // code and renews the data as a rebuild would: the same sound without the build.
    RecompileSound(!heldBack && IsSoundBuilt());
  } else {
    // Sections and main output share one stamp and one hold of the mutex, so both steps belong to
    // the same pass and no section can join or leave between them.
    const int stamp = NextStamp();
    CSingleLock lock(&GetGlobalEngineMutex());
    RebuildPolySections(stamp);
    if (IsSoundBuilt()) SendToMainOutputLocked(stamp);
  }
  // The window lock (the engine mutex again, then the window mutex) only after the
  // bulk change's own hold of the engine mutex has been released.
  if (redraw && m_window.m_schematicWnd && !m_window.IsRedrawSuspended()) {
    if (IEngineWindowHost* window = GetEngineWindowHost()) {
      const CEngineWindowLock lock(this);
      if (window->IsWindowVisible(m_window.m_schematicWnd)) window->RedrawAll(m_window.m_schematicWnd, 1);
    }
  }
  if (m_host.m_plugin) m_host.m_plugin->UpdateDisplay();
  if (unmute)
    if (IAudioDriverHost* host = GetAudioDriverHost()) {
      // Resumed last, once the new sound is in place, so the drivers do not ask for blocks halfway
      // through the change.
      host->DirectSoundResume();
      host->AsioResume();
    }
}

// Silences the engine by resetting the play-state components and initialising the process data
// again, without compiling anything. The done flag makes further calls return false until a change
// of the host's playing flag clears it. The flag is also set when there is no main output to
// initialise.
bool CSynth::AllSoundOff() {
  if (m_playState->m_allSoundOffDone.load()) return false;
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    m_playState->ResetAll();
    RefreshPolySections();
    if (IAudioOutputProcessing* main = GetMainOutput()) {
      const int stamp = NextStamp();
      // The data is initialised first and the init code runs after it; in the other order the data
      // pass could overwrite what that code had set.
      main->InitProcessData(stamp);
      main->RunInitCode();
    }
  }
  m_playState->m_allSoundOffDone.store(true);
  return true;
}

// A registered plug-in output wins whatever the driver state is. ASIO counts only with a selected
// index of 0 or more; without one the answer is null, with no fallback to DirectSound.
IAudioOutputProcessing* CSynth::GetMainOutput() {
  if (m_host.m_vstOutput) return m_host.m_vstOutput->GetOutputProcessing();
  const int state = DriverState();
  if (state == AUDIO_DRIVER_ASIO && m_host.m_asioOutput && m_host.m_asioOutput->GetSelectedIndex() >= 0)
    return m_host.m_asioOutput->GetOutputProcessing();
  if (state == AUDIO_DRIVER_DIRECTSOUND && m_host.m_directSoundOutput) return m_host.m_directSoundOutput->GetOutputProcessing();
  return nullptr;
}

CMonoSoundProcess* CSynth::GetMainSoundProcess() {
  IAudioOutputProcessing* main = GetMainOutput();
  return main ? main->GetSoundProcess() : nullptr;
}

// Answers 0 without a main output, which a caller cannot tell from a counter that stands at 0.
int CSynth::GetSampleCounter() {
  IAudioOutputProcessing* main = GetMainOutput();
  return main ? main->GetSampleCounter() : 0;
}

void CSynth::NotifyMainSoundProcessCreated() {
  auto listeners = m_registries.m_mainSoundProcess.Get();
  for (IMainSoundProcessListener* l : *listeners) l->OnMainSoundProcessCreated();
}

void CSynth::NotifyMainSoundProcessGone(CMonoSoundProcess* process) {
  if (!process) return;
  auto listeners = m_registries.m_mainSoundProcess.Get();
  for (IMainSoundProcessListener* l : *listeners) l->OnMainSoundProcessGone(process);
}

// One position runs through the whole walk, so an end point that writes code and moves it on
// decides where the next one starts.
void CSynth::NotifyEndPointsCode(int stamp, int stage, uint8_t* buffer, int& position) {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_registries.m_streamEndPoints.ForEach([&](IStreamEndPoint* p) { p->CompileEndPoint(stamp, stage, buffer, position); });
}

// The data size is likewise carried from one end point to the next, so space that one of them adds
// lies before what the next one adds.
void CSynth::NotifyEndPointsOffsets(int stamp, int& dataSize) {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_registries.m_streamEndPoints.ForEach([&](IStreamEndPoint* p) { p->AllocateEndPoint(stamp, dataSize); });
}

void CSynth::NotifyEndPointsInitData(int stamp, uint8_t* dataBlock) {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_registries.m_streamEndPoints.ForEach([&](IStreamEndPoint* p) { p->InitEndPointData(stamp, dataBlock); });
}

// The block walks hold the global mutex: a component that unregisters on another
// thread waits for the walk, so it is never called once it has gone.
void CSynth::NotifyEndPointsBlockEnd(int count) {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_registries.m_streamEndPoints.ForEach([&](IStreamEndPoint* p) { p->OnBlockEnd(count); });
}

void CSynth::NotifyBufferedInputs(int count) {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_registries.m_bufferedInputs.ForEach([&](IBufferedInput* b) { b->OnBlockStart(count); });
}

// The sections form a set: adding one twice keeps a single entry, and one removal takes it out.
void CSynth::AddVoicesToPoly(IPolySection* poly) {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_registries.m_polySections.insert(poly);
}

void CSynth::RemoveVoicesToPoly(IPolySection* poly) {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_registries.m_polySections.erase(poly);
}

bool CSynth::HasVoicesToPoly(IPolySection* poly) const {
  CSingleLock lock(&GetGlobalEngineMutex());
  return m_registries.m_polySections.count(poly) != 0;
}

void CSynth::PolySectionsBlockDone() {
  CSingleLock lock(&GetGlobalEngineMutex());
  ForEachPolySection(&IPolySection::ReleaseFinishedVoices);
}

// ---- sample rate ----

bool CSynth::SetSampleRate(float rate, bool force) {
  const float old = GetSampleRate();
  if (!force && rate == old) return false;
  // Stored before the driver is touched, because StartDirectSound is handed the engine and no
  // rate.
  m_sampleRate.store(rate);
  bool result = true;
  const int state = DriverState();
  if (state == AUDIO_DRIVER_ASIO) {
    if (!GetAudioDriverHost()->AsioSetSampleRate(rate)) {
      // A refused rate is undone by a restart at the old one. Going from 44100 to a refused 96000,
      // the engine stores 96000, stops ASIO, puts 44100 back, starts again and answers false. The
      // listeners below are told in this case too.
      StopAsio(false);
      m_sampleRate.store(old);
      StartAsio(false);
      result = false;
    }
  } else if (state == AUDIO_DRIVER_DIRECTSOUND) {
    StopDirectSound(false);
    StartDirectSound();
  }
  // Read again rather than taken from the parameter, as the ASIO branch may have put the old rate
  // back.
  if (m_seqTransport) m_seqTransport->SetSampleRate(GetSampleRate());
  auto listeners = m_registries.m_sampleRateListeners.Get();
  for (ISampleRateListener* l : *listeners) l->OnSampleRateChanged();
  return result;
}

// The opposite direction of SetSampleRate: the engine takes over the rate the open device reports
// and does not restart the driver. With no device open it keeps its own rate, and force then
// serves to tell the transport and the listeners again.
void CSynth::SyncSampleRate(bool force) {
  IAudioDriverHost* host = GetAudioDriverHost();
  const int state = DriverState();
  float rate = state == AUDIO_DRIVER_ASIO          ? host->AsioGetSampleRate()
               : state == AUDIO_DRIVER_DIRECTSOUND ? host->DirectSoundGetSampleRate()
                                                   : GetSampleRate();
  // A reported rate of 0 is replaced, so that listeners do not divide by zero.
  if (rate == 0) rate = 44100.0f;
  if (!force && rate == GetSampleRate()) return;
  m_sampleRate.store(rate);
  if (m_seqTransport) m_seqTransport->SetSampleRate(rate);
  auto listeners = m_registries.m_sampleRateListeners.Get();
  for (ISampleRateListener* l : *listeners) l->OnSampleRateChanged();
}

// ---- host interface ----

void CSynth::SetLatency(int samples) {
  // This and the three calls after it do nothing in an engine without a plug-in.
  if (m_host.m_plugin) m_host.m_plugin->SetLatency(samples);
}
void CSynth::BeginEndEdit(int index, bool begin) {
  if (m_host.m_plugin) m_host.m_plugin->BeginEndEdit(index, begin);
}
void CSynth::SetParameterAutomated(int index, float value) {
  if (m_host.m_plugin) m_host.m_plugin->SetParameterAutomated(index, value);
}
void CSynth::SendMidiToHost(const CMidiMessage& message) {
  if (m_host.m_plugin) m_host.m_plugin->SendMidiOut(message);
}

void CSynth::OnModuleGuiResized(CInst* moduleGui) {
  CInstCustom* module = moduleGui ? moduleGui->GetParent() : nullptr;
  // Resizes the editor just for a module that sits directly in the root module; the panel of a
  // module nested deeper is ignored.
  if (!module || !m_rootModule || module->GetParent() != m_rootModule) return;
  if (m_host.m_plugin)
    m_host.m_plugin->ResizeEditor();
  else if (m_host.m_programFrame)
    m_host.m_programFrame->ResizeEditor();
}

// ---- pins and drivers ----

// CreateAudioInPin and CreateAudioOutPin live with the engine root's other services.

void CSynth::SetVstInput(IPluginAudioInput* input) {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_host.m_vstInput = input;
}
void CSynth::ClearVstInput(IPluginAudioInput* input) {
  CSingleLock lock(&GetGlobalEngineMutex());
  // Cleared only while it is still the registered one, so a component that goes late does not
  // remove its successor. ClearVstOutput keeps the same rule.
  if (m_host.m_vstInput == input) m_host.m_vstInput = nullptr;
}
void CSynth::SetVstOutput(IPluginAudioOutput* output) {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_host.m_vstOutput = output;
}
void CSynth::ClearVstOutput(IPluginAudioOutput* output) {
  CSingleLock lock(&GetGlobalEngineMutex());
  if (m_host.m_vstOutput == output) m_host.m_vstOutput = nullptr;
}
// Both pointers change under one hold of the mutex, so a reader that holds it does not meet a
// half-replaced pair.
void CSynth::SetAsioComponents(IAsioInput* input, IAsioOutput* output) {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_host.m_asioInput = input;
  m_host.m_asioOutput = output;
}
void CSynth::SetDirectSoundComponents(IDirectSoundInput* input, IDirectSoundOutput* output) {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_host.m_directSoundInput = input;
  m_host.m_directSoundOutput = output;
}

// Opening a device gives generated code another chance after a fault.
void CSynth::ClearFaultRecord() {
  const int mode = GetRunMode();
  // ClearAssemblerFaultInfo is given no engine, and plug-in instances can share a process, so the
  // plug-in run modes leave the record alone.
  if (mode == RUNMODE_VST2 || mode == RUNMODE_VST3) return;
  ClearAssemblerFaultInfo();
  m_load.m_crashText.Empty();
}

void CSynth::StartAsio(bool fromInput) {
  // Cleared before the device opens; done afterwards, it could wipe out a fault from the first
  // block.
  ClearFaultRecord();
  if (IAudioDriverHost* host = GetAudioDriverHost()) host->StartAsio(this, fromInput);
}
void CSynth::StopAsio(bool refreshComponents) {
  if (IAudioDriverHost* host = GetAudioDriverHost()) host->StopAsio(this, refreshComponents);
}
void CSynth::StartDirectSound() {
  ClearFaultRecord();
  if (IAudioDriverHost* host = GetAudioDriverHost()) host->StartDirectSound(this);
}
void CSynth::StopDirectSound(bool refreshComponents) {
  if (IAudioDriverHost* host = GetAudioDriverHost()) host->StopDirectSound(this, refreshComponents);
}

// ---- registries ----

bool CSynth::AddPresetManager(IPresetManager* manager) {
  if (!manager) return false;
  // Duplicates are kept: a manager added twice is refreshed twice and needs two removals.
  m_registries.m_presetManagers.push_back(manager);
  return true;
}

bool CSynth::RemovePresetManager(IPresetManager* manager) {
  if (!manager) return false;
  // Takes out one entry at most. The answer is true even when the manager was not registered;
  // false means null.
  auto it = std::find(m_registries.m_presetManagers.begin(), m_registries.m_presetManagers.end(), manager);
  if (it != m_registries.m_presetManagers.end()) m_registries.m_presetManagers.erase(it);
  return true;
}

void CSynth::RefreshPresetManagers() {
  CRedrawSuspension suspended(&m_window);
  // A copy, because reading program inputs may make a manager register or leave while the loop
  // runs.
  const std::vector<IPresetManager*> managers = m_registries.m_presetManagers;
  for (IPresetManager* m : managers) m->ReadProgramInputs(true);
}

void CSynth::AddWirelessOutput(IWirelessOutput* output) { m_registries.m_wirelessOutputs.Add(output, IsLoading()); }
void CSynth::RemoveWirelessOutput(IWirelessOutput* output) { m_registries.m_wirelessOutputs.Remove(output); }
void CSynth::RelinkWirelessOutputs() {
  auto outputs = m_registries.m_wirelessOutputs.Get();
  for (IWirelessOutput* w : *outputs) w->ResolveSavedPaths();
}

void CSynth::AddBufferedInput(IBufferedInput* l) {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_registries.m_bufferedInputs.Add(l);
}
void CSynth::RemoveBufferedInput(IBufferedInput* l) {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_registries.m_bufferedInputs.Remove(l);
}
void CSynth::AddStreamEndPoint(IStreamEndPoint* l) {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_registries.m_streamEndPoints.Add(l);
}
void CSynth::RemoveStreamEndPoint(IStreamEndPoint* l) {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_registries.m_streamEndPoints.Remove(l);
}

void CSynth::AddSynthListener(ISynthListener* l, int group) {
  // A group outside the table is ignored without a sign, here as in the removal and the broadcast.
  if (group >= 0 && group < CEngineRegistries::kSynthListenerGroups) m_registries.m_synthListeners[group].Add(l);
}
void CSynth::RemoveSynthListener(ISynthListener* l, int group) {
  if (group >= 0 && group < CEngineRegistries::kSynthListenerGroups) m_registries.m_synthListeners[group].Remove(l);
}
void CSynth::BroadcastSynthEvent(int group, void* payload) {
  if (group < 0 || group >= CEngineRegistries::kSynthListenerGroups) return;
  auto listeners = m_registries.m_synthListeners[group].Get();
  for (ISynthListener* l : *listeners) l->OnSynthEvent(group, payload);
}

// ---- scheduler ----

double CSynth::GetSchedulerTime() const { return m_scheduler ? m_scheduler->GetClock() : 0.0; }

// The caller gives the event up in either case: the scheduler takes it, or it is deleted here once
// the scheduler has gone.
void CSynth::ScheduleEvent(CTimedEventBase* event) {
  if (m_scheduler)
    m_scheduler->Post(event);
  else
    DeleteTimedEvent(event, false);
}

void CSynth::ScheduleGuiEvent(CTimedEventBase* event) {
  if (m_scheduler)
    m_scheduler->PostToGui(event);
  else
    DeleteTimedEvent(event, false);
}

void CSynth::RemoveEventsFor(CInst* component, bool deleteHere, const std::vector<int>& keepKinds) {
  if (m_scheduler) m_scheduler->RemoveEventsFor(component, deleteHere, keepKinds);
}

// The wanted flag is cleared before the dispatch, because clearing it afterwards would lose a
// request made by one of the dispatched events.
void CSynth::DispatchGuiEvents() {
  // Requests from here on are for the next tick.
  m_uiTickWanted.store(false);
  if (m_scheduler) m_scheduler->DispatchGuiEvents();
  // Redraws held back (a drag, suspended redraws) wait for a later tick.
  if (!m_redraws.IsEmpty()) m_uiTickWanted.store(true);
}

bool CSynth::UiTickHasWork() const {
  return m_uiTickWanted.load() || (m_scheduler && m_scheduler->HasUiWork());
}

void CSynth::WantUiTick() {
  // The exchange lets just the request that raises the flag wake the user interface; ten requests
  // between two ticks cause one wake.
  if (!m_uiTickWanted.exchange(true)) m_uiWake.Wake();
}

size_t CSynth::PendingGuiEventCount() const { return m_scheduler ? m_scheduler->GetGuiEventCount() : 0; }

// ---- window bookkeeping ----

void CSynth::ForgetInsts(CInst* inst) {
  // The window state, the redraw lists and the event queue know a component by its address, so
  // this has to run before that memory is freed and perhaps used again.
  m_window.ForgetInst(inst);
  m_redraws.Forget(inst);
  // A queued event must not reach a component that is gone.
  RemoveEventsFor(inst, false, {});
}
