// The engine root of one plug-in instance. It owns the root module and what every
// component reaches through its engine pointer: the timed-event scheduler, the host
// play state, the sequencer transport, the propagation stamp counter, the sample
// rate, the host's audio pins and the registries of listeners that components join.
// The shell creates one per plug-in instance and calls it from the host's audio
// thread (blocks) and user-interface thread (everything else). Its state lives in
// owned parts (load, window, sound building, host connections, registries), each
// reached through an accessor; new state goes into a part, not a public field here.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/root/CCpuLoadMeter.h"
#include "engine/root/CEngineMedia.h"
#include "engine/root/CEngineRegistries.h"
#include "engine/root/CHostConnections.h"
#include "engine/root/CIdleTasks.h"
#include "engine/root/CLoadState.h"
#include "engine/root/CPresetState.h"
#include "engine/root/CRedrawRequests.h"
#include "engine/root/CRootServices.h"
#include "engine/root/CSoundState.h"
#include "engine/root/CWindowState.h"
#include "engine/root/UiWake.h"
#include "engine/root/EngineListeners.h"
#include "engine/EngineTypes.h"
#include "platform/sync.h"

class CSchematicWnd;
class CPlayState;
class CPlaybackValues;
class CMidiDeviceTables;
class CTimedEventQueue;
class IAudioOutputProcessing;
class ISeqTransport;

class CSynth {
 public:
  CSynth();
  // Stops the scheduler first; then tears the schematic down.
  virtual ~CSynth();
  CSynth(const CSynth&) = delete;
  CSynth& operator=(const CSynth&) = delete;

  // ---- stamps and lifecycle ----
  // Increments the stamp counter and returns the new value. The counter is
  // unsigned and wraps modulo 2^32; stamps are its bits read as int.
  int NextStamp();
  int GetStampCounter() const { return (int)m_sound.m_stampCounter.load(std::memory_order_relaxed); }
  bool IsClosing() const { return m_load.m_closing.load(std::memory_order_acquire); }

  // Calls Initialise of every component collected while loading, in list order.
  void InitInstsAfterLoad();
  void NotifyAfterLoad();
  // Tells the about-to-close listeners, then waits while one is still busy, pumping
  // the calling thread's window and timer messages. Gives up after
  // kAboutToCloseLimitMs on the installed clock and logs which listener was busy.
  void WaitAboutToClose();
  static constexpr uint32_t kAboutToCloseLimitMs = 5000;

  // ---- sound building ----
  void RebuildSound();
  void RecompileSound();
  void RefreshPolySections();
  void OnStructureChange(int kind);
  void BeginBulkChange(bool rebuild, bool mute, bool refreshPolySections);
  void EndBulkChange(bool rebuild, bool unmute, bool redraw, bool recompile);
  // False when all sound is already off since the last change of the playing flag.
  bool AllSoundOff();

  // The output processing that runs the main sound: the plug-in audio output's, else
  // the ASIO output's (driver state 2, device selected), else the DirectSound
  // output's (driver state 1); null without.
  IAudioOutputProcessing* GetMainOutput();
  CMonoSoundProcess* GetMainSoundProcess();
  int GetSampleCounter();
  // Relinks the main output component when sound has been built.
  void SendToMainOutput(int stamp);

  void NotifyMainSoundProcessCreated();
  void NotifyMainSoundProcessGone(CMonoSoundProcess* process);
  void NotifyEndPointsCode(int stamp, int stage, uint8_t* buffer, int& position);
  void NotifyEndPointsOffsets(int stamp, int& dataSize);
  void NotifyEndPointsInitData(int stamp, uint8_t* dataBlock);
  void NotifyEndPointsBlockEnd(int count);
  void NotifyBufferedInputs(int count);

  void AddVoicesToPoly(IPolySection* poly);
  void RemoveVoicesToPoly(IPolySection* poly);
  bool HasVoicesToPoly(IPolySection* poly) const;
  // Lets every poly section release its finished voices (after each block).
  void PolySectionsBlockDone();

  // ---- sample rate and tempo ----
  float GetSampleRate() const { return m_sampleRate.load(std::memory_order_acquire); }
  bool SetSampleRate(float rate, bool force);
  void SyncSampleRate(bool force);
  void SetBeatsPerSample(double beatsPerSample) { m_beatsPerSample.store(beatsPerSample); }
  double GetBeatsPerSample() const { return m_beatsPerSample.load(); }

