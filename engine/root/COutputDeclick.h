// Where the engine itself cuts its sound while a plug-in plays (voices stopped by a
// program change or an all sound off, the output muted for a bulk change, and its
// return), the host would hear the step from the last sample it got to the next one
// as a click. The smoother spreads that step over a few milliseconds: from the seam
// on, the output starts at the last value written and meets the new signal
// linearly, however the new signal goes on. Runs on the audio thread, allocates
// nothing; any thread may arm it.
#pragma once
#include <atomic>

class COutputDeclick {
 public:
  static constexpr int kMaxChannels = 64;
  static constexpr float kSeconds = 0.004f;

  // The next samples written are a seam.
  void Arm() { m_armed.store(true, std::memory_order_release); }
  bool IsSmoothing() const { return m_remaining > 0; }
  // After samples [offset, offset + count) of each channel were written (replacing
  // the host's buffers): smooths a seam at their start and remembers their end.
  void Apply(float** outputs, int channels, int offset, int count, float sampleRate);

 private:
  float m_last[kMaxChannels] = {};
  float m_step[kMaxChannels] = {};
  int m_remaining = 0;
  int m_length = 0;
  std::atomic<bool> m_armed{false};
};
