// One VST 2 plug-in instance: the AEffect record a host drives, around an engine of
// its own built from the library's schematic. The dispatcher, process and parameter
// entries are static trampolines that stop every exception before the host; the
// shell adapts the host's requests to the engine (block rendering split at MIDI
// events, transport, programs, parameters and chunks through the preset manager,
// the editor) and answers the engine's reports through IVstPlugin.
#pragma once
#include <pthread.h>

#include <atomic>
#include <memory>
#include <vector>

#include "app/CPluginChannels.h"
#include "engine/host/IVstPlugin.h"
#include "platform/CString.h"
#include "platform/vst2/abi.h"

class CEngineUiService;
class CInst;
class CInstCustom;
class CInstPresetManager;
class CSynth;
class CVst2Editor;
class CSchematicWnd;
class CArchive;

class CVst2Plugin final : public IVstPlugin {
 public:
  // Builds the instance from the application object's schematic; throws what the
  // load throws (the entry turns that into a null answer).
  explicit CVst2Plugin(vst2::HostCallback host);
  ~CVst2Plugin() override;
  CVst2Plugin(const CVst2Plugin&) = delete;
  CVst2Plugin& operator=(const CVst2Plugin&) = delete;

  vst2::AEffect* GetAeffect() { return &m_effect; }
  static CVst2Plugin* From(vst2::AEffect* effect);

  // What the host calls, past the trampolines.
  vst2::intptr Dispatch(int32_t opcode, int32_t index, vst2::intptr value, void* ptr, float opt);
  void ProcessReplacing(float** inputs, float** outputs, int32_t frames, bool replace);
  void SetParameter(int32_t index, float value);
  float GetParameter(int32_t index);
  int32_t ProcessEvents(const vst2::VstEvents* events);

  // ---- IVstPlugin ----
  int GetVersion() override;
  void UpdateDisplay() override;
  void ResizeEditor() override;
  void BeginEndEdit(int index, bool begin) override;
  void SetParameterAutomated(int index, float value) override;
  void SendMidiOut(const CMidiMessage& message) override;
  void SetLatency(int samples) override;

  // ---- what tests read ----
  CSynth* GetEngine() const { return m_engine.get(); }
  CInstCustom* GetRootModule() const { return m_root; }
  CVst2Editor* GetEditor() const { return m_editor.get(); }
  CSchematicWnd* GetWindow() const { return m_window.get(); }
  bool IsSuspended() const { return m_suspended; }
  size_t GetQueuedMidiCount() const { return m_midiIn.size(); }
  // Tests watch the pieces a block is rendered in.
  using PieceHook = void (*)(void* context, int first, int count);
  void SetPieceHook(PieceHook hook, void* context) {
    m_pieceHook = hook;
    m_pieceHookContext = context;
  }

  static constexpr size_t kMidiInCapacity = 4096;
  static constexpr size_t kMidiOutCapacity = 1024;

 private:
  vst2::intptr CallHost(int32_t opcode, int32_t index = 0, vst2::intptr value = 0, void* ptr = nullptr,
                        float opt = 0.0f);
  void LoadPluginSchematic(CArchive& ar);
  void MapRootPins();
  void Suspend();
  void Resume();
  void Close();
  void UpdateTimeInfo();
  void RenderPiece(float** inputs, float** outputs, int first, int count, bool replace);
  void SendMidiOutToHost();
  bool HasPrograms() const;

  // programs, parameters, names
  void SetProgram(int program);
  void GetProgramName(char* text);
  bool GetProgramNameIndexed(int index, char* text);
  void GetParameterText(int index, char* text, int which);
  bool GetParameterProperties(int index, vst2::VstParameterProperties* properties);
  bool GetPinProperties(int index, vst2::VstPinProperties* properties, bool output);
  bool SetSpeakerArrangement(const vst2::VstSpeakerArrangement* in, const vst2::VstSpeakerArrangement* out);
  bool SetBypass(bool on);
  int32_t CanDo(const char* text);

  // Counts the live instances of the process; the last one to go unloads the
  // external component modules (declared first, so it goes after everything else,
  // the engine that used them included).
  struct CLiveInstance {
    CLiveInstance();
    ~CLiveInstance();
  } m_live;
  vst2::AEffect m_effect{};
  vst2::HostCallback m_host;
  float m_sampleRate = 44100.0f;
  int m_blockSize = 1024;

  bool m_suspended = true;
  bool m_stoppedSinceSuspend = true;
  std::atomic<bool> m_echoGuard{false};
  // The thread that renders the blocks (0 before the first): a value the host sets
  // there is set on its audio thread.
  std::atomic<pthread_t> m_audioThread{0};
  bool m_lastPlaying = false;
  double m_lastSampleRate = 0.0;
  double m_lastTempo = 0.0;
  int m_hostTakesMidi = 0;
  int m_category = vst2::kPlugCategEffect;
  std::atomic<int> m_latency{0};

  std::unique_ptr<CSynth> m_engine;
  std::unique_ptr<CSchematicWnd> m_window;
  // The engine's user-interface side while the editor is not open.
  std::unique_ptr<CEngineUiService> m_uiService;
  std::unique_ptr<CVst2Editor> m_editor;
  CInstCustom* m_root = nullptr;
  CInstPresetManager* m_presets = nullptr;
  std::vector<CString> m_inputLabels, m_outputLabels;
  int m_engineInputs = 0, m_engineOutputs = 0;

  // Host MIDI waiting for its sample; used by the audio-side calls only.
  std::vector<vst2::VstMidiEvent> m_midiIn;
  // The schematic's MIDI for the host, queued from event dispatch (which holds the
  // engine mutex on every thread) and taken under that mutex at the block's end.
  std::vector<vst2::VstMidiEvent> m_midiOut;
  // The list last handed to the host; it stays valid until the next one.
  std::vector<vst2::VstMidiEvent> m_sentEvents;
  std::vector<unsigned char> m_sentList;

  vst2::VstSpeakerArrangement m_inputArrangement{}, m_outputArrangement{};
  vst2::ERect m_rect{};
  CPluginChannels m_channels;
  PieceHook m_pieceHook = nullptr;
  void* m_pieceHookContext = nullptr;
  std::vector<BYTE> m_chunk;
};
