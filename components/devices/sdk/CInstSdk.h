// The component through which a schematic uses an external module (type 700). It
// owns one instance of the module, hands it the component's input values, sends the
// values the module sets out of its outputs, forwards triggers, a timer, host changes
// and block ends, copies stream samples into rings the module reads and out of rings
// it writes, and saves the module's state with the schematic. Without its module the
// component keeps the pins and data it was saved with and reports an error.
#pragma once
#include <exception>
#include <memory>
#include <vector>

#include "components/devices/sdk/QmSdk.h"
#include "components/devices/sdk/SdkVariants.h"
#include "components/green/logic/Timers.h"
#include "engine/root/CPlaybackValues.h"
#include "engine/root/EngineListeners.h"
#include "stream/CInstStreamBase.h"

class CSdkModuleEntry;
class CInstTypeDef;

class CInstSdk : public CInstStreamBase,
                 public IStreamEndPoint,
                 public IWindowsTimer,
                 public IAboutToCloseListener,
                 public ISampleRateListener,
                 public IPlaybackInfoListener {
 public:
  static constexpr int kRingBytes = 1048576;
  static constexpr int kRingMask = 65532;  // the ring position in floats wraps after 16384 samples

  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstSdk(int typeId, CInstCustom* parent, const float* position);
  ~CInstSdk() override;

  CString GetName() override;
  CString GetDescription() override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void Initialise() override;
  void InitialiseTree() override;
  bool HasError() override;
  bool IsInputLinked(int in) override;
  void R2L_AllocateOffsets(int pass, int& cursor, int out) override;
  bool R2L_GetBoolean(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  CRectF* R2L_GetArea(int stamp, int out) override;
  CPointF R2L_GetPoint(int stamp, int out) override;
  PointArrayRef R2L_GetPointArray(int stamp, int out) override;
  ARGB* R2L_GetColor(int stamp, int out) override;
  CPoolBitmap* R2L_GetBitmap(int stamp, int out) override;
  IntArrayRef R2L_GetIntArray(int stamp, int out) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

  // IStreamEndPoint: compiled as an end point only when the module listens to
  // streams without making any; every block end goes to the module.
  void CompileEndPoint(int stamp, int stage, uint8_t* buffer, int& position) override;
  void AllocateEndPoint(int stamp, int& dataSize) override;
  void InitEndPointData(int stamp, uint8_t* dataBlock) override;
  void OnBlockEnd(int count) override;
  void OnTimer(CTimerRecord* record) override;
  void OnAboutToClose() override { m_timer.Stop(); }
  bool IsStillBusy() override { return false; }
  void OnSampleRateChanged() override;
  void OnPlaybackInfoChanged(int kind, int stamp) override;

  // Binds a module placed in the schematic: its descriptor and pins become the
  // component's. Raises "Can't set SDK module twice" when one is bound.
  void SetModule(CSdkModuleEntry* module);
  // True when an instance exists afterwards.
  bool CreateInstance(const uint8_t* state, int size);
  void FreeInstance();
  // Before every save while a module is bound: name, title, pin types and state.
  void CaptureState();
  void SendEvent(int code, int stamp);
  void RefreshHostInfo() { FillHostInfo(m_hostInfo); }

  CSdkModuleEntry* GetModule() const { return m_module; }
  bool IsCreated() const { return m_created; }
  const std::vector<int32_t>& GetInputOffsetList() const { return m_inputOffsetList; }
  const std::vector<int32_t>& GetOutputOffsetList() const { return m_outputOffsetList; }
  const QmSdkHostInfo& GetHostInfo() const { return m_hostInfo; }

 private:
  struct CCachedValue {
    std::unique_ptr<CVariant> holder;
    int stamp = -1;
  };

  static const void* InputCallback(void* context, uint32_t input);
  static void OutputCallback(void* context, int32_t output, const void* value);
  static QmSdkHostInfo* HostInfoCallback(void* context);
  // The engine's rate (44100 without one) and transport.
  void FillHostInfo(QmSdkHostInfo& info) const;
  const void* ReadInput(uint32_t input);
  void SetOutput(int32_t output, const void* value);
  // The module's answer to opcodes 6 and 7; empty when it has no state.
  std::vector<uint8_t> ReadModuleState();
  void BuildStreamCode();
  void FreeRings();
  void BuildSubstituteDescriptor();
  void BindDescriptor(CInstTypeDef* def);
  void RegisterListeners();
  void UnregisterListeners();
  // The module's call; an error that a callback raised inside it is raised here,
  // after the module has returned.
  bool CallModule(int32_t opcode, void* data);
  // The cached output holder when the output is valid, of `type` and holds `code`.
  CVariant* OutputHolder(int out, int type, int code) const;

  CString m_moduleName;
  CString m_moduleTitle;
  std::vector<int> m_savedInputTypes;
  std::vector<int> m_savedOutputTypes;
  std::vector<uint8_t> m_savedState;
  bool m_created = false;
  QmSdkHandle m_instance = 0;
  bool m_hadInstance = false;
  std::vector<uint8_t> m_keptState;
  CComponentTimer m_timer;
  CSdkModuleEntry* m_module = nullptr;
  std::unique_ptr<CInstTypeDef> m_substitute;
  QmSdkHost m_host{};
  QmSdkHostInfo m_hostInfo{};        // events (the host-information callback)
  QmSdkHostInfo m_blockHostInfo{};   // block ends, on the audio thread
  float m_transport[2] = {0, 0};
  QmSdkStream m_stream{};
  std::vector<int32_t> m_inputOffsetList{0};
  std::vector<int32_t> m_outputOffsetList{0};
  std::vector<float*> m_inputRings;
  std::vector<float*> m_outputRings;
  std::vector<CCachedValue> m_inputCache;
  std::vector<CCachedValue> m_outputCache;
  int m_currentStamp = -1;
  bool m_listening = false;
  std::exception_ptr m_callbackError;
};