  // ---- host interface; each does nothing without a plug-in interface ----
  void SetLatency(int samples);
  void BeginEndEdit(int index, bool begin);
  void SetParameterAutomated(int index, float value);
  void SendMidiToHost(const CMidiMessage& message);
  // What the preset manager hands on of front-panel edits, so that the host records them.
  void ForwardParameterAutomated(int index, float value) { SetParameterAutomated(index, value); }
  void ForwardBeginEndEdit(int index, bool begin) { BeginEndEdit(index, begin); }
  // A module GUI's area changed: resize the host's editor when its module is a
  // direct child of the root module.
  void OnModuleGuiResized(CInst* moduleGui);

  // ---- block processing ----
  // The host block entry (once per piece of a host block). Mode 1 replaces the host
  // buffers' contents, mode 0 adds to them.
  void ProcessBlock(float** inputs, float** outputs, int offset, int count, int mode);
  // Renders count samples of the main sound into outputs at offset through the
  // plug-in audio output; nothing without one.
  void RunSamples(float** outputs, int offset, int count, int mode);
  // The ASIO host's block callback.
  void DriverCallback(float** inputs, float** outputs, int count, int inputChannels, int outputChannels);
  // The DirectSound host's callbacks; count frames of 16-bit interleaved stereo.
  void DirectSoundInputBlock(const int16_t* samples, int count);
  void DirectSoundOutputBlock(int16_t* buffer, int count);
  const CCpuLoadMeter& GetCpuMeter() const { return m_cpuMeter; }
  int GetMuteCount() const { return m_sound.m_muteCount.load(std::memory_order_acquire); }

  // ---- audio pins (set and cleared by the pin components, under the global mutex) ----
  // The shell's mapping of a plug-in module pin onto a host channel: the host audio
  // input (type 207, at (1, 10)) or output (type 332, at (200, 10)) is created in the
  // root module when missing, takes one more channel, labelled, linked to the
  // module's pin. Null when the component cannot be had.
  CConnectorOut* CreateAudioInPin(CConnectorIn* modulePin, const CString& label);
  CConnectorIn* CreateAudioOutPin(CConnectorOut* modulePin, const CString& label);
  int GetAudioInCount() const;
  int GetAudioOutCount() const;
  // The channel's trimmed display name, else "In<n+1>" / "Out<n+1>".
  CString GetAudioInName(int n) const;
  CString GetAudioOutName(int n) const;
  void SetVstInput(IPluginAudioInput* input);
  void ClearVstInput(IPluginAudioInput* input);
  void SetVstOutput(IPluginAudioOutput* output);
  void ClearVstOutput(IPluginAudioOutput* output);
  IPluginAudioInput* GetVstInput() const { return m_host.m_vstInput; }
  IPluginAudioOutput* GetVstOutput() const { return m_host.m_vstOutput; }
  void SetAsioComponents(IAsioInput* input, IAsioOutput* output);
  void SetDirectSoundComponents(IDirectSoundInput* input, IDirectSoundOutput* output);
  IAsioOutput* GetAsioOutput() const { return m_host.m_asioOutput; }
  IDirectSoundOutput* GetDirectSoundOutput() const { return m_host.m_directSoundOutput; }
  // The stand-alone drivers, through the installed driver host.
  void StartAsio(bool fromInput);
  void StopAsio(bool refreshComponents);
  void StartDirectSound();
  void StopDirectSound(bool refreshComponents);
  // Whether the ASIO output (else the ASIO input) has a selection; likewise DirectSound.
  bool IsAsioDriverSelected() const;
  bool IsDirectSoundSelected() const;
  // The ASIO output's selection unless -1, else the input's; -1 without either.
  int GetAsioDriverIndex() const;
  int GetDirectSoundInIndex() const;
  int GetDirectSoundOutIndex() const;
  // A driver runs with a selected output, or the run mode is 1 to 3.
  bool IsAudioRunning() const;
  // The ASIO driver's sizes while ASIO runs, else 0.
  int GetAsioGranularity() const;
  int GetAsioMaxBufferSize() const;
  int GetAsioMinBufferSize() const;
  int GetAsioBufferSize() const;
  void NotifyAudioDeviceListChanged();
  void NotifyAudioDriverChanged();
  // A fault of generated code: stops both drivers and keeps a report with listings
  // around the faulting instruction; nothing while a report is kept.
  void ReportStreamCrash();
  const CString& GetCrashText() const { return m_load.m_crashText; }
  void ResetCpuMeter() { m_cpuMeter = CCpuLoadMeter(); }

