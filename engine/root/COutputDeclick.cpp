#include "engine/root/COutputDeclick.h"

#include <algorithm>
#include <cmath>

void COutputDeclick::Apply(float** outputs, int channels, int offset, int count, float sampleRate) {
  if (!outputs || count <= 0) return;
  channels = std::clamp(channels, 0, kMaxChannels);
  if (m_armed.exchange(false, std::memory_order_acq_rel)) {
    // A seam inside a running ramp starts from where the ramp is, so the output
    // stays continuous. From silence nothing is cut: the new sound starts as it is.
    m_length = std::max(1, (int)std::lround((double)sampleRate * kSeconds));
    m_remaining = m_length;
    for (int c = 0; c < channels; ++c)
      m_step[c] = outputs[c] && m_last[c] != 0.0f && std::isfinite(outputs[c][offset]) && std::isfinite(m_last[c])
                      ? m_last[c] - outputs[c][offset]
                      : 0.0f;
  }
  const int ramped = std::min(count, m_remaining);
  if (ramped > 0) {
    for (int c = 0; c < channels; ++c) {
      float* out = outputs[c];
      if (!out) continue;
      for (int i = 0; i < ramped; ++i) out[offset + i] += m_step[c] * (float)(m_remaining - i) / (float)m_length;
    }
    m_remaining -= ramped;
  }
  for (int c = 0; c < channels; ++c)
    if (outputs[c]) m_last[c] = outputs[c][offset + count - 1];
}
