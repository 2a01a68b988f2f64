// The stand-alone engine's audio components, each a device selector whose pick
// starts the engine's driver: the low-latency (ASIO) input (158) with up to 32 Mono
// outputs and output (160) with up to 32 Mono inputs, and the ring-buffer
// (DirectSound) input (552, older 500) and output (169, older 487), stereo. The
// inputs bring a driver block into compiled sound through a fixed template that reads
// a buffer inside the component; the outputs run the main sound process and hand
// each rendered block to the driver.
#pragma once
#include <cstdint>
#include <new>
#include <vector>

#include "components/green/CInstOptionSelector.h"
#include "engine/host/AudioPins.h"
#include "stream/CAudioOutputProcessing.h"
#include "stream/audio/detail/AsioPanelButton.h"

class CCompiledCode;
class CConnectorIn;
class CConnectorOut;

#define QM_AUDIO_DEVICE_CREATE(cls)                                              \
  static CInst* Create(int typeId, CInstCustom* parent, const float* position) { \
    return new (std::nothrow) cls(typeId, parent, position);                      \
  }

// The stream build of an input component's fixed template: its own clone of the
// cached code, laid out, copied and initialised once per pass.
class CAudioInputCode {
 public:
  ~CAudioInputCode();
  // Under the global engine mutex: the code cached under key, assembled from text first.
  void Compile(const char* key, const CString& text);
  void Patch(const char* symbol, const void* address);
  CCompiledCode* Get() const { return m_code; }
  bool BeginLayout(int pass);
  void Copy(int pass, int stage, BYTE* buffer, int& position);
  void InitData(int stamp, CMonoSoundProcess* process);

 private:
  CCompiledCode* m_code = nullptr;  // owned
  int m_layoutPass = -1, m_initPass = -1;
  int m_compilePasses[4] = {-1, -1, -1, -1};
};

class CInstStreamAsioIn : public CInstOptionSelector, public IAsioInput {
 public:
  static constexpr int kSlotFrames = 32768;
  static constexpr int kMaxChannels = 32;
  CInstStreamAsioIn(int typeId, CInstCustom* parent, const float* position);
  ~CInstStreamAsioIn() override;
  QM_AUDIO_DEVICE_CREATE(CInstStreamAsioIn)

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void Initialise() override;
  void OutputLinkChanged(int out) override;
  void DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  // A press on the settings button opens the driver's settings; elsewhere the rows.
  void OnMouse(CGuiMouseEvent& event) override;
  CGraphicsObj* HitTest(const CPointF& point) override;
  void R2L_AllocateOffsets(int pass, int& cursor, int out) override;
  void R2L_Compile(int pass, int stage, BYTE* buffer, int& position, int out) override;
  void R2L_InitData(int stamp, CMonoSoundProcess* process, int out) override;
  int R2L_GetOffset(int pass, int out) override;

  void Select(int index, bool notify) override;
  void Deselect(int index) override;
  CString GetEmptyText() override { return "<no devices>"; }
  float GetBodyHeight() override;

  int GetSelectedIndex() override { return m_selectedIndex; }
  void ReceiveInput(float** inputs, int count, int channels) override;
  void SelectDevice(int index) override;
  void RefreshDevice() override;

  // The outputs follow the open driver's input channels.
  void ReloadChannels();
  size_t GetSpareCount() const { return m_spare.size(); }
  int GetCounter() const { return m_counter; }
  const float* GetChannelSlot(int channel) const { return m_buffer + (size_t)channel * kSlotFrames; }

 private:
  CAudioInputCode m_code;
  CAsioPanelButton m_button{false};
  std::vector<CConnectorOut*> m_spare;
  int m_outsOffset = -1;
  int m_outputsByteSize = 32;
  int m_bufferSize = 512;
  int m_counter = 0;
  alignas(16) float m_buffer[kMaxChannels * kSlotFrames] = {};
};

class CInstStreamDirectSoundIn : public CInstOptionSelector, public IDirectSoundInput {
 public:
  static constexpr int kBufferSamples = 16384;
  CInstStreamDirectSoundIn(int typeId, CInstCustom* parent, const float* position);
  ~CInstStreamDirectSoundIn() override;
  QM_AUDIO_DEVICE_CREATE(CInstStreamDirectSoundIn)

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void R2L_AllocateOffsets(int pass, int& cursor, int out) override;
  void R2L_Compile(int pass, int stage, BYTE* buffer, int& position, int out) override;
  void R2L_InitData(int stamp, CMonoSoundProcess* process, int out) override;
  int R2L_GetOffset(int pass, int out) override;

  void Select(int index, bool notify) override;
  void Deselect(int index) override;
  CString GetEmptyText() override { return "<no devices>"; }
  float GetBodyHeight() override;

