// The plug-in object that a VST 3 host reaches the engine through: at once its
// component, audio processor, edit controller, unit information, MIDI mapping and
// connection point, and towards the engine the shell interface IVstPlugin. Its
// constructor loads the schematic the library carries into an engine of its own.
#pragma once
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "app/CPluginChannels.h"
#include "engine/host/IVstPlugin.h"
#include "engine/root/CWindowState.h"
#include "marvik/CParameterList.h"
#include "platform/CString.h"
#include "platform/archive.h"
#include "platform/vst3/controller.h"

class CEngineUiService;
class CInst;
class CInstCustom;
class CMarvikEditor;
class CSchematicWnd;
class CSynth;
class IMarvikPresets;

namespace qm::marvik::detail {

// The component's and the controller's state operations share one signature; the
// host reaches each through its own face, so each face answers for itself.
class CComponentFace : public vst3::IComponent {
 public:
  vst3::tresult setState(vst3::IBStream* state) final { return SetComponentState(state); }
  vst3::tresult getState(vst3::IBStream* state) final { return GetComponentState(state); }
  virtual vst3::tresult SetComponentState(vst3::IBStream* state) = 0;
  virtual vst3::tresult GetComponentState(vst3::IBStream* state) = 0;
};

class CControllerFace : public vst3::IEditController {
 public:
  // The whole state travels with the component.
  vst3::tresult setState(vst3::IBStream*) final { return vst3::kNotImplemented; }
  vst3::tresult getState(vst3::IBStream*) final { return vst3::kNotImplemented; }
};

}  // namespace qm::marvik::detail

// One host bus: its name, channels, arrangement and whether it is active.
struct CMarvikBus {
  CString name;
  int channels = 0;
  vst3::uint64 arrangement = vst3::kSpeakerEmpty;
  vst3::int32 busType = vst3::kMain;
  bool active = false;
};

