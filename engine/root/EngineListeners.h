// The listener mix-ins through which components hear from their engine root (block
// starts and ends, sample-rate changes, key presses, loading, closing ...), and the
// faces of the components that the engine root keeps in lists of its own (poly
// sections, play-state components, preset managers, wireless outputs). A mix-in is
// bound to one engine (may be null); Register and Unregister add it to and remove it
// from that engine's list and do nothing without an engine.
#pragma once
#include <cstdint>

class CInst;
class CMonoSoundProcess;
class CSynth;

class IAboutToCloseListener {
 public:
  explicit IAboutToCloseListener(CSynth* engine) : m_boundEngine(engine) {}
  /* 0 */ virtual ~IAboutToCloseListener() = default;
  // The plug-in is about to close.
  /* 1 */ virtual void OnAboutToClose() = 0;
  // Whether the listener still has work to finish before the engine goes.
  /* 2 */ virtual bool IsStillBusy() = 0;
  void Register();
  void Unregister();
  CSynth* GetBoundEngine() const { return m_boundEngine; }

 private:
  CSynth* m_boundEngine;
};

class IAfterLoadListener {
 public:
  explicit IAfterLoadListener(CSynth* engine) : m_boundEngine(engine) {}
  /* 0 */ virtual ~IAfterLoadListener() = default;
  /* 1 */ virtual void OnAfterLoad() = 0;
  void Register();
  void Unregister();
  CSynth* GetBoundEngine() const { return m_boundEngine; }

 private:
  CSynth* m_boundEngine;
};

class IAudioDeviceListener {
 public:
  explicit IAudioDeviceListener(CSynth* engine) : m_boundEngine(engine) {}
  /* 0 */ virtual ~IAudioDeviceListener() = default;
  // The list or the selection of audio devices changed.
  /* 1 */ virtual void OnAudioDeviceListChanged() = 0;
  // A driver was started or stopped.
  /* 2 */ virtual void OnAudioDriverChanged() = 0;
  void Register();
  void Unregister();
  CSynth* GetBoundEngine() const { return m_boundEngine; }

 private:
  CSynth* m_boundEngine;
};

class IBufferedInput {
 public:
  explicit IBufferedInput(CSynth* engine) : m_boundEngine(engine) {}
  /* 0 */ virtual ~IBufferedInput() = default;
  // A block of count samples begins; called under the global engine mutex, never
  // once Unregister has returned.
  /* 1 */ virtual void OnBlockStart(int count) = 0;
  void Register();
  void Unregister();
  CSynth* GetBoundEngine() const { return m_boundEngine; }

 private:
  CSynth* m_boundEngine;
};

class IFullScreenListener {
 public:
  explicit IFullScreenListener(CSynth* engine) : m_boundEngine(engine) {}
  /* 0 */ virtual ~IFullScreenListener() = default;
  /* 1 */ virtual void OnFullScreen(bool fullScreen) = 0;
  void Register();
  void Unregister();
  CSynth* GetBoundEngine() const { return m_boundEngine; }

 private:
  CSynth* m_boundEngine;
};

class IKeyboardListener {
 public:
  explicit IKeyboardListener(CSynth* engine) : m_boundEngine(engine) {}
  /* 0 */ virtual ~IKeyboardListener() = default;
  /* 1 */ virtual bool OnKeyDown(int character, int virtualKey, int repeat, int flags) = 0;
  /* 2 */ virtual bool OnKeyUp(int character, int virtualKey, int repeat, int flags) = 0;
  void Register();
  void Unregister();
  CSynth* GetBoundEngine() const { return m_boundEngine; }

 private:
  CSynth* m_boundEngine;
};

class IMainSoundProcessListener {
 public:
  explicit IMainSoundProcessListener(CSynth* engine) : m_boundEngine(engine) {}
  /* 0 */ virtual ~IMainSoundProcessListener() = default;
  // The main output created its sound process.
  /* 1 */ virtual void OnMainSoundProcessCreated() = 0;
  // A main output's sound process is about to be freed (also one that is no longer
  // the engine's main output): whatever points into it must let go now.
  /* 2 */ virtual void OnMainSoundProcessGone(CMonoSoundProcess* process) {}
  void Register();
  void Unregister();
  CSynth* GetBoundEngine() const { return m_boundEngine; }

 private:
  CSynth* m_boundEngine;
};

class IPreCompileListener {
 public:
  explicit IPreCompileListener(CSynth* engine) : m_boundEngine(engine) {}
  /* 0 */ virtual ~IPreCompileListener() = default;
  // Sound is about to be recompiled.
  /* 1 */ virtual void OnPreCompile() = 0;
  void Register();
  void Unregister();
  CSynth* GetBoundEngine() const { return m_boundEngine; }