  // ---- registries ----
  bool AddPresetManager(IPresetManager* manager);
  bool RemovePresetManager(IPresetManager* manager);
  void RefreshPresetManagers();
  void AddWirelessOutput(IWirelessOutput* output);
  void RemoveWirelessOutput(IWirelessOutput* output);
  void RelinkWirelessOutputs();

  void AddAboutToCloseListener(IAboutToCloseListener* l) { m_registries.m_aboutToClose.Add(l); }
  void RemoveAboutToCloseListener(IAboutToCloseListener* l) { m_registries.m_aboutToClose.Remove(l); }
  void AddAfterLoadListener(IAfterLoadListener* l) { m_registries.m_afterLoad.Add(l, IsLoading()); }
  void RemoveAfterLoadListener(IAfterLoadListener* l) { m_registries.m_afterLoad.Remove(l); }
  void AddEngineClosingListener(IEngineClosingListener* l) { m_registries.m_engineClosing.Add(l); }
  void RemoveEngineClosingListener(IEngineClosingListener* l) { m_registries.m_engineClosing.Remove(l); }
  void AddAudioDeviceListener(IAudioDeviceListener* l) { m_registries.m_audioDevice.Add(l); }
  void RemoveAudioDeviceListener(IAudioDeviceListener* l) { m_registries.m_audioDevice.Remove(l); }
  void AddBufferedInput(IBufferedInput* l);
  void RemoveBufferedInput(IBufferedInput* l);
  void AddFullScreenListener(IFullScreenListener* l) { m_registries.m_fullScreen.Add(l); }
  void RemoveFullScreenListener(IFullScreenListener* l) { m_registries.m_fullScreen.Remove(l); }
  void AddKeyboardListener(IKeyboardListener* l) { m_registries.m_keyboard.Add(l); }
  void RemoveKeyboardListener(IKeyboardListener* l) { m_registries.m_keyboard.Remove(l); }
  void AddMainSoundProcessListener(IMainSoundProcessListener* l) { m_registries.m_mainSoundProcess.Add(l); }
  void RemoveMainSoundProcessListener(IMainSoundProcessListener* l) { m_registries.m_mainSoundProcess.Remove(l); }
  void AddPreCompileListener(IPreCompileListener* l) { m_registries.m_preCompile.Add(l); }
  void RemovePreCompileListener(IPreCompileListener* l) { m_registries.m_preCompile.Remove(l); }
  void AddSampleRateListener(ISampleRateListener* l) { m_registries.m_sampleRateListeners.Add(l); }
  void RemoveSampleRateListener(ISampleRateListener* l) { m_registries.m_sampleRateListeners.Remove(l); }
  void AddStreamEndPoint(IStreamEndPoint* l);
  void RemoveStreamEndPoint(IStreamEndPoint* l);
  void AddZoomListener(IZoomListener* l) { m_registries.m_zoom.Add(l); }
  void RemoveZoomListener(IZoomListener* l) { m_registries.m_zoom.Remove(l); }
  // Groups 0 to 4; other groups are ignored.
  void AddSynthListener(ISynthListener* l, int group);
  void RemoveSynthListener(ISynthListener* l, int group);
  // Calls every listener of the group, in registration order.
  void BroadcastSynthEvent(int group, void* payload);

  // ---- scheduler ----
  CTimedEventQueue* GetScheduler() const { return m_scheduler; }
  double GetSchedulerTime() const;
  // Take ownership of the event; ScheduleGuiEvent's fire on the user-interface side.
  void ScheduleEvent(CTimedEventBase* event);
  void ScheduleGuiEvent(CTimedEventBase* event);
  void RemoveEventsFor(CInst* component, bool deleteHere, const std::vector<int>& keepKinds);
  // The schematic window's 10 ms timer: fires the due user-interface-time events.
  void DispatchGuiEvents();
  size_t PendingGuiEventCount() const;
  // Whether the window's 10 ms tick has work: queued events, recorded redraws, a
  // request since the last tick, or the event store to refill. Reads flags only (a
  // timer's need, Part of the window's timers).
  bool UiTickHasWork() const;
  // Any thread: the next 10 ms tick has work; the thread that serves the window wakes.
  void WantUiTick();
  // Whether the window's 20 ms timer has idle tasks to run; reads a count only.
  bool HasIdleTasks() const { return m_idleTasks.HasTasks(); }
  // The user-interface side's waker (CUiWake): the serving thread sets it.
  CUiWake& GetUiWake() { return m_uiWake; }

