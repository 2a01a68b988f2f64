// The channel tables both plug-in shells hand the engine for one piece of a block:
// the host's channel pointers moved to the piece's first sample, and a silent or a
// discarded scratch buffer for every channel the host did not give (fewer buffers
// than declared, null pointers, or fewer channels after a host changed the layout).
// A piece with such a channel is rendered in steps of the scratch buffer's length.
// Nothing here allocates after construction.
#pragma once
#include <vector>

class CSynth;

class CPluginChannels {
 public:
  static constexpr int kMaxChannels = 64;
  static constexpr int kScratchFrames = 1024;

  CPluginChannels();

  // Renders samples first .. first + count - 1 through the engine. `inputs` and
  // `outputs` are the host's channels in engine order (`given` of each may be fewer
  // than the engine's `wanted`); `replace` overwrites the outputs, else adds.
  void Render(CSynth& engine, float* const* inputs, int givenInputs, int wantedInputs, float* const* outputs,
              int givenOutputs, int wantedOutputs, int first, int count, bool replace);

  float* m_inputs[kMaxChannels] = {};
  float* m_outputs[kMaxChannels] = {};

 private:
  std::vector<float> m_silence, m_discard;
};