 private:
  CSynth* m_boundEngine;
};

class ISampleRateListener {
 public:
  explicit ISampleRateListener(CSynth* engine) : m_boundEngine(engine) {}
  /* 0 */ virtual ~ISampleRateListener() = default;
  /* 1 */ virtual void OnSampleRateChanged() = 0;
  void Register();
  void Unregister();
  CSynth* GetBoundEngine() const { return m_boundEngine; }

 private:
  CSynth* m_boundEngine;
};

class IStreamEndPoint {
 public:
  explicit IStreamEndPoint(CSynth* engine) : m_boundEngine(engine) {}
  /* 0 */ virtual ~IStreamEndPoint() = default;
  // Compile the end point's code for one stage (the component's R2L_Compile).
  /* 1 */ virtual void CompileEndPoint(int stamp, int stage, uint8_t* buffer, int& position) = 0;
  // Allocate its data (R2L_AllocateOffsets).
  /* 2 */ virtual void AllocateEndPoint(int stamp, int& dataSize) = 0;
  // Initialise its data (R2L_InitData).
  /* 3 */ virtual void InitEndPointData(int stamp, uint8_t* dataBlock) = 0;
  // A block of count samples ended; called under the global engine mutex, never once
  // Unregister has returned.
  /* 4 */ virtual void OnBlockEnd(int count) = 0;
  void Register();
  void Unregister();
  CSynth* GetBoundEngine() const { return m_boundEngine; }

 private:
  CSynth* m_boundEngine;
};

// Event groups: 1 embedded fonts rebuilt (payload null), 2 structure change (payload:
// pointer to the int kind), 3 and 4 note-set and voice items; 0 is not broadcast.
class ISynthListener {
 public:
  explicit ISynthListener(CSynth* engine) : m_boundEngine(engine) {}
  /* 0 */ virtual ~ISynthListener() = default;
  /* 1 */ virtual void OnSynthEvent(int group, void* payload) = 0;
  void Register(int group);
  void Unregister(int group);
  CSynth* GetBoundEngine() const { return m_boundEngine; }

 private:
  CSynth* m_boundEngine;
};

class IZoomListener {
 public:
  explicit IZoomListener(CSynth* engine) : m_boundEngine(engine) {}
  /* 0 */ virtual ~IZoomListener() = default;
  /* 1 */ virtual void OnZoom(float zoom) = 0;
  void Register();
  void Unregister();
  CSynth* GetBoundEngine() const { return m_boundEngine; }

 private:
  CSynth* m_boundEngine;
};

// Holds components outside the schematic (an undo step's taken-out items). An engine
// that goes first tells it while it still lives and is closing, so that the holder frees
// them as the schematic's own are freed, never later through an engine that is gone.
class IEngineClosingListener {
 public:
  explicit IEngineClosingListener(CSynth* engine) : m_boundEngine(engine) {}
  virtual ~IEngineClosingListener() = default;
  virtual void OnEngineClosing() = 0;
  void Register();
  void Unregister();
  CSynth* GetBoundEngine() const { return m_boundEngine; }
  // The engine's call as it goes: the listener is bound to none from here on.
  void EngineClosing() {
    m_boundEngine = nullptr;
    OnEngineClosing();
  }

 private:
  CSynth* m_boundEngine;
};

// ---- components that the engine root keeps in lists of its own ----

// The code unit of a poly section (held by its voices-to-poly component).
class IPolySection {
 public:
  virtual ~IPolySection() = default;
  virtual void RefreshProcessList() = 0;
  virtual void Recompile(int stamp) = 0;
  virtual void Rebuild(int stamp) = 0;
  virtual void ReleaseFinishedVoices() = 0;
};

// A host play-state component: its second output is a Value output.
class IPlayStateComponent {
 public:
  virtual ~IPlayStateComponent() = default;
  virtual CInst* GetPlayStateInst() = 0;
  // Sets the component's changed byte.
  virtual void MarkPlayStateChanged() = 0;
  virtual void OnPlayStateChanged() = 0;
};

class IPresetManager {
 public:
  virtual ~IPresetManager() = default;
  virtual void ReadProgramInputs(bool flag) = 0;
};

class IWirelessOutput {
 public:
  virtual ~IWirelessOutput() = default;
  // Relinks after the plug-in schematic has been loaded.
  virtual void ResolveSavedPaths() = 0;
  virtual void UnlinkAllInputs() = 0;
};
