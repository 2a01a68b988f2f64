// The plug-in audio output of a test or benchmark engine, rendering silence and
// keeping nothing: with it a program runs the host's blocks on a thread of its own.
#pragma once
#include <cstdint>

#include "engine/CInst.h"
#include "engine/host/AudioPins.h"
#include "engine/root/CSynth.h"

namespace qm::test {

class CSilentPluginOutput : public CInst, public IPluginAudioOutput, public IAudioOutputProcessing {
 public:
  CSilentPluginOutput(uint16_t id, CInstCustom* parent, const float* at) : CInst(id, parent, at) {
    if (m_engine) m_engine->SetVstOutput(this);
  }
  ~CSilentPluginOutput() override {
    if (m_engine) m_engine->ClearVstOutput(this);
  }
  CInst* GetPinComponent() override { return this; }
  IAudioOutputProcessing* GetOutputProcessing() override { return this; }
  void SetRenderTarget(float** outputs, int) override { m_target = outputs; }
  CMonoSoundProcess* GetSoundProcess() override { return nullptr; }
  bool IsCodeBuilt() override { return true; }
  void RebuildProcess() override {}
  void InitProcessData(int) override {}
  int GetSampleCounter() override { return 0; }
  void RunInitCode() override {}
  void RenderSamples(int offset, int count, int channels) override {
    for (int c = 0; c < channels && m_target; ++c)
      for (int k = 0; k < count; ++k) m_target[c][offset + k] = 0;
  }

 private:
  float** m_target = nullptr;
};

}  // namespace qm::test