  CPlayState* GetPlayState() const { return m_playState; }
  // The host transport values of this engine; never null while it lives.
  CPlaybackValues* GetPlaybackValues() const { return m_playbackValues; }
  // The MIDI device tables and host MIDI (owned; lives until the schematic is gone).
  CMidiDeviceTables& GetMidiDevices() const { return *m_midiDevices; }
  ISeqTransport* GetSeqTransport() const { return m_seqTransport; }

  // ---- window bookkeeping (the redraw lists join with the window layer) ----
  // Drops what the engine keeps about a component that goes away, its queued
  // events included.
  void ForgetInsts(CInst* inst);
  // Asks for a redraw of a component's area (null: all of it).
  void InvalidateViewArea(CInst* inst, const CRectF* area, bool merge);
  // Redraws the recorded requests; the end of every user-interface dispatch.
  void FlushRedraws();
  // Redraws one item (empty area: all of it; null item: the whole window) now.
  void RedrawArea(CInst* inst, const CRectF& area);
  // Redraws at once under the window mutex, bypassing the recorded requests; the
  // area is in client pixels before the shown module's scroll.
  void InvalidateInst(CInst* inst, const CRectF* area, int full);
  void InvalidateRubyEdit(CInst* inst, int flag);
  // The plug-in editor shows (true) or hides the window: with a change, one new
  // stamp, then every registered editor-open component triggers its output 0.
  void SetEditorOpen(bool open);
  bool IsEditorOpen() const { return m_window.m_editorOpen; }
  void AddEditorOpenComponent(CInst* inst) { m_registries.m_editorOpenComponents.push_back(inst); }
  void RemoveEditorOpenComponent(CInst* inst) { std::erase(m_registries.m_editorOpenComponents, inst); }
  // The window's 20 ms timer.
  void RunIdleTasks() { m_idleTasks.RunAll(); }
  CRedrawRequests& GetRedrawRequests() { return m_redraws; }
  CIdleTasks& GetIdleTasks() { return m_idleTasks; }

  // ---- module synchronisation ids (user-interface thread) ----
  // How many modules carry each id; an id leaves the map when its last module goes.
  void AddSyncRef(int16_t id) { ++m_registries.m_syncRefs[id]; }
  // Whether the id is still carried by some module afterwards.
  bool ReleaseSyncRef(int16_t id) {
    auto& refs = m_registries.m_syncRefs;
    auto it = refs.find(id);
    if (it == refs.end()) return false;
    if (--it->second > 0) return true;
    refs.erase(it);
    return false;
  }
  int GetSyncCount(int16_t id) const {
    const auto& refs = m_registries.m_syncRefs;
    auto it = refs.find(id);
    return it == refs.end() ? 0 : it->second;
  }

  // ---- device components (user-interface thread) ----
  // The live I/O components and serial-port components of this engine, kept by
  // their bases as they are made, detached, attached and destroyed.
  void AdjustIOComponentCount(int delta) { m_registries.m_ioComponentCount += delta; }
  void AdjustComPortCount(int delta) { m_registries.m_comPortCount += delta; }
  int GetIOComponentCount() const { return m_registries.m_ioComponentCount; }
  int GetComPortCount() const { return m_registries.m_comPortCount; }

  // From 1 up to 32766 in order; afterwards the next id that no module of the tree
  // carries, searched from the remembered position; 0 when every id is taken.
  int16_t NewSyncId();
  void ClearSyncIds();

  // ---- services for components and the editor (user-interface thread) ----
  CBitmapPool& GetBitmapPool() { return m_media.m_bitmapPool; }
  CFontStore& GetFontStore() { return m_media.m_fontStore; }
  CRootServices& GetServices() { return m_services; }
  const CRootServices& GetServices() const { return m_services; }

  void SetGoalProgress(IGoalProgress* progress) { m_services.m_goalProgress = progress; }
  void ClearGoalProgress(IGoalProgress* progress);
  // Tells the goal-progress component to recount, except while loading.
  void UpdateGoalProgress();
  void AddTeachingGoal(ITeachingGoal* goal);
  void RemoveTeachingGoal(ITeachingGoal* goal);
  void ResetGoals();
  int CountCompletedGoals() const;
  std::vector<CString> GetGoalTexts() const;

