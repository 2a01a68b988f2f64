/*
 * Render fills two pointer tables and passes them to CSynth::ProcessBlock, in one call when every
 * wanted channel is there and in shorter steps otherwise. The tables and scratch buffers are
 * shared by all calls on an object, so calls must not overlap.
 */
#include "app/CPluginChannels.h"

#include <algorithm>

#include "engine/root/CSynth.h"

CPluginChannels::CPluginChannels() : m_silence(kScratchFrames, 0.0f), m_discard(kScratchFrames, 0.0f) {}

void CPluginChannels::Render(CSynth& engine, float* const* inputs, int givenInputs, int wantedInputs,
                             float* const* outputs, int givenOutputs, int wantedOutputs, int first, int count,
                             bool replace) {
  if (count <= 0) return;
  // Keeps the loops inside the fixed tables; a negative count becomes 0.
  wantedInputs = std::clamp(wantedInputs, 0, kMaxChannels);
  wantedOutputs = std::clamp(wantedOutputs, 0, kMaxChannels);
  bool missing = false;
  for (int i = 0; i < wantedInputs; ++i) {
    float* channel = inputs && i < givenInputs ? inputs[i] : nullptr;
    missing = missing || !channel;
    m_inputs[i] = channel ? channel + first : m_silence.data();
  }
  for (int i = 0; i < wantedOutputs; ++i) {
    float* channel = outputs && i < givenOutputs ? outputs[i] : nullptr;
    missing = missing || !channel;
    m_outputs[i] = channel ? channel + first : m_discard.data();
  }
  const int mode = replace ? 1 : 0;
  if (!missing) {
    engine.ProcessBlock(m_inputs, m_outputs, 0, count, mode);
    return;
  }
  // A count of 2500 is rendered as 1024, 1024 and 452 samples.
  for (int done = 0; done < count;) {
    const int n = std::min(count - done, kScratchFrames);
    engine.ProcessBlock(m_inputs, m_outputs, 0, n, mode);
    done += n;
    // Scratch pointers stay put: their buffers hold just one step, so moving them would run past
    // the end.
    for (int i = 0; i < wantedInputs; ++i)
      if (m_inputs[i] != m_silence.data()) m_inputs[i] += n;
    for (int i = 0; i < wantedOutputs; ++i)
      if (m_outputs[i] != m_discard.data()) m_outputs[i] += n;
  }
}