class CMarvikPlugin : public qm::marvik::detail::CComponentFace,
                            public vst3::IAudioProcessor,
                            public qm::marvik::detail::CControllerFace,
                            public vst3::IEditController2,
                            public vst3::IUnitInfo,
                            public vst3::IMidiMapping,
                            public vst3::IConnectionPoint,
                            public IVstPlugin {
 public:
  // A new instance with its schematic loaded (a guarded one, CGuardedMarvikPlugin),
  // as the host's base interface with one reference; throws what the load throws.
  static vst3::FUnknown* Create();

  CMarvikPlugin();
  ~CMarvikPlugin() override;
  CMarvikPlugin(const CMarvikPlugin&) = delete;
  CMarvikPlugin& operator=(const CMarvikPlugin&) = delete;

  // Reads the schematic stream: header, font store, bitmap pool, the plug-in
  // module, the preset-manager and delay-compensation paths.
  void LoadPluginSchematic(CArchive& ar);

  // ---- FUnknown ----
  vst3::tresult queryInterface(const char* iid, void** obj) override;
  vst3::uint32 addRef() override;
  vst3::uint32 release() override;

  // ---- IPluginBase (shared by component and controller) ----
  vst3::tresult initialize(vst3::FUnknown* context) override;
  vst3::tresult terminate() override;

  // ---- IComponent ----
  vst3::tresult getControllerClassId(char* classId) override;
  vst3::tresult setIoMode(vst3::int32 mode) override;
  vst3::int32 getBusCount(vst3::int32 type, vst3::int32 dir) override;
  vst3::tresult getBusInfo(vst3::int32 type, vst3::int32 dir, vst3::int32 index, vst3::BusInfo* bus) override;
  vst3::tresult getRoutingInfo(vst3::RoutingInfo* inInfo, vst3::RoutingInfo* outInfo) override;
  vst3::tresult activateBus(vst3::int32 type, vst3::int32 dir, vst3::int32 index, vst3::TBool state) override;
  vst3::tresult setActive(vst3::TBool state) override;
  vst3::tresult SetComponentState(vst3::IBStream* state) override;
  vst3::tresult GetComponentState(vst3::IBStream* state) override;

  // ---- IAudioProcessor ----
  vst3::tresult setBusArrangements(vst3::uint64* inputs, vst3::int32 numIns, vst3::uint64* outputs,
                                   vst3::int32 numOuts) override;
  vst3::tresult getBusArrangement(vst3::int32 dir, vst3::int32 index, vst3::uint64* arr) override;
  vst3::tresult canProcessSampleSize(vst3::int32 symbolicSampleSize) override;
  vst3::uint32 getLatencySamples() override;
  vst3::tresult setupProcessing(vst3::ProcessSetup* setup) override;
  vst3::tresult setProcessing(vst3::TBool state) override;
  vst3::tresult process(vst3::ProcessData* data) override;
  vst3::uint32 getTailSamples() override;

  // ---- IEditController ----
  vst3::tresult setComponentState(vst3::IBStream* state) override;
  vst3::int32 getParameterCount() override;
  vst3::tresult getParameterInfo(vst3::int32 paramIndex, vst3::ParameterInfo* info) override;
  vst3::tresult getParamStringByValue(vst3::ParamID id, vst3::ParamValue valueNormalized,
                                      vst3::char16* string) override;
  vst3::tresult getParamValueByString(vst3::ParamID id, vst3::char16* string,
                                      vst3::ParamValue* valueNormalized) override;
  vst3::ParamValue normalizedParamToPlain(vst3::ParamID id, vst3::ParamValue valueNormalized) override;
  vst3::ParamValue plainParamToNormalized(vst3::ParamID id, vst3::ParamValue plainValue) override;
  vst3::ParamValue getParamNormalized(vst3::ParamID id) override;
  vst3::tresult setParamNormalized(vst3::ParamID id, vst3::ParamValue value) override;
  vst3::tresult setComponentHandler(vst3::IComponentHandler* handler) override;
  vst3::IPlugView* createView(const char* name) override;

  // ---- IEditController2 ----
  vst3::tresult setKnobMode(vst3::int32 mode) override;
  vst3::tresult openHelp(vst3::TBool onlyCheck) override;
  vst3::tresult openAboutBox(vst3::TBool onlyCheck) override;

  // ---- IUnitInfo ----
  vst3::int32 getUnitCount() override;
  vst3::tresult getUnitInfo(vst3::int32 unitIndex, vst3::UnitInfo* info) override;
  vst3::int32 getProgramListCount() override;
  vst3::tresult getProgramListInfo(vst3::int32 listIndex, vst3::ProgramListInfo* info) override;
  vst3::tresult getProgramName(vst3::int32 listId, vst3::int32 programIndex, vst3::char16* name) override;
  vst3::tresult getProgramInfo(vst3::int32 listId, vst3::int32 programIndex, const char* attributeId,
                               vst3::char16* value) override;
  vst3::tresult hasProgramPitchNames(vst3::int32 listId, vst3::int32 programIndex) override;
  vst3::tresult getProgramPitchName(vst3::int32 listId, vst3::int32 programIndex, vst3::int16 midiPitch,
                                    vst3::char16* name) override;
  vst3::int32 getSelectedUnit() override;
  vst3::tresult selectUnit(vst3::int32 unitId) override;
  vst3::tresult getUnitByBus(vst3::int32 type, vst3::int32 dir, vst3::int32 busIndex, vst3::int32 channel,
                             vst3::int32* unitId) override;
  vst3::tresult setUnitProgramData(vst3::int32 listOrUnitId, vst3::int32 programIndex,
                                   vst3::IBStream* data) override;

  // ---- IMidiMapping ----
  vst3::tresult getMidiControllerAssignment(vst3::int32 busIndex, vst3::int16 channel,
                                            vst3::int16 midiControllerNumber, vst3::ParamID* id) override;

  // ---- IConnectionPoint: one object is both ends, so there is nothing to exchange ----
  vst3::tresult connect(vst3::IConnectionPoint* other) override;
  vst3::tresult disconnect(vst3::IConnectionPoint* other) override;
  vst3::tresult notify(vst3::IMessage* message) override;

  // ---- IVstPlugin: the engine's reports ----
  int GetVersion() override;
  void UpdateDisplay() override;
  void ResizeEditor() override;
  void BeginEndEdit(int index, bool begin) override;
  void SetParameterAutomated(int index, float value) override;
  void SendMidiOut(const CMidiMessage& message) override;
  void SetLatency(int samples) override;

  // The preset manager's face; the load attaches the one its preset path names.
  void AttachPresets(std::unique_ptr<IMarvikPresets> presets);

  // ---- what tests and the audio side read ----
  CSynth* GetEngine() const { return m_engine.get(); }
  CInstCustom* GetPluginModule() const { return m_pluginModule; }
  const std::vector<CMarvikBus>& GetBuses(vst3::int32 type, vst3::int32 dir) const;
  const std::vector<vst3::Event>& GetMidiOutQueue() const { return m_midiOut; }
  bool IsInitialized() const { return m_initialized; }
  // The host's name as initialize heard it.
  const CString& GetHostName() const { return m_hostName; }
  // The view the host attached, while it is attached.
  void EditorAttached(CMarvikEditor* editor) { m_currentEditor = editor; }
  void EditorRemoved(CMarvikEditor* editor) {
    if (m_currentEditor == editor) m_currentEditor = nullptr;
  }
  CMarvikEditor* GetCurrentEditor() const { return m_currentEditor; }
  CSchematicWnd* GetWindow() const { return m_window.get(); }
  // Tests watch the pieces a block is rendered in.
  using PieceHook = void (*)(void* context, int first, int count);
  void SetPieceHook(PieceHook hook, void* context) {
    m_pieceHook = hook;
    m_pieceHookContext = context;
  }

 private:
  void ApplyTransport(const vst3::ProcessContext& context);
  void ApplyParameterChanges(vst3::IParameterChanges& changes);
  void ApplyPendingAutomation();
  // Renders samples first .. first + count - 1 of the host's buffers through the engine.
  void ProcessSubBlock(const vst3::ProcessData& data, vst3::int32 first, vst3::int32 count);
  void SendHostMidi(const CMidiMessage& message);
  void DeclareBuses();
  void AddAudioBuses(std::vector<CMarvikBus>& buses, const std::vector<CString>& names, int aux);
  void PublishPresetParameters();
  void PublishControllerParameters();
  bool HasEventInput() const;
  // Brings the program and preset parameter objects up to the preset manager.
  void RefreshParametersFromPresets();
  CString ParameterText(vst3::ParamID id, vst3::ParamValue value);
  void AskHostRestart(vst3::int32 flags);

  std::atomic<vst3::uint32> m_refs{1};
  bool m_initialized = false;
  std::vector<vst3::Event> m_midiOut;  // reserved at construction, never grows; under the engine mutex
  std::unique_ptr<CSynth> m_engine;
  CInstCustom* m_pluginModule = nullptr;
  CInst* m_presetManagerComponent = nullptr;
  std::unique_ptr<IMarvikPresets> m_presets;
  // Redraws stay off from the engine's creation to the end of construction.
  std::optional<CRedrawSuspension> m_loadRedraws;
  CInst* m_auxComponent = nullptr;
  // Guards the round trips between host and engine (program and parameter changes
  // echoing back); threads meet here, so it is atomic, but it is no lock.
  std::atomic<bool> m_busy{false};
  // Some parameter holds host automation not yet applied (CParameter::pending).
  std::atomic<bool> m_automationPending{false};
  std::atomic<int> m_latency{0};
  vst3::ProcessSetup m_setup{vst3::kRealtime, vst3::kSample32, 512, 44100.0};
  static constexpr int kChannelTableSize = CPluginChannels::kMaxChannels;
  CPluginChannels m_channels;
  PieceHook m_pieceHook = nullptr;
  void* m_pieceHookContext = nullptr;
  float* m_inputTable[kChannelTableSize] = {};   // the host's channels in engine order
  float* m_outputTable[kChannelTableSize] = {};
  bool m_freshlyActivated = false;
  bool m_lastPlaying = false;
  bool m_sampleRateChanged = false;
  double m_lastTempo = 0.0;

  // Host channels in pin order, named after the plug-in module's pin labels.
  std::vector<CString> m_audioInNames, m_audioOutNames;

  std::vector<CMarvikBus> m_buses[2][2];  // [media type][direction]
  CParameterList m_parameters;
  std::vector<CString> m_programNames;
  bool m_unitRegistered = false;
  vst3::FUnknown* m_hostContext = nullptr;
  CString m_hostName;
  // The window that shows the front panel; its native window is made when a view is
  // first attached, so hosts that never open the editor need no display.
  std::unique_ptr<CSchematicWnd> m_window;
  // The engine's user-interface side while the editor is not open.
  std::unique_ptr<CEngineUiService> m_uiService;
  CMarvikEditor* m_currentEditor = nullptr;
  vst3::IComponentHandler* m_handler = nullptr;
};