  // The device-table index of the selection; -1 when none or out of range.
  int GetSelectedDevice() const;
  int GetSelectedIndex() override { return GetSelectedDevice(); }
  void ReceiveInput(const int16_t* samples, int count) override;
  void RefreshDevice() override;
  int GetCounter() const { return m_counter; }
  const float* GetBuffer() const { return m_buffer; }

 private:
  int m_typeId;  // the id it was created with: 552, or 500 for the older form
  CAudioInputCode m_code;
  std::vector<int> m_outputOffsets;
  std::vector<int> m_deviceIndices;
  int m_counter = 0;
  alignas(16) float m_buffer[kBufferSamples] = {};
};

class CInstStreamAsioOut : public CInstOptionSelector, public CAudioOutputProcessing, public IAsioOutput {
 public:
  static constexpr int kSlotFrames = 32768;
  static constexpr int kMaxChannels = 32;
  CInstStreamAsioOut(int typeId, CInstCustom* parent, const float* position);
  ~CInstStreamAsioOut() override;
  QM_AUDIO_DEVICE_CREATE(CInstStreamAsioOut)

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void Initialise() override;
  void InputLinkChanged(int in) override;
  void DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  // A press on the settings button opens the driver's settings; elsewhere the rows.
  void OnMouse(CGuiMouseEvent& event) override;
  CGraphicsObj* HitTest(const CPointF& point) override;
  CString R2L_GetString(int stamp, int out) override;
  void L2R_ReLink(int stamp, int in) override;
  void L2R_LinkChanged(int stamp, int in) override;
  bool L2R_StreamIsActive(int stamp, int in) override { return m_selectedIndex >= 0; }

  void Select(int index, bool notify) override;
  void Deselect(int index) override;
  CString GetEmptyText() override { return "<no devices>"; }
  float GetBodyHeight() override;

  CInst* GetOutputComponent() override { return this; }
  void BuildCode(int pass) override;
  void RebuildProcess() override;
  void RenewProcess() override;
  void WriteOutputSample(int index, int channels) override;

  CInst* GetPinComponent() override { return this; }
  IAudioOutputProcessing* GetOutputProcessing() override { return this; }
  int GetSelectedIndex() override { return m_selectedIndex; }
  void SendOutput(float** outputs, int channels, int count) override;
  void SelectDevice(int index) override;
  void RefreshDevice() override;

  void ReloadChannels();
  size_t GetSpareCount() const { return m_spare.size(); }

 private:
  CConnectorIn* NewChannelPin(int index);

  int m_relinkStamp = -1;
  int m_typeStamp = -1;
  int m_buildPass = -1;
  CAsioPanelButton m_button{true};
  const float* m_inputPointers[kMaxChannels] = {};
  std::vector<CConnectorIn*> m_spare;
  alignas(16) float m_buffer[kMaxChannels * kSlotFrames] = {};
};

class CInstStreamDirectSoundOut : public CInstOptionSelector, public CAudioOutputProcessing, public IDirectSoundOutput {
 public:
  static constexpr int kBufferSamples = 16384;
  CInstStreamDirectSoundOut(int typeId, CInstCustom* parent, const float* position);
  ~CInstStreamDirectSoundOut() override;
  QM_AUDIO_DEVICE_CREATE(CInstStreamDirectSoundOut)

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void Initialise() override;
  CString R2L_GetString(int stamp, int out) override;
  void L2R_ReLink(int stamp, int in) override;
  void L2R_LinkChanged(int stamp, int in) override;
  bool L2R_StreamIsActive(int stamp, int in) override { return CInstOptionSelector::GetSelectedIndex() >= 0; }

  void Select(int index, bool notify) override;
  void Deselect(int index) override;
  CString GetEmptyText() override { return "<no devices>"; }
  float GetBodyHeight() override;

  CInst* GetOutputComponent() override { return this; }
  void BuildCode(int pass) override;
  void RebuildProcess() override;
  void RenewProcess() override;
  void WriteOutputSample(int index, int channels) override;

  CInst* GetPinComponent() override { return this; }
  IAudioOutputProcessing* GetOutputProcessing() override { return this; }
  int GetSelectedDevice() const;
  int GetSelectedIndex() override { return GetSelectedDevice(); }
  void SendOutput(int16_t* buffer, int count) override;
  void RefreshDevice() override;

 private:
  int m_typeId;  // the id it was created with: 169, or 487 for the older form
  int m_relinkStamp = -1;
  int m_typeStamp = -1;
  int m_buildPass = -1;
  std::vector<int> m_deviceIndices;
  const float* m_left = nullptr;
  const float* m_right = nullptr;
  alignas(16) float m_buffer[kBufferSamples] = {};
};

// The listing of the String output, shared by both outputs.
CString ListAudioOutputCode(CInst* output, CAudioOutputProcessing& processing, bool selected, int pass);
