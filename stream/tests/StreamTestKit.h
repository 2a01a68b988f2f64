// Test kit of the stream tests: small stream components built from given template
// texts, descriptors on unused ids, and an engine whose root module holds them.
#pragma once
#include <cstring>
#include <memory>
#include <vector>

#include "asm/CCompiledCode.h"
#include "asm/SoundCodeOptimiser.h"
#include "base/RunMode.h"
#include "engine/root/CSynth.h"
#include "engine/tests/EngineTestKit.h"
#include "stream/CInstStreamBase.h"
#include "stream/CInstStreamVstInput.h"
#include "stream/CInstStreamVstOutput.h"

namespace qm::test {

// A stream component with a template of the test's own, cached under its key.
class TemplateStream : public CInstStreamBase {
 public:
  TemplateStream(uint16_t typeId, CInstCustom* parent, const float* at, const char* key, const char* text)
      : CInstStreamBase(typeId, parent, at) {
    if (!UseCachedCode(key)) CompileCode(key, text);
  }
};

// Adds a template component of the type (the descriptor gives its pins).
inline TemplateStream* AddTemplate(Bench& bench, int typeId, const char* key, const char* text) {
  const float at[2] = {0, 0};
  auto* inst = new TemplateStream((uint16_t)typeId, bench.module, at, key, text);
  bench.module->GetContents()->AddComponent(inst);
  return inst;
}

inline float LaneOf(const BYTE* block, int offset, int lane) {
  float f;
  std::memcpy(&f, block + offset + 4 * lane, 4);
  return f;
}

inline void SetLanes(BYTE* block, int offset, float value) {
  for (int i = 0; i < 4; ++i) std::memcpy(block + offset + 4 * i, &value, 4);
}

// Sets the process-wide run mode for a test and puts the old one back.
class RunModeScope {
 public:
  explicit RunModeScope(int mode) : m_previous(GetRunMode()) { SetRunMode(mode); }
  ~RunModeScope() { SetRunMode(m_previous); }

 private:
  int m_previous;
};

// Turns the sound code optimiser off for a test that checks the joined code's layout.
class PlainSoundCode {
 public:
  PlainSoundCode() { SetSoundCodeOptimiser(false); }
  ~PlainSoundCode() { SetSoundCodeOptimiser(true); }
  PlainSoundCode(const PlainSoundCode&) = delete;
  PlainSoundCode& operator=(const PlainSoundCode&) = delete;
};

// The host output with access to its counter, as a test needs it.
class TestVstOutput : public CInstStreamVstOutput {
 public:
  using CInstStreamVstOutput::CInstStreamVstOutput;
  void SetSampleCounter(int value) { m_sampleCounter.store(value); }
};

// A plug-in engine: the host's audio input and output components in the root
// module, channels added as the shell adds them.
struct PluginBench {
  explicit PluginBench(int mode = RUNMODE_VST3) : runMode(mode) {}
  RunModeScope runMode;
  Bench bench;
  CInstStreamVstInput* input = nullptr;
  TestVstOutput* output = nullptr;

  CSynth* Engine() { return bench.engine.get(); }
  CInstStreamVstInput* Input(int channels) {
    const float at[2] = {0, 0};
    input = new CInstStreamVstInput(207, bench.module, at);
    bench.module->GetContents()->AddComponent(input);
    for (int i = 0; i < channels; ++i) input->AddChannel();
    return input;
  }
  TestVstOutput* Output(int channels) {
    const float at[2] = {0, 0};
    output = new TestVstOutput(332, bench.module, at);
    bench.module->GetContents()->AddComponent(output);
    for (int i = 0; i < channels; ++i) output->AddChannel();
    return output;
  }
  void Rebuild() { Engine()->RebuildSound(); }
  // One host block through the engine, as the shells hand it over.
  void Block(std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out, int first, int count,
             int mode) {
    std::vector<float*> inputs, outputs;
    for (auto& c : in) inputs.push_back(c.data());
    for (auto& c : out) outputs.push_back(c.data());
    Engine()->ProcessBlock(inputs.data(), outputs.data(), first, count, mode);
  }
};

}  // namespace qm::test
