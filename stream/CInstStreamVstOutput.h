// The plug-in host's audio output (type 332): its Mono inputs are the host's output
// channels, and it runs the main sound process. After every rendered sample it
// moves lane 0 of each input's value into the host's buffer, replacing or adding.
#pragma once
#include <vector>

#include "engine/CInst.h"
#include "engine/host/AudioPins.h"
#include "stream/CAudioOutputProcessing.h"

class CConnectorIn;

class CInstStreamVstOutput : public CInst, public CAudioOutputProcessing, public IPluginAudioOutput {
 public:
  static constexpr const char* kClassName = "CInstStreamVstOutput";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  CInstStreamVstOutput(int typeId, CInstCustom* parent, const float* position);
  ~CInstStreamVstOutput() override;

  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void L2R_ReLink(int stamp, int in) override;
  void L2R_LinkChanged(int stamp, int in) override;
  bool L2R_StreamIsActive(int stamp, int in) override { return true; }

  // A new Mono input for one more host output channel; null without an engine.
  CConnectorIn* AddChannel() override;

  // The output processing's slots that belong to the component.
  CInst* GetOutputComponent() override { return this; }
  void BuildCode(int pass) override;
  void WriteOutputSample(int index, int channels) override;

  // The plug-in output face.
  CInst* GetPinComponent() override { return this; }
  IAudioOutputProcessing* GetOutputProcessing() override { return this; }
  void SetRenderTarget(float** outputs, int mode) override;

  const std::vector<float*>& GetChannelAddresses() const { return m_channelAddresses; }

 protected:
  int CollectOutputRoutes(CGeneratedRoute* routes, int channels, bool& replace) override;

 private:
  void ResolveChannelAddresses(int pass);

  std::vector<float*> m_channelAddresses;
  int m_relinkStamp = -1;
  bool m_replace = true;
  float** m_outputBuffers = nullptr;
};
