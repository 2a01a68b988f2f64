// A Ruby component in an engine that renders plug-in blocks: a silent plug-in
// output lets the test run the host's blocks on a thread of its own, and MIDI
// events due in a block reach the component's input 0 there.
#pragma once
#include <vector>

#include "engine/host/AudioPins.h"
#include "engine/root/CSynth.h"
#include "engine/root/TimedEvents.h"
#include "ruby/tests/RubyFlowKit.h"

namespace qm::test {

// The plug-in audio output, rendering silence and keeping nothing.
class CSilentPluginOutput : public CInst, public IPluginAudioOutput, public IAudioOutputProcessing {
 public:
  static constexpr int kTypeId = 796;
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

// Blocks of the host's audio thread; each posts its notes due at its start.
class AudioBlocks {
 public:
  static constexpr int kBlockSize = 64;
  explicit AudioBlocks(CSynth* engine) : m_engine(engine) {
    MakeTypeDef(CSilentPluginOutput::kTypeId, {}, {});
  }
  // A note on for the target's input `in`, due at the next block's start.
  void Note(CInst* target, int in, int pitch) {
    auto* midi = new CTimedEventMIDI(target);
    midi->m_message = CMidiMessage::FromShortMessage(0x90, pitch, 100);
    midi->m_tag = (uint16_t)in;
    midi->m_dueTime = m_engine->GetSchedulerTime();
    m_engine->ScheduleEvent(midi);
  }
  void Block() {
    float* outputs[2] = {m_left.data(), m_right.data()};
    m_engine->ProcessBlock(nullptr, outputs, 0, kBlockSize, 1);
  }

 private:
  CSynth* m_engine;
  std::vector<float> m_left = std::vector<float>(kBlockSize), m_right = std::vector<float>(kBlockSize);
};

}  // namespace qm::test
