// What the engine root asks of the audio components of the stream layer: the output
// processing that runs the compiled sound once per sample, the plug-in's host pins
// and the stand-alone drivers' input and output components. The stream layer sits
// above the engine and implements these faces.
#pragma once
#include <cstdint>

class CConnectorIn;
class CConnectorOut;
class CInst;
class CMonoSoundProcess;

// The output-processing face of an audio output component: the main sound process,
// its two code buffers and the running sample counter. The stream layer implements
// every slot; the engine calls 3, 5 and 7-11. The comments give each slot's number.
class IAudioOutputProcessing {
 public:
  /* 0 */ virtual ~IAudioOutputProcessing() = default;
  /* 1 */ virtual CInst* GetOutputComponent() { return nullptr; }
  // 2: replaces the process with one whose zeroed block has `size` bytes.
  /* 2 */ virtual CMonoSoundProcess* CreateSoundProcess(int size) { return nullptr; }
  // 3: the output's sound process; null before it is built.
  /* 3 */ virtual CMonoSoundProcess* GetSoundProcess() = 0;
  // 4: every lane of the process's channel mask on.
  /* 4 */ virtual void ResetChannelMask() {}
  // 5: both code buffers hold the code of the current build.
  /* 5 */ virtual bool IsCodeBuilt() = 0;
  // 6: builds both code buffers for a pass, keeping the process and its data.
  /* 6 */ virtual void BuildCode(int pass) {}
  // 7: lay out the data, build the code, initialise the data, run the initialisation code.
  /* 7 */ virtual void RebuildProcess() = 0;
  // 8: initialise the process data with a stamp.
  /* 8 */ virtual void InitProcessData(int stamp) = 0;
  // 9: the running sample counter (brought back below 1,000,000,000 at block ends).
  /* 9 */ virtual int GetSampleCounter() = 0;
  // 10: run the initialisation code.
  /* 10 */ virtual void RunInitCode() = 0;
  // 11: under the global engine mutex and when built, one call of the process code
  // per sample, writing into the target the component holds.
  /* 11 */ virtual void RenderSamples(int offset, int count, int channels) = 0;
  // 12: moves lane 0 of each channel's value to the target at sample `index`.
  /* 12 */ virtual void WriteOutputSample(int index, int channels) {}
  // 13: what 7 does, keeping the code both buffers hold (the schematic's values
  // changed, its code did not): a fresh process laid out and initialised as a
  // rebuild leaves it, without building the code again.
  /* 13 */ virtual void RenewProcess() { RebuildProcess(); }
};

// The plug-in's audio output (type 332): one channel per input connector.
class IPluginAudioOutput {
 public:
  virtual ~IPluginAudioOutput() = default;
  virtual CInst* GetPinComponent() = 0;
  virtual IAudioOutputProcessing* GetOutputProcessing() = 0;
  // Mode 1 replaces the host buffers' contents, mode 0 adds to them.
  virtual void SetRenderTarget(float** outputs, int mode) = 0;
  // A new input for one more host output channel; null when there can be none.
  virtual CConnectorIn* AddChannel() { return nullptr; }
};

// The plug-in's audio input (type 207).
class IPluginAudioInput {
 public:
  virtual ~IPluginAudioInput() = default;
  virtual CInst* GetPinComponent() = 0;
  virtual void SetInputBuffers(float** inputs, int offset, int count) = 0;
  // A new output for one more host input channel; null when there can be none.
  virtual CConnectorOut* AddChannel() { return nullptr; }
};

// The stand-alone drivers' components. A selected index below 0 means none.
class IAsioOutput {
 public:
  virtual ~IAsioOutput() = default;
  virtual CInst* GetPinComponent() = 0;
  virtual IAudioOutputProcessing* GetOutputProcessing() = 0;
  virtual int GetSelectedIndex() = 0;
  virtual void SendOutput(float** outputs, int channels, int count) = 0;
  // The driver started with this index: the selection follows it silently.
  virtual void SelectDevice(int index) {}
  // The driver stopped or failed: the selection is cleared silently.
  virtual void RefreshDevice() {}
};

class IAsioInput {
 public:
  virtual ~IAsioInput() = default;
  virtual int GetSelectedIndex() = 0;
  virtual void ReceiveInput(float** inputs, int count, int channels) = 0;
  virtual void SelectDevice(int index) {}
  virtual void RefreshDevice() {}
};

// Frames of 16-bit interleaved stereo, 4 bytes a frame.
class IDirectSoundOutput {
 public:
  virtual ~IDirectSoundOutput() = default;
  virtual CInst* GetPinComponent() = 0;
  virtual IAudioOutputProcessing* GetOutputProcessing() = 0;
  virtual int GetSelectedIndex() = 0;
  virtual void SendOutput(int16_t* buffer, int count) = 0;
  virtual void RefreshDevice() {}
};

class IDirectSoundInput {
 public:
  virtual ~IDirectSoundInput() = default;
  virtual int GetSelectedIndex() = 0;
  virtual void ReceiveInput(const int16_t* samples, int count) = 0;
  virtual void RefreshDevice() {}
};
