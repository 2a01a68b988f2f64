// The plug-in host's audio input (type 207): a stream component whose Mono outputs
// are the host's input channels. Before each block the engine hands it the host's
// channel pointers; its code then copies one sample of every channel into the
// channel's output slot per rendered sample.
#pragma once
#include <cstdint>

#include "engine/host/AudioPins.h"
#include "stream/CInstStreamBase.h"

class CConnectorOut;

class CInstStreamVstInput : public CInstStreamBase, public IPluginAudioInput {
 public:
  static constexpr const char* kClassName = "CInstStreamVstInput";
  static constexpr int kMaxChannels = 64;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  CInstStreamVstInput(int typeId, CInstCustom* parent, const float* position);
  ~CInstStreamVstInput() override;

  void Detach(CInst* context) override;
  void Attach(CInst* context) override;

  // A new Mono output for one more host input channel.
  CConnectorOut* AddChannel() override;

  CInst* GetPinComponent() override { return this; }
  // Under the engine mutex, before each block: the channels that the code copies
  // (at most 64, and only those the last layout placed) and the block's indexes.
  void SetInputBuffers(float** buffers, int first, int count) override;

  int GetChannelCount() const { return m_channels; }
  // The channels the code copies with the present layout, their slots into `offsets`
  // (room for kMaxChannels): what the next block's SetInputBuffers gives the code.
  int PlaceChannels(int32_t* offsets) const;

 private:
  // Read and written by the generated code through their patched addresses.
  int32_t m_channels = 0;
  int32_t m_curIndex = 0;
  int32_t m_lastIndex = 0;
  float** m_buffers = nullptr;
  int32_t m_outOffsetArray[kMaxChannels] = {};
};