// The plug-in object as the host holds it: every host entry runs behind the error
// boundary, so that nothing thrown inside reaches the host; what is thrown is logged
// and the entry answers with its failure result (HostEntries.def).
class CGuardedMarvikPlugin final : public CMarvikPlugin {
  using tresult = vst3::tresult;
  using int16 = vst3::int16;
  using int32 = vst3::int32;
  using uint32 = vst3::uint32;
  using uint64 = vst3::uint64;
  using char16 = vst3::char16;
  using TBool = vst3::TBool;
  using ParamID = vst3::ParamID;
  using ParamValue = vst3::ParamValue;
  using FUnknown = vst3::FUnknown;
  using BusInfo = vst3::BusInfo;
  using RoutingInfo = vst3::RoutingInfo;
  using IBStream = vst3::IBStream;
  using ProcessSetup = vst3::ProcessSetup;
  using ProcessData = vst3::ProcessData;
  using ParameterInfo = vst3::ParameterInfo;
  using IComponentHandler = vst3::IComponentHandler;
  using IPlugView = vst3::IPlugView;
  using UnitInfo = vst3::UnitInfo;
  using ProgramListInfo = vst3::ProgramListInfo;
  using IConnectionPoint = vst3::IConnectionPoint;
  using IMessage = vst3::IMessage;

