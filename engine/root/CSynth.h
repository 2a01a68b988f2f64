// The engine root of one plug-in instance. It owns the root module and what every
// component reaches through its engine pointer: the timed-event scheduler, the host
// play state, the sequencer transport, the propagation stamp counter, the sample
// rate, the host's audio pins and the registries of listeners that components join.
// The shell creates one per plug-in instance and calls it from the host's audio
// thread (blocks) and user-interface thread (everything else).
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <set>
#include <vector>

#include "engine/root/CCpuLoadMeter.h"
#include "engine/root/EngineListeners.h"
#include "engine/EngineTypes.h"
#include "engine/detail/ListenerList.h"
#include "platform/sync.h"

class CProgressTracker;
class CSchematicWnd;
class CPlayState;
class CMidiDeviceTables;
class CTimedEventQueue;
class IAudioOutputProcessing;
class IPluginAudioInput;
class IPluginAudioOutput;
class IAsioInput;
class IAsioOutput;
class IDirectSoundInput;
class IDirectSoundOutput;
class ISeqTransport;
class IVstPlugin;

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
  int GetStampCounter() const { return (int)m_stampCounter.load(std::memory_order_relaxed); }
  bool IsClosing() const { return m_closing.load(std::memory_order_acquire); }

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
  void BeginEndEdit(int a, int b);
  void SetParameterAutomated(int a, int b);
  void SendMidiToHost(const uint8_t* bytes, int length);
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
  int GetMuteCount() const { return m_muteCount.load(std::memory_order_acquire); }

  // ---- audio pins (set and cleared by the pin components, under the global mutex) ----
  void SetVstInput(IPluginAudioInput* input);
  void ClearVstInput(IPluginAudioInput* input);
  void SetVstOutput(IPluginAudioOutput* output);
  void ClearVstOutput(IPluginAudioOutput* output);
  IPluginAudioInput* GetVstInput() const { return m_vstInput; }
  IPluginAudioOutput* GetVstOutput() const { return m_vstOutput; }
  void SetAsioComponents(IAsioInput* input, IAsioOutput* output);
  void SetDirectSoundComponents(IDirectSoundInput* input, IDirectSoundOutput* output);
  IAsioOutput* GetAsioOutput() const { return m_asioOutput; }
  IDirectSoundOutput* GetDirectSoundOutput() const { return m_directSoundOutput; }
  // The stand-alone drivers, through the installed driver host.
  void StartAsio(bool fromInput);
  void StopAsio(bool refreshComponents);
  void StartDirectSound();
  void StopDirectSound(bool refreshComponents);

  // ---- registries ----
  bool AddPresetManager(IPresetManager* manager);
  bool RemovePresetManager(IPresetManager* manager);
  void RefreshPresetManagers();
  void AddWirelessOutput(IWirelessOutput* output);
  void RemoveWirelessOutput(IWirelessOutput* output);
  void RelinkWirelessOutputs();

  void AddAboutToCloseListener(IAboutToCloseListener* l) { m_aboutToClose.Add(l); }
  void RemoveAboutToCloseListener(IAboutToCloseListener* l) { m_aboutToClose.Remove(l); }
  void AddAfterLoadListener(IAfterLoadListener* l) { m_afterLoad.Add(l, IsLoading()); }
  void RemoveAfterLoadListener(IAfterLoadListener* l) { m_afterLoad.Remove(l); }
  void AddAudioDeviceListener(IAudioDeviceListener* l) { m_audioDevice.Add(l); }
  void RemoveAudioDeviceListener(IAudioDeviceListener* l) { m_audioDevice.Remove(l); }
  void AddBufferedInput(IBufferedInput* l);
  void RemoveBufferedInput(IBufferedInput* l);
  void AddFullScreenListener(IFullScreenListener* l) { m_fullScreen.Add(l); }
  void RemoveFullScreenListener(IFullScreenListener* l) { m_fullScreen.Remove(l); }
  void AddKeyboardListener(IKeyboardListener* l) { m_keyboard.Add(l); }
  void RemoveKeyboardListener(IKeyboardListener* l) { m_keyboard.Remove(l); }
  void AddMainSoundProcessListener(IMainSoundProcessListener* l) { m_mainSoundProcess.Add(l); }
  void RemoveMainSoundProcessListener(IMainSoundProcessListener* l) { m_mainSoundProcess.Remove(l); }
  void AddPreCompileListener(IPreCompileListener* l) { m_preCompile.Add(l); }
  void RemovePreCompileListener(IPreCompileListener* l) { m_preCompile.Remove(l); }
  void AddSampleRateListener(ISampleRateListener* l) { m_sampleRateListeners.Add(l); }
  void RemoveSampleRateListener(ISampleRateListener* l) { m_sampleRateListeners.Remove(l); }
  void AddStreamEndPoint(IStreamEndPoint* l);
  void RemoveStreamEndPoint(IStreamEndPoint* l);
  void AddZoomListener(IZoomListener* l) { m_zoom.Add(l); }
  void RemoveZoomListener(IZoomListener* l) { m_zoom.Remove(l); }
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

  CPlayState* GetPlayState() const { return m_playState; }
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

  // ---- module synchronisation ids (user-interface thread) ----
  // How many modules carry each id; an id leaves the map when its last module goes.
  void AddSyncRef(int16_t id) { ++m_syncRefs[id]; }
  // Whether the id is still carried by some module afterwards.
  bool ReleaseSyncRef(int16_t id) {
    auto it = m_syncRefs.find(id);
    if (it == m_syncRefs.end()) return false;
    if (--it->second > 0) return true;
    m_syncRefs.erase(it);
    return false;
  }
  int GetSyncCount(int16_t id) const {
    auto it = m_syncRefs.find(id);
    return it == m_syncRefs.end() ? 0 : it->second;
  }

  CInstCustom* GetRootModule() const { return m_rootModule; }
  CInstCustom* GetCurrentModule() const { return m_currentModule; }
  bool IsLoading() const { return m_loadingFlag.load(std::memory_order_acquire); }
  bool IsSoundBuilt() const { return m_soundBuilt.load(std::memory_order_acquire); }

  // ---- members that components, modules and the shell read and write ----
  CString m_schematicPath;
  std::atomic<bool> m_loadingFlag{false};        // the shell reads the root module
  bool m_propertyEditorFlag = false;             // property editors are being created
  bool m_initAfterLoadFlag = false;
  bool m_frontPanelLayoutFlag = true;
  std::vector<CInst*> m_initAfterLoad;
  CCriticalSection m_windowMutex;                // drawing into the window; ticker fan-out
  CCriticalSection m_redrawListMutex;            // pending redraw requests
  CCriticalSection m_arrayMutex;                 // an input's combined float or point array
  CInstCustom* m_rootModule = nullptr;           // owned
  CInstCustom* m_currentModule = nullptr;        // the module the window shows
  uint32_t m_backgroundColour = 0xFFFFFFFFu;     // none
  IVstPlugin* m_programFrame = nullptr;          // stands in for the plug-in interface
  IVstPlugin* m_plugin = nullptr;                // the shell's callbacks; not owned
  std::atomic<int> m_ioComponentCount{0};
  std::atomic<int> m_comPortComponentCount{0};
  int64_t m_creationTime = 0;                    // seconds since 1970
  bool m_exportFormatFlag = false;
  bool m_editorOpen = false;
  std::atomic<bool> m_closing{false};
  CInst* m_mouseCaptureHolder = nullptr;
  std::vector<CInst*> m_mouseCaptureComponents;
  std::atomic<int> m_muteCount{0};
  std::atomic<int32_t> m_hostSamplePosition{0};
  CSchematicWnd* m_schematicWnd = nullptr;
  CInst* m_mouseTargetGui = nullptr;             // the module GUI that took the last mouse event
  std::atomic<bool> m_noRebuild{false};
  std::atomic<bool> m_noStructureChange{false};
  std::atomic<int> m_redrawSuspension{0};
  std::atomic<int> m_presetChangeCount{0};
  std::atomic<int> m_fanOutDepth{0};
  bool m_exportSaveFlag = false;
  CProgressTracker* m_progressTracker = nullptr;
  std::atomic<uint32_t> m_stampCounter{0};
  std::atomic<bool> m_soundBuilt{false};
  CString m_crashText;
  bool m_polyCompileFlag = false;
  std::map<int16_t, int> m_syncRefs;

 private:
  void ForEachPolySection(void (IPolySection::*op)());
  void RebuildPolySections(int stamp);
  void SendToMainOutputLocked(int stamp);

  CCpuLoadMeter m_cpuMeter;
  CTimedEventQueue* m_scheduler = nullptr;  // owned
  CPlayState* m_playState = nullptr;        // owned
  CMidiDeviceTables* m_midiDevices = nullptr;  // owned
  ISeqTransport* m_seqTransport = nullptr;  // owned
  std::atomic<float> m_sampleRate{44100.0f};
  std::atomic<double> m_beatsPerSample{0.0};
  IPluginAudioInput* m_vstInput = nullptr;
  IPluginAudioOutput* m_vstOutput = nullptr;
  IAsioInput* m_asioInput = nullptr;
  IAsioOutput* m_asioOutput = nullptr;
  IDirectSoundInput* m_directSoundInput = nullptr;
  IDirectSoundOutput* m_directSoundOutput = nullptr;

  std::vector<IPresetManager*> m_presetManagers;
  qm::detail::CListenerList<IWirelessOutput> m_wirelessOutputs;
  std::set<IPolySection*> m_polySections;  // under the global engine mutex

  qm::detail::CListenerList<IBufferedInput> m_bufferedInputs;
  qm::detail::CListenerList<IPreCompileListener> m_preCompile;
  qm::detail::CListenerList<ISynthListener> m_synthListeners[5];
  qm::detail::CListenerList<IAboutToCloseListener> m_aboutToClose;
  qm::detail::CListenerList<IAfterLoadListener> m_afterLoad;
  qm::detail::CListenerList<IFullScreenListener> m_fullScreen;
  qm::detail::CListenerList<IZoomListener> m_zoom;
  qm::detail::CListenerList<IKeyboardListener> m_keyboard;
  qm::detail::CListenerList<IAudioDeviceListener> m_audioDevice;
  qm::detail::CListenerList<ISampleRateListener> m_sampleRateListeners;
  qm::detail::CListenerList<IMainSoundProcessListener> m_mainSoundProcess;
  qm::detail::CListenerList<IStreamEndPoint> m_streamEndPoints;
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

