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

// The output-processing face of an audio output component. The comments give the
// slot each operation has in the stream layer's own table.
class IAudioOutputProcessing {
 public:
  virtual ~IAudioOutputProcessing() = default;
  // 3: the output's sound process; null before it is built.
  virtual CMonoSoundProcess* GetSoundProcess() = 0;
  // 5: the process has been built.
  virtual bool IsActive() = 0;
  // 7: lay out the data, build the code, initialise the data, run the initialisation code.
  virtual void RebuildProcess() = 0;
  // 8: initialise the process data with a stamp.
  virtual void InitProcessData(int stamp) = 0;
  // 9: the running sample counter (wraps past 1,000,000,000 to 1).
  virtual int GetSampleCounter() = 0;
  // 10: run the initialisation code.
  virtual void RunInitCode() = 0;
  // 11: under the global engine mutex and when active, one call of the process code
  // per sample, writing into the target the component holds.
  virtual void RenderSamples(int offset, int count, int channels) = 0;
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
};

class IAsioInput {
 public:
  virtual ~IAsioInput() = default;
  virtual int GetSelectedIndex() = 0;
  virtual void ReceiveInput(float** inputs, int count, int channels) = 0;
};

// Frames of 16-bit interleaved stereo, 4 bytes a frame.
class IDirectSoundOutput {
 public:
  virtual ~IDirectSoundOutput() = default;
  virtual CInst* GetPinComponent() = 0;
  virtual IAudioOutputProcessing* GetOutputProcessing() = 0;
  virtual int GetSelectedIndex() = 0;
  virtual void SendOutput(int16_t* buffer, int count) = 0;
};

class IDirectSoundInput {
 public:
  virtual ~IDirectSoundInput() = default;
  virtual int GetSelectedIndex() = 0;
  virtual void ReceiveInput(const int16_t* samples, int count) = 0;
};