 public:
#define QM_HOST_ENTRY(Result, failure, name, params, args) Result name params override;
#include "marvik/HostEntries.def"
#undef QM_HOST_ENTRY
};

// What the plug-in asks of the preset manager that the preset-manager path names.
class IMarvikPresets {
 public:
  virtual ~IMarvikPresets() = default;
  virtual void BuildParameterTable() = 0;
  virtual int GetProgramCount() = 0;
  virtual int GetCurrentProgram() = 0;
  virtual CString GetProgramName(int program) = 0;
  virtual void SelectProgram(int program) = 0;
  virtual int GetParameterCount() = 0;
  virtual CString GetParameterName(int index) = 0;
  virtual CString GetParameterUnits(int index) = 0;
  virtual int GetParameterKind(int index) = 0;  // 3 switch, 4 bypass, 0 continuous
  virtual float GetParameterValue(int index) = 0;
  // The parameter's readout at a host value, as its panel would show it; empty when
  // the schematic cannot tell.
  virtual CString GetParameterDisplayFor(int index, float value) { return CString(); }
  virtual void SetParameterValue(int index, float value) = 0;
  // The storage chunk of all programs; empty when there is nothing to store.
  virtual std::vector<BYTE> GetChunk() = 0;
  // False when the chunk is refused.
  virtual bool SetChunk(const BYTE* bytes, int length) = 0;
};

// The preset access for a preset-manager component (type 190; marvik/MarvikPresets.cpp).
std::unique_ptr<IMarvikPresets> MakeMarvikPresets(CInst* presetManager);

// A front-panel length in pixels at a zoom: truncated, as the editor window is sized.
int ScaleEditorSize(float units, float zoom);