  // The key's character (0 when it types none) and flags & 0x7FFF go to every
  // keyboard listener in order; true when any of them took the key.
  bool KeyDown(int virtualKey, int repeat, int flags);
  bool KeyUp(int virtualKey, int repeat, int flags);
  void CaptureMouse();
  void ReleaseMouseCaptures();
  void SetCurrentModule(CInstCustom* module);
  // The colour of the first background-colour component (type 1055) of the tree, else -1.
  void FindBackgroundColor();
  // The library's folder in the plug-in and program run modes; while authoring the
  // schematic's folder, or the installation folder for an unsaved schematic.
  CString GetDataFolder() const;
  void AddFontEmbed(IFontEmbedding* component);
  void RemoveFontEmbed(IFontEmbedding* component);
  // Authoring run mode only: refills the font store from the files the font-embedding
  // components name, then tells synth listeners of group 1.
  void RebuildEmbeddedFonts();
  CExportSettings* FindExeExportSettings(const CInstCustom* module) const;
  void SetExeExportSettings(const CInstCustom* module, const CExportSettings& settings);
  void RemoveExeExportSettings(const CInstCustom* module);
  CExportSettings* FindVstExportSettings(const CInstCustom* module) const;
  void SetVstExportSettings(const CInstCustom* module, const CExportSettings& settings);
  void RemoveVstExportSettings(const CInstCustom* module);

  CInstCustom* GetRootModule() const { return m_rootModule; }
  CInstCustom* GetCurrentModule() const { return m_window.m_currentModule; }
  bool IsLoading() const { return m_load.m_loadingFlag.load(std::memory_order_acquire); }
  bool IsSoundBuilt() const { return m_sound.m_soundBuilt.load(std::memory_order_acquire); }

  // ---- the parts of the engine's state, each owned here ----
  // New state goes into one of these parts (or a new part), never a public field here.
  CLoadState& GetLoadState() { return m_load; }
  const CLoadState& GetLoadState() const { return m_load; }
  CWindowState& GetWindowState() { return m_window; }
  const CWindowState& GetWindowState() const { return m_window; }
  CPresetState& GetPresetState() { return m_presets; }
  const CPresetState& GetPresetState() const { return m_presets; }
  CSoundState& GetSoundState() { return m_sound; }
  const CSoundState& GetSoundState() const { return m_sound; }
  CHostConnections& GetHostConnections() { return m_host; }
  const CHostConnections& GetHostConnections() const { return m_host; }
  CEngineRegistries& GetRegistries() { return m_registries; }
  const CEngineRegistries& GetRegistries() const { return m_registries; }

 private:
  void ForEachPolySection(void (IPolySection::*op)());
  // RebuildSound and RecompileSound; with `keepCode` the main output renews its
  // process (IAudioOutputProcessing::RenewProcess) instead of rebuilding it.
  void BuildSound(bool keepCode);
  void RecompileSound(bool keepCode);
  void RebuildPolySections(int stamp);
  void SendToMainOutputLocked(int stamp);
  void ClearFaultRecord();

  CLoadState m_load;
  CWindowState m_window;
  CRedrawRequests m_redraws{m_window.m_redrawListMutex};
  CUiWake m_uiWake;
  std::atomic<bool> m_uiTickWanted{false};
  CIdleTasks m_idleTasks{&m_uiWake};
  CSoundState m_sound;
  CPresetState m_presets;
  CHostConnections m_host;
  CEngineRegistries m_registries;
  CEngineMedia m_media;
  CRootServices m_services;
  CCpuLoadMeter m_cpuMeter;
  CInstCustom* m_rootModule = nullptr;      // owned
  CTimedEventQueue* m_scheduler = nullptr;  // owned
  CPlayState* m_playState = nullptr;        // owned
  CPlaybackValues* m_playbackValues = nullptr;  // owned
  CMidiDeviceTables* m_midiDevices = nullptr;  // owned
  ISeqTransport* m_seqTransport = nullptr;  // owned
  std::atomic<float> m_sampleRate{44100.0f};
  std::atomic<double> m_beatsPerSample{0.0};
};

// The process-wide engine mutex (recursive): held while sound is rendered, rebuilt,
// relinked or reset and while drivers start and stop.
CCriticalSection& GetGlobalEngineMutex();

// The process-wide mutex of the user-interface side (recursive): held while engine
// handlers run on the user-interface side (user-interface-time events, sync events,
// window timers and tickers) and by the idle dispatch of the scheduler's timer
// thread, so that the timer thread never runs handlers alongside them. Take it
// before the global engine mutex, never after.
CCriticalSection& GetUiSideMutex();

